// Digest signing and verification on a digest context: the start of the
// operation (which makes or re-uses the key-operation context), update,
// final and one-shot calls, and the legacy sign and verify finals.
#include <string.h>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "pkey_op_fetch.h"
#include "signature_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using tsrn_evp::desc_of;
using namespace tsrn_evp_sig;

namespace {

// Demands the exact sign operation and an existing provider context, so it is false before a
// successful start and for contexts that verify.
bool is_digest_sign_ctx(const EVP_MD_CTX *ctx)
{
    return ctx->pctx != nullptr && ctx->pctx->operation == EVP_PKEY_OP_SIGNCTX
           && ctx->pctx->op.sig.algctx != nullptr;
}

bool is_digest_verify_ctx(const EVP_MD_CTX *ctx)
{
    return ctx->pctx != nullptr && ctx->pctx->operation == EVP_PKEY_OP_VERIFYCTX
           && ctx->pctx->op.sig.algctx != nullptr;
}

// Common start for signing (ver 0) and verifying (ver 1). It finds or makes the key-operation
// context, fetches a signature method unless the running one can be restarted, settles the digest
// name, and calls the provider's init with it. The digest arrives either as a method in type or as
// a name in mdname; with neither, the previous digest or the key's default is used.
int do_sigver_init(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, const char *mdname,
                   TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey, int ver,
                   const TSRN_PARAM params[])
{
    // The data will go to the signature's context from now on, so a plain digest context left from
    // earlier use is released.
    if (!evp_md_ctx_free_algctx(ctx))
        return 0;
    bool reinit = true;
    EVP_PKEY_CTX *locpctx = ctx->pctx;
    if (locpctx == nullptr) {
        reinit = false;
        locpctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, props);
        if (locpctx == nullptr)
            return 0;
        // Attached straight away, with the keep flag cleared, so that ctx owns it and frees it on
        // reset even if a later step here fails.
        ctx->pctx = locpctx;
        ctx->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    }
    ctx->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_FINALISED;
    const char *init_text = ver ? "%s digest_verify_init" : "%s digest_sign_init";
    // Each way out from here to the end of the fetch must either clear or pop this mark, or it
    // would stay behind on the error queue.
    ERR_set_mark();
    if (locpctx->keymgmt == nullptr) {
        ERR_pop_to_mark();
        const char *tn = locpctx->pkey != nullptr ? evp_pkey_type_name(locpctx->pkey) : nullptr;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, init_text,
                       tn != nullptr ? tn : "");
        return 0;
    }
    int want_op = ver ? EVP_PKEY_OP_VERIFYCTX : EVP_PKEY_OP_SIGNCTX;
    // A restart is possible only without a new key, for the same direction, and with signature and
    // context still present. Changing from signing to verifying, for example, takes the full path.
    if (pkey != nullptr || locpctx->operation != want_op || locpctx->op.sig.signature == nullptr
        || locpctx->op.sig.algctx == nullptr)
        reinit = false;
    if (props == nullptr)
        props = locpctx->propquery;
    if (locpctx->pkey == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        reset_op(locpctx);
        return 0;
    }
    void *provkey = nullptr;
    EVP_SIGNATURE *signature = nullptr;
    if (!reinit) {
        evp_pkey_ctx_free_old_ops(locpctx);
        // The key and the key-operation context must share one key manager, since the signature is
        // looked up through the context's and then used with this key.
        if (locpctx->pkey->keymgmt != nullptr && locpctx->pkey->keymgmt != locpctx->keymgmt) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        const char *supported_sig =
            evp_keymgmt_util_query_operation_name(locpctx->keymgmt, TSRN_OP_SIGNATURE);
        if (supported_sig == nullptr) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        // Fetches the signature method and the provider's form of the key together, as both must
        // come from a matching provider; the outcome tells which error to report.
        tsrn_evp::OpFetch r =
            tsrn_evp::fetch_op_and_key(locpctx, supported_sig, sig_fns, &signature, &provkey);
        if (r == tsrn_evp::OpFetch::second_fetch_failed) {
            ERR_clear_last_mark();
            ERR_raise_data(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE,
                           init_text, evp_pkey_type_name(locpctx->pkey));
            return 0;
        }
        if (r != tsrn_evp::OpFetch::ok) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        ERR_pop_to_mark();
        locpctx->op.sig.signature = signature;
        locpctx->operation = want_op;
        locpctx->op.sig.algctx =
            signature->newctx(tsrn_provider_get0_provctx(signature->prov), props);
        if (locpctx->op.sig.algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            reset_op(locpctx);
            return 0;
        }
    } else {
        ERR_pop_to_mark();
        signature = locpctx->op.sig.signature;
        // The previous digest stays: its name goes to the provider without
        // a new fetch.
        if (mdname == nullptr && type == nullptr && ctx->reqdigest != nullptr) {
            // Setting type as well leads to the first branch below, which leaves the fetched
            // digest alone. The restart also leaves provkey null, the key having been given to
            // this provider context at the earlier start.
            mdname = EVP_MD_get0_name(ctx->reqdigest);
            type = ctx->reqdigest;
        }
    }

    // Lends the context to the caller for further settings; no reference changes hands. It is
    // filled in before the digest and init steps, so it may be set even though the call then
    // fails.
    if (pctx != nullptr)
        *pctx = locpctx;
    // Declared at function level because mdname may point into it until the provider's init has
    // run.
    char locmdname[80] = "";
    if (type != nullptr) {
        // Only the pointer is stored, with no reference, so the caller's method has to outlive its
        // use in this context.
        ctx->reqdigest = type;
        if (mdname == nullptr)
            mdname = EVP_MD_get0_name(type);
    } else if (mdname != nullptr) {
        // Clears the old digest completely before the fetch. If the fetch fails, its errors are
        // discarded and the context simply has no digest; the name still goes to the provider,
        // whose init decides whether it is acceptable.
        evp_md_ctx_clear_digest(ctx, 1, 0);
        ERR_set_mark();
        ctx->fetched_digest = EVP_MD_fetch(locpctx->libctx, mdname, props);
        ERR_pop_to_mark();
        if (ctx->fetched_digest != nullptr)
            ctx->digest = ctx->reqdigest = ctx->fetched_digest;
    } else if (!reinit) {
        if (evp_keymgmt_util_default_digest_name(locpctx->keymgmt, provkey, locmdname,
                                                 sizeof(locmdname))
                > 0
            && strcmp(locmdname, "UNDEF") != 0) {
            mdname = locmdname;
            evp_md_ctx_clear_digest(ctx, 1, 0);
            ERR_set_mark();
            ctx->fetched_digest = EVP_MD_fetch(locpctx->libctx, mdname, props);
            ERR_pop_to_mark();
            if (ctx->fetched_digest != nullptr)
                ctx->digest = ctx->reqdigest = ctx->fetched_digest;
        }
    }
    // "UNDEF" stands for no digest and reaches the provider as null. A caller who passes it has
    // already had the old digest cleared by the branch above.
    if (mdname != nullptr && strcmp(mdname, "UNDEF") == 0)
        mdname = nullptr;

    auto init = ver ? signature->digest_verify_init : signature->digest_sign_init;
    if (init == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       ver ? "%s digest_verify_init:%s" : "%s digest_sign_init:%s",
                       signature->type_name, desc_of(signature->description));
        reset_op(locpctx);
        return 0;
    }
    // On a restart provkey is null here, and mdname is null when no digest applies; the provider's
    // init has to accept both.
    int ret = init(locpctx->op.sig.algctx, mdname, provkey, params);
    // Settings cached in the key-operation context are applied only now, after the provider's
    // init. If that fails, the whole start is reported as failed.
    if (ret > 0)
        return evp_pkey_ctx_use_cached_data(locpctx) > 0 ? 1 : 0;
    // These errors are added only when no digest name was passed on; with a name, the provider's
    // own errors are left to explain the failure.
    if (mdname == nullptr) {
        if (type == nullptr)
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_DEFAULT_DIGEST);
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_FAILURE, init_text,
                       signature->type_name);
    }
    reset_op(locpctx);
    return 0;
}

}  // namespace

extern "C" {

int EVP_DigestSignInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname,
                          TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey,
                          const TSRN_PARAM params[])
{
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, pkey, 0, params);
}

int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                       EVP_PKEY *pkey)
{
    // Engines are not supported: a non-null one returns 0 without touching the context or raising
    // an error.
    if (e != nullptr)
        return 0;
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, pkey, 0, nullptr);
}

int EVP_DigestVerifyInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname,
                            TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey,
                            const TSRN_PARAM params[])
{
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, pkey, 1, params);
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey)
{
    if (e != nullptr)
        return 0;
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, pkey, 1, nullptr);
}

// Also reached from EVP_DigestUpdate when the context is signing. Without a key-operation context
// it goes the other way, to the plain digest; the two cannot loop, because EVP_DigestUpdate calls
// back only when such a context exists.
int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr)
        return EVP_DigestUpdate(ctx, data, dsize);
    if (!is_digest_sign_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_sign_update == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_sign_update:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    int ret = sig_provider_call(s, "%s digest_sign_update:%s", false, [&] {
        return s->digest_sign_update(pctx->op.sig.algctx,
                                     static_cast<const unsigned char *>(data), dsize);
    });
    return ret;
}

int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    if (!is_digest_verify_ctx(ctx)) {
        // Not verifying: the data feeds the plain digest.
        if (ctx->algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
            return 0;
        }
        // The key-operation context is hidden during the call, or EVP_DigestUpdate would route a
        // signing context to the signature instead of the digest. It is put back whatever the
        // result.
        EVP_PKEY_CTX *keep = ctx->pctx;
        ctx->pctx = nullptr;
        int r = EVP_DigestUpdate(ctx, data, dsize);
        ctx->pctx = keep;
        return r;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_verify_update == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_update:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    int ret = sig_provider_call(s, "%s digest_verify_update:%s", false, [&] {
        return s->digest_verify_update(pctx->op.sig.algctx,
                                       static_cast<const unsigned char *>(data), dsize);
    });
    return ret;
}

// With a null sigret this only asks for the length: nothing is copied and the context stays open.
// Otherwise *siglen must hold the room in sigret on entry, since it is passed to the provider as
// the limit.
int EVP_DigestSignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (!is_digest_sign_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_sign_final == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_sign_final:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    EVP_PKEY_CTX *dctx = nullptr;
    if (sigret != nullptr && (ctx->flags & EVP_MD_CTX_FLAG_FINALISE) == 0) {
        // A copy finishes, so the caller may go on updating.
        dctx = EVP_PKEY_CTX_dup(pctx);
        if (dctx != nullptr)
            pctx = dctx;
    }
    int r = sig_provider_call(s, "%s digest_sign_final:%s", true, [&] {
        return s->digest_sign_final(pctx->op.sig.algctx, sigret, siglen,
                                    sigret == nullptr ? 0 : *siglen);
    });
    // Without a copy the context itself was finished, either because the finalise flag asked for
    // it or because the copy could not be made. Further updates are then refused. With a copy, ctx
    // stays open.
    if (dctx == nullptr && sigret != nullptr)
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    EVP_PKEY_CTX_free(dctx);
    return r;
}

// Signs in one call if the provider can, and otherwise by an update followed by a final. The
// pieces report different values, but the provider's one-shot result is reduced to 1 or 0.
int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen,
                   const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (is_digest_sign_ctx(ctx) && pctx->op.sig.signature->digest_sign != nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        // Marked before the call, so a failed attempt uses the context up as well. A length query
        // leaves it open, and the caller can follow it with the real call.
        if (sigret != nullptr)
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
        int ret = sig_provider_call(s, "%s digest_sign:%s", false, [&] {
            return s->digest_sign(pctx->op.sig.algctx, sigret, siglen,
                                  sigret == nullptr ? 0 : *siglen, tbs, tbslen);
        });
        return ret > 0 ? 1 : 0;
    }
    // A length query must not feed tbs into the context, or the real call that follows would hash
    // the data twice.
    if (sigret == nullptr)
        return EVP_DigestSignFinal(ctx, nullptr, siglen);
    if (EVP_DigestSignUpdate(ctx, tbs, tbslen) <= 0)
        return 0;
    return EVP_DigestSignFinal(ctx, sigret, siglen);
}

// Works like the signing final, on a copy if possible, but has no length query. The provider's
// result is passed on unchanged.
int EVP_DigestVerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (!is_digest_verify_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_verify_final == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_final:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    EVP_PKEY_CTX *dctx = nullptr;
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISE) == 0) {
        dctx = EVP_PKEY_CTX_dup(pctx);
        if (dctx != nullptr)
            pctx = dctx;
    }
    int r = sig_provider_call(s, "%s digest_verify_final:%s", true, [&] {
        return s->digest_verify_final(pctx->op.sig.algctx, sig, siglen);
    });
    // No copy was used, so ctx itself is spent and later updates and finals are refused.
    if (dctx == nullptr)
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    EVP_PKEY_CTX_free(dctx);
    return r;
}

// Returns -1 when the check could not be started or fed and 0 for a finished context; otherwise
// the provider's result. Callers must test for a positive value, because -1 is also true in a
// plain condition.
int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen,
                     const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return -1;
    }
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (is_digest_verify_ctx(ctx) && pctx->op.sig.signature->digest_verify != nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
        int ret = sig_provider_call(s, "%s digest_verify:%s", false, [&] {
            return s->digest_verify(pctx->op.sig.algctx, sigret, siglen, tbs, tbslen);
        });
        return ret;
    }
    if (is_digest_verify_ctx(ctx) && pctx->op.sig.signature->digest_verify_update == nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_update:%s", s->type_name, desc_of(s->description));
        return -1;
    }
    if (EVP_DigestVerifyUpdate(ctx, tbs, tbslen) <= 0)
        return -1;
    return EVP_DigestVerifyFinal(ctx, sigret, siglen);
}

namespace {

// Finishes the digest of ctx, on a copy unless the caller lets the context
// itself finish.
int finish_digest(EVP_MD_CTX *ctx, unsigned char *m, unsigned int *m_len)
{
    // The finalise flag means the caller will not add more data, so the cost of a copy is saved.
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISE) != 0)
        return EVP_DigestFinal_ex(ctx, m, m_len);
    EVP_MD_CTX *tmp = EVP_MD_CTX_new();
    if (tmp == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return 0;
    }
    int rv;
    // A digest that cannot be copied, such as one without dupctx, is finished in place. The result
    // is the same, but ctx is then finalised and takes no more data.
    if (EVP_MD_CTX_copy_ex(tmp, ctx))
        rv = EVP_DigestFinal_ex(tmp, m, m_len);
    else
        rv = EVP_DigestFinal_ex(ctx, m, m_len);
    EVP_MD_CTX_free(tmp);
    return rv;
}

}  // namespace

// Finishes the digest and signs it with a separate key operation, so ctx needs only a plain digest
// started on it, not a signing start. Returns 1 or 0, and *siglen stays 0 on failure.
int EVP_SignFinal_ex(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen,
                     EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char m[EVP_MAX_MD_SIZE];
    unsigned int m_len = 0;
    *siglen = 0;
    if (!finish_digest(ctx, m, &m_len))
        return 0;
    // The key's maximum signature size serves as the room in sigret, since the caller passes no
    // limit; the buffer must be at least that large.
    size_t sltmp = static_cast<size_t>(EVP_PKEY_get_size(pkey));
    int i = 0;
    EVP_PKEY_CTX *pkctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq);
    // The order is fixed: the operation must be started before the digest can be set on it, and
    // the digest before signing. ctx still names its digest, as finish_digest does not reset it.
    if (pkctx != nullptr && EVP_PKEY_sign_init(pkctx) > 0
        && EVP_PKEY_CTX_set_signature_md(pkctx, EVP_MD_CTX_get0_md(ctx)) > 0
        && EVP_PKEY_sign(pkctx, sigret, &sltmp, m, m_len) > 0) {
        *siglen = static_cast<unsigned int>(sltmp);
        i = 1;
    }
    EVP_PKEY_CTX_free(pkctx);
    // Clears the digest value from the stack on the success path and on signing failures alike.
    TESSARN_wipe(m, sizeof(m));
    return i;
}

// Counterpart of EVP_SignFinal_ex. It returns 0 if the digest cannot be finished, -1 if the key
// operation cannot be set up, and otherwise what EVP_PKEY_verify reports, so only a positive value
// means that the signature matched.
int EVP_VerifyFinal_ex(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen,
                       EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char m[EVP_MAX_MD_SIZE];
    unsigned int m_len = 0;
    if (!finish_digest(ctx, m, &m_len))
        return 0;
    int i = -1;
    EVP_PKEY_CTX *pkctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq);
    if (pkctx != nullptr && EVP_PKEY_verify_init(pkctx) > 0
        && EVP_PKEY_CTX_set_signature_md(pkctx, EVP_MD_CTX_get0_md(ctx)) > 0)
        i = EVP_PKEY_verify(pkctx, sigbuf, siglen, m, m_len);
    EVP_PKEY_CTX_free(pkctx);
    return i;
}

}  // extern "C"
