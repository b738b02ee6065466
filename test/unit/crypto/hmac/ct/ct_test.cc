// Constant-time check of HMAC: key and message bytes are marked undefined
// for the memory checker, which then reports any branch or memory address
// that depends on them. Only lengths may steer keying, restarts, updates
// and the final step. Run under the checker with an error exit code;
// outside it the marks do nothing.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <vector>

#include "tessarn/evp.h"
#include "tessarn/hmac.h"
#include "tessarn/params.h"

TEST(ConstantTime, HmacOfSecretKeyAndMessage)
{
    for (const char *name : {"SHA2-256", "SHA2-512"}) {
        SCOPED_TRACE(name);
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        ASSERT_NE(md, nullptr);
        HMAC_CTX *c = HMAC_CTX_new();
        ASSERT_NE(c, nullptr);
        for (size_t keylen : {20u, 64u, 150u}) {
            std::vector<unsigned char> key(keylen, 0x4b), msg(200, 0xa5);
            VALGRIND_MAKE_MEM_UNDEFINED(key.data(), key.size());
            VALGRIND_MAKE_MEM_UNDEFINED(msg.data(), msg.size());
            unsigned char out[64];
            unsigned int outl = 0;
            ASSERT_EQ(HMAC_Init_ex(c, key.data(), (int)keylen, md, nullptr), 1);
            for (size_t len : {0u, 13u, 55u, 56u, 64u, 119u, 200u}) {
                ASSERT_EQ(HMAC_Init_ex(c, nullptr, 0, nullptr, nullptr), 1);
                ASSERT_EQ(HMAC_Update(c, msg.data(), len / 2), 1);
                ASSERT_EQ(HMAC_Update(c, msg.data() + len / 2, len - len / 2), 1);
                ASSERT_EQ(HMAC_Final(c, out, &outl), 1);
                VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
            }
        }
        HMAC_CTX_free(c);
        EVP_MD_free(md);
    }
}

// HKDF-SHA256 runs its two HMACs straight on the SHA-256 routines, keying
// them from the salt and from the pseudorandom key and building one-block
// messages from the key and the info: only lengths may steer it.
TEST(ConstantTime, HkdfSha256OfSecretKeyAndSalt)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    ASSERT_NE(kdf, nullptr);
    EVP_KDF_CTX *c = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(c, nullptr);
    char digest[] = "SHA256";
    for (size_t ikmlen : {0u, 13u, 32u, 55u, 80u})
        for (size_t saltlen : {0u, 20u, 64u, 100u}) {
            // (One byte more, so that an empty value still has an address.)
            std::vector<unsigned char> ikm(ikmlen + 1, 0x3c), salt(saltlen + 1, 0x71), info(10, 0x0f);
            VALGRIND_MAKE_MEM_UNDEFINED(ikm.data(), ikm.size());
            VALGRIND_MAKE_MEM_UNDEFINED(salt.data(), salt.size());
            TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string("digest", digest, 0),
                              TSRN_PARAM_construct_octet_string("key", ikm.data(), ikmlen),
                              TSRN_PARAM_construct_octet_string("salt", salt.data(), saltlen),
                              TSRN_PARAM_construct_octet_string("info", info.data(), info.size()),
                              TSRN_PARAM_construct_end()};
            unsigned char out[80];
            ASSERT_EQ(EVP_KDF_derive(c, out, sizeof(out), p), 1);
            VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
        }
    EVP_KDF_CTX_free(c);
    EVP_KDF_free(kdf);
}
