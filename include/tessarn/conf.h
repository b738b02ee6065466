/* Configuration files: objects, methods and lookups. */
#ifndef TESSARN_CONF_H
#define TESSARN_CONF_H

#include <tessarn/bio.h>
#include <tessarn/conferr.h>
#include <tessarn/lhash.h>
#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conf_value_st {
    char *section;
    char *name;
    char *value; /* for a section entry: its TESSARN_STACK of values */
} CONF_VALUE;

typedef struct conf_st CONF;
typedef struct conf_method_st CONF_METHOD;

struct conf_method_st {
    const char *name;
    CONF *(*create)(CONF_METHOD *meth);
    int (*init)(CONF *conf);
    int (*destroy)(CONF *conf);
    int (*destroy_data)(CONF *conf);
    int (*load_bio)(CONF *conf, BIO *bp, long *eline);
    int (*dump)(const CONF *conf, BIO *bp);
    int (*is_number)(const CONF *conf, char c);
    int (*to_int)(const CONF *conf, char c);
    int (*load)(CONF *conf, const char *name, long *eline);
};

struct conf_st {
    CONF_METHOD *meth;
    const unsigned short *meth_data;
    TESSARN_LHASH *data;
    int flag_dollarid;
    int flag_abspath;
    char *includedir;
    TSRN_LIB_CTX *libctx;
};

TSRN_EXPORT CONF_METHOD *NCONF_default(void);
TSRN_EXPORT CONF_METHOD *NCONF_WIN32(void);
TSRN_EXPORT CONF *NCONF_new_ex(TSRN_LIB_CTX *libctx, CONF_METHOD *meth);
TSRN_EXPORT CONF *NCONF_new(CONF_METHOD *meth);
TSRN_EXPORT void NCONF_free(CONF *conf);
TSRN_EXPORT void NCONF_free_data(CONF *conf);
TSRN_EXPORT int NCONF_load(CONF *conf, const char *file, long *eline);
TSRN_EXPORT int NCONF_load_bio(CONF *conf, BIO *bp, long *eline);
TSRN_EXPORT int NCONF_dump_bio(const CONF *conf, BIO *out);
TSRN_EXPORT TSRN_LIB_CTX *NCONF_get0_libctx(const CONF *conf);
TSRN_EXPORT TESSARN_STACK *NCONF_get_section(const CONF *conf, const char *section);
TSRN_EXPORT char *NCONF_get_string(const CONF *conf, const char *group, const char *name);
TSRN_EXPORT int NCONF_get_number_e(const CONF *conf, const char *group, const char *name,
                                   long *result);

TSRN_EXPORT TESSARN_STACK *CONF_get_section(TESSARN_LHASH *conf, const char *section);
TSRN_EXPORT char *CONF_get_string(TESSARN_LHASH *conf, const char *group, const char *name);
TSRN_EXPORT void CONF_free(TESSARN_LHASH *conf);

/* Storage used by the parser and the lookups. */
TSRN_EXPORT int _CONF_new_data(CONF *conf);
TSRN_EXPORT CONF_VALUE *_CONF_new_section(CONF *conf, const char *section);
TSRN_EXPORT CONF_VALUE *_CONF_get_section(const CONF *conf, const char *section);
TSRN_EXPORT TESSARN_STACK *_CONF_get_section_values(const CONF *conf, const char *section);
TSRN_EXPORT int _CONF_add_string(CONF *conf, CONF_VALUE *section, CONF_VALUE *value);
TSRN_EXPORT char *_CONF_get_string(const CONF *conf, const char *section, const char *name);
TSRN_EXPORT void _CONF_free_data(CONF *conf);

#ifdef __cplusplus
}
#endif
#endif
