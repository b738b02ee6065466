// What decoder and encoder methods share: building the common fields from
// a provider's row, reference counts, the fetch through method
// construction with a per-context store and query cache, enumeration, and
// the store services the provider core calls.
#include <string.h>

#include <atomic>

#include "codec_local.h"
#include "internal/core.h"
#include "internal/libctx.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "internal/refcount.h"

namespace {

// Fetches and enumerates decoder and encoder methods, with a CodecKind supplying what differs
// between the two. A fetch first asks the query cache of the permanent store; on a miss it runs
// method construction, which calls back through codec_mcm to build methods from provider rows,
// store them and look up the wanted one. A FetchData record on the caller's stack carries the
// query through these callbacks and brings back the temporary store and the error flag. Methods
// are reference counted, and the stores hold them through tsrn_codec_method_store_up_ref and
// tsrn_codec_method_destruct.
struct FetchData {
    const CodecKind *kind;
    TSRN_LIB_CTX *libctx;
    int id;
    const char *names;
    const char *propquery;
    // Null unless construction asked for a store of its own; the function that set up this record
    // frees it.
    TSRN_METHOD_STORE *tmp_store;
    unsigned int flag_construct_error_occurred : 1;
};

TSRN_METHOD_STORE *get_store(TSRN_LIB_CTX *libctx, int index)
{
    return static_cast<TSRN_METHOD_STORE *>(tsrn_lib_ctx_get_data(libctx, index));
}

// Looks up only the name before the first colon: of "RSA:rsaEncryption", the first 3 characters.
// The names of a row share one number, so the first can stand for all. A null list gives 0.
int first_name_number(TSRN_NAMEMAP *namemap, const char *names)
{
    if (names == nullptr || namemap == nullptr)
        return 0;
    return tsrn_namemap_name_to_number_n(namemap, names, strcspn(names, ":"));
}

void *get_tmp_store(void *data)
{
    auto *d = static_cast<FetchData *>(data);
    if (d->tmp_store == nullptr)
        d->tmp_store = tsrn_method_store_new(d->libctx);
    return d->tmp_store;
}

TSRN_METHOD_STORE *store_or_permanent(void *store, FetchData *d)
{
    return store != nullptr ? static_cast<TSRN_METHOD_STORE *>(store)
                            : get_store(d->libctx, d->kind->store_index);
}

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

void *get_from_store(void *store, const TSRN_PROVIDER **prov, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    int id = d->id;
    // The number is missing if the name was unknown when the fetch began, and construction may
    // have added it since. An enumeration has no name, so it stops here with null.
    if (id == 0 && (id = first_name_number(tsrn_namemap_for_ctx(d->libctx), d->names)) == 0)
        return nullptr;
    TSRN_METHOD_STORE *s = store_or_permanent(store, d);
    void *method = nullptr;
    if (s == nullptr || !tsrn_method_store_fetch(s, id, d->propquery, prov, &method))
        return nullptr;
    return method;
}

int put_in_store(void *store, void *method, const TSRN_PROVIDER *prov, const char *names,
                 const char *propdef, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    int id = first_name_number(tsrn_namemap_for_ctx(d->libctx), names);
    TSRN_METHOD_STORE *s = store_or_permanent(store, d);
    if (id == 0 || s == nullptr)
        return 0;
    // The store is given both reference callbacks, so that it manages its own hold on the method.
    return tsrn_method_store_add(s, prov, id, propdef, method, tsrn_codec_method_store_up_ref,
                                 tsrn_codec_method_destruct);
}

void *construct(const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov, int no_store, void *data)
{
    auto *d = static_cast<FetchData *>(data);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(prov));
    // All names in the row, separated by colons, are entered under one number, which becomes the
    // method's id.
    int id = namemap == nullptr ? 0
                                : tsrn_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    void *method = id == 0 ? nullptr : d->kind->from_algorithm(id, algodef, prov, no_store);
    // Remembered so that inner_fetch can tell a method that failed to build from an algorithm that
    // was not found.
    if (method == nullptr)
        d->flag_construct_error_occurred = 1;
    return method;
}

void destruct(void *method, void *)
{
    tsrn_codec_method_destruct(method);
}

const TSRN_METHOD_CONSTRUCT_CALLBACKS codec_mcm = {
    get_tmp_store, reserve_store, unreserve_store, get_from_store,
    put_in_store,  construct,     destruct,
};

void *inner_fetch(FetchData *d, const char *name, const char *properties)
{
    TSRN_METHOD_STORE *store = get_store(d->libctx, d->kind->store_index);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(d->libctx);
    if (store == nullptr || namemap == nullptr) {
        ERR_raise(d->kind->lib, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    const char *propq = properties != nullptr ? properties : "";
    int id = name != nullptr ? tsrn_namemap_name_to_number(namemap, name) : 0;
    void *method = nullptr;
    if (id != 0 && tsrn_method_store_cache_get(store, nullptr, id, propq, &method))
        return method;

    d->flag_construct_error_occurred = 0;
    d->id = id;
    d->names = name;
    d->propquery = propq;
    TSRN_PROVIDER *prov = nullptr;
    method = tsrn_method_construct(d->libctx, d->kind->operation_id, &prov, 0, &codec_mcm, d);
    if (method != nullptr) {
        // The first fetch of a name can begin with number 0 and have it assigned during
        // construction; the cache entry needs that number.
        if (id == 0 && name != nullptr)
            id = tsrn_namemap_name_to_number(namemap, name);
        // Once a temporary store has been made, the result is kept out of the permanent store's
        // query cache, which would hold it beyond this fetch.
        if (id != 0 && d->tmp_store == nullptr)
            tsrn_method_store_cache_set(store, prov, id, propq, method,
                                        tsrn_codec_method_store_up_ref,
                                        tsrn_codec_method_destruct);
        else
            d->kind->up_ref(method);
    }
    // An enumeration also ends without a method here, but it gave no name and so raises no error.
    if (method == nullptr && (name != nullptr || id != 0)) {
        const char *shown = name != nullptr ? name : tsrn_namemap_name_at(namemap, id, 0);
        ERR_raise_data(d->kind->lib,
                       d->flag_construct_error_occurred ? ERR_R_FETCH_FAILED : ERR_R_UNSUPPORTED,
                       "%s, Name (%s : %d), Properties (%s)",
                       tsrn_lib_ctx_get_descriptor(d->libctx),
                       shown != nullptr ? shown : "<null>", id,
                       properties != nullptr ? properties : "<null>");
    }
    return method;
}

struct DoAllData {
    void (*fn)(void *method, void *arg);
    void *arg;
};

void do_one(int, void *method, void *arg)
{
    auto *d = static_cast<DoAllData *>(arg);
    d->fn(method, d->arg);
}

}  // namespace

// The size is that of the whole decoder or encoder record, which must begin with a CodecMethod.
// Zeroing it leaves the function slots null, and the loop below relies on that to spot a slot
// already filled.
CodecMethod *tsrn_codec_method_build(size_t size, const CodecSlot *slots, size_t nslots,
                                     bool (*valid)(const void *method), int lib, int id,
                                     const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                                     int no_store)
{
    auto *m = static_cast<CodecMethod *>(TSRN_zalloc(size));
    if (m == nullptr)
        return nullptr;
    m->refcnt = 1;
    m->id = id;
    m->no_store = no_store;
    // Kept by pointer and not released with the method, so the row must outlive it.
    m->algodef = algodef;
    if ((m->name = tsrn_algorithm_first_name(algodef)) == nullptr
        || (m->parsed_propdef = tsrn_parse_property(tsrn_provider_get0_libctx(prov),
                                                    algodef->property_definition))
               == nullptr) {
        TSRN_free(m->name);
        TSRN_free(m);
        return nullptr;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(m);
    for (const TSRN_DISPATCH_ENTRY *f = algodef->implementation;
         f != nullptr && f->function_id != 0; f++) {
        for (size_t i = 0; i < nslots; i++) {
            if (slots[i].function_id != f->function_id)
                continue;
            auto *slot = reinterpret_cast<TSRN_FUNC_PTR *>(bytes + slots[i].offset);
            if (*slot == nullptr)
                *slot = f->function;
            break;
        }
    }
    // Checked only after the whole dispatch table has been read, since its entries may come in any
    // order.
    if (!valid(m)) {
        ERR_raise(lib, ERR_R_INVALID_PROVIDER_FUNCTIONS);
        tsrn_codec_method_destruct(m);
        return nullptr;
    }
    if (prov != nullptr && !tsrn_provider_up_ref(prov)) {
        tsrn_codec_method_destruct(m);
        return nullptr;
    }
    // Set only after the reference has been taken. On the failures above prov is still null, so
    // the destructor does not give back a reference that was never held.
    m->prov = prov;
    return m;
}

const TSRN_PROVIDER *tsrn_codec_get0_provider(const CodecMethod *m, int lib)
{
    if (m == nullptr) {
        ERR_raise(lib, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return m->prov;
}

const char *tsrn_codec_get0_properties(const CodecMethod *m, int lib)
{
    if (m == nullptr) {
        ERR_raise(lib, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return m->algodef->property_definition;
}

const TSRN_PROPERTY_LIST *tsrn_codec_parsed_properties(const CodecMethod *m, int lib)
{
    if (m == nullptr) {
        ERR_raise(lib, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return m->parsed_propdef;
}

int tsrn_codec_method_store_up_ref(void *method)
{
    tsrn_ref_up(&static_cast<CodecMethod *>(method)->refcnt);
    return 1;
}

// Drops one reference and, with the last, frees the name, the parsed properties and the hold on
// the provider before the record itself.
void tsrn_codec_method_destruct(void *method)
{
    auto *m = static_cast<CodecMethod *>(method);
    if (m == nullptr || tsrn_ref_down(&m->refcnt) > 0)
        return;
    TSRN_free(m->name);
    tsrn_property_list_free(m->parsed_propdef);
    tsrn_provider_free(m->prov);
    TSRN_free(m);
}

void *tsrn_codec_fetch(const CodecKind *kind, TSRN_LIB_CTX *libctx, const char *name,
                       const char *properties)
{
    FetchData d{kind, libctx, 0, nullptr, nullptr, nullptr, 0};
    void *method = inner_fetch(&d, name, properties);
    tsrn_method_store_free(d.tmp_store);
    return method;
}

// Runs construction without a name so that the stores are filled, and ignores its result. The
// temporary store is visited first and freed after both walks, so fn must take its own reference
// to a method it wants to keep.
void tsrn_codec_do_all_provided(const CodecKind *kind, TSRN_LIB_CTX *libctx,
                                void (*fn)(void *method, void *arg), void *arg)
{
    FetchData d{kind, libctx, 0, nullptr, nullptr, nullptr, 0};
    (void)inner_fetch(&d, nullptr, nullptr);
    DoAllData all{fn, arg};
    if (d.tmp_store != nullptr)
        tsrn_method_store_do_all(d.tmp_store, do_one, &all);
    TSRN_METHOD_STORE *store = get_store(libctx, kind->store_index);
    if (store != nullptr)
        tsrn_method_store_do_all(store, do_one, &all);
    tsrn_method_store_free(d.tmp_store);
}

// Compares numbers rather than strings, so an alias from the method's row matches as well. A
// method without a provider has no name map to ask and matches nothing.
int tsrn_codec_is_a(const CodecMethod *m, const char *name)
{
    if (m->prov == nullptr)
        return 0;
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(m->prov));
    int id = namemap == nullptr ? 0 : tsrn_namemap_name_to_number(namemap, name);
    return id != 0 && id == m->id;
}

int tsrn_codec_is_a_cached(const CodecMethod *m, const char *name, int *id_cache)
{
    if (name == nullptr || m->prov == nullptr)
        return 0;
    // A positive entry is final and skips the name map, so one cache slot must serve a single name
    // within a single library context.
    if (*id_cache > 0)
        return *id_cache == m->id;
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(m->prov));
    if (namemap == nullptr)
        return 0;
    // An unknown name is kept as -(names added + 1), read before the lookup
    // so that a name added meanwhile is looked up again.
    const int added = static_cast<int>(tsrn_namemap_names_added(namemap) & 0x3fffffff);
    // With 41 names added, an unknown name is stored as -42 and rejected without a lookup until a
    // 42nd name makes the expected value -43. The extra 1 keeps a count of 0 apart from the 0 that
    // means not looked up.
    if (*id_cache == -(added + 1))
        return 0;
    const int id = tsrn_namemap_name_to_number(namemap, name);
    *id_cache = id > 0 ? id : -(added + 1);
    return id > 0 && id == m->id;
}

int tsrn_codec_store_cache_flush(TSRN_LIB_CTX *libctx, int store_index)
{
    TSRN_METHOD_STORE *store = get_store(libctx, store_index);
    // Without a store there is nothing to flush, which counts as success.
    return store == nullptr ? 1 : tsrn_method_store_cache_flush_all(store);
}

int tsrn_codec_store_remove_all_provided(const TSRN_PROVIDER *prov, int store_index)
{
    TSRN_METHOD_STORE *store =
        get_store(tsrn_provider_get0_libctx(prov), store_index);
    return store == nullptr ? 1 : tsrn_method_store_drop_provider(store, prov);
}

extern "C" {

// Slots 10 and 11: the permanent method stores.
void *tsrn_ctx_slot_encoder_store_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_method_store_new(ctx);
}

void tsrn_ctx_slot_encoder_store_free(void *obj)
{
    // The set-up cache is identified by the store's address, so it is dropped before the store is
    // released.
    tsrn_encoder_cache_drop(obj);  // the key-encoder set-ups found through it
    tsrn_method_store_free(static_cast<TSRN_METHOD_STORE *>(obj));
}

void *tsrn_ctx_slot_decoder_store_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_method_store_new(ctx);
}

// Unlike the encoder slot, this one has no set-up cache to drop first.
void tsrn_ctx_slot_decoder_store_free(void *obj)
{
    tsrn_method_store_free(static_cast<TSRN_METHOD_STORE *>(obj));
}

int tsrn_encoder_store_cache_flush(TSRN_LIB_CTX *ctx)
{
    return tsrn_codec_store_cache_flush(ctx, TSRN_LIB_CTX_ENCODER_STORE_INDEX);
}

int tsrn_encoder_store_remove_all_provided(const TSRN_PROVIDER *prov)
{
    return tsrn_codec_store_remove_all_provided(prov, TSRN_LIB_CTX_ENCODER_STORE_INDEX);
}

int tsrn_decoder_store_cache_flush(TSRN_LIB_CTX *ctx)
{
    return tsrn_codec_store_cache_flush(ctx, TSRN_LIB_CTX_DECODER_STORE_INDEX);
}

int tsrn_decoder_store_remove_all_provided(const TSRN_PROVIDER *prov)
{
    return tsrn_codec_store_remove_all_provided(prov, TSRN_LIB_CTX_DECODER_STORE_INDEX);
}

}  // extern "C"
