// MAC contexts: a thin layer over the provider's algorithm context, plus
// the one-call MAC of a buffer.
#include <string.h>

#include "crypto/evp.h"
#include "method_ctx.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/params.h"

// Runs a MAC through a provider's implementation, either step by step or in one call on a buffer.
// A context pairs a counted method reference with the implementation's own state, and the usual
// order is new, set parameters, init, update as often as needed, then final. The remembered output
// size spares final a query: setting parameters or a new key resets it, and final fills it in
// again. The one-call function drives these same steps and can allocate the output itself.
struct evp_mac_ctx_st {
    EVP_MAC *meth;
    void *algctx;
    // The output size final last read from the implementation, 0 when it
    // must be asked again: only parameters or a new key change it, so a
    // restart under the same key keeps it.
    size_t macsize;
};

namespace {

void *mac_provctx(const EVP_MAC *mac)
{
    return tsrn_provider_get0_provctx(mac->prov);
}

// A null list counts as having no parameters, which covers a MAC without a settable-parameter
// function.
bool has_param(const TSRN_PARAM *list, const char *key)
{
    return list != nullptr && TSRN_PARAM_locate_const(list, key) != nullptr;
}

}  // namespace

extern "C" {

// The context takes its own reference to the method, so the caller may free its reference
// afterwards.
EVP_MAC_CTX *EVP_MAC_CTX_new(EVP_MAC *mac)
{
    if (mac == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    auto *ctx = static_cast<EVP_MAC_CTX *>(TSRN_zalloc(sizeof(EVP_MAC_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->meth = mac;
    ctx->algctx = mac->newctx(mac_provctx(mac));
    if (ctx->algctx == nullptr || !EVP_MAC_up_ref(mac)) {
        mac->freectx(ctx->algctx);
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        // Freed directly rather than with EVP_MAC_CTX_free, because on both ways here the context
        // holds no method reference to give back.
        TSRN_free(ctx);
        return nullptr;
    }
    return ctx;
}

void EVP_MAC_CTX_free(EVP_MAC_CTX *ctx)
{
    tsrn_evp::method_ctx_free(ctx, EVP_MAC_free);
}

// The source must have its own reference kept apart from the copy's, so the shared helper is given
// the MAC's up-ref and free functions.
EVP_MAC_CTX *EVP_MAC_CTX_dup(const EVP_MAC_CTX *src)
{
    return tsrn_evp::method_ctx_dup(src, EVP_MAC_up_ref, EVP_MAC_free);
}

// Returns the context's own reference: it stays valid only while the context does, and the caller
// must not free it.
EVP_MAC *EVP_MAC_CTX_get0_mac(EVP_MAC_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->meth;
}

// Asks the implementation for one size value by name. Zero stands for failure as well as for a
// true zero, so callers cannot tell them apart.
size_t evp_mac_ctx_get_size_t_param(EVP_MAC_CTX *ctx, const char *key)
{
    if (ctx->algctx == nullptr)
        return 0;
    size_t v = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(key, &v), TSRN_PARAM_construct_end()};
    int r = 0;
    // The context getter is preferred, since the value can depend on settings such as the digest;
    // the method-wide getter is used only if there is no context getter, not when that one fails.
    if (ctx->meth->get_ctx_params != nullptr)
        r = ctx->meth->get_ctx_params(ctx->algctx, params);
    else if (ctx->meth->get_params != nullptr)
        r = ctx->meth->get_params(params);
    return r != 0 ? v : 0;
}

size_t EVP_MAC_CTX_get_mac_size(EVP_MAC_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return evp_mac_ctx_get_size_t_param(ctx, "size");
}

int EVP_MAC_CTX_get_params(EVP_MAC_CTX *ctx, TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->meth->get_ctx_params != nullptr)
        return ctx->meth->get_ctx_params(ctx->algctx, params);
    // With no getter the call succeeds and leaves params untouched, so success does not prove that
    // a value was filled in.
    return 1;
}

int EVP_MAC_CTX_set_params(EVP_MAC_CTX *ctx, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // Dropped before the provider is called, so even a failed or partial change makes final ask
    // for the size again.
    ctx->macsize = 0;
    if (ctx->meth->set_ctx_params != nullptr)
        return ctx->meth->set_ctx_params(ctx->algctx, params);
    return 1;
}

// A null key with zero length asks for a restart under the key already set. A null key with a
// non-zero length is refused.
int EVP_MAC_init(EVP_MAC_CTX *ctx, const unsigned char *key, size_t keylen,
                 const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (key != nullptr || keylen == 0), 0);
    // The slot can be empty in a valid method: evp_mac_from_algorithm also accepts one that offers
    // only init_skey.
    if (ctx->meth->init == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
        return 0;
    }
    // Some implementations refuse to start without saying why: most often
    // the key, or a setting the key depends on, was never given. Whether
    // the call recorded anything shows in the newest entry of the thread's
    // queue (no mark, which would take two lookups). A thread without a
    // queue yet counts as one that is empty: top 0, no entry.
    if (key != nullptr || params != nullptr)
        ctx->macsize = 0;
    const ERR_STATE *es = tsrn_err_peek_state();
    const int top = es != nullptr ? es->top : 0;
    const unsigned long newest = es != nullptr ? es->err_buffer[top] : 0;
    int r = ctx->meth->init(ctx->algctx, key, keylen, params);
    if (r != 0)
        return r;
    // Read again, because init may have created the thread's queue. If top was 3 and is still 3
    // with the same code, nothing was recorded and a general error is added; if top moved to 4,
    // the implementation's own error is left as the newest.
    es = tsrn_err_peek_state();
    if (es == nullptr || (es->top == top && es->err_buffer[top] == newest))
        ERR_raise_data(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR,
                       "%s: a key, or a setting it needs such as the digest, is missing",
                       EVP_MAC_get0_name(ctx->meth));
    return r;
}

int EVP_MAC_update(EVP_MAC_CTX *ctx, const unsigned char *data, size_t datalen)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (data != nullptr || datalen == 0), 0);
    if (ctx->meth == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    return ctx->meth->update(ctx->algctx, data, datalen);
}

// Has two uses: with a null out it only reports the size through outl and leaves the computation
// open, otherwise it finishes the MAC into out.
int EVP_MAC_final(EVP_MAC_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize)
{
    if (ctx == nullptr || ctx->meth == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    if (ctx->meth->final == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    size_t macsize = ctx->macsize;
    // A size of 0 is never remembered, so it is asked for again on the next call.
    if (macsize == 0)
        ctx->macsize = macsize = evp_mac_ctx_get_size_t_param(ctx, "size");
    if (out == nullptr) {
        if (outl == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
            return 0;
        }
        *outl = macsize;
        return 1;
    }
    // Checked before the implementation runs, so a caller whose buffer is too small can retry with
    // a larger one. With a 32-byte MAC, an outsize of 31 is refused and 32 is accepted.
    if (outsize < macsize) {
        ERR_raise(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL);
        return 0;
    }
    size_t written = 0;
    int r = ctx->meth->final(ctx->algctx, out, &written, outsize);
    // outl is optional here, and is written even if the implementation failed, with whatever count
    // it left.
    if (outl != nullptr)
        *outl = written;
    return r;
}

unsigned char *EVP_Q_mac(TSRN_LIB_CTX *libctx, const char *name, const char *propq,
                         const char *subalg, const TSRN_PARAM *params, const void *key,
                         size_t keylen, const unsigned char *data, size_t datalen,
                         unsigned char *out, size_t outsize, size_t *outlen)
{
    // Cleared before the argument checks, so each failure leaves a length of 0.
    if (outlen != nullptr)
        *outlen = 0;
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP,
                      name != nullptr && (data != nullptr || datalen == 0)
                          && (key != nullptr || keylen == 0),
                      nullptr);
    EVP_MAC *mac = EVP_MAC_fetch(libctx, name, propq);
    if (mac == nullptr)
        return nullptr;
    // Room for the sub-algorithm, the property query and the end marker, which is the most that
    // can be written below.
    TSRN_PARAM subalg_params[3];
    TSRN_PARAM *p = subalg_params;
    if (subalg != nullptr) {
        // subalg may name a digest or a cipher, so the MAC's settable list decides which parameter
        // carries it. Digest wins if both are listed, and a MAC that takes neither is refused.
        const TSRN_PARAM *settable = EVP_MAC_settable_ctx_params(mac);
        const char *param_name = has_param(settable, "digest")   ? "digest"
                                 : has_param(settable, "cipher") ? "cipher"
                                                                 : nullptr;
        if (param_name == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
            EVP_MAC_free(mac);
            return nullptr;
        }
        *p++ = TSRN_PARAM_construct_utf8_string(param_name, const_cast<char *>(subalg), 0);
    }
    // The query that chose the MAC is also passed on, so that the underlying digest or cipher can
    // be chosen by it too.
    if (propq != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(propq), 0);
    *p = TSRN_PARAM_construct_end();
    // An empty key must look different from no key, which would mean a restart. Any non-null
    // pointer will do as the length stays 0, so data is borrowed.
    if (key == nullptr && keylen == 0)
        key = data;

    unsigned char *res = nullptr;
    unsigned char *allocated = nullptr;
    size_t written = 0;
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // The sub-algorithm is set before init, as the key setup may depend on it, and the caller's
    // params come after it, so they can override it.
    if (ctx != nullptr && EVP_MAC_CTX_set_params(ctx, subalg_params)
        && (params == nullptr || EVP_MAC_CTX_set_params(ctx, params))
        && EVP_MAC_init(ctx, static_cast<const unsigned char *>(key), keylen, params)
        && EVP_MAC_update(ctx, data, datalen) && EVP_MAC_final(ctx, out, &written, outsize)) {
        // The final call above saw a null out and only reported the size, so the MAC is still open
        // and is completed by the second final.
        if (out == nullptr) {
            size_t macsize = written;
            // At least one byte is requested, since a zero-size allocation may return null and
            // look like a failure.
            allocated = static_cast<unsigned char *>(TSRN_malloc(macsize > 0 ? macsize : 1));
            if (allocated != nullptr
                && EVP_MAC_final(ctx, allocated, &written, macsize)) {
                // Ownership of this buffer passes to the caller, who must free it; when out was
                // supplied, that same pointer is returned instead.
                res = allocated;
                written = macsize;
            } else {
                TSRN_free(allocated);
            }
        } else {
            res = out;
        }
        if (res != nullptr && outlen != nullptr)
            *outlen = written;
    }
    EVP_MAC_CTX_free(ctx);
    // Drops the reference from the fetch; the context held its own.
    EVP_MAC_free(mac);
    return res;
}

}  // extern "C"
