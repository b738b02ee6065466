/*
 * Random bytes from the public and private generators of a library context.
 */
#ifndef TESSARN_RAND_H
#define TESSARN_RAND_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fill buf with num bytes at the given security strength; 1 on success. */
TSRN_EXPORT int RAND_bytes_ex(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num,
                              unsigned int strength);
/* The same from the private generator, for key material and other secrets. */
TSRN_EXPORT int RAND_priv_bytes_ex(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num,
                                   unsigned int strength);

#ifdef __cplusplus
}
#endif
#endif
