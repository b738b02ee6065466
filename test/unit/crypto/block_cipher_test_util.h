// Shared helpers of the SM4, Camellia, ARIA and DES tests: hex data and
// libgcrypt as the independent reference.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <random>

#include "aes/aes_test_util.h"

namespace bc_test {

using aes_test::Bytes;
using aes_test::hex;
using aes_test::random_bytes;
using aes_test::to_hex;

// libgcrypt's result for one message (whole blocks where the mode needs
// them).
inline Bytes gcry(int algo, int mode, const Bytes &key, const Bytes &iv, const Bytes &in, bool enc)
{
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(0u, gcry_cipher_open(&h, algo, mode, 0));
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    if (!iv.empty()) {
        if (mode == GCRY_CIPHER_MODE_CTR)
            EXPECT_EQ(0u, gcry_cipher_setctr(h, iv.data(), iv.size()));
        else
            EXPECT_EQ(0u, gcry_cipher_setiv(h, iv.data(), iv.size()));
    }
    Bytes out(in.size());
    const gcry_error_t e = enc ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                               : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
    EXPECT_EQ(0u, e);
    gcry_cipher_close(h);
    return out;
}

} // namespace bc_test

namespace bc_test {

// A counter-mode bulk routine against its block function: every count of
// blocks from 0 to 13, a 32-bit counter that wraps inside the run (bytes
// 0 to 11 stay), in place, ivec untouched.
template <typename Ctr, typename Block>
void check_ctr32(Ctr ctr, Block block, const void *key)
{
    std::mt19937_64 rng(32);
    Bytes iv = random_bytes(rng, 16);
    iv[12] = iv[13] = iv[14] = 0xff;
    iv[15] = 0xfa;
    for (size_t blocks = 0; blocks <= 13; blocks++) {
        SCOPED_TRACE(blocks);
        const Bytes in = random_bytes(rng, 16 * blocks), iv0 = iv;
        Bytes want(in.size()), c = iv;
        for (size_t b = 0; b < blocks; b++) {
            unsigned char ks[16];
            block(c.data(), ks, key);
            for (int i = 0; i < 16; i++)
                want[16 * b + i] = in[16 * b + i] ^ ks[i];
            for (int i = 15; i >= 12 && ++c[i] == 0; i--) {
            }
        }
        Bytes out = in;
        ctr(out.data(), out.data(), blocks, key, iv.data());
        EXPECT_EQ(to_hex(want), to_hex(out));
        EXPECT_EQ(iv0, iv);
    }
}

} // namespace bc_test
