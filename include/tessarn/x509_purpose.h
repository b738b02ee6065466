/* The certificate extension cache and what is built on it: flag bits and
 * usage masks, CA status, issuer tests, certificate purposes and trust
 * settings. */
#ifndef TESSARN_X509_PURPOSE_H
#define TESSARN_X509_PURPOSE_H

#include <stdint.h>

#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Extension cache flags ---- */
#define EXT_FLAG_BCONS 0x1u
#define EXT_FLAG_KUSAGE 0x2u
#define EXT_FLAG_XKUSAGE 0x4u
#define EXT_FLAG_NSCERT 0x8u
#define EXT_FLAG_CA 0x10u
#define EXT_FLAG_SELF_ISSUED 0x20u
#define EXT_FLAG_V1 0x40u
#define EXT_FLAG_INVALID 0x80u
#define EXT_FLAG_SET 0x100u
#define EXT_FLAG_CRITICAL 0x200u
#define EXT_FLAG_PROXY 0x400u
#define EXT_FLAG_INVALID_POLICY 0x800u
#define EXT_FLAG_FRESHEST 0x1000u
#define EXT_FLAG_SELF_SIGNED 0x2000u
#define EXT_FLAG_NO_FINGERPRINT 0x100000u
#define EXT_FLAG_DUPLICATE 0x200000u

/* Key usage bits (first BIT STRING byte, the second shifted by 8). */
#define KU_DIGITAL_SIGNATURE 0x0080u
#define KU_NON_REPUDIATION 0x0040u
#define KU_KEY_ENCIPHERMENT 0x0020u
#define KU_DATA_ENCIPHERMENT 0x0010u
#define KU_KEY_AGREEMENT 0x0008u
#define KU_KEY_CERT_SIGN 0x0004u
#define KU_CRL_SIGN 0x0002u
#define KU_ENCIPHER_ONLY 0x0001u
#define KU_DECIPHER_ONLY 0x8000u

/* Extended key usage bits. */
#define XKU_SSL_SERVER 0x1u
#define XKU_SSL_CLIENT 0x2u
#define XKU_SMIME 0x4u
#define XKU_CODE_SIGN 0x8u
#define XKU_SGC 0x10u
#define XKU_OCSP_SIGN 0x20u
#define XKU_TIMESTAMP 0x40u
#define XKU_DVCS 0x80u
#define XKU_ANYEKU 0x100u

/* Netscape certificate type bits. */
#define NS_SSL_CLIENT 0x80u
#define NS_SSL_SERVER 0x40u
#define NS_SMIME 0x20u
#define NS_OBJSIGN 0x10u
#define NS_SSL_CA 0x04u
#define NS_SMIME_CA 0x02u
#define NS_OBJSIGN_CA 0x01u

/* Fills the cache of x once (later calls read it without locking): 1 when
 * the extensions are usable, 0 when invalid (error 34/158) or on failure. */
TSRN_EXPORT int tsrn_x509v3_cache_extensions(X509 *x);
/* 0 not a CA, 1 by basic constraints, 3 self-signed version 1, 4 key usage
 * with keyCertSign and no basic constraints, 5 Netscape CA type. */
TSRN_EXPORT int X509_ca_status(X509 *x);
TSRN_EXPORT uint32_t X509_ext_flag_bits(X509 *x);
/* All 32 bits when the extension is absent; 0 when the cache fails. */
TSRN_EXPORT uint32_t X509_key_usage_bits(X509 *x);
TSRN_EXPORT uint32_t X509_ext_key_usage_bits(X509 *x);
/* The cached values (each filled first); NULL or -1 when absent. */
TSRN_EXPORT const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *x);
TSRN_EXPORT const AUTHORITY_KEYID *X509_get0_authority_key(X509 *x);
TSRN_EXPORT long X509_get_pathlen(X509 *x);
TSRN_EXPORT long X509_get_proxy_pathlen(X509 *x);

/* Verification codes: 0, 30 (key id mismatch) or 31 (issuer or serial
 * mismatch). */
TSRN_EXPORT int X509_check_authority_key_id(X509 *issuer, const AUTHORITY_KEYID *akid);
/* 0 when issuer may have issued subject, else a verification code. */
TSRN_EXPORT int x509_issuer_plausible(X509 *issuer, X509 *subject);
/* 0, 32 (no keyCertSign) or 39 (no digitalSignature for a proxy). */
TSRN_EXPORT int x509_issuer_may_sign(X509 *issuer, X509 *subject);
/* 0, 24 (no key), 76 (unknown signature algorithm) or 77 (mismatch). */
TSRN_EXPORT int sig_alg_matches_key(const EVP_PKEY *issuer_key, const X509 *subject);

/* ---- Purposes ---- */
#define X509_PURPOSE_SSL_CLIENT 1
#define X509_PURPOSE_SSL_SERVER 2
#define X509_PURPOSE_NS_SSL_SERVER 3
#define X509_PURPOSE_SMIME_SIGN 4
#define X509_PURPOSE_SMIME_ENCRYPT 5
#define X509_PURPOSE_CRL_SIGN 6
#define X509_PURPOSE_ANY 7
#define X509_PURPOSE_OCSP_HELPER 8
#define X509_PURPOSE_TIMESTAMP_SIGN 9
#define X509_PURPOSE_CODE_SIGN 10
#define X509_PURPOSE_MIN 1
#define X509_PURPOSE_MAX 10

typedef struct x509_purpose_def_st X509_PURPOSE_DEF;
struct x509_purpose_def_st {
    int32_t purpose;
    int32_t trust;
    uint32_t flags;
    int (*check_purpose)(const X509_PURPOSE_DEF *row, const X509 *x, int ca);
    const char *name;
    const char *sname;
    void *usr_data;
};

/* 1 (or another positive value) suitable, 0 not, -1 cache failure or an
 * unknown id; id -1 only fills the cache. ca non-zero judges x as a CA. */
TSRN_EXPORT int X509_purpose_check(X509 *x, int id, int ca);
#define X509_check_purpose X509_purpose_check
TSRN_EXPORT int X509_PURPOSE_get_count(void);
TSRN_EXPORT const X509_PURPOSE_DEF *X509_PURPOSE_by_index(int idx);
TSRN_EXPORT int X509_PURPOSE_index_of_id(int id);
TSRN_EXPORT int X509_PURPOSE_get_by_sname(const char *sname);
TSRN_EXPORT int X509_PURPOSE_trust_of(const X509_PURPOSE_DEF *row);
TSRN_EXPORT int X509_PURPOSE_get_id(const X509_PURPOSE_DEF *row);
TSRN_EXPORT const char *X509_PURPOSE_get0_name(const X509_PURPOSE_DEF *row);
TSRN_EXPORT const char *X509_PURPOSE_get0_sname(const X509_PURPOSE_DEF *row);
/* Adds a purpose with an id above the built-in ones, or replaces an added
 * one of the same id; the texts are copied. 1 or 0. */
TSRN_EXPORT int X509_PURPOSE_add(int id, int trust, int flags,
                                 int (*check)(const X509_PURPOSE_DEF *, const X509 *, int),
                                 const char *name, const char *sname, void *arg);
/* Forgets every added purpose. */
TSRN_EXPORT void X509_PURPOSE_cleanup(void);

/* ---- Trust settings ---- */
#define X509_TRUST_DEFAULT 0
#define X509_TRUST_COMPAT 1
#define X509_TRUST_SSL_CLIENT 2
#define X509_TRUST_SSL_SERVER 3
#define X509_TRUST_EMAIL 4
#define X509_TRUST_OBJECT_SIGN 5
#define X509_TRUST_OCSP_SIGN 6
#define X509_TRUST_OCSP_REQUEST 7
#define X509_TRUST_TSA 8
#define X509_TRUST_MIN 1
#define X509_TRUST_MAX 8

/* Outcomes. */
#define X509_TRUST_TRUSTED 1
#define X509_TRUST_REJECTED 2
#define X509_TRUST_UNTRUSTED 3

/* Check flags. */
#define X509_TRUST_NO_SS_COMPAT 0x4
#define X509_TRUST_DO_SS_COMPAT 0x8
#define X509_TRUST_OK_ANY_EKU 0x10

typedef struct x509_trust_st X509_TRUST;
struct x509_trust_st {
    int32_t trust;
    uint32_t flags;
    int (*check_trust)(const X509_TRUST *row, X509 *x, int flags);
    const char *name;
    int32_t arg1; /* the purpose NID the row checks */
    void *arg2;
};

TSRN_EXPORT int X509_check_trust(X509 *x, int id, int flags);
/* The decision for one purpose OID from the certificate's local trust
 * settings. */
TSRN_EXPORT int x509_obj_trust(int nid, X509 *x, int flags);
TSRN_EXPORT int X509_TRUST_get_count(void);
TSRN_EXPORT const X509_TRUST *X509_TRUST_get0(int idx);
TSRN_EXPORT int X509_TRUST_get_by_id(int id);
TSRN_EXPORT const char *X509_TRUST_get0_name(const X509_TRUST *row);
TSRN_EXPORT int X509_TRUST_get_trust(const X509_TRUST *row);
/* Adds a row with an id above the built-in ones, or replaces an added
 * one; the name is copied. 1 or 0. */
TSRN_EXPORT int X509_TRUST_add(int id, int flags, int (*check)(const X509_TRUST *, X509 *, int),
                               const char *name, int arg1, void *arg2);
TSRN_EXPORT void X509_TRUST_cleanup(void);
/* The check for ids found in no row; returns the one it replaces. */
TSRN_EXPORT int (*X509_TRUST_set_default(int (*check)(int, X509 *, int)))(int, X509 *, int);

#ifdef __cplusplus
}
#endif
#endif
