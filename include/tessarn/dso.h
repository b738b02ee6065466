/*
 * Loadable modules (shared objects) behind a small method table.
 *
 * A DSO wraps one loaded module: it is loaded by a platform-neutral name
 * (converted to a file name by the method's name converter and optionally
 * merged with a directory), symbols are bound from it, and it is unloaded
 * when the last reference goes.
 */
#ifndef TESSARN_DSO_H
#define TESSARN_DSO_H

#include <tessarn/dsoerr.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD;
typedef void (*DSO_FUNC_TYPE)(void);
typedef char *(*DSO_NAME_CONVERTER_FUNC)(DSO *dso, const char *name);
typedef char *(*DSO_MERGER_FUNC)(DSO *dso, const char *filespec, const char *dirspec);

/* DSO_ctrl commands. */
#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3

/* Flags. */
#define DSO_FLAG_NO_NAME_TRANSLATION 0x01      /* no conversion, no merging */
#define DSO_FLAG_NAME_TRANSLATION_EXT_ONLY 0x02 /* only append the extension */
#define DSO_FLAG_NO_UNLOAD_ON_FREE 0x04

TSRN_EXPORT DSO *DSO_new(void);
/* The method argument is ignored: the platform's method is always used. */
TSRN_EXPORT DSO *DSO_new_method(DSO_METHOD *method);
TSRN_EXPORT int DSO_free(DSO *dso);
TSRN_EXPORT int DSO_up_ref(DSO *dso);
TSRN_EXPORT int DSO_flags(DSO *dso);
TSRN_EXPORT long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg);
TSRN_EXPORT const char *DSO_get_filename(DSO *dso);
TSRN_EXPORT const char *DSO_get_loaded_filename(DSO *dso);
/* Both return a new string that the caller frees, or NULL. */
TSRN_EXPORT char *DSO_convert_filename(DSO *dso, const char *filename);
TSRN_EXPORT char *DSO_merge(DSO *dso, const char *filespec, const char *dirspec);
TSRN_EXPORT DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *method, int flags);
TSRN_EXPORT DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname);
TSRN_EXPORT DSO_METHOD *DSO_METHOD_tessarn(void);
TSRN_EXPORT const char *DSO_METHOD_name(const DSO_METHOD *method);
/*
 * The file name of the module holding addr (NULL: this library). With sz > 0
 * the name is written to path and the length including the terminator is
 * returned; with sz <= 0 the needed length is returned; -1 on failure.
 */
TSRN_EXPORT int DSO_pathbyaddr(void *addr, char *path, int sz);
/* Address of a symbol in any module already loaded in the process. */
TSRN_EXPORT void *DSO_global_lookup(const char *name);

#ifdef __cplusplus
}
#endif
#endif
