// Addition, subtraction, shifts, word arithmetic and wNAF recoding, against
// GMP on operands of the sizes and shapes that reach each path.
#include <tessarn/crypto.h>

#include "bn_test_util.h"

using namespace bntest;

namespace {

// Operand sizes in words. Apart from the smallest ones, they sit on both sides of 4, 8, 16 and 32,
// so code that handles words in blocks is run with and without a remainder.
constexpr int kSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33};

// Signed and unsigned addition and subtraction, with r aliasing a or b.
TEST(BnArith, AddSubDifferential)
{
    // The seed is fixed, so a failing combination comes back on the next run with the same
    // operands.
    std::mt19937_64 rng(7);
    for (int na : kSizes) {
        // The second operand is empty, one word, or within one word of the first: na = 8 gives 0,
        // 1, 7, 8 and 9. For na of 0 or 1 the third entry falls back to 0 so that the size cannot
        // go negative.
        for (int nb : {0, 1, na > 1 ? na - 1 : 0, na, na + 1}) {
            for (Shape sh : {Shape::Random, Shape::AllOnes, Shape::Sparse}) {
                Mpz ma, mb;
                make_operand(ma, na, sh, rng);
                // With AllOnes only a gets that shape and b is random; two all-ones operands of
                // equal size would be the same number and their difference plain zero.
                make_operand(mb, nb, sh == Shape::AllOnes ? Shape::Random : sh, rng);
                // Bit 0 of signs negates a and bit 1 negates b, so 0 to 3 covers the four sign
                // pairs. Negating a zero operand leaves it zero.
                for (int signs = 0; signs < 4; signs++) {
                    Mpz a(ma), b(mb);
                    if (signs & 1)
                        mpz_neg(a, a);
                    if (signs & 2)
                        mpz_neg(b, b);
                    Bn A = from_mpz(a), B = from_mpz(b);
                    Mpz sum, diff, msum, mdiff;
                    mpz_add(sum, a, b);
                    mpz_sub(diff, a, b);
                    // The magnitude sum is taken from the operands before negation, because
                    // BN_magnitude_add ignores signs: for a = -5 and b = 3 the expected result is
                    // 8, not -2.
                    mpz_add(msum, ma, mb);
                    SCOPED_TRACE(testing::Message() << "na=" << na << " nb=" << nb << " "
                                                    << shape_name(sh) << " signs=" << signs);

                    Bn r = make();
                    ASSERT_TRUE(BN_signed_add(r.get(), A.get(), B.get()));
                    EXPECT_TRUE(equals(r.get(), sum));
                    EXPECT_TRUE(is_trimmed(r.get()));
                    ASSERT_TRUE(BN_signed_sub(r.get(), A.get(), B.get()));
                    EXPECT_TRUE(equals(r.get(), diff));
                    EXPECT_TRUE(is_trimmed(r.get()));
                    ASSERT_TRUE(BN_magnitude_add(r.get(), A.get(), B.get()));
                    EXPECT_TRUE(equals(r.get(), msum));

                    // BN_usub works on magnitudes and needs |a| >= |b|; the opposite order is an
                    // error, which AddSubEdgeCases checks. Under this condition ma - mb is the
                    // right non-negative reference.
                    if (mpz_cmpabs(a, b) >= 0) {
                        mpz_sub(mdiff, ma, mb);
                        ASSERT_TRUE(BN_usub(r.get(), A.get(), B.get()));
                        EXPECT_TRUE(equals(r.get(), mdiff));
                        EXPECT_TRUE(is_trimmed(r.get()));
                    }

                    /* aliasing: r = a, then r = b */
                    Bn A2(BN_clone(A.get())), B2(BN_clone(B.get()));
                    // The clones absorb the in-place results, so A and B keep their values for the
                    // call below and for comparison.
                    ASSERT_TRUE(BN_signed_add(A2.get(), A2.get(), B.get()));
                    EXPECT_TRUE(equals(A2.get(), sum));
                    // Here the result replaces the subtrahend: a word of b overwritten before it
                    // is read would give a wrong difference.
                    ASSERT_TRUE(BN_signed_sub(B2.get(), A.get(), B2.get()));
                    EXPECT_TRUE(equals(B2.get(), diff));
                }
            }
        }
    }
    /* a + a and a - a on the same number */
    Bn x = from_long(-12345);
    // All three arguments are one object. -12345 is -0x3039, and doubled it is -0x6072.
    ASSERT_TRUE(BN_signed_add(x.get(), x.get(), x.get()));
    EXPECT_EQ(bn_hex(x.get()), "-6072");
    ASSERT_TRUE(BN_signed_sub(x.get(), x.get(), x.get()));
    EXPECT_TRUE(BN_test_zero(x.get()));
    // A zero result must not carry a sign, even though both operands were negative.
    EXPECT_FALSE(BN_test_negative(x.get()));
}

TEST(BnArith, AddSubEdgeCases)
{
    Bn r = make();
    Bn p5 = from_long(5), m5 = from_long(-5);
    // Opposite signs turn the addition into a subtraction of equal magnitudes, so the sign has to
    // be dropped when the result comes out as zero.
    ASSERT_TRUE(BN_signed_add(r.get(), p5.get(), m5.get()));
    EXPECT_TRUE(BN_test_zero(r.get()));
    EXPECT_FALSE(BN_test_negative(r.get()));
    ASSERT_TRUE(BN_signed_sub(r.get(), m5.get(), m5.get()));
    EXPECT_TRUE(BN_test_zero(r.get()));
    EXPECT_FALSE(BN_test_negative(r.get()));

    Bn one = from_long(1);
    // The string is hexadecimal, so this is 2^64, one word longer than the 1 it is subtracted from
    // below.
    Mpz big("10000000000000000");
    Bn b64 = from_mpz(big);
    // Emptying the error queue first makes sure that the reason read afterwards comes from this
    // call and not from an earlier one.
    ERR_clear_error();
    EXPECT_FALSE(BN_usub(r.get(), one.get(), b64.get()));
    EXPECT_EQ(last_bn_reason(), BN_R_ARG2_LT_ARG3);
}

// Word operations over a table of words that reach each branch.
TEST(BnArith, WordOpsDifferential)
{
    std::mt19937_64 rng(11);
    // The table holds values on both sides of 2^32, the top bit alone, and the largest word. The
    // entry rng() | 1 cannot be zero, which matters because a zero divisor returns BN_MASK2
    // instead of a remainder.
    const BN_ULONG words[] = {1, 2, 3, 7, 10, 0xffffffffull, 0x100000000ull, 0x100000001ull,
                              0x8000000000000000ull, ~0ull, rng() | 1, rng() >> 20};
    for (int n : {0, 1, 2, 3, 8, 17}) {
        for (Shape sh : {Shape::Random, Shape::AllOnes, Shape::TopWordOne}) {
            Mpz m;
            make_operand(m, n, sh, rng);
            for (int neg = 0; neg < 2; neg++) {
                Mpz a(m);
                if (neg)
                    mpz_neg(a, a);
                for (BN_ULONG w : words) {
                    SCOPED_TRACE(testing::Message() << "n=" << n << " " << shape_name(sh)
                                                    << " neg=" << neg << " w=" << w);
                    Mpz want, mw;
                    // mpz_import reads the whole 64-bit word in native byte order. Setting it
                    // through an unsigned long would cut it off on platforms where that type has
                    // 32 bits.
                    mpz_import(mw, 1, -1, sizeof(w), 0, 0, &w);

                    // The word operations change x in place, so each one starts again from a new
                    // copy of a.
                    Bn x = from_mpz(a);
                    ASSERT_TRUE(BN_increase_by_word(x.get(), w));
                    mpz_add(want, a, mw);
                    EXPECT_TRUE(equals(x.get(), want));
                    EXPECT_TRUE(is_trimmed(x.get()));

                    x = from_mpz(a);
                    ASSERT_TRUE(BN_decrease_by_word(x.get(), w));
                    mpz_sub(want, a, mw);
                    EXPECT_TRUE(equals(x.get(), want));
                    EXPECT_TRUE(is_trimmed(x.get()));

                    x = from_mpz(a);
                    ASSERT_TRUE(BN_scale_by_word(x.get(), w));
                    mpz_mul(want, a, mw);
                    EXPECT_TRUE(equals(x.get(), want));

                    /* truncated division of the magnitude, sign kept */
                    x = from_mpz(a);
                    Mpz q, rem;
                    // GMP truncates towards zero here, as the word division does: -7 by 2 gives
                    // quotient -3 and remainder -1.
                    mpz_tdiv_qr(q, rem, a, mw);
                    BN_ULONG got = BN_divide_by_word(x.get(), w);
                    // mpz_getlimbn returns the limb of the magnitude, and 0 when the remainder is
                    // zero. The comparison is therefore with |rem|: for -7 by 2 the returned word
                    // is 1.
                    EXPECT_EQ(got, (BN_ULONG)mpz_getlimbn(rem, 0));
                    EXPECT_TRUE(equals(x.get(), q));
                    EXPECT_TRUE(is_trimmed(x.get()));

                    x = from_mpz(a);
                    mpz_tdiv_r(rem, a, mw);
                    EXPECT_EQ(BN_remainder_by_word(x.get(), w), (BN_ULONG)mpz_getlimbn(rem, 0));
                    EXPECT_TRUE(equals(x.get(), a)); /* unchanged */
                }
            }
        }
    }
}

TEST(BnArith, WordOpsEdgeCases)
{
    Mpz m64("ffffffffffffffff");
    Bn x = from_mpz(m64);
    // 2^64 - 1 plus 1 carries out of the only word, so the number has to grow to two words.
    ASSERT_TRUE(BN_increase_by_word(x.get(), 1));
    EXPECT_EQ(x->top, 2);
    Mpz p64("10000000000000000");
    x = from_mpz(p64);
    // The borrow empties the upper word of 2^64, and top has to drop to 1 with it.
    ASSERT_TRUE(BN_decrease_by_word(x.get(), 1));
    EXPECT_EQ(x->top, 1);

    x = make();
    // Subtracting a word may cross zero: 0 - 7 gives -7 and 3 - 7 gives -4. In the other
    // direction, -7 + 7 must end as zero without a sign.
    ASSERT_TRUE(BN_decrease_by_word(x.get(), 7));
    EXPECT_EQ(bn_hex(x.get()), "-7");
    x = from_long(3);
    ASSERT_TRUE(BN_decrease_by_word(x.get(), 7));
    EXPECT_EQ(bn_hex(x.get()), "-4");
    x = from_long(-7);
    ASSERT_TRUE(BN_increase_by_word(x.get(), 7));
    EXPECT_TRUE(BN_test_zero(x.get()));
    EXPECT_FALSE(BN_test_negative(x.get()));

    x = from_long(-7);
    EXPECT_EQ(BN_divide_by_word(x.get(), 2), 1u);
    EXPECT_EQ(bn_hex(x.get()), "-3");
    // A zero divisor is answered with BN_MASK2, and the number keeps the -3 left by the division
    // before it.
    EXPECT_EQ(BN_divide_by_word(x.get(), 0), BN_MASK2);
    EXPECT_EQ(bn_hex(x.get()), "-3");
    EXPECT_EQ(BN_remainder_by_word(x.get(), 0), BN_MASK2);

    Mpz v("100000000000000000000000000000005"); /* 2^128 + 5 */
    x = from_mpz(v);
    EXPECT_EQ(BN_remainder_by_word(x.get(), 0x100000000ull), 5u);
    Mpz rem;
    // 2^32 is -1 modulo 2^32 + 1, so 2^128 is 1 and the remainder of 2^128 + 5 is 6. This divisor
    // is just past the 32-bit half of a word.
    EXPECT_EQ(BN_remainder_by_word(x.get(), 0x100000001ull), mpz_tdiv_r_ui(rem, v, 0x100000001ull));

    x = make();
    ASSERT_TRUE(BN_scale_by_word(x.get(), 5));
    EXPECT_TRUE(BN_test_zero(x.get()));
    // Scaling a negative number by zero has to clear the sign as well as the words.
    x = from_long(-9);
    ASSERT_TRUE(BN_scale_by_word(x.get(), 0));
    EXPECT_TRUE(BN_test_zero(x.get()));
    EXPECT_FALSE(BN_test_negative(x.get()));
}

// Shifts by distances around word boundaries, into a fresh number and in place.
TEST(BnArith, ShiftsDifferential)
{
    std::mt19937_64 rng(5);
    // Multiples of 64 move whole words without a bit shift, and their neighbours need both. A
    // distance of 1000 pushes every bit out of the operands of up to 8 words when shifting right.
    const int dists[] = {0, 1, 2, 31, 63, 64, 65, 127, 128, 129, 200, 1000};
    for (int n : {0, 1, 2, 3, 8, 16, 17}) {
        for (Shape sh : {Shape::Random, Shape::AllOnes, Shape::TopWordOne, Shape::TopBitSet}) {
            Mpz m;
            make_operand(m, n, sh, rng);
            for (int neg = 0; neg < 2; neg++) {
                Mpz a(m);
                if (neg)
                    mpz_neg(a, a);
                Bn A = from_mpz(a);
                for (int d : dists) {
                    SCOPED_TRACE(testing::Message() << "n=" << n << " " << shape_name(sh)
                                                    << " neg=" << neg << " d=" << d);
                    Mpz want;
                    Bn r = make();
                    ASSERT_TRUE(BN_lshift(r.get(), A.get(), d));
                    mpz_mul_2exp(want, a, (unsigned long)d);
                    EXPECT_TRUE(equals(r.get(), want));
                    EXPECT_TRUE(is_trimmed(r.get()));
                    Bn in(BN_clone(A.get()));
                    ASSERT_TRUE(BN_lshift(in.get(), in.get(), d));
                    EXPECT_TRUE(equals(in.get(), want));

                    ASSERT_TRUE(BN_rshift(r.get(), A.get(), d));
                    // Right shifts act on the magnitude, so the reference truncates towards zero:
                    // -3 shifted by 1 is -1, where a floor would give -2.
                    mpz_tdiv_q_2exp(want, a, (unsigned long)d);
                    EXPECT_TRUE(equals(r.get(), want));
                    EXPECT_TRUE(is_trimmed(r.get()));
                    in.reset(BN_clone(A.get()));
                    ASSERT_TRUE(BN_rshift(in.get(), in.get(), d));
                    EXPECT_TRUE(equals(in.get(), want));

                    /* fixed-top forms: right value at the expected width */
                    ASSERT_TRUE(bn_shift_left_fixed_top(r.get(), A.get(), d));
                    // The width depends only on the operand's top and the distance: top 2 shifted
                    // by 65 gives 2 + 1 + 1 = 4 words, even if the highest one is zero.
                    EXPECT_EQ(r->top, A->top + d / 64 + 1);
                    // The left-shift value is computed again because the right-shift check has
                    // overwritten want.
                    mpz_mul_2exp(want, a, (unsigned long)d);
                    EXPECT_TRUE(equals(r.get(), want));
                    ASSERT_TRUE(bn_shift_right_fixed_top(r.get(), A.get(), d));
                    // Whole words shifted out are taken off the width, down to zero: top 3 and
                    // distance 129 leave 1 word, and distance 1000 leaves none.
                    EXPECT_EQ(r->top, A->top - d / 64 > 0 ? A->top - d / 64 : 0);
                }
                Mpz want;
                Bn r = make();
                ASSERT_TRUE(BN_shift_left_one(r.get(), A.get()));
                mpz_mul_2exp(want, a, 1);
                EXPECT_TRUE(equals(r.get(), want));
                ASSERT_TRUE(BN_shift_right_one(r.get(), A.get()));
                mpz_tdiv_q_2exp(want, a, 1);
                EXPECT_TRUE(equals(r.get(), want));
                EXPECT_TRUE(is_trimmed(r.get()));
                Bn in(BN_clone(A.get()));
                ASSERT_TRUE(BN_shift_right_one(in.get(), in.get()));
                EXPECT_TRUE(equals(in.get(), want));
                ASSERT_TRUE(BN_shift_left_one(in.get(), in.get()));
            }
        }
    }
    Bn a = from_long(0x1234), r = make();
    ERR_clear_error();
    // A negative distance is refused, not taken as a shift in the other direction.
    EXPECT_FALSE(BN_lshift(r.get(), a.get(), -1));
    EXPECT_EQ(last_bn_reason(), BN_R_INVALID_SHIFT);
    ERR_clear_error();
    EXPECT_FALSE(BN_rshift(r.get(), a.get(), -1));
    EXPECT_EQ(last_bn_reason(), BN_R_INVALID_SHIFT);
    // The distance equals the full width of the number, so no word is left to copy.
    ASSERT_TRUE(BN_rshift(r.get(), a.get(), 64 * a->top));
    EXPECT_TRUE(BN_test_zero(r.get()));
    Bn m1 = from_long(-1);
    // The magnitude 1 shifts down to 0, and the sign of -1 must go with it.
    ASSERT_TRUE(BN_shift_right_one(r.get(), m1.get()));
    EXPECT_TRUE(BN_test_zero(r.get()));
    EXPECT_FALSE(BN_test_negative(r.get()));
}

// Returns the recoding of s with the least significant digit first. A failed call gives an empty
// vector, which cannot be confused with the scalar zero, whose recoding is the single digit 0.
std::vector<int> wnaf(const BIGNUM *s, int w)
{
    size_t len = 0;
    signed char *d = bn_compute_wNAF(s, w, &len);
    if (d == nullptr)
        return {};
    std::vector<int> v(d, d + len);
    // The digit array belongs to the caller, so it is freed once its digits have been copied.
    TSRN_free(d);
    return v;
}

TEST(BnArith, WnafExamples)
{
    Bn seven = from_long(7), mseven = from_long(-7), zero = make();
    // Digit i weighs 2^i. With w = 1, 7 is -1 + 8; with w = 2 it is 3 + 4.
    EXPECT_EQ(wnaf(seven.get(), 1), (std::vector<int>{-1, 0, 0, 1}));
    EXPECT_EQ(wnaf(seven.get(), 2), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(wnaf(mseven.get(), 2), (std::vector<int>{-3, 0, -1}));
    EXPECT_EQ(wnaf(zero.get(), 3), (std::vector<int>{0}));
    // The two widths lie just outside the accepted range of 1 to 7. Digits stay below 2^w in
    // magnitude, so width 7 needs at most 127, which still fits a signed char.
    for (int w : {0, 8}) {
        ERR_clear_error();
        size_t len;
        EXPECT_EQ(bn_compute_wNAF(seven.get(), w, &len), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_R_INTERNAL_ERROR);
    }
}

// The digits sum to the scalar, are odd and bounded, and are spaced by w zeros.
TEST(BnArith, WnafProperties)
{
    std::mt19937_64 rng(3);
    for (int w = 1; w <= 7; w++) {
        for (int n : {1, 2, 4, 9}) {
            for (int neg = 0; neg < 2; neg++) {
                Mpz m;
                make_operand(m, n, Shape::Random, rng);
                if (neg)
                    mpz_neg(m, m);
                Bn s = from_mpz(m);
                std::vector<int> d = wnaf(s.get(), w);
                ASSERT_FALSE(d.empty());
                // Recoding can add one digit: 7 has 3 bits, but at w = 1 it becomes the four
                // digits -1, 0, 0, 1.
                EXPECT_LE(d.size(), (size_t)BN_bit_length(s.get()) + 1);
                Mpz sum, term;
                // SIZE_MAX means that no non-zero digit has been seen yet, so the first one has no
                // distance to check.
                size_t last_nz = SIZE_MAX;
                for (size_t i = 0; i < d.size(); i++) {
                    if (d[i] == 0)
                        continue;
                    EXPECT_TRUE(d[i] & 1);
                    EXPECT_LT(std::abs(d[i]), 1 << w);
                    // The topmost digit is exempt from the spacing rule: 7 at w = 2 is 3, 0, 1,
                    // where the last two non-zero digits are only 2 apart.
                    if (last_nz != SIZE_MAX && i + 1 < d.size()) {
                        EXPECT_GT(i - last_nz, (size_t)w);
                    }
                    last_nz = i;
                    mpz_set_si(term, d[i]);
                    // The digit is weighted by 2^i, so that sum ends up as the scalar, sign
                    // included.
                    mpz_mul_2exp(term, term, i);
                    mpz_add(sum, sum, term);
                }
                EXPECT_EQ(mpz_cmp(sum, m), 0) << "w=" << w << " n=" << n;
            }
        }
    }
}

} // namespace
