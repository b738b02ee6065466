// Division and the modular operations against GMP.
#include <tessarn/crypto.h>

#include "bn_test_util.h"
#include "cap_override.h"

using namespace bntest;

namespace {

// Divisor shapes: top word 1 (63-bit normalising shift), top bit set (no
// shift), all ones (quotient words of all ones, x0 = d0), random. Run with
// the full capability vector and with ADX/BMI2 cleared (the MULX and the
// portable multiply-subtract rows).
TEST(BnDiv, DivideDifferential)
{
    // One context serves every case, which lets the last check of the test see whether any
    // division left a frame open.
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(17);
    const int dsizes[] = {1, 2, 3, 4, 5, 8, 16, 17, 33};
    for (bool portable : {false, true}) {
        // The scope object is made anew for each pass, so the bits cleared below are tied to the
        // portable pass.
        TsrnCapScope scope;
        if (portable) {
            scope.clear(2, 19); /* ADX */
            scope.clear(2, 8);  /* BMI2 */
        }
        for (int dn : dsizes) {
            // With -1 the dividend is shorter than the divisor, and for a one-word divisor it is
            // zero. The larger values give long quotients, up to about 40 words.
            for (int extra : {-1, 0, 1, 2, 9, 40}) {
                int nn = dn + extra;
                if (nn < 0)
                    continue;
                for (Shape dsh :
                     {Shape::Random, Shape::TopWordOne, Shape::TopBitSet, Shape::AllOnes}) {
                    for (Shape nsh : {Shape::Random, Shape::AllOnes}) {
                        Mpz n, d;
                        make_operand(n, nn, nsh, rng);
                        make_operand(d, dn, dsh, rng);
                        // The two low bits pick the signs at random: bit 0 negates the dividend,
                        // bit 1 the divisor. The trace below prints them, so a failing case can be
                        // identified.
                        int signs = (int)(rng() & 3);
                        if (signs & 1)
                            mpz_neg(n, n);
                        if (signs & 2)
                            mpz_neg(d, d);
                        Mpz q, r;
                        // Both libraries truncate the quotient towards zero and give the remainder
                        // the dividend's sign: -7 by 2 is -3 with remainder -1.
                        mpz_tdiv_qr(q, r, n, d);
                        Bn N = from_mpz(n), D = from_mpz(d), Q = make(), R = make();
                        SCOPED_TRACE(testing::Message()
                                     << (portable ? "portable " : "native ") << "nn=" << nn
                                     << " dn=" << dn << " " << shape_name(dsh) << "/"
                                     << shape_name(nsh) << " signs=" << signs);
                        ASSERT_TRUE(BN_div(Q.get(), R.get(), N.get(), D.get(), ctx.get()));
                        EXPECT_TRUE(equals(Q.get(), q));
                        EXPECT_TRUE(equals(R.get(), r));
                        EXPECT_TRUE(is_trimmed(Q.get()));
                        EXPECT_TRUE(is_trimmed(R.get()));

                        /* one output omitted, outputs aliasing the inputs */
                        Bn N2(BN_clone(N.get())), D2(BN_clone(D.get()));
                        // The quotient lands on top of the dividend, so the dividend must be read
                        // or copied before the first quotient word is stored.
                        ASSERT_TRUE(BN_div(N2.get(), nullptr, N2.get(), D.get(), ctx.get()));
                        EXPECT_TRUE(equals(N2.get(), q));
                        // N2 now holds the quotient, so it is filled with the dividend again for
                        // the third call.
                        N2.reset(BN_clone(N.get()));
                        ASSERT_TRUE(BN_div(nullptr, D2.get(), N.get(), D2.get(), ctx.get()));
                        EXPECT_TRUE(equals(D2.get(), r));
                        // D2 already holds a remainder and serves as plain output here; the
                        // remainder replaces the dividend in the same call.
                        ASSERT_TRUE(BN_div(D2.get(), N2.get(), N2.get(), D.get(), ctx.get()));
                        EXPECT_TRUE(equals(D2.get(), q));
                        EXPECT_TRUE(equals(N2.get(), r));

                        Mpz nn_want;
                        // mpz_mod ignores the divisor's sign and gives a value from 0 to |d| - 1,
                        // which is what BN_nnmod has to match even for a negative divisor.
                        mpz_mod(nn_want, n, d); /* non-negative */
                        ASSERT_TRUE(BN_nnmod(R.get(), N.get(), D.get(), ctx.get()));
                        EXPECT_TRUE(equals(R.get(), nn_want));
                    }
                }
            }
        }
    }
    // Every division, with or without an omitted output, must have handed back all its temporary
    // numbers.
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnDiv, DivideEdgeCases)
{
    Ctx ctx(BN_CTX_create());
    struct Case {
        long n, d, q, r;
    } cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {3, 10, 0, 3}, {-3, 10, 0, -3}};
    // Each row satisfies n = q * d + r, for example -7 = -3 * 2 - 1. In the last two rows the
    // divisor is larger than the dividend, so the quotient is zero and must come out without a
    // sign.
    for (auto cs : cases) {
        Bn N = from_long(cs.n), D = from_long(cs.d), Q = make(), R = make();
        ASSERT_TRUE(BN_div(Q.get(), R.get(), N.get(), D.get(), ctx.get()));
        Mpz q, r;
        mpz_set_si(q, cs.q);
        mpz_set_si(r, cs.r);
        EXPECT_TRUE(equals(Q.get(), q)) << cs.n << "/" << cs.d;
        EXPECT_TRUE(equals(R.get(), r)) << cs.n << "%" << cs.d;
        EXPECT_TRUE(is_trimmed(Q.get()));
    }
    Bn N = from_long(-7), D = from_long(2), R = make();
    ASSERT_TRUE(BN_nnmod(R.get(), N.get(), D.get(), ctx.get()));
    EXPECT_TRUE(BN_equals_word(R.get(), 1));
    Bn Dn = from_long(-2);
    // The remainder of -7 by -2 is -1. Adding the divisor itself would give -3, so its magnitude
    // has to be added to reach 1.
    ASSERT_TRUE(BN_nnmod(R.get(), N.get(), Dn.get(), ctx.get()));
    EXPECT_TRUE(BN_equals_word(R.get(), 1));

    Bn zero = make();
    ERR_clear_error();
    EXPECT_FALSE(BN_div(R.get(), nullptr, N.get(), zero.get(), ctx.get()));
    EXPECT_EQ(last_bn_reason(), BN_R_DIV_BY_ZERO);

    Bn fixed = from_long(5);
    // The width is forced to two words, which leaves a zero word on top. BN_div refuses such a
    // divisor, since its estimate of quotient words relies on a non-zero top word.
    ASSERT_TRUE(bn_set_top_fixed(fixed.get(), 2));
    ERR_clear_error();
    EXPECT_FALSE(BN_div(R.get(), nullptr, N.get(), fixed.get(), ctx.get()));
    EXPECT_EQ(last_bn_reason(), BN_R_NOT_INITIALIZED);

    ERR_clear_error();
    // The result may not be the modulus itself: a negative remainder is corrected with d after the
    // division, and by then the output would have overwritten it.
    EXPECT_FALSE(BN_nnmod(D.get(), N.get(), D.get(), ctx.get()));
    EXPECT_EQ(last_bn_reason(), ERR_R_PASSED_INVALID_ARGUMENT);
}

TEST(BnDiv, ModularOpsDifferential)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(23);
    for (int mn : {1, 2, 4, 8, 16, 17, 20}) {
        for (int iter = 0; iter < 4; iter++) {
            Mpz m, a, b, want;
            make_operand(m, mn, iter == 1 ? Shape::TopWordOne : Shape::Random, rng);
            // a is one word longer than m, and negative on odd rounds, so the general functions
            // have to do a real reduction and bring the result into the range 0 to m - 1.
            make_operand(a, mn + 1, Shape::Random, rng);
            make_operand(b, mn, Shape::Random, rng);
            if (iter & 1)
                mpz_neg(a, a);
            Bn M = from_mpz(m), A = from_mpz(a), B = from_mpz(b), R = make();
            SCOPED_TRACE(testing::Message() << "mn=" << mn << " iter=" << iter);

            mpz_add(want, a, b);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_add_general(R.get(), A.get(), B.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(R.get(), want));
            mpz_sub(want, a, b);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_sub_general(R.get(), A.get(), B.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(R.get(), want));
            mpz_mul(want, a, b);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_multiply(R.get(), A.get(), B.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(R.get(), want));
            mpz_mul(want, a, a);
            mpz_mod(want, want, m);
            // The same pointer is passed for both factors; the result must agree with the separate
            // product, and BN_mod_square must match it too.
            ASSERT_TRUE(BN_mod_multiply(R.get(), A.get(), A.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(R.get(), want));
            ASSERT_TRUE(BN_mod_square(R.get(), A.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(R.get(), want));
            Bn M2(BN_clone(M.get()));
            // Unlike BN_nnmod, squaring accepts the modulus as its output, so the result must not
            // reach it before the reduction is done.
            ASSERT_TRUE(BN_mod_square(M2.get(), A.get(), M2.get(), ctx.get()));
            EXPECT_TRUE(equals(M2.get(), want));

            /* operations on reduced operands */
            Mpz ra, rb;
            // The functions below expect operands from 0 to m - 1. A sum is then below 2m and a
            // difference above -m, so one subtraction or addition of m is enough, and no context
            // is needed for the add and subtract calls.
            mpz_mod(ra, a, m);
            mpz_mod(rb, b, m);
            Bn RA = from_mpz(ra), RB = from_mpz(rb);
            mpz_add(want, ra, rb);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_add_prereduced(R.get(), RA.get(), RB.get(), M.get()));
            EXPECT_TRUE(equals(R.get(), want));
            EXPECT_TRUE(is_trimmed(R.get()));
            ASSERT_TRUE(bn_mod_plus_fixed_top(R.get(), RA.get(), RB.get(), M.get()));
            // The fixed-top forms return exactly the modulus width whatever the value, so a small
            // result keeps its zero upper words and is not checked for trimming.
            EXPECT_EQ(R->top, M->top);
            EXPECT_TRUE(equals(R.get(), want));
            mpz_sub(want, ra, rb);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_sub_quick(R.get(), RA.get(), RB.get(), M.get()));
            EXPECT_TRUE(equals(R.get(), want));
            ASSERT_TRUE(bn_mod_minus_fixed_top(R.get(), RA.get(), RB.get(), M.get()));
            EXPECT_EQ(R->top, M->top);
            EXPECT_TRUE(equals(R.get(), want));
            /* in place */
            Bn RA2(BN_clone(RA.get()));
            ASSERT_TRUE(bn_mod_minus_fixed_top(RA2.get(), RA2.get(), RB.get(), M.get()));
            EXPECT_TRUE(equals(RA2.get(), want));
            mpz_mul_2exp(want, ra, 1);
            mpz_mod(want, want, m);
            ASSERT_TRUE(BN_mod_double_prereduced(R.get(), RA.get(), M.get()));
            EXPECT_TRUE(equals(R.get(), want));
            // The distances cover no shift, shifts inside a word, exactly one word, and more than
            // two words; in the longer ones the value passes m many times over.
            for (int sh : {0, 1, 5, 64, 130}) {
                mpz_mul_2exp(want, ra, (unsigned long)sh);
                mpz_mod(want, want, m);
                ASSERT_TRUE(BN_mod_lshift_quick(R.get(), RA.get(), sh, M.get()));
                EXPECT_TRUE(equals(R.get(), want)) << "shift " << sh;
            }
        }
    }
}

TEST(BnDiv, ModularEdgeCases)
{
    Mpz m("fffffffffffffffffffffffffffffff1"); /* two words */
    Bn M = from_mpz(m), R = make();
    Mpz mm1;
    mpz_sub_ui(mm1, m, 1);
    Bn A = from_mpz(mm1);
    // (m - 1) + (m - 1) = 2m - 2 does not fit in two words, so the carry out of the top word has
    // to take part in the decision to subtract m. The result is m - 2.
    ASSERT_TRUE(bn_mod_plus_fixed_top(R.get(), A.get(), A.get(), M.get()));
    Mpz want;
    mpz_sub_ui(want, m, 2);
    EXPECT_TRUE(equals(R.get(), want));
    EXPECT_EQ(R->top, 2);

    /* small values keep m's width; zero operands without words work */
    Mpz big("10000000000000000000000000000000000000001"); /* three words */
    Bn B = from_mpz(big), one = from_long(1), zero = make();
    ASSERT_TRUE(bn_mod_plus_fixed_top(R.get(), one.get(), one.get(), B.get()));
    EXPECT_EQ(R->top, 3);
    // The result 2 has two zero words above it, so it is compared with the function meant for
    // fixed-width numbers.
    EXPECT_TRUE(tsrn_bn_equals_word_fixed_top(R.get(), 2));
    // 0 - 1 borrows through all three words and m is added back, giving m - 1. The zero operand
    // has no words, so its missing words have to count as zero.
    ASSERT_TRUE(bn_mod_minus_fixed_top(R.get(), zero.get(), one.get(), B.get()));
    mpz_sub_ui(want, big, 1);
    EXPECT_TRUE(equals(R.get(), want));
    EXPECT_EQ(R->top, 3);

    /* moduli above 16 words take the heap scratch */
    std::mt19937_64 rng(4);
    Mpz m20, x, y;
    make_operand(m20, 20, Shape::Random, rng);
    // With m - 3 and m - 5 the sum is 2m - 8, so the subtraction of m is really needed at this
    // size and leaves m - 8.
    mpz_sub_ui(x, m20, 3);
    mpz_sub_ui(y, m20, 5);
    Bn M20 = from_mpz(m20), X = from_mpz(x), Y = from_mpz(y);
    ASSERT_TRUE(bn_mod_plus_fixed_top(R.get(), X.get(), Y.get(), M20.get()));
    mpz_add(want, x, y);
    mpz_mod(want, want, m20);
    EXPECT_TRUE(equals(R.get(), want));

    Ctx ctx(BN_CTX_create());
    ERR_clear_error();
    // The modulus as output is refused, because m may have to be added after the difference has
    // been stored.
    EXPECT_FALSE(BN_mod_sub_quick(M.get(), A.get(), A.get(), M.get()));
    EXPECT_EQ(last_bn_reason(), ERR_R_PASSED_INVALID_ARGUMENT);

    Mpz unreduced;
    // Eight times m is well outside the reduced range, and the shift must report that instead of
    // returning a wrong residue.
    mpz_mul_2exp(unreduced, m, 3);
    Bn U = from_mpz(unreduced);
    ERR_clear_error();
    EXPECT_FALSE(BN_mod_lshift_quick(R.get(), U.get(), 1, M.get()));
    EXPECT_EQ(last_bn_reason(), BN_R_INPUT_NOT_REDUCED);
    // A distance of 0 leaves nothing to reduce, so m - 1 has to come back unchanged.
    ASSERT_TRUE(BN_mod_lshift_quick(R.get(), A.get(), 0, M.get()));
    EXPECT_TRUE(equals(R.get(), mm1));
}

} // namespace
