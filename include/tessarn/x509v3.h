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

typedef struct v3_ext_ctx {
    int flags;
    const X509V3_CONF_METHOD *db_meth;
    void *db;
} X509V3_CTX;

/* Points the context's configuration access at a loaded configuration. */
TSRN_EXPORT void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf);
TSRN_EXPORT TESSARN_STACK *X509V3_get_section(X509V3_CTX *ctx, const char *section);
TSRN_EXPORT void X509V3_section_free(X509V3_CTX *ctx, TESSARN_STACK *section);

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

#ifdef __cplusplus
}
#endif
#endif
