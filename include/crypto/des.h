/*
 * DES (FIPS 46-3) and triple DES in the EDE form of SP 800-67, with the
 * triple-DES mode routines: ECB on one block, CBC, 64-bit CFB, n-bit CFB
 * and 64-bit OFB. Single DES is used only inside triple DES.
 *
 * A block inside the routines is two words: bytes 0-3 and 4-7, each read
 * big-endian. The key schedule ignores the parity bits and checks for
 * neither parity nor weak keys. Table-driven, so not constant-time.
 *
 * Mode routines write the IV (and position) back for the next call; in
 * and out may be the same buffer.
 */
#ifndef TSRN_CRYPTO_DES_H
#define TSRN_CRYPTO_DES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DES_BLOCK_SIZE 8

/* 16 round keys; each holds the eight 6-bit groups of its 48 bits in two
 * words (groups 0, 2, 4, 6 and 1, 3, 5, 7, each in bits 2 to 7 of a byte). */
typedef struct des_key_schedule_st {
    uint32_t k[16][2];
} DES_KEY_SCHEDULE;

void tsrn_des_set_key(const unsigned char key[8], DES_KEY_SCHEDULE *ks);
/* Sets the least significant bit of each byte so that it has an odd number
 * of one bits. */
void DES_set_odd_parity(unsigned char key[8]);

/* The sixteen rounds on a block past the initial permutation; enc 1 takes
 * the round keys first to last, 0 last to first. The halves come out
 * swapped, ready for the final permutation or the next rounds. */
void tsrn_des_rounds(uint32_t data[2], const DES_KEY_SCHEDULE *ks, int enc);
/* EDE: E(ks1) D(ks2) E(ks3), and its inverse, with both permutations. */
void tsrn_des_encrypt3(uint32_t data[2], const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                       const DES_KEY_SCHEDULE *ks3);
void tsrn_des_decrypt3(uint32_t data[2], const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                       const DES_KEY_SCHEDULE *ks3);

void tsrn_des_ecb3_encrypt(const unsigned char in[8], unsigned char out[8], const DES_KEY_SCHEDULE *ks1,
                           const DES_KEY_SCHEDULE *ks2, const DES_KEY_SCHEDULE *ks3, int enc);
/* A partial final block is encrypted zero-padded into a whole output block
 * and decryption reads a whole final input block: callers pass whole
 * blocks. */
void tsrn_des_ede3_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                               const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                               const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int enc);
/* *num is the position within the feedback block (low three bits used). */
void tsrn_des_ede3_cfb64_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                 const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                 const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int *num, int enc);
/* CFB with numbits (1 to 64; anything else does nothing) of feedback per
 * step of (numbits + 7) / 8 bytes; bytes left over that do not fill a step
 * are not processed. With 1 bit the data bit is the top bit of the byte. */
void tsrn_des_ede3_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, size_t len,
                               const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                               const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int enc);
/* The IV is written back only when the call made a new key-stream block. */
void tsrn_des_ede3_ofb64_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                 const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                 const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int *num);

#ifdef __cplusplus
}
#endif

#endif
