/*
 * AES: the expanded key record and the portable block and CBC routines.
 *
 * A key record is only meaningful to the family of routines whose key setup
 * wrote it: the routines declared here read records written by
 * AES_set_encrypt_key / AES_set_decrypt_key (rounds = 10, 12 or 14).
 */
#ifndef TESSARN_AES_H
#define TESSARN_AES_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_ENCRYPT 1
#define AES_DECRYPT 0
#define AES_MAXNR 14
#define AES_BLOCK_SIZE 16

typedef struct aes_key_st {
    uint32_t round_keys[4 * (AES_MAXNR + 1)];
    int32_t rounds;
} AES_KEY;

/* Key setup: 0 on success, -1 for a null pointer, -2 for a key length other
 * than 128, 192 or 256 bits (the record is left untouched on failure). */
TSRN_EXPORT int AES_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
TSRN_EXPORT int AES_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);

/* One 16-byte block; in and out may be the same buffer. */
TSRN_EXPORT void AES_encrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key);
TSRN_EXPORT void AES_decrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key);

/* CBC over length bytes; enc non-zero encrypts with an encryption record,
 * zero decrypts with a decryption record. iv (16 bytes) is replaced by the
 * last ciphertext block. A partial final block is handled as a whole block:
 * encryption writes it zero-padded (output rounded up to 16 bytes),
 * decryption reads a whole block and writes only length mod 16 bytes. */
TSRN_EXPORT void AES_cbc_crypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *key, unsigned char *iv, int enc);

#ifdef __cplusplus
}
#endif

#endif
