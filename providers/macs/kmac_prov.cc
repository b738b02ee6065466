// KMAC128 and KMAC256 (NIST SP 800-185) over the KECCAK-KMAC digests.
#include <cstring>

#include "crypto/prov_util.h"
#include "crypto/sha3.h"
#include "mac_common.h"
#include "tessarn/crypto.h"

using tsrn_prov::fn;

namespace {

constexpr size_t KMAC_MAX_KEY = 512;
constexpr size_t KMAC_MIN_KEY = 4;
constexpr size_t KMAC_MAX_CUSTOM = 512;
// The largest value gives 2097151 * 8 = 16777208 bits, just below 2^24, so three bytes hold the
// number and a fourth its byte count.
constexpr size_t KMAC_MAX_OUTPUT_LEN = 0x1FFFFF;  // bits fit a 4-byte right_encode
constexpr size_t KMAC_MAX_ENCODED_HEADER = 4;
// Room for the longest padded key at the larger rate, 168. A 512-byte key gains 3 bytes from
// encode_string and 2 from bytepad, and those 517 bytes round up to 4 * 168 = 672.
constexpr size_t KMAC_MAX_KEY_ENCODED = 168 * 4;
constexpr size_t KMAC_MAX_CUSTOM_ENCODED = KMAC_MAX_CUSTOM + KMAC_MAX_ENCODED_HEADER;
// encode_string("KMAC")
const unsigned char kmac_string[] = {0x01, 0x20, 'K', 'M', 'A', 'C'};

// Key and custom string are stored already encoded, so init can absorb them as they are and repeat
// that for each new message. A length of zero means "not set" for both, since even an empty custom
// string encodes to two bytes.
struct KmacMacCtx {
    void *provctx;
    EVP_MD_CTX *md_ctx;
    PROV_DIGEST_HOLDER digest;
    size_t out_len;
    size_t key_len;
    size_t custom_len;
    int xof_mode;
    unsigned char key[KMAC_MAX_KEY_ENCODED];
    unsigned char custom[KMAC_MAX_CUSTOM_ENCODED];
};

void kmac_free(void *vctx)
{
    auto *c = static_cast<KmacMacCtx *>(vctx);
    if (c == nullptr)
        return;
    EVP_MD_CTX_free(c->md_ctx);
    tsrn_prov_digest_reset(&c->digest);
    // Wipes as many bytes as are in use; both lengths are still zero if creation failed before
    // anything was set.
    TESSARN_wipe(c->key, c->key_len);
    TESSARN_wipe(c->custom, c->custom_len);
    TSRN_free(c);
}

// Shared by both strengths, which differ in the digest name alone. The digest is fetched once
// here, so the block size needed for padding a key is available before init.
void *kmac_fetch_new(void *provctx, const char *digest_name)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<KmacMacCtx *>(TSRN_zalloc(sizeof(KmacMacCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    if ((c->md_ctx = EVP_MD_CTX_new()) == nullptr
        || tsrn_prov_digest_fetch(&c->digest, tsrn_mac_libctx(provctx), digest_name, nullptr)
               == nullptr) {
        kmac_free(c);
        return nullptr;
    }
    const int size = EVP_MD_get_size(c->digest.md);
    if (size <= 0) {
        kmac_free(c);
        return nullptr;
    }
    // The digest's own size is the default output length until a size parameter replaces it.
    c->out_len = (size_t)size;
    return c;
}

void *kmac128_new(void *provctx)
{
    return kmac_fetch_new(provctx, "KECCAK-KMAC-128");
}

void *kmac256_new(void *provctx)
{
    return kmac_fetch_new(provctx, "KECCAK-KMAC-256");
}

void *kmac_dup(void *vsrc)
{
    auto *src = static_cast<KmacMacCtx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    // Allocates directly instead of going through kmac_fetch_new, because the digest is copied
    // from the source and need not be fetched again.
    auto *dst = static_cast<KmacMacCtx *>(TSRN_zalloc(sizeof(KmacMacCtx)));
    if (dst == nullptr)
        return nullptr;
    dst->provctx = src->provctx;
    if ((dst->md_ctx = EVP_MD_CTX_new()) == nullptr
        || !EVP_MD_CTX_copy(dst->md_ctx, src->md_ctx)
        || !tsrn_prov_digest_copy(&dst->digest, &src->digest)) {
        kmac_free(dst);
        return nullptr;
    }
    // The lengths are taken over after the steps that can fail, so kmac_free has no key bytes to
    // wipe in a half-built copy. They also bound the two copies below.
    dst->out_len = src->out_len;
    dst->key_len = src->key_len;
    dst->custom_len = src->custom_len;
    dst->xof_mode = src->xof_mode;
    std::memcpy(dst->key, src->key, src->key_len);
    std::memcpy(dst->custom, src->custom, src->custom_len);
    return dst;
}

int kmac_setkey(KmacMacCtx *c, const unsigned char *key, size_t keylen)
{
    // The rate of the underlying sponge, to which the encoded key is padded. It differs between
    // the two digests, so a stored key fits only the digest it was encoded for.
    const int w = EVP_MD_get_block_size(c->digest.md);
    if (keylen < KMAC_MIN_KEY || keylen > KMAC_MAX_KEY) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (w <= 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
        return 0;
    }
    unsigned char enc[KMAC_MAX_KEY + KMAC_MAX_ENCODED_HEADER];
    size_t enc_len = 0, padded = 0;
    // Builds bytepad(encode_string(key), w) in two stages. At rate 168, a 32-byte key becomes 35
    // bytes with its length prefix 02 01 00, then 37 with the prefix 01 A8 for the rate, and zeros
    // fill it up to 168.
    int ok = tsrn_sp800_185_encode_string(enc, sizeof(enc), &enc_len, key, keylen)
             && tsrn_sp800_185_bytepad(nullptr, sizeof(c->key), &padded, enc, enc_len, nullptr,
                                       0, (size_t)w)
             && tsrn_sp800_185_bytepad(c->key, sizeof(c->key), &padded, enc, enc_len, nullptr,
                                       0, (size_t)w);
    // The temporary holds the key in plain form, so it is wiped before the result is examined, on
    // failure as well as success.
    TESSARN_wipe(enc, sizeof(enc));
    if (!ok)
        return 0;
    // Updated only on success, as init absorbs exactly this many bytes.
    c->key_len = padded;
    return 1;
}

int kmac_set_custom(KmacMacCtx *c, const unsigned char *s, size_t len)
{
    if (len > KMAC_MAX_CUSTOM) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CUSTOM_LENGTH);
        return 0;
    }
    // An empty string still encodes (to 01 00), so the pointer must not be
    // null.
    static const unsigned char empty = 0;
    return tsrn_sp800_185_encode_string(c->custom, sizeof(c->custom), &c->custom_len,
                                        s != nullptr ? s : &empty, len);
}

int kmac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { XOF, SIZE, KEY, CUSTOM, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_XOF, XOF},
        {TSRN_MAC_PARAM_SIZE, SIZE},
        {TSRN_MAC_PARAM_KEY, KEY},
        {TSRN_MAC_PARAM_CUSTOM, CUSTOM},
    };
    auto *c = static_cast<KmacMacCtx *>(vctx);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[XOF] != nullptr && !TSRN_PARAM_get_int(p[XOF], &c->xof_mode))
        return 0;
    if (p[SIZE] != nullptr) {
        size_t sz = 0;
        if (!TSRN_PARAM_get_size_t(p[SIZE], &sz))
            return 0;
        if (sz > KMAC_MAX_OUTPUT_LEN) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
            return 0;
        }
        // Read again at final, so the output length may still be changed after init. The same
        // holds for the XOF flag, whereas a new key or custom string has no effect until the next
        // init.
        c->out_len = sz;
    }
    if (p[KEY] != nullptr
        && (p[KEY]->data_type != TSRN_PARAM_OCTET_STRING
            || !kmac_setkey(c, static_cast<const unsigned char *>(p[KEY]->data),
                            p[KEY]->data_bytes)))
        return 0;
    if (p[CUSTOM] != nullptr
        && (p[CUSTOM]->data_type != TSRN_PARAM_OCTET_STRING
            || !kmac_set_custom(c, static_cast<const unsigned char *>(p[CUSTOM]->data),
                                p[CUSTOM]->data_bytes)))
        return 0;
    return 1;
}

int kmac_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<KmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running() || !kmac_set_ctx_params(c, params))
        return 0;
    // A key argument replaces one from params. With neither, the encoded key of an earlier message
    // is used again.
    if (key != nullptr) {
        if (!kmac_setkey(c, key, keylen))
            return 0;
    } else if (c->key_len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (!EVP_DigestInit_ex(c->md_ctx, c->digest.md, nullptr))
        return 0;
    const int w = EVP_MD_get_block_size(c->digest.md);
    if (w <= 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
        return 0;
    }
    // Without a custom string the encoding of the empty one is stored, because the prefix must
    // contain that field even when it is empty.
    if (c->custom_len == 0 && !kmac_set_custom(c, nullptr, 0))
        return 0;
    // bytepad(encode_string("KMAC") || encode_string(S), w): at most 524
    // bytes before padding to a multiple of the rate.
    unsigned char prefix[KMAC_MAX_CUSTOM_ENCODED + sizeof(kmac_string) + 168];
    size_t plen = 0;
    if (!tsrn_sp800_185_bytepad(prefix, sizeof(prefix), &plen, kmac_string, sizeof(kmac_string),
                                c->custom, c->custom_len, (size_t)w)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The order is fixed by KMAC: the padded name and custom string, then the padded key, then the
    // message. Each part fills whole blocks, so the message starts on a block boundary.
    return EVP_DigestUpdate(c->md_ctx, prefix, plen)
           && EVP_DigestUpdate(c->md_ctx, c->key, c->key_len);
}

int kmac_update(void *vctx, const unsigned char *data, size_t len)
{
    return EVP_DigestUpdate(static_cast<KmacMacCtx *>(vctx)->md_ctx, data, len);
}

int kmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<KmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running() || !tsrn_mac_out_fits(outsize, c->out_len))
        return 0;
    // The output length in bits is absorbed after the message, so MACs of different lengths are
    // unrelated and not prefixes of one another. For 32 bytes it is 256, encoded as 01 00 02. XOF
    // mode encodes 0 instead, as 00 01, which makes the output independent of the length
    // requested.
    const size_t bits = c->xof_mode ? 0 : c->out_len * 8;
    unsigned char enc[KMAC_MAX_ENCODED_HEADER + 1];
    size_t elen = 0;
    const int ok = tsrn_sp800_185_right_encode(enc, sizeof(enc), &elen, bits)
                   && EVP_DigestUpdate(c->md_ctx, enc, elen)
                   && EVP_DigestFinalXOF(c->md_ctx, out, c->out_len);
    if (outl != nullptr)
        *outl = c->out_len;
    return ok;
}

int kmac_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<KmacMacCtx *>(vctx);
    const int w = EVP_MD_get_block_size(c->digest.md);
    // A block size that is not positive is reported as 0, so that a negative value does not turn
    // into a huge size_t.
    return tsrn_mac_get_sizes(params, c->out_len, w > 0 ? (size_t)w : 0);
}

// Lists for callers the settings kmac_set_ctx_params reads, ended by the null entry.
const TSRN_PARAM kmac_settable[] = {
    {TSRN_MAC_PARAM_XOF, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_CUSTOM, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *kmac_settable_ctx_params(void *, void *)
{
    return kmac_settable;
}

}  // namespace

// The two tables differ in their constructor alone; everything else takes the strength from the
// digest held in the context. The extern line gives the const array external linkage.
#define KMAC_TABLE(name, newfn)                                                  \
    extern const TSRN_DISPATCH_ENTRY name[];                                     \
    const TSRN_DISPATCH_ENTRY name[] = {                                         \
        {TSRN_FUNC_MAC_NEWCTX, fn(newfn)},                                       \
        {TSRN_FUNC_MAC_DUPCTX, fn(kmac_dup)},                                    \
        {TSRN_FUNC_MAC_FREECTX, fn(kmac_free)},                                  \
        {TSRN_FUNC_MAC_INIT, fn(kmac_init)},                                     \
        {TSRN_FUNC_MAC_UPDATE, fn(kmac_update)},                                 \
        {TSRN_FUNC_MAC_FINAL, fn(kmac_final)},                                   \
        {TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS, fn(tsrn_mac_size_gettable)},         \
        {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(kmac_get_ctx_params)},                 \
        {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(kmac_settable_ctx_params)},       \
        {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(kmac_set_ctx_params)},                 \
        {0, nullptr},                                                            \
    }

KMAC_TABLE(tsrn_kmac128_functions, kmac128_new);
KMAC_TABLE(tsrn_kmac256_functions, kmac256_new);
