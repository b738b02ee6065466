// RSA primes from auxiliary primes (FIPS 186-5 A.1.6/B.9). With the X
// values and auxiliary seeds fixed the result is determined: GMP redoes the
// derivation step by step and must land on the same primes.
#include "bn_test_util.h"

using namespace bntest;

namespace {

// The least probable prime >= x among x, x + 2, ... (x odd).
void next_odd_prime(mpz_t out, mpz_srcptr x)
{
    mpz_set(out, x);
    while (mpz_probab_prime_p(out, 30) == 0)
        mpz_add_ui(out, out, 2);
}

// The derivation redone with GMP: false when the candidates for this X run
// past half bits.
bool gmp_derive(mpz_t Y, mpz_srcptr X, mpz_srcptr r1, mpz_srcptr r2, int half, mpz_srcptr e,
                int a)
{
    Mpz r1x2, inv1, inv2, R, m, t, g;
    mpz_mul_2exp(r1x2, r1, 1);
    mpz_mul(m, r1x2, r2);
    /* R = 1 mod 2 r1 and -1 mod r2 */
    mpz_invert(inv1, r2, r1x2);
    mpz_mul(inv1, inv1, r2);
    mpz_invert(inv2, r1x2, r2);
    mpz_mul(inv2, inv2, r1x2);
    mpz_sub(R, inv1, inv2);
    mpz_mod(R, R, m);
    mpz_sub(t, R, X);
    mpz_mod(t, t, m);
    mpz_add(Y, X, t);
    if (a != 0)
        for (int k = 0; k < 3 && (int)mpz_fdiv_ui(Y, 8) != a; k++)
            mpz_add(Y, Y, m);
    if (a != 0)
        mpz_mul_2exp(m, m, 2);
    while ((int)mpz_sizeinbase(Y, 2) <= half) {
        mpz_sub_ui(t, Y, 1);
        mpz_gcd(g, t, e);
        if (mpz_cmp_ui(g.v, 1) == 0 && mpz_probab_prime_p(Y, 30))
            return true;
        mpz_add(Y, Y, m);
    }
    return false;
}

// X uniformly in [sqrt(2) 2^(half-1), 2^half).
void random_x(mpz_t X, gmp_randstate_t st, int half)
{
    Mpz low;
    mpz_set_ui(low, 1);
    mpz_mul_2exp(low, low, (mp_bitcnt_t)(2 * half - 1));
    mpz_sqrt(low, low);
    mpz_add_ui(low, low, 1);
    do
        mpz_urandomb(X, st, (mp_bitcnt_t)half);
    while (mpz_cmp(X, low) < 0);
}

void check_properties(const BIGNUM *p, const BIGNUM *p1, const BIGNUM *p2, int nlen,
                      mpz_srcptr e, int a)
{
    Mpz P, P1, P2, t, g, low;
    to_mpz(P, p);
    to_mpz(P1, p1);
    to_mpz(P2, p2);
    EXPECT_EQ((int)mpz_sizeinbase(P, 2), nlen / 2);
    /* p >= sqrt(2) 2^(nlen/2 - 1), i.e. p^2 >= 2^(nlen - 1) */
    mpz_mul(t, P, P);
    EXPECT_GE((int)mpz_sizeinbase(t, 2), nlen);
    EXPECT_EQ(mpz_fdiv_ui(P, 2), 1u);
    mpz_mod(t, P, P1);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "p = 1 mod p1";
    mpz_add_ui(t, P, 1);
    mpz_mod(t, t, P2);
    EXPECT_EQ(mpz_sgn(t.v), 0) << "p = -1 mod p2";
    mpz_sub_ui(t, P, 1);
    mpz_gcd(g, t, e);
    EXPECT_EQ(mpz_cmp_ui(g.v, 1), 0);
    EXPECT_NE(mpz_probab_prime_p(P, 30), 0);
    EXPECT_NE(mpz_probab_prime_p(P1, 30), 0);
    EXPECT_NE(mpz_probab_prime_p(P2, 30), 0);
    if (a != 0) {
        EXPECT_EQ((int)mpz_fdiv_ui(P, 8), a);
    }
}

TEST(BnFips186, ReproducesFromFixedValues)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(186);
    struct Case {
        int nlen, aux_bits, a;
        unsigned long e;
    };
    const Case cases[] = {{2048, 141, 0, 65537}, {2048, 141, 3, 65537}, {3072, 171, 7, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nlen << " bits, mod-8 target " << c.a);
        int half = c.nlen / 2;
        Mpz xp1, xp2, xp, e, p1, p2, want;
        mpz_set_ui(e, c.e);
        bool derived = false;
        /* an X whose candidates run past half bits is drawn again */
        for (int tries = 0; tries < 5 && !derived; tries++) {
            random_bits(xp1, rnd.st, c.aux_bits);
            mpz_setbit(xp1, 0);
            random_bits(xp2, rnd.st, c.aux_bits);
            mpz_setbit(xp2, 0);
            random_x(xp, rnd.st, half);
            next_odd_prime(p1, xp1);
            next_odd_prime(p2, xp2);
            derived = gmp_derive(want, xp, p1, p2, half, e, c.a);
        }
        ASSERT_TRUE(derived);
        Bn Xp1 = from_mpz(xp1), Xp2 = from_mpz(xp2), Xp = from_mpz(xp), E = from_mpz(e);
        Bn p = make(), X = make(), P1 = make(), P2 = make();
        ASSERT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), P1.get(), P2.get(), Xp.get(),
                                                  Xp1.get(), Xp2.get(), c.nlen, E.get(),
                                                  ctx.get(), nullptr, c.a),
                  1);
        EXPECT_TRUE(equals(P1.get(), p1));
        EXPECT_TRUE(equals(P2.get(), p2));
        EXPECT_TRUE(equals(p.get(), want));
        EXPECT_TRUE(equals(X.get(), xp));
        check_properties(p.get(), P1.get(), P2.get(), c.nlen, e, c.a);
    }
}

TEST(BnFips186, DrawnValues)
{
    Ctx ctx(BN_CTX_create());
    Mpz e;
    mpz_set_ui(e, 65537);
    Bn E = from_mpz(e);
    for (int a : {0, 5}) {
        Bn p = make(), X = make(), P1 = make(), P2 = make();
        ASSERT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), P1.get(), P2.get(), nullptr,
                                                  nullptr, nullptr, 2048, E.get(), ctx.get(),
                                                  nullptr, a),
                  1);
        check_properties(p.get(), P1.get(), P2.get(), 2048, e, a);
        /* auxiliary primes come from 141-bit seeds */
        EXPECT_GE(BN_bit_length(P1.get()), 141);
        EXPECT_LE(BN_bit_length(P1.get()), 142);
        EXPECT_LE(BN_compare(X.get(), p.get()), 0);
    }
    /* p1 and p2 may be left out */
    Bn p = make(), X = make();
    ASSERT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 2048, E.get(), ctx.get(), nullptr, 0),
              1);
    EXPECT_EQ(BN_bit_length(p.get()), 1024);
}

// With X given, the candidates and the progress reports are determined:
// one (0, 2) per candidate and one (1, -1) for every candidate Y with
// gcd(Y - 1, e) = 1 and no factor among the first trial-division primes,
// whether or not a later table prime divides it. A small e makes many
// candidates fail the coprimality test.
TEST(BnFips186, ProgressReportsFollowTheCandidates)
{
    GmpRand rnd(31);
    const uint16_t *table = tsrn_bn_small_primes();
    const int half = 1024, trial = bn_trial_division_count(half);
    for (unsigned long ev : {3ul, 65537ul}) {
        for (int draw = 0; draw < 3; draw++) {
            SCOPED_TRACE(testing::Message() << "e " << ev << " draw " << draw);
            Mpz r1, r2, x, e, y, want;
            random_bits(r1, rnd.st, 141);
            mpz_nextprime(r1, r1);
            random_bits(r2, rnd.st, 141);
            mpz_nextprime(r2, r2);
            random_x(x, rnd.st, half);
            mpz_set_ui(e, ev);
            if (!gmp_derive(want, x, r1, r2, half, e, 0))
                continue;
            /* the reports the candidates up to the prime ask for */
            Mpz m, t, g;
            mpz_mul(m, r1, r2);
            mpz_mul_2exp(m, m, 1);
            mpz_sub(t, want, x);
            mpz_fdiv_r(t, t, m);
            mpz_add(y, x, t); /* the least candidate >= X */
            int want_candidates = 0, want_trial = 0;
            for (; mpz_cmp(y, want) <= 0; mpz_add(y, y, m)) {
                want_candidates++;
                mpz_sub_ui(t, y, 1);
                mpz_gcd(g, t, e);
                bool small = false;
                for (int i = 1; i < trial && !small; i++)
                    small = mpz_divisible_ui_p(y, table[i]) != 0;
                if (mpz_cmp_ui(g.v, 1) == 0 && !small)
                    want_trial++;
            }
            static int candidates, trials;
            candidates = trials = 0;
            BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
            BN_PROGRESS_CB_set_int_callback(
                cb,
                [](int a, int b, BN_PROGRESS_CB *) {
                    candidates += a == 0 && b == 2;
                    trials += a == 1 && b == -1;
                    return 1;
                },
                nullptr);
            Ctx ctx(BN_CTX_create());
            Bn p = make(), X = make(), Xin = from_mpz(x), R1 = from_mpz(r1), R2 = from_mpz(r2),
               E = from_mpz(e);
            ASSERT_EQ(tsrn_bn_rsa_fips186_5_derive_prime(p.get(), X.get(), Xin.get(), R1.get(),
                                                          R2.get(), 2 * half, E.get(), ctx.get(),
                                                          cb, 0),
                      1);
            BN_PROGRESS_CB_release(cb);
            EXPECT_TRUE(equals(p.get(), want));
            EXPECT_EQ(candidates, want_candidates);
            EXPECT_EQ(trials, want_trial);
        }
    }
}

TEST(BnFips186, RefusalsAndCallbacks)
{
    Ctx ctx(BN_CTX_create());
    Bn e = make(), p = make(), X = make();
    BN_assign_word(e.get(), 65537);
    /* sizes below 2048 bits, missing outputs */
    EXPECT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 2047, e.get(), ctx.get(), nullptr, 0),
              0);
    EXPECT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(nullptr, X.get(), nullptr, nullptr, nullptr,
                                              nullptr, nullptr, 2048, e.get(), ctx.get(), nullptr,
                                              0),
              0);
    /* auxiliary seeds too large together: 504 + 504 bits reach the limit of 1007 */
    GmpRand rnd(9);
    Mpz s1, s2;
    random_bits(s1, rnd.st, 504);
    mpz_setbit(s1, 0);
    random_bits(s2, rnd.st, 504);
    mpz_setbit(s2, 0);
    Bn Xp1 = from_mpz(s1), Xp2 = from_mpz(s2);
    EXPECT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), nullptr, nullptr, nullptr,
                                              Xp1.get(), Xp2.get(), 2048, e.get(), ctx.get(),
                                              nullptr, 0),
              0);

    /* a given X at the very top of the range has no prime below 2^half */
    Mpz r1, r2, top;
    random_bits(r1, rnd.st, 141);
    mpz_nextprime(r1, r1);
    random_bits(r2, rnd.st, 141);
    mpz_nextprime(r2, r2);
    mpz_set_ui(top, 1);
    mpz_mul_2exp(top, top, 1024);
    mpz_sub_ui(top, top, 1);
    Bn R1 = from_mpz(r1), R2 = from_mpz(r2), Top = from_mpz(top);
    ERR_clear_error();
    EXPECT_EQ(tsrn_bn_rsa_fips186_5_derive_prime(p.get(), X.get(), Top.get(), R1.get(), R2.get(),
                                                  2048, e.get(), ctx.get(), nullptr, 0),
              0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    /* progress: a stop at (0, 2) is not consulted; one in Miller-Rabin is */
    struct Stop {
        int a, b;
        int want;
    };
    for (Stop s : {Stop{0, 2, 1}, Stop{1, 0, 0}}) {
        BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
        static Stop current;
        current = s;
        static int found_calls;
        found_calls = 0;
        BN_PROGRESS_CB_set_int_callback(
            cb,
            [](int a, int b, BN_PROGRESS_CB *) {
                if (a == 3)
                    found_calls++;
                return a == current.a && b == current.b ? 0 : 1;
            },
            nullptr);
        Bn P1 = make(), P2 = make();
        EXPECT_EQ(tsrn_bn_rsa_fips186_5_gen_prime(p.get(), X.get(), P1.get(), P2.get(), nullptr,
                                                  nullptr, nullptr, 2048, e.get(), ctx.get(), cb,
                                                  0),
                  s.want)
            << s.a << "," << s.b;
        EXPECT_EQ(found_calls, s.want);
        BN_PROGRESS_CB_release(cb);
    }
}

} // namespace
