// The text/plain body of a MIME entity: a small header parser (names,
// values, parameters, quoted strings, comments) and the body copy.
#include <string.h>

#include "internal/ctype.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"

namespace {

constexpr int kLineMax = 1024;
constexpr int kCopyBuf = 4096;

struct MimeParam {
    char *param_name;
    char *param_value;
};

struct MimeHeader {
    char *name;
    char *value;
    TESSARN_STACK *params;  // of MimeParam, ordered by name
};

// A null name sorts before any other and equals another null, so entries whose name was stripped
// to nothing can still be sorted.
int name_cmp(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return (a != nullptr) - (b != nullptr);
    return strcmp(a, b);
}

// The stack hands its comparators pointers to the elements, which are themselves pointers, hence
// the double indirection here and in param_cmp.
int header_cmp(const void *a, const void *b)
{
    return name_cmp((*static_cast<const MimeHeader *const *>(a))->name,
                    (*static_cast<const MimeHeader *const *>(b))->name);
}

int param_cmp(const void *a, const void *b)
{
    return name_cmp((*static_cast<const MimeParam *const *>(a))->param_name,
                    (*static_cast<const MimeParam *const *>(b))->param_name);
}

void param_free(void *p)
{
    auto *param = static_cast<MimeParam *>(p);
    TSRN_free(param->param_name);
    TSRN_free(param->param_value);
    TSRN_free(param);
}

void header_free(void *p)
{
    auto *hdr = static_cast<MimeHeader *>(p);
    if (hdr == nullptr)
        return;
    TSRN_free(hdr->name);
    TSRN_free(hdr->value);
    TESSARN_sk_pop_free(hdr->params, param_free);
    TSRN_free(hdr);
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Strips white space and one pair of enclosing quotes, in place; NULL
// for an empty result.
char *strip_ends(char *name)
{
    if (name == nullptr)
        return nullptr;
    // An opening quote ends the skipping, so white space inside the quotes is kept.
    for (; *name != '\0'; name++) {
        char c = *name;
        if (c == '"') {
            if (name[1] != '\0')
                name++;
            break;
        }
        if (!is_space(c))
            break;
    }
    if (*name == '\0' || (name[0] == '"' && name[1] == '\0'))
        return nullptr;
    // Trims from the end until a closing quote or a character that is not white space. A value
    // such as "abc" followed by blanks loses the blanks, then the quote, and leaves abc.
    for (char *p = name + strlen(name) - 1; p >= name; p--) {
        char c = *p;
        if (c == '"') {
            if (p - 1 == name)
                return nullptr;
            *p = '\0';
            break;
        }
        if (!is_space(c))
            break;
        *p = '\0';
    }
    return *name != '\0' ? name : nullptr;
}

// Lowercases a copy by ASCII rules, so the plain strcmp used for lookups ignores the case of the
// input.
char *dup_lower(const char *s)
{
    if (s == nullptr)
        return nullptr;
    char *d = TSRN_strdup(s);
    if (d != nullptr)
        for (char *p = d; *p != '\0'; p++)
            *p = static_cast<char>(tsrn_ascii_tolower(static_cast<unsigned char>(*p)));
    return d;
}

MimeHeader *header_new(const char *name, const char *value)
{
    auto *hdr = static_cast<MimeHeader *>(TSRN_zalloc(sizeof(MimeHeader)));
    if (hdr == nullptr)
        return nullptr;
    // The record starts out zeroed, so on failure header_free finds null in the fields not yet
    // set. Both name and value are stored in lower case.
    if ((name != nullptr && (hdr->name = dup_lower(name)) == nullptr)
        || (value != nullptr && (hdr->value = dup_lower(value)) == nullptr)
        || (hdr->params = TESSARN_sk_new(param_cmp)) == nullptr) {
        header_free(hdr);
        return nullptr;
    }
    return hdr;
}

// Copies both strings, since they point into the line buffer that the next read overwrites. Only
// the name is lowercased; the value keeps its case. The header owns the parameter once the push
// succeeds, and until then it is freed here.
int param_add(MimeHeader *hdr, const char *name, const char *value)
{
    auto *param = static_cast<MimeParam *>(TSRN_zalloc(sizeof(MimeParam)));
    if (param == nullptr)
        return 0;
    if ((name != nullptr && (param->param_name = dup_lower(name)) == nullptr)
        || (value != nullptr && (param->param_value = TSRN_strdup(value)) == nullptr)
        || !TESSARN_sk_push(hdr->params, param)) {
        param_free(param);
        return 0;
    }
    return 1;
}

// A new header appended to the list; NULL on failure.
MimeHeader *add_header(TESSARN_STACK *headers, const char *name, const char *value)
{
    MimeHeader *hdr = header_new(name, value);
    if (hdr != nullptr && !TESSARN_sk_push(headers, hdr)) {
        header_free(hdr);
        return nullptr;
    }
    return hdr;
}

// Parser states: kStart looks for the colon after a header name, kType collects the main value,
// kName and kValue collect a parameter. In kQuote and kComment separators are ordinary text, so a
// semicolon there does not end a value.
enum State { kStart, kType, kName, kValue, kQuote, kComment };

}  // namespace

// The header block of a MIME entity, or NULL.
TESSARN_STACK *mime_read_headers(BIO *bio)
{
    TESSARN_STACK *headers = TESSARN_sk_new(header_cmp);
    if (headers == nullptr)
        return nullptr;
    char linebuf[kLineMax];
    MimeHeader *mhdr = nullptr;
    int len;
    while ((len = BIO_gets(bio, linebuf, kLineMax)) > 0) {
        State state;
        // A line starting with white space continues the previous header and holds further
        // parameters. Without a previous header it is parsed as a new one.
        if (mhdr != nullptr && is_space(linebuf[0]))
            state = kName;
        else
            state = kStart;
        State save_state = kStart;
        char *ntmp = nullptr;
        // q marks the start of the current piece and p the scan position. Pieces are cut by
        // writing a NUL over the separator, so ntmp and q point into linebuf and hold for this
        // line only.
        char *p = linebuf, *q = linebuf;
        for (; *p != '\0' && *p != '\r' && *p != '\n'; p++) {
            char c = *p;
            switch (state) {
            case kStart:
                if (c == ':') {
                    state = kType;
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                }
                break;
            case kType:
                if (c == ';') {
                    *p = '\0';
                    // With "Content-Type: text/plain; charset=x", the semicolon stores the header
                    // content-type with value text/plain, and mhdr then receives charset as a
                    // parameter.
                    if ((mhdr = add_header(headers, ntmp, strip_ends(q))) == nullptr)
                        goto err;
                    ntmp = nullptr;
                    q = p + 1;
                    state = kName;
                } else if (c == '(') {
                    // A comment can open in the main value or in a parameter value, so the state
                    // to resume is saved. Its text stays part of the piece being collected.
                    save_state = state;
                    state = kComment;
                }
                break;
            case kName:
                if (c == '=') {
                    state = kValue;
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                }
                break;
            case kValue:
                if (c == ';') {
                    state = kName;
                    *p = '\0';
                    if (!param_add(mhdr, ntmp, strip_ends(q)))
                        goto err;
                    ntmp = nullptr;
                    q = p + 1;
                } else if (c == '"') {
                    state = kQuote;
                } else if (c == '(') {
                    save_state = state;
                    state = kComment;
                }
                break;
            case kComment:
                if (c == ')')
                    state = save_state;
                break;
            case kQuote:
                if (c == '"')
                    state = kValue;
                break;
            }
        }
        // The last piece on a line has no semicolon behind it and is stored here. A line that ends
        // in another state, such as inside a quote or a comment, adds nothing more.
        if (state == kType) {
            *p = '\0';
            if ((mhdr = add_header(headers, ntmp, strip_ends(q))) == nullptr)
                goto err;
        } else if (state == kValue) {
            *p = '\0';
            if (mhdr == nullptr || !param_add(mhdr, ntmp, strip_ends(q)))
                goto err;
        }
        // p has not moved only if the line began with its terminator. The test follows the loop
        // because a blank line also counts as white space for the continuation check above.
        if (p == linebuf)
            break;  // a blank line ends the header block
    }
    // Sorted once after all insertions, with the parameters of each header sorted separately, so
    // that lookups can use the same comparators.
    TESSARN_sk_sort(headers);
    for (int i = 0; i < TESSARN_sk_num(headers); i++)
        TESSARN_sk_sort(static_cast<MimeHeader *>(TESSARN_sk_value(headers, i))->params);
    return headers;
err:
    TESSARN_sk_pop_free(headers, header_free);
    return nullptr;
}

// Requires a content type of text/plain, then copies the rest of in to out. The header reader
// stops just behind the blank line, so the first BIO_read starts at the body. A null out drains
// the body without writing it.
extern "C" int SMIME_text(BIO *in, BIO *out)
{
    TESSARN_STACK *headers = mime_read_headers(in);
    if (headers == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_MIME_PARSE_ERROR);
        return 0;
    }
    // The search key needs only a name, as header_cmp looks at nothing else. It must be in lower
    // case to match the stored names.
    MimeHeader key{const_cast<char *>("content-type"), nullptr, nullptr};
    int idx = TESSARN_sk_find(headers, &key);
    MimeHeader *hdr = idx >= 0 ? static_cast<MimeHeader *>(TESSARN_sk_value(headers, idx))
                               : nullptr;
    if (hdr == nullptr || hdr->value == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_MIME_NO_CONTENT_TYPE);
        TESSARN_sk_pop_free(headers, header_free);
        return 0;
    }
    if (strcmp(hdr->value, "text/plain") != 0) {
        // The message uses hdr->value, so it has to be raised before the list is freed.
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_MIME_TYPE, "type: %s", hdr->value);
        TESSARN_sk_pop_free(headers, header_free);
        return 0;
    }
    TESSARN_sk_pop_free(headers, header_free);
    char iobuf[kCopyBuf];
    int len;
    while ((len = BIO_read(in, iobuf, sizeof(iobuf))) > 0) {
        if (out != nullptr && BIO_write(out, iobuf, len) != len)
            return 0;
    }
    // Zero is a normal end of input; a negative count is a read error and fails the call, though
    // part of the body may already have been written.
    return len == 0 ? 1 : 0;
}
