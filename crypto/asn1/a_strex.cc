/* Human-readable strings and names with RFC 2253 / 2254 escaping, UTF-8
 * conversion, and the plain hex printers of integers, strings and buffers. */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>

#include "crypto/asn1.h"

namespace {

// Position marks that share one word with the ASN1_STRFLGS_ESC flags. char_class() lists them as
// reasons to escape a character, and do_buf() raises them only while it handles the first or last
// character of a string.
constexpr unsigned long kCharFirst = 0x20;
constexpr unsigned long kCharLast = 0x40;
constexpr unsigned long kEscapeFlags = ASN1_ESCAPE_FLAGS;
// Sits just above the three width bits, so one int carries both: 2 | 8 = 10 means two-byte
// characters written out as UTF-8, and do_buf() gets the width back with type & 7.
constexpr unsigned long kBufConvert = 8;

using OutFn = bool (*)(void *ctx, const void *buf, int len);

// A null ctx accepts the output without writing it. do_print_ex() relies on this to measure a
// string before printing it. With a real BIO, a short write counts as failure.
bool bio_output_chars(void *ctx, const void *buf, int len)
{
    if (ctx == nullptr)
        return true;
    return BIO_write(static_cast<BIO *>(ctx), buf, len) == len;
}

/* Escaping classes of characters 0 to 127. */
constexpr unsigned short char_class(unsigned int c)
{
    if (c == 0)
        return ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_2254;
    if (c < 32 || c == 127)
        return ASN1_STRFLGS_ESC_CTRL;
    switch (c) {
    case ' ':
        // A space matters only at the ends of a value, where do_buf() raises a position mark; the
        // space in "a b" matches neither mark and is printed as it is.
        return kCharFirst | kCharLast | ASN1_STRFLGS_ESC_QUOTE;
    case '"':
        return ASN1_STRFLGS_ESC_2253;
    case '#':
        return kCharFirst | ASN1_STRFLGS_ESC_QUOTE;
    case '(':
    case ')':
    case '*':
        return ASN1_STRFLGS_ESC_2254;
    case '+':
    case ',':
    case ';':
    case '<':
    case '>':
        return ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_QUOTE;
    case '\\':
        return ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_2254;
    default:
        return 0;
    }
}

// Writes one character, or one byte of a UTF-8 sequence when do_buf() converts, and returns the
// number of bytes written, or -1 on failure. Callers add these results up, so each branch must
// return exactly the length it passes to out.
int do_esc_char(unsigned long c, unsigned long flags, bool *do_quotes, OutFn out, void *arg)
{
    char tmpbuf[16];
    if (c > 0x10FFFF)
        return -1;
    if (c > 0xFFFF) {
        // The length is fixed at 10: backslash, W and eight digits, so U+1F600 becomes \W0001F600.
        // The range check above keeps the value within eight digits.
        snprintf(tmpbuf, sizeof(tmpbuf), "\\W%08lX", c);
        return out(arg, tmpbuf, 10) ? 10 : -1;
    }
    if (c > 0xFF) {
        snprintf(tmpbuf, sizeof(tmpbuf), "\\U%04lX", c);
        return out(arg, tmpbuf, 6) ? 6 : -1;
    }
    const unsigned char chtmp = (unsigned char)c;
    // char_class() covers only 0 to 127. Above that, ESC_MSB is the one flag that can ask for an
    // escape.
    const unsigned long chflgs =
        c > 0x7F ? (flags & ASN1_STRFLGS_ESC_MSB) : (flags & char_class(chtmp));
    if (chflgs & (ASN1_STRFLGS_ESC_2253 | kCharFirst | kCharLast)) {
        if (flags & ASN1_STRFLGS_ESC_QUOTE) {
            if (do_quotes != nullptr)
                *do_quotes = true;
            return out(arg, &chtmp, 1) ? 1 : -1;
        }
        // Punctuation keeps its own form behind a backslash, so a comma becomes "\," and counts as
        // 2.
        const char e[2] = {'\\', (char)chtmp};
        return out(arg, e, 2) ? 2 : -1;
    }
    // Reached only when no backslash form applied, so the order of the tests picks the form: a
    // backslash is doubled under ESC_2253 but becomes \5C when only ESC_2254 is set. A newline
    // under ESC_CTRL becomes \0A.
    if (chflgs & (ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_MSB | ASN1_STRFLGS_ESC_2254)) {
        snprintf(tmpbuf, sizeof(tmpbuf), "\\%02X", chtmp);
        return out(arg, tmpbuf, 3) ? 3 : -1;
    }
    // Once some escape flag is on, a literal backslash has to be doubled even if its own class was
    // not requested, or a reader would take it for the start of an escape.
    if (chtmp == '\\' && (flags & kEscapeFlags)) {
        return out(arg, "\\\\", 2) ? 2 : -1;
    }
    return out(arg, &chtmp, 1) ? 1 : -1;
}

/* Prints content of the given character width (0: UTF-8), escaping as the
 * flags ask; kBufConvert in type writes characters as UTF-8 bytes. */
long do_buf(const unsigned char *buf, int buflen, int type, unsigned long flags,
            bool *quotes, OutFn out, void *arg)
{
    if (buflen < 0)
        return -1;
    if (buflen == 0)
        return 0;
    const int charwidth = type & 7;
    // The loop ends only when p equals q exactly. A length that is not a multiple of the width
    // would make p step over q and read beyond the buffer.
    if (charwidth == 2 && (buflen & 1)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_BMPSTRING_LENGTH);
        return -1;
    }
    if (charwidth == 4 && (buflen & 3)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH);
        return -1;
    }
    const unsigned long orflags = flags & ASN1_STRFLGS_ESC_2253;
    const unsigned char *p = buf, *q = buf + buflen;
    long outlen = 0;
    while (p != q) {
        unsigned long c, posflags = 0;
        // The marks are needed only under ESC_2253. In "#abc" the leading '#' gets kCharFirst and
        // is escaped, while in "a#b" it is left alone.
        if (p == buf && orflags)
            posflags = kCharFirst;
        switch (charwidth) {
        case 4:
            // Wide characters are stored with the most significant byte first. Values above
            // 0x10FFFF are not stopped here but by the functions that write the character.
            c = ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16)
                | ((unsigned long)p[2] << 8) | p[3];
            p += 4;
            break;
        case 2:
            c = ((unsigned long)p[0] << 8) | p[1];
            p += 2;
            break;
        case 1:
            c = *p++;
            break;
        case 0: {
            // Returns how many bytes the character took. A negative result means a malformed
            // sequence, which fails the whole string.
            int i = UTF8_get_char(p, (int)(q - p), &c);
            if (i < 0)
                return -1;
            p += i;
            break;
        }
        default:
            return -1;
        }
        // p has already moved past the character, so equality with q means that this was the last
        // one.
        if (p == q && orflags)
            posflags = kCharLast;
        long len;
        if (type & kBufConvert) {
            unsigned char utfbuf[6];
            int utflen = UTF8_put_char(utfbuf, sizeof(utfbuf), c);
            if (utflen < 0)
                return -1;
            // Giving the position marks to each byte does no harm: a character with an escaping
            // class encodes to a single byte, and the bytes of longer sequences are above 0x7F,
            // where only ESC_MSB counts. U+00E9 gives C3 A9, printed under ESC_MSB as \C3\A9, 6
            // bytes in all.
            for (int i = 0; i < utflen; i++) {
                len = do_esc_char(utfbuf[i], flags | posflags, quotes, out, arg);
                if (len < 0)
                    return -1;
                outlen += len;
            }
        } else {
            len = do_esc_char(c, flags | posflags, quotes, out, arg);
            if (len < 0)
                return -1;
            outlen += len;
        }
        // The public functions return the length as an int, so a longer result is refused while
        // long can still hold it.
        if (outlen > INT_MAX)
            return -1;
    }
    return outlen;
}

// Bytes per character, indexed by tag number 0 to 30: 0 marks UTF-8 and its variable length, -1 a
// type with no character form here. ASN1_STRING_to_UTF8() also puts these values straight into its
// input format, so they serve two purposes.
constexpr signed char kTypeWidth[31] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, 0,  -1, -1, -1, -1, -1, 1,  1,  1,  -1,
                                        1,  1,  1,  -1, 1,  -1, 4,  -1, 2};

bool hex_out(OutFn out, void *arg, const unsigned char *buf, int buflen)
{
    static const char hexdig[] = "0123456789ABCDEF";
    for (int i = 0; i < buflen; i++) {
        const char h[2] = {hexdig[buf[i] >> 4], hexdig[buf[i] & 0xf]};
        if (!out(arg, h, 2))
            return false;
    }
    return true;
}

// Writes '#' and then two hex digits per byte, so 3 bytes give a result of 7. Without DUMP_DER
// only the content bytes are shown, with no tag or length.
long do_dump(unsigned long lflags, OutFn out, void *arg, const ASN1_STRING *str)
{
    if (!out(arg, "#", 1))
        return -1;
    if (!(lflags & ASN1_STRFLGS_DUMP_DER)) {
        if (!hex_out(out, arg, str->data, str->length))
            return -1;
        return (long)str->length * 2 + 1;
    }
    /* The whole element, as an ANY holding this string. */
    ASN1_TYPE t;
    memset(&t, 0, sizeof(t));
    t.type = str->type;
    // The negative types exist only in memory; DER has plain INTEGER and ENUMERATED tags. The bit
    // is cleared in the local t, and the caller's string keeps its type.
    if (t.type == V_ASN1_NEG_INTEGER || t.type == V_ASN1_NEG_ENUMERATED)
        t.type &= ~V_ASN1_NEG;
    // t only borrows the string for the encoding, hence the cast, and must not be freed with its
    // contents.
    t.value.asn1_string = const_cast<ASN1_STRING *>(str);
    unsigned char *der = nullptr;
    // With der null the encoder allocates the buffer. It is freed below whether or not the hex
    // output succeeds.
    int derlen = i2d_ASN1_TYPE(&t, &der);
    if (derlen <= 0)
        return -1;
    bool ok = hex_out(out, arg, der, derlen);
    TSRN_free(der);
    return ok ? (long)derlen * 2 + 1 : -1;
}

// Returns the printed length, or -1. With a null arg nothing is written and the result is the
// length that printing would need.
long do_print_ex(OutFn out, void *arg, unsigned long lflags, const ASN1_STRING *str)
{
    const int type = str->type;
    long outlen = 0;
    if (lflags & ASN1_STRFLGS_SHOW_TYPE) {
        const char *tagname = ASN1_tag_name(type);
        int n = (int)strlen(tagname);
        if (!out(arg, tagname, n) || !out(arg, ":", 1))
            return -1;
        outlen += n + 1;
    }
    int width;
    // DUMP_ALL wins over IGNORE_TYPE, and only without both does the tag decide. Types that have
    // no width are printed byte by byte unless DUMP_UNKNOWN asks for hex.
    if (lflags & ASN1_STRFLGS_DUMP_ALL) {
        width = -1;
    } else if (lflags & ASN1_STRFLGS_IGNORE_TYPE) {
        width = 1;
    } else {
        width = type > 0 && type < 31 ? kTypeWidth[type] : -1;
        if (width == -1 && !(lflags & ASN1_STRFLGS_DUMP_UNKNOWN))
            width = 1;
    }
    if (width == -1) {
        long len = do_dump(lflags, out, arg, str);
        if (len < 0 || len > INT_MAX - outlen)
            return -1;
        return outlen + len;
    }
    // UTF-8 content is already in the target form, so it is passed through as single bytes; the
    // other widths get the conversion bit.
    if (lflags & ASN1_STRFLGS_UTF8_CONVERT) {
        if (width == 0)
            width = 1;
        else
            width |= (int)kBufConvert;
    }
    const unsigned long escflags = lflags & kEscapeFlags;
    bool quotes = false;
    // First pass, with a null arg: it finds the length and whether the value needs quotes. The
    // opening quote goes out before the content, so this must be known before anything is printed.
    long len = do_buf(str->data, str->length, width, escflags, &quotes, bio_output_chars, nullptr);
    // The 2 leaves room for the pair of quotes added on the next step, so the total still fits in
    // an int.
    if (len < 0 || len > INT_MAX - 2 - outlen)
        return -1;
    outlen += len + (quotes ? 2 : 0);
    if (arg == nullptr)
        return outlen;
    // The second pass gets the same width and flags, which makes its output match the measured
    // length. It passes null for quotes because that decision is already made.
    if ((quotes && !out(arg, "\"", 1))
        || do_buf(str->data, str->length, width, escflags, nullptr, out, arg) < 0
        || (quotes && !out(arg, "\"", 1)))
        return -1;
    return outlen;
}

// Compares before adding, so the running total cannot overflow even where long is 32 bits wide.
bool add_total(long *total, long n)
{
    if (n < 0 || n > INT_MAX - *total)
        return false;
    *total += n;
    return true;
}

bool do_indent(OutFn out, void *arg, int indent)
{
    for (int i = 0; i < indent; i++)
        if (!out(arg, " ", 1))
            return false;
    return true;
}

// Prints the entries one by one as name, equals sign and value, the value through do_print_ex().
// Each piece written is also added to outlen, so a new piece of output needs both steps to keep
// the returned length right.
long do_name_ex(OutFn out, void *arg, const X509_NAME *n, int indent, unsigned long flags)
{
    if (indent < 0)
        indent = 0;
    long outlen = indent;
    if (!do_indent(out, arg, indent))
        return -1;
    const char *sep_dn, *sep_mv;
    int sep_dn_len, sep_mv_len;
    // Only the multiline style keeps the indent for later lines. The others set it to zero once
    // the leading indent is out, because their entries follow each other on one line. An unknown
    // separator choice fails, but only after that indent has been written.
    switch (flags & XN_FLAG_SEP_MASK) {
    case XN_FLAG_SEP_MULTILINE:
        sep_dn = "\n";
        sep_dn_len = 1;
        sep_mv = " + ";
        sep_mv_len = 3;
        break;
    case XN_FLAG_SEP_COMMA_PLUS:
        sep_dn = ",";
        sep_dn_len = 1;
        sep_mv = "+";
        sep_mv_len = 1;
        indent = 0;
        break;
    case XN_FLAG_SEP_CPLUS_SPC:
        sep_dn = ", ";
        sep_dn_len = 2;
        sep_mv = " + ";
        sep_mv_len = 3;
        indent = 0;
        break;
    case XN_FLAG_SEP_SPLUS_SPC:
        sep_dn = "; ";
        sep_dn_len = 2;
        sep_mv = " + ";
        sep_mv_len = 3;
        indent = 0;
        break;
    default:
        return -1;
    }
    const char *sep_eq = (flags & XN_FLAG_SPC_EQ) ? " = " : "=";
    const int sep_eq_len = (flags & XN_FLAG_SPC_EQ) ? 3 : 1;
    const unsigned long fn_opt = flags & XN_FLAG_FN_MASK;
    const int cnt = X509_NAME_count_entries(n);
    int prev = -1;
    for (int i = 0; i < cnt; i++) {
        const X509_NAME_ENTRY *ent =
            X509_NAME_entry_at(n, (flags & XN_FLAG_DN_REV) ? cnt - i - 1 : i);
        if (prev != -1) {
            // Neighbouring entries with the same set number belong to one multi-valued component
            // and are joined by sep_mv. Sets 0, 1, 1 in the comma style print as A=x,B=y+C=z.
            if (prev == X509_NAME_ENTRY_set(ent)) {
                if (!out(arg, sep_mv, sep_mv_len) || !add_total(&outlen, sep_mv_len))
                    return -1;
            } else {
                if (!out(arg, sep_dn, sep_dn_len) || !add_total(&outlen, sep_dn_len)
                    || !do_indent(out, arg, indent) || !add_total(&outlen, indent))
                    return -1;
            }
        }
        prev = X509_NAME_ENTRY_set(ent);
        const ASN1_OBJECT *fn = X509_NAME_ENTRY_get_object(ent);
        const ASN1_STRING *val = X509_NAME_ENTRY_get_data(ent);
        const int fn_nid = OBJ_obj2nid(fn);
        if (fn_opt != XN_FLAG_FN_NONE) {
            char objtmp[80];
            const char *objbuf;
            int fld_len;
            // An object without a known number has no short or long name, so its dotted form is
            // used whichever name style was chosen.
            if (fn_opt == XN_FLAG_FN_OID || fn_nid == NID_undef) {
                OBJ_obj2txt(objtmp, sizeof(objtmp), fn, 1);
                fld_len = 0;
                objbuf = objtmp;
            } else if (fn_opt == XN_FLAG_FN_SN) {
                fld_len = 10;
                objbuf = OBJ_nid2sn(fn_nid);
            } else if (fn_opt == XN_FLAG_FN_LN) {
                fld_len = 25;
                objbuf = OBJ_nid2ln(fn_nid);
            } else {
                fld_len = 0;
                objbuf = "";
            }
            const int objlen = (int)strlen(objbuf);
            if (!out(arg, objbuf, objlen) || !add_total(&outlen, objlen))
                return -1;
            // Pads short names to a column so that the equals signs line up: "CN" in the short
            // style gets 10 - 2 = 8 spaces. Longer names are not cut.
            if (objlen < fld_len && (flags & XN_FLAG_FN_ALIGN)) {
                if (!do_indent(out, arg, fld_len - objlen)
                    || !add_total(&outlen, fld_len - objlen))
                    return -1;
            }
            if (!out(arg, sep_eq, sep_eq_len) || !add_total(&outlen, sep_eq_len))
                return -1;
        }
        unsigned long orflags = 0;
        if (fn_nid == NID_undef && (flags & XN_FLAG_DUMP_UNKNOWN_FIELDS))
            orflags = ASN1_STRFLGS_DUMP_ALL;
        // Name flags and string flags share one word, so it is passed on whole. DUMP_ALL is added
        // for this entry alone.
        long len = do_print_ex(out, arg, flags | orflags, val);
        if (len < 0 || !add_total(&outlen, len))
            return -1;
    }
    return outlen;
}

bool bio_write_all(BIO *bp, const void *p, int n)
{
    return BIO_write(bp, p, n) == n;
}

// Returns the number of bytes written, including sign and line breaks, 0 for a null string, or -1
// on a failed write. The sign comes from the type, since the data holds only the magnitude.
int i2a_hex(BIO *bp, const ASN1_STRING *a, bool sign, const char *empty)
{
    if (a == nullptr)
        return 0;
    int n = 0;
    if (sign && (a->type & V_ASN1_NEG)) {
        if (!bio_write_all(bp, "-", 1))
            return -1;
        n = 1;
    }
    if (a->length == 0) {
        int el = (int)strlen(empty);
        if (!bio_write_all(bp, empty, el))
            return -1;
        return n + el;
    }
    static const char hexdig[] = "0123456789ABCDEF";
    for (int i = 0; i < a->length; i++) {
        // A backslash and newline go before byte 35, 70 and so on, never after the last byte. 36
        // bytes give 72 digits plus 2, so 74.
        if (i != 0 && i % 35 == 0) {
            if (!bio_write_all(bp, "\\\n", 2))
                return -1;
            n += 2;
        }
        const char buf[2] = {hexdig[a->data[i] >> 4], hexdig[a->data[i] & 0xf]};
        if (!bio_write_all(bp, buf, 2))
            return -1;
        n += 2;
    }
    return n;
}

}  // namespace

extern "C" {

int ASN1_STRING_print_ex(BIO *bp, const ASN1_STRING *str, unsigned long flags)
{
    return (int)do_print_ex(bio_output_chars, bp, flags, str);
}

int X509_NAME_print_ex(BIO *bp, const X509_NAME *nm, int indent, unsigned long flags)
{
    // The compatible form reports failure as 0, while the path through do_name_ex() reports it as
    // -1 and success as a length.
    if (flags == XN_FLAG_COMPAT) {
        if (indent > 0 && BIO_write_indent(bp, indent, 128) <= 0)
            return 0;
        return X509_NAME_print(bp, nm);
    }
    return (int)do_name_ex(bio_output_chars, bp, nm, indent, flags);
}

// On success *out receives a new buffer that the caller must free, and the result is its length.
// On failure *out is left untouched and the result is negative.
int ASN1_STRING_to_UTF8(unsigned char **out, const ASN1_STRING *in)
{
    if (in == nullptr)
        return -1;
    const int type = in->type;
    if (type < 0 || type > 30)
        return -1;
    const int mbflag = kTypeWidth[type];
    if (mbflag == -1)
        return -1;
    ASN1_STRING stmp;
    memset(&stmp, 0, sizeof(stmp));
    // str already points to a string, so the copy fills stmp instead of allocating an object. Only
    // its data buffer outlives this function.
    ASN1_STRING *str = &stmp;
    int ret = ASN1_mbstring_copy(&str, in->data, in->length, mbflag | MBSTRING_FLAG,
                                 B_ASN1_UTF8STRING);
    if (ret < 0)
        return ret;
    *out = stmp.data;
    return stmp.length;
}

int ASN1_STRING_print(BIO *bp, const ASN1_STRING *v)
{
    if (v == nullptr)
        return 0;
    char buf[80];
    int n = 0;
    for (int i = 0; i < v->length; i++) {
        const unsigned char c = v->data[i];
        // Control characters other than newline and carriage return, and bytes above '~', become
        // dots, so the output has one byte for each input byte.
        buf[n++] = ((c >= ' ' && c <= '~') || c == '\n' || c == '\r') ? (char)c : '.';
        if (n >= 80) {
            if (BIO_write(bp, buf, n) <= 0)
                return 0;
            n = 0;
        }
    }
    if (n > 0 && BIO_write(bp, buf, n) <= 0)
        return 0;
    return 1;
}

int i2a_ASN1_INTEGER(BIO *bp, const ASN1_INTEGER *a)
{
    return i2a_hex(bp, a, true, "00");
}

int i2a_ASN1_STRING(BIO *bp, const ASN1_STRING *a, int)
{
    return i2a_hex(bp, a, false, "0");
}

// Prints 16 bytes to a line, separated by colons. The colon stays at the end of a full line and is
// left out only after the last byte; an empty buffer gives a lone newline.
int ASN1_buf_print(BIO *bp, const unsigned char *buf, size_t buflen, int indent)
{
    for (size_t i = 0; i < buflen; i++) {
        if (i % 16 == 0) {
            if (i > 0 && BIO_write(bp, "\n", 1) <= 0)
                return 0;
            if (!BIO_write_indent(bp, indent, 128))
                return 0;
        }
        if (BIO_printf(bp, "%02x%s", buf[i], i + 1 == buflen ? "" : ":") <= 0)
            return 0;
    }
    return BIO_write(bp, "\n", 1) > 0;
}

// A null number counts as success and prints nothing, so optional values can be passed without a
// test.
int ASN1_bn_print(BIO *bp, const char *number, const BIGNUM *num, unsigned char *, int off)
{
    if (num == nullptr)
        return 1;
    if (!BIO_write_indent(bp, off, 128))
        return 0;
    if (BN_test_zero(num))
        return BIO_printf(bp, "%s 0\n", number) > 0;
    const char *neg = BN_test_negative(num) ? "-" : "";
    const int nbytes = (BN_bit_length(num) + 7) / 8;
    // Up to 64 bits the value fits in v and is shown in decimal and hex on one line: 255 prints as
    // "255 (0xff)". With a sign, both forms carry it.
    if (BN_bit_length(num) <= 64) {
        unsigned char be[8] = {0};
        // Padding to eight bytes puts the value at the low end of the array, so the loop can shift
        // in all eight whatever the number's size. The bit length test guarantees that it fits.
        BN_to_bytes_be_padded(num, be, 8);
        unsigned long long v = 0;
        for (unsigned char b : be)
            v = (v << 8) | b;
        return BIO_printf(bp, "%s %s%llu (%s0x%llx)\n", number, neg, v, neg, v) > 0;
    }
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc((size_t)nbytes + 1));
    if (buf == nullptr)
        return 0;
    int ret = 0;
    // The dump shows only the magnitude, so the sign has to appear in the heading.
    if (BIO_printf(bp, "%s%s\n", number, *neg ? " (Negative)" : "") > 0) {
        int n = BN_to_bytes_be(num, buf);
        ret = ASN1_buf_print(bp, buf, (size_t)n, off + 4);
    }
    // Wipes the copied digits before releasing them, on failure as well. The size must match the
    // allocation.
    TSRN_clear_free(buf, (size_t)nbytes + 1);
    return ret;
}

}  // extern "C"
