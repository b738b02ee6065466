// ASCII character classes against the C library's classes in the "C"
// locale and the explicit character sets.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include "internal/ctype.h"

TEST(Ctype, ClassesOfEveryCode)
{
    const char *base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const char *asn1print = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?";
    for (int c = 0; c < 128; c++) {
        SCOPED_TRACE(c);
        // The C locale of the C library is plain ASCII.
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_LOWER), islower(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_UPPER), isupper(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_DIGIT), isdigit(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_SPACE), isspace(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_XDIGIT), isxdigit(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_BLANK), isblank(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_CNTRL), iscntrl(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_GRAPH), isgraph(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_PRINT), isprint(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_PUNCT), ispunct(c) != 0);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_BASE64), c != 0 && strchr(base64, c) != nullptr);
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_ASN1PRINT),
                  c != 0 && strchr(asn1print, c) != nullptr);
        EXPECT_EQ(tsrn_isalnum(c), isalnum(c) != 0);
        EXPECT_EQ(tsrn_ascii_isdigit(c), isdigit(c) != 0);
        EXPECT_EQ(tsrn_ascii_isupper(c), isupper(c) != 0);
        EXPECT_EQ(tsrn_ascii_tolower(c), tolower(c));
        EXPECT_EQ(tsrn_ascii_toupper(c), toupper(c));
        // Any bit of the mask is enough.
        EXPECT_EQ(tsrn_ctype_check(c, TSRN_CTYPE_DIGIT | TSRN_CTYPE_UPPER),
                  isdigit(c) != 0 || isupper(c) != 0);
    }
    // Codes outside ASCII belong to no class and are not case-mapped.
    for (int c : {-1, -128, 128, 0xc9, 0xe9, 255, 256, 0x141}) {
        EXPECT_FALSE(tsrn_ctype_check(c, 0xFFF)) << c;
        EXPECT_EQ(tsrn_ascii_tolower(c), c);
        EXPECT_FALSE(tsrn_ascii_isdigit(c));
    }
}
