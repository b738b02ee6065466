/*
 * Method stores, the query cache, the algorithm walk and method
 * construction: the machinery that turns providers' algorithm rows into
 * method objects kept per library context.
 */
#ifndef TESSARN_INTERNAL_CORE_H
#define TESSARN_INTERNAL_CORE_H

#include <tessarn/core.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Method store (library-context slot 0, and others) ---- */
typedef struct tsrn_method_store_st TSRN_METHOD_STORE;

TSRN_METHOD_STORE *tsrn_method_store_new(TSRN_LIB_CTX *ctx);
void tsrn_method_store_free(TSRN_METHOD_STORE *store);
/* Serialise whole method-construction runs into one store. */
int tsrn_method_store_lock(TSRN_METHOD_STORE *store);
int tsrn_method_store_unlock(TSRN_METHOD_STORE *store);

int tsrn_method_store_add(TSRN_METHOD_STORE *store, const TSRN_PROVIDER *prov, int nid,
                          const char *properties, void *method, int (*method_up_ref)(void *),
                          void (*method_destruct)(void *));
/* prov: in a required provider or NULL, out the chosen one (may be NULL). */
int tsrn_method_store_fetch(TSRN_METHOD_STORE *store, int nid, const char *prop_query,
                            const TSRN_PROVIDER **prov, void **method);
int tsrn_method_store_cache_get(TSRN_METHOD_STORE *store, TSRN_PROVIDER *prov, int nid,
                                const char *prop_query, void **method);
int tsrn_method_store_cache_set(TSRN_METHOD_STORE *store, TSRN_PROVIDER *prov, int nid,
                                const char *prop_query, void *method,
                                int (*method_up_ref)(void *), void (*method_destruct)(void *));
int tsrn_method_store_cache_flush_all(TSRN_METHOD_STORE *store);
int tsrn_method_store_drop_provider(TSRN_METHOD_STORE *store, const TSRN_PROVIDER *prov);
void tsrn_method_store_do_all(TSRN_METHOD_STORE *store,
                              void (*fn)(int id, void *method, void *fnarg), void *fnarg);

/* ---- Algorithm walk ---- */
typedef int (*tsrn_algorithm_precondition_fn)(TSRN_PROVIDER *provider, int operation_id,
                                              int no_store, void *data, int *result);
typedef int (*tsrn_algorithm_reserve_store_fn)(int no_store, void *data);
typedef void (*tsrn_algorithm_fn)(TSRN_PROVIDER *provider, const TSRN_ALGORITHM_ROW *algo,
                                  int no_store, void *data);
typedef int (*tsrn_algorithm_unreserve_store_fn)(void *data);
typedef int (*tsrn_algorithm_postcondition_fn)(TSRN_PROVIDER *provider, int operation_id,
                                               int no_store, void *data, int *result);

void tsrn_algorithm_do_all(TSRN_LIB_CTX *libctx, int operation_id, TSRN_PROVIDER *provider,
                           tsrn_algorithm_precondition_fn pre,
                           tsrn_algorithm_reserve_store_fn reserve_store,
                           tsrn_algorithm_fn fn,
                           tsrn_algorithm_unreserve_store_fn unreserve_store,
                           tsrn_algorithm_postcondition_fn post, void *data);
/* A new copy of the row's first name (up to the first ':'), or NULL. */
char *tsrn_algorithm_first_name(const TSRN_ALGORITHM_ROW *algo);

/* ---- Method construction ---- */
typedef struct tsrn_method_construct_method_st {
    /* Temporary store for providers that ask not to be stored. */
    void *(*get_tmp_store)(void *data);
    /* Serialise construction into a store (NULL: the permanent one). */
    int (*lock_store)(void *store, void *data);
    int (*unlock_store)(void *store, void *data);
    /* The wanted method from a store; sets *prov. */
    void *(*get)(void *store, const TSRN_PROVIDER **prov, void *data);
    /* Puts a constructed method into a store. */
    int (*put)(void *store, void *method, const TSRN_PROVIDER *prov, const char *name,
               const char *propdef, void *data);
    /* Builds a method from an algorithm row. */
    void *(*construct)(const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov, int no_store,
                       void *data);
    /* Drops the constructor's reference. */
    void (*destruct)(void *method, void *data);
} TSRN_METHOD_CONSTRUCT_CALLBACKS;

void *tsrn_method_construct(TSRN_LIB_CTX *ctx, int operation_id, TSRN_PROVIDER **provider_rw,
                            int force_cache, const TSRN_METHOD_CONSTRUCT_CALLBACKS *mcm,
                            void *mcm_data);
int tsrn_method_construct_precondition(TSRN_PROVIDER *provider, int operation_id, int no_store,
                                       void *cbdata, int *result);
int tsrn_method_construct_postcondition(TSRN_PROVIDER *provider, int operation_id, int no_store,
                                        void *cbdata, int *result);

/* ---- Method stores of the other frameworks, reached by the provider core ---- */
int tsrn_encoder_store_cache_flush(TSRN_LIB_CTX *ctx);
int tsrn_encoder_store_remove_all_provided(const TSRN_PROVIDER *prov);
int tsrn_decoder_store_cache_flush(TSRN_LIB_CTX *ctx);
int tsrn_decoder_store_remove_all_provided(const TSRN_PROVIDER *prov);
int tsrn_store_loader_store_cache_flush(TSRN_LIB_CTX *ctx);
int tsrn_store_loader_store_remove_all_provided(const TSRN_PROVIDER *prov);
int tsrn_decoder_cache_flush(TSRN_LIB_CTX *ctx);
/* Empties the key-encoder set-up cache; 1 on success. */
int tsrn_encoder_cache_flush(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
