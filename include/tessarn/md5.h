/* MD5 (RFC 1321): plain, byte-copyable hash record and its operations. */
#ifndef TESSARN_MD5_H
#define TESSARN_MD5_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_CBLOCK 64
/* One block counted in 32-bit words: 16 words of 4 bytes make the 64 bytes of MD5_CBLOCK. */
#define MD5_LBLOCK 16
#define MD5_DIGEST_LENGTH 16

typedef struct MD5state_st {
    uint32_t h[4]; /* A, B, C, D */
    /* MD5 counts the message length in bits modulo 2^64, which takes two 32-bit halves here. */
    uint32_t bits_lo;
    uint32_t bits_hi;
    unsigned char buf[64];
    uint32_t fill;
} MD5_CTX;

TSRN_EXPORT int MD5_Init(MD5_CTX *c);
TSRN_EXPORT int MD5_Update(MD5_CTX *c, const void *data, size_t len);
TSRN_EXPORT int MD5_Final(unsigned char *md, MD5_CTX *c);
TSRN_EXPORT void MD5_Transform(MD5_CTX *c, const unsigned char *block);

#ifdef __cplusplus
}
#endif
#endif
