// The "providers" configuration module: loads, configures and activates the
// providers a configuration names, and remembers the activated ones per
// library context.
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/provider.h>

#include "internal/conf.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/provider.h"

namespace {

struct ProviderConfGlobal {
    CRYPTO_RWLOCK *lock;
    TESSARN_STACK *activated; /* of TSRN_PROVIDER, one reference each */
};

constexpr int kProvSlot = 16;
constexpr int kProvSectionError = 105;
constexpr size_t kMaxParamName = 512;

const char *skip_dot(const char *name)
{
    const char *dot = strchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

int params_internal(TSRN_PROVIDER *prov, TSRN_PROVIDER_INFO *info, const char *name,
                    const char *value, const CONF *cnf, TESSARN_STACK *visited)
{
    TESSARN_STACK *sect = NCONF_get_section(cnf, value);
    if (sect == nullptr) {
        if (prov != nullptr)
            return tsrn_provider_add_parameter(prov, name, value);
        return tsrn_provider_info_add_parameter(info, name, value);
    }
    for (int i = 0; i < TESSARN_sk_num(visited); i++)
        if (TESSARN_sk_value(visited, i) == value) {
            ERR_raise(ERR_LIB_CONF, CONF_R_RECURSIVE_SECTION_REFERENCE);
            return -1;
        }
    if (!TESSARN_sk_push(visited, value))
        return -1;
    char buffer[kMaxParamName];
    size_t buffer_len = 0;
    buffer[0] = '\0';
    if (name != nullptr) {
        size_t n = strlen(name);
        if (n + 1 >= sizeof(buffer)) {
            TESSARN_sk_pop(visited);
            return -1;
        }
        memcpy(buffer, name, n);
        buffer[n] = '.';
        buffer_len = n + 1;
        buffer[buffer_len] = '\0';
    }
    int rv = 1;
    for (int i = 0; i < TESSARN_sk_num(sect); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sect, i));
        size_t n = strlen(v->name);
        if (buffer_len + n >= sizeof(buffer)) {
            rv = -1;
            break;
        }
        memcpy(buffer + buffer_len, v->name, n + 1);
        rv = params_internal(prov, info, buffer, v->value, cnf, visited);
        if (rv < 0)
            break;
    }
    TESSARN_sk_pop(visited);
    return rv;
}

int provider_conf_params(TSRN_PROVIDER *prov, TSRN_PROVIDER_INFO *info, const char *name,
                         const char *value, const CONF *cnf)
{
    TESSARN_STACK *visited = TESSARN_sk_new_null();
    if (visited == nullptr)
        return -1;
    int rv = params_internal(prov, info, name, value, cnf, visited);
    TESSARN_sk_free(visited);
    return rv;
}

bool already_active(ProviderConfGlobal *pcg, const char *name)
{
    for (int i = 0; i < TESSARN_sk_num(pcg->activated); i++) {
        auto *p = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(pcg->activated, i));
        if (strcmp(TSRN_PROVIDER_get0_name(p), name) == 0)
            return true;
    }
    return false;
}

int provider_conf_activate(TSRN_LIB_CTX *libctx, const char *name, const char *value,
                           const char *path, int soft_load, const CONF *cnf)
{
    auto *pcg = static_cast<ProviderConfGlobal *>(tsrn_lib_ctx_get_data(libctx, kProvSlot));
    if (pcg == nullptr || !CRYPTO_THREAD_write_lock(pcg->lock)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    int ok = 0;
    TSRN_PROVIDER *prov = nullptr, *actual = nullptr;
    if (already_active(pcg, name))
        goto end;
    if (!tsrn_provider_disable_fallback_loading(libctx)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        ok = -1;
        goto end;
    }
    prov = tsrn_provider_find(libctx, name, 1);
    if (prov == nullptr)
        prov = tsrn_provider_new(libctx, name, nullptr, nullptr);
    if (prov == nullptr) {
        if (soft_load)
            ERR_clear_error();
        else
            ok = -1;
        goto end;
    }
    if (path != nullptr && !tsrn_provider_set_module_path(prov, path))
        goto free_prov;
    ok = provider_conf_params(prov, nullptr, nullptr, value, cnf);
    if (ok != 1) {
        if (ok > 0)
            ok = 0;
        goto free_prov;
    }
    ok = 0;
    if (!tsrn_provider_activate(prov, 1, 0))
        goto free_prov;
    if (!tsrn_provider_add_to_store(prov, &actual, 0)) {
        tsrn_provider_deactivate(prov, 1);
        goto free_prov;
    }
    if (actual != prov && !tsrn_provider_activate(actual, 1, 0)) {
        tsrn_provider_free(actual);
        goto end;
    }
    if (pcg->activated == nullptr)
        pcg->activated = TESSARN_sk_new_null();
    if (pcg->activated == nullptr || !TESSARN_sk_push(pcg->activated, actual)) {
        tsrn_provider_deactivate(actual, 1);
        tsrn_provider_free(actual);
        goto end;
    }
    ok = 1;
    goto end;
free_prov:
    tsrn_provider_free(prov);
end:
    CRYPTO_THREAD_unlock(pcg->lock);
    return ok;
}

int parse_bool_setting(const char *directive, const char *value, int *out)
{
    if (!tsrn_conf_parse_bool(value, out)) {
        ERR_raise_data(ERR_LIB_CRYPTO, kProvSectionError,
                       "directive %s set to unrecognized value", directive);
        return 0;
    }
    return 1;
}

int provider_conf_load(TSRN_LIB_CTX *libctx, const char *name, const char *value,
                       const CONF *cnf)
{
    const char *pname = skip_dot(name);
    TESSARN_STACK *sect = NCONF_get_section(cnf, value);
    if (sect == nullptr) {
        ERR_raise_data(ERR_LIB_CRYPTO, kProvSectionError, "section=%s not found", value);
        return 0;
    }
    const char *path = nullptr;
    int activate = 0, soft_load = 0;
    for (int i = 0; i < TESSARN_sk_num(sect); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sect, i));
        const char *directive = skip_dot(v->name);
        if (strcmp(directive, "identity") == 0) {
            pname = v->value;
        } else if (strcmp(directive, "module") == 0) {
            path = v->value;
        } else if (strcmp(directive, "activate") == 0) {
            if (!parse_bool_setting(directive, v->value, &activate))
                return 0;
        } else if (strcmp(directive, "soft_load") == 0) {
            if (!parse_bool_setting(directive, v->value, &soft_load))
                return 0;
        }
    }
    int ok;
    if (activate) {
        ok = provider_conf_activate(libctx, pname, value, path, soft_load, cnf);
    } else {
        TSRN_PROVIDER_INFO entry;
        memset(&entry, 0, sizeof(entry));
        ok = 1;
        entry.name = TSRN_strdup(pname);
        if (entry.name == nullptr)
            ok = -1;
        if (ok == 1 && path != nullptr && (entry.path = TSRN_strdup(path)) == nullptr)
            ok = -1;
        if (ok == 1)
            ok = provider_conf_params(nullptr, &entry, nullptr, value, cnf);
        if (ok >= 1 && (entry.path != nullptr || entry.parameters != nullptr)) {
            ok = tsrn_provider_info_add_to_store(libctx, &entry);
            if (!ok)
                tsrn_provider_info_clear(&entry);
        } else {
            tsrn_provider_info_clear(&entry);
        }
    }
    return ok >= 0;
}

int provider_conf_init(CONF_IMODULE *md, const CONF *cnf)
{
    TESSARN_STACK *sect = NCONF_get_section(cnf, CONF_imodule_get_value(md));
    if (sect == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, kProvSectionError);
        return 0;
    }
    for (int i = 0; i < TESSARN_sk_num(sect); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sect, i));
        if (!provider_conf_load(NCONF_get0_libctx(cnf), v->name, v->value, cnf))
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

void *tsrn_ctx_slot_provider_conf_new(TSRN_LIB_CTX *)
{
    auto *pcg = static_cast<ProviderConfGlobal *>(TSRN_zalloc(sizeof(ProviderConfGlobal)));
    if (pcg == nullptr)
        return nullptr;
    pcg->lock = CRYPTO_THREAD_lock_new();
    if (pcg->lock == nullptr) {
        TSRN_free(pcg);
        return nullptr;
    }
    return pcg;
}

void tsrn_ctx_slot_provider_conf_free(void *obj)
{
    auto *pcg = static_cast<ProviderConfGlobal *>(obj);
    if (pcg == nullptr)
        return;
    while (TESSARN_sk_num(pcg->activated) > 0)
        tsrn_provider_free(static_cast<TSRN_PROVIDER *>(TESSARN_sk_pop(pcg->activated)));
    TESSARN_sk_free(pcg->activated);
    CRYPTO_THREAD_lock_free(pcg->lock);
    TSRN_free(pcg);
}

int tsrn_provider_conf_register(void)
{
    return CONF_module_register("providers", provider_conf_init, nullptr);
}

}  // extern "C"
