// The CCM cipher framework: call sequencing, TLS records, parameters.
#include "cipher_ccm.h"

#include <cstring>
#include <initializer_list>

#include "../digests/digest_common.h"
#include "cipher_block_aead.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"


namespace {

// Drives CCM for every cipher that supplies a PROV_CCM_HW table, and holds callers to the order
// CCM needs: key, nonce, message length, associated data, then the message in one call. The flags
// in PROV_CCM_CTX record how far a message has come, and ccm_cipher_internal checks them to refuse
// steps out of order. TLS records take a separate path as soon as a record header has been set as
// a parameter. The buf field is shared: it holds the expected tag for ordinary decryption and the
// record header for TLS.
PROV_CCM_CTX *ccm_ctx(void *vctx)
{
    return static_cast<PROV_CCM_CTX *>(vctx);
}

// Nonce and length field together fill 15 bytes of CCM's first block, so a longer nonce means a
// smaller largest message: L = 8 gives a 7-byte nonce, L = 2 gives 13.
size_t ccm_nonce_len(const PROV_CCM_CTX *ctx)
{
    return 15 - ctx->l;
}

// Binds the nonce and the message length into the CCM state.
int ccm_set_iv(PROV_CCM_CTX *ctx, size_t mlen)
{
    if (!ctx->hw->setiv(ctx, ctx->iv, ccm_nonce_len(ctx), mlen))
        return 0;
    // Binding starts a new message in the engine, so earlier associated data no longer counts and
    // aad_set is cleared with it.
    ctx->len_set = 1;
    ctx->aad_set = 0;
    return 1;
}

// Common part of both init calls. Key and IV are each optional, so they may arrive in separate
// calls and an omitted one keeps its earlier value.
int ccm_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
             size_t ivlen, const TSRN_PARAM params[], int enc)
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    // Must come before setkey, because tsrn_ccm_bind_key picks the bulk routine from this flag.
    ctx->enc = enc ? 1 : 0;
    // The bulk routine follows the direction, also when the key stays.
    ctx->str = ctx->enc ? ctx->str_enc : ctx->str_dec;
    if (iv != nullptr) {
        // Checked against the L in force now. The parameters are applied at the end, so a new IV
        // length has to be set in an earlier call than the IV itself.
        if (ivlen != ccm_nonce_len(ctx)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        // The nonce is just stored here. The engine needs the message length along with it, so
        // binding waits for ccm_set_iv.
        std::memcpy(ctx->iv, iv, ivlen);
        ctx->iv_set = 1;
    }
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!ctx->hw->setkey(ctx, key, keylen))
            return 0;
    }
    return tsrn_ccm_set_ctx_params(ctx, params);
}

// "tlsaad": the record header, its length corrected to the payload length.
// Returns the tag length, 0 on failure.
size_t ccm_tls_init(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen)
{
    if (alen != CCM_TLS_AAD_LEN)
        return 0;
    // The last two header bytes are the record length, high byte first. It counts the explicit
    // nonce, and on decryption the tag as well, while CCM must authenticate the bare payload
    // length.
    size_t len = (size_t)aad[alen - 2] << 8 | aad[alen - 1];
    if (len < CCM_TLS_EXPLICIT_IV_LEN)
        return 0;
    len -= CCM_TLS_EXPLICIT_IV_LEN;
    // With a 16-byte tag and a 32-byte payload, a received header says 56: minus 8 gives 48, minus
    // 16 gives 32, stored as 0x00 0x20. When encrypting, the header says 40 and just the 8 is
    // taken off. The checks before each subtraction keep the unsigned length from wrapping.
    if (!ctx->enc) {
        if (len < ctx->m)
            return 0;
        len -= ctx->m;
    }
    std::memcpy(ctx->buf, aad, alen);
    ctx->buf[alen - 2] = (unsigned char)(len >> 8);
    ctx->buf[alen - 1] = (unsigned char)(len & 0xff);
    // Any value other than CCM_UNSET sends later cipher calls down the TLS path.
    ctx->tls_aad_len = alen;
    ctx->tls_aad_pad_sz = ctx->m;
    return ctx->m;
}

// One TLS record in place: explicit nonce, payload, tag.
int ccm_tls_cipher(PROV_CCM_CTX *ctx, unsigned char *out, size_t *padlen, const unsigned char *in,
                   size_t len)
{
    // The record must hold at least the explicit nonce and the tag, 24 bytes with a 16-byte tag,
    // so the subtraction below cannot wrap; an empty payload is allowed.
    if (!tsrn_prov_is_running() || in == nullptr || out != in
        || len < CCM_TLS_EXPLICIT_IV_LEN + ctx->m)
        return 0;
    // The record sequence number is the explicit part of the nonce.
    if (ctx->enc)
        std::memcpy(out, ctx->buf, CCM_TLS_EXPLICIT_IV_LEN);
    // Since in and out are the same buffer, this reads the bytes just written when encrypting and
    // the received ones when decrypting. They land after the 4 fixed bytes, making a 12-byte
    // nonce, which matches L = 3.
    std::memcpy(ctx->iv + CCM_TLS_FIXED_IV_LEN, in, CCM_TLS_EXPLICIT_IV_LEN);
    // From here len is the payload alone: a 56-byte record with a 16-byte tag leaves 32.
    len -= CCM_TLS_EXPLICIT_IV_LEN + ctx->m;
    if (!ccm_set_iv(ctx, len) || !ctx->hw->setaad(ctx, ctx->buf, CCM_TLS_AAD_LEN))
        return 0;
    in += CCM_TLS_EXPLICIT_IV_LEN;
    out += CCM_TLS_EXPLICIT_IV_LEN;
    size_t olen;
    // The tag sits directly behind the payload, so out + len is where it is written and in + len
    // where it is read.
    if (ctx->enc) {
        if (!ctx->hw->auth_encrypt(ctx, in, out, len, out + len, ctx->m))
            return 0;
        // Encryption reports the full record, decryption the payload alone, which starts 8 bytes
        // into the caller's buffer.
        olen = len + CCM_TLS_EXPLICIT_IV_LEN + ctx->m;
    } else {
        // A failed check wipes the payload output.
        if (!ctx->hw->auth_decrypt(ctx, in, out, len, in + len, ctx->m))
            return 0;
        olen = len;
    }
    *padlen = olen;
    return 1;
}

// The core step: (null, null) announces the length, (in, null) is AAD,
// (in, out) the whole message, (null, out) the final.
int ccm_cipher_internal(PROV_CCM_CTX *ctx, unsigned char *out, size_t *padlen,
                        const unsigned char *in, size_t len)
{
    const PROV_CCM_HW *hw = ctx->hw;
    if (!ctx->key_set)
        return 0;
    // TLS is decided before the iv_set check, because the record path completes the nonce itself.
    if (ctx->tls_aad_len != CCM_UNSET)
        return ccm_tls_cipher(ctx, out, padlen, in, len);
    if (in == nullptr && out != nullptr) {
        *padlen = 0;
        // A final-style call has nothing to flush, since the data call handles the whole message.
        return 1;
    }
    if (!ctx->iv_set)
        return 0;
    if (out == nullptr) {
        if (in == nullptr) {
            // The message length goes into CCM's first block, ahead of everything authenticated,
            // so it has to be known before any associated data.
            if (!ccm_set_iv(ctx, len))
                return 0;
        } else {
            // The engine takes the associated data in one piece, after the
            // length and before the message.
            if (!ctx->len_set && len != 0)
                return 0;
            // Empty associated data succeeds without touching the engine or aad_set, so a real
            // piece may still follow.
            if (len != 0) {
                if (ctx->aad_set)
                    return 0;
                if (!hw->setaad(ctx, in, len))
                    return 0;
                ctx->aad_set = 1;
            }
        }
    } else {
        // One data call per nonce.
        if (ctx->enc && ctx->tag_set)
            return 0;
        // Without an earlier announcement, this call's length is taken as the message length. That
        // works when there is no associated data, which would have required the announcement.
        if (!ctx->len_set && !ccm_set_iv(ctx, len))
            return 0;
        // Closes the door on associated data, which cannot follow the message.
        ctx->aad_set = 1;
        if (ctx->enc) {
            if (!hw->auth_encrypt(ctx, in, out, len, nullptr, 0))
                return 0;
            // When encrypting, tag_set means a tag is ready to be read; when decrypting, it means
            // the expected tag has been supplied.
            ctx->tag_set = 1;
        } else {
            if (!ctx->tag_set) {
                ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
                return 0;
            }
            // The expected tag was put in buf by tsrn_ccm_set_ctx_params, which set m to its
            // length at the same time.
            if (!hw->auth_decrypt(ctx, in, out, len, ctx->buf, ctx->m))
                return 0;
            // The message is done. With iv_set clear, further data is refused until a new nonce is
            // given.
            ctx->iv_set = ctx->tag_set = ctx->len_set = 0;
        }
    }
    *padlen = len;
    return 1;
}

// Keys the engine again with the current M and L after either changed
// under a key, so the state never runs with stale lengths.
void ccm_rebind(PROV_CCM_CTX *ctx)
{
    CCM128_CONTEXT *c = &ctx->ccm_ctx;
    // Kept across the init because the key is unchanged, so the count of block calls made under it
    // has to go on rather than restart.
    const uint64_t calls = c->cipher_calls;
    CRYPTO_ccm128_init(c, (unsigned)ctx->m, (unsigned)ctx->l, c->key, c->block);
    c->cipher_calls = calls;
}

// These values index the pointer arrays filled by the parameter decoder; G_N and S_N give the
// array sizes and must stay last.
enum { G_IVLEN, G_TAGLEN, G_IV, G_UPD_IV, G_KEYLEN, G_TLSPAD, G_TAG, G_N };
enum { S_IVLEN, S_TAG, S_TLSAAD, S_IVFIXED, S_N };

}  // namespace

void tsrn_ccm_initctx(PROV_CCM_CTX *ctx, size_t keybits, const PROV_CCM_HW *hw)
{
    ctx->key_set = ctx->iv_set = ctx->tag_set = ctx->len_set = ctx->aad_set = 0;
    ctx->keylen = keybits / 8;
    // The defaults are the longest length field, hence a 7-byte nonce, and a 12-byte tag. Callers
    // change them through parameters.
    ctx->l = 8;
    ctx->m = 12;
    ctx->tls_aad_len = CCM_UNSET;
    ctx->hw = hw;
}

// Called from a cipher's setkey slot. The engine is handed the ks pointer, and ccm_rebind later
// reuses the one it holds, so the schedule has to live as long as the context uses it.
void tsrn_ccm_bind_key(PROV_CCM_CTX *ctx, const void *ks, block128_f block, ccm128_f enc_bulk,
                       ccm128_f dec_bulk)
{
    CRYPTO_ccm128_init(&ctx->ccm_ctx, (unsigned)ctx->m, (unsigned)ctx->l, ks, block);
    ctx->str_enc = enc_bulk;
    ctx->str_dec = dec_bulk;
    ctx->str = ctx->enc ? enc_bulk : dec_bulk;
    ctx->key_set = 1;
}

int tsrn_ccm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return ccm_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int tsrn_ccm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[])
{
    return ccm_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Also carries the length announcement and associated data, where out is null; outsize is compared
// with inl for those calls too.
int tsrn_ccm_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                           const unsigned char *in, size_t inl)
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!ccm_cipher_internal(ctx, out, outl, in, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

// Writes no output. It completes a message for which no data call was made, such as one with
// associated data alone.
int tsrn_ccm_stream_final(void *vctx, unsigned char *, size_t *outl, size_t)
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    if (!tsrn_prov_is_running() || !ctx->key_set)
        return 0;
    // A message that had no data call still gets its tag made or checked.
    if (ctx->iv_set && !(ctx->enc && ctx->tag_set)) {
        // Dummy bytes give non-null pointers, which make ccm_cipher_internal treat this as a data
        // call of length zero instead of a final or an announcement.
        unsigned char din = 0, dout = 0;
        size_t olen = 0;
        if (!ccm_cipher_internal(ctx, &dout, &olen, &din, 0))
            return 0;
    }
    *outl = 0;
    return 1;
}

// One-shot entry: a null input means final, anything else goes through the same core step as an
// update.
int tsrn_ccm_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl)
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (in == nullptr)
        return tsrn_ccm_stream_final(vctx, out, outl, outsize);
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!ccm_cipher_internal(ctx, out, outl, in, inl))
        return 0;
    *outl = inl;
    return 1;
}

const TSRN_PARAM *tsrn_ccm_gettable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen, tsrn_aead_param::taglen,
                                tsrn_aead_param::iv, tsrn_aead_param::updated_iv, tsrn_aead_param::tag,
                                tsrn_aead_param::tls_aad_pad>(nullptr, nullptr);
}

const TSRN_PARAM *tsrn_ccm_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::ivlen, tsrn_aead_param::tag, tsrn_aead_param::tls_aad,
                                tsrn_aead_param::tls_iv_fixed>(nullptr, nullptr);
}

// Reads values out of the context. Reading the tag also changes state, so it is handled last,
// after the other requests have been answered.
int tsrn_ccm_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    // Matched in this order: the per-message keys first.
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, G_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, G_TLSPAD},
        {TSRN_CIPHER_PARAM_IVLEN, G_IVLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, G_TAGLEN},
        {TSRN_CIPHER_PARAM_IV, G_IV},
        {TSRN_CIPHER_PARAM_UPDATED_IV, G_UPD_IV},
        {TSRN_CIPHER_PARAM_KEYLEN, G_KEYLEN},
    };
    TSRN_PARAM *p[G_N];
    if (ctx == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(params, keys, G_N, p, G_N))
        return 0;
    auto fail_set = [] {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if (p[G_IVLEN] != nullptr && !TSRN_PARAM_set_size_t(p[G_IVLEN], ccm_nonce_len(ctx)))
        return fail_set();
    if (p[G_TAGLEN] != nullptr && !TSRN_PARAM_set_size_t(p[G_TAGLEN], ctx->m))
        return fail_set();
    // Both names return the same stored nonce, since CCM keeps no separate running IV.
    for (int i : {G_IV, G_UPD_IV}) {
        if (p[i] == nullptr)
            continue;
        if (ccm_nonce_len(ctx) > p[i]->data_bytes) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (!TSRN_PARAM_set_octet_string_or_ptr(p[i], ctx->iv, ccm_nonce_len(ctx)))
            return fail_set();
    }
    if (p[G_KEYLEN] != nullptr && !TSRN_PARAM_set_size_t(p[G_KEYLEN], ctx->keylen))
        return fail_set();
    if (p[G_TLSPAD] != nullptr && !TSRN_PARAM_set_size_t(p[G_TLSPAD], ctx->tls_aad_pad_sz))
        return fail_set();
    if (TSRN_PARAM *q = p[G_TAG]; q != nullptr) {
        // A tag exists only after an encrypting data call or final; on decryption tag_set refers
        // to the caller's own tag, which is not handed back.
        if (!ctx->enc || !ctx->tag_set) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
            return 0;
        }
        if (q->data_type != TSRN_PARAM_OCTET_STRING)
            return fail_set();
        if (q->data == nullptr || !ctx->hw->gettag(ctx, static_cast<unsigned char *>(q->data), q->data_bytes))
            return 0;
        q->return_size = q->data_bytes;
        // The tag ends the message: the next one needs a new nonce.
        ctx->iv_set = ctx->tag_set = ctx->len_set = 0;
    }
    return 1;
}

// Applies the settings in a fixed order, whatever their order in params: tag first, because the
// TLS header handling subtracts the tag length.
int tsrn_ccm_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    PROV_CCM_CTX *ctx = ccm_ctx(vctx);
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, S_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, S_TLSAAD},
        {TSRN_CIPHER_PARAM_IVLEN, S_IVLEN},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, S_IVFIXED},
    };
    TSRN_PARAM *p[S_N];
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, S_N, p, S_N))
        return 0;
    // Remembered to tell at the end whether a keyed engine has to be set up again.
    const size_t old_m = ctx->m, old_l = ctx->l;
    int ok = 1;

    if (const TSRN_PARAM *q = p[S_TAG]; q != nullptr) {
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        const size_t sz = q->data_bytes;
        // CCM allows even tag lengths from 4 to 16, so 12 passes while 2, 7 and 18 are refused.
        if ((sz & 1) || sz < 4 || sz > 16) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        // Null data sets just the tag length, which both directions may do. An actual tag value is
        // input for decryption alone; the range check above keeps it within the 16 bytes of buf.
        if (q->data != nullptr) {
            if (ctx->enc) {
                ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_NEEDED);
                return 0;
            }
            std::memcpy(ctx->buf, q->data, sz);
            ctx->tag_set = 1;
        }
        ctx->m = sz;
    }
    if (const TSRN_PARAM *q = p[S_IVLEN]; q != nullptr) {
        size_t sz = 0;
        if (!TSRN_PARAM_get_size_t(q, &sz)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            // Errors from here on clear ok instead of returning, because the tag branch may
            // already have changed m and the rebind at the end must still run.
            ok = 0;
        } else if (sz < 7 || sz > 13) {
            // Nonces of 7 to 13 bytes correspond to L from 8 down to 2; a 12-byte nonce gives L =
            // 3.
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            ok = 0;
        } else if (ctx->l != 15 - sz) {
            ctx->l = 15 - sz;
            // The stored nonce has the old length, so a new one must be supplied. Setting the same
            // length again keeps it.
            ctx->iv_set = 0;
        }
    }
    if (ok && p[S_TLSAAD] != nullptr) {
        const TSRN_PARAM *q = p[S_TLSAAD];
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            ok = 0;
        } else if (ccm_tls_init(ctx, static_cast<const unsigned char *>(q->data), q->data_bytes) == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DATA);
            ok = 0;
        }
    }
    if (ok && p[S_IVFIXED] != nullptr) {
        const TSRN_PARAM *q = p[S_IVFIXED];
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            ok = 0;
        } else if (q->data_bytes != CCM_TLS_FIXED_IV_LEN) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            ok = 0;
        } else {
            // Fills just the first 4 nonce bytes and leaves iv_set alone; the other 8 come with
            // each TLS record.
            std::memcpy(ctx->iv, q->data, CCM_TLS_FIXED_IV_LEN);
        }
    }
    if (ctx->key_set && (ctx->m != old_m || ctx->l != old_l))
        ccm_rebind(ctx);
    return ok;
}

/* ---- Generic table slots over the CCM128 engine ---- */

int tsrn_ccm_generic_setiv(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t nlen, size_t mlen)
{
    return ccm_adapter_set_iv(&ctx->ccm_ctx, nonce, nlen, mlen);
}

int tsrn_ccm_generic_setaad(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen)
{
    return ccm_adapter_set_aad(&ctx->ccm_ctx, aad, alen);
}

// The generic slots pass the engine state on to the adapter. The two data slots also pass
// ctx->str, the bulk routine for the current direction, which may be null.
int tsrn_ccm_generic_auth_encrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out,
                                  size_t len, unsigned char *tag, size_t taglen)
{
    return ccm_adapter_auth_encrypt(&ctx->ccm_ctx, ctx->str, in, out, len, tag, taglen);
}

int tsrn_ccm_generic_auth_decrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out,
                                  size_t len, const unsigned char *expected, size_t taglen)
{
    return ccm_adapter_auth_decrypt(&ctx->ccm_ctx, ctx->str, in, out, len, expected, taglen);
}

int tsrn_ccm_generic_gettag(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen)
{
    return ccm_adapter_get_tag(&ctx->ccm_ctx, tag, taglen);
}
