/* OCSP (RFC 6960): the request and response types, their codecs, the
 * client-side accessors, certificate identifiers, response building and
 * response verification. */
#ifndef TESSARN_OCSP_H
#define TESSARN_OCSP_H

#include <tessarn/asn1.h>
#include <tessarn/evp.h>
#include <tessarn/ocsperr.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509v3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Response status (OCSPResponseStatus). */
#define OCSP_RESPONSE_STATUS_SUCCESSFUL 0
#define OCSP_RESPONSE_STATUS_MALFORMEDREQUEST 1
#define OCSP_RESPONSE_STATUS_INTERNALERROR 2
#define OCSP_RESPONSE_STATUS_TRYLATER 3
#define OCSP_RESPONSE_STATUS_SIGREQUIRED 5
#define OCSP_RESPONSE_STATUS_UNAUTHORIZED 6

/* Certificate status kinds. */
#define V_OCSP_CERTSTATUS_GOOD 0
#define V_OCSP_CERTSTATUS_REVOKED 1
#define V_OCSP_CERTSTATUS_UNKNOWN 2

/* No revocation reason in a revoked status. */
#define OCSP_REVOKED_STATUS_NOSTATUS -1

/* Responder id kinds. */
#define V_OCSP_RESPID_NAME 0
#define V_OCSP_RESPID_KEY 1

/* Flags of OCSP_basic_verify and OCSP_basic_sign. */
#define OCSP_NOCERTS 0x1
#define OCSP_NOINTERN 0x2
#define OCSP_NOSIGS 0x4
#define OCSP_NOCHAIN 0x8
#define OCSP_NOVERIFY 0x10
#define OCSP_NOEXPLICIT 0x20
#define OCSP_NOCASIGN 0x40
#define OCSP_NODELEGATED 0x80
#define OCSP_NOCHECKS 0x100
#define OCSP_TRUSTOTHER 0x200
#define OCSP_RESPID_KEY 0x400
#define OCSP_NOTIME 0x800
#define OCSP_PARTIAL_CHAIN 0x1000

typedef struct ocsp_signature_st {
    X509_ALGOR signatureAlgorithm;
    ASN1_BIT_STRING *signature;
    STACK_OF(X509) *certs;
} OCSP_SIGNATURE;

typedef struct ocsp_cert_id_st {
    X509_ALGOR hashAlgorithm;
    ASN1_OCTET_STRING issuerNameHash;
    ASN1_OCTET_STRING issuerKeyHash;
    ASN1_INTEGER serialNumber;
} OCSP_CERTID;

typedef struct ocsp_one_request_st {
    OCSP_CERTID *reqCert;
    X509_EXTENSIONS *singleRequestExtensions;
} OCSP_ONEREQ;
TSRN_DEFINE_STACK_OF(OCSP_ONEREQ)

typedef struct ocsp_req_info_st {
    ASN1_INTEGER *version;
    GENERAL_NAME *requestorName;
    STACK_OF(OCSP_ONEREQ) *requestList;
    X509_EXTENSIONS *requestExtensions;
} OCSP_REQINFO;

typedef struct ocsp_request_st {
    OCSP_REQINFO tbsRequest;
    OCSP_SIGNATURE *optionalSignature;
} OCSP_REQUEST;

typedef struct ocsp_resp_bytes_st {
    ASN1_OBJECT *responseType;
    ASN1_OCTET_STRING *response;
} OCSP_RESPBYTES;

typedef struct ocsp_response_st {
    ASN1_ENUMERATED *responseStatus;
    OCSP_RESPBYTES *responseBytes;
} OCSP_RESPONSE;

typedef struct ocsp_responder_id_st {
    int type;
    union {
        X509_NAME *byName;
        ASN1_OCTET_STRING *byKey;
    } value;
} OCSP_RESPID;

typedef struct ocsp_revoked_info_st {
    ASN1_GENERALIZEDTIME *revocationTime;
    ASN1_ENUMERATED *revocationReason;
} OCSP_REVOKEDINFO;

typedef struct ocsp_cert_status_st {
    int type;
    union {
        ASN1_NULL *good;
        OCSP_REVOKEDINFO *revoked;
        ASN1_NULL *unknown;
    } value;
} OCSP_CERTSTATUS;

typedef struct ocsp_single_response_st {
    OCSP_CERTID *certId;
    OCSP_CERTSTATUS *certStatus;
    ASN1_GENERALIZEDTIME *thisUpdate;
    ASN1_GENERALIZEDTIME *nextUpdate;
    X509_EXTENSIONS *singleExtensions;
} OCSP_SINGLERESP;
TSRN_DEFINE_STACK_OF(OCSP_SINGLERESP)

typedef struct ocsp_response_data_st {
    ASN1_INTEGER *version;
    OCSP_RESPID responderId;
    ASN1_GENERALIZEDTIME *producedAt;
    STACK_OF(OCSP_SINGLERESP) *responses;
    X509_EXTENSIONS *responseExtensions;
} OCSP_RESPDATA;

typedef struct ocsp_basic_response_st {
    OCSP_RESPDATA tbsResponseData;
    X509_ALGOR signatureAlgorithm;
    ASN1_BIT_STRING *signature;
    STACK_OF(X509) *certs;
} OCSP_BASICRESP;

/* OCSP_CRLID and OCSP_SERVICELOC, the records of the CRL-reference and
 * service-locator extensions, come with the extensions (x509v3.h). */

TSRN_DECLARE_ITEM(OCSP_SIGNATURE);
TSRN_DECLARE_ITEM(OCSP_CERTID);
TSRN_DECLARE_ITEM(OCSP_ONEREQ);
TSRN_DECLARE_ITEM(OCSP_REQINFO);
TSRN_DECLARE_ITEM(OCSP_REQUEST);
TSRN_DECLARE_ITEM(OCSP_RESPBYTES);
TSRN_DECLARE_ITEM(OCSP_RESPONSE);
TSRN_DECLARE_ITEM(OCSP_RESPID);
TSRN_DECLARE_ITEM(OCSP_REVOKEDINFO);
TSRN_DECLARE_ITEM(OCSP_CERTSTATUS);
TSRN_DECLARE_ITEM(OCSP_SINGLERESP);
TSRN_DECLARE_ITEM(OCSP_RESPDATA);
TSRN_DECLARE_ITEM(OCSP_BASICRESP);

TSRN_EXPORT OCSP_CERTID *OCSP_CERTID_new(void);
TSRN_EXPORT void OCSP_CERTID_free(OCSP_CERTID *a);
TSRN_EXPORT OCSP_CERTID *OCSP_CERTID_dup(const OCSP_CERTID *a);
TSRN_EXPORT OCSP_BASICRESP *OCSP_BASICRESP_new(void);
TSRN_EXPORT void OCSP_BASICRESP_free(OCSP_BASICRESP *a);
TSRN_EXPORT void OCSP_RESPID_free(OCSP_RESPID *a);
TSRN_EXPORT void OCSP_RESPONSE_free(OCSP_RESPONSE *a);
TSRN_EXPORT void OCSP_REQUEST_free(OCSP_REQUEST *a);
TSRN_EXPORT OCSP_REQUEST *OCSP_REQUEST_new(void);
TSRN_EXPORT OCSP_RESPID *OCSP_RESPID_new(void);
TSRN_EXPORT OCSP_RESPONSE *OCSP_RESPONSE_new(void);
TSRN_EXPORT OCSP_SINGLERESP *OCSP_SINGLERESP_new(void);
TSRN_EXPORT void OCSP_SINGLERESP_free(OCSP_SINGLERESP *a);
TSRN_EXPORT OCSP_RESPBYTES *OCSP_RESPBYTES_new(void);
TSRN_EXPORT void OCSP_RESPBYTES_free(OCSP_RESPBYTES *a);

TSRN_EXPORT OCSP_RESPONSE *d2i_OCSP_RESPONSE(OCSP_RESPONSE **a, const unsigned char **in,
                                             long len);
TSRN_EXPORT int i2d_OCSP_RESPONSE(const OCSP_RESPONSE *a, unsigned char **out);
TSRN_EXPORT OCSP_RESPID *d2i_OCSP_RESPID(OCSP_RESPID **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_OCSP_RESPID(const OCSP_RESPID *a, unsigned char **out);
TSRN_EXPORT OCSP_BASICRESP *d2i_OCSP_BASICRESP(OCSP_BASICRESP **a, const unsigned char **in,
                                               long len);
TSRN_EXPORT int i2d_OCSP_BASICRESP(const OCSP_BASICRESP *a, unsigned char **out);
TSRN_EXPORT OCSP_REQUEST *d2i_OCSP_REQUEST(OCSP_REQUEST **a, const unsigned char **in,
                                           long len);
TSRN_EXPORT int i2d_OCSP_REQUEST(const OCSP_REQUEST *a, unsigned char **out);
TSRN_EXPORT OCSP_CERTID *d2i_OCSP_CERTID(OCSP_CERTID **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_OCSP_CERTID(const OCSP_CERTID *a, unsigned char **out);

/* The ENUMERATED status; -1 when it is not an ENUMERATED of at most 4 bytes. */
TSRN_EXPORT int OCSP_response_status(OCSP_RESPONSE *resp);
/* A newly decoded basic response (the caller frees it), or NULL. */
TSRN_EXPORT OCSP_BASICRESP *OCSP_response_get1_basic(OCSP_RESPONSE *resp);
TSRN_EXPORT int OCSP_resp_count(OCSP_BASICRESP *bs);
TSRN_EXPORT OCSP_SINGLERESP *OCSP_resp_get0(OCSP_BASICRESP *bs, int idx);
/* Every out argument may be NULL; 1 when a single response for id exists. */
TSRN_EXPORT int OCSP_resp_find_status(OCSP_BASICRESP *bs, OCSP_CERTID *id, int *status,
                                      int *reason, ASN1_GENERALIZEDTIME **revtime,
                                      ASN1_GENERALIZEDTIME **thisupd,
                                      ASN1_GENERALIZEDTIME **nextupd);
/* Borrowed pointers into the id; 0 for a NULL id. */
TSRN_EXPORT int OCSP_id_get0_info(ASN1_OCTET_STRING **piNameHash, ASN1_OBJECT **pmd,
                                  ASN1_OCTET_STRING **pikeyHash, ASN1_INTEGER **pserial,
                                  OCSP_CERTID *cid);
/* 1 when thisUpdate/nextUpdate form an acceptable window now, allowing
 * nsec of clock skew and (when maxsec >= 0) at most maxsec of age. */
TSRN_EXPORT int OCSP_check_validity(ASN1_GENERALIZEDTIME *thisupd,
                                    ASN1_GENERALIZEDTIME *nextupd, int32_t nsec,
                                    int32_t maxsec);

/* Certificate identifiers. dgst NULL means SHA-1; subject NULL gives an
 * identifier of the issuer alone (no serial number). */
TSRN_EXPORT OCSP_CERTID *OCSP_cert_to_id(const EVP_MD *dgst, const X509 *subject,
                                         const X509 *issuer);
TSRN_EXPORT OCSP_CERTID *OCSP_cert_id_new(const EVP_MD *dgst, const X509_NAME *issuerName,
                                          const ASN1_BIT_STRING *issuerKey,
                                          const ASN1_INTEGER *serialNumber);
/* 0 when equal (algorithm parameters ignored), else the first difference. */
TSRN_EXPORT int OCSP_certid_compare(const OCSP_CERTID *a, const OCSP_CERTID *b);
TSRN_EXPORT int OCSP_certid_issuer_compare(const OCSP_CERTID *a, const OCSP_CERTID *b);
#define OCSP_id_cmp OCSP_certid_compare
#define OCSP_id_issuer_cmp OCSP_certid_issuer_compare

/* Responder side. A single response with copies of cid and the times
 * (as GeneralizedTime); reason -1 leaves it out of a revoked status. */
TSRN_EXPORT OCSP_SINGLERESP *OCSP_basic_add1_status(OCSP_BASICRESP *rsp, OCSP_CERTID *cid,
                                                    int status, int reason, ASN1_TIME *revtime,
                                                    ASN1_TIME *thisupd, ASN1_TIME *nextupd);
/* Signs the response data with key (dgst NULL: SHA-256), naming signer as
 * the responder (by key hash with OCSP_RESPID_KEY), setting producedAt to
 * now (unless OCSP_NOTIME) and adding signer and certs to the response's
 * certificates (unless OCSP_NOCERTS). 1 or 0. */
TSRN_EXPORT int OCSP_basic_sign(OCSP_BASICRESP *brsp, X509 *signer, EVP_PKEY *key,
                                const EVP_MD *dgst, STACK_OF(X509) *certs, unsigned long flags);
/* 1 verified, 0 not verified, -1 error (flags: OCSP_NOINTERN..OCSP_PARTIAL_CHAIN). */
TSRN_EXPORT int OCSP_basic_verify(OCSP_BASICRESP *bs, STACK_OF(X509) *certs, X509_STORE *st,
                                  unsigned long flags);

/* A response of the status carrying bs (NULL: no response bytes). */
TSRN_EXPORT OCSP_RESPONSE *OCSP_response_create(int status, OCSP_BASICRESP *bs);

#ifdef __cplusplus
}
#endif

#endif
