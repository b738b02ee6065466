/* Internal SM3 (GB/T 32905) interfaces. */
#ifndef TESSARN_CRYPTO_SM3_H
#define TESSARN_CRYPTO_SM3_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM3_DIGEST_LENGTH 32
#define SM3_CBLOCK 64
#define SM3_LBLOCK 16

typedef struct SM3state_st {
    uint32_t h[8]; /* A..H */
    uint32_t bits_lo;
    uint32_t bits_hi;
    unsigned char buf[64];
    uint32_t fill;
} SM3_CTX;

int tsrn_sm3_init(SM3_CTX *c);
int tsrn_sm3_update(SM3_CTX *c, const void *data, size_t len);
int tsrn_sm3_final(unsigned char *md, SM3_CTX *c);

/* Compresses num whole blocks into c->h; num = 0 changes nothing. */
void sm3_blocks(SM3_CTX *c, const void *in, size_t num);
void sm3_blocks_generic(SM3_CTX *c, const void *in, size_t num);

#ifdef __cplusplus
}
#endif
#endif
