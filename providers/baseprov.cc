// The built-in provider "base": home of the key encoders, decoders and
// store loaders as they land; until then it offers no algorithms.
#include "prov_ctx.h"
#include "rands/rands.h"

extern "C" int tsrn_base_provider_init(const TSRN_CORE_HANDLE *handle,
                                       const TSRN_DISPATCH_ENTRY *in,
                                       const TSRN_DISPATCH_ENTRY **out, void **provctx);

namespace {

const TSRN_ALGORITHM_ROW *base_query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    return operation_id == TSRN_OP_RAND ? tsrn_base_rands : nullptr;
}

void base_teardown(void *provctx)
{
    tsrn_prov_ctx_free(provctx);
}

const TSRN_DISPATCH_ENTRY base_dispatch_table[] = {
    {TSRN_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<TSRN_FUNC_PTR>(base_teardown)},
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<TSRN_FUNC_PTR>(base_query)},
    {0, nullptr},
};

}  // namespace

int tsrn_base_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                            const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    auto *ctx = static_cast<TsrnProvCtx *>(TSRN_zalloc(sizeof(TsrnProvCtx)));
    if (ctx == nullptr || !tsrn_prov_ctx_setup(ctx, handle, in)) {
        tsrn_prov_ctx_free(ctx);
        *provctx = nullptr;
        return 0;
    }
    *provctx = ctx;
    *out = base_dispatch_table;
    return 1;
}
