// The number object: growth limits, bits, comparison, byte strings,
// fixed-top helpers, constants.
#include <cstring>
#include <vector>

#include "bn_test_util.h"
#include <tessarn/crypto.h>

using namespace bntest;

namespace {

// Takes bare hex digits, most significant first, and goes through a GMP value. This is how the
// tests write numbers wider than a long, while from_long serves the small and negative ones.
Bn from_hex(const char *hex)
{
    Mpz m(hex);
    return from_mpz(m);
}

std::vector<unsigned char> bytes(std::initializer_list<int> l)
{
    std::vector<unsigned char> v;
    for (int x : l)
        v.push_back((unsigned char)x);
    return v;
}

TEST(BnObject, GrowthLimitsAndStaticData)
{
    // The queue is emptied first so that the reason read after the call can only come from that
    // call.
    ERR_clear_error();
    Bn a = make();
    // The limit is exclusive: asking for exactly BN_MAX_WORDS is already refused. The failed
    // request must leave the number without any allocation.
    EXPECT_EQ(bn_ensure_words(a.get(), BN_MAX_WORDS), nullptr);
    EXPECT_EQ(last_bn_reason(), BN_R_BIGNUM_TOO_LONG);
    EXPECT_EQ(a->allocated, 0);

    ASSERT_NE(bn_ensure_words(a.get(), 5), nullptr);
    EXPECT_EQ(a->allocated, 5); /* exact growth */
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(a->words[i], 0u);

    /* growing the shared constant fails and leaves it alone */
    BIGNUM *one = const_cast<BIGNUM *>(BN_const_one());
    ERR_clear_error();
    EXPECT_EQ(bn_ensure_words(one, 2), nullptr);
    EXPECT_EQ(last_bn_reason(), BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);
    EXPECT_TRUE(BN_test_one(BN_const_one()));

    /* a secure number keeps its value across growth */
    Bn s(BN_create_secure());
    ASSERT_TRUE(BN_assign_word(s.get(), 77));
    ASSERT_NE(bn_ensure_words(s.get(), 9), nullptr);
    EXPECT_TRUE(BN_equals_word(s.get(), 77));
    // Growing moves the value to a larger block, and the number must still be marked secure
    // afterwards. The expected 9 is 8 + 1, one bit for each of the two flags.
    EXPECT_EQ(BN_query_flags(s.get(), BN_FLAG_SECURE | BN_FLAG_MALLOCED), 9);
}

TEST(BnObject, AssignCloneAliasAndRelease)
{
    Bn a = from_hex("123456789abcdef0fedcba9876543210aa");
    // The sign is set before cloning, so the signed comparison below also proves that the clone
    // carries it.
    BN_set_sign(a.get(), 1);
    Bn c(BN_clone(a.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(BN_compare(a.get(), c.get()), 0);

    /* CONSTTIME is not carried by a clone; assign copies all allocated words */
    BN_add_flags(a.get(), BN_FLAG_CONSTTIME);
    Bn c2(BN_clone(a.get()));
    EXPECT_EQ(BN_query_flags(c2.get(), BN_FLAG_CONSTTIME), 0);
    EXPECT_GE(c2->allocated, a->allocated);

    BIGNUM view;
    BN_init_empty(&view);
    // The view borrows the words of a, so both pointers are equal. No flags are asked for, yet the
    // view takes CONSTTIME from its source and gains STATIC_DATA, which marks the words as not its
    // own.
    BN_alias_with_flags(&view, a.get(), 0);
    EXPECT_EQ(view.words, a->words);
    EXPECT_EQ(BN_query_flags(&view, BN_FLAG_STATIC_DATA | BN_FLAG_CONSTTIME),
              BN_FLAG_STATIC_DATA | BN_FLAG_CONSTTIME);
    // This flag is about the structure itself. The view lives on the stack, so inheriting the flag
    // from a would make the release below free memory that was never allocated.
    EXPECT_EQ(BN_query_flags(&view, BN_FLAG_MALLOCED), 0);
    BN_release(&view); /* borrowed words: nothing freed */
    // Reading a after the view has been released shows that its words are still there and
    // unchanged.
    EXPECT_EQ(BN_compare(a.get(), c.get()), 0);

    // All three calls must accept a null pointer and do nothing.
    BN_release(nullptr);
    BN_release_wiped(nullptr);
    BN_wipe(nullptr);
    BIGNUM *w = BN_clone(c.get());
    // Wiping clears the value and the sign, and c was negative, so both checks mean something. The
    // object itself stays valid, and w still has to be released at the end.
    BN_wipe(w);
    EXPECT_TRUE(BN_test_zero(w));
    EXPECT_FALSE(BN_test_negative(w));
    BN_release_wiped(w);
}

TEST(BnObject, CondSwapConsttime)
{
    Bn a = from_hex("1111111111111111222222222222222233");
    Bn b = from_long(-5);
    // The swap is told to exchange four words in both numbers whatever their tops are. a uses
    // three words and b one, so both must first have room for four.
    ASSERT_NE(bn_ensure_words(a.get(), 4), nullptr);
    ASSERT_NE(bn_ensure_words(b.get(), 4), nullptr);
    BN_add_flags(b.get(), BN_FLAG_CONSTTIME);
    std::string ha = bn_hex(a.get()), hb = bn_hex(b.get());

    BN_cond_swap_consttime(0, a.get(), b.get(), 4);
    EXPECT_EQ(bn_hex(a.get()), ha);
    EXPECT_EQ(bn_hex(b.get()), hb);

    // Any non-zero condition means swap. 0x100 has a zero low byte, so a condition cut down to
    // eight bits would wrongly count as false.
    BN_cond_swap_consttime(0x100, a.get(), b.get(), 4);
    EXPECT_EQ(bn_hex(a.get()), hb);
    EXPECT_EQ(bn_hex(b.get()), ha);
    // CONSTTIME belongs to the value and moves with it from b to a. MALLOCED describes how the
    // structure was obtained, so it must stay where it was.
    EXPECT_TRUE(BN_query_flags(a.get(), BN_FLAG_CONSTTIME));
    EXPECT_FALSE(BN_query_flags(b.get(), BN_FLAG_CONSTTIME));
    EXPECT_TRUE(BN_query_flags(a.get(), BN_FLAG_MALLOCED)); /* other flags stay */
}

TEST(BnObject, WordAccessorsAndBits)
{
    Bn two_words = from_hex("10000000000000000");
    Bn m5 = from_long(-5);
    // 2^64 needs two words and cannot be returned as one, so the answer is the all-ones word. The
    // next call shows that the sign is dropped: -5 reads as 5.
    EXPECT_EQ(BN_word_value(two_words.get()), BN_MASK2);
    EXPECT_EQ(BN_word_value(m5.get()), 5u);
    EXPECT_TRUE(BN_magnitude_equals_word(m5.get(), 5));
    EXPECT_FALSE(BN_equals_word(m5.get(), 5));

    for (BN_ULONG w : {0ull, 1ull, 2ull, 3ull, 0x80ull, 0xffffffffull, 0x100000000ull,
                       0x8000000000000000ull, ~0ull}) {
        // Zero is handled apart because the builtin is undefined for it. For 0x80 there are 56
        // leading zeros, so the length is 64 - 56 = 8.
        int want = w == 0 ? 0 : 64 - __builtin_clzll(w);
        EXPECT_EQ(bn_word_bit_length(w), want) << w;
    }

    Bn z = make();
    // Bit 130 is bit 2 of word 2, so setting it in an empty number must grow it to three words.
    // The length is then 131, one more than the index.
    ASSERT_TRUE(BN_turn_bit_on(z.get(), 130));
    EXPECT_EQ(z->top, 3);
    EXPECT_EQ(BN_bit_length(z.get()), 131);
    EXPECT_TRUE(BN_test_bit(z.get(), 130));
    EXPECT_FALSE(BN_test_bit(z.get(), 129));
    // Reading outside the number is not an error: a negative index and one far beyond the top both
    // read as a clear bit.
    EXPECT_FALSE(BN_test_bit(z.get(), -1));
    EXPECT_FALSE(BN_test_bit(z.get(), 1000));
    BN_set_sign(z.get(), 1);
    // This clears the only set bit, so the top must fall from 3 to 0 and the sign must go with it.
    ASSERT_TRUE(BN_turn_bit_off(z.get(), 130));
    EXPECT_TRUE(BN_test_zero(z.get()));
    EXPECT_FALSE(BN_test_negative(z.get()));
    // Changing a bit is stricter than reading one. A negative index fails, and so does clearing
    // bit 3 of a number that is now zero and has no word to hold it.
    EXPECT_FALSE(BN_turn_bit_on(z.get(), -1));
    EXPECT_FALSE(BN_turn_bit_off(z.get(), 3));

    /* CONSTTIME bit length counts the same, also with words beyond top */
    Bn c = from_hex("1ffffffffffffffffffff");
    ASSERT_NE(bn_ensure_words(c.get(), 6), nullptr);
    c->words[4] = 0x1234; /* beyond top: not part of the value */
    BN_add_flags(c.get(), BN_FLAG_CONSTTIME);
    // The value has 64 + 17 = 81 bits in two words. Counting the stray word 4, which has 13 bits,
    // would give 4 * 64 + 13 = 269.
    EXPECT_EQ(BN_bit_length(c.get()), 81);

    Bn k = from_hex("ffffffffffffffffffffffffffffffff");
    EXPECT_FALSE(BN_keep_low_bits(k.get(), 128)); /* n/64 >= top: unchanged */
    EXPECT_EQ(k->top, 2);
    // Here n/64 is 1, below the top of 2, so the upper word is dropped and the call succeeds.
    // Keeping 5 bits then leaves 2^5 - 1 = 31, and keeping none leaves zero.
    ASSERT_TRUE(BN_keep_low_bits(k.get(), 64));
    EXPECT_EQ(k->top, 1);
    ASSERT_TRUE(BN_keep_low_bits(k.get(), 5));
    EXPECT_TRUE(BN_equals_word(k.get(), 31));
    ASSERT_TRUE(BN_keep_low_bits(k.get(), 0));
    EXPECT_TRUE(BN_test_zero(k.get()));
}

TEST(BnObject, Compare)
{
    Bn x = from_long(7);
    // The two comparisons order null differently. The signed one places null after any number,
    // while the magnitude one places it before; two nulls are equal.
    EXPECT_EQ(BN_compare(nullptr, x.get()), 1);
    EXPECT_EQ(BN_compare(x.get(), nullptr), -1);
    EXPECT_EQ(BN_compare(nullptr, nullptr), 0);
    EXPECT_EQ(BN_compare_magnitude(nullptr, x.get()), -1);
    EXPECT_EQ(BN_compare_magnitude(x.get(), nullptr), 1);

    Bn three = from_hex("100000000000000000000000000000001");
    // Without CONSTTIME the result may be the difference of the word counts, here 3 - 1 = 2.
    // Callers may rely on its sign only, which is why the loop below reduces it to -1, 0 or 1.
    EXPECT_EQ(BN_compare_magnitude(three.get(), x.get()), 2);

    struct Case {
        long a, b;
    } cases[] = {{5, 7}, {7, 5}, {-5, -7}, {-7, -5}, {-5, 5}, {5, -5}, {0, -1}, {3, 3}, {-3, -3}};
    for (auto cs : cases) {
        Bn a = from_long(cs.a), b = from_long(cs.b);
        int want = cs.a < cs.b ? -1 : cs.a > cs.b;
        EXPECT_EQ(BN_compare(a.get(), b.get()), want) << cs.a << " " << cs.b;
        long ma = labs(cs.a), mb = labs(cs.b);
        int wantm = ma < mb ? -1 : ma > mb;
        int got = BN_compare_magnitude(a.get(), b.get());
        EXPECT_EQ((got > 0) - (got < 0), wantm);
        // Once the flag is set on one operand, the result must be exactly -1, 0 or 1, so it is
        // compared without being reduced first.
        BN_add_flags(a.get(), BN_FLAG_CONSTTIME);
        EXPECT_EQ(BN_compare_magnitude(a.get(), b.get()), wantm);
    }
    /* constant-time comparison across different word counts */
    Bn big = from_hex("50000000000000000000000000000000");
    Bn small = from_hex("ffffffffffffffff");
    BN_add_flags(big.get(), BN_FLAG_CONSTTIME);
    EXPECT_EQ(BN_compare_magnitude(big.get(), small.get()), 1);
    EXPECT_EQ(BN_compare_magnitude(small.get(), big.get()), -1);
}

// Reading byte strings: (input bytes, order, signedness) -> value.
TEST(BnObject, BytesToNumberTable)
{
    // Signed rows are two's complement over the given length. Little-endian 00 FF is 0xFF00, and
    // 0xFF00 - 0x10000 = -256. The bytes 80 00 give +128, because the zero byte on top keeps the
    // sign bit clear.
    struct Case {
        std::vector<unsigned char> in;
        int order, sign;
        long want;
    } cases[] = {
        {{}, BN_ORDER_BIG, BN_UNSIGNED, 0},
        {bytes({0, 0, 0}), BN_ORDER_BIG, BN_UNSIGNED, 0},
        {bytes({0x01, 0x02}), BN_ORDER_BIG, BN_UNSIGNED, 0x0102},
        {bytes({0x01, 0x02}), BN_ORDER_LITTLE, BN_UNSIGNED, 0x0201},
        {bytes({0xFF}), BN_ORDER_LITTLE, BN_SIGNED, -1},
        {bytes({0xFF, 0xFF, 0xFF}), BN_ORDER_LITTLE, BN_SIGNED, -1},
        {bytes({0x80}), BN_ORDER_LITTLE, BN_SIGNED, -128},
        {bytes({0x00, 0xFF}), BN_ORDER_LITTLE, BN_SIGNED, -256},
        {bytes({0x80, 0x00}), BN_ORDER_LITTLE, BN_SIGNED, 128},
        {bytes({0x7F, 0xFF}), BN_ORDER_LITTLE, BN_SIGNED, -129},
        {bytes({0xFE, 0xFF, 0xFF}), BN_ORDER_LITTLE, BN_SIGNED, -2},
        {bytes({0x00, 0x00, 0x80}), BN_ORDER_LITTLE, BN_SIGNED, -0x800000},
        {bytes({0xFF, 0x00}), BN_ORDER_BIG, BN_SIGNED, -256},
    };
    for (auto &cs : cases) {
        Bn r = from_long(-99); /* a reused number with a sign left in it */
        // A successful call returns the number it was given. In the empty row data() may be a null
        // pointer, and with length 0 the result must still be zero, with the old value gone.
        ASSERT_EQ(bn_bytes_to_number(cs.in.data(), (int)cs.in.size(), r.get(), cs.order, cs.sign),
                  r.get());
        Mpz want;
        mpz_set_si(want, cs.want);
        EXPECT_TRUE(equals(r.get(), want)) << "case want " << cs.want;
        EXPECT_TRUE(is_trimmed(r.get()));
    }
    // A negative length is refused with a null result, even though no number was passed in to
    // receive a value.
    EXPECT_EQ(bn_bytes_to_number(nullptr, -1, nullptr, BN_ORDER_BIG, BN_UNSIGNED), nullptr);

    /* long strings round-trip in all three public forms */
    std::mt19937_64 rng(1);
    for (int len : {1, 7, 8, 9, 16, 17, 100}) {
        std::vector<unsigned char> in((size_t)len);
        for (auto &b : in)
            b = (unsigned char)rng();
        // The first byte is kept non-zero, so the big-endian number fills all len bytes. The same
        // bytes are then read in both orders, giving two numbers that are checked separately
        // against GMP.
        in[0] |= 1;
        Bn a(BN_from_bytes_be(in.data(), len, nullptr));
        Bn b(BN_from_bytes_le(in.data(), len, nullptr));
        Mpz ma, mb;
        mpz_import(ma, (size_t)len, 1, 1, 0, 0, in.data());
        mpz_import(mb, (size_t)len, -1, 1, 0, 0, in.data());
        EXPECT_TRUE(equals(a.get(), ma));
        EXPECT_TRUE(equals(b.get(), mb));
        // Three spare bytes make the big-endian form pad in front, so the input reappears at
        // offset 3 after three zeros. The little-endian form is then written with no spare room at
        // all.
        std::vector<unsigned char> out((size_t)len + 3);
        ASSERT_EQ(BN_to_bytes_be_padded(a.get(), out.data(), len + 3), len + 3);
        EXPECT_EQ(0, memcmp(out.data() + 3, in.data(), (size_t)len));
        EXPECT_EQ(out[0] | out[1] | out[2], 0);
        ASSERT_EQ(BN_to_bytes_le_padded(b.get(), out.data(), len), len);
        EXPECT_EQ(0, memcmp(out.data(), in.data(), (size_t)len));
    }
}

// Writing byte strings: (value, form, buffer length) -> bytes or -1.
TEST(BnObject, NumberToBytesTable)
{
    // The signed minimal form adds a byte only when the sign bit would be wrong: 128 needs 80 00,
    // because 80 alone means -128. The unsigned form drops the sign, so -300 is written as 300 =
    // 0x12C, the bytes 2C 01.
    struct Case {
        long v;
        int sign;
        int outlen; /* -1: minimal form */
        int want_len;
        std::vector<unsigned char> want_le;
    } cases[] = {
        {127, BN_SIGNED, -1, 1, bytes({0x7F})},
        {128, BN_SIGNED, -1, 2, bytes({0x80, 0x00})},
        {-128, BN_SIGNED, -1, 1, bytes({0x80})},
        {-129, BN_SIGNED, -1, 2, bytes({0x7F, 0xFF})},
        {-1, BN_SIGNED, -1, 1, bytes({0xFF})},
        {0, BN_SIGNED, -1, 1, bytes({0x00})},
        {-256, BN_SIGNED, -1, 2, bytes({0x00, 0xFF})},
        {-32768, BN_SIGNED, -1, 2, bytes({0x00, 0x80})},
        {-2, BN_SIGNED, 3, 3, bytes({0xFE, 0xFF, 0xFF})},
        {128, BN_SIGNED, 1, -1, {}},
        {-129, BN_SIGNED, 1, -1, {}},
        {-128, BN_SIGNED, 1, 1, bytes({0x80})},
        {-300, BN_UNSIGNED, 2, 2, bytes({0x2C, 0x01})},
        {0, BN_UNSIGNED, 3, 3, bytes({0, 0, 0})},
        {0x10000, BN_UNSIGNED, 2, -1, {}},
    };
    for (auto &cs : cases) {
        Bn a = from_long(cs.v);
        unsigned char out[16];
        memset(out, 0xAA, sizeof(out));
        int n = bn_number_to_bytes(a.get(), out, cs.outlen, BN_ORDER_LITTLE, cs.sign);
        EXPECT_EQ(n, cs.want_len) << cs.v << " into " << cs.outlen;
        // Rows that must fail return -1 and have no bytes to compare. For the others the
        // big-endian call is given the length n explicitly, so a minimal form must also fit a
        // buffer of exactly that size.
        if (n > 0) {
            EXPECT_EQ(std::vector<unsigned char>(out, out + n), cs.want_le) << cs.v;
            /* the big-endian form is the reverse */
            unsigned char be[16];
            ASSERT_EQ(bn_number_to_bytes(a.get(), be, n, BN_ORDER_BIG, cs.sign), n);
            for (int i = 0; i < n; i++)
                EXPECT_EQ(be[i], out[n - 1 - i]);
        }
    }
    Bn zero = make();
    // The buffer starts non-zero, so the padded call must really write its zeros. The unpadded
    // form of zero has length 0 and writes nothing.
    unsigned char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(BN_to_bytes_be(zero.get(), buf), 0);
    EXPECT_EQ(BN_to_bytes_be_padded(zero.get(), buf, 4), 4);
    EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
    EXPECT_EQ(BN_to_bytes_be_padded(zero.get(), buf, -1), -1);
    Bn m = from_long(-0x1234);
    EXPECT_EQ(BN_to_bytes_be(m.get(), buf), 2);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);

    /* a fixed-top number with leading zero words fits a buffer sized for its value */
    Bn f = from_long(0x0102);
    ASSERT_TRUE(bn_set_top_fixed(f.get(), 4));
    unsigned char two[2];
    EXPECT_EQ(BN_to_bytes_be_padded(f.get(), two, 2), 2);
    EXPECT_EQ(two[0], 0x01);
    EXPECT_EQ(two[1], 0x02);
    // 0x0102 needs two bytes, so one byte is too few. The check goes by the value and not by the
    // four words of the fixed top.
    EXPECT_EQ(BN_to_bytes_be_padded(f.get(), two, 1), -1);
}

// Padded writes of every length from one byte past the value to beyond the
// allocation, in both orders, against GMP's bytes of the value: words above
// the top (left there by a shrinking operation) never show.
TEST(BnObject, PaddedBytesOfEveryLength)
{
    const char *hex = "1f2e3d4c5b6a79880102030405060708a9";
    Bn a = from_hex(hex);
    ASSERT_NE(bn_ensure_words(a.get(), 6), nullptr);
    const int top = a->top;
    // The value fills three words, so words 3 to 5 are set to all ones. An output longer than 24
    // bytes would show them if the writer went by the allocation instead of the top.
    for (int i = top; i < 6; i++)
        a->words[i] = ~(BN_ULONG)0; /* garbage above the top */
    Mpz m(hex);
    // Rounds the bit count up to whole bytes: the leading digits 1f give 133 bits, and (133 + 7) /
    // 8 = 17.
    const size_t vlen = (mpz_sizeinbase(m, 2) + 7) / 8;
    std::vector<unsigned char> value(vlen);
    mpz_export(value.data(), nullptr, 1, 1, 0, 0, m);
    // The lengths run from an exact fit of 17 bytes to 6 * 8 + 5 = 53, five bytes more than the
    // allocated words could supply. Those last bytes must come from padding and not from reading
    // past the end.
    for (int len = (int)vlen; len <= 6 * BN_BYTES + 5; len++) {
        SCOPED_TRACE(len);
        std::vector<unsigned char> want((size_t)len, 0);
        memcpy(want.data() + len - vlen, value.data(), vlen);
        std::vector<unsigned char> be((size_t)len, 0xAA), le((size_t)len, 0xAA);
        ASSERT_EQ(BN_to_bytes_be_padded(a.get(), be.data(), len), len);
        ASSERT_EQ(BN_to_bytes_le_padded(a.get(), le.data(), len), len);
        EXPECT_EQ(be, want);
        // The little-endian output read backwards must equal the same zero-padded string, which
        // puts its padding after the value.
        EXPECT_EQ(std::vector<unsigned char>(le.rbegin(), le.rend()), want);
    }
    EXPECT_EQ(a->top, top);
}

TEST(BnObject, FixedTopHelpers)
{
    Bn a = from_hex("abcdef");
    ASSERT_NE(bn_ensure_words(a.get(), 5), nullptr);
    a->words[3] = 0xdead; /* garbage above top */
    // Raising the top from 1 to 5 makes word 3 part of the number, so the stray contents must be
    // cleared first or the value would change.
    ASSERT_TRUE(bn_set_top_fixed(a.get(), 5));
    EXPECT_EQ(a->top, 5);
    EXPECT_EQ(a->words[3], 0u);
    EXPECT_TRUE(tsrn_bn_equals_word_fixed_top(a.get(), 0xabcdef));
    EXPECT_FALSE(tsrn_bn_equals_word_fixed_top(a.get(), 0xabcdee));
    // The helper does not shrink: with the top at 5 a request for 2 is refused, although the value
    // would fit in one word.
    EXPECT_FALSE(bn_set_top_fixed(a.get(), 2));

    BN_ULONG out[7];
    // The export also goes by the top. Four words are too few for a top of 5, even though the
    // words above the first are zero, while seven words are filled out with zeros.
    EXPECT_FALSE(bn_export_words_padded(out, a.get(), 4));
    ASSERT_TRUE(bn_export_words_padded(out, a.get(), 7));
    EXPECT_EQ(out[0], 0xabcdefu);
    EXPECT_EQ(out[6], 0u);

    bn_trim_top_consttime(a.get());
    EXPECT_EQ(a->top, 1);
    BN_ULONG src[3] = {5, 0, 0};
    // Setting from three words with two zeros on top trims the number to one word, unlike the
    // fixed-top helpers.
    ASSERT_TRUE(bn_set_words(a.get(), src, 3));
    EXPECT_EQ(a->top, 1);
    BN_set_sign(a.get(), 1);
    EXPECT_FALSE(tsrn_bn_equals_word_fixed_top(a.get(), 5)); /* negative */

    Bn z = make();
    ASSERT_NE(bn_ensure_words(z.get(), 3), nullptr);
    // A negative zero of three words is built by hand. Trimming must find no non-zero word, bring
    // the top to 0 and clear the sign with it.
    z->top = 3;
    z->negative = 1;
    bn_trim_top_consttime(z.get());
    EXPECT_EQ(z->top, 0);
    EXPECT_EQ(z->negative, 0);

    Bn h = from_hex("1ffff");
    ASSERT_NE(bn_ensure_words(h.get(), 3), nullptr);
    h->words[1] = 9;
    h->words[2] = 9;
    // Only the words above the top are cleared; word 0 keeps 0x1ffff, and keeping its low 4 bits
    // then leaves 0xf.
    bn_clear_words_above_top(h.get());
    EXPECT_EQ(h->words[1] | h->words[2], 0u);
    ASSERT_TRUE(bn_keep_low_bits_fixed_top(h.get(), 4));
    EXPECT_EQ(h->words[0], 0xfu);
}

TEST(BnObject, SecurityStrength)
{
    // With N = -1 the answer depends on L alone. Otherwise half of N caps it: (2048, 200) gives
    // 100 and (1024, 160) gives 80. Half of 150 is 75, which is too low and counts as 0, as does L
    // = 1000.
    struct Case {
        int L, N, want;
    } cases[] = {{3072, -1, 128}, {3072, 256, 128}, {2048, 224, 112}, {1024, 150, 0},
                 {15360, 512, 256}, {1000, -1, 0},  {7680, -1, 192},  {1024, 160, 80},
                 {2048, 200, 100}};
    for (auto cs : cases)
        EXPECT_EQ(BN_security_strength(cs.L, cs.N), cs.want) << cs.L << "," << cs.N;
}

// The MODP primes: well-known leading words, safe primes by an independent test.
TEST(BnObject, ModpPrimes)
{
    struct Case {
        BIGNUM *(*fn)(BIGNUM *);
        int bits;
    } cases[] = {{BN_modp_prime_1024, 1024}, {BN_modp_prime_2048, 2048}, {BN_modp_prime_3072, 3072},
                 {BN_modp_prime_4096, 4096}, {BN_modp_prime_8192, 8192}};
    for (auto cs : cases) {
        // Given null, the function creates the number, which p then owns. Further down it is given
        // an existing number, fills it and returns that same pointer.
        Bn p(cs.fn(nullptr));
        ASSERT_TRUE(p);
        EXPECT_EQ(BN_bit_length(p.get()), cs.bits);
        EXPECT_EQ(p->words[0], BN_MASK2);
        EXPECT_EQ(p->words[p->top - 1], BN_MASK2);
        EXPECT_EQ(p->words[p->top - 2], 0xC90FDAA22168C234ull);
        Mpz m, q;
        to_mpz(m, p.get());
        EXPECT_GT(mpz_probab_prime_p(m, 10), 0) << cs.bits;
        if (cs.bits <= 4096) { /* safe prime; the largest is left to the structure checks */
            // For a safe prime p, (p - 1) / 2 is prime as well. Subtracting 1 and shifting right
            // by one bit gives that number, which gets its own primality test.
            mpz_sub_ui(q, m, 1);
            mpz_tdiv_q_2exp(q, q, 1);
            EXPECT_GT(mpz_probab_prime_p(q, 10), 0) << cs.bits;
        }

        /* the copy is owned: changing it does not touch later copies */
        ASSERT_TRUE(BN_increase_by_word(p.get(), 2));
        Bn again = make();
        ASSERT_EQ(cs.fn(again.get()), again.get());
        // p is now 2 larger than the constant, so a fresh copy must compare smaller. If the copies
        // shared words, the two would be equal.
        EXPECT_EQ(BN_compare(p.get(), again.get()), 1);
    }
    // The static table is looked up by bit length and answers null for a size it does not hold. It
    // has no entry for 1024, although the copying function for that size exists.
    EXPECT_EQ(BN_bit_length(tsrn_bn_modp_static(6144)), 6144);
    EXPECT_EQ(tsrn_bn_modp_static(1024), nullptr);
}

TEST(BnObject, ProgressCallbackRecord)
{
    BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
    ASSERT_NE(cb, nullptr);
    int marker = 0;
    // The lambda captures nothing, so it converts to a plain function pointer. Form 2 records that
    // the int callback is the one set, and the record keeps the argument as the bare pointer to
    // marker.
    BN_PROGRESS_CB_set_int_callback(cb, [](int, int, BN_PROGRESS_CB *) { return 1; }, &marker);
    EXPECT_EQ(cb->form, 2);
    EXPECT_EQ(cb->arg, &marker);
    EXPECT_EQ(cb->callback.int_fn(0, 0, cb), 1);
    BN_PROGRESS_CB_release(cb);
    BN_PROGRESS_CB_release(nullptr);
}

} // namespace
