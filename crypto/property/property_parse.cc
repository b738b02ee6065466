// Parsers of property definitions and property queries, and the list
// operations that only need the parsed form (scoring, merging).
#include <stdint.h>
#include <string.h>

#include "internal/ctype.h"
#include "internal/property.h"
#include "property_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/properr.h"
#include "tessarn/stack.h"
#include "internal/str.h"

namespace {

constexpr size_t kNameBuf = 100;   // 99 characters and the NUL
constexpr size_t kValueBuf = 1000; // 999 characters and the NUL

const char *skip_space(const char *s)
{
    while (tsrn_isspace(*s))
        s++;
    return s;
}

bool match_ch(const char **t, char m)
{
    if (**t != m)
        return false;
    *t = skip_space(*t + 1);
    return true;
}

bool match_str(const char **t, const char *m)
{
    const size_t len = strlen(m);
    if (strncmp(*t, m, len) != 0)
        return false;
    *t = skip_space(*t + len);
    return true;
}

bool at_value_end(char c)
{
    return c == '\0' || c == ',' || tsrn_isspace(c);
}

bool parse_name(TSRN_LIB_CTX *ctx, const char **t, bool create, TSRN_PROPERTY_IDX *idx)
{
    char name[kNameBuf];
    const char *s = *t;
    size_t i = 0;
    bool too_long = false;
    bool dotted = false;

    for (;;) {
        if (!tsrn_isalpha(*s)) {
            tsrn_prop::EchoText echo(*t);
            ERR_raise_data(ERR_LIB_PROP, PROP_R_NOT_AN_IDENTIFIER, "HERE-->%s", echo.str());
            return false;
        }
        do {
            if (i < sizeof(name) - 1)
                name[i++] = static_cast<char>(tsrn_ascii_tolower(*s));
            else
                too_long = true;
        } while (*++s == '_' || tsrn_isalnum(*s));
        if (*s != '.')
            break;
        dotted = true;
        if (i < sizeof(name) - 1)
            name[i++] = *s;
        else
            too_long = true;
        s++;
    }
    name[i] = '\0';
    if (too_long) {
        tsrn_prop::EchoText echo(*t);
        ERR_raise_data(ERR_LIB_PROP, PROP_R_NAME_TOO_LONG, "HERE-->%s", echo.str());
        return false;
    }
    *t = skip_space(s);
    // Plain names are the predefined ones; only dotted names are made up.
    *idx = tsrn_property_name_index(ctx, name, dotted && create);
    return true;
}

// Accumulates one digit of a number; false on overflow.
bool add_digit(int64_t *v, int d, int base)
{
    if ((INT64_MAX - d) / base < *v)
        return false;
    *v = *v * base + d;
    return true;
}

// The characters that continue the run of digits of a number: hex digits
// in base 16, decimal digits otherwise (an octal number rejects 8 and 9).
bool in_digit_run(char c, int base)
{
    return base == 16 ? tsrn_isxdigit(c) : tsrn_ascii_isdigit(c);
}

// Value of c as a digit of base 8, 10 or 16; -1 when it is none.
int digit_value(char c, int base)
{
    if (!in_digit_run(c, base))
        return -1;
    int d = TESSARN_hexdigit_value(c);
    return d < base ? d : -1;
}

// The digits of an overflowing number, for the error data.
tsrn_prop::EchoText overflow_text(const char *digits, int base)
{
    size_t n = 0;
    while (in_digit_run(digits[n], base))
        n++;
    return tsrn_prop::EchoText(digits, n);
}

// How scan_digits failed.
enum class DigitScan { ok, bad_digit, bad_first_hex_digit, overflow };

// A number of base 8, 10 or 16 whose prefix is already taken; *t and res are
// set only when it is well formed.
DigitScan scan_digits(const char **t, TSRN_PROPERTY_DEFINITION *res, int base)
{
    const char *s = *t;
    int64_t v = 0;

    if (digit_value(*s, base) < 0)
        return base == 16 ? DigitScan::bad_first_hex_digit : DigitScan::bad_digit;
    do {
        int d = digit_value(*s, base);
        if (d < 0) // 8 or 9 inside an octal number
            return DigitScan::bad_digit;
        if (!add_digit(&v, d, base))
            return DigitScan::overflow;
    } while (in_digit_run(*++s, base));
    if (!at_value_end(*s))
        return DigitScan::bad_digit;
    *t = skip_space(s);
    res->type = TSRN_PROPERTY_TYPE_NUMBER;
    res->value = v;
    return DigitScan::ok;
}

// Body of the number parsers: scans, and raises a failure from the parser
// itself (so that the error record names it). A bad digit raises
// bad_digit_reason; a hex number that does not start with a digit is echoed
// without the position marker.
#define PARSE_DIGITS(t, res, base, bad_digit_reason)                                               \
    do {                                                                                           \
        const DigitScan scan_ = scan_digits((t), (res), (base));                                   \
        if (scan_ == DigitScan::ok)                                                                \
            return true;                                                                           \
        if (scan_ == DigitScan::overflow) {                                                        \
            ERR_raise_data(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Property %s overflows",             \
                           overflow_text(*(t), (base)).str());                                     \
            return false;                                                                          \
        }                                                                                          \
        tsrn_prop::EchoText echo_(*(t));                                                           \
        if (scan_ == DigitScan::bad_first_hex_digit)                                               \
            ERR_raise_data(ERR_LIB_PROP, (bad_digit_reason), "%s", echo_.str());                   \
        else                                                                                       \
            ERR_raise_data(ERR_LIB_PROP, (bad_digit_reason), "HERE-->%s", echo_.str());            \
        return false;                                                                              \
    } while (0)

bool parse_number(const char **t, TSRN_PROPERTY_DEFINITION *res)
{
    PARSE_DIGITS(t, res, 10, PROP_R_NOT_A_DECIMAL_DIGIT);
}

bool parse_hex(const char **t, TSRN_PROPERTY_DEFINITION *res)
{
    PARSE_DIGITS(t, res, 16, PROP_R_NOT_AN_HEXADECIMAL_DIGIT);
}

bool parse_oct(const char **t, TSRN_PROPERTY_DEFINITION *res)
{
    PARSE_DIGITS(t, res, 8, PROP_R_NOT_AN_OCTAL_DIGIT);
}

// A quoted string: *t is just past the opening delimiter.
bool parse_string(TSRN_LIB_CTX *ctx, const char **t, char delim, TSRN_PROPERTY_DEFINITION *res,
                  bool create)
{
    char v[kValueBuf];
    const char *s = *t;
    size_t i = 0;
    bool too_long = false;

    while (*s != '\0' && *s != delim) {
        if (i < sizeof(v) - 1)
            v[i++] = *s;
        else
            too_long = true;
        s++;
    }
    if (*s == '\0') {
        tsrn_prop::EchoText echo(*t);
        ERR_raise_data(ERR_LIB_PROP, PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->%c%s", delim,
                       echo.str());
        return false;
    }
    v[i] = '\0';
    if (too_long) {
        tsrn_prop::EchoText echo(*t);
        ERR_raise_data(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", echo.str());
        return false;
    }
    // A value the store does not know (and may not create) still parses.
    res->value = tsrn_property_value_index(ctx, v, create);
    res->type = TSRN_PROPERTY_TYPE_STRING;
    *t = skip_space(s + 1);
    return true;
}

// How a value parsed: well formed, well formed but naming a value the store
// does not know (and may not create), or malformed (the parser's error, if
// any, is on the queue).
enum class ValueParse { ok, unknown, bad };

ValueParse parse_unquoted(TSRN_LIB_CTX *ctx, const char **t, TSRN_PROPERTY_DEFINITION *res,
                          bool create)
{
    char v[kValueBuf];
    const char *s = *t;
    size_t i = 0;
    bool too_long = false;

    if (*s == '\0' || *s == ',')
        return ValueParse::bad;
    while (tsrn_isprint(*s) && !tsrn_isspace(*s) && *s != ',') {
        if (i < sizeof(v) - 1)
            v[i++] = static_cast<char>(tsrn_ascii_tolower(*s));
        else
            too_long = true;
        s++;
    }
    if (!at_value_end(*s)) {
        tsrn_prop::EchoText echo(s);
        ERR_raise_data(ERR_LIB_PROP, PROP_R_NOT_AN_ASCII_CHARACTER, "HERE-->%s", echo.str());
        return ValueParse::bad;
    }
    v[i] = '\0';
    if (too_long) {
        tsrn_prop::EchoText echo(*t);
        ERR_raise_data(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", echo.str());
        return ValueParse::bad;
    }
    // The text is consumed even when the value is unknown: a query then
    // keeps the entry with an undefined value.
    *t = skip_space(s);
    res->type = TSRN_PROPERTY_TYPE_STRING;
    res->value = tsrn_property_value_index(ctx, v, create);
    return res->value != 0 ? ValueParse::ok : ValueParse::unknown;
}

ValueParse parse_value(TSRN_LIB_CTX *ctx, const char **t, TSRN_PROPERTY_DEFINITION *res,
                       bool create)
{
    const char *s = *t;
    bool r = false;

    if (*s == '"' || *s == '\'') {
        s++;
        r = parse_string(ctx, &s, s[-1], res, create);
    } else if (*s == '+') {
        s++;
        r = parse_number(&s, res);
    } else if (*s == '-') {
        s++;
        r = parse_number(&s, res);
        if (r)
            res->value = -res->value;
    } else if (*s == '0' && s[1] == 'x') {
        s += 2;
        r = parse_hex(&s, res);
    } else if (*s == '0' && tsrn_ascii_isdigit(s[1])) {
        s++;
        r = parse_oct(&s, res);
    } else if (tsrn_ascii_isdigit(*s)) {
        return parse_number(t, res) ? ValueParse::ok : ValueParse::bad;
    } else if (tsrn_isalpha(*s)) {
        return parse_unquoted(ctx, t, res, create);
    }
    if (!r)
        return ValueParse::bad;
    *t = s;
    return ValueParse::ok;
}

int pd_compare(const void *a, const void *b)
{
    const auto *pa = *static_cast<const TSRN_PROPERTY_DEFINITION *const *>(a);
    const auto *pb = *static_cast<const TSRN_PROPERTY_DEFINITION *const *>(b);
    return pa->name_idx < pb->name_idx ? -1 : pa->name_idx > pb->name_idx ? 1 : 0;
}

void pd_free(void *p)
{
    TSRN_free(p);
}

TSRN_PROPERTY_LIST *list_alloc(size_t n)
{
    return static_cast<TSRN_PROPERTY_LIST *>(
        TSRN_zalloc(sizeof(TSRN_PROPERTY_LIST) + n * sizeof(TSRN_PROPERTY_DEFINITION)));
}

// Copies the collected definitions, sorted by name index, into one list.
// The same name twice is refused, whatever the operators.
TSRN_PROPERTY_LIST *stack_to_property_list(TSRN_LIB_CTX *ctx, TESSARN_STACK *sk)
{
    const int n = TESSARN_sk_num(sk);
    TSRN_PROPERTY_LIST *r = list_alloc(static_cast<size_t>(n));
    if (r == nullptr)
        return nullptr;
    TESSARN_sk_sort(sk);
    r->has_optional = 0;
    for (int i = 0; i < n; i++) {
        const auto *p = static_cast<const TSRN_PROPERTY_DEFINITION *>(TESSARN_sk_value(sk, i));
        if (i > 0 && p->name_idx == r->properties[i - 1].name_idx) {
            const char *name = tsrn_property_name_text(ctx, p->name_idx);
            ERR_raise_data(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Duplicated name `%s'",
                           name != nullptr ? name : "(unknown)");
            TSRN_free(r);
            return nullptr;
        }
        r->properties[i] = *p;
        r->has_optional |= p->optional & 1u;
    }
    r->num_properties = n;
    return r;
}

TSRN_PROPERTY_DEFINITION *new_definition()
{
    return static_cast<TSRN_PROPERTY_DEFINITION *>(TSRN_zalloc(sizeof(TSRN_PROPERTY_DEFINITION)));
}

enum class ListKind { definition, query };

// Errors of the list parser name the public function that was called.
#define RAISE_AS(func, reason, ...)                                                                \
    (ERR_new(), ERR_set_debug(TSRN_FILE, TSRN_LINE, (func)),                                       \
     ERR_set_error(ERR_LIB_PROP, (reason), __VA_ARGS__))

// One definition ("name", "name=value") or query entry ("-name", "?name",
// "name=value", "name!=value"); *s is at its first character.
bool parse_entry(TSRN_LIB_CTX *ctx, const char **s, ListKind kind, bool create_values,
                 TSRN_PROPERTY_DEFINITION *prop, const char *func)
{
    const char *start = *s;
    const bool query = kind == ListKind::query;

    prop->oper = TSRN_PROPERTY_OPER_EQ;
    if (query && match_ch(s, '-')) {
        // Override: cancels the name in a query merged after this one.
        prop->oper = TSRN_PROPERTY_OVERRIDE;
        prop->type = TSRN_PROPERTY_TYPE_VALUE_UNDEFINED;
        prop->value = 0;
        return parse_name(ctx, s, true, &prop->name_idx);
    }
    if (query)
        prop->optional = match_ch(s, '?') ? 1 : 0;
    if (!parse_name(ctx, s, true, &prop->name_idx))
        return false;
    if (!query && prop->name_idx == 0) {
        tsrn_prop::EchoText echo(start);
        RAISE_AS(func, PROP_R_PARSE_FAILED, "Unknown name HERE-->%s", echo.str());
        return false;
    }
    bool has_value = match_ch(s, '=');
    if (!has_value && query && match_str(s, "!=")) {
        prop->oper = TSRN_PROPERTY_OPER_NE;
        has_value = true;
    }
    if (!has_value) {
        // A bare name is a boolean that is set.
        prop->type = TSRN_PROPERTY_TYPE_STRING;
        prop->value = TSRN_PROPERTY_TRUE;
        return true;
    }
    const char *value = *s;
    switch (parse_value(ctx, s, prop, query ? create_values : true)) {
    case ValueParse::ok:
        return true;
    case ValueParse::unknown:
        // A query may name a value no implementation has: it matches
        // nothing with "=" and everything with "!=".
        if (query) {
            prop->type = TSRN_PROPERTY_TYPE_VALUE_UNDEFINED;
            return true;
        }
        break;
    case ValueParse::bad:
        break;
    }
    // A malformed value fails the whole text: a query that silently lost
    // an entry would select implementations its caller excluded.
    tsrn_prop::EchoText echo(query ? value : start);
    RAISE_AS(func, PROP_R_NO_VALUE, "HERE-->%s", echo.str());
    return false;
}

// The definition and query parsers: comma-separated entries, collected and
// turned into one sorted list.
TSRN_PROPERTY_LIST *parse_list(TSRN_LIB_CTX *ctx, const char *text, ListKind kind,
                               bool create_values, const char *func)
{
    if (text == nullptr)
        return nullptr;
    TSRN_PROPERTY_DEFINITION *prop = nullptr;
    TSRN_PROPERTY_LIST *res = nullptr;
    TESSARN_STACK *sk = TESSARN_sk_new(pd_compare);
    const char *s = skip_space(text);
    bool done = *s == '\0';

    if (sk == nullptr)
        return nullptr;
    while (!done) {
        prop = new_definition();
        if (prop == nullptr || !parse_entry(ctx, &s, kind, create_values, prop, func)
            || !TESSARN_sk_push(sk, prop))
            goto err;
        prop = nullptr;
        done = !match_ch(&s, ',');
    }
    if (*s != '\0') {
        tsrn_prop::EchoText echo(s);
        RAISE_AS(func, PROP_R_TRAILING_CHARACTERS, "HERE-->%s", echo.str());
        goto err;
    }
    res = stack_to_property_list(ctx, sk);

err:
    TSRN_free(prop);
    TESSARN_sk_pop_free(sk, pd_free);
    return res;
}

}  // namespace

extern "C" {

TSRN_PROPERTY_LIST *tsrn_parse_property(TSRN_LIB_CTX *ctx, const char *defn)
{
    return parse_list(ctx, defn, ListKind::definition, true, __func__);
}

TSRN_PROPERTY_LIST *tsrn_parse_query(TSRN_LIB_CTX *ctx, const char *q, int create_values)
{
    return parse_list(ctx, q, ListKind::query, create_values != 0, __func__);
}

void tsrn_property_list_free(TSRN_PROPERTY_LIST *p)
{
    TSRN_free(p);
}

int tsrn_property_query_score(const TSRN_PROPERTY_LIST *query, const TSRN_PROPERTY_LIST *defn)
{
    if (query == nullptr)
        return 0;
    const int nq = query->num_properties;
    const int nd = defn != nullptr ? defn->num_properties : 0;
    const TSRN_PROPERTY_DEFINITION *q = query->properties;
    const TSRN_PROPERTY_DEFINITION *d = defn != nullptr ? defn->properties : nullptr;
    int matches = 0;
    int i = 0, j = 0;

    while (i < nq) {
        const TSRN_PROPERTY_DEFINITION &qe = q[i];
        if (qe.oper == TSRN_PROPERTY_OVERRIDE) {
            i++;
            continue;
        }
        bool satisfied;
        if (j < nd && d[j].name_idx < qe.name_idx) {
            j++;
            continue;
        }
        if (j < nd && d[j].name_idx == qe.name_idx) {
            const bool eq = qe.type == d[j].type && qe.value == d[j].value;
            satisfied = qe.oper == TSRN_PROPERTY_OPER_EQ ? eq : !eq;
            j++;
        } else if (qe.type == TSRN_PROPERTY_TYPE_VALUE_UNDEFINED) {
            // An absent property reads as the boolean "no".
            satisfied = qe.oper == TSRN_PROPERTY_OPER_NE;
        } else if (qe.type == TSRN_PROPERTY_TYPE_NUMBER) {
            satisfied = false;
        } else {
            const bool is_no = qe.value == TSRN_PROPERTY_FALSE;
            satisfied = qe.oper == TSRN_PROPERTY_OPER_EQ ? is_no : !is_no;
        }
        if (satisfied)
            matches++;
        else if (!(qe.optional & 1u))
            return -1;
        i++;
    }
    return matches;
}

TSRN_PROPERTY_LIST *tsrn_property_list_merge(const TSRN_PROPERTY_LIST *a,
                                             const TSRN_PROPERTY_LIST *b)
{
    const int na = a != nullptr ? a->num_properties : 0;
    const int nb = b != nullptr ? b->num_properties : 0;
    TSRN_PROPERTY_LIST *r = list_alloc(static_cast<size_t>(na) + static_cast<size_t>(nb));
    if (r == nullptr)
        return nullptr;
    int i = 0, j = 0, n = 0;
    uint32_t has_optional = 0;
    while (i < na || j < nb) {
        const TSRN_PROPERTY_DEFINITION *p;
        if (i >= na) {
            p = &b->properties[j++];
        } else if (j >= nb) {
            p = &a->properties[i++];
        } else if (a->properties[i].name_idx < b->properties[j].name_idx) {
            p = &a->properties[i++];
        } else if (a->properties[i].name_idx > b->properties[j].name_idx) {
            p = &b->properties[j++];
        } else {
            p = &a->properties[i++];
            j++;
        }
        r->properties[n++] = *p;
        has_optional |= p->optional & 1u;
    }
    r->num_properties = n;
    r->has_optional = has_optional;
    return r;
}

int tsrn_property_list_has_optional(const TSRN_PROPERTY_LIST *list)
{
    return list != nullptr && (list->has_optional & 1u) != 0;
}

}  // extern "C"
