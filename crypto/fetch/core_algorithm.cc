// The algorithm walk: asks providers for their algorithm tables, operation
// by operation, and hands every row to a callback between a pre- and a
// post-condition and a store reservation.
#include <string.h>

#include "internal/core.h"
#include "internal/libctx.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"

namespace {

// Walks the algorithm tables of one provider, or of a context's activated providers, and drives
// the caller's callbacks over them. The arguments are packed into an AlgorithmData, which carries
// them through the provider iteration to algorithm_do_this. For an operation the order is query,
// reserve, pre, rows, post, unreserve, unquery. The callbacks share state through data; all but fn
// may be null.
struct AlgorithmData {
    TSRN_LIB_CTX *libctx;
    int operation_id;
    tsrn_algorithm_precondition_fn pre;
    tsrn_algorithm_reserve_store_fn reserve_store;
    tsrn_algorithm_fn fn;
    tsrn_algorithm_unreserve_store_fn unreserve_store;
    tsrn_algorithm_postcondition_fn post;
    void *data;
};

// The walk of one provider; 0 ends the walk over providers.
int algorithm_do_this(TSRN_PROVIDER *provider, void *cbdata)
{
    auto *d = static_cast<AlgorithmData *>(cbdata);
    // Operation 0 means all of them, ids 1 to TSRN_OP__HIGHEST; otherwise first equals last and
    // the loop runs once.
    int first = d->operation_id != 0 ? d->operation_id : 1;
    int last = d->operation_id != 0 ? d->operation_id : TSRN_OP__HIGHEST;
    int ok = 1;

    for (int cur = first; cur <= last; cur++) {
        int no_store = 0;
        const TSRN_ALGORITHM_ROW *map = tsrn_provider_query_operation(provider, cur, &no_store);
        // Nothing was reserved on failure, so only the query is undone.
        if (d->reserve_store != nullptr && !d->reserve_store(no_store, d->data)) {
            tsrn_provider_unquery_operation(provider, cur, map);
            return 0;
        }
        // Below 0 stops the walk, 0 makes the final result 0 but lets later operations run, above
        // 0 is success.
        int ret = 1;
        bool skip = false;
        if (d->pre != nullptr) {
            if (!d->pre(provider, cur, no_store, d->data, &ret))
                ret = -1;
            else if (ret == 0)
                skip = true; // already done: a success
        }
        if (ret > 0 && !skip) {
            // A null table simply has no rows; the postcondition still runs.
            for (const TSRN_ALGORITHM_ROW *row = map; row != nullptr && row->algorithm_names != nullptr;
                 row++)
                d->fn(provider, row, no_store, d->data);
            if (d->post != nullptr) {
                if (!d->post(provider, cur, no_store, d->data, &ret))
                    ret = -1;
            }
        }
        // When pre reports 0, rows and post are skipped, and resetting ret to 1 keeps that from
        // counting as a failure below.
        if (skip)
            ret = 1;
        // Reached on pre and post failures too, so a successful reservation is released before the
        // walk can stop.
        if (d->unreserve_store != nullptr)
            d->unreserve_store(d->data);
        tsrn_provider_unquery_operation(provider, cur, map);
        if (ret < 0)
            return 0;
        if (ret == 0)
            ok = 0;
    }
    return ok;
}

}  // namespace

extern "C" {

void tsrn_algorithm_do_all(TSRN_LIB_CTX *libctx, int operation_id, TSRN_PROVIDER *provider,
                           tsrn_algorithm_precondition_fn pre,
                           tsrn_algorithm_reserve_store_fn reserve_store, tsrn_algorithm_fn fn,
                           tsrn_algorithm_unreserve_store_fn unreserve_store,
                           tsrn_algorithm_postcondition_fn post, void *data)
{
    AlgorithmData cbdata{libctx, operation_id, pre, reserve_store, fn, unreserve_store, post,
                         data};
    if (provider == nullptr) {
        tsrn_provider_doall_activated(libctx, algorithm_do_this, &cbdata);
        return;
    }
    TSRN_LIB_CTX *libctx2 = tsrn_provider_get0_libctx(provider);
    // Both contexts are resolved before comparing, so different handles for one context match. A
    // provider from another context is silently passed over.
    if (tsrn_lib_ctx_resolve(libctx) == tsrn_lib_ctx_resolve(libctx2))
        algorithm_do_this(provider, &cbdata);
}

char *tsrn_algorithm_first_name(const TSRN_ALGORITHM_ROW *algo)
{
    if (algo == nullptr || algo->algorithm_names == nullptr)
        return nullptr;
    const char *names = algo->algorithm_names;
    // "A:B" gives "A"; without a colon the whole string is copied. The caller owns the copy.
    return TSRN_strndup(names, strcspn(names, ":"));
}

}  // extern "C"
