// Hexadecimal conversion with separators.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "internal/str.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

namespace {

// Reason and function name of the newest error; clears the queue.
std::pair<int, std::string> take_error()
{
    const char *func = nullptr;
    // The newest entry is read, so if a call queues several errors it is the last one that gets
    // compared.
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr, nullptr);
    // The function name is copied into a string before the queue is cleared, so the returned pair
    // does not depend on storage the queue owns. A missing name becomes an empty string.
    std::pair<int, std::string> r{ERR_GET_REASON(e), func ? func : ""};
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
    ERR_clear_error();
    return r;
}

}  // namespace

TEST(Hex, DigitValues)
{
    // The loop runs through all 256 char patterns. Where char is signed, the negative values stand
    // for bytes 0x80 to 0xff, which must give -1 like any other non-digit. As a worked value, 'b'
    // gives 98 - 97 + 10 = 11.
    for (int c = -128; c < 128; c++) {
        int want = -1;
        if (c >= '0' && c <= '9')
            want = c - '0';
        else if (c >= 'a' && c <= 'f')
            want = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            want = c - 'A' + 10;
        EXPECT_EQ(TESSARN_hexdigit_value((char)c), want) << c;
    }
    // The third element is a guard: the conversion writes two digits and no terminator, so the 'x'
    // must survive all 256 calls. That is also why the result is compared through a string of
    // explicit length 2.
    char out[3] = {0, 0, 'x'};
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(tsrn_byte_to_hex(out, (unsigned char)b), 2);
        char want[3];
        snprintf(want, sizeof(want), "%02X", b);
        EXPECT_EQ(std::string(out, 2), want);
    }
    EXPECT_EQ(out[2], 'x');
}

TEST(Hex, BytesToText)
{
    const unsigned char b[] = {0x01, 0xAB, 0x00, 0xff};
    char *s = TESSARN_buf2hexstr(b, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "01:AB");
    TSRN_free(s);
    // Zero bytes still give an allocated empty string that has to be freed. A null result is kept
    // for failure, as with the negative length below.
    s = TESSARN_buf2hexstr(b, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    TSRN_free(s);
    EXPECT_EQ(TESSARN_buf2hexstr(b, -1), nullptr);

    // A NUL separator means none at all: the digit pairs run together.
    s = tsrn_buf2hexstr_sep(b, 4, '\0');
    EXPECT_STREQ(s, "01AB00FF");
    TSRN_free(s);
    s = tsrn_buf2hexstr_sep(b, 4, ' ');
    EXPECT_STREQ(s, "01 AB 00 FF");
    TSRN_free(s);

    // Size queries and exact-fit buffers, with and without a separator.
    size_t needed = 0;
    // A null buffer with size 0 asks only for the size. Four bytes need 8 digits, 3 colons and the
    // terminator, which is 12.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, 4, ':'), 1);
    EXPECT_EQ(needed, 12u);
    // Without a separator the size is 4 * 2 + 1 = 9.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, 4, 0), 1);
    EXPECT_EQ(needed, 9u);
    // Empty input needs room for the terminator alone; the rule of three characters per byte would
    // give 0 here.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, 0, ':'), 1);
    EXPECT_EQ(needed, 1u);
    char buf[12];
    // The filler makes sure that the terminators checked below were written by the calls and were
    // not there before.
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(TESSARN_buf2hexstr_into(buf, 9, nullptr, b, 4, 0), 1);
    EXPECT_STREQ(buf, "01AB00FF");
    EXPECT_EQ(TESSARN_buf2hexstr_into(buf, 1, nullptr, b, 0, ':'), 1);
    EXPECT_STREQ(buf, "");

    ERR_clear_error();
    // One byte short of the 12 needed. The error carries the name of the inner routine, not that
    // of the function called here.
    EXPECT_EQ(TESSARN_buf2hexstr_into(buf, 11, nullptr, b, 4, ':'), 0);
    EXPECT_EQ(take_error(), std::make_pair(CRYPTO_R_TOO_SMALL_BUFFER, std::string("buf2hexstr_sep")));
    // Counts whose text size would not fit a size_t.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, SIZE_MAX / 3 + 1, ':'), 0);
    EXPECT_EQ(take_error().first, CRYPTO_R_TOO_MANY_BYTES);
    // This is the largest count that fits with a separator. SIZE_MAX is a multiple of 3, so the
    // size comes to exactly SIZE_MAX, while one byte more would wrap. Only the size is asked for,
    // as the array holds just four bytes.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, SIZE_MAX / 3, ':'), 1);
    EXPECT_EQ(needed, SIZE_MAX / 3 * 3);
    // Without a separator the limit is lower than SIZE_MAX / 2 + 1, because twice that count
    // already wraps to 0.
    EXPECT_EQ(TESSARN_buf2hexstr_into(nullptr, 0, &needed, b, SIZE_MAX / 2 + 1, 0), 0);
    EXPECT_EQ(take_error().first, CRYPTO_R_TOO_MANY_BYTES);
}

TEST(Hex, TextToBytes)
{
    struct Case {
        const char *text;
        std::vector<unsigned char> bytes;  // empty with reason != 0: failure
        int reason;
    } cases[] = {
        {"01:AB", {0x01, 0xab}, 0},
        {"01AB", {0x01, 0xab}, 0},
        {"01ab", {0x01, 0xab}, 0},
        {"::01::ab:", {0x01, 0xab}, 0},  // separators absent, doubled, trailing
        {"1:AB", {}, CRYPTO_R_ILLEGAL_HEX_DIGIT},  // a separator inside a pair
        {"01A", {}, CRYPTO_R_ODD_NUMBER_OF_DIGITS},
        {"0g", {}, CRYPTO_R_ILLEGAL_HEX_DIGIT},
        {"01 AB", {}, CRYPTO_R_ILLEGAL_HEX_DIGIT},
        {"0", {}, CRYPTO_R_HEX_STRING_TOO_SHORT},
        {"", {}, CRYPTO_R_HEX_STRING_TOO_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ERR_clear_error();
        long len = -1;
        unsigned char *buf = tsrn_hexstr2buf_sep(c.text, &len);
        if (c.reason == 0) {
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(std::vector<unsigned char>(buf, buf + len), c.bytes);
        } else {
            EXPECT_EQ(buf, nullptr);
            auto e = take_error();
            EXPECT_EQ(e.first, c.reason);
            // The length check comes first, in the outer function, so "0" is reported as too short
            // and not as an odd number of digits. The other failures come from the inner parser,
            // and the recorded name tells the two apart.
            EXPECT_EQ(e.second, c.reason == CRYPTO_R_HEX_STRING_TOO_SHORT ? "tsrn_hexstr2buf_sep"
                                                                          : "hexstr2buf_sep");
        }
        TSRN_free(buf);
    }

    // The caller's-buffer form: counting, exact fit, too small, no separator.
    unsigned char out[4];
    size_t count = 0;
    // The count covers decoded bytes only: eight characters with two colons give 3.
    EXPECT_EQ(TESSARN_hexstr2buf_into(nullptr, 0, &count, "00:11:22", ':'), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(TESSARN_hexstr2buf_into(out, 3, &count, "00:11:22", ':'), 1);
    EXPECT_EQ(out[2], 0x22);
    ERR_clear_error();
    EXPECT_EQ(TESSARN_hexstr2buf_into(out, 2, &count, "00:11:22", ':'), 0);
    EXPECT_EQ(take_error().first, CRYPTO_R_TOO_SMALL_BUFFER);
    // With separator 0 nothing is skipped, so the colon is read as a digit and refused.
    EXPECT_EQ(TESSARN_hexstr2buf_into(out, 4, &count, "00:11", 0), 0);
    EXPECT_EQ(take_error().first, CRYPTO_R_ILLEGAL_HEX_DIGIT);
    // Empty text is valid in this form and gives zero bytes, whereas the allocating form above
    // rejects it as too short.
    EXPECT_EQ(TESSARN_hexstr2buf_into(out, 4, &count, "", ':'), 1);
    EXPECT_EQ(count, 0u);

    // Round trip of every byte value.
    unsigned char all[256];
    for (int i = 0; i < 256; i++)
        all[i] = (unsigned char)i;
    char *text = TESSARN_buf2hexstr(all, 256);
    long len = 0;
    unsigned char *back = tsrn_hexstr2buf_sep(text, &len);
    // Both assertions must stop the test before memcmp, which reads 256 bytes from the result.
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(len, 256);
    EXPECT_EQ(memcmp(all, back, 256), 0);
    TSRN_free(text);
    TSRN_free(back);
}
