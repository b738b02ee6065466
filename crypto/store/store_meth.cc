// Store loaders: built from the providers' rows of the store operation,
// fetched by URI scheme through method construction with the library
// context's loader store (slot 15) and its query cache.
#include <string.h>

#include <atomic>

#include "internal/core.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "store_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "internal/refcount.h"

namespace {

// State of one loader fetch, handed as the void *data of each construction callback. The scheme is
// looked up by scheme_id when that is nonzero and by name otherwise. The bit flag tells a loader
// that failed to build apart from a scheme nobody offers, which decides the error
// inner_loader_fetch reports.
struct FetchData {
    TSRN_LIB_CTX *libctx;
    int scheme_id;
    const char *scheme;
    const char *propquery;
    TSRN_METHOD_STORE *tmp_store;
    unsigned int flag_construct_error_occurred : 1;
};

// Returns the permanent loader store of libctx, a pointer the context slot owns; callers check it
// for null.
TSRN_METHOD_STORE *loader_store(TSRN_LIB_CTX *libctx)
{
    return static_cast<TSRN_METHOD_STORE *>(
        tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_STORE_LOADER_STORE_INDEX));
}

// Takes one more reference unconditionally; destruct is the matching release.
int up_ref(void *method)
{
    tsrn_ref_up(&static_cast<TSRN_STORE_LOADER *>(method)->refcnt);
    return 1;
}

// The store's increment counts only loaders that come from a provider.
int store_up_ref(void *method)
{
    auto *l = static_cast<TSRN_STORE_LOADER *>(method);
    return l->prov == nullptr ? 1 : up_ref(method);
}

// Drops one reference. Only the call that brings the count to zero gives back the provider
// reference and the memory, so the loader must not be used after the caller's own reference is
// gone.
void destruct(void *method)
{
    auto *l = static_cast<TSRN_STORE_LOADER *>(method);
    if (l == nullptr || tsrn_ref_down(&l->refcnt) > 0)
        return;
    tsrn_provider_free(l->prov);
    TSRN_free(l);
}

// Builds a loader with one reference from a provider's algorithm row. It holds its own provider
// reference, because the function pointers, propdef and description all point into data the
// provider supplies and are not copied. Returns null if memory, the provider reference or a
// required function is lacking.
TSRN_STORE_LOADER *loader_from_algorithm(int scheme_id, const TSRN_ALGORITHM_ROW *algodef,
                                         TSRN_PROVIDER *prov, int no_store)
{
    auto *l = static_cast<TSRN_STORE_LOADER *>(TSRN_zalloc(sizeof(TSRN_STORE_LOADER)));
    if (l == nullptr)
        return nullptr;
    // The count must be set before anything can call destruct on the loader, as the completeness
    // check below does.
    l->refcnt = 1;
    // Until prov is stored in the loader there is no provider reference to give back, so this
    // failure path frees the bare memory instead of calling destruct.
    if (prov == nullptr || !tsrn_provider_up_ref(prov)) {
        TSRN_free(l);
        return nullptr;
    }
    l->prov = prov;
    l->scheme_id = scheme_id;
    l->propdef = algodef->property_definition;
    l->description = algodef->algorithm_description;
    l->no_store = no_store;
    // The dispatch table ends at the entry with function id 0; a null table is treated as empty
    // and then fails the completeness check.
    for (const TSRN_DISPATCH_ENTRY *f = algodef->implementation;
         f != nullptr && f->function_id != 0; f++) {
        // The first entry of an id wins.
#define TSRN_STORE_SLOT(id, field, type)                     \
    case id:                                                 \
        if (l->field == nullptr)                             \
            l->field = reinterpret_cast<type *>(f->function); \
        break;
        switch (f->function_id) {
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_OPEN, p_open, TSRN_store_open_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_ATTACH, p_attach, TSRN_store_attach_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_SETTABLE_CTX_PARAMS, p_settable_ctx_params,
                            TSRN_store_settable_ctx_params_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_SET_CTX_PARAMS, p_set_ctx_params,
                            TSRN_store_set_ctx_params_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_LOAD, p_load, TSRN_store_load_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_EOF, p_eof, TSRN_store_eof_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_CLOSE, p_close, TSRN_store_close_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_EXPORT_OBJECT, p_export_object,
                            TSRN_store_export_object_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_DELETE, p_delete, TSRN_store_delete_fn)
            TSRN_STORE_SLOT(TSRN_FUNC_STORE_OPEN_EX, p_open_ex, TSRN_store_open_ex_fn)
        default:
            // Unknown function ids are skipped, so a provider may offer more functions than this
            // loader has slots for.
            break;
        }
#undef TSRN_STORE_SLOT
    }
    // A loader needs a way to start, which is open or attach, and also load, eof and close. With
    // attach, load, eof and close but no open it is accepted; with open and load alone it is
    // refused. The open_ex function does not count as a way to start.
    if ((l->p_open == nullptr && l->p_attach == nullptr) || l->p_load == nullptr
        || l->p_eof == nullptr || l->p_close == nullptr) {
        destruct(l);
        ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_LOADER_INCOMPLETE);
        return nullptr;
    }
    return l;
}

// Creates the temporary store on first request and keeps it in the fetch data, so later requests
// in the same fetch get the same store. TSRN_STORE_LOADER_fetch frees it at the end.
void *get_tmp_store(void *data)
{
    auto *d = static_cast<FetchData *>(data);
    if (d->tmp_store == nullptr)
        d->tmp_store = tsrn_method_store_new(d->libctx);
    return d->tmp_store;
}

// A null store from the construction code stands for the permanent store of the library context.
// The four store callbacks all resolve it here, so locking, lookup and insertion agree on the
// target.
TSRN_METHOD_STORE *store_or_permanent(void *store, FetchData *d)
{
    return store != nullptr ? static_cast<TSRN_METHOD_STORE *>(store) : loader_store(d->libctx);
}

// Locks the store that the same store argument selects in unreserve_store; 0 if there is no store
// or the lock fails.
int reserve_store(void *store, void *data)
{
    TSRN_METHOD_STORE *s = store_or_permanent(store, static_cast<FetchData *>(data));
    return s != nullptr && tsrn_method_store_lock(s);
}

int unreserve_store(void *store, void *data)
{
    TSRN_METHOD_STORE *s = store_or_permanent(store, static_cast<FetchData *>(data));
    return s != nullptr && tsrn_method_store_unlock(s);
}

// Looks the scheme up in the chosen store under the fetch's property query. The id is resolved
// again when it was 0 at the start, since construct may have registered the name in the meantime.
void *get_from_store(void *store, const TSRN_PROVIDER **prov, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    int id = d->scheme_id;
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(d->libctx);
    if (id == 0 && d->scheme != nullptr && namemap != nullptr)
        id = tsrn_namemap_name_to_number(namemap, d->scheme);
    TSRN_METHOD_STORE *s = store_or_permanent(store, d);
    void *method = nullptr;
    if (id == 0 || s == nullptr || !tsrn_method_store_fetch(s, id, d->propquery, prov, &method))
        return nullptr;
    return method;
}

// Files a loader under the number of its first name only: for names "a:b", strcspn gives 1 and
// just "a" is looked up. The other names were tied to the same number by construct, so one entry
// serves them all. A name without a number yields 0.
int put_in_store(void *store, void *method, const TSRN_PROVIDER *prov, const char *names,
                 const char *propdef, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(d->libctx);
    int id = names == nullptr || namemap == nullptr
                 ? 0
                 : tsrn_namemap_name_to_number_n(namemap, names, strcspn(names, ":"));
    TSRN_METHOD_STORE *s = store_or_permanent(store, d);
    if (id == 0 || s == nullptr)
        return 0;
    return tsrn_method_store_add(s, prov, id, propdef, method, store_up_ref, destruct);
}

// Registers all colon-separated names of the row under one number, then builds the loader with it.
// Passing 0 lets the name map choose the number. Failure of either step sets the flag in the fetch
// data, so the fetch can later report a failure instead of a missing scheme.
void *construct(const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov, int no_store, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(prov));
    int id = namemap == nullptr ? 0
                                : tsrn_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    void *method = id == 0 ? nullptr : loader_from_algorithm(id, algodef, prov, no_store);
    if (method == nullptr)
        d->flag_construct_error_occurred = 1;
    return method;
}

void destruct_cb(void *method, void *)
{
    destruct(method);
}

const TSRN_METHOD_CONSTRUCT_CALLBACKS loader_mcm = {
    get_tmp_store, reserve_store, unreserve_store, get_from_store,
    put_in_store,  construct,     destruct_cb,
};

// Answers from the query cache when it can; otherwise it runs method construction over the
// providers and caches the outcome. Both paths need the scheme's number, which may not exist until
// a provider's names have been registered.
TSRN_STORE_LOADER *inner_loader_fetch(FetchData *d, const char *scheme, const char *properties)
{
    TSRN_METHOD_STORE *store = loader_store(d->libctx);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(d->libctx);
    if (store == nullptr || namemap == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    // A null query and an empty one share the same cache entries through this substitution; the
    // error text below still shows the caller's own value.
    const char *propq = properties != nullptr ? properties : "";
    int id = scheme != nullptr ? tsrn_namemap_name_to_number(namemap, scheme) : 0;
    void *method = nullptr;
    if (id != 0 && tsrn_method_store_cache_get(store, nullptr, id, propq, &method))
        return static_cast<TSRN_STORE_LOADER *>(method);

    d->flag_construct_error_occurred = 0;
    d->scheme_id = id;
    d->scheme = scheme;
    d->propquery = propq;
    TSRN_PROVIDER *prov = nullptr;
    method = tsrn_method_construct(d->libctx, TSRN_OP_STORE, &prov, 0, &loader_mcm, d);
    if (method != nullptr) {
        auto *l = static_cast<TSRN_STORE_LOADER *>(method);
        // The scheme may have received its number during construction, so a first fetch that began
        // with id 0 can still be cached.
        if (id == 0 && scheme != nullptr)
            id = tsrn_namemap_name_to_number(namemap, scheme);
        // Caching is skipped once a temporary store was made, because the loaders in it are not
        // meant to outlive the fetch there. A no_store loader instead gets one more reference,
        // which TSRN_STORE_LOADER_free gives back through destruct.
        if (id != 0 && d->tmp_store == nullptr)
            tsrn_method_store_cache_set(store, prov, id, propq, method, store_up_ref, destruct);
        else if (l->no_store && l->prov != nullptr)
            up_ref(method);
    }
    // A fetch with neither scheme nor number records no error, as there is nothing to name in the
    // message.
    if (method == nullptr && (scheme != nullptr || id != 0)) {
        const char *shown = scheme != nullptr ? scheme : tsrn_namemap_name_at(namemap, id, 0);
        int unsupported = !d->flag_construct_error_occurred;
        ERR_raise_data(ERR_LIB_TSRN_STORE, unsupported ? ERR_R_UNSUPPORTED : ERR_R_FETCH_FAILED,
                       "%s%s, Scheme (%s : %d), Properties (%s)",
                       unsupported ? "No store loader found. For standard store loaders you need "
                                     "at least one of the default or base providers available. "
                                     "Did you forget to load them? Info: "
                                   : "",
                       tsrn_lib_ctx_get_descriptor(d->libctx),
                       shown != nullptr ? shown : "<null>", id,
                       properties != nullptr ? properties : "<null>");
    }
    return static_cast<TSRN_STORE_LOADER *>(method);
}

}  // namespace

extern "C" {

TSRN_STORE_LOADER *TSRN_STORE_LOADER_fetch(TSRN_LIB_CTX *libctx, const char *scheme,
                                           const char *properties)
{
    FetchData d{libctx, 0, nullptr, nullptr, nullptr, 0};
    TSRN_STORE_LOADER *l = inner_loader_fetch(&d, scheme, properties);
    // This must come after the fetch has taken its reference on a no_store loader, since freeing
    // the temporary store releases what the store holds.
    tsrn_method_store_free(d.tmp_store);
    return l;
}

// Releases by origin: a loader without a provider is plain memory and is freed at once, a no_store
// provider loader loses one reference, and any other provider loader is left untouched.
void TSRN_STORE_LOADER_free(TSRN_STORE_LOADER *loader)
{
    if (loader == nullptr)
        return;
    if (loader->no_store) {
        if (loader->prov == nullptr)
            TSRN_free(loader);
        else
            destruct(loader);
    } else if (loader->prov == nullptr) {
        TSRN_free(loader);
    }
}

const TSRN_PROVIDER *TSRN_STORE_LOADER_get0_provider(const TSRN_STORE_LOADER *loader)
{
    if (loader == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return loader->prov;
}

// The string belongs to the provider's algorithm row and is valid only as long as the loader keeps
// that provider.
const char *TSRN_STORE_LOADER_get0_properties(const TSRN_STORE_LOADER *loader)
{
    if (loader == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return loader->propdef;
}

const char *TSRN_STORE_LOADER_get0_description(const TSRN_STORE_LOADER *loader)
{
    if (loader == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return loader->description;
}

// Slot 15: the permanent loader store.
void *tsrn_ctx_slot_store_loader_store_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_method_store_new(ctx);
}

void tsrn_ctx_slot_store_loader_store_free(void *obj)
{
    tsrn_method_store_free(static_cast<TSRN_METHOD_STORE *>(obj));
}

// Drops cached query results but not the loaders themselves; a context without a loader store
// counts as success.
int tsrn_store_loader_store_cache_flush(TSRN_LIB_CTX *ctx)
{
    TSRN_METHOD_STORE *store = loader_store(ctx);
    return store == nullptr ? 1 : tsrn_method_store_cache_flush_all(store);
}

// Removes what this provider put in the loader store of its own library context; no store means
// nothing to remove, hence 1.
int tsrn_store_loader_store_remove_all_provided(const TSRN_PROVIDER *prov)
{
    TSRN_METHOD_STORE *store = loader_store(tsrn_provider_get0_libctx(prov));
    return store == nullptr ? 1 : tsrn_method_store_drop_provider(store, prov);
}

}  // extern "C"
