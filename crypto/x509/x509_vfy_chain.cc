// Chain building and trust: extends the leaf of a store context with
// issuers from the DANE record, the untrusted certificates and the trust
// store until a trust anchor (or a reason to stop) is reached, retrying
// with shortened chains when an untrusted path leads nowhere.
#include <limits.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_cert.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

// Search bits of one build.
constexpr int kSearchUntrusted = 1;
// When set together with the untrusted bit, the store is asked first in each round and the
// untrusted certificates are the fallback.
constexpr int kSearchStore = 2;
// Changes the store search to ask for the issuer of a lower chain member instead of the top one.
constexpr int kSearchAlternate = 4;

// Valid at the check time (or times ignored), without reporting.
bool time_acceptable(X509_STORE_CTX *ctx, X509 *x)
{
    return check_cert_validity_period(ctx, x, -1) > 0;
}

// Whether a expires strictly later than b.
bool expires_later(const X509 *a, const X509 *b)
{
    return ASN1_TIME_compare(a->cert_info.validity.notAfter, b->cert_info.validity.notAfter) > 0;
}

bool self_issued(X509 *x)
{
    // Self-issued means that subject and issuer names are equal, which does not prove that the
    // certificate signed itself.
    return (X509_ext_flag_bits(x) & EXT_FLAG_SELF_ISSUED) != 0;
}

bool in_chain(const X509_STORE_CTX *ctx, const X509 *x)
{
    // X509_cmp compares content, so a second copy of a chain member counts as present.
    for (int i = 0; i < sk_X509_num(ctx->chain); i++) {
        if (X509_cmp(x, sk_X509_value(ctx->chain, i)) == 0)
            return true;
    }
    return false;
}

// The store lookup for x's issuer, with the chain hidden from it.
int lookup_store_issuer(X509_STORE_CTX *ctx, X509 *x, X509 **issuer)
{
    // The hook runs with ctx->chain null and must not rely on it. The pointer is put back whatever
    // the result, since the build goes on with that chain.
    STACK_OF(X509) *chain = ctx->chain;
    ctx->chain = nullptr;
    const int ok = ctx->get_issuer_fn(issuer, ctx, x);
    ctx->chain = chain;
    return ok;
}

// The DANE issuer match of the certificate at depth: a match trusts the
// chain from there on.
int dane_issuer_trust(X509_STORE_CTX *ctx, int depth)
{
    // A failed match comes back as -1, apart from a plain non-match, which is untrusted and lets
    // the build continue.
    const int m = dane_match_certificate(ctx, sk_X509_value(ctx->chain, depth), depth);
    if (m > 0) {
        ctx->untrusted_count = depth - 1;
        return X509_TRUST_TRUSTED;
    }
    return m < 0 ? -1 : X509_TRUST_UNTRUSTED;
}

// Reports why an untrusted chain is not trusted; the callback's answer is
// the result.
int report_untrusted(X509_STORE_CTX *ctx, int max)
{
    const int num = sk_X509_num(ctx->chain);
    // An error recorded earlier explains more than the general reasons below. The four validity
    // errors end the run without a callback call from here; others are passed to it.
    switch (ctx->error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return 0;
    case X509_V_OK:
        break;
    default:
        return verify_cb_cert(ctx, nullptr, num - 1, ctx->error);
    }
    // A chain longer than max gets this far only if its last certificate did not settle trust. If
    // the callback accepts the length, the next reason is still reported.
    if (num > max && verify_cb_cert(ctx, nullptr, num - 1, X509_V_ERR_CERT_CHAIN_TOO_LONG) == 0)
        return 0;
    // A missing DANE match is the reason only when no PKIX usage is present or when PKIX trust was
    // already reached; otherwise the missing issuer is reported below.
    if (tsrn_x509_dane_enabled(ctx)
        && ((tsrn_x509_dane_usage_mask(ctx) & kDaneUsagesPkix) == 0
            || tsrn_x509_dane_pkix_depth(ctx) >= 0)
        && verify_cb_cert(ctx, nullptr, num - 1, X509_V_ERR_DANE_NO_MATCH) == 0)
        return 0;
    int err;
    if (X509_self_signed(sk_X509_value(ctx->chain, num - 1), 0) > 0)
        err = num == 1 ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
                       : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    else
        err = ctx->untrusted_count < num ? X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
                                         : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    return verify_cb_cert(ctx, nullptr, num - 1, err);
}

// A working stack with the guard that frees it (no references held).
struct WorkStack {
    // sk_X509_free releases the stack but not its members, which suits the bare pointers that
    // build_chain adds. The destructor covers its early returns too.
    STACK_OF(X509) *sk = nullptr;
    ~WorkStack() { sk_X509_free(sk); }
};

}  // namespace

extern "C" {

int issued_by(X509_STORE_CTX *, X509 *x, X509 *issuer)
{
    return x509_issuer_plausible(issuer, x) == 0;
}

int X509_STORE_CTX_find_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x)
{
    *issuer = nullptr;
    const X509_NAME *name = X509_get_issuer_name(x);
    X509_OBJECT *obj = X509_OBJECT_new();
    if (obj == nullptr)
        return -1;
    const int ok = X509_STORE_CTX_get_by_subject(ctx, X509_LU_X509, name, obj);
    if (ok != 1) {
        X509_OBJECT_free(obj);
        return ok;
    }
    X509 *first = X509_OBJECT_get0_X509(obj);
    // One lookup by name is enough when the first hit fits and is valid. Otherwise all
    // certificates of that name are fetched, as several can share a subject, for example after a
    // renewal.
    if (ctx->issued_by_fn(ctx, x, first) && time_acceptable(ctx, first)) {
        // The object's reference moves to the caller.
        obj->data.x509 = nullptr;
        obj->type = X509_LU_NONE;
        X509_OBJECT_free(obj);
        *issuer = first;
        return 1;
    }
    X509_OBJECT_free(obj);

    STACK_OF(X509) *certs = X509_STORE_CTX_get1_certs(ctx, name);
    if (certs == nullptr)
        return -1;
    X509 *best = nullptr;
    // The first valid candidate wins. Failing that, the one that expires last is kept, so the
    // caller gets an out-of-date issuer rather than none; on equal dates the earlier entry stays.
    for (int i = 0; i < sk_X509_num(certs); i++) {
        X509 *c = sk_X509_value(certs, i);
        if (!ctx->issued_by_fn(ctx, x, c))
            continue;
        if (time_acceptable(ctx, c)) {
            best = c;
            break;
        }
        if (best == nullptr || expires_later(c, best))
            best = c;
    }
    int ret = 0;
    if (best != nullptr) {
        // The reference must be taken before the stack is released along with its own.
        if (X509_up_ref(best)) {
            *issuer = best;
            ret = 1;
        } else {
            ret = -1;
        }
    }
    TSRN_STACK_OF_X509_free(certs);
    return ret;
}

// The result is borrowed from candidates; a caller that keeps it takes a reference, as build_chain
// does.
X509 *find_untrusted_issuer(X509_STORE_CTX *ctx, int check_signing, int skip_chain_members,
                            STACK_OF(X509) *candidates, X509 *x)
{
    // A self-issued leaf may be its own issuer.
    const bool skip =
        skip_chain_members && !(self_issued(x) && sk_X509_num(ctx->chain) == 1);
    X509 *best = nullptr;
    for (int i = 0; i < sk_X509_num(candidates); i++) {
        X509 *c = sk_X509_value(candidates, i);
        // Without this, two certificates that name each other as issuer could be added in turn.
        if (skip && in_chain(ctx, c))
            continue;
        if (!ctx->issued_by_fn(ctx, x, c))
            continue;
        if (check_signing && x509_issuer_may_sign(c, x) != 0)
            continue;
        if (time_acceptable(ctx, c))
            return c;
        if (best == nullptr || expires_later(c, best))
            best = c;
    }
    return best;
}

// n is the first position to judge, below which the chain is untrusted. When n equals the chain
// length, the store has supplied nothing. The result is a trust value, or -1 when a lookup fails.
int evaluate_trust(X509_STORE_CTX *ctx, int n)
{
    const int num = sk_X509_num(ctx->chain);
    const bool dane = tsrn_x509_dane_enabled(ctx) != 0;
    if (dane && (tsrn_x509_dane_usage_mask(ctx) & kDaneUsagesTa) != 0 && n > 0 && n < num) {
        const int t = dane_issuer_trust(ctx, n);
        if (t != X509_TRUST_UNTRUSTED)
            return t;
    }

    X509 *rejected = nullptr;
    int depth = 0;
    bool trusted = false;
    // The first explicit verdict from n upward decides; certificates without one are passed over.
    for (int i = n; i < num; i++) {
        X509 *x = sk_X509_value(ctx->chain, i);
        const int t = X509_check_trust(x, ctx->param->trust, 0);
        if (t == X509_TRUST_TRUSTED) {
            trusted = true;
            break;
        }
        if (t == X509_TRUST_REJECTED) {
            rejected = x;
            depth = i;
            break;
        }
    }
    const bool partial = (ctx->param->flags & X509_V_FLAG_PARTIAL_TRUST) != 0;
    if (!trusted && rejected == nullptr) {
        // Some certificate came from the store. Partial trust accepts it as the end of the chain;
        // otherwise the build must look further up.
        if (n < num) {
            if (!partial)
                return X509_TRUST_UNTRUSTED;
            trusted = true;
        } else if (!partial) {
            return X509_TRUST_UNTRUSTED;
        } else {
            // The leaf itself may be in the store.
            X509 *leaf = sk_X509_value(ctx->chain, 0);
            // Finding nothing is a normal outcome here, so errors queued by the lookup are
            // discarded.
            ERR_set_mark();
            STACK_OF(X509) *certs = ctx->lookup_certs_fn(ctx, X509_get_subject_name(leaf));
            ERR_pop_to_mark();
            if (certs == nullptr)
                return -1;
            X509 *copy = nullptr;
            for (int i = 0; i < sk_X509_num(certs); i++) {
                X509 *c = sk_X509_value(certs, i);
                if (X509_cmp(c, leaf) == 0) {
                    copy = c;
                    break;
                }
            }
            // copy needs a reference that survives the release of certs. It later passes to the
            // chain, or is dropped on rejection.
            if (copy != nullptr && !X509_up_ref(copy)) {
                TSRN_STACK_OF_X509_free(certs);
                return -1;
            }
            TSRN_STACK_OF_X509_free(certs);
            if (copy == nullptr)
                return X509_TRUST_UNTRUSTED;
            // Only an explicit rejection counts, because presence in the store is enough under
            // partial trust.
            if (X509_check_trust(copy, ctx->param->trust, 0) == X509_TRUST_REJECTED) {
                X509_free(copy);
                rejected = leaf;
                depth = 0;
            } else {
                sk_X509_set(ctx->chain, 0, copy);
                X509_free(leaf);
                ctx->untrusted_count = 0;
                trusted = true;
            }
        }
    }
    if (rejected != nullptr) {
        // Even if the callback accepts the rejection, the answer is untrusted, so the build still
        // needs another ground for trust.
        return verify_cb_cert(ctx, rejected, depth, X509_V_ERR_CERT_REJECTED) == 0
                   ? X509_TRUST_REJECTED
                   : X509_TRUST_UNTRUSTED;
    }
    // Trusted by PKIX; with DANE records that counts only next to a match.
    if (!dane)
        return X509_TRUST_TRUSTED;
    // The first PKIX success fixes this depth, even without a DANE match yet; report_untrusted
    // reads it later.
    if (tsrn_x509_dane_pkix_depth(ctx) < 0)
        tsrn_x509_dane_set_pkix_depth(ctx, n);
    return tsrn_x509_dane_match_depth(ctx) >= 0 ? X509_TRUST_TRUSTED : X509_TRUST_UNTRUSTED;
}

int build_chain(X509_STORE_CTX *ctx)
{
    X509_VERIFY_PARAM *param = ctx->param;
    const bool dane = tsrn_x509_dane_enabled(ctx) != 0;
    const uint32_t usage = dane ? tsrn_x509_dane_usage_mask(ctx) : 0;
    int num = sk_X509_num(ctx->chain);
    WorkStack work;
    int search = 0;
    bool may_store = false;
    bool may_alternate = false;
    int alt = 0;
    int trust = X509_TRUST_UNTRUSTED;
    int max;

    // verify_cert sets up this state, and the counting below depends on it.
    if (num != 1 || ctx->untrusted_count != 1)
        goto int_err;

    if (ctx->untrusted != nullptr)
        search = kSearchUntrusted;
    // With DANE enabled but no PKIX usage, the store search stays off. Otherwise the store is
    // asked at once if there are no untrusted certificates or the flag puts it first, and after
    // them if not. Only that last order allows shortened retries.
    if (!dane || (usage & kDaneUsagesPkix) != 0) {
        may_store = true;
        if (ctx->untrusted == nullptr || (param->flags & X509_V_FLAG_STORE_FIRST) != 0)
            search |= kSearchStore;
        else if ((param->flags & X509_V_FLAG_SINGLE_CHAIN) == 0)
            may_alternate = true;
    }

    work.sk = sk_X509_new_null();
    if (work.sk == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    // The DANE certificates go in first, so the scan meets them before the caller's own.
    if ((dane && !X509_add_certs(work.sk, tsrn_x509_dane_extra_certs(ctx), 0))
        || (ctx->untrusted != nullptr && !X509_add_certs(work.sk, ctx->untrusted, 0))) {
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }

    // The cap keeps the addition below from overflowing. With depth 2, max is 3: a leaf and two
    // intermediates. A lookup still runs at 3, so an anchor may come fourth, but beyond that no
    // issuer is sought.
    if (param->depth > INT_MAX / 2)
        param->depth = INT_MAX / 2;
    max = param->depth + 1;

    while (search != 0) {
        num = sk_X509_num(ctx->chain);
        ctx->error_depth = num - 1;

        if ((search & kSearchStore) != 0) {
            // alt is the number of members to keep: 2 asks for the issuer of position 1. The chain
            // is cut only once an issuer is found, so a failed retry leaves it whole.
            const int i = (search & kSearchAlternate) != 0 ? alt : num;
            X509 *curr = sk_X509_value(ctx->chain, i - 1);
            X509 *issuer = nullptr;
            int ok = num > max ? 0 : lookup_store_issuer(ctx, curr, &issuer);
            if (ok < 0) {
                ctx->error = X509_V_ERR_STORE_LOOKUP;
                return -1;
            }
            if (ok > 0) {
                int ss = X509_self_signed(curr, 0);
                if (ss < 0) {
                    X509_free(issuer);
                    goto int_err;
                }
                if ((search & kSearchAlternate) != 0) {
                    // Retry from a shortened chain: drop what lies above.
                    if (!(i >= 1 && i < num) || ss) {
                        X509_free(issuer);
                        goto int_err;
                    }
                    search &= ~kSearchAlternate;
                    for (; num > i; --num)
                        X509_free(sk_X509_pop(ctx->chain));
                    // What remains is untrusted again, and DANE results for the dropped positions
                    // must go as well.
                    ctx->untrusted_count = num;
                    if (dane)
                        tsrn_x509_dane_forget_from(ctx, num);
                }
                // The chain takes over the reference from the lookup. num is not raised, so it is
                // now the position of the new certificate, which evaluate_trust is given.
                if (!ss) {
                    if (!sk_X509_push(ctx->chain, issuer)) {
                        X509_free(issuer);
                        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
                        ctx->error = X509_V_ERR_OUT_OF_MEM;
                        return -1;
                    }
                    ss = X509_self_signed(issuer, 0);
                    if (ss < 0) {
                        ERR_raise(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
                        goto int_err;
                    }
                } else if (X509_cmp(curr, issuer) != 0) {
                    // An untrusted look-alike never stands in for an anchor.
                    X509_free(issuer);
                    // From here the round counts as one in which no issuer was found.
                    ok = 0;
                } else {
                    // The store's copy of a self-signed top replaces it.
                    X509_free(curr);
                    --num;
                    sk_X509_set(ctx->chain, num, issuer);
                    ctx->untrusted_count = num;
                }
                if (ok > 0) {
                    if (ctx->untrusted_count > num)
                        goto int_err;
                    // Once a store certificate is in the chain, no untrusted one may be added
                    // above it.
                    search &= ~kSearchUntrusted;
                    trust = evaluate_trust(ctx, num);
                    if (trust != X509_TRUST_UNTRUSTED)
                        break;
                    // A self-signed top has nothing above it, so control falls through to the
                    // retry instead.
                    if (!ss)
                        continue;
                }
            }

            // No decision: retry the store from ever shorter untrusted chains.
            if ((search & kSearchUntrusted) == 0) {
                if ((search & kSearchAlternate) != 0 && --alt > 0)
                    continue;
                if (!may_alternate || (search & kSearchAlternate) != 0
                    || ctx->untrusted_count < 2)
                    break;
                search |= kSearchAlternate;
                // With untrusted_count 3, alt starts at 2 and then drops to 1, the leaf alone; at
                // 0 the loop ends.
                alt = ctx->untrusted_count - 1;
            }
        }

        if ((search & kSearchUntrusted) != 0) {
            num = sk_X509_num(ctx->chain);
            // While this search is on, the chain holds untrusted certificates only.
            if (num != ctx->untrusted_count)
                goto int_err;
            X509 *curr = sk_X509_value(ctx->chain, num - 1);
            X509 *issuer = X509_self_signed(curr, 0) > 0 || num > max
                               ? nullptr
                               : find_untrusted_issuer(ctx, 0, 1, work.sk, curr);
            if (issuer == nullptr) {
                // If the store may not be used, no search bit is left and the loop ends.
                search &= ~kSearchUntrusted;
                if (may_store)
                    search |= kSearchStore;
                continue;
            }
            // A used entry is removed so that it is not offered again. The chain takes its own
            // reference, as the working stack holds none.
            sk_X509_delete_ptr(work.sk, issuer);
            if (!X509_add_cert(ctx->chain, issuer, X509_ADD_FLAG_UP_REF))
                goto int_err;
            ++ctx->untrusted_count;
            if (dane && (usage & kDaneUsagesTa) != 0) {
                const int t = dane_issuer_trust(ctx, ctx->untrusted_count - 1);
                if (t == X509_TRUST_TRUSTED) {
                    trust = t;
                    break;
                }
                if (t < 0)
                    trust = t;
            }
        }
    }

    if (trust < 0)
        return trust;
    num = sk_X509_num(ctx->chain);
    // Last attempts, skipped for a chain that is too long: bare DANE keys first, then
    // evaluate_trust with n equal to num, which under partial trust looks for the leaf in the
    // store.
    if (num <= max) {
        if (trust == X509_TRUST_UNTRUSTED && dane && (usage & kDaneUsageDaneTa) != 0)
            trust = dane_check_bare_keys(ctx);
        if (trust == X509_TRUST_UNTRUSTED && num == ctx->untrusted_count)
            trust = evaluate_trust(ctx, num);
    }
    if (trust == X509_TRUST_TRUSTED)
        return 1;
    // evaluate_trust has already asked the callback about this rejection.
    if (trust == X509_TRUST_REJECTED)
        return 0;
    if (trust < 0)
        return trust;
    return report_untrusted(ctx, max);

int_err:
    ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
    ctx->error = X509_V_ERR_UNSPECIFIED;
    return -1;
}

}  // extern "C"
