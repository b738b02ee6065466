/* Internal services of the random front end shared by the library and the
 * built-in providers. */
#ifndef TESSARN_CRYPTO_RAND_H
#define TESSARN_CRYPTO_RAND_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/evp.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The context's seed source, created if needed (NULL when there is none). */
EVP_RAND_CTX *tsrn_rand_seed_source(TSRN_LIB_CTX *ctx);
/* The seed source only if it exists already. */
EVP_RAND_CTX *tsrn_rand_seed_source_if_any(TSRN_LIB_CTX *ctx);
/* Whether seeding must come from the seed source, without falling back. */
int tsrn_rand_seed_is_strict(TSRN_LIB_CTX *ctx);

/* Next value of the context's nonce counter; 0 when the context has none. */
int tsrn_drbg_nonce_next(TSRN_LIB_CTX *ctx, int32_t *value);

/* Core-side seeding behind the core's upcall table. */
size_t tsrn_rand_get_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                             size_t min_len, size_t max_len);
size_t tsrn_rand_get_user_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                                  size_t min_len, size_t max_len);
void tsrn_rand_release_entropy(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t len);
size_t tsrn_rand_get_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                           size_t max_len, const void *salt, size_t salt_len);
size_t tsrn_rand_get_user_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                                size_t max_len, const void *salt, size_t salt_len);
void tsrn_rand_release_nonce(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t len);
void tsrn_rand_release_user_nonce(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t len);

/* A uniformly distributed integer in [0, upper). *err is set to 1 when the
 * generator fails or the range is empty, and left alone otherwise. */
uint32_t tsrn_rand_uniform_uint32(TSRN_LIB_CTX *ctx, uint32_t upper, int *err);

#ifdef __cplusplus
}
#endif
#endif
