// Provider objects and the provider store: creation, module loading,
// initialisation, activation counting, the fallback provider, child
// callbacks, and the core table handed to every provider.
//
// Lock order: the store lock, then a provider's flag lock. Both are
// recursive, so a callback made under them may come back into the same
// store on the same thread.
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

namespace {

// One registration made through core_register_child_cb and held in the store's child_cbs list. The
// store calls create_cb when a listed provider goes from inactive to active, remove_cb when it
// goes back, and global_props_cb when the default properties change. A zero from create_cb makes
// the activation fail. cbdata is handed back untouched on each call.
struct ChildCallback {
    // Handle of the provider that registered, not of the one being reported.
    // core_deregister_child_cb finds the record by comparing this pointer.
    const TSRN_CORE_HANDLE *prov;
    TSRN_provider_create_child_cb *create_cb;
    TSRN_provider_remove_child_cb *remove_cb;
    TSRN_provider_global_props_cb *global_props_cb;
    void *cbdata;
};

// Records an error against an explicitly named function.
void raise_in(const char *func, int lib, int reason, const char *fmt = nullptr, ...)
    __attribute__((format(printf, 4, 5)));
void raise_in(const char *func, int lib, int reason, const char *fmt, ...)
{
    // The order matters: ERR_new opens the error record that the next two calls fill in. Providers
    // build theirs with the same three steps through core_new_error, core_set_error_debug and
    // core_vset_error.
    ERR_new();
    ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
    va_list ap;
    va_start(ap, fmt);
    ERR_vset_error(lib, reason, fmt, ap);
    va_end(ap);
}

// Returns the value after the addition, so callers recognise a transition from the result: 1 after
// adding 1 is the first activation, 0 after subtracting 1 is the last one or the last reference.
int atomic_add(int *v, int amount)
{
    return __atomic_add_fetch(v, amount, __ATOMIC_ACQ_REL);
}

// Declared early because tsrn_provider_up_ref and tsrn_provider_free call it before its definition
// further down.
void provider_destroy(TSRN_PROVIDER *prov);

}  // namespace

// Per-context registry of providers. The field lock guards providers, child_cbs, the provinfo
// array and use_fallbacks, while default_path has a lock of its own, so load_module can read it
// without depending on the store lock. Each provider in the list accounts for one reference, which
// tsrn_provider_store_free gives up.
struct tsrn_provider_store_st {
    TSRN_LIB_CTX *libctx;
    TESSARN_STACK *providers; // of TSRN_PROVIDER, compared by name
    TESSARN_STACK *child_cbs; // of ChildCallback
    CRYPTO_RWLOCK *default_path_lock;
    CRYPTO_RWLOCK *lock;
    char *default_path;
    // Growable array of provider templates: numprovinfo entries are in use out of provinfosz
    // allocated. The store owns their strings and parameter lists. tsrn_provider_new and
    // provider_activate_fallbacks look templates up by name, and the first match wins.
    TSRN_PROVIDER_INFO *provinfo;
    size_t numprovinfo;
    size_t provinfosz;
    // Starts as 1. It is cleared once the fallbacks have been activated, when a provider is added
    // without retain_fallbacks, or by tsrn_provider_disable_fallback_loading.
    unsigned int use_fallbacks : 1;
    // Set at the start of tsrn_provider_store_free. From then on the method cache flush and method
    // removal functions return success without touching the method stores.
    unsigned int freeing : 1;
};

namespace {

constexpr size_t kProvInfoStep = 10;

// Unlike a plain slot look-up, this queues an error when the context has no store.
// store_is_freeing does its own look-up, so a missing store there leaves the error queue alone.
TSRN_PROVIDER_STORE *get_provider_store(TSRN_LIB_CTX *ctx)
{
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_PROVIDER_STORE_INDEX));
    if (store == nullptr)
        raise_in("get_provider_store", ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    return store;
}

// The stack passes pointers to its elements, and the elements are themselves provider pointers,
// hence the double indirection. Names are compared byte by byte, so they are case sensitive.
int provider_cmp(const void *a, const void *b)
{
    auto *pa = *static_cast<const TSRN_PROVIDER *const *>(a);
    auto *pb = *static_cast<const TSRN_PROVIDER *const *>(b);
    return strcmp(pa->name, pb->name);
}

// Index of the provider called name in the store, or -1. The caller holds
// the store lock (exclusive), under which an unsorted list is sorted.
int store_find_locked(TSRN_PROVIDER_STORE *store, const char *name)
{
    // The search key is a zeroed provider on the stack with only the name filled in, since
    // provider_cmp reads nothing else. The const_cast is harmless because the key is only
    // compared.
    TSRN_PROVIDER tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.name = const_cast<char *>(name);
    if (!TESSARN_sk_is_sorted(store->providers))
        TESSARN_sk_sort(store->providers);
    return TESSARN_sk_find(store->providers, &tmpl);
}

// ---- Parameter pairs ----

void infopair_free(void *p)
{
    auto *pair = static_cast<TSRN_INFOPAIR *>(p);
    if (pair == nullptr)
        return;
    // Also called on half-built pairs from infopair_copy and infopair_add, where either string may
    // still be null.
    TSRN_free(pair->name);
    TSRN_free(pair->value);
    TSRN_free(pair);
}

// Element copier for infopairs_dup. It returns either a complete pair or null, never a pair with
// one string missing, because a partial copy is freed before returning.
void *infopair_copy(const void *src)
{
    auto *s = static_cast<const TSRN_INFOPAIR *>(src);
    auto *d = static_cast<TSRN_INFOPAIR *>(TSRN_zalloc(sizeof(TSRN_INFOPAIR)));
    if (d == nullptr)
        return nullptr;
    d->name = TSRN_strdup(s->name);
    d->value = TSRN_strdup(s->value);
    if (d->name == nullptr || d->value == nullptr) {
        infopair_free(d);
        return nullptr;
    }
    return d;
}

TESSARN_STACK *infopairs_dup(const TESSARN_STACK *params)
{
    return TESSARN_sk_deep_copy(params, infopair_copy, infopair_free);
}

// Appends a copied name and value, creating the list on first use, so *infopairsk may start out
// null. Names are not checked for duplicates. On failure the pair is freed, an error is raised and
// the entries already in the list stay; a list created by this call also stays with the caller.
int infopair_add(TESSARN_STACK **infopairsk, const char *name, const char *value)
{
    auto *pair = static_cast<TSRN_INFOPAIR *>(TSRN_zalloc(sizeof(TSRN_INFOPAIR)));
    if (pair != nullptr) {
        pair->name = TSRN_strdup(name);
        pair->value = TSRN_strdup(value);
    }
    if (pair != nullptr && pair->name != nullptr && pair->value != nullptr) {
        if (*infopairsk == nullptr)
            *infopairsk = TESSARN_sk_new_null();
        if (*infopairsk != nullptr && TESSARN_sk_push(*infopairsk, pair) > 0)
            return 1;
    }
    raise_in("infopair_add", ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
    infopair_free(pair);
    return 0;
}

// ---- Creation ----

TSRN_PROVIDER *provider_new(const char *name, TSRN_provider_init_fn *init_function,
                            const TESSARN_STACK *parameters)
{
    auto *prov = static_cast<TSRN_PROVIDER *>(TSRN_zalloc(sizeof(TSRN_PROVIDER)));
    if (prov == nullptr)
        return nullptr;
    // The single initial reference belongs to the caller until tsrn_provider_add_to_store takes it
    // over or tsrn_provider_free drops it.
    prov->refcnt = 1;
    prov->flag_lock = CRYPTO_THREAD_lock_new();
    prov->activatecnt_lock = CRYPTO_THREAD_lock_new();
    prov->opbits_lock = CRYPTO_THREAD_lock_new();
    // The parameter list is copied, so the caller keeps its own and must free it. Without
    // parameters an empty list is made, which means a constructed provider has a non-null list.
    prov->parameters =
        parameters != nullptr ? infopairs_dup(parameters) : TESSARN_sk_new_null();
    prov->name = TSRN_strdup(name);
    if (prov->flag_lock == nullptr || prov->activatecnt_lock == nullptr
        || prov->opbits_lock == nullptr || prov->parameters == nullptr
        || prov->name == nullptr) {
        // The count is 1 here, so this reaches provider_destroy, which releases whichever parts
        // were allocated. flag_initialized is still 0, so no teardown is attempted.
        tsrn_provider_free(prov);
        raise_in("provider_new", ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    prov->init_function = init_function;
    return prov;
}

// ---- Initialisation ----

DSO *load_module(TSRN_PROVIDER *prov)
{
    // Finds and loads the shared library of a provider that has no built-in init function. The
    // file is prov->path if set, otherwise a name derived from prov->name. The directory comes
    // from the store's default path, then the environment, then the default modules directory.
    // Returns null on failure with the DSO already released.
    DSO *module = DSO_new();
    if (module == nullptr)
        return nullptr;

    char *dir = nullptr;
    TSRN_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (store != nullptr && CRYPTO_THREAD_read_lock(store->default_path_lock)) {
        // The path is copied under the lock because TSRN_PROVIDER_set_default_search_path may free
        // the string as soon as the lock is released.
        if (store->default_path != nullptr)
            dir = TSRN_strdup(store->default_path);
        CRYPTO_THREAD_unlock(store->default_path_lock);
    }
    // moddir only borrows whichever string was chosen. dir is the one owned copy, so it is dir and
    // not moddir that gets freed below.
    const char *moddir = dir;
    if (moddir == nullptr) {
        // Not honoured in set-user-id or set-group-id programs.
        moddir = tsrn_env_lookup("TESSARN_MODULES");
        if (moddir == nullptr)
            moddir = tsrn_default_modules_dir();
    }

    // The flag must be set before DSO_convert_filename runs, because it governs how that call
    // translates the provider name into a file name.
    DSO_ctrl(module, DSO_CTRL_OR_FLAGS, DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, nullptr);
    char *file = prov->path != nullptr ? TSRN_strdup(prov->path)
                                       : DSO_convert_filename(module, prov->name);
    char *merged = file != nullptr ? DSO_merge(module, file, moddir) : nullptr;
    bool ok = merged != nullptr && DSO_load(module, merged, nullptr, 0) != nullptr;
    TSRN_free(merged);
    TSRN_free(file);
    TSRN_free(dir);
    if (!ok) {
        DSO_free(module);
        return nullptr;
    }
    return module;
}

void record_functions(TSRN_PROVIDER *prov, const TSRN_DISPATCH_ENTRY *d)
{
    // Walks the table up to the entry with id 0. Ids not handled here are skipped, so a provider
    // may offer entries this code does not know. If an id appears twice, the later entry wins. A
    // null table leaves the pointers as they were.
    for (; d != nullptr && d->function_id != 0; d++) {
        switch (d->function_id) {
        case TSRN_FUNC_PROVIDER_TEARDOWN:
            prov->teardown = TSRN_DISPATCH_FN(TSRN_provider_teardown_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GETTABLE_PARAMS:
            prov->gettable_params = TSRN_DISPATCH_FN(TSRN_provider_gettable_params_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GET_PARAMS:
            prov->get_params = TSRN_DISPATCH_FN(TSRN_provider_get_params_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_SELF_TEST:
            prov->self_test = TSRN_DISPATCH_FN(TSRN_provider_self_test_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_RANDOM_BYTES:
            prov->random_bytes = TSRN_DISPATCH_FN(TSRN_provider_random_bytes_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GET_CAPABILITIES:
            prov->get_capabilities = TSRN_DISPATCH_FN(TSRN_provider_get_capabilities_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_QUERY_OPERATION:
            prov->query_operation = TSRN_DISPATCH_FN(TSRN_provider_query_operation_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_UNQUERY_OPERATION:
            prov->unquery_operation = TSRN_DISPATCH_FN(TSRN_provider_unquery_operation_fn, d);
            break;
        default:
            break;
        }
    }
}

// The provider's reason strings become an error library of their own.
bool load_reason_strings(TSRN_PROVIDER *prov, const TSRN_DISPATCH_ENTRY *d)
{
    // Looked up separately from record_functions because the function is needed only once, here.
    // The search stops at the first match. A provider without the function, or one that returns a
    // null table, is accepted and has no texts.
    TSRN_provider_get_reason_strings_fn *get = nullptr;
    for (; d != nullptr && d->function_id != 0; d++)
        if (d->function_id == TSRN_FUNC_PROVIDER_GET_REASON_STRINGS) {
            get = TSRN_DISPATCH_FN(TSRN_provider_get_reason_strings_fn, d);
            break;
        }
    if (get == nullptr)
        return true;
    const TSRN_REASON_STRING *rs = get(prov->provctx);
    if (rs == nullptr)
        return true;
    size_t n = 0;
    // Counts the entries up to code 0 and rejects codes that are negative or use bits 23 to 30.
    // Those bits carry a library number in a packed error code, so a plain reason must be below
    // 0x800000, which is 8388608.
    for (; rs[n].code != 0; n++)
        if (rs[n].code < 0 || (rs[n].code & 0x7F800000) != 0)
            return false;
    // Library numbers are 8 bits wide: once the dynamic ones are used up,
    // a number would alias a library of its own and its table would replace
    // (and on release remove) that library's texts. The provider then runs
    // without texts for its reasons.
    if (prov->error_lib <= 0 || prov->error_lib > ERR_LIB_MASK)
        return true;
    // Two slots more than there are reasons: the first names the library and the last stays zeroed
    // as the terminator. With 3 reasons the table has 5 slots, 0 for the name, 1 to 3 for the
    // reasons and 4 for the end.
    auto *table =
        static_cast<ERR_STRING_DATA *>(TSRN_zalloc_array(n + 2, sizeof(ERR_STRING_DATA)));
    if (table == nullptr)
        return false;
    table[0].error = ERR_PACK(prov->error_lib, 0, 0);
    // The table borrows prov->name and the provider's own text pointers. provider_destroy
    // therefore unloads it before it frees the name or the module.
    table[0].string = prov->name;
    for (size_t i = 0; i < n; i++) {
        table[i + 1].error = static_cast<unsigned long>(rs[i].code);
        table[i + 1].string = rs[i].text;
    }
    if (!ERR_add_library_strings(prov->error_lib, table)) {
        TSRN_free(table);
        return false;
    }
    prov->error_strings = table;
    return true;
}

// Runs the provider's init function once and records what it returns. provider_activate calls this
// with activatecnt_lock held, so two threads cannot initialise the same provider together. Returns
// 0 on failure with flag_initialized still 0, so a later activation tries again.
int provider_init(TSRN_PROVIDER *prov)
{
    if (prov->flag_initialized) {
        raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A provider without an init function comes from a module. The module and the bound function
    // are both stored in the provider, so a retry after a failed init neither loads nor binds
    // again.
    if (prov->init_function == nullptr) {
        if (prov->module == nullptr)
            prov->module = load_module(prov);
        if (prov->module == nullptr) {
            raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_DSO_LIB, "name=%s", prov->name);
            return 0;
        }
        prov->init_function = reinterpret_cast<TSRN_provider_init_fn *>(
            DSO_bind_func(prov->module, "TSRN_provider_init"));
        if (prov->init_function == nullptr) {
            raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED,
                     "name=%s, provider has no provider init function", prov->name);
            return 0;
        }
    }

    const TSRN_DISPATCH_ENTRY *out = nullptr;
    void *provctx = nullptr;
    // The provider receives its own handle and the core table, and returns its dispatch table and
    // context. That handle is what it passes back to the core functions at the end of the file.
    if (!prov->init_function(tsrn_handle_of_prov(prov), tsrn_provider_core_dispatch(), &out,
                             &provctx)) {
        raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, "name=%s", prov->name);
        return 0;
    }
    prov->provctx = provctx;
    prov->dispatch = out;
    // Must come before load_reason_strings, whose failure path below needs prov->teardown to be
    // set already.
    record_functions(prov, out);

    if (!load_reason_strings(prov, out)) {
        // The provider is left uninitialised; its teardown releases what
        // its init made.
        if (prov->teardown != nullptr && !prov->ischild)
            prov->teardown(prov->provctx);
        // All recorded pointers are cleared so that calls through the accessors find no function,
        // and so that provider_destroy cannot run the teardown a second time.
        prov->provctx = nullptr;
        prov->dispatch = nullptr;
        prov->teardown = nullptr;
        prov->gettable_params = nullptr;
        prov->get_params = nullptr;
        prov->get_capabilities = nullptr;
        prov->self_test = nullptr;
        prov->random_bytes = nullptr;
        prov->query_operation = nullptr;
        prov->unquery_operation = nullptr;
        return 0;
    }

    // The flag is set last and under flag_lock. A thread that sees it through is_initialized takes
    // the same lock, so it also sees the context and function pointers written before.
    CRYPTO_THREAD_write_lock(prov->flag_lock);
    prov->flag_initialized = 1;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return 1;
}

bool is_initialized(TSRN_PROVIDER *prov)
{
    CRYPTO_THREAD_read_lock(prov->flag_lock);
    bool r = prov->flag_initialized;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return r;
}

bool is_activated(const TSRN_PROVIDER *prov)
{
    // A lock that cannot be taken is reported as not activated.
    if (!CRYPTO_THREAD_read_lock(prov->flag_lock))
        return false;
    bool r = prov->flag_activated;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return r;
}

// ---- Activation ----

void call_remove_cbs(TSRN_PROVIDER_STORE *store, TSRN_PROVIDER *prov)
{
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        cb->remove_cb(tsrn_handle_of_prov(prov), cb->cbdata);
    }
}

// Tells each registered child context about a newly active provider, all or nothing. If the third
// of four registrations refuses, the second and then the first are told to remove it again, the
// fourth is never called, and the result is false. Called with the store lock held.
bool call_create_cbs(TSRN_PROVIDER_STORE *store, TSRN_PROVIDER *prov)
{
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

// Adds one activation and returns the new count, or -1 with the count unchanged. lock says whether
// to take the store lock; pass 0 when it is already held. upcalls says whether a child also
// activates its parent. Only the step from 0 to 1 reports to the child contexts.
int provider_activate(TSRN_PROVIDER *prov, int lock, int upcalls)
{
    TSRN_PROVIDER_STORE *store = prov->store;

    // A provider is initialised on its first activation; a provider not yet
    // in a store is activated without the store lock.
    if (store == nullptr)
        lock = 0;
    // The flag is tested again under activatecnt_lock because another thread may have finished the
    // initialisation between the first test and the lock. Without the second test provider_init
    // would see the flag set and fail.
    if (!is_initialized(prov)) {
        if (!CRYPTO_THREAD_write_lock(prov->activatecnt_lock))
            return -1;
        int ok = prov->flag_initialized ? 1 : provider_init(prov);
        CRYPTO_THREAD_unlock(prov->activatecnt_lock);
        if (!ok)
            return -1;
    }
    if (prov->random_bytes != nullptr && !tsrn_rand_note_provider_loaded(prov->libctx, prov))
        return -1;
    // The parent's activation is taken before the store and flag locks, so each failure path from
    // here on has to give it back with tsrn_provider_free_parent.
    if (prov->ischild && upcalls && !tsrn_provider_up_ref_parent(prov, 1))
        return -1;

    if (lock && !CRYPTO_THREAD_write_lock(store->lock)) {
        if (prov->ischild && upcalls)
            tsrn_provider_free_parent(prov, 1);
        return -1;
    }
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
    // Later activations skip the callbacks because the children already know the provider. A
    // provider that is not yet in a store has nobody to tell; tsrn_provider_add_to_store makes the
    // calls when it is inserted.
    if (count == 1 && store != nullptr && !call_create_cbs(store, prov)) {
        // Undoes this call's own increment. The flag is cleared only if the count really returns
        // to 0.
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
    // Only the first activation changes which providers are active, so further ones keep the
    // decoder cache. With lock at 0 no flush happens here; tsrn_provider_add_to_store does its own
    // after inserting an already active provider.
    if (lock && count == 1)
        tsrn_decoder_cache_flush(prov->libctx);
    return ret;
}

// Removes one activation and returns the remaining count, or -1 on failure. On 0 the caller is
// expected to follow with tsrn_provider_remove_store_methods, as the callers in this file do.
// upcalls concerns the parent of a child provider, removechildren the registered child contexts.
int provider_deactivate(TSRN_PROVIDER *prov, int upcalls, int removechildren)
{
    if (prov == nullptr)
        return -1;
    if (prov->random_bytes != nullptr && !tsrn_rand_note_provider_unloaded(prov->libctx, prov))
        return -1;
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
    // Other activations remain, so the provider stays active and the child contexts are not told.
    // A child gives back one parent activation here, after the locks are released. The drop to 0
    // gives none back: going from 3 to 2 and from 2 to 1 each releases one, going from 1 to 0 does
    // not.
    if (count >= 1) {
        CRYPTO_THREAD_unlock(prov->flag_lock);
        if (lock)
            CRYPTO_THREAD_unlock(store->lock);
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
    // The store comparison leaves out a provider that was never inserted, for example the losing
    // duplicate in tsrn_provider_add_to_store. No create callback was made for it, so none is
    // taken back.
    if (removechildren && store != nullptr && prov->store == store)
        call_remove_cbs(store, prov);
    CRYPTO_THREAD_unlock(prov->flag_lock);
    if (lock)
        CRYPTO_THREAD_unlock(store->lock);
    // Runs after the locks are released and only when the provider has just become inactive.
    tsrn_decoder_cache_flush(prov->libctx);
    return 0;
}

bool store_is_freeing(TSRN_LIB_CTX *ctx)
{
    auto *store = static_cast<TSRN_PROVIDER_STORE *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_PROVIDER_STORE_INDEX));
    return store != nullptr && store->freeing;
}

// Activates the built-in fallback providers once, when nothing was loaded
// explicitly.
int provider_activate_fallbacks(TSRN_PROVIDER_STORE *store)
{
    // A cheap first look under the read lock, since after the first success this is the usual way
    // out. The flag is checked again under the write lock because another thread may have
    // activated the fallbacks in between.
    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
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
        // A provider of this name may already be in the store, for example if it was added with
        // retain_fallbacks. It then gets one more activation instead of a duplicate entry. A child
        // provider under that name is treated as a failure.
        int i = store_find_locked(store, p->name);
        if (i >= 0) {
            auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
            if (prov->ischild || provider_activate(prov, 0, 0) < 0) {
                ok = 0;
                break;
            }
            activated++;
            continue;
        }
        const TESSARN_STACK *params = nullptr;
        // A stored template with the same name contributes its parameters only. The init function
        // still comes from the predefined table.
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
        // The lock argument is 0 because the store lock is already held, so the provider's init
        // function runs under it. The new provider is pushed only after it is active, so other
        // threads never find an inactive fallback in the list.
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
    // The flag is cleared only if every fallback succeeded and there was at least one. Otherwise
    // the result is 0 and a later call tries again.
    if (ok && activated > 0)
        store->use_fallbacks = 0;
    else
        ok = 0;
    CRYPTO_THREAD_unlock(store->lock);
    return ok;
}

// ---- Store teardown ----

void provider_deactivate_free(void *p)
{
    auto *prov = static_cast<TSRN_PROVIDER *>(p);
    // An inactive provider skips the deactivation, which would be refused as unbalanced. The
    // store's reference is dropped in both cases; a holder of another reference keeps the object
    // alive.
    if (is_activated(prov))
        tsrn_provider_deactivate(prov, 1);
    tsrn_provider_free(prov);
}

}  // namespace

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
    // tsrn_provider_store_free copes with a partly built store: it tests both lists for null
    // before walking them, and no provider has been added yet.
    if (store->providers == nullptr || store->default_path_lock == nullptr
        || store->child_cbs == nullptr || store->lock == nullptr) {
        tsrn_provider_store_free(store);
        return nullptr;
    }
    store->use_fallbacks = 1;
    return store;
}

// Releases the store and everything it owns. freeing is raised first, so the deactivations below
// do not reach into the method stores of a context that is being dismantled. Providers go before
// child_cbs and the locks because deactivating them uses both.
void tsrn_provider_store_free(TSRN_PROVIDER_STORE *store)
{
    if (store == nullptr)
        return;
    store->freeing = 1;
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
    // The copy is made before the lock is taken, so a failed allocation leaves the old path in
    // force. A null path clears the setting, and load_module then falls back to the environment or
    // the default directory.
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

// Returns a copy that the caller must free. Null means either that no path is set or that the
// look-up, lock or copy failed; the two cases look the same.
char *TSRN_PROVIDER_get1_default_search_path(TSRN_LIB_CTX *ctx)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_read_lock(store->default_path_lock))
        return nullptr;
    char *p = store->default_path != nullptr ? TSRN_strdup(store->default_path) : nullptr;
    CRYPTO_THREAD_unlock(store->default_path_lock);
    return p;
}

int tsrn_provider_disable_fallback_loading(TSRN_LIB_CTX *ctx)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return 0;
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

// Frees what the template owns but not the structure itself, which may be an element of the
// store's array. The pointers are nulled so that clearing twice does no harm.
void tsrn_provider_info_clear(TSRN_PROVIDER_INFO *info)
{
    TSRN_free(info->name);
    TSRN_free(info->path);
    TESSARN_sk_pop_free(info->parameters, infopair_free);
    info->name = nullptr;
    info->path = nullptr;
    info->parameters = nullptr;
}

// Hands a template over to the store. On success the store owns the name, path and parameters, so
// the caller must not clear the entry afterwards. On 0 nothing was taken and the caller still owns
// them.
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
    // Grows in steps of kProvInfoStep, so the capacity goes 0, 10, 20 and so on. If the
    // reallocation fails, the old array and its size are left in place.
    if (store->numprovinfo == store->provinfosz) {
        size_t want = store->provinfosz + kProvInfoStep;
        auto *grown = static_cast<TSRN_PROVIDER_INFO *>(
            TSRN_realloc_array(store->provinfo, want, sizeof(TSRN_PROVIDER_INFO)));
        if (grown == nullptr)
            goto done;
        store->provinfo = grown;
        store->provinfosz = want;
    }
    // A shallow copy: the pointers move, the strings are not duplicated. The same name may be
    // added twice, but look-ups stop at the earlier entry.
    store->provinfo[store->numprovinfo++] = *entry;
    ret = 1;
done:
    CRYPTO_THREAD_unlock(store->lock);
    return ret;
}

// ---- Creation and look-up ----

TSRN_PROVIDER *tsrn_provider_find(TSRN_LIB_CTX *ctx, const char *name, int noconfig)
{
    // The default context loads its configuration first, so providers named there can be found. A
    // caller that passes noconfig gets only what is already in the store.
    if (!noconfig && tsrn_lib_ctx_is_default(ctx))
        TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || name == nullptr)
        return nullptr;
    // A look-up takes the write lock because store_find_locked may sort the list.
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return nullptr;
    TSRN_PROVIDER *prov = nullptr;
    int i = store_find_locked(store, name);
    if (i >= 0) {
        prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
        // The reference is taken while the store lock is still held, so the provider cannot be
        // released in between. The caller must drop it with tsrn_provider_free.
        if (!tsrn_provider_up_ref(prov))
            prov = nullptr;
    }
    CRYPTO_THREAD_unlock(store->lock);
    return prov;
}

// Builds a provider without adding it to the store or activating it. An explicit init function is
// used as it is. Otherwise the predefined table and then the stored templates are searched by
// name. If neither has the name, the provider is still created with a null init function, and
// provider_init loads a module for it.
TSRN_PROVIDER *tsrn_provider_new(TSRN_LIB_CTX *ctx, const char *name,
                                 TSRN_provider_init_fn *init_function, const TSRN_PARAM *params)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || name == nullptr)
        return nullptr;

    TSRN_PROVIDER_INFO tmpl{};
    if (init_function != nullptr) {
        tmpl.init = init_function;
    } else {
        bool found = false;
        for (const TSRN_PROVIDER_INFO *p = tsrn_predefined_providers; p->name != nullptr; p++)
            if (strcmp(p->name, name) == 0) {
                tmpl.init = p->init;
                found = true;
                break;
            }
        if (!CRYPTO_THREAD_read_lock(store->lock))
            return nullptr;
        bool copy_failed = false;
        for (size_t i = 0; i < store->numprovinfo; i++) {
            const TSRN_PROVIDER_INFO *p = &store->provinfo[i];
            if (strcmp(p->name, name) != 0)
                continue;
            // A predefined provider keeps its own init function and ignores the template's path;
            // only the template's parameters can still apply to it.
            if (!found) {
                tmpl.init = p->init;
                // Borrowed, not copied. It stays valid after the unlock because template strings
                // are released only when the store is freed, and growing the array moves the
                // structures but not the strings.
                tmpl.path = p->path;
                tmpl.is_fallback = p->is_fallback;
            }
            // Parameters passed by the caller replace those of the template; the two sets are
            // never merged.
            if (params == nullptr && p->parameters != nullptr) {
                tmpl.parameters = infopairs_dup(p->parameters);
                copy_failed = tmpl.parameters == nullptr;
            }
            break;
        }
        CRYPTO_THREAD_unlock(store->lock);
        if (copy_failed)
            return nullptr;
    }

    if (params != nullptr) {
        if (tmpl.parameters == nullptr && (tmpl.parameters = TESSARN_sk_new_null()) == nullptr)
            return nullptr;
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
            // Only UTF-8 string parameters are taken over. Other types are skipped without an
            // error, because a parameter pair holds text only.
            if (p->data_type != TSRN_PARAM_UTF8_STRING)
                continue;
            if (!infopair_add(&tmpl.parameters, p->key, static_cast<const char *>(p->data))) {
                TESSARN_sk_pop_free(tmpl.parameters, infopair_free);
                return nullptr;
            }
        }
    }

    TSRN_PROVIDER *prov = provider_new(name, tmpl.init, tmpl.parameters);
    // provider_new made its own copy, so the temporary list is freed whether or not the creation
    // succeeded.
    TESSARN_sk_pop_free(tmpl.parameters, infopair_free);
    if (prov == nullptr)
        return nullptr;
    if (tmpl.path != nullptr && !tsrn_provider_set_module_path(prov, tmpl.path)) {
        tsrn_provider_free(prov);
        return nullptr;
    }
    prov->libctx = tsrn_lib_ctx_resolve(ctx);
    // Each provider gets its own error library number. load_reason_strings registers texts under
    // it, and core_vset_error uses it for plain reason codes.
    prov->error_lib = ERR_next_library_number();
    return prov;
}

// Activates the fallbacks first if they are still pending, so a fallback can be reported as
// available even when nothing was loaded explicitly. A provider that is in the store but inactive
// gives 0.
int TSRN_PROVIDER_available(TSRN_LIB_CTX *ctx, const char *name)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !provider_activate_fallbacks(store))
        return 0;
    TSRN_PROVIDER *prov = tsrn_provider_find(ctx, name, 0);
    if (prov == nullptr)
        return 0;
    int available = is_activated(prov);
    tsrn_provider_free(prov);
    return available;
}

// Returns the new count, or 0 on failure. For a child, each reference beyond the initial one is
// matched by a reference on the parent: at a count of 3 the parent holds 2 on its behalf.
int tsrn_provider_up_ref(TSRN_PROVIDER *prov)
{
    int ref = atomic_add(&prov->refcnt, 1);
    if (prov->ischild && !tsrn_provider_up_ref_parent(prov, 0)) {
        // The parent took no reference, so only ours goes back: dropping it
        // through tsrn_provider_free would also take one off the parent.
        if (atomic_add(&prov->refcnt, -1) == 0)
            provider_destroy(prov);
        return 0;
    }
    return ref;
}

void tsrn_provider_free(TSRN_PROVIDER *prov)
{
    if (prov == nullptr)
        return;
    int ref = atomic_add(&prov->refcnt, -1);
    // Mirrors tsrn_provider_up_ref: a child gives back one parent reference for each drop that
    // leaves the count above 0. The last drop gives none back, because the initial reference never
    // took one.
    if (ref > 0) {
        if (prov->ischild)
            tsrn_provider_free_parent(prov, 0);
        return;
    }
    provider_destroy(prov);
}

}  // extern "C"

namespace {

// Releases a provider whose last reference went.
void provider_destroy(TSRN_PROVIDER *prov)
{
    // The teardown runs only after a completed init. A failed provider_init has already cleaned up
    // after itself or never obtained a context. The teardown has to come before DSO_free, since
    // its code may live in the module.
    if (prov->flag_initialized) {
        if (prov->teardown != nullptr && !prov->ischild)
            prov->teardown(prov->provctx);
        // Unloaded while prov->name and the module are still present, because the table points
        // into both.
        if (prov->error_strings != nullptr) {
            ERR_unload_strings(prov->error_lib, prov->error_strings);
            TSRN_free(prov->error_strings);
            prov->error_strings = nullptr;
        }
        prov->flag_initialized = 0;
    }
    TSRN_free(prov->operation_bits);
    // Thread stop handlers registered through core_thread_start may be functions inside the
    // module, so they are dropped before it is unloaded.
    tsrn_thread_stop_handlers_drop(prov);
    DSO_free(prov->module);
    TSRN_free(prov->name);
    TSRN_free(prov->path);
    TESSARN_sk_pop_free(prov->parameters, infopair_free);
    CRYPTO_THREAD_lock_free(prov->opbits_lock);
    CRYPTO_THREAD_lock_free(prov->flag_lock);
    CRYPTO_THREAD_lock_free(prov->activatecnt_lock);
    TSRN_free(prov);
}

}  // namespace

extern "C" {

int tsrn_provider_set_module_path(TSRN_PROVIDER *prov, const char *module_path)
{
    char *p = nullptr;
    if (module_path != nullptr && (p = TSRN_strdup(module_path)) == nullptr)
        return 0;
    // The old path is replaced only after the copy has succeeded. A null path makes load_module
    // derive the file name from the provider name again. The path is read only when the module is
    // loaded, so changing it later has no effect on a loaded provider.
    TSRN_free(prov->path);
    prov->path = p;
    return 1;
}

int tsrn_provider_add_parameter(TSRN_PROVIDER *prov, const char *name, const char *value)
{
    return infopair_add(&prov->parameters, name, value);
}

// ---- Store membership and activation ----

int tsrn_provider_add_to_store(TSRN_PROVIDER *prov, TSRN_PROVIDER **actualprov,
                               int retain_fallbacks)
{
    // Cleared first so that the caller never reads a stale pointer after a failure. On success the
    // store takes over the caller's reference to prov, and *actualprov receives a separate one
    // that the caller must free.
    if (actualprov != nullptr)
        *actualprov = nullptr;
    TSRN_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (store == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    TSRN_PROVIDER *actual = prov;
    int i = store_find_locked(store, prov->name);
    // Names are unique in the store. If the name is already there, the existing provider is kept
    // and becomes the actual one, and prov is released below.
    if (i < 0) {
        if (TESSARN_sk_push(store->providers, prov) <= 0) {
            CRYPTO_THREAD_unlock(store->lock);
            return 0;
        }
        prov->store = store;
        // A provider activated before it was inserted has not been reported to the child contexts,
        // as its store pointer was null then. The reports are made now, and if a child refuses,
        // the insertion is undone and the caller keeps its reference.
        if (is_activated(prov) && !call_create_cbs(store, prov)) {
            TESSARN_sk_delete_ptr(store->providers, prov);
            prov->store = nullptr;
            CRYPTO_THREAD_unlock(store->lock);
            return 0;
        }
        // Adding a provider explicitly switches the fallbacks off unless the caller asks to retain
        // them.
        if (!retain_fallbacks)
            store->use_fallbacks = 0;
    } else {
        actual = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
    }
    CRYPTO_THREAD_unlock(store->lock);

    if (actualprov != nullptr) {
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
    }
    return 1;
}

// Empties the caches of four method stores so that fetches take a newly activated provider into
// account. The results are combined with &=, so one failing flush does not stop the others from
// running.
int tsrn_provider_flush_method_caches(TSRN_PROVIDER *prov)
{
    if (store_is_freeing(prov->libctx))
        return 1;
    int ok = evp_method_store_cache_flush(prov->libctx);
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
    // The operation bits are dropped together with the methods. If the provider is activated
    // again, every bit reads as 0 and its operations count as not yet handled.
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

// Public form of provider_activate that turns the count into success or failure. The method caches
// are flushed only on the first activation, and a failed flush gives 0 although the provider stays
// active.
int tsrn_provider_activate(TSRN_PROVIDER *prov, int upcalls, int aschild)
{
    if (prov == nullptr)
        return 0;
    // A request made on behalf of a parent does not concern a provider that is not a child, so it
    // succeeds without adding an activation.
    if (aschild && !prov->ischild)
        return 1;
    int count = provider_activate(prov, 1, upcalls);
    if (count > 1)
        return 1;
    if (count == 1)
        return tsrn_provider_flush_method_caches(prov);
    return 0;
}

// Drops one activation; the reference count is not touched. Methods are removed from the stores
// only when the last activation goes. A null provider or an unbalanced call gives 0.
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
    // Calls cb for each provider that was active when the list was copied. The callbacks run
    // without the store lock, so they may load or unload providers. The iteration stops at the
    // first callback that returns 0, and that becomes the result. A context without a store counts
    // as success.
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (tsrn_lib_ctx_is_default(ctx))
        TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    if (store == nullptr)
        return 1;
    if (!provider_activate_fallbacks(store))
        return 0;

    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
    // A shallow copy of the list: it takes no references by itself, so the loop below adds them
    // before the lock is released.
    TESSARN_STACK *provs = TESSARN_sk_dup(store->providers);
    if (provs == nullptr) {
        CRYPTO_THREAD_unlock(store->lock);
        return 0;
    }
    int ret = 1;
    int max = TESSARN_sk_num(provs);
    int counted_from = max; // providers at [counted_from, max) hold our counts
    for (int i = max - 1; i >= 0; i--) {
        auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(provs, i));
        if (!is_activated(prov)) {
            // Deleting at i shifts the later entries down by one, so both bounds move along. With
            // A active, B inactive and C active, counted_from is 2 after C, 1 after B is deleted
            // (max is then 2), and 0 after A.
            TESSARN_sk_delete(provs, i);
            max--;
            counted_from--;
            continue;
        }
        // The counters are raised directly rather than through tsrn_provider_up_ref and
        // provider_activate, so no upcalls go to a parent and no child callbacks run while the
        // store lock is held. The extra activation keeps a provider usable until its callback has
        // returned.
        atomic_add(&prov->refcnt, 1);
        atomic_add(&prov->activatecnt, 1);
        counted_from = i;
    }
    CRYPTO_THREAD_unlock(store->lock);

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
        // A plain decrement to match the plain increment above, so a child's parent is not asked
        // to release a reference it never took. This loop runs even if a callback stopped the
        // iteration early.
        atomic_add(&prov->refcnt, -1);
    }
    TESSARN_sk_free(provs);
    return ret;
}

// Passes a new default property string to every registered child context while holding the store
// lock, so no registration can come or go during the loop. The result does not depend on the
// callbacks, which return nothing.
int tsrn_provider_default_props_update(TSRN_LIB_CTX *ctx, const char *props)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return 0;
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        cb->global_props_cb(props, cb->cbdata);
    }
    CRYPTO_THREAD_unlock(store->lock);
    return 1;
}

// ---- Accessors ----

void *tsrn_provider_get0_provctx(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->provctx : nullptr;
}

TSRN_LIB_CTX *tsrn_provider_get0_libctx(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->libctx : nullptr;
}

const TSRN_DISPATCH_ENTRY *tsrn_provider_get0_dispatch(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->dispatch : nullptr;
}

const TSRN_CORE_HANDLE *tsrn_provider_get_parent(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->handle : nullptr;
}

// The name the DSO was asked to load, while tsrn_provider_module_path gives the one recorded as
// actually loaded. Both are null for a provider without a module. The strings belong to the
// module.
const char *tsrn_provider_module_name(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->module != nullptr ? prov->module->filename : nullptr;
}

const char *tsrn_provider_module_path(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->module != nullptr ? prov->module->loaded_filename : nullptr;
}

int tsrn_provider_is_child(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->ischild;
}

// Must be done before the provider is shared or activated: ischild decides whether references and
// activations are passed on to the parent and whether the teardown runs. The handle refers to the
// parent.
int tsrn_provider_set_child(TSRN_PROVIDER *prov, const TSRN_CORE_HANDLE *handle)
{
    prov->handle = handle;
    prov->ischild = 1;
    return 1;
}

// An instantaneous value; another thread may change it before the caller uses it.
int tsrn_provider_refcount(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? __atomic_load_n(&prov->refcnt, __ATOMIC_ACQUIRE) : 0;
}

int tsrn_provider_activation_count(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? __atomic_load_n(&prov->activatecnt, __ATOMIC_ACQUIRE) : 0;
}

int tsrn_provider_is_activated(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && is_activated(prov);
}

int tsrn_provider_is_initialized(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && is_initialized(const_cast<TSRN_PROVIDER *>(prov));
}

int tsrn_provider_error_library(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->error_lib : 0;
}

const char *TSRN_PROVIDER_get0_name(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->name : nullptr;
}

void *TSRN_PROVIDER_get0_provider_ctx(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_get0_provctx(prov);
}

const TSRN_DISPATCH_ENTRY *TSRN_PROVIDER_get0_dispatch(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_get0_dispatch(prov);
}

// ---- Operation bits ----

int tsrn_provider_set_operation_bit(TSRN_PROVIDER *prov, size_t bitnum)
{
    // Splits the bit number into a byte index and a mask. Bit 10 is byte 1 with mask 4, so the
    // array needs at least 2 bytes.
    size_t byte = bitnum / 8;
    unsigned char bit = static_cast<unsigned char>(1U << (bitnum % 8));
    if (!CRYPTO_THREAD_write_lock(prov->opbits_lock))
        return 0;
    if (prov->operation_bits_sz <= byte) {
        auto *grown =
            static_cast<unsigned char *>(TSRN_realloc(prov->operation_bits, byte + 1));
        if (grown == nullptr) {
            CRYPTO_THREAD_unlock(prov->opbits_lock);
            return 0;
        }
        // TSRN_realloc does not clear the added bytes. They are zeroed here so that bits which
        // were never set read as 0.
        memset(grown + prov->operation_bits_sz, 0, byte + 1 - prov->operation_bits_sz);
        prov->operation_bits = grown;
        prov->operation_bits_sz = byte + 1;
    }
    prov->operation_bits[byte] |= bit;
    CRYPTO_THREAD_unlock(prov->opbits_lock);
    return 1;
}

int tsrn_provider_test_operation_bit(TSRN_PROVIDER *prov, size_t bitnum, int *result)
{
    if (result == nullptr) {
        raise_in("tsrn_provider_test_operation_bit", ERR_LIB_CRYPTO,
                 ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t byte = bitnum / 8;
    unsigned char bit = static_cast<unsigned char>(1U << (bitnum % 8));
    *result = 0;
    if (!CRYPTO_THREAD_read_lock(prov->opbits_lock))
        return 0;
    // A bit beyond the end of the array has never been set, so *result stays 0 and the call still
    // succeeds. The return value says whether the test could be made, *result says what it found.
    if (prov->operation_bits_sz > byte)
        *result = (prov->operation_bits[byte] & bit) != 0;
    CRYPTO_THREAD_unlock(prov->opbits_lock);
    return 1;
}

// ---- Calls into the provider ----

const TSRN_ALGORITHM_ROW *tsrn_provider_query_operation(const TSRN_PROVIDER *prov,
                                                        int operation_id, int *no_store)
{
    // A provider without the function offers nothing, so null is returned. In that case *no_store
    // is left as the caller set it.
    if (prov == nullptr || prov->query_operation == nullptr)
        return nullptr;
    return prov->query_operation(prov->provctx, operation_id, no_store);
}

void tsrn_provider_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                     const TSRN_ALGORITHM_ROW *rows)
{
    if (prov != nullptr && prov->unquery_operation != nullptr)
        prov->unquery_operation(prov->provctx, operation_id, rows);
}

int tsrn_provider_random_bytes(const TSRN_PROVIDER *prov, int which, void *buf, size_t n,
                               unsigned int strength)
{
    if (prov == nullptr || prov->random_bytes == nullptr)
        return 0;
    return prov->random_bytes(prov->provctx, which, buf, n, strength);
}

const TSRN_PARAM *tsrn_provider_gettable_params(const TSRN_PROVIDER *prov)
{
    if (prov == nullptr || prov->gettable_params == nullptr)
        return nullptr;
    return prov->gettable_params(prov->provctx);
}

int tsrn_provider_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM params[])
{
    if (prov == nullptr || prov->get_params == nullptr)
        return 0;
    return prov->get_params(prov->provctx, params);
}

int tsrn_provider_self_test(const TSRN_PROVIDER *prov)
{
    if (prov == nullptr)
        return 0;
    // A provider with no self test counts as passing. tsrn_provider_get_capabilities likewise
    // treats a missing function as success, without ever calling cb, whereas
    // tsrn_provider_get_params and tsrn_provider_random_bytes return 0.
    if (prov->self_test == nullptr)
        return 1;
    return prov->self_test(prov->provctx);
}

int tsrn_provider_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                   TSRN_CALLBACK_CAPS *cb, void *arg)
{
    if (prov == nullptr)
        return 0;
    if (prov->get_capabilities == nullptr)
        return 1;
    return prov->get_capabilities(prov->provctx, capability, cb, arg);
}

const TSRN_PARAM *TSRN_PROVIDER_gettable_params(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_gettable_params(prov);
}

int TSRN_PROVIDER_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM params[])
{
    return tsrn_provider_get_params(prov, params);
}

int TSRN_PROVIDER_self_test(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_self_test(prov);
}

int TSRN_PROVIDER_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                   TSRN_CALLBACK_CAPS *cb, void *arg)
{
    return tsrn_provider_get_capabilities(prov, capability, cb, arg);
}

const TSRN_ALGORITHM_ROW *TSRN_PROVIDER_query_operation(const TSRN_PROVIDER *prov,
                                                        int operation_id, int *no_store)
{
    return tsrn_provider_query_operation(prov, operation_id, no_store);
}

void TSRN_PROVIDER_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                     const TSRN_ALGORITHM_ROW *rows)
{
    tsrn_provider_unquery_operation(prov, operation_id, rows);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The core table: what every provider may call.
// ---------------------------------------------------------------------------
namespace {

// Describes the three fixed values that core_get_params answers for every provider. Configured
// parameters are not listed, although core_get_params answers those too. The null key ends the
// table.
const TSRN_PARAM core_param_types[] = {
    {TSRN_PROV_PARAM_CORE_VERSION, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {TSRN_PROV_PARAM_CORE_PROV_NAME, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {TSRN_PROV_PARAM_CORE_MODULE_FILENAME, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *core_gettable_params(const TSRN_CORE_HANDLE *)
{
    return core_param_types;
}

// Fills in those parameters the provider asked for and ignores keys it does not know. The values
// are set as pointers to the core's own strings, so the provider must not free them, and those
// taken from prov last only as long as prov does.
int core_get_params(const TSRN_CORE_HANDLE *handle, TSRN_PARAM params[])
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_VERSION)) != nullptr)
        TSRN_PARAM_set_utf8_ptr(p, TESSARN_VERSION_STR);
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_PROV_NAME)) != nullptr)
        TSRN_PARAM_set_utf8_ptr(p, prov->name);
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_MODULE_FILENAME)) != nullptr) {
        // A built-in provider has no module file: NULL, and no error.
        TSRN_PARAM_set_utf8_ptr(p, prov->module != nullptr ? prov->module->filename : nullptr);
    }
    // The configured parameters come after the fixed ones, so a pair with the same name as a fixed
    // value replaces it. Of two pairs with the same name, the later one is what the provider sees.
    int n = TESSARN_sk_num(prov->parameters);
    for (int i = 0; i < n; i++) {
        auto *pair = static_cast<TSRN_INFOPAIR *>(TESSARN_sk_value(prov->parameters, i));
        if ((p = TSRN_PARAM_locate(params, pair->name)) != nullptr
            && !TSRN_PARAM_set_utf8_ptr(p, pair->value))
            return 0;
    }
    return 1;
}

TSRN_CORE_LIBCTX *core_get_libctx(const TSRN_CORE_HANDLE *handle)
{
    return reinterpret_cast<TSRN_CORE_LIBCTX *>(tsrn_prov_of_handle(handle)->libctx);
}

// Registers a per-thread stop handler under the provider that owns the handle. provider_destroy
// drops the handlers under the same key.
int core_thread_start(const TSRN_CORE_HANDLE *handle, TSRN_thread_stop_handler_fn *handfn,
                      void *arg)
{
    return tsrn_thread_stop_handler_add(tsrn_prov_of_handle(handle), arg, handfn);
}

void core_new_error(const TSRN_CORE_HANDLE *)
{
    ERR_new();
}

void core_set_error_debug(const TSRN_CORE_HANDLE *, const char *file, int line, const char *func)
{
    ERR_set_debug(file, line, func);
}

// Chooses the library from the high bits of the reason. With the top bit set it is a system error
// and the rest is the error number. With any of bits 23 to 30 set, the code already carries a
// library. Otherwise it is the provider's own reason: 103 is recorded under prov->error_lib with
// reason 103.
void core_vset_error(const TSRN_CORE_HANDLE *handle, uint32_t reason, const char *fmt,
                     va_list args)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    if ((reason & 0x80000000U) != 0)
        ERR_vset_error(ERR_LIB_SYS, static_cast<int>(reason & 0x7FFFFFFFU), fmt, args);
    else if ((reason & 0x7F800000U) != 0)
        ERR_vset_error(static_cast<int>((reason >> ERR_LIB_OFFSET) & ERR_LIB_MASK),
                       static_cast<int>(reason & ERR_REASON_MASK), fmt, args);
    else
        ERR_vset_error(prov->error_lib, static_cast<int>(reason), fmt, args);
}

int core_set_error_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_set_mark();
}

int core_clear_last_error_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_drop_last_mark();
}

int core_pop_error_to_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_pop_to_mark();
}

int core_count_to_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_count_since_mark();
}

// Formats for providers with a stricter contract than vsnprintf. A null format or one with a
// count-storing conversion is refused, and a truncated result is an error instead of a length.
int core_vsnprintf(char *buf, size_t n, const char *fmt, va_list args)
{
    if (fmt == nullptr || tsrn_format_has_count_conversion(fmt))
        return -1;
    int r = vsnprintf(buf, n, fmt, args);
    // vsnprintf returns the length it needed without the terminator, so a result equal to n was
    // already cut. With n at 8, seven characters return 7 and eight characters return -1.
    if (r < 0 || static_cast<size_t>(r) >= n)
        return -1;
    return r;
}

void core_self_test_get_callback(TSRN_CORE_LIBCTX *libctx, TSRN_CALLBACK **cb, void **cbarg)
{
    TSRN_SELF_TEST_get_callback(reinterpret_cast<TSRN_LIB_CTX *>(libctx), cb, cbarg);
}

void core_indicator_get_callback(TSRN_CORE_LIBCTX *libctx, TSRN_INDICATOR_CALLBACK **cb)
{
    TSRN_INDICATOR_get_callback(reinterpret_cast<TSRN_LIB_CTX *>(libctx), cb);
}

// Takes the library context from the provider's handle. On the provider side the buffer left in
// *pout goes back through the matching cleanup entry of the table.
size_t core_get_entropy(const TSRN_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                        size_t min_len, size_t max_len)
{
    return tsrn_rand_get_entropy(tsrn_prov_of_handle(handle)->libctx, pout, entropy, min_len,
                                 max_len);
}

size_t core_get_user_entropy(const TSRN_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                             size_t min_len, size_t max_len)
{
    return tsrn_rand_get_user_entropy(tsrn_prov_of_handle(handle)->libctx, pout, entropy,
                                      min_len, max_len);
}

// Serves both the entropy and the user entropy cleanup entries. Entropy is released through the
// secure heap and nonces through the ordinary clearing free in core_cleanup_nonce, so a buffer
// must go back through the cleanup of its own kind.
void core_cleanup_entropy(const TSRN_CORE_HANDLE *, unsigned char *buf, size_t len)
{
    TSRN_secure_clear_free(buf, len);
}

size_t core_get_nonce(const TSRN_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                      size_t max_len, const void *salt, size_t salt_len)
{
    return tsrn_rand_get_nonce(tsrn_prov_of_handle(handle)->libctx, pout, min_len, max_len,
                               salt, salt_len);
}

size_t core_get_user_nonce(const TSRN_CORE_HANDLE *handle, unsigned char **pout,
                           size_t min_len, size_t max_len, const void *salt, size_t salt_len)
{
    return tsrn_rand_get_user_nonce(tsrn_prov_of_handle(handle)->libctx, pout, min_len,
                                    max_len, salt, salt_len);
}

void core_cleanup_nonce(const TSRN_CORE_HANDLE *, unsigned char *buf, size_t len)
{
    TSRN_clear_free(buf, len);
}

// Child callbacks: a child context registers here with its parent's store.
int core_register_child_cb(const TSRN_CORE_HANDLE *handle,
                           TSRN_provider_create_child_cb *create_cb,
                           TSRN_provider_remove_child_cb *remove_cb,
                           TSRN_provider_global_props_cb *global_props_cb, void *cbdata)
{
    TSRN_PROVIDER *thisprov = tsrn_prov_of_handle(handle);
    TSRN_LIB_CTX *ctx = thisprov->libctx;
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr)
        return 0;
    auto *child_cb = static_cast<ChildCallback *>(TSRN_malloc(sizeof(ChildCallback)));
    if (child_cb == nullptr)
        return 0;
    // The record is filled in completely before the lock is taken, so other threads see it only
    // when it is finished and in the list.
    child_cb->prov = handle;
    child_cb->create_cb = create_cb;
    child_cb->remove_cb = remove_cb;
    child_cb->global_props_cb = global_props_cb;
    child_cb->cbdata = cbdata;

    // Held until the record is in child_cbs. An activation that takes the store lock therefore
    // falls either before the scan, which then sees it, or after the insertion, when
    // call_create_cbs reports it. No provider is missed or reported twice.
    if (!CRYPTO_THREAD_write_lock(store->lock)) {
        TSRN_free(child_cb);
        return 0;
    }
    // The child gets the current default properties at once, because
    // tsrn_provider_default_props_update only reports later changes. The string is a copy and is
    // freed after the callback, so the callback must not keep the pointer.
    char *propsstr = evp_get_global_properties_str(ctx, 0);
    if (propsstr != nullptr) {
        global_props_cb(propsstr, cbdata);
        TSRN_free(propsstr);
    }
    int max = TESSARN_sk_num(store->providers);
    int i = 0;
    bool ok = true;
    for (; i < max; i++) {
        auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
        if (!CRYPTO_THREAD_read_lock(prov->flag_lock)) {
            ok = false;
            break;
        }
        bool activated = prov->flag_activated;
        CRYPTO_THREAD_unlock(prov->flag_lock);
        // Inactive providers are passed over here; the child hears of them when they are first
        // activated. The flag lock has been released before create_cb is called.
        if (activated && !create_cb(tsrn_handle_of_prov(prov), cbdata)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        for (; i >= 0; i--)
            remove_cb(tsrn_handle_of_prov(
                          static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i))),
                      cbdata);
    } else if (TESSARN_sk_push(store->child_cbs, child_cb) <= 0) {
        for (i = max - 1; i >= 0; i--)
            remove_cb(tsrn_handle_of_prov(
                          static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i))),
                      cbdata);
        ok = false;
    }
    CRYPTO_THREAD_unlock(store->lock);
    if (!ok) {
        TSRN_free(child_cb);
        return 0;
    }
    return 1;
}

// Removes the first registration made with this handle and frees its record. The remove callback
// is not called for providers that are still active, so the child has to dispose of those itself.
// A handle that never registered is ignored.
void core_deregister_child_cb(const TSRN_CORE_HANDLE *handle)
{
    TSRN_PROVIDER *thisprov = tsrn_prov_of_handle(handle);
    TSRN_PROVIDER_STORE *store = get_provider_store(thisprov->libctx);
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return;
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        if (cb->prov == handle) {
            TESSARN_sk_delete(store->child_cbs, i);
            TSRN_free(cb);
            break;
        }
    }
    CRYPTO_THREAD_unlock(store->lock);
}

const char *core_provider_name(const TSRN_CORE_HANDLE *prov)
{
    return TSRN_PROVIDER_get0_name(tsrn_prov_of_handle(prov));
}

void *core_provider_get0_provider_ctx(const TSRN_CORE_HANDLE *prov)
{
    return TSRN_PROVIDER_get0_provider_ctx(tsrn_prov_of_handle(prov));
}

const TSRN_DISPATCH_ENTRY *core_provider_get0_dispatch(const TSRN_CORE_HANDLE *prov)
{
    return TSRN_PROVIDER_get0_dispatch(tsrn_prov_of_handle(prov));
}

// Gives another library context a plain reference or, with activate set, an activation. An
// activation does not raise the reference count, so it has to be undone by core_provider_free with
// deactivate set, not by a plain free. Success is any non-zero result.
int core_provider_up_ref(const TSRN_CORE_HANDLE *handle, int activate)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    if (!activate)
        return tsrn_provider_up_ref(prov);
    int count = provider_activate(prov, 1, 1);
    if (count > 1)
        return 1;
    if (count == 1)
        return tsrn_provider_flush_method_caches(prov);
    return 0;
}

// Counterpart of core_provider_up_ref; the flag must match the one used there. With deactivate set
// only the activation count drops, and the last one also removes the provider's methods from the
// stores.
int core_provider_free(const TSRN_CORE_HANDLE *handle, int deactivate)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    if (deactivate) {
        int count = provider_deactivate(prov, 1, 1);
        if (count < 0)
            return 0;
        if (count > 0)
            return 1;
        return tsrn_provider_remove_store_methods(prov);
    }
    tsrn_provider_free(prov);
    return 1;
}

int core_obj_add_sigid(const TSRN_CORE_HANDLE *, const char *sign_name,
                       const char *digest_name, const char *pkey_name)
{
    return tsrn_provider_obj_add_sigid(sign_name, digest_name, pkey_name);
}

int core_obj_create(const TSRN_CORE_HANDLE *, const char *oid, const char *sn, const char *ln)
{
    return tsrn_provider_obj_create(oid, sn, ln);
}

// Entries name the function type a provider casts them to: a function of
// any other type does not compile. The BIO and callback upcalls have no
// public type yet; their shapes are written here.
template <typename Fn>
constexpr TSRN_DISPATCH_ENTRY entry(int id, Fn *fn)
{
    // The explicit template argument forces fn to have exactly the type named in the table before
    // the cast erases it. Without that, a function with a wrong signature would compile and fail
    // only when a provider calls it.
    return TSRN_DISPATCH_ENTRY{id, reinterpret_cast<TSRN_FUNC_PTR>(fn)};
}

using CoreBioNewFile = TSRN_CORE_BIO *(const char *filename, const char *mode);
using CoreBioNewMembuf = TSRN_CORE_BIO *(const void *buf, int len);
using CoreBioReadEx = int(TSRN_CORE_BIO *bio, void *data, size_t len, size_t *bytes_read);
using CoreBioWriteEx = int(TSRN_CORE_BIO *bio, const void *data, size_t len, size_t *written);
using CoreBioGets = int(TSRN_CORE_BIO *bio, char *buf, int size);
using CoreBioPuts = int(TSRN_CORE_BIO *bio, const char *str);
using CoreBioCtrl = long(TSRN_CORE_BIO *bio, int cmd, long num, void *ptr);
using CoreBioUpRef = int(TSRN_CORE_BIO *bio);
using CoreBioFree = int(TSRN_CORE_BIO *bio);
using CoreBioVprintf = int(TSRN_CORE_BIO *bio, const char *format, va_list args);
using CoreBioVsnprintf = int(char *buf, size_t n, const char *format, va_list args);
using CoreSelfTestCb = void(TSRN_CORE_LIBCTX *libctx, TSRN_CALLBACK **cb, void **cbarg);
using CoreIndicatorCb = void(TSRN_CORE_LIBCTX *libctx, TSRN_INDICATOR_CALLBACK **cb);

// Providers look functions up by id, so the order of the entries carries no meaning, but the zero
// entry must stay last because it is what ends a reader's loop. Some functions serve two ids, such
// as the cleanup functions for plain and user entropy.
const TSRN_DISPATCH_ENTRY core_dispatch[] = {
    entry<TSRN_core_gettable_params_fn>(TSRN_FUNC_CORE_GETTABLE_PARAMS, core_gettable_params),
    entry<TSRN_core_get_params_fn>(TSRN_FUNC_CORE_GET_PARAMS, core_get_params),
    entry<TSRN_core_get_libctx_fn>(TSRN_FUNC_CORE_GET_LIBCTX, core_get_libctx),
    entry<TSRN_core_thread_start_fn>(TSRN_FUNC_CORE_THREAD_START, core_thread_start),
    entry<TSRN_core_new_error_fn>(TSRN_FUNC_CORE_NEW_ERROR, core_new_error),
    entry<TSRN_core_set_error_debug_fn>(TSRN_FUNC_CORE_SET_ERROR_DEBUG, core_set_error_debug),
    entry<TSRN_core_vset_error_fn>(TSRN_FUNC_CORE_VSET_ERROR, core_vset_error),
    entry<TSRN_core_set_error_mark_fn>(TSRN_FUNC_CORE_SET_ERROR_MARK, core_set_error_mark),
    entry<TSRN_core_clear_last_error_mark_fn>(TSRN_FUNC_CORE_CLEAR_LAST_ERROR_MARK, core_clear_last_error_mark),
    entry<TSRN_core_pop_error_to_mark_fn>(TSRN_FUNC_CORE_POP_ERROR_TO_MARK, core_pop_error_to_mark),
    entry<TSRN_core_count_to_mark_fn>(TSRN_FUNC_CORE_COUNT_TO_MARK, core_count_to_mark),
    entry<CoreBioNewFile>(TSRN_FUNC_BIO_NEW_FILE, tsrn_core_bio_new_file),
    entry<CoreBioNewMembuf>(TSRN_FUNC_BIO_NEW_MEMBUF, tsrn_core_bio_new_mem_buf),
    entry<CoreBioReadEx>(TSRN_FUNC_BIO_READ_EX, tsrn_core_bio_read_ex),
    entry<CoreBioWriteEx>(TSRN_FUNC_BIO_WRITE_EX, tsrn_core_bio_write_ex),
    entry<CoreBioGets>(TSRN_FUNC_BIO_GETS, tsrn_core_bio_gets),
    entry<CoreBioPuts>(TSRN_FUNC_BIO_PUTS, tsrn_core_bio_puts),
    entry<CoreBioCtrl>(TSRN_FUNC_BIO_CTRL, tsrn_core_bio_ctrl),
    entry<CoreBioUpRef>(TSRN_FUNC_BIO_UP_REF, tsrn_core_bio_up_ref),
    entry<CoreBioFree>(TSRN_FUNC_BIO_FREE, tsrn_core_bio_free),
    entry<CoreBioVprintf>(TSRN_FUNC_BIO_VPRINTF, tsrn_core_bio_vprintf),
    entry<CoreBioVsnprintf>(TSRN_FUNC_BIO_VSNPRINTF, core_vsnprintf),
    entry<CoreSelfTestCb>(TSRN_FUNC_SELF_TEST_CB, core_self_test_get_callback),
    entry<CoreIndicatorCb>(TSRN_FUNC_INDICATOR_CB, core_indicator_get_callback),
    entry<TSRN_get_entropy_fn>(TSRN_FUNC_GET_ENTROPY, core_get_entropy),
    entry<TSRN_get_entropy_fn>(TSRN_FUNC_GET_USER_ENTROPY, core_get_user_entropy),
    entry<TSRN_cleanup_entropy_fn>(TSRN_FUNC_CLEANUP_ENTROPY, core_cleanup_entropy),
    entry<TSRN_cleanup_entropy_fn>(TSRN_FUNC_CLEANUP_USER_ENTROPY, core_cleanup_entropy),
    entry<TSRN_get_nonce_fn>(TSRN_FUNC_GET_NONCE, core_get_nonce),
    entry<TSRN_get_nonce_fn>(TSRN_FUNC_GET_USER_NONCE, core_get_user_nonce),
    entry<TSRN_cleanup_nonce_fn>(TSRN_FUNC_CLEANUP_NONCE, core_cleanup_nonce),
    entry<TSRN_cleanup_nonce_fn>(TSRN_FUNC_CLEANUP_USER_NONCE, core_cleanup_nonce),
    entry<TSRN_CRYPTO_malloc_fn>(TSRN_FUNC_CRYPTO_MALLOC, CRYPTO_malloc),
    entry<TSRN_CRYPTO_zalloc_fn>(TSRN_FUNC_CRYPTO_ZALLOC, CRYPTO_zalloc),
    entry<TSRN_CRYPTO_free_fn>(TSRN_FUNC_CRYPTO_FREE, CRYPTO_free),
    entry<TSRN_CRYPTO_clear_free_fn>(TSRN_FUNC_CRYPTO_CLEAR_FREE, CRYPTO_clear_free),
    entry<TSRN_CRYPTO_realloc_fn>(TSRN_FUNC_CRYPTO_REALLOC, CRYPTO_realloc),
    entry<TSRN_CRYPTO_clear_realloc_fn>(TSRN_FUNC_CRYPTO_CLEAR_REALLOC, CRYPTO_clear_realloc),
    entry<TSRN_CRYPTO_malloc_fn>(TSRN_FUNC_CRYPTO_SECURE_MALLOC, CRYPTO_secure_malloc),
    entry<TSRN_CRYPTO_zalloc_fn>(TSRN_FUNC_CRYPTO_SECURE_ZALLOC, CRYPTO_secure_zalloc),
    entry<TSRN_CRYPTO_free_fn>(TSRN_FUNC_CRYPTO_SECURE_FREE, CRYPTO_secure_free),
    entry<TSRN_CRYPTO_clear_free_fn>(TSRN_FUNC_CRYPTO_SECURE_CLEAR_FREE, CRYPTO_secure_clear_free),
    entry<TSRN_CRYPTO_secure_allocated_fn>(TSRN_FUNC_CRYPTO_SECURE_ALLOCATED, CRYPTO_secure_allocated),
    entry<TSRN_TESSARN_wipe_fn>(TSRN_FUNC_TESSARN_WIPE, TESSARN_wipe),
    entry<TSRN_core_provider_register_child_cb_fn>(TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB, core_register_child_cb),
    entry<TSRN_core_provider_deregister_child_cb_fn>(TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB, core_deregister_child_cb),
    entry<TSRN_core_provider_name_fn>(TSRN_FUNC_PROVIDER_NAME, core_provider_name),
    entry<TSRN_core_provider_get0_provider_ctx_fn>(TSRN_FUNC_PROVIDER_GET0_PROVIDER_CTX, core_provider_get0_provider_ctx),
    entry<TSRN_core_provider_get0_dispatch_fn>(TSRN_FUNC_PROVIDER_GET0_DISPATCH, core_provider_get0_dispatch),
    entry<TSRN_core_provider_up_ref_fn>(TSRN_FUNC_PROVIDER_UP_REF, core_provider_up_ref),
    entry<TSRN_core_provider_free_fn>(TSRN_FUNC_PROVIDER_FREE, core_provider_free),
    entry<TSRN_core_obj_add_sigid_fn>(TSRN_FUNC_CORE_OBJ_ADD_SIGID, core_obj_add_sigid),
    entry<TSRN_core_obj_create_fn>(TSRN_FUNC_CORE_OBJ_CREATE, core_obj_create),
    {0, nullptr},
};
// Catches an entry that is added or lost by accident. Adding one on purpose means raising both the
// number and the text.
static_assert(sizeof(core_dispatch) / sizeof(core_dispatch[0]) == 54,
              "the core table has 53 entries and its end");

}  // namespace

// Every provider gets this same constant table from provider_init. It has static lifetime, so a
// provider may keep pointers into it.
extern "C" const TSRN_DISPATCH_ENTRY *tsrn_provider_core_dispatch(void)
{
    return core_dispatch;
}
