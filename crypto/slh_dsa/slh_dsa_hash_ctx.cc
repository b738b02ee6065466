// The SLH-DSA hash context: one per key generation, signing or verification
// run, holding the pre-absorbed PK.seed states, a scratch state and (SHA-2
// sets) the HMAC context of PRF_msg. It borrows its key.

#include "slh_dsa_local.h"
#include "tessarn/crypto.h"

SLH_DSA_HASH_CTX *tsrn_slh_dsa_hash_ctx_new(const SLH_DSA_KEY *key)
{
    if (key == nullptr)
        return nullptr;
    auto *ctx = static_cast<SLH_DSA_HASH_CTX *>(TSRN_zalloc(sizeof(SLH_DSA_HASH_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->key = key;
    if (key->pub != nullptr
        && !key->hash_func->setup(ctx, key->pub, static_cast<size_t>(key->params->n)))
        goto err;
    if (key->hmac != nullptr && (ctx->hmac_ctx = EVP_MAC_CTX_new(key->hmac)) == nullptr)
        goto err;
    return ctx;
err:
    tsrn_slh_dsa_hash_ctx_free(ctx);
    return nullptr;
}

SLH_DSA_HASH_CTX *tsrn_slh_dsa_hash_ctx_dup(const SLH_DSA_HASH_CTX *src)
{
    if (src == nullptr)
        return nullptr;
    auto *ctx = static_cast<SLH_DSA_HASH_CTX *>(TSRN_zalloc(sizeof(SLH_DSA_HASH_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->key = src->key;
    ctx->hmac_params_set = src->hmac_params_set;
    if (!src->key->hash_func->copy(ctx, src))
        goto err;
    if (src->hmac_ctx != nullptr && (ctx->hmac_ctx = EVP_MAC_CTX_dup(src->hmac_ctx)) == nullptr)
        goto err;
    return ctx;
err:
    tsrn_slh_dsa_hash_ctx_free(ctx);
    return nullptr;
}

void tsrn_slh_dsa_hash_ctx_free(SLH_DSA_HASH_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    slh_hash_free_states(ctx);
    EVP_MAC_CTX_free(ctx->hmac_ctx);
    TSRN_free(ctx);
}

int slh_hash_ctx_set_pk_seed(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n)
{
    return ctx->key->hash_func->setup(ctx, pk_seed, n);
}
