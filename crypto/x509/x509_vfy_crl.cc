// The revocation step of verification: the OCSP pass and the CRL pass over
// the chain, the CRL loop of one certificate, CRL validation (issuer, key
// usage, scope, issuer path, times, signature), the revoked-entry test and
// the nested verification of a CRL issuer's own path.
#include <stdint.h>
#include <string.h>

#include <tessarn/ocsp.h>
#include <tessarn/x509.h>
#include <tessarn/x509_crl.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_crl.h"
#include "internal/time.h"
#include "x509_local.h"
#include "x509_vfy_crl.h"
#include "x509_vfy_local.h"

namespace {

bool has(unsigned long flags, unsigned long bits)
{
    return (flags & bits) == bits;
}

int64_t crl_check_time(const X509_STORE_CTX *ctx)
{
    if ((ctx->param->flags & X509_V_FLAG_FIXED_TIME) != 0)
        return ctx->param->check_time;
    return static_cast<int64_t>(tsrn_time_seconds_now());
}

// The last chain position a chain-wide pass covers: under partial trust
// only the part that did not come from the store.
int last_position(const X509_STORE_CTX *ctx)
{
    if ((ctx->param->flags & X509_V_FLAG_PARTIAL_TRUST) != 0)
        return ctx->untrusted_count - 1;
    return sk_X509_num(ctx->chain) - 1;
}

// The OCSP answer for the certificate at position i; 1 go on, 0 refused.
// An accepted problem goes on with the next position (and then the CRL
// pass), so that an accepted report never hides a later revocation.
int ocsp_check_position(X509_STORE_CTX *ctx, int i, bool crl, bool crl_all)
{
    X509 *x = sk_X509_value(ctx->chain, i);
    ctx->error_depth = i;
    ctx->current_cert = x;
    if ((X509_ext_flag_bits(x) & EXT_FLAG_SELF_SIGNED) != 0)
        return 1;
    ctx->current_issuer = i + 1 < sk_X509_num(ctx->chain) ? sk_X509_value(ctx->chain, i + 1)
                                                          : nullptr;
    if (ctx->current_issuer == nullptr) {
        if ((ctx->param->flags & X509_V_FLAG_PARTIAL_TRUST) != 0)
            return 1;
        ctx->error = X509_V_ERR_OCSP_VERIFY_FAILED;
        return ctx->callback(0, ctx) != 0;
    }
    const int r = check_ocsp_response(ctx);
    if (r == V_OCSP_CERTSTATUS_REVOKED) {
        ctx->error = X509_V_ERR_CERT_REVOKED;
        return ctx->callback(0, ctx) != 0;
    }
    if (r == V_OCSP_CERTSTATUS_GOOD)
        return 1;
    if (crl_all || (crl && i == 0))
        return check_cert_crls(ctx) != 0;
    return verify_cb_cert(ctx, x, i, X509_V_ERR_OCSP_VERIFY_FAILED) != 0;
}

// The issuer of the CRL being validated, or null when there is nothing to
// validate against; *ok is 0 when the callback refused a missing issuer.
X509 *crl_issuer_for_validation(X509_STORE_CTX *ctx, int *ok)
{
    *ok = 1;
    if (ctx->current_issuer != nullptr)
        return ctx->current_issuer;
    const int top = sk_X509_num(ctx->chain) - 1;
    if (ctx->error_depth < top)
        return sk_X509_value(ctx->chain, ctx->error_depth + 1);
    X509 *issuer = sk_X509_value(ctx->chain, top);
    if (issuer != nullptr && !ctx->issued_by_fn(ctx, issuer, issuer))
        *ok = verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER);
    return issuer;
}

// The next CRL (and delta) for x: from the custom source, scored here, or
// from the selection. 1 with *crl set; otherwise *error holds the code.
int next_crl(X509_STORE_CTX *ctx, X509 *x, X509_CRL **crl, X509_CRL **delta, int *error)
{
    *error = 0;
    if (ctx->fetch_crl_fn == nullptr)
        return select_crls(ctx, crl, delta, x, error) && *crl != nullptr;
    if (ctx->fetch_crl_fn(ctx, crl, x) <= 0 || *crl == nullptr) {
        X509_CRL_free(*crl);
        *crl = nullptr;
        return 0;
    }
    crl_dp_names cache = {nullptr, 0, 0};
    X509 *issuer = nullptr;
    uint32_t reasons = 0;
    const int score = score_crl(ctx, &issuer, &reasons, *crl, x, &cache, error);
    crl_dp_names_free(&cache);
    if (*error != 0) {
        X509_CRL_free(*crl);
        *crl = nullptr;
        return 0;
    }
    ctx->crl_score = score;
    ctx->current_issuer = issuer;
    ctx->crl_reasons = reasons;
    return 1;
}

// Validates the CRLs of one round and tests x against them: 1 or 2 go on
// (2: the delta lists x with removeFromCRL), 0 refused.
int check_against(X509_STORE_CTX *ctx, X509 *x, X509_CRL *crl, X509_CRL *delta)
{
    if (!ctx->validate_crl_fn(ctx, crl))
        return 0;
    int ok = 1;
    if (delta != nullptr) {
        if (!ctx->validate_crl_fn(ctx, delta))
            return 0;
        if ((ok = ctx->crl_entry_fn(ctx, delta, x)) == 0)
            return 0;
    }
    if (ok != 2)
        ok = ctx->crl_entry_fn(ctx, crl, x);
    return ok;
}

}  // namespace

extern "C" {

int check_revocation_status(X509_STORE_CTX *ctx)
{
    const unsigned long flags = ctx->param->flags;
    const bool crl = has(flags, X509_V_FLAG_CRL_LEAF);
    const bool crl_all = has(flags, X509_V_FLAG_CRL_LEAF | X509_V_FLAG_CRL_ALL);
    const bool ocsp = has(flags, X509_V_FLAG_OCSP_RESP_CHECK);
    const bool ocsp_all =
        has(flags, X509_V_FLAG_OCSP_RESP_CHECK | X509_V_FLAG_OCSP_RESP_CHECK_CHAIN);
    const bool nested = ctx->parent != nullptr;
    if (!crl && !ocsp)
        return 1;

    if (ocsp) {
        if (!ocsp_all && nested && !crl_all)
            return 1;
        const int last = ocsp_all ? last_position(ctx) : 0;
        for (int i = 0; i <= last; i++)
            if (!ocsp_check_position(ctx, i, crl, crl_all))
                return 0;
    }

    if (crl && !ocsp_all) {
        if (nested && !crl_all)
            return 1;
        const int last = crl_all ? last_position(ctx) : 0;
        // With OCSP the leaf was covered by the OCSP pass.
        for (int i = ocsp && crl_all ? 1 : 0; i <= last; i++) {
            ctx->error_depth = i;
            if (!check_cert_crls(ctx))
                return 0;
        }
    }
    return 1;
}

int check_cert_crls(X509_STORE_CTX *ctx)
{
    X509 *x = sk_X509_value(ctx->chain, ctx->error_depth);
    ctx->current_cert = x;
    ctx->current_issuer = nullptr;
    ctx->crl_score = 0;
    ctx->crl_reasons = 0;
    if ((X509_ext_flag_bits(x) & (EXT_FLAG_SELF_SIGNED | EXT_FLAG_PROXY)) != 0)
        return 1;

    int ok = 1;
    while (ctx->crl_reasons != kCrlAllReasons) {
        const uint32_t reasons_before = ctx->crl_reasons;
        X509_CRL *crl = nullptr, *delta = nullptr;
        int error = 0;
        if (!next_crl(ctx, x, &crl, &delta, &error)) {
            ctx->error = error != 0 ? error : X509_V_ERR_UNABLE_TO_GET_CRL;
            return ctx->callback(0, ctx);
        }
        ctx->current_crl = crl;
        ok = check_against(ctx, x, crl, delta);
        X509_CRL_free(crl);
        X509_CRL_free(delta);
        ctx->current_crl = nullptr;
        if (ok == 0)
            return 0;
        // A round that covered no new reason cannot be followed by one
        // that does.
        if (ctx->crl_reasons == reasons_before) {
            ctx->error = X509_V_ERR_UNABLE_TO_GET_CRL;
            return ctx->callback(0, ctx);
        }
    }
    return ok;
}

int crl_check_cert_entry(X509_STORE_CTX *ctx, X509_CRL *crl, X509 *x)
{
    if ((crl->flags & EXFLAG_CRITICAL) != 0
        && (ctx->param->flags & X509_V_FLAG_ALLOW_UNKNOWN_CRITICAL) == 0
        && !verify_cb_crl(ctx, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION))
        return 0;
    const int r = X509_CRL_get0_by_cert(crl, nullptr, x);
    if (r == 2)
        return 2;
    if (r == 1)
        return verify_cb_crl(ctx, X509_V_ERR_CERT_REVOKED);
    return 1;
}

int validate_crl(X509_STORE_CTX *ctx, X509_CRL *crl)
{
    ctx->current_crl = crl;
    int ok;
    X509 *issuer = crl_issuer_for_validation(ctx, &ok);
    if (!ok)
        return 0;
    if (issuer == nullptr)
        return 1;

    if (crl->base_crl_number == nullptr) {
        // A delta CRL is exempt: its base was held to these rules.
        if ((X509_key_usage_bits(issuer) & KU_CRL_SIGN) == 0
            && !verify_cb_crl(ctx, X509_V_ERR_KEYUSAGE_NO_CRL_SIGN))
            return 0;
        if ((ctx->crl_score & kCrlScoreScope) == 0
            && !verify_cb_crl(ctx, X509_V_ERR_DIFFERENT_CRL_SCOPE))
            return 0;
        if ((ctx->crl_score & kCrlScoreSamePath) == 0
            && validate_crl_issuer_path(ctx, issuer) <= 0
            && !verify_cb_crl(ctx, X509_V_ERR_CRL_PATH_VALIDATION_ERROR))
            return 0;
        if ((crl->idp_flags & IDP_INVALID) != 0
            && !verify_cb_crl(ctx, X509_V_ERR_INVALID_EXTENSION))
            return 0;
    }
    if ((ctx->crl_score & kCrlScoreTime) == 0 && !check_crl_validity_period(ctx, crl, 1))
        return 0;

    EVP_PKEY *key = X509_get0_pubkey(issuer);
    if (key == nullptr)
        return verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY);
    const int err = X509_CRL_check_suiteb(crl, key, ctx->param->flags);
    if (err != X509_V_OK && !verify_cb_crl(ctx, err))
        return 0;
    if (X509_CRL_verify(crl, key) <= 0)
        return verify_cb_crl(ctx, X509_V_ERR_CRL_SIGNATURE_FAILURE);
    return 1;
}

int check_crl_validity_period(X509_STORE_CTX *ctx, X509_CRL *crl, int notify)
{
    if ((ctx->param->flags & X509_V_FLAG_IGNORE_TIME) != 0)
        return 1;
    const int64_t now = crl_check_time(ctx);
    auto report = [&](int err) { return notify != 0 && verify_cb_crl(ctx, err) != 0; };
    int64_t t = 0;
    if (!asn1_time_to_epoch_strict(X509_CRL_get0_lastUpdate(crl), &t)) {
        if (!report(X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD))
            return 0;
    } else if (now < t && !report(X509_V_ERR_CRL_NOT_YET_VALID)) {
        return 0;
    }
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
    if (next == nullptr)
        return 1;
    if (!asn1_time_to_epoch_strict(next, &t))
        return report(X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD);
    if (t >= now || (ctx->crl_score & kCrlScoreTimeDelta) != 0)
        return 1;
    return report(X509_V_ERR_CRL_HAS_EXPIRED);
}

int validate_crl_issuer_path(X509_STORE_CTX *ctx, X509 *crl_issuer)
{
    if (ctx->parent != nullptr)
        return 0;
    X509_STORE_CTX nested;
    memset(&nested, 0, sizeof(nested));
    // Borrowed for the run; clearing the nested context leaves both.
    nested.libctx = ctx->libctx;
    nested.propq = ctx->propq;
    if (!X509_STORE_CTX_init(&nested, ctx->store, crl_issuer, ctx->untrusted))
        return -1;
    nested.crls = ctx->crls;
    // The nested run uses the parent's parameters: its own are freed now,
    // and with parent set, clearing it leaves the parent's alone.
    X509_STORE_CTX_set0_param(&nested, ctx->param);
    nested.parent = ctx;
    nested.callback = ctx->callback;

    int ret = X509_verify_cert(&nested);
    if (ret > 0) {
        X509 *top = sk_X509_value(nested.chain, sk_X509_num(nested.chain) - 1);
        X509 *parent_top = sk_X509_value(ctx->chain, sk_X509_num(ctx->chain) - 1);
        ret = X509_cmp(top, parent_top) == 0 ? 1 : 0;
    }
    X509_STORE_CTX_clear(&nested);
    return ret;
}

}  // extern "C"
