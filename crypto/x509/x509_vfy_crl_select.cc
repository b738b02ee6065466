// Choosing the CRL for a certificate: every candidate (those offered with
// the request, then the store's) is scored by how well it fits the
// certificate (issuer name, critical extensions, time, where its issuer
// sits, distribution-point scope and the reasons it adds), the best base
// CRL wins and a delta CRL is looked for beside it. The rules are those of
// RFC 5280 section 6.3.3, with indirect and reason-partitioned CRLs.
#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_crl.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509err.h>

#include "crypto/x509_cert.h"
#include "crypto/x509_crl.h"
#include "internal/obj_nids.h"
#include "x509_local.h"
#include "x509_vfy_crl.h"
#include "x509_vfy_local.h"

namespace {

// Relative distribution-point names a certificate may carry.
constexpr int kMaxRelativeNames = 16;

bool names_equal(const X509_NAME *a, const X509_NAME *b)
{
    return X509_NAME_cmp(a, b) == 0;
}

// The certificate's distribution points (its extension cache is filled).
TESSARN_STACK *dist_points(X509 *x)
{
    X509_ext_flag_bits(x);
    return x->crldp;
}

DIST_POINT *dist_point_at(TESSARN_STACK *dps, int i)
{
    return static_cast<DIST_POINT *>(TESSARN_sk_value(dps, i));
}

const X509_NAME *first_directory_name(const GENERAL_NAMES *names)
{
    for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
        const GENERAL_NAME *gn = sk_GENERAL_NAME_value(names, i);
        if (gn->type == GEN_DIRNAME)
            return gn->d.directoryName;
    }
    return nullptr;
}

bool has_directory_name(const GENERAL_NAMES *names, const X509_NAME *name)
{
    for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
        const GENERAL_NAME *gn = sk_GENERAL_NAME_value(names, i);
        if (gn->type == GEN_DIRNAME && names_equal(gn->d.directoryName, name))
            return true;
    }
    return false;
}

// Builds the full names of x's relative distribution-point names once:
// the relative name appended as one RDN to the point's first CRL issuer
// directory name, or to x's issuer name. 0 (with *error 1) on failure.
int build_dp_names(X509 *x, crl_dp_names *cache, int *error)
{
    if (cache->built)
        return 1;
    TESSARN_STACK *dps = dist_points(x);
    const int n = TESSARN_sk_num(dps);
    cache->names = static_cast<X509_NAME **>(TSRN_zalloc(sizeof(X509_NAME *) * (n > 0 ? n : 1)));
    if (cache->names == nullptr)
        goto err;
    cache->count = n;
    for (int i = 0, relative = 0; i < n; i++) {
        const DIST_POINT *dp = dist_point_at(dps, i);
        if (dp->distpoint == nullptr || dp->distpoint->type != 1)
            continue;
        if (++relative > kMaxRelativeNames) {
            ERR_raise_data(ERR_LIB_X509, X509_R_INVALID_DISTPOINT,
                           "Too many relative dist points in certificate");
            goto err;
        }
        const X509_NAME *base = first_directory_name(dp->CRLissuer);
        if (base == nullptr)
            base = X509_get_issuer_name(x);
        if ((cache->names[i] = DIST_POINT_NAME_get1_name(dp->distpoint, base)) == nullptr)
            goto err;
    }
    cache->built = 1;
    return 1;

err:
    crl_dp_names_free(cache);
    *error = 1;
    return 0;
}

// A CRL issuer candidate: named as the CRL's issuer and matching its
// authority key identifier.
bool may_have_issued(X509 *candidate, X509_CRL *crl)
{
    return names_equal(X509_get_subject_name(candidate), X509_CRL_get_issuer(crl))
           && X509_check_authority_key_id(candidate, crl->akid) == X509_V_OK;
}

// Finds the CRL's issuer: the certificate's own issuer in the chain, a
// certificate further up, or (extended CRL support) an untrusted one.
void crl_locate_issuer(X509_STORE_CTX *ctx, X509_CRL *crl, X509 **issuer, int *score)
{
    *issuer = nullptr;
    const int n = sk_X509_num(ctx->chain);
    int i = ctx->error_depth;
    if (i < n - 1)
        i++;
    X509 *c = sk_X509_value(ctx->chain, i);
    if (c != nullptr && may_have_issued(c, crl) && (*score & kCrlScoreIssuerName) != 0) {
        *score |= kCrlScoreAkid | kCrlScoreIssuerCert | kCrlScoreSamePath;
        *issuer = c;
        return;
    }
    for (i++; i < n; i++) {
        c = sk_X509_value(ctx->chain, i);
        if (may_have_issued(c, crl)) {
            *score |= kCrlScoreAkid | kCrlScoreSamePath;
            *issuer = c;
            return;
        }
    }
    // A CRL issuer's certificate may be covered by the CRL it issues: its
    // key is then the checked certificate's own, on the path being built.
    c = sk_X509_value(ctx->chain, ctx->error_depth);
    if (c != nullptr && ctx->error_depth < n - 1 && may_have_issued(c, crl)) {
        *score |= kCrlScoreAkid | kCrlScoreSamePath;
        *issuer = c;
        return;
    }
    if ((ctx->param->flags & X509_V_FLAG_CRL_EXTENDED) == 0)
        return;
    for (i = 0; i < sk_X509_num(ctx->untrusted); i++) {
        c = sk_X509_value(ctx->untrusted, i);
        if (may_have_issued(c, crl)) {
            *score |= kCrlScoreAkid;
            *issuer = c;
            return;
        }
    }
}

// The CRL issuer test of one distribution point of the certificate.
bool dp_issuer_matches(const DIST_POINT *dp, X509_CRL *crl, int score)
{
    if (dp->CRLissuer == nullptr)
        return (score & kCrlScoreIssuerName) != 0;
    return has_directory_name(dp->CRLissuer, X509_CRL_get_issuer(crl));
}

// Without a matching distribution point: an IDP name must name the
// certificate's issuer (its issuer alternative names or its issuer name).
int idp_names_issuer(X509 *x, X509_CRL *crl)
{
    GENERAL_NAMES *names =
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, NID_issuerAltName, nullptr, nullptr));
    // An issuer alternative name that does not decode is left out.
    if (names == nullptr)
        names = GENERAL_NAMES_new();
    GENERAL_NAME *gn = GENERAL_NAME_new();
    int ok = 0;
    if (names != nullptr && gn != nullptr
        && (gn->d.directoryName = X509_NAME_dup(X509_get_issuer_name(x))) != nullptr) {
        gn->type = GEN_DIRNAME;
        if (sk_GENERAL_NAME_push(names, gn) > 0) {
            gn = nullptr;
            DIST_POINT_NAME full = {};
            full.type = 0;
            full.name.fullname = names;
            ok = dist_point_names_match(&full, nullptr, crl->idp->distpoint);
        }
    }
    GENERAL_NAME_free(gn);
    GENERAL_NAMES_free(names);
    return ok;
}

// The scope test: 1 when a distribution point of x (or, for the issuer's
// complete CRL, the issuer itself) is covered by the CRL; *reasons gets
// the reasons the CRL covers for x.
int crl_dist_point_match(X509 *x, X509_CRL *crl, int score, uint32_t *reasons,
                         crl_dp_names *cache, int *error)
{
    const uint32_t xflags = X509_ext_flag_bits(x);
    if ((crl->idp_flags & IDP_ONLYATTR) != 0)
        return 0;
    if ((xflags & EXT_FLAG_CA) != 0 ? (crl->idp_flags & IDP_ONLYUSER) != 0
                                    : (crl->idp_flags & IDP_ONLYCA) != 0)
        return 0;
    *reasons = crl->idp_reasons;
    TESSARN_STACK *dps = dist_points(x);
    for (int i = 0; i < TESSARN_sk_num(dps); i++) {
        const DIST_POINT *dp = dist_point_at(dps, i);
        if (!dp_issuer_matches(dp, crl, score))
            continue;
        if (crl->idp != nullptr) {
            const X509_NAME *full = nullptr;
            if (dp->distpoint != nullptr && dp->distpoint->type == 1) {
                if (!build_dp_names(x, cache, error))
                    return 0;
                full = cache->names[i];
            }
            if (!dist_point_names_match(dp->distpoint, full, crl->idp->distpoint))
                continue;
        }
        *reasons &= static_cast<uint32_t>(dp->dp_reasons);
        return 1;
    }
    if ((score & kCrlScoreIssuerName) == 0)
        return 0;
    if (crl->idp == nullptr || crl->idp->distpoint == nullptr)
        return 1;
    ERR_set_mark();
    const int ok = idp_names_issuer(x, crl);
    ERR_pop_to_mark();
    return ok;
}

// A relative name's full name against a list of general names.
bool full_name_in(const X509_NAME *full, const DIST_POINT_NAME *list)
{
    return full != nullptr && has_directory_name(list->name.fullname, full);
}

struct Candidate {
    X509_CRL *crl;  // borrowed from the list being scored
    X509 *issuer;
    uint32_t reasons;
    int score;
};

// True when candidate's lastUpdate is later than held's.
bool issued_later(X509_CRL *held, X509_CRL *candidate)
{
    int days = 0, secs = 0;
    if (!ASN1_TIME_diff(&days, &secs, X509_CRL_get0_lastUpdate(held),
                        X509_CRL_get0_lastUpdate(candidate)))
        return false;
    return days > 0 || secs > 0;
}

// One pass over crls: best holds the bar (its score) and the CRL held so
// far. 0 when scoring failed (*error set).
int best_of(X509_STORE_CTX *ctx, STACK_OF(X509_CRL) *crls, X509 *x, crl_dp_names *cache,
            int *error, Candidate *best)
{
    for (int i = 0; i < sk_X509_CRL_num(crls); i++) {
        Candidate c = {sk_X509_CRL_value(crls, i), nullptr, ctx->crl_reasons, 0};
        c.score = score_crl(ctx, &c.issuer, &c.reasons, c.crl, x, cache, error);
        if (*error != 0)
            return 0;
        if (c.score == 0 || c.score < best->score)
            continue;
        if (c.score == best->score && best->crl != nullptr && !issued_later(best->crl, c.crl))
            continue;
        *best = c;
    }
    return 1;
}

}  // namespace

extern "C" {

void crl_dp_names_free(crl_dp_names *cache)
{
    if (cache->names != nullptr) {
        for (int i = 0; i < cache->count; i++)
            X509_NAME_free(cache->names[i]);
        TSRN_free(cache->names);
    }
    cache->names = nullptr;
    cache->count = 0;
    cache->built = 0;
}

int dist_point_names_match(const DIST_POINT_NAME *a, const X509_NAME *a_full,
                           const DIST_POINT_NAME *b)
{
    if (a == nullptr || b == nullptr)
        return 1;
    if (a->type == 1) {
        if (a_full == nullptr)
            return 0;
        if (b->type == 1)
            return b->dpname != nullptr && names_equal(b->dpname, a_full);
        return full_name_in(a_full, b);
    }
    if (a->type != 0)
        return 0;
    if (b->type == 1)
        return full_name_in(b->dpname, a);
    if (b->type != 0)
        return 0;
    const GENERAL_NAMES *ga = a->name.fullname, *gb = b->name.fullname;
    for (int i = 0; i < sk_GENERAL_NAME_num(ga); i++)
        for (int j = 0; j < sk_GENERAL_NAME_num(gb); j++)
            if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(ga, i), sk_GENERAL_NAME_value(gb, j)) == 0)
                return 1;
    return 0;
}

int score_crl(X509_STORE_CTX *ctx, X509 **issuer, uint32_t *reasons, X509_CRL *crl, X509 *x,
              crl_dp_names *cache, int *error)
{
    *issuer = nullptr;
    const uint32_t r = *reasons;
    if ((crl->idp_flags & IDP_INVALID) != 0 || crl->base_crl_number != nullptr)
        return 0;
    if ((ctx->param->flags & X509_V_FLAG_CRL_EXTENDED) == 0) {
        if ((crl->idp_flags & (IDP_INDIRECT | IDP_REASONS)) != 0)
            return 0;
    } else if ((crl->idp_flags & IDP_REASONS) != 0 && (crl->idp_reasons & ~r) == 0) {
        return 0;
    }
    int score = 0;
    if (names_equal(X509_get_issuer_name(x), X509_CRL_get_issuer(crl)))
        score |= kCrlScoreIssuerName;
    else if ((crl->idp_flags & IDP_INDIRECT) == 0)
        return 0;
    if ((crl->flags & EXFLAG_CRITICAL) == 0)
        score |= kCrlScoreNoCritical;
    if (check_crl_validity_period(ctx, crl, 0))
        score |= kCrlScoreTime;
    crl_locate_issuer(ctx, crl, issuer, &score);
    if ((score & kCrlScoreAkid) == 0)
        return 0;
    uint32_t crl_reasons = 0;
    if (crl_dist_point_match(x, crl, score, &crl_reasons, cache, error)) {
        if ((crl_reasons & ~r) == 0)
            return 0;
        *reasons = r | crl_reasons;
        score |= kCrlScoreScope;
    }
    return score;
}

int crl_extensions_equal(X509_CRL *a, X509_CRL *b, int nid)
{
    X509_EXTENSION *ext[2] = {nullptr, nullptr};
    X509_CRL *crls[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        const int i = X509_CRL_get_ext_by_NID(crls[k], nid, -1);
        if (i < 0)
            continue;
        if (X509_CRL_get_ext_by_NID(crls[k], nid, i) >= 0)
            return 0;
        ext[k] = X509_CRL_get_ext(crls[k], i);
    }
    if (ext[0] == nullptr || ext[1] == nullptr)
        return ext[0] == ext[1];
    return ASN1_STRING_cmp(X509_EXTENSION_get_data(ext[0]), X509_EXTENSION_get_data(ext[1])) == 0;
}

void select_delta_crl(X509_STORE_CTX *ctx, X509_CRL **delta, int *score, X509_CRL *base,
                      STACK_OF(X509_CRL) *crls)
{
    *delta = nullptr;
    if ((ctx->param->flags & X509_V_FLAG_CRL_DELTAS) == 0)
        return;
    const uint32_t cert_flags =
        ctx->current_cert != nullptr ? X509_ext_flag_bits(ctx->current_cert) : 0;
    if ((cert_flags & EXT_FLAG_FRESHEST) == 0 && (base->flags & EXFLAG_FRESHEST) == 0)
        return;
    for (int i = 0; i < sk_X509_CRL_num(crls); i++) {
        X509_CRL *d = sk_X509_CRL_value(crls, i);
        if (d->base_crl_number == nullptr || base->crl_number == nullptr
            || !names_equal(X509_CRL_get_issuer(d), X509_CRL_get_issuer(base))
            || !crl_extensions_equal(base, d, NID_authorityKeyIdentifier)
            || !crl_extensions_equal(base, d, NID_issuingDistributionPoint)
            || ASN1_INTEGER_cmp(d->base_crl_number, base->crl_number) > 0
            || d->crl_number == nullptr || ASN1_INTEGER_cmp(d->crl_number, base->crl_number) <= 0)
            continue;
        if (!X509_CRL_up_ref(d))
            return;
        if (check_crl_validity_period(ctx, d, 0))
            *score |= kCrlScoreTimeDelta;
        *delta = d;
        return;
    }
}

int select_crls(X509_STORE_CTX *ctx, X509_CRL **crl, X509_CRL **delta, X509 *x, int *error)
{
    *crl = nullptr;
    *delta = nullptr;
    *error = 0;
    crl_dp_names cache = {nullptr, 0, 0};
    STACK_OF(X509_CRL) *stored = nullptr;
    Candidate best = {nullptr, nullptr, 0, 0};
    X509_CRL *held = nullptr, *held_delta = nullptr;

    if (!best_of(ctx, ctx->crls, x, &cache, error, &best))
        goto done;
    if (best.crl != nullptr && X509_CRL_up_ref(best.crl)) {
        held = best.crl;
        select_delta_crl(ctx, &held_delta, &best.score, held, ctx->crls);
    }
    if (best.score < kCrlScoreValid) {
        stored = ctx->lookup_crls_fn(ctx, X509_get_issuer_name(x));
        if (sk_X509_CRL_num(stored) > 0 || held == nullptr) {
            // The store's CRLs must reach the first pass's best score.
            Candidate second = {nullptr, nullptr, 0, best.score};
            if (!best_of(ctx, stored, x, &cache, error, &second))
                goto done;
            if (second.crl != nullptr && X509_CRL_up_ref(second.crl)) {
                X509_CRL_free(held);
                X509_CRL_free(held_delta);
                held = second.crl;
                held_delta = nullptr;
                best = second;
                select_delta_crl(ctx, &held_delta, &best.score, held, stored);
            }
        }
    }
    if (held != nullptr) {
        ctx->current_issuer = best.issuer;
        ctx->crl_score = best.score;
        ctx->crl_reasons = best.reasons;
        *crl = held;
        *delta = held_delta;
        held = held_delta = nullptr;
    }

done:
    X509_CRL_free(held);
    X509_CRL_free(held_delta);
    sk_X509_CRL_pop_free(stored, X509_CRL_free);
    crl_dp_names_free(&cache);
    return *crl != nullptr;
}

}  // extern "C"
