/*
 * SM4 block cipher (GB/T 32907): 128-bit block, 128-bit key, 32 rounds.
 *
 * SM4_KEY holds the 32 round keys rk[0..31] in host byte order; one record
 * serves both directions (decryption reads it from rk[31] down). The block
 * functions have the block128_f shape of the modes; in may equal out and
 * no pointer needs any alignment. The lookups depend on the data and the
 * key: like every table cipher this one is not constant-time.
 */
#ifndef TSRN_CRYPTO_SM4_H
#define TSRN_CRYPTO_SM4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM4_BLOCK_SIZE 16
#define SM4_KEY_SCHEDULE 32

typedef struct SM4_KEY_st {
    uint32_t rk[SM4_KEY_SCHEDULE];
} SM4_KEY;

/* Always 1. */
int tsrn_sm4_set_key(const uint8_t key[16], SM4_KEY *ks);
void tsrn_sm4_encrypt(const uint8_t in[16], uint8_t out[16], const SM4_KEY *ks);
void tsrn_sm4_decrypt(const uint8_t in[16], uint8_t out[16], const SM4_KEY *ks);
/* Counter-mode bulk routine (the ctr128_f shape of the modes): XORs
 * `blocks` blocks with the encryptions of ivec, ivec + 1, ... (32-bit
 * big-endian counter in bytes 12 to 15, wrapping); ivec is not written.
 * Works on four blocks side by side. */
void tsrn_sm4_ctr32_encrypt_blocks(const unsigned char *in, unsigned char *out, size_t blocks,
                                   const void *key, const unsigned char ivec[16]);

#ifdef __cplusplus
}
#endif

#endif
