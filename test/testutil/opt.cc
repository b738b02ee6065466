// Command-line option parser of the test programs.
#include "opt.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cinttypes>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "tessarn/crypto.h"
#include "testutil.h"

// Walks argv one option at a time against a table, checks each value by its type letter and prints
// usage text from the same kind of table. opt_begin_parse comes first: it resets the shared parser
// state and sets the program name that messages use. opt_next_choice then returns the matching
// entry's choice, 0 where the options end and -1 on an error. opt_find_rest makes a silent pass to
// learn where the options stop, which the remaining-argument functions rely on. The number parsers
// report bad text themselves and leave the output untouched.
#define TESTUTIL_SOURCE "apps/lib/opt"

// Markers are recognised by address, not by text, so a table must use these very arrays. An
// ordinary entry that merely has the same spelling is not taken for a marker.
const char OPT_HELP_STR[] = "-H";
const char OPT_MORE_STR[] = "-M";
const char OPT_SECTION_STR[] = "-S";
const char OPT_PARAM_STR[] = "-P";

namespace {

constexpr int kMaxHelpWidth = 30;

// index starts at 1 to pass over the program name. value and option_text point into the caller's
// argv, which must therefore outlive the parse.
struct parser_state {
    int argc = 0;
    char **argv = nullptr;
    int index = 1;
    const char *value = nullptr;
    const char *option_text = nullptr;
    const option_entry *table = nullptr;
    const option_entry *unknown = nullptr;
    const char *first_unknown = nullptr;
    char prog[40] = "";
};

parser_state st;
const char *unknown_name = "option";
bool quiet = false;
// Values split off "-name=value" arguments, by argument index, so that a
// second pass over the rewritten vector still sees them.
std::map<int, const char *> split_values;
// Stays -1 until opt_find_rest has run.
int rest_index = -1;

int say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int say(const char *fmt, ...)
{
    // Keeps the pass of opt_find_rest from printing errors that the real pass will print again.
    if (quiet)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    int ret = test_vprint_err(fmt, ap);
    va_end(ap);
    return ret;
}

bool is_marker(const char *name)
{
    return name == OPT_HELP_STR || name == OPT_MORE_STR || name == OPT_SECTION_STR
           || name == OPT_PARAM_STR;
}

void set_progname(const char *argv0)
{
    const char *p = argv0 != nullptr ? argv0 : "";
    // Cuts after the last separator of any of the three kinds, so "C:\bin\Foo.exe" ends up as
    // "foo" once the suffix is dropped and the case lowered.
    for (const char *q = p; *q != '\0'; q++)
        if (*q == '/' || *q == '\\' || *q == ':')
            p = q + 1;
    size_t n = strlen(p);
    if (n > 4 && (strcmp(p + n - 4, ".exe") == 0 || strcmp(p + n - 4, ".EXE") == 0))
        n -= 4;
    // Longer names are cut to 39 characters to leave room for the terminator.
    if (n > sizeof(st.prog) - 1)
        n = sizeof(st.prog) - 1;
    for (size_t i = 0; i < n; i++)
        st.prog[i] = static_cast<char>(tolower(static_cast<unsigned char>(p[i])));
    st.prog[n] = '\0';
}

// The wording follows the prefix that selects the base, so "09" is reported as a bad octal number.
void number_error(const char *text)
{
    if (strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0)
        say("%s: Can't parse \"%s\" as %s number\n", st.prog, text, "a hexadecimal");
    else if (text[0] == '0')
        say("%s: Can't parse \"%s\" as %s number\n", st.prog, text, "an octal");
    else
        say("%s: Can't parse \"%s\" as a number\n", st.prog, text);
}

// Parses text with base prefixes ("0x" hexadecimal, "0" octal); lo and hi
// are the limits of the type the caller wants.
template <typename T>
int parse_number(const char *text, T *out, T (*parse)(const char *, char **, int), T lo, T hi,
                 bool is_unsigned)
{
    // errno is cleared so that ERANGE can only come from this conversion, and the caller's value
    // is put back afterwards.
    int saved = errno;
    char *end = nullptr;
    errno = 0;
    // strtoul and strtoumax accept a minus sign and wrap, turning "-1" into the largest value, so
    // a leading '-' is refused for unsigned types.
    bool ok = text != nullptr && *text != '\0' && !(is_unsigned && text[0] == '-');
    T v = 0;
    if (ok) {
        // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is ten.
        v = parse(text, &end, 0);
        // Refuses text without digits and text with a tail, such as "12x".
        if (end == text || *end != '\0')
            ok = false;
        else if (errno == ERANGE || (v == 0 && errno != 0))
            ok = false;
        else if (v < lo || v > hi)  // a long that does not fit an int
            ok = false;
    }
    errno = saved;
    if (!ok) {
        number_error(text != nullptr ? text : "");
        return 0;
    }
    *out = v;
    return 1;
}

struct format_name {
    const char *name;
    unsigned long bit;
};
constexpr format_name kFormatNames[] = {
    {"pem", OPT_FMT_PEM},       {"der", OPT_FMT_DER},   {"b64", OPT_FMT_B64},
    {"pkcs12", OPT_FMT_PKCS12}, {"smime", OPT_FMT_SMIME}, {"msblob", OPT_FMT_MSBLOB},
    {"nss", OPT_FMT_NSS},       {"text", OPT_FMT_TEXT}, {"http", OPT_FMT_HTTP},
    {"pvk", OPT_FMT_PVK},
};

bool any_of(const char *s, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (strcmp(s, n) == 0)
            return true;
    return false;
}

// Only validates: the converted number is dropped, and the caller gets the text from opt_value.
// Letters without a case here, such as 's' or '<', accept any text.
int check_value(const option_entry *o, const char *value)
{
    switch (o->valtype) {
    case '/': {
        struct stat sb;
        if (strlen(value) > 259 || stat(value, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
            say("%s: Not a directory: %s\n", st.prog, value);
            return 0;
        }
        return 1;
    }
    case 'n':
    case 'N':
    case 'p': {
        int i;
        // No message is needed here, since the parser has already printed one.
        if (!opt_parse_int(value, &i))
            return 0;
        if (o->valtype == 'N' && i < 0) {
            say("%s: Negative number \"%s\" for option -%s\n", st.prog, value,
                           o->name);
            return 0;
        }
        if (o->valtype == 'p' && i <= 0) {
            say("%s: Non-positive number \"%s\" for option -%s\n", st.prog, value,
                           o->name);
            return 0;
        }
        return 1;
    }
    case 'M': {
        intmax_t v;
        return opt_parse_intmax(value, &v);
    }
    case 'l': {
        long v;
        return opt_parse_long(value, &v);
    }
    case 'u': {
        unsigned long v;
        return opt_parse_ulong(value, &v);
    }
    case 'U': {
        uintmax_t v;
        return opt_parse_uintmax(value, &v);
    }
    case 'F':
    case 'f':
    case 'A':
    case 'a':
    case 'c': {
        // Sets which OPT_FMT bits the type letter permits; 'f' and 'a' share the widest set.
        unsigned long allowed = o->valtype == 'F'   ? 0x6
                                : o->valtype == 'A' ? 0xe
                                : o->valtype == 'c' ? 0x26
                                                    : 0xfbe;
        int fmt;
        if (!opt_parse_format(value, allowed, &fmt)) {
            say("%s: Invalid format \"%s\" for option -%s\n", st.prog, value,
                           o->name);
            return 0;
        }
        return 1;
    }
    default:
        return 1;
    }
}

}  // namespace

const char *opt_begin_parse(int argc, char **argv, const option_entry *table)
{
    st = parser_state();
    split_values.clear();
    rest_index = -1;
    st.argc = argc;
    st.argv = argv;
    st.table = table;
    set_progname(argc > 0 && argv != nullptr ? argv[0] : "");
    // Looks for the entry with an empty name, which receives unknown options. There may be one at
    // most, and it cannot take a value. Entries below the parameter marker are not searched.
    for (const option_entry *o = table; o != nullptr && o->name != nullptr; o++) {
        if (o->name == OPT_PARAM_STR)
            break;
        if (is_marker(o->name))
            continue;
        if (o->name[0] == '\0') {
            TESTUTIL_ASSERT(unknown_name != NULL);
            TESTUTIL_ASSERT(st.unknown == NULL);
            st.unknown = o;
            TESTUTIL_ASSERT(st.unknown->valtype == 0 || st.unknown->valtype == '-');
        }
    }
    return st.prog;
}

// split_values is kept because argv has already been rewritten, and first_unknown is kept as well;
// opt_find_rest clears that one itself.
void opt_rewind()
{
    st.index = 1;
    st.value = nullptr;
    st.option_text = nullptr;
}

int opt_next_choice()
{
    st.value = nullptr;
    if (st.argv == nullptr || st.index >= st.argc)
        return 0;
    char *arg = st.argv[st.index];
    // The index stays on the first argument without a dash, so that argument counts as remaining.
    if (arg == nullptr || arg[0] != '-')
        return 0;
    // Moving on before the test consumes "--" as well, so the remaining arguments begin after it.
    st.index++;
    if (strcmp(arg, "--") == 0)
        return 0;
    char *p = arg + 1;
    if (*p == '-')
        p++;
    // Points at the last leading dash, so both "-name" and "--name" read as "-name".
    st.option_text = p - 1;
    char *eq = strchr(p, '=');
    // Cuts the caller's argument in place: "-n=5" at index 1 becomes "-n", and split_values[1]
    // points to "5". A later pass finds no '=' and takes the value from the map.
    if (eq != nullptr) {
        *eq = '\0';
        split_values[st.index - 1] = eq + 1;
    }
    if (auto it = split_values.find(st.index - 1); it != split_values.end())
        st.value = it->second;

    const option_entry *o = nullptr;
    for (const option_entry *r = st.table; r != nullptr && r->name != nullptr; r++) {
        if (is_marker(r->name) || r->name[0] == '\0')
            continue;
        // "-h" also matches an entry named "help", unless an entry named "h" stands earlier in the
        // table.
        if (strcmp(p, r->name) == 0 || (strcmp(p, "h") == 0 && strcmp(r->name, "help") == 0)) {
            o = r;
            break;
        }
    }
    if (o == nullptr) {
        if (st.unknown != nullptr) {
            // One unknown option per parse goes to the catch-all entry; a second is an error that
            // names both.
            if (st.first_unknown != nullptr) {
                say("%s: Multiple %s or unknown options: -%s and -%s\n", st.prog,
                               unknown_name, st.first_unknown, p);
                return -1;
            }
            st.first_unknown = p;
            return st.unknown->choice;
        }
        say("%s: Unknown option: -%s\n", st.prog, p);
        return -1;
    }
    if (o->valtype == 0 || o->valtype == '-') {
        // "-name=" is refused too, because an empty value is still a value.
        if (st.value != nullptr) {
            say("%s: Option -%s does not take a value\n", st.prog, p);
            return -1;
        }
        return o->choice;
    }
    if (st.value == nullptr) {
        if (st.index >= st.argc || st.argv[st.index] == nullptr) {
            say("%s: Option -%s needs a value\n", st.prog, o->name);
            return -1;
        }
        // The next argument is taken even if it starts with a dash, so "-n -5" gives "-5".
        st.value = st.argv[st.index++];
    }
    return check_value(o, st.value) ? o->choice : -1;
}

const char *opt_value()
{
    return st.value;
}

const char *opt_option_text()
{
    return st.option_text;
}

const char *opt_progname()
{
    return st.prog;
}

namespace {

int rest_start()
{
    // Before the options are consumed the recorded end applies; once parsing has moved beyond it,
    // the current index does.
    return rest_index > st.index ? rest_index : st.index;
}

}  // namespace

void opt_find_rest()
{
    quiet = true;
    opt_rewind();
    // An error ends this pass as well, and the index then lies beyond the argument that caused it.
    while (opt_next_choice() > 0) {
    }
    rest_index = st.index;
    // Otherwise the real pass would meet the same unknown option again and report it as a second
    // one.
    st.first_unknown = nullptr;
    quiet = false;
    opt_rewind();
}

char **opt_remaining()
{
    return st.argv != nullptr ? st.argv + rest_start() : nullptr;
}

int opt_remaining_count()
{
    return st.argv != nullptr ? st.argc - rest_start() : 0;
}

int opt_parse_int(const char *text, int *out)
{
    // Parsed as a long with int limits, so the cast below cannot lose bits.
    long v = 0;
    if (!parse_number<long>(text, &v, strtol, INT_MIN, INT_MAX, false))
        return 0;
    *out = static_cast<int>(v);
    return 1;
}

int opt_parse_long(const char *text, long *out)
{
    return parse_number<long>(text, out, strtol, LONG_MIN, LONG_MAX, false);
}

int opt_parse_ulong(const char *text, unsigned long *out)
{
    return parse_number<unsigned long>(text, out, strtoul, 0, ULONG_MAX, true);
}

int opt_parse_intmax(const char *text, intmax_t *out)
{
    return parse_number<intmax_t>(text, out, strtoimax, INTMAX_MIN, INTMAX_MAX, false);
}

int opt_parse_uintmax(const char *text, uintmax_t *out)
{
    return parse_number<uintmax_t>(text, out, strtoumax, 0, UINTMAX_MAX, true);
}

// For the D, 1, S, M, T and H groups the first character alone decides; P, B and N also look at
// the rest. bit is tested against the permitted set, while result is the value handed to the
// caller, written only on success.
int opt_parse_format(const char *s, unsigned long allowed, int *out)
{
    unsigned long bit = 0;
    int result = 0;
    bool must_be_one_of = false;
    switch (s[0]) {
    case 'D':
    case 'd':
        bit = OPT_FMT_DER, result = 4;
        break;
    case 'P':
    case 'p':
        if (s[1] == '\0' || any_of(s, {"PEM", "pem"}))
            bit = OPT_FMT_PEM, result = 32773;
        else if (any_of(s, {"PVK", "pvk"}))
            bit = OPT_FMT_PVK, result = 12;
        else if (any_of(s, {"P12", "p12", "PKCS12", "pkcs12"}))
            bit = OPT_FMT_PKCS12, result = 6;
        else {
            say("%s: Bad format \"%s\"\n", st.prog, s);
            return 0;
        }
        break;
    case 'B':
    case 'b':
        if (s[1] == '\0' || any_of(s, {"B64", "b64", "BASE64", "base64"}))
            bit = OPT_FMT_B64, result = 32771;
        else
            return 0;
        break;
    case '1':
        bit = OPT_FMT_PKCS12, result = 6;
        break;
    case 'S':
    case 's':
        bit = OPT_FMT_SMIME, result = 32775;
        break;
    case 'M':
    case 'm':
        bit = OPT_FMT_MSBLOB, result = 11;
        break;
    case 'N':
    case 'n':
        if (any_of(s, {"NSS", "nss"}))
            bit = OPT_FMT_NSS, result = 14;
        else
            must_be_one_of = true;
        break;
    case 'T':
    case 't':
        bit = OPT_FMT_TEXT, result = 32769;
        break;
    case 'H':
    case 'h':
        bit = OPT_FMT_HTTP, result = 13;
        break;
    default:
        say("%s: Bad format \"%s\"\n", st.prog, s);
        return 0;
    }
    if (must_be_one_of || (allowed & bit) == 0) {
        // Held across the several prints that form one message.
        test_output_lock();
        say("%s: Bad format \"%s\"; must be one of: ", st.prog, s);
        for (const format_name &f : kFormatNames)
            if ((allowed & f.bit) != 0)
                say(" %s", f.name);
        say("\n");
        test_output_unlock();
        return 0;
    }
    *out = result;
    return 1;
}

const char *opt_valtype_name(int valtype)
{
    switch (valtype) {
    case 0:
    case '-':
        return "";
    case '/':
        return "dir";
    case ':':
        return "uri";
    case '<':
        return "infile";
    case '>':
        return "outfile";
    case 'F':
        return "PEM|DER";
    case 'M':
        return "intmax";
    case 'N':
        return "nonneg";
    case 'U':
        return "uintmax";
    case 'f':
        return "format";
    case 'l':
        return "long";
    case 'n':
        return "int";
    case 'p':
        return "+int";
    case 's':
        return "val";
    case 'u':
        return "ulong";
    // Letters that check_value knows but this switch lacks, such as 'c' and 'A', also end up here.
    default:
        return "parm";
    }
}

namespace {

// Counts a piece that printed nothing as a full help width.
int piece_len(int printed)
{
    // A failed print thereby sends the help text to a line of its own.
    return printed > 0 ? printed : kMaxHelpWidth;
}

void usage_line(const option_entry *o, bool params, int width)
{
    const char *help = o->help != nullptr ? o->help : "(No additional info)";
    if (o->name == OPT_HELP_STR) {
        // The help text serves as the format here and for sections, so it may use one %s for the
        // program name, and a literal percent sign must be doubled.
        test_print_err(help, st.prog);
        return;
    }
    if (o->name == OPT_SECTION_STR) {
        test_print_err("\n");
        test_print_err(help, st.prog);
        return;
    }
    if (o->name == OPT_PARAM_STR) {
        test_print_err("\nParameters:\n");
        return;
    }
    if (width > 80)
        width = 80;
    if (o->name == OPT_MORE_STR) {
        // Padded to the full width, so that continued text lines up with the help column.
        test_print_err("%s  %s\n", std::string(width, ' ').c_str(), help);
        return;
    }
    // Counts what is printed: an option "count" of type 'n' takes 2 + 5 + 4 = 11 columns, so at
    // width 20 it gets 9 spaces of padding plus the fixed two.
    int len = piece_len(test_print_err(" %s", params ? "" : "-"));
    len += piece_len(test_print_err("%s", o->name[0] == '\0' ? "*" : o->name));
    if (o->valtype != '-')
        len += piece_len(test_print_err(" %s", opt_valtype_name(o->valtype)));
    // A long entry puts its help on the next line. Resetting len also keeps width - len from going
    // negative, which would ask std::string for a huge length.
    if (len >= kMaxHelpWidth || len > width) {
        test_print_err("\n");
        len = 0;
    }
    test_print_err("%s  %s\n", std::string(width - len, ' ').c_str(), help);
}

}  // namespace

void opt_usage(const option_entry *table)
{
    int width = 5;
    for (const option_entry *o = table; o->name != nullptr; o++) {
        if (o->name == OPT_MORE_STR)
            continue;
        // Has to match what usage_line prints: 2 for the space and dash, then the name, then a
        // space and the type name.
        int i = 2 + static_cast<int>(strlen(o->name));
        if (o->valtype != '-')
            i += 1 + static_cast<int>(strlen(opt_valtype_name(o->valtype)));
        if (i > width)
            width = i;
    }
    if (width > kMaxHelpWidth)
        width = kMaxHelpWidth;
    test_output_lock();
    // A table that opens with its own help line replaces this heading; one that opens with a
    // section drops only the second line.
    if (table[0].name != OPT_HELP_STR) {
        test_print_err("Usage: %s [options]\n", st.prog);
        if (table[0].name != OPT_SECTION_STR)
            test_print_err("Valid options are:\n");
    }
    bool params = false;
    for (const option_entry *o = table; o->name != nullptr; o++) {
        // From this marker on, entries are positional parameters and are printed without a dash.
        if (o->name == OPT_PARAM_STR)
            params = true;
        usage_line(o, params && o->name != OPT_PARAM_STR, width);
    }
    test_output_unlock();
}
