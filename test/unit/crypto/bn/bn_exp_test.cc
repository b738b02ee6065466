// Modular exponentiation in every method against GMP (mpz_powm and
// mpz_powm_sec) for moduli of 64 to 8192 bits, with the processor kernels
// on and off; window-size corners and argument errors.
#include "bn_test_util.h"
#include "cap_override.h"

using namespace bntest;

namespace {

// Modulus sizes: one word, odd word counts (word-serial kernels), multiples
// of 4 and 8 (column kernels, five-squarings step), RSA and DH sizes.
const int kModBits[] = {64, 128, 192, 448, 512, 521, 1024, 1536, 2048, 3072, 4096, 8192};

int reps_for(int bits)
{
    return bits >= 8192 ? 1 : bits >= 3072 ? 2 : 4;
}

// BN_mod_exp_mont without and with the constant-time flag (on the
// exponent, the base or the modulus), with and without a caller context,
// against mpz_powm and mpz_powm_sec.
TEST(BnExp, MontgomeryDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(21);
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (int bits : kModBits) {
            for (int rep = 0; rep < reps_for(bits); rep++) {
                Mpz m, a, p, want, want_sec;
                random_bits(m, rnd.st, bits);
                if (rep == 1) { /* top bit of the top word clear */
                    mpz_clrbit(m, (mp_bitcnt_t)bits - 1);
                    mpz_setbit(m, (mp_bitcnt_t)bits - 3);
                }
                mpz_setbit(m, 0);
                mpz_urandomb(a, rnd.st, (mp_bitcnt_t)(bits + (rep == 2 ? 40 : 0)));
                /* exponent lengths: full (shorter at 8192 bits, to keep the
                 * run short), short (small windows), one word */
                int pbits = rep == 3 ? 64 : rep == 2 ? 17 : bits >= 8192 ? 1024 : bits;
                random_bits(p, rnd.st, pbits);
                if (rep == 3)
                    mpz_neg(a, a); /* a negative base still gives a result in [0, m) */
                mpz_powm(want, a, p, m);
                mpz_powm_sec(want_sec, a, p, m);
                ASSERT_EQ(mpz_cmp(want, want_sec), 0);

                Bn A = from_mpz(a), P = from_mpz(p), M = from_mpz(m), r = make();
                SCOPED_TRACE(testing::Message() << cap.name << " " << bits << " bits rep " << rep);
                ASSERT_TRUE(
                    BN_mod_exp_mont(r.get(), A.get(), P.get(), M.get(), ctx.get(), nullptr));
                EXPECT_TRUE(equals(r.get(), want));
                EXPECT_TRUE(is_trimmed(r.get()));

                BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
                ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont, M.get(), ctx.get()));
                BIGNUM *secret = rep % 3 == 0 ? P.get() : rep % 3 == 1 ? A.get() : M.get();
                BN_add_flags(secret, BN_FLAG_CONSTTIME);
                ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), P.get(), M.get(), ctx.get(),
                                            rep & 1 ? mont : nullptr));
                EXPECT_TRUE(equals(r.get(), want_sec));
                EXPECT_TRUE(is_trimmed(r.get()));
                /* the untrimmed form has the modulus width */
                if (bits <= 2048) {
                    ASSERT_TRUE(bn_mod_exp_mont_fixed_top(r.get(), A.get(), P.get(), M.get(),
                                                          ctx.get(), mont));
                    EXPECT_EQ(r->top, M->top);
                    EXPECT_TRUE(equals(r.get(), want_sec));
                }
                BN_MONTGOMERY_CTX_release(mont);
            }
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

// The short public exponents of the key operations (one bit at a time,
// the last product leaving Montgomery form): 1, 2, 3, even, 65537 and the
// longest one-bit-window exponents, over bases 0, 1, m - 1, above m and
// negative, with the result written over the base.
TEST(BnExp, ShortPublicExponents)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(24);
    const unsigned long kExps[] = {1, 2, 3, 4, 17, 65536, 65537, (1ul << 23) - 1, 1ul << 23};
    const int kBits[] = {128, 192, 1024, 2047, 2048, 3072, 4096};
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (int bits : kBits) {
            Mpz m;
            random_bits(m, rnd.st, bits);
            mpz_setbit(m, 0);
            for (int shape = 0; shape < 5; shape++) {
                Mpz a;
                if (shape == 0)
                    mpz_set_ui(a, 0);
                else if (shape == 1)
                    mpz_set_ui(a, 1);
                else if (shape == 2)
                    mpz_sub_ui(a, m, 1);
                else
                    mpz_urandomb(a, rnd.st, (mp_bitcnt_t)(bits + 20));
                if (shape == 4)
                    mpz_neg(a, a);
                for (unsigned long e : kExps) {
                    Mpz p, want;
                    mpz_set_ui(p, e);
                    mpz_powm(want, a, p, m);
                    SCOPED_TRACE(testing::Message() << cap.name << " " << bits << " bits, base "
                                                    << shape << ", e " << e);
                    Bn A = from_mpz(a), P = from_mpz(p), M = from_mpz(m), r = make();
                    ASSERT_TRUE(
                        BN_mod_exp_mont(r.get(), A.get(), P.get(), M.get(), ctx.get(), nullptr));
                    EXPECT_TRUE(equals(r.get(), want));
                    EXPECT_TRUE(is_trimmed(r.get()));
                    ASSERT_TRUE(
                        BN_mod_exp_mont(A.get(), A.get(), P.get(), M.get(), ctx.get(), nullptr));
                    EXPECT_TRUE(equals(A.get(), want));
                }
            }
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

// Window corners of the constant-time method: exponent word counts at each
// window boundary, and the 5-bit path with one- and two-word moduli.
TEST(BnExp, ConsttimeWindowCorners)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(22);
    const std::pair<int, int> kCases[] = {/* modulus words, exponent words */
                                          {1, 1},   {1, 2},  {1, 5},   {1, 20}, {2, 1},  {2, 4},
                                          {2, 20},  {3, 15}, {8, 14},  {8, 15}, {12, 5}, {16, 16},
                                          {17, 17}, {24, 2}, {33, 33}, {513, 1}};
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (auto [mw, pw] : kCases) {
            Mpz m, a, p, want;
            random_bits(m, rnd.st, 64 * mw);
            mpz_setbit(m, 0);
            mpz_urandomm(a, rnd.st, m);
            mpz_urandomb(p, rnd.st, (mp_bitcnt_t)(64 * pw));
            mpz_setbit(p, (mp_bitcnt_t)(64 * pw - 1 - (pw % 50))); /* exact word count */
            mpz_powm_sec(want, a, p, m);
            Bn A = from_mpz(a), P = from_mpz(p), M = from_mpz(m), r = make();
            BN_add_flags(P.get(), BN_FLAG_CONSTTIME);
            ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), P.get(), M.get(), ctx.get(), nullptr))
                << cap.name << " " << mw << "/" << pw;
            EXPECT_TRUE(equals(r.get(), want)) << cap.name << " " << mw << "/" << pw;
        }
    }
}

// BN_mod_exp_mont_word, BN_mod_exp_recp and BN_mod_exp_any against mpz_powm.
TEST(BnExp, WordReciprocalAndDispatcherDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(23);
    for (int bits : kModBits) {
        for (int rep = 0; rep < reps_for(bits); rep++) {
            Mpz m, a, p, want, wantw;
            random_bits(m, rnd.st, bits);
            if (rep & 1)
                mpz_clrbit(m, 0); /* even: reciprocal method */
            else
                mpz_setbit(m, 0);
            mpz_urandomb(a, rnd.st, (mp_bitcnt_t)(bits + 30));
            if (rep == 2)
                mpz_neg(a, a);
            random_bits(p, rnd.st, bits >= 2048 ? 300 : bits);
            mpz_powm(want, a, p, m);
            SCOPED_TRACE(testing::Message() << bits << " bits rep " << rep);
            Bn A = from_mpz(a), P = from_mpz(p), M = from_mpz(m), r = make();
            ASSERT_TRUE(BN_mod_exp_recp(r.get(), A.get(), P.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(r.get(), want));
            ASSERT_TRUE(BN_mod_exp_any(r.get(), A.get(), P.get(), M.get(), ctx.get()));
            EXPECT_TRUE(equals(r.get(), want));
            EXPECT_TRUE(is_trimmed(r.get()));

            /* one-word bases: small, large (the accumulator overflows at once) */
            for (BN_ULONG w :
                 {(BN_ULONG)2, (BN_ULONG)0xFFFFFFFFFFFFFFC5ull, (BN_ULONG)0x9E3779B97F4A7C15ull}) {
                Mpz aw;
                mpz_import(aw, 1, -1, sizeof(w), 0, 0, &w);
                mpz_powm(wantw, aw, p, m);
                Bn AW = from_mpz(aw);
                ASSERT_TRUE(BN_mod_exp_any(r.get(), AW.get(), P.get(), M.get(), ctx.get()));
                EXPECT_TRUE(equals(r.get(), wantw)) << std::hex << w;
                if (mpz_odd_p(m.v)) {
                    ASSERT_TRUE(
                        BN_mod_exp_mont_word(r.get(), w, P.get(), M.get(), ctx.get(), nullptr));
                    EXPECT_TRUE(equals(r.get(), wantw)) << std::hex << w;
                }
            }
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

// BN_mod_exp_mont_pair (two CRT-like halves, bases at or above the moduli)
// and BN_mod_exp2_mont.
TEST(BnExp, PairAndTwoBaseDifferential)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(24);
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        for (int bits : {64, 512, 1024, 1536, 2048, 4096, 8192}) {
            Mpz m1, m2, a1, a2, p1, p2, w1, w2, want;
            random_bits(m1, rnd.st, bits);
            random_bits(m2, rnd.st, bits);
            mpz_setbit(m1, 0);
            mpz_setbit(m2, 0);
            /* bases of the moduli's full width, unreduced (at or above the
             * modulus about half the time) */
            mpz_urandomb(a1, rnd.st, (mp_bitcnt_t)bits);
            mpz_urandomb(a2, rnd.st, (mp_bitcnt_t)bits);
            mpz_setbit(a1, (mp_bitcnt_t)bits - 1);
            mpz_setbit(a2, (mp_bitcnt_t)bits - 1);
            int pbits = bits >= 4096 ? 256 : bits;
            random_bits(p1, rnd.st, pbits);
            random_bits(p2, rnd.st, pbits - 7);
            mpz_powm_sec(w1, a1, p1, m1);
            mpz_powm_sec(w2, a2, p2, m2);
            SCOPED_TRACE(testing::Message() << cap.name << " " << bits << " bits");
            Bn A1 = from_mpz(a1), A2 = from_mpz(a2), P1 = from_mpz(p1), P2 = from_mpz(p2);
            Bn M1 = from_mpz(m1), M2 = from_mpz(m2), r1 = make(), r2 = make();
            BN_add_flags(P1.get(), BN_FLAG_CONSTTIME);
            BN_add_flags(P2.get(), BN_FLAG_CONSTTIME);
            ASSERT_TRUE(BN_mod_exp_mont_pair(r1.get(), A1.get(), P1.get(), M1.get(), nullptr,
                                             r2.get(), A2.get(), P2.get(), M2.get(), nullptr,
                                             ctx.get()));
            EXPECT_TRUE(equals(r1.get(), w1));
            EXPECT_TRUE(equals(r2.get(), w2));

            /* a1^p1 * a2^p2 mod m1, bases unreduced or negative */
            Mpz b1, b2;
            mpz_mul_ui(b1, a1, 3);
            mpz_neg(b2, a2);
            mpz_powm(w1, b1, p1, m1);
            mpz_powm(w2, b2, p2, m1);
            mpz_mul(want, w1, w2);
            mpz_mod(want, want, m1);
            Bn B1 = from_mpz(b1), B2 = from_mpz(b2), Q1 = from_mpz(p1), Q2 = from_mpz(p2);
            ASSERT_TRUE(BN_mod_exp2_mont(r1.get(), B1.get(), Q1.get(), B2.get(), Q2.get(), M1.get(),
                                         ctx.get(), nullptr));
            EXPECT_TRUE(equals(r1.get(), want));
            /* one exponent zero */
            Bn Z = make();
            mpz_powm(want, b1, p1, m1);
            ASSERT_TRUE(BN_mod_exp2_mont(r1.get(), B1.get(), Q1.get(), B2.get(), Z.get(), M1.get(),
                                         ctx.get(), nullptr));
            EXPECT_TRUE(equals(r1.get(), want));
        }
    }
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnExp, ZeroExponentsAndErrors)
{
    Ctx ctx(BN_CTX_create());
    Mpz seven, one, base, even;
    mpz_set_ui(seven, 7);
    mpz_set_ui(one, 1);
    mpz_set_ui(base, 12345);
    mpz_set_ui(even, 10);
    Bn M7 = from_mpz(seven), M1 = from_mpz(one), A = from_mpz(base), E = from_mpz(even);
    Bn zero = make(), r = make();
    for (const BIGNUM *m : {M7.get(), M1.get()}) {
        BN_ULONG want = m == M7.get() ? 1 : 0;
        ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), zero.get(), m, ctx.get(), nullptr));
        EXPECT_TRUE(want ? BN_test_one(r.get()) : BN_test_zero(r.get()));
        ASSERT_TRUE(BN_mod_exp_recp(r.get(), A.get(), zero.get(), m, ctx.get()));
        EXPECT_TRUE(want ? BN_test_one(r.get()) : BN_test_zero(r.get()));
        ASSERT_TRUE(BN_mod_exp_mont_word(r.get(), 5, zero.get(), m, ctx.get(), nullptr));
        EXPECT_TRUE(want ? BN_test_one(r.get()) : BN_test_zero(r.get()));
        ASSERT_TRUE(BN_mod_exp2_mont(r.get(), A.get(), zero.get(), A.get(), zero.get(), m,
                                     ctx.get(), nullptr));
        EXPECT_TRUE(want ? BN_test_one(r.get()) : BN_test_zero(r.get()));
        Bn ct(BN_clone(zero.get()));
        BN_add_flags(ct.get(), BN_FLAG_CONSTTIME);
        ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), ct.get(), m, ctx.get(), nullptr));
        EXPECT_TRUE(want ? BN_test_one(r.get()) : BN_test_zero(r.get()));
    }
    /* base zero, and a modulus of one with a non-zero exponent */
    ASSERT_TRUE(BN_mod_exp_mont_word(r.get(), 0, A.get(), M7.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_test_zero(r.get()));
    ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), A.get(), M1.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_test_zero(r.get()));

    /* even moduli for the Montgomery methods */
    ERR_clear_error();
    EXPECT_FALSE(BN_mod_exp_mont(r.get(), A.get(), A.get(), E.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(BN_mod_exp_mont_word(r.get(), 3, A.get(), E.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(
        BN_mod_exp2_mont(r.get(), A.get(), A.get(), A.get(), A.get(), E.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(bn_mod_exp_mont_fixed_top(r.get(), A.get(), A.get(), E.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), BN_R_CALLED_WITH_EVEN_MODULUS);

    /* secret operands refused by the public-exponent methods */
    Bn S(BN_clone(A.get()));
    BN_add_flags(S.get(), BN_FLAG_CONSTTIME);
    EXPECT_FALSE(BN_mod_exp_mont_word(r.get(), 3, S.get(), M7.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    /* the constant-time path refuses an even modulus given without a context */
    EXPECT_FALSE(BN_mod_exp_mont(r.get(), A.get(), S.get(), E.get(), ctx.get(), nullptr));
    EXPECT_EQ(last_bn_reason(), BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(BN_mod_exp_recp(r.get(), A.get(), S.get(), E.get(), ctx.get()));
    EXPECT_EQ(last_bn_reason(), ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_FALSE(BN_mod_exp_recp(r.get(), A.get(), A.get(), zero.get(), ctx.get()));

    /* the reciprocal method with the result in place of the exponent */
    Mpz p, want;
    mpz_set_ui(p, 1000003);
    mpz_powm(want, base, p, even);
    Bn P = from_mpz(p);
    ASSERT_TRUE(BN_mod_exp_recp(P.get(), A.get(), P.get(), E.get(), ctx.get()));
    EXPECT_TRUE(equals(P.get(), want));
    EXPECT_EQ(ctx->used, 0u);
}

}  // namespace
