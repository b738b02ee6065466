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
#include "internal/obj_nids.h"

namespace {

/* Longer texts are refused: the conversion is quadratic in the length. */
constexpr size_t kMaxIntegerDigits = 65536;

/* A copy of [begin, end) without surrounding white space. */
char *strip_dup(const char *begin, const char *end)
{
    // The cast keeps bytes above 0x7F from reaching the check as negative values. Both loops stop
    // when the ends meet, so an all-blank range yields an empty string, which X509V3_parse_list
    // then refuses.
    while (begin < end && tsrn_ctype_check((unsigned char)*begin, TSRN_CTYPE_SPACE))
        begin++;
    while (end > begin && tsrn_ctype_check((unsigned char)end[-1], TSRN_CTYPE_SPACE))
        end--;
    return TSRN_strndup(begin, (size_t)(end - begin));
}

// Takes ownership of name and value in every case: they end up in the list, or are freed here when
// it fails. Callers must therefore drop their own pointers after a failure.
int push_value(TESSARN_STACK *sk, char *name, char *value)
{
    auto *v = static_cast<CONF_VALUE *>(TSRN_zalloc(sizeof(CONF_VALUE)));
    // The record is pushed while still empty, so a failed push needs a plain free of v and the two
    // strings are released separately.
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

// Adapters from the untyped db pointer of the method table to the configuration type.
// X509V3_ctx_attach_conf stores a CONF there, which makes the cast valid.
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


/* Decimal text of a big-endian magnitude: repeated division by 10^9. */
char *magnitude_to_decimal(const unsigned char *mag, size_t n, bool neg)
{
    /* 9 digits per 30 bits, at least one digit, sign and terminator */
    const size_t cap = n * 8 / 3 + 3;
    auto *work = static_cast<unsigned char *>(TSRN_memdup(mag, n == 0 ? 1 : n));
    auto *text = static_cast<char *>(TSRN_malloc(cap));
    if (work == nullptr || text == nullptr) {
        TSRN_free(work);
        TSRN_free(text);
        return nullptr;
    }
    // For n = 1 the buffer has 5 bytes, exactly enough for "-255" and its terminator.
    size_t pos = cap - 1; /* digits are written backwards */
    text[pos] = '\0';
    size_t start = 0;
    while (start < n && work[start] == 0)
        start++;
    // One round divides the whole number in place by 10^9 and emits the remainder as up to nine
    // digits. For 4294967296 the first round writes 294967296 and leaves 4, and the second writes
    // the 4 in front of it. The do form makes zero produce a single digit.
    do {
        uint64_t rem = 0;
        for (size_t i = start; i < n; i++) {
            // rem is below 10^9, so cur stays below 256 * 10^9 and the quotient always fits one
            // byte.
            const uint64_t cur = rem << 8 | work[i];
            work[i] = (unsigned char)(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        while (start < n && work[start] == 0)
            start++;
        // While a quotient remains, all nine digits are written, zeros included, because more
        // digits follow to the left: 1000000005 needs "000000005" after its 1. In the last round
        // the loop stops once rem is used up, which avoids leading zeros.
        for (int d = 0; d < 9 && (start < n || rem != 0 || d == 0); d++) {
            text[--pos] = (char)('0' + rem % 10);
            rem /= 10;
        }
    } while (start < n);
    // A zero magnitude never gets a sign, whatever neg says.
    if (neg && !(text[pos] == '0' && text[pos + 1] == '\0'))
        text[--pos] = '-';
    // The text moves to the start of the allocation, because the caller frees the pointer it is
    // given.
    memmove(text, text + pos, cap - pos);
    TSRN_free(work);
    return text;
}

/* The integer text rule: decimal below 128 significant bits, otherwise
 * "0x" and two upper-case hex digits per byte (leading zero bytes
 * skipped), signed with '-'. */
char *magnitude_to_text(const unsigned char *mag, size_t n, bool neg)
{
    while (n > 0 && mag[0] == 0) {
        mag++;
        n--;
    }
    size_t bits = 0;
    if (n > 0) {
        // Full bytes below the top one count 8 bits each, then the top byte adds its own width.
        // Sixteen bytes starting with 7F give 120 + 7 = 127 bits and print in decimal; starting
        // with 80 they give 128 and print in hex.
        bits = (n - 1) * 8;
        for (unsigned top = mag[0]; top != 0; top >>= 1)
            bits++;
    }
    if (bits < 128)
        return magnitude_to_decimal(mag, n, neg);
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Sign, "0x", two digits per byte and the terminator add up to exactly 2 * n + 4.
    auto *text = static_cast<char *>(TSRN_malloc(2 * n + 4));
    if (text == nullptr)
        return nullptr;
    char *p = text;
    if (neg)
        *p++ = '-';
    *p++ = '0';
    *p++ = 'x';
    for (size_t i = 0; i < n; i++) {
        *p++ = kHex[mag[i] >> 4];
        *p++ = kHex[mag[i] & 15];
    }
    *p = '\0';
    return text;
}

/* Integer or enumerated value to text, with the errors of the i2s
 * conversions. */
char *asn1_int_to_text(const ASN1_STRING *a, int neg_type)
{
    // A null input returns nullptr without raising an error, unlike a failed conversion.
    if (a == nullptr)
        return nullptr;
    // The sign lives in the string type and not in the bytes, so comparing with neg_type is all
    // that separates -5 from 5.
    char *text = magnitude_to_text(ASN1_STRING_get0_data(a), ASN1_STRING_get_length(a),
                                   ASN1_STRING_type(a) == neg_type);
    if (text == nullptr)
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
    return text;
}

}  // namespace

extern "C" {

// Releases the record together with its three strings. Records from push_value have a null
// section, since they are allocated zeroed.
void X509V3_conf_free(CONF_VALUE *val)
{
    if (val == nullptr)
        return;
    TSRN_free(val->name);
    TSRN_free(val->value);
    TSRN_free(val->section);
    TSRN_free(val);
}

// Splits "name:value,name" text into CONF_VALUE records owned by the returned list. "CA:TRUE,
// pathlen:3" gives CA/TRUE and pathlen/3, and a name without a colon gets a null value. Parsing
// stops at the first line break or at the terminator.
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
        // A null name means that a name is being read; a non-null name means that its value is
        // being read. The variable also owns the string until it is pushed.
        if (name == nullptr) {
            if (c != ':' && c != ',' && !end)
                continue;
            name = strip_dup(start, p);
            if (name == nullptr)
                goto err;
            // This also refuses an empty line and a trailing comma, since the end of the text
            // closes one more, empty name.
            if (*name == '\0') {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME);
                goto err;
            }
            // The first colon only switches to reading the value; the record is pushed when that
            // value ends.
            if (c == ':') {
                start = p + 1;
                continue;
            }
            if (!push_value(values, name, nullptr)) {
                // push_value has already freed the string, so clearing the pointer prevents a
                // second free at err.
                name = nullptr;
                goto err;
            }
        } else {
            // A colon no longer separates here, so "a:b:c" gives the name a with the value b:c.
            if (c != ',' && !end)
                continue;
            char *value = strip_dup(start, p);
            if (value == nullptr)
                goto err;
            if (*value == '\0') {
                // Only the value is freed here; the name is still needed for the error text and is
                // released at err.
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

// Accepts the listed spellings exactly, so "True" is refused. *asn1_bool becomes 0xff or 0, and
// stays untouched on failure. A null value string counts as invalid.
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

// Parses an optional '-', an optional 0x prefix and then digits, so "-0x1F" gives -31. No white
// space and no '+' is accepted. The caller owns the returned integer.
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
    // Zero digits covers the empty string as well as a bare "-" or "0x".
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
        // The group closes when one more digit would bring mult to 2^24 or beyond, or when the
        // text ends. That makes groups of seven decimal digits (10^7) or five hex digits (16^5).
        if (mult * base < (1u << 24) && i + 1 < ndigits)
            continue;
        // Computes magnitude = magnitude * mult + chunk, byte by byte from the low end. For
        // "12345678" the first group stores 1234567, and the second multiplies by 10 and adds 8.
        uint64_t carry = chunk;
        for (size_t k = 0; k < used; k++) {
            uint64_t t = mag[cap - 1 - k] * mult + carry;
            mag[cap - 1 - k] = (unsigned char)t;
            carry = t >> 8;
        }
        // The carry left over becomes new high bytes. Leading zeros in the text leave it at 0, so
        // used counts significant bytes only.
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
        // The content stays a plain magnitude; the type alone marks it as negative. Zero takes the
        // branch above, so "-0" comes out as ordinary zero.
        ai->type = V_ASN1_NEG_INTEGER;
    }
    return ai;
}

// Appends a record with its own copies of name and value, either of which may be null. A null
// *list is replaced by a new list. On failure a list made here is freed and *list is null again,
// while a list passed in keeps its contents.
int x509v3_add_len_value(const char *name, const char *value, size_t value_len,
                         TESSARN_STACK **list)
{
    char *tname = nullptr, *tvalue = nullptr;
    CONF_VALUE *vtmp = nullptr;
    const bool made_list = *list == nullptr;
    if (name != nullptr && (tname = TSRN_strdup(name)) == nullptr)
        goto err;
    if (value != nullptr) {
        /* the value is text: an embedded NUL is refused */
        if (memchr(value, 0, value_len) != nullptr)
            goto err;
        if ((tvalue = TSRN_strndup(value, value_len)) == nullptr)
            goto err;
    }
    if ((vtmp = static_cast<CONF_VALUE *>(TSRN_zalloc(sizeof(*vtmp)))) == nullptr)
        goto err;
    if (made_list && (*list = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        goto err;
    }
    vtmp->name = tname;
    vtmp->value = tvalue;
    if (!TESSARN_sk_push(*list, vtmp))
        goto err;
    return 1;
err:
    if (made_list) {
        // Freeing just the stack is enough: a list made by this call has no entries yet, because
        // the push is the last step that can fail.
        TESSARN_sk_free(*list);
        *list = nullptr;
    }
    TSRN_free(vtmp);
    TSRN_free(tname);
    TSRN_free(tvalue);
    return 0;
}

int x509v3_add_len_value_bytes(const char *name, const unsigned char *value, size_t value_len,
                               TESSARN_STACK **list)
{
    return x509v3_add_len_value(name, reinterpret_cast<const char *>(value), value_len, list);
}

// A null value gets length 0 and produces a record without a value.
int X509V3_add_text_value(const char *name, const char *value, TESSARN_STACK **list)
{
    return x509v3_add_len_value(name, value, value != nullptr ? strlen(value) : 0, list);
}

int x509v3_add_bool_value(const char *name, int flag, TESSARN_STACK **list)
{
    return X509V3_add_text_value(name, flag ? "TRUE" : "FALSE", list);
}

// An absent integer counts as success and adds nothing, so optional fields can be passed without a
// test.
int x509v3_add_integer_value(const char *name, const ASN1_INTEGER *aint, TESSARN_STACK **list)
{
    if (aint == nullptr)
        return 1;
    // The text is temporary: the list receives its own copy, so it is freed whether or not the add
    // succeeds.
    char *text = i2s_ASN1_INTEGER(nullptr, aint);
    if (text == nullptr)
        return 0;
    const int ret = X509V3_add_text_value(name, text, list);
    TSRN_free(text);
    return ret;
}

char *i2s_ASN1_INTEGER(const void *, const ASN1_INTEGER *aint)
{
    return asn1_int_to_text(aint, V_ASN1_NEG_INTEGER);
}

char *i2s_ASN1_ENUMERATED(const void *, const ASN1_ENUMERATED *e)
{
    return asn1_int_to_text(e, V_ASN1_NEG_ENUMERATED);
}

char *X509V3_bignum_to_text(const BIGNUM *bn)
{
    if (bn == nullptr)
        return nullptr;
    // Rounds the bit length up to whole bytes: 9 bits need 2. Zero has no bits, and the allocation
    // then still asks for one byte.
    const int n = (BN_bit_length(bn) + 7) / 8;
    auto *mag = static_cast<unsigned char *>(TSRN_malloc(n == 0 ? 1 : (size_t)n));
    if (mag == nullptr)
        return nullptr;
    BN_to_bytes_be(bn, mag);
    char *text = magnitude_to_text(mag, (size_t)n, BN_test_negative(bn) != 0);
    TSRN_free(mag);
    return text;
}

// Adds the name and value to the error that s2i_ASN1_INTEGER raised. *aint must be null or an
// integer the caller owns.
int X509V3_get_value_int(const CONF_VALUE *value, ASN1_INTEGER **aint)
{
    ASN1_INTEGER *itmp = s2i_ASN1_INTEGER(nullptr, value->value);
    if (itmp == nullptr) {
        ERR_add_error_data(4, "name=", value->name != nullptr ? value->name : "",
                           ", value=", value->value != nullptr ? value->value : "");
        return 0;
    }
    // The old integer is released only after the new text has parsed, so a failure leaves *aint
    // usable.
    ASN1_STRING_free(*aint);
    *aint = itmp;
    return 1;
}

// Trims in place by writing a terminator after the last visible character. The result points into
// text, so it must not be freed in its place. Blank text gives nullptr and stays unchanged.
char *X509V3_strip_spaces(char *text)
{
    char *p = text;
    while (*p != '\0' && tsrn_ctype_check((unsigned char)*p, TSRN_CTYPE_SPACE))
        p++;
    if (*p == '\0')
        return nullptr;
    char *q = p + strlen(p) - 1;
    while (q != p && tsrn_ctype_check((unsigned char)*q, TSRN_CTYPE_SPACE))
        q--;
    q[1] = '\0';
    return p;
}

// Matches the keyword alone or followed by a dot, so "DNS" and "DNS.1" both match "DNS". "DNSx"
// passes the prefix comparison but returns 1.
int X509V3_name_prefix_cmp(const char *name, const char *keyword)
{
    const size_t len = strlen(keyword);
    const int ret = strncmp(name, keyword, len);
    if (ret != 0)
        return ret;
    return name[len] == '\0' || name[len] == '.' ? 0 : 1;
}

// Adds one entry per record, in list order. A failure stops at once, and entries added before it
// remain in dn.
int X509V3_name_from_values(X509_NAME *dn, const TESSARN_STACK *values, int string_type)
{
    if (dn == nullptr)
        return 0;
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, i));
        const char *type = v->name;
        /* "1.CN" and "2.CN" name two attributes of the same type */
        for (const char *p = type; *p != '\0'; p++)
            if (*p == ':' || *p == ',' || *p == '.') {
                // Text after the first separator becomes the type. When nothing follows the
                // separator, as in "CN.", the name is used whole. The break means that later
                // separators are not considered.
                if (p[1] != '\0')
                    type = p + 1;
                break;
            }
        // The plus is looked for after the prefix has been removed, so "1.+OU" becomes type OU
        // with set -1.
        int set = 0;
        if (*type == '+') {
            type++;
            set = -1;
        }
        if (!X509_NAME_add_entry_from_text(dn, type, string_type,
                                           reinterpret_cast<const unsigned char *>(v->value), -1,
                                           -1, set))
            return 0;
    }
    return 1;
}

int x509v3_print_hex_bytes(BIO *out, const unsigned char *bytes, int length)
{
    // Nothing to print is a success; it is handled here because the test below demands a positive
    // count from BIO_puts.
    if (length == 0)
        return 1;
    char *hex = TESSARN_buf2hexstr(bytes, length);
    if (hex == nullptr)
        return 0;
    const int ret = BIO_puts(out, hex) > 0;
    TSRN_free(hex);
    return ret;
}

// Fills in the certificates and flags, and clears the configuration and the issuer key.
// X509V3_ctx_attach_conf must therefore come after this call, or its settings are lost.
void X509V3_ctx_setup(X509V3_CTX *ctx, X509 *issuer, X509 *subject, X509_REQ *req,
                      X509_CRL *crl, int flags)
{
    if (ctx == nullptr)
        return;
    ctx->flags = flags;
    ctx->issuer_cert = issuer;
    ctx->subject_cert = subject;
    ctx->subject_req = req;
    ctx->crl = crl;
    ctx->db_meth = nullptr;
    ctx->db = nullptr;
    ctx->issuer_pkey = nullptr;
}

void X509V3_ctx_attach_conf(X509V3_CTX *ctx, CONF *conf)
{
    if (ctx == nullptr)
        return;
    // The context points to the shared method table and borrows conf, so conf has to outlive its
    // use through ctx.
    ctx->db_meth = &kNconfMethod;
    ctx->db = conf;
}

TESSARN_STACK *X509V3_get_section(X509V3_CTX *ctx, const char *section)
{
    // A context without an attached configuration fails here with an error, as does a method table
    // that cannot look up sections.
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr
        || ctx->db_meth->get_section == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED);
        return nullptr;
    }
    return ctx->db_meth->get_section(ctx->db, section);
}

// Pairs with X509V3_get_section. With kNconfMethod the free_section slot is null, so the section
// stays with the configuration; another method table can supply a release function.
void X509V3_section_release(X509V3_CTX *ctx, TESSARN_STACK *section)
{
    if (section == nullptr)
        return;
    if (ctx != nullptr && ctx->db_meth != nullptr && ctx->db_meth->free_section != nullptr)
        ctx->db_meth->free_section(ctx->db, section);
}

}  // extern "C"
