// Internals shared by the provider core files: the store record, child
// callback records and the helpers that creation, the store, activation and
// the core upcalls call on one another.
//
// Lock order: the store lock, then a provider's flag lock. Both are
// recursive, so a callback made under them may come back into the same
// store on the same thread.
#ifndef TESSARN_CRYPTO_PROVIDER_CORE_LOCAL_H
#define TESSARN_CRYPTO_PROVIDER_CORE_LOCAL_H

#include <stddef.h>

#include <atomic>

#include "provider_local.h"
#include "internal/threads.h"
#include "tessarn/stack.h"

struct tsrn_provider_store_st {
    TSRN_LIB_CTX *libctx;
    TESSARN_STACK *providers; // of TSRN_PROVIDER, compared by name
    TESSARN_STACK *child_cbs; // of ChildCallback
    CRYPTO_RWLOCK *default_path_lock;
    CRYPTO_RWLOCK *lock;
    char *default_path;
    TSRN_PROVIDER_INFO *provinfo;
    size_t numprovinfo;
    size_t provinfosz;
    unsigned int use_fallbacks : 1;
    // Read without the lock by the cache flushes while providers load.
    std::atomic<bool> freeing;
};

namespace tsrn_prov {

// A child-provider registration in the store (core upcalls).
struct ChildCallback {
    const TSRN_CORE_HANDLE *prov;
    TSRN_provider_create_child_cb *create_cb;
    TSRN_provider_remove_child_cb *remove_cb;
    TSRN_provider_global_props_cb *global_props_cb;
    void *cbdata;
};

// Records an error against an explicitly named function.
void raise_in(const char *func, int lib, int reason, const char *fmt = nullptr, ...)
    __attribute__((format(printf, 4, 5)));
int atomic_add(int *v, int amount);

// Parameter pairs (TSRN_INFOPAIR).
void infopair_free(void *p);
TESSARN_STACK *infopairs_dup(const TESSARN_STACK *params);
int infopair_add(TESSARN_STACK **infopairsk, const char *name, const char *value);

// Creation and release (provider_core.cc).
TSRN_PROVIDER *provider_new(const char *name, TSRN_provider_init_fn *init_function,
                            const TESSARN_STACK *parameters);
void provider_destroy(TSRN_PROVIDER *prov);

// The store (provider_store.cc).
TSRN_PROVIDER_STORE *get_provider_store(TSRN_LIB_CTX *ctx);
int store_find_locked(TSRN_PROVIDER_STORE *store, const char *name);
bool store_is_freeing(TSRN_LIB_CTX *ctx);

// Initialisation (provider_init.cc) and activation (provider_activation.cc).
int provider_init(TSRN_PROVIDER *prov);
bool is_initialized(TSRN_PROVIDER *prov);
bool is_activated(const TSRN_PROVIDER *prov);
int provider_activate(TSRN_PROVIDER *prov, int lock, int upcalls);
int provider_deactivate(TSRN_PROVIDER *prov, int upcalls, int removechildren);
int provider_activate_fallbacks(TSRN_PROVIDER_STORE *store);

}  // namespace tsrn_prov

#endif
