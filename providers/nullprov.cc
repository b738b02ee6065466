// The built-in provider "null": offers nothing. Loading it explicitly keeps
// the fallback provider from being activated.
#include "prov_ctx.h"

extern "C" int tsrn_null_provider_init(const TSRN_CORE_HANDLE *handle,
                                       const TSRN_DISPATCH_ENTRY *in,
                                       const TSRN_DISPATCH_ENTRY **out, void **provctx);

namespace {

const TSRN_ALGORITHM_ROW *null_query(void *, int, int *no_store)
{
    *no_store = 0;
    return nullptr;
}

const TSRN_DISPATCH_ENTRY null_dispatch_table[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<TSRN_FUNC_PTR>(null_query)},
    {0, nullptr},
};

}  // namespace

int tsrn_null_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *,
                            const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = null_dispatch_table;
    *provctx = const_cast<TSRN_CORE_HANDLE *>(handle);
    return 1;
}
