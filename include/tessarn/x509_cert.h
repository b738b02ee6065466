/* Certificates, SubjectPublicKeyInfo records, extension and attribute
 * lists, digests and DER codecs on streams. Included by <tessarn/x509.h>. */
#ifndef TESSARN_X509_CERT_H
#define TESSARN_X509_CERT_H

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

/* ---- SubjectPublicKeyInfo ----
 * SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
 *                                     subjectPublicKey BIT STRING }
 * Decoding is opportunistic: well-formed DER always decodes, and the key is
 * decoded on the side when a decoder for its algorithm is available; a
 * record without a key stays usable (X509_PUBKEY_get0 then fails). */
typedef struct X509_pubkey_st X509_PUBKEY;

TSRN_DECLARE_ITEM(X509_PUBKEY);
TSRN_EXPORT X509_PUBKEY *X509_PUBKEY_new(void);
TSRN_EXPORT X509_PUBKEY *X509_PUBKEY_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void X509_PUBKEY_free(X509_PUBKEY *a);
TSRN_EXPORT X509_PUBKEY *X509_PUBKEY_dup(const X509_PUBKEY *a);
TSRN_EXPORT X509_PUBKEY *d2i_X509_PUBKEY(X509_PUBKEY **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_PUBKEY(const X509_PUBKEY *a, unsigned char **out);

/* The decoded key, borrowed (get0) or with a new reference (get). */
TSRN_EXPORT EVP_PKEY *X509_PUBKEY_get0(const X509_PUBKEY *key);
TSRN_EXPORT EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key);
/* A new record made from pkey replaces the one in *x. */
TSRN_EXPORT int X509_PUBKEY_set(X509_PUBKEY **x, EVP_PKEY *pkey);
/* Takes over aobj, pval and (when given) penc. */
TSRN_EXPORT int X509_PUBKEY_set0_param(X509_PUBKEY *pub, ASN1_OBJECT *aobj, int ptype,
                                       void *pval, unsigned char *penc, int penclen);
/* Borrowed views; each output may be NULL. */
TSRN_EXPORT int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk,
                                       int *ppklen, X509_ALGOR **pa, const X509_PUBKEY *pub);
TSRN_EXPORT int tsrn_x509_PUBKEY_get0_libctx(TSRN_LIB_CTX **plibctx, const char **ppropq,
                                             const X509_PUBKEY *key);

/* A key from DER SubjectPublicKeyInfo; the legacy form decodes the key only
 * through the key type's legacy method. */
TSRN_EXPORT EVP_PKEY *d2i_PUBKEY_ex(EVP_PKEY **a, const unsigned char **pp, long length,
                                    TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT EVP_PKEY *d2i_PUBKEY(EVP_PKEY **a, const unsigned char **pp, long length);
TSRN_EXPORT EVP_PKEY *tsrn_d2i_PUBKEY_legacy(EVP_PKEY **a, const unsigned char **pp,
                                             long length);
/* DER SubjectPublicKeyInfo of a key: its length, 0 for a NULL key, -1 on
 * failure. */
TSRN_EXPORT int i2d_PUBKEY(const EVP_PKEY *a, unsigned char **pp);

/* ---- Extensions ----
 * Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER,
 *                          critical BOOLEAN DEFAULT FALSE,
 *                          extnValue OCTET STRING } */
typedef struct X509_extension_st X509_EXTENSION;
/* SEQUENCE OF Extension: a stack of X509_EXTENSION. */
typedef TESSARN_STACK X509_EXTENSIONS;

TSRN_DECLARE_ITEM(X509_EXTENSION);
TSRN_DECLARE_ITEM(X509_EXTENSIONS);
TSRN_EXPORT X509_EXTENSION *X509_EXTENSION_new(void);
TSRN_EXPORT void X509_EXTENSION_free(X509_EXTENSION *a);
TSRN_EXPORT X509_EXTENSION *X509_EXTENSION_dup(const X509_EXTENSION *a);
TSRN_EXPORT X509_EXTENSION *d2i_X509_EXTENSION(X509_EXTENSION **a, const unsigned char **in,
                                               long len);
TSRN_EXPORT int i2d_X509_EXTENSION(const X509_EXTENSION *a, unsigned char **out);
TSRN_EXPORT X509_EXTENSIONS *d2i_X509_EXTENSIONS(X509_EXTENSIONS **a, const unsigned char **in,
                                                 long len);
TSRN_EXPORT int i2d_X509_EXTENSIONS(const X509_EXTENSIONS *a, unsigned char **out);
/* Frees a list and every extension in it. */
TSRN_EXPORT void tsrn_x509_extensions_free(X509_EXTENSIONS *exts);

/* A new extension of object obj (copied) and DER value data (copied). */
TSRN_EXPORT X509_EXTENSION *X509_EXTENSION_create_by_OBJ(X509_EXTENSION **ex,
                                                         const ASN1_OBJECT *obj, int crit,
                                                         const ASN1_OCTET_STRING *data);
TSRN_EXPORT ASN1_OBJECT *X509_EXTENSION_get_object(const X509_EXTENSION *ex);
TSRN_EXPORT int X509_EXTENSION_get_critical(const X509_EXTENSION *ex);
TSRN_EXPORT ASN1_OCTET_STRING *X509_EXTENSION_get_data(X509_EXTENSION *ex);
TSRN_EXPORT int X509_EXTENSION_set_data(X509_EXTENSION *ex, const ASN1_OCTET_STRING *data);

TSRN_EXPORT int X509v3_get_ext_count(const X509_EXTENSIONS *x);
TSRN_EXPORT X509_EXTENSION *X509v3_get_ext(const X509_EXTENSIONS *x, int loc);
/* Index of the next extension of that type after lastpos; -1 when there is
 * none (or no list), -2 when the NID has no object. */
TSRN_EXPORT int X509v3_get_ext_by_NID(const X509_EXTENSIONS *x, int nid, int lastpos);
/* Inserts a copy of ex at loc (the end when loc is negative or past it);
 * an empty key identifier is silently left out. */
TSRN_EXPORT X509_EXTENSIONS *X509v3_add_ext(X509_EXTENSIONS **x, const X509_EXTENSION *ex,
                                            int loc);
/* Removes and returns the extension at loc (the caller frees it); frees
 * the list and clears *x when it becomes empty. */
TSRN_EXPORT X509_EXTENSION *X509v3_delete_ext(X509_EXTENSIONS **x, int loc);
/* 1 when ex is an empty subject or authority key identifier, which
 * certificates leave out; flag 0x10 says it without recording an error. */
#define TSRN_IGNORED_EXT_SILENT 0x10
TSRN_EXPORT int tsrn_ignored_x509_extension(const X509_EXTENSION *ex, int flags);

/* ---- Extension methods ----
 * One record per extension type, found by the extension's object number.
 * The conversion slots are filled by the extensions that support them. */
typedef struct v3_ext_method X509V3_EXT_METHOD;
typedef void *(*X509V3_EXT_NEW)(void);
typedef void (*X509V3_EXT_FREE)(void *);
typedef void *(*X509V3_EXT_D2I)(void *, const unsigned char **, long);
typedef int (*X509V3_EXT_I2D)(const void *, unsigned char **);
typedef TESSARN_STACK *(*X509V3_EXT_I2V)(const X509V3_EXT_METHOD *method, void *ext,
                                         TESSARN_STACK *extlist);
typedef void *(*X509V3_EXT_V2I)(const X509V3_EXT_METHOD *method, void *ctx,
                                TESSARN_STACK *values);
typedef char *(*X509V3_EXT_I2S)(const X509V3_EXT_METHOD *method, void *ext);
typedef void *(*X509V3_EXT_S2I)(const X509V3_EXT_METHOD *method, void *ctx, const char *str);
typedef int (*X509V3_EXT_I2R)(const X509V3_EXT_METHOD *method, void *ext, BIO *out,
                              int indent);
typedef void *(*X509V3_EXT_R2I)(const X509V3_EXT_METHOD *method, void *ctx, const char *str);

struct v3_ext_method {
    int32_t ext_nid;
    int32_t ext_flags;
    ASN1_ITEM_EXP *it; /* NULL: the four functions below decode and encode */
    X509V3_EXT_NEW ext_new;
    X509V3_EXT_FREE ext_free;
    X509V3_EXT_D2I d2i;
    X509V3_EXT_I2D i2d;
    X509V3_EXT_I2S i2s;
    X509V3_EXT_S2I s2i;
    X509V3_EXT_I2V i2v;
    X509V3_EXT_V2I v2i;
    X509V3_EXT_I2R i2r;
    X509V3_EXT_R2I r2i;
    void *usr_data;
};

/* The method of an extension type: built-in, else added; NULL when none. */
TSRN_EXPORT const X509V3_EXT_METHOD *X509V3_EXT_get_nid(int nid);
TSRN_EXPORT const X509V3_EXT_METHOD *X509V3_EXT_get(const X509_EXTENSION *ext);
/* Adds a method for an extension type the table does not hold (the
 * method must outlive its use); 0 when the type already has one. */
TSRN_EXPORT int X509V3_EXT_add(const X509V3_EXT_METHOD *ext);
/* Forgets every added method. */
TSRN_EXPORT void X509V3_EXT_cleanup(void);
/* The decoded value of an extension (the caller frees it with the method's
 * item), or NULL. */
TSRN_EXPORT void *X509V3_EXT_d2i(const X509_EXTENSION *ext);
/* The decoded value of the extension of type nid in x. With idx, the next
 * one after *idx (its index stored back); without, the only one: *crit is
 * -2 and the result NULL when there are several. *crit (and *idx) are -1
 * when there is none. */
TSRN_EXPORT void *X509V3_get_d2i(const X509_EXTENSIONS *x, int nid, int *crit, int *idx);

/* ---- Attributes (the record itself is declared in <tessarn/x509.h>) ---- */
typedef TESSARN_STACK X509_ATTRIBUTES;

TSRN_EXPORT X509_ATTRIBUTE *X509_ATTRIBUTE_dup(const X509_ATTRIBUTE *a);
/* An attribute of type nid with one value of ASN.1 type atrtype, which it
 * takes over. */
TSRN_EXPORT X509_ATTRIBUTE *X509_ATTRIBUTE_create(int nid, int atrtype, void *value);
TSRN_EXPORT int X509_ATTRIBUTE_count(const X509_ATTRIBUTE *attr);
TSRN_EXPORT ASN1_OBJECT *X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE *attr);
TSRN_EXPORT ASN1_TYPE *X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE *attr, int idx);
TSRN_EXPORT int X509at_get_attr_count(const X509_ATTRIBUTES *x);
TSRN_EXPORT X509_ATTRIBUTE *X509at_get_attr(const X509_ATTRIBUTES *x, int loc);
TSRN_EXPORT int X509at_get_attr_by_NID(const X509_ATTRIBUTES *x, int nid, int lastpos);
/* Appends a copy of attr; X509at_add1_attr refuses a type already in the
 * list. */
TSRN_EXPORT X509_ATTRIBUTES *X509at_add1_attr(X509_ATTRIBUTES **x, X509_ATTRIBUTE *attr);
TSRN_EXPORT X509_ATTRIBUTES *tsrn_x509at_add1_attr(X509_ATTRIBUTES **x, X509_ATTRIBUTE *attr);
/* A copy of a list; NULL for an empty or NULL one. */
TSRN_EXPORT X509_ATTRIBUTES *tsrn_x509at_copy(const X509_ATTRIBUTES *x);
/* Frees a list and every attribute in it. */
TSRN_EXPORT void tsrn_x509_attributes_free(X509_ATTRIBUTES *attrs);

/* ---- Certificates ----
 * Certificate ::= SEQUENCE { tbsCertificate TBSCertificate,
 *     signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
 * The to-be-signed part keeps the DER it was decoded from and re-emits it
 * until a setter changes a field. */
typedef struct x509_st X509;
typedef struct x509_cinf_st X509_CINF;
typedef struct X509_val_st X509_VAL;
typedef struct x509_cert_aux_st X509_CERT_AUX;
typedef struct AUTHORITY_KEYID_st AUTHORITY_KEYID;

TSRN_DECLARE_ITEM(X509);
TSRN_DECLARE_ITEM(X509_CINF);
TSRN_DECLARE_ITEM(X509_VAL);
TSRN_DECLARE_ITEM(X509_CERT_AUX);
TSRN_DECLARE_ITEM(AUTHORITY_KEYID);

TSRN_EXPORT X509 *X509_new(void);
TSRN_EXPORT X509 *X509_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
/* Drops one reference; NULL is ignored. */
TSRN_EXPORT void X509_free(X509 *x);
/* 1 when the new count is above 1. */
TSRN_EXPORT int X509_up_ref(X509 *x);
TSRN_EXPORT X509 *X509_dup(const X509 *x);
/* DER decode: on failure the cursor, *a and the object in it are left as
 * they were; on success an object in *a is reused (its derived data
 * dropped), else *a (when given) receives the new one. */
TSRN_EXPORT X509 *d2i_X509(X509 **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509(const X509 *a, unsigned char **out);
/* A certificate followed by its local trust settings, when bytes remain. */
TSRN_EXPORT X509 *d2i_X509_AUX(X509 **a, const unsigned char **in, long len);
TSRN_EXPORT X509_CERT_AUX *d2i_X509_CERT_AUX(X509_CERT_AUX **a, const unsigned char **in,
                                             long len);
TSRN_EXPORT int i2d_X509_CERT_AUX(const X509_CERT_AUX *a, unsigned char **out);
TSRN_EXPORT void X509_CERT_AUX_free(X509_CERT_AUX *a);
TSRN_EXPORT AUTHORITY_KEYID *AUTHORITY_KEYID_new(void);
TSRN_EXPORT void AUTHORITY_KEYID_free(AUTHORITY_KEYID *a);
/* Encodes the to-be-signed part afresh (not from the kept DER). */
TSRN_EXPORT int i2d_re_X509_tbs(X509 *x, unsigned char **pp);

/* 0 for version 1 (no version field), 2 for version 3. */
TSRN_EXPORT long X509_get_version(const X509 *x);
TSRN_EXPORT int X509_get_signature_nid(const X509 *x);
TSRN_EXPORT ASN1_INTEGER *X509_get_serialNumber(X509 *x);
TSRN_EXPORT X509_NAME *X509_get_issuer_name(const X509 *x);
TSRN_EXPORT X509_NAME *X509_get_subject_name(const X509 *x);
/* Replaces the name with a copy; the kept DER is then rebuilt on encoding. */
TSRN_EXPORT int X509_set_issuer_name(X509 *x, const X509_NAME *name);
TSRN_EXPORT int X509_set_subject_name(X509 *x, const X509_NAME *name);
TSRN_EXPORT X509_PUBKEY *X509_get_X509_PUBKEY(const X509 *x);
TSRN_EXPORT ASN1_BIT_STRING *X509_get0_public_key_bits(const X509 *x);
TSRN_EXPORT const X509_EXTENSIONS *X509_get0_extensions(const X509 *x);
TSRN_EXPORT void X509_get0_signature(const ASN1_BIT_STRING **psig, const X509_ALGOR **palg,
                                     const X509 *x);
TSRN_EXPORT int tsrn_x509_set0_libctx(X509 *x, TSRN_LIB_CTX *libctx, const char *propq);

/* Local trust settings: an alias and a key identifier (NULL removes). */
TSRN_EXPORT int X509_alias_set1(X509 *x, const unsigned char *name, int len);
TSRN_EXPORT int X509_keyid_set1(X509 *x, const unsigned char *id, int len);
TSRN_EXPORT unsigned char *X509_alias_get0(X509 *x, int *len);
TSRN_EXPORT unsigned char *X509_keyid_get0(X509 *x, int *len);

/* What the signature means: the digest and key algorithms, the security
 * level in bits and flags (X509_SIG_INFO_*). */
#define X509_SIG_INFO_VALID 0x1
#define X509_SIG_INFO_TLS 0x2
typedef struct x509_sig_info_st X509_SIGNATURE_INFO;
TSRN_EXPORT int X509_get_signature_info(X509 *x, int *mdnid, int *pknid, int *secbits,
                                        uint32_t *flags);
TSRN_EXPORT void X509_SIGNATURE_INFO_set(X509_SIGNATURE_INFO *siginf, int mdnid, int pknid,
                                         int secbits, uint32_t flags);
TSRN_EXPORT int tsrn_x509_init_sig_info(X509 *x);

/* Extensions of a certificate (the list operations above on its list). */
TSRN_EXPORT int X509_get_ext_count(const X509 *x);
TSRN_EXPORT X509_EXTENSION *X509_get_ext(const X509 *x, int loc);
TSRN_EXPORT int X509_get_ext_by_NID(const X509 *x, int nid, int lastpos);
TSRN_EXPORT void *X509_get_ext_d2i(const X509 *x, int nid, int *crit, int *idx);
TSRN_EXPORT int X509_add_ext(X509 *x, const X509_EXTENSION *ex, int loc);
TSRN_EXPORT X509_EXTENSION *X509_delete_ext(X509 *x, int loc);

/* ---- Digests, signature check and DER on streams ---- */
TSRN_EXPORT int X509_digest(const X509 *data, const EVP_MD *type, unsigned char *md,
                            unsigned int *len);
TSRN_EXPORT int X509_NAME_digest(const X509_NAME *data, const EVP_MD *type, unsigned char *md,
                                 unsigned int *len);
/* Over the key bits of the certificate's public key. */
TSRN_EXPORT int X509_pubkey_digest(const X509 *data, const EVP_MD *type, unsigned char *md,
                                   unsigned int *len);
/* 1 good, 0 bad (or the two signature algorithms differ), below 0 error. */
TSRN_EXPORT int X509_verify(X509 *a, EVP_PKEY *r);
TSRN_EXPORT X509 *d2i_X509_bio(BIO *bp, X509 **x);
TSRN_EXPORT int i2d_X509_bio(BIO *bp, const X509 *x);
TSRN_EXPORT int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk);
TSRN_EXPORT X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk);
TSRN_EXPORT int i2d_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO_bio(BIO *bp,
                                                             PKCS8_PRIV_KEY_INFO **p8inf);

/* ---- Typed SubjectPublicKeyInfo readers ----
 * Each decodes through the legacy key method of its type, checks the key
 * type and hands out the typed key with a reference of its own. On success
 * *pp is advanced and, when a is given, the key in *a is freed and
 * replaced; on failure (bad DER, no legacy decoder, another key type) the
 * result is NULL and *pp and *a are left as they were. */
TSRN_EXPORT struct rsa_st *d2i_RSA_PUBKEY(struct rsa_st **a, const unsigned char **pp,
                                          long length);
/* DSA: p, q and g must all be present. */
TSRN_EXPORT struct dsa_st *d2i_DSA_PUBKEY(struct dsa_st **a, const unsigned char **pp,
                                          long length);
/* EC: id-ecPublicKey or SM2 keys. */
TSRN_EXPORT struct ec_key_st *d2i_EC_PUBKEY(struct ec_key_st **a, const unsigned char **pp,
                                            long length);
TSRN_EXPORT struct dh_st *d2i_DH_PUBKEY(struct dh_st **a, const unsigned char **pp, long length);
TSRN_EXPORT struct dh_st *d2i_DHx_PUBKEY(struct dh_st **a, const unsigned char **pp,
                                         long length);
TSRN_EXPORT struct ecx_key_st *d2i_ED25519_PUBKEY(struct ecx_key_st **a, const unsigned char **pp,
                                                  long length);
TSRN_EXPORT struct ecx_key_st *d2i_ED448_PUBKEY(struct ecx_key_st **a, const unsigned char **pp,
                                                long length);
TSRN_EXPORT struct ecx_key_st *d2i_X25519_PUBKEY(struct ecx_key_st **a, const unsigned char **pp,
                                                 long length);
TSRN_EXPORT struct ecx_key_st *d2i_X448_PUBKEY(struct ecx_key_st **a, const unsigned char **pp,
                                               long length);


/* ---- Comparison and certificate lists ---- */
TSRN_DEFINE_STACK_OF(X509)

/* A Netscape certificate sequence: SEQUENCE { type OBJECT IDENTIFIER,
 * certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL }. A new one has
 * the type nsCertSequence. */
typedef struct Netscape_certificate_sequence {
    ASN1_OBJECT *type;
    STACK_OF(X509) *certs;
} NETSCAPE_CERT_SEQUENCE;

TSRN_DECLARE_ITEM(NETSCAPE_CERT_SEQUENCE);
TSRN_EXPORT NETSCAPE_CERT_SEQUENCE *NETSCAPE_CERT_SEQUENCE_new(void);
TSRN_EXPORT void NETSCAPE_CERT_SEQUENCE_free(NETSCAPE_CERT_SEQUENCE *a);
TSRN_EXPORT NETSCAPE_CERT_SEQUENCE *d2i_NETSCAPE_CERT_SEQUENCE(NETSCAPE_CERT_SEQUENCE **a,
                                                               const unsigned char **in,
                                                               long len);
TSRN_EXPORT int i2d_NETSCAPE_CERT_SEQUENCE(const NETSCAPE_CERT_SEQUENCE *a, unsigned char **out);

/* Orders certificates by their SHA-1 fingerprints, then by their
 * to-be-signed encodings: -1, 0 or 1. Two copies of one DER compare 0. */
TSRN_EXPORT int X509_cmp(const X509 *a, const X509 *b);
/* Whether cert is self-signed (its extension cache says so), with
 * verify_signature also whether its signature verifies under its own key:
 * 1, 0, or -1 (no public key, or the cache cannot be filled). */
TSRN_EXPORT int X509_self_signed(X509 *cert, int verify_signature);
/* X509_NAME_cmp of the subjects (-2 when a name cannot be encoded). */
TSRN_EXPORT int X509_subject_name_cmp(const X509 *a, const X509 *b);
/* X509_NAME_cmp of the CRL issuers; and the order of the CRLs' SHA-1
 * fingerprints (-2 when one has none). */
TSRN_EXPORT int X509_CRL_cmp(const struct X509_crl_st *a, const struct X509_crl_st *b);
TSRN_EXPORT int X509_CRL_match(const struct X509_crl_st *a, const struct X509_crl_st *b);
/* The first certificate whose subject is name (with name NULL: the first
 * without a subject), or NULL. */
TSRN_EXPORT X509 *X509_find_by_subject(STACK_OF(X509) *certs, const X509_NAME *name);
/* The certificate's public key, borrowed; NULL when there is none. */
TSRN_EXPORT EVP_PKEY *X509_get0_pubkey(const X509 *x);

/* Flags of X509_add_cert and X509_add_certs. */
#define X509_ADD_FLAG_DEFAULT 0
#define X509_ADD_FLAG_UP_REF 0x1
#define X509_ADD_FLAG_PREPEND 0x2
#define X509_ADD_FLAG_NO_DUP 0x4
#define X509_ADD_FLAG_NO_SS 0x8
/* Adds x (or each certificate of more, keeping their order also when
 * prepending); a skipped duplicate or self-signed certificate counts as
 * success. 1 or 0. */
TSRN_EXPORT int X509_add_cert(STACK_OF(X509) *sk, X509 *cert, int flags);
TSRN_EXPORT int X509_add_certs(STACK_OF(X509) *sk, STACK_OF(X509) *certs, int flags);
/* As X509_add_cert, making the stack first when *sk is NULL. */
TSRN_EXPORT int tsrn_x509_add_cert_new(STACK_OF(X509) **sk, X509 *cert, int flags);
/* A copy of the stack whose certificates each gained a reference. */
TSRN_EXPORT STACK_OF(X509) *X509_chain_up_ref(STACK_OF(X509) *chain);
/* Drops one reference of every certificate, then frees the stack. */
TSRN_EXPORT void TSRN_STACK_OF_X509_free(STACK_OF(X509) *certs);

/* 1 when key is the private half of the certificate's public key;
 * otherwise 0 with the reason in the error queue. */
TSRN_EXPORT int X509_check_private_key(const X509 *cert, const EVP_PKEY *pkey);
TSRN_EXPORT int tsrn_x509_check_private_key(const EVP_PKEY *cert_key, const EVP_PKEY *pkey);

/* The Suite B rules (flags X509_V_FLAG_SUITEB_*): a verification result
 * code, 0 when the chain (or the CRL's signer key) complies. With cert
 * NULL the chain's first element is the end-entity certificate; *perror_depth
 * (when given) receives the depth charged with a failure. */
TSRN_EXPORT int X509_chain_check_suiteb(int *perror_depth, X509 *cert, STACK_OF(X509) *chain,
                                        unsigned long flags);

TSRN_EXPORT int X509_CRL_check_suiteb(struct X509_crl_st *crl, EVP_PKEY *pk, unsigned long flags);

/* Signature bytes as hex pairs, 24 to a line, each line indented. 1 or 0. */
TSRN_EXPORT int X509_print_signature_value(BIO *bp, const ASN1_STRING *sig, int indent);
/* A serial number: " 255 (0xff)" when it fits 64 bits, else hex pairs on a
 * new line. 0, or -1 when a write fails. */
TSRN_EXPORT int tsrn_x509_print_serial(BIO *bp, const ASN1_INTEGER *serial, int indent);

#ifdef __cplusplus
}
#endif
#include <tessarn/x509_crl.h>

#endif
