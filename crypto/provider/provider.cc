// Public provider entry points: loading, unloading, walking and
// registering built-in providers.
#include <stdint.h>
#include <string.h>

#include "provider_local.h"

extern "C" {

// Implements the public calls that load, unload, walk and register providers, on top of the
// provider store. A load finds or creates the provider, activates it and, if it is new, offers it
// to the store, which may answer with a copy added by another thread. Success hands the caller one
// reference and one activation, and TSRN_PROVIDER_unload gives both back.
TSRN_PROVIDER *TSRN_PROVIDER_try_load(TSRN_LIB_CTX *ctx, const char *name, int retain_fallbacks)
{
    if (name == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    TSRN_PROVIDER *prov = tsrn_provider_find(ctx, name, 0);
    bool isnew = prov == nullptr;
    if (isnew && (prov = tsrn_provider_new(ctx, name, nullptr, nullptr)) == nullptr)
        return nullptr;
    if (!tsrn_provider_activate(prov, 1, 0)) {
        tsrn_provider_free(prov);
        return nullptr;
    }
    TSRN_PROVIDER *actual = prov;
    if (isnew) {
        // Kept as a number because tsrn_provider_add_to_store releases prov when another copy
        // wins; after that only the old address may be compared.
        auto mine = reinterpret_cast<uintptr_t>(prov);
        if (!tsrn_provider_add_to_store(prov, &actual, retain_fallbacks)) {
            tsrn_provider_deactivate(prov, 1);
            tsrn_provider_free(prov);
            return nullptr;
        }
        // Another thread added the same provider first: ours was dropped,
        // and the one in the store is activated for this caller instead.
        if (reinterpret_cast<uintptr_t>(actual) != mine && !tsrn_provider_activate(actual, 1, 0)) {
            tsrn_provider_free(actual);
            return nullptr;
        }
    } else if (!retain_fallbacks) {
        tsrn_provider_disable_fallback_loading(ctx);
    }
    return actual;
}

TSRN_PROVIDER *TSRN_PROVIDER_load(TSRN_LIB_CTX *ctx, const char *name)
{
    return TSRN_PROVIDER_try_load(ctx, name, 0);
}

int TSRN_PROVIDER_unload(TSRN_PROVIDER *prov)
{
    // Deactivation needs a live provider, so the reference goes last. If deactivation fails, the
    // caller still holds its reference.
    if (!tsrn_provider_deactivate(prov, 1))
        return 0;
    tsrn_provider_free(prov);
    return 1;
}

int TSRN_PROVIDER_do_all(TSRN_LIB_CTX *ctx, int (*cb)(TSRN_PROVIDER *provider, void *cbdata),
                         void *cbdata)
{
    return tsrn_provider_doall_activated(ctx, cb, cbdata);
}

int TSRN_PROVIDER_add_builtin(TSRN_LIB_CTX *ctx, const char *name,
                              TSRN_provider_init_fn *init_fn)
{
    if (name == nullptr || init_fn == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    TSRN_PROVIDER_INFO entry{};
    entry.name = TSRN_strdup(name);
    if (entry.name == nullptr)
        return 0;
    entry.init = init_fn;
    if (!tsrn_provider_info_add_to_store(ctx, &entry)) {
        // Only a failed add clears the entry here; after a successful one the copied name is left
        // to the store.
        tsrn_provider_info_clear(&entry);
        return 0;
    }
    return 1;
}

}  // extern "C"

extern "C" int tsrn_provider_is_builtin_default(const TSRN_PROVIDER *prov)
{
    // Identity, never the name: a module may call itself "default".
    return prov != nullptr && prov->init_function == tsrn_default_provider_init;
}
