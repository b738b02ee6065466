// The signature and validity-period walk of a built chain (the default
// verify_fn), the strict reading of certificate times, and the default
// verify callback's companion checks of one certificate's period.
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <tessarn/asn1.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_cert.h"
#include "internal/posix_time.h"
#include "internal/time.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

// A notAfter of 9999-12-31T23:59:59Z: the certificate never expires.
constexpr int64_t kNoExpiry = INT64_C(253402300799);

// Either a UTCTime of exactly YYMMDDHHMMSSZ or a GeneralizedTime of
// exactly YYYYMMDDHHMMSSZ.
bool strict_form(const ASN1_TIME *t)
{
    size_t want;
    if (t->type == V_ASN1_UTCTIME)
        want = 13;
    else if (t->type == V_ASN1_GENERALIZEDTIME)
        want = 15;
    else
        return false;
    if (t->length < 0 || static_cast<size_t>(t->length) != want || t->data == nullptr)
        return false;
    for (size_t i = 0; i + 1 < want; i++)
        if (t->data[i] < '0' || t->data[i] > '9')
            return false;
    return t->data[want - 1] == 'Z';
}

int64_t check_time(const X509_STORE_CTX *ctx)
{
    if ((ctx->param->flags & X509_V_FLAG_FIXED_TIME) != 0)
        return ctx->param->check_time;
    return static_cast<int64_t>(tsrn_time_seconds_now());
}

// Reports err for x at depth; a negative depth reports nothing and gives 0.
int report(X509_STORE_CTX *ctx, X509 *x, int depth, int err)
{
    if (depth < 0)
        return 0;
    return verify_cb_cert(ctx, x, depth, err);
}

}  // namespace

extern "C" {

int asn1_time_to_epoch_strict(const ASN1_TIME *t, int64_t *out)
{
    if (t == nullptr || !strict_form(t))
        return 0;
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    if (!ASN1_TIME_to_tm(t, &tm))
        return 0;
    return tsrn_tm_to_posix_time(&tm, out);
}

int check_cert_validity_period(X509_STORE_CTX *ctx, X509 *x, int depth)
{
    if ((ctx->param->flags & X509_V_FLAG_IGNORE_TIME) != 0)
        return 1;
    const int64_t now = check_time(ctx);
    int64_t t = 0;

    if (!asn1_time_to_epoch_strict(x->cert_info.validity.notBefore, &t)) {
        if (!report(ctx, x, depth, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD))
            return 0;
    } else if (now < t) {
        if (!report(ctx, x, depth, X509_V_ERR_CERT_NOT_YET_VALID))
            return 0;
    }

    if (!asn1_time_to_epoch_strict(x->cert_info.validity.notAfter, &t))
        return report(ctx, x, depth, X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD);
    if (t == kNoExpiry || t >= now)
        return 1;
    return report(ctx, x, depth, X509_V_ERR_CERT_HAS_EXPIRED);
}

int verify_signatures_and_times(X509_STORE_CTX *ctx)
{
    if (ctx->raw_key != nullptr)
        return ctx->callback(ctx->error == X509_V_OK, ctx) != 0;
    int n = sk_X509_num(ctx->chain) - 1;
    if (n < 0)
        return 1;
    X509 *xi = sk_X509_value(ctx->chain, n);
    X509 *xs = xi;
    ctx->error_depth = n;

    if (ctx->anchor_is_bare_key) {
        // The top certificate was checked against a bare trust-anchor key.
        xi = nullptr;
    } else if (x509_issuer_plausible(xi, xi) != 0
               && (ctx->param->flags & X509_V_FLAG_PARTIAL_TRUST) == 0) {
        // The top is not self-issued: its issuer is unknown.
        if (n > 0) {
            n--;
            ctx->error_depth = n;
            xs = sk_X509_value(ctx->chain, n);
        } else if (!verify_cb_cert(ctx, xi, 0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE)) {
            return 0;
        }
    }

    for (; n >= 0; n--) {
        if (xi != nullptr
            && (xs != xi
                || ((ctx->param->flags & X509_V_FLAG_SELF_SIG_CHECK) != 0
                    && (X509_ext_flag_bits(xi) & EXT_FLAG_SELF_SIGNED) != 0))) {
            const int issuer_depth = xs != xi ? n + 1 : n;
            // A self-issued non-CA at the top is not bound by its own key
            // usage.
            if (xs != xi || (X509_ext_flag_bits(xi) & EXT_FLAG_CA) != 0) {
                const int r = x509_issuer_may_sign(xi, xs);
                if (r != X509_V_OK && !verify_cb_cert(ctx, xi, issuer_depth, r))
                    return 0;
            }
            EVP_PKEY *key = X509_get0_pubkey(xi);
            if (key == nullptr) {
                if (!verify_cb_cert(ctx, xi, issuer_depth,
                                    X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY))
                    return 0;
            } else if (X509_verify(xs, key) <= 0) {
                if (!verify_cb_cert(ctx, xs, n, X509_V_ERR_CERT_SIGNATURE_FAILURE))
                    return 0;
            }
        }

        if (!check_cert_validity_period(ctx, xs, n))
            return 0;

        ctx->current_issuer = xi;
        ctx->current_cert = xs;
        ctx->error_depth = n;
        if (!ctx->callback(1, ctx))
            return 0;

        if (n > 0) {
            xi = xs;
            xs = sk_X509_value(ctx->chain, n - 1);
        }
    }
    return 1;
}

}  // extern "C"
