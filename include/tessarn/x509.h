/* Certificates: what exists so far.
 * Layout: names, name entries, general names and verification texts sit in
 * the "Names" block below; certificate objects go in their own block after
 * it. */
#ifndef TESSARN_X509_H
#define TESSARN_X509_H

#include <tessarn/asn1.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/x509err.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The default certificate area (the installation's configuration folder),
 * where the default configuration file lives; NULL when there is none. */
TSRN_EXPORT const char *X509_get_default_cert_area(void);
/* The default certificate directory (area "/certs") and bundle file (area
 * "/cert.pem"), and the names of the environment variables that override
 * them: "SSL_CERT_DIR" (a list of directories) and "SSL_CERT_FILE". */
TSRN_EXPORT const char *X509_get_default_cert_dir(void);
TSRN_EXPORT const char *X509_get_default_cert_file(void);
TSRN_EXPORT const char *X509_get_default_cert_dir_env(void);
TSRN_EXPORT const char *X509_get_default_cert_file_env(void);

/* ==== Names ==========================================================
 * Distinguished names, their entries, general names and the texts of
 * verification result codes. */

/* Name ::= SEQUENCE OF RelativeDistinguishedName
 * RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
 * In memory a name is a flat list of entries in DER order, each carrying
 * the zero-based number of the relative name (RDN) it belongs to; entries
 * that share a number form one multi-valued RDN. The name keeps its DER and
 * a canonical form (case- and white-space-folded text values, no outer
 * header) for comparison and hashing, rebuilt after any change. */
typedef struct X509_name_entry_st X509_NAME_ENTRY;
TSRN_DEFINE_STACK_OF(X509_NAME_ENTRY)

TSRN_DECLARE_ITEM(X509_NAME);
TSRN_DECLARE_ITEM(X509_NAME_ENTRY);
TSRN_DECLARE_ITEM(X509_NAME_ENTRIES);

TSRN_EXPORT X509_NAME *X509_NAME_new(void);
TSRN_EXPORT void X509_NAME_free(X509_NAME *a);
TSRN_EXPORT X509_NAME *X509_NAME_dup(const X509_NAME *a);
/* A DER longer than 1 MiB does not decode. On failure the cursor and *a are
 * left as they were. */
TSRN_EXPORT X509_NAME *d2i_X509_NAME(X509_NAME **a, const unsigned char **in, long len);
/* With out NULL this only refreshes the cached encodings of a changed name
 * and returns the DER length; negative on failure. */
TSRN_EXPORT int i2d_X509_NAME(const X509_NAME *a, unsigned char **out);
TSRN_EXPORT X509_NAME_ENTRY *X509_NAME_ENTRY_new(void);
TSRN_EXPORT void X509_NAME_ENTRY_free(X509_NAME_ENTRY *a);
TSRN_EXPORT X509_NAME_ENTRY *X509_NAME_ENTRY_dup(const X509_NAME_ENTRY *a);

/* Stores a copy of name in *slot (releasing the old one); 1 when *slot
 * already is a non-NULL name, 0 when the copy fails (slot unchanged). */
TSRN_EXPORT int X509_NAME_set(X509_NAME **slot, const X509_NAME *name);
/* Orders names by their canonical form: -1, 0 or 1; -2 when a canonical
 * form cannot be built (treat as different). NULL sorts first. */
TSRN_EXPORT int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b);
/* The first four bytes of the SHA-1 of the canonical form, little-endian;
 * 0 with *ok 0 on failure (ok may be NULL). */
TSRN_EXPORT unsigned long X509_NAME_hash_ex(const X509_NAME *name, TSRN_LIB_CTX *libctx,
                                            const char *propq, int *ok);
/* "/C=UK/O=Org+OU=Unit/CN=Name" with non-printable bytes as \xHH and "+" and
 * "/" escaped. With buf NULL a new string is returned (release with
 * TSRN_free); otherwise at most size - 1 bytes of whole entries are
 * written to buf and buf is returned. NULL on failure. */
TSRN_EXPORT char *X509_NAME_oneline(const X509_NAME *name, char *buf, int size);
/* The one-line form with ", " between attributes; 1 or 0. */
TSRN_EXPORT int X509_NAME_print(BIO *bp, const X509_NAME *name);

/* Entries. A field is a short name, long name or dotted OID. type is a
 * string type, an MBSTRING_* input form (the attribute's string rules pick
 * the stored type), -1 to keep the entry's type or -2 to choose one from
 * the content; len -1 means a NUL-terminated string. *ne (when ne and *ne
 * are not NULL) is filled in place; a new entry is stored in *ne when it
 * held NULL. */
TSRN_EXPORT X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY **ne,
                                                           const char *field, int type,
                                                           const unsigned char *bytes, int len);
/* Inserts a copy of ne at loc (negative or past the end: append). set -1
 * joins the RDN before loc, 0 starts a new RDN at loc, any other value joins
 * the RDN at loc. 1 or 0. */
TSRN_EXPORT int X509_NAME_add_entry(X509_NAME *name, const X509_NAME_ENTRY *ne, int loc,
                                    int set);
TSRN_EXPORT int X509_NAME_add_entry_from_text(X509_NAME *name, const char *field, int type,
                                              const unsigned char *bytes, int len, int loc,
                                              int set);
/* Takes the entry at loc out (the caller frees it); RDN numbers close up
 * when it was alone in its RDN. NULL when out of range. */
TSRN_EXPORT X509_NAME_ENTRY *X509_NAME_remove_entry(X509_NAME *name, int loc);
TSRN_EXPORT int X509_NAME_count_entries(const X509_NAME *name);
/* Borrowed; NULL when out of range. */
TSRN_EXPORT X509_NAME_ENTRY *X509_NAME_entry_at(const X509_NAME *name, int loc);
/* Index of the next entry of type nid after lastpos (negative: from the
 * start); -1 when none, -2 when nid has no object. */
TSRN_EXPORT int X509_NAME_find_by_NID(const X509_NAME *name, int nid, int lastpos);
TSRN_EXPORT ASN1_OBJECT *X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY *ne);
TSRN_EXPORT ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *ne);
/* The RDN number of the entry. */
TSRN_EXPORT int X509_NAME_ENTRY_set(const X509_NAME_ENTRY *ne);

/* GeneralName ::= CHOICE {
 *   otherName [0] OtherName, rfc822Name [1] IA5String, dNSName [2] IA5String,
 *   x400Address [3] ORAddress (kept as its raw DER), directoryName [4] Name,
 *   ediPartyName [5] EDIPartyName, uniformResourceIdentifier [6] IA5String,
 *   iPAddress [7] OCTET STRING, registeredID [8] OBJECT IDENTIFIER }
 * OtherName ::= SEQUENCE { type-id OID, value [0] EXPLICIT ANY }
 * EDIPartyName ::= SEQUENCE { nameAssigner [0] DirectoryString OPTIONAL,
 *                             partyName [1] DirectoryString }
 * GeneralNames ::= SEQUENCE OF GeneralName */
#define GEN_OTHERNAME 0
#define GEN_EMAIL 1
#define GEN_DNS 2
#define GEN_X400 3
#define GEN_DIRNAME 4
#define GEN_EDIPARTY 5
#define GEN_URI 6
#define GEN_IPADD 7
#define GEN_RID 8

typedef struct otherName_st {
    ASN1_OBJECT *type_id;
    ASN1_TYPE *value;
} OTHERNAME;

typedef struct EDIPartyName_st {
    ASN1_STRING *nameAssigner;
    ASN1_STRING *partyName;
} EDIPARTYNAME;

typedef struct GENERAL_NAME_st {
    int32_t type;
    union {
        char *ptr;
        OTHERNAME *otherName;
        ASN1_IA5STRING *rfc822Name;
        ASN1_IA5STRING *dNSName;
        ASN1_STRING *x400Address;
        X509_NAME *directoryName;
        EDIPARTYNAME *ediPartyName;
        ASN1_IA5STRING *uniformResourceIdentifier;
        ASN1_OCTET_STRING *iPAddress;
        ASN1_OBJECT *registeredID;
    } d;
} GENERAL_NAME;

TSRN_DEFINE_STACK_OF(GENERAL_NAME)
typedef STACK_OF(GENERAL_NAME) GENERAL_NAMES;

TSRN_DECLARE_ITEM(GENERAL_NAME);
TSRN_DECLARE_ITEM(GENERAL_NAMES);
TSRN_DECLARE_ITEM(OTHERNAME);
TSRN_DECLARE_ITEM(EDIPARTYNAME);

TSRN_EXPORT GENERAL_NAME *GENERAL_NAME_new(void);
TSRN_EXPORT void GENERAL_NAME_free(GENERAL_NAME *a);
TSRN_EXPORT GENERAL_NAME *GENERAL_NAME_dup(const GENERAL_NAME *a);
/* On failure the cursor and *a are left as they were. */
TSRN_EXPORT GENERAL_NAME *d2i_GENERAL_NAME(GENERAL_NAME **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_GENERAL_NAME(const GENERAL_NAME *a, unsigned char **out);
TSRN_EXPORT GENERAL_NAMES *GENERAL_NAMES_new(void);
/* Frees every name in the list. */
TSRN_EXPORT void GENERAL_NAMES_free(GENERAL_NAMES *a);
TSRN_EXPORT GENERAL_NAMES *d2i_GENERAL_NAMES(GENERAL_NAMES **a, const unsigned char **in,
                                             long len);
TSRN_EXPORT int i2d_GENERAL_NAMES(const GENERAL_NAMES *a, unsigned char **out);
TSRN_EXPORT OTHERNAME *OTHERNAME_new(void);
TSRN_EXPORT void OTHERNAME_free(OTHERNAME *a);
TSRN_EXPORT EDIPARTYNAME *EDIPARTYNAME_new(void);
TSRN_EXPORT void EDIPARTYNAME_free(EDIPARTYNAME *a);

/* 0 when equal, non-zero otherwise (-1 for names of different kinds); not
 * an ordering across kinds. */
TSRN_EXPORT int GENERAL_NAME_cmp(const GENERAL_NAME *a, const GENERAL_NAME *b);
/* Makes a a name of kind type holding value (taken over); the previous
 * content is not released. */
TSRN_EXPORT void GENERAL_NAME_set0_value(GENERAL_NAME *a, int type, void *value);

/* Verification result codes 0 (ok) to 104. */
#define X509_V_ERR_OCSP_VERIFY_FAILED 74
/* The fixed English text of a verification result code; "unknown
 * certificate verification error" for codes without one. Static. */
TSRN_EXPORT const char *X509_verify_error_text(long code);

/* ==== End of names ==================================================== */

/* ---- Algorithm identifiers ----
 * AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
 *                                    parameters ANY DEFINED BY algorithm OPTIONAL }
 * An absent parameter is a NULL pointer; a present ASN.1 NULL is a parameter
 * of type V_ASN1_NULL. */
typedef struct X509_algor_st {
    ASN1_OBJECT *algorithm;
    ASN1_TYPE *parameter;
} X509_ALGOR;

TSRN_DECLARE_ITEM(X509_ALGOR);
TSRN_EXPORT X509_ALGOR *X509_ALGOR_new(void);
TSRN_EXPORT void X509_ALGOR_free(X509_ALGOR *a);
TSRN_EXPORT X509_ALGOR *X509_ALGOR_dup(const X509_ALGOR *a);
/* On failure the cursor and *a are left as they were; on success *a (when
 * a is not NULL) is released and replaced by the new value. */
TSRN_EXPORT X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out);

/* Each output may be NULL. *pptype is V_ASN1_UNDEF when there is no
 * parameter; *ppval is written only when there is one. */
TSRN_EXPORT void X509_ALGOR_get0_fields(const ASN1_OBJECT **paobj, int *pptype,
                                        const void **ppval, const X509_ALGOR *algor);
/* Takes over aobj and pval. ptype V_ASN1_UNDEF removes the parameter, 0
 * keeps it as it is, any other type replaces it with (ptype, pval). */
TSRN_EXPORT int X509_ALGOR_set0(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval);
/* 0 when the objects and the parameters are equal (an absent parameter only
 * equals an absent one). */
TSRN_EXPORT int X509_ALGOR_cmp(const X509_ALGOR *a, const X509_ALGOR *b);

/* ---- Attributes ----
 * Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY } */
typedef struct x509_attributes_st X509_ATTRIBUTE;

TSRN_DECLARE_ITEM(X509_ATTRIBUTE);
TSRN_EXPORT X509_ATTRIBUTE *X509_ATTRIBUTE_new(void);
TSRN_EXPORT void X509_ATTRIBUTE_free(X509_ATTRIBUTE *a);

/* ---- PKCS#8 private-key information (RFC 5208, RFC 5958) ----
 * OneAsymmetricKey ::= SEQUENCE { version INTEGER (0 or 1),
 *     privateKeyAlgorithm AlgorithmIdentifier, privateKey OCTET STRING,
 *     attributes [0] IMPLICIT SET OF Attribute OPTIONAL,
 *     publicKey [1] IMPLICIT BIT STRING OPTIONAL (version 1 only) }
 * The private-key octets are wiped when the structure is released. */
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;

TSRN_DECLARE_ITEM(PKCS8_PRIV_KEY_INFO);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PKCS8_PRIV_KEY_INFO_new(void);
TSRN_EXPORT void PKCS8_PRIV_KEY_INFO_free(PKCS8_PRIV_KEY_INFO *a);
/* On failure the cursor and *a are left as they were. */
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **a,
                                                         const unsigned char **in, long len);
TSRN_EXPORT int i2d_PKCS8_PRIV_KEY_INFO(const PKCS8_PRIV_KEY_INFO *a, unsigned char **out);

/* Borrowed views of the fields; each output may be NULL (the length is
 * written with the key bytes). */
TSRN_EXPORT int PKCS8_pkey_get0(const ASN1_OBJECT **ppkalg, const unsigned char **pk,
                                int *ppklen, const X509_ALGOR **pa,
                                const PKCS8_PRIV_KEY_INFO *p8);
/* Takes over aobj, pval and penc (when given). A negative version leaves the
 * version as it is; otherwise it must be 0 or 1. Nothing changes on
 * failure. */
TSRN_EXPORT int PKCS8_pkey_set0(PKCS8_PRIV_KEY_INFO *priv, ASN1_OBJECT *aobj, int version,
                                int ptype, void *pval, unsigned char *penc, int penclen);

/* ---- Private keys from DER ----
 * keytype is a legacy key type (EVP_PKEY_RSA, ...). On success the cursor
 * moves past the key and *a (when given) receives it; on failure the cursor
 * and *a stay as they were. */
TSRN_EXPORT EVP_PKEY *d2i_PrivateKey_ex(int keytype, EVP_PKEY **a, const unsigned char **pp,
                                        long length, TSRN_LIB_CTX *libctx, const char *propq);
/* The type guessed from the structure: 6 elements DSA, 4 EC, 3 PKCS#8,
 * anything else RSA. */
TSRN_EXPORT EVP_PKEY *d2i_AutoPrivateKey_ex(EVP_PKEY **a, const unsigned char **pp, long length,
                                            TSRN_LIB_CTX *libctx, const char *propq);
/* The legacy per-type decoders only (no provider decoders). */
TSRN_EXPORT EVP_PKEY *tsrn_d2i_PrivateKey_legacy(int keytype, EVP_PKEY **a,
                                                 const unsigned char **pp, long length,
                                                 TSRN_LIB_CTX *libctx, const char *propq);
/* The whole of bp as one DER private key of any type. */
TSRN_EXPORT EVP_PKEY *d2i_PrivateKey_ex_bio(BIO *bp, EVP_PKEY **a, TSRN_LIB_CTX *libctx,
                                            const char *propq);
/* A key from a decoded PrivateKeyInfo. */
TSRN_EXPORT EVP_PKEY *EVP_PKEY_from_pkcs8_ex(const PKCS8_PRIV_KEY_INFO *p8,
                                             TSRN_LIB_CTX *libctx, const char *propq);

/* ---- Signatures over items ----
 * 1 for a good signature, 0 for a bad one, -1 for an error. id is the
 * distinguishing identifier, or NULL. */
TSRN_EXPORT int ASN1_item_verify_ex(const ASN1_ITEM *it, const X509_ALGOR *alg,
                                    const ASN1_BIT_STRING *signature, const void *data,
                                    const ASN1_OCTET_STRING *id, EVP_PKEY *pkey,
                                    TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int ASN1_item_verify(const ASN1_ITEM *it, const X509_ALGOR *alg,
                                 const ASN1_BIT_STRING *signature, const void *data,
                                 EVP_PKEY *pkey);

/* ---- The PEM private-key container ---- */
typedef struct {
    const EVP_CIPHER *cipher;
    unsigned char iv[EVP_MAX_IV_LENGTH];
} EVP_CIPHER_INFO;

typedef struct {
    int version;
    X509_ALGOR *enc_algor;
    ASN1_OCTET_STRING *enc_pkey;
    EVP_PKEY *dec_pkey;
    int key_length;
    char *key_data;
    int key_free; /* non-zero when key_data is owned */
    EVP_CIPHER_INFO cipher;
} X509_PKEY;

TSRN_EXPORT X509_PKEY *X509_PKEY_new(void);
TSRN_EXPORT void X509_PKEY_free(X509_PKEY *a);

/* ---- PEM info records: what a PEM file holds, one record per item ---- */

typedef struct X509_info_st {
    struct x509_st *x509;
    struct X509_crl_st *crl;
    X509_PKEY *x_pkey;
    EVP_CIPHER_INFO enc_cipher; /* cipher and IV of an encrypted PEM key */
    int enc_len;
    char *enc_data; /* the encrypted key bytes (owned) */
} X509_INFO;

TSRN_DEFINE_STACK_OF(X509_INFO)

/* A zeroed record, NULL when out of memory. */
TSRN_EXPORT X509_INFO *X509_INFO_new(void);
/* Frees the certificate, the CRL, the key holder and the encrypted bytes,
 * then the record; NULL is accepted. */
TSRN_EXPORT void X509_INFO_free(X509_INFO *info);

/* ---- Certificate requests, signed public keys and challenges, attribute
 * certificates ---- */
#ifndef TSRN_X509_REQ_DEFINED
#define TSRN_X509_REQ_DEFINED
typedef struct X509_req_st X509_REQ;
#endif
typedef struct X509_req_info_st X509_REQ_INFO;
typedef struct Netscape_spkac_st NETSCAPE_SPKAC;
typedef struct Netscape_spki_st NETSCAPE_SPKI;
typedef struct X509_acert_st X509_ACERT;
typedef struct X509_acert_info_st X509_ACERT_INFO;
typedef struct X509_holder_st X509_HOLDER;
typedef struct X509_acert_issuer_st X509_ACERT_ISSUER;
typedef struct X509_acert_issuer_v2form_st X509_ACERT_ISSUER_V2FORM;

TSRN_DECLARE_ITEM(X509_REQ_INFO);
TSRN_DECLARE_ITEM(X509_REQ);
TSRN_DECLARE_ITEM(NETSCAPE_SPKAC);
TSRN_DECLARE_ITEM(NETSCAPE_SPKI);
TSRN_DECLARE_ITEM(X509_ACERT_INFO);
TSRN_DECLARE_ITEM(X509_ACERT);
TSRN_DECLARE_ITEM(X509_HOLDER);
TSRN_DECLARE_ITEM(X509_ACERT_ISSUER);
TSRN_DECLARE_ITEM(X509_ACERT_ISSUER_V2FORM);

/* A request info record is made with an empty attribute list, so the [0]
 * attribute set is always written; a request that was decoded and not
 * changed writes back its received request info. */
TSRN_EXPORT X509_REQ *X509_REQ_new(void);
TSRN_EXPORT X509_REQ *X509_REQ_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void X509_REQ_free(X509_REQ *a);
/* The copy keeps the library context and property query and holds its own
 * public key. */
TSRN_EXPORT X509_REQ *X509_REQ_dup(const X509_REQ *a);
TSRN_EXPORT X509_REQ *d2i_X509_REQ(X509_REQ **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_REQ(const X509_REQ *a, unsigned char **out);
TSRN_EXPORT X509_REQ_INFO *X509_REQ_INFO_new(void);
TSRN_EXPORT void X509_REQ_INFO_free(X509_REQ_INFO *a);
TSRN_EXPORT int i2d_X509_REQ_INFO(const X509_REQ_INFO *a, unsigned char **out);
/* Borrowed: the request's key (decoded on demand) and its context. */
TSRN_EXPORT EVP_PKEY *X509_REQ_get0_pubkey(const X509_REQ *req);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_x509_req_get0_libctx(const X509_REQ *req);
TSRN_EXPORT const char *tsrn_x509_req_get0_propq(const X509_REQ *req);
TSRN_EXPORT void X509_REQ_set0_distinguishing_id(X509_REQ *req, ASN1_OCTET_STRING *id);
TSRN_EXPORT ASN1_OCTET_STRING *X509_REQ_get0_distinguishing_id(X509_REQ *req);

TSRN_EXPORT NETSCAPE_SPKAC *NETSCAPE_SPKAC_new(void);
TSRN_EXPORT void NETSCAPE_SPKAC_free(NETSCAPE_SPKAC *a);
TSRN_EXPORT NETSCAPE_SPKI *NETSCAPE_SPKI_new(void);
TSRN_EXPORT void NETSCAPE_SPKI_free(NETSCAPE_SPKI *a);
TSRN_EXPORT NETSCAPE_SPKI *d2i_NETSCAPE_SPKI(NETSCAPE_SPKI **a, const unsigned char **in,
                                             long len);
TSRN_EXPORT int i2d_NETSCAPE_SPKI(const NETSCAPE_SPKI *a, unsigned char **out);
TSRN_EXPORT NETSCAPE_SPKAC *d2i_NETSCAPE_SPKAC(NETSCAPE_SPKAC **a, const unsigned char **in,
                                               long len);
TSRN_EXPORT int i2d_NETSCAPE_SPKAC(const NETSCAPE_SPKAC *a, unsigned char **out);

TSRN_EXPORT X509_ACERT *X509_ACERT_new(void);
TSRN_EXPORT void X509_ACERT_free(X509_ACERT *a);
TSRN_EXPORT X509_ACERT *X509_ACERT_dup(const X509_ACERT *a);
TSRN_EXPORT X509_ACERT *d2i_X509_ACERT(X509_ACERT **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_ACERT(const X509_ACERT *a, unsigned char **out);
TSRN_EXPORT X509_HOLDER *X509_HOLDER_new(void);
TSRN_EXPORT void X509_HOLDER_free(X509_HOLDER *a);
TSRN_EXPORT X509_ACERT_ISSUER *X509_ACERT_ISSUER_new(void);
TSRN_EXPORT void X509_ACERT_ISSUER_free(X509_ACERT_ISSUER *a);
TSRN_EXPORT X509_ACERT_ISSUER_V2FORM *X509_ACERT_ISSUER_V2FORM_new(void);
TSRN_EXPORT void X509_ACERT_ISSUER_V2FORM_free(X509_ACERT_ISSUER_V2FORM *a);

#ifdef __cplusplus
}
#endif

#include <tessarn/x509_cert.h>

#endif
