// KDF contexts: creation, duplication and parameters of the provider's
// algorithm context, and the derive call.
#include "crypto/evp.h"
#include "method_ctx.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

// Binds a KDF method to the algorithm context that its provider created, and forwards parameter,
// reset and derive calls to the method's functions with that context as first argument. Creation
// asks the provider for the algorithm context and then takes a reference on the method, which the
// free and duplicate calls manage through shared helpers. The optional functions for reset and
// parameters are tested for null before use, while newctx, freectx and derive are called without a
// test, so a KDF method must supply them.
struct evp_kdf_ctx_st {
    EVP_KDF *meth;
    void *algctx;
};

extern "C" {

EVP_KDF_CTX *EVP_KDF_CTX_new(EVP_KDF *kdf)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, kdf != nullptr, nullptr);
    if (kdf == nullptr)
        return nullptr;
    auto *ctx = static_cast<EVP_KDF_CTX *>(TSRN_zalloc(sizeof(EVP_KDF_CTX)));
    // The method reference is taken last, so when one of these steps fails there is no reference
    // to give back. The cleanup below has just the algorithm context and the struct to release.
    if (ctx == nullptr
        || (ctx->algctx = kdf->newctx(tsrn_provider_get0_provctx(kdf->prov))) == nullptr
        || !EVP_KDF_up_ref(kdf)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        if (ctx != nullptr)
            kdf->freectx(ctx->algctx);
        TSRN_free(ctx);
        return nullptr;
    }
    ctx->meth = kdf;
    return ctx;
}

void EVP_KDF_CTX_free(EVP_KDF_CTX *ctx)
{
    tsrn_evp::method_ctx_free(ctx, EVP_KDF_free);
}

EVP_KDF_CTX *EVP_KDF_CTX_dup(const EVP_KDF_CTX *src)
{
    return tsrn_evp::method_ctx_dup(src, EVP_KDF_up_ref, EVP_KDF_free);
}

const EVP_KDF *EVP_KDF_CTX_kdf(EVP_KDF_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->meth;
}

void EVP_KDF_CTX_reset(EVP_KDF_CTX *ctx)
{
    if (ctx != nullptr && ctx->meth->reset != nullptr)
        ctx->meth->reset(ctx->algctx);
}

size_t EVP_KDF_CTX_get_kdf_size(EVP_KDF_CTX *ctx)
{
    if (ctx == nullptr)
        return 0;
    size_t v = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t("size", &v), TSRN_PARAM_construct_end()};
    // The context is asked first because it knows its own settings; the method-wide query is the
    // fallback. A result of 0 means that neither reported a size.
    if (ctx->meth->get_ctx_params != nullptr && ctx->meth->get_ctx_params(ctx->algctx, params))
        return v;
    if (ctx->meth->get_params != nullptr && ctx->meth->get_params(params))
        return v;
    return 0;
}

int EVP_KDF_CTX_get_params(EVP_KDF_CTX *ctx, TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // A method without this function counts as success, with params left untouched.
    if (ctx->meth->get_ctx_params != nullptr)
        return ctx->meth->get_ctx_params(ctx->algctx, params);
    return 1;
}

int EVP_KDF_CTX_set_params(EVP_KDF_CTX *ctx, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->meth->set_ctx_params != nullptr)
        return ctx->meth->set_ctx_params(ctx->algctx, params);
    return 1;
}

int EVP_KDF_derive(EVP_KDF_CTX *ctx, unsigned char *key, size_t keylen,
                   const TSRN_PARAM params[])
{
    // A NULL key with a length is no mistake here: scrypt then checks its
    // parameters against the length without deriving.
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx == nullptr)
        return 0;
    return ctx->meth->derive(ctx->algctx, key, keylen, params);
}

}  // extern "C"
