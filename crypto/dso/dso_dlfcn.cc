// The platform DSO method: the loader of crypto/platform/dl.cc, with POSIX
// file naming ("NAME" becomes "libNAME.so", or "NAME.so" when only the
// extension is to be added; a name holding a "/" is used as it is).
#include <string.h>

#include "internal/dso.h"
#include "internal/platform.h"
#include "tessarn/crypto.h"
#include "tessarn/stack.h"

namespace {

// Both are arrays and not pointers so that sizeof gives their length with the NUL: 4 for the
// extension, 4 for the prefix.
constexpr const char kExtension[] = ".so";
constexpr const char kPrefix[] = "lib";

// Opens the module named by dso->filename, after translation, and pushes its handle on meth_data,
// where unloading and binding look for it. The translated name is owned here until the last step
// gives it to the DSO, so each failure path frees it.
int dlfcn_load(DSO *dso)
{
    char *filename = DSO_convert_filename(dso, nullptr);
    if (filename == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_NO_FILENAME);
        return 0;
    }
    void *handle = tsrn_dl_open(filename);
    if (handle == nullptr) {
        ERR_raise_data(ERR_LIB_DSO, DSO_R_COULD_NOT_LOAD_THE_SHARED_LIBRARY, "filename(%s): %s",
                       filename, tsrn_dl_error());
        TSRN_free(filename);
        return 0;
    }
    // The stack is the only place that keeps the handle; if the push fails, it must be closed here
    // or nothing could close it later.
    if (TESSARN_sk_push(dso->meth_data, handle) <= 0) {
        ERR_raise(ERR_LIB_DSO, DSO_R_THE_METH_DATA_STACK_IS_CORRUPT);
        tsrn_dl_close(handle);
        TSRN_free(filename);
        return 0;
    }
    TSRN_free(dso->loaded_filename);
    dso->loaded_filename = filename;
    return 1;
}

// Closes the handle on top of the stack. An empty stack counts as success, which lets DSO_free
// release an object that never loaded anything.
int dlfcn_unload(DSO *dso)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (TESSARN_sk_num(dso->meth_data) < 1)
        return 1;
    void *handle = TESSARN_sk_pop(dso->meth_data);
    if (handle == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_A_NULL_SHARED_LIBRARY_HANDLE_WAS_USED);
        TESSARN_sk_push(dso->meth_data, handle);
        return 0;
    }
    if (!tsrn_dl_close(handle)) {
        ERR_raise_data(ERR_LIB_DSO, DSO_R_COULD_NOT_UNLOAD_THE_SHARED_LIBRARY, "%s",
                       tsrn_dl_error());
        // The handle goes back on the stack because the module is still open and the DSO must go
        // on tracking it.
        TESSARN_sk_push(dso->meth_data, handle);
        return 0;
    }
    return 1;
}

DSO_FUNC_TYPE dlfcn_bind_func(DSO *dso, const char *symname)
{
    if (dso == nullptr || symname == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    int n = TESSARN_sk_num(dso->meth_data);
    if (n < 1) {
        ERR_raise(ERR_LIB_DSO, DSO_R_THE_METH_DATA_STACK_IS_CORRUPT);
        return nullptr;
    }
    // Reads the top handle without popping it, so the module stays loaded and further symbols can
    // be bound.
    void *handle = TESSARN_sk_value(dso->meth_data, n - 1);
    if (handle == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_A_NULL_SHARED_LIBRARY_HANDLE_WAS_USED);
        return nullptr;
    }
    void *sym = tsrn_dl_symbol(handle, symname);
    if (sym == nullptr) {
        ERR_raise_data(ERR_LIB_DSO, DSO_R_COULD_NOT_BIND_TO_THE_REQUESTED_SYMBOL_NAME,
                       "symname(%s)", symname);
        return nullptr;
    }
    DSO_FUNC_TYPE fn;
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer; the assertion makes sure both have the same size.
    static_assert(sizeof(fn) == sizeof(sym));
    memcpy(&fn, &sym, sizeof(fn));
    return fn;
}

char *dlfcn_name_converter(DSO *dso, const char *filename)
{
    size_t len = strlen(filename);
    if (strchr(filename, '/') != nullptr) {
        char *copy = TSRN_strdup(filename);
        if (copy == nullptr)
            ERR_raise(ERR_LIB_DSO, DSO_R_NAME_TRANSLATION_FAILED);
        return copy;
    }
    bool prefix = (DSO_flags(dso) & DSO_FLAG_NAME_TRANSLATION_EXT_ONLY) == 0;
    size_t plen = prefix ? sizeof(kPrefix) - 1 : 0;
    // sizeof(kExtension) already counts the NUL. For "foo" with the prefix this is 3 + 3 + 4 = 10
    // bytes, "libfoo.so" and its end; with the extension only it is 0 + 3 + 4 = 7.
    size_t total = plen + len + sizeof(kExtension);
    char *out = static_cast<char *>(TSRN_malloc(total));
    if (out == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_NAME_TRANSLATION_FAILED);
        return nullptr;
    }
    memcpy(out, kPrefix, plen);
    memcpy(out + plen, filename, len);
    memcpy(out + plen + len, kExtension, sizeof(kExtension));
    return out;
}

// An absolute file spec stands alone; otherwise the directory spec and the
// file spec are joined with exactly one "/".
char *dlfcn_merger(DSO *, const char *filespec, const char *dirspec)
{
    if (filespec == nullptr && dirspec == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (filespec == nullptr || dirspec == nullptr || *dirspec == '\0' || filespec[0] == '/') {
        // The file spec wins whenever there is one; the directory spec is returned alone only when
        // the file spec is null.
        const char *only = filespec != nullptr ? filespec : dirspec;
        return TSRN_strdup(only);
    }
    size_t flen = strlen(filespec);
    size_t dlen = strlen(dirspec);
    // Trailing slashes are dropped, but one character is kept so that the root "/" survives.
    // "/usr/lib//" shrinks from 10 to 8 and gets a separator; "/" stays at 1 and needs none,
    // giving "/foo.so".
    while (dlen > 1 && dirspec[dlen - 1] == '/')
        dlen--;
    bool sep = dirspec[dlen - 1] != '/';
    size_t total = dlen + (sep ? 1 : 0) + flen + 1;
    char *out = static_cast<char *>(TSRN_malloc(total));
    if (out == nullptr)
        return nullptr;
    memcpy(out, dirspec, dlen);
    size_t pos = dlen;
    if (sep)
        out[pos++] = '/';
    // The extra byte copies the NUL of filespec, which ends the joined path.
    memcpy(out + pos, filespec, flen + 1);
    return out;
}

// Writes the path of the module that contains addr and returns its size with the NUL, or -1 on
// failure. A null addr stands for the module holding this function.
int dlfcn_pathbyaddr(void *addr, char *path, int sz)
{
    if (addr == nullptr)
        addr = reinterpret_cast<void *>(&dlfcn_pathbyaddr);
    const char *fname = tsrn_dl_path_of(addr);
    if (fname == nullptr) {
        ERR_raise_data(ERR_LIB_DSO, DSO_R_COULD_NOT_BIND_TO_THE_REQUESTED_SYMBOL_NAME,
                       "Unable to get module handle");
        return -1;
    }
    size_t len = strlen(fname);
    // Keeps the size within a 32-bit int, so the cast below cannot change its value.
    if (len + 1 > 0x7fffffff) {
        ERR_raise(ERR_LIB_DSO, DSO_R_NAME_TRANSLATION_FAILED);
        return -1;
    }
    int need = static_cast<int>(len + 1);
    // A size of zero or less is a query: the needed size is returned and path is not touched, so a
    // caller can ask first and allocate after.
    if (sz <= 0)
        return need;
    if (need > sz) {
        // Never write past the caller's buffer.
        ERR_raise_data(ERR_LIB_DSO, DSO_R_NAME_TRANSLATION_FAILED, "Module name fetch failed");
        return -1;
    }
    memcpy(path, fname, len + 1);
    return need;
}

void *dlfcn_globallookup(const char *name)
{
    // A null handle is passed in place of one from a DSO's stack, so no DSO is needed. No error is
    // raised here when the lookup yields null.
    return tsrn_dl_symbol(nullptr, name);
}

// The entries are matched by position, so their order must follow DSO_METHOD. The null hooks are
// tested by the callers: DSO_ctrl reports an unsupported command, while creation and DSO_free skip
// init and finish.
DSO_METHOD dso_meth_dlfcn = {
    "Tessarn 'dlfcn' shared library method",
    dlfcn_load,
    dlfcn_unload,
    dlfcn_bind_func,
    nullptr, /* ctrl */
    dlfcn_name_converter,
    dlfcn_merger,
    nullptr, /* init */
    nullptr, /* finish */
    dlfcn_pathbyaddr,
    dlfcn_globallookup,
};

}  // namespace

extern "C" DSO_METHOD *tsrn_dso_method_dlfcn(void)
{
    return &dso_meth_dlfcn;
}
