// Multiplication and squaring against GMP, on word counts at every path
// boundary (comba, schoolbook, full and partial Karatsuba, recursive square).
#include <tessarn/crypto.h>

#include "bn_test_util.h"
#include "cap_override.h"

using namespace bntest;

namespace {

// (al, bl) pairs: 8x8 comba, schoolbook below 16 words and for unbalanced
// operands, full recursion at j = 16/32/64, partial recursion above j.
const std::pair<int, int> kMulSizes[] = {
    {1, 1},     {1, 5},     {4, 4},     {8, 8},   {9, 8},   {8, 9},   {15, 16},   {16, 18},
    {16, 16},   {31, 32},   {32, 31},   {32, 32}, {16, 17}, {17, 16}, {17, 17},   {32, 33},
    {33, 33},   {24, 25},   {47, 48},   {63, 64}, {64, 64}, {65, 64}, {100, 100}, {127, 128},
    {128, 128}, {129, 129}, {200, 201}, {3, 40},  {40, 3}};

// The lengths sit on and next to 4, 8, 16 and 32 words. At 4 and 8 they match the fixed-size
// squares tested further down, and a neighbour such as 7 or 9 must take another route to the same
// value.
const int kSqrSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100, 128};

// One generator with a fixed seed runs through all the loops, so a failing case repeats exactly.
// Adding a size or a shape shifts the operands of every later case. The trace message names the
// setting, the sizes and the shape of the case that failed.
TEST(BnMul, MultiplyDifferential)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(42);
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (auto [al, bl] : kMulSizes) {
            for (Shape sh : kShapes) {
                Mpz a, b, want;
                make_operand(a, al, sh, rng);
                // Equal halves are given to both operands, so both half differences vanish in the
                // same product. Any other shape of a meets a random b.
                make_operand(b, bl, sh == Shape::HalvesEqual ? Shape::HalvesEqual : Shape::Random,
                             rng);
                // The signs are drawn separately, so all four sign combinations turn up across the
                // run. The negation is done before the GMP product, which therefore carries the
                // expected sign.
                if (rng() & 1)
                    mpz_neg(a, a);
                if (rng() & 1)
                    mpz_neg(b, b);
                mpz_mul(want, a, b);
                Bn A = from_mpz(a), B = from_mpz(b), r = make();
                SCOPED_TRACE(testing::Message()
                             << cap.name << " " << al << "x" << bl << " " << shape_name(sh));
                // The fixed-top product keeps al + bl words even when the highest one is zero.
                // Multiplying one-word 3 by one-word 5 gives 15 in two words. The ordinary
                // multiply then reuses the same r and must bring it back to a trimmed top.
                ASSERT_TRUE(bn_multiply_fixed_top(r.get(), A.get(), B.get(), ctx.get()));
                EXPECT_EQ(r->top, al + bl);
                EXPECT_TRUE(equals(r.get(), want));
                ASSERT_TRUE(BN_multiply(r.get(), A.get(), B.get(), ctx.get()));
                EXPECT_TRUE(equals(r.get(), want));
                EXPECT_TRUE(is_trimmed(r.get()));
                /* result in place of either operand */
                Bn A2(BN_clone(A.get())), B2(BN_clone(B.get()));
                // The result shares its words with an operand that is still being read, so writing
                // the product straight into it would spoil later partial products. Clones are used
                // because A is needed intact for the second call, where B2 is both operand and
                // result.
                ASSERT_TRUE(BN_multiply(A2.get(), A2.get(), B.get(), ctx.get()));
                EXPECT_TRUE(equals(A2.get(), want));
                ASSERT_TRUE(BN_multiply(B2.get(), A.get(), B2.get(), ctx.get()));
                EXPECT_TRUE(equals(B2.get(), want));
            }
        }
    }
    // Every temporary taken from the shared context must have been given back, whichever path ran.
    // A single missing release in any of the calls above would leave the count above zero.
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnMul, MultiplyEdgeCases)
{
    Ctx ctx(BN_CTX_create());
    Mpz x("123456789abcdef0123456789");
    Bn X = from_mpz(x), zero = make(), r = make();
    // X is made negative so that a zero product has a sign it could wrongly inherit. The zero is
    // tried on both sides, and each time the result must have no words and no sign.
    BN_set_sign(X.get(), 1);
    ASSERT_TRUE(BN_multiply(r.get(), zero.get(), X.get(), ctx.get()));
    EXPECT_EQ(r->top, 0);
    EXPECT_FALSE(BN_test_negative(r.get()));
    ASSERT_TRUE(BN_multiply(r.get(), X.get(), zero.get(), ctx.get()));
    EXPECT_EQ(r->top, 0);
    EXPECT_FALSE(BN_test_negative(r.get()));

    Mpz m3, p5, m5;
    mpz_set_si(m3, -3);
    mpz_set_si(p5, 5);
    mpz_set_si(m5, -5);
    Bn A = from_mpz(m3), B = from_mpz(p5), C = from_mpz(m5);
    ASSERT_TRUE(BN_multiply(r.get(), A.get(), B.get(), ctx.get()));
    EXPECT_EQ(bn_hex(r.get()), "-f");
    // r still holds -15 from the previous product. Since -3 * -5 is 15, the call has to clear the
    // old sign as well as write the words.
    ASSERT_TRUE(BN_multiply(r.get(), A.get(), C.get(), ctx.get()));
    EXPECT_EQ(bn_hex(r.get()), "f");

    /* a * a into a itself */
    Mpz sq;
    mpz_mul(sq, x, x);
    Bn S = from_mpz(x);
    // All three pointers are the same object here, which the in-place cases of the differential
    // test do not cover. S is built from x, which stayed positive, and not from X, whose sign was
    // set above.
    ASSERT_TRUE(BN_multiply(S.get(), S.get(), S.get(), ctx.get()));
    EXPECT_TRUE(equals(S.get(), sq));
}

// The recursion entry points against the schoolbook product, including
// halves that are equal (the zero shortcut).
TEST(BnMul, KaratsubaAgainstSchoolbook)
{
    std::mt19937_64 rng(9);
    for (int m : {16, 32, 64}) {
        // A delta of -1 tells the routine that the top word of that operand is absent, so m = 16
        // with dna = -1 means 15 significant words. The four combinations cover a short operand on
        // either side, on both and on neither.
        for (int dna : {0, -1}) {
            for (int dnb : {0, -1}) {
                for (Shape sh : {Shape::Random, Shape::HalvesEqual, Shape::AllOnes}) {
                    std::vector<BN_ULONG> a((size_t)m), b((size_t)m);
                    for (auto &w : a)
                        w = sh == Shape::AllOnes ? ~0ull : rng();
                    for (auto &w : b)
                        w = rng();
                    // With equal halves the difference of the halves is zero, which is what
                    // triggers the shortcut. The words are filled first, then the lower half is
                    // copied over the upper one.
                    if (sh == Shape::HalvesEqual)
                        for (int i = 0; i < m / 2; i++) {
                            a[(size_t)(i + m / 2)] = a[(size_t)i];
                            b[(size_t)(i + m / 2)] = b[(size_t)i];
                        }
                    // The buffer has to agree with the delta, so the word declared absent is set
                    // to zero. This runs after the halves are copied, so an operand keeps equal
                    // halves only when its delta is 0.
                    for (int i = m + dna; i < m; i++)
                        a[(size_t)i] = 0;
                    for (int i = m + dnb; i < m; i++)
                        b[(size_t)i] = 0;
                    // The output starts as a non-zero pattern, so a product word that the
                    // recursion forgets to write shows up as a mismatch. The scratch area has 4 *
                    // m words, twice the length of the product.
                    std::vector<BN_ULONG> want((size_t)(2 * m)), got((size_t)(2 * m), 0xAA),
                        t((size_t)(4 * m));
                    bn_multiply_schoolbook(want.data(), a.data(), m, b.data(), m);
                    bn_multiply_karatsuba(got.data(), a.data(), b.data(), m, dna, dnb, t.data());
                    EXPECT_EQ(got, want)
                        << "m=" << m << " dna=" << dna << " dnb=" << dnb << " " << shape_name(sh);
                }
            }
        }
    }
    for (int n : {8, 16, 32}) {
        for (int tna : {1, n / 2, n - 1}) {
            // The two tails differ by at most one word and stay below n. For n = 8 and tna = 7,
            // the tails 6 and 7 are run and 8 is skipped, because a full tail is no longer the
            // partial case.
            for (int tnb : {tna - 1, tna, tna + 1}) {
                if (tnb < 0 || tnb >= n)
                    continue;
                int na = n + tna, nb = n + tnb;
                std::vector<BN_ULONG> a((size_t)na), b((size_t)nb);
                for (auto &w : a)
                    w = rng();
                for (auto &w : b)
                    w = rng();
                // The partial routine gets a result buffer of 4 * n words although the product has
                // only na + nb. With n = 8 and both tails 7 that is 30 of 32 words. The scratch
                // area is 8 * n words.
                std::vector<BN_ULONG> want((size_t)(na + nb)), got((size_t)(4 * n), 0xAA),
                    t((size_t)(8 * n));
                bn_multiply_schoolbook(want.data(), a.data(), na, b.data(), nb);
                bn_multiply_karatsuba_partial(got.data(), a.data(), b.data(), n, tna, tnb,
                                              t.data());
                for (int i = 0; i < na + nb; i++)
                    ASSERT_EQ(got[(size_t)i], want[(size_t)i])
                        << "n=" << n << " tna=" << tna << " tnb=" << tnb << " word " << i;
                // The words past the product are part of the contract too: they began as 0xAA and
                // must come back as zero.
                for (int i = na + nb; i < 4 * n; i++)
                    EXPECT_EQ(got[(size_t)i], 0u);
            }
        }
    }
}

TEST(BnMul, WordComparisonsAndUnevenSubtraction)
{
    // Word 0 is the least significant. The arrays first differ at word 2, so comparing three words
    // orders them, while comparing two words, or none, reports equality.
    BN_ULONG a[4] = {1, 2, 3, 0}, b[4] = {1, 2, 4, 0};
    EXPECT_EQ(bn_compare_words(a, b, 3), -1);
    EXPECT_EQ(bn_compare_words(b, a, 3), 1);
    EXPECT_EQ(bn_compare_words(a, b, 2), 0);
    EXPECT_EQ(bn_compare_words(a, b, 0), 0);
    BN_ULONG c[4] = {9, 9, 0, 5};
    // The third argument is the common length and the fourth is the first length minus the second.
    // A negative difference means that the second operand has the extra words.
    EXPECT_EQ(bn_compare_words_uneven(a, c, 2, -2), -1); /* c's extra word 3 is non-zero */
    EXPECT_EQ(bn_compare_words_uneven(c, a, 2, 2), 1);
    // The two common words are equal here, so only the extra word can decide: a[2] = 3 makes a
    // larger, and in the next call b[2] = 4 makes b larger.
    EXPECT_EQ(bn_compare_words_uneven(a, b, 2, 1), 1); /* a[2] = 3 is non-zero */
    EXPECT_EQ(bn_compare_words_uneven(a, b, 2, -1), -1);

    /* a - b with b longer, then a longer: against GMP */
    std::mt19937_64 rng(1);
    for (int dl : {-3, -1, 1, 3}) {
        int cl = 4;
        int na = cl + (dl > 0 ? dl : 0), nb = cl + (dl < 0 ? -dl : 0);
        // The result has as many words as the longer operand. With dl = -3, x has 4 words, y has 7
        // and r has 7.
        std::vector<BN_ULONG> x((size_t)na), y((size_t)nb), r((size_t)(na > nb ? na : nb));
        for (auto &w : x)
            w = rng();
        for (auto &w : y)
            w = rng();
        if (dl > 0)
            x[(size_t)cl] = 0; /* borrow runs through a zero word */
        BN_ULONG borrow = bn_words_sub_uneven(r.data(), x.data(), y.data(), cl, dl);
        Mpz mx, my, diff, mr;
        mpz_import(mx, x.size(), -1, 8, 0, 0, x.data());
        mpz_import(my, y.size(), -1, 8, 0, 0, y.data());
        mpz_sub(diff, mx, my);
        // A borrow means that the words hold the difference modulo 2^(64 * r.size()), while GMP's
        // difference is negative. Adding that power once makes them comparable: with one word, 1 -
        // 2 is stored as 2^64 - 1.
        if (borrow) {
            Mpz mod;
            mpz_setbit(mod, 64 * r.size());
            mpz_add(diff, diff, mod);
        }
        mpz_import(mr, r.size(), -1, 8, 0, 0, r.data());
        EXPECT_EQ(mpz_cmp(mr, diff), 0) << "dl=" << dl;
        EXPECT_EQ(borrow, (BN_ULONG)(mpz_cmp(mx, my) < 0)) << "dl=" << dl;
    }
}

// The fixed-size routines against the schoolbook product, each path against
// the portable schoolbook (computed with ADX/BMI2 cleared).
TEST(BnMul, CombaAgainstSchoolbook)
{
    std::mt19937_64 rng(2);
    for (const auto &cap : kCaps)
        for (int iter = 0; iter < 50; iter++) {
            SCOPED_TRACE(cap.name);
            BN_ULONG a[8], b[8], want[16], got[16];
            for (int i = 0; i < 8; i++) {
                // All-ones operands give the largest column sums and carries. a is all ones in
                // every fifth round and b in every seventh, so both are in rounds 0 and 35.
                a[i] = iter % 5 == 0 ? ~0ull : rng();
                b[i] = iter % 7 == 0 ? ~0ull : rng();
            }
            BN_ULONG want8[16], want4[8], wsq8[16], wsq4[8];
            {
                // The references are computed in a block of their own, so this scope object is
                // gone before the one for the tested setting is created. The index 1 ties the
                // block to the order of kCaps.
                TsrnCapScope portable;
                apply(portable, kCaps[1]);
                bn_multiply_schoolbook(want8, a, 8, b, 8);
                bn_multiply_schoolbook(wsq8, a, 8, a, 8);
                bn_multiply_schoolbook(want4, a, 4, b, 4);
                bn_multiply_schoolbook(wsq4, a, 4, a, 4);
            }
            TsrnCapScope scope;
            apply(scope, cap);
            // The schoolbook routine is itself checked under the current setting, so a difference
            // between its paths is reported apart from the fixed-size ones.
            bn_multiply_schoolbook(want, a, 8, b, 8);
            EXPECT_EQ(0, memcmp(want, want8, sizeof(want)));
            bn_comba_mul8(got, a, b);
            EXPECT_EQ(0, memcmp(got, want8, sizeof(got)));
            bn_comba_sqr8(got, a);
            EXPECT_EQ(0, memcmp(got, wsq8, sizeof(got)));
            // The four-word routines read only the low half of a and b and write eight words. The
            // comparison stops at the size of want4, because the upper half of got still holds the
            // previous eight-word square.
            bn_comba_mul4(got, a, b);
            EXPECT_EQ(0, memcmp(got, want4, sizeof(want4)));
            bn_comba_sqr4(got, a);
            EXPECT_EQ(0, memcmp(got, wsq4, sizeof(wsq4)));
        }
}

// The row kernels (multiply, multiply-add, multiply-subtract) on both paths
// against GMP's exact values, at lengths around the four-word blocks and
// with all-ones operands (maximal carries).
TEST(BnMul, WordRowsDifferential)
{
    std::mt19937_64 rng(5);
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (int n : {1, 3, 4, 5, 8, 9, 16, 17}) {
            for (int shape = 0; shape < 3; shape++) {
                std::vector<BN_ULONG> a((size_t)n), r0((size_t)n);
                for (auto &w : a)
                    w = shape == 1 ? ~0ull : rng();
                // Shape 0 is random throughout, shape 1 sets every word and the multiplier to all
                // ones, and shape 2 starts from a zero row. In shape 1 with n = 1, the
                // multiply-add gives (2^64 - 1) * 2^64: a zero word and a carry of 2^64 - 1, so
                // the sum still fits.
                for (auto &w : r0)
                    w = shape == 1 ? ~0ull : shape == 2 ? 0 : rng();
                BN_ULONG w = shape == 1 ? ~0ull : rng();
                Mpz ma, mr, mw, prod, want, got, mod;
                mpz_import(ma, a.size(), -1, 8, 0, 0, a.data());
                mpz_import(mr, r0.size(), -1, 8, 0, 0, r0.data());
                mpz_import(mw, 1, -1, 8, 0, 0, &w);
                mpz_mul(prod, ma, mw);
                mpz_setbit(mod, 64 * (size_t)n);
                SCOPED_TRACE(testing::Message() << cap.name << " n=" << n << " shape=" << shape);

                // The returned carry is appended as word n, which makes the row and its carry one
                // number. r must stay a reference: the row kernel runs while the arguments are
                // evaluated, and the copy inside the lambda is then taken from the updated words.
                auto value = [&](const std::vector<BN_ULONG> &r, BN_ULONG top, Mpz &out) {
                    std::vector<BN_ULONG> all(r);
                    all.push_back(top);
                    mpz_import(out, all.size(), -1, 8, 0, 0, all.data());
                };
                std::vector<BN_ULONG> r = r0;
                // The row starts with the old contents of r0, so a plain multiply that added to
                // its target instead of overwriting it would fail.
                value(r, bn_words_mul(r.data(), a.data(), n, w), got);
                EXPECT_EQ(mpz_cmp(got, prod), 0);

                r = r0;
                value(r, bn_words_mul_add(r.data(), a.data(), n, w), got);
                mpz_add(want, mr, prod);
                EXPECT_EQ(mpz_cmp(got, want), 0);

                /* r - a*w = r' - k*2^(64n): r' + 2^(64n)*(2^64 - k) wraps mod 2^(64(n+1)) */
                r = r0;
                // The returned word is what must still be taken off above the row. For n = 1, r =
                // 0, a = 1 and w = 1, the row becomes 2^64 - 1 and k is 1, and 2^64 - 1 - 2^64 is
                // the expected -1.
                BN_ULONG k = bn_words_mul_sub(r.data(), a.data(), n, w);
                Mpz rr, kk;
                mpz_import(rr, r.size(), -1, 8, 0, 0, r.data());
                mpz_import(kk, 1, -1, 8, 0, 0, &k);
                mpz_mul(kk, kk, mod);
                mpz_sub(got, rr, kk);
                mpz_sub(want, mr, prod);
                EXPECT_EQ(mpz_cmp(got, want), 0);
            }
        }
    }
}

TEST(BnMul, SquareDifferential)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(8);
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (int n : kSqrSizes) {
            for (Shape sh : kShapes) {
                Mpz a, want;
                make_operand(a, n, sh, rng);
                if (rng() & 1)
                    mpz_neg(a, a);
                mpz_mul(want, a, a);
                Bn A = from_mpz(a), r = make();
                SCOPED_TRACE(testing::Message()
                             << cap.name << " n=" << n << " " << shape_name(sh));
                // The fixed-top square runs first because the next call overwrites A with its own
                // square. A may be negative, so the in-place call must also drop the sign.
                ASSERT_TRUE(bn_square_fixed_top(r.get(), A.get(), ctx.get()));
                EXPECT_EQ(r->top, 2 * n);
                EXPECT_TRUE(equals(r.get(), want));
                ASSERT_TRUE(BN_square(A.get(), A.get(), ctx.get()));
                EXPECT_TRUE(equals(A.get(), want));
                EXPECT_TRUE(is_trimmed(A.get()));
            }
        }
    }
    /* zero and fixed-top results */
    Bn z = make(), r = make();
    ASSERT_TRUE(BN_square(r.get(), z.get(), ctx.get()));
    EXPECT_EQ(r->top, 0);
    Bn s = make();
    ASSERT_TRUE(BN_assign_word(s.get(), 3));
    // The value 3 is widened to three words, two of them zero. Its fixed-top square has six words
    // with 9 in the lowest, and the ordinary square of the same input trims down to one word.
    ASSERT_TRUE(bn_set_top_fixed(s.get(), 3));
    ASSERT_TRUE(bn_square_fixed_top(r.get(), s.get(), ctx.get()));
    EXPECT_EQ(r->top, 6);
    EXPECT_EQ(r->words[0], 9u);
    ASSERT_TRUE(BN_square(r.get(), s.get(), ctx.get()));
    EXPECT_EQ(r->top, 1);
}

} // namespace
