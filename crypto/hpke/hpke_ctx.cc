// HPKE sender and receiver contexts (RFC 9180): the KEM halves through the
// DHKEM operation of the key-encapsulation calls, the key schedule over the
// labelled HKDF steps, single-shot sealing and opening per message, and
// secret export.
#include <cstring>

#include "crypto/hpke_ctx.h"
#include "hpke_local.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

// Runs one side of an HPKE exchange, as either sender or receiver. TSRN_HPKE_encap or
// TSRN_HPKE_decap gets the shared secret from the KEM, and hpke_do_middle then turns it and info
// into the AEAD key, the base nonce and the exporter secret. After that, TSRN_HPKE_seal or
// TSRN_HPKE_open handles one message per call under a nonce built from the base nonce and seq,
// while TSRN_HPKE_export derives further secrets. The KEM step can succeed only once per context
// and must come first; a null pointer in this struct marks a value that has not been derived.
struct tsrn_hpke_ctx_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
    int mode;
    TSRN_HPKE_CIPHERSUITE suite;
    // The three info pointers come from the suite lookup in TSRN_HPKE_CTX_new and are not freed
    // with the context.
    const TSRN_HPKE_KEM_INFO *kem_info;
    const TSRN_HPKE_KDF_INFO *kdf_info;
    const TSRN_HPKE_AEAD_INFO *aead_info;
    // Fetched once at creation and owned by the context; stays null for an export-only suite.
    EVP_CIPHER *aead_ciph;
    int role;
    // Number of the next message, not of the last one. It moves forward only after a successful
    // seal or open.
    uint64_t seq;
    // Non-null also means that the KEM step is done: kem_step_allowed and TSRN_HPKE_CTX_set1_ikme
    // refuse to run from then on.
    unsigned char *shared_secret;
    size_t shared_secretlen;
    // The key and the base nonce stay null for an export-only suite, which is how message_allowed
    // turns sealing and opening away.
    unsigned char *key;
    size_t keylen;
    unsigned char *nonce;
    size_t noncelen;
    unsigned char *exportersec;
    size_t exporterseclen;
    // Inputs of the PSK and authenticated modes: no call sets them yet, but
    // the KEM steps and the key schedule read them.
    char *pskid;
    unsigned char *psk;
    size_t psklen;
    EVP_PKEY *authpriv;
    unsigned char *authpub;
    size_t authpublen;
    // Sender-only input for a deterministic encapsulation; an owned copy that is kept until it is
    // replaced or the context is freed.
    unsigned char *ikme;
    size_t ikmelen;
};

namespace {

constexpr char kProtocol[] = "HPKE";
// Reserved as a stop mark, so the last usable sequence number is UINT64_MAX - 1 and the counter
// cannot wrap to 0 and repeat a nonce.
constexpr uint64_t kSeqExhausted = UINT64_MAX;
// Largest value of a 32-bit int. The EVP update calls take int lengths, so longer inputs have to
// be rejected before the casts.
constexpr size_t kMaxAeadLen = 0x7FFFFFFF;
constexpr size_t kScheduleContextMax = 512;

void raise_invalid() { ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT); }
void raise_internal() { ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR); }

// Takes the address of both fields so that pointer and length are reset together; a second release
// then sees null and 0 instead of a stale pointer.
void release_secret(unsigned char **buf, size_t *len)
{
    TSRN_clear_free(*buf, *len);
    *buf = nullptr;
    *len = 0;
}

bool has_auth(const TSRN_HPKE_CTX *ctx)
{
    return ctx->mode == TSRN_HPKE_MODE_AUTH || ctx->mode == TSRN_HPKE_MODE_PSKAUTH;
}

bool has_psk(const TSRN_HPKE_CTX *ctx)
{
    return ctx->mode == TSRN_HPKE_MODE_PSK || ctx->mode == TSRN_HPKE_MODE_PSKAUTH;
}

// Writes the three ids as big-endian 16-bit values in the order KEM, KDF, AEAD. For example, ids
// 0x0020, 0x0001 and 0x0002 give the bytes 00 20 00 01 00 02. These bytes go into each labelled
// extract and expand, so both sides must agree on them.
void suite_id(const TSRN_HPKE_CIPHERSUITE &s, unsigned char out[6])
{
    out[0] = (unsigned char)(s.kem_id >> 8);
    out[1] = (unsigned char)s.kem_id;
    out[2] = (unsigned char)(s.kdf_id >> 8);
    out[3] = (unsigned char)s.kdf_id;
    out[4] = (unsigned char)(s.aead_id >> 8);
    out[5] = (unsigned char)s.aead_id;
}

// "operation" = "DHKEM", with "ikme" when a deterministic encapsulation
// was asked for.
void kem_params(TSRN_PARAM params[3], const unsigned char *ikme, size_t ikmelen)
{
    // Static, so the string outlives this call and is still there when the caller passes params
    // on.
    static char op[] = "DHKEM";
    TSRN_PARAM *p = params;
    *p++ = TSRN_PARAM_construct_utf8_string(TSRN_KEM_PARAM_OPERATION, op, 0);
    // With both entries present the array is exactly full: operation, ikme and the end marker.
    if (ikme != nullptr && ikmelen != 0)
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_KEM_PARAM_IKME, const_cast<unsigned char *>(ikme),
                                                 ikmelen);
    *p = TSRN_PARAM_construct_end();
}

int hpke_encap(TSRN_HPKE_CTX *ctx, unsigned char *enc, size_t *enclen,
               const unsigned char *pub, size_t publen)
{
    // Public key bytes become a temporary key object, released at the end of this function.
    EVP_PKEY *pkey = tsrn_hpke_pub_to_pkey(ctx->kem_info, pub, publen, ctx->libctx, ctx->propq);
    EVP_PKEY_CTX *pctx = nullptr;
    TSRN_PARAM params[3];
    size_t need_enc = 0, need_secret = 0;
    int ok = 0;
    if (pkey == nullptr) {
        raise_internal();
        return 0;
    }
    pctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, pkey, ctx->propq);
    kem_params(params, ctx->ikme, ctx->ikmelen);
    // The first encapsulate call passes null buffers and only asks for the two output sizes, so
    // the caller's buffer can be checked before anything is written to it.
    if (pctx == nullptr ||
        (has_auth(ctx) ? EVP_PKEY_auth_encapsulate_init(pctx, ctx->authpriv, params)
                       : EVP_PKEY_encapsulate_init(pctx, params)) != 1 ||
        EVP_PKEY_encapsulate(pctx, nullptr, &need_enc, nullptr, &need_secret) != 1) {
        raise_internal();
        goto end;
    }
    // enclen holds the capacity on entry; the second encapsulate call receives it again to report
    // the length used.
    if (*enclen < need_enc) {
        raise_invalid();
        goto end;
    }
    ctx->shared_secret = static_cast<unsigned char *>(TSRN_malloc(need_secret));
    if (ctx->shared_secret == nullptr)
        goto end;
    ctx->shared_secretlen = need_secret;
    if (EVP_PKEY_encapsulate(pctx, enc, enclen, ctx->shared_secret, &ctx->shared_secretlen) !=
        1) {
        // Clearing the secret also clears the mark that the KEM step is done, so a failed attempt
        // does not block a later one on this context.
        release_secret(&ctx->shared_secret, &ctx->shared_secretlen);
        raise_internal();
        goto end;
    }
    ok = 1;
end:
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// Mirrors hpke_encap: a size query, an allocation, then the real call. The caller keeps ownership
// of priv; only the temporary sender key and the operation context are freed here.
int hpke_decap(TSRN_HPKE_CTX *ctx, const unsigned char *enc, size_t enclen, EVP_PKEY *priv)
{
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, priv, ctx->propq);
    EVP_PKEY *authpub = nullptr;
    TSRN_PARAM params[3];
    size_t need = 0;
    int ok = 0;
    // The ikme input only concerns encapsulation, so it is left out here.
    kem_params(params, nullptr, 0);
    if (pctx == nullptr)
        goto fail;
    // In the authenticated modes the sender's public key is part of the operation and has to be
    // supplied at init.
    if (has_auth(ctx)) {
        authpub = tsrn_hpke_pub_to_pkey(ctx->kem_info, ctx->authpub, ctx->authpublen,
                                        ctx->libctx, ctx->propq);
        if (authpub == nullptr || EVP_PKEY_auth_decapsulate_init(pctx, authpub, params) != 1)
            goto fail;
    } else if (EVP_PKEY_decapsulate_init(pctx, params) != 1) {
        goto fail;
    }
    if (EVP_PKEY_decapsulate(pctx, nullptr, &need, enc, enclen) != 1)
        goto fail;
    ctx->shared_secret = static_cast<unsigned char *>(TSRN_malloc(need));
    if (ctx->shared_secret == nullptr)
        goto fail;
    ctx->shared_secretlen = need;
    if (EVP_PKEY_decapsulate(pctx, ctx->shared_secret, &ctx->shared_secretlen, enc, enclen) !=
        1)
        goto fail;
    ok = 1;
    goto end;
fail:
    // Reached both before and after the allocation. Dropping the secret leaves shared_secret null,
    // so decapsulation can be tried again.
    release_secret(&ctx->shared_secret, &ctx->shared_secretlen);
    raise_internal();
end:
    EVP_PKEY_free(authpub);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// One buffer of n bytes expanded from secret under label, attached to the
// context through *out.
bool expand_into(EVP_KDF_CTX *kctx, const unsigned char sid[6], const unsigned char *secret,
                 size_t secretlen, const char *label, const unsigned char *context,
                 size_t contextlen, size_t n, unsigned char **out, size_t *outlen)
{
    *out = static_cast<unsigned char *>(TSRN_malloc(n));
    if (*out == nullptr)
        return false;
    *outlen = n;
    return tsrn_hpke_labeled_expand(kctx, *out, n, secret, secretlen, kProtocol, sid, 6, label,
                                    context, contextlen) == 1;
}

// The RFC 9180 KeySchedule over the shared secret and info.
int hpke_do_middle(TSRN_HPKE_CTX *ctx, const unsigned char *info, size_t infolen)
{
    // Holds the mode byte followed by two hashes of nh bytes. With nh = 32 the psk id hash fills
    // bytes 1 to 32, the info hash bytes 33 to 64, and 2 * nh + 1 = 65 bytes are used.
    unsigned char context[kScheduleContextMax];
    unsigned char secret[EVP_MAX_MD_SIZE];
    unsigned char sid[6];
    EVP_KDF_CTX *kctx = nullptr;
    HpkeRows rows;
    size_t nh = 0;
    int ok = 0;
    // The exporter secret is derived for every suite, unlike key and nonce, so it is the field
    // that shows a schedule has already run.
    if (ctx->exportersec != nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (!tsrn_hpke_rows(ctx->suite, &rows)) {
        raise_internal();
        return 0;
    }
    // Checked before any derivation, because a PSK mode needs both the key and its id, and
    // std::strlen below needs a non-null id.
    if (has_psk(ctx) && (ctx->psk == nullptr || ctx->psklen == 0 || ctx->pskid == nullptr)) {
        raise_invalid();
        return 0;
    }
    nh = rows.kdf->Nh;
    // Both arrays have a fixed size, so the hash length from the suite table is checked before
    // anything is written to them.
    if (2 * nh + 1 > sizeof(context) || nh > sizeof(secret)) {
        raise_internal();
        return 0;
    }
    suite_id(ctx->suite, sid);
    kctx = tsrn_kdf_ctx_create("HKDF", rows.kdf->mdname, ctx->libctx, ctx->propq);
    context[0] = (unsigned char)ctx->mode;
    {
        const char *pskid = has_psk(ctx) ? ctx->pskid : "";
        // The order matters only for the last step's inputs: the shared secret is the salt and the
        // PSK is the keying material. The id hash is computed in every mode, which keeps the
        // layout of context the same. The && chain stops at the first failure.
        const bool derived =
            kctx != nullptr &&
            tsrn_hpke_labeled_extract(kctx, context + 1, nh, nullptr, 0, kProtocol, sid, 6,
                                      "psk_id_hash",
                                      reinterpret_cast<const unsigned char *>(pskid),
                                      std::strlen(pskid)) == 1 &&
            tsrn_hpke_labeled_extract(kctx, context + 1 + nh, nh, nullptr, 0, kProtocol, sid, 6,
                                      "info_hash", info, infolen) == 1 &&
            tsrn_hpke_labeled_extract(kctx, secret, nh, ctx->shared_secret,
                                      ctx->shared_secretlen, kProtocol, sid, 6, "secret",
                                      ctx->psk, has_psk(ctx) ? ctx->psklen : 0) == 1;
        if (!derived)
            goto fail;
    }
    // An export-only suite has no AEAD, so key and nonce are skipped and remain null. The labels
    // and the full context must match on both sides, or sender and receiver derive different keys.
    if (rows.aead->aead_id != TSRN_HPKE_AEAD_ID_EXPORTONLY &&
        (!expand_into(kctx, sid, secret, nh, "base_nonce", context, 2 * nh + 1, rows.aead->Nn,
                      &ctx->nonce, &ctx->noncelen) ||
         !expand_into(kctx, sid, secret, nh, "key", context, 2 * nh + 1, rows.aead->Nk,
                      &ctx->key, &ctx->keylen)))
        goto fail;
    if (!expand_into(kctx, sid, secret, nh, "exp", context, 2 * nh + 1, nh, &ctx->exportersec,
                     &ctx->exporterseclen))
        goto fail;
    ok = 1;
    goto end;
fail:
    raise_internal();
end:
    // Success and failure both pass through here, so the intermediate secret does not stay on the
    // stack.
    TESSARN_wipe(context, sizeof(context));
    TESSARN_wipe(secret, sizeof(secret));
    EVP_KDF_CTX_free(kctx);
    return ok;
}

// base_nonce XOR the sequence number, big-endian in the last 8 bytes.
bool hpke_nonce_for_seq(const TSRN_HPKE_CTX *ctx, unsigned char *out, size_t outlen)
{
    // The counter fills 8 bytes, so a shorter nonce could not hold it.
    if (outlen != ctx->noncelen || outlen < 8)
        return false;
    std::memset(out, 0, outlen);
    uint64_t seq = ctx->seq;
    // Writes the lowest byte last. With a 12-byte nonce and seq = 0x0102, out[11] becomes 0x02,
    // out[10] becomes 0x01 and the rest stay 0.
    for (size_t i = 0; i < 8; i++, seq >>= 8)
        out[outlen - 1 - i] = (unsigned char)seq;
    // Bytes ahead of the last 8 are XORed with 0 and so equal the base nonce. Distinct sequence
    // numbers give distinct nonces, which the AEAD needs under a single key.
    for (size_t i = 0; i < outlen; i++)
        out[i] ^= ctx->nonce[i];
    return true;
}

// Writes the ciphertext followed by the tag. ctlen is the capacity of ct on entry and the total
// length on success; on failure it keeps its value.
int hpke_aead_enc(TSRN_HPKE_CTX *ctx, const unsigned char *nonce, const unsigned char *aad,
                  size_t aadlen, const unsigned char *pt, size_t ptlen, unsigned char *ct,
                  size_t *ctlen)
{
    const size_t taglen = ctx->aead_info->taglen;
    // The room is compared by subtraction, because ptlen + taglen could overflow. With a 16-byte
    // tag and 100 bytes of plaintext, a capacity of 116 passes and 115 is rejected.
    if (*ctlen < taglen || *ctlen - taglen < ptlen || aadlen > kMaxAeadLen ||
        ptlen > kMaxAeadLen || taglen > 16) {
        raise_invalid();
        return 0;
    }
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    int len = 0, flen = 0, ok = 0;
    // Initialised in two stages: the cipher alone first, then the nonce length, and only then key
    // and nonce, since the length has to be known before the nonce is read. Passing a null output
    // marks the data as AAD. The AAD call stores its count in len, hence the reset to 0: with 20
    // bytes of AAD and no plaintext, the tag would otherwise land at ct + 20 instead of ct.
    if (cctx != nullptr && EVP_EncryptInit_ex(cctx, ctx->aead_ciph, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IVLEN, (int)ctx->noncelen, nullptr) == 1 &&
        EVP_EncryptInit_ex(cctx, nullptr, nullptr, ctx->key, nonce) == 1 &&
        (aad == nullptr || aadlen == 0 ||
         EVP_EncryptUpdate(cctx, nullptr, &len, aad, (int)aadlen) == 1) &&
        (len = 0, ptlen == 0 || EVP_EncryptUpdate(cctx, ct, &len, pt, (int)ptlen) == 1) &&
        EVP_EncryptFinal_ex(cctx, ct + len, &flen) == 1 &&
        EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_GET_TAG, (int)taglen, ct + len + flen) == 1) {
        *ctlen = (size_t)(len + flen) + taglen;
        ok = 1;
    } else {
        // Uses the entry capacity, as *ctlen is only updated on success. This clears partial
        // ciphertext made under a nonce that the next seal will use again, since seq does not
        // advance.
        TESSARN_wipe(ct, *ctlen);
        raise_internal();
    }
    EVP_CIPHER_CTX_free(cctx);
    return ok;
}

// Expects the tag as the last taglen bytes of ct. ptlen is the capacity of pt on entry and the
// plaintext length on success.
int hpke_aead_dec(TSRN_HPKE_CTX *ctx, const unsigned char *nonce, const unsigned char *aad,
                  size_t aadlen, const unsigned char *ct, size_t ctlen, unsigned char *pt,
                  size_t *ptlen)
{
    const size_t taglen = ctx->aead_info->taglen;
    // ctlen must cover the tag first, or the subtraction would wrap. With a 16-byte tag, 116 bytes
    // of input need room for 100, and an input of 16 bytes is an empty message.
    if (ctlen < taglen || *ptlen < ctlen - taglen || aadlen > kMaxAeadLen ||
        ctlen > kMaxAeadLen) {
        raise_invalid();
        return 0;
    }
    const size_t bodylen = ctlen - taglen;
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    int len = 0, flen = 0, ok = 0;
    // Same two-stage setup and len reset as in hpke_aead_enc. The expected tag must be set before
    // the final call, because that call compares it and fails on a mismatch.
    if (cctx != nullptr && EVP_DecryptInit_ex(cctx, ctx->aead_ciph, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IVLEN, (int)ctx->noncelen, nullptr) == 1 &&
        EVP_DecryptInit_ex(cctx, nullptr, nullptr, ctx->key, nonce) == 1 &&
        (aad == nullptr || aadlen == 0 ||
         EVP_DecryptUpdate(cctx, nullptr, &len, aad, (int)aadlen) == 1) &&
        (len = 0, bodylen == 0 || EVP_DecryptUpdate(cctx, pt, &len, ct, (int)bodylen) == 1) &&
        EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_TAG, (int)taglen,
                            const_cast<unsigned char *>(ct + bodylen)) == 1 &&
        EVP_DecryptFinal_ex(cctx, pt + len, &flen) == 1) {
        *ptlen = (size_t)(len + flen);
        ok = 1;
    } else {
        // The update call may already have written plaintext that did not authenticate, so the
        // whole output buffer is cleared. pt may be null when the caller gave a capacity of 0.
        if (pt != nullptr)
            TESSARN_wipe(pt, *ptlen);
        raise_internal();
    }
    EVP_CIPHER_CTX_free(cctx);
    return ok;
}

// The checks encapsulation and decapsulation share after their own.
bool kem_step_allowed(const TSRN_HPKE_CTX *ctx, int role, const unsigned char *info,
                      size_t infolen, size_t enclen)
{
    // A null info is accepted only with length 0. For the sender enclen is the capacity of the
    // output buffer, for the receiver the length of the input; both must reach Nenc.
    if (ctx->role != role || infolen > TSRN_HPKE_MAX_INFOLEN ||
        (info == nullptr && infolen != 0) || enclen < ctx->kem_info->Nenc) {
        raise_invalid();
        return false;
    }
    // A second KEM step would replace the secret that the derived keys belong to.
    if (ctx->shared_secret != nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    return true;
}

// The checks sealing and opening share after their own argument checks.
bool message_allowed(const TSRN_HPKE_CTX *ctx, int role, unsigned char *nonce, size_t noncelen)
{
    // Each context works in one direction: both sides hold the same key and base nonce, so sealing
    // from both would use the same nonces twice.
    if (ctx->role != role) {
        raise_invalid();
        return false;
    }
    if (ctx->seq == kSeqExhausted) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    // Tested before the nonce is built, because noncelen is 0 when no nonce was derived and the
    // failure would then be reported as an internal error.
    if (ctx->key == nullptr || ctx->nonce == nullptr) {
        raise_invalid();
        return false;
    }
    if (!hpke_nonce_for_seq(ctx, nonce, noncelen)) {
        raise_internal();
        return false;
    }
    return true;
}

}  // namespace

// Validates mode, suite and role before allocating. The caller owns the result and releases it
// with TSRN_HPKE_CTX_free; libctx is stored as given, while propq is copied.
TSRN_HPKE_CTX *TSRN_HPKE_CTX_new(int mode, TSRN_HPKE_CIPHERSUITE suite, int role,
                                 TSRN_LIB_CTX *libctx, const char *propq)
{
    HpkeRows rows;
    if (mode < TSRN_HPKE_MODE_BASE || mode > TSRN_HPKE_MODE_PSKAUTH ||
        !tsrn_hpke_rows(suite, &rows) ||
        (role != TSRN_HPKE_ROLE_SENDER && role != TSRN_HPKE_ROLE_RECEIVER)) {
        raise_invalid();
        return nullptr;
    }
    // Zeroed memory lets the early exits below pass a half-built context to TSRN_HPKE_CTX_free,
    // and gives the null fields and seq = 0 that later checks start from.
    auto *ctx = static_cast<TSRN_HPKE_CTX *>(TSRN_zalloc(sizeof(TSRN_HPKE_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = libctx;
    ctx->mode = mode;
    ctx->suite = suite;
    ctx->kem_info = rows.kem;
    ctx->kdf_info = rows.kdf;
    ctx->aead_info = rows.aead;
    ctx->role = role;
    if (propq != nullptr && (ctx->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_HPKE_CTX_free(ctx);
        return nullptr;
    }
    if (rows.aead->aead_id != TSRN_HPKE_AEAD_ID_EXPORTONLY) {
        ctx->aead_ciph = EVP_CIPHER_fetch(libctx, rows.aead->name, propq);
        if (ctx->aead_ciph == nullptr) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_FETCH_FAILED);
            TSRN_HPKE_CTX_free(ctx);
            return nullptr;
        }
    }
    return ctx;
}

// Accepts null and half-built contexts. Secrets are cleared before release, while propq and the
// public key bytes are simply freed.
void TSRN_HPKE_CTX_free(TSRN_HPKE_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_CIPHER_free(ctx->aead_ciph);
    TSRN_free(ctx->propq);
    release_secret(&ctx->shared_secret, &ctx->shared_secretlen);
    release_secret(&ctx->key, &ctx->keylen);
    release_secret(&ctx->nonce, &ctx->noncelen);
    release_secret(&ctx->exportersec, &ctx->exporterseclen);
    release_secret(&ctx->psk, &ctx->psklen);
    release_secret(&ctx->ikme, &ctx->ikmelen);
    // Guarded because std::strlen must not be given a null pointer.
    if (ctx->pskid != nullptr)
        TSRN_clear_free(ctx->pskid, std::strlen(ctx->pskid));
    TSRN_free(ctx->authpub);
    EVP_PKEY_free(ctx->authpriv);
    TSRN_free(ctx);
}

int TSRN_HPKE_CTX_set_seq(TSRN_HPKE_CTX *ctx, uint64_t seq)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Only a receiver may move the counter, for instance to open a message after earlier ones were
    // lost. A sender that went back would encrypt twice under one nonce.
    if (ctx->role != TSRN_HPKE_ROLE_RECEIVER) {
        raise_invalid();
        return 0;
    }
    ctx->seq = seq;
    return 1;
}

// Gives the number the next message will use: after three successful seals on a new context, it is
// 3.
int TSRN_HPKE_CTX_get_seq(const TSRN_HPKE_CTX *ctx, uint64_t *seq)
{
    if (ctx == nullptr || seq == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    *seq = ctx->seq;
    return 1;
}

int TSRN_HPKE_CTX_set1_ikme(TSRN_HPKE_CTX *ctx, const unsigned char *ikme, size_t ikmelen)
{
    if (ctx == nullptr || ikme == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Input must arrive before encapsulation, since that is the only step that reads it.
    if (ctx->role != TSRN_HPKE_ROLE_SENDER || ikmelen == 0 || ikmelen > TSRN_HPKE_MAX_IKMLEN ||
        ctx->shared_secret != nullptr) {
        raise_invalid();
        return 0;
    }
    // Copied before the old value is released, so an allocation failure leaves the earlier input
    // in place.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(ikme, ikmelen));
    if (copy == nullptr)
        return 0;
    release_secret(&ctx->ikme, &ctx->ikmelen);
    ctx->ikme = copy;
    ctx->ikmelen = ikmelen;
    return 1;
}

// Sender's first step. On success enc holds the encapsulated key for the receiver, *enclen its
// length, and the context is ready to seal or export.
int TSRN_HPKE_encap(TSRN_HPKE_CTX *ctx, unsigned char *enc, size_t *enclen,
                    const unsigned char *pub, size_t publen, const unsigned char *info,
                    size_t infolen)
{
    if (ctx == nullptr || enc == nullptr || enclen == nullptr || *enclen == 0 ||
        pub == nullptr || publen == 0) {
        raise_invalid();
        return 0;
    }
    if (!kem_step_allowed(ctx, TSRN_HPKE_ROLE_SENDER, info, infolen, *enclen))
        return 0;
    if (hpke_encap(ctx, enc, enclen, pub, publen) != 1)
        return 0;
    // Receives the same info bytes that the receiver must supply; a difference changes the info
    // hash and with it all derived keys.
    return hpke_do_middle(ctx, info, infolen);
}

// Receiver's counterpart of TSRN_HPKE_encap; recippriv remains the caller's.
int TSRN_HPKE_decap(TSRN_HPKE_CTX *ctx, const unsigned char *enc, size_t enclen,
                    EVP_PKEY *recippriv, const unsigned char *info, size_t infolen)
{
    if (ctx == nullptr || enc == nullptr || enclen == 0 || recippriv == nullptr) {
        raise_invalid();
        return 0;
    }
    if (!kem_step_allowed(ctx, TSRN_HPKE_ROLE_RECEIVER, info, infolen, enclen))
        return 0;
    if (hpke_decap(ctx, enc, enclen, recippriv) != 1)
        return 0;
    return hpke_do_middle(ctx, info, infolen);
}

int TSRN_HPKE_seal(TSRN_HPKE_CTX *ctx, unsigned char *ct, size_t *ctlen,
                   const unsigned char *aad, size_t aadlen, const unsigned char *pt,
                   size_t ptlen)
{
    unsigned char nonce[TSRN_HPKE_MAX_NONCELEN];
    if (ctx == nullptr || ct == nullptr || ctlen == nullptr || *ctlen == 0 ||
        (pt == nullptr && ptlen != 0)) {
        raise_invalid();
        return 0;
    }
    if (!message_allowed(ctx, TSRN_HPKE_ROLE_SENDER, nonce, ctx->noncelen))
        return 0;
    const int ok = hpke_aead_enc(ctx, nonce, aad, aadlen, pt, ptlen, ct, ctlen);
    // Advances only on success, so a rejected call does not leave a gap that would put the
    // receiver out of step.
    if (ok == 1)
        ctx->seq++;
    TESSARN_wipe(nonce, sizeof(nonce));
    return ok;
}

int TSRN_HPKE_open(TSRN_HPKE_CTX *ctx, unsigned char *pt, size_t *ptlen,
                   const unsigned char *aad, size_t aadlen, const unsigned char *ct,
                   size_t ctlen)
{
    unsigned char nonce[TSRN_HPKE_MAX_NONCELEN];
    // A null pt is allowed with a capacity of 0, which suits a message that carries only a tag.
    if (ctx == nullptr || ptlen == nullptr || (pt == nullptr && *ptlen != 0) || ct == nullptr ||
        ctlen == 0) {
        raise_invalid();
        return 0;
    }
    if (!message_allowed(ctx, TSRN_HPKE_ROLE_RECEIVER, nonce, ctx->noncelen))
        return 0;
    const int ok = hpke_aead_dec(ctx, nonce, aad, aadlen, ct, ctlen, pt, ptlen);
    // A forged or damaged message does not use up a number, so the genuine message with this
    // sequence number can still be opened.
    if (ok == 1)
        ctx->seq++;
    TESSARN_wipe(nonce, sizeof(nonce));
    return ok;
}

// Available to both roles and for export-only suites once the key schedule has run. It does not
// touch seq, so the same label and length give the same secret each time.
int TSRN_HPKE_export(TSRN_HPKE_CTX *ctx, unsigned char *secret, size_t secretlen,
                     const unsigned char *label, size_t labellen)
{
    if (ctx == nullptr || secret == nullptr || (label == nullptr && labellen != 0)) {
        raise_invalid();
        return 0;
    }
    if (ctx->exportersec == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    unsigned char sid[6];
    suite_id(ctx->suite, sid);
    EVP_KDF_CTX *kctx =
        tsrn_kdf_ctx_create("HKDF", ctx->kdf_info->mdname, ctx->libctx, ctx->propq);
    // The caller's label is passed as the expand context under the fixed label "sec", which
    // separates exports from the key schedule's own outputs.
    const int ok = kctx != nullptr &&
                   tsrn_hpke_labeled_expand(kctx, secret, secretlen, ctx->exportersec,
                                            ctx->exporterseclen, kProtocol, sid, 6, "sec", label,
                                            labellen) == 1;
    EVP_KDF_CTX_free(kctx);
    if (!ok)
        raise_internal();
    return ok;
}

// Lends out the context's own pointers without copying: the caller must not free them, and they
// end with the context. Values not derived yet appear as null with length 0.
void tsrn_hpke_ctx_get0_schedule(const TSRN_HPKE_CTX *ctx, TsrnHpkeSchedule *out)
{
    *out = {ctx->shared_secret, ctx->shared_secretlen, ctx->key,         ctx->keylen,
            ctx->nonce,         ctx->noncelen,         ctx->exportersec, ctx->exporterseclen};
}
