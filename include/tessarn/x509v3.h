/* Extension context and the value helpers shared by configuration modules
 * and the ASN.1 value generator. */
#ifndef TESSARN_X509V3_H
#define TESSARN_X509V3_H

#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/bn.h>
#include <tessarn/conf.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509v3err.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Access to a configuration database: strings and sections of name/value
 * records, each handed back through the matching release function. */
typedef struct X509V3_CONF_METHOD_st {
    char *(*get_string)(void *db, const char *section, const char *value);
    TESSARN_STACK *(*get_section)(void *db, const char *section);
    void (*free_string)(void *db, char *string);
    void (*free_section)(void *db, TESSARN_STACK *section);
} X509V3_CONF_METHOD;

#ifndef TSRN_X509_REQ_DEFINED
#define TSRN_X509_REQ_DEFINED
typedef struct X509_req_st X509_REQ;
#endif

/* What the extension builders may read: the certificates, request or CRL
 * the extensions are for, a configuration database and the issuer's key.
 * Everything is borrowed. */
typedef struct v3_ext_ctx {
    int flags;
    X509 *issuer_cert;
    X509 *subject_cert;
    X509_REQ *subject_req;
    X509_CRL *crl;
    const X509V3_CONF_METHOD *db_meth;
    void *db;
    EVP_PKEY *issuer_pkey;
} X509V3_CTX;

/* Test mode: builders that copy or derive data from certificates succeed
 * without doing so. */
#define X509V3_CTX_TEST 0x1
/* The whole flags value: adding an extension first drops those of the
 * same type. */
#define X509V3_CTX_REPLACE 0x2

/* Stores the four objects and the flags; clears the database and key. */
TSRN_EXPORT void X509V3_ctx_setup(X509V3_CTX *ctx, X509 *issuer, X509 *subject, X509_REQ *req,
                                  X509_CRL *crl, int flags);
/* Points the context's configuration access at a loaded configuration. */
TSRN_EXPORT void X509V3_ctx_attach_conf(X509V3_CTX *ctx, CONF *conf);
TSRN_EXPORT TESSARN_STACK *X509V3_get_section(X509V3_CTX *ctx, const char *section);
TSRN_EXPORT void X509V3_section_release(X509V3_CTX *ctx, TESSARN_STACK *section);
/* The earlier names of the two above. */
#define X509V3_set_nconf X509V3_ctx_attach_conf
#define X509V3_section_free X509V3_section_release

/* Building extensions from configuration text: "name = [critical,] value"
 * where value is the extension's own text, "DER:" hex or "ASN1:" a
 * generator string. section only names the line in error data. */
TSRN_EXPORT X509_EXTENSION *X509V3_EXT_nconf_int(CONF *conf, X509V3_CTX *ctx,
                                                 const char *section, const char *name,
                                                 const char *value);
TSRN_EXPORT X509_EXTENSION *X509V3_EXT_nconf(CONF *conf, X509V3_CTX *ctx, const char *name,
                                             const char *value);
TSRN_EXPORT X509_EXTENSION *X509V3_EXT_nconf_nid(CONF *conf, X509V3_CTX *ctx, int ext_nid,
                                                 const char *value);
/* Encodes an extension's value into a new extension. */
TSRN_EXPORT X509_EXTENSION *X509V3_EXT_i2d(int ext_nid, int crit, void *ext_struc);
/* Builds every line of a section and appends the results to *list (a
 * NULL list pointer only checks). 1 or 0. */
TSRN_EXPORT int X509V3_EXT_add_section_sk(CONF *conf, X509V3_CTX *ctx, const char *section,
                                          TESSARN_STACK **list);
TSRN_EXPORT int X509V3_EXT_add_section_cert(CONF *conf, X509V3_CTX *ctx, const char *section,
                                            X509 *cert);
TSRN_EXPORT int X509V3_EXT_add_section_crl(CONF *conf, X509V3_CTX *ctx, const char *section,
                                           X509_CRL *crl);
TSRN_EXPORT X509_EXTENSION *X509_EXTENSION_create_by_NID(X509_EXTENSION **ex, int nid, int crit,
                                                         const ASN1_OCTET_STRING *data);
TSRN_EXPORT int X509v3_find_ext_by_object(const X509_EXTENSIONS *x, const ASN1_OBJECT *obj,
                                          int lastpos);

/* Printing extensions. Flags for what to do with a type that has no
 * printer: nothing, "<Not Supported>", the raw value as a hex dump. */
#define X509V3_EXT_DEFAULT 0
#define X509V3_EXT_UNKNOWN_MASK (0xfL << 16)
#define X509V3_EXT_ERROR_UNKNOWN (1L << 16)
#define X509V3_EXT_PARSE_UNKNOWN (2L << 16)
#define X509V3_EXT_DUMP_UNKNOWN (3L << 16)
#define X509V3_EXT_MULTILINE 0x4
/* 1 printed, 0 no printer or a failure (nothing useful written), -1 the
 * value does not decode. */
TSRN_EXPORT int X509V3_EXT_print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent);
/* A value list: "name:value" items, on one line joined by ", " or one per
 * line. */
TSRN_EXPORT void X509V3_EXT_val_prn(BIO *out, const TESSARN_STACK *val, int indent, int ml);
/* Each extension as "name: [critical]" then its value, one per block. */
TSRN_EXPORT int X509V3_extensions_print(BIO *out, const char *title,
                                        const X509_EXTENSIONS *exts, unsigned long flag,
                                        int indent);

/* ---- General names from and to text ---- */
TSRN_EXPORT GENERAL_NAME *a2i_GENERAL_NAME(GENERAL_NAME *out, const X509V3_EXT_METHOD *method,
                                           X509V3_CTX *ctx, int gen_type, const char *value,
                                           int is_nc);
TSRN_EXPORT GENERAL_NAME *v2i_GENERAL_NAME(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                           CONF_VALUE *cnf);
TSRN_EXPORT GENERAL_NAME *v2i_GENERAL_NAME_ex(GENERAL_NAME *out, const X509V3_EXT_METHOD *method,
                                              X509V3_CTX *ctx, CONF_VALUE *cnf, int is_nc);
TSRN_EXPORT GENERAL_NAMES *v2i_GENERAL_NAMES(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                             TESSARN_STACK *nval);
TSRN_EXPORT TESSARN_STACK *i2v_GENERAL_NAME(const X509V3_EXT_METHOD *method, GENERAL_NAME *gen,
                                            TESSARN_STACK *ret);
TSRN_EXPORT TESSARN_STACK *i2v_GENERAL_NAMES(const X509V3_EXT_METHOD *method,
                                             GENERAL_NAMES *gen, TESSARN_STACK *ret);
/* One name on one line, without a newline. 1 or 0. */
TSRN_EXPORT int GENERAL_NAME_print(BIO *out, const GENERAL_NAME *gen);
/* Each name on its own line at indent + 2 (no newline after the last). */
TSRN_EXPORT int X509V3_general_names_print(BIO *out, const GENERAL_NAMES *gens, int indent);

/* ---- Values of the simple extensions ---- */
TSRN_EXPORT char *i2s_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *method,
                                        const ASN1_OCTET_STRING *oct);
TSRN_EXPORT ASN1_OCTET_STRING *s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *method,
                                                     X509V3_CTX *ctx, const char *str);
TSRN_EXPORT char *i2s_ASN1_ENUMERATED_TABLE(const X509V3_EXT_METHOD *method,
                                            const ASN1_ENUMERATED *e);

/* Basic constraints: cA stored as 0 or 255. */
typedef struct BASIC_CONSTRAINTS_st {
    int ca;
    ASN1_INTEGER *pathlen;
} BASIC_CONSTRAINTS;
TSRN_DECLARE_ITEM(BASIC_CONSTRAINTS);
TSRN_EXPORT BASIC_CONSTRAINTS *BASIC_CONSTRAINTS_new(void);
TSRN_EXPORT void BASIC_CONSTRAINTS_free(BASIC_CONSTRAINTS *a);

typedef struct TSRN_BASIC_ATTR_CONSTRAINTS_st {
    int authority;
    ASN1_INTEGER *pathlen;
} TSRN_BASIC_ATTR_CONSTRAINTS;
TSRN_DECLARE_ITEM(TSRN_BASIC_ATTR_CONSTRAINTS);
TSRN_EXPORT TSRN_BASIC_ATTR_CONSTRAINTS *TSRN_BASIC_ATTR_CONSTRAINTS_new(void);
TSRN_EXPORT void TSRN_BASIC_ATTR_CONSTRAINTS_free(TSRN_BASIC_ATTR_CONSTRAINTS *a);

typedef struct POLICY_CONSTRAINTS_st {
    ASN1_INTEGER *requireExplicitPolicy;
    ASN1_INTEGER *inhibitPolicyMapping;
} POLICY_CONSTRAINTS;
TSRN_DECLARE_ITEM(POLICY_CONSTRAINTS);
TSRN_EXPORT POLICY_CONSTRAINTS *POLICY_CONSTRAINTS_new(void);
TSRN_EXPORT void POLICY_CONSTRAINTS_free(POLICY_CONSTRAINTS *a);

typedef struct POLICY_MAPPING_st {
    ASN1_OBJECT *issuerDomainPolicy;
    ASN1_OBJECT *subjectDomainPolicy;
} POLICY_MAPPING;
TSRN_DECLARE_ITEM(POLICY_MAPPING);
TSRN_DECLARE_ITEM(POLICY_MAPPINGS);
TSRN_EXPORT POLICY_MAPPING *POLICY_MAPPING_new(void);
TSRN_EXPORT void POLICY_MAPPING_free(POLICY_MAPPING *a);

typedef struct PKEY_USAGE_PERIOD_st {
    ASN1_GENERALIZEDTIME *notBefore;
    ASN1_GENERALIZEDTIME *notAfter;
} PKEY_USAGE_PERIOD;
TSRN_DECLARE_ITEM(PKEY_USAGE_PERIOD);

typedef struct ISSUER_SIGN_TOOL_st {
    ASN1_UTF8STRING *signTool;
    ASN1_UTF8STRING *cATool;
    ASN1_UTF8STRING *signToolCert;
    ASN1_UTF8STRING *cAToolCert;
} ISSUER_SIGN_TOOL;
TSRN_DECLARE_ITEM(ISSUER_SIGN_TOOL);

/* SEQUENCE OF OBJECT IDENTIFIER and SEQUENCE OF INTEGER. */
typedef TESSARN_STACK EXTENDED_KEY_USAGE;
typedef TESSARN_STACK TLS_FEATURE;
TSRN_DECLARE_ITEM(EXTENDED_KEY_USAGE);
TSRN_DECLARE_ITEM(TLS_FEATURE);

/* ---- Certificate policies ---- */
typedef struct NOTICEREF_st {
    ASN1_STRING *organization;
    TESSARN_STACK *noticenos; /* ASN1_INTEGER */
} NOTICEREF;

typedef struct USERNOTICE_st {
    NOTICEREF *noticeref;
    ASN1_STRING *exptext;
} USERNOTICE;

typedef struct POLICYQUALINFO_st {
    ASN1_OBJECT *pqualid;
    union {
        ASN1_IA5STRING *cpsuri;
        USERNOTICE *usernotice;
        ASN1_TYPE *other;
    } d;
} POLICYQUALINFO;

typedef struct POLICYINFO_st {
    ASN1_OBJECT *policyid;
    TESSARN_STACK *qualifiers; /* POLICYQUALINFO */
} POLICYINFO;

typedef TESSARN_STACK CERTIFICATEPOLICIES; /* POLICYINFO */

TSRN_DECLARE_ITEM(CERTIFICATEPOLICIES);
TSRN_DECLARE_ITEM(POLICYINFO);
TSRN_DECLARE_ITEM(POLICYQUALINFO);
TSRN_DECLARE_ITEM(USERNOTICE);
TSRN_DECLARE_ITEM(NOTICEREF);
TSRN_EXPORT POLICYINFO *POLICYINFO_new(void);
TSRN_EXPORT void POLICYINFO_free(POLICYINFO *a);
TSRN_EXPORT POLICYQUALINFO *POLICYQUALINFO_new(void);
TSRN_EXPORT void POLICYQUALINFO_free(POLICYQUALINFO *a);
TSRN_EXPORT USERNOTICE *USERNOTICE_new(void);
TSRN_EXPORT void USERNOTICE_free(USERNOTICE *a);
TSRN_EXPORT NOTICEREF *NOTICEREF_new(void);
TSRN_EXPORT void NOTICEREF_free(NOTICEREF *a);
TSRN_EXPORT void CERTIFICATEPOLICIES_free(CERTIFICATEPOLICIES *a);

/* ---- Policy tree ----
 * RFC 5280 certificate-policy processing over a chain. A tree has one
 * level per certificate, the trust anchor's (level 0) first; a node names
 * a valid policy and its parent at the level above. Trees, levels and
 * nodes are read-only views; only the tree is freed. */
typedef struct X509_POLICY_LEVEL_st X509_POLICY_LEVEL;
typedef struct X509_POLICY_NODE_st X509_POLICY_NODE;

/* Processes the policies of chain (end entity first, trust anchor last;
 * the anchor may be NULL) against the user's acceptable policies
 * (ASN1_OBJECTs, NULL for none) under the X509_V_FLAG_EXPLICIT_POLICY,
 * X509_V_FLAG_INHIBIT_ANY and X509_V_FLAG_INHIBIT_MAP flags. 1 valid (*ptree
 * the tree, NULL when it is empty), 0 internal error (memory, or the tree
 * reached its 1000 nodes), -1 a certificate has invalid policy extensions,
 * -2 an explicit policy is required and none is acceptable.
 * *pexplicit_policy is 1 when the explicit-policy counter reached 0. */
TSRN_EXPORT int tsrn_x509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy,
                                       STACK_OF(X509) *chain, TESSARN_STACK *policies,
                                       unsigned int flags);
TSRN_EXPORT void tsrn_policy_tree_free(X509_POLICY_TREE *tree);
#define X509_policy_tree_free tsrn_policy_tree_free

TSRN_EXPORT int X509_policy_tree_level_count(const X509_POLICY_TREE *tree);
TSRN_EXPORT X509_POLICY_LEVEL *X509_policy_tree_get0_level(const X509_POLICY_TREE *tree, int i);
/* The authority-constrained set (nodes); NULL for no tree. */
TSRN_EXPORT TESSARN_STACK *X509_policy_tree_get0_policies(const X509_POLICY_TREE *tree);
/* The user-constrained set (nodes): the authority set when anyPolicy was
 * among the user's policies; NULL for no tree. */
TSRN_EXPORT TESSARN_STACK *tsrn_policy_tree_get0_user_policies(const X509_POLICY_TREE *tree);
#define X509_policy_tree_get0_user_policies tsrn_policy_tree_get0_user_policies
/* Nodes of a level, the anyPolicy node (if any) first. */
TSRN_EXPORT int X509_policy_level_node_count(X509_POLICY_LEVEL *level);
TSRN_EXPORT X509_POLICY_NODE *X509_policy_level_get0_node(const X509_POLICY_LEVEL *level, int i);
TSRN_EXPORT const ASN1_OBJECT *X509_policy_node_get0_policy(const X509_POLICY_NODE *node);
/* POLICYQUALINFO records, or NULL. */
TSRN_EXPORT TESSARN_STACK *X509_policy_node_get0_qualifiers(const X509_POLICY_NODE *node);
TSRN_EXPORT const X509_POLICY_NODE *X509_policy_node_get0_parent(const X509_POLICY_NODE *node);

/* ---- Key identifiers ---- */
/* SHA-1 of the key bits, as a new octet string; NULL on failure. */
TSRN_EXPORT ASN1_OCTET_STRING *tsrn_x509_pubkey_hash(X509_PUBKEY *pubkey);

/* ---- Internationalised domain names ---- */
/* Decodes one punycode label into at most *count code points; 1 and the
 * count, or 0 (count unchanged). */
TSRN_EXPORT int tsrn_puny_decode_label(const char *in, size_t inlen, unsigned int *out,
                                       unsigned int *count);
/* The domain with every "xn--" label decoded, as NUL-terminated UTF-8: 1,
 * 0 when it does not fit, -1 on bad input. */
TSRN_EXPORT int tsrn_alabel_to_ulabel(const char *in, char *out, size_t outlen);

/* "name:value, name, ..." into a stack of CONF_VALUE records. */
TSRN_EXPORT TESSARN_STACK *X509V3_parse_list(const char *line);
TSRN_EXPORT void X509V3_conf_free(CONF_VALUE *val);
TSRN_EXPORT int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool);

/* Appends a {name, value} record (value_len bytes of value, which may not
 * hold a NUL); a new list is made when *list is NULL and released again on
 * failure. 1 or 0. */
TSRN_EXPORT int x509v3_add_len_value(const char *name, const char *value, size_t value_len,
                                     TESSARN_STACK **list);
TSRN_EXPORT int x509v3_add_len_value_bytes(const char *name, const unsigned char *value,
                                           size_t value_len, TESSARN_STACK **list);
TSRN_EXPORT int X509V3_add_text_value(const char *name, const char *value,
                                      TESSARN_STACK **list);
/* "TRUE" or "FALSE". */
TSRN_EXPORT int x509v3_add_bool_value(const char *name, int flag, TESSARN_STACK **list);
/* The integer's text; a NULL integer adds nothing and succeeds. */
TSRN_EXPORT int x509v3_add_integer_value(const char *name, const ASN1_INTEGER *aint,
                                         TESSARN_STACK **list);
/* Parses value->value as an integer into *aint (replacing what it held). */
TSRN_EXPORT int X509V3_get_value_int(const CONF_VALUE *value, ASN1_INTEGER **aint);
/* Trims white space in place; NULL when nothing remains. */
TSRN_EXPORT char *X509V3_strip_spaces(char *text);
/* 0 when name is keyword or keyword "." anything ("IPv4.1"). */
TSRN_EXPORT int X509V3_name_prefix_cmp(const char *name, const char *keyword);
/* Adds one attribute per record to dn ("1.CN": type after the first ':',
 * ',' or '.'; a leading '+' joins the previous RDN). */
TSRN_EXPORT int X509V3_name_from_values(X509_NAME *dn, const TESSARN_STACK *values,
                                        int string_type);

/* Integer text: decimal below 128 significant bits, else "0x" and upper-case
 * hex; '-' for negative values. The method argument is unused. */
TSRN_EXPORT char *i2s_ASN1_INTEGER(const void *method, const ASN1_INTEGER *aint);
TSRN_EXPORT char *i2s_ASN1_ENUMERATED(const void *method, const ASN1_ENUMERATED *e);
TSRN_EXPORT char *X509V3_bignum_to_text(const BIGNUM *bn);

/* Upper-case hex pairs joined by ':'; nothing for length 0. 1 or 0. */
TSRN_EXPORT int x509v3_print_hex_bytes(BIO *out, const unsigned char *bytes, int length);

/* IP addresses: 4 or 16 bytes in network order; with a mask, the address
 * then the mask. NULL when the text is not an address (no error). */
TSRN_EXPORT ASN1_OCTET_STRING *X509V3_parse_ip_address(const char *text);
TSRN_EXPORT ASN1_OCTET_STRING *X509V3_parse_ip_address_mask(const char *text);
/* Dotted quad, eight uncompressed upper-case hex groups, or
 * "<invalid length=N>". */
TSRN_EXPORT char *X509V3_ip_bytes_to_text(const unsigned char *bytes, int length);

/* Decimal or "0x" hexadecimal text, optionally negative; method unused. */
TSRN_EXPORT ASN1_INTEGER *s2i_ASN1_INTEGER(const void *method, const char *value);

/* Flags of the certificate name matchers. */
#define X509_MATCH_ALWAYS_CHECK_SUBJECT 0x1u
#define X509_MATCH_NO_WILDCARDS 0x2u
#define X509_MATCH_NO_PARTIAL_WILDCARDS 0x4u
#define X509_MATCH_MULTI_LABEL_WILDCARDS 0x8u
#define X509_MATCH_SINGLE_LABEL_SUBDOMAINS 0x10u
#define X509_MATCH_NEVER_CHECK_SUBJECT 0x20u
/* Internal: set by the host matcher for a wanted name starting with '.'. */
#define X509_MATCH_DOT_SUBDOMAINS 0x8000u

/* A length of 0 means strlen. Host: 1 match, 0 none, -1 internal failure,
 * -2 invalid name; *matched (when given) receives a copy of the matching
 * certificate name. E-mail and mailbox: 1 or 0. IP (4 or 16 bytes): 1 or
 * 0, -2 for a NULL address. */
TSRN_EXPORT int X509_match_host(const X509 *x, const char *name, size_t name_len,
                                unsigned int flags, char **matched);
TSRN_EXPORT int X509_match_email(const X509 *x, const char *address, size_t address_len,
                                 unsigned int flags);
TSRN_EXPORT int X509_match_ip(const X509 *x, const unsigned char *address, size_t address_len,
                              unsigned int flags);
TSRN_EXPORT int X509_match_utf8_mailbox(const X509 *x, const char *mailbox, size_t mailbox_len,
                                        unsigned int flags);

/* ---- Name constraints ----
 * GeneralSubtree ::= SEQUENCE { base GeneralName,
 *                               minimum [0] IMPLICIT INTEGER OPTIONAL,
 *                               maximum [1] IMPLICIT INTEGER OPTIONAL }
 * NameConstraints ::= SEQUENCE {
 *     permittedSubtrees [0] IMPLICIT SEQUENCE OF GeneralSubtree OPTIONAL,
 *     excludedSubtrees  [1] IMPLICIT SEQUENCE OF GeneralSubtree OPTIONAL }
 * The same record serves nameConstraints, delegatedNameConstraints and
 * holderNameConstraints. */
typedef struct GENERAL_SUBTREE_st {
    GENERAL_NAME *base;
    ASN1_INTEGER *minimum;
    ASN1_INTEGER *maximum;
} GENERAL_SUBTREE;
TSRN_DEFINE_STACK_OF(GENERAL_SUBTREE)

typedef struct NAME_CONSTRAINTS_st {
    STACK_OF(GENERAL_SUBTREE) *permittedSubtrees;
    STACK_OF(GENERAL_SUBTREE) *excludedSubtrees;
} NAME_CONSTRAINTS;

TSRN_DECLARE_ITEM(GENERAL_SUBTREE);
TSRN_DECLARE_ITEM(NAME_CONSTRAINTS);
TSRN_EXPORT GENERAL_SUBTREE *GENERAL_SUBTREE_new(void);
TSRN_EXPORT void GENERAL_SUBTREE_free(GENERAL_SUBTREE *a);
TSRN_EXPORT NAME_CONSTRAINTS *NAME_CONSTRAINTS_new(void);
TSRN_EXPORT void NAME_CONSTRAINTS_free(NAME_CONSTRAINTS *a);

/* Builds the record from "permitted;TYPE" and "excluded;TYPE" values. */
TSRN_EXPORT void *v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *method, void *ctx,
                                       TESSARN_STACK *values);
/* The "Permitted:" and "Excluded:" lists, one subtree a line. 1. */
TSRN_EXPORT int NAME_CONSTRAINTS_print(const X509V3_EXT_METHOD *method, void *nc, BIO *out,
                                       int indent);
/* Every name of x (subject, its e-mail attributes, the subject alternative
 * names) against the constraints: 0 (X509_V_OK) or a verification code
 * (1 over the work limit, 17, 47, 48, 49, 51, 53). */
TSRN_EXPORT int NAME_CONSTRAINTS_match_cert(X509 *x, const NAME_CONSTRAINTS *nc);
/* The subject common names of x that look like host names, as DNS names. */
TSRN_EXPORT int NAME_CONSTRAINTS_match_common_names(X509 *x, const NAME_CONSTRAINTS *nc);
/* The earlier names of the two matchers. */
#define NAME_CONSTRAINTS_check NAME_CONSTRAINTS_match_cert
#define NAME_CONSTRAINTS_check_CN NAME_CONSTRAINTS_match_common_names

/* ---- Service extensions: information access, proxy certificates, SXNET,
 * OCSP and admissions ---- */
/* Refuse the "file:" form of a proxy policy (reads a file named in the
 * extension text): set it when extension text comes from untrusted input. */
#define X509V3_CTX_NO_FILE_POLICY 0x4

typedef struct ACCESS_DESCRIPTION_st {
    ASN1_OBJECT *method;
    GENERAL_NAME *location;
} ACCESS_DESCRIPTION;
typedef TESSARN_STACK AUTHORITY_INFO_ACCESS; /* ACCESS_DESCRIPTION */
TSRN_DECLARE_ITEM(ACCESS_DESCRIPTION);
TSRN_DECLARE_ITEM(AUTHORITY_INFO_ACCESS);
TSRN_EXPORT ACCESS_DESCRIPTION *ACCESS_DESCRIPTION_new(void);
TSRN_EXPORT void ACCESS_DESCRIPTION_free(ACCESS_DESCRIPTION *a);
TSRN_EXPORT void AUTHORITY_INFO_ACCESS_free(AUTHORITY_INFO_ACCESS *a);
TSRN_EXPORT TESSARN_STACK *i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method,
                                                     AUTHORITY_INFO_ACCESS *ainfo,
                                                     TESSARN_STACK *ret);
TSRN_EXPORT AUTHORITY_INFO_ACCESS *v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method,
                                                             X509V3_CTX *ctx,
                                                             TESSARN_STACK *nval);

typedef struct PROXY_POLICY_st {
    ASN1_OBJECT *policyLanguage;
    ASN1_OCTET_STRING *policy;
} PROXY_POLICY;
typedef struct PROXY_CERT_INFO_EXTENSION_st {
    ASN1_INTEGER *pcPathLengthConstraint;
    PROXY_POLICY *proxyPolicy;
} PROXY_CERT_INFO_EXTENSION;
TSRN_DECLARE_ITEM(PROXY_POLICY);
TSRN_DECLARE_ITEM(PROXY_CERT_INFO_EXTENSION);
TSRN_EXPORT PROXY_POLICY *PROXY_POLICY_new(void);
TSRN_EXPORT void PROXY_POLICY_free(PROXY_POLICY *a);
TSRN_EXPORT PROXY_CERT_INFO_EXTENSION *PROXY_CERT_INFO_EXTENSION_new(void);
TSRN_EXPORT void PROXY_CERT_INFO_EXTENSION_free(PROXY_CERT_INFO_EXTENSION *a);

typedef struct SXNET_ID_st {
    ASN1_INTEGER *zone;
    ASN1_OCTET_STRING *user;
} SXNETID;
typedef struct SXNET_st {
    ASN1_INTEGER *version;
    TESSARN_STACK *ids; /* SXNETID */
} SXNET;
TSRN_DECLARE_ITEM(SXNETID);
TSRN_DECLARE_ITEM(SXNET);
TSRN_EXPORT SXNETID *SXNETID_new(void);
TSRN_EXPORT void SXNETID_free(SXNETID *a);
TSRN_EXPORT SXNET *SXNET_new(void);
TSRN_EXPORT void SXNET_free(SXNET *a);
/* Adds a user (at most 64 bytes; userlen -1 means strlen) for a zone not
 * yet present; *psx is created when NULL. The zone is taken over on
 * success. 1 or 0 (*psx then unchanged). */
TSRN_EXPORT int SXNET_add_id_INTEGER(SXNET **psx, ASN1_INTEGER *zone, const char *user,
                                     int userlen);
TSRN_EXPORT int SXNET_add_id_asc(SXNET **psx, const char *zone, const char *user, int userlen);
TSRN_EXPORT ASN1_OCTET_STRING *SXNET_get_id_INTEGER(SXNET *sx, ASN1_INTEGER *zone);
#define SXNET_find_user SXNET_get_id_INTEGER

typedef struct OCSP_CRLID_st {
    ASN1_IA5STRING *crlUrl;
    ASN1_INTEGER *crlNum;
    ASN1_GENERALIZEDTIME *crlTime;
} OCSP_CRLID;
typedef struct OCSP_SERVICELOC_st {
    X509_NAME *issuer;
    TESSARN_STACK *locator; /* ACCESS_DESCRIPTION */
} OCSP_SERVICELOC;
TSRN_DECLARE_ITEM(OCSP_CRLID);
TSRN_DECLARE_ITEM(OCSP_SERVICELOC);
TSRN_EXPORT OCSP_CRLID *OCSP_CRLID_new(void);
TSRN_EXPORT void OCSP_CRLID_free(OCSP_CRLID *a);
TSRN_EXPORT OCSP_SERVICELOC *OCSP_SERVICELOC_new(void);
TSRN_EXPORT void OCSP_SERVICELOC_free(OCSP_SERVICELOC *a);

typedef struct NamingAuthority_st {
    ASN1_OBJECT *namingAuthorityId;
    ASN1_IA5STRING *namingAuthorityUrl;
    ASN1_STRING *namingAuthorityText;
} NAMING_AUTHORITY;
typedef struct ProfessionInfo_st {
    NAMING_AUTHORITY *namingAuthority;
    TESSARN_STACK *professionItems; /* ASN1_STRING (DirectoryString) */
    TESSARN_STACK *professionOIDs;  /* ASN1_OBJECT */
    ASN1_PRINTABLESTRING *registrationNumber;
    ASN1_OCTET_STRING *addProfessionInfo;
} PROFESSION_INFO;
typedef struct Admissions_st {
    GENERAL_NAME *admissionAuthority;
    NAMING_AUTHORITY *namingAuthority;
    TESSARN_STACK *professionInfos; /* PROFESSION_INFO */
} ADMISSIONS;
typedef struct AdmissionSyntax_st {
    GENERAL_NAME *admissionAuthority;
    TESSARN_STACK *contentsOfAdmissions; /* ADMISSIONS */
} ADMISSION_SYNTAX;
TSRN_DECLARE_ITEM(NAMING_AUTHORITY);
TSRN_DECLARE_ITEM(PROFESSION_INFO);
TSRN_DECLARE_ITEM(ADMISSIONS);
TSRN_DECLARE_ITEM(ADMISSION_SYNTAX);
TSRN_EXPORT NAMING_AUTHORITY *NAMING_AUTHORITY_new(void);
TSRN_EXPORT void NAMING_AUTHORITY_free(NAMING_AUTHORITY *a);
TSRN_EXPORT PROFESSION_INFO *PROFESSION_INFO_new(void);
TSRN_EXPORT void PROFESSION_INFO_free(PROFESSION_INFO *a);
TSRN_EXPORT ADMISSIONS *ADMISSIONS_new(void);
TSRN_EXPORT void ADMISSIONS_free(ADMISSIONS *a);
TSRN_EXPORT ADMISSION_SYNTAX *ADMISSION_SYNTAX_new(void);
TSRN_EXPORT void ADMISSION_SYNTAX_free(ADMISSION_SYNTAX *a);

#define ASN1_GEN_MODIFIER 0x10000
#define ASN1_GEN_FORMAT_ASCII 1
#define ASN1_GEN_FORMAT_UTF8 2
#define ASN1_GEN_FORMAT_HEX 3
#define ASN1_GEN_FORMAT_BITLIST 4
#define ASN1_GEN_MAX_DEPTH 50
#define ASN1_GEN_MAX_OUTER_TAGS 20

/* Builds an ASN.1 value from its text description; SEQUENCE and SET
 * values read their members from the configuration behind cnf. */
TSRN_EXPORT ASN1_TYPE *ASN1_generate_v3(const char *str, X509V3_CTX *cnf);
TSRN_EXPORT ASN1_TYPE *ASN1_generate_nconf(const char *str, CONF *nconf);

/* ---- Attribute-certificate structures and extensions ---- */
/* IssuerSerial: issuer names, serial, optional issuer UID. */
typedef struct TSRN_ISSUER_SERIAL_st {
    GENERAL_NAMES *issuer;
    ASN1_INTEGER serial;
    ASN1_BIT_STRING *issuerUID;
} TSRN_ISSUER_SERIAL;

#define TSRN_DIGESTED_PUBLIC_KEY 0
#define TSRN_DIGESTED_PUBLIC_KEY_CERT 1
#define TSRN_DIGESTED_OTHER 2
typedef struct TSRN_OBJECT_DIGEST_INFO_st {
    ASN1_ENUMERATED digestedObjectType;
    ASN1_OBJECT *otherObjectTypeID;
    X509_ALGOR digestAlgorithm;
    ASN1_BIT_STRING objectDigest;
} TSRN_OBJECT_DIGEST_INFO;

TSRN_DECLARE_ITEM(TSRN_ISSUER_SERIAL);
TSRN_DECLARE_ITEM(TSRN_OBJECT_DIGEST_INFO);
TSRN_EXPORT TSRN_ISSUER_SERIAL *TSRN_ISSUER_SERIAL_new(void);
TSRN_EXPORT void TSRN_ISSUER_SERIAL_free(TSRN_ISSUER_SERIAL *a);
TSRN_EXPORT TSRN_OBJECT_DIGEST_INFO *TSRN_OBJECT_DIGEST_INFO_new(void);
TSRN_EXPORT void TSRN_OBJECT_DIGEST_INFO_free(TSRN_OBJECT_DIGEST_INFO *a);

/* Targeting information: SEQUENCE OF Targets, each a SEQUENCE OF Target. */
typedef struct TSRN_TARGET_CERT_st {
    TSRN_ISSUER_SERIAL *targetCertificate;
    GENERAL_NAME *targetName;
    TSRN_OBJECT_DIGEST_INFO *certDigestInfo;
} TSRN_TARGET_CERT;

#define TSRN_TGT_TARGET_NAME 0
#define TSRN_TGT_TARGET_GROUP 1
#define TSRN_TGT_TARGET_CERT 2
typedef struct TSRN_TARGET_st {
    int32_t type;
    union {
        GENERAL_NAME *targetName;
        GENERAL_NAME *targetGroup;
        TSRN_TARGET_CERT *targetCert;
    } choice;
} TSRN_TARGET;
typedef TESSARN_STACK TSRN_TARGETS;               /* TSRN_TARGET */
typedef TESSARN_STACK TSRN_TARGETING_INFORMATION; /* TSRN_TARGETS */

typedef TESSARN_STACK TSRN_ATTRIBUTES_SYNTAX;             /* X509_ATTRIBUTE */
typedef TESSARN_STACK TSRN_USER_NOTICE_SYNTAX;            /* USERNOTICE */
typedef TESSARN_STACK TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX; /* TSRN_ISSUER_SERIAL */

typedef struct TSRN_ROLE_SPEC_CERT_ID_st {
    GENERAL_NAME *roleName;
    GENERAL_NAME *roleCertIssuer;
    ASN1_INTEGER *roleCertSerialNumber;
    GENERAL_NAMES *roleCertLocator;
} TSRN_ROLE_SPEC_CERT_ID;
typedef TESSARN_STACK TSRN_ROLE_SPEC_CERT_ID_SYNTAX; /* TSRN_ROLE_SPEC_CERT_ID */

typedef struct TSRN_HASH_st {
    X509_ALGOR *algorithmIdentifier;
    ASN1_BIT_STRING *hashValue;
} TSRN_HASH;

typedef struct TSRN_INFO_SYNTAX_POINTER_st {
    GENERAL_NAMES *name;
    TSRN_HASH *hash;
} TSRN_INFO_SYNTAX_POINTER;

#define TSRN_INFO_SYNTAX_TYPE_CONTENT 0
#define TSRN_INFO_SYNTAX_TYPE_POINTER 1
typedef struct TSRN_INFO_SYNTAX_st {
    int32_t type;
    union {
        ASN1_STRING *content;
        TSRN_INFO_SYNTAX_POINTER *pointer;
    } choice;
} TSRN_INFO_SYNTAX;

typedef struct TSRN_PRIVILEGE_POLICY_ID_st {
    ASN1_OBJECT *privilegePolicy;
    TSRN_INFO_SYNTAX *privPolSyntax;
} TSRN_PRIVILEGE_POLICY_ID;

typedef struct TSRN_ATTRIBUTE_DESCRIPTOR_st {
    ASN1_OBJECT *identifier;
    ASN1_OCTET_STRING *attributeSyntax;
    ASN1_UTF8STRING *name;
    ASN1_UTF8STRING *description;
    TSRN_PRIVILEGE_POLICY_ID *dominationRule;
} TSRN_ATTRIBUTE_DESCRIPTOR;

/* Time specification. */
typedef struct TSRN_TIME_SPEC_ABSOLUTE_st {
    ASN1_GENERALIZEDTIME *startTime;
    ASN1_GENERALIZEDTIME *endTime;
} TSRN_TIME_SPEC_ABSOLUTE;

typedef struct TSRN_DAY_TIME_st {
    ASN1_INTEGER *hour;
    ASN1_INTEGER *minute;
    ASN1_INTEGER *second;
} TSRN_DAY_TIME;

typedef struct TSRN_DAY_TIME_BAND_st {
    TSRN_DAY_TIME *startDayTime;
    TSRN_DAY_TIME *endDayTime;
} TSRN_DAY_TIME_BAND;

#define TSRN_NAMED_DAY_TYPE_INT 0
#define TSRN_NAMED_DAY_TYPE_BIT 1
typedef struct TSRN_NAMED_DAY_st {
    int32_t type;
    union {
        TESSARN_STACK *intNamedDays; /* ASN1_ENUMERATED */
        ASN1_BIT_STRING *bitNamedDays;
    } choice;
} TSRN_NAMED_DAY;

typedef struct TSRN_TIME_SPEC_X_DAY_OF_st {
    int32_t type; /* 0 first to 4 fifth */
    union {
        TSRN_NAMED_DAY *first;
        TSRN_NAMED_DAY *second;
        TSRN_NAMED_DAY *third;
        TSRN_NAMED_DAY *fourth;
        TSRN_NAMED_DAY *fifth;
    } choice;
} TSRN_TIME_SPEC_X_DAY_OF;

#define TSRN_TIME_SPEC_DAY_TYPE_INT 0
#define TSRN_TIME_SPEC_DAY_TYPE_BIT 1
#define TSRN_TIME_SPEC_DAY_TYPE_DAY_OF 2
typedef struct TSRN_TIME_SPEC_DAY_st {
    int32_t type;
    union {
        TESSARN_STACK *intDay; /* ASN1_INTEGER */
        ASN1_BIT_STRING *bitDay;
        TSRN_TIME_SPEC_X_DAY_OF *dayOf;
    } choice;
} TSRN_TIME_SPEC_DAY;

#define TSRN_TIME_SPEC_WEEKS_TYPE_ALL 0
#define TSRN_TIME_SPEC_WEEKS_TYPE_INT 1
#define TSRN_TIME_SPEC_WEEKS_TYPE_BIT 2
typedef struct TSRN_TIME_SPEC_WEEKS_st {
    int32_t type;
    union {
        ASN1_NULL *allWeeks;
        TESSARN_STACK *intWeek; /* ASN1_INTEGER */
        ASN1_BIT_STRING *bitWeek;
    } choice;
} TSRN_TIME_SPEC_WEEKS;

#define TSRN_TIME_SPEC_MONTH_TYPE_ALL 0
#define TSRN_TIME_SPEC_MONTH_TYPE_INT 1
#define TSRN_TIME_SPEC_MONTH_TYPE_BIT 2
typedef struct TSRN_TIME_SPEC_MONTH_st {
    int32_t type;
    union {
        ASN1_NULL *allMonths;
        TESSARN_STACK *intMonth; /* ASN1_INTEGER */
        ASN1_BIT_STRING *bitMonth;
    } choice;
} TSRN_TIME_SPEC_MONTH;

typedef struct TSRN_TIME_PERIOD_st {
    TESSARN_STACK *timesOfDay; /* TSRN_DAY_TIME_BAND */
    TSRN_TIME_SPEC_DAY *days;
    TSRN_TIME_SPEC_WEEKS *weeks;
    TSRN_TIME_SPEC_MONTH *months;
    TESSARN_STACK *years; /* ASN1_INTEGER */
} TSRN_TIME_PERIOD;

#define TSRN_TIME_SPEC_TIME_TYPE_ABSOLUTE 0
#define TSRN_TIME_SPEC_TIME_TYPE_PERIODIC 1
typedef struct TSRN_TIME_SPEC_TIME_st {
    int32_t type;
    union {
        TSRN_TIME_SPEC_ABSOLUTE *absolute;
        TESSARN_STACK *periodic; /* TSRN_TIME_PERIOD */
    } choice;
} TSRN_TIME_SPEC_TIME;

typedef struct TSRN_TIME_SPEC_st {
    TSRN_TIME_SPEC_TIME *time;
    ASN1_BOOLEAN notThisTime; /* FALSE when absent */
    ASN1_INTEGER *timeZone;
} TSRN_TIME_SPEC;

/* Attribute mappings and allowed attribute assignments. */
typedef struct TSRN_ATAV_st {
    ASN1_OBJECT *type;
    ASN1_TYPE *value;
} TSRN_ATAV;

typedef struct TSRN_ATTRIBUTE_TYPE_MAPPING_st {
    ASN1_OBJECT *local;
    ASN1_OBJECT *remote;
} TSRN_ATTRIBUTE_TYPE_MAPPING;

typedef struct TSRN_ATTRIBUTE_VALUE_MAPPING_st {
    TSRN_ATAV *local;
    TSRN_ATAV *remote;
} TSRN_ATTRIBUTE_VALUE_MAPPING;

#define TSRN_ATTR_MAP_TYPE 0
#define TSRN_ATTR_MAP_VALUE 1
typedef struct TSRN_ATTRIBUTE_MAPPING_st {
    int32_t type;
    union {
        TSRN_ATTRIBUTE_TYPE_MAPPING *typeMappings;
        TSRN_ATTRIBUTE_VALUE_MAPPING *typeValueMappings;
    } choice;
} TSRN_ATTRIBUTE_MAPPING;
typedef TESSARN_STACK TSRN_ATTRIBUTE_MAPPINGS; /* TSRN_ATTRIBUTE_MAPPING */

#define TSRN_AAA_ATTRIBUTE_TYPE 0
#define TSRN_AAA_ATTRIBUTE_VALUES 1
typedef struct TSRN_ALLOWED_ATTRIBUTES_CHOICE_st {
    int32_t type;
    union {
        ASN1_OBJECT *attributeType;
        X509_ATTRIBUTE *attributeTypeandValues;
    } choice;
} TSRN_ALLOWED_ATTRIBUTES_CHOICE;

typedef struct TSRN_ALLOWED_ATTRIBUTES_ITEM_st {
    TESSARN_STACK *attributes; /* TSRN_ALLOWED_ATTRIBUTES_CHOICE */
    GENERAL_NAME *holderDomain;
} TSRN_ALLOWED_ATTRIBUTES_ITEM;
typedef TESSARN_STACK TSRN_ALLOWED_ATTRIBUTES_SYNTAX; /* TSRN_ALLOWED_ATTRIBUTES_ITEM */

TSRN_DECLARE_ITEM(TSRN_TARGET_CERT);
TSRN_DECLARE_ITEM(TSRN_TARGET);
TSRN_DECLARE_ITEM(TSRN_TARGETS);
TSRN_DECLARE_ITEM(TSRN_TARGETING_INFORMATION);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTES_SYNTAX);
TSRN_DECLARE_ITEM(TSRN_USER_NOTICE_SYNTAX);
TSRN_DECLARE_ITEM(TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX);
TSRN_DECLARE_ITEM(TSRN_ROLE_SPEC_CERT_ID);
TSRN_DECLARE_ITEM(TSRN_ROLE_SPEC_CERT_ID_SYNTAX);
TSRN_DECLARE_ITEM(TSRN_HASH);
TSRN_DECLARE_ITEM(TSRN_INFO_SYNTAX_POINTER);
TSRN_DECLARE_ITEM(TSRN_INFO_SYNTAX);
TSRN_DECLARE_ITEM(TSRN_PRIVILEGE_POLICY_ID);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTE_DESCRIPTOR);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_ABSOLUTE);
TSRN_DECLARE_ITEM(TSRN_DAY_TIME);
TSRN_DECLARE_ITEM(TSRN_DAY_TIME_BAND);
TSRN_DECLARE_ITEM(TSRN_NAMED_DAY);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_X_DAY_OF);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_DAY);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_WEEKS);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_MONTH);
TSRN_DECLARE_ITEM(TSRN_TIME_PERIOD);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC_TIME);
TSRN_DECLARE_ITEM(TSRN_TIME_SPEC);
TSRN_DECLARE_ITEM(TSRN_ATAV);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTE_TYPE_MAPPING);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTE_VALUE_MAPPING);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTE_MAPPING);
TSRN_DECLARE_ITEM(TSRN_ATTRIBUTE_MAPPINGS);
TSRN_DECLARE_ITEM(TSRN_ALLOWED_ATTRIBUTES_CHOICE);
TSRN_DECLARE_ITEM(TSRN_ALLOWED_ATTRIBUTES_ITEM);
TSRN_DECLARE_ITEM(TSRN_ALLOWED_ATTRIBUTES_SYNTAX);

/* ---- RFC 3779 resources: autonomous-system numbers and IP blocks ---- */
typedef struct ASRange_st {
    ASN1_INTEGER *min;
    ASN1_INTEGER *max;
} ASRange;

#define ASIdOrRange_id 0
#define ASIdOrRange_range 1
typedef struct ASIdOrRange_st {
    int32_t type;
    union {
        ASN1_INTEGER *id;
        ASRange *range;
    } u;
} ASIdOrRange;
typedef TESSARN_STACK ASIdOrRanges; /* ASIdOrRange */

#define ASIdentifierChoice_inherit 0
#define ASIdentifierChoice_asIdsOrRanges 1
typedef struct ASIdentifierChoice_st {
    int32_t type;
    union {
        ASN1_NULL *inherit;
        ASIdOrRanges *asIdsOrRanges;
    } u;
} ASIdentifierChoice;

typedef struct ASIdentifiers_st {
    ASIdentifierChoice *asnum;
    ASIdentifierChoice *rdi;
} ASIdentifiers;

typedef struct IPAddressRange_st {
    ASN1_BIT_STRING *min;
    ASN1_BIT_STRING *max;
} IPAddressRange;

#define IPAddressOrRange_addressPrefix 0
#define IPAddressOrRange_addressRange 1
typedef struct IPAddressOrRange_st {
    int32_t type;
    union {
        ASN1_BIT_STRING *addressPrefix;
        IPAddressRange *addressRange;
    } u;
} IPAddressOrRange;
typedef TESSARN_STACK IPAddressOrRanges; /* IPAddressOrRange */

#define IPAddressChoice_inherit 0
#define IPAddressChoice_addressesOrRanges 1
typedef struct IPAddressChoice_st {
    int32_t type;
    union {
        ASN1_NULL *inherit;
        IPAddressOrRanges *addressesOrRanges;
    } u;
} IPAddressChoice;

/* addressFamily: two bytes AFI, then an optional SAFI byte. */
typedef struct IPAddressFamily_st {
    ASN1_OCTET_STRING *addressFamily;
    IPAddressChoice *ipAddressChoice;
} IPAddressFamily;
typedef TESSARN_STACK IPAddrBlocks; /* IPAddressFamily */

#define IANA_AFI_IPV4 1
#define IANA_AFI_IPV6 2

TSRN_DECLARE_ITEM(ASRange);
TSRN_DECLARE_ITEM(ASIdOrRange);
TSRN_DECLARE_ITEM(ASIdentifierChoice);
TSRN_DECLARE_ITEM(ASIdentifiers);
TSRN_DECLARE_ITEM(IPAddressRange);
TSRN_DECLARE_ITEM(IPAddressOrRange);
TSRN_DECLARE_ITEM(IPAddressChoice);
TSRN_DECLARE_ITEM(IPAddressFamily);
TSRN_DECLARE_ITEM(IPAddrBlocks);
TSRN_EXPORT ASRange *ASRange_new(void);
TSRN_EXPORT void ASRange_free(ASRange *a);
TSRN_EXPORT ASIdOrRange *ASIdOrRange_new(void);
TSRN_EXPORT void ASIdOrRange_free(ASIdOrRange *a);
TSRN_EXPORT ASIdentifierChoice *ASIdentifierChoice_new(void);
TSRN_EXPORT void ASIdentifierChoice_free(ASIdentifierChoice *a);
TSRN_EXPORT ASIdentifiers *ASIdentifiers_new(void);
TSRN_EXPORT void ASIdentifiers_free(ASIdentifiers *a);
TSRN_EXPORT ASIdentifiers *d2i_ASIdentifiers(ASIdentifiers **a, const unsigned char **in,
                                             long len);
TSRN_EXPORT int i2d_ASIdentifiers(const ASIdentifiers *a, unsigned char **out);
TSRN_EXPORT IPAddressRange *IPAddressRange_new(void);
TSRN_EXPORT void IPAddressRange_free(IPAddressRange *a);
TSRN_EXPORT IPAddressOrRange *IPAddressOrRange_new(void);
TSRN_EXPORT void IPAddressOrRange_free(IPAddressOrRange *a);
TSRN_EXPORT IPAddressChoice *IPAddressChoice_new(void);
TSRN_EXPORT void IPAddressChoice_free(IPAddressChoice *a);
TSRN_EXPORT IPAddressFamily *IPAddressFamily_new(void);
TSRN_EXPORT void IPAddressFamily_free(IPAddressFamily *a);
TSRN_EXPORT void IPAddrBlocks_free(IPAddrBlocks *a);
TSRN_EXPORT IPAddrBlocks *d2i_IPAddrBlocks(IPAddrBlocks **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_IPAddrBlocks(const IPAddrBlocks *a, unsigned char **out);

/* The extension methods' builders (values "AS" / "RDI", and "IPv4",
 * "IPv6", "IPv4-SAFI", "IPv6-SAFI") and printers. */
TSRN_EXPORT void *v2i_ASIdentifiers(const X509V3_EXT_METHOD *method, void *ctx,
                                    TESSARN_STACK *values);
TSRN_EXPORT void *v2i_IPAddrBlocks(const X509V3_EXT_METHOD *method, void *ctx,
                                   TESSARN_STACK *values);
TSRN_EXPORT int ASIdentifiers_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out,
                                    int indent);
TSRN_EXPORT int IPAddrBlocks_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out,
                                   int indent);

/* Canonical form: sorted, merged, neither overlapping nor adjacent. */
TSRN_EXPORT int ASIdentifierChoice_is_canonical(ASIdentifierChoice *choice);
TSRN_EXPORT int ASIdentifierChoice_canonize(ASIdentifierChoice *choice);
TSRN_EXPORT int X509v3_asid_is_canonical(ASIdentifiers *asid);
TSRN_EXPORT int IPAddressOrRanges_canonize(IPAddressOrRanges *aors, unsigned afi);
TSRN_EXPORT int IPAddrBlocks_canonize(IPAddrBlocks *addr);
TSRN_EXPORT int IPAddrBlocks_is_canonical(IPAddrBlocks *addr);
/* The AFI of a family (0 when its key is shorter than two bytes). */
TSRN_EXPORT unsigned int X509v3_addr_get_afi(const IPAddressFamily *f);
/* Builders: the family for (afi, safi) found or appended; its list (NULL
 * when the family inherits); entries from a prefix or a range of
 * length-byte addresses. */
TSRN_EXPORT IPAddressFamily *IPAddrBlocks_get_family(IPAddrBlocks *addr, unsigned afi,
                                                     const unsigned *safi);
TSRN_EXPORT IPAddressOrRanges *IPAddrBlocks_get_list(IPAddrBlocks *addr, unsigned afi,
                                                     const unsigned *safi);
TSRN_EXPORT int IPAddressOrRange_make_prefix(IPAddressOrRange **result,
                                             const unsigned char *addr, int prefixlen,
                                             int length);
TSRN_EXPORT int IPAddressOrRange_make_range(IPAddressOrRange **result, const unsigned char *min,
                                            const unsigned char *max, int length);
/* The bit string as length bytes, unused bits and missing bytes set to
 * fill; 1 or 0 (too long). */
TSRN_EXPORT int ip_address_expand(unsigned char *out, const ASN1_BIT_STRING *bs, int length,
                                  unsigned char fill);
/* The prefix length when [min, max] is exactly one prefix, else -1. */
TSRN_EXPORT int ip_range_as_prefix(const unsigned char *min, const unsigned char *max,
                                   int length);
/* Containment of canonical lists: 1 when every child entry lies inside
 * one parent entry (a NULL child is contained, a NULL parent holds
 * nothing). */
TSRN_EXPORT int ASIdOrRanges_contains(ASIdOrRanges *parent, ASIdOrRanges *child);
TSRN_EXPORT int IPAddressOrRanges_contains(IPAddressOrRanges *parent, IPAddressOrRanges *child,
                                           int length);
struct x509_store_ctx_st;
/* Path validation of the resources along a chain (leaf first), reporting
 * through the run's error fields and verify callback: 0 rejects. The
 * internal forms take the chain and, optionally, an explicit extension
 * that the whole chain must cover; without a run the first problem
 * rejects. */
TSRN_EXPORT int ASIdentifiers_validate_path(struct x509_store_ctx_st *ctx);
TSRN_EXPORT int IPAddrBlocks_validate_path(struct x509_store_ctx_st *ctx);
TSRN_EXPORT int asid_validate_path_internal(struct x509_store_ctx_st *ctx, TESSARN_STACK *chain,
                                            ASIdentifiers *ext);
TSRN_EXPORT int addr_validate_path_internal(struct x509_store_ctx_st *ctx, TESSARN_STACK *chain,
                                            IPAddrBlocks *ext);

#ifdef __cplusplus
}
#endif
#endif
