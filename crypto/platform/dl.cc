// Dynamic loading: opening shared objects, looking up their symbols and
// naming the object that holds an address.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>

#include "internal/platform.h"

extern "C" {

void *tsrn_dl_open(const char *filename)
{
    return dlopen(filename, RTLD_NOW | RTLD_LOCAL);
}

int tsrn_dl_close(void *handle)
{
    return dlclose(handle) == 0;
}

void *tsrn_dl_symbol(void *handle, const char *name)
{
    (void)dlerror();
    return dlsym(handle != nullptr ? handle : RTLD_DEFAULT, name);
}

const char *tsrn_dl_error(void)
{
    const char *e = dlerror();
    return e != nullptr ? e : "unknown error";
}

const char *tsrn_dl_path_of(const void *addr)
{
    Dl_info info;
    if (dladdr(addr, &info) == 0)
        return nullptr;
    return info.dli_fname;
}

}  // extern "C"
