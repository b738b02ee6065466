// Table-driven command-line option parser of the test programs. Messages go
// to the test error stream.
#pragma once

#include <cstdint>

struct option_entry {
    const char *name;
    int choice;
    int valtype;
    const char *help;
};

// Marker rows, recognised by these very text objects.
extern const char OPT_HELP_STR[];     // "-H": a usage line, help printed as a format
extern const char OPT_MORE_STR[];     // "-M": continuation of the previous row's help
extern const char OPT_SECTION_STR[];  // "-S": a section heading
extern const char OPT_PARAM_STR[];    // "-P": parameters follow

// Format bits of opt_parse_format's allowed set, and its results.
#define OPT_FMT_PEM 0x2
#define OPT_FMT_DER 0x4
#define OPT_FMT_B64 0x8
#define OPT_FMT_PKCS12 0x10
#define OPT_FMT_SMIME 0x20
#define OPT_FMT_MSBLOB 0x80
#define OPT_FMT_NSS 0x100
#define OPT_FMT_TEXT 0x200
#define OPT_FMT_HTTP 0x400
#define OPT_FMT_PVK 0x800

const char *opt_begin_parse(int argc, char **argv, const option_entry *table);
void opt_rewind();
int opt_next_choice();
const char *opt_value();
const char *opt_option_text();
const char *opt_progname();
// Finds where the options end without reporting anything, so that the
// positional arguments can be read before the options are processed; the
// parser then starts again at argument 1.
void opt_find_rest();
char **opt_remaining();
int opt_remaining_count();
int opt_parse_int(const char *text, int *out);
int opt_parse_long(const char *text, long *out);
int opt_parse_ulong(const char *text, unsigned long *out);
int opt_parse_intmax(const char *text, intmax_t *out);
int opt_parse_uintmax(const char *text, uintmax_t *out);
int opt_parse_format(const char *text, unsigned long allowed, int *out);
const char *opt_valtype_name(int valtype);
void opt_usage(const option_entry *table);
