// Checks and failure reports. A check returns 1 when its expectation holds,
// else writes a report to the error stream and returns 0.
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>

#include "tessarn/err.h"
#include "testutil.h"

namespace {

// Compares values and describes each mismatch on the error stream. Scalar and pointer checks pass
// the source texts, the operator and a line with the values to test_report_failure, while memory
// and string checks write the same header themselves and follow it with a diff, row by row. The
// output lock is held over a whole report and may be taken again inside it, so the pieces stay
// together. The format arguments are used up by the single print in vreport_message, so its
// callers do no more with them than va_end.
void vreport_message(const char *fmt, va_list ap)
{
    if (fmt != nullptr) {
        test_vprint_err(fmt, ap);
        test_print_err("\n");
    }
}

// Under the output lock: what first() writes, the message line when a
// format is given, a flush of the error stream.
template <typename F> void vreport_locked(F first, const char *fmt, va_list ap)
{
    // The prints below take the lock again at a greater depth, so it is not released between them.
    test_output_lock();
    first();
    vreport_message(fmt, ap);
    test_flush_err();
    test_output_unlock();
}

// "ERROR"/"INFO"/"SKIP" reports; with empty_line the lock is held once more
// so that the empty line after the report stays with it.
void vreport_named(const char *name, bool empty_line, const char *fmt, va_list ap)
{
    if (empty_line)
        test_output_lock();
    vreport_locked(
        [name] {
            test_print_err("%s: ", name);
            test_print_err("\n");
        },
        fmt, ap);
    if (empty_line) {
        test_print_err("\n");
        test_output_unlock();
    }
}

// ---- Memory diff ----

constexpr size_t kMemRow = 32;

// Stands in for a row when a side has no bytes: NULL for a null pointer, "empty" for a real
// pointer with length 0. For a block that has bytes it prints nothing.
void mem_block_line(char mark, const void *p, size_t n)
{
    if (p == nullptr)
        test_print_err("%4s %c%s\n", "", mark, "NULL");
    else if (n == 0)
        test_print_err("%04x %c%s\n", 0, mark, "empty");
}

// Two hex digits per byte, with a space after every eighth byte except at the end of the row: the
// ten bytes 00 to 09 give "0001020304050607 0809". memory_diff spaces its marks by the same rule,
// so the two must change together.
std::string hex_row(const unsigned char *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
        if ((i + 1) % 8 == 0 && i + 1 != n)
            s += ' ';
    }
    return s;
}

void memory_diff(const char *left, const char *right, const void *a, size_t an, const void *b,
                 size_t bn)
{
    // A null block counts as empty whatever length came with it, so the row loop does not read
    // through it.
    if (a == nullptr)
        an = 0;
    if (b == nullptr)
        bn = 0;
    if (an == 0 && bn == 0) {
        // Two nulls or two empty blocks give one unmarked line; a null against an empty block is a
        // difference and shows both sides.
        if ((a == nullptr) == (b == nullptr)) {
            mem_block_line(' ', a, 0);
        } else {
            test_print_err("--- %s\n", left);
            test_print_err("+++ %s\n", right);
            mem_block_line('-', a, 0);
            mem_block_line('+', b, 0);
        }
        test_flush_err();
        return;
    }
    // The name lines appear only when the contents differ, so a failed check_mem_ne on equal
    // blocks prints just the rows. memcmp is reached only with equal lengths, which are above zero
    // here, so neither pointer is null.
    if (an != bn || (a != b && memcmp(a, b, an) != 0)) {
        test_print_err("--- %s\n", left);
        test_print_err("+++ %s\n", right);
    }
    auto *pa = static_cast<const unsigned char *>(a);
    auto *pb = static_cast<const unsigned char *>(b);
    // Each pass takes up to 32 bytes from either side until both run out. For 40 bytes against 32
    // that match their start, the first pass prints one shared row at 0000 and the second a
    // "0020:-" row with the last 8 bytes and no "+" row.
    for (size_t off = 0; an > 0 || bn > 0; off += kMemRow) {
        size_t la = an < kMemRow ? an : kMemRow;
        size_t lb = bn < kMemRow ? bn : kMemRow;
        std::string ta = hex_row(pa, la), tb = hex_row(pb, lb), marks;
        bool differ = false;
        if (la > 0 && lb > 0) {
            size_t common = la < lb ? la : lb;
            for (size_t i = 0; i < common; i++) {
                bool d = pa[i] != pb[i];
                differ |= d;
                // Two characters per byte, so that the marks lie under its two hex digits.
                marks += d ? "^^" : "  ";
                if ((i + 1) % 8 == 0 && i + 1 != common)
                    marks += ' ';
            }
        }
        if (la == lb && !differ) {
            test_print_err("%04x: %s\n", static_cast<unsigned>(off), ta.c_str());
        } else {
            // Only the first row can stand for a wholly empty side; later on, a length of 0 means
            // that this side has run out, and nothing is printed for it.
            if (off == 0 && (a == nullptr || an == 0) && la == 0)
                mem_block_line('-', a, 0);
            else if (la > 0)
                test_print_err("%04x:-%s\n", static_cast<unsigned>(off), ta.c_str());
            if (off == 0 && (b == nullptr || bn == 0) && lb == 0)
                mem_block_line('+', b, 0);
            else if (lb > 0)
                test_print_err("%04x:+%s\n", static_cast<unsigned>(off), tb.c_str());
            // Six columns of padding match the offset, colon and sign of the rows above. Rows that
            // differ only in length get no marks line.
            if (differ)
                test_print_err("%4s  %s\n", "", marks.c_str());
        }
        pa = la > 0 ? pa + la : pa;
        pb = lb > 0 ? pb + lb : pb;
        an -= la;
        bn -= lb;
    }
    test_flush_err();
}

// ---- String diff ----

void str_block_line(char mark, const char *s)
{
    if (s == nullptr)
        test_print_err("%4s %c NULL\n", "", mark);
    else
        test_print_err("%4u:%c ''\n", 0u, mark);
}

// Turns each byte that does not print into a dot, so a tab and a newline look the same in the
// rows; the marks are made from the raw bytes and still show the difference. isprint is undefined
// for negative values other than EOF, hence the cast to unsigned char.
std::string printable(const char *p, size_t n)
{
    std::string s(p, n);
    for (char &c : s)
        if (!isprint(static_cast<unsigned char>(c)))
            c = '.';
    return s;
}

void string_diff(const char *left, const char *right, const char *a, const char *b)
{
    // Null and the empty string both get length 0 here and are told apart later by the pointer
    // alone.
    size_t an = a != nullptr ? strlen(a) : 0;
    size_t bn = b != nullptr ? strlen(b) : 0;
    // The rows are as wide as fits 68 columns after the stream's own indent.
    const size_t width = static_cast<size_t>((68 - 0) / 16 * 16);
    if (an == 0 && bn == 0) {
        if ((a == nullptr) == (b == nullptr)) {
            str_block_line(' ', a);
        } else {
            test_print_err("--- %s\n", left);
            test_print_err("+++ %s\n", right);
            str_block_line('-', a);
            str_block_line('+', b);
        }
        test_flush_err();
        return;
    }
    if (an != bn || strncmp(a != nullptr ? a : "", b != nullptr ? b : "", an) != 0) {
        test_print_err("--- %s\n", left);
        test_print_err("+++ %s\n", right);
    }
    const char *pa = a, *pb = b;
    // Rows hold 64 characters: 68 / 16 is 4 in whole numbers, times 16. A string of 70 against its
    // own first 64 prints one shared row at 0 and then a "-" row at 64 with the last 6.
    for (size_t off = 0; an > 0 || bn > 0; off += width) {
        size_t la = an < width ? an : width;
        size_t lb = bn < width ? bn : width;
        std::string marks;
        bool differ = false;
        if (la > 0 && lb > 0) {
            size_t common = la < lb ? la : lb;
            for (size_t i = 0; i < common; i++) {
                bool d = pa[i] != pb[i];
                differ |= d;
                marks += d ? '^' : ' ';
            }
        }
        if (la == lb && !differ) {
            test_print_err("%4u:  '%s'\n", static_cast<unsigned>(off),
                           printable(pa, la).c_str());
        } else {
            if (off == 0 && an == 0)
                str_block_line('-', a);
            else if (la > 0)
                test_print_err("%4u:- '%s'\n", static_cast<unsigned>(off),
                               printable(pa, la).c_str());
            if (off == 0 && bn == 0)
                str_block_line('+', b);
            else if (lb > 0)
                test_print_err("%4u:+ '%s'\n", static_cast<unsigned>(off),
                               printable(pb, lb).c_str());
            // Eight columns of padding reach the first character after the opening quote of the
            // rows.
            if (differ)
                test_print_err("%4s    %s\n", "", marks.c_str());
        }
        if (la > 0)
            pa += la;
        if (lb > 0)
            pb += lb;
        an -= la;
        bn -= lb;
    }
    test_flush_err();
}

}  // namespace

// ---- Reports ----

void test_failure_header(const char *prefix, const char *file, int line, const char *type,
                         const char *left, const char *right, const char *op)
{
    // With type "int", texts "x" and "3" and op "==", the line reads: ERROR: (int) 'x == 3' failed
    // @ a.cc:12. A null type or file drops its part, and op without both texts is printed alone in
    // quotes. Nothing is locked here, so a caller that wants the line whole has to hold the output
    // lock.
    test_print_err("%s: ", prefix != nullptr ? prefix : "ERROR");
    if (type != nullptr)
        test_print_err("(%s) ", type);
    if (op != nullptr) {
        if (left != nullptr && right != nullptr)
            test_print_err("'%s %s %s' failed", left, op, right);
        else
            test_print_err("'%s'", op);
    }
    if (file != nullptr)
        test_print_err(" @ %s:%d", file, line);
    test_print_err("\n");
}

void test_report_failure(const char *prefix, const char *file, int line, const char *type,
                         const char *left, const char *right, const char *op, const char *fmt,
                         ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The header is written from a lambda so that it falls under the same hold of the lock as the
    // message. A null fmt leaves the message line out.
    vreport_locked([&] { test_failure_header(prefix, file, line, type, left, right, op); }, fmt,
                   ap);
    va_end(ap);
}

void test_report_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport_named("ERROR", true, fmt, ap);
    va_end(ap);
}

void test_report_info(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Unlike an error or a skip, an info report has no empty line after it.
    vreport_named("INFO", false, fmt, ap);
    va_end(ap);
}

int test_report_skip(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport_named("SKIP", true, fmt, ap);
    va_end(ap);
    // Returning the verdict lets a test report the skip and leave in one statement.
    return TEST_SKIP_VERDICT;
}

void test_report_note(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Flushing the output stream first puts earlier output ahead of the note when both streams end
    // up in the same place.
    vreport_locked([] { test_flush_out(); }, fmt, ap);
    va_end(ap);
}

int test_print_error_line(const char *str, size_t, void *)
{
    // The text goes through "%s", so a percent sign in an error string is not taken as a format.
    return test_print_err("%s", str);
}

void test_report_library_errors(void)
{
    // The callback prints one line at a time, so the lock is held over the whole queue to keep the
    // lines together. The queue is cleared afterwards, so a later report does not repeat them.
    test_output_lock();
    ERR_print_errors_cb(test_print_error_line, nullptr);
    test_output_unlock();
    ERR_clear_error();
}

// ---- Checks ----

int check_true(const char *file, int line, const char *s, int b)
{
    if (b)
        return 1;
    // The header shows a comparison with "true", although any non-zero value passes, not just 1.
    test_report_failure(nullptr, file, line, "bool", s, "true", "==", "false");
    return 0;
}

int check_false(const char *file, int line, const char *s, int b)
{
    if (!b)
        return 1;
    test_report_failure(nullptr, file, line, "bool", s, "false", "==", "true");
    return 0;
}

// Makes one check function. The operands are evaluated once, as arguments of the call, and #op
// puts the operator into the header: check_int_lt with 5 and 3 fails with the line "[5] compared
// to [3]". fmt must be a string literal that suits type, because it is joined to the literals
// around it and used for both values.
#define TESTUTIL_CHECK(name, type, tname, fmt, opname, op)                                   \
    int check_##name##_##opname(const char *file, int line, const char *s1, const char *s2, \
                                type a, type b)                                              \
    {                                                                                        \
        if (a op b)                                                                          \
            return 1;                                                                        \
        test_report_failure(nullptr, file, line, tname, s1, s2, #op,                         \
                            "[" fmt "] compared to [" fmt "]", a, b);                        \
        return 0;                                                                            \
    }
// The name is pasted into the function names, so size_t gives check_size_t_eq, check_size_t_ne and
// so on.
#define TESTUTIL_CHECKS(name, type, tname, fmt)              \
    TESTUTIL_CHECK(name, type, tname, fmt, eq, ==)           \
    TESTUTIL_CHECK(name, type, tname, fmt, ne, !=)           \
    TESTUTIL_CHECK(name, type, tname, fmt, lt, <)            \
    TESTUTIL_CHECK(name, type, tname, fmt, le, <=)           \
    TESTUTIL_CHECK(name, type, tname, fmt, gt, >)            \
    TESTUTIL_CHECK(name, type, tname, fmt, ge, >=)
TESTUTIL_CHECKS(int, int, "int", "%d")
TESTUTIL_CHECKS(long, long, "long", "%ld")
TESTUTIL_CHECKS(int64, int64_t, "int64_t", "%" PRId64)
TESTUTIL_CHECKS(uint, unsigned int, "unsigned int", "%u")
TESTUTIL_CHECKS(ulong, unsigned long, "unsigned long", "%lu")
TESTUTIL_CHECKS(size_t, size_t, "size_t", "%zu")
TESTUTIL_CHECKS(uint64, uint64_t, "uint64_t", "%" PRIu64)

#define TESTUTIL_UCHAR_CHECK(opname, op)                                                    \
    int check_uchar_##opname(const char *file, int line, const char *s1, const char *s2,  \
                             unsigned char a, unsigned char b)                             \
    {                                                                                       \
        if (a op b)                                                                         \
            return 1;                                                                       \
        test_report_failure(nullptr, file, line, "unsigned char", s1, s2, #op,              \
                            "[%u] compared to [%u]", a & 0xffu, b & 0xffu);                 \
        return 0;                                                                           \
    }
TESTUTIL_UCHAR_CHECK(eq, ==)
TESTUTIL_UCHAR_CHECK(ne, !=)
TESTUTIL_UCHAR_CHECK(lt, <)
TESTUTIL_UCHAR_CHECK(le, <=)
TESTUTIL_UCHAR_CHECK(gt, >)
TESTUTIL_UCHAR_CHECK(ge, >=)

int check_ptr_nonnull(const char *file, int line, const char *s, const void *p)
{
    if (p != nullptr)
        return 1;
    test_report_failure(nullptr, file, line, "ptr", s, "NULL", "!=", "%p", p);
    return 0;
}

int check_ptr_null(const char *file, int line, const char *s, const void *p)
{
    if (p == nullptr)
        return 1;
    test_report_failure(nullptr, file, line, "ptr", s, "NULL", "==", "%p", p);
    return 0;
}

int check_ptr_eq(const char *file, int line, const char *s1, const char *s2, const void *p1,
                 const void *p2)
{
    if (p1 == p2)
        return 1;
    test_report_failure(nullptr, file, line, "void *", s1, s2, "==", "[%p] compared to [%p]",
                        p1, p2);
    return 0;
}

namespace {

void report_memory(const char *file, int line, const char *s1, const char *s2, const char *op,
                   const void *a, size_t an, const void *b, size_t bn)
{
    // Header, diff and closing empty line are separate prints, so the lock is held across them.
    test_output_lock();
    test_failure_header(nullptr, file, line, "memory", s1, s2, op);
    memory_diff(s1, s2, a, an, b, bn);
    test_print_err("\n");
    test_output_unlock();
}

bool mem_equal(const void *a, size_t an, const void *b, size_t bn)
{
    // A null block equals only another null block, whatever the lengths: null against a real
    // pointer of length 0 is unequal. Two real pointers of length 0 are equal without a call to
    // memcmp.
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    return an == bn && (an == 0 || memcmp(a, b, an) == 0);
}

}  // namespace

int check_mem_eq(const char *file, int line, const char *s1, const char *s2, const void *a,
                 size_t an, const void *b, size_t bn)
{
    if (mem_equal(a, an, b, bn))
        return 1;
    report_memory(file, line, s1, s2, "==", a, an, b, bn);
    return 0;
}

int check_mem_ne(const char *file, int line, const char *s1, const char *s2, const void *a,
                 size_t an, const void *b, size_t bn)
{
    // Two null blocks count as equal and therefore fail this check.
    if (!mem_equal(a, an, b, bn))
        return 1;
    report_memory(file, line, s1, s2, "!=", a, an, b, bn);
    return 0;
}

int check_str_eq(const char *file, int line, const char *s1, const char *s2, const char *a,
                 const char *b)
{
    // The conditional binds more loosely than ||, so a null on either side selects the pointer
    // comparison: two nulls are equal, a null and an empty string are not. strcmp sees only
    // non-null strings.
    if (a == nullptr || b == nullptr ? a == b : strcmp(a, b) == 0)
        return 1;
    test_output_lock();
    test_failure_header(nullptr, file, line, "string", s1, s2, "==");
    string_diff(s1, s2, a, b);
    test_print_err("\n");
    test_output_unlock();
    return 0;
}
