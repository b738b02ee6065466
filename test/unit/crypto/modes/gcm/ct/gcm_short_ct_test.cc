// Constant-time check of the AES-NI short-message GCM routines and the tag
// comparison: key, data and tags are marked undefined for the memory
// checker, so any branch or memory address that depends on them (in the
// key schedule, the counter blocks, the hashing, the open block, the tag
// check) is reported. Every length the routines take runs, with associated
// data that leaves an open block and without.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <vector>

#include "crypto/aes_platform.h"
#include "crypto/modes.h"
#include "internal/cpucap.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <class T>
void secret(T *p, size_t n)
{
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}

template <class T>
void reveal(T *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}

TEST(GcmShortCt, SecretKeyDataAndTags)
{
    if (!tsrn_cap_aesni() || !tsrn_cap_pclmul() || !tsrn_cap_avx() || !tsrn_cap_movbe())
        GTEST_SKIP() << "processor lacks the instructions";
    const TSRN_AES_GCM_IMPL &impl = tsrn_aes_gcm_impl_aesni;
    for (int key_bits : {128, 256}) {
        Bytes key(key_bits / 8, 0x5c), iv(12, 0x21);
        secret(key.data(), key.size());
        AES_KEY aes;
        ASSERT_EQ(0, impl.set_encrypt_key(key.data(), key_bits, &aes));
        GCM128_CONTEXT ctx;
        ASSERT_EQ(0, gcm128_init_kernels(&ctx, &aes, &impl.kernels));
        ASSERT_NE(nullptr, ctx.short_enc);
        for (size_t aad_len : {0, 13, 16}) {
            const Bytes aad(aad_len, 0x3e);
            for (size_t len = 1; len <= GCM128_SHORT_MAX; len++) {
                SCOPED_TRACE(testing::Message() << key_bits << " aad " << aad_len << " len " << len);
                Bytes msg(len, 0x6b), ct(len), pt(len), tag(16), wrong(16);
                secret(msg.data(), len);
                CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
                ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()));
                ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&ctx, msg.data(), ct.data(), len));
                CRYPTO_gcm128_get_tag(&ctx, tag.data(), 16);

                // Decryption of the secret ciphertext, against the secret
                // tag and a secret wrong one.
                std::memcpy(wrong.data(), tag.data(), 16);
                wrong[len % 16] ^= 1;
                for (int bad = 0; bad < 2; bad++) {
                    CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
                    ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()));
                    ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&ctx, ct.data(), pt.data(), len));
                    int r = CRYPTO_gcm128_check_tag(&ctx, bad ? wrong.data() : tag.data(), 16);
                    reveal(&r, sizeof(r));
                    EXPECT_EQ(bad, r);
                }
                reveal(msg.data(), len);
                reveal(pt.data(), len);
                EXPECT_EQ(msg, pt);
            }
        }
        reveal(&ctx, sizeof(ctx));
        reveal(&aes, sizeof(aes));
    }
}

} // namespace
