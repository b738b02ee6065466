// AES key wrap (RFC 3394) and key wrap with padding (RFC 5649), each also
// in the "-INV" form that runs the AES forward and inverse transforms the
// other way round, for 128-, 192- and 256-bit keys. One update wraps or
// unwraps one whole key; a second update needs a new init.
#include <cstring>

#include "cipher_aes_tables.h"
#include "cipher_common.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"
#include "tessarn/aes.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

using WrapFn = size_t (*)(const void *key, const unsigned char *iv, unsigned char *out,
                          const unsigned char *in, size_t inlen, block128_f block);

// base has to stay the first member, since generic functions such as tsrn_cipher_generic_initkey
// are handed the whole context as a plain pointer.
struct PROV_AES_WRAP_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    // base.ks points at this member once a key is set, so a byte copy of the context needs that
    // pointer moved to its own schedule, as aes_wrap_dupctx does.
    alignas(16) AES_KEY ks;
    WrapFn wrapfn;
    int update_done;
};

// 2147483647, the largest 32-bit signed value: a result up to this fits the long that
// aes_wrap_cipher_internal returns even where long has 32 bits.
constexpr size_t kMaxLen = 0x7fffffff;

// Gives a typed AES routine the const void * key parameter of block128_f. Casting the function
// pointer instead would make the call through the wrong type undefined behaviour.
template <void (*F)(const unsigned char *, unsigned char *, const AES_KEY *)>
void aes_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    F(in, out, static_cast<const AES_KEY *>(key));
}

// The wrapped data is key material: the AES routines are the constant-time
// ones the processor offers (AES-NI, else vector permutation), the portable
// bit-sliced ones where neither exists.
struct AesBlockSet {
    int (*set_enc)(const unsigned char *, int, AES_KEY *);
    int (*set_dec)(const unsigned char *, int, AES_KEY *);
    block128_f enc, dec;
};

// The initialisers are positional: encryption setup, decryption setup, encrypt, decrypt. The
// members of each pair have the same type, so swapping them would still compile and would run the
// wrong transform.
AesBlockSet select_aes()
{
    if (tsrn_cap_aesni())
        return {aesni_set_encrypt_key, aesni_expand_decrypt_key, aes_block<aesni_encrypt_block>,
                aes_block<aesni_decrypt_block>};
    if (tsrn_cap_ssse3())
        return {vperm_aes_set_encrypt_key, vperm_aes_set_decrypt_key, aes_block<vperm_aes_encrypt>,
                aes_block<vperm_aes_decrypt>};
    return {ct64_aes_set_encrypt_key, ct64_aes_set_decrypt_key, aes_block<ct64_aes_encrypt>,
            aes_block<ct64_aes_decrypt>};
}

// Changes nothing in the context: the key length is fixed by the cipher, and the parameter is
// accepted just to confirm it. For tsrn_aes256wrap a value of 32 passes and 16 is refused; an
// absent parameter counts as success.
int aes_wrap_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<PROV_AES_WRAP_CTX *>(vctx);
    if (ctx == nullptr)
        return 0;
    static const TSRN_CIPHER_PARAM_KEY keys[] = {{TSRN_CIPHER_PARAM_KEYLEN, 0}};
    const TSRN_PARAM *p[1];
    if (!tsrn_cipher_decode_params(params, keys, 1, p, 1))
        return 0;
    if (p[0] != nullptr) {
        size_t keylen = 0;
        if (!TSRN_PARAM_get_size_t(p[0], &keylen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (keylen != ctx->base.keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    return 1;
}

const TSRN_PARAM *aes_wrap_settable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

int aes_wrap_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                  size_t ivlen, const TSRN_PARAM params[], int enc)
{
    auto *ctx = static_cast<PROV_AES_WRAP_CTX *>(vctx);
    PROV_CIPHER_GENERIC_CTX *b = &ctx->base;
    if (!tsrn_prov_is_running())
        return 0;
    ctx->update_done = 0;
    // Reduced to 0 or 1 because the test for forward below compares it with inverse_cipher by
    // value.
    b->enc = enc ? 1 : 0;
    if (b->pad)
        ctx->wrapfn = enc ? CRYPTO_kwp128_wrap : CRYPTO_kwp128_unwrap;
    else
        ctx->wrapfn = enc ? CRYPTO_kw128_wrap : CRYPTO_kw128_unwrap;
    // A null IV or key leaves the one from an earlier init in place. If no IV was ever set, the
    // update passes null to the wrap routine.
    if (iv != nullptr && !tsrn_cipher_generic_initiv(b, iv, ivlen))
        return 0;
    if (key != nullptr) {
        if (keylen != b->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // The forward transform wraps for KW and KWP and unwraps for the
        // inverse forms.
        const bool forward = b->enc != b->inverse_cipher;
        const int bits = (int)(keylen * 8);
        const AesBlockSet aes = select_aes();
        // With tsrn_aes128wrap, enc 1 differs from inverse_cipher 0, so wrapping builds the
        // encryption schedule; with tsrn_aes128wrapinv both are 1 and wrapping builds the
        // decryption one. The block function set below has to follow the same choice.
        if ((forward ? aes.set_enc(key, bits, &ctx->ks) : aes.set_dec(key, bits, &ctx->ks)) < 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
            return 0;
        }
        b->ks = &ctx->ks;
        b->block = forward ? aes.enc : aes.dec;
        b->key_set = 1;
    }
    return aes_wrap_set_ctx_params(vctx, params);
}

int aes_wrap_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return aes_wrap_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_wrap_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return aes_wrap_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// The bytes an update writes for inlen bytes of input: the wrapped length
// (KWP pads to a multiple of 8), or inlen - 8 for an unwrap (for KWP an
// upper bound of the key's length; the routine writes all of it).
size_t wrapped_len(const PROV_AES_WRAP_CTX *ctx, size_t inlen)
{
    // Needs inlen of at least 8, or the unsigned subtraction wraps round to a huge value; both
    // callers check this first.
    if (!ctx->base.enc)
        return inlen - 8;
    // A 20-byte key takes 24 + 8 = 32 bytes under KWP, and a 16-byte key takes 16 + 8 = 24 under
    // KW. The extra 8 bytes are the integrity block.
    return (ctx->base.pad ? (inlen + 7) / 8 * 8 : inlen) + 8;
}

// The output length, 0 for a null input, -1 on failure. A null out asks
// for the size.
long aes_wrap_cipher_internal(PROV_AES_WRAP_CTX *ctx, unsigned char *out,
                              const unsigned char *in, size_t inlen)
{
    PROV_CIPHER_GENERIC_CTX *b = &ctx->base;
    if (in == nullptr)
        return 0;
    // KW works on whole 8-byte units in both directions, while KWP wraps any nonzero length up to
    // the limit: 20 bytes pass for tsrn_aes256wrappad and fail for tsrn_aes256wrap. An unwrap
    // needs at least 16 bytes, the integrity block and one unit of data.
    if (inlen == 0 || inlen > kMaxLen || (!b->enc && (inlen < 16 || inlen % 8 != 0))
        || (!b->pad && inlen % 8 != 0)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH);
        return -1;
    }
    // Answered before the checks for order and key, so a caller can size its buffer before setting
    // a key and without using up the single update.
    if (out == nullptr)
        return (long)wrapped_len(ctx, inlen);
    // Each call yields a complete wrapped key with its own integrity block, so the outputs of two
    // calls would not join into one.
    if (ctx->update_done) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
        return -1;
    }
    if (!b->key_set) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return -1;
    }
    // Set before the call, so a failed wrap or unwrap also uses up the context until the next
    // init.
    ctx->update_done = 1;
    const size_t rv = ctx->wrapfn(&ctx->ks, b->iv_set ? b->iv : nullptr, out, in, inlen, b->block);
    if (rv == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return -1;
    }
    if (rv > kMaxLen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
        return -1;
    }
    return (long)rv;
}

int aes_wrap_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl)
{
    auto *ctx = static_cast<PROV_AES_WRAP_CTX *>(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    // Handled here because the internal function treats a zero length as an error; the single
    // update stays available.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    // The output must hold all the routine writes: more than inl when
    // wrapping, inl - 8 when unwrapping. Lengths the routine would refuse
    // are left to it, so that they report "invalid input length".
    if (out != nullptr && (ctx->base.enc || inl >= 8) && outsize < wrapped_len(ctx, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const long r = aes_wrap_cipher_internal(ctx, out, in, inl);
    // Zero comes back just for a null in with a nonzero inl, which counts as a failure here. On
    // failure *outl is left unwritten.
    if (r <= 0)
        return 0;
    *outl = (size_t)r;
    return 1;
}

int aes_wrap_final(void *, unsigned char *, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running())
        return 0;
    *outl = 0;
    return 1;
}

void *aes_wrap_dupctx(void *vctx)
{
    const auto *in = static_cast<const PROV_AES_WRAP_CTX *>(vctx);
    if (!tsrn_prov_is_running() || in == nullptr)
        return nullptr;
    auto *ret = static_cast<PROV_AES_WRAP_CTX *>(TSRN_memdup(in, sizeof(*in)));
    if (ret == nullptr)
        return nullptr;
    // Null means no key was set yet. Otherwise the copied pointer still refers to the source's
    // schedule and would dangle once that context is freed.
    if (ret->base.ks != nullptr)
        ret->base.ks = &ret->ks;
    if (!tsrn_cipher_generic_dupctx_tlsmac(&ret->base, &in->base)) {
        TSRN_clear_free(ret, sizeof(*ret));
        return nullptr;
    }
    return ret;
}

void *aes_wrap_newctx(size_t kbits, size_t ivbits, uint64_t flags)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_AES_WRAP_CTX *>(TSRN_zalloc(sizeof(PROV_AES_WRAP_CTX)));
    if (ctx == nullptr)
        return nullptr;
    tsrn_cipher_generic_initkey(ctx, kbits, 64, ivbits, PROV_CIPHER_MODE_WRAP, flags, nullptr,
                                nullptr);
    // Has to follow tsrn_cipher_generic_initkey, which fills in ivlen. 32 IV bits give 4 bytes and
    // padding on, 64 give 8 and padding off; the KWP IV is half as long because the other 4 bytes
    // of its integrity block hold the key's length.
    ctx->base.pad = ctx->base.ivlen == 4;
    return ctx;
}

}  // namespace

// Key size, IV size and flags enter through newctx and get_params alone; the other entries are the
// same for each wrap cipher. The table gets external linkage from its declaration in
// cipher_aes_tables.h, so a new name has to be declared there too.
#define TSRN_AES_WRAP_FUNCTIONS(name, kbits, ivbits, flags)                                     \
    static void *name##_newctx(void *)                                                          \
    {                                                                                           \
        return aes_wrap_newctx(kbits, ivbits, flags);                                           \
    }                                                                                           \
    static int name##_get_params(TSRN_PARAM params[])                                           \
    {                                                                                           \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_WRAP, flags, kbits, 64,   \
                                              ivbits);                                          \
    }                                                                                           \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                            \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(name##_newctx)},                               \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(aes_wrap_einit)},                        \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(aes_wrap_dinit)},                        \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(aes_wrap_cipher)},                             \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(aes_wrap_final)},                               \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(tsrn_cipher_generic_freectx<PROV_AES_WRAP_CTX>)}, \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(aes_wrap_dupctx)},                             \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(name##_get_params)},                       \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)}, \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_get_ctx_params)},   \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS,                                                  \
         tsrn_cipher_fn(tsrn_cipher_generic_gettable_ctx_params)},                              \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(aes_wrap_set_ctx_params)},             \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(aes_wrap_settable_ctx_params)},   \
        {0, nullptr},                                                                           \
    }

#define WRAP_FLAGS PROV_CIPHER_FLAG_CUSTOM_IV
#define WRAP_INV_FLAGS (PROV_CIPHER_FLAG_CUSTOM_IV | PROV_CIPHER_FLAG_INVERSE_CIPHER)

TSRN_AES_WRAP_FUNCTIONS(tsrn_aes256wrap, 256, 64, WRAP_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes192wrap, 192, 64, WRAP_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes128wrap, 128, 64, WRAP_FLAGS);
// The 32 is what makes these KWP; apart from the name, nothing else differs from the rows above.
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes256wrappad, 256, 32, WRAP_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes192wrappad, 192, 32, WRAP_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes128wrappad, 128, 32, WRAP_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes256wrapinv, 256, 64, WRAP_INV_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes192wrapinv, 192, 64, WRAP_INV_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes128wrapinv, 128, 64, WRAP_INV_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes256wrappadinv, 256, 32, WRAP_INV_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes192wrappadinv, 192, 32, WRAP_INV_FLAGS);
TSRN_AES_WRAP_FUNCTIONS(tsrn_aes128wrappadinv, 128, 32, WRAP_INV_FLAGS);
