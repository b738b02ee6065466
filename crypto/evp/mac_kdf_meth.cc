// MAC and KDF methods fetched from providers: construction from an
// algorithm row, the dispatch rules each family accepts, reference counts
// and the read side of the method objects.
#include <string.h>

#include "crypto/evp.h"
#include "method_ctx.h"
#include "internal/evp_fetch.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

namespace {

// Builds reference-counted MAC and KDF method objects from provider algorithm rows and gives read
// access to them. A fetch passes the constructor and the store's reference callbacks to
// evp_generic_fetch; the constructor allocates a record, copies the dispatch entries into typed
// slots, and keeps the record only if the required functions are there. A finished record with a
// provider holds a reference to it, and that provider's context is what the parameter-listing
// calls hand to the implementation.
template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e, int *count = nullptr)
{
    // The first occurrence of an id wins; repeats are neither used nor counted.
    if (slot != nullptr)
        return;
    slot = reinterpret_cast<Fn *>(e->function);
    if (count != nullptr)
        (*count)++;
}

using tsrn_evp::method_drop;
using tsrn_evp::method_release;

// Common first steps: the zeroed record, its count, name and description.
template <typename M>
M *meth_new(int name_id, const TSRN_ALGORITHM_ROW *algodef, int no_store)
{
    // Zeroed memory matters: fill takes a null slot to mean not yet set, and a release part way
    // through must find unset members null.
    M *m = static_cast<M *>(TSRN_zalloc(sizeof(M)));
    if (m == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    // This first reference belongs to whoever receives the constructed method.
    m->refcount = 1;
    m->uncached = no_store != 0;
    m->name_id = name_id;
    const char *names = algodef->algorithm_names;
    // The names come as a colon-separated list and only the first is kept: "A:B:C" gives "A". The
    // other names are reached through name_id.
    m->type_name = TSRN_strndup(names, strcspn(names, ":"));
    if (m->type_name == nullptr) {
        method_release(m);
        return nullptr;
    }
    // Borrowed from the algorithm row, not copied, so the row's text must outlive the method.
    m->description = algodef->algorithm_description;
    return m;
}

// Last steps: the refusal verdict and the provider reference.
template <typename M>
M *meth_finish(M *m, bool accepted, TSRN_PROVIDER *prov)
{
    // The half-built record is released here, so a constructor can return this result directly
    // whatever the verdict.
    if (!accepted) {
        method_release(m);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    if (prov != nullptr) {
        if (!tsrn_provider_up_ref(prov)) {
            method_release(m);
            return nullptr;
        }
        // Set only after the reference is taken, so a record released on the failure path above
        // does not name a provider it holds no reference to.
        m->prov = prov;
    }
    return m;
}

// Needs a non-null method; the callers below test for that first.
template <typename M>
void *provctx_of(const M *m)
{
    return tsrn_provider_get0_provctx(m->prov);
}

}  // namespace

extern "C" {

/* ---- MAC ---- */

void *evp_mac_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store)
{
    EVP_MAC *mac = meth_new<EVP_MAC>(name_id, algodef, no_store);
    if (mac == nullptr)
        return nullptr;
    // Separate counters let a missing required function be noticed after the loop. Slots filled
    // without a counter are optional.
    int fncnt = 0, initcnt = 0, ctxcnt = 0;
    // The dispatch array ends at the entry whose function_id is 0.
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_MAC_NEWCTX: fill(mac->newctx, e, &ctxcnt); break;
        case TSRN_FUNC_MAC_DUPCTX: fill(mac->dupctx, e); break;
        case TSRN_FUNC_MAC_FREECTX: fill(mac->freectx, e, &ctxcnt); break;
        case TSRN_FUNC_MAC_INIT: fill(mac->init, e, &initcnt); break;
        case TSRN_FUNC_MAC_UPDATE: fill(mac->update, e, &fncnt); break;
        case TSRN_FUNC_MAC_FINAL: fill(mac->final, e, &fncnt); break;
        case TSRN_FUNC_MAC_GETTABLE_PARAMS: fill(mac->gettable_params, e); break;
        case TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS: fill(mac->gettable_ctx_params, e); break;
        case TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS: fill(mac->settable_ctx_params, e); break;
        case TSRN_FUNC_MAC_GET_PARAMS: fill(mac->get_params, e); break;
        case TSRN_FUNC_MAC_GET_CTX_PARAMS: fill(mac->get_ctx_params, e); break;
        case TSRN_FUNC_MAC_SET_CTX_PARAMS: fill(mac->set_ctx_params, e); break;
        // Shares initcnt with the plain init, so a MAC offering either one, or both, meets the
        // requirement. Code that calls init must still allow for a null slot.
        case TSRN_FUNC_MAC_INIT_SKEY: fill(mac->init_skey, e, &initcnt); break;
        // Unknown ids are skipped, so a provider may list functions this code has no slot for.
        default: break;
        }
    }
    // One of the two inits, update and final; and the context pair.
    bool ok = fncnt + (initcnt > 0 ? 1 : 0) == 3 && ctxcnt == 2;
    // Example: update, final and both inits give 2 + 1 = 3 and pass; update and both inits without
    // final give 1 + 1 = 2 and are refused. newctx and freectx must come together, because a
    // context that can be made must also be freed.
    return meth_finish(mac, ok, prov);
}

// Reference callback for the generic fetch, which handles methods as void pointers; the signature
// allows for failure, but this one always reports success.
int evp_mac_store_up_ref(void *mac)
{
    tsrn_ref_up(&static_cast<EVP_MAC *>(mac)->refcount);
    return 1;
}

// Counterpart of evp_mac_store_up_ref: gives up one reference, and a null method is ignored.
void evp_mac_store_free(void *mac)
{
    if (mac != nullptr)
        method_drop(static_cast<EVP_MAC *>(mac));
}

// A relaxed snapshot: other threads may change the count at once, so it must not decide whether
// the method can be freed.
int evp_mac_refcount(const EVP_MAC *mac)
{
    return __atomic_load_n(&mac->refcount, __ATOMIC_RELAXED);
}

// The cast back is valid because evp_mac_from_algorithm is the constructor passed along with the
// MAC operation id.
EVP_MAC *EVP_MAC_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_MAC *>(evp_generic_fetch(ctx, TSRN_OP_MAC, algorithm, properties,
                                                    evp_mac_from_algorithm, evp_mac_store_up_ref,
                                                    evp_mac_store_free));
}

int EVP_MAC_up_ref(EVP_MAC *mac)
{
    return tsrn_evp::method_up_ref(mac);
}

void EVP_MAC_free(EVP_MAC *mac)
{
    tsrn_evp::method_free(mac);
}

// Compares by name number rather than by text, so aliases of the algorithm match too.
int EVP_MAC_is_a(const EVP_MAC *mac, const char *name)
{
    if (mac == nullptr)
        return 0;
    return evp_is_a_number(mac->prov, mac->name_id, nullptr, name);
}

const char *EVP_MAC_get0_name(const EVP_MAC *mac)
{
    return mac == nullptr ? nullptr : mac->type_name;
}

const char *EVP_MAC_get0_description(const EVP_MAC *mac)
{
    return mac == nullptr ? nullptr : mac->description;
}

const TSRN_PROVIDER *EVP_MAC_get0_provider(const EVP_MAC *mac)
{
    return mac == nullptr ? nullptr : mac->prov;
}

// The null first argument stands for the missing algorithm context: this asks what the algorithm
// accepts in general, before any context exists. Null is returned if the provider has no such
// function.
const TSRN_PARAM *EVP_MAC_settable_ctx_params(const EVP_MAC *mac)
{
    if (mac == nullptr || mac->settable_ctx_params == nullptr)
        return nullptr;
    return mac->settable_ctx_params(nullptr, provctx_of(mac));
}

/* ---- KDF ---- */

void *evp_kdf_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store)
{
    EVP_KDF *kdf = meth_new<EVP_KDF>(name_id, algodef, no_store);
    if (kdf == nullptr)
        return nullptr;
    // Only the context pair is counted. derive is the one other required function, and its slot is
    // tested directly at the end.
    int ctxcnt = 0;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_KDF_NEWCTX: fill(kdf->newctx, e, &ctxcnt); break;
        case TSRN_FUNC_KDF_DUPCTX: fill(kdf->dupctx, e); break;
        case TSRN_FUNC_KDF_FREECTX: fill(kdf->freectx, e, &ctxcnt); break;
        case TSRN_FUNC_KDF_RESET: fill(kdf->reset, e); break;
        case TSRN_FUNC_KDF_DERIVE: fill(kdf->derive, e); break;
        case TSRN_FUNC_KDF_GETTABLE_PARAMS: fill(kdf->gettable_params, e); break;
        case TSRN_FUNC_KDF_GETTABLE_CTX_PARAMS: fill(kdf->gettable_ctx_params, e); break;
        case TSRN_FUNC_KDF_SETTABLE_CTX_PARAMS: fill(kdf->settable_ctx_params, e); break;
        case TSRN_FUNC_KDF_GET_PARAMS: fill(kdf->get_params, e); break;
        case TSRN_FUNC_KDF_GET_CTX_PARAMS: fill(kdf->get_ctx_params, e); break;
        case TSRN_FUNC_KDF_SET_CTX_PARAMS: fill(kdf->set_ctx_params, e); break;
        case TSRN_FUNC_KDF_SET_SKEY: fill(kdf->set_skey, e); break;
        case TSRN_FUNC_KDF_DERIVE_SKEY: fill(kdf->derive_skey, e); break;
        default: break;
        }
    }
    // A KDF that offers derive_skey but no derive is refused, as is one lacking either newctx or
    // freectx.
    return meth_finish(kdf, kdf->derive != nullptr && ctxcnt == 2, prov);
}

// Plays the same part for KDFs as evp_mac_store_up_ref does for MACs.
int evp_kdf_store_up_ref(void *kdf)
{
    tsrn_ref_up(&static_cast<EVP_KDF *>(kdf)->refcount);
    return 1;
}

void evp_kdf_store_free(void *kdf)
{
    if (kdf != nullptr)
        method_drop(static_cast<EVP_KDF *>(kdf));
}

// Like evp_mac_refcount, only a momentary value, and it needs a non-null method.
int evp_kdf_refcount(const EVP_KDF *kdf)
{
    return __atomic_load_n(&kdf->refcount, __ATOMIC_RELAXED);
}

// Constructor and callbacks must stay the KDF set: they cast the void pointer without a check, so
// mixing in a MAC one would misread the record.
EVP_KDF *EVP_KDF_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_KDF *>(evp_generic_fetch(ctx, TSRN_OP_KDF, algorithm, properties,
                                                    evp_kdf_from_algorithm, evp_kdf_store_up_ref,
                                                    evp_kdf_store_free));
}

int EVP_KDF_up_ref(EVP_KDF *kdf)
{
    return tsrn_evp::method_up_ref(kdf);
}

void EVP_KDF_free(EVP_KDF *kdf)
{
    tsrn_evp::method_free(kdf);
}

// The string belongs to the method and lasts only as long as the caller's reference.
const char *EVP_KDF_get0_name(const EVP_KDF *kdf)
{
    return kdf == nullptr ? nullptr : kdf->type_name;
}

const char *EVP_KDF_get0_description(const EVP_KDF *kdf)
{
    return kdf == nullptr ? nullptr : kdf->description;
}

const TSRN_PROVIDER *EVP_KDF_get0_provider(const EVP_KDF *kdf)
{
    return kdf == nullptr ? nullptr : kdf->prov;
}

// Lists what can be read from a context; the settable variant below lists what can be set. Both
// pass a null algorithm context and the provider's own.
const TSRN_PARAM *EVP_KDF_gettable_ctx_params(const EVP_KDF *kdf)
{
    if (kdf == nullptr || kdf->gettable_ctx_params == nullptr)
        return nullptr;
    return kdf->gettable_ctx_params(nullptr, provctx_of(kdf));
}

const TSRN_PARAM *EVP_KDF_settable_ctx_params(const EVP_KDF *kdf)
{
    if (kdf == nullptr || kdf->settable_ctx_params == nullptr)
        return nullptr;
    return kdf->settable_ctx_params(nullptr, provctx_of(kdf));
}

}  // extern "C"
