// Cross-checks with independent implementations on random keys and
// messages: PKCS#1 v1.5 encryption with Nettle in both directions, OAEP with
// libgcrypt and Botan 2 in both directions.
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <nettle/rsa.h>

#include "rsa_test_util.h"

namespace {

using namespace rsatest;

constexpr int kBits = 2048;
constexpr int kNum = kBits / 8;

void test_random(void *ctx, size_t n, uint8_t *dst)
{
    auto *rng = static_cast<std::mt19937_64 *>(ctx);
    for (size_t i = 0; i < n; i++)
        dst[i] = (uint8_t)(*rng)();
}

Bytes random_message(std::mt19937_64 &rng, size_t len)
{
    Bytes m(len);
    test_random(&rng, len, m.data());
    return m;
}

TEST(RsaPeers, Pkcs1WithNettle)
{
    const KeyParts k = gmp_key(kBits, 2, 501);
    Rsa ours = make_key(k);
    rsa_public_key pub;
    rsa_private_key priv;
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
    mpz_set_str(pub.n, k.n.c_str(), 16);
    mpz_set_str(pub.e, k.e.c_str(), 16);
    mpz_set_str(priv.d, k.d.c_str(), 16);
    mpz_set_str(priv.p, k.p.c_str(), 16);
    mpz_set_str(priv.q, k.q.c_str(), 16);
    mpz_set_str(priv.a, k.dp.c_str(), 16);
    mpz_set_str(priv.b, k.dq.c_str(), 16);
    mpz_set_str(priv.c, k.qinv.c_str(), 16);
    ASSERT_TRUE(rsa_public_key_prepare(&pub));
    ASSERT_TRUE(rsa_private_key_prepare(&priv));

    std::mt19937_64 rng(77);
    for (size_t len : {size_t{0}, size_t{1}, size_t{32}, size_t(kNum - 11)}) {
        SCOPED_TRACE(len);
        const Bytes msg = random_message(rng, len);
        // Ours to Nettle.
        Bytes ct(kNum);
        ASSERT_EQ(RSA_encrypt_public((int)len, msg.data(), ct.data(), ours.get(), RSA_PAD_PKCS1), kNum);
        Mpz c;
        mpz_import(c.v, ct.size(), 1, 1, 1, 0, ct.data());
        Bytes out(kNum);
        size_t outlen = out.size();
        ASSERT_EQ(rsa_decrypt_tr(&pub, &priv, &rng, test_random, &outlen, out.data(), c.v), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outlen), msg);
        // Nettle to ours, through both checks.
        Mpz theirs;
        ASSERT_EQ(rsa_encrypt(&pub, &rng, test_random, len, msg.data(), theirs.v), 1);
        Bytes tct(kNum, 0);
        size_t count = 0;
        mpz_export(tct.data() + kNum - (mpz_sizeinbase(theirs.v, 2) + 7) / 8, &count, 1, 1, 1, 0,
                   theirs.v);
        for (int pad : {RSA_PAD_PKCS1, RSA_PAD_PKCS1_NO_IMPLICIT_REJECT}) {
            Bytes pt(kNum);
            ASSERT_EQ(RSA_decrypt_private(kNum, tct.data(), pt.data(), ours.get(), pad), (int)len);
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + len), msg);
        }
    }
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
}

// libgcrypt, initialised once, without secure memory.
void gcrypt_start()
{
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

Bytes sexp_bytes(gcry_sexp_t s, const char *token)
{
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    EXPECT_NE(t, nullptr) << token;
    size_t len = 0;
    const char *data = t == nullptr ? nullptr : gcry_sexp_nth_data(t, 1, &len);
    Bytes out(data, data + len);
    gcry_sexp_release(t);
    return out;
}

Bytes pad_left(const Bytes &b, size_t len)
{
    Bytes out(len - std::min(len, b.size()), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(RsaPeers, OaepWithLibgcrypt)
{
    gcrypt_start();
    const KeyParts k = gmp_key(kBits, 2, 601);
    Rsa ours = make_key(k);
    // libgcrypt wants p < q and u = p^-1 mod q: with our q as its p, u is our
    // q^-1 mod p.
    const Mpz p(k.p), q(k.q);
    const bool q_smaller = mpz_cmp(q.v, p.v) < 0;
    const std::string gp = q_smaller ? k.q : k.p, gq = q_smaller ? k.p : k.q;
    Mpz u;
    mpz_invert(u.v, Mpz(gp).v, Mpz(gq).v);
    auto even = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
    const std::string pubtext = "(public-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) + "#)))";
    const std::string privtext = "(private-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) +
                                 "#)(d #" + even(k.d) + "#)(p #" + even(gp) + "#)(q #" + even(gq) +
                                 "#)(u #" + even(u.hex()) + "#)))";
    Sexp pub, priv;
    ASSERT_EQ(gcry_sexp_new(&pub.s, pubtext.c_str(), 0, 1), 0);
    ASSERT_EQ(gcry_sexp_new(&priv.s, privtext.c_str(), 0, 1), 0);

    struct Digests {
        const char *ours, *theirs;
        int mdlen;
    };
    const Digests digests[] = {{"SHA1", "sha1", 20}, {"SHA2-256", "sha256", 32},
                               {"SHA2-512", "sha512", 64}};
    std::mt19937_64 rng(91);
    for (const Digests &dg : digests) {
        SCOPED_TRACE(dg.ours);
        Md md(EVP_MD_fetch(nullptr, dg.ours, nullptr));
        for (size_t len : {size_t{0}, size_t{17}, size_t(kNum - 2 * dg.mdlen - 2)}) {
            const Bytes msg = random_message(rng, len);
            // Ours to libgcrypt.
            Bytes em(kNum), ct(kNum);
            ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), kNum, msg.data(),
                                                              (int)len, nullptr, 0, md.get(),
                                                              nullptr), 1);
            ASSERT_EQ(RSA_encrypt_public(kNum, em.data(), ct.data(), ours.get(), RSA_PAD_NONE), kNum);
            Sexp enc, res;
            ASSERT_EQ(gcry_sexp_build(&enc.s, nullptr,
                                      "(enc-val(flags oaep)(hash-algo %s)(rsa(a %b)))", dg.theirs,
                                      (int)ct.size(), ct.data()), 0);
            ASSERT_EQ(gcry_pk_decrypt(&res.s, enc.s, priv.s), 0);
            EXPECT_EQ(sexp_bytes(res.s, "value"), msg);
            // libgcrypt to ours (it refuses to encrypt an empty message).
            if (len == 0)
                continue;
            Sexp data, cres;
            ASSERT_EQ(gcry_sexp_build(&data.s, nullptr,
                                      "(data(flags oaep)(hash-algo %s)(value %b))", dg.theirs,
                                      (int)msg.size(), msg.data()), 0);
            ASSERT_EQ(gcry_pk_encrypt(&cres.s, data.s, pub.s), 0);
            const Bytes tct = pad_left(sexp_bytes(cres.s, "a"), kNum);
            Bytes raw(kNum), pt(kNum);
            ASSERT_EQ(RSA_decrypt_private(kNum, tct.data(), raw.data(), ours.get(), RSA_PAD_NONE), kNum);
            ASSERT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(pt.data(), kNum, raw.data(), kNum, kNum,
                                                        nullptr, 0, md.get(), nullptr), (int)len);
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + len), msg);
        }
    }
}

TEST(RsaPeers, OaepWithBotan)
{
    const KeyParts k = gmp_key(kBits, 2, 701);
    Rsa ours = make_key(k);
    auto big = [](const std::string &hex) { return Botan::BigInt("0x" + hex); };
    Botan::AutoSeeded_RNG brng;
    const Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e));
    const Botan::RSA_PublicKey pub(big(k.n), big(k.e));
    std::mt19937_64 rng(93);
    // The default OAEP (SHA-1) of our raw operation, and SHA-256 through the
    // padding functions.
    for (const char *scheme : {"OAEP(SHA-1)", "OAEP(SHA-256)"}) {
        SCOPED_TRACE(scheme);
        const bool sha1 = std::string(scheme) == "OAEP(SHA-1)";
        Md md(EVP_MD_fetch(nullptr, sha1 ? "SHA1" : "SHA2-256", nullptr));
        Botan::PK_Encryptor_EME enc(pub, brng, scheme);
        Botan::PK_Decryptor_EME dec(priv, brng, scheme);
        for (size_t len : {size_t{0}, size_t{40}, size_t(kNum - 2 * (sha1 ? 20 : 32) - 2)}) {
            const Bytes msg = random_message(rng, len);
            Bytes ct(kNum);
            if (sha1) {
                ASSERT_EQ(RSA_encrypt_public((int)len, msg.data(), ct.data(), ours.get(), RSA_PAD_OAEP), kNum);
            } else {
                Bytes em(kNum);
                ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), kNum,
                                                                  msg.data(), (int)len, nullptr, 0,
                                                                  md.get(), nullptr), 1);
                ASSERT_EQ(RSA_encrypt_public(kNum, em.data(), ct.data(), ours.get(), RSA_PAD_NONE), kNum);
            }
            const Botan::secure_vector<uint8_t> pt = dec.decrypt(ct.data(), ct.size());
            EXPECT_EQ(Bytes(pt.begin(), pt.end()), msg);

            const std::vector<uint8_t> tct = enc.encrypt(msg.data(), msg.size(), brng);
            ASSERT_EQ(tct.size(), (size_t)kNum);
            Bytes out(kNum);
            if (sha1) {
                ASSERT_EQ(RSA_decrypt_private(kNum, tct.data(), out.data(), ours.get(), RSA_PAD_OAEP), (int)len);
            } else {
                Bytes raw(kNum);
                ASSERT_EQ(RSA_decrypt_private(kNum, tct.data(), raw.data(), ours.get(), RSA_PAD_NONE), kNum);
                ASSERT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), kNum, raw.data(), kNum, kNum,
                                                            nullptr, 0, md.get(), nullptr), (int)len);
            }
            EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg);
        }
    }
}

}  // namespace
