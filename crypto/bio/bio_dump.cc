// Hex dumps: the offset / hex / characters layout and colon-separated hex.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "internal/bio.h"

namespace {

// Formats memory as text, either as dump rows or as colon-separated hex. The dump calls share one
// row formatter, which builds each line in a stack buffer and hands it to a callback. The BIO
// versions pass an adapter that writes the line to a BIO. The hex string prints straight to its
// BIO and shares nothing with the dump.
constexpr int kMaxIndent = 64;

int write_to_bio(const char *data, size_t len, void *u)
{
    if (len > INT_MAX)
        return -1;
    return BIO_write(static_cast<BIO *>(u), data, (int)len);
}

}  // namespace

extern "C" {

// Calls cb once per finished row and returns the sum of its results, or the first negative one,
// which ends the dump. With len at or below zero, s is not read and cb is not called.
int BIO_dump_indent_cb(int (*cb)(const char *data, size_t len, void *u), void *u, const void *s,
                       int len, int indent)
{
    const unsigned char *p = static_cast<const unsigned char *>(s);
    char buf[289];
    const size_t cap = sizeof(buf);

    // The clamp keeps dump_width at 1 or more, so the division below is defined: indent 10 gives
    // 15 bytes a row, 64 gives 1, and 68 would give 0.
    if (indent < 0)
        indent = 0;
    else if (indent > kMaxIndent)
        indent = kMaxIndent;

    // 16 bytes a line up to an indent of 6, one less for every 4 more columns.
    const int dump_width = 16 - ((indent - (indent > 6 ? 6 : indent) + 3) / 4);
    if (len <= 0)
        return 0;
    int rows = len / dump_width;
    if (rows * dump_width < len)
        rows++;

    // Summed wide: a dump of a large block writes about four times its size.
    long long ret = 0;
    for (int i = 0; i < rows; i++) {
        const int base = i * dump_width;
        const int left = len - base;  // bytes from base on; base + j may not fit an int
        int r = snprintf(buf, cap, "%*s%04x - ", indent, "", (unsigned int)base);
        if (r < 0 || (size_t)r >= cap)
            return -1;
        size_t n = (size_t)r;
        for (int j = 0; j < dump_width; j++) {
            if (cap - n >= 4) {
                // Past the end of the data, blanks keep the character column aligned. Both
                // branches write three characters and a terminator that the next write replaces.
                if (j >= left) {
                    memcpy(buf + n, "   ", 4);
                } else {
                    snprintf(buf + n, 4, "%02x%c", p[base + j], j == 7 ? '-' : ' ');
                }
                n += 3;
            }
        }
        if (cap - n >= 3) {
            memcpy(buf + n, "  ", 3);
            n += 2;
        }
        for (int j = 0; j < dump_width && j < left; j++) {
            if (cap - n >= 2) {
                const unsigned char ch = p[base + j];
                buf[n++] = (ch >= 32 && ch <= 126) ? (char)ch : '.';
                buf[n] = '\0';
            }
        }
        if (cap - n >= 2) {
            buf[n++] = '\n';
            buf[n] = '\0';
        }
        int w = cb(buf, n, u);
        if (w < 0)
            return w;
        ret += w;
    }
    return ret > INT_MAX ? INT_MAX : (int)ret;
}

int BIO_dump(BIO *b, const void *bytes, int len)
{
    return BIO_dump_indent_cb(write_to_bio, b, bytes, len, 0);
}

int BIO_dump_indent(BIO *b, const void *bytes, int len, int indent)
{
    return BIO_dump_indent_cb(write_to_bio, b, bytes, len, indent);
}

// The first line gets no indent; later ones do. With width 2 and bytes 01 02 03, the output is
// "01:02:", a newline, the indent, then "03". The last byte is printed outside the loop so that no
// colon follows it.
int BIO_hex_string(BIO *out, int indent, int width, const void *data, int datalen)
{
    const unsigned char *s = static_cast<const unsigned char *>(data);
    if (datalen < 1)
        return 1;

    // A width below 1 means one unbroken line.
    int i, j = 0;
    for (i = 0; i < datalen - 1; i++) {
        if (i != 0 && j == 0)
            BIO_printf(out, "%*s", indent, "");
        BIO_printf(out, "%02X:", s[i]);
        if (width > 0) {
            j = (j + 1) % width;
            if (j == 0)
                BIO_printf(out, "\n");
        } else {
            j = 1;
        }
    }
    if (i != 0 && j == 0)
        BIO_printf(out, "%*s", indent, "");
    BIO_printf(out, "%02X", s[datalen - 1]);
    return 1;
}

}  // extern "C"
