// Front ends: configuration objects and value lookups.
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

extern "C" {

// Gives callers one set of functions for configuration objects, whatever method table built them:
// creation, freeing, loading and dumping go through the function pointers in conf->meth, while
// lookups go to the _CONF_ functions. The number lookup is built on the string lookup, which
// raises the error when a value is missing. The functions that take a bare hash table put it into
// a temporary CONF on the stack and then follow the same path.
CONF *NCONF_new_ex(TSRN_LIB_CTX *libctx, CONF_METHOD *meth)
{
    if (meth == nullptr)
        meth = NCONF_default();
    CONF *ret = meth->create(meth);
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_CONF, ERR_R_CONF_LIB);
        return nullptr;
    }
    ret->libctx = libctx;
    return ret;
}

CONF *NCONF_new(CONF_METHOD *meth) { return NCONF_new_ex(nullptr, meth); }

void NCONF_free(CONF *conf)
{
    if (conf != nullptr)
        conf->meth->destroy(conf);
}

void NCONF_free_data(CONF *conf)
{
    if (conf != nullptr)
        conf->meth->destroy_data(conf);
}

int NCONF_load(CONF *conf, const char *file, long *eline)
{
    if (conf == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return conf->meth->load(conf, file, eline);
}

int NCONF_load_bio(CONF *conf, BIO *bp, long *eline)
{
    if (conf == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return conf->meth->load_bio(conf, bp, eline);
}

int NCONF_dump_bio(const CONF *conf, BIO *out)
{
    if (conf == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return conf->meth->dump(conf, out);
}

TSRN_LIB_CTX *NCONF_get0_libctx(const CONF *conf) { return conf == nullptr ? nullptr : conf->libctx; }

TESSARN_STACK *NCONF_get_section(const CONF *conf, const char *section)
{
    if (conf == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_CONF);
        return nullptr;
    }
    if (section == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_SECTION);
        return nullptr;
    }
    return _CONF_get_section_values(conf, section);
}

char *NCONF_get_string(const CONF *conf, const char *group, const char *name)
{
    // The lookup runs even when conf is null, and whatever it finds is returned; a null conf
    // matters only for the choice of error afterwards.
    char *s = _CONF_get_string(conf, group, name);
    if (s != nullptr)
        return s;
    if (conf == nullptr)
        ERR_raise(ERR_LIB_CONF, CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE);
    else
        ERR_raise_data(ERR_LIB_CONF, CONF_R_NO_VALUE, "group=%s name=%s",
                       group != nullptr ? group : "", name != nullptr ? name : "");
    return nullptr;
}

int NCONF_get_number_e(const CONF *conf, const char *group, const char *name, long *result)
{
    if (result == nullptr) {
        ERR_raise(ERR_LIB_CONF, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *str = NCONF_get_string(conf, group, name);
    if (str == nullptr)
        return 0;
    // The method's own digit test and conversion are used only as a pair; if either is absent,
    // both lambdas fall back to ASCII digits.
    bool own = conf != nullptr && conf->meth->is_number != nullptr
               && conf->meth->to_int != nullptr;
    auto isnum = [&](char c) {
        return own ? conf->meth->is_number(conf, c) != 0 : (c >= '0' && c <= '9');
    };
    auto toint = [&](char c) { return own ? conf->meth->to_int(conf, c) : c - '0'; };
    // Values are limited to what a 32-bit long holds on every platform.
    const long max = 2147483647L;
    long res = 0;
    // Reading stops at the first non-digit: with ASCII digits, "12ab" gives 12, and text without a
    // leading digit gives 0 with success.
    for (; isnum(*str); str++) {
        int d = toint(*str);
        // Tests before multiplying, so that res * 10 + d stays within max. With res at 214748364,
        // d = 7 passes, as (max - 7) / 10 is 214748364, but d = 8 gives 214748363 and is refused.
        if (res > (max - d) / 10) {
            ERR_raise(ERR_LIB_CONF, CONF_R_NUMBER_TOO_LARGE);
            return 0;
        }
        res = res * 10 + d;
    }
    *result = res;
    return 1;
}

static CONF *wrap_table(CONF *tmp, TESSARN_LHASH *table)
{
    // init runs first so that nothing it writes to tmp can replace the table stored next.
    NCONF_default()->init(tmp);
    tmp->data = table;
    return tmp;
}

TESSARN_STACK *CONF_get_section(TESSARN_LHASH *conf, const char *section)
{
    if (conf == nullptr)
        return nullptr;
    CONF tmp;
    return NCONF_get_section(wrap_table(&tmp, conf), section);
}

char *CONF_get_string(TESSARN_LHASH *conf, const char *group, const char *name)
{
    if (conf == nullptr)
        return NCONF_get_string(nullptr, group, name);
    CONF tmp;
    return NCONF_get_string(wrap_table(&tmp, conf), group, name);
}

void CONF_free(TESSARN_LHASH *conf)
{
    if (conf == nullptr)
        return;
    CONF tmp;
    // Only the data is released: tmp lives on the stack, so the method's destroy must not be
    // called on it.
    NCONF_free_data(wrap_table(&tmp, conf));
}

}  // extern "C"
