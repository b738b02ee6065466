// The XTS ciphers of the default provider: AES-128-XTS and AES-256-XTS
// (IEEE 1619), and SM4-XTS in the GB/T 17964 form or the IEEE 1619 form,
// chosen per context by "xts_standard". Every update or one-shot call is
// one whole data unit under the tweak of the last init; the tweak is never
// advanced. The XTS arithmetic is the mode engine's; with AES a whole data
// unit goes to one bulk routine (512-bit vector, AES-NI or bit-sliced)
// chosen at key setup.
#include <cstring>

#include "cipher_aes_tables.h"
#include "cipher_block_tables.h"
#include "cipher_common.h"
#include "crypto/aes_platform.h"
#include "crypto/sm4.h"
#include "internal/cpucap.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

namespace {

using Ctx = PROV_CIPHER_GENERIC_CTX;

// The largest data unit: 2^20 blocks of 16 bytes.
constexpr size_t kMaxDataUnit = size_t{1} << 24;
// TSRN_XTS_FUNCTIONS gives the same flags to each new context and to the algorithm's reported
// parameters, so the two agree.
constexpr uint64_t kXtsFlags = PROV_CIPHER_FLAG_CUSTOM_IV;

// A bulk XTS routine over one data unit.
using XtsStream = void (*)(const unsigned char *in, unsigned char *out, uint64_t len,
                           const AES_KEY *key1, const AES_KEY *key2, const unsigned char iv[16]);

// base must stay the first member: key setup and copyctx receive a pointer to it and cast it back
// to the whole context. xts holds pointers to ks1 and ks2 of this same object, so a plain byte
// copy of the struct is not enough; the copyctx routine has to redirect them.
struct PROV_AES_XTS_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    alignas(16) AES_KEY ks1;  // data key, in the direction of the key's init
    alignas(16) AES_KEY ks2;  // tweak key, always encrypting
    XTS128_CONTEXT xts;
    // When it is set, xts_run calls it instead of the mode engine, and xts.block1 and xts.block2
    // go unused. xts.key1 and xts.key2 still matter then, because xts_cipher takes non-null
    // pointers as the sign that a key is set.
    XtsStream stream;         // bulk routine, or null
};

// The same layout rule holds here: base first, and xts pointing into this object. There is no bulk
// routine, so each data unit goes through the mode engine.
struct PROV_SM4_XTS_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    SM4_KEY ks1;
    SM4_KEY ks2;
    // xts_run reads it on each call and both forms use the same key schedules, so it can change
    // between data units without a new key.
    int32_t xts_standard;     // 0: GB/T 17964, 1: IEEE 1619
    XTS128_CONTEXT xts;
};

// Adapts a block function that takes an AES_KEY to the engine's signature, which takes an untyped
// key. The wrapper is needed because calling a function through a pointer of another type is
// undefined, so casting the function pointer would not do.
template <void (*F)(const unsigned char *, unsigned char *, const AES_KEY *)>
void aes_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    F(in, out, static_cast<const AES_KEY *>(key));
}

void sm4_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_sm4_encrypt(in, out, static_cast<const SM4_KEY *>(key));
}

// Reads a schedule made by the same tsrn_sm4_set_key that serves sm4_enc; only the block routine
// tells the directions apart.
void sm4_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_sm4_decrypt(in, out, static_cast<const SM4_KEY *>(key));
}

// ---- AES key setup ----

using SetKey = int (*)(const unsigned char *, int, AES_KEY *);
using AesBlock = void (*)(const unsigned char *, unsigned char *, const AES_KEY *);

// One matched set of routines. The block and bulk routines must be able to read the schedules that
// set_enc and set_dec write, so change the members together.
struct AesXtsRoutines {
    SetKey set_enc, set_dec;
    block128_f enc, dec;
    XtsStream stream_enc, stream_dec;
};

// keylen covers both keys: 32 bytes give h = 16 and bits = 128, and 64 bytes give h = 32 and bits
// = 256. The first half becomes the data key and the second the tweak key. ctx->enc must already
// hold the direction, which is why xts_init stores it before calling the key setup.
int xts_set_aes_key(Ctx *ctx, const unsigned char *key, size_t keylen, const AesXtsRoutines &r)
{
    auto *x = reinterpret_cast<PROV_AES_XTS_CTX *>(ctx);
    const size_t h = keylen / 2;
    const int bits = (int)(h * 8);
    // The setup routines report failure as a negative number. The tweak key is expanded for
    // encryption in both directions, because XTS makes its tweak by encrypting the IV even when
    // the data is decrypted.
    if ((ctx->enc ? r.set_enc(key, bits, &x->ks1) : r.set_dec(key, bits, &x->ks1)) < 0
        || r.set_enc(key + h, bits, &x->ks2) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    // Reached only when both schedules are built. Until these pointers are set, xts_cipher refuses
    // to run.
    x->xts.key1 = &x->ks1;
    x->xts.key2 = &x->ks2;
    x->xts.block1 = ctx->enc ? r.enc : r.dec;
    x->xts.block2 = r.enc;
    x->stream = ctx->enc ? r.stream_enc : r.stream_dec;
    return 1;
}

// Used when the processor has no AES instructions. Without SSSE3 the ct64 routines do everything;
// with it, the bit-sliced bulk routines work on schedules made by the AES_set_*_key functions.
int cipher_hw_aes_xts_generic_initkey(Ctx *ctx, const unsigned char *key, size_t keylen)
{
    if (!tsrn_cap_ssse3()) {
        const AesXtsRoutines p = {ct64_aes_set_encrypt_key,   ct64_aes_set_decrypt_key,
                                  aes_block<ct64_aes_encrypt>, aes_block<ct64_aes_decrypt>,
                                  ct64_aes_xts_encrypt,       ct64_aes_xts_decrypt};
        return xts_set_aes_key(ctx, key, keylen, p);
    }
    const AesXtsRoutines r = {AES_set_encrypt_key,
                              AES_set_decrypt_key,
                              aes_block<AES_encrypt_block>,
                              aes_block<AES_decrypt_block>,
                              bitsliced_aes_xts_encrypt,
                              bitsliced_aes_xts_decrypt};
    return xts_set_aes_key(ctx, key, keylen, r);
}

int cipher_hw_aesni_xts_initkey(Ctx *ctx, const unsigned char *key, size_t keylen)
{
    XtsStream enc = aesni_xts_enc, dec = aesni_xts_dec;
    if (aes_xts_avx512_capable()) {
        // keylen is the length of both keys together, so 32 means AES-128 and 64 means AES-256.
        // xts_init has already matched it against the context, which leaves no third case.
        enc = keylen == 32 ? aes_xts128_avx512_encrypt : aes_xts256_avx512_encrypt;
        dec = keylen == 32 ? aes_xts128_avx512_decrypt : aes_xts256_avx512_decrypt;
    }
    // The AES-NI schedules feed whichever bulk pair was picked above, the 512-bit one included.
    const AesXtsRoutines r = {aesni_set_encrypt_key,
                              aesni_expand_decrypt_key,
                              aes_block<aesni_encrypt_block>,
                              aes_block<aesni_decrypt_block>,
                              enc,
                              dec};
    return xts_set_aes_key(ctx, key, keylen, r);
}

// Copies into memory that need not be initialised, since the whole struct is written.
void cipher_hw_aes_xts_copyctx(Ctx *dst, const Ctx *src)
{
    auto *d = reinterpret_cast<PROV_AES_XTS_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    // After the memcpy these still point at the source's schedules and would dangle once the
    // source is freed. A null pointer stays null, so a copy of a context without a key still
    // counts as having none.
    d->xts.key1 = d->xts.key1 != nullptr ? &d->ks1 : nullptr;
    d->xts.key2 = d->xts.key2 != nullptr ? &d->ks2 : nullptr;
}

const PROV_CIPHER_HW aes_xts_generic = {cipher_hw_aes_xts_generic_initkey, nullptr,
                                        cipher_hw_aes_xts_copyctx};
const PROV_CIPHER_HW aes_xts_aesni = {cipher_hw_aesni_xts_initkey, nullptr,
                                      cipher_hw_aes_xts_copyctx};

// The size argument is ignored: the choice depends on the processor alone, and the key setup tells
// the key sizes apart by keylen.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_xts(size_t)
{
    return tsrn_cap_aesni() ? &aes_xts_aesni : &aes_xts_generic;
}

// ---- SM4 key setup (one schedule serves both directions) ----

int cipher_hw_sm4_xts_generic_initkey(Ctx *ctx, const unsigned char *key, size_t)
{
    auto *x = reinterpret_cast<PROV_SM4_XTS_CTX *>(ctx);
    // The length needs no test here, as xts_init has compared it with the context's 32 bytes:
    // bytes 0 to 15 are the data key and bytes 16 to 31 the tweak key.
    tsrn_sm4_set_key(key, &x->ks1);
    tsrn_sm4_set_key(key + 16, &x->ks2);
    x->xts.key1 = &x->ks1;
    x->xts.key2 = &x->ks2;
    x->xts.block1 = ctx->enc ? sm4_enc : sm4_dec;
    x->xts.block2 = sm4_enc;
    return 1;
}

// Redirects the key pointers as the AES version does. It is a separate function because the size
// copied and the place of the members depend on the context type.
void cipher_hw_sm4_xts_copyctx(Ctx *dst, const Ctx *src)
{
    auto *d = reinterpret_cast<PROV_SM4_XTS_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    d->xts.key1 = d->xts.key1 != nullptr ? &d->ks1 : nullptr;
    d->xts.key2 = d->xts.key2 != nullptr ? &d->ks2 : nullptr;
}

// No SM4-instruction routines can be built with this toolchain: the
// portable table serves every processor.
const PROV_CIPHER_HW sm4_xts_generic = {cipher_hw_sm4_xts_generic_initkey, nullptr,
                                        cipher_hw_sm4_xts_copyctx};

// ---- Shared operations over the two context types ----

template <typename X>
bool keys_differ_ok(const X *, const unsigned char *, size_t, int)
{
    return true;
}

// AES-XTS refuses equal key halves when encrypting (IEEE 1619-2018 5.1).
template <>
bool keys_differ_ok(const PROV_AES_XTS_CTX *, const unsigned char *key, size_t keylen, int enc)
{
    // For a 64-byte key this compares bytes 0 to 31 with bytes 32 to 63, in time that does not
    // depend on their contents. Decryption skips the test, so data written under equal halves can
    // still be read. The caller runs it before the key setup, so a refused key leaves the
    // schedules untouched.
    if (enc && CRYPTO_memcmp(key, key + keylen / 2, keylen / 2) == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XTS_DUPLICATED_KEYS);
        return false;
    }
    return true;
}

// Declared without a general definition: each context type needs its own specialisation, placed
// before the dispatch tables at the end of the file, whose use of xts_init instantiates it.
template <typename X>
int xts_set_ctx_params(void *vctx, const TSRN_PARAM params[]);

// Key and IV are both optional, so they may arrive in separate calls; a null one leaves the stored
// value alone. The parameters are applied last, whether or not a key was given.
template <typename X>
int xts_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
             size_t ivlen, const TSRN_PARAM params[], int enc)
{
    auto *x = static_cast<X *>(vctx);
    Ctx *ctx = &x->base;
    if (!tsrn_prov_is_running())
        return 0;
    // Stored before the key is handled, because the key setup picks its routines by ctx->enc.
    ctx->enc = enc ? 1 : 0;
    if (iv != nullptr && !tsrn_cipher_generic_initiv(ctx, iv, ivlen))
        return 0;
    if (key != nullptr) {
        // There is no variable key length: the caller must pass exactly the length the context was
        // created with, both halves counted.
        if (keylen != ctx->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!keys_differ_ok(x, key, keylen, enc) || !ctx->hw->init(ctx, key, keylen))
            return 0;
        ctx->key_set = 1;
    }
    return xts_set_ctx_params<X>(vctx, params);
}

// The dispatch table has separate entries for the two directions, with no argument for the
// direction, so this and xts_dinit only supply it.
template <typename X>
int xts_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return xts_init<X>(vctx, key, keylen, iv, ivlen, params, 1);
}

template <typename X>
int xts_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return xts_init<X>(vctx, key, keylen, iv, ivlen, params, 0);
}

// One data unit through the context's routine; 0 on success.
int xts_run(PROV_AES_XTS_CTX *x, unsigned char *out, const unsigned char *in, size_t len)
{
    // The bulk routine returns nothing, so this branch always reports success. The length limits
    // must therefore be enforced beforehand, as xts_cipher does.
    if (x->stream != nullptr) {
        x->stream(in, out, len, &x->ks1, &x->ks2, x->base.iv);
        return 0;
    }
    return CRYPTO_xts128_encrypt(&x->xts, x->base.iv, in, out, len, x->base.enc);
}

int xts_run(PROV_SM4_XTS_CTX *x, unsigned char *out, const unsigned char *in, size_t len)
{
    // The two forms share keys, IV and block routines; they differ in how the tweak is carried
    // from one block to the next.
    if (x->xts_standard)
        return CRYPTO_xts128_encrypt(&x->xts, x->base.iv, in, out, len, x->base.enc);
    return CRYPTO_xts128_gb_encrypt(&x->xts, x->base.iv, in, out, len, x->base.enc);
}

// Serves as the one-shot entry and as the worker of xts_stream_update. A data unit needs at least
// one full block of 16 bytes but not a multiple of 16: XTS handles a tail by ciphertext stealing,
// so 20 bytes in give 20 bytes out.
template <typename X>
int xts_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
               const unsigned char *in, size_t inl)
{
    auto *x = static_cast<X *>(vctx);
    if (!tsrn_prov_is_running() || x->xts.key1 == nullptr || x->xts.key2 == nullptr
        || !x->base.iv_set || out == nullptr || in == nullptr || inl < 16 || outsize < inl)
        return 0;
    // Exactly 16777216 bytes are still accepted; one byte more is refused.
    if (inl > kMaxDataUnit) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XTS_DATA_UNIT_IS_TOO_LARGE);
        return 0;
    }
    // The engine reports failure as a nonzero value. The output length is written only after
    // success.
    if (xts_run(x, out, in, inl) != 0)
        return 0;
    *outl = inl;
    return 1;
}

// Adds error records around xts_cipher, whose first test fails without raising one. An empty
// update fails too, being shorter than a block. Splitting a data unit over two updates does not
// give the result of a single call, since both parts would start from the same tweak.
template <typename X>
int xts_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                      const unsigned char *in, size_t inl)
{
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!xts_cipher<X>(vctx, out, outl, outsize, in, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

// No update holds data back, so there is nothing to flush and the output length is zero.
int xts_stream_final(void *, unsigned char *, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running())
        return 0;
    *outl = 0;
    return 1;
}

template <typename X>
void *xts_dupctx(void *vctx)
{
    const auto *in = static_cast<const X *>(vctx);
    if (!tsrn_prov_is_running())
        return nullptr;
    // copyctx points any non-null key pointer at the copy's own schedules, which is only right
    // when the source's pointers refer to the source's own. Anything else is refused before memory
    // is allocated.
    if ((in->xts.key1 != nullptr && in->xts.key1 != &in->ks1)
        || (in->xts.key2 != nullptr && in->xts.key2 != &in->ks2))
        return nullptr;
    auto *ret = static_cast<X *>(TSRN_malloc(sizeof(X)));
    if (ret == nullptr)
        return nullptr;
    // The call goes through the source's hardware table, so the routine matches the context type.
    // It writes the whole struct, so the new memory needs no clearing first.
    in->base.hw->copyctx(&ret->base, &in->base);
    return ret;
}

// "keylen" may only be read back: setting the context's own value succeeds.
template <>
int xts_set_ctx_params<PROV_AES_XTS_CTX>(void *vctx, const TSRN_PARAM params[])
{
    auto *x = static_cast<PROV_AES_XTS_CTX *>(vctx);
    if (x == nullptr)
        return 0;
    static const TSRN_CIPHER_PARAM_KEY keys[] = {{TSRN_CIPHER_PARAM_KEYLEN, 0}};
    const TSRN_PARAM *p[1];
    if (!tsrn_cipher_decode_params(params, keys, 1, p, 1))
        return 0;
    // An absent parameter is not an error; the call then succeeds and changes nothing.
    if (p[0] != nullptr) {
        size_t keylen = 0;
        if (!TSRN_PARAM_get_size_t(p[0], &keylen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // A context for AES-256-XTS accepts only 64 here, and 32 fails.
        if (keylen != x->base.keylen)
            return 0;
    }
    return 1;
}

template <>
int xts_set_ctx_params<PROV_SM4_XTS_CTX>(void *vctx, const TSRN_PARAM params[])
{
    auto *x = static_cast<PROV_SM4_XTS_CTX *>(vctx);
    if (x == nullptr)
        return 0;
    static const TSRN_CIPHER_PARAM_KEY keys[] = {{TSRN_CIPHER_PARAM_XTS_STANDARD, 0}};
    const TSRN_PARAM *p[1];
    if (!tsrn_cipher_decode_params(params, keys, 1, p, 1))
        return 0;
    if (p[0] != nullptr) {
        // Other parameter types are turned away before the string pointer is fetched.
        if (p[0]->data_type != TSRN_PARAM_UTF8_STRING)
            return 0;
        const char *s = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(p[0], &s)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // The comparison ignores case, so "gb" and "ieee" work too. Any other text is refused and
        // leaves the earlier choice in place.
        if (TESSARN_ascii_casecmp(s, "GB") == 0) {
            x->xts_standard = 0;
        } else if (TESSARN_ascii_casecmp(s, "IEEE") == 0) {
            x->xts_standard = 1;
        } else {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return 1;
}

// Tells callers which parameters can be set; the entry with the null key ends the list. Keep it in
// step with the keys that the matching xts_set_ctx_params decodes.
const TSRN_PARAM *aes_xts_settable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

const TSRN_PARAM *sm4_xts_settable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_XTS_STANDARD, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

template <typename X>
void xts_freectx(void *vctx)
{
    tsrn_cipher_generic_freectx<X>(vctx);
}

}  // namespace

// Defines the constructor, the parameter getter and the dispatch table of one cipher. kbits counts
// both keys, the 8 is a block size of one byte, as for a stream cipher, and the 128 is the IV
// length in bits. hwexpr is evaluated inside newctx, so the routines are picked for each new
// context. The table is const, so other files can link to it only if a header included here has
// declared it extern.
#define TSRN_XTS_FUNCTIONS(name, X, hwexpr, kbits, settable)                                    \
    static void *name##_newctx(void *provctx)                                                   \
    {                                                                                           \
        if (!tsrn_prov_is_running())                                                            \
            return nullptr;                                                                     \
        (void)provctx;                                                                          \
        return tsrn_cipher_generic_newctx<X>(nullptr, kbits, 8, 128, PROV_CIPHER_MODE_XTS,      \
                                             kXtsFlags, hwexpr);                                \
    }                                                                                           \
    static int name##_get_params(TSRN_PARAM params[])                                           \
    {                                                                                           \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_XTS, kXtsFlags, kbits, 8, \
                                              128);                                             \
    }                                                                                           \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                            \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(name##_newctx)},                               \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(xts_freectx<X>)},                             \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(xts_dupctx<X>)},                               \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(xts_einit<X>)},                          \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(xts_dinit<X>)},                          \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(xts_stream_update<X>)},                        \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(xts_stream_final)},                             \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(xts_cipher<X>)},                               \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(name##_get_params)},                       \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)}, \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_get_ctx_params)},   \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS,                                                  \
         tsrn_cipher_fn(tsrn_cipher_generic_gettable_ctx_params)},                              \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(xts_set_ctx_params<X>)},               \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(settable)},                       \
        {0, nullptr},                                                                           \
    }

// 512 bits are two 256-bit keys, hence the name; the 128-bit ciphers below pass 256 for the same
// reason.
TSRN_XTS_FUNCTIONS(tsrn_aes256xts, PROV_AES_XTS_CTX, tsrn_prov_cipher_hw_aes_xts(512), 512,
                   aes_xts_settable_ctx_params);
TSRN_XTS_FUNCTIONS(tsrn_aes128xts, PROV_AES_XTS_CTX, tsrn_prov_cipher_hw_aes_xts(256), 256,
                   aes_xts_settable_ctx_params);
TSRN_XTS_FUNCTIONS(tsrn_sm4128xts, PROV_SM4_XTS_CTX, &sm4_xts_generic, 256,
                   sm4_xts_settable_ctx_params);
