/* Internal string and hexadecimal helpers. */
#ifndef TESSARN_INTERNAL_STR_H
#define TESSARN_INTERNAL_STR_H

#include <stddef.h>
#include <tessarn/str.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The upper-case hex digit of v (0..15). */
char tsrn_hex_char(unsigned int v);

/* Writes byte as two upper-case hex digits (no terminator); returns 2.
 * Digits are read back with TESSARN_hexdigit_value(). */
int tsrn_byte_to_hex(char *out, unsigned char byte);

/* A new string of buflen bytes as hex pairs with sep between them (no
 * separator when sep is 0); "" for 0 bytes, NULL for a negative length or
 * on failure. */
char *tsrn_buf2hexstr_sep(const unsigned char *buf, long buflen, char sep);

/* Decodes hex pairs, optionally separated by ':', into a new buffer;
 * *buflen (when non-NULL) receives the byte count. NULL on failure. */
unsigned char *tsrn_hexstr2buf_sep(const char *str, long *buflen);

/* The system's text for an error number into buf; 1 on success. */
int tsrn_strerror_r(int errnum, char *buf, size_t buflen);

/* True when a printf format contains a "%n" conversion in any spelling;
 * formats from outside the library are refused when they do. */
int tsrn_format_has_count_conversion(const char *format);

#ifdef __cplusplus
}
#endif
#endif
