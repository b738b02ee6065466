/*
 * Camellia block cipher (RFC 3713): 128-bit block; 128-, 192- and 256-bit
 * keys.
 *
 * CAMELLIA_KEY: the subkey table (68 words, each 64-bit subkey as two
 * words, less significant half first, in the order kw1 kw2, k1..k6,
 * ke1 ke2, k7..k12, ke3 ke4, k13..k18, [ke5 ke6, k19..k24,] kw3 kw4) and the
 * grand-round count (3 for 128-bit keys, 4 otherwise). One record serves
 * both directions. Table-driven, so not constant-time.
 */
#ifndef TSRN_CRYPTO_CAMELLIA_H
#define TSRN_CRYPTO_CAMELLIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAMELLIA_BLOCK_SIZE 16
#define CAMELLIA_TABLE_WORDS 68

typedef struct camellia_key_st {
    uint32_t subkeys[CAMELLIA_TABLE_WORDS];
    int32_t grand_rounds;
} CAMELLIA_KEY;

/* 0; -1 for a null key or record; -2 when bits is not 128, 192 or 256. */
int tsrn_camellia_set_key(const unsigned char *user_key, int bits, CAMELLIA_KEY *key);
void tsrn_camellia_encrypt(const unsigned char in[16], unsigned char out[16], const CAMELLIA_KEY *key);
void tsrn_camellia_decrypt(const unsigned char in[16], unsigned char out[16], const CAMELLIA_KEY *key);

/* Fills the table; the grand-round count: 3 when bits is 128, else 4 (192
 * takes 24 key bytes, anything else 32). */
int camellia_keygen(int bits, const unsigned char *user_key, uint32_t table[CAMELLIA_TABLE_WORDS]);
void camellia_encrypt_rounds(int grand_rounds, const unsigned char in[16],
                             const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16]);
void camellia_decrypt_rounds(int grand_rounds, const unsigned char in[16],
                             const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16]);
/* As the rounds forms, 3 grand rounds when bits is at most 128, else 4. */
void camellia_encrypt_block(int bits, const unsigned char in[16],
                            const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16]);
void camellia_decrypt_block(int bits, const unsigned char in[16],
                            const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16]);

/* CBC over len bytes (enc non-zero encrypts). A partial final block is
 * encrypted zero-padded into a whole output block, and decryption reads a
 * whole final input block: callers pass whole blocks. Length 0 leaves ivec
 * untouched; otherwise the last ciphertext block becomes ivec. */
void camellia_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                          const CAMELLIA_KEY *key, unsigned char ivec[16], int enc);

/* Counter-mode bulk routine (the ctr128_f shape of the modes): XORs
 * `blocks` blocks with the encryptions of ivec, ivec + 1, ... (32-bit
 * big-endian counter in bytes 12 to 15, wrapping); ivec is not written.
 * Works on four blocks side by side. */
void camellia_ctr32_encrypt_blocks(const unsigned char *in, unsigned char *out, size_t blocks,
                                   const void *key, const unsigned char ivec[16]);

#ifdef __cplusplus
}
#endif

#endif
