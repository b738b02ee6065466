// Single-property look-ups and the text form of property lists.
#include <stdint.h>
#include <string.h>

#include "internal/ctype.h"
#include "internal/property.h"

namespace {

// Writes as much as fits and counts everything.
class Writer {
public:
    // With size 0 nothing is stored, so a pass that only measures the text needs no buffer.
    Writer(char *buf, size_t size) : buf_(buf), size_(size) {}
    void put(char c)
    {
        // One byte stays reserved for the NUL: with size_ 4, characters land at 0 to 2 and
        // finish() ends the text at 3. Adding to len_ instead of subtracting from size_ keeps size
        // 0 from wrapping round.
        if (len_ + 1 < size_)
            buf_[len_] = c;
        len_++;
    }
    void put(const char *s)
    {
        while (*s != '\0')
            put(*s++);
    }
    // Returns the size needed including the NUL.
    size_t finish()
    {
        if (size_ > 0)
            buf_[len_ < size_ - 1 ? len_ : size_ - 1] = '\0';
        // len_ also counts the characters that were dropped, so a result above size_ means the
        // text was cut.
        return len_ + 1;
    }

private:
    char *buf_;
    size_t size_;
    size_t len_ = 0;
};

bool plain_char(char c)
{
    return tsrn_isalnum(c) || c == '.' || c == '_';
}

void put_quoted_if_needed(Writer &w, const char *s, bool needs_quotes)
{
    if (!needs_quotes) {
        w.put(s);
        return;
    }
    // parse_string ends at the first repeat of the opening delimiter, so a text holding a single
    // quote goes in double quotes.
    const char quote = strchr(s, '\'') != nullptr ? '"' : '\'';
    w.put(quote);
    w.put(s);
    w.put(quote);
}

void put_name(Writer &w, const char *s)
{
    bool quote = false;
    for (const char *p = s; *p != '\0'; p++)
        quote |= !plain_char(*p);
    put_quoted_if_needed(w, s, quote);
}

// A string value is written bare only when it reads back as the same
// string: a lower-case identifier-like text starting with a letter.
// Anything else (spaces, capitals, a leading digit that would read back as
// a number, the empty string) is quoted.
void put_string_value(Writer &w, const char *s)
{
    bool quote = !tsrn_isalpha(*s);
    for (const char *p = s; *p != '\0'; p++)
        quote |= !plain_char(*p) || tsrn_ascii_isupper(*p);
    put_quoted_if_needed(w, s, quote);
}

void put_number(Writer &w, int64_t v)
{
    char digits[21];
    size_t n = 0;
    // Negating as unsigned also covers INT64_MIN, whose magnitude 9223372036854775808 does not fit
    // int64_t.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Digits come out lowest first: 120 is stored as 0, 2, 1 and written back to front below. The
    // do loop gives 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        w.put('-');
    while (n > 0)
        w.put(digits[--n]);
}

}  // namespace

extern "C" {

size_t tsrn_property_list_format(TSRN_LIB_CTX *ctx, const TSRN_PROPERTY_LIST *list, char *buf,
                                 size_t bufsize)
{
    Writer w(buf, bufsize);
    if (list == nullptr)
        return w.finish();

    bool first = true;
    // Written from the highest name index down.
    for (int i = list->num_properties - 1; i >= 0; i--) {
        const TSRN_PROPERTY_DEFINITION *p = &list->properties[i];
        // A query keeps a name the store does not know under index 0. Skipping it before the comma
        // is written leaves no empty entry.
        if (p->name_idx == 0)
            continue;
        if (!first)
            w.put(',');
        first = false;
        if (p->optional & 1u)
            w.put('?');
        else if (p->oper == TSRN_PROPERTY_OVERRIDE)
            w.put('-');
        const char *name = tsrn_property_name_text(ctx, p->name_idx);
        if (name == nullptr)
            return 0;
        put_name(w, name);
        // An override has the undefined type, for which the switch below returns 0, so it must
        // leave the loop body here.
        if (p->oper == TSRN_PROPERTY_OVERRIDE)
            continue;
        w.put(p->oper == TSRN_PROPERTY_OPER_NE ? "!=" : "=");
        switch (p->type) {
        case TSRN_PROPERTY_TYPE_STRING: {
            const char *val = tsrn_property_value_text(ctx, static_cast<TSRN_PROPERTY_IDX>(p->value));
            if (val == nullptr)
                return 0;
            put_string_value(w, val);
            break;
        }
        case TSRN_PROPERTY_TYPE_NUMBER:
            put_number(w, p->value);
            break;
        default:
            return 0;
        }
    }
    return w.finish();
}

// Binary search by name index. It relies on the ascending order that both the parsers and the
// merge produce. The result points into the list and lives only as long as it does.
const TSRN_PROPERTY_DEFINITION *tsrn_property_list_find(const TSRN_PROPERTY_LIST *list,
                                                        TSRN_LIB_CTX *ctx, const char *name)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    // Looks the name up without creating it. Index 0 must stop here, or it could match a query
    // entry whose own name was unknown.
    const TSRN_PROPERTY_IDX idx = tsrn_property_name_index(ctx, name, 0);
    if (idx == 0)
        return nullptr;
    int lo = 0, hi = list->num_properties - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const TSRN_PROPERTY_DEFINITION *p = &list->properties[mid];
        if (p->name_idx == idx)
            return p;
        if (p->name_idx < idx)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

const char *tsrn_property_definition_text(TSRN_LIB_CTX *ctx, const TSRN_PROPERTY_DEFINITION *prop)
{
    // value is an index into the value texts only for strings; for a number it is the number
    // itself.
    if (prop == nullptr || prop->type != TSRN_PROPERTY_TYPE_STRING)
        return nullptr;
    return tsrn_property_value_text(ctx, static_cast<TSRN_PROPERTY_IDX>(prop->value));
}

int tsrn_property_get_type(const TSRN_PROPERTY_DEFINITION *prop)
{
    return prop != nullptr ? static_cast<int>(prop->type) : TSRN_PROPERTY_TYPE_VALUE_UNDEFINED;
}

int64_t tsrn_property_get_number_value(const TSRN_PROPERTY_DEFINITION *prop)
{
    // 0 is also a valid number, so only the type tells it from a null or non-number property.
    return prop != nullptr && prop->type == TSRN_PROPERTY_TYPE_NUMBER ? prop->value : 0;
}

}  // extern "C"
