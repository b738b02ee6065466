/* Certificate transparency: signed certificate timestamps (RFC 6962), their
 * TLS-style and DER encodings, the store of known logs, the policy context
 * a certificate's timestamps are checked in, and their printing. */
#ifndef TESSARN_CT_H
#define TESSARN_CT_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/bio.h>
#include <tessarn/cterr.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>
#include <tessarn/x509_cert.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sct_st SCT;
typedef struct sct_ctx_st SCT_CTX;
typedef struct ctlog_st CTLOG;
typedef struct ctlog_store_st CTLOG_STORE;
typedef struct ct_policy_ctx_st CT_POLICY_CTX;
/* A list of SCTs is a TESSARN_STACK that owns them. */

/* Versions: -1 not set, 0 version 1; any other value is kept raw. */
#define SCT_VERSION_NOT_SET -1
#define SCT_VERSION_V1 0
#define SCT_V1 SCT_VERSION_V1

#define CT_ENTRY_NOT_SET -1
#define CT_ENTRY_X509 0
#define CT_ENTRY_PRECERT 1

#define SCT_FROM_UNKNOWN 0
#define SCT_FROM_TLS_EXTENSION 1
#define SCT_FROM_CERTIFICATE 2
#define SCT_FROM_OCSP_RESPONSE 3

#define SCT_STATUS_NOT_SET 0
#define SCT_STATUS_UNKNOWN_LOG 1
#define SCT_STATUS_VALID 2
#define SCT_STATUS_INVALID 3
#define SCT_STATUS_UNVERIFIED 4
#define SCT_STATUS_UNKNOWN_VERSION 5

/* Log ids are the SHA-256 of the log's DER SubjectPublicKeyInfo. */
#define CT_V1_HASHLEN 32
/* The hash and signature algorithm bytes of a version-1 SCT. */
#define TLSEXT_hash_sha256 4
#define TLSEXT_signature_rsa 1
#define TLSEXT_signature_ecdsa 3

/* ---- One SCT ---- */
TSRN_EXPORT SCT *SCT_new(void);
TSRN_EXPORT void SCT_free(SCT *sct);
TSRN_EXPORT void SCT_LIST_free(TESSARN_STACK *list);

TSRN_EXPORT int SCT_get_version(const SCT *sct);
TSRN_EXPORT int SCT_set_version(SCT *sct, int version);
TSRN_EXPORT int SCT_get_log_entry_type(const SCT *sct);
TSRN_EXPORT int SCT_set_log_entry_type(SCT *sct, int entry_type);
/* The borrowed id and its length. */
TSRN_EXPORT size_t SCT_get0_log_id(const SCT *sct, unsigned char **log_id);
TSRN_EXPORT int SCT_set1_log_id(SCT *sct, const unsigned char *log_id, size_t len);
TSRN_EXPORT uint64_t SCT_get_timestamp(const SCT *sct);
TSRN_EXPORT void SCT_set_timestamp(SCT *sct, uint64_t timestamp);
TSRN_EXPORT size_t SCT_get0_extensions(const SCT *sct, unsigned char **ext);
TSRN_EXPORT int SCT_set1_extensions(SCT *sct, const unsigned char *ext, size_t len);
TSRN_EXPORT size_t SCT_get0_signature(const SCT *sct, unsigned char **sig);
/* Drops the old signature and the validation status; NULL or an empty
 * signature leaves none. 1, or 0 when the copy fails. */
TSRN_EXPORT int SCT_set1_signature(SCT *sct, const unsigned char *sig, size_t len);
/* The hash (4) and signature (1 RSA, 3 ECDSA) algorithm bytes. */
TSRN_EXPORT int SCT_set_signature_algorithms(SCT *sct, int hash_alg, int sig_alg);
/* sha256WithRSAEncryption, ecdsa-with-SHA256 or NID_undef. */
TSRN_EXPORT int SCT_get_signature_nid(const SCT *sct);
TSRN_EXPORT int SCT_get_source(const SCT *sct);
/* Stores the source, resets the status and sets the entry type the source
 * implies (certificate extension: precertificate; TLS and OCSP: X.509). */
TSRN_EXPORT int SCT_set_source(SCT *sct, int source);
TSRN_EXPORT int SCT_get_validation_status(const SCT *sct);
TSRN_EXPORT int SCT_is_complete(const SCT *sct);
TSRN_EXPORT int SCT_signature_is_complete(const SCT *sct);

/* ---- Encodings ----
 * o2i: the TLS encoding at *in (len bytes); on success *in moves past what
 * was read and *out (when given) is replaced or, for a list, refilled.
 * i2o: the length written (or needed with a NULL out), -1 on failure; an
 * *out holding NULL receives a new buffer, else it is advanced. The d2i and
 * i2d forms wrap the list in a DER OCTET STRING. */
TSRN_EXPORT SCT *o2i_SCT(SCT **out, const unsigned char **in, size_t len);
TSRN_EXPORT int i2o_SCT(const SCT *sct, unsigned char **out);
TSRN_EXPORT TESSARN_STACK *o2i_SCT_LIST(TESSARN_STACK **out, const unsigned char **in,
                                        size_t len);
TSRN_EXPORT int i2o_SCT_LIST(const TESSARN_STACK *list, unsigned char **out);
TSRN_EXPORT TESSARN_STACK *d2i_SCT_LIST(TESSARN_STACK **out, const unsigned char **in, long len);
TSRN_EXPORT int i2d_SCT_LIST(const TESSARN_STACK *list, unsigned char **out);

/* ---- Known logs ---- */
/* A log named name with public key pkey (the log takes it over on
 * success); its id is the SHA-256 of the key's SubjectPublicKeyInfo. */
TSRN_EXPORT CTLOG *CTLOG_new_ex(EVP_PKEY *pkey, const char *name, TSRN_LIB_CTX *libctx,
                                const char *propq);
/* The same from the base64 text of the DER SubjectPublicKeyInfo. 1 or 0. */
TSRN_EXPORT int CTLOG_new_from_base64_ex(CTLOG **out, const char *pkey_base64, const char *name,
                                         TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void CTLOG_free(CTLOG *log);
TSRN_EXPORT const char *CTLOG_get0_name(const CTLOG *log);
TSRN_EXPORT void CTLOG_get0_log_id(const CTLOG *log, const uint8_t **log_id, size_t *len);
TSRN_EXPORT EVP_PKEY *CTLOG_get0_public_key(const CTLOG *log);

TSRN_EXPORT CTLOG_STORE *CTLOG_STORE_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT CTLOG_STORE *CTLOG_STORE_new(void);
TSRN_EXPORT void CTLOG_STORE_free(CTLOG_STORE *store);
/* Appends a log, which the store then owns. 1 or 0. */
TSRN_EXPORT int CTLOG_STORE_add0_log(CTLOG_STORE *store, CTLOG *log);
/* Logs from a configuration file: "enabled_logs" names the sections, each
 * with "description" and "key" (base64 of the DER SubjectPublicKeyInfo).
 * 1, or 0 when the file or any listed log is unusable (no log is added). */
TSRN_EXPORT int CTLOG_STORE_load_file(CTLOG_STORE *store, const char *file);
/* The first log whose id begins with the given bytes, borrowed; or NULL. */
TSRN_EXPORT const CTLOG *CTLOG_STORE_get0_log_by_id(const CTLOG_STORE *store,
                                                    const uint8_t *log_id, size_t len);

/* ---- Policy evaluation ---- */
/* The time is set to now plus 300 seconds (clock skew allowance). */
TSRN_EXPORT CT_POLICY_CTX *CT_POLICY_CTX_new_ex(TSRN_LIB_CTX *libctx,
                                                          const char *propq);
TSRN_EXPORT CT_POLICY_CTX *CT_POLICY_CTX_new(void);
TSRN_EXPORT void CT_POLICY_CTX_free(CT_POLICY_CTX *ctx);
TSRN_EXPORT int CT_POLICY_CTX_set1_cert(CT_POLICY_CTX *ctx, X509 *cert);
TSRN_EXPORT int CT_POLICY_CTX_set1_issuer(CT_POLICY_CTX *ctx, X509 *issuer);
TSRN_EXPORT void CT_POLICY_CTX_set_shared_CTLOG_STORE(CT_POLICY_CTX *ctx,
                                                           CTLOG_STORE *store);
/* Milliseconds since 1970. */
TSRN_EXPORT void CT_POLICY_CTX_set_time(CT_POLICY_CTX *ctx, uint64_t time_in_ms);
TSRN_EXPORT uint64_t CT_POLICY_CTX_get_time(const CT_POLICY_CTX *ctx);
TSRN_EXPORT X509 *CT_POLICY_CTX_get0_cert(const CT_POLICY_CTX *ctx);
TSRN_EXPORT X509 *CT_POLICY_CTX_get0_issuer(const CT_POLICY_CTX *ctx);
TSRN_EXPORT const CTLOG_STORE *CT_POLICY_CTX_get0_log_store(const CT_POLICY_CTX *ctx);
/* Sets every SCT's validation status: 1 all valid (an empty or NULL list
 * too), 0 at least one is not, negative on an internal failure. */
TSRN_EXPORT int SCT_LIST_validate(const TESSARN_STACK *list, CT_POLICY_CTX *ctx);

/* ---- Checking one SCT's signature ---- */
TSRN_EXPORT SCT_CTX *SCT_CTX_new(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void SCT_CTX_free(SCT_CTX *sctx);
TSRN_EXPORT int SCT_CTX_set1_pubkey(SCT_CTX *sctx, X509_PUBKEY *pubkey);
TSRN_EXPORT int SCT_CTX_set1_issuer_pubkey(SCT_CTX *sctx, X509_PUBKEY *pubkey);
/* Prepares the whole certificate's DER (X.509 entries) and, when the
 * certificate carries the poison or an embedded SCT list, its to-be-signed
 * part without that extension (precertificate entries). 1 or 0. */
TSRN_EXPORT int SCT_CTX_set1_cert(SCT_CTX *sctx, X509 *cert);
TSRN_EXPORT void SCT_CTX_set_time(SCT_CTX *sctx, uint64_t time_in_ms);
/* 1 when the signature verifies, else 0 (or the verifier's negative). */
TSRN_EXPORT int SCT_CTX_verify(const SCT_CTX *sctx, const SCT *sct);

/* ---- Printing ---- */
/* Every SCT of the list at indent, separated by separator; the log's name
 * is shown when log_store knows it. */
TSRN_EXPORT void SCT_print(const SCT *sct, BIO *out, int indent, const CTLOG_STORE *log_store);
TSRN_EXPORT void SCT_LIST_print_text(const TESSARN_STACK *list, BIO *out, int indent,
                                     const char *separator, const CTLOG_STORE *log_store);

#ifdef __cplusplus
}
#endif
#endif
