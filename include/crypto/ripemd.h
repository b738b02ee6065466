/* Internal RIPEMD-160 interfaces. */
#ifndef TESSARN_CRYPTO_RIPEMD_H
#define TESSARN_CRYPTO_RIPEMD_H

#include <stddef.h>

#include <tessarn/ripemd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compresses num whole blocks into c->h; num = 0 changes nothing. */
void ripemd160_blocks(RIPEMD160_CTX *c, const void *in, size_t num);

#ifdef __cplusplus
}
#endif
#endif
