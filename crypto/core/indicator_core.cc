// The indicator callback of a library context (slot 22), which providers
// fetch through the core.
#include "tessarn/crypto.h"
#include "tessarn/self_test.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"

namespace {

// Keeps one indicator callback pointer per library context, in a record that the context holds in
// a numbered slot. The setter and getter both find the record through that slot; without a record,
// a set is ignored and a get yields null.
struct IndicatorCallback {
    TSRN_INDICATOR_CALLBACK *cb;
};

IndicatorCallback *get_record(TSRN_LIB_CTX *ctx)
{
    return static_cast<IndicatorCallback *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_INDICATOR_CB_INDEX));
}

}  // namespace

extern "C" {

void *tsrn_indicator_ctx_new(TSRN_LIB_CTX *)
{
    // Zeroed memory makes cb null until a caller sets it.
    return TSRN_zalloc(sizeof(IndicatorCallback));
}

void tsrn_indicator_ctx_free(void *obj)
{
    TSRN_free(obj);
}

void TSRN_INDICATOR_set_callback(TSRN_LIB_CTX *ctx, TSRN_INDICATOR_CALLBACK *cb)
{
    IndicatorCallback *rec = get_record(ctx);
    if (rec != nullptr)
        rec->cb = cb;
}

void TSRN_INDICATOR_get_callback(TSRN_LIB_CTX *ctx, TSRN_INDICATOR_CALLBACK **cb)
{
    IndicatorCallback *rec = get_record(ctx);
    if (cb != nullptr)
        *cb = rec != nullptr ? rec->cb : nullptr;
}

}  // extern "C"
