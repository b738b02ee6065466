// The checks of every chain certificate on its own extensions (critical
// extensions, proxies, CA status, explicit curve parameters, the strict
// profile, purpose and path length) and of the leaf against the host names,
// e-mail addresses and IP addresses the caller expects.
#include <stdint.h>

#include <tessarn/evp_pkey.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

bool has(unsigned long flags, unsigned long bit)
{
    return (flags & bit) != 0;
}

// The EC key of x says its curve came as explicit parameters: 1 yes, 0 no,
// -1 the question cannot be answered. Other key types: 0.
int explicit_curve(X509 *x, EVP_PKEY *key)
{
    const X509_PUBKEY *pub = X509_get_X509_PUBKEY(x);
    // A certificate without a decoded public key or algorithm gets the same 0 as an RSA key: this
    // function only answers for keys marked id-ecPublicKey.
    if (pub == nullptr || pub->algor == nullptr
        || OBJ_obj2nid(pub->algor->algorithm) != NID_id_ecPublicKey)
        return 0;
    int v = 0;
    // A key that cannot answer must not pass for a named curve, so the failed query gets its own
    // value, which check_chain_extensions reports as X509_V_ERR_UNSPECIFIED.
    if (!EVP_PKEY_get_int_param(key, "decoded-from-explicit", &v))
        return -1;
    return v != 0;
}

// The checks of the strict profile for a certificate of a longer chain;
// 0 when the callback refused a report.
int strict_checks(X509_STORE_CTX *ctx, X509 *x, int i, int num)
{
    const uint32_t flags = X509_ext_flag_bits(x);
    const bool ca = has(flags, EXT_FLAG_CA);
    const bool ku = has(flags, EXT_FLAG_KUSAGE);
    // Without a key usage extension the bits read as 0, so a path length on such a certificate is
    // reported below as lacking the certificate signing bit.
    const uint32_t ku_bits = ku ? x->ex_kusage : 0;
    // True means go on: either the condition does not hold or the callback accepted the report.
    // One certificate can therefore raise several reports in a row.
    auto fail = [&](bool cond, int err) { return !cond || verify_cb_cert(ctx, x, i, err); };

    if (x->ex_pathlen != -1) {
        if (!fail(!ca, X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA))
            return 0;
        if (!fail((ku_bits & KU_KEY_CERT_SIGN) == 0,
                  X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN))
            return 0;
    }
    if (!fail(ca && !ku, X509_V_ERR_CA_CERT_MISSING_KEY_USAGE)
        || !fail(!ca && (ku_bits & KU_KEY_CERT_SIGN) != 0,
                 X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA))
        return 0;
    if (!fail(X509_NAME_count_entries(X509_get_issuer_name(x)) == 0,
              X509_V_ERR_ISSUER_NAME_EMPTY))
        return 0;
    // An empty subject passes only for a certificate that is no CA, does not sign CRLs and has an
    // alternative name to identify it.
    if (!fail(X509_NAME_count_entries(X509_get_subject_name(x)) == 0
                  && (ca || (ku_bits & KU_CRL_SIGN) != 0 || x->altname == nullptr),
              X509_V_ERR_SUBJECT_NAME_EMPTY))
        return 0;
    if (!fail(x->altname != nullptr && sk_GENERAL_NAME_num(x->altname) == 0,
              X509_V_ERR_EMPTY_SUBJECT_ALT_NAME))
        return 0;
    // The algorithm beside the signature is not covered by it, so it has to equal the copy inside
    // the signed part.
    if (!fail(X509_ALGOR_cmp(&x->sig_alg, &x->cert_info.signature) != 0,
              X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY))
        return 0;

    // The version field counts from zero: 2 means version 3. Older certificates may carry no
    // extensions at all, so the key identifier rules below are not applied to them.
    if (X509_get_version(x) < 2)
        return fail(X509_get_ext_count(x) > 0, X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3);
    const AUTHORITY_KEYID *akid = x->akid;
    // The last certificate of the chain and self-signed ones may omit the authority key
    // identifier, as no further issuer has to be found for them.
    if (i + 1 < num && !has(flags, EXT_FLAG_SELF_SIGNED)) {
        if (!fail(akid == nullptr, X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER))
            return 0;
        if (!fail(akid != nullptr && akid->keyid == nullptr && akid->issuer == nullptr
                      && akid->serial == nullptr,
                  X509_V_ERR_EMPTY_AUTHORITY_KEY_IDENTIFIER))
            return 0;
    }
    // Issuer name and serial number identify a certificate only together, so one without the other
    // is reported, at the top of the chain too.
    if (!fail(akid != nullptr && (akid->issuer == nullptr) != (akid->serial == nullptr),
              X509_V_ERR_AKID_ISSUER_SERIAL_NOT_PAIRED))
        return 0;
    return fail(ca && x->skid == nullptr, X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER);
}

// The purpose test of one certificate; 0 when the callback refused.
int check_purpose(X509_STORE_CTX *ctx, X509 *x, int purpose, int i, int must_be_ca)
{
    const bool strict = has(ctx->param->flags, X509_V_FLAG_STRICT);
    // Trust settings count only for the purpose the caller asked for. On a CRL issuer's chain the
    // purpose is CRL signing, so unless the caller's purpose is the same, a store certificate goes
    // straight to the purpose test.
    if (i >= ctx->untrusted_count && purpose == ctx->param->purpose) {
        // A certificate from the trust store: its trust settings decide
        // first.
        const int t = X509_check_trust(x, ctx->param->trust, X509_TRUST_NO_SS_COMPAT);
        // Explicit trust ends the check without looking at the purpose extensions; a verdict that
        // is neither trusted nor rejected falls through to them.
        if (t == X509_TRUST_TRUSTED)
            return 1;
        if (t == X509_TRUST_REJECTED)
            return verify_cb_cert(ctx, x, i, X509_V_ERR_INVALID_PURPOSE);
    }
    // Both -1 (leaf) and 0 (below a proxy) ask for the end-entity form of the purpose; only 1 asks
    // for the CA form.
    const int r = X509_purpose_check(x, purpose, must_be_ca > 0);
    // Results other than 0 and 1 are tolerated by default and refused under the strict flag.
    if (r == 0 || (strict && r != 1))
        return verify_cb_cert(ctx, x, i, X509_V_ERR_INVALID_PURPOSE);
    return 1;
}

int entries(const TESSARN_STACK *list)
{
    // A negative count is turned into 0 because check_identity adds two counts: -1 for one list
    // and 1 for the other would sum to 0 and hide an e-mail mismatch.
    const int n = TESSARN_sk_num(list);
    return n < 0 ? 0 : n;
}

const tsrn_vpm_bytes *entry(const TESSARN_STACK *list, int i)
{
    return static_cast<const tsrn_vpm_bytes *>(TESSARN_sk_value(list, i));
}

}  // namespace

extern "C" {

// Walks from the leaf (index 0) to the top, since the path length counters and must_be_ca for each
// certificate come from those below it. Returns 0 as soon as the callback refuses a report;
// accepted reports let the walk continue.
int check_chain_extensions(X509_STORE_CTX *ctx)
{
    const unsigned long vflags = ctx->param->flags;
    const bool strict = has(vflags, X509_V_FLAG_STRICT);
    const int num = sk_X509_num(ctx->chain);
    int purpose;
    bool allow_proxy;
    // A context with a parent checks its chain for CRL signing and refuses proxies, whatever
    // purpose and proxy flag the parameters hold.
    if (ctx->parent != nullptr) {
        purpose = X509_PURPOSE_CRL_SIGN;
        allow_proxy = false;
    } else {
        purpose = ctx->param->purpose;
        allow_proxy = has(vflags, X509_V_FLAG_PROXY_OK);
    }

    // plen counts the certificates above index 0 that are not self-issued, proxy_plen the proxies
    // passed so far.
    int plen = 0, proxy_plen = 0;
    int must_be_ca = -1;  // -1 the leaf, 0 below a proxy, 1 an issuer
    for (int i = 0; i < num; i++) {
        X509 *x = sk_X509_value(ctx->chain, i);
        const uint32_t flags = X509_ext_flag_bits(x);
        auto fail = [&](bool cond, int err) { return !cond || verify_cb_cert(ctx, x, i, err); };

        // An extension that does not decode (or decodes to something
        // inconsistent) is left out of the cache: reported, so that a
        // constraint this code cannot read never passes unseen.
        if (!fail(has(flags, EXT_FLAG_DUPLICATE), X509_V_ERR_DUPLICATE_EXTENSION)
            || !fail(has(flags, EXT_FLAG_INVALID), X509_V_ERR_INVALID_EXTENSION)
            || !fail(has(flags, EXT_FLAG_CRITICAL)
                         && !has(vflags, X509_V_FLAG_ALLOW_UNKNOWN_CRITICAL),
                     X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION)
            || !fail(has(flags, EXT_FLAG_PROXY) && !allow_proxy,
                     X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED))
            return 0;

        const int ret = X509_ca_status(x);
        bool bad_ca;
        int ca_err = X509_V_ERR_INVALID_CA;
        if (must_be_ca == -1) {
            // The leaf may be a CA or not; only the strict profile objects to a status other than
            // a plain 0 or 1.
            bad_ca = strict && ret != 0 && ret != 1;
        } else if (must_be_ca == 0) {
            bad_ca = ret != 0;
            ca_err = X509_V_ERR_INVALID_NON_CA;
        } else {
            // An issuer with status 0 is always reported. Other values besides 1 pass only for the
            // last certificate of a chain, and only without the strict flag.
            bad_ca = ret == 0 || ((i + 1 < num || strict) && ret != 1);
        }
        if (!fail(bad_ca, ca_err))
            return 0;

        // A chain of one certificate skips the curve and strict checks, so a directly trusted
        // certificate is not held to them.
        if (num > 1) {
            EVP_PKEY *key = X509_get0_pubkey(x);
            const int ec = key == nullptr ? -1 : explicit_curve(x, key);
            if (!fail(ec < 0, X509_V_ERR_UNSPECIFIED)
                || !fail(ec > 0, X509_V_ERR_EC_KEY_EXPLICIT_PARAMS))
                return 0;
            if (strict && !strict_checks(ctx, x, i, num))
                return 0;
        }

        if (purpose > 0 && !check_purpose(ctx, x, purpose, i, must_be_ca))
            return 0;

        // Example: with leaf, A, B and root, A raises plen to 1, so a path length of 0 in B gives
        // 1 > 0 and is reported. Proxies widen the limit: with proxy, end entity and CA, plen is 1
        // at the CA, but proxy_plen is 1 too, so a limit of 0 still holds.
        if (i > 1 && x->ex_pathlen != -1 && plen > x->ex_pathlen + proxy_plen
            && !verify_cb_cert(ctx, x, i, X509_V_ERR_PATH_LENGTH_EXCEEDED))
            return 0;
        // Counted after the comparison, so a certificate never uses up its own limit; self-issued
        // ones are free.
        if (i > 0 && !has(flags, EXT_FLAG_SELF_ISSUED))
            plen++;

        if (has(flags, EXT_FLAG_PROXY)) {
            // The limit is compared with the proxies below this one: 0 in the second proxy of a
            // chain meets a proxy_plen of 1 and is reported. If the callback accepts that,
            // counting resumes from the limit.
            if (x->ex_pcpathlen != -1 && x->ex_pcpathlen < proxy_plen) {
                if (!verify_cb_cert(ctx, x, i, X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED))
                    return 0;
                proxy_plen = x->ex_pcpathlen;
            }
            proxy_plen++;
            // A proxy is issued by an end entity or another proxy, so the next certificate must
            // not be a CA.
            must_be_ca = 0;
        } else {
            must_be_ca = 1;
        }
    }
    return 1;
}

// The kinds of identity are all required, but within one kind a single matching entry is enough. A
// kind with no entries is not checked.
int check_identity(X509_STORE_CTX *ctx)
{
    X509_VERIFY_PARAM *vpm = ctx->param;
    X509 *x = ctx->cert != nullptr ? ctx->cert : sk_X509_value(ctx->chain, 0);

    if (vpm->hosts != nullptr) {
        // Dropped before matching, so that a name from an earlier verification cannot outlive a
        // failed one.
        TSRN_free(vpm->peername);
        vpm->peername = nullptr;
        if (entries(vpm->hosts) > 0) {
            bool ok = false;
            for (int i = 0; !ok && i < entries(vpm->hosts); i++) {
                const tsrn_vpm_bytes *h = entry(vpm->hosts, i);
                ok = X509_match_host(x, reinterpret_cast<const char *>(h->data), h->len,
                                     vpm->host_flags, &vpm->peername)
                     > 0;
            }
            if (!ok && !verify_cb_cert(ctx, x, 0, X509_V_ERR_HOSTNAME_MISMATCH))
                return 0;
        }
    }

    // Plain and UTF-8 mailboxes form one kind: ok carries over, and a match in the first list
    // skips the second.
    bool ok = false;
    for (int i = 0; !ok && i < entries(vpm->emails); i++) {
        const tsrn_vpm_bytes *e = entry(vpm->emails, i);
        ok = X509_match_email(x, reinterpret_cast<const char *>(e->data), e->len,
                              vpm->host_flags)
             > 0;
    }
    for (int i = 0; !ok && i < entries(vpm->smtputf8_mailboxes); i++) {
        const tsrn_vpm_bytes *m = entry(vpm->smtputf8_mailboxes, i);
        ok = X509_match_utf8_mailbox(x, reinterpret_cast<const char *>(m->data), m->len,
                                     vpm->host_flags)
             > 0;
    }
    if (!ok && entries(vpm->emails) + entries(vpm->smtputf8_mailboxes) > 0
        && !verify_cb_cert(ctx, x, 0, X509_V_ERR_EMAIL_MISMATCH))
        return 0;

    if (entries(vpm->ips) > 0) {
        ok = false;
        for (int i = 0; !ok && i < entries(vpm->ips); i++) {
            const tsrn_vpm_bytes *a = entry(vpm->ips, i);
            ok = X509_match_ip(x, a->data, a->len, 0) > 0;
        }
        if (!ok && !verify_cb_cert(ctx, x, 0, X509_V_ERR_IP_ADDRESS_MISMATCH))
            return 0;
    }
    return 1;
}

int check_leaf_suite_b(X509_STORE_CTX *ctx)
{
    X509 *x = ctx->cert != nullptr ? ctx->cert : sk_X509_value(ctx->chain, 0);
    // No chain is passed, so only the leaf is examined; this suits the DANE paths, where no chain
    // has been built.
    const int err = X509_chain_check_suiteb(nullptr, x, nullptr, ctx->param->flags);
    if (err == X509_V_OK)
        return 1;
    return verify_cb_cert(ctx, x, 0, err);
}

}  // extern "C"
