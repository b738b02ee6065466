/* Internal layout of DSO objects and their method table. */
#ifndef TESSARN_INTERNAL_DSO_H
#define TESSARN_INTERNAL_DSO_H

#include <tessarn/dso.h>
#include <tessarn/err.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dso_meth_st {
    const char *name;
    int (*dso_load)(DSO *dso);
    int (*dso_unload)(DSO *dso);
    DSO_FUNC_TYPE (*dso_bind_func)(DSO *dso, const char *symname);
    long (*dso_ctrl)(DSO *dso, int cmd, long larg, void *parg);
    DSO_NAME_CONVERTER_FUNC dso_name_converter;
    DSO_MERGER_FUNC dso_merger;
    int (*init)(DSO *dso);
    int (*finish)(DSO *dso);
    int (*pathbyaddr)(void *addr, char *path, int sz);
    void *(*globallookup)(const char *symname);
};

struct dso_st {
    DSO_METHOD *meth;
    TESSARN_STACK *meth_data; /* module handles; the last pushed is current */
    int references;
    int flags;
    DSO_NAME_CONVERTER_FUNC name_converter;
    DSO_MERGER_FUNC merger;
    char *filename;
    char *loaded_filename;
};

/* The platform method (dlopen/dlsym/dladdr). */
DSO_METHOD *tsrn_dso_method_dlfcn(void);

#ifdef __cplusplus
}
#endif
#endif
