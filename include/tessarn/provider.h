/*
 * Providers: named bundles of algorithm implementations, built into the
 * library or loaded from module files, that a library context fetches
 * algorithms from once they are activated.
 */
#ifndef TESSARN_PROVIDER_H
#define TESSARN_PROVIDER_H

#include <tessarn/core.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Directory searched for provider modules in ctx (NULL: the default). */
TSRN_EXPORT int TSRN_PROVIDER_set_default_search_path(TSRN_LIB_CTX *ctx, const char *path);
/* A new copy of the search path set for ctx, or NULL when none is set. */
TSRN_EXPORT char *TSRN_PROVIDER_get1_default_search_path(TSRN_LIB_CTX *ctx);

/*
 * An activated provider of this name in ctx, found or created (built in,
 * registered with TSRN_PROVIDER_add_builtin, or loaded from a module);
 * released with TSRN_PROVIDER_unload. TSRN_PROVIDER_load turns the
 * automatic activation of the fallback provider off.
 */
TSRN_EXPORT TSRN_PROVIDER *TSRN_PROVIDER_load(TSRN_LIB_CTX *ctx, const char *name);
TSRN_EXPORT TSRN_PROVIDER *TSRN_PROVIDER_try_load(TSRN_LIB_CTX *ctx, const char *name,
                                                  int retain_fallbacks);
TSRN_EXPORT int TSRN_PROVIDER_unload(TSRN_PROVIDER *prov);
TSRN_EXPORT int TSRN_PROVIDER_available(TSRN_LIB_CTX *ctx, const char *name);
/* Calls cb for each activated provider until it returns 0. */
TSRN_EXPORT int TSRN_PROVIDER_do_all(TSRN_LIB_CTX *ctx,
                                     int (*cb)(TSRN_PROVIDER *provider, void *cbdata),
                                     void *cbdata);
/* Makes name known in ctx with a linked-in init function. */
TSRN_EXPORT int TSRN_PROVIDER_add_builtin(TSRN_LIB_CTX *ctx, const char *name,
                                          TSRN_provider_init_fn *init_fn);

TSRN_EXPORT const char *TSRN_PROVIDER_get0_name(const TSRN_PROVIDER *prov);
TSRN_EXPORT void *TSRN_PROVIDER_get0_provider_ctx(const TSRN_PROVIDER *prov);
TSRN_EXPORT const TSRN_DISPATCH_ENTRY *TSRN_PROVIDER_get0_dispatch(const TSRN_PROVIDER *prov);
TSRN_EXPORT const TSRN_PARAM *TSRN_PROVIDER_gettable_params(const TSRN_PROVIDER *prov);
TSRN_EXPORT int TSRN_PROVIDER_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM *params);
TSRN_EXPORT int TSRN_PROVIDER_self_test(const TSRN_PROVIDER *prov);
TSRN_EXPORT int TSRN_PROVIDER_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                               TSRN_CALLBACK_CAPS *cb, void *arg);
TSRN_EXPORT const TSRN_ALGORITHM_ROW *TSRN_PROVIDER_query_operation(const TSRN_PROVIDER *prov,
                                                                    int operation_id,
                                                                    int *no_store);
TSRN_EXPORT void TSRN_PROVIDER_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                                 const TSRN_ALGORITHM_ROW *rows);

#ifdef __cplusplus
}
#endif
#endif
