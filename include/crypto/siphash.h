/*
 * SipHash-c-d with a 16-byte key and an 8- or 16-byte output.
 *
 * SIPHASH_CTX is plain data: a byte copy duplicates a computation. A zeroed
 * context may take a size choice before SipHash_Init. The state words are
 * derived from the key: callers wipe contexts they are done with.
 */
#ifndef TESSARN_CRYPTO_SIPHASH_H
#define TESSARN_CRYPTO_SIPHASH_H

#include <stddef.h>
#include <stdint.h>

#include "tessarn/macros.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SIPHASH_KEY_SIZE 16
#define SIPHASH_MIN_DIGEST_SIZE 8
#define SIPHASH_MAX_DIGEST_SIZE 16
#define SIPHASH_C_ROUNDS 2
#define SIPHASH_D_ROUNDS 4

typedef struct {
    uint64_t total_len; /* bytes absorbed since SipHash_Init */
    uint64_t V0, V1, V2, V3;
    uint32_t tail_len;  /* 0..7 */
    uint32_t hash_size; /* 8 or 16; 0 in a zeroed context, read as 16 */
    uint32_t c_rounds;  /* 0: never initialised */
    uint32_t d_rounds;
    uint8_t tail[8];
} SIPHASH_CTX;

/* hash_size 0 means 16. 1, or 0 (nothing changed) for sizes other than 0,
 * 8 and 16. Between SipHash_Init and the first update it switches the
 * state between the two output variants. */
TSRN_EXPORT int SipHash_set_hash_size(SIPHASH_CTX *ctx, size_t hash_size);
size_t SipHash_hash_size(SIPHASH_CTX *ctx);
/* key: 16 bytes. Round counts of 0 select 2 and 4; negative ones are
 * refused (0). */
TSRN_EXPORT int SipHash_Init(SIPHASH_CTX *ctx, const unsigned char *key, int crounds, int drounds);
TSRN_EXPORT void SipHash_Update(SIPHASH_CTX *ctx, const unsigned char *in, size_t inlen);
/* outlen must equal the chosen size. Leaves the context unchanged, so a
 * later update continues the same message. */
TSRN_EXPORT int SipHash_Final(SIPHASH_CTX *ctx, unsigned char *out, size_t outlen);

#ifdef __cplusplus
}
#endif
#endif
