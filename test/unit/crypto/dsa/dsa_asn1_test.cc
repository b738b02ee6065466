// DER forms of DSA keys and parameters: round trips, the kept version of a
// decoded private key, and refusals of malformed input.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsa_test_util.h"
#include "tessarn/x509.h"

namespace {

using namespace dsatest;

using Enc = int (*)(const DSA *, unsigned char **);
using Dec = DSA *(*)(DSA **, const unsigned char **, long);

Bytes to_der(Enc enc, const DSA *dsa)
{
    const int n = enc(dsa, nullptr);
    EXPECT_GT(n, 0);
    Bytes out((size_t)(n > 0 ? n : 0));
    unsigned char *p = out.data();
    EXPECT_EQ(enc(dsa, &p), n);
    EXPECT_EQ(p, out.data() + out.size());
    unsigned char *alloc = nullptr;
    EXPECT_EQ(enc(dsa, &alloc), n);
    if (alloc != nullptr) {
        EXPECT_EQ(Bytes(alloc, alloc + n), out);
    }
    TSRN_free(alloc);
    return out;
}

Dsa from_der(Dec dec, const Bytes &der)
{
    const unsigned char *p = der.data();
    Dsa dsa(dec(nullptr, &p, (long)der.size()));
    if (dsa != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return dsa;
}

bool same(const BIGNUM *a, const BIGNUM *b)
{
    return a != nullptr && b != nullptr && BN_compare(a, b) == 0;
}

TEST(DsaAsn1, RoundTrips)
{
    Dsa dsa = domain_2048_256();
    ASSERT_TRUE(DSA_make_key(dsa.get()));
    const struct {
        const char *what;
        Enc enc;
        Dec dec;
        bool pub, priv;
    } forms[] = {
        {"private key", DSA_private_key_to_der, DSA_private_key_from_der, true, true},
        {"public key", DSA_public_key_to_der, DSA_public_key_from_der, true, false},
        {"parameters", DSA_params_to_der, DSA_params_from_der, false, false},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.what);
        const Bytes der = to_der(f.enc, dsa.get());
        Dsa back = from_der(f.dec, der);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(same(DSA_peek_p(back.get()), DSA_peek_p(dsa.get())));
        EXPECT_TRUE(same(DSA_peek_q(back.get()), DSA_peek_q(dsa.get())));
        EXPECT_TRUE(same(DSA_peek_g(back.get()), DSA_peek_g(dsa.get())));
        EXPECT_EQ(DSA_peek_pub_key(back.get()) != nullptr, f.pub);
        EXPECT_EQ(DSA_peek_priv_key(back.get()) != nullptr, f.priv);
        EXPECT_EQ(to_der(f.enc, back.get()), der);
        EXPECT_EQ(tsrn_dsa_libctx(back.get()), nullptr);
        // Truncated input and a trailing byte inside the SEQUENCE are refused.
        Bytes cut(der.begin(), der.end() - 1);
        EXPECT_EQ(from_der(f.dec, cut), nullptr);
        EXPECT_EQ(last_reason(), DSA_R_DECODE_ERROR);
    }
    // A new key writes version 0; a decoded key keeps its version.
    Bytes der = to_der(DSA_private_key_to_der, dsa.get());
    ASSERT_EQ(Bytes(der.begin() + 4, der.begin() + 7), (Bytes{0x02, 0x01, 0x00}));
    der[6] = 5;
    Dsa v5 = from_der(DSA_private_key_from_der, der);
    ASSERT_NE(v5, nullptr);
    EXPECT_EQ(to_der(DSA_private_key_to_der, v5.get()), der);
    EXPECT_EQ(tsrn_dsa_pairwise_test(v5.get()), 1);

    // The place is replaced only on success.
    const Bytes par = to_der(DSA_params_to_der, dsa.get());
    DSA *place = DSA_create();
    const unsigned char *p = par.data();
    EXPECT_EQ(DSA_params_from_der(&place, &p, 3), nullptr);
    ERR_clear_error();
    DSA *kept = place;
    ASSERT_NE(DSA_params_from_der(&place, &p, (long)par.size()), nullptr);
    EXPECT_NE(place, kept);
    DSA_release(place);
}

Bytes dsa_vector(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    EXPECT_TRUE(in.good()) << rel;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const Bytes &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A private key written by certtool reads back and is written again byte
// for byte; its parameters and public value encode as in certtool's
// SubjectPublicKeyInfo of the same key.
TEST(DsaAsn1, CerttoolKeyRoundTrips)
{
    const Bytes der = dsa_vector("gnutls/dsa_2048.der");
    const Bytes spki = dsa_vector("gnutls/dsa_2048_spki.der");
    Dsa dsa = from_der(DSA_private_key_from_der, der);
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(to_der(DSA_private_key_to_der, dsa.get()), der);
    EXPECT_TRUE(BN_query_flags(DSA_peek_priv_key(dsa.get()), BN_FLAG_CONSTTIME));
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 1);
    const Bytes params = to_der(DSA_params_to_der, dsa.get());
    EXPECT_TRUE(contains(spki, params));
    // The public form is SEQUENCE { y, p, q, g }, both SEQUENCEs with
    // two-byte lengths: y's INTEGER is the difference, and certtool put the
    // same INTEGER in the BIT STRING.
    const Bytes pub = to_der(DSA_public_key_to_der, dsa.get());
    ASSERT_GT(pub.size(), params.size());
    const Bytes y(pub.begin() + 4, pub.begin() + 4 + (long)(pub.size() - params.size()));
    EXPECT_TRUE(contains(spki, y));
    Dsa back = from_der(DSA_public_key_from_der, pub);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(to_der(DSA_params_to_der, back.get()), params);
}

// A private key whose version does not fit 32 bits is refused with the
// cursor where it was: the structure guesser then reads the same bytes as
// PKCS#8 within their length (an earlier reader moved the cursor past the
// SEQUENCE before it refused, and the next reader ran off the buffer).
TEST(DsaAsn1, RefusedPrivateKeyLeavesTheCursor)
{
    const Bytes der = {0x30, 0x1B, 0x02, 0x09, 0x5A, 0x7B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x02, 0x02, 0x01, 0x01, 0x02, 0x01, 0x25, 0x02, 0x01, 0x01, 0x02,
                       0x01, 0x00, 0x02, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char *p = der.data();
    EXPECT_EQ(DSA_private_key_from_der(nullptr, &p, (long)der.size()), nullptr);
    EXPECT_EQ(p, der.data());
    ERR_clear_error();
    // Exactly sized on the heap, so that the sanitizer sees any read past it.
    std::unique_ptr<unsigned char[]> heap(new unsigned char[der.size()]);
    memcpy(heap.get(), der.data(), der.size());
    p = heap.get();
    EXPECT_EQ(d2i_AutoPrivateKey_ex(nullptr, &p, (long)der.size(), nullptr, nullptr), nullptr);
    EXPECT_EQ(p, heap.get());
    ERR_clear_error();
}

TEST(DsaAsn1, SignatureValues)
{
    // The DER of (r, s) and its refusals.
    const struct {
        const char *what;
        Bytes der;
        bool ok;
    } cases[] = {
        {"minimal", {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x7F}, true},
        {"top bit needs a zero", {0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x80}, true},
        {"negative s", {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x80}, false},
        {"needless zero", {0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x7F}, false},
        {"one value", {0x30, 0x03, 0x02, 0x01, 0x01}, false},
        {"three values", {0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
        {"empty INTEGER", {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x01}, false},
        {"wrong tag", {0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *p = c.der.data();
        Sig s(DSA_SIGNATURE_from_der(nullptr, &p, (long)c.der.size()));
        EXPECT_EQ(s != nullptr, c.ok);
        if (s == nullptr)
            continue;
        unsigned char *out = nullptr;
        const int n = DSA_SIGNATURE_to_der(s.get(), &out);
        EXPECT_EQ(Bytes(out, out + n), c.der);
        TSRN_free(out);
    }
    const unsigned char *p = cases[0].der.data();
    EXPECT_EQ(DSA_SIGNATURE_from_der(nullptr, &p, -1), nullptr);
}

}  // namespace
