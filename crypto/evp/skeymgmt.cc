// Symmetric key managers fetched from providers, and the opaque symmetric
// keys whose material they hold.
#include <string.h>

#include "crypto/evp.h"
#include "method_ctx.h"
#include "internal/evp_fetch.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "internal/refcount.h"
#include "tessarn/core_names.h"

// Builds symmetric key managers out of provider dispatch tables and wraps the key material they
// make in reference-counted keys. A fetch hands skeymgmt_from_algorithm to the generic fetch code,
// which uses it to turn an algorithm row into an EVP_SKEYMGMT. An import then allocates an
// EVP_SKEY bound to a manager and has that manager's provider create the keydata, which stays
// opaque here. A key holds a reference to its manager and the manager one to its provider, so the
// function that frees the keydata stays reachable until the last key reference goes.
typedef void(skeymgmt_free_fn)(void *keydata);
typedef void *(skeymgmt_import_fn)(void *provctx, int selection, const TSRN_PARAM params[]);
typedef int(skeymgmt_export_fn)(void *keydata, int selection, TSRN_CALLBACK_CAPS *cb, void *cbarg);

struct evp_skeymgmt_st {
    int name_id;
    int uncached;
    // Owned copy of the first name in the row's colon-separated list.
    char *type_name;
    // Borrowed from the algorithm row, not copied, so the provider's string has to outlive the
    // method.
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    TSRN_FUNC_PTR imp_settable_params;
    skeymgmt_import_fn *import;
    skeymgmt_export_fn *export_fn;
    TSRN_FUNC_PTR gen_settable_params;
    TSRN_FUNC_PTR generate;
    TSRN_FUNC_PTR get_key_id;
    TSRN_FUNC_PTR get_local_key_id;
    TSRN_FUNC_PTR get_algorithm_id;
    skeymgmt_free_fn *free;
};

struct evp_skey_st {
    int refcount; /* changed atomically */
    CRYPTO_RWLOCK *lock;
    // Made by the manager's import and released by its free function; null until an import
    // succeeds.
    void *keydata;
    EVP_SKEYMGMT *skeymgmt;
};

namespace {

// The first entry for a function id wins: if a table lists IMPORT twice, the second finds the slot
// set and is ignored. Fn has to match the provider function's real signature, as the cast checks
// nothing.
template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    if (slot == nullptr)
        slot = reinterpret_cast<Fn *>(e->function);
}

void *skeymgmt_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                              TSRN_PROVIDER *prov, int no_store)
{
    auto *m = static_cast<EVP_SKEYMGMT *>(TSRN_zalloc(sizeof(EVP_SKEYMGMT)));
    if (m == nullptr)
        return nullptr;
    // This first reference belongs to whoever asked for the construction.
    m->refcount = 1;
    m->name_id = name_id;
    m->uncached = no_store != 0;
    const char *names = algodef->algorithm_names;
    m->type_name = TSRN_strndup(names, strcspn(names, ":"));
    if (m->type_name == nullptr) {
        tsrn_evp::method_drop(m);
        return nullptr;
    }
    m->description = algodef->algorithm_description;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_SKEYMGMT_FREE: fill(m->free, e); break;
        case TSRN_FUNC_SKEYMGMT_IMPORT: fill(m->import, e); break;
        case TSRN_FUNC_SKEYMGMT_EXPORT: fill(m->export_fn, e); break;
        case TSRN_FUNC_SKEYMGMT_GENERATE: fill(m->generate, e); break;
        case TSRN_FUNC_SKEYMGMT_GET_KEY_ID: fill(m->get_key_id, e); break;
        case TSRN_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS: fill(m->imp_settable_params, e); break;
        case TSRN_FUNC_SKEYMGMT_GEN_SETTABLE_PARAMS: fill(m->gen_settable_params, e); break;
        case TSRN_FUNC_SKEYMGMT_GET_LOCAL_KEY_ID: fill(m->get_local_key_id, e); break;
        case TSRN_FUNC_SKEYMGMT_GET_ALGORITHM_ID: fill(m->get_algorithm_id, e); break;
        default: break;
        }
    }
    // Free, import and export are mandatory, which is why the wrappers below call through import
    // and free without a null check. The other slots may stay null.
    if (m->free == nullptr || m->import == nullptr || m->export_fn == nullptr) {
        tsrn_evp::method_drop(m);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    // The provider reference is taken last, so prov is still null on the earlier failure paths and
    // names a provider only once a reference to it is held.
    if (prov == nullptr || !tsrn_provider_up_ref(prov)) {
        tsrn_evp::method_drop(m);
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return nullptr;
    }
    m->prov = prov;
    return m;
}

int skeymgmt_store_up_ref(void *m)
{
    tsrn_ref_up(&static_cast<EVP_SKEYMGMT *>(m)->refcount);
    return 1;
}

void evp_skeymgmt_store_free(void *m)
{
    if (m != nullptr)
        tsrn_evp::method_drop(static_cast<EVP_SKEYMGMT *>(m));
}

// Fills a freshly allocated key; an import failure destroys it.
EVP_SKEY *skey_import(EVP_SKEY *skey, int selection, const TSRN_PARAM params[])
{
    // A null key from a failed allocation passes straight through, which lets callers nest the
    // allocation in the call.
    if (skey == nullptr)
        return nullptr;
    skey->keydata = evp_skeymgmt_import(skey->skeymgmt, selection, params);
    if (skey->keydata == nullptr) {
        // Drops the sole reference, so the manager reference and the lock go with the key.
        EVP_SKEY_free(skey);
        return nullptr;
    }
    return skey;
}

}  // namespace

extern "C" {

EVP_SKEYMGMT *EVP_SKEYMGMT_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_SKEYMGMT *>(evp_generic_fetch(ctx, TSRN_OP_SKEYMGMT, algorithm,
                                                         properties, skeymgmt_from_algorithm,
                                                         skeymgmt_store_up_ref,
                                                         evp_skeymgmt_store_free));
}

EVP_SKEYMGMT *evp_skeymgmt_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                               const char *properties)
{
    // Uses the same constructor and reference callbacks as EVP_SKEYMGMT_fetch, so a manager is
    // built and counted alike whichever way it was found.
    return static_cast<EVP_SKEYMGMT *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_SKEYMGMT, name, properties, skeymgmt_from_algorithm, skeymgmt_store_up_ref,
        evp_skeymgmt_store_free));
}

int EVP_SKEYMGMT_up_ref(EVP_SKEYMGMT *skeymgmt)
{
    return tsrn_evp::method_up_ref(skeymgmt);
}

void EVP_SKEYMGMT_free(EVP_SKEYMGMT *skeymgmt)
{
    tsrn_evp::method_free(skeymgmt);
}

const char *EVP_SKEYMGMT_get0_name(const EVP_SKEYMGMT *skeymgmt)
{
    return skeymgmt == nullptr ? nullptr : skeymgmt->type_name;
}

int evp_skeymgmt_refcount(const EVP_SKEYMGMT *skeymgmt)
{
    // A relaxed snapshot: other threads may change the count at once, so it must not decide
    // whether the manager can be freed. The manager must not be null.
    return __atomic_load_n(&skeymgmt->refcount, __ATOMIC_RELAXED);
}

void *evp_skeymgmt_import(const EVP_SKEYMGMT *skeymgmt, int selection, const TSRN_PARAM params[])
{
    // Import gets the context of the manager's own provider, the one its function pointers came
    // from.
    return skeymgmt->import(tsrn_provider_get0_provctx(skeymgmt->prov), selection, params);
}

void evp_skeymgmt_free_key(const EVP_SKEYMGMT *skeymgmt, void *keydata)
{
    skeymgmt->free(keydata);
}

// Returns a key without material, holding its own manager reference; the caller keeps the one it
// passed in.
EVP_SKEY *evp_skey_alloc(EVP_SKEYMGMT *skeymgmt)
{
    if (skeymgmt == nullptr)
        return nullptr;
    auto *skey = static_cast<EVP_SKEY *>(TSRN_zalloc(sizeof(EVP_SKEY)));
    if (skey == nullptr)
        return nullptr;
    skey->refcount = 1;
    skey->lock = CRYPTO_THREAD_lock_new();
    if (skey->lock == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        // Plain TSRN_free, because skeymgmt is not set yet and EVP_SKEY_free would call through
        // it.
        TSRN_free(skey);
        return nullptr;
    }
    EVP_SKEYMGMT_up_ref(skeymgmt);
    skey->skeymgmt = skeymgmt;
    return skey;
}

EVP_SKEY *evp_skey_alloc_fetch(TSRN_LIB_CTX *libctx, const char *keytype, const char *propquery)
{
    EVP_SKEYMGMT *m = EVP_SKEYMGMT_fetch(libctx, keytype, propquery);
    // A key type without a manager of its own falls back to the generic secret manager, under the
    // same property query.
    if (m == nullptr)
        m = EVP_SKEYMGMT_fetch(libctx, "GENERIC-SECRET", propquery);
    if (m == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_FETCH_FAILED);
        return nullptr;
    }
    EVP_SKEY *skey = evp_skey_alloc(m);
    // The key took its own reference, so the fetched one is dropped here. This also covers a
    // failed allocation, where skey is null and is returned as such.
    EVP_SKEYMGMT_free(m);
    return skey;
}

EVP_SKEY *EVP_SKEY_import_raw_key(TSRN_LIB_CTX *libctx, const char *keytype,
                                  const unsigned char *key, size_t keylen, const char *propquery)
{
    // The const_cast only satisfies the constructor's parameter type; the array is passed on as
    // const.
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_RAW_BYTES, const_cast<unsigned char *>(key), keylen),
        TSRN_PARAM_construct_end()};
    return skey_import(evp_skey_alloc_fetch(libctx, keytype, propquery),
                       TSRN_SKEYMGMT_SELECT_SECRET_KEY, params);
}

// The library context is ignored, since the manager already determines the provider. The selection
// goes to the provider unchanged.
EVP_SKEY *EVP_SKEY_import_with_skeymgmt(TSRN_LIB_CTX *, EVP_SKEYMGMT *skeymgmt, int selection,
                                        const TSRN_PARAM *params)
{
    return skey_import(evp_skey_alloc(skeymgmt), selection, params);
}

int EVP_SKEY_up_ref(EVP_SKEY *skey)
{
    tsrn_ref_up(&skey->refcount);
    return 1;
}

void EVP_SKEY_free(EVP_SKEY *skey)
{
    // Only the caller that brings the count to 0 goes on to tear the key down.
    if (skey == nullptr || tsrn_ref_down(&skey->refcount) > 0)
        return;
    // The keydata must go before the manager reference, which may be the last one keeping the free
    // function available.
    evp_skeymgmt_free_key(skey->skeymgmt, skey->keydata);
    EVP_SKEYMGMT_free(skey->skeymgmt);
    CRYPTO_THREAD_lock_free(skey->lock);
    TSRN_free(skey);
}

EVP_SKEYMGMT *EVP_SKEY_get0_skeymgmt(const EVP_SKEY *skey)
{
    return skey == nullptr ? nullptr : skey->skeymgmt;
}

// The pointer is borrowed: it lives only as long as the key and must not be freed by the caller.
void *evp_skey_get0_keydata(const EVP_SKEY *skey)
{
    return skey == nullptr ? nullptr : skey->keydata;
}

}  // extern "C"
