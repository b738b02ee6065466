// Child providers: a provider may create a library context of its own
// whose providers mirror the activated providers of the context that
// loaded it. Each child provider reaches its parent only through the
// parent's core table; references and activations are forwarded to the
// parent provider, except for the provider that created the child context,
// which must not hold a reference on itself.
#include <string.h>

#include "internal/evp_fetch.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "provider_local.h"

namespace {

// Keeps the providers of a child context in step with those active in its parent.
// tsrn_provider_init_as_child stores the parent's functions in the per-context globals and
// registers three callbacks, through which activations, removals and default property changes
// arrive. provider_create_child_cb makes or reactivates a child provider of the same name, and
// child_provider_init fills a new one from the parent provider in curr_prov.
// tsrn_provider_up_ref_parent and tsrn_provider_free_parent carry counts the other way, and
// tsrn_provider_deinit_child ends the registration.
TSRN_CHILD_PROV_GLOBALS *globals_of(TSRN_LIB_CTX *ctx)
{
    return static_cast<TSRN_CHILD_PROV_GLOBALS *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_CHILD_PROVIDER_INDEX));
}

// Init function of a child provider: it answers with the parent
// provider's own dispatch table and provider context.
int child_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *,
                        const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    // Runs during the activation in provider_create_child_cb, which has set curr_prov and holds
    // gbl->lock, so this function must not take that lock. Outside such a call curr_prov is null
    // and initialisation fails.
    TSRN_LIB_CTX *ctx = tsrn_provider_get0_libctx(tsrn_prov_of_handle(handle));
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(ctx);
    if (gbl == nullptr || gbl->curr_prov == nullptr)
        return 0;
    *out = gbl->c_prov_get0_dispatch(gbl->curr_prov);
    *provctx = gbl->c_prov_get0_provider_ctx(gbl->curr_prov);
    return 1;
}

int provider_create_child_cb(const TSRN_CORE_HANDLE *prov, void *cbdata)
{
    auto *ctx = static_cast<TSRN_LIB_CTX *>(cbdata);
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(ctx);
    if (gbl == nullptr || !CRYPTO_THREAD_write_lock(gbl->lock))
        return 0;
    const char *provname = gbl->c_prov_name(prov);
    int ret = 0;
    // Hands the parent provider to child_provider_init, whose arguments have no place for it. It
    // is cleared again before the unlock so that no later initialisation picks up a stale handle.
    gbl->curr_prov = prov;
    TSRN_PROVIDER *cprov = tsrn_provider_find(ctx, provname, 1);
    // Both branches activate with upcalls 0: the parent makes this call with its store locked and
    // has already counted its own activation, so nothing is to be passed back.
    if (cprov != nullptr) {
        // Known already (activated again after a removal).
        ret = tsrn_provider_activate(cprov, 0, 1);
        tsrn_provider_free(cprov);
    } else {
        cprov = tsrn_provider_new(ctx, provname, child_provider_init, nullptr);
        if (cprov != nullptr) {
            // Linked to its parent before it is activated or added to the store, so other threads
            // cannot find it there as an ordinary provider.
            tsrn_provider_set_child(cprov, prov);
            if (!tsrn_provider_activate(cprov, 0, 0)) {
                tsrn_provider_free(cprov);
            } else if (!tsrn_provider_add_to_store(cprov, nullptr, 0)) {
                tsrn_provider_deactivate(cprov, 0);
                tsrn_provider_free(cprov);
            } else {
                // The reference from tsrn_provider_new now stays with the store. The null
                // actualprov above means that no second one was taken for this function.
                ret = 1;
            }
        }
    }
    gbl->curr_prov = nullptr;
    CRYPTO_THREAD_unlock(gbl->lock);
    return ret;
}

int provider_remove_child_cb(const TSRN_CORE_HANDLE *prov, void *cbdata)
{
    auto *ctx = static_cast<TSRN_LIB_CTX *>(cbdata);
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(ctx);
    if (gbl == nullptr)
        return 0;
    // The lookup gives a reference that is released below. The provider itself stays in the store,
    // where a later create callback finds it and activates it again.
    TSRN_PROVIDER *cprov = tsrn_provider_find(ctx, gbl->c_prov_name(prov), 1);
    if (cprov == nullptr)
        return 0;
    // Tested first because the last activation may already have been taken away within the child
    // context, and provider_deactivate refuses to go below zero.
    if (tsrn_provider_is_activated(cprov))
        tsrn_provider_deactivate(cprov, 1);
    tsrn_provider_free(cprov);
    return 1;
}

int provider_global_props_cb(const char *props, void *cbdata)
{
    return evp_set_default_properties_int(static_cast<TSRN_LIB_CTX *>(cbdata), props, 0, 1);
}

}  // namespace

extern "C" {

TSRN_CHILD_PROV_GLOBALS *tsrn_child_prov_ctx_new(TSRN_LIB_CTX *)
{
    // Zeroed so that the function pointers are null until tsrn_provider_init_as_child sets them;
    // the two parent forwarding functions return 0 in a context where that has not happened.
    auto *gbl = static_cast<TSRN_CHILD_PROV_GLOBALS *>(
        TSRN_zalloc(sizeof(TSRN_CHILD_PROV_GLOBALS)));
    if (gbl == nullptr)
        return nullptr;
    gbl->lock = CRYPTO_THREAD_lock_new();
    if (gbl->lock == nullptr) {
        TSRN_free(gbl);
        return nullptr;
    }
    return gbl;
}

void tsrn_child_prov_ctx_free(TSRN_CHILD_PROV_GLOBALS *gbl)
{
    if (gbl == nullptr)
        return;
    CRYPTO_THREAD_lock_free(gbl->lock);
    TSRN_free(gbl);
}

void *tsrn_ctx_slot_child_prov_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_child_prov_ctx_new(ctx);
}

void tsrn_ctx_slot_child_prov_free(void *obj)
{
    tsrn_child_prov_ctx_free(static_cast<TSRN_CHILD_PROV_GLOBALS *>(obj));
}

int tsrn_provider_init_as_child(TSRN_LIB_CTX *ctx, const TSRN_CORE_HANDLE *handle,
                                const TSRN_DISPATCH_ENTRY *in)
{
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(ctx);
    if (gbl == nullptr || handle == nullptr || in == nullptr)
        return 0;
    gbl->handle = handle;
    // The table ends at the entry with id 0. Unknown ids are skipped, so a parent may offer more
    // functions than are used here.
    for (; in->function_id != 0; in++) {
        switch (in->function_id) {
        case TSRN_FUNC_CORE_GET_LIBCTX:
            gbl->c_get_libctx = TSRN_DISPATCH_FN(TSRN_core_get_libctx_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB:
            gbl->c_provider_register_child_cb =
                TSRN_DISPATCH_FN(TSRN_core_provider_register_child_cb_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB:
            gbl->c_provider_deregister_child_cb =
                TSRN_DISPATCH_FN(TSRN_core_provider_deregister_child_cb_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_NAME:
            gbl->c_prov_name = TSRN_DISPATCH_FN(TSRN_core_provider_name_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_GET0_PROVIDER_CTX:
            gbl->c_prov_get0_provider_ctx =
                TSRN_DISPATCH_FN(TSRN_core_provider_get0_provider_ctx_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_GET0_DISPATCH:
            gbl->c_prov_get0_dispatch = TSRN_DISPATCH_FN(TSRN_core_provider_get0_dispatch_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_UP_REF:
            gbl->c_prov_up_ref = TSRN_DISPATCH_FN(TSRN_core_provider_up_ref_fn, in);
            break;
        case TSRN_FUNC_PROVIDER_FREE:
            gbl->c_prov_free = TSRN_DISPATCH_FN(TSRN_core_provider_free_fn, in);
            break;
        default:
            break;
        }
    }
    // All eight functions are required, because the callbacks call theirs without a null check. An
    // incomplete table fails here, before anything is registered with the parent.
    if (gbl->c_get_libctx == nullptr || gbl->c_provider_register_child_cb == nullptr
        || gbl->c_provider_deregister_child_cb == nullptr || gbl->c_prov_name == nullptr
        || gbl->c_prov_get0_provider_ctx == nullptr || gbl->c_prov_get0_dispatch == nullptr
        || gbl->c_prov_up_ref == nullptr || gbl->c_prov_free == nullptr) {
        gbl->handle = nullptr;
        return 0;
    }
    // The child's own store must not activate fallbacks: it mirrors the
    // parent's providers.
    tsrn_provider_disable_fallback_loading(ctx);
    // Must follow the table scan and the check, because the create callback uses these functions
    // and may run as soon as it is registered. ctx comes back to each callback as cbdata.
    if (!gbl->c_provider_register_child_cb(handle, provider_create_child_cb,
                                           provider_remove_child_cb, provider_global_props_cb,
                                           ctx)) {
        gbl->handle = nullptr;
        return 0;
    }
    // Tells tsrn_provider_deinit_child that there is a registration to end. It is cleared there,
    // so a second call does nothing.
    gbl->registered = 1;
    return 1;
}

void tsrn_provider_deinit_child(TSRN_LIB_CTX *ctx)
{
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(ctx);
    if (gbl == nullptr || !gbl->registered)
        return;
    // The parent handle stays: child providers still forward their
    // references to the parent until they go.
    gbl->c_provider_deregister_child_cb(gbl->handle);
    gbl->registered = 0;
}

int tsrn_provider_up_ref_parent(TSRN_PROVIDER *prov, int activate)
{
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(tsrn_provider_get0_libctx(prov));
    if (gbl == nullptr || gbl->c_prov_up_ref == nullptr)
        return 0;
    const TSRN_CORE_HANDLE *parent = tsrn_provider_get_parent(prov);
    // Reported as success without taking a count. tsrn_provider_free_parent makes the same test,
    // and the two must stay alike or the parent's counts would drift.
    if (parent == gbl->handle)
        return 1;
    // Reduces the parent's answer to 1 or 0; on 0 provider_activate gives up before it has counted
    // anything.
    return gbl->c_prov_up_ref(parent, activate) > 0;
}

// Undoes one tsrn_provider_up_ref_parent, so deactivate must match the activate value given there.
// provider_activate also uses it to back out when a later step fails.
int tsrn_provider_free_parent(TSRN_PROVIDER *prov, int deactivate)
{
    TSRN_CHILD_PROV_GLOBALS *gbl = globals_of(tsrn_provider_get0_libctx(prov));
    if (gbl == nullptr || gbl->c_prov_free == nullptr)
        return 0;
    const TSRN_CORE_HANDLE *parent = tsrn_provider_get_parent(prov);
    if (parent == gbl->handle)
        return 1;
    return gbl->c_prov_free(parent, deactivate);
}

}  // extern "C"
