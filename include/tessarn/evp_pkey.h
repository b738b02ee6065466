/*
 * Asymmetric keys and key operations: the key object, key managers fetched
 * from providers, the key-operation context with key generation, import
 * and export, checks, signatures (plain and over a digest context), key
 * exchange, key encapsulation and asymmetric encryption.
 *
 * Return conventions of the key-operation calls: 1 (or a positive value)
 * success, 0 failure, -1 a bad argument or wrong operation state, -2 an
 * operation this key type or context does not support.
 */
#ifndef TESSARN_EVP_PKEY_H
#define TESSARN_EVP_PKEY_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/core_dispatch_pkey.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/params.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_pkey_ameth_st EVP_PKEY_AMETH;
typedef struct evp_keymgmt_st EVP_KEYMGMT;
typedef struct evp_signature_st EVP_SIGNATURE;
typedef struct evp_keyexch_st EVP_KEYEXCH;
typedef struct evp_asym_cipher_st EVP_ASYM_CIPHER;
typedef struct evp_kem_st EVP_KEM;
typedef int EVP_PKEY_gen_cb(EVP_PKEY_CTX *ctx);
/* Receives each parameter array a key export produces. */
typedef int(EVP_PKEY_export_cb)(const TSRN_PARAM params[], void *arg);

/* Key selections. */
#define EVP_PKEY_KEY_PARAMETERS TSRN_KEYMGMT_SELECT_ALL_PARAMETERS
#define EVP_PKEY_PRIVATE_KEY (EVP_PKEY_KEY_PARAMETERS | TSRN_KEYMGMT_SELECT_PRIVATE_KEY)
#define EVP_PKEY_PUBLIC_KEY (EVP_PKEY_KEY_PARAMETERS | TSRN_KEYMGMT_SELECT_PUBLIC_KEY)
#define EVP_PKEY_KEYPAIR (EVP_PKEY_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_PRIVATE_KEY)

/* Legacy key types. */
#define EVP_PKEY_NONE 0
#define EVP_PKEY_RSA 6
#define EVP_PKEY_RSA2 19
#define EVP_PKEY_RSA_PSS 912
#define EVP_PKEY_DH 28
#define EVP_PKEY_DHX 920
#define EVP_PKEY_DSA 116
#define EVP_PKEY_EC 408
#define EVP_PKEY_SM2 1172
#define EVP_PKEY_X25519 1034
#define EVP_PKEY_X448 1035
#define EVP_PKEY_ED25519 1087
#define EVP_PKEY_ED448 1088

/* Operation codes of a key-operation context. */
#define EVP_PKEY_OP_UNDEFINED 0
#define EVP_PKEY_OP_PARAMGEN (1 << 1)
#define EVP_PKEY_OP_KEYGEN (1 << 2)
#define EVP_PKEY_OP_FROMDATA (1 << 3)
#define EVP_PKEY_OP_SIGN (1 << 4)
#define EVP_PKEY_OP_VERIFY (1 << 5)
#define EVP_PKEY_OP_VERIFYRECOVER (1 << 6)
#define EVP_PKEY_OP_SIGNCTX (1 << 7)
#define EVP_PKEY_OP_VERIFYCTX (1 << 8)
#define EVP_PKEY_OP_ENCRYPT (1 << 9)
#define EVP_PKEY_OP_DECRYPT (1 << 10)
#define EVP_PKEY_OP_DERIVE (1 << 11)
#define EVP_PKEY_OP_ENCAPSULATE (1 << 12)
#define EVP_PKEY_OP_DECAPSULATE (1 << 13)
#define EVP_PKEY_OP_SIGNMSG (1 << 14)
#define EVP_PKEY_OP_VERIFYMSG (1 << 15)
#define EVP_PKEY_OP_TYPE_GEN (EVP_PKEY_OP_PARAMGEN | EVP_PKEY_OP_KEYGEN)
#define EVP_PKEY_OP_TYPE_SIG                                                             \
    (EVP_PKEY_OP_SIGN | EVP_PKEY_OP_SIGNMSG | EVP_PKEY_OP_VERIFY | EVP_PKEY_OP_VERIFYMSG \
     | EVP_PKEY_OP_VERIFYRECOVER | EVP_PKEY_OP_SIGNCTX | EVP_PKEY_OP_VERIFYCTX)
#define EVP_PKEY_OP_TYPE_CRYPT (EVP_PKEY_OP_ENCRYPT | EVP_PKEY_OP_DECRYPT)
#define EVP_PKEY_OP_TYPE_DERIVE EVP_PKEY_OP_DERIVE
#define EVP_PKEY_OP_TYPE_KEM (EVP_PKEY_OP_ENCAPSULATE | EVP_PKEY_OP_DECAPSULATE)

/* Control commands of EVP_PKEY_CTX_ctrl. */
#define EVP_PKEY_CTRL_MD 1
#define EVP_PKEY_CTRL_GET_MD 13
#define EVP_PKEY_CTRL_SET1_ID 15
#define EVP_PKEY_CTRL_SET_MAC_KEY 6
#define EVP_PKEY_CTRL_HKDF_MD 4099
#define EVP_PKEY_CTRL_HKDF_SALT 4100
#define EVP_PKEY_CTRL_HKDF_KEY 4101
#define EVP_PKEY_CTRL_HKDF_MODE 4103

/* ---- Key object ---- */
TSRN_EXPORT EVP_PKEY *EVP_PKEY_new(void);
TSRN_EXPORT int EVP_PKEY_up_ref(EVP_PKEY *pkey);
TSRN_EXPORT void EVP_PKEY_free(EVP_PKEY *pkey);
TSRN_EXPORT EVP_PKEY *EVP_PKEY_dup(EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_set_type_by_nid(EVP_PKEY *pkey, int type);
TSRN_EXPORT int EVP_PKEY_set_type_by_str(EVP_PKEY *pkey, const char *str, int len);
TSRN_EXPORT int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt);
TSRN_EXPORT int EVP_PKEY_get_id(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_get_base_type(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_get_bits(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_get_security_bits(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_get_size(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_is_a(const EVP_PKEY *pkey, const char *name);
TSRN_EXPORT const char *EVP_PKEY_get0_type_name(const EVP_PKEY *key);
TSRN_EXPORT int EVP_PKEY_lacks_parameters(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_supports_signing(const EVP_PKEY *pkey);
TSRN_EXPORT int EVP_PKEY_supports_sign_digest(EVP_PKEY *pkey, TSRN_LIB_CTX *libctx,
                                              const char *mdname, const char *propq);
TSRN_EXPORT const TSRN_PROVIDER *EVP_PKEY_get0_provider(const EVP_PKEY *key);

TSRN_EXPORT int EVP_PKEY_get_params(const EVP_PKEY *pkey, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_set_params(EVP_PKEY *pkey, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_get_int_param(const EVP_PKEY *pkey, const char *key_name, int *out);
TSRN_EXPORT int EVP_PKEY_get_octet_string_param(const EVP_PKEY *pkey, const char *key_name,
                                                unsigned char *buf, size_t max_buf_sz,
                                                size_t *out_len);
TSRN_EXPORT int EVP_PKEY_get_group_name(const EVP_PKEY *pkey, char *name, size_t name_sz,
                                        size_t *gname_len);
TSRN_EXPORT int EVP_PKEY_get_bignum_param(const EVP_PKEY *pkey, const char *key_name,
                                          BIGNUM **bn);
TSRN_EXPORT int EVP_PKEY_set_utf8_string_param(EVP_PKEY *pkey, const char *key_name,
                                               const char *str);
TSRN_EXPORT int EVP_PKEY_print_public(BIO *out, const EVP_PKEY *pkey, int indent,
                                      const ASN1_PCTX *pctx);
TSRN_EXPORT int EVP_PKEY_print_private(BIO *out, const EVP_PKEY *pkey, int indent,
                                       const ASN1_PCTX *pctx);
TSRN_EXPORT int EVP_PKEY_print_params(BIO *out, const EVP_PKEY *pkey, int indent,
                                      const ASN1_PCTX *pctx);
TSRN_EXPORT size_t EVP_PKEY_get_encoded_public_key(EVP_PKEY *pkey, unsigned char **ppub);
TSRN_EXPORT int EVP_PKEY_set_encoded_public_key(EVP_PKEY *pkey, const unsigned char *pub,
                                                size_t publen);

TSRN_EXPORT EVP_PKEY *EVP_PKEY_new_raw_private(TSRN_LIB_CTX *libctx, const char *keytype,
                                               const char *propq, const unsigned char *priv,
                                               size_t len);
TSRN_EXPORT EVP_PKEY *EVP_PKEY_new_raw_public(TSRN_LIB_CTX *libctx, const char *keytype,
                                              const char *propq, const unsigned char *pub,
                                              size_t len);
TSRN_EXPORT int EVP_PKEY_compare(const EVP_PKEY *a, const EVP_PKEY *b);
TSRN_EXPORT int EVP_PKEY_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from);

/* ---- Key managers ---- */
TSRN_EXPORT EVP_KEYMGMT *EVP_KEYMGMT_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                           const char *properties);
TSRN_EXPORT int EVP_KEYMGMT_up_ref(EVP_KEYMGMT *keymgmt);
TSRN_EXPORT void EVP_KEYMGMT_free(EVP_KEYMGMT *keymgmt);
TSRN_EXPORT int EVP_KEYMGMT_is_a(const EVP_KEYMGMT *keymgmt, const char *name);
TSRN_EXPORT const char *EVP_KEYMGMT_get0_name(const EVP_KEYMGMT *keymgmt);
TSRN_EXPORT const char *EVP_KEYMGMT_get0_description(const EVP_KEYMGMT *keymgmt);
TSRN_EXPORT const TSRN_PROVIDER *EVP_KEYMGMT_get0_provider(const EVP_KEYMGMT *keymgmt);
TSRN_EXPORT int EVP_KEYMGMT_names_do_all(const EVP_KEYMGMT *keymgmt,
                                         void (*fn)(const char *name, void *data), void *data);
TSRN_EXPORT void EVP_KEYMGMT_do_all_provided(TSRN_LIB_CTX *libctx,
                                             void (*fn)(EVP_KEYMGMT *keymgmt, void *arg),
                                             void *arg);

/* ---- Key-operation context ---- */
TSRN_EXPORT EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(TSRN_LIB_CTX *libctx, const char *name,
                                                     const char *propquery);
TSRN_EXPORT EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(TSRN_LIB_CTX *libctx, EVP_PKEY *pkey,
                                                     const char *propquery);
TSRN_EXPORT EVP_PKEY_CTX *EVP_PKEY_CTX_new_by_nid(int id, void *reserved);
TSRN_EXPORT void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx);
TSRN_EXPORT EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *ctx);
TSRN_EXPORT EVP_PKEY *EVP_PKEY_CTX_get0_pkey(EVP_PKEY_CTX *ctx);
TSRN_EXPORT EVP_PKEY *EVP_PKEY_CTX_get0_peerkey(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_CTX_is_a(EVP_PKEY_CTX *ctx, const char *keytype);
TSRN_EXPORT int EVP_PKEY_CTX_get_operation(const EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                                  void *p2);
TSRN_EXPORT int EVP_PKEY_CTX_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value);
TSRN_EXPORT int EVP_PKEY_CTX_set1_dist_id(EVP_PKEY_CTX *ctx, const void *id, int len);
TSRN_EXPORT int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *ctx, const TSRN_PARAM *params);
TSRN_EXPORT int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *ctx, TSRN_PARAM *params);
TSRN_EXPORT const TSRN_PARAM *EVP_PKEY_CTX_gettable_params(const EVP_PKEY_CTX *ctx);
TSRN_EXPORT const TSRN_PARAM *EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_CTX_set_hkdf_key(EVP_PKEY_CTX *ctx, const unsigned char *key,
                                          int keylen);
TSRN_EXPORT int EVP_PKEY_CTX_set_hkdf_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt,
                                           int saltlen);
TSRN_EXPORT int EVP_PKEY_CTX_set_hkdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
TSRN_EXPORT int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX *ctx, int mode);
TSRN_EXPORT int EVP_PKEY_CTX_set_keygen_priv(EVP_PKEY_CTX *ctx, const unsigned char *key,
                                             int keylen);
TSRN_EXPORT int EVP_PKEY_CTX_set_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
TSRN_EXPORT int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
TSRN_EXPORT int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX *ctx, const char *name);
TSRN_EXPORT void EVP_PKEY_CTX_set_cb(EVP_PKEY_CTX *ctx, EVP_PKEY_gen_cb *cb);
TSRN_EXPORT EVP_PKEY_gen_cb *EVP_PKEY_CTX_get_cb(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_CTX_get_keygen_info(EVP_PKEY_CTX *ctx, int idx);
TSRN_EXPORT void EVP_PKEY_CTX_set_app_data(EVP_PKEY_CTX *ctx, void *data);
TSRN_EXPORT void *EVP_PKEY_CTX_get_app_data(EVP_PKEY_CTX *ctx);

/* ---- Generation, import, export and checks ---- */
TSRN_EXPORT int EVP_PKEY_keygen_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_paramgen_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_generate(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
TSRN_EXPORT int EVP_PKEY_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
TSRN_EXPORT int EVP_PKEY_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
/* Generates a key of type in one call. The further argument depends on the
 * type (names compared without regard to ASCII case):
 *   "RSA", "RSA-PSS": the modulus size in bits, as a size_t;
 *   "EC": the group name, as a const char * (NULL is refused);
 *   any other type ("X25519", "ED25519", "ML-KEM-768", ...): none. */
TSRN_EXPORT EVP_PKEY *EVP_PKEY_Q_keygen(TSRN_LIB_CTX *libctx, const char *propq,
                                        const char *type, ...);
TSRN_EXPORT int EVP_PKEY_fromdata_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_fromdata(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey, int selection,
                                  TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_export(const EVP_PKEY *pkey, int selection,
                                EVP_PKEY_export_cb *export_cb, void *export_cbarg);
TSRN_EXPORT EVP_PKEY *EVP_PKEY_generate_mac_key(int type, void *reserved,
                                                const unsigned char *key, int keylen);
TSRN_EXPORT int EVP_PKEY_param_check(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_param_check_quick(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_public_check(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX *ctx, int pad);

/* ---- Signatures ---- */
TSRN_EXPORT EVP_SIGNATURE *EVP_SIGNATURE_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                               const char *properties);
TSRN_EXPORT int EVP_SIGNATURE_up_ref(EVP_SIGNATURE *signature);
TSRN_EXPORT void EVP_SIGNATURE_free(EVP_SIGNATURE *signature);
TSRN_EXPORT const char *EVP_SIGNATURE_get0_name(const EVP_SIGNATURE *signature);
TSRN_EXPORT const TSRN_PROVIDER *EVP_SIGNATURE_get0_provider(const EVP_SIGNATURE *signature);
TSRN_EXPORT int EVP_PKEY_sign_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_sign_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo,
                                       const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen,
                              const unsigned char *tbs, size_t tbslen);
TSRN_EXPORT int EVP_PKEY_verify_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_verify_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo,
                                         const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                                const unsigned char *tbs, size_t tbslen);
TSRN_EXPORT int EVP_PKEY_verify_recover_init(EVP_PKEY_CTX *ctx);

TSRN_EXPORT int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type,
                                   ENGINE *e, EVP_PKEY *pkey);
TSRN_EXPORT int EVP_DigestSignInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname,
                                      TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey,
                                      const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
TSRN_EXPORT int EVP_DigestSignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen);
TSRN_EXPORT int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen,
                               const unsigned char *tbs, size_t tbslen);
TSRN_EXPORT int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type,
                                     ENGINE *e, EVP_PKEY *pkey);
TSRN_EXPORT int EVP_DigestVerifyInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx,
                                        const char *mdname, TSRN_LIB_CTX *libctx,
                                        const char *props, EVP_PKEY *pkey,
                                        const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
TSRN_EXPORT int EVP_DigestVerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen);
TSRN_EXPORT int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen,
                                 const unsigned char *tbs, size_t tbslen);
TSRN_EXPORT int EVP_SignFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *siglen,
                                 EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int EVP_VerifyFinal_ex(EVP_MD_CTX *ctx, const unsigned char *sigbuf,
                                   unsigned int siglen, EVP_PKEY *pkey, TSRN_LIB_CTX *libctx,
                                   const char *propq);
TSRN_EXPORT EVP_PKEY_CTX *EVP_MD_CTX_get0_pkey_ctx(const EVP_MD_CTX *ctx);
TSRN_EXPORT void EVP_MD_CTX_set_pkey_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pctx);

/* ---- Key exchange ---- */
TSRN_EXPORT EVP_KEYEXCH *EVP_KEYEXCH_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                           const char *properties);
TSRN_EXPORT int EVP_KEYEXCH_up_ref(EVP_KEYEXCH *exchange);
TSRN_EXPORT void EVP_KEYEXCH_free(EVP_KEYEXCH *exchange);
TSRN_EXPORT int EVP_PKEY_derive_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX *ctx, EVP_PKEY *peer);
TSRN_EXPORT int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX *ctx, EVP_PKEY *peer,
                                            int validate_peer);
TSRN_EXPORT int EVP_PKEY_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen);

/* ---- Asymmetric cipher ---- */
TSRN_EXPORT EVP_ASYM_CIPHER *EVP_ASYM_CIPHER_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                                   const char *properties);
TSRN_EXPORT int EVP_ASYM_CIPHER_up_ref(EVP_ASYM_CIPHER *cipher);
TSRN_EXPORT void EVP_ASYM_CIPHER_free(EVP_ASYM_CIPHER *cipher);
TSRN_EXPORT int EVP_PKEY_encrypt_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_encrypt_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                                 const unsigned char *in, size_t inlen);
TSRN_EXPORT int EVP_PKEY_decrypt_init(EVP_PKEY_CTX *ctx);
TSRN_EXPORT int EVP_PKEY_decrypt_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                                 const unsigned char *in, size_t inlen);

/* ---- Key encapsulation ---- */
TSRN_EXPORT EVP_KEM *EVP_KEM_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                   const char *properties);
TSRN_EXPORT int EVP_KEM_up_ref(EVP_KEM *kem);
TSRN_EXPORT void EVP_KEM_free(EVP_KEM *kem);
TSRN_EXPORT int EVP_PKEY_encapsulate_init(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_auth_encapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpriv,
                                               const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_encapsulate(EVP_PKEY_CTX *ctx, unsigned char *wrappedkey,
                                     size_t *wrappedkeylen, unsigned char *genkey,
                                     size_t *genkeylen);
TSRN_EXPORT int EVP_PKEY_decapsulate_init(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_auth_decapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpub,
                                               const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_PKEY_decapsulate(EVP_PKEY_CTX *ctx, unsigned char *unwrapped,
                                     size_t *unwrappedlen, const unsigned char *wrapped,
                                     size_t wrappedlen);

#ifdef __cplusplus
}
#endif
#endif
