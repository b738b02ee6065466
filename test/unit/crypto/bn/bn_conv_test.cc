// Decimal and hexadecimal text.
#include <cstring>

#include <tessarn/crypto.h>

#include "bn_test_util.h"

using namespace bntest;

namespace {

// Takes ownership of text returned by the library and frees it. A null result becomes "<null>", so
// a failed conversion shows up as a mismatch instead of a crash.
std::string take(char *s)
{
    if (s == nullptr)
        return "<null>";
    std::string r(s);
    TSRN_free(s);
    return r;
}

// Builds the number through GMP, which keeps the library's own decimal reader out of the writer
// tests.
Bn from_dec(const char *dec)
{
    Mpz m;
    mpz_set_str(m, dec, 10);
    return from_mpz(m);
}

TEST(BnConv, OutputTable)
{
    struct Case {
        const char *value; /* decimal, for GMP */
        const char *dec;
        // Hex text comes in whole bytes and upper case: 10 is 0A and 256 is 0100, while zero is
        // the single digit 0.
        const char *hex;
    } cases[] = {
        {"0", "0", "0"},
        {"-1", "-1", "-01"},
        {"10", "10", "0A"},
        {"256", "256", "0100"},
        {"-255", "-255", "-FF"},
        {"10000000000000000000", "10000000000000000000", "8AC7230489E80000"},
        {"18446744073709551616", "18446744073709551616", "010000000000000000"},
        {"-12345678901234567890123456789", "-12345678901234567890123456789",
         "-27E41B3246BEC9B16E398115"},
    };
    // Among the rows, 10^19 has nineteen zeros after its first digit, which a writer working in
    // groups must not drop, and 2^64 is the first value to need two words.
    for (auto &cs : cases) {
        Bn b = from_dec(cs.value);
        EXPECT_EQ(take(BN_to_decimal_text(b.get())), cs.dec);
        EXPECT_EQ(take(BN_to_hex_text(b.get())), cs.hex);
    }
}

// Round trips of long numbers through both readers and writers, against GMP.
TEST(BnConv, RoundTripDifferential)
{
    std::mt19937_64 rng(31);
    for (int n : {1, 2, 3, 5, 16, 33, 100}) {
        for (Shape sh : {Shape::Random, Shape::AllOnes, Shape::Sparse}) {
            Mpz m;
            make_operand(m, n, sh, rng);
            if (rng() & 1)
                mpz_neg(m, m);
            Bn b = from_mpz(m);
            char *gd = mpz_get_str(nullptr, 10, m);
            std::string want_dec(gd);
            // GMP allocated this string with its default allocator, malloc, so it goes back
            // through free and not through TSRN_free.
            free(gd);
            std::string dec = take(BN_to_decimal_text(b.get()));
            EXPECT_EQ(dec, want_dec);
            std::string hex = take(BN_to_hex_text(b.get()));

            // Starting from null, the decimal reader creates the number and the hex reader fills
            // the same one, so a single release at the end is enough.
            BIGNUM *back = nullptr;
            // The readers return the number of characters used, with the minus sign counted, so
            // the full length shows that nothing was left unread.
            EXPECT_EQ(BN_from_decimal_text(&back, dec.c_str()), (int)dec.size());
            EXPECT_TRUE(equals(back, m));
            EXPECT_EQ(BN_hex2bn(&back, hex.c_str()), (int)hex.size()); /* reuses *out */
            EXPECT_TRUE(equals(back, m));
            EXPECT_TRUE(is_trimmed(back));
            BN_release(back);
        }
    }
}

TEST(BnConv, ReaderEdgeCases)
{
    BIGNUM *b = nullptr;
    // Reading stops at the first character that is not a digit: "-1fz" uses 3 characters. A sign
    // with no digit after it counts as nothing read.
    EXPECT_EQ(BN_hex2bn(&b, "-1fz"), 3);
    EXPECT_EQ(bn_hex(b), "-1f");
    EXPECT_EQ(BN_hex2bn(&b, "-"), 0);
    EXPECT_EQ(BN_hex2bn(&b, ""), 0);
    EXPECT_EQ(BN_hex2bn(&b, nullptr), 0);
    // Without a target the reader only counts the digits.
    EXPECT_EQ(BN_hex2bn(nullptr, "abc"), 3);
    EXPECT_EQ(BN_hex2bn(&b, "-0"), 2);
    EXPECT_TRUE(BN_test_zero(b));
    EXPECT_FALSE(BN_test_negative(b));
    // The digits span three words but the value needs one, so the leading zero words have to be
    // trimmed away.
    EXPECT_EQ(BN_hex2bn(&b, "00000000000000000000000000000000000001"), 38);
    EXPECT_TRUE(BN_equals_word(b, 1));
    EXPECT_TRUE(is_trimmed(b));

    /* 23 digits: a group of 4 then one of 19 */
    EXPECT_EQ(BN_from_decimal_text(&b, "12345678901234567890123"), 23);
    Mpz want;
    mpz_set_str(want, "12345678901234567890123", 10);
    EXPECT_TRUE(equals(b, want));
    // The sign and four digits are counted, leading zeros included, and the value is -12, or -c in
    // hex.
    EXPECT_EQ(BN_from_decimal_text(&b, "-0012x"), 5);
    EXPECT_EQ(bn_hex(b), "-c");
    EXPECT_EQ(BN_from_decimal_text(&b, "x"), 0);
    EXPECT_EQ(BN_from_decimal_text(nullptr, "-99"), 3);

    EXPECT_TRUE(BN_from_prefixed_text(&b, "-0x10"));
    EXPECT_EQ(bn_hex(b), "-10");
    EXPECT_FALSE(BN_from_prefixed_text(&b, "0X"));
    // A leading zero without an x does not mean octal: "010" is ten.
    EXPECT_TRUE(BN_from_prefixed_text(&b, "010"));
    EXPECT_TRUE(BN_equals_word(b, 10));
    EXPECT_TRUE(BN_from_prefixed_text(&b, "-0"));
    EXPECT_FALSE(BN_test_negative(b));
    BN_release(b);

    /* a new number is created only on success */
    BIGNUM *none = nullptr;
    EXPECT_EQ(BN_hex2bn(&none, "g"), 0);
    EXPECT_EQ(none, nullptr);
}

// Neither reader writes into a shared static number.
TEST(BnConv, StaticTargetsRefused)
{
    // The cast only gets the shared constant past the type check. A write through it would change
    // the value of one for every user, so the last line checks that it is still 1.
    BIGNUM *one = const_cast<BIGNUM *>(BN_const_one());
    BIGNUM *target = one;
    ERR_clear_error();
    EXPECT_EQ(BN_hex2bn(&target, "5"), 0);
    EXPECT_EQ(last_bn_reason(), ERR_R_PASSED_INVALID_ARGUMENT);
    ERR_clear_error();
    EXPECT_EQ(BN_from_decimal_text(&target, "5"), 0);
    EXPECT_EQ(last_bn_reason(), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_TRUE(BN_test_one(BN_const_one()));
}

} // namespace
