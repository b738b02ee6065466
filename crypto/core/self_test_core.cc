// Self-test reporting: the per-context callback record (slot 12) and the
// event object that algorithm code uses to tell the callback about a test.
#include "tessarn/crypto.h"
#include "tessarn/params.h"
#include "tessarn/self_test.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"

namespace {

// Reports the progress of algorithm self-tests to a callback. The per-context record stores a
// callback and its argument for others to fetch, while an event object carries its own pair, fixed
// when it is created. Begin, the optional corrupt step and end are called in that order, and each
// rebuilds the parameter array from the event's strings before calling back. Without a callback
// they return at once.
struct SelfTestCallback {
    TSRN_CALLBACK *cb;
    void *cbarg;
};

SelfTestCallback *get_record(TSRN_LIB_CTX *ctx)
{
    return static_cast<SelfTestCallback *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_SELF_TEST_CB_INDEX));
}

}  // namespace

// phase, type and desc are borrowed pointers: the strings passed to begin must stay valid until
// end has returned, because the corrupt step and end report them again.
struct tsrn_self_test_st {
    const char *phase;
    const char *type;
    const char *desc;
    TSRN_CALLBACK *cb;
    TSRN_PARAM params[4];
    void *cb_arg;
};

namespace {

// Must run after a change to phase, type or desc, because the array is built from the values those
// fields have at that moment. Without a callback the array is just the end marker.
void set_params(TSRN_SELF_TEST *st)
{
    if (st->cb == nullptr) {
        st->params[0] = TSRN_PARAM_construct_end();
        return;
    }
    st->params[0] = TSRN_PARAM_construct_utf8_string(TSRN_PROV_PARAM_SELF_TEST_PHASE,
                                                     const_cast<char *>(st->phase), 0);
    st->params[1] = TSRN_PARAM_construct_utf8_string(TSRN_PROV_PARAM_SELF_TEST_TYPE,
                                                     const_cast<char *>(st->type), 0);
    st->params[2] = TSRN_PARAM_construct_utf8_string(TSRN_PROV_PARAM_SELF_TEST_DESC,
                                                     const_cast<char *>(st->desc), 0);
    st->params[3] = TSRN_PARAM_construct_end();
}

}  // namespace

extern "C" {

void *tsrn_self_test_ctx_new(TSRN_LIB_CTX *)
{
    return TSRN_zalloc(sizeof(SelfTestCallback));
}

void tsrn_self_test_ctx_free(void *obj)
{
    TSRN_free(obj);
}

void TSRN_SELF_TEST_set_callback(TSRN_LIB_CTX *ctx, TSRN_CALLBACK *cb, void *cbarg)
{
    SelfTestCallback *rec = get_record(ctx);
    if (rec != nullptr) {
        rec->cb = cb;
        rec->cbarg = cbarg;
    }
}

void TSRN_SELF_TEST_get_callback(TSRN_LIB_CTX *ctx, TSRN_CALLBACK **cb, void **cbarg)
{
    SelfTestCallback *rec = get_record(ctx);
    if (cb != nullptr)
        *cb = rec != nullptr ? rec->cb : nullptr;
    if (cbarg != nullptr)
        *cbarg = rec != nullptr ? rec->cbarg : nullptr;
}

TSRN_SELF_TEST *TSRN_SELF_TEST_new(TSRN_CALLBACK *cb, void *cbarg)
{
    auto *st = static_cast<TSRN_SELF_TEST *>(TSRN_zalloc(sizeof(TSRN_SELF_TEST)));
    if (st == nullptr)
        return nullptr;
    st->cb = cb;
    st->cb_arg = cbarg;
    // Empty strings rather than null, so that set_params has valid text to point at before the
    // first begin.
    st->phase = "";
    st->type = "";
    st->desc = "";
    set_params(st);
    return st;
}

void TSRN_SELF_TEST_free(TSRN_SELF_TEST *st)
{
    TSRN_free(st);
}

void TSRN_SELF_TEST_begin(TSRN_SELF_TEST *st, const char *type, const char *desc)
{
    if (st == nullptr || st->cb == nullptr)
        return;
    st->phase = TSRN_SELF_TEST_PHASE_START;
    st->type = type;
    st->desc = desc;
    set_params(st);
    (void)st->cb(st->params, st->cb_arg);
}

// Lets the callback force a failure. When it returns 0, the lowest bit of the first byte is
// flipped, so 0x41 becomes 0x40, and the result 1 tells the caller that the data changed. bytes
// must hold at least one byte.
int TSRN_SELF_TEST_oncorrupt_byte(TSRN_SELF_TEST *st, unsigned char *bytes)
{
    if (st == nullptr || st->cb == nullptr)
        return 0;
    st->phase = TSRN_SELF_TEST_PHASE_CORRUPT;
    set_params(st);
    if (st->cb(st->params, st->cb_arg) == 0) {
        bytes[0] ^= 1;
        return 1;
    }
    return 0;
}

void TSRN_SELF_TEST_end(TSRN_SELF_TEST *st, int ret)
{
    if (st == nullptr || st->cb == nullptr)
        return;
    // Only exactly 1 is a pass; 0, negative values and 2 are reported as failures.
    st->phase = ret == 1 ? TSRN_SELF_TEST_PHASE_PASS : TSRN_SELF_TEST_PHASE_FAIL;
    set_params(st);
    (void)st->cb(st->params, st->cb_arg);
    // Reset after the callback, so that the fields no longer point at strings the caller may
    // release.
    st->phase = TSRN_SELF_TEST_PHASE_NONE;
    st->type = TSRN_SELF_TEST_PHASE_NONE;
    st->desc = TSRN_SELF_TEST_PHASE_NONE;
}

}  // extern "C"
