// Fixed-size exponentiation drivers and their kernels: the 1024-bit AVX2
// kernels (29-bit limbs), the 512-bit kernels, the 52-bit limb conversions
// and the masked final subtraction, against GMP.
#include <cstring>
#include <vector>

#include "bn_test_util.h"
#include "cap_override.h"
#include "crypto/bn_rsaz.h"
#include "internal/cpucap.h"

using namespace bntest;

namespace {

constexpr int kAvx2 = 5, kBmi2 = 8, kAdx = 19;

bool has_avx2()
{
    return (tsrn_cpucap()[2] >> kAvx2) & 1;
}

// Exactly n words of v (zero-padded).
std::vector<BN_ULONG> words_of(mpz_srcptr v, int n)
{
    std::vector<BN_ULONG> w((size_t)n + mpz_size(v), 0);
    mpz_export(w.data(), nullptr, -1, sizeof(BN_ULONG), 0, 0, v);
    w.resize((size_t)n);
    return w;
}

void mpz_of(mpz_t out, const BN_ULONG *w, int n)
{
    mpz_import(out, (size_t)n, -1, sizeof(BN_ULONG), 0, 0, w);
}

// A random odd modulus of exactly `bits` bits with its Montgomery constants.
struct Modulus {
    Mpz m;
    std::vector<BN_ULONG> words, rr;
    BN_ULONG n_prime = 0;
    Modulus(gmp_randstate_t st, int bits)
    {
        random_bits(m, st, bits);
        mpz_setbit(m, 0);
        const int n = bits / 64;
        words = words_of(m, n);
        Mpz r2;
        mpz_setbit(r2, (mp_bitcnt_t)(2 * bits));
        mpz_mod(r2, r2, m);
        rr = words_of(r2, n);
        Mpz inv, two64;
        mpz_setbit(two64, 64);
        mpz_invert(inv, m, two64);
        mpz_sub(inv, two64, inv);
        n_prime = (BN_ULONG)mpz_get_ui(inv);
    }
};

// Bases that exercise the final subtraction: 0, 1, m - 1, random.
void pick_base(mpz_t a, const Modulus &mod, gmp_randstate_t st, int rep)
{
    switch (rep) {
    case 0: mpz_set_ui(a, 0); break;
    case 1: mpz_set_ui(a, 1); break;
    case 2: mpz_sub_ui(a, mod.m, 1); break;
    default: mpz_urandomm(a, st, mod.m);
    }
}

// Value of a number in 29-bit redundant limbs (40 words).
void red_value(mpz_t out, const BN_ULONG *red)
{
    mpz_set_ui(out, 0);
    for (int i = 39; i >= 0; i--) {
        mpz_mul_2exp(out, out, 29);
        mpz_add_ui(out, out, red[i]);
    }
}

using Driver = void (*)(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const Modulus &);

void check_driver(int bits, Driver run, unsigned long seed)
{
    GmpRand rnd(seed);
    const int n = bits / 64;
    for (int rep = 0; rep < 8; rep++) {
        Modulus mod(rnd.st, bits);
        Mpz a, p, want;
        pick_base(a, mod, rnd.st, rep);
        mpz_urandomb(p, rnd.st, (mp_bitcnt_t)bits);
        if (rep == 2)
            mpz_setbit(p, 0); /* (m - 1)^odd = m - 1 */
        if (rep == 4)
            mpz_set_ui(p, 0);
        mpz_powm_sec(want, a, p, mod.m);
        if (rep == 4)
            mpz_set_ui(want, 1);
        auto aw = words_of(a, n), pw = words_of(p, n);
        std::vector<BN_ULONG> out((size_t)n, ~(BN_ULONG)0);
        run(out.data(), aw.data(), pw.data(), mod);
        Mpz got;
        mpz_of(got, out.data(), n);
        EXPECT_EQ(mpz_cmp(got, want), 0) << bits << " bits rep " << rep;
    }
}

TEST(BnRsaz, Eligibility)
{
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2";
    TsrnCapScope scope;
    std::array<unsigned int, TSRN_CAP_WORDS> w = scope.saved();
    w[2] |= (1u << kAvx2) | (1u << kBmi2) | (1u << kAdx);
    scope.set(w);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 0);
    scope.clear(2, kAdx);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 1);
    scope.clear(2, kBmi2);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 1);
    scope.clear(2, kAvx2);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 0);

    w[2] = (1u << 16) | (1u << 17) | (1u << 21) | (1u << 31);
    scope.set(w);
    EXPECT_EQ((unsigned)rsaz52_ifma_eligible(), w[2]);
    w[2] &= ~(1u << 21);
    scope.set(w);
    EXPECT_EQ(rsaz52_ifma_eligible(), 0);
}

TEST(BnRsaz, Avx2Driver1024)
{
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2";
    check_driver(1024, [](BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *p, const Modulus &m) {
        bn_rsaz_1024_mod_exp_avx2(r, a, p, m.words.data(), m.rr.data(), m.n_prime);
    }, 1);
}

TEST(BnRsaz, Driver512BothPaths)
{
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        SCOPED_TRACE(cap.name);
        check_driver(512, [](BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *p, const Modulus &m) {
            bn_rsaz_512_mod_exp(r, a, p, m.words.data(), m.n_prime, m.rr.data());
        }, 2);
    }
}

// The constant-time exponentiation takes the 1024-bit AVX2 driver once MULX
// or ADX is masked off, the 512-bit driver always; both must agree with the
// word-serial path (AVX2 masked too) and with GMP.
TEST(BnRsaz, ThroughConstTimeExponentiation)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(3);
    for (int bits : {512, 1024}) {
        for (int rep = 0; rep < 3; rep++) {
            Mpz m, a, p, want;
            random_bits(m, rnd.st, bits);
            mpz_setbit(m, 0);
            mpz_urandomm(a, rnd.st, m);
            random_bits(p, rnd.st, bits);
            mpz_powm_sec(want, a, p, m);
            Bn A = from_mpz(a), P = from_mpz(p), M = from_mpz(m);
            BN_add_flags(P.get(), BN_FLAG_CONSTTIME);
            for (int mask : {0, 1, 2}) {
                TsrnCapScope scope;
                if (mask >= 1)
                    scope.clear(2, kAdx); /* AVX2 driver at 1024 bits */
                if (mask == 2)
                    scope.clear(2, kAvx2); /* word-serial path */
                Bn r = make();
                ASSERT_TRUE(BN_mod_exp_mont(r.get(), A.get(), P.get(), M.get(), ctx.get(), nullptr));
                EXPECT_TRUE(equals(r.get(), want)) << bits << " bits mask " << mask;
                EXPECT_TRUE(is_trimmed(r.get()));
            }
        }
    }
}

// Dual exponentiation on CRT-half sizes against GMP (the pair takes the
// 52-bit-limb driver where the processor has IFMA, single calls otherwise).
TEST(BnRsaz, PairMatchesGmp)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(4);
    for (int bits : {1024, 1536, 2048}) {
        Mpz m1, m2, a1, a2, p1, p2, w1, w2;
        for (auto *m : {&m1, &m2}) {
            random_bits(*m, rnd.st, bits);
            mpz_setbit(*m, 0);
        }
        mpz_urandomm(a1, rnd.st, m1);
        mpz_sub_ui(a2, m2, 1);
        random_bits(p1, rnd.st, bits);
        random_bits(p2, rnd.st, bits);
        mpz_powm_sec(w1, a1, p1, m1);
        mpz_powm_sec(w2, a2, p2, m2);
        Bn A1 = from_mpz(a1), A2 = from_mpz(a2), P1 = from_mpz(p1), P2 = from_mpz(p2);
        Bn M1 = from_mpz(m1), M2 = from_mpz(m2), r1 = make(), r2 = make();
        ASSERT_TRUE(BN_mod_exp_mont_pair(r1.get(), A1.get(), P1.get(), M1.get(), nullptr, r2.get(),
                                         A2.get(), P2.get(), M2.get(), nullptr, ctx.get()));
        EXPECT_TRUE(equals(r1.get(), w1)) << bits;
        EXPECT_TRUE(equals(r2.get(), w2)) << bits;
    }
}

// 29-bit limb kernels: conversions, Montgomery product by one, squaring
// counts, page placement, table.
TEST(BnRsaz, Avx2Kernels)
{
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2";
    GmpRand rnd(5);
    Modulus mod(rnd.st, 1024);
    alignas(64) BN_ULONG m[40];
    rsaz1024_norm_to_red(m, mod.words.data());
    Mpz rinv, two1044;
    mpz_setbit(two1044, 1044);
    ASSERT_TRUE(mpz_invert(rinv, two1044, mod.m));

    // x * one * R^-1 for x across [0, 2m), including 0 and 2m - 1
    for (int rep = 0; rep < 6; rep++) {
        Mpz x, want, twom;
        mpz_mul_2exp(twom, mod.m, 1);
        if (rep == 0)
            mpz_set_ui(x, 0);
        else if (rep == 1)
            mpz_sub_ui(x, twom, 1);
        else
            mpz_urandomm(x, rnd.st, twom);
        // 2m may exceed 1024 bits: form the redundant limbs from GMP directly
        BN_ULONG xr[40] = {0}, out[40], norm[16], scratch[16];
        for (int i = 0; i < 36; i++) {
            Mpz limb;
            mpz_fdiv_q_2exp(limb, x, (mp_bitcnt_t)(29 * i));
            mpz_fdiv_r_2exp(limb, limb, 29);
            xr[i] = mpz_get_ui(limb);
        }
        rsaz1024_mont_mul(out, xr, rsaz1024_one, m, mod.n_prime);
        rsaz1024_red_to_norm(norm, out);
        bn_reduce_once_consttime(norm, 0, mod.words.data(), scratch, 16);
        mpz_mul(want, x, rinv);
        mpz_mod(want, want, mod.m);
        Mpz got;
        mpz_of(got, norm, 16);
        EXPECT_EQ(mpz_cmp(got, want), 0) << "rep " << rep;
    }

    // norm -> red -> norm round trip
    for (int rep = 0; rep < 4; rep++) {
        Mpz v;
        mpz_urandomb(v, rnd.st, 1024);
        if (rep == 0)
            mpz_setbit(v, 1023);
        auto w = words_of(v, 16);
        BN_ULONG red[40], back[16];
        rsaz1024_norm_to_red(red, w.data());
        for (int i = 0; i < 40; i++)
            EXPECT_LT(red[i], 1u << 29);
        rsaz1024_red_to_norm(back, red);
        EXPECT_EQ(std::memcmp(back, w.data(), sizeof(back)), 0);
    }

    // five single squarings equal one call with count 5; every placement of
    // a, b and m around a page boundary, and ret aliasing an operand, agree
    Mpz xv;
    mpz_urandomm(xv, rnd.st, mod.m);
    auto xw = words_of(xv, 16);
    BN_ULONG x[40], once[40], five[40];
    rsaz1024_norm_to_red(x, xw.data());
    rsaz1024_mont_sqr_times(five, x, m, mod.n_prime, 5);
    std::memcpy(once, x, sizeof(once));
    for (int i = 0; i < 5; i++)
        rsaz1024_mont_sqr_times(once, once, m, mod.n_prime, 1);
    EXPECT_EQ(std::memcmp(once, five, sizeof(once)), 0);

    // (the swap of a and b may change the limbs, never the value)
    BN_ULONG prod[40];
    rsaz1024_mont_mul(prod, x, five, m, mod.n_prime);
    Mpz want;
    red_value(want, prod);
    std::vector<unsigned char> pages(5 * 4096);
    unsigned char *base = (unsigned char *)(((uintptr_t)pages.data() + 4095) & ~(uintptr_t)4095);
    const size_t offsets[] = {0, 4096 - 320, 4096 - 160, 4096 - 8, 4096 + 32};
    for (size_t oa : offsets) {
        for (size_t om : offsets) {
            BN_ULONG *pa = (BN_ULONG *)(base + oa), *pm = (BN_ULONG *)(base + 8192 + om);
            std::memcpy(pa, x, 320);
            std::memcpy(pm, m, 320);
            BN_ULONG out[40];
            Mpz got;
            rsaz1024_mont_mul(out, pa, five, pm, mod.n_prime);
            red_value(got, out);
            EXPECT_EQ(mpz_cmp(got, want), 0) << oa << " " << om;
            rsaz1024_mont_mul(pa, pa, five, pm, mod.n_prime);
            red_value(got, pa);
            EXPECT_EQ(mpz_cmp(got, want), 0) << oa << " " << om;
        }
    }

    // the table returns each of 32 entries limb for limb; above 31, zeros
    alignas(64) unsigned char table[4608];
    BN_ULONG entries[32][40];
    std::memcpy(entries[0], x, sizeof(x));
    for (int k = 0; k < 32; k++) {
        if (k > 0)
            rsaz1024_mont_mul(entries[k], entries[k - 1], x, m, mod.n_prime);
        rsaz1024_scatter(table, entries[k], k);
    }
    for (int k = 0; k < 33; k++) {
        BN_ULONG got[40];
        std::memset(got, 0xaa, sizeof(got));
        rsaz1024_gather(got, table, k);
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(got[i], k < 32 && i < 36 ? entries[k][i] & 0xffffffffu : 0) << k << " " << i;
    }
}

// 512-bit kernels: plain and MULX paths identical; the conditional
// subtraction on overflow; from_mont; squaring counts; scatter with multiply.
TEST(BnRsaz, Kernels512)
{
    GmpRand rnd(6);
    for (int rep = 0; rep < 16; rep++) {
        Modulus mod(rnd.st, 512);
        const BN_ULONG *m = mod.words.data();
        Mpz av, bv;
        mpz_urandomb(av, rnd.st, 512); /* anywhere below 2^512, not only below m */
        mpz_urandomb(bv, rnd.st, 512);
        if (rep == 0) {
            mpz_set_ui(av, 0);
            mpz_setbit(av, 512);
            mpz_sub_ui(av, av, 1);
            mpz_set(bv, av);
        }
        auto a = words_of(av, 8), b = words_of(bv, 8);
        BN_ULONG r[2][8];
        for (int path = 0; path < 2; path++) {
            TsrnCapScope scope;
            if (path == 1)
                scope.clear(2, kAdx);
            rsaz512_mont_mul(r[path], a.data(), b.data(), m, mod.n_prime);
        }
        EXPECT_EQ(std::memcmp(r[0], r[1], sizeof(r[0])), 0) << rep;
        // congruent to a*b*2^-512 and below 2^512 (words hold it by type)
        Mpz got, want, rinv, two512;
        mpz_setbit(two512, 512);
        mpz_invert(rinv, two512, mod.m);
        mpz_mul(want, av, bv);
        mpz_mul(want, want, rinv);
        mpz_mod(want, want, mod.m);
        mpz_of(got, r[0], 8);
        mpz_mod(got, got, mod.m);
        EXPECT_EQ(mpz_cmp(got, want), 0) << rep;
    }

    Modulus mod(rnd.st, 512);
    const BN_ULONG *m = mod.words.data();
    // from_mont of R mod m gives 1
    Mpz rmod;
    mpz_setbit(rmod, 512);
    mpz_mod(rmod, rmod, mod.m);
    auto rw = words_of(rmod, 8);
    BN_ULONG one[8];
    rsaz512_from_mont(one, rw.data(), m, mod.n_prime);
    EXPECT_EQ(one[0], 1u);
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(one[i], 0u);

    Mpz xv;
    mpz_urandomm(xv, rnd.st, mod.m);
    auto x = words_of(xv, 8);
    BN_ULONG four[8], each[8];
    rsaz512_mont_sqr_times(four, x.data(), m, mod.n_prime, 4);
    std::memcpy(each, x.data(), sizeof(each));
    for (int i = 0; i < 4; i++)
        rsaz512_mont_sqr_times(each, each, m, mod.n_prime, 1);
    EXPECT_EQ(std::memcmp(four, each, sizeof(four)), 0);

    alignas(64) BN_ULONG table[128] = {0};
    BN_ULONG ret[8], prod[8], got[8];
    std::memcpy(ret, four, sizeof(ret));
    rsaz512_mont_mul(prod, x.data(), four, m, mod.n_prime);
    rsaz512_mont_mul_scatter(ret, x.data(), m, mod.n_prime, table, 9);
    EXPECT_EQ(std::memcmp(ret, prod, sizeof(ret)), 0);
    rsaz512_gather(got, table, 9);
    EXPECT_EQ(std::memcmp(got, prod, sizeof(got)), 0);
    rsaz512_mont_mul_gather(got, x.data(), table, m, mod.n_prime, 9);
    rsaz512_mont_mul(prod, x.data(), ret, m, mod.n_prime);
    EXPECT_EQ(std::memcmp(got, prod, sizeof(got)), 0);
}

TEST(BnRsaz, ReduceOnce)
{
    GmpRand rnd(7);
    Modulus mod(rnd.st, 1024);
    const BN_ULONG *m = mod.words.data();
    BN_ULONG scratch[16];
    std::vector<BN_ULONG> r(m, m + 16);
    EXPECT_EQ(bn_reduce_once_consttime(r.data(), 0, m, scratch, 16), 0u);
    for (BN_ULONG w : r)
        EXPECT_EQ(w, 0u);
    r.assign(m, m + 16);
    r[0] -= 1;
    std::vector<BN_ULONG> keep = r;
    bn_reduce_once_consttime(r.data(), 0, m, scratch, 16);
    EXPECT_EQ(r, keep);
    // a carry word: x = 2^1024 + r with r < m, so x - m fits below 2^1024
    Mpz x, want;
    mpz_setbit(x, 1024);
    mpz_add_ui(x, x, 5);
    mpz_sub(want, x, mod.m);
    r = words_of(x, 16);
    EXPECT_EQ(bn_reduce_once_consttime(r.data(), 1, m, scratch, 16), 0u);
    Mpz got;
    mpz_of(got, r.data(), 16);
    EXPECT_EQ(mpz_cmp(got, want), 0);
}

TEST(BnRsaz, Limbs52RoundTrip)
{
    GmpRand rnd(8);
    for (int bits : {1024, 1536, 2048}) {
        const int words = bits / 64, limbs = bits == 1024 ? 20 : bits == 1536 ? 32 : 40;
        Mpz v;
        mpz_urandomb(v, rnd.st, (mp_bitcnt_t)bits);
        mpz_setbit(v, (mp_bitcnt_t)bits - 1);
        auto w = words_of(v, words);
        // one word more than needed, so any read past the number would show
        std::vector<BN_ULONG> out((size_t)limbs + 4, ~(BN_ULONG)0);
        bn_to_limbs52(out.data(), limbs + 4, (const unsigned char *)w.data(), bits);
        for (int i = 0; i < limbs + 4; i++) {
            Mpz limb;
            mpz_fdiv_q_2exp(limb, v, (mp_bitcnt_t)(52 * i));
            mpz_fdiv_r_2exp(limb, limb, 52);
            EXPECT_EQ(out[(size_t)i], (BN_ULONG)mpz_get_ui(limb)) << bits << " limb " << i;
        }
        std::vector<BN_ULONG> back((size_t)words, 0x5555);
        bn_from_limbs52(back.data(), bits, out.data());
        EXPECT_EQ(back, w) << bits;
    }
    // a number of fewer bits reads only its own bytes
    const unsigned char bytes[3] = {0x01, 0x02, 0x03};
    BN_ULONG one[2];
    bn_to_limbs52(one, 2, bytes, 17);
    EXPECT_EQ(one[0], 0x030201u);
    EXPECT_EQ(one[1], 0u);
}

}  // namespace
