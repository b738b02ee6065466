// AES-SIV (RFC 5297) for 256-, 384- and 512-bit keys: S2V over AES-CMAC
// with the first key half gives the 16-byte synthetic IV (the tag), which
// is the counter block of AES-CTR under the second half. Each
// associated-data update adds one string to the S2V vector; the message is
// the last string and comes in one update. The S2V and counter work is the
// SIV engine's, over a fetched CMAC and a fetched AES-CTR.
#include <cstring>

#include "cipher_aes_tables.h"
#include "cipher_block_aead.h"
#include "cipher_siv_common.h"
#include "crypto/siv.h"
#include "../prov_ctx.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"

namespace {

constexpr uint64_t kSivFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV;

// ctr and cbc are counted references that the context owns, while libctx is borrowed and not freed
// here. siv carries the S2V state, the tag and final_ret, the verdict that the final step reports:
// 0 for a completed message, -1 before that.
struct PROV_AES_SIV_CTX {
    uint32_t mode;
    uint32_t enc : 1;
    uint32_t key_set : 1;  // a key setup succeeded; data calls need it
    size_t keylen;         // both halves
    size_t taglen;
    SIV128_CONTEXT siv;
    EVP_CIPHER *ctr;
    EVP_CIPHER *cbc;
    TSRN_LIB_CTX *libctx;
};

using Ctx = PROV_AES_SIV_CTX;

Ctx *as_ctx(void *vctx)
{
    return static_cast<Ctx *>(vctx);
}

// Nulling the pointers lets aes_siv_initkey fetch again after a failure and keeps a later
// aes_siv_freectx from releasing them twice.
void release_ciphers(Ctx *ctx)
{
    EVP_CIPHER_free(ctx->cbc);
    EVP_CIPHER_free(ctx->ctr);
    ctx->cbc = nullptr;
    ctx->ctr = nullptr;
}

int aes_siv_initkey(Ctx *ctx, const unsigned char *key, size_t keylen)
{
    // Cleared first, so a setup that fails partway leaves a context that refuses data.
    ctx->key_set = 0;
    // One half decides the AES size: a 64-byte key gives h = 32 and so AES-256. The CBC cipher is
    // there for CMAC, which is built on CBC chaining.
    const size_t h = keylen / 2;
    const char *cbc = nullptr, *ctr = nullptr;
    switch (h) {
    case 16:
        cbc = "AES-128-CBC";
        ctr = "AES-128-CTR";
        break;
    case 24:
        cbc = "AES-192-CBC";
        ctr = "AES-192-CTR";
        break;
    case 32:
        cbc = "AES-256-CBC";
        ctr = "AES-256-CTR";
        break;
    default:
        return 0;
    }
    // The key length is fixed per cipher: the ciphers fetched for the first
    // key serve every later one.
    if (ctx->cbc == nullptr)
        ctx->cbc = EVP_CIPHER_fetch(ctx->libctx, cbc, nullptr);
    if (ctx->ctr == nullptr)
        ctx->ctr = EVP_CIPHER_fetch(ctx->libctx, ctr, nullptr);
    if (ctx->cbc == nullptr || ctx->ctr == nullptr
        || !CRYPTO_siv128_init(&ctx->siv, key, (int)h, ctx->cbc, ctx->ctr, ctx->libctx, nullptr)) {
        // Drops both even if one fetch succeeded, so the next key starts with a fresh pair.
        release_ciphers(ctx);
        return 0;
    }
    ctx->key_set = 1;
    return 1;
}

int aes_siv_set_ctx_params(void *vctx, const TSRN_PARAM params[]);

int siv_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[],
             int enc)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    // Stored before the parameters are applied, because the setter treats a tag differently in
    // each direction.
    ctx->enc = enc ? 1 : 0;
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!aes_siv_initkey(ctx, key, keylen))
            return 0;
    }
    return aes_siv_set_ctx_params(vctx, params);
}

// The nonce arguments are ignored, since SIV has no separate nonce input. A caller that wants one
// adds it as the last associated-data string before the message, as RFC 5297 describes.
int siv_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *,
              size_t, const TSRN_PARAM params[])
{
    return siv_init(vctx, key, keylen, params, 1);
}

int siv_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *,
              size_t, const TSRN_PARAM params[])
{
    return siv_init(vctx, key, keylen, params, 0);
}

// 1 on success, 0 on failure.
int aes_siv_cipher(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // A null input is the final step: it computes nothing and reports how the message call ended.
    // A new context holds -1 and therefore fails here.
    if (in == nullptr)
        return ctx->siv.final_ret == 0;
    // Without a key there is no CMAC or counter context to run.
    if (!ctx->key_set)
        return 0;
    // Associated data has to precede the message, because the message closes the S2V vector. A
    // zero length is passed on as well: an empty string is a component of its own and gives a
    // different tag from a string that was left out.
    if (out == nullptr) {
        if (ctx->siv.final_ret == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
            return 0;
        }
        return CRYPTO_siv128_aad(&ctx->siv, in, len) == 1;
    }
    // The message cannot be split, because the tag over all of it is where the counter starts.
    // Encryption has to read the full plaintext before the first ciphertext byte, and decryption
    // needs the expected tag set beforehand.
    if (ctx->enc)
        return CRYPTO_siv128_encrypt(&ctx->siv, in, out, len) == 1;
    return CRYPTO_siv128_decrypt(&ctx->siv, in, out, len) == 1;
}

// Output is as long as the input, since counter mode needs no padding and the tag is fetched
// separately. For associated data *outl also becomes inl, although nothing is written.
int siv_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
               const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (out != nullptr && outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (aes_siv_cipher(ctx, out, in, inl) <= 0)
        return 0;
    if (outl != nullptr)
        *outl = inl;
    return 1;
}

// Has no bytes to deliver, as the message call already gave the whole output; the return value is
// what matters.
int siv_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running() || aes_siv_cipher(as_ctx(vctx), out, nullptr, 0) <= 0)
        return 0;
    if (outl != nullptr)
        *outl = 0;
    return 1;
}

// Also the error path of aes_siv_dupctx, so it has to cope with a context whose ciphers and engine
// pointers are still null.
void aes_siv_freectx(void *vctx)
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return;
    CRYPTO_siv128_cleanup(&ctx->siv);
    release_ciphers(ctx);
    TSRN_clear_free(ctx, sizeof(*ctx));
}

void *aes_siv_dupctx(void *vctx)
{
    const Ctx *in = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ret = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (ret == nullptr)
        return nullptr;
    std::memcpy(ret, in, sizeof(*ret));
    // The byte copy duplicated pointers that the source owns. They are nulled before the first
    // failure exit, or aes_siv_freectx(ret) would release the source's objects.
    ret->siv.cipher_ctx = nullptr;
    ret->siv.mac_ctx_init = nullptr;
    ret->siv.mac = nullptr;
    ret->cbc = nullptr;
    ret->ctr = nullptr;
    // The pointer is stored only after its reference is taken, so a failed copy gives back just
    // what it holds. The fetched ciphers can be shared by count, whereas the CMAC and counter
    // contexts carry running state and are copied by the engine below.
    if ((in->cbc != nullptr && !EVP_CIPHER_up_ref(in->cbc))) {
        aes_siv_freectx(ret);
        return nullptr;
    }
    ret->cbc = in->cbc;
    if (in->ctr != nullptr && !EVP_CIPHER_up_ref(in->ctr)) {
        aes_siv_freectx(ret);
        return nullptr;
    }
    ret->ctr = in->ctr;
    // Without a key there are no engine contexts to copy, and the copy keeps its null pointers
    // until it gets a key of its own.
    if (in->key_set && !CRYPTO_siv128_copy(&ret->siv, const_cast<SIV128_CONTEXT *>(&in->siv))) {
        aes_siv_freectx(ret);
        return nullptr;
    }
    return ret;
}

int aes_siv_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    enum { KEYLEN, SPEED, TAG, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_SPEED, SPEED},
        {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    if (const TSRN_PARAM *p = c[TAG]; p != nullptr) {
        // An encrypting context computes its tag: the array is ignored.
        if (ctx->enc)
            return 1;
        if (p->data_type != TSRN_PARAM_OCTET_STRING
            || !CRYPTO_siv128_set_tag(&ctx->siv, static_cast<const unsigned char *>(p->data),
                                      p->data_bytes)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
    }
    if (const TSRN_PARAM *p = c[SPEED]; p != nullptr) {
        unsigned int speed = 0;
        if (!TSRN_PARAM_get_uint(p, &speed)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // Selects the mode only: it never arms a context without a key or
        // one whose message is spent.
        CRYPTO_siv128_speed(&ctx->siv, (int)speed);
    }
    if (const TSRN_PARAM *p = c[KEYLEN]; p != nullptr) {
        size_t keylen = 0;
        if (!TSRN_PARAM_get_size_t(p, &keylen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // A key length can be confirmed here but not changed.
        if (keylen != ctx->keylen)
            return 0;
    }
    // Withdraws the verdict of an earlier message, so a final without a new message fails instead
    // of repeating an old success. This also sets an order: a parameter call that gets this far
    // between the message and its final makes that final fail, even with an empty array.
    ctx->siv.final_ret = -1;
    return 1;
}

int aes_siv_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    enum { KEYLEN, TAG, TAGLEN, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, TAGLEN},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    if (TSRN_PARAM *p = m(TAG); p != nullptr) {
        // Only an encrypting context has a computed tag to give; when decrypting, the engine's tag
        // is the caller's own. The buffer must be exactly 16 bytes.
        if (!ctx->enc || p->data_type != TSRN_PARAM_OCTET_STRING || p->data_bytes != ctx->taglen
            || !TSRN_PARAM_set_octet_string(p, ctx->siv.tag.byte, ctx->taglen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return tsrn_siv_get_lengths(m(TAGLEN), ctx->taglen, m(KEYLEN), ctx->keylen);
}

}  // namespace

// Stands outside the unnamed namespace to get external linkage, so other source files can use the
// same list.
const TSRN_PARAM *tsrn_siv_gettable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::taglen,
                                tsrn_aead_param::tag>(nullptr, nullptr);
}

namespace {

const TSRN_PARAM *aes_siv_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::speed,
                                tsrn_aead_param::tag>(nullptr, nullptr);
}

void *aes_siv_newctx(void *provctx, size_t kbits)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->mode = PROV_CIPHER_MODE_SIV;
    ctx->taglen = SIV_LEN;
    // Counts both halves: 256 bits make 32 bytes, of which aes_siv_initkey gives 16 to each half.
    ctx->keylen = kbits / 8;
    // Zeroed memory would leave 0 here, which aes_siv_cipher reads as a completed message, and a
    // final on an unused context would succeed.
    ctx->siv.final_ret = -1;
    ctx->siv.crypto_ok = 1;
    if (provctx != nullptr)
        ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    return ctx;
}

}  // namespace

// A block size of 8 bits and a nonce length of 0 present SIV as a cipher that takes data of
// arbitrary length and no nonce. siv_cipher fills both the update and the one-shot slot, so the
// two behave alike.
#define TSRN_AES_SIV_FUNCTIONS(name, kbits)                                                     \
    static void *name##_newctx(void *provctx)                                                   \
    {                                                                                           \
        return aes_siv_newctx(provctx, kbits);                                                  \
    }                                                                                           \
    static int name##_get_params(TSRN_PARAM params[])                                           \
    {                                                                                           \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_SIV, kSivFlags, kbits, 8, \
                                              0);                                               \
    }                                                                                           \
    const TSRN_DISPATCH_ENTRY name##_functions[] = TSRN_AEAD_DISPATCH(                            \
        name##_newctx, aes_siv_freectx, aes_siv_dupctx, siv_einit, siv_dinit, siv_cipher,         \
        siv_stream_final, siv_cipher, name##_get_params, aes_siv_get_ctx_params,                  \
        aes_siv_set_ctx_params, tsrn_siv_gettable_ctx_params, aes_siv_settable_ctx_params)

// The name carries the AES strength, the number the whole key: 256 bits are two 128-bit halves.
TSRN_AES_SIV_FUNCTIONS(tsrn_aes128siv, 256);
TSRN_AES_SIV_FUNCTIONS(tsrn_aes192siv, 384);
TSRN_AES_SIV_FUNCTIONS(tsrn_aes256siv, 512);
