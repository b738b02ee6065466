// The GCM cipher framework: IV state machine, random and TLS explicit IVs,
// streaming and one-shot operation, parameters.
#include "cipher_block_aead.h"

#include <cstring>

#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"

#ifndef TSRN_CIPHER_PARAM_AEAD_IV_GENERATED
#define TSRN_CIPHER_PARAM_AEAD_IV_GENERATED "iv-generated"
#endif

namespace {

PROV_GCM_CTX *gcm_ctx(void *vctx)
{
    return static_cast<PROV_GCM_CTX *>(vctx);
}

// ---- the GCM128 engine's steps, called directly ----

inline void engine_setiv(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen)
{
    CRYPTO_gcm128_set_iv(&ctx->gcm, iv, ivlen);
}

inline bool engine_aad(PROV_GCM_CTX *ctx, const unsigned char *aad, size_t len)
{
    return CRYPTO_gcm128_aad(&ctx->gcm, aad, len) == 0;
}

inline bool engine_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out)
{
    return (ctx->enc ? CRYPTO_gcm128_encrypt(&ctx->gcm, in, out, len) : CRYPTO_gcm128_decrypt(&ctx->gcm, in, out, len))
           == 0;
}

// Encryption: the whole tag to tag. Decryption: checks the taglen bytes at
// tag.
inline bool engine_final(PROV_GCM_CTX *ctx, unsigned char *tag)
{
    if (ctx->enc) {
        CRYPTO_gcm128_get_tag(&ctx->gcm, tag, GCM_TAG_MAX_SIZE);
        ctx->taglen = GCM_TAG_MAX_SIZE;
        return true;
    }
    return CRYPTO_gcm128_check_tag(&ctx->gcm, tag, ctx->taglen) == 0;
}

// The last 8 bytes of a TLS IV count records as a big-endian number.
void ctr64_inc(unsigned char *c)
{
    for (int n = 7; n >= 0; n--)
        if (++c[n] != 0)
            return;
}

// A random IV for an encrypting context that was given none.
int gcm_iv_generate(PROV_GCM_CTX *ctx)
{
    // Shorter IVs would make collisions of random values too likely.
    if (ctx->ivlen < GCM_IV_DEFAULT_SIZE)
        return 0;
    if (RAND_bytes_ex(ctx->libctx, ctx->iv, ctx->ivlen, 0) <= 0)
        return 0;
    ctx->iv_state = IV_STATE_BUFFERED;
    ctx->iv_early = 0;
    ctx->iv_gen_rand = 1;
    return 1;
}

__attribute__((noinline)) int gcm_init_general(void *vctx, const unsigned char *key, size_t keylen,
                                               const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[],
                                               int enc)
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    ctx->enc = enc ? 1 : 0;
    if (iv != nullptr) {
        if (ivlen == 0 || ivlen > GCM_IV_MAX_SIZE) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        ctx->ivlen = ivlen;
        if (ivlen == GCM_IV_DEFAULT_SIZE)
            std::memcpy(ctx->iv, iv, GCM_IV_DEFAULT_SIZE);
        else
            std::memcpy(ctx->iv, iv, ivlen);
        ctx->iv_gen_rand = 0;
        ctx->iv_state = IV_STATE_BUFFERED;
        ctx->iv_early = 0;
    }
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // Keying clears the engine: an IV it took at init and has not used
        // yet is buffered again, as the general path would have kept it.
        const bool unused_iv = ctx->iv_early && ctx->iv_state == IV_STATE_COPIED && ctx->gcm.aad_len == 0
                               && ctx->gcm.msg_len == 0 && !ctx->gcm.data_started;
        if (!ctx->hw->setkey(ctx, key, keylen))
            return 0;
        ctx->tls_enc_records = 0;
        if (unused_iv)
            ctx->iv_state = IV_STATE_BUFFERED;
        ctx->iv_early = 0;
    }
    return params == nullptr || tsrn_gcm_set_ctx_params(ctx, params);
}

// The per-message call, a new 12-byte IV alone for a keyed context: the IV
// goes to the engine at once (the general path buffers it until the first
// update, which gives the same state). Anything else takes the general
// set-up.
inline int gcm_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                    const TSRN_PARAM params[], int enc)
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    if (key != nullptr || params != nullptr || iv == nullptr || ivlen != GCM_IV_DEFAULT_SIZE || !ctx->key_set
        || ctx->tls_aad_len != GCM_UNSET || !tsrn_prov_is_running())
        return gcm_init_general(vctx, key, keylen, iv, ivlen, params, enc);
    ctx->enc = enc ? 1 : 0;
    ctx->ivlen = GCM_IV_DEFAULT_SIZE;
    std::memcpy(ctx->iv, iv, GCM_IV_DEFAULT_SIZE);
    ctx->iv_gen_rand = 0;
    engine_setiv(ctx, ctx->iv, GCM_IV_DEFAULT_SIZE);
    ctx->iv_state = IV_STATE_COPIED;
    ctx->iv_early = 1;
    return 1;
}

// Hands the current IV to the GCM state and returns the last olen bytes of
// it (all of it for 0 or more than ivlen); then counts the invocation
// field up by one.
int getivgen(PROV_GCM_CTX *ctx, unsigned char *out, size_t olen)
{
    // The counted field is 8 bytes: a shorter IV (a whole IV fixed under a
    // small "ivlen") has none.
    if (!ctx->iv_gen || !ctx->key_set || ctx->ivlen < GCM_TLS_EXPLICIT_IV_LEN)
        return 0;
    if (olen == 0 || olen > ctx->ivlen)
        olen = ctx->ivlen;
    engine_setiv(ctx, ctx->iv, ctx->ivlen);
    std::memcpy(out, ctx->iv + ctx->ivlen - olen, olen);
    ctr64_inc(ctx->iv + ctx->ivlen - 8);
    ctx->iv_state = IV_STATE_COPIED;
    ctx->iv_early = 0;
    return 1;
}

int setivinv(PROV_GCM_CTX *ctx, const unsigned char *in, size_t inl)
{
    if (!ctx->iv_gen || !ctx->key_set || ctx->enc)
        return 0;
    if (inl == 0 || inl > ctx->ivlen)
        return 0;
    std::memcpy(ctx->iv + ctx->ivlen - inl, in, inl);
    engine_setiv(ctx, ctx->iv, ctx->ivlen);
    ctx->iv_state = IV_STATE_COPIED;
    ctx->iv_early = 0;
    return 1;
}

int setivfixed(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t len)
{
    if (len == GCM_UNSET) {
        // The whole IV.
        std::memcpy(ctx->iv, iv, ctx->ivlen);
        ctx->iv_gen_rand = 0;
    } else {
        // A fixed field of 4 bytes or more, 8 left for the invocation field.
        if (len < 4 || len > ctx->ivlen || ctx->ivlen - len < 8)
            return 0;
        std::memcpy(ctx->iv, iv, len);
        if (ctx->enc) {
            if (RAND_bytes_ex(ctx->libctx, ctx->iv + len, ctx->ivlen - len, 0) <= 0)
                return 0;
            ctx->iv_gen_rand = 1;
        }
    }
    ctx->iv_gen = 1;
    ctx->iv_state = IV_STATE_BUFFERED;
    ctx->iv_early = 0;
    return 1;
}

// "tlsaad": the 13-byte record header of the next record, whose length
// field is corrected to the payload length. Returns the tag length added
// to a record, 0 on failure.
size_t gcm_tls_init(PROV_GCM_CTX *ctx, const unsigned char *aad, size_t aad_len)
{
    if (aad_len != GCM_TLS_AAD_LEN)
        return 0;
    unsigned char *buf = ctx->buf;
    std::memcpy(buf, aad, aad_len);
    size_t len = (size_t)buf[aad_len - 2] << 8 | buf[aad_len - 1];
    if (len < GCM_TLS_EXPLICIT_IV_LEN)
        return 0;
    len -= GCM_TLS_EXPLICIT_IV_LEN;
    if (!ctx->enc) {
        if (len < GCM_TLS_TAG_LEN)
            return 0;
        len -= GCM_TLS_TAG_LEN;
    }
    buf[aad_len - 2] = (unsigned char)(len >> 8);
    buf[aad_len - 1] = (unsigned char)(len & 0xff);
    ctx->tls_aad_len = aad_len;
    ctx->tls_aad_pad_sz = GCM_TLS_TAG_LEN;
    return GCM_TLS_TAG_LEN;
}

// One TLS record, in place: explicit IV, payload, tag. Kept out of line, so
// that the streaming calls need fewer registers saved.
__attribute__((noinline)) int gcm_tls_cipher(PROV_GCM_CTX *ctx, unsigned char *out, size_t *padlen, const unsigned char *in,
                   size_t len)
{
    int rv = 0;
    const size_t arg = GCM_TLS_EXPLICIT_IV_LEN;
    const size_t plen = len;
    unsigned char *tag;

    if (!tsrn_prov_is_running() || !ctx->key_set)
        goto err;
    if (out != in || len < GCM_TLS_EXPLICIT_IV_LEN + GCM_TLS_TAG_LEN)
        goto err;
    if (ctx->enc) {
        if (++ctx->tls_enc_records == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TOO_MANY_RECORDS);
            goto err;
        }
        if (!getivgen(ctx, out, arg))
            goto err;
    } else {
        if (!ctx->key_set || !ctx->iv_gen || ctx->ivlen < arg)
            goto err;
        std::memcpy(ctx->iv + ctx->ivlen - arg, out, arg);
        engine_setiv(ctx, ctx->iv, ctx->ivlen);
        ctx->iv_state = IV_STATE_COPIED;
        ctx->iv_early = 0;
    }
    in += arg;
    out += arg;
    len -= GCM_TLS_EXPLICIT_IV_LEN + GCM_TLS_TAG_LEN;
    tag = ctx->enc ? out + len : const_cast<unsigned char *>(in) + len;
    ctx->taglen = GCM_TLS_TAG_LEN;
    if (!engine_aad(ctx, ctx->buf, ctx->tls_aad_len) || !engine_update(ctx, in, len, out) || !engine_final(ctx, tag)) {
        // Nothing of a record that failed its check leaves here.
        if (!ctx->enc)
            TESSARN_wipe(out, len);
        goto err;
    }
    *padlen = ctx->enc ? plen : len;
    rv = 1;
err:
    if (!rv)
        *padlen = 0;
    ctx->iv_state = IV_STATE_FINISHED;
    ctx->tls_aad_len = GCM_UNSET;
    return rv;
}

// Inlined into the update, final and one-shot entries: one call level less
// per message step.
inline __attribute__((always_inline)) int gcm_cipher_internal(PROV_GCM_CTX *ctx, unsigned char *out,
                                                              size_t *padlen, const unsigned char *in,
                                                              size_t len)
{
    size_t olen = 0;
    int rv = 0;

    if (ctx->tls_aad_len != GCM_UNSET)
        return gcm_tls_cipher(ctx, out, padlen, in, len);

    if (!ctx->key_set || ctx->iv_state == IV_STATE_FINISHED)
        goto err;

    // An encrypting context without an IV makes one; decrypting needs it given.
    if (ctx->iv_state == IV_STATE_UNINITIALISED) {
        if (!ctx->enc || !gcm_iv_generate(ctx))
            goto err;
    }
    if (ctx->iv_state == IV_STATE_BUFFERED) {
        engine_setiv(ctx, ctx->iv, ctx->ivlen);
        ctx->iv_state = IV_STATE_COPIED;
    }

    if (in != nullptr) {
        if (out == nullptr) {
            if (!engine_aad(ctx, in, len))
                goto err;
        } else {
            if (!engine_update(ctx, in, len, out))
                goto err;
        }
        olen = len;
    } else {
        if (!ctx->enc && ctx->taglen == GCM_UNSET) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
            goto err;
        }
        if (!engine_final(ctx, ctx->buf)) {
            if (!ctx->enc)
                ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
            goto err;
        }
        ctx->iv_state = IV_STATE_FINISHED;
    }
    rv = 1;
err:
    *padlen = olen;
    return rv;
}

constexpr TSRN_PARAM kIvGenerated = {TSRN_CIPHER_PARAM_AEAD_IV_GENERATED, TSRN_PARAM_UNSIGNED_INTEGER, nullptr,
                                     sizeof(unsigned int), 0};

// Parameter decoding slots.
enum { G_IVLEN, G_KEYLEN, G_TAGLEN, G_IV, G_UPD_IV, G_TLSPAD, G_TAG, G_IVGEN, G_GENERATED, G_N };
enum { S_IVLEN, S_TAG, S_TLSAAD, S_IVFIXED, S_IVINV, S_N };

// The IV for "iv" and "updated-iv"; 0 (no record) when there is none.
int get_iv(PROV_GCM_CTX *ctx, TSRN_PARAM *p)
{
    if (ctx->iv_state == IV_STATE_UNINITIALISED) {
        if (!ctx->enc || ctx->tls_aad_len != GCM_UNSET || !gcm_iv_generate(ctx))
            return 0;
    }
    if (ctx->ivlen > p->data_bytes) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    if (!TSRN_PARAM_set_octet_string_or_ptr(p, ctx->iv, ctx->ivlen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// "tag" of an encrypting context after final: the tag computed.
int get_tag(PROV_GCM_CTX *ctx, TSRN_PARAM *q)
{
    const size_t sz = q->data_bytes;
    if (!ctx->enc || ctx->taglen == GCM_UNSET) {
        ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (q->data != nullptr && (sz == 0 || sz > GCM_TAG_MAX_SIZE)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG);
        return 0;
    }
    if (q->data != nullptr && q->data_type == TSRN_PARAM_OCTET_STRING) {
        // The per-message tag read: the buffer holds sz bytes already.
        q->return_size = sz;
        if (sz == GCM_TAG_MAX_SIZE)
            std::memcpy(q->data, ctx->buf, GCM_TAG_MAX_SIZE);
        else
            std::memcpy(q->data, ctx->buf, sz);
    } else if (!TSRN_PARAM_set_octet_string(q, ctx->buf, q->data != nullptr ? sz : ctx->taglen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// "tag" of a decrypting context: the tag to check at final.
int set_tag(PROV_GCM_CTX *ctx, const TSRN_PARAM *q)
{
    // The per-message case: a whole tag for a decrypting context.
    if (q->data_type == TSRN_PARAM_OCTET_STRING && q->data != nullptr && q->data_bytes == GCM_TAG_MAX_SIZE
        && !ctx->enc) {
        std::memcpy(ctx->buf, q->data, GCM_TAG_MAX_SIZE);
        ctx->taglen = GCM_TAG_MAX_SIZE;
        return 1;
    }
    unsigned char tag[GCM_TAG_MAX_SIZE];
    void *vp = tag;
    size_t sz = 0;
    // Any other tag that fits is copied here without the general reader.
    if (q->data_type == TSRN_PARAM_OCTET_STRING && q->data != nullptr && q->data_bytes <= sizeof(tag)) {
        sz = q->data_bytes;
        std::memcpy(tag, q->data, sz);
    } else if (q->data_type == TSRN_PARAM_OCTET_STRING && q->data != nullptr) {
        // Longer than any GCM tag.
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    } else if (!TSRN_PARAM_get_octet_string(q, &vp, sizeof(tag), &sz)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (sz == 0 || ctx->enc) {
        ERR_raise(ERR_LIB_PROV, ctx->enc ? PROV_R_TAG_NOT_NEEDED : PROV_R_INVALID_TAG);
        return 0;
    }
    // A tag shorter than the standard allows would let forgeries through
    // after far fewer attempts.
    if (!tsrn_gcm_tag_len_ok(sz)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    std::memcpy(ctx->buf, tag, sz);
    ctx->taglen = sz;
    return 1;
}

}  // namespace

void tsrn_gcm_initctx(void *provctx, PROV_GCM_CTX *ctx, size_t keybits, const PROV_GCM_HW *hw)
{
    ctx->keylen = keybits / 8;
    ctx->mode = GCM_MODE;
    ctx->taglen = GCM_UNSET;
    ctx->tls_aad_len = GCM_UNSET;
    ctx->ivlen = GCM_IV_DEFAULT_SIZE;
    ctx->hw = hw;
    ctx->libctx = provctx != nullptr
                      ? reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx)
                      : nullptr;
}

int tsrn_gcm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return gcm_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int tsrn_gcm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return gcm_init(vctx, key, keylen, iv, ivlen, params, 0);
}

namespace {

// Everything but the steady case below.
__attribute__((noinline)) int stream_update_general(PROV_GCM_CTX *ctx, unsigned char *out, size_t *outl,
                                                    size_t outsize, const unsigned char *in, size_t inl)
{
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!gcm_cipher_internal(ctx, out, outl, in, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

__attribute__((noinline, cold)) int stream_update_failed(size_t *outl)
{
    *outl = 0;
    ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
    return 0;
}

}  // namespace

int tsrn_gcm_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                           const unsigned char *in, size_t inl)
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    // The steady case, with the IV in the engine: associated data or data
    // straight to it.
    if (inl == 0 || outsize < inl || ctx->tls_aad_len != GCM_UNSET || !ctx->key_set
        || ctx->iv_state != IV_STATE_COPIED)
        return stream_update_general(ctx, out, outl, outsize, in, inl);
    if (!(out == nullptr ? engine_aad(ctx, in, inl) : engine_update(ctx, in, inl, out)))
        return stream_update_failed(outl);
    *outl = inl;
    return 1;
}

namespace {

__attribute__((noinline)) int stream_final_general(PROV_GCM_CTX *ctx, unsigned char *out, size_t *outl)
{
    if (!tsrn_prov_is_running())
        return 0;
    if (!gcm_cipher_internal(ctx, out, outl, nullptr, 0))
        return 0;
    *outl = 0;
    return 1;
}

__attribute__((noinline, cold)) int stream_final_failed(PROV_GCM_CTX *ctx, size_t *outl)
{
    *outl = 0;
    if (!ctx->enc)
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
    return 0;
}

}  // namespace

int tsrn_gcm_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t)
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    // The steady case: the tag of the message in the engine made, or
    // checked against the one set.
    if (ctx->tls_aad_len != GCM_UNSET || !ctx->key_set || ctx->iv_state != IV_STATE_COPIED
        || (!ctx->enc && ctx->taglen == GCM_UNSET) || !tsrn_prov_is_running())
        return stream_final_general(ctx, out, outl);
    if (!engine_final(ctx, ctx->buf))
        return stream_final_failed(ctx, outl);
    ctx->iv_state = IV_STATE_FINISHED;
    *outl = 0;
    return 1;
}

int tsrn_gcm_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl)
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!gcm_cipher_internal(ctx, out, outl, in, inl))
        return 0;
    *outl = inl;
    return 1;
}

const TSRN_PARAM *tsrn_gcm_gettable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen, tsrn_aead_param::taglen,
                                tsrn_aead_param::iv, tsrn_aead_param::updated_iv, tsrn_aead_param::tag,
                                tsrn_aead_param::tls_aad_pad, tsrn_aead_param::tls_get_iv_gen,
                                kIvGenerated>(nullptr, nullptr);
}

const TSRN_PARAM *tsrn_gcm_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::ivlen, tsrn_aead_param::tag, tsrn_aead_param::tls_aad,
                                tsrn_aead_param::tls_iv_fixed,
                                tsrn_aead_param::tls_set_iv_inv>(nullptr, nullptr);
}

int tsrn_gcm_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    // Matched in this order: the per-message keys first.
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, G_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN, G_IVGEN},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, G_TLSPAD},
        {TSRN_CIPHER_PARAM_IV, G_IV},
        {TSRN_CIPHER_PARAM_UPDATED_IV, G_UPD_IV},
        {TSRN_CIPHER_PARAM_IVLEN, G_IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, G_KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, G_TAGLEN},
        {TSRN_CIPHER_PARAM_AEAD_IV_GENERATED, G_GENERATED},
    };
    TSRN_PARAM *p[G_N];
    if (ctx == nullptr)
        return 0;
    if (params != nullptr && tsrn_aead_tag_alone(params))
        return get_tag(ctx, params);
    if (!tsrn_digest_decode_params(params, keys, G_N, p, G_N))
        return 0;

    auto set_size = [](TSRN_PARAM *q, size_t v) {
        if (q != nullptr && !TSRN_PARAM_set_size_t(q, v)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return false;
        }
        return true;
    };
    if (!set_size(p[G_IVLEN], ctx->ivlen) || !set_size(p[G_KEYLEN], ctx->keylen)
        || !set_size(p[G_TAGLEN], ctx->taglen != GCM_UNSET ? ctx->taglen : GCM_TAG_MAX_SIZE))
        return 0;
    if (p[G_IV] != nullptr && !get_iv(ctx, p[G_IV]))
        return 0;
    if (p[G_UPD_IV] != nullptr && !get_iv(ctx, p[G_UPD_IV]))
        return 0;
    if (!set_size(p[G_TLSPAD], ctx->tls_aad_pad_sz))
        return 0;
    if (p[G_TAG] != nullptr && !get_tag(ctx, p[G_TAG]))
        return 0;
    if (TSRN_PARAM *q = p[G_IVGEN]; q != nullptr) {
        if (q->data == nullptr || q->data_type != TSRN_PARAM_OCTET_STRING
            || !getivgen(ctx, static_cast<unsigned char *>(q->data), q->data_bytes))
            return 0;
    }
    if (TSRN_PARAM *q = p[G_GENERATED]; q != nullptr && !TSRN_PARAM_set_uint(q, ctx->iv_gen_rand)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int tsrn_gcm_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    PROV_GCM_CTX *ctx = gcm_ctx(vctx);
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, S_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, S_TLSAAD},
        {TSRN_CIPHER_PARAM_IVLEN, S_IVLEN},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, S_IVFIXED},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_SET_IV_INV, S_IVINV},
    };
    TSRN_PARAM *p[S_N];
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    if (tsrn_aead_tag_alone(params))
        return set_tag(ctx, params);
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, S_N, p, S_N))
        return 0;

    if (p[S_TAG] != nullptr && !set_tag(ctx, p[S_TAG]))
        return 0;
    if (const TSRN_PARAM *q = p[S_IVLEN]; q != nullptr) {
        size_t sz = 0;
        if (!TSRN_PARAM_get_size_t(q, &sz)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz == 0 || sz > GCM_IV_MAX_SIZE) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (ctx->ivlen != sz) {
            // An IV of the old length cannot be used any more.
            if (ctx->iv_state != IV_STATE_UNINITIALISED)
                ctx->iv_state = IV_STATE_FINISHED;
            ctx->ivlen = sz;
        }
    }
    if (const TSRN_PARAM *q = p[S_TLSAAD]; q != nullptr) {
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (gcm_tls_init(ctx, static_cast<const unsigned char *>(q->data), q->data_bytes) == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_AAD);
            return 0;
        }
    }
    if (const TSRN_PARAM *q = p[S_IVFIXED]; q != nullptr) {
        if (q->data_type != TSRN_PARAM_OCTET_STRING
            || setivfixed(ctx, static_cast<const unsigned char *>(q->data), q->data_bytes) == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
    }
    if (const TSRN_PARAM *q = p[S_IVINV]; q != nullptr) {
        if (q->data == nullptr || q->data_type != TSRN_PARAM_OCTET_STRING
            || !setivinv(ctx, static_cast<const unsigned char *>(q->data), q->data_bytes))
            return 0;
    }
    return 1;
}

/* ---- Key set-up over the GCM128 engine ---- */

void tsrn_gcm_bind_kernels(PROV_GCM_CTX *ctx, const void *ks, const GCM128_KERNELS *kernels)
{
    gcm128_init_kernels(&ctx->gcm, ks, kernels);
    ctx->key_set = 1;
}

void tsrn_gcm_bind_key(PROV_GCM_CTX *ctx, const void *ks, block128_f block, ctr128_f ctr)
{
    const GCM128_KERNELS kernels = {"block", block, ctr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    tsrn_gcm_bind_kernels(ctx, ks, &kernels);
}
