/*
 * Property definitions and queries.
 *
 * An implementation carries a property definition ("provider=default,
 * fips=no"); a fetch passes a property query ("fips=yes,?output=pem",
 * "-fips").  Both parse into a property list: definitions sorted by name
 * index, names and string values interned per library context as small
 * integers, so matching compares integers only.  Lists are immutable once
 * built and may be shared between threads.
 */
#ifndef TESSARN_INTERNAL_PROPERTY_H
#define TESSARN_INTERNAL_PROPERTY_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TSRN_PROPERTY_IDX;

/* Value types. */
#define TSRN_PROPERTY_TYPE_STRING 0
#define TSRN_PROPERTY_TYPE_NUMBER 1
#define TSRN_PROPERTY_TYPE_VALUE_UNDEFINED 2

/* Operators. */
#define TSRN_PROPERTY_OPER_EQ 0
#define TSRN_PROPERTY_OPER_NE 1
#define TSRN_PROPERTY_OVERRIDE 2

/* Predefined name indexes (interned in this order when a context is made). */
#define TSRN_PROPERTY_NAME_PROVIDER 1
#define TSRN_PROPERTY_NAME_VERSION 2
#define TSRN_PROPERTY_NAME_FIPS 3
#define TSRN_PROPERTY_NAME_OUTPUT 4
#define TSRN_PROPERTY_NAME_INPUT 5
#define TSRN_PROPERTY_NAME_STRUCTURE 6
/* Predefined value indexes. */
#define TSRN_PROPERTY_TRUE 1  /* "yes" */
#define TSRN_PROPERTY_FALSE 2 /* "no" */

typedef struct tsrn_property_definition_st {
    TSRN_PROPERTY_IDX name_idx; /* 0: a name the store does not know */
    uint32_t type;              /* TSRN_PROPERTY_TYPE_* */
    uint32_t oper;              /* TSRN_PROPERTY_OPER_EQ, _NE, TSRN_PROPERTY_OVERRIDE */
    uint32_t optional;          /* bit 0 */
    /* The number, or the value index of a string in the low 32 bits. */
    int64_t value;
} TSRN_PROPERTY_DEFINITION;

typedef struct tsrn_property_list_st {
    int32_t num_properties;
    uint32_t has_optional; /* bit 0: some definition is optional */
    TSRN_PROPERTY_DEFINITION properties[];
} TSRN_PROPERTY_LIST;

/* ---- Parsing, matching, merging, formatting ---- */
TSRN_PROPERTY_LIST *tsrn_parse_property(TSRN_LIB_CTX *ctx, const char *defn);
TSRN_PROPERTY_LIST *tsrn_parse_query(TSRN_LIB_CTX *ctx, const char *s, int create_values);
void tsrn_property_list_free(TSRN_PROPERTY_LIST *p);
/* The number of query entries the definition satisfies, or -1 when a
 * mandatory entry fails. */
int tsrn_property_query_score(const TSRN_PROPERTY_LIST *query, const TSRN_PROPERTY_LIST *defn);
/* A new list: the union of a and b, a's definition kept on equal names. */
TSRN_PROPERTY_LIST *tsrn_property_list_merge(const TSRN_PROPERTY_LIST *a,
                                             const TSRN_PROPERTY_LIST *b);
/* Writes list as text, as far as it fits, always NUL-terminated when
 * bufsize is not 0; returns the size needed including the NUL, 0 on
 * failure. */
size_t tsrn_property_list_format(TSRN_LIB_CTX *ctx, const TSRN_PROPERTY_LIST *list, char *buf,
                                 size_t bufsize);
int tsrn_property_list_has_optional(const TSRN_PROPERTY_LIST *list);

/* ---- Single properties ---- */
const TSRN_PROPERTY_DEFINITION *tsrn_property_list_find(const TSRN_PROPERTY_LIST *list,
                                                        TSRN_LIB_CTX *ctx, const char *name);
/* The value text of a string-typed definition, else NULL. */
const char *tsrn_property_definition_text(TSRN_LIB_CTX *ctx,
                                          const TSRN_PROPERTY_DEFINITION *prop);
int tsrn_property_get_type(const TSRN_PROPERTY_DEFINITION *prop);
int64_t tsrn_property_get_number_value(const TSRN_PROPERTY_DEFINITION *prop);

/* ---- Interned names and values (library-context slot 3) ---- */
typedef struct tsrn_property_strings_st TSRN_PROPERTY_STRINGS;

TSRN_PROPERTY_STRINGS *tsrn_property_strings_new(void);
void tsrn_property_strings_free(TSRN_PROPERTY_STRINGS *store);
/* Interns the predefined names and values; 1 on success. */
int tsrn_property_strings_seed(TSRN_LIB_CTX *ctx);

TSRN_PROPERTY_IDX tsrn_property_name_index(TSRN_LIB_CTX *ctx, const char *s, int create);
TSRN_PROPERTY_IDX tsrn_property_value_index(TSRN_LIB_CTX *ctx, const char *s, int create);
const char *tsrn_property_name_text(TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx);
const char *tsrn_property_value_text(TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx);
/* Shared workers: name != 0 selects the names, else the values. */
TSRN_PROPERTY_IDX tsrn_property_string(TSRN_LIB_CTX *ctx, int name, int create, const char *s);
const char *tsrn_property_str(int name, TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx);

/* ---- Cache of parsed definitions (library-context slot 2) ---- */
typedef struct tsrn_property_defns_st TSRN_PROPERTY_DEFNS;

TSRN_PROPERTY_DEFNS *tsrn_property_defns_new(void);
void tsrn_property_defns_free(TSRN_PROPERTY_DEFNS *defns);
/* The cached parse of exactly this text, or NULL.  Cached lists live as
 * long as the context and are never released by callers. */
TSRN_PROPERTY_LIST *tsrn_property_defn_lookup(TSRN_LIB_CTX *ctx, const char *prop);
/* Caches *pl under prop.  When prop is cached already, *pl is released and
 * replaced by the cached list.  1 on success; 0 leaves *pl to the caller. */
int tsrn_property_defn_store(TSRN_LIB_CTX *ctx, const char *prop, TSRN_PROPERTY_LIST **pl);

/* ---- Global property query (library-context slot 14) ---- */
typedef struct tsrn_global_properties_st {
    TSRN_PROPERTY_LIST *list; /* the default property query, or NULL */
    unsigned int no_mirrored : 1;
} TSRN_GLOBAL_PROPERTIES;

TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_new(void);
void tsrn_global_properties_free(TSRN_GLOBAL_PROPERTIES *globp);
/* loadconfig: run the configuration step of initialisation first. */
TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_get(TSRN_LIB_CTX *ctx, int loadconfig);
int tsrn_global_properties_unmirrored(TSRN_LIB_CTX *ctx);
TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_set_unmirrored(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
