// The generic fetch of the high-level API. A method id combines the
// algorithm's name number with the operation id; a repeated fetch is
// answered by the query cache of the context's method store, a miss runs
// method construction over the activated providers and caches the result.
// The context's default property query lives here too.
#include <string.h>

#include "internal/core.h"
#include "internal/err.h"
#include "internal/evp_fetch.h"
#include "internal/libctx.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"

namespace {

// Turns an algorithm name, an operation id and a property query into a method object. Each public
// fetch builds one of these structs on its stack; inner_evp_generic_fetch fills it and hands it to
// tsrn_method_construct, whose callbacks in evp_mcm get it back as their data argument.
// Constructed methods sit in the context's store or in a temporary one that lasts as long as the
// fetch. The default query is shared by the whole context: it is swapped under the context's write
// lock, and the method caches are flushed afterwards because their answers were chosen under the
// old query.
struct EvpMethodData {
    TSRN_LIB_CTX *libctx;
    int operation_id;
    // Zero means the name had no number when the fetch began; the lookup callback then tries names
    // again.
    int name_id;
    // Borrowed from the caller for the length of the fetch; NULL when evp_generic_do_all asks for
    // every method of an operation.
    const char *names;
    const char *propquery; // never NULL
    // Stays NULL until get_tmp_evp_method_store is called. The entry point that owns this struct
    // frees it, so the struct must start zeroed: inner_evp_generic_fetch doesn't set this field.
    TSRN_METHOD_STORE *tmp_store;
    // Separates "an implementation was found but could not be built" from "nothing matched" when
    // the fetch picks its error code.
    unsigned int flag_construct_error_occurred : 1;
    evp_method_from_algorithm_fn method_from_algorithm;
    evp_method_up_ref_fn refcnt_up_method;
    evp_method_free_fn destruct_method;
};

TSRN_METHOD_STORE *get_evp_method_store(TSRN_LIB_CTX *libctx)
{
    return static_cast<TSRN_METHOD_STORE *>(
        tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_EVP_METHOD_STORE_INDEX));
}

// Creates the store on the first call and returns the same one afterwards, so a fetch has at most
// one temporary store to free.
void *get_tmp_evp_method_store(void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    if (methdata->tmp_store == nullptr)
        methdata->tmp_store = tsrn_method_store_new(methdata->libctx);
    return methdata->tmp_store;
}

// A NULL store stands for the context's own store, here and in the other callbacks that take one.
// A lock taken here has to be paired with unreserve_evp_method_store on the same store.
int reserve_evp_method_store(void *store, void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    if (store == nullptr && (store = get_evp_method_store(methdata->libctx)) == nullptr)
        return 0;
    return tsrn_method_store_lock(static_cast<TSRN_METHOD_STORE *>(store));
}

int unreserve_evp_method_store(void *store, void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    if (store == nullptr && (store = get_evp_method_store(methdata->libctx)) == nullptr)
        return 0;
    return tsrn_method_store_unlock(static_cast<TSRN_METHOD_STORE *>(store));
}

// Number of the first name of a colon-separated list, 0 when unknown.
int first_name_number(TSRN_NAMEMAP *namemap, const char *names)
{
    if (names == nullptr)
        return 0;
    // Only the part before the first colon is looked up: for "AB:CDE" strcspn gives 2, so "AB" is
    // searched. Without a colon the length covers the whole string.
    return tsrn_namemap_name_to_number_n(namemap, names, strcspn(names, ":"));
}

void *get_evp_method_from_store(void *store, const TSRN_PROVIDER **prov, void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    int name_id = methdata->name_id;
    // The name may have been unknown when the fetch started and registered since by
    // construct_evp_method, so it is looked up again. A run without a name gets NULL here, as
    // there is no single method to return.
    if (name_id == 0) {
        TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(methdata->libctx);
        if (methdata->names == nullptr || namemap == nullptr
            || (name_id = first_name_number(namemap, methdata->names)) == 0)
            return nullptr;
    }
    // Must be built the same way as in put_evp_method_in_store, or a stored method would not be
    // found again.
    uint32_t meth_id = evp_method_id(name_id, static_cast<unsigned int>(methdata->operation_id));
    if (meth_id == 0)
        return nullptr;
    if (store == nullptr && (store = get_evp_method_store(methdata->libctx)) == nullptr)
        return nullptr;
    void *method = nullptr;
    if (!tsrn_method_store_fetch(static_cast<TSRN_METHOD_STORE *>(store),
                                 static_cast<int>(meth_id), methdata->propquery, prov, &method))
        return nullptr;
    return method;
}

int put_evp_method_in_store(void *store, void *method, const TSRN_PROVIDER *prov,
                            const char *names, const char *propdef, void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(methdata->libctx);
    if (namemap == nullptr)
        return 0;
    // The number comes from the implementation's own name list, not from methdata->name_id,
    // because one construction run can store methods of many algorithms. An unknown name gives 0,
    // which evp_method_id turns into the invalid id 0, and nothing is stored.
    int name_id = first_name_number(namemap, names);
    uint32_t meth_id = evp_method_id(name_id, static_cast<unsigned int>(methdata->operation_id));
    if (meth_id == 0)
        return 0;
    if (store == nullptr && (store = get_evp_method_store(methdata->libctx)) == nullptr)
        return 0;
    // The up-ref and free functions go in with the method, since the store handles methods as
    // untyped pointers and can't count references without them.
    return tsrn_method_store_add(static_cast<TSRN_METHOD_STORE *>(store), prov,
                                 static_cast<int>(meth_id), propdef, method,
                                 methdata->refcnt_up_method, methdata->destruct_method);
}

// Registers the algorithm's names first, because the method constructor needs their number.
// put_evp_method_in_store later finds the same number through the first name in the list.
void *construct_evp_method(const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov, int no_store,
                           void *data)
{
    auto *methdata = static_cast<EvpMethodData *>(data);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(prov));
    if (namemap == nullptr)
        return nullptr;
    int name_id = tsrn_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    if (name_id == 0)
        return nullptr;
    void *method = methdata->method_from_algorithm(name_id, algodef, prov, no_store);
    // Only a failing constructor sets the flag; a failure to register names does not. The flag
    // stays set even if another provider then succeeds, which does no harm because it is read only
    // when the fetch ends without a method.
    if (method == nullptr)
        methdata->flag_construct_error_occurred = 1;
    return method;
}

void destruct_evp_method(void *method, void *data)
{
    static_cast<EvpMethodData *>(data)->destruct_method(method);
}

// The entries are positional and must keep the order of the struct's members. The table holds no
// state; what differs between fetches travels in EvpMethodData.
const TSRN_METHOD_CONSTRUCT_CALLBACKS evp_mcm = {
    get_tmp_evp_method_store,  reserve_evp_method_store, unreserve_evp_method_store,
    get_evp_method_from_store, put_evp_method_in_store,  construct_evp_method,
    destruct_evp_method,
};

// Operations whose method types count references of temporary methods.
bool is_counted_operation(int operation_id)
{
    // Both ranges include their ends: 5 and 10 are counted, 6 and 9 are not. The answer decides
    // whether a method from the temporary store gets an extra reference before it is returned.
    return (operation_id >= 1 && operation_id <= 5) || (operation_id >= 10 && operation_id <= 15);
}

// Declared ahead because effective_query uses it before its definition below.
char *format_list(TSRN_LIB_CTX *libctx, const TSRN_PROPERTY_LIST *list);

// The query a fetch ran with: the caller's merged in front of the context's
// default query, as text. NULL when the context has no default query (the
// caller's text is then the whole story) or the merge cannot be written.
char *effective_query(TSRN_LIB_CTX *libctx, const char *properties)
{
    TSRN_GLOBAL_PROPERTIES *glob = tsrn_global_properties_get(libctx, 0);
    if (glob == nullptr || glob->list == nullptr)
        return nullptr;
    TSRN_PROPERTY_LIST *own = nullptr;
    // Parsed before the lock is taken, so the lock covers just the merge. With NULL properties,
    // own stays NULL and the default list is merged alone.
    if (properties != nullptr && (own = tsrn_parse_query(libctx, properties, 0)) == nullptr)
        return nullptr;
    TSRN_PROPERTY_LIST *merged = nullptr;
    if (tsrn_lib_ctx_write_lock(libctx)) {
        // Checked again because the test above ran without the lock, and
        // evp_set_parsed_default_properties may have replaced the list with NULL in between.
        if (glob->list != nullptr)
            merged = tsrn_property_list_merge(own, glob->list);
        tsrn_lib_ctx_unlock(libctx);
    }
    tsrn_property_list_free(own);
    // A value no implementation has cannot be written back: the mark keeps
    // the formatter's complaint off the caller's queue.
    char *text = nullptr;
    if (merged != nullptr) {
        ERR_set_mark();
        text = format_list(libctx, merged);
        ERR_pop_to_mark();
    }
    tsrn_property_list_free(merged);
    return text;
}

// The "Properties" part of a failed fetch's record: the effective query
// when a default query took part, else the caller's text.
void raise_fetch_error(TSRN_LIB_CTX *libctx, int code, const char *name, int name_id,
                       const char *properties, bool parsed)
{
    // With parsed false the caller's query has already failed to parse; parsing it again would
    // only fail a second time, so the raw text is shown.
    char *eff = parsed ? effective_query(libctx, properties) : nullptr;
    const char *shown = eff != nullptr ? eff : properties != nullptr ? properties : "<null>";
    ERR_raise_data(ERR_LIB_EVP, code, "%s, Algorithm (%s : %d), Properties (%s)",
                   tsrn_lib_ctx_get_descriptor(libctx), name != nullptr ? name : "<null>",
                   name_id, shown);
    TSRN_free(eff);
}

void *inner_evp_generic_fetch(EvpMethodData *methdata, TSRN_PROVIDER *prov, int operation_id,
                              const char *name, const char *properties,
                              evp_method_from_algorithm_fn new_method,
                              evp_method_up_ref_fn up_ref_method, evp_method_free_fn free_method)
{
    TSRN_METHOD_STORE *store = get_evp_method_store(methdata->libctx);
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(methdata->libctx);
    if (store == nullptr || namemap == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    if (operation_id <= 0) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    // NULL and "" become the same text here, so both find the same cache entry and the callbacks
    // can rely on a non-NULL propquery.
    const char *propq = properties != nullptr ? properties : "";
    int name_id = name != nullptr ? tsrn_namemap_name_to_number(namemap, name) : 0;
    void *method = nullptr;

    if (name_id != 0) {
        uint32_t meth_id = evp_method_id(name_id, static_cast<unsigned int>(operation_id));
        if (meth_id == 0) {
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        // Possible only when the name already has a number, as the number is part of the cache
        // key. A hit returns before the query is parsed.
        if (tsrn_method_store_cache_get(store, prov, static_cast<int>(meth_id), propq, &method))
            return method;
    }

    // A query that does not parse fails the fetch (the parser said why);
    // it never falls back to "no query".
    if (*propq != '\0') {
        // Parsed only to check the syntax; the list is dropped at once, and construction gets the
        // text.
        TSRN_PROPERTY_LIST *pl = tsrn_parse_query(methdata->libctx, propq, 0);
        if (pl == nullptr) {
            raise_fetch_error(methdata->libctx, ERR_R_FETCH_FAILED, name, name_id, properties,
                              false);
            return nullptr;
        }
        tsrn_property_list_free(pl);
    }

    // These fields have to be filled before tsrn_method_construct runs, because the callbacks read
    // them. libctx is already set by the entry point.
    methdata->flag_construct_error_occurred = 0;
    methdata->operation_id = operation_id;
    methdata->name_id = name_id;
    methdata->names = name;
    methdata->propquery = propq;
    methdata->method_from_algorithm = new_method;
    methdata->refcnt_up_method = up_ref_method;
    methdata->destruct_method = free_method;
    // prov goes in by address, so the code below works with whatever provider construction leaves
    // in it.
    method = tsrn_method_construct(methdata->libctx, operation_id, &prov, 0, &evp_mcm, methdata);

    if (method != nullptr) {
        // Construction registers names: a new name has a number now.
        if (name_id == 0)
            name_id = tsrn_namemap_name_to_number(namemap, name);
        if (name_id == 0) {
            ERR_raise_data(ERR_LIB_EVP, ERR_R_FETCH_FAILED, "Algorithm %s cannot be found",
                           name != nullptr ? name : "<null>");
            method = nullptr;
        } else {
            uint32_t meth_id =
                evp_method_id(name_id, static_cast<unsigned int>(operation_id));
            const TSRN_PROVIDER *tmp_prov = prov;
            void *tmp_method = nullptr;
            // Finds out where the method came from by fetching the same id and query from the
            // temporary store and comparing pointers. Only a method from elsewhere is entered in
            // the context's query cache.
            if (methdata->tmp_store != nullptr && meth_id != 0
                && tsrn_method_store_fetch(methdata->tmp_store, static_cast<int>(meth_id), propq,
                                           &tmp_prov, &tmp_method)
                && tmp_method == method) {
                // From the temporary store: the caller gets its own
                // reference, as the store goes when this fetch returns.
                if (is_counted_operation(operation_id) && !up_ref_method(method))
                    method = nullptr;
            } else if (meth_id != 0) {
                tsrn_method_store_cache_set(store, prov, static_cast<int>(meth_id), propq, method,
                                            up_ref_method, free_method);
            }
        }
    }

    // The nameless run of evp_generic_do_all has no name and number 0, so ending without a method
    // raises nothing here.
    if (method == nullptr && (name != nullptr || name_id != 0)) {
        int code = methdata->flag_construct_error_occurred ? ERR_R_FETCH_FAILED
                                                           : ERR_R_UNSUPPORTED;
        const char *shown = name;
        if (shown == nullptr)
            shown = tsrn_namemap_name_at(namemap, name_id, 0);
        raise_fetch_error(methdata->libctx, code, shown, name_id, properties, true);
    }
    return method;
}

struct DoAllData {
    int operation_id;
    void (*user_fn)(void *method, void *arg);
    void *user_arg;
};

void filter_on_operation_id(int id, void *method, void *arg)
{
    auto *d = static_cast<DoAllData *>(arg);
    // The low eight bits of a method id are the operation: id 1282 is 0x502, so 1282 & 0xFF gives
    // 2, and the name number 5 is ignored.
    if ((id & 0xFF) == d->operation_id)
        d->user_fn(method, d->user_arg);
}

// The list as text in an exactly sized allocation; "" for no list.
char *format_list(TSRN_LIB_CTX *libctx, const TSRN_PROPERTY_LIST *list)
{
    if (list == nullptr)
        return TSRN_strdup("");
    // The first pass, without a buffer, only measures; the second writes into a buffer of that
    // size. A result of 0 means failure in both passes. As a missing list gives "", a NULL return
    // always means an error.
    size_t sz = tsrn_property_list_format(libctx, list, nullptr, 0);
    if (sz == 0)
        return nullptr;
    char *buf = static_cast<char *>(TSRN_malloc(sz));
    if (buf == nullptr)
        return nullptr;
    if (tsrn_property_list_format(libctx, list, buf, sz) == 0) {
        TSRN_free(buf);
        return nullptr;
    }
    return buf;
}

// Puts propq in front of the current default query and installs the result as the new default.
int evp_default_properties_merge(TSRN_LIB_CTX *libctx, const char *propq, int loadconfig)
{
    TSRN_GLOBAL_PROPERTIES *plp = tsrn_global_properties_get(libctx, loadconfig);
    if (plp == nullptr || plp->list == nullptr)
        return 0; // not reached: the caller checked
    TSRN_PROPERTY_LIST *pl1 = tsrn_parse_query(libctx, propq, 1);
    if (pl1 == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR);
        return 0;
    }
    if (!tsrn_lib_ctx_write_lock(libctx)) {
        tsrn_property_list_free(pl1);
        return 0;
    }
    // Merged under the lock because another thread could otherwise swap and free plp->list during
    // the read. The result is a separate list, so pl1 can be freed afterwards.
    TSRN_PROPERTY_LIST *pl2 = tsrn_property_list_merge(pl1, plp->list);
    tsrn_lib_ctx_unlock(libctx);
    tsrn_property_list_free(pl1);
    if (pl2 == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // loadconfig is 0 because the lookup at the top has already applied the caller's value.
    // mirrored is 0, so this counts as a direct setting.
    if (!evp_set_parsed_default_properties(libctx, pl2, 0, 0)) {
        tsrn_property_list_free(pl2);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// Puts the name number above the low eight bits and the operation in them: name 5 with operation 2
// gives 5 * 256 + 2 = 1282. Out-of-range input gives 0, which can't be a real id because both
// parts must be nonzero.
uint32_t evp_method_id(int name_id, unsigned int operation_id)
{
    if (name_id <= 0 || name_id > TSRN_METHOD_ID_NAME_MAX || operation_id == 0
        || operation_id > TSRN_METHOD_ID_OPERATION_MAX)
        return 0;
    return (static_cast<uint32_t>(name_id) << 8) | operation_id;
}

void *evp_generic_fetch(TSRN_LIB_CTX *libctx, int operation_id, const char *name,
                        const char *properties, evp_method_from_algorithm_fn new_method,
                        evp_method_up_ref_fn up_ref_method, evp_method_free_fn free_method)
{
    // A NULL name is refused because inner_evp_generic_fetch would take it as a request without a
    // particular algorithm.
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, name != nullptr, nullptr);
    EvpMethodData methdata{};
    methdata.libctx = libctx;
    void *method = inner_evp_generic_fetch(&methdata, nullptr, operation_id, name, properties,
                                           new_method, up_ref_method, free_method);
    // Freed only after the inner fetch has returned, when a counted method from this store already
    // carries the caller's own reference.
    tsrn_method_store_free(methdata.tmp_store);
    return method;
}

void *evp_generic_fetch_from_provider(TSRN_PROVIDER *prov, int operation_id, const char *name,
                                      const char *properties,
                                      evp_method_from_algorithm_fn new_method,
                                      evp_method_up_ref_fn up_ref_method,
                                      evp_method_free_fn free_method)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, prov != nullptr && name != nullptr, nullptr);
    EvpMethodData methdata{};
    // The context comes from the provider, so the stores, names and default query used are those
    // the provider belongs to.
    methdata.libctx = tsrn_provider_get0_libctx(prov);
    void *method = inner_evp_generic_fetch(&methdata, prov, operation_id, name, properties,
                                           new_method, up_ref_method, free_method);
    tsrn_method_store_free(methdata.tmp_store);
    return method;
}

void evp_generic_do_all(TSRN_LIB_CTX *libctx, int operation_id,
                        void (*user_fn)(void *method, void *arg), void *user_arg,
                        evp_method_from_algorithm_fn new_method,
                        evp_method_up_ref_fn up_ref_method, evp_method_free_fn free_method)
{
    EvpMethodData methdata{};
    methdata.libctx = libctx;
    // Run for its side effect, which is to have the operation's methods constructed and stored;
    // the returned pointer is not used.
    inner_evp_generic_fetch(&methdata, nullptr, operation_id, nullptr, nullptr, new_method,
                            up_ref_method, free_method);
    DoAllData data{operation_id, user_fn, user_arg};
    // Both stores are walked, since construction may place methods in either. The temporary one is
    // freed only after user_fn has seen its methods.
    if (methdata.tmp_store != nullptr)
        tsrn_method_store_do_all(methdata.tmp_store, filter_on_operation_id, &data);
    tsrn_method_store_do_all(get_evp_method_store(libctx), filter_on_operation_id, &data);
    tsrn_method_store_free(methdata.tmp_store);
}

int evp_is_a_number(TSRN_PROVIDER *prov, int number, const char *legacy_name, const char *name)
{
    TSRN_LIB_CTX *libctx = prov != nullptr ? tsrn_provider_get0_libctx(prov) : nullptr;
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(libctx);
    if (namemap == nullptr || name == nullptr)
        return 0;
    // Without a provider the number argument is ignored and replaced by the number of legacy_name.
    if (prov == nullptr)
        number = legacy_name != nullptr ? tsrn_namemap_name_to_number(namemap, legacy_name) : 0;
    // The test against 0 keeps two unknown names, which both map to 0, from counting as equal.
    return number != 0 && tsrn_namemap_name_to_number(namemap, name) == number;
}

int evp_for_each_name(TSRN_PROVIDER *prov, int number, void (*fn)(const char *name, void *data),
                      void *data)
{
    TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(prov));
    if (namemap == nullptr)
        return 0;
    return tsrn_namemap_for_each_name(namemap, number, fn, data);
}

int evp_method_store_cache_flush(TSRN_LIB_CTX *libctx)
{
    TSRN_METHOD_STORE *store = get_evp_method_store(libctx);
    // A context without a method store has nothing to flush, which counts as success.
    return store != nullptr ? tsrn_method_store_cache_flush_all(store) : 1;
}

int evp_method_store_drop_provider(TSRN_PROVIDER *prov)
{
    TSRN_METHOD_STORE *store = get_evp_method_store(tsrn_provider_get0_libctx(prov));
    return store != nullptr ? tsrn_method_store_drop_provider(store, prov) : 1;
}

int evp_set_parsed_default_properties(TSRN_LIB_CTX *libctx, TSRN_PROPERTY_LIST *def_prop,
                                      int loadconfig, int mirrored)
{
    TSRN_METHOD_STORE *store = get_evp_method_store(libctx);
    TSRN_GLOBAL_PROPERTIES *plp = tsrn_global_properties_get(libctx, loadconfig);
    if (store == nullptr || plp == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A direct setting marks the context; from then on a mirrored one is turned away with 0 and no
    // error record, so it can't overwrite the direct choice.
    if (!mirrored) {
        tsrn_global_properties_set_unmirrored(libctx);
    } else if (tsrn_global_properties_unmirrored(libctx)) {
        return 0;
    }
    // The text is made before the swap, so a formatting failure leaves the current default in
    // place. A NULL list gives "", which tells the providers that no default query is set.
    char *propstr = format_list(libctx, def_prop);
    if (propstr == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    tsrn_provider_default_props_update(libctx, propstr);
    TSRN_free(propstr);

    if (!tsrn_lib_ctx_write_lock(libctx))
        return 0;
    // Only the pointer changes under the lock; the old list is freed after the unlock, when
    // readers that take the lock can no longer reach it.
    TSRN_PROPERTY_LIST *old = plp->list;
    plp->list = def_prop;
    tsrn_lib_ctx_unlock(libctx);
    tsrn_property_list_free(old);

    // Cached methods were selected under the previous default query, so the method, decoder and
    // encoder caches are emptied once the new list is in place.
    int ret = tsrn_method_store_cache_flush_all(store);
    tsrn_decoder_cache_flush(libctx);
    tsrn_encoder_cache_flush(libctx);
    return ret;
}

int evp_set_default_properties_int(TSRN_LIB_CTX *libctx, const char *propq, int loadconfig,
                                   int mirrored)
{
    TSRN_PROPERTY_LIST *pl = nullptr;
    // A NULL propq skips the parser and leaves pl NULL, which clears the default query.
    if (propq != nullptr && (pl = tsrn_parse_query(libctx, propq, 1)) == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR);
        return 0;
    }
    if (!evp_set_parsed_default_properties(libctx, pl, loadconfig, mirrored)) {
        tsrn_property_list_free(pl);
        return 0;
    }
    return 1;
}

int evp_default_properties_set_fips(TSRN_LIB_CTX *libctx, int enable, int loadconfig)
{
    const char *query = enable != 0 ? "fips=yes" : "-fips";
    TSRN_GLOBAL_PROPERTIES *plp = tsrn_global_properties_get(libctx, loadconfig);
    // An existing default query is merged with, so its other properties are not simply thrown
    // away; without one, the fips clause becomes the whole default.
    if (plp != nullptr && plp->list != nullptr)
        return evp_default_properties_merge(libctx, query, loadconfig);
    return evp_set_default_properties_int(libctx, query, loadconfig, 0);
}

// Returns newly allocated text that the caller must free: "" when there is no default query, NULL
// on failure.
char *evp_get_global_properties_str(TSRN_LIB_CTX *libctx, int loadconfig)
{
    TSRN_GLOBAL_PROPERTIES *plp = tsrn_global_properties_get(libctx, loadconfig);
    if (plp == nullptr)
        return TSRN_strdup("");
    if (!tsrn_lib_ctx_write_lock(libctx))
        return nullptr;
    // Formatted while the lock is held, because a concurrent setter frees the list it replaces.
    char *propstr = format_list(libctx, plp->list);
    tsrn_lib_ctx_unlock(libctx);
    if (propstr == nullptr)
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
    return propstr;
}

}  // extern "C"
