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

/* Declares the data model and entry points for reading configuration text and acting on it. A CONF
   ties a table of method callbacks to a hash of CONF_VALUE entries, where one record type serves
   both for a section and for a name with its value inside a section. Loading reports through an
   int result and an error line, and lookups then go by section and name. The module calls take a
   loaded CONF and pass it to registered init functions, whose per-instance state travels in a
   CONF_IMODULE. */
typedef struct conf_value_st {
    char *section;
    char *name;
    char *value; /* for a section entry: its TESSARN_STACK of values */
} CONF_VALUE;

typedef struct conf_st CONF;
typedef struct conf_method_st CONF_METHOD;

/* Callback table behind a CONF. Keep the member order: an initializer without designators fills it
   by position, and neighbours such as is_number and to_int share one type, so swapping them would
   still compile. */
struct conf_method_st {
    const char *name;
    /* Takes the method, not a CONF, because no object exists yet at this point; the other
       callbacks work on an existing one. */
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
    /* This is the same hash type that the CONF_* lookups below take directly, without the method
       table or library context around it. */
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
/* The number goes out through result, which leaves the return value free to report status, so a
   stored 0 can be told from a failure. */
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
/* Needs the section's own entry, not its name, so obtain it first from _CONF_new_section or
   _CONF_get_section. */
TSRN_EXPORT int _CONF_add_string(CONF *conf, CONF_VALUE *section, CONF_VALUE *value);
TSRN_EXPORT char *_CONF_get_string(const CONF *conf, const char *section, const char *name);
TSRN_EXPORT void _CONF_free_data(CONF *conf);

/* Modules acting on a loaded configuration. */
typedef struct conf_module_st CONF_MODULE;
typedef struct conf_imodule_st CONF_IMODULE;
typedef int conf_init_func(CONF_IMODULE *md, const CONF *cnf);
/* Gets no CONF, unlike the init function, so whatever cleanup needs must be reachable from md, for
   example through its user data. */
typedef void conf_finish_func(CONF_IMODULE *md);

/* Each flag is a separate bit, so they combine with OR: ignoring errors and a missing file is 0x1
   | 0x10 = 0x11. */
#define CONF_MFLAGS_IGNORE_ERRORS 0x1
#define CONF_MFLAGS_IGNORE_RETURN_CODES 0x2
#define CONF_MFLAGS_SILENT 0x4
#define CONF_MFLAGS_NO_DSO 0x8
#define CONF_MFLAGS_IGNORE_MISSING_FILE 0x10
#define CONF_MFLAGS_DEFAULT_SECTION 0x20

TSRN_EXPORT int CONF_module_register(const char *name, conf_init_func *ifunc,
                                     conf_finish_func *ffunc);
TSRN_EXPORT int CONF_modules_load(const CONF *cnf, const char *appname, unsigned long flags);
TSRN_EXPORT int CONF_modules_load_file_ex(TSRN_LIB_CTX *libctx, const char *filename,
                                          const char *appname, unsigned long flags);
TSRN_EXPORT int CONF_modules_load_file(const char *filename, const char *appname,
                                       unsigned long flags);
TSRN_EXPORT int TSRN_LIB_CTX_load_config(TSRN_LIB_CTX *ctx, const char *config_file);
TSRN_EXPORT void CONF_modules_unload(int all);
TSRN_EXPORT char *CONF_get1_default_config_file(void);
TSRN_EXPORT const char *CONF_imodule_get_name(const CONF_IMODULE *md);
TSRN_EXPORT const char *CONF_imodule_get_value(const CONF_IMODULE *md);
TSRN_EXPORT void *CONF_imodule_get_usr_data(const CONF_IMODULE *md);
TSRN_EXPORT void CONF_imodule_set_usr_data(CONF_IMODULE *md, void *usr_data);
TSRN_EXPORT CONF_MODULE *CONF_imodule_get_module(const CONF_IMODULE *md);
TSRN_EXPORT void *CONF_module_get_usr_data(CONF_MODULE *pmod);
TSRN_EXPORT void CONF_module_set_usr_data(CONF_MODULE *pmod, void *usr_data);
/* The callback receives each element with its length and should rely on len, not on a terminating
   NUL: in "ab,c" split at ',', the first element has len 2. */
TSRN_EXPORT int CONF_parse_list(const char *list, int sep, int nospc,
                                int (*list_cb)(const char *elem, int len, void *usr), void *arg);

#ifdef __cplusplus
}
#endif
#endif
