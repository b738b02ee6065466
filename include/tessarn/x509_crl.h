/* Certificate revocation lists and distribution points. Included by
 * <tessarn/x509_cert.h>. */
#ifndef TESSARN_X509_CRL_H
#define TESSARN_X509_CRL_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Distribution points ----
 * DistributionPointName ::= CHOICE { fullName [0] GeneralNames,
 *                                    nameRelativeToCRLIssuer [1] RDN }
 * DistributionPoint ::= SEQUENCE { distributionPoint [0] DPN OPTIONAL,
 *   reasons [1] ReasonFlags OPTIONAL, cRLIssuer [2] GeneralNames OPTIONAL }
 * IssuingDistributionPoint ::= SEQUENCE { distributionPoint [0] DPN OPTIONAL,
 *   onlyContainsUserCerts [1] BOOLEAN DEFAULT FALSE,
 *   onlyContainsCACerts [2] BOOLEAN DEFAULT FALSE,
 *   onlySomeReasons [3] ReasonFlags OPTIONAL,
 *   indirectCRL [4] BOOLEAN DEFAULT FALSE,
 *   onlyContainsAttributeCerts [5] BOOLEAN DEFAULT FALSE } */
typedef struct DIST_POINT_NAME_st {
    int32_t type; /* 0 full name, 1 name relative to the CRL issuer */
    union {
        GENERAL_NAMES *fullname;
        STACK_OF(X509_NAME_ENTRY) *relativename;
    } name;
    X509_NAME *dpname; /* full name computed from a relative one; not encoded */
} DIST_POINT_NAME;

typedef struct DIST_POINT_st {
    DIST_POINT_NAME *distpoint;
    ASN1_BIT_STRING *reasons;
    GENERAL_NAMES *CRLissuer;
    int32_t dp_reasons; /* derived; not encoded */
} DIST_POINT;

TSRN_DEFINE_STACK_OF(DIST_POINT)
typedef STACK_OF(DIST_POINT) CRL_DIST_POINTS;

typedef struct ISSUING_DIST_POINT_st {
    DIST_POINT_NAME *distpoint;
    ASN1_BOOLEAN onlyuser;
    ASN1_BOOLEAN onlyCA;
    ASN1_BIT_STRING *onlysomereasons;
    ASN1_BOOLEAN indirectCRL;
    ASN1_BOOLEAN onlyattr;
} ISSUING_DIST_POINT;

/* aAissuingDistributionPoint: the booleans after indirectCRL default to
 * TRUE. */
typedef struct TSRN_AA_DIST_POINT_st {
    DIST_POINT_NAME *distpoint;
    ASN1_BIT_STRING *reasons;
    int32_t dp_reasons; /* derived; not encoded */
    ASN1_BOOLEAN indirectCRL;
    ASN1_BOOLEAN containsUserAttributeCerts;
    ASN1_BOOLEAN containsAACerts;
    ASN1_BOOLEAN containsSOAPublicKeyCerts;
} TSRN_AA_DIST_POINT;

TSRN_DECLARE_ITEM(TSRN_AA_DIST_POINT);
TSRN_EXPORT TSRN_AA_DIST_POINT *TSRN_AA_DIST_POINT_new(void);
TSRN_EXPORT void TSRN_AA_DIST_POINT_free(TSRN_AA_DIST_POINT *a);
TSRN_DECLARE_ITEM(DIST_POINT_NAME);
TSRN_DECLARE_ITEM(DIST_POINT);
TSRN_DECLARE_ITEM(CRL_DIST_POINTS);
TSRN_DECLARE_ITEM(ISSUING_DIST_POINT);
TSRN_EXPORT DIST_POINT_NAME *DIST_POINT_NAME_new(void);
TSRN_EXPORT void DIST_POINT_NAME_free(DIST_POINT_NAME *a);
TSRN_EXPORT DIST_POINT *DIST_POINT_new(void);
TSRN_EXPORT void DIST_POINT_free(DIST_POINT *a);
TSRN_EXPORT CRL_DIST_POINTS *CRL_DIST_POINTS_new(void);
TSRN_EXPORT void CRL_DIST_POINTS_free(CRL_DIST_POINTS *a);
TSRN_EXPORT ISSUING_DIST_POINT *ISSUING_DIST_POINT_new(void);
TSRN_EXPORT void ISSUING_DIST_POINT_free(ISSUING_DIST_POINT *a);

/* Caches in dpn the full name of a name relative to the CRL issuer; 1 also
 * when there is nothing to do. */
TSRN_EXPORT int DIST_POINT_set_dpname(DIST_POINT_NAME *dpn, const X509_NAME *iname);
/* The issuer name extended by the relative name, new; NULL on failure. */
TSRN_EXPORT X509_NAME *DIST_POINT_NAME_get1_name(const DIST_POINT_NAME *dpn,
                                                 const X509_NAME *iname);

/* Printers of the invalidityDate (GeneralizedTime) and holdInstructionCode
 * (OBJECT IDENTIFIER) entry extensions: indent spaces, then the value. */
TSRN_EXPORT int X509V3_time_ext_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out,
                                      int indent);
TSRN_EXPORT int X509V3_object_ext_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out,
                                        int indent);

/* ---- Certificate revocation lists ----
 * CertificateList ::= SEQUENCE { tbsCertList TBSCertList,
 *   signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
 * TBSCertList ::= SEQUENCE { version INTEGER OPTIONAL, signature AlgId,
 *   issuer Name, thisUpdate Time, nextUpdate Time OPTIONAL,
 *   revokedCertificates SEQUENCE OF SEQUENCE { userCertificate INTEGER,
 *     revocationDate Time, crlEntryExtensions Extensions OPTIONAL } OPTIONAL,
 *   crlExtensions [0] EXPLICIT Extensions OPTIONAL } */
typedef struct X509_crl_info_st X509_CRL_INFO;
typedef struct X509_revoked_st X509_REVOKED;
typedef struct X509_crl_st X509_CRL;
typedef struct x509_crl_method_st X509_CRL_METHOD;
TSRN_DEFINE_STACK_OF(X509_REVOKED)

TSRN_DECLARE_ITEM(X509_CRL);
TSRN_DECLARE_ITEM(X509_CRL_INFO);
TSRN_DECLARE_ITEM(X509_REVOKED);
TSRN_EXPORT X509_CRL *X509_CRL_new(void);
TSRN_EXPORT X509_CRL *X509_CRL_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void X509_CRL_free(X509_CRL *a);
TSRN_EXPORT X509_CRL *X509_CRL_dup(const X509_CRL *a);
/* 1 when the new reference count exceeds 1. */
TSRN_EXPORT int X509_CRL_up_ref(X509_CRL *crl);
/* Bad input leaves *a and the cursor as they were. */
TSRN_EXPORT X509_CRL *d2i_X509_CRL(X509_CRL **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_CRL(const X509_CRL *a, unsigned char **out);
TSRN_EXPORT X509_CRL *d2i_X509_CRL_bio(BIO *bp, X509_CRL **crl);
TSRN_EXPORT int i2d_X509_CRL_bio(BIO *bp, const X509_CRL *crl);
TSRN_EXPORT X509_REVOKED *X509_REVOKED_new(void);
TSRN_EXPORT void X509_REVOKED_free(X509_REVOKED *a);
TSRN_EXPORT int tsrn_x509_crl_set0_libctx(X509_CRL *crl, TSRN_LIB_CTX *libctx,
                                          const char *propq);

/* Reading the fields (borrowed). */
TSRN_EXPORT long X509_CRL_get_version(const X509_CRL *crl);
TSRN_EXPORT X509_NAME *X509_CRL_get_issuer(const X509_CRL *crl);
TSRN_EXPORT const ASN1_TIME *X509_CRL_get0_lastUpdate(const X509_CRL *crl);
TSRN_EXPORT const ASN1_TIME *X509_CRL_get0_nextUpdate(const X509_CRL *crl);
TSRN_EXPORT STACK_OF(X509_REVOKED) *X509_CRL_get_REVOKED(X509_CRL *crl);
TSRN_EXPORT const X509_EXTENSIONS *X509_CRL_get0_extensions(const X509_CRL *crl);
TSRN_EXPORT int X509_CRL_get_signature_nid(const X509_CRL *crl);
TSRN_EXPORT void X509_CRL_get0_signature(const X509_CRL *crl, const ASN1_BIT_STRING **psig,
                                         const X509_ALGOR **palg);
TSRN_EXPORT const ASN1_INTEGER *X509_REVOKED_get0_serialNumber(const X509_REVOKED *r);
TSRN_EXPORT const ASN1_TIME *X509_REVOKED_get0_revocationDate(const X509_REVOKED *r);
TSRN_EXPORT const X509_EXTENSIONS *X509_REVOKED_get0_extensions(const X509_REVOKED *r);

/* Look-up and verification through the CRL's method. Look-up: 0 not
 * revoked, 1 revoked, 2 listed with reason removeFromCRL; the entry is
 * stored in *ret when ret is not NULL. */
TSRN_EXPORT int X509_CRL_get0_by_serial(X509_CRL *crl, X509_REVOKED **ret,
                                        const ASN1_INTEGER *serial);
TSRN_EXPORT int X509_CRL_get0_by_cert(X509_CRL *crl, X509_REVOKED **ret, X509 *x);
TSRN_EXPORT int X509_CRL_verify(X509_CRL *crl, EVP_PKEY *key);

/* The extensions of the CRL and of a revoked entry. */
TSRN_EXPORT X509_EXTENSION *X509_CRL_get_ext(const X509_CRL *crl, int loc);
TSRN_EXPORT int X509_CRL_get_ext_by_NID(const X509_CRL *crl, int nid, int lastpos);
TSRN_EXPORT void *X509_CRL_get_ext_d2i(const X509_CRL *crl, int nid, int *crit, int *idx);
TSRN_EXPORT void *X509_REVOKED_get_ext_d2i(const X509_REVOKED *rev, int nid, int *crit,
                                           int *idx);

/* SHA-1 of the DER CRL is served from the value cached at decoding. */
TSRN_EXPORT int X509_CRL_digest(const X509_CRL *data, const EVP_MD *type, unsigned char *md,
                                unsigned int *len);

#ifdef __cplusplus
}
#endif
#endif
