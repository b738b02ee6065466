/* RIPEMD-160: plain, byte-copyable hash record and its operations. */
#ifndef TESSARN_RIPEMD_H
#define TESSARN_RIPEMD_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RIPEMD160_CBLOCK 64
/* The same 64-byte block counted in 32-bit words: 64 / 4 = 16. */
#define RIPEMD160_LBLOCK 16
#define RIPEMD160_DIGEST_LENGTH 20

typedef struct RIPEMD160state_st {
    /* Five chaining words of 4 bytes each make up the 20-byte digest. */
    uint32_t h[5];
    /* Low half of the 64-bit message length in bits that RIPEMD-160 padding appends. */
    uint32_t bits_lo;
    uint32_t bits_hi;
    unsigned char buf[64];
    uint32_t fill;
} RIPEMD160_CTX;

TSRN_EXPORT int RIPEMD160_Init(RIPEMD160_CTX *c);
TSRN_EXPORT int RIPEMD160_Update(RIPEMD160_CTX *c, const void *data, size_t len);
TSRN_EXPORT int RIPEMD160_Final(unsigned char *md, RIPEMD160_CTX *c);

#ifdef __cplusplus
}
#endif
#endif
