// The default provider's HMAC.
#include <cstring>

#include "crypto/prov_util.h"
#include "mac_common.h"
#include "tessarn/crypto.h"
#include "tessarn/hmac.h"

using tsrn_prov::fn;

namespace {

struct HmacMacCtx {
    void *provctx;
    HMAC_CTX *hmac;
    PROV_DIGEST_HOLDER digest;
    unsigned char *key;  // copy of the last key set
    size_t keylen;
};

void hmac_free(void *vctx)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (c == nullptr)
        return;
    HMAC_CTX_free(c->hmac);
    tsrn_prov_digest_reset(&c->digest);
    TSRN_clear_free(c->key, c->keylen);
    TSRN_free(c);
}

void *hmac_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<HmacMacCtx *>(TSRN_zalloc(sizeof(HmacMacCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    if ((c->hmac = HMAC_CTX_new()) == nullptr) {
        hmac_free(c);
        return nullptr;
    }
    return c;
}

void *hmac_dup(void *vsrc)
{
    auto *src = static_cast<HmacMacCtx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *dst = static_cast<HmacMacCtx *>(hmac_new(src->provctx));
    if (dst == nullptr)
        return nullptr;
    if (!HMAC_CTX_copy(dst->hmac, src->hmac) || !tsrn_prov_digest_copy(&dst->digest, &src->digest)) {
        hmac_free(dst);
        return nullptr;
    }
    if (src->key != nullptr) {
        dst->key = static_cast<unsigned char *>(TSRN_malloc(src->keylen > 0 ? src->keylen : 1));
        if (dst->key == nullptr) {
            hmac_free(dst);
            return nullptr;
        }
        if (src->keylen > 0)
            std::memcpy(dst->key, src->key, src->keylen);
        dst->keylen = src->keylen;
    }
    return dst;
}

int hmac_setkey(HmacMacCtx *c, const unsigned char *key, size_t keylen)
{
    if (c->key != nullptr) {
        TSRN_clear_free(c->key, c->keylen);
        c->key = nullptr;
        c->keylen = 0;
    }
    if (keylen > INT32_MAX)
        return 0;
    c->key = static_cast<unsigned char *>(TSRN_malloc(keylen > 0 ? keylen : 1));
    if (c->key == nullptr)
        return 0;
    if (keylen > 0)
        std::memcpy(c->key, key, keylen);
    c->keylen = keylen;
    return HMAC_Init_ex(c->hmac, c->key, (int)keylen, c->digest.md, nullptr);
}

int hmac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { DIGEST, PROPS, KEY, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_DIGEST, DIGEST},
        {TSRN_MAC_PARAM_PROPERTIES, PROPS},
        {TSRN_MAC_PARAM_KEY, KEY},
    };
    auto *c = static_cast<HmacMacCtx *>(vctx);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[DIGEST] != nullptr
        && !tsrn_prov_digest_load(&c->digest, p[DIGEST], p[PROPS], tsrn_mac_libctx(c->provctx)))
        return 0;
    if (p[KEY] != nullptr) {
        if (p[KEY]->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        if (!hmac_setkey(c, static_cast<const unsigned char *>(p[KEY]->data), p[KEY]->data_bytes))
            return 0;
    }
    return 1;
}

int hmac_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running() || !hmac_set_ctx_params(c, params))
        return 0;
    if (key != nullptr)
        return hmac_setkey(c, key, keylen);
    return HMAC_Init_ex(c->hmac, nullptr, 0, nullptr, nullptr);
}

int hmac_update(void *vctx, const unsigned char *data, size_t len)
{
    return HMAC_Update(static_cast<HmacMacCtx *>(vctx)->hmac, data, len);
}

int hmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    const size_t need = HMAC_size(c->hmac);
    if (need == 0 || !tsrn_mac_out_fits(outsize, need))
        return 0;
    unsigned int hlen = 0;
    if (!HMAC_Final(c->hmac, out, &hlen))
        return 0;
    if (outl != nullptr)
        *outl = hlen;
    return 1;
}

int hmac_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    const EVP_MD *md = HMAC_CTX_get_md(c->hmac);
    const int bl = md != nullptr ? EVP_MD_get_block_size(md) : 0;
    return tsrn_mac_get_sizes(params, md != nullptr ? HMAC_size(c->hmac) : 0,
                              bl > 0 ? (size_t)bl : 0);
}

const TSRN_PARAM hmac_settable[] = {
    {TSRN_MAC_PARAM_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *hmac_settable_ctx_params(void *, void *)
{
    return hmac_settable;
}

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_hmac_functions[];
const TSRN_DISPATCH_ENTRY tsrn_hmac_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(hmac_new)},
    {TSRN_FUNC_MAC_DUPCTX, fn(hmac_dup)},
    {TSRN_FUNC_MAC_FREECTX, fn(hmac_free)},
    {TSRN_FUNC_MAC_INIT, fn(hmac_init)},
    {TSRN_FUNC_MAC_UPDATE, fn(hmac_update)},
    {TSRN_FUNC_MAC_FINAL, fn(hmac_final)},
    {TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS, fn(tsrn_mac_size_gettable)},
    {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(hmac_get_ctx_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(hmac_settable_ctx_params)},
    {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(hmac_set_ctx_params)},
    {0, nullptr},
};
