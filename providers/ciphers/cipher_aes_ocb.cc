// AES-OCB (RFC 7253) for 128-, 192- and 256-bit keys: a nonce of 1 to 15
// bytes, a tag of 1 to 16 bytes. The OCB engine takes whole blocks but for
// the last one of each kind, so partial blocks of associated data and of
// message data are held here between updates and handed over at final.
// The nonce reaches the engine lazily, with the tag length in force then.
#include <cstring>

#include "cipher_aes_tables.h"
#include "cipher_block_aead.h"
#include "cipher_common.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

constexpr size_t kBlock = 16;
// 12 bytes is 96 bits, the default for a new context and the figure the generated get_params
// functions report. A caller may choose another length from 1 to 15.
constexpr size_t kDefaultIvLen = 12;
constexpr size_t kMaxTagLen = 16;
constexpr uint64_t kOcbFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV;

enum : uint32_t {
    IV_STATE_UNINITIALISED = 0, // no usable nonce
    IV_STATE_BUFFERED = 1,      // nonce held, not yet in the engine
    IV_STATE_COPIED = 2,        // nonce in the engine
    IV_STATE_FINISHED = 3,      // tag produced or checked; the nonce is spent
};

// base must stay the first member: the hardware init functions receive a pointer to it and cast
// that back to the whole context.
struct PROV_AES_OCB_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    alignas(16) AES_KEY ksenc;
    alignas(16) AES_KEY ksdec;
    OCB128_CONTEXT ocb;
    // Goes from 0 to 1 when a nonce arrives, from 1 to 2 in update_iv and from 2 to 3 at a
    // successful final. A changed nonce length sends it back to 0.
    uint32_t iv_state;
    uint32_t key_set : 1;
    uint32_t tag_set : 1;  // an expected tag was given for the next decrypting final
    // In bytes: 16 from aes_ocb_newctx until a tag parameter without data changes it. It enters
    // the engine with the nonce and also sets how many bytes final produces or compares.
    size_t taglen;
    // Bytes waiting in data_buf: 0 to 15 after a successful update, since a block that fills up
    // goes to the engine at once.
    size_t data_buf_len;
    size_t aad_buf_len;
    // Shared by both directions: the expected tag when decrypting, the computed one after an
    // encrypting final.
    unsigned char tag[kMaxTagLen];
    unsigned char data_buf[kBlock];
    unsigned char aad_buf[kBlock];
};

using Ctx = PROV_AES_OCB_CTX;

Ctx *as_ctx(void *vctx)
{
    return static_cast<Ctx *>(vctx);
}

// Gives an AES function with a typed key the untyped key parameter of block128_f. The conversion
// happens inside the wrapper because calling a function through a pointer of another function type
// is undefined behaviour.
template <void (*F)(const unsigned char *, unsigned char *, const AES_KEY *)>
void aes_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    F(in, out, static_cast<const AES_KEY *>(key));
}

// ---- Key setup ----

int ocb_set_key(Ctx *ctx, const unsigned char *key, size_t keylen,
                int (*set_enc)(const unsigned char *, int, AES_KEY *),
                int (*set_dec)(const unsigned char *, int, AES_KEY *), block128_f enc,
                block128_f dec, ocb128_f stream_enc, ocb128_f stream_dec)
{
    // Releases the table of an earlier key, which would leak if the engine were set up over it. On
    // a new context this sees the zeroed structure from aes_ocb_newctx.
    CRYPTO_ocb128_cleanup(&ctx->ocb);
    const int bits = (int)(keylen * 8);
    // OCB needs both schedules even for decryption: the offsets, the associated-data hash and the
    // tag use the forward cipher, while ciphertext blocks use the inverse. A 32-byte key gives
    // bits = 256.
    if (set_enc(key, bits, &ctx->ksenc) < 0 || set_dec(key, bits, &ctx->ksdec) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    return CRYPTO_ocb128_init_bulk(&ctx->ocb, &ctx->ksenc, &ctx->ksdec, enc, dec, stream_enc,
                                   stream_dec) == 1;
}

int cipher_hw_aes_ocb_generic_initkey(PROV_CIPHER_GENERIC_CTX *base, const unsigned char *key,
                                      size_t keylen)
{
    Ctx *ctx = reinterpret_cast<Ctx *>(base);
    // Key setup and block functions come from one family in each branch. A schedule is meant for
    // the family that built it, so the pairs must not be mixed. The null stream functions leave
    // the engine with one-block calls.
    if (tsrn_cap_ssse3())
        return ocb_set_key(ctx, key, keylen, vperm_aes_set_encrypt_key, vperm_aes_set_decrypt_key,
                           aes_block<vperm_aes_encrypt>, aes_block<vperm_aes_decrypt>, nullptr, nullptr);
    return ocb_set_key(ctx, key, keylen, ct64_aes_set_encrypt_key, ct64_aes_set_decrypt_key,
                       aes_block<ct64_aes_encrypt>, aes_block<ct64_aes_decrypt>, nullptr, nullptr);
}

int cipher_hw_aes_ocb_aesni_initkey(PROV_CIPHER_GENERIC_CTX *base, const unsigned char *key,
                                    size_t keylen)
{
    Ctx *ctx = reinterpret_cast<Ctx *>(base);
    // Unlike the generic path, this one also supplies bulk routines, so the engine can hand over
    // runs of whole blocks in one call.
    return ocb_set_key(ctx, key, keylen, aesni_set_encrypt_key, aesni_expand_decrypt_key,
                       aes_block<aesni_encrypt_block>, aes_block<aesni_decrypt_block>,
                       aesni_ocb_enc, aesni_ocb_dec);
}

const PROV_CIPHER_HW aes_ocb_generic = {cipher_hw_aes_ocb_generic_initkey, nullptr, nullptr};
const PROV_CIPHER_HW aes_ocb_aesni = {cipher_hw_aes_ocb_aesni_initkey, nullptr, nullptr};

// The key size is ignored because both tables serve the three key lengths; the CPU capability
// alone decides.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ocb(size_t)
{
    return tsrn_cap_aesni() ? &aes_ocb_aesni : &aes_ocb_generic;
}

// ---- Engine steps ----

int update_iv(Ctx *ctx)
{
    // Neither state has a usable nonce. Refusing state 3 stops a second message under a spent
    // nonce, which would break both the secrecy and the authenticity of OCB.
    if (ctx->iv_state == IV_STATE_UNINITIALISED || ctx->iv_state == IV_STATE_FINISHED)
        return 0;
    if (ctx->iv_state == IV_STATE_BUFFERED) {
        // OCB encodes the tag length in the block formed from the nonce, so taglen has to be
        // settled before the first data or final call; a later change would not reach the offsets.
        if (CRYPTO_ocb128_set_iv(&ctx->ocb, ctx->base.iv, ctx->base.ivlen, ctx->taglen) != 1)
            return 0;
        ctx->iv_state = IV_STATE_COPIED;
    }
    return 1;
}

// The direction is the one chosen by the last init. For the engine, a length that is not a
// multiple of 16 ends the message, so whole blocks have to come first.
int aes_generic_ocb_cipher(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    if (ctx->base.enc)
        return CRYPTO_ocb128_encrypt(&ctx->ocb, in, out, len) == 1;
    return CRYPTO_ocb128_decrypt(&ctx->ocb, in, out, len) == 1;
}

// The unnamed output parameter is there to match OcbRoutine, so the same buffering code can run
// over associated data.
int cipher_updateaad(Ctx *ctx, const unsigned char *in, unsigned char *, size_t len)
{
    return CRYPTO_ocb128_aad(&ctx->ocb, in, len) == 1;
}

using OcbRoutine = int (*)(Ctx *, const unsigned char *, unsigned char *, size_t);

// Whole blocks go to the engine; a partial block waits in buf.
int aes_ocb_block_update_internal(Ctx *ctx, unsigned char *buf, size_t *buflen,
                                  unsigned char *out, size_t *outl, size_t outsize,
                                  const unsigned char *in, size_t inl, OcbRoutine routine)
{
    // A waiting partial block is topped up and sent first, then whole blocks go straight from the
    // input. With 5 bytes waiting and 40 new ones, 11 fill the buffer, 29 remain, next is 16 and
    // 13 end up waiting: 32 bytes produced. With nothing waiting, 40 bytes give next = 32 and 8
    // wait.
    size_t next = 0, produced = 0;
    if (*buflen > 0)
        next = tsrn_cipher_fillblock(buf, buflen, kBlock, &in, &inl);
    else
        next = inl - inl % kBlock;
    // If the top-up falls short, as with 5 waiting and 3 new bytes, the 8 bytes stay in the
    // buffer, next is 0 and the call produces nothing.
    if (*buflen == kBlock) {
        if (outsize < kBlock) {
            ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!routine(ctx, buf, out, kBlock)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        *buflen = 0;
        produced = kBlock;
        // out is null for associated data, and a null pointer must not be advanced.
        if (out != nullptr)
            out += kBlock;
    }
    if (next > 0) {
        produced += next;
        // outsize counts from the start of the caller's buffer while out may already have moved by
        // 16, so the running total is compared, not next.
        if (outsize < produced) {
            ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!routine(ctx, in, out, next)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        in += next;
        inl -= next;
    }
    // Keeps the remaining 0 to 15 bytes for the next call. It has to follow the flush above, which
    // makes room in buf.
    if (!tsrn_cipher_trailingdata(buf, buflen, kBlock, &in, &inl))
        return 0;
    *outl = produced;
    return inl == 0;
}

// ---- Dispatch operations ----

int aes_ocb_set_ctx_params(void *vctx, const TSRN_PARAM params[]);

// A null key or nonce skips its part, which lets a new context receive the two in separate calls.
int aes_ocb_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                 size_t ivlen, const TSRN_PARAM params[], int enc)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    // Partial blocks left by an abandoned message would otherwise be mixed into the new one.
    ctx->aad_buf_len = 0;
    ctx->data_buf_len = 0;
    // Set before the parameters are applied, because aes_ocb_set_ctx_params accepts a tag value
    // for a decrypting context but not for an encrypting one.
    ctx->base.enc = enc ? 1 : 0;
    if (iv != nullptr) {
        // A length equal to the stored one needs no range check: that one is the default 12 or was
        // checked when it was stored.
        if (ivlen != ctx->base.ivlen) {
            if (ivlen == 0 || ivlen > 15) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
                return 0;
            }
            ctx->base.ivlen = ivlen;
        }
        if (!tsrn_cipher_generic_initiv(&ctx->base, iv, ivlen))
            return 0;
        // The nonce is held back here because params, or a later call, may still change the tag
        // length.
        ctx->iv_state = IV_STATE_BUFFERED;
    }
    if (key != nullptr) {
        if (keylen != ctx->base.keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!ctx->base.hw->init(&ctx->base, key, keylen))
            return 0;
        ctx->key_set = 1;
    }
    // Runs after the nonce is stored, so a differing IVLEN entry discards it: a 12-byte nonce with
    // IVLEN 8 in params ends in state 0, and data calls fail until a new nonce is given.
    return aes_ocb_set_ctx_params(vctx, params);
}

int aes_ocb_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                  size_t ivlen, const TSRN_PARAM params[])
{
    return aes_ocb_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_ocb_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                  size_t ivlen, const TSRN_PARAM params[])
{
    return aes_ocb_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// A null out marks associated data, which has its own buffer, so pieces of both kinds may
// alternate. For associated data *outl counts bytes passed to the engine, not bytes written.
int aes_ocb_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                         const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    // Comes before the empty-input exit, so even a zero-length update hands the nonce over and
    // thereby fixes the tag length.
    if (!ctx->key_set || !update_iv(ctx))
        return 0;
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (out == nullptr)
        return aes_ocb_block_update_internal(ctx, ctx->aad_buf, &ctx->aad_buf_len, out, outl,
                                             outsize, in, inl, cipher_updateaad);
    return aes_ocb_block_update_internal(ctx, ctx->data_buf, &ctx->data_buf_len, out, outl,
                                         outsize, in, inl, aes_generic_ocb_cipher);
}

// Flushes the waiting data and associated data before touching the tag, because the tag covers
// both. A message without a single update works too, since update_iv hands the nonce over here.
int aes_ocb_block_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running() || !ctx->key_set || !update_iv(ctx))
        return 0;
    *outl = 0;
    if (ctx->data_buf_len > 0) {
        if (outsize < ctx->data_buf_len) {
            ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        // When decrypting, these bytes reach out before the tag is compared. Plaintext from this
        // call and from earlier updates must not be used until final returns 1.
        if (!aes_generic_ocb_cipher(ctx, ctx->data_buf, out, ctx->data_buf_len))
            return 0;
        *outl = ctx->data_buf_len;
        ctx->data_buf_len = 0;
    }
    if (ctx->aad_buf_len > 0) {
        if (CRYPTO_ocb128_aad(&ctx->ocb, ctx->aad_buf, ctx->aad_buf_len) != 1)
            return 0;
        ctx->aad_buf_len = 0;
    }
    if (ctx->base.enc) {
        // The tag stays in the context and is not written to out; the caller fetches it through
        // aes_ocb_get_ctx_params.
        if (CRYPTO_ocb128_get_tag(&ctx->ocb, ctx->tag, ctx->taglen) <= 0)
            return 0;
    } else {
        // Without an expected tag there is nothing to authenticate against.
        if (!ctx->tag_set) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
            return 0;
        }
        if (ctx->taglen == 0)
            return 0;
        // An expected tag serves one check.
        ctx->tag_set = 0;
        const int r = CRYPTO_ocb128_check_tag(&ctx->ocb, ctx->tag, ctx->taglen);
        // 0 is a match, -1 a tag length the engine does not take, and another value a mismatch, so
        // the two failures get different errors.
        if (r == -1) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        if (r != 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
            return 0;
        }
    }
    // From here on update_iv returns 0, so a further update or final needs a new nonce through
    // init.
    ctx->iv_state = IV_STATE_FINISHED;
    return 1;
}

// A null in runs final and a null out adds associated data. Otherwise the bytes go directly to the
// engine without passing data_buf, so a length that is not a multiple of 16 ends the message,
// where aes_ocb_block_update would hold the remainder.
int aes_ocb_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                   const unsigned char *in, size_t inl)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (in == nullptr)
        return aes_ocb_block_final(vctx, out, outl, outsize);
    if (out == nullptr)
        return aes_ocb_block_update(vctx, out, outl, outsize, in, inl);
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!ctx->key_set || !update_iv(ctx) || !aes_generic_ocb_cipher(ctx, in, out, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    return 1;
}

void aes_ocb_freectx(void *vctx)
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return;
    CRYPTO_ocb128_cleanup(&ctx->ocb);
    tsrn_cipher_generic_reset_ctx(&ctx->base);
    // The whole structure is wiped because the key schedules, the tag and buffered message bytes
    // are stored inline.
    TSRN_clear_free(ctx, sizeof(*ctx));
}

void *aes_ocb_dupctx(void *vctx)
{
    const Ctx *in = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ret = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (ret == nullptr)
        return nullptr;
    // Carries over the nonce state, the tag and the partial blocks, so the copy can continue in
    // mid-message.
    std::memcpy(ret, in, sizeof(*ret));
    // The copy's engine gets its own L table and points at its own keys.
    std::memset(&ret->ocb, 0, sizeof(ret->ocb));
    // Without a key there is no engine state to copy, and the zeroed structure is what ocb_set_key
    // expects later. Passing the source's schedules here would leave the copy with dangling
    // pointers once the source is freed.
    if (in->key_set && CRYPTO_ocb128_copy(&ret->ocb, &in->ocb, &ret->ksenc, &ret->ksdec) != 1) {
        TSRN_clear_free(ret, sizeof(*ret));
        return nullptr;
    }
    return ret;
}

bool set_size(TSRN_PARAM *p, size_t v)
{
    // A null p means the value was not asked for, which counts as success.
    if (p == nullptr || TSRN_PARAM_set_size_t(p, v))
        return true;
    ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
    return false;
}

bool get_iv(const Ctx *ctx, TSRN_PARAM *p, const unsigned char *iv)
{
    if (p == nullptr)
        return true;
    // A buffer too short for the nonce gets its own length error. A request with null data skips
    // this test and is left to the setter below.
    if (p->data != nullptr && p->data_type == TSRN_PARAM_OCTET_STRING
        && p->data_bytes < ctx->base.ivlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
        return false;
    }
    if (!TSRN_PARAM_set_octet_string_or_ptr(p, iv, ctx->base.ivlen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return false;
    }
    return true;
}

int aes_ocb_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    // The ids double as indexes into c, and N, standing last, is their count, so a new id also
    // needs a row in keys. Entries of c that were not requested are read as null below.
    enum { IVLEN, KEYLEN, TAGLEN, IV, UPDATED_IV, TAG, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, TAGLEN}, {TSRN_CIPHER_PARAM_IV, IV},
        {TSRN_CIPHER_PARAM_UPDATED_IV, UPDATED_IV}, {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    // The decoder also serves the setter and yields const entries; here the caller's array is
    // meant to be written.
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    if (!set_size(m(IVLEN), ctx->base.ivlen) || !set_size(m(KEYLEN), ctx->base.keylen)
        || !set_size(m(TAGLEN), ctx->taglen) || !get_iv(ctx, m(IV), ctx->base.oiv)
        || !get_iv(ctx, m(UPDATED_IV), ctx->base.iv))
        return 0;
    if (TSRN_PARAM *p = m(TAG); p != nullptr) {
        if (p->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // On a decrypting context the array holds the value to compare with, not a computed tag.
        if (!ctx->base.enc) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
            return 0;
        }
        if (p->data_bytes != ctx->taglen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        if (!TSRN_PARAM_set_octet_string(p, ctx->tag, ctx->taglen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return 1;
}

int aes_ocb_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    enum { IVLEN, KEYLEN, TAG, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    if (const TSRN_PARAM *p = c[TAG]; p != nullptr) {
        if (p->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // A tag entry has two uses: with data it is the expected tag, without data its size
        // becomes the tag length. A 12-byte tag therefore takes two calls, null data with size 12
        // and then the 12 bytes, which would not match the default 16 otherwise.
        if (p->data != nullptr) {
            if (ctx->base.enc) {
                ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_NEEDED);
                return 0;
            }
            if (p->data_bytes != ctx->taglen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
                return 0;
            }
            std::memcpy(ctx->tag, p->data, ctx->taglen);
            ctx->tag_set = 1;
        } else {
            // This bound keeps later copies into and out of the 16-byte tag array in range.
            if (p->data_bytes > kMaxTagLen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
                return 0;
            }
            ctx->taglen = p->data_bytes;
        }
    }
    if (const TSRN_PARAM *p = c[IVLEN]; p != nullptr) {
        size_t sz = 0;
        if (!TSRN_PARAM_get_size_t(p, &sz)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz < 1 || sz > 15)
            return 0;
        // A nonce stored under the old length does not fit the new one, so it is dropped, even if
        // the engine already has it. Setting the same length again keeps it.
        if (sz != ctx->base.ivlen) {
            ctx->base.ivlen = sz;
            ctx->iv_state = IV_STATE_UNINITIALISED;
        }
    }
    if (const TSRN_PARAM *p = c[KEYLEN]; p != nullptr) {
        size_t keylen = 0;
        if (!TSRN_PARAM_get_size_t(p, &keylen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // The length can be confirmed but not changed, as it belongs to the cipher that created
        // the context.
        if (keylen != ctx->base.keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    return 1;
}

const TSRN_PARAM *aes_ocb_gettable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen, tsrn_aead_param::taglen,
                                tsrn_aead_param::iv, tsrn_aead_param::updated_iv,
                                tsrn_aead_param::tag>(nullptr, nullptr);
}

const TSRN_PARAM *aes_ocb_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen,
                                tsrn_aead_param::tag>(nullptr, nullptr);
}

void *aes_ocb_newctx(size_t kbits)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroing gives nonce state 0, no key, no expected tag, empty buffers and an engine structure
    // that can be cleaned up before the first key.
    Ctx *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx == nullptr)
        return nullptr;
    tsrn_cipher_generic_initkey(ctx, kbits, 128, kDefaultIvLen * 8, PROV_CIPHER_MODE_OCB,
                                kOcbFlags, tsrn_prov_cipher_hw_aes_ocb(kbits), nullptr);
    ctx->taglen = kMaxTagLen;
    return ctx;
}

}  // namespace

// Generates the parts that depend on the key size; the other operations are shared and read the
// size from the context. In C++ a const array at namespace scope has internal linkage unless an
// earlier declaration makes it extern.
#define TSRN_AES_OCB_FUNCTIONS(name, kbits)                                                     \
    static void *name##_newctx(void *)                                                          \
    {                                                                                           \
        return aes_ocb_newctx(kbits);                                                           \
    }                                                                                           \
    static int name##_get_params(TSRN_PARAM params[])                                           \
    {                                                                                           \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_OCB, kOcbFlags, kbits,    \
                                              128, kDefaultIvLen * 8);                          \
    }                                                                                           \
    const TSRN_DISPATCH_ENTRY name##_functions[] = TSRN_AEAD_DISPATCH(                            \
        name##_newctx, aes_ocb_freectx, aes_ocb_dupctx, aes_ocb_einit, aes_ocb_dinit,             \
        aes_ocb_block_update, aes_ocb_block_final, aes_ocb_cipher, name##_get_params,             \
        aes_ocb_get_ctx_params, aes_ocb_set_ctx_params, aes_ocb_gettable_ctx_params,              \
        aes_ocb_settable_ctx_params)

TSRN_AES_OCB_FUNCTIONS(tsrn_aes256ocb, 256);
TSRN_AES_OCB_FUNCTIONS(tsrn_aes192ocb, 192);
TSRN_AES_OCB_FUNCTIONS(tsrn_aes128ocb, 128);
