// Blinding pairs: an RSA private operation on a blinded input, unblinded,
// equals GMP's plain m^d mod n; the pair is squared on every use and drawn
// anew every 32nd.
#include "bn_test_util.h"

using namespace bntest;

namespace {

// Frees the pair when its unique_ptr goes out of scope, which also covers a failing ASSERT, since
// that returns from the test early.
struct BlindingFree {
    void operator()(BN_BLINDING *b) const { BN_BLINDING_free(b); }
};
using Blinding = std::unique_ptr<BN_BLINDING, BlindingFree>;
// In the plain runs the Mont pointer is null, and unique_ptr does not call its deleter then.
struct MontFree {
    void operator()(BN_MONTGOMERY_CTX *m) const { BN_MONTGOMERY_CTX_release(m); }
};
using Mont = std::unique_ptr<BN_MONTGOMERY_CTX, MontFree>;

// A small RSA key from GMP.
struct Key {
    // The modulus, the public exponent and the private exponent; the primes are local to the
    // constructor and are not kept.
    Mpz n, e, d;
    Key()
    {
        GmpRand rnd(21);
        Mpz p, q, phi, p1, q1;
        random_bits(p, rnd.st, 512);
        mpz_nextprime(p, p);
        random_bits(q, rnd.st, 512);
        mpz_nextprime(q, q);
        mpz_mul(n, p, q);
        mpz_set_ui(e, 65537);
        mpz_sub_ui(p1, p, 1);
        mpz_sub_ui(q1, q, 1);
        // phi holds the least common multiple of p - 1 and q - 1, not their product. An inverse of
        // e modulo it is enough for m^(e*d) = m mod n. For p = 5 and q = 11 it is 20 instead of
        // 40.
        mpz_lcm(phi, p1, q1);
        // mpz_invert returns 0 when e shares a factor with phi. This has to be an EXPECT, since
        // ASSERT returns from the function and does not compile in a constructor.
        EXPECT_NE(mpz_invert(d, e, phi), 0);
    }
};

// Value of a factor held in Montgomery form (or plain when mont is NULL).
void factor_value(mpz_t out, const BIGNUM *f, const Key &k, BN_MONTGOMERY_CTX *mont, int rbits)
{
    // The words are read as they stand; without a Montgomery context this is already the value.
    to_mpz(out, f);
    if (mont != nullptr) {
        Mpz rinv, r;
        // With R = 2^rbits, the Montgomery form of f is f * R mod n, so multiplying by the inverse
        // of R gives f back. With n = 5 and R = 8, the value 4 is held as 32 mod 5 = 2; the
        // inverse of 8 is 2, and 2 * 2 = 4.
        mpz_set_ui(r, 1);
        mpz_mul_2exp(r, r, (mp_bitcnt_t)rbits);
        // A failing ASSERT leaves only this helper, not the test that called it. The inverse
        // exists because n is odd.
        ASSERT_NE(mpz_invert(rinv, r, k.n), 0);
        mpz_mul(out, out, rinv);
        mpz_mod(out, out, k.n);
    }
}

TEST(BnBlinding, RoundTrip)
{
    Key k;
    Ctx ctx(BN_CTX_create());
    Bn n = from_mpz(k.n), e = from_mpz(k.e), d = from_mpz(k.d);
    GmpRand rnd(4);
    for (bool with_mont : {false, true}) {
        SCOPED_TRACE(with_mont ? "montgomery" : "plain");
        // A null context selects the plain run; the same null is then passed on to the blinding
        // pair.
        Mont mont(with_mont ? BN_MONTGOMERY_CTX_create() : nullptr);
        if (with_mont) {
            ASSERT_EQ(BN_MONTGOMERY_CTX_setup(mont.get(), n.get(), ctx.get()), 1);
        }
        Blinding b(BN_BLINDING_create_param(nullptr, e.get(), n.get(), ctx.get(),
                                            with_mont ? BN_mod_exp_mont : nullptr, mont.get()));
        ASSERT_NE(b, nullptr);
        // Seventy rounds go past the new draws at uses 33 and 65, so the result is checked with
        // three separately drawn pairs.
        for (int i = 0; i < 70; i++) {
            SCOPED_TRACE(i);
            Mpz m, want;
            /* short inputs too: fewer words than the modulus */
            mpz_urandomb(m, rnd.st, i % 5 == 0 ? 60 : 1000);
            mpz_powm(want, m, k.d, k.n);
            Bn x = from_mpz(m), r = make();
            // Odd rounds pass the same r to convert and to invert, even rounds pass null to both;
            // the result has to be the same either way.
            bool give_r = i % 2 == 1;
            ASSERT_EQ(BN_BLINDING_convert_ex(x.get(), give_r ? r.get() : nullptr, b.get(),
                                             ctx.get()),
                      1);
            // Convert has multiplied m by A, so this yields m^d * A^d. Since A * U^e = 1, A^d is
            // the inverse of U, and multiplying by U in the invert call leaves m^d.
            ASSERT_EQ(BN_mod_exp_any(x.get(), x.get(), d.get(), n.get(), ctx.get()), 1);
            ASSERT_EQ(BN_BLINDING_invert_ex(x.get(), give_r ? r.get() : nullptr, b.get(),
                                            ctx.get()),
                      1);
            EXPECT_TRUE(equals(x.get(), want));
            EXPECT_TRUE(is_trimmed(x.get()));
        }
        /* a one-word value through the inverse alone gives 5 * U */
        Bn x = make();
        BN_assign_word(x.get(), 5);
        // U is copied before the call so that the expected product uses the factor as it was going
        // in.
        Bn u(BN_clone(b->unblinding_factor));
        ASSERT_EQ(BN_BLINDING_invert_ex(x.get(), nullptr, b.get(), ctx.get()), 1);
        Mpz got, uval, want;
        to_mpz(got, x.get());
        // In the Montgomery run the stored factor is U * R, so it is brought back to U before the
        // product is formed; the number that invert returns is compared as a plain value.
        factor_value(uval, u.get(), k, mont.get(), with_mont ? mont->r_bits : 0);
        mpz_mul_ui(want, uval, 5);
        mpz_mod(want, want, k.n);
        EXPECT_EQ(mpz_cmp(got, want), 0);
    }
}

TEST(BnBlinding, SquaredEachUseRedrawnEvery32nd)
{
    Key k;
    Ctx ctx(BN_CTX_create());
    Bn n = from_mpz(k.n), e = from_mpz(k.e);
    for (bool with_mont : {false, true}) {
        SCOPED_TRACE(with_mont ? "montgomery" : "plain");
        Mont mont(with_mont ? BN_MONTGOMERY_CTX_create() : nullptr);
        if (with_mont) {
            ASSERT_EQ(BN_MONTGOMERY_CTX_setup(mont.get(), n.get(), ctx.get()), 1);
        }
        int rbits = with_mont ? mont->r_bits : 0;
        Blinding b(BN_BLINDING_create_param(nullptr, e.get(), n.get(), ctx.get(),
                                            with_mont ? BN_mod_exp_mont : nullptr, mont.get()));
        ASSERT_NE(b, nullptr);
        // -1 marks a pair that has not been used. The first convert moves it to 0 and leaves the
        // factors as they were drawn.
        EXPECT_EQ(b->counter, -1);
        Mpz prevA, prevU, A, U, t;
        factor_value(prevA, b->blinding_factor, k, mont.get(), rbits);
        factor_value(prevU, b->unblinding_factor, k, mont.get(), rbits);
        Bn x = make();
        for (int use = 1; use <= 70; use++) {
            SCOPED_TRACE(use);
            // The input is set again on every round because convert overwrites x; its value plays
            // no part in the checks, which look only at the factors.
            BN_assign_word(x.get(), 3);
            ASSERT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, b.get(), ctx.get()), 1);
            factor_value(A, b->blinding_factor, k, mont.get(), rbits);
            factor_value(U, b->unblinding_factor, k, mont.get(), rbits);
            /* invariant: A * U^e = 1 */
            mpz_powm(t, U, k.e, k.n);
            mpz_mul(t, t, A);
            mpz_mod(t, t, k.n);
            EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
            // The counter stands at 31 after use 32, so use 33 is the one that draws a new pair
            // and starts again from 0; the same happens 32 uses later at 65.
            bool redraw = use == 33 || use == 65;
            Mpz sq;
            // factor_value has already removed R, so the plain square is the right reference in
            // both runs.
            mpz_powm_ui(sq, prevA, 2, k.n);
            if (use == 1) {
                EXPECT_EQ(mpz_cmp(A, prevA), 0) << "first use keeps the pair";
            }
            else if (redraw) {
                EXPECT_NE(mpz_cmp(A, sq), 0) << "pair drawn anew";
            }
            else {
                EXPECT_EQ(mpz_cmp(A, sq), 0) << "pair squared";
            }
            // Use 1 gives 0, use 32 gives 31 and use 33 gives 0 again.
            EXPECT_EQ(b->counter, (use - 1) % 32);
            mpz_set(prevA, A);
            mpz_set(prevU, U);
        }
    }

    /* without an exponent the pair is only ever squared */
    Blinding b(BN_BLINDING_create_param(nullptr, e.get(), n.get(), ctx.get(), nullptr, nullptr));
    ASSERT_NE(b, nullptr);
    // The exponent is released here by hand, so the pointer must be cleared as well, or freeing
    // the pair would release it a second time.
    BN_release(b->exponent);
    b->exponent = nullptr;
    Mpz prev, cur, sq;
    to_mpz(prev, b->blinding_factor);
    Bn x = make();
    for (int use = 1; use <= 40; use++) {
        ASSERT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, b.get(), ctx.get()), 1);
        to_mpz(cur, b->blinding_factor);
        // Power 1 on the first use stands for an unchanged pair, and power 2 for the squaring on
        // each later use, including use 33.
        mpz_powm_ui(sq, prev, use == 1 ? 1 : 2, k.n);
        EXPECT_EQ(mpz_cmp(cur, sq), 0) << use;
        mpz_set(prev, cur);
    }
    // The counter still wraps after 32 uses although no pair is drawn: after 40 uses it stands at
    // 7.
    EXPECT_EQ(b->counter, 39 % 32);
    /* and a new draw needs one */
    EXPECT_EQ(BN_BLINDING_create_param(b.get(), nullptr, nullptr, ctx.get(), nullptr, nullptr),
              nullptr);
}

// Switch for failing_exp: any non-zero value makes the exponentiation report failure.
int g_fail_exp = 0;
// Passed in as the pair's exponentiation callback, so a test can let creation succeed and break a
// later draw.
int failing_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                BN_MONTGOMERY_CTX *mont)
{
    return g_fail_exp ? 0 : BN_mod_exp_mont(r, a, p, m, ctx, mont);
}

TEST(BnBlinding, FailuresAndMissingFactors)
{
    Key k;
    Ctx ctx(BN_CTX_create());
    Bn n = from_mpz(k.n), e = from_mpz(k.e);
    Mont mont(BN_MONTGOMERY_CTX_create());
    ASSERT_EQ(BN_MONTGOMERY_CTX_setup(mont.get(), n.get(), ctx.get()), 1);
    // The switch has to be off here, as creating the pair already needs a working exponentiation.
    g_fail_exp = 0;
    Blinding b(BN_BLINDING_create_param(nullptr, e.get(), n.get(), ctx.get(), failing_exp,
                                        mont.get()));
    ASSERT_NE(b, nullptr);
    /* a re-draw that fails makes its convert fail and still resets the counter */
    g_fail_exp = 1;
    // The 32 uses succeed although exponentiation is broken, because they only keep or square the
    // pair. Use 33 is the first that has to draw.
    Bn x = make();
    for (int use = 1; use <= 32; use++)
        ASSERT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, b.get(), ctx.get()), 1) << use;
    EXPECT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, b.get(), ctx.get()), 0);
    EXPECT_EQ(b->counter, 0);
    g_fail_exp = 0;

    /* creation fails without an exponent; a failed creation frees nothing of the caller's */
    EXPECT_EQ(BN_BLINDING_create_param(nullptr, nullptr, n.get(), ctx.get(), nullptr, nullptr),
              nullptr);

    /* a record without factors */
    BN_BLINDING empty{};
    // The record lives on the stack with all its fields zeroed, so it is not handed to
    // BN_BLINDING_free.
    ERR_clear_error();
    EXPECT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, &empty, ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_NOT_INITIALIZED);
    ERR_clear_error();
    EXPECT_EQ(BN_BLINDING_invert_ex(x.get(), nullptr, &empty, ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_NOT_INITIALIZED);
    BN_BLINDING_free(nullptr);

    /* the modulus keeps its constant-time flag; a NULL context is accepted */
    Bn nc(BN_clone(n.get()));
    // The flag is set on a clone, which leaves n itself unchanged, and is then looked for on the
    // modulus that the pair holds.
    BN_add_flags(nc.get(), BN_FLAG_CONSTTIME);
    Blinding c(BN_BLINDING_create_param(nullptr, e.get(), nc.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(BN_query_flags(c->modulus, BN_FLAG_CONSTTIME));
    ASSERT_EQ(BN_BLINDING_convert_ex(x.get(), nullptr, c.get(), nullptr), 1);
}

} // namespace
