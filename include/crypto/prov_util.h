/* Shared pieces of the built-in providers' implementations: holders of a
 * fetched cipher or digest, MAC-context loaders, a byte-string copier and
 * the bridge that wraps the core's I/O handles into BIOs. */
#ifndef TESSARN_CRYPTO_PROV_UTIL_H
#define TESSARN_CRYPTO_PROV_UTIL_H

#include <stddef.h>

#include <tessarn/bio.h>
#include <tessarn/core.h>
#include <tessarn/evp.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const EVP_CIPHER *cipher; /* in use; not owned */
    EVP_CIPHER *alloc_cipher; /* fetched here and owned; null when none */
} PROV_CIPHER_HOLDER;

typedef struct {
    const EVP_MD *md;   /* in use; not owned */
    EVP_MD *alloc_md;   /* fetched here and owned; null when none */
} PROV_DIGEST_HOLDER;

int tsrn_prov_cipher_load(PROV_CIPHER_HOLDER *pc, const TSRN_PARAM *cipher_param,
                          const TSRN_PARAM *properties_param, TSRN_LIB_CTX *libctx);
int tsrn_prov_cipher_copy(PROV_CIPHER_HOLDER *dst, const PROV_CIPHER_HOLDER *src);
void tsrn_prov_cipher_reset(PROV_CIPHER_HOLDER *pc);

int tsrn_prov_digest_load(PROV_DIGEST_HOLDER *pd, const TSRN_PARAM *digest_param,
                          const TSRN_PARAM *properties_param, TSRN_LIB_CTX *libctx);
const EVP_MD *tsrn_prov_digest_fetch(PROV_DIGEST_HOLDER *pd, TSRN_LIB_CTX *libctx,
                                     const char *name, const char *properties);
void tsrn_prov_digest_set_md(PROV_DIGEST_HOLDER *pd, EVP_MD *md);
int tsrn_prov_digest_copy(PROV_DIGEST_HOLDER *dst, const PROV_DIGEST_HOLDER *src);
void tsrn_prov_digest_reset(PROV_DIGEST_HOLDER *pd);

int tsrn_prov_macctx_load(EVP_MAC_CTX **macctx, const TSRN_PARAM *mac_param,
                          const TSRN_PARAM *cipher_param, const TSRN_PARAM *digest_param,
                          const TSRN_PARAM *properties_param, const char *macname,
                          const char *ciphername, const char *mdname, TSRN_LIB_CTX *libctx);
int tsrn_prov_set_macctx(EVP_MAC_CTX *macctx, const char *ciphername, const char *mdname,
                         const char *properties, const TSRN_PARAM params[]);

int tsrn_prov_memdup(const void *src, size_t len, unsigned char **dst, size_t *dst_len);

/* Records the core's I/O upcalls from its dispatch table; always 1. */
int tsrn_prov_bio_from_dispatch(const TSRN_DISPATCH_ENTRY *core_dispatch);
/* The "BIO to Core filter" method forwarding to those upcalls. */
BIO_METHOD *tsrn_bio_prov_init_bio_method(void);
/* Writes to a core I/O handle through the core's upcall. */
int tsrn_prov_bio_write_ex(TSRN_CORE_BIO *corebio, const void *data, size_t len,
                           size_t *written);
/* Wraps a core I/O handle, taking one reference on it. */
BIO *tsrn_bio_new_from_core_bio(void *provctx, TSRN_CORE_BIO *corebio);

#ifdef __cplusplus
}
#endif

#endif
