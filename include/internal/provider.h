/*
 * Provider objects and the provider store of a library context: creation,
 * module loading, activation counting, the fallback provider, child
 * callbacks and the calls into a provider's own dispatch table.
 *
 * Lock order: provider configuration lock, then the store lock, then a
 * provider's flag lock.
 */
#ifndef TESSARN_INTERNAL_PROVIDER_H
#define TESSARN_INTERNAL_PROVIDER_H

#include <tessarn/core.h>
#include <tessarn/core_dispatch.h>
#include <tessarn/provider.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_provider_store_st TSRN_PROVIDER_STORE;
typedef struct tsrn_child_prov_globals_st TSRN_CHILD_PROV_GLOBALS;

/* A {name, value} pair of a provider's parameter list (both owned). */
typedef struct tsrn_infopair_st {
    char *name;
    char *value;
} TSRN_INFOPAIR;

/* A template for creating a provider. */
typedef struct tsrn_provider_info_st {
    char *name;
    char *path;
    TSRN_provider_init_fn *init;
    TESSARN_STACK *parameters; /* of TSRN_INFOPAIR */
    unsigned int is_fallback : 1;
} TSRN_PROVIDER_INFO;

/* The built-in table ("default", "base", "null"), ended by a NULL name. */
extern const TSRN_PROVIDER_INFO tsrn_predefined_providers[];

/* ---- Store (library-context slot 1) ---- */
TSRN_PROVIDER_STORE *tsrn_provider_store_new(TSRN_LIB_CTX *ctx);
void tsrn_provider_store_free(TSRN_PROVIDER_STORE *store);

/* ---- Creation and look-up ---- */
TSRN_PROVIDER *tsrn_provider_new(TSRN_LIB_CTX *ctx, const char *name,
                                 TSRN_provider_init_fn *init_function, const TSRN_PARAM *params);
TSRN_PROVIDER *tsrn_provider_find(TSRN_LIB_CTX *ctx, const char *name, int noconfig);
int tsrn_provider_up_ref(TSRN_PROVIDER *prov);
void tsrn_provider_free(TSRN_PROVIDER *prov);
int tsrn_provider_set_module_path(TSRN_PROVIDER *prov, const char *module_path);
int tsrn_provider_add_parameter(TSRN_PROVIDER *prov, const char *name, const char *value);
int tsrn_provider_info_add_parameter(TSRN_PROVIDER_INFO *info, const char *name,
                                     const char *value);
/* On success the store owns the info's strings and parameters. */
int tsrn_provider_info_add_to_store(TSRN_LIB_CTX *ctx, TSRN_PROVIDER_INFO *info);
void tsrn_provider_info_clear(TSRN_PROVIDER_INFO *info);

/* ---- Store membership and activation ---- */
int tsrn_provider_add_to_store(TSRN_PROVIDER *prov, TSRN_PROVIDER **actualprov,
                               int retain_fallbacks);
int tsrn_provider_activate(TSRN_PROVIDER *prov, int upcalls, int aschild);
int tsrn_provider_deactivate(TSRN_PROVIDER *prov, int removechildren);
int tsrn_provider_disable_fallback_loading(TSRN_LIB_CTX *ctx);
int tsrn_provider_doall_activated(TSRN_LIB_CTX *ctx, int (*cb)(TSRN_PROVIDER *provider,
                                                               void *cbdata),
                                  void *cbdata);
int tsrn_provider_default_props_update(TSRN_LIB_CTX *ctx, const char *props);

/* ---- Accessors (NULL provider gives NULL / 0) ---- */
void *tsrn_provider_get0_provctx(const TSRN_PROVIDER *prov);
TSRN_LIB_CTX *tsrn_provider_get0_libctx(const TSRN_PROVIDER *prov);
const TSRN_DISPATCH_ENTRY *tsrn_provider_get0_dispatch(const TSRN_PROVIDER *prov);
const TSRN_CORE_HANDLE *tsrn_provider_get_parent(const TSRN_PROVIDER *prov);
const char *tsrn_provider_module_name(const TSRN_PROVIDER *prov);
const char *tsrn_provider_module_path(const TSRN_PROVIDER *prov);
int tsrn_provider_is_child(const TSRN_PROVIDER *prov);
/* Whether prov is the library's built-in default provider (by identity). */
TSRN_EXPORT int tsrn_provider_is_builtin_default(const TSRN_PROVIDER *prov);
int tsrn_provider_set_child(TSRN_PROVIDER *prov, const TSRN_CORE_HANDLE *handle);
/* Counts, for diagnostics and tests. */
int tsrn_provider_refcount(const TSRN_PROVIDER *prov);
int tsrn_provider_activation_count(const TSRN_PROVIDER *prov);
int tsrn_provider_is_activated(const TSRN_PROVIDER *prov);
int tsrn_provider_is_initialized(const TSRN_PROVIDER *prov);
int tsrn_provider_error_library(const TSRN_PROVIDER *prov);

/* ---- Operation bits ---- */
int tsrn_provider_set_operation_bit(TSRN_PROVIDER *prov, size_t bitnum);
int tsrn_provider_test_operation_bit(TSRN_PROVIDER *prov, size_t bitnum, int *result);

/* ---- Calls into the provider ---- */
const TSRN_ALGORITHM_ROW *tsrn_provider_query_operation(const TSRN_PROVIDER *prov,
                                                        int operation_id, int *no_store);
void tsrn_provider_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                     const TSRN_ALGORITHM_ROW *rows);
int tsrn_provider_random_bytes(const TSRN_PROVIDER *prov, int which, void *buf, size_t n,
                               unsigned int strength);
const TSRN_PARAM *tsrn_provider_gettable_params(const TSRN_PROVIDER *prov);
int tsrn_provider_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM *params);
int tsrn_provider_self_test(const TSRN_PROVIDER *prov);
int tsrn_provider_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                   TSRN_CALLBACK_CAPS *cb, void *arg);

/* The core table handed to every provider's init function (53 entries). */
const TSRN_DISPATCH_ENTRY *tsrn_provider_core_dispatch(void);

/* ---- Child providers (library-context slot 18) ---- */
TSRN_CHILD_PROV_GLOBALS *tsrn_child_prov_ctx_new(TSRN_LIB_CTX *ctx);
void tsrn_child_prov_ctx_free(TSRN_CHILD_PROV_GLOBALS *gbl);
int tsrn_provider_up_ref_parent(TSRN_PROVIDER *prov, int activate);
int tsrn_provider_free_parent(TSRN_PROVIDER *prov, int deactivate);
void tsrn_provider_deinit_child(TSRN_LIB_CTX *ctx);
/*
 * Fills the child-provider globals of a new child context from the core
 * table its creating provider received, and registers the context with the
 * parent store so that it mirrors the parent's activated providers. Called
 * by TSRN_LIB_CTX_new_child after the context is marked as a child.
 */
int tsrn_provider_init_as_child(TSRN_LIB_CTX *ctx, const TSRN_CORE_HANDLE *handle,
                                const TSRN_DISPATCH_ENTRY *in);

#ifdef __cplusplus
}
#endif
#endif
