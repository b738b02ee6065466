/* Value helpers of the extension code: name/value lists, booleans,
 * integers from text, and section access through the extension context. */
#include <stdint.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>
#include <tessarn/str.h>
#include <tessarn/x509v3.h>

#include "internal/ctype.h"

namespace {

/* Longer texts are refused: the conversion is quadratic in the length. */
constexpr size_t kMaxIntegerDigits = 65536;

/* A copy of [begin, end) without surrounding white space. */
char *strip_dup(const char *begin, const char *end)
{
    while (begin < end && tsrn_ctype_check((unsigned char)*begin, TSRN_CTYPE_SPACE))
        begin++;
    while (end > begin && tsrn_ctype_check((unsigned char)end[-1], TSRN_CTYPE_SPACE))
        end--;
    return TSRN_strndup(begin, (size_t)(end - begin));
}

int push_value(TESSARN_STACK *sk, char *name, char *value)
{
    auto *v = static_cast<CONF_VALUE *>(TSRN_zalloc(sizeof(CONF_VALUE)));
    if (v == nullptr || !TESSARN_sk_push(sk, v)) {
        TSRN_free(v);
        TSRN_free(name);
        TSRN_free(value);
        return 0;
    }
    v->name = name;
    v->value = value;
    return 1;
}

void conf_free_cb(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

TESSARN_STACK *nconf_get_section(void *db, const char *section)
{
    return NCONF_get_section(static_cast<const CONF *>(db), section);
}

char *nconf_get_string(void *db, const char *section, const char *value)
{
    return NCONF_get_string(static_cast<const CONF *>(db), section, value);
}

/* The configuration owns what it hands out: nothing to release. */
constexpr X509V3_CONF_METHOD kNconfMethod = {nconf_get_string, nconf_get_section, nullptr,
                                             nullptr};

}  // namespace

extern "C" {

void X509V3_conf_free(CONF_VALUE *val)
{
    if (val == nullptr)
        return;
    TSRN_free(val->name);
    TSRN_free(val->value);
    TSRN_free(val->section);
    TSRN_free(val);
}

TESSARN_STACK *X509V3_parse_list(const char *line)
{
    if (line == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return nullptr;
    }
    TESSARN_STACK *values = TESSARN_sk_new_null();
    if (values == nullptr)
        return nullptr;
    const char *start = line;
    char *name = nullptr;
    const char *p = line;
    for (;; p++) {
        char c = *p;
        bool end = c == '\0' || c == '\r' || c == '\n';
        if (name == nullptr) {
            if (c != ':' && c != ',' && !end)
                continue;
            name = strip_dup(start, p);
            if (name == nullptr)
                goto err;
            if (*name == '\0') {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME);
                goto err;
            }
            if (c == ':') {
                start = p + 1;
                continue;
            }
            if (!push_value(values, name, nullptr)) {
                name = nullptr;
                goto err;
            }
        } else {
            if (c != ',' && !end)
                continue;
            char *value = strip_dup(start, p);
            if (value == nullptr)
                goto err;
            if (*value == '\0') {
                TSRN_free(value);
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE, "name=%s", name);
                goto err;
            }
            if (!push_value(values, name, value)) {
                name = nullptr;
                goto err;
            }
        }
        name = nullptr;
        start = p + 1;
        if (end)
            break;
    }
    return values;
err:
    TSRN_free(name);
    TESSARN_sk_pop_free(values, conf_free_cb);
    return nullptr;
}

int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool)
{
    static constexpr const char *kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    static constexpr const char *kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};
    const char *btmp = value->value;
    if (btmp != nullptr) {
        for (const char *t : kTrue)
            if (strcmp(btmp, t) == 0) {
                *asn1_bool = 0xff;
                return 1;
            }
        for (const char *f : kFalse)
            if (strcmp(btmp, f) == 0) {
                *asn1_bool = 0;
                return 1;
            }
    }
    ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING, "name=%s, value=%s",
                   value->name != nullptr ? value->name : "",
                   btmp != nullptr ? btmp : "");
    return 0;
}

ASN1_INTEGER *s2i_ASN1_INTEGER(const void *, const char *value)
{
    if (value == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE);
        return nullptr;
    }
    const char *p = value;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        p++;
    }
    bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
        p += 2;
    size_t ndigits = strlen(p);
    int reason = X509V3_R_BN_DEC2BN_ERROR;
    if (ndigits == 0 || ndigits > kMaxIntegerDigits) {
        ERR_raise(ERR_LIB_X509V3, reason);
        return nullptr;
    }
    /* Big-endian magnitude, filled from the least significant end. */
    size_t cap = ndigits / 2 + 1;
    auto *mag = static_cast<unsigned char *>(TSRN_zalloc(cap));
    if (mag == nullptr)
        return nullptr;
    size_t used = 0; /* significant bytes at the end of mag */
    const uint64_t base = hex ? 16 : 10;
    /* Digits are taken in groups worth less than 2^24, one pass over the
     * magnitude per group. */
    uint64_t chunk = 0, mult = 1;
    for (size_t i = 0; i < ndigits; i++) {
        int d = hex ? TESSARN_hexdigit_value(p[i])
                    : (tsrn_ascii_isdigit((unsigned char)p[i]) ? p[i] - '0' : -1);
        if (d < 0) {
            TSRN_free(mag);
            ERR_raise(ERR_LIB_X509V3, reason);
            return nullptr;
        }
        chunk = chunk * base + (uint64_t)d;
        mult *= base;
        if (mult * base < (1u << 24) && i + 1 < ndigits)
            continue;
        uint64_t carry = chunk;
        for (size_t k = 0; k < used; k++) {
            uint64_t t = mag[cap - 1 - k] * mult + carry;
            mag[cap - 1 - k] = (unsigned char)t;
            carry = t >> 8;
        }
        for (; carry != 0; carry >>= 8)
            mag[cap - 1 - used++] = (unsigned char)carry;
        chunk = 0;
        mult = 1;
    }
    ASN1_INTEGER *ai = ASN1_INTEGER_new();
    if (ai == nullptr || !ASN1_STRING_set1_data(ai, mag + cap - used, used)) {
        ASN1_STRING_free(ai);
        TSRN_free(mag);
        ERR_raise(ERR_LIB_X509V3, X509V3_R_BN_TO_ASN1_INTEGER_ERROR);
        return nullptr;
    }
    TSRN_free(mag);
    if (used == 0) {
        /* zero: one 00 octet, never negative */
        static constexpr unsigned char kZero = 0;
        if (!ASN1_STRING_set1_data(ai, &kZero, 1)) {
            ASN1_STRING_free(ai);
            return nullptr;
        }
    } else if (neg) {
        ai->type = V_ASN1_NEG_INTEGER;
    }
    return ai;
}

void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf)
{
    ctx->db_meth = &kNconfMethod;
    ctx->db = conf;
}

TESSARN_STACK *X509V3_get_section(X509V3_CTX *ctx, const char *section)
{
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr
        || ctx->db_meth->get_section == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED);
        return nullptr;
    }
    return ctx->db_meth->get_section(ctx->db, section);
}

void X509V3_section_free(X509V3_CTX *ctx, TESSARN_STACK *section)
{
    if (section == nullptr)
        return;
    if (ctx != nullptr && ctx->db_meth != nullptr && ctx->db_meth->free_section != nullptr)
        ctx->db_meth->free_section(ctx->db, section);
}

}  // extern "C"
