/*
 * The store: reads keys, certificates, revocation lists and names from a
 * location named by a URI, through loaders that providers offer for URI
 * schemes (operation TSRN_OP_STORE).
 */
#ifndef TESSARN_STORE_H
#define TESSARN_STORE_H

#include <stddef.h>
#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/core.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/passphrase.h>
#include <tessarn/self_test.h>
#include <tessarn/storeerr.h>
#include <tessarn/types.h>
#include <tessarn/ui.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_crl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One open store location: TSRN_STORE_open_ex or TSRN_STORE_open returns it, load, eof, error and
   find work on it, and TSRN_STORE_close ends it. The struct is only declared here, so callers hold
   pointers and cannot depend on its layout. */
typedef struct tsrn_store_ctx_st TSRN_STORE_CTX;
/* One result. Its type code decides which get0 getter applies, so read TSRN_STORE_INFO_get_type
   before choosing one. */
typedef struct tsrn_store_info_st TSRN_STORE_INFO;
/* One search criterion. It borrows what it was built from, so the name, serial, fingerprint bytes
   or alias must stay alive and unchanged until the search is freed. */
typedef struct tsrn_store_search_st TSRN_STORE_SEARCH;
typedef struct tsrn_store_loader_st TSRN_STORE_LOADER;
/* The provider functions below pass their per-location state as void *, so this type does not
   appear in their signatures. */
typedef struct tsrn_store_loader_ctx_st TSRN_STORE_LOADER_CTX;

/* Result types. */
#define TSRN_STORE_INFO_NAME 1
#define TSRN_STORE_INFO_PARAMS 2
#define TSRN_STORE_INFO_PUBKEY 3
/* PARAMS, PUBKEY and PKEY results all carry an EVP_PKEY, so the C type cannot tell them apart;
   only this code says which of the three was found. */
#define TSRN_STORE_INFO_PKEY 4
#define TSRN_STORE_INFO_CERT 5
#define TSRN_STORE_INFO_CRL 6
#define TSRN_STORE_INFO_SKEY 7

/* Search types. */
#define TSRN_STORE_SEARCH_BY_NAME 1
/* Needs both parts because a serial number is unique only among the certificates of one issuer. */
#define TSRN_STORE_SEARCH_BY_ISSUER_SERIAL 2
#define TSRN_STORE_SEARCH_BY_KEY_FINGERPRINT 3
#define TSRN_STORE_SEARCH_BY_ALIAS 4

/* Parameters the front end passes to a provider loader. */
#define TSRN_STORE_PARAM_SUBJECT "subject"
/* The key string is "name", not "issuer". Loaders match the string, so one that looks for "issuer"
   would miss this parameter. */
#define TSRN_STORE_PARAM_ISSUER "name"
#define TSRN_STORE_PARAM_SERIAL "serial"
#define TSRN_STORE_PARAM_DIGEST "digest"
#define TSRN_STORE_PARAM_FINGERPRINT "fingerprint"
#define TSRN_STORE_PARAM_ALIAS "alias"
#define TSRN_STORE_PARAM_PROPERTIES "properties"

/* Object description a loader hands to the load callback. */
#define TSRN_STORE_OBJECT_PARAM_TYPE "type"
#define TSRN_STORE_OBJECT_PARAM_DATA_TYPE "data-type"
#define TSRN_STORE_OBJECT_PARAM_DATA "data"
#define TSRN_STORE_OBJECT_PARAM_DATA_STRUCTURE "data-structure"
#define TSRN_STORE_OBJECT_PARAM_INPUT_TYPE "input-type"
/* Names an object the loader keeps, as opposed to "data", which carries the content itself. It is
   the counterpart of objref in the export function. */
#define TSRN_STORE_OBJECT_PARAM_REFERENCE "reference"
#define TSRN_STORE_OBJECT_PARAM_DESC "desc"
/* Object kinds in "type". */
#define TSRN_STORE_OBJECT_UNKNOWN 0
#define TSRN_STORE_OBJECT_NAME 1
/* These kinds are numbered apart from the TSRN_STORE_INFO codes and must be translated, not
   copied: a certificate is 3 here but 5 as a result, where 3 means a public key. One kind also
   stands for keys that the results split into three types. */
#define TSRN_STORE_OBJECT_PKEY 2
#define TSRN_STORE_OBJECT_CERT 3
#define TSRN_STORE_OBJECT_CRL 4
#define TSRN_STORE_OBJECT_SKEY 5

/* Dispatch ids of a loader's functions. */
#define TSRN_FUNC_STORE_OPEN 1
#define TSRN_FUNC_STORE_ATTACH 2
#define TSRN_FUNC_STORE_SETTABLE_CTX_PARAMS 3
#define TSRN_FUNC_STORE_SET_CTX_PARAMS 4
#define TSRN_FUNC_STORE_LOAD 5
#define TSRN_FUNC_STORE_EOF 6
#define TSRN_FUNC_STORE_CLOSE 7
#define TSRN_FUNC_STORE_EXPORT_OBJECT 8
#define TSRN_FUNC_STORE_DELETE 9
/* The ids tie a function pointer to its signature across the provider boundary, so existing
   numbers must stay fixed; this one has the highest number although it belongs with the open
   functions. */
#define TSRN_FUNC_STORE_OPEN_EX 10

typedef void *(TSRN_store_open_fn)(void *provctx, const char *uri);
/* Starts from an input that is already open instead of a URI; the pointer returned serves as
   loaderctx in the calls below, just like that of open. */
typedef void *(TSRN_store_attach_fn)(void *provctx, TSRN_CORE_BIO *in);
/* Takes the provider context, so the accepted parameters can be asked for before any location is
   open. */
typedef const TSRN_PARAM *(TSRN_store_settable_ctx_params_fn)(void *provctx);
typedef int(TSRN_store_set_ctx_params_fn)(void *loaderctx, const TSRN_PARAM params[]);
/* The int carries only the status. The object itself goes to object_cb as a parameter array built
   from the TSRN_STORE_OBJECT_PARAM keys, and pw_cb is there for content that needs a passphrase. */
typedef int(TSRN_store_load_fn)(void *loaderctx, TSRN_CALLBACK *object_cb, void *object_cbarg,
                                TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);
typedef int(TSRN_store_eof_fn)(void *loaderctx);
typedef int(TSRN_store_close_fn)(void *loaderctx);
/* Turns a reference into exported parameters. It needs the loaderctx, so references have to be
   used while that context is still open. */
typedef int(TSRN_store_export_object_fn)(void *loaderctx, const void *objref, size_t objref_sz,
                                         TSRN_CALLBACK *export_cb, void *export_cbarg);
/* Works from the provider context and a URI, so nothing has to be opened first; parameters and the
   passphrase callback come with the call for the same reason. */
typedef int(TSRN_store_delete_fn)(void *provctx, const char *uri, const TSRN_PARAM params[],
                                  TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);
/* Unlike plain open, this gives the loader its parameters and a passphrase callback while it
   opens, for locations that cannot be opened without them. */
typedef void *(TSRN_store_open_ex_fn)(void *provctx, const char *uri, const TSRN_PARAM params[],
                                      TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);

/* Gets the result to deliver (NULL: skip it; the callback then owns it). */
typedef TSRN_STORE_INFO *(*TSRN_STORE_post_process_info_fn)(TSRN_STORE_INFO *info, void *data);

/* ---- Opening, loading, closing ---- */
TSRN_EXPORT TSRN_STORE_CTX *TSRN_STORE_open_ex(const char *uri, TSRN_LIB_CTX *libctx,
                                               const char *propq, const UI_METHOD *ui_method,
                                               void *ui_data, const TSRN_PARAM params[],
                                               TSRN_STORE_post_process_info_fn post_process,
                                               void *post_process_data);
/* The short form has no library context, property query or parameters; use TSRN_STORE_open_ex when
   any of them matters. */
TSRN_EXPORT TSRN_STORE_CTX *TSRN_STORE_open(const char *uri, const UI_METHOD *ui_method,
                                            void *ui_data,
                                            TSRN_STORE_post_process_info_fn post_process,
                                            void *post_process_data);
/* A NULL return does not say why there is no result; ask TSRN_STORE_eof and TSRN_STORE_error to
   tell the end of the data from a failure. */
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_load(TSRN_STORE_CTX *ctx);
TSRN_EXPORT int TSRN_STORE_eof(TSRN_STORE_CTX *ctx);
TSRN_EXPORT int TSRN_STORE_error(TSRN_STORE_CTX *ctx);
TSRN_EXPORT int TSRN_STORE_find(TSRN_STORE_CTX *ctx, const TSRN_STORE_SEARCH *search);
/* Returns a status, unlike the void free functions, because the loader's own close can report
   failure. */
TSRN_EXPORT int TSRN_STORE_close(TSRN_STORE_CTX *ctx);

/* ---- Search criteria (the objects are borrowed) ---- */
TSRN_EXPORT TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_name(X509_NAME *name);
TSRN_EXPORT TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_issuer_serial(X509_NAME *name,
                                                                  const ASN1_INTEGER *serial);
/* The fingerprint is raw bytes with an explicit length, since a digest may contain zero bytes. */
TSRN_EXPORT TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_key_fingerprint(const EVP_MD *digest,
                                                                    const unsigned char *bytes,
                                                                    size_t len);
TSRN_EXPORT TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_alias(const char *alias);
TSRN_EXPORT void TSRN_STORE_SEARCH_free(TSRN_STORE_SEARCH *search);
TSRN_EXPORT int TSRN_STORE_SEARCH_get_type(const TSRN_STORE_SEARCH *search);

/* ---- Results ---- */
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_NAME(char *name);
TSRN_EXPORT int TSRN_STORE_INFO_set0_NAME_description(TSRN_STORE_INFO *info, char *desc);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_PARAMS(EVP_PKEY *params);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_PUBKEY(EVP_PKEY *pubkey);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_PKEY(EVP_PKEY *pkey);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_CERT(X509 *x509);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_CRL(X509_CRL *crl);
TSRN_EXPORT TSRN_STORE_INFO *TSRN_STORE_INFO_new_SKEY(EVP_SKEY *skey);
/* The result's type (TSRN_STORE_INFO_NAME ...), 0 for NULL. */
TSRN_EXPORT int TSRN_STORE_INFO_get_type(const TSRN_STORE_INFO *info);
/* The get0 functions come in one per result type; call the one that matches the type code. */
TSRN_EXPORT const char *TSRN_STORE_INFO_get0_NAME(const TSRN_STORE_INFO *info);
TSRN_EXPORT const char *TSRN_STORE_INFO_get0_NAME_description(const TSRN_STORE_INFO *info);
TSRN_EXPORT EVP_PKEY *TSRN_STORE_INFO_get0_PARAMS(const TSRN_STORE_INFO *info);
TSRN_EXPORT EVP_PKEY *TSRN_STORE_INFO_get0_PUBKEY(const TSRN_STORE_INFO *info);
TSRN_EXPORT EVP_PKEY *TSRN_STORE_INFO_get0_PKEY(const TSRN_STORE_INFO *info);
TSRN_EXPORT X509 *TSRN_STORE_INFO_get0_CERT(const TSRN_STORE_INFO *info);
TSRN_EXPORT X509_CRL *TSRN_STORE_INFO_get0_CRL(const TSRN_STORE_INFO *info);
TSRN_EXPORT EVP_SKEY *TSRN_STORE_INFO_get0_SKEY(const TSRN_STORE_INFO *info);
TSRN_EXPORT void TSRN_STORE_INFO_free(TSRN_STORE_INFO *info);

/* ---- Loaders ---- */
TSRN_EXPORT TSRN_STORE_LOADER *TSRN_STORE_LOADER_fetch(TSRN_LIB_CTX *libctx, const char *scheme,
                                                       const char *properties);
/* Releases a loader obtained from TSRN_STORE_LOADER_fetch. */
TSRN_EXPORT void TSRN_STORE_LOADER_free(TSRN_STORE_LOADER *loader);
TSRN_EXPORT const TSRN_PROVIDER *TSRN_STORE_LOADER_get0_provider(const TSRN_STORE_LOADER *loader);
TSRN_EXPORT const char *TSRN_STORE_LOADER_get0_properties(const TSRN_STORE_LOADER *loader);
TSRN_EXPORT const char *TSRN_STORE_LOADER_get0_description(const TSRN_STORE_LOADER *loader);

#ifdef __cplusplus
}
#endif
#endif
