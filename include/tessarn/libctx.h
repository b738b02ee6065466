/*
 * Library contexts and application extra data.
 *
 * A library context (TSRN_LIB_CTX) is the unit of isolation of the crypto
 * library: providers, fetched methods, name maps, property definitions,
 * random generators and extra-data registries belong to one context. A NULL
 * context means the calling thread's current default: its override when one
 * is set, else the global default context.
 *
 * Extra data: applications attach values to library objects through numbered
 * indices registered per object class; callbacks registered with an index
 * run when an object of the class is created, copied or released.
 */
#ifndef TESSARN_LIBCTX_H
#define TESSARN_LIBCTX_H

#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Per-context data slots ---- */
#define TSRN_LIB_CTX_EVP_METHOD_STORE_INDEX 0
#define TSRN_LIB_CTX_PROVIDER_STORE_INDEX 1
#define TSRN_LIB_CTX_PROPERTY_DEFN_INDEX 2
#define TSRN_LIB_CTX_PROPERTY_STRING_INDEX 3
#define TSRN_LIB_CTX_NAMEMAP_INDEX 4
#define TSRN_LIB_CTX_DRBG_INDEX 5
#define TSRN_LIB_CTX_DRBG_NONCE_INDEX 6
/* 7, 8, 9 and 13 are unused. */
#define TSRN_LIB_CTX_ENCODER_STORE_INDEX 10
#define TSRN_LIB_CTX_DECODER_STORE_INDEX 11
#define TSRN_LIB_CTX_SELF_TEST_CB_INDEX 12
#define TSRN_LIB_CTX_GLOBAL_PROPERTIES 14
#define TSRN_LIB_CTX_STORE_LOADER_STORE_INDEX 15
#define TSRN_LIB_CTX_PROVIDER_CONF_INDEX 16
#define TSRN_LIB_CTX_BIO_CORE_INDEX 17
#define TSRN_LIB_CTX_CHILD_PROVIDER_INDEX 18
#define TSRN_LIB_CTX_THREAD_INDEX 19
#define TSRN_LIB_CTX_DECODER_CACHE_INDEX 20
#define TSRN_LIB_CTX_COMP_METHODS 21
#define TSRN_LIB_CTX_INDICATOR_CB_INDEX 22
#define TSRN_LIB_CTX_SSL_CONF_IMODULE 23
#define TSRN_LIB_CTX_MAX_INDEXES 24

TSRN_EXPORT TSRN_LIB_CTX *TSRN_LIB_CTX_new(void);
/* A context for a provider whose providers mirror those of the context that
 * loaded it; handle and in are what the provider's init function received. */
TSRN_EXPORT TSRN_LIB_CTX *TSRN_LIB_CTX_new_child(const TSRN_CORE_HANDLE *handle,
                                                 const TSRN_DISPATCH_ENTRY *in);
/* NULL, the global default and the caller's own override are left alone. */
TSRN_EXPORT void TSRN_LIB_CTX_free(TSRN_LIB_CTX *ctx);
TSRN_EXPORT TSRN_LIB_CTX *TSRN_LIB_CTX_get0_global_default(void);
/* Returns the calling thread's default before the call; a non-NULL ctx
 * becomes the thread's override (the global default clears it). */
TSRN_EXPORT TSRN_LIB_CTX *TSRN_LIB_CTX_set0_default(TSRN_LIB_CTX *ctx);
/* Slot 21 gives the address of the context's compression list handle. */
TSRN_EXPORT void *TSRN_LIB_CTX_get_data(TSRN_LIB_CTX *ctx, int index);
TSRN_EXPORT int TSRN_LIB_CTX_get_conf_diagnostics(TSRN_LIB_CTX *ctx);
TSRN_EXPORT void TSRN_LIB_CTX_set_conf_diagnostics(TSRN_LIB_CTX *ctx, int value);

/* ---- Worker-thread limit of a context (0 = no worker threads) ---- */
TSRN_EXPORT int TSRN_set_max_threads(TSRN_LIB_CTX *ctx, uint64_t max_threads);
TSRN_EXPORT uint64_t TSRN_get_max_threads(TSRN_LIB_CTX *ctx);

/* ---- Extra data ---- */
#define CRYPTO_EX_INDEX_SSL 0
#define CRYPTO_EX_INDEX_SSL_CTX 1
#define CRYPTO_EX_INDEX_SSL_SESSION 2
#define CRYPTO_EX_INDEX_X509 3
#define CRYPTO_EX_INDEX_X509_STORE 4
#define CRYPTO_EX_INDEX_X509_STORE_CTX 5
#define CRYPTO_EX_INDEX_DH 6
#define CRYPTO_EX_INDEX_DSA 7
#define CRYPTO_EX_INDEX_EC_KEY 8
#define CRYPTO_EX_INDEX_RSA 9
#define CRYPTO_EX_INDEX_RESERVED_10 10
#define CRYPTO_EX_INDEX_UI 11
#define CRYPTO_EX_INDEX_BIO 12
#define CRYPTO_EX_INDEX_RESERVED_13 13
#define CRYPTO_EX_INDEX_UI_METHOD 14
#define CRYPTO_EX_INDEX_RESERVED_15 15
#define CRYPTO_EX_INDEX_RESERVED_16 16
#define CRYPTO_EX_INDEX_EVP_PKEY 17
#define CRYPTO_EX_INDEX__COUNT 18

typedef struct crypto_ex_data_st CRYPTO_EX_DATA;
/* Embedded in every object that carries extra data. */
struct crypto_ex_data_st {
    TSRN_LIB_CTX *ctx;  /* registry that applies; NULL = current default */
    TESSARN_STACK *sk;  /* values by index; NULL until a value is set */
};

typedef void CRYPTO_EX_new(void *parent, void *ptr, CRYPTO_EX_DATA *ad, int idx, long argl,
                           void *argp);
typedef void CRYPTO_EX_free(void *parent, void *ptr, CRYPTO_EX_DATA *ad, int idx, long argl,
                            void *argp);
/* Returns non-zero to continue; may replace *from_d with the copy to store. */
typedef int CRYPTO_EX_dup(CRYPTO_EX_DATA *to, const CRYPTO_EX_DATA *from, void **from_d, int idx,
                          long argl, void *argp);

/* Registers an index (>= 1) in the current default context; -1 on failure. */
TSRN_EXPORT int CRYPTO_get_ex_new_index(int class_index, long argl, void *argp,
                                        CRYPTO_EX_new *new_func, CRYPTO_EX_dup *dup_func,
                                        CRYPTO_EX_free *free_func);
TSRN_EXPORT int CRYPTO_free_ex_index(int class_index, int idx);
TSRN_EXPORT int CRYPTO_init_ex_data(int class_index, void *obj, CRYPTO_EX_DATA *ad);
TSRN_EXPORT int CRYPTO_copy_ex_data(int class_index, CRYPTO_EX_DATA *to,
                                    const CRYPTO_EX_DATA *from);
TSRN_EXPORT void CRYPTO_release_ex_data(int class_index, void *obj, CRYPTO_EX_DATA *ad);
TSRN_EXPORT int CRYPTO_set_ex_data(CRYPTO_EX_DATA *ad, int idx, void *val);
TSRN_EXPORT void *CRYPTO_get_ex_data(const CRYPTO_EX_DATA *ad, int idx);

#ifdef __cplusplus
}
#endif
#endif
