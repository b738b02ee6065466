/* Extension context and the value helpers shared by configuration modules
 * and the ASN.1 value generator. */
#ifndef TESSARN_X509V3_H
#define TESSARN_X509V3_H

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>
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

/* Decimal or "0x" hexadecimal text, optionally negative; method unused. */
TSRN_EXPORT ASN1_INTEGER *s2i_ASN1_INTEGER(const void *method, const char *value);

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
