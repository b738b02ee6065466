// The provider store of a library context: its record, look-up by name,
// the module search path, provider templates and teardown.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "provider_local.h"
#include "internal/files.h"
#include "internal/bio.h"
#include "internal/core.h"
#include "internal/evp_fetch.h"
#include "internal/init.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/str.h"
#include "internal/platform.h"
#include "internal/threads.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/self_test.h"
#include "tessarn/stack.h"
#include "provider_core_local.h"

using namespace tsrn_prov;

namespace {

// Keeps, for each library context, the list of providers, the templates from which providers can
// be described, the default module path and the callbacks of child contexts. The context creates
// and destroys the store through the two slot functions, and other code reaches it with
// get_provider_store(). The store lock guards the template array, the fallback switch and the
// provider list, while the search path has a lock of its own. Look-up by name sorts the list on
// demand and therefore needs the exclusive lock. Teardown raises the freeing flag first, then
// releases providers before the memory they may still look at.
constexpr size_t kProvInfoStep = 10;

// The stack passes pointers to its elements, which are themselves pointers, hence the double
// indirection. Only the name is compared, which is what lets store_find_locked() search with an
// otherwise empty record.
int provider_cmp(const void *a, const void *b)
{
    auto *pa = *static_cast<const TSRN_PROVIDER *const *>(a);
    auto *pb = *static_cast<const TSRN_PROVIDER *const *>(b);
    return strcmp(pa->name, pb->name);
}

// ---- Store teardown ----

void provider_deactivate_free(void *p)
{
    auto *prov = static_cast<TSRN_PROVIDER *>(p);
    // Deactivation has to come before the free, which gives up the store's own reference and may
    // destroy the record.
    if (is_activated(prov))
        tsrn_provider_deactivate(prov, 1);
    tsrn_provider_free(prov);
}

}  // namespace

namespace tsrn_prov {

TSRN_PROVIDER_STORE *get_provider_store(TSRN_LIB_CTX *ctx)
{
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_PROVIDER_STORE_INDEX));
    if (store == nullptr)
        raise_in("get_provider_store", ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    return store;
}

// Index of the provider called name in the store, or -1. The caller holds
// the store lock (exclusive), under which an unsorted list is sorted.
int store_find_locked(TSRN_PROVIDER_STORE *store, const char *name)
{
    // A stack-allocated search key: provider_cmp() reads nothing but the name, so the other fields
    // can stay zero and the borrowed name is never freed. Sorting moves elements, so an index
    // obtained before this call may no longer point at the same provider.
    TSRN_PROVIDER tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.name = const_cast<char *>(name);
    if (!TESSARN_sk_is_sorted(store->providers))
        TESSARN_sk_sort(store->providers);
    return TESSARN_sk_find(store->providers, &tmpl);
}

bool store_is_freeing(TSRN_LIB_CTX *ctx)
{
    // Looks the store up directly because get_provider_store() would raise an error, and a missing
    // store is an ordinary "no" here.
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_PROVIDER_STORE_INDEX));
    return store != nullptr && store->freeing.load(std::memory_order_acquire);
}

}  // namespace tsrn_prov

extern "C" {

// ---- Store ----

TSRN_PROVIDER_STORE *tsrn_provider_store_new(TSRN_LIB_CTX *ctx)
{
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(TSRN_zalloc(sizeof(TSRN_PROVIDER_STORE)));
    if (store == nullptr)
        return nullptr;
    store->libctx = ctx;
    store->providers = TESSARN_sk_new(provider_cmp);
    store->default_path_lock = CRYPTO_THREAD_lock_new();
    store->child_cbs = TESSARN_sk_new_null();
    store->lock = CRYPTO_THREAD_lock_new();
    // The allocations are checked together. The record was zeroed, so whichever of them failed is
    // a null field when the partly built store goes to the common teardown.
    if (store->providers == nullptr || store->default_path_lock == nullptr
        || store->child_cbs == nullptr || store->lock == nullptr) {
        tsrn_provider_store_free(store);
        return nullptr;
    }
    store->use_fallbacks = 1;
    return store;
}

void tsrn_provider_store_free(TSRN_PROVIDER_STORE *store)
{
    if (store == nullptr)
        return;
    // Raised before the first provider is deactivated, so that code running during the loop below
    // can tell that the store is going away.
    store->freeing.store(true, std::memory_order_release);
    TSRN_free(store->default_path);
    store->default_path = nullptr;
    if (store->providers != nullptr) {
        // Providers are released one by one, each while the others are
        // still in the list.
        while (TESSARN_sk_num(store->providers) > 0)
            provider_deactivate_free(TESSARN_sk_pop(store->providers));
        TESSARN_sk_free(store->providers);
    }
    if (store->child_cbs != nullptr) {
        int n = TESSARN_sk_num(store->child_cbs);
        for (int i = 0; i < n; i++)
            TSRN_free(TESSARN_sk_value(store->child_cbs, i));
        TESSARN_sk_free(store->child_cbs);
    }
    CRYPTO_THREAD_lock_free(store->default_path_lock);
    CRYPTO_THREAD_lock_free(store->lock);
    for (size_t i = 0; i < store->numprovinfo; i++)
        tsrn_provider_info_clear(&store->provinfo[i]);
    TSRN_free(store->provinfo);
    TSRN_free(store);
}

void *tsrn_ctx_slot_provider_store_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_provider_store_new(ctx);
}

void tsrn_ctx_slot_provider_store_free(void *obj)
{
    tsrn_provider_store_free(static_cast<TSRN_PROVIDER_STORE *>(obj));
}

int TSRN_PROVIDER_set_default_search_path(TSRN_LIB_CTX *ctx, const char *path)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr)
        return 0;
    char *p = nullptr;
    // The copy is made before the lock is taken, so running out of memory leaves the old path in
    // place. A null path is accepted and clears the setting.
    if (path != nullptr && (p = TSRN_strdup(path)) == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(store->default_path_lock)) {
        TSRN_free(p);
        return 0;
    }
    TSRN_free(store->default_path);
    store->default_path = p;
    CRYPTO_THREAD_unlock(store->default_path_lock);
    return 1;
}

char *TSRN_PROVIDER_get1_default_search_path(TSRN_LIB_CTX *ctx)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_read_lock(store->default_path_lock))
        return nullptr;
    // Copied under the lock because a concurrent setter frees the old string. The caller owns the
    // copy; a null result can mean no path, no store, a failed lock or a failed allocation.
    char *p = store->default_path != nullptr ? TSRN_strdup(store->default_path) : nullptr;
    CRYPTO_THREAD_unlock(store->default_path_lock);
    return p;
}

int tsrn_provider_disable_fallback_loading(TSRN_LIB_CTX *ctx)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    // New stores start with this at 1.
    store->use_fallbacks = 0;
    CRYPTO_THREAD_unlock(store->lock);
    return 1;
}

// ---- Templates ----

int tsrn_provider_info_add_parameter(TSRN_PROVIDER_INFO *info, const char *name,
                                     const char *value)
{
    return infopair_add(&info->parameters, name, value);
}

void tsrn_provider_info_clear(TSRN_PROVIDER_INFO *info)
{
    TSRN_free(info->name);
    TSRN_free(info->path);
    // Frees what the template points to but not the template itself, since stored templates are
    // elements of one array.
    TESSARN_sk_pop_free(info->parameters, infopair_free);
    info->name = nullptr;
    info->path = nullptr;
    info->parameters = nullptr;
}

int tsrn_provider_info_add_to_store(TSRN_LIB_CTX *ctx, TSRN_PROVIDER_INFO *entry)
{
    if (entry->name == nullptr) {
        raise_in("tsrn_provider_info_add_to_store", ERR_LIB_CRYPTO,
                 ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_PROVIDER_STORE_INDEX));
    if (store == nullptr) {
        raise_in("tsrn_provider_info_add_to_store", ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    int ret = 0;
    // Room grows ten entries at a time: with 10 used of 10, the array is resized to 20. The result
    // goes into a separate variable so that a failed resize leaves the old array intact. Growth
    // may move the array, so don't keep pointers to its elements across this call.
    if (store->numprovinfo == store->provinfosz) {
        size_t want = store->provinfosz + kProvInfoStep;
        auto *grown = static_cast<TSRN_PROVIDER_INFO *>(
            TSRN_realloc_array(store->provinfo, want, sizeof(TSRN_PROVIDER_INFO)));
        if (grown == nullptr)
            goto done;
        store->provinfo = grown;
        store->provinfosz = want;
    }
    // This is a shallow copy: on success the name, path and parameters belong to the store, which
    // clears them at teardown, and the caller must not clear them too. On failure they remain the
    // caller's. Names are not checked for duplicates.
    store->provinfo[store->numprovinfo++] = *entry;
    ret = 1;
done:
    CRYPTO_THREAD_unlock(store->lock);
    return ret;
}

}  // extern "C"
