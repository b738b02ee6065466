/* Library-context internals: slot look-ups, default handling, extra data. */
#ifndef TESSARN_INTERNAL_LIBCTX_H
#define TESSARN_INTERNAL_LIBCTX_H

#include <tessarn/crypto.h>
#include <tessarn/libctx.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The extra-data registry embedded in every library context. */
typedef struct tsrn_ex_data_global_st {
    CRYPTO_RWLOCK *ex_data_lock;
    TESSARN_STACK *ex_data[CRYPTO_EX_INDEX__COUNT]; /* of TSRN_EX_CALLBACK, [0] = NULL */
} TSRN_EX_DATA_GLOBAL;

/* ---- Context look-ups ---- */
/* NULL resolves to the thread's current default context (NULL if none). */
TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx);
TSRN_LIB_CTX *tsrn_lib_ctx_get_current_default(void);
int tsrn_lib_ctx_is_default(TSRN_LIB_CTX *ctx);
int tsrn_lib_ctx_is_global_default(TSRN_LIB_CTX *ctx);
int tsrn_lib_ctx_is_child(TSRN_LIB_CTX *ctx);
TSRN_EXPORT void *tsrn_lib_ctx_get_data(TSRN_LIB_CTX *ctx, int index);
const char *tsrn_lib_ctx_get_descriptor(TSRN_LIB_CTX *ctx);
TSRN_EX_DATA_GLOBAL *tsrn_lib_ctx_get_ex_data_global(TSRN_LIB_CTX *ctx);
int tsrn_lib_ctx_write_lock(TSRN_LIB_CTX *ctx);
int tsrn_lib_ctx_unlock(TSRN_LIB_CTX *ctx);

/* TLS configuration module data (slot 23); data carries a back-pointer. */
int tsrn_lib_ctx_attach_tls_conf(TSRN_LIB_CTX *ctx, void *data);
int tsrn_lib_ctx_detach_tls_conf(TSRN_LIB_CTX *ctx, void *data);

/* ---- Extra data ---- */
int tsrn_crypto_get_ex_new_index_ex(TSRN_LIB_CTX *ctx, int class_index, long argl, void *argp,
                                    CRYPTO_EX_new *new_func, CRYPTO_EX_dup *dup_func,
                                    CRYPTO_EX_free *free_func, int priority);
int tsrn_crypto_init_ex_data_ctx(TSRN_LIB_CTX *ctx, int class_index, void *obj,
                                 CRYPTO_EX_DATA *ad);
/* Called while a context is built and torn down. */
int tsrn_ex_data_registry_init(TSRN_LIB_CTX *ctx);
void tsrn_ex_data_registry_free(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
