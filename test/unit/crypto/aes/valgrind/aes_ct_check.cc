// Constant-time check for the AES variants meant to be constant time
// (AES-NI, vector permutation, bit-sliced bulk, portable bit-sliced): run
// under valgrind with keys and data marked undefined, any branch or memory
// index that depends on them is reported as a use of uninitialised memory.
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

namespace {

unsigned char g_key[32], g_iv[16], g_in[16 * 40], g_out[16 * 40 + 16];

void secret(void *p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void publish(void *p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

void fill()
{
    for (size_t i = 0; i < sizeof(g_key); i++)
        g_key[i] = (unsigned char)(i * 7 + 1);
    for (size_t i = 0; i < sizeof(g_iv); i++)
        g_iv[i] = (unsigned char)(i * 5 + 3);
    for (size_t i = 0; i < sizeof(g_in); i++)
        g_in[i] = (unsigned char)(i * 13 + 11);
    secret(g_key, sizeof(g_key));
    secret(g_iv, sizeof(g_iv));
    secret(g_in, sizeof(g_in));
}

void aesni_paths()
{
    for (int bits : {128, 192, 256}) {
        AES_KEY ek, dk;
        aesni_set_encrypt_key(g_key, bits, &ek);
        aesni_expand_decrypt_key(g_key, bits, &dk);
        aesni_encrypt_block(g_in, g_out, &ek);
        aesni_decrypt_block(g_in, g_out, &dk);
        for (uint64_t len : {16u, 48u, 80u, 96u, 112u, 128u, 16u * 40}) {
            aesni_ecb_crypt(g_in, g_out, len, &ek, 1);
            aesni_ecb_crypt(g_in, g_out, len, &dk, 0);
            unsigned char iv[16];
            std::memcpy(iv, g_iv, 16);
            aesni_cbc_encrypt(g_in, g_out, len, &ek, iv, 1);
            aesni_cbc_encrypt(g_in, g_out, len, &dk, iv, 0);
            aesni_ctr32_crypt(g_in, g_out, len / 16, &ek, g_iv);
        }
        // XTS: the data key doubles as the tweak key here. Tails of every
        // width, the eight-block pass, and ciphertext stealing.
        for (uint64_t len : {16u, 17u, 31u, 112u, 127u, 128u, 143u, 16u * 40 - 1, 16u * 40}) {
            aesni_xts_enc(g_in, g_out, len, &ek, &ek, g_iv);
            aesni_xts_dec(g_in, g_out, len, &dk, &ek, g_iv);
        }
    }
}

void vperm_paths()
{
    for (int bits : {128, 192, 256}) {
        AES_KEY ek, dk;
        vperm_aes_set_encrypt_key(g_key, bits, &ek);
        vperm_aes_set_decrypt_key(g_key, bits, &dk);
        vperm_aes_encrypt(g_in, g_out, &ek);
        vperm_aes_decrypt(g_in, g_out, &dk);
        unsigned char iv[16];
        std::memcpy(iv, g_iv, 16);
        vperm_aes_cbc_encrypt(g_in, g_out, 64, &ek, iv, 1);
        vperm_aes_cbc_encrypt(g_in, g_out, 64, &dk, iv, 0);
    }
}

void bitsliced_paths()
{
    for (int bits : {128, 192, 256}) {
        // The table-driven key setup is not constant time; the record it
        // writes is marked secret for the bit-sliced routines.
        AES_KEY ek, dk;
        publish(g_key, sizeof(g_key));
        AES_set_encrypt_key(g_key, bits, &ek);
        AES_set_decrypt_key(g_key, bits, &dk);
        secret(g_key, sizeof(g_key));
        secret(&ek.round_keys, sizeof(ek.round_keys));
        secret(&dk.round_keys, sizeof(dk.round_keys));
        unsigned char iv[16];
        std::memcpy(iv, g_iv, 16);
        // Whole groups and 2-7 block remainders go through the core only.
        for (uint64_t blocks : {8u, 13u, 40u}) {
            bitsliced_aes_cbc_encrypt(g_in, g_out, 16 * blocks, &dk, iv, 0);
            bitsliced_aes_ctr32_encrypt(g_in, g_out, blocks, &ek, g_iv);
        }
    }
}

// The portable bit-sliced set: its key setups are constant time too, so
// the key stays secret throughout.
void ct64_paths()
{
    for (int bits : {128, 192, 256}) {
        AES_KEY ek, dk;
        ct64_aes_set_encrypt_key(g_key, bits, &ek);
        ct64_aes_set_decrypt_key(g_key, bits, &dk);
        ct64_aes_encrypt(g_in, g_out, &ek);
        ct64_aes_decrypt(g_in, g_out, &dk);
        unsigned char iv[16];
        std::memcpy(iv, g_iv, 16);
        for (uint64_t blocks : {1u, 3u, 4u, 9u}) {
            ct64_aes_cbc_encrypt(g_in, g_out, 16 * blocks, &ek, iv, 1);
            ct64_aes_cbc_encrypt(g_in, g_out, 16 * blocks, &dk, iv, 0);
            ct64_aes_ctr32_encrypt(g_in, g_out, blocks, &ek, g_iv);
        }
        for (uint64_t len : {16u, 17u, 63u, 64u, 95u, 16u * 9}) {
            ct64_aes_xts_encrypt(g_in, g_out, len, &ek, &ek, g_iv);
            ct64_aes_xts_decrypt(g_in, g_out, len, &dk, &ek, g_iv);
        }
    }
}

} // namespace

int main()
{
    tsrn_cpucap();
    // Wide-vector AES instructions are beyond the emulator; the 128-bit
    // paths are checked instead.
    TESSARN_ia32cap[3] &= ~(1u << 9);
    fill();
    int ran = 0;
    if (tsrn_cap_aesni()) {
        aesni_paths();
        TESSARN_ia32cap[1] &= ~(1u << 28); // second key-schedule method
        aesni_paths();
        ran++;
    }
    if (tsrn_cap_ssse3()) {
        vperm_paths();
        bitsliced_paths();
        ran++;
    }
    ct64_paths();
    ran++;
    std::printf("aes constant-time check: %d variant group(s)\n", ran);
    return 0;
}
