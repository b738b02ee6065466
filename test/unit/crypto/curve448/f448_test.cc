// The Curve448 field against GMP: products, squares, small multiples, sums
// and differences on reduced inputs and on inputs at the largest slack the
// point formulas produce (sums of two reduced values), plus the output bound
// that keeps those formulas within range.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cstring>
#include <random>

#include "crypto/curve448.h"

namespace {

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
};

const Mpz &prime()
{
    static Mpz p;
    static bool init = [] {
        Mpz t;
        mpz_ui_pow_ui(p.v, 2, 448);
        mpz_ui_pow_ui(t.v, 2, 224);
        mpz_sub(p.v, p.v, t.v);
        mpz_sub_ui(p.v, p.v, 1);
        return true;
    }();
    (void)init;
    return p;
}

// The value of the limbs, reduced modulo p.
void value(mpz_t out, const c448_field &f)
{
    mpz_set_ui(out, 0);
    for (int i = 7; i >= 0; i--) {
        mpz_mul_2exp(out, out, 56);
        mpz_add_ui(out, out, f.limb[i]);
    }
    mpz_mod(out, out, prime().v);
}

// Largest limb a reduced output may carry: 2^56 plus a small carry.
constexpr uint64_t kReducedBound = (1ull << 56) + (1ull << 20);

c448_field random_field(std::mt19937_64 &rng, int kind)
{
    c448_field f;
    for (int i = 0; i < 8; i++) {
        switch (kind) {
        case 0:  // reduced
            f.limb[i] = rng() >> 8;
            break;
        case 1:  // the sum of two reduced outputs
            f.limb[i] = (rng() % kReducedBound) + (rng() % kReducedBound);
            break;
        default:  // every limb at that sum's ceiling
            f.limb[i] = 2 * kReducedBound - 1;
            break;
        }
    }
    return f;
}

void expect_reduced_bound(const c448_field &f)
{
    for (int i = 0; i < 8; i++)
        EXPECT_LE(f.limb[i], kReducedBound) << "limb " << i;
}

TEST(Curve448Field, AgreesWithGmp)
{
    std::mt19937_64 rng(448);
    Mpz va, vb, vr, want, w;
    for (int iter = 0; iter < 3000; iter++) {
        const c448_field a = random_field(rng, iter % 3), b = random_field(rng, (iter / 3) % 3);
        value(va.v, a);
        value(vb.v, b);
        c448_field r;

        c448_field_mul(&r, &a, &b);
        expect_reduced_bound(r);
        value(vr.v, r);
        mpz_mul(want.v, va.v, vb.v);
        mpz_mod(want.v, want.v, prime().v);
        ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "mul, iteration " << iter;

        c448_field_sqr(&r, &a);
        expect_reduced_bound(r);
        value(vr.v, r);
        mpz_mul(want.v, va.v, va.v);
        mpz_mod(want.v, want.v, prime().v);
        ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "sqr, iteration " << iter;

        for (uint32_t m : {39081u, 78164u}) {
            c448_field_mulw(&r, &a, m);
            expect_reduced_bound(r);
            value(vr.v, r);
            mpz_mul_ui(want.v, va.v, m);
            mpz_mod(want.v, want.v, prime().v);
            ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "mulw, iteration " << iter;
        }

        // Differences need b within the bias: reduced b with the default
        // bias, a two-value sum with a bias of three.
        const c448_field br = random_field(rng, 0);
        value(w.v, br);
        c448_field_sub(&r, &a, &br);
        expect_reduced_bound(r);
        value(vr.v, r);
        mpz_sub(want.v, va.v, w.v);
        mpz_mod(want.v, want.v, prime().v);
        ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "sub, iteration " << iter;
        if (iter % 3 != 2) {
            c448_field_sub_bias(&r, &a, &b, 3);
            value(vr.v, r);
            mpz_sub(want.v, va.v, vb.v);
            mpz_mod(want.v, want.v, prime().v);
            ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "sub_bias, iteration " << iter;
        }
    }
}

TEST(Curve448Field, InverseAndSerialisation)
{
    std::mt19937_64 rng(7);
    Mpz va, vr, want;
    for (int iter = 0; iter < 50; iter++) {
        const c448_field a = random_field(rng, iter % 3);
        value(va.v, a);
        c448_field r;
        c448_field_invert(&r, &a);
        value(vr.v, r);
        ASSERT_NE(mpz_invert(want.v, va.v, prime().v), 0);
        ASSERT_EQ(mpz_cmp(vr.v, want.v), 0) << "invert, iteration " << iter;

        uint8_t out[56];
        c448_field_serialize(out, &a);
        mpz_import(vr.v, 56, -1, 1, 0, 0, out);
        ASSERT_EQ(mpz_cmp(vr.v, va.v), 0) << "serialize, iteration " << iter;
    }
}

}  // namespace
