// X25519 and X448 keys from their DER forms: Wycheproof's private keys
// through the PKCS#8 loader and public keys split from their
// SubjectPublicKeyInfo and read with tsrn_ecx_key_op, then the shared
// secret; and the loader's refusals (parameters present, a body that is not
// an OCTET STRING, a carried public key that is not the private key's).
#include <gtest/gtest.h>

#include <tessarn/ecerr.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>

#include "crypto/curve25519.h"
#include "crypto/ecx.h"
#include "ecx_key_ptr.h"
#include "ecx_vectors.h"
#include "err_queue.h"

using namespace ecx_test;

namespace {

// Length of the DER element at p (tag at p[0]); 0 when malformed.
size_t der_header(const Bytes &d, size_t p, size_t *body)
{
    if (p + 2 > d.size())
        return 0;
    size_t len = d[p + 1], hdr = 2;
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        if (n == 0 || n > 2 || p + 2 + n > d.size())
            return 0;
        len = 0;
        for (size_t i = 0; i < n; i++)
            len = len << 8 | d[p + 2 + i];
        hdr += n;
    }
    *body = len;
    return hdr;
}

// SubjectPublicKeyInfo ::= SEQUENCE { AlgorithmIdentifier, BIT STRING }:
// the key through tsrn_ecx_key_op, with the identifier decoded on its own.
KeyPtr public_from_spki(const Bytes &spki)
{
    size_t body = 0, h = der_header(spki, 0, &body);
    if (h == 0 || spki[0] != 0x30)
        return nullptr;
    size_t alg_body = 0, ah = der_header(spki, h, &alg_body);
    if (ah == 0)
        return nullptr;
    const unsigned char *q = spki.data() + h;
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &q, (long)(ah + alg_body));
    if (alg == nullptr)
        return nullptr;
    const size_t bp = h + ah + alg_body;
    size_t bits = 0, bh = der_header(spki, bp, &bits);
    KeyPtr key;
    if (bh != 0 && spki[bp] == 0x03 && bits >= 1 && spki[bp + bh] == 0)
        key.reset(tsrn_ecx_key_op(alg, spki.data() + bp + bh + 1, (int)bits - 1, 0, ECX_LOAD_PUBLIC,
                                  nullptr, nullptr));
    X509_ALGOR_free(alg);
    return key;
}

KeyPtr private_from_pkcs8(const Bytes &der)
{
    const unsigned char *q = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &q, (long)der.size());
    if (p8 == nullptr)
        return nullptr;
    KeyPtr key(tsrn_ecx_key_load_pkcs8(p8, nullptr, nullptr));
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

void run_file(const char *name, size_t keylen)
{
    const auto doc = wycheproof(name);
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
            const std::string result = t["result"];
            ERR_clear_error();
            KeyPtr priv = private_from_pkcs8(hex(t["private"]));
            KeyPtr pub = public_from_spki(hex(t["public"]));
            Bytes out(keylen, 0);
            size_t outlen = 0;
            // The caller's part: both keys of one type (a public key of the
            // other curve is refused here).
            const bool same = priv && pub && priv->kind == pub->kind;
            if (priv && pub && !same)
                ERR_raise(ERR_LIB_EC, EC_R_INVALID_KEY);
            const bool ok = same &&
                            tsrn_ecx_compute_key(pub.get(), priv.get(), keylen, out.data(), &outlen,
                                                 out.size()) == 1;
            if (ok) {
                EXPECT_EQ(tohex(out), t["shared"].get<std::string>());
            } else {
                EXPECT_NE(ERR_peek_error(), 0u);  // every refusal says why
            }
            if (result == "valid") {
                EXPECT_TRUE(ok);
            } else if (result == "invalid") {
                EXPECT_FALSE(ok);
            } else if (!ok) {
                // Acceptable: refused only as an all-zero shared secret.
                const bool zero = t["shared"].get<std::string>() == std::string(2 * keylen, '0');
                EXPECT_TRUE(zero);
            }
            n++;
        }
    EXPECT_GT(n, 50);
}

TEST(EcxAsn, WycheproofX25519)
{
    run_file("x25519_asn_test.json", 32);
}

TEST(EcxAsn, WycheproofX448)
{
    run_file("x448_asn_test.json", 56);
}

// The loader's refusals, each with one error; an Ed25519 v2 key that
// carries its own public key is taken.
TEST(EcxAsn, Pkcs8Refusals)
{
    const std::string seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    const std::string pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    const std::string other = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
    struct Case {
        const char *what;
        std::string der;
        int reason;  // 0: accepted
    } cases[] = {
        {"plain v1", "302e020100300506032b657004220420" + seed, 0},
        {"v2 with its public key", "3051020101300506032b657004220420" + seed + "812100" + pub, 0},
        {"v2 with another public key", "3051020101300506032b657004220420" + seed + "812100" + other,
         EC_R_INVALID_KEY},
        {"NULL parameter", "3030020100300706032b6570050004220420" + seed, EC_R_INVALID_ENCODING},
        {"body not an OCTET STRING", "302c020100300506032b65700420" + seed, EC_R_INVALID_ENCODING},
        {"Ed25519 key of 33 bytes", "302f020100300506032b657004230421" + seed + "00", EC_R_INVALID_ENCODING},
        {"unknown algorithm", "302e020100300506032b656404220420" + seed, EC_R_INVALID_ENCODING},
    };
    for (const auto &c : cases) {
        ERR_clear_error();
        KeyPtr k = private_from_pkcs8(hex(c.der));
        if (c.reason == 0) {
            ASSERT_TRUE(k) << c.what;
            EXPECT_EQ(k->kind, ECX_KIND_ED25519);
            EXPECT_EQ(tohex(k->public_key, 32), pub);
            EXPECT_TRUE(k->has_public);
        } else {
            EXPECT_FALSE(k) << c.what;
            EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_EC, c.reason)) << c.what;
            EXPECT_EQ(ERR_peek_error(), ERR_peek_last_error()) << c.what;  // one error
        }
    }
}

}  // namespace
