// DSA against independent implementations, on random keys over the
// Wycheproof domains: our signatures verify in libgcrypt and Botan 2 and
// theirs in ours; our deterministic signatures equal libgcrypt's RFC 6979
// ones.
#include <gcrypt.h>

#include <botan/auto_rng.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/pubkey.h>

#include <tessarn/ecdsa.h>

#include "dsa_test_util.h"

namespace {

using namespace dsatest;

// The buffer is one byte longer than the value needs, so the first byte is 0 whatever the number:
// a 256-bit value gives (256 + 7) / 8 + 1 = 33 bytes, and zero gives a single 0 byte. libgcrypt
// reads such byte strings as signed numbers, so without the extra byte a value with its top bit
// set would turn negative.
Bytes bytes_of(const BIGNUM *b)
{
    Bytes out((size_t)(BN_bit_length(b) + 7) / 8 + 1);
    BN_to_bytes_be_padded(b, out.data(), (int)out.size());
    return out;
}

Botan::BigInt big(const BIGNUM *b)
{
    const Bytes v = bytes_of(b);
    return Botan::BigInt(v.data(), v.size());
}

// Takes over r and s: the callers pass fresh numbers and do not release them afterwards. A failed
// encoding gives an empty vector, which then fails the comparison or verification in the test.
Bytes der_of(BIGNUM *r, BIGNUM *s)
{
    Sig sig(DSA_SIGNATURE_create());
    EXPECT_TRUE(DSA_SIGNATURE_adopt(sig.get(), r, s));
    unsigned char *out = nullptr;
    const int n = DSA_SIGNATURE_to_der(sig.get(), &out);
    Bytes der(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    return der;
}

// Each %b consumes an int length and a pointer, hence the casts to int. x is passed in both cases;
// the public format ends before it and leaves it unread. The caller releases the result with
// gcry_sexp_release.
gcry_sexp_t gcry_key(DSA *dsa, bool with_private)
{
    const Bytes p = bytes_of(DSA_peek_p(dsa)), q = bytes_of(DSA_peek_q(dsa)),
                g = bytes_of(DSA_peek_g(dsa)), y = bytes_of(DSA_peek_pub_key(dsa)),
                x = bytes_of(DSA_peek_priv_key(dsa));
    gcry_sexp_t k = nullptr;
    EXPECT_EQ(gcry_sexp_build(&k, nullptr,
                              with_private ? "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))"
                                           : "(public-key (dsa (p %b) (q %b) (g %b) (y %b)))",
                              (int)p.size(), p.data(), (int)q.size(), q.data(), (int)g.size(),
                              g.data(), (int)y.size(), y.data(), (int)x.size(), x.data()),
              0u);
    return k;
}

// Finds the sublist (name value) inside sig and converts its element 1. The data pointer points
// into item, so the number has to be made before item is released. Returns null when the name is
// absent; otherwise the caller owns the number.
BIGNUM *sexp_number(gcry_sexp_t sig, const char *name)
{
    gcry_sexp_t item = gcry_sexp_find_token(sig, name, 0);
    size_t n = 0;
    const char *data = item != nullptr ? gcry_sexp_nth_data(item, 1, &n) : nullptr;
    BIGNUM *b =
        data != nullptr ? BN_from_bytes_be((const unsigned char *)data, (int)n, nullptr) : nullptr;
    gcry_sexp_release(item);
    return b;
}

// md is already hashed in both branches. With a hash name libgcrypt derives the nonce from key and
// digest as in RFC 6979, and the name picks the hash used for that; with null it signs the value
// under a random nonce, so two calls give different signatures.
Bytes gcry_sign(gcry_sexp_t key, const Bytes &md, const char *hash_name)
{
    gcry_sexp_t data = nullptr, sig = nullptr;
    if (hash_name != nullptr) {
        EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags rfc6979) (hash %s %b))",
                                  hash_name, (int)md.size(), md.data()),
                  0u);
    } else {
        EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))",
                                  (int)md.size(), md.data()),
                  0u);
    }
    EXPECT_EQ(gcry_pk_sign(&sig, data, key), 0u);
    Bytes der = der_of(sexp_number(sig, "r"), sexp_number(sig, "s"));
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return der;
}

// libgcrypt takes r and s as separate numbers, so the DER is parsed by our own decoder first. r
// and sv stay owned by s, and bytes_of copies them out.
bool gcry_verify(gcry_sexp_t key, const Bytes &md, const Bytes &der)
{
    // The decoder moves the pointer it is given, so it gets a copy.
    const unsigned char *p = der.data();
    Sig s(DSA_SIGNATURE_from_der(nullptr, &p, (long)der.size()));
    const BIGNUM *r, *sv;
    DSA_SIGNATURE_peek(s.get(), &r, &sv);
    const Bytes rb = bytes_of(r), sb = bytes_of(sv);
    gcry_sexp_t data = nullptr, sig = nullptr;
    EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", (int)md.size(),
                              md.data()),
              0u);
    EXPECT_EQ(gcry_sexp_build(&sig, nullptr, "(sig-val (dsa (r %b) (s %b)))", (int)rb.size(),
                              rb.data(), (int)sb.size(), sb.data()),
              0u);
    // Zero is the only success code; a bad signature and a failed operation both come back as
    // other values.
    const bool ok = gcry_pk_verify(sig, data, key) == 0;
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return ok;
}

// 80 bytes suffice for the domains used here: with a 256-bit q the longest DER is 2 + 2 * (2 + 33)
// = 72 bytes. The vector is then cut to the length written, which varies with the leading bits of
// r and s.
Bytes sign_ours(DSA *dsa, const Bytes &md, unsigned int nonce_type, const char *name)
{
    unsigned int len = 0;
    Bytes sig(80);
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), (int)md.size(), sig.data(), &len, dsa, nonce_type,
                                name, nullptr, nullptr),
              1);
    sig.resize(len);
    return sig;
}

int verify_ours(DSA *dsa, const Bytes &md, const Bytes &sig)
{
    return DSA_verify_der(0, md.data(), (int)md.size(), sig.data(), (int)sig.size(), dsa);
}

// Just p, q and g of the first group in each file are used; the tests make their own key pair over
// them.
const char *kDomains[] = {"wycheproof/dsa_2048_224_sha224_test.json",
                          "wycheproof/dsa_2048_256_sha256_test.json",
                          "wycheproof/dsa_3072_256_sha256_test.json"};

TEST(DsaPeers, SignaturesCrossVerify)
{
    // libgcrypt initialises itself in this call, so it has to come before the other gcry
    // functions.
    gcry_check_version(nullptr);
    Botan::AutoSeeded_RNG rng;
    for (const char *file : kDomains) {
        SCOPED_TRACE(file);
        Dsa dsa = key_from_group(load_json(file)["testGroups"][0]["publicKey"], false);
        ASSERT_TRUE(DSA_make_key(dsa.get()));
        // A 224-bit q gives 28 and so SHA2-224, a 256-bit q gives 32 and so SHA2-256. The digest
        // is exactly as long as q, so truncation plays no part in this test.
        const size_t qbytes = (size_t)BN_bit_length(DSA_peek_q(dsa.get())) / 8;
        const Bytes md = digest(qbytes == 28 ? "SHA2-224" : "SHA2-256", {'p', 'e', 'e', 'r'});
        const Bytes ours = sign_ours(dsa.get(), md, 0, nullptr);

        gcry_sexp_t gpriv = gcry_key(dsa.get(), true), gpub = gcry_key(dsa.get(), false);
        EXPECT_TRUE(gcry_verify(gpub, md, ours));
        EXPECT_EQ(verify_ours(dsa.get(), md, gcry_sign(gpriv, md, nullptr)), 1);
        gcry_sexp_release(gpriv);
        gcry_sexp_release(gpub);

        Botan::DL_Group grp(big(DSA_peek_p(dsa.get())), big(DSA_peek_q(dsa.get())),
                            big(DSA_peek_g(dsa.get())));
        // Botan gets only x and computes the public value itself, so its verifier also checks that
        // our y belongs to x.
        Botan::DSA_PrivateKey bk(rng, grp, big(DSA_peek_priv_key(dsa.get())));
        // "Raw" makes Botan take md as the finished digest instead of hashing it again, and
        // DER_SEQUENCE matches the encoding our functions read and write.
        Botan::PK_Verifier bv(bk, "Raw", Botan::DER_SEQUENCE);
        EXPECT_TRUE(bv.verify_message(md.data(), md.size(), ours.data(), ours.size()));
        Botan::PK_Signer bs(bk, rng, "Raw", Botan::DER_SEQUENCE);
        const std::vector<uint8_t> theirs = bs.sign_message(md.data(), md.size(), rng);
        EXPECT_EQ(verify_ours(dsa.get(), md, Bytes(theirs.begin(), theirs.end())), 1);
    }
}

TEST(DsaPeers, DeterministicNoncesMatchRfc6979)
{
    gcry_check_version(nullptr);
    const struct {
        const char *ours, *gcry;
    } hashes[] = {{"SHA2-224", "sha224"}, {"SHA2-256", "sha256"}, {"SHA2-384", "sha384"},
                  {"SHA2-512", "sha512"}};
    for (const char *file : kDomains) {
        SCOPED_TRACE(file);
        Dsa dsa = key_from_group(load_json(file)["testGroups"][0]["publicKey"], false);
        ASSERT_TRUE(DSA_make_key(dsa.get()));
        gcry_sexp_t gpriv = gcry_key(dsa.get(), true);
        // Every hash is run over every domain, so digests longer than q occur too, such as 64
        // bytes against a 28-byte q. Both sides then have to shorten the digest in the same way,
        // for the nonce as well as for the signature.
        for (const auto &h : hashes) {
            for (const char *text : {"sample", "test"}) {
                SCOPED_TRACE(std::string(h.ours) + " " + text);
                const Bytes md = digest(h.ours, Bytes(text, text + strlen(text)));
                // With equal nonces r and s are equal too, so the whole DER can be compared byte
                // for byte.
                EXPECT_EQ(sign_ours(dsa.get(), md, DSA_NONCE_DETERMINISTIC, h.ours),
                          gcry_sign(gpriv, md, h.gcry));
            }
        }
        gcry_sexp_release(gpriv);
    }
}

}  // namespace
