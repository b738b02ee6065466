// Bounded string copies, ASCII comparison, checked number parsing and
// hexadecimal conversion.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "internal/ctype.h"
#include "internal/str.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

namespace {

// Copies and joins strings within a given size, compares them with only ASCII case folded, parses
// numbers with stricter checks than the C library, and converts bytes to and from hexadecimal. Two
// internal workers do the hex conversion, and given a null output buffer they only compute the
// length. The public hex functions wrap them, and the allocating ones reserve memory before they
// convert. A separate scan finds formats that contain a "%n" conversion.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kDefaultSeparator = ':';

// The GNU and the XSI forms of strerror_r.
[[maybe_unused]] int strerror_result(int r, char *, size_t)
{
    // The return type of strerror_r selects the overload; an int result means the text is already
    // in the buffer if it is 0.
    return r == 0;
}
[[maybe_unused]] int strerror_result(char *r, char *buf, size_t buflen)
{
    if (r == nullptr)
        return 0;
    // The GNU form may return a static message and leave buf untouched, so the text is copied
    // over, cut to buflen if need be.
    if (r != buf)
        TESSARN_strlcpy(buf, r, buflen);
    return 1;
}

int buf2hexstr_sep(char *str, size_t str_n, size_t *strlength, const unsigned char *buf,
                   size_t buflen, const char sep)
{
    const int has_sep = sep != '\0';
    // The largest buflen whose text length still fits in size_t.
    const size_t max_n = has_sep ? SIZE_MAX / 3 : (SIZE_MAX - 1) / 2;

    if (buflen > max_n) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return 0;
    }
    // With a separator the terminator takes the place of the one that would follow the last byte:
    // three bytes need 9 characters, as in "01:02:03" plus the terminator. Without one they need 1
    // + 6 = 7.
    size_t len = has_sep ? buflen * 3 : 1 + buflen * 2;
    if (len == 0)
        len = 1;
    // Stored before the size check, so a caller with too small a buffer still learns the size.
    if (strlength != nullptr)
        *strlength = len;
    if (str == nullptr)
        return 1;
    if (str_n < len) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }

    char *q = str;
    for (size_t i = 0; i < buflen; i++) {
        q += tsrn_byte_to_hex(q, buf[i]);
        if (has_sep && i + 1 < buflen)
            *q++ = sep;
    }
    *q = '\0';
    return 1;
}

// With ':' as separator "01:02" and "0102" both give two bytes, but "0:1" fails, because the
// character after a first digit is taken as a digit. On failure *buflen is not written, though buf
// may already hold the earlier bytes.
int hexstr2buf_sep(unsigned char *buf, size_t buf_n, size_t *buflen, const char *str,
                   const char sep)
{
    unsigned char *q = buf;
    size_t cnt = 0;

    for (const char *p = str; *p != '\0';) {
        const char ch = *p++;
        // Separators may stand wherever a pair may start.
        if (sep != '\0' && ch == sep)
            continue;
        const char cl = *p++;
        // Must end the loop here, since p already stands behind the terminator.
        if (cl == '\0') {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_ODD_NUMBER_OF_DIGITS);
            return 0;
        }
        const int hi = TESSARN_hexdigit_value(ch);
        const int lo = TESSARN_hexdigit_value(cl);
        if (hi < 0 || lo < 0) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_ILLEGAL_HEX_DIGIT);
            return 0;
        }
        // A null buf only counts, and buf_n is then ignored.
        if (q != nullptr) {
            if (cnt >= buf_n) {
                ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
                return 0;
            }
            *q++ = (unsigned char)((hi << 4) | lo);
        }
        cnt++;
    }
    if (buflen != nullptr)
        *buflen = cnt;
    return 1;
}

// Skips what strtoul/strtol skip before a number.
const char *skip_space(const char *s)
{
    while (tsrn_isspace((unsigned char)*s))
        s++;
    return s;
}

}  // namespace

extern "C" {

char *TESSARN_strndup(const char *str, size_t n, const char *file, int line)
{
    return CRYPTO_strndup(str, n, file, line);
}

size_t TESSARN_strnlen(const char *str, size_t maxlen)
{
    const char *p;
    // Testing maxlen first means str needs no terminator within maxlen bytes.
    for (p = str; maxlen-- != 0 && *p != '\0'; ++p)
        continue;
    return (size_t)(p - str);
}

// Returns the full length of src, so a result of size or more means the copy was cut: "abcdef"
// with size 4 stores "abc" and returns 3 + 3 = 6. The src string must be terminated even when it
// is cut.
size_t TESSARN_strlcpy(char *dst, const char *src, size_t size)
{
    size_t l = 0;
    for (; size > 1 && *src != '\0'; size--) {
        *dst++ = *src++;
        l++;
    }
    if (size != 0)
        *dst = '\0';
    return l + strlen(src);
}

// Here size is the whole dst buffer, not the room left. With "ab" in dst, "cdef" and size 5 give
// "abcd" and the result 2 + 4 = 6. If dst has no terminator within size, nothing is written.
size_t TESSARN_strlcat(char *dst, const char *src, size_t size)
{
    size_t l = 0;
    for (; size > 0 && *dst != '\0'; size--, dst++)
        l++;
    return l + TESSARN_strlcpy(dst, src, size);
}

// The casts make bytes above 127 compare as positive values, so the order does not depend on the
// sign of char.
int TESSARN_ascii_casecmp(const char *s1, const char *s2)
{
    for (;; s1++, s2++) {
        const int c1 = tsrn_ascii_tolower((unsigned char)*s1);
        const int c2 = tsrn_ascii_tolower((unsigned char)*s2);
        if (c1 != c2)
            return c1 - c2;
        if (c1 == '\0')
            return 0;
    }
}

int TESSARN_ascii_ncasecmp(const char *s1, const char *s2, size_t n)
{
    for (; n > 0; n--, s1++, s2++) {
        const int c1 = tsrn_ascii_tolower((unsigned char)*s1);
        const int c2 = tsrn_ascii_tolower((unsigned char)*s2);
        if (c1 != c2)
            return c1 - c2;
        if (c1 == '\0')
            return 0;
    }
    return 0;
}

// Without endptr the whole string must be a number; with it, trailing text is allowed and endptr
// shows where parsing stopped. *num may be overwritten even when the result is 0.
int TESSARN_strtoul(const char *str, char **endptr, int base, unsigned long *num)
{
    char *tmp_endptr;
    char **internal_endptr = endptr == nullptr ? &tmp_endptr : endptr;

    // strtoul does not clear errno on success, so an old value would look like an overflow.
    errno = 0;
    *internal_endptr = const_cast<char *>(str);
    if (num == nullptr || str == nullptr)
        return 0;
    // strtoul would turn "-1", also behind white space, into a huge value.
    if (*skip_space(str) == '-')
        return 0;

    *num = strtoul(str, internal_endptr, base);
    if (errno != 0)
        return 0;
    if (endptr == nullptr && **internal_endptr != '\0')
        return 0;
    // Nothing was consumed, so there was no number, as with an empty string.
    if (*internal_endptr == str)
        return 0;
    return 1;
}

// Follows the endptr rules of TESSARN_strtoul, but accepts a minus sign and writes *num only on
// success.
int TESSARN_strtol(const char *str, char **endptr, int base, long *num)
{
    char *tmp_endptr;
    char **internal_endptr = endptr == nullptr ? &tmp_endptr : endptr;

    errno = 0;
    *internal_endptr = const_cast<char *>(str);
    if (num == nullptr || str == nullptr)
        return 0;

    long v = strtol(str, internal_endptr, base);
    // The value is a 32-bit quantity whatever the width of long.
    if (errno == 0 && (v > INT32_MAX || v < INT32_MIN))
        errno = ERANGE;
    if (errno != 0)
        return 0;
    if (endptr == nullptr && **internal_endptr != '\0')
        return 0;
    if (*internal_endptr == str)
        return 0;
    *num = v;
    return 1;
}

int tsrn_strerror_r(int errnum, char *buf, size_t buflen)
{
    if (buf == nullptr || buflen == 0)
        return 0;
    return strerror_result(strerror_r(errnum, buf, buflen), buf, buflen);
}

int TESSARN_hexdigit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char tsrn_hex_char(unsigned int v)
{
    return kHexDigits[v & 0x0F];
}

// Writes no terminator; the result 2 lets a caller advance its output pointer.
int tsrn_byte_to_hex(char *out, unsigned char byte)
{
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 0x0F];
    return 2;
}

int TESSARN_buf2hexstr_into(char *out, size_t out_size, size_t *needed, const unsigned char *buf,
                            size_t buflen, char sep)
{
    return buf2hexstr_sep(out, out_size, needed, buf, buflen, sep);
}

// Measures first, then fills a block of that size, which the caller must free.
char *tsrn_buf2hexstr_sep(const unsigned char *buf, long buflen, char sep)
{
    if (buflen < 0)
        return nullptr;
    // Empty input gives an allocated empty string, so that null can stand for failure.
    if (buflen == 0)
        return static_cast<char *>(TSRN_zalloc(1));

    size_t len;
    if (!buf2hexstr_sep(nullptr, 0, &len, buf, (size_t)buflen, sep))
        return nullptr;
    char *tmp = static_cast<char *>(TSRN_malloc(len));
    if (tmp == nullptr)
        return nullptr;
    if (!buf2hexstr_sep(tmp, len, nullptr, buf, (size_t)buflen, sep)) {
        TSRN_free(tmp);
        return nullptr;
    }
    return tmp;
}

char *TESSARN_buf2hexstr(const unsigned char *buf, long buflen)
{
    return tsrn_buf2hexstr_sep(buf, buflen, kDefaultSeparator);
}

int TESSARN_hexstr2buf_into(unsigned char *out, size_t out_size, size_t *count, const char *text,
                            char sep)
{
    return hexstr2buf_sep(out, out_size, count, text, sep);
}

unsigned char *tsrn_hexstr2buf_sep(const char *str, long *buflen)
{
    if (str == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const size_t slen = strlen(str);
    if (slen < 2) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_HEX_STRING_TOO_SHORT);
        return nullptr;
    }
    // An upper bound, as each byte takes two digits and separators only add characters: "01:02:03"
    // reserves 4 bytes and fills 3.
    const size_t buf_n = slen / 2;
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc(buf_n));
    if (buf == nullptr)
        return nullptr;
    size_t tmp_buflen;
    if (!hexstr2buf_sep(buf, buf_n, &tmp_buflen, str, kDefaultSeparator)) {
        TSRN_free(buf);
        return nullptr;
    }
    if (buflen != nullptr)
        *buflen = (long)tmp_buflen;
    return buf;
}

}  // extern "C"

// True when the format asks for "%n" in any form (flags, width, precision,
// argument positions and length modifiers included). Storing the character
// count through a pointer argument is not offered: a format that reaches
// here from the wrong place must not be able to write to memory.
extern "C" int tsrn_format_has_count_conversion(const char *format)
{
    for (const char *p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        // Steps onto the character after '%', so in "%%n" the second '%' is taken as the
        // conversion letter and the 'n' is plain text.
        p++;
        // Everything between '%' and the conversion letter.
        while (*p != '\0' && strchr("0123456789-+ #'I.*$hlLqjzZtw", *p) != nullptr) {
            if (*p == 'w' && p[1] == 'f')  // "wfN" length modifier
                p++;
            p++;
        }
        if (*p == 'n')
            return 1;
        // The format ended inside a conversion; going on would step past the terminator.
        if (*p == '\0')
            break;
    }
    return 0;
}
