/*
 * Locale-independent string, number and time helpers: bounded copies,
 * ASCII case-insensitive comparison, checked number parsing, hexadecimal
 * conversion, UTC broken-down time arithmetic and sleeping.
 */
#ifndef TESSARN_STR_H
#define TESSARN_STR_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Strings ---- */

/* A new copy of at most n characters of str (stopping at a NUL), terminated. */
TSRN_EXPORT char *TESSARN_strndup(const char *str, size_t n, const char *file, int line);
/* The length of str, but at most maxlen. */
TSRN_EXPORT size_t TESSARN_strnlen(const char *str, size_t maxlen);
/* Copies at most size - 1 characters and terminates when size > 0;
 * returns strlen(src). */
TSRN_EXPORT size_t TESSARN_strlcpy(char *dst, const char *src, size_t size);
/* Appends src within a total buffer size; returns the existing length
 * (counted at most up to size) plus strlen(src). */
TSRN_EXPORT size_t TESSARN_strlcat(char *dst, const char *src, size_t size);
/* Compare with A-Z folded to a-z; the difference of the first unequal pair. */
TSRN_EXPORT int TESSARN_ascii_casecmp(const char *s1, const char *s2);
TSRN_EXPORT int TESSARN_ascii_ncasecmp(const char *s1, const char *s2, size_t n);

/*
 * Checked number parsing. 1 with the value in *num when at least one
 * character was consumed and the value is in range; with end NULL the
 * whole text must be the number, otherwise *end points after it.
 * TESSARN_strtoul refuses any minus sign (also after leading white space);
 * TESSARN_strtol accepts values of the signed 32-bit range only.
 * Neither records an error.
 */
TSRN_EXPORT int TESSARN_strtoul(const char *str, char **end, int base, unsigned long *num);
TSRN_EXPORT int TESSARN_strtol(const char *str, char **end, int base, long *num);

/* ---- Hexadecimal (upper-case digits) ---- */

/* 0-15 for 0-9, a-f, A-F; -1 otherwise. */
TSRN_EXPORT int TESSARN_hexdigit_value(char c);
/* A new string of n bytes as hex pairs separated by ':' ("" for n == 0);
 * NULL on failure or negative n. Free with TSRN_free. */
TSRN_EXPORT char *TESSARN_buf2hexstr(const unsigned char *buf, long buflen);
/*
 * Writes n bytes as hex pairs into out (with sep after every byte but the
 * last when sep != 0) and terminates it. *needed (when non-NULL) receives
 * the size required; a NULL out only reports it. 0 on failure.
 */
TSRN_EXPORT int TESSARN_buf2hexstr_into(char *out, size_t out_size, size_t *needed,
                                        const unsigned char *buf, size_t buflen, char sep);
/*
 * Decodes hex pairs of text into out (at most out_size bytes). With sep !=
 * 0, sep characters between pairs are skipped. *count (when non-NULL)
 * receives the byte count; a NULL out only counts. 0 on failure.
 */
TSRN_EXPORT int TESSARN_hexstr2buf_into(unsigned char *out, size_t out_size, size_t *count,
                                        const char *text, char sep);

/* ---- UTC broken-down time (years 0 to 9999, no leap seconds) ---- */

/*
 * Seconds since 1970 to tm (tm_sec .. tm_year filled; weekday, day of year
 * and the daylight flag are 0). Returns result, or NULL when out of range.
 */
TSRN_EXPORT struct tm *TESSARN_gmtime(const time_t *timer, struct tm *result);
/* Moves tm by days and seconds; 0 on failure (tm zeroed when the result is
 * out of range). */
TSRN_EXPORT int TESSARN_gmtime_adjust(struct tm *tm, int offset_day, long offset_sec);
/* to - from as whole days and remaining seconds (same sign); either output
 * may be NULL. */
TSRN_EXPORT int TESSARN_gmtime_diff(int *pday, int *psec, const struct tm *from,
                                    const struct tm *to);

/* ---- Sleeping ---- */

/* Suspends the calling thread for at least millis milliseconds. */
TSRN_EXPORT void TSRN_sleep(uint64_t millis);

#ifdef __cplusplus
}
#endif
#endif
