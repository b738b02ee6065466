// The default provider's HMAC, on the HMAC core over the fetched digest's
// own context functions.
#include <cstring>

#include "crypto/hmac_core.h"
#include "crypto/prov_util.h"
#include "crypto/tls_cbc.h"
#include "mac_common.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"

using tsrn_prov::fn;

namespace {

// State for two ways of working, chosen by tls_data_size. At zero, data streams through core and
// the result comes from it at the end. Otherwise core is bypassed: update first stores the header,
// then computes the whole MAC into tls_mac_out, and final just copies it out.
struct HmacMacCtx {
    void *provctx;
    TSRN_HMAC_CORE core;
    PROV_DIGEST_HOLDER digest;
    // Owned here and kept because the TLS path hands the raw key to tls_mac. Null means no key was
    // set, while an empty key is a real allocation with keylen 0.
    unsigned char *key;  // copy of the last key set
    size_t keylen;
    // TLS records protected with a CBC cipher: 0 for ordinary HMAC, else the
    // length of data, MAC and padding together.
    size_t tls_data_size;
    cbc_record_mac_f tls_mac; // the constant-time MAC of the digest, or null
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
    tsrn_hmac_core_cleanup(&c->core);
    tsrn_prov_digest_reset(&c->digest);
    // The key is wiped using keylen, so keylen must always match what the buffer holds.
    TSRN_clear_free(c->key, c->keylen);
    TSRN_free(c);
}

void *hmac_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroing selects ordinary HMAC and marks the key, digest and header as not set.
    auto *c = static_cast<HmacMacCtx *>(TSRN_zalloc(sizeof(HmacMacCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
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
    if (!tsrn_hmac_core_copy(&dst->core, &src->core) || !tsrn_prov_digest_copy(&dst->digest, &src->digest)) {
        hmac_free(dst);
        return nullptr;
    }
    // The TLS fields are copied too, so a context can be duplicated between the header and the
    // record, or after the MAC has been computed.
    dst->tls_data_size = src->tls_data_size;
    dst->tls_mac = src->tls_mac;
    std::memcpy(dst->tls_header, src->tls_header, sizeof(dst->tls_header));
    dst->tls_header_set = src->tls_header_set;
    std::memcpy(dst->tls_mac_out, src->tls_mac_out, sizeof(dst->tls_mac_out));
    dst->tls_mac_out_size = src->tls_mac_out_size;
    if (src->key != nullptr) {
        // One byte is allocated for an empty key so that the copy is not null and still counts as
        // set.
        dst->key = static_cast<unsigned char *>(TSRN_malloc(src->keylen > 0 ? src->keylen : 1));
        if (dst->key == nullptr) {
            hmac_free(dst);
            return nullptr;
        }
        if (src->keylen > 0)
            std::memcpy(dst->key, src->key, src->keylen);
        // Set only after the copy is in place; if the allocation fails, hmac_free sees a null key
        // with length 0.
        dst->keylen = src->keylen;
    }
    return dst;
}

int hmac_setkey(HmacMacCtx *c, const unsigned char *key, size_t keylen)
{
    // The old key is wiped before the new one is checked, so a refused key or a failed allocation
    // leaves the context with no key.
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
    // An ordinary HMAC cannot be keyed without a digest, so the digest must be set first;
    // otherwise this returns 0 although the copy is kept.
    return c->digest.md != nullptr && tsrn_hmac_core_init(&c->core, c->digest.md, c->key, keylen);
}

// The constant-time record MAC for a digest, chosen when the digest is set.
cbc_record_mac_f tls_mac_for(const EVP_MD *md)
{
    // EVP_MD_is_a also matches a digest's other names, so the lookup goes on with the fixed name
    // from this list. A digest that is not listed gives null, which makes update fail on the TLS
    // path but does not affect ordinary HMAC.
    static const char *const names[] = {"MD5", "SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512"};
    for (const char *n : names)
        if (EVP_MD_is_a(md, n))
            return cbc_const_time_hmac_for(n);
    return nullptr;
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
    // The digest is handled before the key because hmac_setkey starts the core with it. That way
    // one parameter array can hold both.
    if (p[DIGEST] != nullptr) {
        if (!tsrn_prov_digest_load(&c->digest, p[DIGEST], p[PROPS], tsrn_mac_libctx(c->provctx)))
            return 0;
        // Refreshed with each digest so that the record function always belongs to the one now
        // loaded.
        c->tls_mac = tls_mac_for(c->digest.md);
    }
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
    // Parameters come first so that a digest named in them is ready for the key argument.
    if (!tsrn_prov_is_running() || (params != nullptr && !hmac_set_ctx_params(c, params)))
        return 0;
    if (key != nullptr)
        return hmac_setkey(c, key, keylen);
    // Begins a new message with the key the core already has.
    return tsrn_hmac_core_restart(&c->core);
}

int hmac_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (c->tls_data_size == 0)
        return tsrn_hmac_core_update(&c->core, data, len);
    // TLS CBC record: first the 13-byte header, then the record data with
    // MAC and padding taken off, whose MAC is computed at once in time that
    // depends only on tls_data_size.
    if (!c->tls_header_set) {
        // The header has to arrive whole in a call of its own. In TLS its 13 bytes are the
        // sequence number (8), record type (1), version (2) and length (2).
        if (len != sizeof(c->tls_header))
            return 0;
        std::memcpy(c->tls_header, data, sizeof(c->tls_header));
        c->tls_header_set = 1;
        return 1;
    }
    // The data length can never exceed the total. For 100 bytes of data, a 32-byte MAC and 12
    // bytes of padding, len is 100 and tls_data_size is 144.
    if (len > c->tls_data_size || c->key == nullptr)
        return 0;
    if (c->tls_mac == nullptr) {
        // Size zero tells hmac_final that there is no MAC to hand out.
        c->tls_mac_out_size = 0;
        return 0;
    }
    return c->tls_mac(c->tls_mac_out, &c->tls_mac_out_size, c->tls_header, data, len, c->tls_data_size,
                      c->key, c->keylen);
}

int hmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (c->tls_data_size != 0) {
        // A zero size means that no record has been processed yet, so there is nothing to return.
        if (c->tls_mac_out_size == 0 || !tsrn_mac_out_fits(outsize, c->tls_mac_out_size))
            return 0;
        std::memcpy(out, c->tls_mac_out, c->tls_mac_out_size);
        if (outl != nullptr)
            *outl = c->tls_mac_out_size;
        return 1;
    }
    // The core writes its result without knowing outsize, so the size is asked for first. Zero
    // means the core has no usable digest.
    const size_t need = tsrn_hmac_core_size(&c->core);
    if (need == 0 || !tsrn_mac_out_fits(outsize, need))
        return 0;
    size_t hlen = 0;
    if (!tsrn_hmac_core_final(&c->core, out, &hlen))
        return 0;
    if (outl != nullptr)
        *outl = hlen;
    return 1;
}

int hmac_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<HmacMacCtx *>(vctx);
    return tsrn_mac_get_sizes(params, tsrn_hmac_core_size(&c->core), tsrn_hmac_core_block_size(&c->core));
}

// Lists for callers what hmac_set_ctx_params reads, including the size that switches to TLS
// records.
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
// The getters report sizes from the core, which depend on the digest, so they are offered in the
// form that takes a context.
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
