/* Character strings: UTF-8 reading and writing, conversion between input
 * forms and the narrowest allowed string type, printable-type guess. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/asn1.h"

namespace {

// Converts character strings between byte forms and picks the ASN.1 string type to hold them. The
// main conversion first counts and checks the characters, then strikes from the mask of allowed
// types those that cannot hold some character, picks the first remaining type in a fixed order,
// and copies or re-encodes the input. The later passes rely on the earlier ones having checked the
// input and bounded its size. UTF-8 reading and writing are public functions that the conversion
// also uses, and two further helpers guess a type for single-byte text and shrink a
// UniversalString to one byte per character.
constexpr unsigned long kMaxUnicode = 0x10FFFF;

// These code points are reserved for UTF-16 pairs and are not characters by themselves, so UTF-8
// is refused for them in both directions.
bool is_surrogate(unsigned long v)
{
    return v >= 0xD800 && v <= 0xDFFF;
}

/* The ASN.1 printable class: letters, digits, space and '()+,-./:=? */
bool is_printable(unsigned long c)
{
    if (c > 0x7f)
        return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c == ' ' || c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' || c == '-'
           || c == '.' || c == '/' || c == ':' || c == '=' || c == '?';
}

/* Reads one character of the given width; returns bytes used or -1. */
int read_char(const unsigned char *p, int left, int inform, unsigned long *value)
{
    // The fixed-width cases do not look at left: the caller must have checked that the length is a
    // multiple of the width. Any other form is read as UTF-8, so unknown forms must be turned away
    // earlier.
    switch (inform) {
    case MBSTRING_BMP:
        *value = ((unsigned long)p[0] << 8) | p[1];
        return 2;
    case MBSTRING_UNIV:
        *value = ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16)
                 | ((unsigned long)p[2] << 8) | p[3];
        return 4;
    case MBSTRING_ASC:
        *value = p[0];
        return 1;
    default: {
        int ret = UTF8_get_char(p, left, value);
        return ret < 0 ? -1 : ret;
    }
    }
}

// Returns mask without the types that cannot hold value. For 0xE9 the numeric, printable and IA5
// bits go and T61 stays; for 0x20AC T61 goes as well and BMP stays. UniversalString has no test,
// so it survives every character.
unsigned long narrow_mask(unsigned long mask, unsigned long value)
{
    // Any bit outside 0x2917 is exchanged for the UTF-8 bit.
    if (mask & ~0x2917UL)
        mask = (mask & 0x2917UL) | B_ASN1_UTF8STRING;
    // Capping the value changes no outcome, since INT_MAX already lies above all the limits tested
    // below.
    unsigned long v = value > (unsigned long)INT_MAX ? (unsigned long)INT_MAX : value;
    if ((mask & B_ASN1_NUMERICSTRING) && !((v >= '0' && v <= '9') || v == ' '))
        mask &= ~B_ASN1_NUMERICSTRING;
    if ((mask & B_ASN1_PRINTABLESTRING) && !is_printable(v))
        mask &= ~B_ASN1_PRINTABLESTRING;
    if ((mask & B_ASN1_IA5STRING) && v > 0x7f)
        mask &= ~B_ASN1_IA5STRING;
    if ((mask & B_ASN1_T61STRING) && v > 0xff)
        mask &= ~B_ASN1_T61STRING;
    if ((mask & B_ASN1_BMPSTRING) && v > 0xffff)
        mask &= ~B_ASN1_BMPSTRING;
    if ((mask & B_ASN1_UTF8STRING) && (v > kMaxUnicode || is_surrogate(v)))
        mask &= ~B_ASN1_UTF8STRING;
    return mask;
}

}  // namespace

extern "C" {

// Returns the bytes used, 0 when len is not positive, -1 when the sequence is cut short, -2 for a
// bad first byte or a surrogate, -3 for a bad continuation byte and -4 for an overlong or too
// large value. *val is written only on success.
int UTF8_get_char(const unsigned char *str, int len, unsigned long *val)
{
    const unsigned char *p = str;
    unsigned long value;
    if (len <= 0)
        return 0;
    if ((*p & 0x80) == 0) {
        *val = *p & 0x7f;
        return 1;
    }
    if ((*p & 0xe0) == 0xc0) {
        if (len < 2)
            return -1;
        if ((p[1] & 0xc0) != 0x80)
            return -3;
        // For C3 A9 this gives 3 << 6 = 0xC0, and the low six bits 0x29 complete it to 0xE9.
        value = ((unsigned long)(*p++ & 0x1f)) << 6;
        value |= *p & 0x3f;
        // Each value has one valid length: C0 80 would yield 0, which fits in a single byte, and
        // is refused. The longer forms have the same kind of lower bound.
        if (value < 0x80)
            return -4;
        *val = value;
        return 2;
    }
    if ((*p & 0xf0) == 0xe0) {
        if (len < 3)
            return -1;
        if ((p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80)
            return -3;
        value = ((unsigned long)(*p++ & 0xf)) << 12;
        value |= ((unsigned long)(*p++ & 0x3f)) << 6;
        value |= *p & 0x3f;
        if (value < 0x800)
            return -4;
        // ED A0 80 decodes to 0xD800 and ends here.
        if (is_surrogate(value))
            return -2;
        *val = value;
        return 3;
    }
    if ((*p & 0xf8) == 0xf0) {
        if (len < 4)
            return -1;
        if ((p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80 || (p[3] & 0xc0) != 0x80)
            return -3;
        value = ((unsigned long)(*p++ & 0x7)) << 18;
        value |= ((unsigned long)(*p++ & 0x3f)) << 12;
        value |= ((unsigned long)(*p++ & 0x3f)) << 6;
        value |= *p & 0x3f;
        // The upper bound is needed because four bytes can express more than Unicode holds: F4 90
        // 80 80 gives 0x110000.
        if (value < 0x10000 || value > kMaxUnicode)
            return -4;
        *val = value;
        return 4;
    }
    // Reached by a stray continuation byte (80 to BF) or a first byte of F8 and above.
    return -2;
}

// Returns the bytes written, -1 when len is too small and -2 when value has no UTF-8 form. With a
// null str it only measures, and len is ignored.
int UTF8_put_char(unsigned char *str, int len, unsigned long value)
{
    if (str == nullptr)
        len = 4;
    else if (len <= 0)
        return -1;
    if (value < 0x80) {
        if (str != nullptr)
            *str = (unsigned char)value;
        return 1;
    }
    if (value < 0x800) {
        if (len < 2)
            return -1;
        if (str != nullptr) {
            *str++ = (unsigned char)(((value >> 6) & 0x1f) | 0xc0);
            *str = (unsigned char)((value & 0x3f) | 0x80);
        }
        return 2;
    }
    if (value < 0x10000) {
        if (is_surrogate(value))
            return -2;
        if (len < 3)
            return -1;
        // 0x20AC comes out as E2 82 AC: the top four bits, then two groups of six.
        if (str != nullptr) {
            *str++ = (unsigned char)(((value >> 12) & 0xf) | 0xe0);
            *str++ = (unsigned char)(((value >> 6) & 0x3f) | 0x80);
            *str = (unsigned char)((value & 0x3f) | 0x80);
        }
        return 3;
    }
    if (value <= kMaxUnicode) {
        if (len < 4)
            return -1;
        if (str != nullptr) {
            *str++ = (unsigned char)(((value >> 18) & 0x7) | 0xf0);
            *str++ = (unsigned char)(((value >> 12) & 0x3f) | 0x80);
            *str++ = (unsigned char)(((value >> 6) & 0x3f) | 0x80);
            *str = (unsigned char)((value & 0x3f) | 0x80);
        }
        return 4;
    }
    return -2;
}

// Returns the chosen type, or -1 on error. A null out asks for the type alone; a null *out
// receives a new string; otherwise the string in *out is reused. minsize and maxsize count
// characters, not bytes.
int ASN1_mbstring_ncopy(ASN1_STRING **out, const unsigned char *in, int len, int inform,
                        unsigned long mask, long minsize, long maxsize)
{
    if (len == -1) {
        size_t l = strlen(reinterpret_cast<const char *>(in));
        if (l > 0x7ffffffe) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG);
            return -1;
        }
        len = (int)l;
    }
    // Zero selects the default set, so a zero mask later on can only mean that no allowed type was
    // left.
    if (mask == 0)
        mask = ASN1_DIRSTRING_MASK;
    if (len < -1) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    if (len == INT_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG);
        return -1;
    }
    long nchar;
    switch (inform) {
    // An odd length would leave half a character, and read_char would then read past the end.
    case MBSTRING_BMP:
        if (len & 1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_BMPSTRING_LENGTH);
            return -1;
        }
        nchar = len >> 1;
        break;
    case MBSTRING_UNIV:
        if (len & 3) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH);
            return -1;
        }
        nchar = len >> 2;
        break;
    case MBSTRING_ASC:
        nchar = len;
        break;
    // The count needs a full decode because widths vary. It also proves the text valid before
    // anything is allocated.
    case MBSTRING_UTF8: {
        nchar = 0;
        const unsigned char *p = in;
        int left = len;
        while (left > 0) {
            unsigned long v;
            int r = UTF8_get_char(p, left, &v);
            if (r < 0 || v > kMaxUnicode || is_surrogate(v)) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_UTF8STRING);
                return -1;
            }
            p += r;
            left -= r;
            nchar++;
        }
        break;
    }
    default:
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT);
        return -1;
    }
    // A bound of zero or less is not applied. Six bytes of BMP input count as three.
    if (minsize > 0 && nchar < minsize) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_STRING_TOO_SHORT, "minsize=%ld", minsize);
        return -1;
    }
    if (maxsize > 0 && nchar > maxsize) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG, "maxsize=%ld", maxsize);
        return -1;
    }

    {
        const unsigned char *p = in;
        int left = len;
        while (left > 0) {
            unsigned long v;
            int r = read_char(p, left, inform, &v);
            if (r < 0) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_CHARACTERS);
                return -1;
            }
            // One character is enough to rule a type out for the whole string, so the mask only
            // ever narrows toward what fits all of them.
            mask = narrow_mask(mask, v);
            if (mask == 0) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_CHARACTERS);
                return -1;
            }
            p += r;
            left -= r;
        }
    }

    int str_type, outform;
    // The order of these tests decides among the types left, with UTF-8 last. Empty input never
    // went through the narrowing and simply gets the first type allowed in this order.
    if (mask & B_ASN1_NUMERICSTRING) {
        str_type = V_ASN1_NUMERICSTRING;
        outform = MBSTRING_ASC;
    } else if (mask & B_ASN1_PRINTABLESTRING) {
        str_type = V_ASN1_PRINTABLESTRING;
        outform = MBSTRING_ASC;
    } else if (mask & B_ASN1_IA5STRING) {
        str_type = V_ASN1_IA5STRING;
        outform = MBSTRING_ASC;
    } else if (mask & B_ASN1_T61STRING) {
        str_type = V_ASN1_T61STRING;
        outform = MBSTRING_ASC;
    } else if (mask & B_ASN1_BMPSTRING) {
        str_type = V_ASN1_BMPSTRING;
        outform = MBSTRING_BMP;
    } else if (mask & B_ASN1_UNIVERSALSTRING) {
        str_type = V_ASN1_UNIVERSALSTRING;
        outform = MBSTRING_UNIV;
    } else {
        str_type = V_ASN1_UTF8STRING;
        outform = MBSTRING_UTF8;
    }
    if (out == nullptr)
        return str_type;

    ASN1_STRING *dest;
    bool free_out = false;
    // A reused string loses its old content here, before in is copied, so in must not be that
    // string's own data. If a later step fails, it stays with the caller, empty and already
    // carrying the new type.
    if (*out != nullptr) {
        dest = *out;
        ASN1_STRING_set0(dest, nullptr, 0);
        dest->type = str_type;
    } else {
        dest = ASN1_STRING_type_new(str_type);
        if (dest == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            return -1;
        }
        free_out = true;
        *out = dest;
    }
    // Only a string created in this call is freed on failure, and *out goes back to null.
    auto fail = [&]() {
        if (free_out) {
            ASN1_STRING_free(dest);
            *out = nullptr;
        }
        return -1;
    };

    // With equal forms the bytes carry over unchanged. The extra byte holds a terminator that the
    // length does not count; empty input skips the copy, so in is not read.
    if (inform == outform) {
        unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc((size_t)len + 1));
        if (buf == nullptr)
            return fail();
        if (len > 0)
            memcpy(buf, in, (size_t)len);
        buf[len] = '\0';
        ASN1_STRING_set0(dest, buf, len);
        return str_type;
    }

    size_t outlen = 0;
    switch (outform) {
    case MBSTRING_ASC:
        // One byte per character is enough, because narrowing left a single-byte type only if no
        // value exceeds 0xff.
        outlen = (size_t)nchar;
        break;
    case MBSTRING_BMP:
        // Keeps the byte count within int: 0x3fffffff * 2 = 0x7ffffffe. The limit for four-byte
        // output does the same, with 0x1fffffff * 4 = 0x7ffffffc.
        if (nchar > 0x3fffffff) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG);
            return fail();
        }
        outlen = (size_t)nchar << 1;
        break;
    case MBSTRING_UNIV:
        if (nchar > 0x1fffffff) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG);
            return fail();
        }
        outlen = (size_t)nchar << 2;
        break;
    // UTF-8 output is measured first, character by character. BMP input 00 E9 20 AC needs 2 + 3 =
    // 5 bytes.
    default: {
        const unsigned char *p = in;
        int left = len;
        while (left > 0) {
            unsigned long v;
            int r = read_char(p, left, inform, &v);
            int n = r < 0 ? -1 : UTF8_put_char(nullptr, 0, v);
            if (n < 0) {
                ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_UTF8STRING, "out_utf8");
                return fail();
            }
            if (outlen + (size_t)n >= (size_t)INT_MAX) {
                ERR_raise_data(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG, "out_utf8");
                return fail();
            }
            outlen += (size_t)n;
            p += r;
            left -= r;
        }
        break;
    }
    }
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc(outlen + 1));
    if (buf == nullptr)
        return fail();
    unsigned char *q = buf;
    const unsigned char *p = in;
    int left = len;
    while (left > 0) {
        unsigned long v;
        // No error check is needed, as the narrowing pass has already read these same characters
        // successfully.
        int r = read_char(p, left, inform, &v);
        p += r;
        left -= r;
        switch (outform) {
        case MBSTRING_ASC:
            *q++ = (unsigned char)(v & 0xff);
            break;
        case MBSTRING_BMP:
            *q++ = (unsigned char)((v >> 8) & 0xff);
            *q++ = (unsigned char)(v & 0xff);
            break;
        case MBSTRING_UNIV:
            *q++ = (unsigned char)((v >> 24) & 0xff);
            *q++ = (unsigned char)((v >> 16) & 0xff);
            *q++ = (unsigned char)((v >> 8) & 0xff);
            *q++ = (unsigned char)(v & 0xff);
            break;
        default:
            // The 4 is the most one character can take; the room for the whole text comes from the
            // measuring pass over the same values.
            q += UTF8_put_char(q, 4, v);
            break;
        }
    }
    buf[outlen] = '\0';
    ASN1_STRING_set0(dest, buf, (int)outlen);
    return str_type;
}

int ASN1_mbstring_copy(ASN1_STRING **out, const unsigned char *in, int len, int inform,
                       unsigned long mask)
{
    return ASN1_mbstring_ncopy(out, in, len, inform, mask, 0, 0);
}

int ASN1_PRINTABLE_type(const unsigned char *s, int len)
{
    if (s == nullptr)
        return V_ASN1_PRINTABLESTRING;
    if (len < 0)
        len = (int)strlen(reinterpret_cast<const char *>(s));
    bool ia5 = false, t61 = false;
    for (int i = 0; i < len; i++) {
        unsigned char c = s[i];
        if (!is_printable(c))
            ia5 = true;
        if (c & 0x80)
            t61 = true;
    }
    // A byte with its high bit set also sets ia5, so T61 must be tested first. Null or empty text
    // counts as printable.
    if (t61)
        return V_ASN1_T61STRING;
    if (ia5)
        return V_ASN1_IA5STRING;
    return V_ASN1_PRINTABLESTRING;
}

// Shrinks the string in place to one byte per character and returns 1, or returns 0 when the type
// or length is wrong or a character lies above 0xff.
int ASN1_UNIVERSALSTRING_to_string(ASN1_UNIVERSALSTRING *s)
{
    if (s->type != V_ASN1_UNIVERSALSTRING || (s->length % 4) != 0)
        return 0;
    unsigned char *p = s->data;
    for (int i = 0; i < s->length; i += 4) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 0)
            break;
        p += 4;
    }
    // p reaches the end only if the three high bytes of every character were zero. Nothing has
    // been changed up to here.
    if (p != s->data + s->length)
        return 0;
    // The bytes are about to be overwritten, so a string that does not own its data gets a copy
    // first.
    if (s->flags & ASN1_STRING_FLAG_NOT_OWNED) {
        if (!tsrn_asn1_string_set_internal(s, s->data, s->length, 1))
            return 0;
    }
    if (s->data == nullptr) {
        /* An empty result still carries a buffer, like every set string. */
        if (!tsrn_asn1_string_set_internal(s, "", 0, 1))
            return 0;
    }
    p = s->data;
    // Writing never overtakes reading, since byte i goes to place i / 4: 00 00 00 41 00 00 00 42
    // becomes 41 42 with the terminator at index 2.
    for (int i = 3; i < s->length; i += 4)
        *p++ = s->data[i];
    *p = '\0';
    s->length /= 4;
    // The guess runs on the shrunken data, so the length must be divided first.
    s->type = ASN1_PRINTABLE_type(s->data, s->length);
    return 1;
}

}  // extern "C"
