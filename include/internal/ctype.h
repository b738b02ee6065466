/*
 * ASCII character classes, independent of the C locale. Codes outside
 * 0-127 belong to no class.
 */
#ifndef TESSARN_INTERNAL_CTYPE_H
#define TESSARN_INTERNAL_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

#define TSRN_CTYPE_LOWER 0x1
#define TSRN_CTYPE_UPPER 0x2
#define TSRN_CTYPE_DIGIT 0x4
#define TSRN_CTYPE_SPACE 0x8
#define TSRN_CTYPE_XDIGIT 0x10
#define TSRN_CTYPE_BLANK 0x20
#define TSRN_CTYPE_CNTRL 0x40
#define TSRN_CTYPE_GRAPH 0x80
#define TSRN_CTYPE_PRINT 0x100
#define TSRN_CTYPE_PUNCT 0x200
#define TSRN_CTYPE_BASE64 0x400
#define TSRN_CTYPE_ASN1PRINT 0x800

#define TSRN_CTYPE_ALPHA (TSRN_CTYPE_LOWER | TSRN_CTYPE_UPPER)
#define TSRN_CTYPE_ALNUM (TSRN_CTYPE_ALPHA | TSRN_CTYPE_DIGIT)

/* True when c is 0-127 and has any class bit of mask. */
int tsrn_ctype_check(int c, unsigned int mask);
/* A-Z to a-z (a-z to A-Z); any other value unchanged. */
int tsrn_ascii_tolower(int c);
int tsrn_ascii_toupper(int c);

static inline int tsrn_ascii_isdigit(int c) { return c >= '0' && c <= '9'; }
static inline int tsrn_ascii_isupper(int c) { return c >= 'A' && c <= 'Z'; }
static inline int tsrn_ascii_islower(int c) { return c >= 'a' && c <= 'z'; }

#define tsrn_isalnum(c) tsrn_ctype_check((c), TSRN_CTYPE_ALNUM)
#define tsrn_isalpha(c) tsrn_ctype_check((c), TSRN_CTYPE_ALPHA)
#define tsrn_isascii(c) ((unsigned int)(c) < 0x80)
#define tsrn_isblank(c) tsrn_ctype_check((c), TSRN_CTYPE_BLANK)
#define tsrn_iscntrl(c) tsrn_ctype_check((c), TSRN_CTYPE_CNTRL)
#define tsrn_isgraph(c) tsrn_ctype_check((c), TSRN_CTYPE_GRAPH)
#define tsrn_isprint(c) tsrn_ctype_check((c), TSRN_CTYPE_PRINT)
#define tsrn_ispunct(c) tsrn_ctype_check((c), TSRN_CTYPE_PUNCT)
#define tsrn_isspace(c) tsrn_ctype_check((c), TSRN_CTYPE_SPACE)
#define tsrn_isxdigit(c) tsrn_ctype_check((c), TSRN_CTYPE_XDIGIT)
#define tsrn_isbase64(c) tsrn_ctype_check((c), TSRN_CTYPE_BASE64)
#define tsrn_isasn1print(c) tsrn_ctype_check((c), TSRN_CTYPE_ASN1PRINT)

#ifdef __cplusplus
}
#endif
#endif
