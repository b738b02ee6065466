// DSO objects: creation, reference counting, loading, binding and name
// handling on top of the platform method.
#include <string.h>

#include "internal/dso.h"
#include "tessarn/crypto.h"
#include "tessarn/stack.h"
#include "internal/refcount.h"

namespace {

// Records an error against an explicitly named function.
void raise_in(const char *func, int lib, int reason)
{
    // The record has to be opened before it is filled. Passing func makes the error name the
    // caller's choice and not this helper.
    ERR_new();
    ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
    ERR_set_error(lib, reason, nullptr);
}

}  // namespace

extern "C" {

// The method argument is ignored: each DSO gets the dlfcn table. The handle stack and the first
// reference are in place before the init hook runs, so a failing hook can be undone by DSO_free.
DSO *DSO_new_method(DSO_METHOD *)
{
    DSO *ret = static_cast<DSO *>(TSRN_zalloc(sizeof(*ret)));
    if (ret == nullptr)
        return nullptr;
    ret->meth_data = TESSARN_sk_new_null();
    if (ret->meth_data == nullptr) {
        raise_in("DSO_new_method", ERR_LIB_DSO, ERR_R_CRYPTO_LIB);
        TSRN_free(ret);
        return nullptr;
    }
    ret->meth = tsrn_dso_method_dlfcn();
    ret->references = 1;
    if (ret->meth->init != nullptr && !ret->meth->init(ret)) {
        DSO_free(ret);
        return nullptr;
    }
    return ret;
}

DSO *DSO_new(void)
{
    return DSO_new_method(nullptr);
}

// Drops one reference and returns 1 while others remain or when dso is null. The last one unloads
// the module, runs the finish hook and then frees the storage.
int DSO_free(DSO *dso)
{
    if (dso == nullptr)
        return 1;
    int left = tsrn_ref_down(&dso->references);
    if (left > 0)
        return 1;
    // Unloading comes before the stack is freed because the method pops its handle from there.
    // With DSO_FLAG_NO_UNLOAD_ON_FREE the module stays open and only the record of its handle goes
    // away.
    if ((dso->flags & DSO_FLAG_NO_UNLOAD_ON_FREE) == 0 && dso->meth->dso_unload != nullptr
        && !dso->meth->dso_unload(dso)) {
        ERR_raise(ERR_LIB_DSO, DSO_R_COULD_NOT_UNLOAD_THE_SHARED_LIBRARY);
        return 0;
    }
    if (dso->meth->finish != nullptr && !dso->meth->finish(dso)) {
        ERR_raise(ERR_LIB_DSO, DSO_R_CLEANUP_METHOD_FUNCTION_FAILED);
        return 0;
    }
    TESSARN_sk_free(dso->meth_data);
    TSRN_free(dso->filename);
    TSRN_free(dso->loaded_filename);
    TSRN_free(dso);
    return 1;
}

int DSO_up_ref(DSO *dso)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The caller must already hold a reference, so a successful increment gives at least 2; a
    // count of 1 would mean there was no holder and yields 0.
    return tsrn_ref_up(&dso->references) > 1;
}

int DSO_flags(DSO *dso)
{
    return dso == nullptr ? 0 : dso->flags;
}

long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // The flag commands are answered here for every method. SET replaces the whole flag word, OR
    // only adds bits, and both return 0.
    switch (cmd) {
    case DSO_CTRL_GET_FLAGS:
        return dso->flags;
    case DSO_CTRL_SET_FLAGS:
        dso->flags = static_cast<int>(larg);
        return 0;
    case DSO_CTRL_OR_FLAGS:
        dso->flags |= static_cast<int>(larg);
        return 0;
    default:
        break;
    }
    // Other commands belong to the method. The dlfcn table has no ctrl hook, so with it they end
    // here with -1.
    if (dso->meth == nullptr || dso->meth->dso_ctrl == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
        return -1;
    }
    return dso->meth->dso_ctrl(dso, cmd, larg, parg);
}

const char *DSO_get_filename(DSO *dso)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The pointer is borrowed: the DSO still owns the string and frees it in DSO_free. This is the
    // name as given to DSO_load, while loaded_filename holds the translated one.
    return dso->filename;
}

const char *DSO_get_loaded_filename(DSO *dso)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return dso->loaded_filename;
}

// Returns a newly allocated name that the caller must free; dlfcn_load keeps it as
// loaded_filename. A null filename stands for the one stored in the DSO.
char *DSO_convert_filename(DSO *dso, const char *filename)
{
    if (dso == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (filename == nullptr)
        filename = dso->filename;
    if (filename == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_NO_FILENAME);
        return nullptr;
    }
    char *result = nullptr;
    if ((dso->flags & DSO_FLAG_NO_NAME_TRANSLATION) == 0) {
        // A converter set on the object takes precedence over the method's own.
        if (dso->name_converter != nullptr)
            result = dso->name_converter(dso, filename);
        else if (dso->meth->dso_name_converter != nullptr)
            result = dso->meth->dso_name_converter(dso, filename);
    }
    // Reached with null when translation is switched off, when there is no converter, or when the
    // converter failed; the name is then used untranslated.
    if (result == nullptr)
        result = TSRN_strdup(filename);
    return result;
}

char *DSO_merge(DSO *dso, const char *filespec, const char *dirspec)
{
    if (dso == nullptr || filespec == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Turning off name translation turns off merging too: the result is null, with no error
    // raised.
    if ((dso->flags & DSO_FLAG_NO_NAME_TRANSLATION) != 0)
        return nullptr;
    if (dso->merger != nullptr)
        return dso->merger(dso, filespec, dirspec);
    if (dso->meth->dso_merger != nullptr)
        return dso->meth->dso_merger(dso, filespec, dirspec);
    return nullptr;
}

// Loads a module into dso, or into a new object when dso is null, and returns the object used. An
// object takes one file name in its life, so a second load on it is refused. The flags argument
// applies only to a new object; an existing one keeps its own.
DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *meth, int flags)
{
    // Stays null when the caller supplied the object, so the error path frees only what was
    // created here.
    DSO *made = nullptr;

    if (dso == nullptr) {
        made = DSO_new_method(meth);
        if (made == nullptr) {
            ERR_raise(ERR_LIB_DSO, ERR_R_DSO_LIB);
            return nullptr;
        }
        dso = made;
        // Set before loading because DSO_convert_filename and the dlfcn converter read the flags
        // to decide how the name is translated.
        dso->flags = flags;
    }
    if (dso->filename != nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_DSO_ALREADY_LOADED);
        goto err;
    }
    if (filename == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_NO_FILENAME);
        goto err;
    }
    // Setting the file name: refused once a module was loaded.
    if (dso->loaded_filename != nullptr) {
        raise_in("DSO_set_filename", ERR_LIB_DSO, DSO_R_DSO_ALREADY_LOADED);
        ERR_raise(ERR_LIB_DSO, DSO_R_SET_FILENAME_FAILED);
        goto err;
    }
    {
        // The inner block ends the scope of copy before the err label; without it, the earlier
        // jumps to err would cross its initialization, which C++ forbids.
        char *copy = TSRN_strdup(filename);
        if (copy == nullptr) {
            ERR_raise(ERR_LIB_DSO, DSO_R_SET_FILENAME_FAILED);
            goto err;
        }
        TSRN_free(dso->filename);
        // The name must be stored before the load hook runs, as dlfcn_load takes it from the DSO
        // and not as an argument.
        dso->filename = copy;
    }
    if (dso->meth->dso_load == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
        goto err;
    }
    if (!dso->meth->dso_load(dso)) {
        ERR_raise(ERR_LIB_DSO, DSO_R_COULD_NOT_LOAD_THE_SHARED_LIBRARY);
        goto err;
    }
    return dso;

err:
    DSO_free(made);
    return nullptr;
}

DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname)
{
    if (dso == nullptr || symname == nullptr) {
        ERR_raise(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (dso->meth->dso_bind_func == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
        return nullptr;
    }
    DSO_FUNC_TYPE ret = dso->meth->dso_bind_func(dso, symname);
    if (ret == nullptr) {
        // Added on top of the error the method raised, so the queue holds both the method's cause
        // and this general one.
        ERR_raise(ERR_LIB_DSO, DSO_R_COULD_NOT_BIND_TO_THE_REQUESTED_SYMBOL_NAME);
        return nullptr;
    }
    return ret;
}

DSO_METHOD *DSO_METHOD_tessarn(void)
{
    return tsrn_dso_method_dlfcn();
}

const char *DSO_METHOD_name(const DSO_METHOD *method)
{
    return method == nullptr ? nullptr : method->name;
}

int DSO_pathbyaddr(void *addr, char *path, int sz)
{
    // No DSO is involved, so the table is fetched directly; the same holds for DSO_global_lookup.
    DSO_METHOD *meth = tsrn_dso_method_dlfcn();
    if (meth->pathbyaddr == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
        return -1;
    }
    return meth->pathbyaddr(addr, path, sz);
}

void *DSO_global_lookup(const char *name)
{
    DSO_METHOD *meth = tsrn_dso_method_dlfcn();
    if (meth->globallookup == nullptr) {
        ERR_raise(ERR_LIB_DSO, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
        return nullptr;
    }
    return meth->globallookup(name);
}

}  // extern "C"
