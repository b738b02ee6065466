// ASCII character classes, independent of the C locale.
#include <stdint.h>

#include <array>

#include "internal/ctype.h"

namespace {

// Works out the class bits of each ASCII code at compile time and stores them in a table of 128
// entries, so that a query is one range check and one lookup. One character may carry several
// bits, and a mask may name several classes, in which case one match is enough. The case
// conversions use plain range tests and leave other values as they are.
constexpr uint16_t classify(int c)
{
    uint16_t m = 0;
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if (lower)
        m |= TSRN_CTYPE_LOWER;
    if (upper)
        m |= TSRN_CTYPE_UPPER;
    if (digit)
        m |= TSRN_CTYPE_DIGIT;
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        m |= TSRN_CTYPE_SPACE;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
        m |= TSRN_CTYPE_XDIGIT;
    if (c == ' ' || c == '\t')
        m |= TSRN_CTYPE_BLANK;
    if (c < 32 || c == 127)
        m |= TSRN_CTYPE_CNTRL;
    if (c >= 33 && c <= 126)
        m |= TSRN_CTYPE_GRAPH;
    if (c >= 32 && c <= 126)
        m |= TSRN_CTYPE_PRINT;
    if (c >= 33 && c <= 126 && !lower && !upper && !digit)
        m |= TSRN_CTYPE_PUNCT;
    if (lower || upper || digit || c == '+' || c == '/' || c == '=')
        m |= TSRN_CTYPE_BASE64;
    if (lower || upper || digit || c == ' ' || c == '\'' || c == '(' || c == ')' || c == '+'
        || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '?')
        m |= TSRN_CTYPE_ASN1PRINT;
    return m;
}

constexpr std::array<uint16_t, 128> make_table()
{
    std::array<uint16_t, 128> t{};
    for (int c = 0; c < 128; c++)
        t[c] = classify(c);
    return t;
}

constexpr std::array<uint16_t, 128> ctype_table = make_table();

// Stops the build if the bits for 'a' change.
static_assert(ctype_table['a'] == (TSRN_CTYPE_LOWER | TSRN_CTYPE_XDIGIT | TSRN_CTYPE_GRAPH
                                   | TSRN_CTYPE_PRINT | TSRN_CTYPE_BASE64 | TSRN_CTYPE_ASN1PRINT));

}  // namespace

extern "C" {

int tsrn_ctype_check(int c, unsigned int mask)
{
    // Must come before the lookup: EOF and bytes from 128 up lie outside the table and belong to
    // no class.
    if (c < 0 || c >= 128)
        return 0;
    return (ctype_table[c] & mask) != 0;
}

int tsrn_ascii_tolower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

int tsrn_ascii_toupper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

}  // extern "C"
