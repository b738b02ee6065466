// The store context of one certificate verification run, and the step
// interface shared by the driver (x509_vfy.cc), chain building
// (x509_vfy_chain.cc) and the check files: signatures and times,
// extensions and identity, name constraints, policy, revocation, DANE and
// the RFC 3779 resources.
//
// Every step returns 1 to go on, 0 when the verify callback refused a
// reported problem, and a negative value for an internal error. A problem
// is reported with verify_cb_cert or verify_cb_crl; the callback's answer
// is the step's answer.
#ifndef TESSARN_CRYPTO_X509_VFY_LOCAL_H
#define TESSARN_CRYPTO_X509_VFY_LOCAL_H

#include <stdint.h>

#include <tessarn/crypto.h>
#include <tessarn/libctx.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

// OCSP responses come from the OCSP code; the DANE record from the TLS
// library. Verification sees them only through the functions below.
struct ocsp_response_st;
struct ssl_dane_st;
struct X509_POLICY_TREE_st;

struct x509_store_ctx_st {
    X509_STORE *store;                           // borrowed, may be null
    X509 *cert;                                  // borrowed: the leaf
    STACK_OF(X509) *untrusted;                   // borrowed
    STACK_OF(X509_CRL) *crls;                    // borrowed, searched first
    TESSARN_STACK *ocsp_responses;               // borrowed ocsp_response_st, index = depth
    X509_VERIFY_PARAM *param;                    // owned unless parent is set
    void *lookup_ctx;                            // for custom issuer lookups
    X509_STORE_CTX_verify_fn verify_fn;          // signature and validity walk
    X509_STORE_CTX_verify_cb callback;           // verify callback
    X509_STORE_CTX_get_issuer_fn get_issuer_fn;  // trusted-issuer lookup
    X509_STORE_CTX_issued_by_fn issued_by_fn;    // issuer test
    X509_STORE_CTX_revocation_fn revocation_fn;
    X509_STORE_CTX_fetch_crl_fn fetch_crl_fn;    // null by default
    X509_STORE_CTX_validate_crl_fn validate_crl_fn;
    X509_STORE_CTX_crl_entry_fn crl_entry_fn;
    X509_STORE_CTX_policy_fn policy_fn;
    X509_STORE_CTX_lookup_certs_fn lookup_certs_fn;
    X509_STORE_CTX_lookup_crls_fn lookup_crls_fn;
    X509_STORE_CTX_cleanup_fn cleanup_fn;        // run once by clear
    int32_t valid;
    int32_t untrusted_count;  // chain elements from the leaf not from the store
    STACK_OF(X509) *chain;    // owned, one reference per element; leaf at 0
    X509_POLICY_TREE *policy_tree;  // owned
    int32_t explicit_policy;
    int32_t error_depth;
    int32_t error;
    X509 *current_cert;    // borrowed
    X509 *current_issuer;  // borrowed
    X509_CRL *current_crl; // borrowed
    int32_t crl_score;
    uint32_t crl_reasons;
    X509_STORE_CTX *parent;  // set only while validating a CRL issuer's path
    CRYPTO_EX_DATA ex_data;  // class CRYPTO_EX_INDEX_X509_STORE_CTX
    struct ssl_dane_st *dane;  // borrowed; null when DANE is off
    int32_t anchor_is_bare_key;
    EVP_PKEY *raw_key;  // borrowed
    TSRN_LIB_CTX *libctx;  // borrowed
    char *propq;           // owned
};

extern "C" {

// ---- Reporting (x509_vfy.cc) ----
// Sets error (when err is not 0), error_depth (when depth is not negative)
// and current_cert (x, or the chain element at error_depth), then calls the
// callback with 0 and returns its answer.
int verify_cb_cert(X509_STORE_CTX *ctx, X509 *x, int depth, int err);
// A CRL problem: only error is set before the callback.
int verify_cb_crl(X509_STORE_CTX *ctx, int err);
// The default verify callback: returns ok.
int accept_verify_result(int ok, X509_STORE_CTX *ctx);
// The minimum security bits of the parameters' authentication level (0
// when the level checks are off).
int tsrn_x509_min_security_bits(const X509_STORE_CTX *ctx);
// The whole chain of steps after the leaf key check (build, extensions,
// security level, identity, parameters, revocation, Suite B, signatures,
// name constraints, RFC 3779, policy); the DANE path calls it too.
int verify_chain_steps(X509_STORE_CTX *ctx);

// ---- Chain building and trust (x509_vfy_chain.cc) ----
int build_chain(X509_STORE_CTX *ctx);
// The default issuer test: 1 when issuer plausibly issued x.
int issued_by(X509_STORE_CTX *ctx, X509 *x, X509 *issuer);
// Trust verdict (X509_TRUST_TRUSTED, _REJECTED, _UNTRUSTED) for a chain
// whose n lowest elements are not from the store; negative on error.
int evaluate_trust(X509_STORE_CTX *ctx, int n);
X509 *find_untrusted_issuer(X509_STORE_CTX *ctx, int check_signing, int skip_chain_members,
                            STACK_OF(X509) *candidates, X509 *x);

// ---- Signatures and validity periods ----
// The default verify_fn: issuer key usage, signature and validity period of
// every chain element, from the anchor down.
int verify_signatures_and_times(X509_STORE_CTX *ctx);
// Reports a validity-period problem of x at depth; with a negative depth
// nothing is reported and any problem gives 0 (the time-acceptable test).
int check_cert_validity_period(X509_STORE_CTX *ctx, X509 *x, int depth);
// A strictly formed UTCTime (13 characters) or GeneralizedTime (15) as
// seconds since 1970; 1 or 0.
int asn1_time_to_epoch_strict(const ASN1_TIME *t, int64_t *out);

// ---- Extensions and identity ----
int check_chain_extensions(X509_STORE_CTX *ctx);
int check_identity(X509_STORE_CTX *ctx);
// The Suite B rules on the leaf alone (the DANE end-entity path).
int check_leaf_suite_b(X509_STORE_CTX *ctx);

// ---- Name constraints ----
int check_name_constraints(X509_STORE_CTX *ctx);

// ---- Policy ----
// The default policy_fn: runs the policy check over the chain, leaves the
// tree and explicit-policy indicator in the context.
int check_policy(X509_STORE_CTX *ctx);
// Frees a policy tree; null is ignored.
void policy_tree_free(X509_POLICY_TREE *tree);

// ---- Revocation ----
int check_revocation_status(X509_STORE_CTX *ctx);  // the default revocation_fn
int validate_crl(X509_STORE_CTX *ctx, X509_CRL *crl);  // the default validate_crl_fn
int crl_check_cert_entry(X509_STORE_CTX *ctx, X509_CRL *crl, X509 *x);  // default crl_entry_fn

// ---- RFC 3779 resources ----
int tsrn_x509_rfc3779_check_asid(X509_STORE_CTX *ctx);
int tsrn_x509_rfc3779_check_addr(X509_STORE_CTX *ctx);

// ---- DANE ----
// 1 when a DANE record with at least one TLSA record is attached.
int tsrn_x509_dane_enabled(const X509_STORE_CTX *ctx);
// Bit (1 << usage) for each TLSA usage present; 0 without DANE.
uint32_t tsrn_x509_dane_usage_mask(const X509_STORE_CTX *ctx);
// The certificates supplied with the DANE records (borrowed), or null.
STACK_OF(X509) *tsrn_x509_dane_extra_certs(const X509_STORE_CTX *ctx);
// The depth of the recorded match and of the first PKIX trust; -1 none.
int tsrn_x509_dane_match_depth(const X509_STORE_CTX *ctx);
int tsrn_x509_dane_pkix_depth(const X509_STORE_CTX *ctx);
void tsrn_x509_dane_set_pkix_depth(X509_STORE_CTX *ctx, int depth);
// Forgets a match depth or PKIX depth at or above depth (the matched
// certificate is released): chain building shortened the chain.
void tsrn_x509_dane_forget_from(X509_STORE_CTX *ctx, int depth);
// 1 DANE match, 0 no dispositive match, -1 error.
int dane_match_certificate(X509_STORE_CTX *ctx, X509 *cert, int depth);
// The DANE paths of a certificate and of a raw public key.
int dane_verify_chain(X509_STORE_CTX *ctx);
int dane_match_raw_key(X509_STORE_CTX *ctx);
// The last chance of chain building: a DANE-TA bare public key that signed
// the top untrusted certificate; X509_TRUST_TRUSTED or _UNTRUSTED.
int dane_check_bare_keys(X509_STORE_CTX *ctx);

}  // extern "C"

// The DANE usage masks.
inline constexpr uint32_t kDaneUsagePkixTa = 1u << 0;
inline constexpr uint32_t kDaneUsagePkixEe = 1u << 1;
inline constexpr uint32_t kDaneUsageDaneTa = 1u << 2;
inline constexpr uint32_t kDaneUsageDaneEe = 1u << 3;
inline constexpr uint32_t kDaneUsagesPkix = kDaneUsagePkixTa | kDaneUsagePkixEe;
inline constexpr uint32_t kDaneUsagesTa = kDaneUsagePkixTa | kDaneUsageDaneTa;

#endif
