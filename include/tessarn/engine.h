/*
 * The former engine interface (external cryptographic engines), kept only
 * as names with fixed results so that programs written against it still
 * build and take their paths for the absence of an engine: every function
 * that would return an object returns NULL, every one that would report a
 * count, flag or success returns 0, and every getter of an engine callback
 * returns a null function pointer. ERR_load_ENGINE_strings alone reports 1.
 * Algorithms come from providers (tessarn/provider.h).
 */
#ifndef TESSARN_ENGINE_H
#define TESSARN_ENGINE_H

#include <tessarn/conf.h>
#include <tessarn/dh.h>
#include <tessarn/dsa.h>
#include <tessarn/ec.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/macros.h>
#include <tessarn/rand.h>
#include <tessarn/rsa.h>
#include <tessarn/stack.h>
#include <tessarn/store.h>
#include <tessarn/ui.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Method records of the legacy key types; no engine ever supplies one. */
struct rsa_meth_st;
/* Naming these structs at file scope is what makes the prototypes agree. In C, a tag first seen
   inside a parameter list is local to that prototype, so a setter and its caller would otherwise
   use different types. Incomplete types are enough because they are passed by pointer. */
struct dsa_method;
struct dh_method;
struct ec_key_method_st;
struct evp_pkey_method_st;
struct evp_pkey_asn1_method_st;
/* The connection types are used by struct tag, which lets this header do without tessarn/ssl.h. */
struct ssl_st;
struct ssl_ctx_st;
/* Declares the stack type without defining it, for the same scope reason as the structs above; the
   client certificate callback and ENGINE_load_ssl_client_cert take pointers to it. */
STACK_OF(X509_NAME);

/* One control command an engine would offer. */
typedef struct ENGINE_CMD_DEFN_st {
    /* This struct is complete, unlike the method records, so that programs can still define tables
       of commands. Keep the field order, since a table written with positional initialisers
       depends on it. */
    unsigned int cmd_num;
    const char *cmd_name;
    const char *cmd_desc;
    unsigned int cmd_flags;
} ENGINE_CMD_DEFN;

/* One type serves the destroy, init and finish callbacks, so the compiler cannot notice when two
   of them are swapped. */
typedef int (*ENGINE_GEN_INT_FUNC_PTR)(ENGINE *e);
/* f has the generic type void (*)(void); a handler must convert it back to its real type before
   calling it, as a call through the wrong type is undefined behaviour. */
typedef int (*ENGINE_CTRL_FUNC_PTR)(ENGINE *e, int cmd, long i, void *p, void (*f)(void));
/* Shared by the private and the public key loaders, so the type alone does not show which kind of
   key a callback returns. */
typedef EVP_PKEY *(*ENGINE_LOAD_KEY_PTR)(ENGINE *e, const char *key_id, UI_METHOD *ui_method,
                                         void *callback_data);
typedef int (*ENGINE_SSL_CLIENT_CERT_PTR)(ENGINE *e, struct ssl_st *ssl,
                                          STACK_OF(X509_NAME) *ca_dn, X509 **pcert,
                                          EVP_PKEY **pkey, STACK_OF(X509) **pother,
                                          UI_METHOD *ui_method, void *callback_data);
/* Has two separate outputs: cipher for a single algorithm and nids for a list of ids, with nid as
   the input. The digest and key method callbacks below follow the same shape. */
typedef int (*ENGINE_CIPHERS_PTR)(ENGINE *e, const EVP_CIPHER **cipher, const int **nids,
                                  int nid);
typedef int (*ENGINE_DIGESTS_PTR)(ENGINE *e, const EVP_MD **md, const int **nids, int nid);
/* pmeth yields a pointer to a non-const record, while the cipher and digest callbacks yield const
   ones, so the callback types are not interchangeable. */
typedef int (*ENGINE_PKEY_METHS_PTR)(ENGINE *e, struct evp_pkey_method_st **pmeth,
                                     const int **nids, int nid);
typedef int (*ENGINE_PKEY_ASN1_METHS_PTR)(ENGINE *e, struct evp_pkey_asn1_method_st **ameth,
                                          const int **nids, int nid);

/* ---- The engine list ---- */
TSRN_EXPORT ENGINE *ENGINE_get_first(void);
TSRN_EXPORT ENGINE *ENGINE_get_last(void);
/* A walk such as for (e = ENGINE_get_first(); e != NULL; e = ENGINE_get_next(e)) runs zero times,
   because the first call already gives NULL. */
TSRN_EXPORT ENGINE *ENGINE_get_next(ENGINE *e);
TSRN_EXPORT ENGINE *ENGINE_get_prev(ENGINE *e);
/* The 0 reads as a failed add, in keeping with a list that stays empty for ENGINE_get_first and
   ENGINE_by_id. */
TSRN_EXPORT int ENGINE_add(ENGINE *e);
TSRN_EXPORT int ENGINE_remove(ENGINE *e);
/* Gives NULL whatever the id, which is where a program that looks for an engine by name turns to
   its path without one. */
TSRN_EXPORT ENGINE *ENGINE_by_id(const char *id);
TSRN_EXPORT unsigned int ENGINE_get_table_flags(void);

/* ---- Registration ---- */
TSRN_EXPORT int ENGINE_register_RSA(ENGINE *e);
/* Registration reports 0 for each algorithm kind, so a program that treats this as fatal at
   startup will stop; one that treats engines as optional carries on. */
TSRN_EXPORT int ENGINE_register_DSA(ENGINE *e);
TSRN_EXPORT int ENGINE_register_EC(ENGINE *e);
TSRN_EXPORT int ENGINE_register_DH(ENGINE *e);
TSRN_EXPORT int ENGINE_register_RAND(ENGINE *e);
TSRN_EXPORT int ENGINE_register_ciphers(ENGINE *e);
TSRN_EXPORT int ENGINE_register_digests(ENGINE *e);
TSRN_EXPORT int ENGINE_register_pkey_meths(ENGINE *e);
TSRN_EXPORT int ENGINE_register_pkey_asn1_meths(ENGINE *e);
TSRN_EXPORT int ENGINE_register_complete(ENGINE *e);
/* Takes no engine, yet it also reports 0: with an empty list there is nothing to register. */
TSRN_EXPORT int ENGINE_register_all_complete(void);

/* ---- Control commands ---- */
TSRN_EXPORT int ENGINE_ctrl(ENGINE *e, int cmd, long i, void *p, void (*f)(void));
/* The 0 answers "not executable", so a caller that asks first does not go on to send the command. */
TSRN_EXPORT int ENGINE_cmd_is_executable(ENGINE *e, int cmd);
/* The result is 0 even when cmd_optional is nonzero, so that flag cannot be used to turn an
   unknown command into a success. */
TSRN_EXPORT int ENGINE_ctrl_cmd(ENGINE *e, const char *cmd_name, long i, void *p,
                                void (*f)(void), int cmd_optional);
TSRN_EXPORT int ENGINE_ctrl_cmd_string(ENGINE *e, const char *cmd_name, const char *arg,
                                       int cmd_optional);

/* ---- Construction, setters and extra data ---- */
TSRN_EXPORT ENGINE *ENGINE_new(void);
/* ENGINE_new gives NULL, so there is no object to release and the 0 returned here does not point
   to a leak. */
TSRN_EXPORT int ENGINE_free(ENGINE *e);
/* The 0 means that no reference was gained, so the caller must not owe an extra ENGINE_free for
   it. */
TSRN_EXPORT int ENGINE_up_ref(ENGINE *e);
TSRN_EXPORT int ENGINE_set_id(ENGINE *e, const char *id);
TSRN_EXPORT int ENGINE_set_name(ENGINE *e, const char *name);
/* Setters and getters do not round-trip: after this call ENGINE_get_RSA still gives NULL. The same
   holds for the other method records and callbacks, so keep your own pointer if you need it later. */
TSRN_EXPORT int ENGINE_set_RSA(ENGINE *e, const struct rsa_meth_st *rsa_meth);
TSRN_EXPORT int ENGINE_set_DSA(ENGINE *e, const struct dsa_method *dsa_meth);
TSRN_EXPORT int ENGINE_set_EC(ENGINE *e, const struct ec_key_method_st *ec_meth);
TSRN_EXPORT int ENGINE_set_DH(ENGINE *e, const struct dh_method *dh_meth);
TSRN_EXPORT int ENGINE_set_RAND(ENGINE *e, const RAND_METHOD *rand_meth);
TSRN_EXPORT int ENGINE_set_destroy_function(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR destroy_f);
TSRN_EXPORT int ENGINE_set_init_function(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR init_f);
TSRN_EXPORT int ENGINE_set_finish_function(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR finish_f);
TSRN_EXPORT int ENGINE_set_ctrl_function(ENGINE *e, ENGINE_CTRL_FUNC_PTR ctrl_f);
TSRN_EXPORT int ENGINE_set_load_privkey_function(ENGINE *e, ENGINE_LOAD_KEY_PTR loadpriv_f);
TSRN_EXPORT int ENGINE_set_load_pubkey_function(ENGINE *e, ENGINE_LOAD_KEY_PTR loadpub_f);
TSRN_EXPORT int ENGINE_set_load_ssl_client_cert_function(ENGINE *e,
                                                         ENGINE_SSL_CLIENT_CERT_PTR loadssl_f);
TSRN_EXPORT int ENGINE_set_ciphers(ENGINE *e, ENGINE_CIPHERS_PTR f);
TSRN_EXPORT int ENGINE_set_digests(ENGINE *e, ENGINE_DIGESTS_PTR f);
TSRN_EXPORT int ENGINE_set_pkey_meths(ENGINE *e, ENGINE_PKEY_METHS_PTR f);
TSRN_EXPORT int ENGINE_set_pkey_asn1_meths(ENGINE *e, ENGINE_PKEY_ASN1_METHS_PTR f);
TSRN_EXPORT int ENGINE_set_flags(ENGINE *e, int flags);
/* Takes a bare pointer with no count, so the length of the table is not part of the call. */
TSRN_EXPORT int ENGINE_set_cmd_defns(ENGINE *e, const ENGINE_CMD_DEFN *defns);
TSRN_EXPORT int ENGINE_get_ex_new_index(long argl, void *argp, CRYPTO_EX_new *new_func,
                                        CRYPTO_EX_dup *dup_func, CRYPTO_EX_free *free_func);
/* ENGINE_get_ex_data gives NULL whatever the index, so arg cannot be recovered from an engine and
   its owner must keep track of it elsewhere. */
TSRN_EXPORT int ENGINE_set_ex_data(ENGINE *e, int idx, void *arg);
TSRN_EXPORT void *ENGINE_get_ex_data(const ENGINE *e, int idx);

/* ---- Getters ---- */
TSRN_EXPORT const char *ENGINE_get_id(const ENGINE *e);
/* Gives NULL and not an empty string, as ENGINE_get_id does; test it before passing it to strcmp
   or to a %s format. */
TSRN_EXPORT const char *ENGINE_get_name(const ENGINE *e);
TSRN_EXPORT const struct rsa_meth_st *ENGINE_get_RSA(const ENGINE *e);
TSRN_EXPORT const struct dsa_method *ENGINE_get_DSA(const ENGINE *e);
TSRN_EXPORT const struct ec_key_method_st *ENGINE_get_EC(const ENGINE *e);
TSRN_EXPORT const struct dh_method *ENGINE_get_DH(const ENGINE *e);
TSRN_EXPORT const RAND_METHOD *ENGINE_get_RAND(const ENGINE *e);
/* The callback getters return null function pointers, and calling one is undefined behaviour, so
   test the result before use. */
TSRN_EXPORT ENGINE_GEN_INT_FUNC_PTR ENGINE_get_destroy_function(const ENGINE *e);
TSRN_EXPORT ENGINE_GEN_INT_FUNC_PTR ENGINE_get_init_function(const ENGINE *e);
TSRN_EXPORT ENGINE_GEN_INT_FUNC_PTR ENGINE_get_finish_function(const ENGINE *e);
TSRN_EXPORT ENGINE_CTRL_FUNC_PTR ENGINE_get_ctrl_function(const ENGINE *e);
TSRN_EXPORT ENGINE_LOAD_KEY_PTR ENGINE_get_load_privkey_function(const ENGINE *e);
TSRN_EXPORT ENGINE_LOAD_KEY_PTR ENGINE_get_load_pubkey_function(const ENGINE *e);
TSRN_EXPORT ENGINE_SSL_CLIENT_CERT_PTR ENGINE_get_ssl_client_cert_function(const ENGINE *e);
TSRN_EXPORT ENGINE_CIPHERS_PTR ENGINE_get_ciphers(const ENGINE *e);
TSRN_EXPORT ENGINE_DIGESTS_PTR ENGINE_get_digests(const ENGINE *e);
TSRN_EXPORT ENGINE_PKEY_METHS_PTR ENGINE_get_pkey_meths(const ENGINE *e);
TSRN_EXPORT ENGINE_PKEY_ASN1_METHS_PTR ENGINE_get_pkey_asn1_meths(const ENGINE *e);
/* NULL for any nid tells the caller to take the cipher from a provider instead; ENGINE_get_digest
   does the same for digests. */
TSRN_EXPORT const EVP_CIPHER *ENGINE_get_cipher(ENGINE *e, int nid);
TSRN_EXPORT const EVP_MD *ENGINE_get_digest(ENGINE *e, int nid);
TSRN_EXPORT const struct evp_pkey_method_st *ENGINE_get_pkey_meth(ENGINE *e, int nid);
TSRN_EXPORT const struct evp_pkey_asn1_method_st *ENGINE_get_pkey_asn1_meth(ENGINE *e, int nid);
TSRN_EXPORT const struct evp_pkey_asn1_method_st *ENGINE_get_pkey_asn1_meth_str(ENGINE *e,
                                                                              const char *str,
                                                                              int len);
/* pe is a second way out beside the return value. Set *pe to NULL beforehand and decide by the
   returned pointer, which is NULL. */
TSRN_EXPORT const struct evp_pkey_asn1_method_st *ENGINE_pkey_asn1_find_str(ENGINE **pe,
                                                                          const char *str,
                                                                          int len);
/* A loop over the commands must test this pointer before it reads the first cmd_num, because there
   is not even an empty table. */
TSRN_EXPORT const ENGINE_CMD_DEFN *ENGINE_get_cmd_defns(const ENGINE *e);
TSRN_EXPORT int ENGINE_get_flags(const ENGINE *e);

/* ---- Initialisation and key loading ---- */
TSRN_EXPORT int ENGINE_init(ENGINE *e);
/* ENGINE_init reports 0, so code that pairs this call with a successful init does not reach it. */
TSRN_EXPORT int ENGINE_finish(ENGINE *e);
/* NULL looks the same as a failed load of key_id, so a program that names keys this way needs
   another source for them. */
TSRN_EXPORT EVP_PKEY *ENGINE_load_private_key(ENGINE *e, const char *key_id,
                                              UI_METHOD *ui_method, void *callback_data);
TSRN_EXPORT EVP_PKEY *ENGINE_load_public_key(ENGINE *e, const char *key_id,
                                             UI_METHOD *ui_method, void *callback_data);
/* The 0 is the result to act on; pcert, ppkey and pother are outputs that a caller should read
   only after success. */
TSRN_EXPORT int ENGINE_load_ssl_client_cert(ENGINE *e, struct ssl_st *s,
                                            STACK_OF(X509_NAME) *ca_dn, X509 **pcert,
                                            EVP_PKEY **ppkey, STACK_OF(X509) **pother,
                                            UI_METHOD *ui_method, void *callback_data);

/* ---- Defaults ---- */
TSRN_EXPORT ENGINE *ENGINE_get_default_RSA(void);
/* NULL says that no engine is the default for this algorithm, which callers usually take as the
   normal case and not as an error. */
TSRN_EXPORT ENGINE *ENGINE_get_default_DSA(void);
TSRN_EXPORT ENGINE *ENGINE_get_default_EC(void);
TSRN_EXPORT ENGINE *ENGINE_get_default_DH(void);
TSRN_EXPORT ENGINE *ENGINE_get_default_RAND(void);
/* The lookups by nid answer NULL for any nid, so no cipher, digest or key method is reported as
   bound to an engine. */
TSRN_EXPORT ENGINE *ENGINE_get_cipher_engine(int nid);
TSRN_EXPORT ENGINE *ENGINE_get_digest_engine(int nid);
TSRN_EXPORT ENGINE *ENGINE_get_pkey_meth_engine(int nid);
TSRN_EXPORT ENGINE *ENGINE_get_pkey_asn1_meth_engine(int nid);
TSRN_EXPORT int ENGINE_set_default_RSA(ENGINE *e);
/* Reports 0 whatever def_list names, so a configuration that lists algorithms for an engine is
   seen to fail here. */
TSRN_EXPORT int ENGINE_set_default_string(ENGINE *e, const char *def_list);
TSRN_EXPORT int ENGINE_set_default_DSA(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_EC(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_DH(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_RAND(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_ciphers(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_digests(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_pkey_meths(ENGINE *e);
TSRN_EXPORT int ENGINE_set_default_pkey_asn1_meths(ENGINE *e);
/* Reports 0 for any combination of flags, including 0, so the result says nothing about which bits
   were asked for. */
TSRN_EXPORT int ENGINE_set_default(ENGINE *e, unsigned int flags);
TSRN_EXPORT void *ENGINE_get_static_state(void);

/* ---- Built-in engines (none exist) ---- */
TSRN_EXPORT int ENGINE_load_tessarn(void);
/* The loaders report 0, and a following ENGINE_by_id still gives NULL, so loading first does not
   change the outcome of the lookup. */
TSRN_EXPORT int ENGINE_load_dynamic(void);
TSRN_EXPORT int ENGINE_load_cryptodev(void);
TSRN_EXPORT int ENGINE_load_rdrand(void);
/* The 1 lets startup code that checks this call continue; it is no sign that an engine can be
   found. */
TSRN_EXPORT int ERR_load_ENGINE_strings(void);

/* ---- The engine accessors of other objects ---- */
TSRN_EXPORT int EVP_PKEY_set1_engine(EVP_PKEY *pkey, ENGINE *e);
/* Gives NULL even after EVP_PKEY_set1_engine, which reports 0, so a key is seen as not tied to an
   engine. The DH, RSA, DSA and EC_KEY getters below answer alike. */
TSRN_EXPORT ENGINE *EVP_PKEY_get0_engine(const EVP_PKEY *pkey);
TSRN_EXPORT ENGINE *DH_get0_engine(DH *dh);
TSRN_EXPORT ENGINE *RSA_get0_engine(const RSA *rsa);
TSRN_EXPORT ENGINE *DSA_get0_engine(DSA *dsa);
TSRN_EXPORT ENGINE *EC_KEY_get0_engine(const EC_KEY *eckey);
TSRN_EXPORT const ENGINE *TSRN_STORE_LOADER_get0_engine(const TSRN_STORE_LOADER *loader);
/* The 0 tells the caller that the engine was not made the source of random bytes. */
TSRN_EXPORT int RAND_set_rand_engine(ENGINE *e);
/* The time-stamp settings that named engines (there is no time-stamp
 * module): both report failure. */
TSRN_EXPORT int TS_CONF_set_crypto_device(CONF *conf, const char *section, const char *device);
TSRN_EXPORT int TS_CONF_set_default_engine(const char *name);
/* In the transport library (tesslink). */
TSRN_EXPORT int SSL_CTX_set_client_cert_engine(struct ssl_ctx_st *ctx, ENGINE *e);

#ifdef __cplusplus
}
#endif
#endif
