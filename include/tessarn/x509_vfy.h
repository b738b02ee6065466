/* The certificate store, its lookup methods, verification parameters and
 * certificate verification. A store holds trusted certificates and CRLs
 * indexed by name (a certificate by its subject, a CRL by its issuer);
 * lookup methods load more on demand from hashed directories, bundle files
 * and store URIs. A store context holds one verification run. */
#ifndef TESSARN_X509_VFY_H
#define TESSARN_X509_VFY_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/evp.h>
#include <tessarn/libctx.h>
#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_store_st X509_STORE;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct x509_object_st X509_OBJECT;
typedef struct x509_lookup_st X509_LOOKUP;
typedef struct x509_lookup_method_st X509_LOOKUP_METHOD;
typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;
typedef struct X509_POLICY_TREE_st X509_POLICY_TREE;
struct ssl_dane_st;

TSRN_DEFINE_STACK_OF(X509_CRL)
TSRN_DEFINE_STACK_OF(X509_OBJECT)
TSRN_DEFINE_STACK_OF(X509_LOOKUP)

/* Verification result codes (the texts: X509_verify_error_text). */
#define X509_V_OK 0
#define X509_V_ERR_UNSPECIFIED 1
#define X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT 2
#define X509_V_ERR_UNABLE_TO_GET_CRL 3
#define X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE 4
#define X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE 5
#define X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY 6
#define X509_V_ERR_CERT_SIGNATURE_FAILURE 7
#define X509_V_ERR_CRL_SIGNATURE_FAILURE 8
#define X509_V_ERR_CERT_NOT_YET_VALID 9
#define X509_V_ERR_CERT_HAS_EXPIRED 10
#define X509_V_ERR_CRL_NOT_YET_VALID 11
#define X509_V_ERR_CRL_HAS_EXPIRED 12
#define X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD 13
#define X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD 14
#define X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD 15
#define X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD 16
#define X509_V_ERR_OUT_OF_MEM 17
#define X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT 18
#define X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN 19
#define X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY 20
#define X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE 21
#define X509_V_ERR_CERT_CHAIN_TOO_LONG 22
#define X509_V_ERR_CERT_REVOKED 23
#define X509_V_ERR_NO_ISSUER_PUBLIC_KEY 24
#define X509_V_ERR_PATH_LENGTH_EXCEEDED 25
#define X509_V_ERR_INVALID_PURPOSE 26
#define X509_V_ERR_CERT_UNTRUSTED 27
#define X509_V_ERR_CERT_REJECTED 28
#define X509_V_ERR_SUBJECT_ISSUER_MISMATCH 29
#define X509_V_ERR_AKID_SKID_MISMATCH 30
#define X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH 31
#define X509_V_ERR_KEYUSAGE_NO_CERTSIGN 32
#define X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER 33
#define X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION 34
#define X509_V_ERR_KEYUSAGE_NO_CRL_SIGN 35
#define X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION 36
#define X509_V_ERR_INVALID_NON_CA 37
#define X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED 38
#define X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE 39
#define X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED 40
#define X509_V_ERR_INVALID_EXTENSION 41
#define X509_V_ERR_INVALID_POLICY_EXTENSION 42
#define X509_V_ERR_NO_EXPLICIT_POLICY 43
#define X509_V_ERR_DIFFERENT_CRL_SCOPE 44
#define X509_V_ERR_UNSUPPORTED_EXTENSION_FEATURE 45
#define X509_V_ERR_UNNESTED_RESOURCE 46
#define X509_V_ERR_PERMITTED_VIOLATION 47
#define X509_V_ERR_EXCLUDED_VIOLATION 48
#define X509_V_ERR_SUBTREE_MINMAX 49
#define X509_V_ERR_APPLICATION_VERIFICATION 50
#define X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE 51
#define X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX 52
#define X509_V_ERR_UNSUPPORTED_NAME_SYNTAX 53
#define X509_V_ERR_CRL_PATH_VALIDATION_ERROR 54
#define X509_V_ERR_PATH_LOOP 55
#define X509_V_ERR_SUITE_B_INVALID_VERSION 56
#define X509_V_ERR_SUITE_B_INVALID_ALGORITHM 57
#define X509_V_ERR_SUITE_B_INVALID_CURVE 58
#define X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM 59
#define X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED 60
#define X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256 61
#define X509_V_ERR_HOSTNAME_MISMATCH 62
#define X509_V_ERR_EMAIL_MISMATCH 63
#define X509_V_ERR_IP_ADDRESS_MISMATCH 64
#define X509_V_ERR_DANE_NO_MATCH 65
#define X509_V_ERR_EE_KEY_TOO_SMALL 66
#define X509_V_ERR_CA_KEY_TOO_SMALL 67
#define X509_V_ERR_CA_MD_TOO_WEAK 68
#define X509_V_ERR_INVALID_CALL 69
#define X509_V_ERR_STORE_LOOKUP 70
#define X509_V_ERR_NO_VALID_SCTS 71
#define X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION 72
#define X509_V_ERR_OCSP_VERIFY_NEEDED 73
#define X509_V_ERR_OCSP_VERIFY_FAILED 74
#define X509_V_ERR_OCSP_CERT_UNKNOWN 75
#define X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM 76
#define X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH 77
#define X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY 78
#define X509_V_ERR_INVALID_CA 79
#define X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA 80
#define X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN 81
#define X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA 82
#define X509_V_ERR_ISSUER_NAME_EMPTY 83
#define X509_V_ERR_SUBJECT_NAME_EMPTY 84
#define X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER 85
#define X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER 86
#define X509_V_ERR_EMPTY_SUBJECT_ALT_NAME 87
#define X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL 88
#define X509_V_ERR_CA_BCONS_NOT_CRITICAL 89
#define X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL 90
#define X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL 91
#define X509_V_ERR_CA_CERT_MISSING_KEY_USAGE 92
#define X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3 93
#define X509_V_ERR_EC_KEY_EXPLICIT_PARAMS 94
#define X509_V_ERR_RPK_UNTRUSTED 95
#define X509_V_ERR_OCSP_RESP_INVALID 96
#define X509_V_ERR_OCSP_SIGNATURE_FAILURE 97
#define X509_V_ERR_OCSP_NOT_YET_VALID 98
#define X509_V_ERR_OCSP_HAS_EXPIRED 99
#define X509_V_ERR_OCSP_NO_RESPONSE 100
#define X509_V_ERR_EMPTY_AUTHORITY_KEY_IDENTIFIER 102
#define X509_V_ERR_AKID_ISSUER_SERIAL_NOT_PAIRED 103
#define X509_V_ERR_DUPLICATE_EXTENSION 104

/* ---- Objects ----
 * A certificate or CRL with its type; the wrapper holds one reference. */
#define X509_LU_NONE 0
#define X509_LU_X509 1
#define X509_LU_CRL 2

TSRN_EXPORT X509_OBJECT *X509_OBJECT_new(void);
TSRN_EXPORT void X509_OBJECT_free(X509_OBJECT *a);
TSRN_EXPORT int X509_OBJECT_get_type(const X509_OBJECT *a);
TSRN_EXPORT X509 *X509_OBJECT_get0_X509(const X509_OBJECT *a);
TSRN_EXPORT X509_CRL *X509_OBJECT_get0_X509_CRL(const X509_OBJECT *a);
/* Frees what the wrapper held and stores obj with a new reference. */
TSRN_EXPORT int X509_OBJECT_set1_X509(X509_OBJECT *a, X509 *obj);
TSRN_EXPORT int X509_OBJECT_set1_X509_CRL(X509_OBJECT *a, X509_CRL *obj);
/* In a stack sorted by type and name: the first object of that type and
 * name, or one that is also identical (X509_cmp / X509_CRL_match 0). */
TSRN_EXPORT X509_OBJECT *X509_OBJECT_retrieve_by_subject(STACK_OF(X509_OBJECT) *h, int type,
                                                         const X509_NAME *name);
TSRN_EXPORT X509_OBJECT *X509_OBJECT_retrieve_match(STACK_OF(X509_OBJECT) *h, X509_OBJECT *x);

/* ---- Lookup methods ----
 * Control commands and the file types passed with them. */
#define X509_L_FILE_LOAD 1
#define X509_L_ADD_DIR 2
#define X509_L_ADD_STORE 3
#define X509_L_LOAD_STORE 4

#define X509_FILETYPE_PEM 1
#define X509_FILETYPE_ASN1 2
#define X509_FILETYPE_DEFAULT 3

typedef int (*X509_LOOKUP_ctrl_fn)(X509_LOOKUP *ctx, int cmd, const char *argc, long argl,
                                   char **ret);
typedef int (*X509_LOOKUP_ctrl_ex_fn)(X509_LOOKUP *ctx, int cmd, const char *argc, long argl,
                                      char **ret, TSRN_LIB_CTX *libctx, const char *propq);
typedef int (*X509_LOOKUP_get_by_subject_fn)(X509_LOOKUP *ctx, int type, const X509_NAME *name,
                                             X509_OBJECT *ret);
typedef int (*X509_LOOKUP_get_by_subject_ex_fn)(X509_LOOKUP *ctx, int type,
                                                const X509_NAME *name, X509_OBJECT *ret,
                                                TSRN_LIB_CTX *libctx, const char *propq);
typedef int (*X509_LOOKUP_get_by_issuer_serial_fn)(X509_LOOKUP *ctx, int type,
                                                   const X509_NAME *name,
                                                   const ASN1_INTEGER *serial,
                                                   X509_OBJECT *ret);
typedef int (*X509_LOOKUP_get_by_fingerprint_fn)(X509_LOOKUP *ctx, int type,
                                                 const unsigned char *bytes, int len,
                                                 X509_OBJECT *ret);
typedef int (*X509_LOOKUP_get_by_alias_fn)(X509_LOOKUP *ctx, int type, const char *str,
                                           int len, X509_OBJECT *ret);

/* One constant table per method; slots a method lacks are NULL. */
struct x509_lookup_method_st {
    const char *name;
    int (*new_item)(X509_LOOKUP *ctx);
    void (*free)(X509_LOOKUP *ctx);
    int (*init)(X509_LOOKUP *ctx);
    int (*shutdown)(X509_LOOKUP *ctx);
    X509_LOOKUP_ctrl_fn ctrl;
    X509_LOOKUP_get_by_subject_fn get_by_subject;
    X509_LOOKUP_get_by_issuer_serial_fn get_by_issuer_serial;
    X509_LOOKUP_get_by_fingerprint_fn get_by_fingerprint;
    X509_LOOKUP_get_by_alias_fn get_by_alias;
    X509_LOOKUP_get_by_subject_ex_fn get_by_subject_ex;
    X509_LOOKUP_ctrl_ex_fn ctrl_ex;
};

/* Hashed directories ("hash.N" certificates, "hash.rN" CRLs), bundle
 * files, and URIs opened through the store front end. */
TSRN_EXPORT const X509_LOOKUP_METHOD *X509_LOOKUP_hash_dir(void);
TSRN_EXPORT const X509_LOOKUP_METHOD *X509_LOOKUP_file(void);
TSRN_EXPORT const X509_LOOKUP_METHOD *X509_LOOKUP_store(void);

/* -1 without a method; else the method's control (1 when it has none). */
TSRN_EXPORT int X509_LOOKUP_ctrl(X509_LOOKUP *ctx, int cmd, const char *argc, long argl,
                                 char **ret);
TSRN_EXPORT int X509_LOOKUP_ctrl_ex(X509_LOOKUP *ctx, int cmd, const char *argc, long argl,
                                    char **ret, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int X509_LOOKUP_set_method_data(X509_LOOKUP *ctx, void *data);
TSRN_EXPORT void *X509_LOOKUP_get_method_data(const X509_LOOKUP *ctx);
TSRN_EXPORT X509_STORE *X509_LOOKUP_get_store(const X509_LOOKUP *ctx);

/* Directory lists are separated by ";" (":" is accepted too). */
#define X509_LOOKUP_add_dir(x, name, type) X509_LOOKUP_ctrl((x), X509_L_ADD_DIR, (name), (long)(type), NULL)
#define X509_LOOKUP_load_file(x, name, type) X509_LOOKUP_ctrl((x), X509_L_FILE_LOAD, (name), (long)(type), NULL)
#define X509_LOOKUP_add_store(x, uri) X509_LOOKUP_ctrl((x), X509_L_ADD_STORE, (uri), 0, NULL)
#define X509_LOOKUP_load_store(x, uri) X509_LOOKUP_ctrl((x), X509_L_LOAD_STORE, (uri), 0, NULL)

/* The file loaders add what they read to the lookup's store and return the
 * number of objects added, or 0 on failure. */
TSRN_EXPORT int X509_load_cert_file_ex(X509_LOOKUP *ctx, const char *file, int type,
                                       TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int X509_load_cert_file(X509_LOOKUP *ctx, const char *file, int type);
TSRN_EXPORT int X509_load_crl_file(X509_LOOKUP *ctx, const char *file, int type);
TSRN_EXPORT int X509_load_cert_crl_file_ex(X509_LOOKUP *ctx, const char *file, int type,
                                           TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int X509_load_cert_crl_file(X509_LOOKUP *ctx, const char *file, int type);

/* ---- The store ---- */
TSRN_EXPORT X509_STORE *X509_STORE_new(void);
TSRN_EXPORT void X509_STORE_free(X509_STORE *store);
TSRN_EXPORT int X509_STORE_up_ref(X509_STORE *store);
TSRN_EXPORT int X509_STORE_lock(X509_STORE *store);
TSRN_EXPORT int X509_STORE_unlock(X509_STORE *store);
/* 1 also when an identical object is already held (nothing is added). */
TSRN_EXPORT int X509_STORE_add_cert(X509_STORE *store, X509 *x);
TSRN_EXPORT int X509_STORE_add_crl(X509_STORE *store, X509_CRL *x);
/* The store's lookup of that method, made and registered on first use. */
TSRN_EXPORT X509_LOOKUP *X509_STORE_add_lookup(X509_STORE *store, const X509_LOOKUP_METHOD *m);
TSRN_EXPORT X509_VERIFY_PARAM *X509_STORE_get0_param(const X509_STORE *store);
TSRN_EXPORT int X509_STORE_set1_param(X509_STORE *store, const X509_VERIFY_PARAM *pm);
TSRN_EXPORT int X509_STORE_set_flags(X509_STORE *store, unsigned long flags);
TSRN_EXPORT int X509_STORE_set_depth(X509_STORE *store, int depth);
TSRN_EXPORT int X509_STORE_set_purpose(X509_STORE *store, int purpose);
TSRN_EXPORT int X509_STORE_set_trust(X509_STORE *store, int trust);
TSRN_EXPORT int X509_STORE_set_ex_data(X509_STORE *store, int idx, void *data);
TSRN_EXPORT void *X509_STORE_get_ex_data(const X509_STORE *store, int idx);

/* Loading into the store through its lookups: a PEM bundle file, a
 * directory list, a store URI; 1 on success. The _default forms use the
 * default bundle file and directory (SSL_CERT_FILE and SSL_CERT_DIR
 * override them) and the default store. */
TSRN_EXPORT int X509_STORE_load_file_ex(X509_STORE *store, const char *file,
                                        TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int X509_STORE_load_file(X509_STORE *store, const char *file);
TSRN_EXPORT int X509_STORE_load_path(X509_STORE *store, const char *path);
TSRN_EXPORT int X509_STORE_load_store_ex(X509_STORE *store, const char *uri,
                                         TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int X509_STORE_load_store(X509_STORE *store, const char *uri);
TSRN_EXPORT int X509_STORE_set_default_paths_ex(X509_STORE *store, TSRN_LIB_CTX *libctx,
                                                const char *propq);
TSRN_EXPORT int X509_STORE_set_default_paths(X509_STORE *store);

/* ---- Store contexts: one verification run ---- */
/* The replaceable steps of a run; a store's own steps are copied by init.
 * Steps return 1 to go on, 0 when the callback refused a reported problem
 * and a negative value for an internal error. */
typedef int (*X509_STORE_CTX_verify_cb)(int ok, X509_STORE_CTX *ctx);
typedef int (*X509_STORE_CTX_verify_fn)(X509_STORE_CTX *ctx);
/* 1 found (*issuer gets a new reference), 0 none, negative on error. */
typedef int (*X509_STORE_CTX_get_issuer_fn)(X509 **issuer, X509_STORE_CTX *ctx, X509 *x);
/* 1 when issuer plausibly issued x. */
typedef int (*X509_STORE_CTX_issued_by_fn)(X509_STORE_CTX *ctx, X509 *x, X509 *issuer);
typedef int (*X509_STORE_CTX_revocation_fn)(X509_STORE_CTX *ctx);
typedef int (*X509_STORE_CTX_fetch_crl_fn)(X509_STORE_CTX *ctx, X509_CRL **crl, X509 *x);
typedef int (*X509_STORE_CTX_validate_crl_fn)(X509_STORE_CTX *ctx, X509_CRL *crl);
typedef int (*X509_STORE_CTX_crl_entry_fn)(X509_STORE_CTX *ctx, X509_CRL *crl, X509 *x);
typedef int (*X509_STORE_CTX_policy_fn)(X509_STORE_CTX *ctx);
typedef STACK_OF(X509) *(*X509_STORE_CTX_lookup_certs_fn)(X509_STORE_CTX *ctx,
                                                          const X509_NAME *name);
typedef STACK_OF(X509_CRL) *(*X509_STORE_CTX_lookup_crls_fn)(const X509_STORE_CTX *ctx,
                                                             const X509_NAME *name);
typedef int (*X509_STORE_CTX_cleanup_fn)(X509_STORE_CTX *ctx);

/* A zeroed context; the _ex form remembers the library context and a copy
 * of the property query used for fetches. NULL on allocation failure. */
TSRN_EXPORT X509_STORE_CTX *X509_STORE_CTX_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT X509_STORE_CTX *X509_STORE_CTX_new(void);
/* Clears, then frees the property query and the context; NULL is ignored. */
TSRN_EXPORT void X509_STORE_CTX_free(X509_STORE_CTX *ctx);
/* Clears the context, binds a store (borrowed; may be NULL), the
 * certificate to verify and untrusted certificates (both borrowed), takes
 * the store's steps and parameters, then the "default" parameter set. 1,
 * or 0 with the context cleared. */
TSRN_EXPORT int X509_STORE_CTX_init(X509_STORE_CTX *ctx, X509_STORE *store, X509 *x509,
                                    STACK_OF(X509) *chain);
/* Init without certificate, then verify a bare public key (borrowed). */
TSRN_EXPORT int X509_STORE_CTX_init_raw_key(X509_STORE_CTX *ctx, X509_STORE *store,
                                            EVP_PKEY *raw_key);
/* Runs the store's cleanup step once, frees the parameters (unless
 * borrowed from a parent run), the policy tree, the chain and the extra
 * data; keeps the library context and property query. */
TSRN_EXPORT void X509_STORE_CTX_clear(X509_STORE_CTX *ctx);
TSRN_EXPORT X509_STORE *X509_STORE_CTX_get0_store(const X509_STORE_CTX *ctx);
TSRN_EXPORT X509 *X509_STORE_CTX_get0_cert(const X509_STORE_CTX *ctx);
TSRN_EXPORT STACK_OF(X509) *X509_STORE_CTX_get0_untrusted(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set0_untrusted(X509_STORE_CTX *ctx, STACK_OF(X509) *sk);
TSRN_EXPORT EVP_PKEY *X509_STORE_CTX_get0_raw_key(const X509_STORE_CTX *ctx);

/* Parameters: set0 frees the current ones and takes ownership. */
TSRN_EXPORT X509_VERIFY_PARAM *X509_STORE_CTX_get0_param(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set0_param(X509_STORE_CTX *ctx, X509_VERIFY_PARAM *param);
/* ORs flags into the parameters' flags; a policy-processing flag (0x100,
 * 0x200, 0x400) also sets X509_V_FLAG_POLICY_EVAL. */
TSRN_EXPORT void X509_STORE_CTX_add_flags(X509_STORE_CTX *ctx, unsigned long flags);
/* ORs flags into the parameters' flags. */
TSRN_EXPORT void X509_STORE_CTX_set_flags(X509_STORE_CTX *ctx, unsigned long flags);
TSRN_EXPORT void X509_STORE_CTX_set_time(X509_STORE_CTX *ctx, unsigned long flags, time_t t);
TSRN_EXPORT void X509_STORE_CTX_set_depth(X509_STORE_CTX *ctx, int depth);
/* Merges the named parameter set in; an unknown name gives 0. */
TSRN_EXPORT int X509_STORE_CTX_set_default(X509_STORE_CTX *ctx, const char *name);
/* Purpose and trust: an unset (0) purpose or trust of the parameters takes
 * the given one; a purpose without trust of its own takes the default
 * purpose's trust. 1, or 0 for an unknown purpose or trust id. */
TSRN_EXPORT int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX *ctx, int default_purpose,
                                               int purpose, int trust);
TSRN_EXPORT int X509_STORE_CTX_choose_purpose(X509_STORE_CTX *ctx, int purpose);
TSRN_EXPORT int X509_STORE_CTX_choose_trust(X509_STORE_CTX *ctx, int trust);
#define X509_STORE_CTX_use_purpose X509_STORE_CTX_choose_purpose
#define X509_STORE_CTX_use_trust X509_STORE_CTX_choose_trust

/* Inputs borrowed for the run: CRLs searched before the store's, one OCSP
 * response per chain position, the TLS library's DANE record. */
TSRN_EXPORT void X509_STORE_CTX_set0_crl_list(X509_STORE_CTX *ctx, STACK_OF(X509_CRL) *crls);
TSRN_EXPORT void X509_STORE_CTX_set_ocsp_resp(X509_STORE_CTX *ctx, TESSARN_STACK *responses);
TSRN_EXPORT void X509_STORE_CTX_set0_dane(X509_STORE_CTX *ctx, struct ssl_dane_st *dane);

/* Steps: NULL restores the default (the callback accepts ok as given). */
TSRN_EXPORT void X509_STORE_CTX_set_verify_cb(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_cb cb);
TSRN_EXPORT X509_STORE_CTX_verify_cb X509_STORE_CTX_get_verify_cb(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set_verify(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_fn fn);
TSRN_EXPORT void X509_STORE_CTX_set_get_issuer(X509_STORE_CTX *ctx,
                                               X509_STORE_CTX_get_issuer_fn fn);

/* 1 verified, 0 rejected (the reason in the error), -1 internal error or
 * misuse (no certificate, or a context verified before: error 69). */
TSRN_EXPORT int X509_verify_cert(X509_STORE_CTX *ctx);

/* The state of the run, readable after verification until the next clear:
 * the chain (leaf first), the error code, its depth and certificate. */
TSRN_EXPORT STACK_OF(X509) *X509_STORE_CTX_get0_chain(const X509_STORE_CTX *ctx);
/* The chain with a new reference on every certificate, or NULL. */
TSRN_EXPORT STACK_OF(X509) *X509_STORE_CTX_dup_chain(const X509_STORE_CTX *ctx);
#define X509_STORE_CTX_get1_chain X509_STORE_CTX_dup_chain
TSRN_EXPORT int X509_STORE_CTX_get_error(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set_error(X509_STORE_CTX *ctx, int err);
TSRN_EXPORT int X509_STORE_CTX_get_error_depth(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set_error_depth(X509_STORE_CTX *ctx, int depth);
TSRN_EXPORT X509 *X509_STORE_CTX_get_current_cert(const X509_STORE_CTX *ctx);
TSRN_EXPORT void X509_STORE_CTX_set_current_cert(X509_STORE_CTX *ctx, X509 *x);
TSRN_EXPORT X509 *X509_STORE_CTX_get0_current_issuer(const X509_STORE_CTX *ctx);
TSRN_EXPORT X509_CRL *X509_STORE_CTX_get0_current_crl(const X509_STORE_CTX *ctx);
/* The number of chain elements, from the leaf, that are not from the
 * trust store. */
TSRN_EXPORT int X509_STORE_CTX_get_num_untrusted(const X509_STORE_CTX *ctx);
TSRN_EXPORT X509_POLICY_TREE *X509_STORE_CTX_get0_policy_tree(const X509_STORE_CTX *ctx);
TSRN_EXPORT int X509_STORE_CTX_get_explicit_policy(const X509_STORE_CTX *ctx);
TSRN_EXPORT X509_STORE_CTX *X509_STORE_CTX_get0_parent_ctx(const X509_STORE_CTX *ctx);

/* Application data, extra-data class CRYPTO_EX_INDEX_X509_STORE_CTX. */
TSRN_EXPORT int X509_STORE_CTX_store_ex_data(X509_STORE_CTX *ctx, int idx, void *data);
#define X509_STORE_CTX_set_ex_data X509_STORE_CTX_store_ex_data
TSRN_EXPORT void *X509_STORE_CTX_get_ex_data(const X509_STORE_CTX *ctx, int idx);

/* Lookups through the context's store. 1 found, 0 not found, -1 error;
 * with ret given, it receives the object with a new reference. */
TSRN_EXPORT int X509_STORE_CTX_get_by_subject(const X509_STORE_CTX *ctx, int type,
                                              const X509_NAME *name, X509_OBJECT *ret);
/* Every certificate (CRL) of that subject (issuer), with new references. */
TSRN_EXPORT STACK_OF(X509) *X509_STORE_CTX_get1_certs(X509_STORE_CTX *ctx, const X509_NAME *name);
TSRN_EXPORT STACK_OF(X509_CRL) *X509_STORE_CTX_get1_crls(const X509_STORE_CTX *ctx,
                                                         const X509_NAME *name);
/* The default trusted-issuer lookup: a store certificate that issued x,
 * preferring one valid at the check time, else the latest to expire. 1
 * with a new reference in *issuer, 0 none, negative on a lookup error. */
TSRN_EXPORT int X509_STORE_CTX_find_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x);

/* Copies missing key parameters (DSA) down the chain from the first key
 * that has them, then into pkey when given. 1 or 0. */
TSRN_EXPORT int X509_get_pubkey_parameters(EVP_PKEY *pkey, STACK_OF(X509) *chain);
/* Sets t (or a new time when NULL) to now plus adj seconds, keeping its
 * UTCTime or GeneralizedTime form; NULL on failure. */
TSRN_EXPORT ASN1_TIME *X509_gmtime_adj(ASN1_TIME *t, long adj);
/* Sets s (or a new time when NULL) to *in_tm (now when in_tm is NULL) plus
 * the days and seconds, with the same form rules as X509_gmtime_adj. */
TSRN_EXPORT ASN1_TIME *X509_time_adj_ex(ASN1_TIME *s, int offset_day, long offset_sec,
                                        time_t *in_tm);

/* ---- Verification parameters ---- */
#define X509_V_FLAG_USE_CHECK_TIME 0x2
#define X509_V_FLAG_CRL_CHECK 0x4
#define X509_V_FLAG_CRL_CHECK_ALL 0x8
#define X509_V_FLAG_IGNORE_CRITICAL 0x10
#define X509_V_FLAG_X509_STRICT 0x20
#define X509_V_FLAG_ALLOW_PROXY_CERTS 0x40
#define X509_V_FLAG_POLICY_CHECK 0x80
#define X509_V_FLAG_EXPLICIT_POLICY 0x100
#define X509_V_FLAG_INHIBIT_ANY 0x200
#define X509_V_FLAG_INHIBIT_MAP 0x400
#define X509_V_FLAG_NOTIFY_POLICY 0x800
#define X509_V_FLAG_EXTENDED_CRL_SUPPORT 0x1000
#define X509_V_FLAG_USE_DELTAS 0x2000
#define X509_V_FLAG_CHECK_SS_SIGNATURE 0x4000
#define X509_V_FLAG_TRUSTED_FIRST 0x8000
#define X509_V_FLAG_SUITEB_128_LOS_ONLY 0x10000
#define X509_V_FLAG_SUITEB_192_LOS 0x20000
#define X509_V_FLAG_SUITEB_128_LOS 0x30000
#define X509_V_FLAG_PARTIAL_CHAIN 0x80000
#define X509_V_FLAG_NO_ALT_CHAINS 0x100000
#define X509_V_FLAG_NO_CHECK_TIME 0x200000
#define X509_V_FLAG_POLICY_MASK 0x780
/* The same bits under the names the verification code uses. */
#define X509_V_FLAG_FIXED_TIME 0x2
#define X509_V_FLAG_CRL_LEAF 0x4
#define X509_V_FLAG_CRL_ALL 0x8
#define X509_V_FLAG_ALLOW_UNKNOWN_CRITICAL 0x10
#define X509_V_FLAG_STRICT 0x20
#define X509_V_FLAG_PROXY_OK 0x40
#define X509_V_FLAG_POLICY_EVAL 0x80
#define X509_V_FLAG_POLICY_REPORT 0x800
#define X509_V_FLAG_CRL_EXTENDED 0x1000
#define X509_V_FLAG_CRL_DELTAS 0x2000
#define X509_V_FLAG_SELF_SIG_CHECK 0x4000
#define X509_V_FLAG_STORE_FIRST 0x8000
#define X509_V_FLAG_PARTIAL_TRUST 0x80000
#define X509_V_FLAG_SINGLE_CHAIN 0x100000
#define X509_V_FLAG_IGNORE_TIME 0x200000
#define X509_V_FLAG_OCSP_RESP_CHECK 0x400000
#define X509_V_FLAG_OCSP_RESP_CHECK_CHAIN 0x800000

/* Inheritance bits. */
#define X509_VP_FLAG_DEFAULT 0x1
#define X509_VP_FLAG_OVERWRITE 0x2
#define X509_VP_FLAG_RESET_FLAGS 0x4
#define X509_VP_FLAG_LOCKED 0x8
#define X509_VP_FLAG_ONCE 0x10

TSRN_EXPORT X509_VERIFY_PARAM *X509_VERIFY_PARAM_new(void);
TSRN_EXPORT void X509_VERIFY_PARAM_free(X509_VERIFY_PARAM *param);
/* Takes the fields of from that the inheritance bits of both allow; 1, or
 * 0 when a copy fails (to is then partly updated). */
TSRN_EXPORT int X509_VERIFY_PARAM_inherit(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from);
/* As inherit with the default bit added for the call. */
TSRN_EXPORT int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from);
TSRN_EXPORT int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM *param, const char *name);
TSRN_EXPORT const char *X509_VERIFY_PARAM_get0_name(const X509_VERIFY_PARAM *param);
TSRN_EXPORT int X509_VERIFY_PARAM_set_flags(X509_VERIFY_PARAM *param, unsigned long flags);
TSRN_EXPORT int X509_VERIFY_PARAM_clear_flags(X509_VERIFY_PARAM *param, unsigned long flags);
TSRN_EXPORT unsigned long X509_VERIFY_PARAM_get_flags(const X509_VERIFY_PARAM *param);
TSRN_EXPORT int X509_VERIFY_PARAM_set_inh_flags(X509_VERIFY_PARAM *param, uint32_t flags);
TSRN_EXPORT uint32_t X509_VERIFY_PARAM_get_inh_flags(const X509_VERIFY_PARAM *param);
TSRN_EXPORT int X509_VERIFY_PARAM_set_purpose(X509_VERIFY_PARAM *param, int purpose);
TSRN_EXPORT int X509_VERIFY_PARAM_get_purpose(const X509_VERIFY_PARAM *param);
TSRN_EXPORT int X509_VERIFY_PARAM_set_trust(X509_VERIFY_PARAM *param, int trust);
TSRN_EXPORT int X509_VERIFY_PARAM_get_trust(const X509_VERIFY_PARAM *param);
TSRN_EXPORT void X509_VERIFY_PARAM_set_depth(X509_VERIFY_PARAM *param, int depth);
TSRN_EXPORT int X509_VERIFY_PARAM_get_depth(const X509_VERIFY_PARAM *param);
TSRN_EXPORT void X509_VERIFY_PARAM_set_auth_level(X509_VERIFY_PARAM *param, int auth_level);
TSRN_EXPORT int X509_VERIFY_PARAM_get_auth_level(const X509_VERIFY_PARAM *param);
/* Sets the check time and the flag that makes it apply. */
TSRN_EXPORT void X509_VERIFY_PARAM_set_time(X509_VERIFY_PARAM *param, time_t t);
TSRN_EXPORT time_t X509_VERIFY_PARAM_get_time(const X509_VERIFY_PARAM *param);
/* Replaces the host list with name (NULL empties it); a length of 0 means
 * strlen. The name is checked by the host validator, by default the
 * strict built-in one. 1 or 0. */
TSRN_EXPORT int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM *param, const char *name,
                                            size_t namelen);
/* Adds name to the host list, keeping the names already there; checked and
 * measured as for set1_host (one trailing NUL is dropped, an inner NUL is
 * refused). 1 or 0; a refused name leaves the list as it was. */
TSRN_EXPORT int X509_VERIFY_PARAM_append_host(X509_VERIFY_PARAM *param, const char *name,
                                              size_t namelen);
/* set1_host under the name of the pair: clears the list, then appends. */
TSRN_EXPORT int X509_VERIFY_PARAM_replace_host(X509_VERIFY_PARAM *param, const char *name,
                                               size_t namelen);
/* The older name of X509_VERIFY_PARAM_append_host. */
TSRN_EXPORT int X509_VERIFY_PARAM_add1_host(X509_VERIFY_PARAM *param, const char *name,
                                            size_t namelen);
TSRN_EXPORT int X509_VERIFY_PARAM_get_host_count(const X509_VERIFY_PARAM *param);
/* The idx-th host name (NUL-terminated, borrowed), or NULL. */
TSRN_EXPORT const char *X509_VERIFY_PARAM_get0_host(const X509_VERIFY_PARAM *param, int idx);
typedef int (*X509_VERIFY_PARAM_host_validator)(const char *name, size_t len);
TSRN_EXPORT void X509_VERIFY_PARAM_set_host_validator(X509_VERIFY_PARAM *param,
                                                      X509_VERIFY_PARAM_host_validator fn);
/* The built-in host-name check: mode 0 also accepts bytes of 0x80 and
 * above, mode 1 any ASCII byte, mode 2 only letters, digits, "-" and "_".
 * 1 when the name is valid. */
TSRN_EXPORT int tsrn_x509_host_name_valid(const char *name, size_t len, int mode);
TSRN_EXPORT void X509_VERIFY_PARAM_set_hostflags(X509_VERIFY_PARAM *param, unsigned int flags);
TSRN_EXPORT unsigned int X509_VERIFY_PARAM_get_hostflags(const X509_VERIFY_PARAM *param);
/* An e-mail address or an IP address (4 or 16 raw bytes) to match. */
TSRN_EXPORT int X509_VERIFY_PARAM_set1_email(X509_VERIFY_PARAM *param, const char *email,
                                             size_t emaillen);
TSRN_EXPORT int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM *param, const unsigned char *ip,
                                          size_t iplen);
/* The acceptable policies: copies of the objects (NULL clears); sets the
 * policy-check flag. */
TSRN_EXPORT int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM *param,
                                                TESSARN_STACK *policies);
TSRN_EXPORT const char *X509_VERIFY_PARAM_get0_peername(const X509_VERIFY_PARAM *param);
TSRN_EXPORT void X509_VERIFY_PARAM_move_peername(X509_VERIFY_PARAM *to, X509_VERIFY_PARAM *from);

/* Named sets: "code_sign", "default", "pkcs7", "smime_encrypt",
 * "smime_sign", "ssl_client", "ssl_server", and those added. An added set
 * is searched before the built-in ones and replaces an added set of the
 * same name; the table owns it afterwards. */
TSRN_EXPORT const X509_VERIFY_PARAM *X509_VERIFY_PARAM_lookup(const char *name);
TSRN_EXPORT int X509_VERIFY_PARAM_add0_table(X509_VERIFY_PARAM *param);
TSRN_EXPORT int X509_VERIFY_PARAM_get_count(void);
TSRN_EXPORT const X509_VERIFY_PARAM *X509_VERIFY_PARAM_get0(int id);
TSRN_EXPORT void X509_VERIFY_PARAM_table_cleanup(void);

#ifdef __cplusplus
}
#endif
#endif
