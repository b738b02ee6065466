// The built-in provider "base": the key encoders, decoders and store loaders,
// and the seed source.
#include "encode_decode/codec_tables.h"
#include "prov_ctx.h"
#include "rands/rands.h"

// Sets up the context of the "base" provider and gives the core a table with two functions: one
// maps an operation number to a table of algorithms, the other frees the context at teardown. The
// declaration carries the C linkage, which the definition below inherits.
extern "C" int tsrn_base_provider_init(const TSRN_CORE_HANDLE *handle,
                                       const TSRN_DISPATCH_ENTRY *in,
                                       const TSRN_DISPATCH_ENTRY **out, void **provctx);

namespace {

const TSRN_ALGORITHM_ROW *base_query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    switch (operation_id) {
    case TSRN_OP_RAND:
        return tsrn_base_rands;
    case TSRN_OP_ENCODER:
        return tsrn_base_encoder;
    case TSRN_OP_DECODER:
        return tsrn_base_decoder;
    case TSRN_OP_STORE:
        return tsrn_base_store;
    // An operation this provider does not offer gives null, with no_store already set to 0.
    default:
        return nullptr;
    }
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
    // The null test comes first so that setup never runs on a failed allocation. On failure the
    // context pointer is cleared and the dispatch output is left untouched.
    if (ctx == nullptr || !tsrn_prov_ctx_setup(ctx, handle, in)) {
        tsrn_prov_ctx_free(ctx);
        *provctx = nullptr;
        return 0;
    }
    *provctx = ctx;
    *out = base_dispatch_table;
    return 1;
}
