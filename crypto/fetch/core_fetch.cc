// Method construction: drives the algorithm walk with a caller's table of
// callbacks so that every algorithm row of an operation becomes a method
// object in a method store, then asks the store for the wanted method.
// Each provider's rows of an operation enter the permanent store once per
// context; rows of providers that ask not to be stored are built anew into
// a temporary store on every construction.
#include "internal/core.h"
#include "internal/provider.h"
#include "tessarn/err.h"

namespace {

struct ConstructData {
    void *store; // the temporary store, once made
    int force_store;
    const TSRN_METHOD_CONSTRUCT_CALLBACKS *mcm;
    void *mcm_data;
};

inline bool uses_tmp_store(const ConstructData *d, int no_store)
{
    return no_store && !d->force_store;
}

int reserve_store(int no_store, void *cbdata)
{
    auto *d = static_cast<ConstructData *>(cbdata);
    if (uses_tmp_store(d, no_store) && d->store == nullptr
        && (d->store = d->mcm->get_tmp_store(d->mcm_data)) == nullptr)
        return 0;
    return d->mcm->lock_store(d->store, d->mcm_data);
}

int unreserve_store(void *cbdata)
{
    auto *d = static_cast<ConstructData *>(cbdata);
    return d->mcm->unlock_store(d->store, d->mcm_data);
}

void construct_method(TSRN_PROVIDER *provider, const TSRN_ALGORITHM_ROW *algo, int no_store,
                      void *cbdata)
{
    auto *d = static_cast<ConstructData *>(cbdata);
    void *method = d->mcm->construct(algo, provider, no_store, d->mcm_data);
    if (method == nullptr)
        return;
    // Rows of a provider that asked not to be stored go to the temporary
    // store (or the permanent one when storing is forced).
    void *store = no_store ? d->store : nullptr;
    d->mcm->put(store, method, provider, algo->algorithm_names, algo->property_definition,
                d->mcm_data);
    d->mcm->destruct(method, d->mcm_data);
}

}  // namespace

extern "C" {

int tsrn_method_construct_precondition(TSRN_PROVIDER *provider, int operation_id, int no_store,
                                       void *cbdata, int *result)
{
    if (result == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto *d = static_cast<ConstructData *>(cbdata);
    if (uses_tmp_store(d, no_store)) {
        *result = 1;
        return 1;
    }
    int done = 0;
    if (!tsrn_provider_test_operation_bit(provider, static_cast<size_t>(operation_id), &done))
        return 0;
    *result = !done;
    return 1;
}

int tsrn_method_construct_postcondition(TSRN_PROVIDER *provider, int operation_id, int no_store,
                                        void *cbdata, int *result)
{
    if (result == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto *d = static_cast<ConstructData *>(cbdata);
    *result = 1;
    if (uses_tmp_store(d, no_store))
        return 1;
    return tsrn_provider_set_operation_bit(provider, static_cast<size_t>(operation_id));
}

void *tsrn_method_construct(TSRN_LIB_CTX *libctx, int operation_id,
                            TSRN_PROVIDER **provider_rw, int force_store,
                            const TSRN_METHOD_CONSTRUCT_CALLBACKS *mcm, void *mcm_data)
{
    ConstructData cbdata{nullptr, force_store, mcm, mcm_data};
    TSRN_PROVIDER *provider = provider_rw != nullptr ? *provider_rw : nullptr;
    tsrn_algorithm_do_all(libctx, operation_id, provider, tsrn_method_construct_precondition,
                          reserve_store, construct_method, unreserve_store,
                          tsrn_method_construct_postcondition, &cbdata);

    auto **prov_out = const_cast<const TSRN_PROVIDER **>(provider_rw);
    void *method = nullptr;
    if (cbdata.store != nullptr)
        method = mcm->get(cbdata.store, prov_out, mcm_data);
    if (method == nullptr)
        method = mcm->get(nullptr, prov_out, mcm_data);
    return method;
}

}  // extern "C"
