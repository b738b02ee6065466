// Modules built into the library, and the object and algorithm modules.
#include <string.h>

#include <tessarn/asn1err.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evperr.h>
#include <tessarn/objects.h>

#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/evp_fetch.h"

namespace {

void oid_module_finish(CONF_IMODULE *) {}

// A line is "name = oid" or "name = long name, oid".
int do_create(const char *value, const char *name)
{
    const char *comma = strrchr(value, ',');
    if (comma == nullptr)
        return OBJ_create(value, name, name) != 0;
    if (comma == value)
        return OBJ_create(comma + 1, name, name) != 0;
    const char *oid = comma + 1;
    while (tsrn_isspace(*oid))
        oid++;
    const char *ln = value;
    while (tsrn_isspace(*ln))
        ln++;
    const char *end = comma;
    while (end > ln && tsrn_isspace(end[-1]))
        end--;
    if (*oid == '\0' || end == ln)
        return 0;
    char *lntmp = TSRN_strndup(ln, (size_t)(end - ln));
    if (lntmp == nullptr)
        return 0;
    int ok = OBJ_create(oid, name, lntmp) != 0;
    TSRN_free(lntmp);
    return ok;
}

int oid_module_init(CONF_IMODULE *md, const CONF *cnf)
{
    TESSARN_STACK *sk = NCONF_get_section(cnf, CONF_imodule_get_value(md));
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION);
        return 0;
    }
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i));
        if (!do_create(v->value, v->name)) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ADDING_OBJECT);
            return 0;
        }
    }
    return 1;
}

int alg_module_init(CONF_IMODULE *md, const CONF *cnf)
{
    TESSARN_STACK *sk = NCONF_get_section(cnf, CONF_imodule_get_value(md));
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_ERROR_LOADING_SECTION);
        return 0;
    }
    TSRN_LIB_CTX *libctx = NCONF_get0_libctx(cnf);
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i));
        if (strcmp(v->name, "fips_mode") == 0) {
            int on = 0;
            if (!tsrn_conf_parse_bool(v->value, &on))
                return 0;
            if (!evp_default_properties_set_fips(libctx, on, 0)) {
                ERR_raise(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE);
                return 0;
            }
        } else if (strcmp(v->name, "default_properties") == 0) {
            if (!evp_set_default_properties_int(libctx, v->value, 0, 0)) {
                ERR_raise(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE);
                return 0;
            }
        } else {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_UNKNOWN_OPTION, "name=%s, value=%s", v->name,
                           v->value);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int ASN1_add_oid_module(void)
{
    return CONF_module_register("oid_section", oid_module_init, oid_module_finish);
}

int EVP_add_alg_module(void) { return CONF_module_register("alg_section", alg_module_init, nullptr); }

void CONF_register_builtin_modules(void)
{
    ASN1_add_oid_module();
    EVP_add_alg_module();
    conf_add_ssl_module();
    tsrn_provider_conf_register();
    tsrn_random_conf_module_add();
}

}  // extern "C"
