// Configuration file parser: two dialects sharing one reader.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <tessarn/buffer.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/dir.h>
#include <tessarn/err.h>
#include <tessarn/str.h>

#include "internal/files.h"

#include <array>
#include <string_view>

namespace {

// Each class is its own bit, so a character can be in several and one test can accept a set of
// them. In the WIN32 table ';' is both C_PUNCT and C_FCOMMENT.
constexpr unsigned short C_NUMBER = 1, C_UPPER = 2, C_LOWER = 4, C_EOF = 8, C_WS = 16,
                         C_ESC = 32, C_QUOTE = 64, C_COMMENT = 128, C_UNDER = 256,
                         C_PUNCT = 512, C_DQUOTE = 1024, C_FCOMMENT = 2048, C_DOLLAR = 4096;
constexpr unsigned short C_ALNUM = C_NUMBER | C_UPPER | C_LOWER | C_UNDER;
constexpr unsigned short C_ALNUM_PUNCT = C_ALNUM | C_PUNCT;

// Limit on the buffer size of one value, checked whenever str_copy expands a reference. A value
// that names an earlier value twice can double in size with each line.
constexpr size_t kMaxExpansion = 65536;
// Files included from included files are followed this deep at most, so a
// file that includes itself (directly or through others) ends with an error.
constexpr int kMaxIncludeDepth = 16;

constexpr std::array<unsigned short, 128> make_table(bool win32)
{
    std::array<unsigned short, 128> t{};
    for (int c = '0'; c <= '9'; c++)
        t[c] = C_NUMBER;
    for (int c = 'A'; c <= 'Z'; c++)
        t[c] = C_UPPER;
    for (int c = 'a'; c <= 'z'; c++)
        t[c] = C_LOWER;
    t[0] = C_EOF;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = C_WS;
    t['_'] = C_UNDER;
    // '=', ':', brackets and braces are left out of every class, which is what makes them end a
    // name run.
    for (char c : std::string_view("!%&*+,-./?@^|~;"))
        t[(unsigned char)c] = C_PUNCT;
    t['$'] = C_DOLLAR;
    // The WIN32 dialect has no escape character, so a backslash is plain text and lines cannot be
    // continued. Its only quote is '"', and ';' starts a comment only as the first non-blank
    // character.
    if (win32) {
        t['"'] = C_DQUOTE;
        t[';'] |= C_FCOMMENT;
    } else {
        t['\\'] = C_ESC;
        t['"'] = t['\''] = t['`'] = C_QUOTE;
        t['#'] = C_COMMENT;
    }
    return t;
}

constexpr auto kDefaultTable = make_table(false);
constexpr auto kWin32Table = make_table(true);

inline bool is(const CONF *conf, char c, unsigned short mask)
{
    // The unsigned cast and the bound keep the index inside the 128-entry table. Bytes from 128 up
    // belong to no class: they end a name but are copied into values unchanged.
    unsigned char u = (unsigned char)c;
    return u < 128 && (conf->meth_data[u] & mask) != 0;
}
inline bool is_eof(const CONF *conf, char c) { return is(conf, c, C_EOF); }
inline bool is_esc(const CONF *conf, char c) { return is(conf, c, C_ESC); }

bool is_name_char(const CONF *conf, char c, unsigned short mask)
{
    return is(conf, c, mask) || (conf->flag_dollarid && is(conf, c, C_DOLLAR));
}

char *eat_ws(const CONF *conf, char *p)
{
    while (is(conf, *p, C_WS) && !is_eof(conf, *p))
        p++;
    return p;
}

void trim_ws(const CONF *conf, char *start)
{
    char *p = start + strlen(start);
    // Bounded by start, so text that is all blanks becomes an empty string.
    while (p > start && is(conf, p[-1], C_WS))
        p--;
    *p = '\0';
}

// Name run: name characters, with an escape pair kept in the name.
char *eat_name(const CONF *conf, char *p, unsigned short mask)
{
    for (;;) {
        // The test on p[1] keeps a lone escape at the end of the text from moving p past the
        // terminator.
        if (is_esc(conf, *p) && !is_eof(conf, p[1])) {
            p += 2;
            continue;
        }
        if (!is_name_char(conf, *p, mask))
            return p;
        p++;
    }
}

// Returns the position after the closing quote, or the terminator when the quote is never closed.
// An escaped quote does not close the run.
char *scan_quote(const CONF *conf, char *p)
{
    char q = *p++;
    while (!is_eof(conf, *p) && *p != q) {
        if (is_esc(conf, *p)) {
            p++;
            if (is_eof(conf, *p))
                return p;
        }
        p++;
    }
    if (*p == q)
        p++;
    return p;
}

// Quote run in which a doubled quote stands for one literal quote, so "a""b" is scanned as a
// single run.
char *scan_dquote(const CONF *conf, char *p)
{
    char q = *p++;
    while (!is_eof(conf, *p)) {
        if (*p == q) {
            if (p[1] == q) {
                p += 2;
                continue;
            }
            break;
        }
        p++;
    }
    if (*p == q)
        p++;
    return p;
}

// Cuts the line in place at its comment. Quoted runs and escape pairs are stepped over, so in the
// default dialect a = "x#y" # note is cut at the second '#'.
void clear_comments(const CONF *conf, char *p)
{
    p = eat_ws(conf, p);
    if (is(conf, *p, C_FCOMMENT)) {
        *p = '\0';
        return;
    }
    for (;;) {
        if (is(conf, *p, C_COMMENT)) {
            *p = '\0';
            return;
        }
        if (is(conf, *p, C_DQUOTE)) {
            p = scan_dquote(conf, p);
            continue;
        }
        if (is(conf, *p, C_QUOTE)) {
            p = scan_quote(conf, p);
            continue;
        }
        if (is_esc(conf, *p)) {
            p++;
            if (is_eof(conf, *p))
                return;
            p++;
            continue;
        }
        if (is_eof(conf, *p))
            return;
        p++;
    }
}

// Copies a value, resolving quotes, escapes and variable references.
int str_copy(CONF *conf, const char *section, char **pto, char *from)
{
    BUF_MEM *buf = BUF_MEM_new();
    size_t to = 0;
    if (buf == nullptr)
        return 0;
    // Quotes and escapes only make the text shorter, so the source length plus the terminator is
    // enough until a reference is expanded.
    size_t len = strlen(from) + 1;
    if (!BUF_MEM_grow(buf, len)) {
        ERR_raise(ERR_LIB_CONF, ERR_R_BUF_LIB);
        goto err;
    }
    for (;;) {
        if (is(conf, *from, C_QUOTE)) {
            char q = *from++;
            while (!is_eof(conf, *from) && *from != q) {
                // Inside quotes an escape just protects the next character and '$' is not special:
                // quoted a\nb gives anb, while the unquoted form gives a newline between a and b.
                if (is_esc(conf, *from)) {
                    from++;
                    if (is_eof(conf, *from))
                        break;
                }
                buf->data[to++] = *from++;
            }
            if (*from == q)
                from++;
        } else if (is(conf, *from, C_DQUOTE)) {
            char q = *from++;
            while (!is_eof(conf, *from)) {
                if (*from == q) {
                    if (from[1] == q) {
                        // Skips the first quote of a doubled pair; the second is then copied as
                        // ordinary text.
                        from++;
                    } else {
                        break;
                    }
                }
                buf->data[to++] = *from++;
            }
            if (*from == q)
                from++;
        } else if (is_esc(conf, *from)) {
            from++;
            char v = *from++;
            // An escape with nothing after it is dropped and ends the value.
            if (is_eof(conf, v))
                break;
            if (v == 'r')
                v = '\r';
            else if (v == 'n')
                v = '\n';
            else if (v == 'b')
                v = '\b';
            else if (v == 't')
                v = '\t';
            buf->data[to++] = v;
        } else if (is_eof(conf, *from)) {
            break;
        } else if (*from == '$'
                   && (!conf->flag_dollarid || from[1] == '{' || from[1] == '(')) {
            // Start of a reference: $name, ${name} or $(name), each with an optional section::
            // before the name. With flag_dollarid on, a bare '$' is plain text and only the
            // bracketed forms get here.
            char *ref_start = from;
            char close = 0;
            from++;
            if (*from == '{')
                close = '}';
            else if (*from == '(')
                close = ')';
            if (close != 0)
                from++;
            char *s = from;
            char *e = s;
            while (is_name_char(conf, *e, C_ALNUM))
                e++;
            // np to ne is the name and sec to sece the section, if one is given. For
            // ${server::port} the section is "server" and the name "port"; for ${port} sec stays
            // null.
            char *np = s, *ne = e, *sec = nullptr, *sece = nullptr;
            if (e[0] == ':' && e[1] == ':') {
                sec = s;
                sece = e;
                np = e + 2;
                ne = np;
                while (is_name_char(conf, *ne, C_ALNUM))
                    ne++;
            }
            char *after = ne;
            if (close != 0) {
                if (*after != close) {
                    ERR_raise(ERR_LIB_CONF, CONF_R_NO_CLOSE_BRACE);
                    goto err;
                }
                after++;
            }
            // The lookup needs terminated strings, so terminators are written into the source
            // text. The saved characters go back right after it, because copying continues from
            // the same text.
            char rsave = *ne, ssave = 0;
            *ne = '\0';
            if (sec != nullptr) {
                ssave = *sece;
                *sece = '\0';
            }
            // Without an explicit section the name is sought in the section of the line being
            // parsed, and _CONF_get_string then falls back to "default".
            const char *p = _CONF_get_string(conf, sec != nullptr ? sec : section, np);
            *ne = rsave;
            if (sec != nullptr)
                *sece = ssave;
            // An undefined variable is an error, not an empty string, and makes the load fail.
            if (p == nullptr) {
                ERR_raise(ERR_LIB_CONF, CONF_R_VARIABLE_HAS_NO_VALUE);
                goto err;
            }
            // buf->length always covers the output so far, the unread source and the terminator,
            // so the reference is swapped for its value. For a$b with b=xyz that is 3 + 4 - 2 = 5
            // bytes, which holds axyz and its terminator.
            size_t newsize = strlen(p) + buf->length - (size_t)(after - ref_start);
            if (newsize > kMaxExpansion) {
                ERR_raise(ERR_LIB_CONF, CONF_R_VARIABLE_EXPANSION_TOO_LONG);
                goto err;
            }
            if (!BUF_MEM_grow_clean(buf, newsize)) {
                ERR_raise(ERR_LIB_CONF, ERR_R_BUF_LIB);
                goto err;
            }
            size_t plen = strlen(p);
            memcpy(buf->data + to, p, plen);
            to += plen;
            // Continues after the reference without scanning the inserted text again, so a '$'
            // inside the value stays literal.
            from = after;
        } else {
            buf->data[to++] = *from++;
        }
    }
    buf->data[to] = '\0';
    // The old string is freed only on success; on failure *pto is untouched. It must therefore be
    // null or heap memory on entry.
    TSRN_free(*pto);
    *pto = buf->data;
    // Frees only the BUF_MEM header, since its data now belongs to the caller.
    TSRN_free(buf);
    return 1;
err:
    BUF_MEM_free(buf);
    return 0;
}

int parsebool(const char *pval, int *flag)
{
    if (TESSARN_ascii_casecmp(pval, "on") == 0 || TESSARN_ascii_casecmp(pval, "true") == 0) {
        *flag = 1;
    } else if (TESSARN_ascii_casecmp(pval, "off") == 0 || TESSARN_ascii_casecmp(pval, "false") == 0) {
        *flag = 0;
    } else {
        ERR_raise(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA);
        return 0;
    }
    return 1;
}

bool is_directive(const CONF *conf, const char *start, const char *end, const char *word)
{
    size_t n = strlen(word);
    if ((size_t)(end - start) < n || strncmp(start, word, n) != 0)
        return false;
    return (size_t)(end - start) > n || is(conf, *end, C_WS) || *end == '=';
}

// Opens the next .conf or .cnf file of the directory, ignoring case in the suffix. Files that
// cannot be opened are skipped. At the end it closes the listing and nulls *dirctx, which is how
// callers know the directory is done.
BIO *get_next_file(const char *path, TESSARN_DIR_CTX **dirctx)
{
    const char *name;
    while ((name = TESSARN_DIR_read(dirctx, path)) != nullptr) {
        size_t n = strlen(name);
        // The strict comparisons require at least one character before the suffix, so a file named
        // just .conf is ignored.
        if ((n > 5 && TESSARN_ascii_casecmp(name + n - 5, ".conf") == 0)
            || (n > 4 && TESSARN_ascii_casecmp(name + n - 4, ".cnf") == 0)) {
            // The 2 extra bytes are for the slash and the terminator.
            size_t plen = strlen(path) + n + 2;
            char *full = static_cast<char *>(TSRN_malloc(plen));
            if (full == nullptr)
                break;
            strcpy(full, path);
            strcat(full, "/");
            strcat(full, name);
            BIO *bio = BIO_new_file(full, "r");
            TSRN_free(full);
            if (bio != nullptr)
                return bio;
        }
    }
    TESSARN_DIR_end(dirctx);
    *dirctx = nullptr;
    return nullptr;
}

BIO *process_include(char *include, TESSARN_DIR_CTX **dirctx, char **dirpath)
{
    int is_dir = tsrn_path_is_directory(include);
    if (is_dir < 0) {
        ERR_raise_data(ERR_LIB_SYS, errno, "calling stat(%s)", include);
        return nullptr;
    }
    if (is_dir) {
        // Only one directory listing can be open at a time, so a directory named by a file that is
        // itself being read from a directory is refused.
        if (*dirctx != nullptr) {
            ERR_raise_data(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE, "%s", include);
            return nullptr;
        }
        BIO *next = get_next_file(include, dirctx);
        // Setting *dirpath tells add_include to keep the string, because later get_next_file calls
        // need the directory name.
        if (next != nullptr)
            *dirpath = include;
        return next;
    }
    return BIO_new_file(include, "r");
}

// Everything one load owns while parsing; def_load_bio releases it on success and failure alike,
// so the helpers can return early without cleaning up.
struct ParseState {
    BUF_MEM *buff = nullptr;
    char *section = nullptr;
    // Suspended BIOs, innermost on top. The bottom one is the BIO passed in by the caller.
    TESSARN_STACK *biosk = nullptr;
    TESSARN_DIR_CTX *dirctx = nullptr;
    char *dirpath = nullptr;
    // Value being built. It is set to null once the table has taken it over, so cleanup frees only
    // an unfinished one.
    CONF_VALUE *v = nullptr;
    BIO *in = nullptr;
    // Counts physical lines over the whole load, including those of included files.
    long eline = 0;
};

// Resolves the path, opens it and makes it the current input, with the old input pushed on the
// stack. Reading therefore moves to the included file at the next line and returns here when it
// ends.
int add_include(CONF *conf, ParseState &s, char *text)
{
    char *include = nullptr;
    if (!str_copy(conf, s.section, &include, text))
        return 0;
    const char *dir = tsrn_env_lookup("TESSARN_CONF_INCLUDE");
    if (dir == nullptr)
        dir = conf->includedir;
    bool absolute = include[0] == '/' || include[0] == '\\'
                    || (include[0] != '\0' && include[1] == ':');
    if (dir != nullptr && !absolute) {
        size_t dl = strlen(dir);
        bool sep = dl > 0 && (dir[dl - 1] == '/' || dir[dl - 1] == '\\');
        size_t n = dl + 1 + strlen(include) + 1;
        char *full = static_cast<char *>(TSRN_malloc(n));
        if (full == nullptr) {
            TSRN_free(include);
            return 0;
        }
        strcpy(full, dir);
        if (!sep)
            strcat(full, "/");
        strcat(full, include);
        TSRN_free(include);
        include = full;
        absolute = true;
    }
    if (conf->flag_abspath && !absolute) {
        ERR_raise(ERR_LIB_CONF, CONF_R_RELATIVE_PATH);
        TSRN_free(include);
        return 0;
    }
    // With 16 inputs already suspended, one more include makes the load fail.
    if (s.biosk != nullptr && TESSARN_sk_num(s.biosk) >= kMaxIncludeDepth) {
        ERR_raise_data(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE,
                       "include depth exceeded at %s", include);
        TSRN_free(include);
        return 0;
    }
    char *dirpath = nullptr;
    BIO *next = process_include(include, &s.dirctx, &dirpath);
    if (dirpath != nullptr) {
        TSRN_free(s.dirpath);
        s.dirpath = include;
    } else {
        TSRN_free(include);
    }
    // An include that yields no input does not stop the load; parsing goes on with the next line
    // of the current file.
    if (next == nullptr)
        return 1;
    if (s.biosk == nullptr && (s.biosk = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
        BIO_free(next);
        return 0;
    }
    if (!TESSARN_sk_push(s.biosk, s.in)) {
        ERR_raise(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
        BIO_free(next);
        return 0;
    }
    s.in = next;
    return 1;
}

// Handles name:value, with an optional '=' in front. An unknown name is accepted and ignored, but
// a missing colon, name or value is an error.
int pragma(CONF *conf, char *p)
{
    if (*p == '=')
        p = eat_ws(conf, p + 1);
    trim_ws(conf, p);
    char *colon = strchr(p, ':');
    if (colon == nullptr || colon == p || colon[1] == '\0') {
        ERR_raise(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA);
        return 0;
    }
    *colon = '\0';
    // Blanks around the colon are dropped too, so abspath : on is read as abspath and on.
    trim_ws(conf, p);
    char *val = eat_ws(conf, colon + 1);
    if (strcmp(p, "dollarid") == 0)
        return parsebool(val, &conf->flag_dollarid);
    if (strcmp(p, "abspath") == 0)
        return parsebool(val, &conf->flag_abspath);
    if (strcmp(p, "includedir") == 0) {
        char *d = TSRN_strdup(val);
        // The copy is made before the old directory is freed, so a failed allocation leaves the
        // old setting in place.
        if (d == nullptr)
            return 0;
        TSRN_free(conf->includedir);
        conf->includedir = d;
    }
    return 1;
}

// One logical line.
int handle_line(CONF *conf, ParseState &s, char *buf)
{
    clear_comments(conf, buf);
    char *p = eat_ws(conf, buf);
    if (is_eof(conf, *p))
        return 1;
    if (*p == '[') {
        p = eat_ws(conf, p + 1);
        // end follows the last word found, so blanks inside a section name are kept and those
        // before ']' are not: [ my sect ] gives "my sect".
        char *start = p, *end = p;
        for (;;) {
            char *e = eat_name(conf, p, C_ALNUM_PUNCT);
            if (e == p && *p != ']') {
                ERR_raise(ERR_LIB_CONF, CONF_R_MISSING_CLOSE_SQUARE_BRACKET);
                return 0;
            }
            if (e != p)
                end = e;
            p = eat_ws(conf, e);
            if (*p == ']')
                break;
            if (is_eof(conf, *p)) {
                ERR_raise(ERR_LIB_CONF, CONF_R_MISSING_CLOSE_SQUARE_BRACKET);
                return 0;
            }
        }
        *end = '\0';
        // Replaces the current section name. The null section means that a variable in the header
        // is looked up in "default" only.
        if (!str_copy(conf, nullptr, &s.section, start))
            return 0;
        // A header that repeats an earlier section reopens it, and its values are added to the
        // existing ones.
        if (_CONF_get_section(conf, s.section) == nullptr
            && _CONF_new_section(conf, s.section) == nullptr) {
            ERR_raise(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
            return 0;
        }
        return 1;
    }
    char *start = p;
    char *end = eat_name(conf, p, C_ALNUM_PUNCT);
    char *psection = s.section;
    // section::name sets a value in another section for this line only: server::port = 80 stores
    // port in "server", while s.section stays as it was.
    if (end[0] == ':' && end[1] == ':') {
        *end = '\0';
        psection = start;
        start = end + 2;
        end = eat_name(conf, start, C_ALNUM_PUNCT);
    }
    p = eat_ws(conf, end);
    if (is_directive(conf, start, end, ".pragma"))
        return pragma(conf, p);
    if (is_directive(conf, start, end, ".include")) {
        if (*p == '=')
            p = eat_ws(conf, p + 1);
        trim_ws(conf, p);
        return add_include(conf, s, p);
    }
    if (*p != '=') {
        ERR_raise_data(ERR_LIB_CONF, CONF_R_MISSING_EQUAL_SIGN, "HERE-->%s", p);
        return 0;
    }
    *end = '\0';
    // In a=b the terminator just written has replaced the '=' itself, so scanning has to resume
    // one character past p.
    p = eat_ws(conf, p + 1);
    trim_ws(conf, p);
    // Zeroed memory matters here: str_copy frees the old value pointer, and cleanup frees both
    // fields even if only one was set.
    s.v = static_cast<CONF_VALUE *>(TSRN_zalloc(sizeof(CONF_VALUE)));
    if (s.v == nullptr || (s.v->name = TSRN_strdup(start)) == nullptr)
        return 0;
    if (!str_copy(conf, psection, &s.v->value, p))
        return 0;
    CONF_VALUE *sv = _CONF_get_section(conf, psection);
    if (sv == nullptr && (sv = _CONF_new_section(conf, psection)) == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
        return 0;
    }
    if (!_CONF_add_string(conf, sv, s.v)) {
        ERR_raise(ERR_LIB_CONF, ERR_R_CONF_LIB);
        return 0;
    }
    // The table owns the value now; keeping the pointer would have the cleanup free it a second
    // time.
    s.v = nullptr;
    return 1;
}

int def_load_bio(CONF *conf, BIO *in, long *line)
{
    ParseState s;
    s.in = in;
    // Remembers whether the table existed before this call, which decides what a failure may
    // discard.
    TESSARN_LHASH *h = conf->data;
    bool first = true;
    size_t bufnum = 0;
    bool again = false;
    int ok = 0;

    if ((s.buff = BUF_MEM_new()) == nullptr) {
        ERR_raise(ERR_LIB_CONF, ERR_R_BUF_LIB);
        goto err;
    }
    if ((s.section = TSRN_strdup("default")) == nullptr)
        goto err;
    if (!_CONF_new_data(conf)) {
        ERR_raise(ERR_LIB_CONF, ERR_R_CONF_LIB);
        goto err;
    }
    // _CONF_new_section refuses an existing name, so loading into a CONF that already has a
    // "default" section fails here.
    if (_CONF_new_section(conf, s.section) == nullptr) {
        ERR_raise(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
        goto err;
    }
    for (;;) {
        // The next piece is read behind the bufnum bytes already collected, and the buffer can
        // move when it grows, so p is recomputed each time round.
        if (!BUF_MEM_grow(s.buff, bufnum + 512)) {
            ERR_raise(ERR_LIB_CONF, ERR_R_BUF_LIB);
            goto err;
        }
        char *p = s.buff->data + bufnum;
        *p = '\0';
        int n = BIO_gets(s.in, p, 511);
        if (n < 0)
            goto err;
        p[511] = '\0';
        size_t i = strlen(p);
        // Drops a UTF-8 byte order mark, tested only on the first read of the load. The i - 2
        // bytes moved are the rest of the text plus its terminator.
        if (first && i >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            memmove(p, p + 3, i - 2);
            i -= 3;
        }
        first = false;
        // Nothing read and no line pending means this input has ended: try the next file of an
        // open directory, then the suspended input, else finish. With a line pending, the empty
        // read instead completes that line below.
        if (i == 0 && !again) {
            if (s.dirctx != nullptr) {
                BIO *next = get_next_file(s.dirpath, &s.dirctx);
                if (next != nullptr) {
                    BIO_free(s.in);
                    s.in = next;
                    continue;
                }
            }
            if (s.biosk != nullptr && TESSARN_sk_num(s.biosk) > 0) {
                BIO_free(s.in);
                s.in = static_cast<BIO *>(TESSARN_sk_pop(s.biosk));
                continue;
            }
            break;
        }
        again = false;
        size_t j = i;
        while (j > 0 && (p[j - 1] == '\r' || p[j - 1] == '\n'))
            j--;
        // No line end was seen, so the line is longer than one read or is the last one without a
        // newline. Keep the piece and read on.
        if (i > 0 && j == i) {
            again = true;
            bufnum += i;
            continue;
        }
        p[j] = '\0';
        s.eline++;
        bufnum += j;
        char *buf = s.buff->data;
        if (bufnum > 0 && is_esc(conf, buf[bufnum - 1])
            && (bufnum < 2 || !is_esc(conf, buf[bufnum - 2]))) {
            bufnum--;
            buf[bufnum] = '\0';
            again = true;
            continue;
        }
        bufnum = 0;
        if (!handle_line(conf, s, buf))
            goto err;
    }
    ok = 1;
err:
    BUF_MEM_free(s.buff);
    TSRN_free(s.section);
    // Closes the inputs opened by includes and works back to the caller's BIO, which is left open
    // for the caller to free.
    while (s.biosk != nullptr && TESSARN_sk_num(s.biosk) > 0) {
        BIO_free(s.in);
        s.in = static_cast<BIO *>(TESSARN_sk_pop(s.biosk));
    }
    TESSARN_sk_free(s.biosk);
    if (s.in != in)
        BIO_free(s.in);
    if (s.dirctx != nullptr)
        TESSARN_DIR_end(&s.dirctx);
    TSRN_free(s.dirpath);
    if (s.v != nullptr) {
        TSRN_free(s.v->name);
        TSRN_free(s.v->value);
        TSRN_free(s.v);
    }
    if (ok)
        return 1;
    if (line != nullptr)
        *line = s.eline;
    char num[32];
    snprintf(num, sizeof(num), "%ld", s.eline);
    ERR_add_error_data(2, "line ", num);
    // A table created by this call is discarded on failure. One that existed before is kept, along
    // with the values added so far.
    if (h != conf->data) {
        _CONF_free_data(conf);
        conf->data = nullptr;
    }
    return 0;
}

int def_load(CONF *conf, const char *name, long *line)
{
    BIO *in = BIO_new_file(name, "rb");
    // When the file cannot be opened, *line is not written, since no line was reached.
    if (in == nullptr) {
        if (ERR_GET_REASON(ERR_peek_last_error()) == BIO_R_NO_SUCH_FILE)
            ERR_raise(ERR_LIB_CONF, CONF_R_NO_SUCH_FILE);
        else
            ERR_raise(ERR_LIB_CONF, ERR_R_SYS_LIB);
        return 0;
    }
    int ret = def_load_bio(conf, in, line);
    BIO_free(in);
    return ret;
}

int def_init(CONF *conf, CONF_METHOD *meth, const unsigned short *table)
{
    if (conf == nullptr)
        return 0;
    // Clears every field without freeing anything, so it is meant for fresh memory such as the
    // block from def_create.
    memset(conf, 0, sizeof(*conf));
    conf->meth = meth;
    conf->meth_data = table;
    return 1;
}

// Declared early because the method tables below point at these functions, and the functions point
// back at the tables.
int def_init_default(CONF *conf);
int def_init_win32(CONF *conf);

CONF *def_create(CONF_METHOD *meth)
{
    auto *c = static_cast<CONF *>(TSRN_malloc(sizeof(CONF)));
    if (c != nullptr && !meth->init(c)) {
        TSRN_free(c);
        c = nullptr;
    }
    return c;
}

// Empties the CONF but keeps the struct, its method and its character table.
int def_destroy_data(CONF *conf)
{
    if (conf == nullptr)
        return 0;
    _CONF_free_data(conf);
    return 1;
}

int def_destroy(CONF *conf)
{
    // def_destroy_data returns 0 only for a null conf, so this also serves as the null check.
    if (def_destroy_data(conf)) {
        TSRN_free(conf);
        return 1;
    }
    return 0;
}

void dump_value(void *item, void *arg)
{
    auto *a = static_cast<const CONF_VALUE *>(item);
    BIO *out = static_cast<BIO *>(arg);
    // A null name marks a section entry, printed as [[section]]. Entries come out in hash table
    // order, not in file order.
    if (a->name != nullptr)
        BIO_printf(out, "[%s] %s=%s\n", a->section, a->name, a->value);
    else
        BIO_printf(out, "[[%s]]\n", a->section);
}

int def_dump(const CONF *conf, BIO *out)
{
    if (conf->data != nullptr)
        TESSARN_LH_doall_arg_stored(conf->data, dump_value, out);
    return 1;
}

int def_is_number(const CONF *conf, char c) { return is(conf, c, C_NUMBER); }
// Gives a digit value only for characters def_is_number accepts, such as 7 for '7'; nothing is
// checked here.
int def_to_int(const CONF *, char c) { return c - '0'; }

CONF_METHOD default_method = {"Tessarn default", def_create,   def_init_default,
                              def_destroy,       def_destroy_data, def_load_bio,
                              def_dump,          def_is_number, def_to_int,
                              def_load};
CONF_METHOD win32_method = {"WIN32",      def_create,    def_init_win32,   def_destroy,
                            def_destroy_data, def_load_bio, def_dump, def_is_number,
                            def_to_int,   def_load};

int def_init_default(CONF *conf) { return def_init(conf, &default_method, kDefaultTable.data()); }
int def_init_win32(CONF *conf) { return def_init(conf, &win32_method, kWin32Table.data()); }

}  // namespace

extern "C" {

CONF_METHOD *NCONF_default(void) { return &default_method; }
CONF_METHOD *NCONF_WIN32(void) { return &win32_method; }

}  // extern "C"
