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
