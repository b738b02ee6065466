// Provider activation counting with the child callbacks, the fallback
// providers, and store membership. Initialisation is in provider_init.cc.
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

// ---- Activation ----

void call_remove_cbs(TSRN_PROVIDER_STORE *store, TSRN_PROVIDER *prov)
{
    // provider_deactivate calls this with the store's write lock and the provider's flag_lock
    // held, so the registrations stay fixed during the walk, and a callback must not take either
    // lock. Results are ignored, since a removal cannot be refused.
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        cb->remove_cb(tsrn_handle_of_prov(prov), cb->cbdata);
    }
}

bool call_create_cbs(TSRN_PROVIDER_STORE *store, TSRN_PROVIDER *prov)
{
    // All or nothing: if the third of three registrations fails, j runs through 1 and 0 and those
    // two get their remove callback, while the failed one does not.
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        if (!cb->create_cb(tsrn_handle_of_prov(prov), cb->cbdata)) {
            // Take back what the earlier registrations made.
            for (int j = i - 1; j >= 0; j--) {
                auto *c = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, j));
                c->remove_cb(tsrn_handle_of_prov(prov), c->cbdata);
            }
            return false;
        }
    }
    return true;
}

}  // namespace

namespace tsrn_prov {

// Takes flag_lock itself, so the caller must not hold it for writing. A failed lock reads as not
// activated.
bool is_activated(const TSRN_PROVIDER *prov)
{
    if (!CRYPTO_THREAD_read_lock(prov->flag_lock))
        return false;
    bool r = prov->flag_activated;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return r;
}

// Adds one activation and returns the new count, or -1 with the count unchanged; 1 means the
// provider has just become active. Pass lock as 0 when the store's write lock is already held.
// upcalls asks that a child provider's activation be passed on to its parent.
int provider_activate(TSRN_PROVIDER *prov, int lock, int upcalls)
{
    TSRN_PROVIDER_STORE *store = prov->store;

    // A provider is initialised on its first activation; a provider not yet
    // in a store is activated without the store lock.
    if (store == nullptr)
        lock = 0;
    if (!is_initialized(prov)) {
        if (!CRYPTO_THREAD_write_lock(prov->activatecnt_lock))
            return -1;
        // Tested again under the lock, because another thread may have finished the initialisation
        // since is_initialized was asked, and provider_init must not run a second time.
        int ok = prov->flag_initialized ? 1 : provider_init(prov);
        CRYPTO_THREAD_unlock(prov->activatecnt_lock);
        if (!ok)
            return -1;
    }
    if (prov->random_bytes != nullptr && !tsrn_rand_note_provider_loaded(prov->libctx, prov))
        return -1;
    // The parent is counted before this function takes store->lock or flag_lock. Each failure from
    // here on must give the count back through tsrn_provider_free_parent.
    if (prov->ischild && upcalls && !tsrn_provider_up_ref_parent(prov, 1))
        return -1;

    if (lock && !CRYPTO_THREAD_write_lock(store->lock)) {
        if (prov->ischild && upcalls)
            tsrn_provider_free_parent(prov, 1);
        return -1;
    }
    // The order is store->lock first, then flag_lock, as in provider_deactivate and
    // tsrn_provider_add_to_store. Taking them the other way round could deadlock.
    if (!CRYPTO_THREAD_write_lock(prov->flag_lock)) {
        if (lock)
            CRYPTO_THREAD_unlock(store->lock);
        if (prov->ischild && upcalls)
            tsrn_provider_free_parent(prov, 1);
        return -1;
    }
    int count = atomic_add(&prov->activatecnt, 1);
    prov->flag_activated = 1;
    int ret = count;
    // Only the step from 0 to 1 is announced to child contexts. A provider without a store is not
    // announced here; tsrn_provider_add_to_store does that when it adds one that is already
    // active.
    if (count == 1 && store != nullptr && !call_create_cbs(store, prov)) {
        if (atomic_add(&prov->activatecnt, -1) == 0)
            prov->flag_activated = 0;
        ret = -1;
    }
    CRYPTO_THREAD_unlock(prov->flag_lock);
    if (lock)
        CRYPTO_THREAD_unlock(store->lock);
    if (ret < 0) {
        if (prov->ischild && upcalls)
            tsrn_provider_free_parent(prov, 1);
        return -1;
    }
    // Flushed after both locks are released. For a provider that is not in a store yet,
    // tsrn_provider_add_to_store does the flush once it has been added.
    if (lock && count == 1) {
        tsrn_decoder_cache_flush(prov->libctx);
        tsrn_encoder_cache_flush(prov->libctx);
    }
    return ret;
}

// Takes one activation away and returns how many are left, or -1 on failure. 0 means the provider
// has just become inactive, and callers here then run tsrn_provider_remove_store_methods.
int provider_deactivate(TSRN_PROVIDER *prov, int upcalls, int removechildren)
{
    if (prov == nullptr)
        return -1;
    if (prov->random_bytes != nullptr && !tsrn_rand_note_provider_unloaded(prov->libctx, prov))
        return -1;
    // Looked up from the library context and not from prov->store, so the store is locked even for
    // a provider that was never added to it.
    TSRN_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    bool lock = store != nullptr;
    if (lock && !CRYPTO_THREAD_write_lock(store->lock))
        return -1;
    if (!CRYPTO_THREAD_write_lock(prov->flag_lock)) {
        if (lock)
            CRYPTO_THREAD_unlock(store->lock);
        return -1;
    }
    int count = atomic_add(&prov->activatecnt, -1);
    if (count >= 1) {
        CRYPTO_THREAD_unlock(prov->flag_lock);
        if (lock)
            CRYPTO_THREAD_unlock(store->lock);
        // Passed to the parent only while activations remain: going from 2 to 1 is, going from 1
        // to 0 is not. This matches provider_create_child_cb, which makes a child's first
        // activation with upcalls 0, so that one was never passed on.
        if (prov->ischild && upcalls)
            tsrn_provider_free_parent(prov, 1);
        return count;
    }
    if (count < 0) {
        // Never below zero: an unbalanced deactivation is refused.
        atomic_add(&prov->activatecnt, 1);
        CRYPTO_THREAD_unlock(prov->flag_lock);
        if (lock)
            CRYPTO_THREAD_unlock(store->lock);
        return -1;
    }
    prov->flag_activated = 0;
    // A provider that lost the race in tsrn_provider_add_to_store has no store pointer. Child
    // contexts were never told of it, and as they look providers up by name, a callback would hit
    // its namesake in the store.
    if (removechildren && store != nullptr && prov->store == store)
        call_remove_cbs(store, prov);
    CRYPTO_THREAD_unlock(prov->flag_lock);
    if (lock)
        CRYPTO_THREAD_unlock(store->lock);
    tsrn_decoder_cache_flush(prov->libctx);
    tsrn_encoder_cache_flush(prov->libctx);
    return 0;
}

// Activates the built-in fallback providers once, when nothing was loaded
// explicitly.
int provider_activate_fallbacks(TSRN_PROVIDER_STORE *store)
{
    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
    // Once the fallbacks are settled, calls need only the shared lock. The flag is read again
    // under the write lock below, since another thread may have done the work in between.
    bool use = store->use_fallbacks;
    CRYPTO_THREAD_unlock(store->lock);
    if (!use)
        return 1;
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    if (!store->use_fallbacks) {
        CRYPTO_THREAD_unlock(store->lock);
        return 1;
    }
    int activated = 0;
    int ok = 1;
    for (const TSRN_PROVIDER_INFO *p = tsrn_predefined_providers; p->name != nullptr; p++) {
        if (!p->is_fallback)
            continue;
        int i = store_find_locked(store, p->name);
        if (i >= 0) {
            auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
            // lock is 0 because store->lock is already held for writing here, and taking it again
            // could deadlock.
            if (prov->ischild || provider_activate(prov, 0, 0) < 0) {
                ok = 0;
                break;
            }
            activated++;
            continue;
        }
        const TESSARN_STACK *params = nullptr;
        // Parameters registered in the store under the same name are handed to the new provider;
        // without a match it is created with null.
        for (size_t j = 0; j < store->numprovinfo; j++)
            if (strcmp(store->provinfo[j].name, p->name) == 0) {
                params = store->provinfo[j].parameters;
                break;
            }
        TSRN_PROVIDER *prov = provider_new(p->name, p->init, params);
        if (prov == nullptr) {
            ok = 0;
            break;
        }
        prov->libctx = store->libctx;
        prov->error_lib = ERR_next_library_number();
        if (provider_activate(prov, 0, 0) < 0) {
            tsrn_provider_free(prov);
            ok = 0;
            break;
        }
        prov->store = store;
        if (TESSARN_sk_push(store->providers, prov) <= 0) {
            tsrn_provider_free(prov);
            ok = 0;
            break;
        }
        activated++;
    }
    // The flag is cleared only after a full pass that activated something, so a failed pass is
    // tried again on the next call. If no table entry is marked as a fallback, the result is 0.
    if (ok && activated > 0)
        store->use_fallbacks = 0;
    else
        ok = 0;
    CRYPTO_THREAD_unlock(store->lock);
    return ok;
}

}  // namespace tsrn_prov

extern "C" {

// ---- Store membership and activation ----

int tsrn_provider_add_to_store(TSRN_PROVIDER *prov, TSRN_PROVIDER **actualprov,
                               int retain_fallbacks)
{
    if (actualprov != nullptr)
        *actualprov = nullptr;
    TSRN_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (store == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    TSRN_PROVIDER *actual = prov;
    // The search and the push happen under one write lock, so two threads adding the same name
    // cannot both find it missing.
    int i = store_find_locked(store, prov->name);
    if (i < 0) {
        if (TESSARN_sk_push(store->providers, prov) <= 0) {
            CRYPTO_THREAD_unlock(store->lock);
            return 0;
        }
        prov->store = store;
        // prov was activated while it had no store, so the callbacks that provider_activate left
        // out are made here. If one refuses, the push and the store pointer are undone and prov
        // stays with the caller.
        if (is_activated(prov) && !call_create_cbs(store, prov)) {
            TESSARN_sk_delete_ptr(store->providers, prov);
            prov->store = nullptr;
            CRYPTO_THREAD_unlock(store->lock);
            return 0;
        }
        if (!retain_fallbacks)
            store->use_fallbacks = 0;
    } else {
        actual = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
    }
    CRYPTO_THREAD_unlock(store->lock);

    if (actualprov != nullptr) {
        // The caller gets a reference of its own, apart from the one the store keeps, so releasing
        // it later does not take the provider away from the store.
        if (!tsrn_provider_up_ref(actual)) {
            raise_in("tsrn_provider_add_to_store", ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
            return 0;
        }
        *actualprov = actual;
    }
    if (actual != prov) {
        // Another thread won: drop the loser's activation and reference.
        if (provider_deactivate(prov, 0, 0) == 0)
            tsrn_provider_remove_store_methods(prov);
        tsrn_provider_free(prov);
    } else {
        tsrn_decoder_cache_flush(prov->libctx);
        tsrn_encoder_cache_flush(prov->libctx);
    }
    return 1;
}

int tsrn_provider_flush_method_caches(TSRN_PROVIDER *prov)
{
    if (store_is_freeing(prov->libctx))
        return 1;
    int ok = evp_method_store_cache_flush(prov->libctx);
    // The &= form runs the remaining flushes even when an earlier one has failed; the result is
    // still 0 then.
    ok &= tsrn_encoder_store_cache_flush(prov->libctx);
    ok &= tsrn_decoder_store_cache_flush(prov->libctx);
    ok &= tsrn_store_loader_store_cache_flush(prov->libctx);
    return ok != 0;
}

int tsrn_provider_remove_store_methods(TSRN_PROVIDER *prov)
{
    if (store_is_freeing(prov->libctx))
        return 1;
    if (!CRYPTO_THREAD_write_lock(prov->opbits_lock))
        return 0;
    // The array and its size are reset together under opbits_lock, so code holding that lock
    // cannot see the old size with a null array.
    TSRN_free(prov->operation_bits);
    prov->operation_bits = nullptr;
    prov->operation_bits_sz = 0;
    CRYPTO_THREAD_unlock(prov->opbits_lock);
    int ok = evp_method_store_drop_provider(prov);
    ok &= tsrn_encoder_store_remove_all_provided(prov);
    ok &= tsrn_decoder_store_remove_all_provided(prov);
    ok &= tsrn_store_loader_store_remove_all_provided(prov);
    return ok != 0;
}

int tsrn_provider_activate_locked(TSRN_PROVIDER *prov, int lock, int upcalls)
{
    return provider_activate(prov, lock, upcalls);
}

int tsrn_provider_deactivate_counted(TSRN_PROVIDER *prov, int upcalls, int removechildren)
{
    return provider_deactivate(prov, upcalls, removechildren);
}

int tsrn_provider_activate(TSRN_PROVIDER *prov, int upcalls, int aschild)
{
    if (prov == nullptr)
        return 0;
    // A request made on behalf of a parent leaves a provider of the same name alone if it is not a
    // child, and reports success.
    if (aschild && !prov->ischild)
        return 1;
    int count = provider_activate(prov, 1, upcalls);
    if (count > 1)
        return 1;
    // Only the first activation changes which providers can supply methods, so later ones need no
    // cache flush.
    if (count == 1)
        return tsrn_provider_flush_method_caches(prov);
    return 0;
}

int tsrn_provider_deactivate(TSRN_PROVIDER *prov, int removechildren)
{
    int count = provider_deactivate(prov, 1, removechildren);
    if (count < 0)
        return 0;
    if (count > 0)
        return 1;
    return tsrn_provider_remove_store_methods(prov);
}

int tsrn_provider_doall_activated(TSRN_LIB_CTX *ctx,
                                  int (*cb)(TSRN_PROVIDER *provider, void *cbdata),
                                  void *cbdata)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (tsrn_lib_ctx_is_default(ctx))
        TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    if (store == nullptr)
        return 1;
    if (!provider_activate_fallbacks(store))
        return 0;

    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
    // The walk uses its own copy of the list, so the callbacks run without store->lock and may
    // load or unload providers themselves.
    TESSARN_STACK *provs = TESSARN_sk_dup(store->providers);
    if (provs == nullptr) {
        CRYPTO_THREAD_unlock(store->lock);
        return 0;
    }
    int ret = 1;
    int max = TESSARN_sk_num(provs);
    int counted_from = max; // providers at [counted_from, max) hold our counts
    // Runs backwards so that deleting slot i does not move the slots still to be visited. With A,
    // B, C and B inactive: C sets counted_from to 2; deleting B makes max 2 and counted_from 1,
    // which is where C now sits; A then sets it to 0.
    for (int i = max - 1; i >= 0; i--) {
        auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(provs, i));
        if (!is_activated(prov)) {
            TESSARN_sk_delete(provs, i);
            max--;
            counted_from--;
            continue;
        }
        // Both counts are raised while the store is still locked, so neither the provider nor its
        // active state goes away during the callbacks.
        atomic_add(&prov->refcnt, 1);
        atomic_add(&prov->activatecnt, 1);
        counted_from = i;
    }
    CRYPTO_THREAD_unlock(store->lock);

    // The first callback to return 0 ends the walk and makes the result 0. The loop after this one
    // still releases the counts of providers that were not visited.
    for (int i = 0; i < max && ret; i++)
        if (!cb(static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(provs, i)), cbdata))
            ret = 0;

    for (int i = counted_from; i < max; i++) {
        auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(provs, i));
        if (atomic_add(&prov->activatecnt, -1) < 1) {
            // Someone else deactivated it meanwhile: ours was the last
            // activation, so run the full deactivation.
            atomic_add(&prov->activatecnt, 1);
            if (provider_deactivate(prov, 1, 0) == 0)
                tsrn_provider_remove_store_methods(prov);
        }
        atomic_add(&prov->refcnt, -1);
    }
    TESSARN_sk_free(provs);
    return ret;
}

int tsrn_provider_default_props_update(TSRN_LIB_CTX *ctx, const char *props)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        // Called with the store's write lock held, so a callback must not come back into this
        // store. Its result is not looked at.
        cb->global_props_cb(props, cb->cbdata);
    }
    CRYPTO_THREAD_unlock(store->lock);
    return 1;
}

}  // extern "C"
