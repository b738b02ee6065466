// Key managers fetched from providers: the method record, the acceptance
// rules of its constructor and the thin forwarders through which the rest
// of the library calls a key manager's functions.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "internal/refcount.h"

namespace {

// Stores a dispatch function in its slot unless the slot is taken, so the first entry for a
// function id wins. The table keeps functions under one generic type, and the cast trusts the id
// to name the right signature: a slot paired with the wrong id would compile and fail at the call.
template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    if (slot == nullptr)
        slot = reinterpret_cast<Fn *>(e->function);
}

// Carries the result of find_legacy_type through the name iteration; 0 means not found yet.
struct LegacyTypeArg {
    int type;
};

// Called for the names of an algorithm in turn. The first name that maps to a nonzero legacy type
// decides, and later names are ignored.
void find_legacy_type(const char *name, void *arg)
{
    auto *a = static_cast<LegacyTypeArg *>(arg);
    if (a->type == 0)
        a->type = evp_pkey_name_to_type(name);
}

// Builds a key manager from a provider's algorithm row, passed as constructor to the generic fetch
// functions. It collects the dispatch functions, rejects incomplete sets and then takes a
// reference on the provider. The new object starts with one reference, which belongs to the
// receiver; null is returned on failure.
void *keymgmt_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store)
{
    auto *m = static_cast<EVP_KEYMGMT *>(TSRN_zalloc(sizeof(EVP_KEYMGMT)));
    if (m == nullptr)
        return nullptr;
    m->refcount = 1;
    m->uncached = no_store != 0;
    m->name_id = name_id;
    const char *names = algodef->algorithm_names;
    // The name list is separated by colons, and the first name becomes the type name: from
    // RSA:rsaEncryption the copy is RSA.
    m->type_name = TSRN_strndup(names, strcspn(names, ":"));
    if (m->type_name == nullptr) {
        TSRN_free(m);
        return nullptr;
    }
    // Not copied, so the provider's string must live as long as this object; the provider
    // reference taken below serves that end.
    m->description = algodef->algorithm_description;

    // Each counter tracks a group of functions that are useful only together. A finished group
    // counts 0 when absent or 2 when complete, and 1 reveals a missing partner.
    int getp = 0, setp = 0, gensetp = 0, gengetp = 0, importfns = 0, exportfns = 0;
    // The table ends at function id 0. Ids unknown to the switch are skipped, so a provider may
    // offer more functions than are used here.
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_KEYMGMT_NEW: fill(m->new_fn, e); break;
        case TSRN_FUNC_KEYMGMT_NEW_EX: fill(m->new_ex, e); break;
        case TSRN_FUNC_KEYMGMT_FREE: fill(m->free, e); break;
        case TSRN_FUNC_KEYMGMT_GEN_INIT: fill(m->gen_init, e); break;
        case TSRN_FUNC_KEYMGMT_GEN_SET_TEMPLATE: fill(m->gen_set_template, e); break;
        case TSRN_FUNC_KEYMGMT_GEN: fill(m->gen, e); break;
        case TSRN_FUNC_KEYMGMT_GEN_CLEANUP: fill(m->gen_cleanup, e); break;
        case TSRN_FUNC_KEYMGMT_LOAD: fill(m->load, e); break;
        case TSRN_FUNC_KEYMGMT_QUERY_OPERATION_NAME: fill(m->query_operation_name, e); break;
        case TSRN_FUNC_KEYMGMT_HAS: fill(m->has, e); break;
        case TSRN_FUNC_KEYMGMT_VALIDATE: fill(m->validate, e); break;
        case TSRN_FUNC_KEYMGMT_MATCH: fill(m->match, e); break;
        case TSRN_FUNC_KEYMGMT_DUP: fill(m->dup, e); break;
        case TSRN_FUNC_KEYMGMT_GET_PARAMS:
            // Counting happens just when the slot is empty; otherwise a repeated entry would raise
            // the counter to 2 and hide a missing partner.
            if (m->get_params == nullptr) {
                getp++;
                fill(m->get_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS:
            if (m->gettable_params == nullptr) {
                getp++;
                fill(m->gettable_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_SET_PARAMS:
            if (m->set_params == nullptr) {
                setp++;
                fill(m->set_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS:
            if (m->settable_params == nullptr) {
                setp++;
                fill(m->settable_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS:
            if (m->gen_set_params == nullptr) {
                gensetp++;
                fill(m->gen_set_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS:
            if (m->gen_settable_params == nullptr) {
                gensetp++;
                fill(m->gen_settable_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_GEN_GET_PARAMS:
            if (m->gen_get_params == nullptr) {
                gengetp++;
                fill(m->gen_get_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_GEN_GETTABLE_PARAMS:
            if (m->gen_gettable_params == nullptr) {
                gengetp++;
                fill(m->gen_gettable_params, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_IMPORT:
            if (m->import == nullptr) {
                importfns++;
                fill(m->import, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_IMPORT_TYPES:
            if (m->import_types == nullptr) {
                // Both variants of the type query share one count. Import with both variants gives
                // 1 + 1 + 0 = 2 and passes, while the two variants without import give 1 and are
                // rejected.
                if (m->import_types_ex == nullptr)
                    importfns++;
                fill(m->import_types, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_IMPORT_TYPES_EX:
            if (m->import_types_ex == nullptr) {
                if (m->import_types == nullptr)
                    importfns++;
                m->import_types_ex = e->function;
            }
            break;
        case TSRN_FUNC_KEYMGMT_EXPORT:
            if (m->export_fn == nullptr) {
                exportfns++;
                fill(m->export_fn, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_EXPORT_TYPES:
            if (m->export_types == nullptr) {
                // Same shared count as for import: whichever variant comes first is counted, and
                // the second adds nothing.
                if (m->export_types_ex == nullptr)
                    exportfns++;
                fill(m->export_types, e);
            }
            break;
        case TSRN_FUNC_KEYMGMT_EXPORT_TYPES_EX:
            if (m->export_types_ex == nullptr) {
                if (m->export_types == nullptr)
                    exportfns++;
                m->export_types_ex = e->function;
            }
            break;
        default: break;
        }
    }
    // A key manager needs some way to obtain key data, be it an empty object, generation or
    // loading by reference.
    bool makes_keys = m->new_fn != nullptr || m->new_ex != nullptr || m->gen != nullptr
                      || m->load != nullptr;
    // Functions that are called later without a null test, such as free and has, must be present
    // here. Generation also needs its setup and cleanup functions, since gen works on a context
    // that gen_init creates and gen_cleanup releases.
    if (m->free == nullptr || !makes_keys || m->has == nullptr || getp == 1 || setp == 1
        || gensetp == 1 || gengetp == 1 || importfns == 1 || exportfns == 1
        || (m->gen != nullptr && (m->gen_init == nullptr || m->gen_cleanup == nullptr))) {
        TSRN_free(m->type_name);
        TSRN_free(m);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    // The provider reference comes after the checks, so the error paths above need not give it
    // back. It keeps the provider's functions and strings available while this object exists.
    if (prov == nullptr || tsrn_provider_up_ref(prov) <= 0) {
        TSRN_free(m->type_name);
        TSRN_free(m);
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return nullptr;
    }
    m->prov = prov;
    LegacyTypeArg lt{0};
    // Runs through the names registered under name_id, so an alias can supply the legacy type even
    // if the first name has none.
    evp_for_each_name(prov, name_id, find_legacy_type, &lt);
    m->legacy_alg = lt.type;
    return m;
}

// Reference callback for the generic fetch code, which handles methods as untyped pointers. It
// raises the count directly and reports success.
int keymgmt_store_up_ref(void *m)
{
    tsrn_ref_up(&static_cast<EVP_KEYMGMT *>(m)->refcount);
    return 1;
}

// Counterpart of keymgmt_store_up_ref for giving a reference back; null is ignored.
void keymgmt_store_free(void *m)
{
    if (m != nullptr)
        tsrn_evp::method_drop(static_cast<EVP_KEYMGMT *>(m));
}

// The provider's own context, which its constructors expect as first argument.
void *provctx(const EVP_KEYMGMT *k)
{
    return tsrn_provider_get0_provctx(k->prov);
}

// Packs the caller's typed callback with its argument, because the generic iteration passes on
// just one untyped pointer.
struct DoAllArg {
    void (*fn)(EVP_KEYMGMT *, void *);
    void *arg;
};

void do_one(void *method, void *arg)
{
    auto *d = static_cast<DoAllArg *>(arg);
    d->fn(static_cast<EVP_KEYMGMT *>(method), d->arg);
}

}  // namespace

extern "C" {

// Looks up a key manager by name and property query. The generic code is given the constructor and
// the two reference callbacks; the caller releases the result with EVP_KEYMGMT_free.
EVP_KEYMGMT *EVP_KEYMGMT_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_KEYMGMT *>(evp_generic_fetch(ctx, TSRN_OP_KEYMGMT, algorithm,
                                                        properties, keymgmt_from_algorithm,
                                                        keymgmt_store_up_ref,
                                                        keymgmt_store_free));
}

// Like EVP_KEYMGMT_fetch, but the search is confined to the given provider.
EVP_KEYMGMT *evp_keymgmt_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                             const char *properties)
{
    return static_cast<EVP_KEYMGMT *>(
        evp_generic_fetch_from_provider(prov, TSRN_OP_KEYMGMT, name, properties,
                                        keymgmt_from_algorithm, keymgmt_store_up_ref,
                                        keymgmt_store_free));
}

void EVP_KEYMGMT_do_all_provided(TSRN_LIB_CTX *libctx, void (*fn)(EVP_KEYMGMT *, void *),
                                 void *arg)
{
    // Living on the stack is enough, since the argument is needed just for the duration of the
    // iteration.
    DoAllArg d{fn, arg};
    evp_generic_do_all(libctx, TSRN_OP_KEYMGMT, do_one, &d, keymgmt_from_algorithm,
                       keymgmt_store_up_ref, keymgmt_store_free);
}

int EVP_KEYMGMT_up_ref(EVP_KEYMGMT *keymgmt)
{
    return tsrn_evp::method_up_ref(keymgmt);
}

void EVP_KEYMGMT_free(EVP_KEYMGMT *keymgmt)
{
    tsrn_evp::method_free(keymgmt);
}

// Compares by name number within the provider's name map, so an alias of the algorithm matches
// too. A null key manager is of no type and gives 0.
int EVP_KEYMGMT_is_a(const EVP_KEYMGMT *keymgmt, const char *name)
{
    if (keymgmt == nullptr)
        return 0;
    return evp_is_a_number(keymgmt->prov, keymgmt->name_id, nullptr, name);
}

const char *EVP_KEYMGMT_get0_name(const EVP_KEYMGMT *keymgmt)
{
    return keymgmt == nullptr ? nullptr : keymgmt->type_name;
}

const char *EVP_KEYMGMT_get0_description(const EVP_KEYMGMT *keymgmt)
{
    return keymgmt == nullptr ? nullptr : keymgmt->description;
}

const TSRN_PROVIDER *EVP_KEYMGMT_get0_provider(const EVP_KEYMGMT *keymgmt)
{
    return keymgmt == nullptr ? nullptr : keymgmt->prov;
}

int EVP_KEYMGMT_names_do_all(const EVP_KEYMGMT *keymgmt, void (*fn)(const char *, void *),
                             void *data)
{
    if (keymgmt == nullptr)
        return 0;
    // Without a provider there is no name map to walk; this counts as success and fn is not
    // called.
    if (keymgmt->prov == nullptr)
        return 1;
    return evp_for_each_name(keymgmt->prov, keymgmt->name_id, fn, data);
}

// Returns 0 when none of the algorithm's names has a legacy type.
int evp_keymgmt_get_legacy_type(const EVP_KEYMGMT *keymgmt)
{
    return keymgmt->legacy_alg;
}

// Creates empty key data and prefers the constructor that accepts params. With the plain
// constructor params are ignored. Null is also the answer of a key manager that can just generate
// or load keys.
void *evp_keymgmt_new_data(const EVP_KEYMGMT *keymgmt, const TSRN_PARAM params[])
{
    if (keymgmt->new_ex != nullptr)
        return keymgmt->new_ex(provctx(keymgmt), params);
    if (keymgmt->new_fn != nullptr)
        return keymgmt->new_fn(provctx(keymgmt));
    return nullptr;
}

// Key data must go back to the key manager that made it. The function is called without a test
// because the constructor rejects key managers that lack it.
void evp_keymgmt_free_data(const EVP_KEYMGMT *keymgmt, void *keydata)
{
    keymgmt->free(keydata);
}

// A missing function counts as success with params untouched, so callers must preset their
// variables or test which parameters were set.
int evp_keymgmt_get_params(const EVP_KEYMGMT *keymgmt, void *keydata, TSRN_PARAM params[])
{
    if (keymgmt->get_params == nullptr)
        return 1;
    return keymgmt->get_params(keydata, params);
}

int evp_keymgmt_set_params(const EVP_KEYMGMT *keymgmt, void *keydata, const TSRN_PARAM params[])
{
    if (keymgmt->set_params == nullptr)
        return 1;
    return keymgmt->set_params(keydata, params);
}

// Starts a generation and returns its context, which is passed to gen and the gen parameter
// functions and must finally go to evp_keymgmt_gen_cleanup. Null means failure or no support for
// generation.
void *evp_keymgmt_gen_init(const EVP_KEYMGMT *keymgmt, int selection, const TSRN_PARAM params[])
{
    if (keymgmt->gen_init == nullptr)
        return nullptr;
    return keymgmt->gen_init(provctx(keymgmt), selection, params);
}

int evp_keymgmt_gen_set_template(const EVP_KEYMGMT *keymgmt, void *genctx, void *templ)
{
    // A template is optional, so a key manager that takes none reports success and the template is
    // ignored.
    if (keymgmt->gen_set_template == nullptr)
        return 1;
    return keymgmt->gen_set_template(genctx, templ);
}

int evp_keymgmt_gen_get_params(const EVP_KEYMGMT *keymgmt, void *genctx, TSRN_PARAM params[])
{
    if (keymgmt->gen_get_params == nullptr)
        return 0;
    return keymgmt->gen_get_params(genctx, params);
}

int evp_keymgmt_gen_set_params(const EVP_KEYMGMT *keymgmt, void *genctx,
                               const TSRN_PARAM params[])
{
    // Unlike evp_keymgmt_set_params, a missing function is a failure here, so generation settings
    // are not dropped silently.
    if (keymgmt->gen_set_params == nullptr)
        return 0;
    return keymgmt->gen_set_params(genctx, params);
}

// Runs the generation and makes sure that a failure leaves an error in the queue. The key data
// returned belongs to the caller; genctx is not released.
void *evp_keymgmt_gen(const EVP_KEYMGMT *keymgmt, void *genctx, TSRN_CALLBACK *cb, void *cbarg)
{
    const char *desc = keymgmt->description != nullptr ? keymgmt->description : "";
    if (keymgmt->gen == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_KEYMGMT_NOT_SUPPORTED, "%s key generation:%s",
                       keymgmt->type_name, desc);
        return nullptr;
    }
    // The mark separates errors raised by the provider from older ones in the queue.
    ERR_set_mark();
    void *ret = keymgmt->gen(genctx, cb, cbarg);
    // The general error is added just when the provider reported none, so that a more precise
    // reason is not buried under it.
    if (ret == nullptr && ERR_count_since_mark() == 0)
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_KEYMGMT_FAILURE, "%s key generation:%s",
                       keymgmt->type_name, desc);
    // Removes the mark but keeps the errors; a mark left behind would upset callers that set marks
    // of their own.
    ERR_clear_last_mark();
    return ret;
}

void evp_keymgmt_gen_cleanup(const EVP_KEYMGMT *keymgmt, void *genctx)
{
    if (keymgmt->gen_cleanup != nullptr)
        keymgmt->gen_cleanup(genctx);
}

int evp_keymgmt_has_load(const EVP_KEYMGMT *keymgmt)
{
    return keymgmt != nullptr && keymgmt->load != nullptr;
}

void *evp_keymgmt_load(const EVP_KEYMGMT *keymgmt, const void *objref, size_t objref_sz)
{
    // The tested call also covers a null key manager, which gives null like one without a load
    // function.
    if (evp_keymgmt_has_load(keymgmt))
        return keymgmt->load(objref, objref_sz);
    return nullptr;
}

int evp_keymgmt_has(const EVP_KEYMGMT *keymgmt, void *keydata, int selection)
{
    return keymgmt->has(keydata, selection);
}

int evp_keymgmt_validate(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, int checktype)
{
    // Without a validation function the key counts as valid, so 1 does not prove that a check took
    // place.
    if (keymgmt->validate == nullptr)
        return 1;
    return keymgmt->validate(keydata, selection, checktype);
}

int evp_keymgmt_match(const EVP_KEYMGMT *keymgmt, const void *keydata1, const void *keydata2,
                      int selection)
{
    // Without a match function the keys count as different. A caller that must tell this from a
    // real mismatch has to test match beforehand, as evp_keymgmt_util_match does on its export
    // paths.
    if (keymgmt->match == nullptr)
        return 0;
    return keymgmt->match(keydata1, keydata2, selection);
}

int evp_keymgmt_import_data(const EVP_KEYMGMT *keymgmt, void *keydata, int selection,
                            const TSRN_PARAM params[])
{
    // Import cannot be skipped like a parameter query: reporting success would leave the caller
    // with empty key data.
    if (keymgmt->import == nullptr)
        return 0;
    return keymgmt->import(keydata, selection, params);
}

// Hands the selected parts of the key to param_cb as parameters, with cbarg passed through. The
// transfer code uses evp_keymgmt_util_try_import as that callback, which joins export and import
// in a single call.
int evp_keymgmt_export_data(const EVP_KEYMGMT *keymgmt, void *keydata, int selection,
                            TSRN_CALLBACK *param_cb, void *cbarg)
{
    if (keymgmt->export_fn == nullptr)
        return 0;
    return keymgmt->export_fn(keydata, selection, param_cb, cbarg);
}

void *evp_keymgmt_dup_data(const EVP_KEYMGMT *keymgmt, const void *keydata, int selection)
{
    // Null covers both a missing function and a failed copy; evp_keymgmt_util_copy tests dup first
    // and takes the export path when it is absent.
    if (keymgmt->dup == nullptr)
        return nullptr;
    return keymgmt->dup(keydata, selection);
}

}  // extern "C"
