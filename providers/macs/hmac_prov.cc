// The default provider's HMAC.
#include <cstring>

#include "crypto/prov_util.h"
#include "crypto/tls_cbc.h"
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
    // TLS records protected with a CBC cipher: 0 for ordinary HMAC, else the
    // length of data, MAC and padding together.
    size_t tls_data_size;
    unsigned char tls_header[13];
    int tls_header_set;
    unsigned char tls_mac_out[EVP_MAX_MD_SIZE];
    size_t tls_mac_out_size;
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
    dst->tls_data_size = src->tls_data_size;
    std::memcpy(dst->tls_header, src->tls_header, sizeof(dst->tls_header));
    dst->tls_header_set = src->tls_header_set;
    std::memcpy(dst->tls_mac_out, src->tls_mac_out, sizeof(dst->tls_mac_out));
    dst->tls_mac_out_size = src->tls_mac_out_size;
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
    // On the TLS path only the copy is needed until a digest is chosen.
    if (c->tls_data_size != 0 && c->digest.md == nullptr)
        return 1;
    return HMAC_Init_ex(c->hmac, c->key, (int)keylen, c->digest.md, nullptr);
}

int hmac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { DIGEST, PROPS, KEY, TLS_SIZE, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_DIGEST, DIGEST},
        {TSRN_MAC_PARAM_PROPERTIES, PROPS},
        {TSRN_MAC_PARAM_KEY, KEY},
        {TSRN_MAC_PARAM_TLS_DATA_SIZE, TLS_SIZE},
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
    if (p[TLS_SIZE] != nullptr && !TSRN_PARAM_get_size_t(p[TLS_SIZE], &c->tls_data_size))
        return 0;
    return 1;
}

int hmac_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running() || (params != nullptr && !hmac_set_ctx_params(c, params)))
        return 0;
    if (key != nullptr)
        return hmac_setkey(c, key, keylen);
    return HMAC_Init_ex(c->hmac, nullptr, 0, nullptr, nullptr);
}

// The digest's name as the constant-time record MAC knows it, or null.
const char *tls_digest_name(const EVP_MD *md)
{
    static const char *const names[] = {"MD5",      "SHA1",     "SHA2-224",
                                        "SHA2-256", "SHA2-384", "SHA2-512"};
    for (const char *n : names)
        if (EVP_MD_is_a(md, n))
            return n;
    return nullptr;
}

int hmac_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (c->tls_data_size == 0)
        return HMAC_Update(c->hmac, data, len);
    // TLS CBC record: first the 13-byte header, then the record data with
    // MAC and padding taken off, whose MAC is computed at once in time that
    // depends only on tls_data_size.
    if (!c->tls_header_set) {
        if (len != sizeof(c->tls_header))
            return 0;
        std::memcpy(c->tls_header, data, sizeof(c->tls_header));
        c->tls_header_set = 1;
        return 1;
    }
    if (len > c->tls_data_size || c->key == nullptr)
        return 0;
    const char *name = tls_digest_name(c->digest.md);
    if (name == nullptr) {
        c->tls_mac_out_size = 0;
        return 0;
    }
    return cbc_const_time_hmac(name, c->tls_mac_out, &c->tls_mac_out_size, c->tls_header, data,
                               len, c->tls_data_size, c->key, c->keylen);
}

int hmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (c->tls_data_size != 0) {
        if (c->tls_mac_out_size == 0 || !tsrn_mac_out_fits(outsize, c->tls_mac_out_size))
            return 0;
        std::memcpy(out, c->tls_mac_out, c->tls_mac_out_size);
        if (outl != nullptr)
            *outl = c->tls_mac_out_size;
        return 1;
    }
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
    {TSRN_MAC_PARAM_TLS_DATA_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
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
