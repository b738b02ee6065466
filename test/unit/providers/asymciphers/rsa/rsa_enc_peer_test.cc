// OAEP ciphertexts made through the provider decrypt with libgcrypt and
// Botan 2, and theirs decrypt through the provider; PKCS#1 v1.5 the same
// with Nettle (which has no OAEP). Random keys and messages.
#include "../../../crypto/rsa/rsa_peers.h"
#include "../../signature/rsa/rsa_prov_test_util.h"

namespace {

using rsaprov::Params;
using rsaprov::ParamsPtr;
using rsaprov::Pctx;
using rsaprov::Pkey;
using rsatest::Bytes;

// Modulus length in bytes of the 2048-bit keys used below (2048 / 8). It sizes the output buffers,
// fixes the ciphertext width and sets the longest message each padding can hold.
constexpr size_t kNum = 256;

// Each helper call builds a fresh context from its Params, so no padding setting carries over from
// one operation to the next.
class RsaEncPeers : public DefaultProviderTest {
  protected:
    Pkey import(const rsatest::KeyParts &k)
    {
        return rsaprov::import_key(libctx, "RSA", rsaprov::to_parts(k));
    }

    // A null md returns empty Params, which leaves the provider on its default PKCS#1 v1.5
    // padding; the Nettle test relies on this. For OAEP no MGF1 digest is set, so it follows the
    // main digest, as the peers assume.
    Params oaep(const char *md)
    {
        Params p;
        if (md == nullptr)
            return p;
        p.str("pad-mode", "oaep").str("digest", md);
        return p;
    }

    Bytes encrypt(EVP_PKEY *pkey, const Params &p, const Bytes &msg)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr arr = p.build();
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot be used
        // in a function returning Bytes.
        EXPECT_EQ(EVP_PKEY_encrypt_init_ex(ctx.get(), arr.get()), 1);
        Bytes out(kNum);
        // Holds the buffer's capacity going in and the number of bytes written coming out, hence
        // the resize afterwards.
        size_t len = out.size();
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
        out.resize(len);
        return out;
    }

    Bytes decrypt(EVP_PKEY *pkey, const Params &p, const Bytes &ct)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr arr = p.build();
        EXPECT_EQ(EVP_PKEY_decrypt_init_ex(ctx.get(), arr.get()), 1);
        Bytes out(kNum);
        size_t len = out.size();
        EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), out.data(), &len, ct.data(), ct.size()), 1);
        // Trimming to the reported length makes the callers' comparison check the plaintext's
        // length as well as its bytes.
        out.resize(len);
        return out;
    }
};

TEST_F(RsaEncPeers, OaepWithLibgcrypt)
{
    const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 6201);
    Pkey pkey = import(k);
    rsatest::GcryptKey gk(k);
    // The fixed seed repeats the same messages on each run.
    std::mt19937_64 rng(6202);
    for (auto [ours, theirs, mdlen] :
         {std::tuple{"SHA1", "sha1", 20}, std::tuple{"SHA2-256", "sha256", 32},
          std::tuple{"SHA2-512", "sha512", 64}}) {
        SCOPED_TRACE(ours);
        // The last length is the OAEP maximum, two digests and two bytes below the modulus: 256 -
        // 40 - 2 = 214 for SHA-1, 190 for SHA2-256 and 126 for SHA2-512.
        for (size_t len : {size_t{1}, size_t{17}, kNum - 2 * mdlen - 2}) {
            const Bytes msg = rsatest::random_message(rng, len);
            const Bytes ct = encrypt(pkey.get(), oaep(ours), msg);
            rsatest::Sexp enc, res;
            // The %b format reads an int length and then a pointer, so the size_t must be cast.
            ASSERT_EQ(gcry_sexp_build(&enc.s, nullptr,
                                      "(enc-val(flags oaep)(hash-algo %s)(rsa(a %b)))", theirs,
                                      (int)ct.size(), ct.data()),
                      0);
            ASSERT_EQ(gcry_pk_decrypt(&res.s, enc.s, gk.priv.s), 0);
            EXPECT_EQ(rsatest::sexp_bytes(res.s, "value"), msg);

            rsatest::Sexp data, cres;
            ASSERT_EQ(gcry_sexp_build(&data.s, nullptr,
                                      "(data(flags oaep)(hash-algo %s)(value %b))", theirs,
                                      (int)msg.size(), msg.data()),
                      0);
            ASSERT_EQ(gcry_pk_encrypt(&cres.s, data.s, gk.pub.s), 0);
            // The ciphertext comes back as an integer, so left-padding restores the full 256 bytes
            // when its top bytes are zero.
            const Bytes tct = rsatest::pad_left(rsatest::sexp_bytes(cres.s, "a"), kNum);
            EXPECT_EQ(decrypt(pkey.get(), oaep(ours), tct), msg);
        }
    }
}

TEST_F(RsaEncPeers, OaepWithBotan)
{
    const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 6203);
    Pkey pkey = import(k);
    auto big = [](const std::string &hex) { return Botan::BigInt("0x" + hex); };
    Botan::AutoSeeded_RNG brng;
    // Given only the primes and e, Botan works out the modulus and private exponent itself.
    const Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e));
    const Botan::RSA_PublicKey pub(big(k.n), big(k.e));
    std::mt19937_64 rng(6204);
    for (auto [ours, scheme, mdlen] :
         {std::tuple{"SHA1", "OAEP(SHA-1)", 20}, std::tuple{"SHA2-256", "OAEP(SHA-256)", 32}}) {
        SCOPED_TRACE(scheme);
        Botan::PK_Encryptor_EME enc(pub, brng, scheme);
        Botan::PK_Decryptor_EME dec(priv, brng, scheme);
        // Covers the empty message too, up to 214 bytes for SHA-1 and 190 for SHA-256.
        for (size_t len : {size_t{0}, size_t{40}, kNum - 2 * mdlen - 2}) {
            const Bytes msg = rsatest::random_message(rng, len);
            const Bytes ct = encrypt(pkey.get(), oaep(ours), msg);
            const Botan::secure_vector<uint8_t> pt = dec.decrypt(ct.data(), ct.size());
            // The secure_vector has its own allocator and so is a different type, copied here to
            // compare.
            EXPECT_EQ(Bytes(pt.begin(), pt.end()), msg);
            const std::vector<uint8_t> tct = enc.encrypt(msg.data(), msg.size(), brng);
            EXPECT_EQ(decrypt(pkey.get(), oaep(ours), Bytes(tct.begin(), tct.end())), msg);
        }
    }
}

TEST_F(RsaEncPeers, Pkcs1WithNettle)
{
    const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 6205);
    Pkey pkey = import(k);
    rsatest::NettleKey nk(k);
    std::mt19937_64 rng(6206);
    // PKCS#1 v1.5 needs at least 11 bytes of overhead, three fixed and eight of padding, so 245 is
    // the longest message.
    for (size_t len : {size_t{0}, size_t{48}, kNum - 11}) {
        SCOPED_TRACE(len);
        const Bytes msg = rsatest::random_message(rng, len);
        const Bytes ct = encrypt(pkey.get(), oaep(nullptr), msg);
        rsatest::Mpz c;
        // Reads the ciphertext as single bytes, most significant first.
        mpz_import(c.v, ct.size(), 1, 1, 1, 0, ct.data());
        Bytes out(kNum);
        size_t outlen = out.size();
        // Nettle takes the public key and a random source here to blind the private operation;
        // outlen goes in as capacity and comes out as message length.
        ASSERT_EQ(
            rsa_decrypt_tr(&nk.pub, &nk.priv, &rng, rsatest::test_random, &outlen, out.data(), c.v),
            1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outlen), msg);

        rsatest::Mpz theirs;
        ASSERT_EQ(rsa_encrypt(&nk.pub, &rng, rsatest::test_random, len, msg.data(), theirs.v), 1);
        const Bytes tct = rsatest::mpz_bytes(theirs.v, kNum);
        EXPECT_EQ(decrypt(pkey.get(), oaep(nullptr), tct), msg);
        // Explicit rejection must accept the same block, showing that its padding really passes
        // instead of yielding a synthetic message.
        EXPECT_EQ(decrypt(pkey.get(), Params().u("implicit-rejection", 0), tct), msg);
    }
}

}  // namespace
