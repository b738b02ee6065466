// Revocation checking inside certificate verification: the per-certificate
// CRL loop, CRL validation, the OCSP response check, and the selection and
// scoring of the CRL that fits a certificate best. Shared by
// x509_vfy_crl.cc, x509_vfy_crl_select.cc and x509_vfy_ocsp.cc.
#ifndef TESSARN_CRYPTO_X509_VFY_CRL_H
#define TESSARN_CRYPTO_X509_VFY_CRL_H

#include <stdint.h>

#include "x509_vfy_local.h"

// CRL score bits (the context's crl_score). A score of at least
// kCrlScoreValid is sufficient; a lower non-zero one is a near match.
inline constexpr int kCrlScoreNoCritical = 0x100;  // no unhandled critical extension
inline constexpr int kCrlScoreScope = 0x80;        // a distribution point matches
inline constexpr int kCrlScoreTime = 0x40;         // the CRL is current
inline constexpr int kCrlScoreIssuerName = 0x20;   // issued under the certificate's issuer name
inline constexpr int kCrlScoreIssuerCert = 0x10;   // by the certificate's issuer certificate
inline constexpr int kCrlScoreSamePath = 0x8;      // its issuer is in the chain
inline constexpr int kCrlScoreAkid = 0x4;          // an issuer matching the key id was found
inline constexpr int kCrlScoreTimeDelta = 0x2;     // the delta CRL is current
inline constexpr int kCrlScoreValid =
    kCrlScoreNoCritical | kCrlScoreScope | kCrlScoreTime;

// The nine reason bits of a distribution point.
inline constexpr uint32_t kCrlAllReasons = 0x807F;

// Full directory names of the certificate's relative distribution-point
// names, built on first need during one selection. names[i] belongs to
// distribution point i (null for a point without a relative name).
struct crl_dp_names {
    X509_NAME **names;
    int count;
    int built;
};

extern "C" {

// ---- x509_vfy_crl.cc ----
// 1 when the CRL's times are acceptable; with notify 0 nothing is reported
// and any problem gives 0, otherwise problems go to the callback.
int check_crl_validity_period(X509_STORE_CTX *ctx, X509_CRL *crl, int notify);
// 1 when the CRL issuer's own path ends at the chain's anchor, 0 when it
// does not (or inside a nested run), negative on error.
int validate_crl_issuer_path(X509_STORE_CTX *ctx, X509 *crl_issuer);
// The CRL check of the certificate at error_depth: 1 or 2 passed, 0 refused.
int check_cert_crls(X509_STORE_CTX *ctx);

// ---- x509_vfy_crl_select.cc ----
void crl_dp_names_free(struct crl_dp_names *cache);
// The best base CRL (and a delta) for x: 1 with *crl (and maybe *delta)
// holding new references, 0 none or error (*error then 1).
int select_crls(X509_STORE_CTX *ctx, X509_CRL **crl, X509_CRL **delta, X509 *x, int *error);
// The score of crl for x (0 rejects); *issuer gets the CRL issuer found,
// *reasons the reasons covered with it.
int score_crl(X509_STORE_CTX *ctx, X509 **issuer, uint32_t *reasons, X509_CRL *crl, X509 *x,
              struct crl_dp_names *cache, int *error);
// Looks for a delta of base in crls; *delta gets a new reference or null.
void select_delta_crl(X509_STORE_CTX *ctx, X509_CRL **delta, int *score, X509_CRL *base,
                      STACK_OF(X509_CRL) *crls);
// 1 when the extension nid occurs at most once in each CRL and is absent
// from both or byte-equal in both.
int crl_extensions_equal(X509_CRL *a, X509_CRL *b, int nid);
// Distribution-point names: 1 when a (with a_full, the full name of a
// relative a) and b name a common point, or either is missing.
int dist_point_names_match(const DIST_POINT_NAME *a, const X509_NAME *a_full,
                           const DIST_POINT_NAME *b);

// ---- x509_vfy_ocsp.cc ----
// The status of current_cert (issued by current_issuer) in the response
// attached for error_depth: V_OCSP_CERTSTATUS_GOOD, _REVOKED, _UNKNOWN or
// a verification code (96, 97, 99, 100).
int check_ocsp_response(X509_STORE_CTX *ctx);

}  // extern "C"

#endif
