// The "tessarn.winstore" store loader: hands out, one per load, the system
// root certificates whose subject equals the "subject" parameter, each
// decoded through a small DER certificate chain.
#include "winstore.h"

#include <string.h>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"
#include "any2obj.h"
#include "internal/sysroots.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/store.h"
#include "tessarn/str.h"

namespace {

// Erases a function's signature so that it fits the dispatch table; the id beside each entry is
// what tells the caller which signature to use, so the two must agree.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// kReady means that current holds a certificate to deliver; in the other two states a load fails
// and eof reports the end.
enum State { kNotSearched = 0, kReady = 1, kDone = 2 };

// Works one certificate ahead: current is the next one to deliver, so eof can answer without
// searching. With two matches, setting the subject finds the first (kReady), load 1 moves on to
// the second (kReady), and load 2 finds no more (kDone).
struct WinCtx {
    void *provctx;
    char *propq;
    unsigned char *subject;
    size_t subject_len;
    TSRN_SYSROOTS *store;
    const TSRN_SYSROOT_CERT *current;
    State state;
    // Built by the first load and reused by later ones, with the propq in force at that moment.
    TSRN_DECODER_CTX *dctx;
    TsrnStoreChainCallback chain_cb;
};

// Also runs on the half-built context of a failed winstore_open, which relies on zeroed allocation
// for its null members.
void ctx_free(WinCtx *ctx)
{
    tsrn_sysroots_close(ctx->store);
    TSRN_DECODER_CTX_free(ctx->dctx);
    TSRN_free(ctx->propq);
    TSRN_free(ctx->subject);
    TSRN_free(ctx);
}

void *winstore_open(void *provctx, const char *uri)
{
    static const char kScheme[] = "tessarn.winstore:";
    // Leaving out the terminating NUL makes this a prefix test over 17 characters, in either case;
    // whatever follows the colon is ignored.
    if (uri == nullptr || TESSARN_ascii_ncasecmp(uri, kScheme, sizeof(kScheme) - 1) != 0)
        return nullptr;
    auto *ctx = static_cast<WinCtx *>(TSRN_zalloc(sizeof(WinCtx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->provctx = provctx;
    if ((ctx->store = tsrn_sysroots_open()) == nullptr) {
        ctx_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Certificates come from the system store and not from a byte stream, so attaching to a BIO yields
// no context.
void *winstore_attach(void *, TSRN_CORE_BIO *)
{
    return nullptr;
}

const TSRN_PARAM kSettable[] = {
    {TSRN_STORE_PARAM_SUBJECT, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_STORE_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *winstore_settable_ctx_params(void *)
{
    return kSettable;
}

int winstore_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<WinCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    // These values index d.p, where a parameter the caller did not send is null.
    enum { kSubject, kProps };
    static const tsrn_prov::Key keys[] = {
        {TSRN_STORE_PARAM_SUBJECT, kSubject},
        {TSRN_STORE_PARAM_PROPERTIES, kProps},
    };
    tsrn_prov::Decoded d;
    if (!tsrn_prov::decode(params, keys, &d))
        return 0;
    if (d.p[kSubject] == nullptr && d.p[kProps] == nullptr)
        return 1;
    if (d.p[kProps] != nullptr) {
        // The new string is fetched before the old one is freed, so a failed read keeps the
        // earlier propq.
        char *copy = nullptr;
        if (!TSRN_PARAM_get_utf8_string(d.p[kProps], &copy, 0))
            return 0;
        TSRN_free(ctx->propq);
        ctx->propq = copy;
    }
    if (d.p[kSubject] != nullptr) {
        TSRN_free(ctx->subject);
        ctx->subject = nullptr;
        ctx->subject_len = 0;
        void *copy = nullptr;
        size_t len = 0;
        if (!TSRN_PARAM_get_octet_string(d.p[kSubject], &copy, 0, &len))
            return 0;
        ctx->subject = static_cast<unsigned char *>(copy);
        ctx->subject_len = len;
    }
    // The search starts again from the beginning of the store.
    ctx->current = nullptr;
    ctx->state = kNotSearched;
    // Without a subject, or with an empty one, the state stays kNotSearched and the loader has
    // nothing to deliver.
    if (ctx->subject_len > 0) {
        ctx->current =
            tsrn_sysroots_find_by_subject(ctx->store, ctx->subject, ctx->subject_len, nullptr);
        ctx->state = ctx->current != nullptr ? kReady : kDone;
    }
    return 1;
}

// Filter for the decoder chain: the store delivers DER, so other input types are of no use.
bool keep_der(const char *input_type, void *)
{
    return TESSARN_ascii_casecmp(input_type, "DER") == 0;
}

int winstore_load(void *vctx, TSRN_CALLBACK *object_cb, void *object_cbarg,
                  TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<WinCtx *>(vctx);
    if (ctx->state != kReady)
        return 0;
    if (ctx->dctx == nullptr
        && (ctx->dctx = tsrn_store_chain_new(ctx->provctx, "DER", "Certificate", ctx->propq,
                                             keep_der, nullptr))
               == nullptr) {
        // Without a chain no certificate can be decoded; kDone makes eof true, so a caller looping
        // until eof stops.
        ctx->state = kDone;
        return 0;
    }
    // The callbacks are arguments of each load, so the reused chain is pointed at the current ones
    // every time.
    if (!tsrn_store_chain_set_callback(ctx->dctx, &ctx->chain_cb, object_cb, object_cbarg, pw_cb,
                                       pw_cbarg))
        return 0;
    size_t len = 0;
    const unsigned char *der = tsrn_sysroot_cert_der(ctx->current, &len);
    if (!TSRN_DECODER_from_data(ctx->dctx, &der, &len))
        return 0;  // the same certificate is tried again on the next load
    // Moves on only after a successful decode, passing the delivered certificate as the point to
    // continue from.
    ctx->current =
        tsrn_sysroots_find_by_subject(ctx->store, ctx->subject, ctx->subject_len, ctx->current);
    ctx->state = ctx->current != nullptr ? kReady : kDone;
    return 1;
}

int winstore_eof(void *vctx)
{
    return static_cast<WinCtx *>(vctx)->state != kReady;
}

int winstore_close(void *vctx)
{
    ctx_free(static_cast<WinCtx *>(vctx));
    return 1;
}

}  // namespace

const TSRN_DISPATCH_ENTRY tsrn_winstore_functions[] = {
    {TSRN_FUNC_STORE_OPEN, FN(winstore_open)},
    {TSRN_FUNC_STORE_ATTACH, FN(winstore_attach)},
    {TSRN_FUNC_STORE_SETTABLE_CTX_PARAMS, FN(winstore_settable_ctx_params)},
    {TSRN_FUNC_STORE_SET_CTX_PARAMS, FN(winstore_set_ctx_params)},
    {TSRN_FUNC_STORE_LOAD, FN(winstore_load)},
    {TSRN_FUNC_STORE_EOF, FN(winstore_eof)},
    {TSRN_FUNC_STORE_CLOSE, FN(winstore_close)},
    {0, nullptr},
};
