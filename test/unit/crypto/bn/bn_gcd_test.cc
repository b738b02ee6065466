// Modular inverse (binary, Euclid and division-only methods), GCD and the
// Kronecker symbol against GMP on random operands from 64 to 8192 bits.
#include "bn_test_util.h"

using namespace bntest;

namespace {

// The widths sit on and beside word boundaries: 64 fills one word, 65 spills one bit into a
// second, and 2047, 2048 and 2049 do the same around 32 words. 521 bits is 8 full words plus 9
// bits.
const int kBits[] = {64, 65, 128, 256, 521, 1024, 2047, 2048, 2049, 3072, 4096, 8192};

// Every inverse method, with odd and even, small and large moduli, negative
// and oversized a, invertible or not; each checked against mpz_invert.
TEST(BnGcd, InverseDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(5);
    int iters = 0;
    for (int bits : kBits) {
        // From 4096 bits up only reps 0 and 1 run, so the negative operand (rep 3) and the
        // multiple of n (rep 5) are tried on smaller moduli alone.
        int reps = bits >= 4096 ? 2 : 6;
        for (int rep = 0; rep < reps; rep++, iters++) {
            Mpz n, a, want;
            random_bits(n, rnd.st, bits);
            // Reps 1 and 4 give an even modulus and the others an odd one, because the choice of
            // inverse method depends on parity.
            if (rep % 3 == 1)
                mpz_clrbit(n, 0); /* even modulus: Euclid */
            else
                mpz_setbit(n, 0);
            // Odd reps widen a by 70 bits, more than a whole word, so the inverse has to reduce a
            // before it can work with it.
            mpz_urandomb(a, rnd.st, (mp_bitcnt_t)(bits + (rep % 2) * 70)); /* maybe > n */
            if (rep % 4 == 3)
                mpz_neg(a, a);
            // With a = 6n the greatest common divisor is n itself, so this rep is a certain
            // refusal whatever the random draw was.
            if (rep == 5)
                mpz_mul_ui(a, n, 6); /* shares n entirely */
            // GMP returns 0 when there is no inverse; want is then meaningless and is not compared
            // below.
            bool invertible = mpz_invert(want, a, n) != 0;
            // The flag may change the method but not the answer, so both passes share one expected
            // value. Only A carries the flag.
            for (bool consttime : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << bits << " bits rep " << rep << (consttime ? " consttime" : ""));
                Bn A = from_mpz(a), N = from_mpz(n), r = make();
                if (consttime)
                    BN_add_flags(A.get(), BN_FLAG_CONSTTIME);
                // The refusal branch reads the latest queued error, so one left by an earlier pass
                // must not be there to satisfy it.
                ERR_clear_error();
                BIGNUM *got = BN_mod_inverse(r.get(), A.get(), N.get(), ctx.get());
                if (invertible) {
                    ASSERT_EQ(got, r.get());
                    EXPECT_TRUE(equals(r.get(), want));
                    EXPECT_TRUE(is_trimmed(r.get()));
                } else {
                    EXPECT_EQ(got, nullptr);
                    EXPECT_EQ(last_bn_reason(), BN_R_NO_INVERSE);
                }
                /* the division-only method directly, result allocated */
                int no_inv = -1;
                // The null first argument makes the method allocate its result, which this test
                // then has to release. no_inv starts at -1, matching neither expected value, so
                // the comparison also proves that the method wrote it.
                BIGNUM *d = bn_mod_inverse_divisions(nullptr, A.get(), N.get(), ctx.get(), &no_inv);
                EXPECT_EQ(no_inv, invertible ? 0 : 1);
                if (invertible) {
                    ASSERT_NE(d, nullptr);
                    EXPECT_TRUE(equals(d, want));
                }
                BN_release(d);
            }
        }
    }
    // Refused inversions ran on this context too, so a count of 0 also covers their early exits.
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnGcd, InverseEdgeCases)
{
    Ctx ctx(BN_CTX_create());
    struct Case {
        long a, n;
        long want; /* -1: no inverse */
    };
    // Worked values: 3 * 5 = 15 = 2 * 7 + 1; -3 is 4 modulo 7 and 4 * 2 = 8 = 7 + 1; 7 * 7 = 49 =
    // 3 * 16 + 1. A modulus of -7 must act as 7. Moduli 1, -1 and 0 have to be refused, although
    // arithmetic modulo 1 could be argued to have the inverse 0.
    const Case cases[] = {
        {3, 7, 5},   {-3, 7, 2}, {10, 7, 5}, {3, -7, 5}, {2, 8, -1}, {4, 6, -1}, {3, 1, -1},
        {3, -1, -1}, {3, 0, -1}, {0, 7, -1}, {1, 2, 1},  {5, 8, 5},  {7, 16, 7},
    };
    for (const auto &c : cases) {
        for (bool consttime : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.a << "^-1 mod " << c.n << " ct " << consttime);
            Mpz a, n;
            mpz_set_si(a, c.a);
            mpz_set_si(n, c.n);
            Bn A = from_mpz(a), N = from_mpz(n);
            if (consttime)
                BN_add_flags(A.get(), BN_FLAG_CONSTTIME);
            /* the core records nothing and reports through the flag */
            ERR_clear_error();
            int no_inv = -1;
            BIGNUM *r = bn_mod_inverse_core(nullptr, A.get(), N.get(), ctx.get(), &no_inv);
            EXPECT_EQ(ERR_peek_error(), 0u);
            if (c.want < 0) {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(no_inv, 1);
                // The public call turns the same refusal into a queued error. It also gets a null
                // context here, so it must manage without one from the caller.
                EXPECT_EQ(BN_mod_inverse(nullptr, A.get(), N.get(), nullptr), nullptr);
                EXPECT_EQ(last_bn_reason(), BN_R_NO_INVERSE);
            } else {
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(no_inv, 0);
                EXPECT_TRUE(BN_equals_word(r, (BN_ULONG)c.want));
            }
            BN_release(r);
        }
    }
}

TEST(BnGcd, GcdDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(6);
    for (int bits : kBits) {
        for (int rep = 0; rep < 4; rep++) {
            Mpz a, b, f, want;
            random_bits(a, rnd.st, bits);
            // The operands grow more unequal with rep: at 64 bits, b has at most 64, 32, 21 and 16
            // bits.
            mpz_urandomb(b, rnd.st, (mp_bitcnt_t)(bits / (rep + 1)));
            // Rep 2 shares a 100-bit factor shifted by 74 and rep 3 a 130-bit one shifted by 111,
            // so the common power of two is longer than one word.
            if (rep >= 2) {
                /* a shared factor with a power of two in it */
                random_bits(f, rnd.st, 40 + rep * 30);
                mpz_mul_2exp(f, f, (mp_bitcnt_t)(rep * 37));
                mpz_mul(a, a, f);
                mpz_mul(b, b, f);
            }
            if (rep & 1)
                mpz_neg(b, b);
            mpz_gcd(want, a, b);
            Bn A = from_mpz(a), B = from_mpz(b), r = make();
            SCOPED_TRACE(testing::Message() << bits << " bits rep " << rep);
            ASSERT_TRUE(BN_greatest_common_divisor(r.get(), A.get(), B.get(), ctx.get()));
            EXPECT_TRUE(equals(r.get(), want));
            EXPECT_TRUE(is_trimmed(r.get()));
            /* result in place of either operand */
            ASSERT_TRUE(BN_greatest_common_divisor(B.get(), A.get(), B.get(), ctx.get()));
            EXPECT_TRUE(equals(B.get(), want));
            // B already holds the gcd from the call before. Since gcd(a, gcd(a, b)) = gcd(a, b),
            // want is still the right answer.
            ASSERT_TRUE(BN_greatest_common_divisor(A.get(), A.get(), B.get(), ctx.get()));
            EXPECT_TRUE(equals(A.get(), want));
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnGcd, GcdSmallCases)
{
    Ctx ctx(BN_CTX_create());
    // Each row is a, b and the gcd. A zero operand gives the absolute value of the other, and two
    // zeros give 0.
    const long cases[][3] = {{0, -12, 12},  {-12, 0, 12}, {0, 0, 0},    {12, 18, 6},
                             {-12, -18, 6}, {1, 1, 1},    {64, 48, 16}, {17, 5, 1}};
    for (const auto &c : cases) {
        Mpz a, b;
        mpz_set_si(a, c[0]);
        mpz_set_si(b, c[1]);
        Bn A = from_mpz(a), B = from_mpz(b), r = make();
        ASSERT_TRUE(BN_greatest_common_divisor(r.get(), A.get(), B.get(), ctx.get()));
        EXPECT_TRUE(BN_equals_word(r.get(), (BN_ULONG)c[2])) << c[0] << " " << c[1];
        EXPECT_FALSE(BN_test_negative(r.get()));
    }
}

TEST(BnGcd, Coprime)
{
    Ctx ctx(BN_CTX_create());
    Mpz a6, a35, m10;
    mpz_set_ui(a6, 6);
    mpz_set_ui(a35, 35);
    mpz_set_ui(m10, 10);
    Bn A6 = from_mpz(a6), A35 = from_mpz(a35), M = from_mpz(m10);
    ERR_clear_error();
    EXPECT_EQ(BN_test_coprime(A6.get(), M.get(), ctx.get()), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Nothing in this test sets the flag on A6, so it is the coprimality call that leaves it on
    // its first operand. A caller that reuses the number keeps that flag.
    EXPECT_TRUE(BN_query_flags(A6.get(), BN_FLAG_CONSTTIME));
    Mpz m9;
    mpz_set_ui(m9, 9);
    Bn M9 = from_mpz(m9);
    // 35 = 3 * 9 + 8 shares no factor with 9, although neither number is prime.
    EXPECT_EQ(BN_test_coprime(A35.get(), M9.get(), ctx.get()), 1);
}

TEST(BnGcd, KroneckerDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(7);
    // The Kronecker symbol extends to even, zero and negative b: (1/0) and (-1/0) are 1, (0/0) is
    // 0, and (4/6) is 0 because both are even.
    const long small[][2] = {{2, 7},  {3, 7},   {0, 1},   {4, 6},  {0, 0},   {1, 0}, {-1, 0},
                             {5, -3}, {-5, -3}, {-1, -1}, {-7, 8}, {12, -1}, {3, 4}};
    for (const auto &c : small) {
        Mpz a, b;
        mpz_set_si(a, c[0]);
        mpz_set_si(b, c[1]);
        Bn A = from_mpz(a), B = from_mpz(b);
        EXPECT_EQ(BN_kronecker_symbol(A.get(), B.get(), ctx.get()), mpz_kronecker(a, b))
            << "(" << c[0] << "/" << c[1] << ")";
    }
    Mpz two, three, seven;
    mpz_set_ui(two, 2);
    mpz_set_ui(three, 3);
    mpz_set_ui(seven, 7);
    Bn B2 = from_mpz(two), B3 = from_mpz(three), B7 = from_mpz(seven);
    // Fixed answers that do not rest on GMP: the non-zero squares modulo 7 are 1, 2 and 4, so 2 is
    // a square (3 * 3 = 9 = 7 + 2) and 3 is not.
    EXPECT_EQ(BN_kronecker_symbol(B2.get(), B7.get(), ctx.get()), 1);
    EXPECT_EQ(BN_kronecker_symbol(B3.get(), B7.get(), ctx.get()), -1);
    for (int bits : kBits) {
        for (int rep = 0; rep < 8; rep++) {
            Mpz a, b;
            random_bits(a, rnd.st, bits);
            mpz_urandomb(b, rnd.st, (mp_bitcnt_t)(bits - rep * (bits / 16)));
            // The two low bits of rep pick the signs, so reps 0 to 3 go through all four sign
            // pairs and reps 4 to 7 repeat them with shorter b.
            if (rep & 1)
                mpz_neg(a, a);
            if (rep & 2)
                mpz_neg(b, b);
            if (rep == 4)
                mpz_mul_2exp(b, b, 5); /* even b */
            if (rep == 6)
                mpz_mul_2exp(a, a, 3);
            Bn A = from_mpz(a), B = from_mpz(b);
            EXPECT_EQ(BN_kronecker_symbol(A.get(), B.get(), ctx.get()), mpz_kronecker(a, b))
                << bits << " bits rep " << rep;
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

}  // namespace
