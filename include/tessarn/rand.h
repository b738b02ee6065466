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

/* The same on the default context; a negative num fails. */
TSRN_EXPORT int RAND_bytes(unsigned char *buf, int num);
TSRN_EXPORT int RAND_priv_bytes(unsigned char *buf, int num);

/* The built-in legacy method: seed and add feed the default context's
 * primary generator as additional input, bytes and pseudorand draw from the
 * calling thread's public generator, status tells whether the primary is
 * ready. */
typedef struct rand_meth_st {
    int (*seed)(const void *buf, int num);
    int (*bytes)(unsigned char *buf, int num);
    void (*cleanup)(void);
    int (*add)(const void *buf, int num, double entropy);
    int (*pseudorand)(unsigned char *buf, int num);
    int (*status)(void);
} RAND_METHOD;
TSRN_EXPORT const RAND_METHOD *RAND_get_builtin_method(void);

/* The context's shared primary generator and the calling thread's public
 * and private generators, created on first use; not new references. */
TSRN_EXPORT EVP_RAND_CTX *RAND_primary_generator(TSRN_LIB_CTX *ctx);
TSRN_EXPORT EVP_RAND_CTX *RAND_public_generator(TSRN_LIB_CTX *ctx);
TSRN_EXPORT EVP_RAND_CTX *RAND_private_generator(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
