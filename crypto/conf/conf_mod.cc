// Configuration modules: registry, initialised instances and file loading.
#include <stdio.h>
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/dso.h>
#include <tessarn/err.h>
#include <tessarn/libctx.h>
#include <tessarn/x509.h>

#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/files.h"
#include "internal/init.h"
#include "internal/libctx_slots.h"

// Keeps two process-wide lists, one of known modules and one of initialised instances, and drives
// configuration files through them. Loading a file builds a CONF, picks the section that lists
// modules, and for each line finds the module by name, or loads it as a shared library, then runs
// its init on a new instance. Unloading runs finish on the instances and then drops modules that
// no instance uses. module_list_lock guards changes to the lists and is not held while init or
// finish handlers run.
struct conf_module_st {
    // Null for a module registered by code; otherwise the loaded library that holds the handlers,
    // so it must outlast their last call.
    DSO *dso;
    char *name;
    conf_init_func *init;
    conf_finish_func *finish;
    // Counts instances that have been initialised and not yet finished; CONF_modules_unload keeps
    // a module while this is above 0.
    int links;
    void *usr_data;
};

// Holds one use of a module by one configuration line. name and value are its own copies, so they
// stay valid after the CONF is freed.
struct conf_imodule_st {
    CONF_MODULE *pmod;
    TSRN_LIB_CTX *libctx;
    char *name;
    char *value;
    void *usr_data;
};

namespace {


TESSARN_STACK *supported_modules = nullptr;
TESSARN_STACK *initialized_modules = nullptr;
CRYPTO_RWLOCK *module_list_lock = nullptr;
CRYPTO_ONCE init_lock_once = CRYPTO_ONCE_STATIC_INIT;
CRYPTO_ONCE builtin_once = CRYPTO_ONCE_STATIC_INIT;

void do_init_module_list_lock()
{
    module_list_lock = CRYPTO_THREAD_lock_new();
    if (module_list_lock == nullptr)
        ERR_raise(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
}

// The lock is made at most once. If that fails, module_list_lock stays null and this reports
// failure from then on, as creation is not tried again.
bool list_lock()
{
    return CRYPTO_THREAD_run_once(&init_lock_once, do_init_module_list_lock)
           && module_list_lock != nullptr;
}

void do_load_builtin_modules() { CONF_register_builtin_modules(); }

CONF_MODULE *module_add(DSO *dso, const char *name, conf_init_func *ifunc,
                        conf_finish_func *ffunc)
{
    if (!list_lock())
        return nullptr;
    auto *tmod = static_cast<CONF_MODULE *>(TSRN_zalloc(sizeof(CONF_MODULE)));
    if (tmod == nullptr)
        return nullptr;
    tmod->dso = dso;
    tmod->name = TSRN_strdup(name);
    tmod->init = ifunc;
    tmod->finish = ffunc;
    if (tmod->name == nullptr) {
        TSRN_free(tmod);
        return nullptr;
    }
    // The module is filled in completely before it goes on the list, since other threads can find
    // it as soon as the lock is released.
    CRYPTO_THREAD_write_lock(module_list_lock);
    if (supported_modules == nullptr)
        supported_modules = TESSARN_sk_new_null();
    bool ok = supported_modules != nullptr && TESSARN_sk_push(supported_modules, tmod) > 0;
    CRYPTO_THREAD_unlock(module_list_lock);
    if (!ok) {
        TSRN_free(tmod->name);
        TSRN_free(tmod);
        return nullptr;
    }
    return tmod;
}

CONF_MODULE *module_find(const char *name)
{
    if (!list_lock())
        return nullptr;
    // A suffix after the last dot is left out of the comparison, so one section can use a module
    // several times: "oid_section.2" is compared over its first 11 characters, "oid_section".
    const char *dot = strrchr(name, '.');
    size_t nchar = dot != nullptr ? (size_t)(dot - name) : strlen(name);
    CONF_MODULE *found = nullptr;
    CRYPTO_THREAD_read_lock(module_list_lock);
    for (int i = 0; i < TESSARN_sk_num(supported_modules); i++) {
        auto *m = static_cast<CONF_MODULE *>(TESSARN_sk_value(supported_modules, i));
        if (strncmp(m->name, name, nchar) == 0) {
            found = m;
            break;
        }
    }
    CRYPTO_THREAD_unlock(module_list_lock);
    return found;
}

CONF_MODULE *module_load_dso(const CONF *cnf, const char *name, const char *value)
{
    const char *path = NCONF_get_string(cnf, value, "path");
    int reason = 0;
    if (path == nullptr) {
        ERR_clear_last_mark();
        path = name;
    }
    DSO *dso = DSO_load(nullptr, path, nullptr, 0);
    if (dso == nullptr) {
        reason = CONF_R_ERROR_LOADING_DSO;
    } else {
        auto *ifunc = reinterpret_cast<conf_init_func *>(DSO_bind_func(dso, "TESSARN_init"));
        if (ifunc == nullptr) {
            reason = CONF_R_MISSING_INIT_FUNCTION;
        } else {
            auto *ffunc =
                reinterpret_cast<conf_finish_func *>(DSO_bind_func(dso, "TESSARN_finish"));
            CONF_MODULE *md = module_add(dso, name, ifunc, ffunc);
            if (md != nullptr)
                return md;
        }
    }
    DSO_free(dso);
    ERR_raise_data(ERR_LIB_CONF, reason, "module=%s, path=%s", name, path);
    return nullptr;
}

void imodule_free(CONF_IMODULE *imod)
{
    TSRN_free(imod->name);
    TSRN_free(imod->value);
    TSRN_free(imod);
}

int module_init(CONF_MODULE *pmod, const char *name, const char *value, const CONF *cnf)
{
    auto *imod = static_cast<CONF_IMODULE *>(TSRN_zalloc(sizeof(CONF_IMODULE)));
    if (imod == nullptr)
        return -1;
    imod->pmod = pmod;
    imod->name = TSRN_strdup(name);
    imod->value = TSRN_strdup(value);
    if (imod->name == nullptr || imod->value == nullptr) {
        imodule_free(imod);
        return -1;
    }
    int ret = 1;
    if (pmod->init != nullptr) {
        ret = pmod->init(imod, cnf);
        if (ret <= 0)
            goto err;
    }
    {
        // The lock is known to exist, since pmod came from module_find or module_add and neither
        // returns a module unless list_lock succeeded.
        CRYPTO_THREAD_write_lock(module_list_lock);
        if (initialized_modules == nullptr)
            initialized_modules = TESSARN_sk_new_null();
        bool ok = initialized_modules != nullptr
                  && TESSARN_sk_push(initialized_modules, imod) > 0;
        if (ok)
            pmod->links++;
        CRYPTO_THREAD_unlock(module_list_lock);
        if (!ok) {
            ERR_raise(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
            goto err;
        }
    }
    return ret;
err:
    // finish also runs after init itself has failed, so a finish handler must cope with a
    // half-prepared instance. Whatever failing code init returned, the caller gets -1.
    if (pmod->init != nullptr && pmod->finish != nullptr)
        pmod->finish(imod);
    imodule_free(imod);
    return -1;
}

int module_run(const CONF *cnf, const char *name, const char *value, unsigned long flags)
{
    // Must come before module_find: otherwise a built-in name would not be found and would be
    // tried as a shared library.
    if (!CRYPTO_THREAD_run_once(&builtin_once, do_load_builtin_modules))
        return -1;
    CONF_MODULE *md = module_find(name);
    if (md == nullptr && !(flags & CONF_MFLAGS_NO_DSO)) {
        ERR_set_mark();
        md = module_load_dso(cnf, name, value);
        if (md != nullptr)
            ERR_pop_to_mark();
        else
            ERR_clear_last_mark();
    }
    if (md == nullptr) {
        if (!(flags & CONF_MFLAGS_SILENT))
            ERR_raise_data(ERR_LIB_CONF, CONF_R_UNKNOWN_MODULE_NAME, "module=%s", name);
        return -1;
    }
    int ret = module_init(md, name, value, cnf);
    if (ret <= 0 && !(flags & CONF_MFLAGS_SILENT))
        ERR_raise_data(ERR_LIB_CONF, CONF_R_MODULE_INITIALIZATION_ERROR,
                       "module=%s, value=%s retcode=%-8d", name, value, ret);
    return ret;
}

constexpr unsigned long kDiagnosticsClear = CONF_MFLAGS_IGNORE_ERRORS
                                            | CONF_MFLAGS_IGNORE_RETURN_CODES
                                            | CONF_MFLAGS_SILENT
                                            | CONF_MFLAGS_IGNORE_MISSING_FILE;

}  // namespace

extern "C" {

int CONF_module_register(const char *name, conf_init_func *ifunc, conf_finish_func *ffunc)
{
    return module_add(nullptr, name, ifunc, ffunc) != nullptr;
}

int CONF_modules_load(const CONF *cnf, const char *appname, unsigned long flags)
{
    if (cnf == nullptr)
        return 1;
    TSRN_LIB_CTX *libctx = NCONF_get0_libctx(cnf);
    long diag = 0;
    ERR_set_mark();
    // A setting in the file also changes the library context, where later loads see it; without
    // one, the context's current setting applies.
    if (NCONF_get_number_e(cnf, nullptr, "config_diagnostics", &diag)) {
        TSRN_LIB_CTX_set_conf_diagnostics(libctx, diag > 0);
    } else {
        diag = TSRN_LIB_CTX_get_conf_diagnostics(libctx);
    }
    ERR_pop_to_mark();
    // With config_diagnostics = 1, a caller's CONF_MFLAGS_IGNORE_ERRORS is dropped, so the first
    // failing module ends the load.
    if (diag > 0)
        flags &= ~kDiagnosticsClear;

    ERR_set_mark();
    const char *vsection = nullptr;
    if (appname != nullptr)
        vsection = NCONF_get_string(cnf, nullptr, appname);
    // tessarn_conf is used when no appname is given, or when appname has no entry and the caller
    // asked for the default section. Ending up with no section name counts as success.
    if (appname == nullptr || (vsection == nullptr && (flags & CONF_MFLAGS_DEFAULT_SECTION)))
        vsection = NCONF_get_string(cnf, nullptr, "tessarn_conf");
    if (vsection == nullptr) {
        ERR_pop_to_mark();
        return 1;
    }
    TESSARN_STACK *values = NCONF_get_section(cnf, vsection);
    if (values == nullptr) {
        if (!diag && (flags & CONF_MFLAGS_SILENT)) {
            ERR_pop_to_mark();
            return 0;
        }
        ERR_clear_last_mark();
        ERR_raise_data(ERR_LIB_CONF, CONF_R_TESSARN_CONF_REFERENCES_MISSING_SECTION,
                       "tessarn_conf=%s", vsection);
        return 0;
    }
    ERR_pop_to_mark();
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        auto *vl = static_cast<CONF_VALUE *>(TESSARN_sk_value(values, i));
        ERR_set_mark();
        int ret = module_run(cnf, vl->name, vl->value, flags);
        // Modules run in the order of the section's lines. A failure ends the load at once and
        // leaves earlier modules initialised, unless CONF_MFLAGS_IGNORE_ERRORS is set, when the
        // loop goes on to the next line.
        if (ret <= 0 && !(flags & CONF_MFLAGS_IGNORE_ERRORS)) {
            ERR_clear_last_mark();
            return ret;
        }
        ERR_pop_to_mark();
    }
    return 1;
}

char *CONF_get1_default_config_file(void)
{
    const char *env = tsrn_env_lookup("TESSARN_CONF");
    if (env != nullptr)
        return TSRN_strdup(env);
    const char *dir = X509_get_default_cert_area();
    // An empty string, unlike null, means that there is no default file, and
    // CONF_modules_load_file_ex treats it as success.
    if (dir == nullptr)
        return TSRN_strdup("");
    // 13 is 1 for the slash, 11 for "tessarn.cnf" and 1 for the NUL: a dir of 8 characters needs
    // 21 bytes.
    size_t size = strlen(dir) + 13;
    char *file = static_cast<char *>(TSRN_malloc(size));
    if (file != nullptr)
        snprintf(file, size, "%s%s%s", dir, "/", "tessarn.cnf");
    return file;
}

int CONF_modules_load_file_ex(TSRN_LIB_CTX *libctx, const char *filename, const char *appname,
                              unsigned long flags)
{
    int diag = TSRN_LIB_CTX_get_conf_diagnostics(libctx);
    char *file = nullptr;
    CONF *conf = nullptr;
    int ret = 0;
    ERR_set_mark();
    if (filename == nullptr) {
        file = CONF_get1_default_config_file();
        if (file == nullptr)
            goto end;
        if (*file == '\0') {
            ret = 1;
            goto end;
        }
    } else {
        file = const_cast<char *>(filename);
    }
    conf = NCONF_new_ex(libctx, nullptr);
    if (conf == nullptr)
        goto end;
    if (NCONF_load(conf, file, nullptr) <= 0) {
        // The newest error tells a missing file from one that failed to load for another reason;
        // only the missing file is forgiven here.
        if ((flags & CONF_MFLAGS_IGNORE_MISSING_FILE)
            && ERR_GET_REASON(ERR_peek_last_error()) == CONF_R_NO_SUCH_FILE)
            ret = 1;
        goto end;
    }
    ret = CONF_modules_load(conf, appname, flags);
    // Read again because the file just loaded may have set config_diagnostics, which decides below
    // whether CONF_MFLAGS_IGNORE_RETURN_CODES still applies.
    diag = TSRN_LIB_CTX_get_conf_diagnostics(libctx);
end:
    if (filename == nullptr)
        TSRN_free(file);
    NCONF_free(conf);
    if ((flags & CONF_MFLAGS_IGNORE_RETURN_CODES) && !diag)
        ret = 1;
    if (ret > 0)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();
    return ret;
}

int CONF_modules_load_file(const char *filename, const char *appname, unsigned long flags)
{
    return CONF_modules_load_file_ex(nullptr, filename, appname, flags);
}

int TSRN_LIB_CTX_load_config(TSRN_LIB_CTX *ctx, const char *config_file)
{
    // With no appname and no flags, the tessarn_conf entry is used, and a missing file or a
    // failing module is an error.
    return CONF_modules_load_file_ex(ctx, config_file, nullptr, 0) > 0;
}

int tsrn_conf_modules_load_file_at_init(const char *filename, const char *appname,
                                        unsigned long flags)
{
    return CONF_modules_load_file_ex(nullptr, filename, appname, flags);
}

void CONF_modules_unload(int all)
{
    if (!list_lock())
        return;
    CRYPTO_THREAD_write_lock(module_list_lock);
    // The list is taken over under the lock and emptied without it, so finish handlers may call
    // functions that take the lock, and two threads cannot finish the same instance.
    TESSARN_STACK *inst = initialized_modules;
    initialized_modules = nullptr;
    CRYPTO_THREAD_unlock(module_list_lock);
    // Instances are given up newest first.
    while (TESSARN_sk_num(inst) > 0) {
        auto *imod = static_cast<CONF_IMODULE *>(TESSARN_sk_pop(inst));
        // finish comes before the instance is freed, because it may read the name and value, and
        // before the library is closed below, because its code can lie there.
        if (imod->pmod->finish != nullptr)
            imod->pmod->finish(imod);
        imod->pmod->links--;
        imodule_free(imod);
    }
    TESSARN_sk_free(inst);

    CRYPTO_THREAD_write_lock(module_list_lock);
    // Counting down keeps the index right after a deletion, since only entries already visited
    // move.
    for (int i = TESSARN_sk_num(supported_modules) - 1; i >= 0; i--) {
        auto *md = static_cast<CONF_MODULE *>(TESSARN_sk_value(supported_modules, i));
        // A module still in use stays even when all is set; without all, modules registered by
        // code stay too and only loaded libraries are dropped.
        if (md->links > 0 || (md->dso == nullptr && !all))
            continue;
        TESSARN_sk_delete(supported_modules, i);
        DSO_free(md->dso);
        TSRN_free(md->name);
        TSRN_free(md);
    }
    if (all && TESSARN_sk_num(supported_modules) == 0) {
        TESSARN_sk_free(supported_modules);
        supported_modules = nullptr;
    }
    CRYPTO_THREAD_unlock(module_list_lock);
}

// The library context holding an instance's data is noted in the instance.
TSRN_LIB_CTX **tsrn_ctx_tls_conf_backptr(void *data)
{
    // data must be a CONF_IMODULE, as the cast checks nothing. The pointer returned is into the
    // instance and dies with it; the field starts out null.
    return &static_cast<CONF_IMODULE *>(data)->libctx;
}

const char *CONF_imodule_get_name(const CONF_IMODULE *md) { return md->name; }
const char *CONF_imodule_get_value(const CONF_IMODULE *md) { return md->value; }
void *CONF_imodule_get_usr_data(const CONF_IMODULE *md) { return md->usr_data; }
void CONF_imodule_set_usr_data(CONF_IMODULE *md, void *usr_data) { md->usr_data = usr_data; }
CONF_MODULE *CONF_imodule_get_module(const CONF_IMODULE *md) { return md->pmod; }
void *CONF_module_get_usr_data(CONF_MODULE *pmod) { return pmod->usr_data; }
void CONF_module_set_usr_data(CONF_MODULE *pmod, void *usr_data) { pmod->usr_data = usr_data; }


// Passes each element to list_cb as a pointer and a length, not as a terminated string. With sep
// ',' and nospc set, "a, b,,c" gives "a", "b", a null with length 0, and "c". A callback result of
// 0 or less stops the walk and is returned.
int CONF_parse_list(const char *list, int sep, int nospc,
                    int (*list_cb)(const char *elem, int len, void *usr), void *arg)
{
    if (list == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_LIST_CANNOT_BE_NULL);
        return 0;
    }
    // strchr() looks for (char)sep: a separator whose low byte is NUL would
    // match the end of the text.
    if ((sep & 0xff) == 0) {
        ERR_raise(ERR_LIB_CONF, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const char *lstart = list;
    for (;;) {
        if (nospc)
            while (*lstart != '\0' && tsrn_isspace(*lstart))
                lstart++;
        const char *p = strchr(lstart, sep);
        int ret;
        // An empty element is still reported, also for an empty list and after a trailing
        // separator.
        if (p == lstart || *lstart == '\0') {
            ret = list_cb(nullptr, 0, arg);
        } else {
            const char *tmpend = p != nullptr ? p - 1 : lstart + strlen(lstart) - 1;
            if (nospc)
                while (tsrn_isspace(*tmpend))
                    tmpend--;
            ret = list_cb(lstart, (int)(tmpend - lstart + 1), arg);
        }
        if (ret <= 0)
            return ret;
        if (p == nullptr)
            return 1;
        lstart = p + 1;
    }
}

// Accepts only the exact spellings listed: "Yes" returns 0 and leaves *value as it was.
int tsrn_conf_parse_bool(const char *text, int *value)
{
    if (text == nullptr)
        return 0;
    static const char *const yes[] = {"1", "yes", "YES", "true", "TRUE", "on", "ON"};
    static const char *const no[] = {"0", "no", "NO", "false", "FALSE", "off", "OFF"};
    for (const char *y : yes)
        if (strcmp(text, y) == 0) {
            *value = 1;
            return 1;
        }
    for (const char *n : no)
        if (strcmp(text, n) == 0) {
            *value = 0;
            return 1;
        }
    return 0;
}

}  // extern "C"
