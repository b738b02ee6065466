/*
 * HMAC (RFC 2104, FIPS 198-1) over a fetched digest with a fixed output of
 * 1 to 64 bytes and a block of at most 144 bytes. The context keeps the
 * keyed inner and outer digest states, so restarting under the same key
 * (HMAC_Init_ex with no key and no digest) costs one state copy.
 */
#ifndef TESSARN_HMAC_H
#define TESSARN_HMAC_H

#include <stddef.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HMAC_MAX_MD_CBLOCK 144

typedef struct hmac_ctx_st HMAC_CTX;

TSRN_EXPORT HMAC_CTX *HMAC_CTX_new(void);
/* Frees the context; the keyed states are released with their contexts. */
TSRN_EXPORT void HMAC_CTX_free(HMAC_CTX *ctx);
TSRN_EXPORT int HMAC_CTX_reset(HMAC_CTX *ctx);
/* dst takes src's digest, keyed states and the message absorbed so far. */
TSRN_EXPORT int HMAC_CTX_copy(HMAC_CTX *dst, HMAC_CTX *src);
/* Keys the context (key given) or restarts it under the current key (key
 * NULL). A new digest needs a key; impl must be NULL. */
TSRN_EXPORT int HMAC_Init_ex(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md,
                             ENGINE *impl);
TSRN_EXPORT int HMAC_Update(HMAC_CTX *ctx, const unsigned char *data, size_t len);
/* out must hold HMAC_size(ctx) bytes; len may be NULL. */
TSRN_EXPORT int HMAC_Final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len);
/* Output size of the current digest, 0 without one. */
TSRN_EXPORT size_t HMAC_size(const HMAC_CTX *ctx);
TSRN_EXPORT const EVP_MD *HMAC_CTX_get_md(const HMAC_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
