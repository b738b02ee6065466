// Signatures made through the provider verify with Nettle, libgcrypt and
// Botan 2, and theirs verify through the provider: PKCS#1 v1.5 and PSS with
// SHA-256 on random keys (2048 and 2049 bits) and messages.
#include "../../../crypto/rsa/rsa_peers.h"
#include "rsa_prov_test_util.h"

namespace {

using rsaprov::Mdctx;
using rsaprov::Params;
using rsaprov::ParamsPtr;
using rsaprov::Pkey;

// Crosses signatures between the provider and each peer library over the same key, in both
// directions. A single integer selects the scheme all the way through: a PSS salt length, one of
// its negative specials, or a value below them for PKCS#1 v1.5. Signing and verifying build a new
// digest context per call, and verifying returns a plain verdict so that a refusal can be expected
// as easily as a success.
class RsaSigPeers : public DefaultProviderTest {
  protected:
    Pkey import(const rsatest::KeyParts &k)
    {
        return rsaprov::import_key(libctx, "RSA", rsaprov::to_parts(k));
    }

    // PSS with this salt length; below -4, PKCS#1 v1.5.
    static ParamsPtr scheme(int pss_salt)
    {
        Params p;
        // The negative specials reach down to -4 and still mean PSS. With kPkcs1 (-100) the array
        // stays empty, which leaves the context at its default padding, PKCS#1 v1.5.
        if (pss_salt >= -4)
            p.str("pad-mode", "pss").i("saltlen", pss_salt);
        return p.build();
    }

    // Digest-signing with SHA-256.
    rsatest::Bytes sign(EVP_PKEY *pkey, const rsatest::Bytes &msg, int pss_salt)
    {
        ParamsPtr arr = scheme(pss_salt);
        Mdctx m(EVP_MD_CTX_new());
        EXPECT_EQ(
            EVP_DigestSignInit_ex(m.get(), nullptr, "SHA2-256", libctx, nullptr, pkey, arr.get()),
            1);
        size_t len = 0;
        EXPECT_EQ(EVP_DigestSign(m.get(), nullptr, &len, msg.data(), msg.size()), 1);
        rsatest::Bytes sig(len);
        EXPECT_EQ(EVP_DigestSign(m.get(), sig.data(), &len, msg.data(), msg.size()), 1);
        sig.resize(len);
        return sig;
    }

    bool verify(EVP_PKEY *pkey, const rsatest::Bytes &msg, const rsatest::Bytes &sig, int pss_salt)
    {
        ParamsPtr arr = scheme(pss_salt);
        Mdctx m(EVP_MD_CTX_new());
        EXPECT_EQ(
            EVP_DigestVerifyInit_ex(m.get(), nullptr, "SHA2-256", libctx, nullptr, pkey, arr.get()),
            1);
        const bool ok =
            EVP_DigestVerify(m.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
        // Refusals are expected in some calls, so their errors must not linger for the next one.
        ERR_clear_error();
        return ok;
    }
};

constexpr int kPkcs1 = -100;

TEST_F(RsaSigPeers, BothDirections)
{
    std::mt19937_64 rng(6101);
    for (int bits : {2048, 2049}) {
        SCOPED_TRACE(bits);
        const rsatest::KeyParts k = rsatest::gmp_key(bits, 2, 6100 + bits);
        Pkey pkey = import(k);
        // The modulus size in bytes: 256 for 2048 bits, 257 for 2049.
        const size_t num = (size_t)EVP_PKEY_get_size(pkey.get());
        for (const rsatest::SigPeer &peer : rsatest::peers_for(k, num, rng)) {
            SCOPED_TRACE(peer.name);
            for (int i = 0; i < 3; i++) {
                // Lengths run from 0 to 299, so the empty message can occur.
                const rsatest::Bytes msg = rsatest::random_message(rng, rng() % 300);
                // PKCS#1 v1.5 is deterministic: the same bytes both ways.
                const rsatest::Bytes ours = sign(pkey.get(), msg, kPkcs1);
                EXPECT_TRUE(peer.verify_pkcs1(msg, ours));
                const rsatest::Bytes theirs = peer.sign_pkcs1(msg);
                EXPECT_EQ(theirs, ours);
                EXPECT_TRUE(verify(pkey.get(), msg, theirs, kPkcs1));
            }
            for (int salt : {0, 20, 32}) {
                SCOPED_TRACE(salt);
                const rsatest::Bytes msg = rsatest::random_message(rng, 1 + rng() % 300);
                const rsatest::Bytes ours = sign(pkey.get(), msg, salt);
                EXPECT_TRUE(peer.verify_pss(msg, ours, salt));
                const rsatest::Bytes theirs = peer.sign_pss(msg, salt);
                EXPECT_TRUE(verify(pkey.get(), msg, theirs, salt));
                EXPECT_TRUE(verify(pkey.get(), msg, theirs, RSA_PSS_SALT_AUTO));
                // The digest special demands a salt as long as the SHA-256 output, so of 0, 20 and
                // 32 it accepts 32 alone.
                EXPECT_EQ(verify(pkey.get(), msg, theirs, RSA_PSS_SALT_DIGEST), salt == 32);
                rsatest::Bytes bad = theirs;
                bad[num / 2] ^= 0x04;
                EXPECT_FALSE(verify(pkey.get(), msg, bad, RSA_PSS_SALT_AUTO));
            }
            // "max" signs with the largest salt the key allows.
            const rsatest::Bytes msg = rsatest::random_message(rng, 64);
            // PSS encodes into one bit less than the modulus. For 2048 bits that is still 256
            // bytes, giving 256 - 32 - 2 = 222. For 2049 bits the encoding is 256 bytes although
            // the modulus has 257, so one more is taken off: 257 - 32 - 2 - 1 = 222.
            const int max_salt = (int)num - 32 - 2 - (bits % 8 == 1 ? 1 : 0);
            EXPECT_TRUE(peer.verify_pss(msg, sign(pkey.get(), msg, RSA_PSS_SALT_MAX), max_salt));
        }
    }
}

}  // namespace
