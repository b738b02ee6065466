// Modules built into the library, and the object and algorithm modules.
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include <tessarn/asn1.h>

#include <tessarn/asn1err.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evperr.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509v3.h>

#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/evp_fetch.h"

namespace {

// Supplies the handlers for three kinds of configuration section: new object identifiers, default
// algorithm properties, and limits for ASN.1 strings. Each init handler takes its instance's value
// as a section name and walks the lines of that section, stopping at the first bad one without
// undoing the lines before it. The two ASN.1 handlers share one loop and differ in the function
// run per line. Registration only records the handlers under a name; they run later, when a loaded
// configuration names that module.
void oid_module_finish(CONF_IMODULE *) {}

// A line is "name = oid" or "name = long name, oid".
int do_create(const char *value, const char *name)
{
    // The last comma separates the two parts, so the long name may itself contain commas: "Red,
    // dark, 1.2.3" gives the long name "Red, dark" and the oid "1.2.3".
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
    // A long name of blanks alone brings ln up to the comma, so end equals ln: this loop stops at
    // once and the check below refuses the line.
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

// Runs fn on every line of the module's section (both ASN.1 modules).
int asn1_each_line(const CONF_IMODULE *md, const CONF *cnf, int (*fn)(const char *, const char *),
                   int fail_reason)
{
    TESSARN_STACK *sk = NCONF_get_section(cnf, CONF_imodule_get_value(md));
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION);
        return 0;
    }
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i));
        if (!fn(v->value, v->name)) {
            ERR_raise(ERR_LIB_ASN1, fail_reason);
            return 0;
        }
    }
    return 1;
}

int oid_module_init(CONF_IMODULE *md, const CONF *cnf)
{
    return asn1_each_line(md, cnf, do_create, ASN1_R_ADDING_OBJECT);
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
            if (!X509V3_get_value_bool(v, &on))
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

struct TableRow {
    // -1 stands for a limit that the line did not give, and is passed on to ASN1_STRING_TABLE_add
    // as it is.
    long tbl_min = -1;
    long tbl_max = -1;
    unsigned long tbl_mask = 0;
    unsigned long tbl_flags = 0;
    const char *line_value = nullptr;
};

bool read_unsigned(const char *text, size_t len, long *out)
{
    char buf[32];
    // The text is copied because strtoul needs a terminated string; 31 characters are the most
    // that fit with the NUL.
    if (len == 0 || len >= sizeof(buf))
        return false;
    memcpy(buf, text, len);
    buf[len] = '\0';
    char *eptr = nullptr;
    // Base 0 takes the base from the prefix: "64" and "0x40" both give 64, while "010" gives 8.
    // Text left over, as in "64x", is refused below.
    unsigned long v = strtoul(buf, &eptr, 0);
    if (*eptr != '\0')
        return false;
    *out = (long)v;
    return true;
}

// One field of a string table line; a field without a value shows the
// whole line value in the error.
bool table_field(TableRow *row, const CONF_VALUE *cv)
{
    std::string_view field(cv->name);
    bool ok = cv->value != nullptr;
    if (ok) {
        std::string_view value(cv->value);
        if (field == "min") {
            ok = read_unsigned(value.data(), value.size(), &row->tbl_min);
        } else if (field == "max") {
            ok = read_unsigned(value.data(), value.size(), &row->tbl_max);
        } else if (field == "mask") {
            // A mask of 0 is refused, since 0 in TableRow stands for no mask given.
            ok = ASN1_str2mask(cv->value, &row->tbl_mask) && row->tbl_mask != 0;
        } else if (field == "flags") {
            if (value == "nomask")
                row->tbl_flags = STRING_TABLE_FLAG_NO_MASK;
            else if (value == "none")
                row->tbl_flags = STRING_TABLE_FLAG_ADDED;
            else
                ok = false;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "field=%s, value=%s",
                       cv->name, cv->value != nullptr ? cv->value : row->line_value);
        return false;
    }
    return true;
}

void conf_value_free(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

int do_tcreate(const char *value, const char *name)
{
    // The name must already be known as a short or long name, so an object defined in the same
    // configuration has to be created by an earlier module line.
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef)
        nid = OBJ_ln2nid(name);
    if (nid == NID_undef) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "name=%s, value=%s",
                       name, value);
        return 0;
    }
    TESSARN_STACK *fields = X509V3_parse_list(value);
    if (fields == nullptr) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "name=%s, value=%s",
                       name, value);
        return 0;
    }
    TableRow row;
    row.line_value = value;
    int ok = 1;
    // Stops at the first bad field. A field given twice keeps the later value. With only min 1 and
    // max 64 given, the row ends as 1, 64, 0, 0.
    for (int i = 0; ok && i < TESSARN_sk_num(fields); i++)
        ok = table_field(&row, static_cast<const CONF_VALUE *>(TESSARN_sk_value(fields, i)));
    // The list is freed before ok is looked at, so both outcomes release it; row holds only
    // numbers and a pointer to value, not to the fields.
    TESSARN_sk_pop_free(fields, conf_value_free);
    if (!ok)
        return 0;
    if (!ASN1_STRING_TABLE_add(nid, row.tbl_min, row.tbl_max, row.tbl_mask, row.tbl_flags)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return 0;
    }
    return 1;
}

int stbl_module_init(CONF_IMODULE *md, const CONF *cnf)
{
    return asn1_each_line(md, cnf, do_tcreate, ASN1_R_INVALID_VALUE);
}

// The instance is not consulted: the same cleanup call is made whichever instance ends, and also
// when init fails partway.
void stbl_module_finish(CONF_IMODULE *) { ASN1_STRING_TABLE_cleanup(); }

}  // namespace

extern "C" {

int ASN1_add_stable_module(void)
{
    return CONF_module_register("stbl_section", stbl_module_init, stbl_module_finish);
}

int ASN1_add_oid_module(void)
{
    return CONF_module_register("oid_section", oid_module_init, oid_module_finish);
}

// With no finish handler, unloading an instance does nothing about the properties it set.
int EVP_add_alg_module(void) { return CONF_module_register("alg_section", alg_module_init, nullptr); }

void CONF_register_builtin_modules(void)
{
    // Registration order is also search order, as module_find returns the first match from the
    // front of the list.
    ASN1_add_oid_module();
    ASN1_add_stable_module();
    EVP_add_alg_module();
    conf_add_ssl_module();
    tsrn_provider_conf_register();
    tsrn_random_conf_module_add();
}

}  // extern "C"
