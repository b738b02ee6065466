// Fixed-size exponentiation drivers and their kernels: the 1024-bit AVX2
// kernels (29-bit limbs), the 512-bit kernels, the 52-bit limb conversions
// and the masked final subtraction, against GMP.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bn_test_util.h"
#include "cap_override.h"
#include "crypto/bn_rsaz.h"
#include "internal/cpucap.h"

using namespace bntest;

namespace {

// Checks fixed-size Montgomery exponentiation from the kernels up to the public calls, with GMP
// computing the expected numbers. Modulus supplies a random odd modulus with the constants that
// drivers and kernels take, while exact_words and mpz_of carry numbers between GMP and arrays of
// 64-bit words, lowest word first. The check_ helpers hold the properties shared by several tests,
// so the reference and the IFMA kernel sets pass through the same checks. Where a test needs a
// particular code path, it edits the capability words through a TsrnCapScope before the call.
constexpr int kAvx2 = 5, kBmi2 = 8, kAdx = 19;

// Reads the capability words as they stand at the moment of the call, so a test has to ask before
// it overrides any of them.
bool has_avx2()
{
    return (tsrn_cpucap()[2] >> kAvx2) & 1;
}

// Exactly n words of v (zero-padded).
std::vector<BN_ULONG> exact_words(mpz_srcptr v, int n)
{
    // mpz_export writes as many words as v needs, which may be more than n, so the buffer has room
    // for both. The resize then drops everything above word n - 1, and ReduceOnce relies on that
    // to split off a carry. Zero exports no words and leaves the zero fill.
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
        // An odd modulus is required for the inverse modulo 2^64 below and for Montgomery
        // arithmetic as a whole.
        mpz_setbit(m, 0);
        const int n = bits / 64;
        words = exact_words(m, n);
        Mpz r2;
        // rr is R^2 mod m with R = 2^bits, the factor that brings a number into Montgomery form.
        mpz_setbit(r2, (mp_bitcnt_t)(2 * bits));
        mpz_mod(r2, r2, m);
        rr = exact_words(r2, n);
        Mpz inv, two64;
        mpz_setbit(two64, 64);
        mpz_invert(inv, m, two64);
        // n_prime is -m^-1 mod 2^64. On a 4-bit word with m = 7 the inverse is 7 (49 = 3*16 + 1),
        // so n_prime would be 9, and 7*9 = 63 is -1 mod 16. The inverse is never 0, so the
        // difference fits one word.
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
    // Horner evaluation from the top limb down. Each limb is added as a whole word, so limbs wider
    // than 29 bits still count correctly, and two different limb patterns of the same number
    // compare equal.
    for (int i = 39; i >= 0; i--) {
        mpz_mul_2exp(out, out, 29);
        mpz_add_ui(out, out, red[i]);
    }
}

using Driver = void (*)(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const Modulus &);

// Reps 0 to 2 take the fixed bases of pick_base and the remaining five take random ones, each with
// a fresh modulus. Rep 4 replaces the exponent by 0.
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
        // GMP specifies mpz_powm_sec for exponents above zero, so the expected value for exponent
        // 0 is set directly: 1 for any base.
        if (rep == 4)
            mpz_set_ui(want, 1);
        auto aw = exact_words(a, n), pw = exact_words(p, n);
        // The all-ones fill makes an output word that the driver leaves unwritten show up as a
        // wrong result.
        std::vector<BN_ULONG> out((size_t)n, ~(BN_ULONG)0);
        run(out.data(), aw.data(), pw.data(), mod);
        Mpz got;
        mpz_of(got, out.data(), n);
        // got is compared without reducing it first, so a driver that returned a congruent number
        // of m or more, such as m in place of 0 for base 0, would fail.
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
    // The 1024-bit AVX2 driver is expected to step aside when BMI2 and ADX are both present;
    // losing ADX is enough to make it eligible, and losing AVX2 rules it out again.
    EXPECT_EQ(rsaz1024_avx2_eligible(), 0);
    scope.clear(2, kAdx);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 1);
    scope.clear(2, kBmi2);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 1);
    scope.clear(2, kAvx2);
    EXPECT_EQ(rsaz1024_avx2_eligible(), 0);

    w[2] = (1u << 16) | (1u << 17) | (1u << 21) | (1u << 31);
    scope.set(w);
    // The function is expected to return the four capability bits themselves, 0x80230000, not 1.
    // The cast compares them as unsigned because bit 31 is among them.
    EXPECT_EQ((unsigned)rsaz52_ifma_eligible(), w[2]);
    // All four bits are needed together: with bit 21 gone the answer must be 0, not the three bits
    // that remain.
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
    // Every capability set runs with the same seed, so each path is given the same moduli, bases
    // and exponents.
    for (const auto &cap : kCaps) {
        TsrnCapScope scope;
        apply(scope, cap);
        SCOPED_TRACE(cap.name);
        // The lambda adapts the argument order: this driver takes n_prime before rr, while the
        // 1024-bit one takes rr first. It captures nothing, which lets it convert to the plain
        // function pointer Driver.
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
            // The flag on the exponent is what sends BN_mod_exp_mont to the constant-time code
            // this test is about.
            BN_add_flags(P.get(), BN_FLAG_CONSTTIME);
            // Mask 0 leaves the capability words alone, 1 clears ADX and 2 clears ADX and AVX2.
            // The operands stay the same across the three, so a mismatch under one mask points at
            // its path.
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
        // The second base is -1 mod m2, so its result is 1 for an even exponent and m2 - 1 for an
        // odd one, while the first base is random. Swapped halves would therefore show.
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
    // These kernels use R = 2^1044, that is 36 limbs of 29 bits, and not the 2^1024 behind mod.rr.
    // The expected values must use the inverse of this R.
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
        // Limb i is bits 29i to 29i + 28 of x, so limb 1 holds bits 29 to 57. The 36 limbs cover
        // 1044 bits, enough for the 1025 bits that 2m - 1 can take, and words 36 to 39 keep their
        // zero fill.
        for (int i = 0; i < 36; i++) {
            Mpz limb;
            mpz_fdiv_q_2exp(limb, x, (mp_bitcnt_t)(29 * i));
            mpz_fdiv_r_2exp(limb, limb, 29);
            xr[i] = mpz_get_ui(limb);
        }
        rsaz1024_mont_mul(out, xr, rsaz1024_one, m, mod.n_prime);
        rsaz1024_red_to_norm(norm, out);
        // A Montgomery product of x < 2m by one is (x + q*m)/2^1044 with q below 2^1044, so it is
        // at most m. That is why a carry word of 0 and one subtraction are enough to reach the
        // fully reduced value.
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
        // The first round forces the top bit of the number, which lands in bit 8 of limb 35
        // because that limb starts at bit 1015.
        if (rep == 0)
            mpz_setbit(v, 1023);
        auto w = exact_words(v, 16);
        BN_ULONG red[40], back[16];
        rsaz1024_norm_to_red(red, w.data());
        // All 40 words are checked, so the four beyond the 36 limbs in use may not be left
        // unwritten.
        for (int i = 0; i < 40; i++)
            EXPECT_LT(red[i], 1u << 29);
        rsaz1024_red_to_norm(back, red);
        EXPECT_EQ(std::memcmp(back, w.data(), sizeof(back)), 0);
    }

    // five single squarings equal one call with count 5; every placement of
    // a, b and m around a page boundary, and ret aliasing an operand, agree
    Mpz xv;
    mpz_urandomm(xv, rnd.st, mod.m);
    auto xw = exact_words(xv, 16);
    BN_ULONG x[40], once[40], five[40];
    rsaz1024_norm_to_red(x, xw.data());
    // The result of this single call is compared limb for limb with five separate calls that
    // square in place, so the count and the aliasing of input and output are checked together.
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
    // Rounding up to a page boundary costs at most 4095 of the five pages. The furthest operand
    // ends at 8192 + 4128 + 320 = 12640 bytes, and the first one ends at 4448 at most, below the
    // 8192 where the second region begins.
    unsigned char *base = (unsigned char *)(((uintptr_t)pages.data() + 4095) & ~(uintptr_t)4095);
    // An operand is 320 bytes, so these offsets start it on a page boundary, end it exactly at
    // one, split it in half, leave a single word before the boundary, and start it 32 bytes after.
    const size_t offsets[] = {0, 4096 - 320, 4096 - 160, 4096 - 8, 4096 + 32};
    for (size_t oa : offsets) {
        for (size_t om : offsets) {
            BN_ULONG *pa = (BN_ULONG *)(base + oa), *pm = (BN_ULONG *)(base + 8192 + om);
            // Both operands are copied anew in every inner round, because the in-place product
            // below overwrites pa; without this the next modulus placement would multiply the
            // wrong number.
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
    // The table's 4608 bytes are 32 entries of 36 limbs at 4 bytes each, so a stored limb keeps 32
    // bits and the top four words of an entry are not stored.
    BN_ULONG entries[32][40];
    std::memcpy(entries[0], x, sizeof(x));
    for (int k = 0; k < 32; k++) {
        if (k > 0)
            rsaz1024_mont_mul(entries[k], entries[k - 1], x, m, mod.n_prime);
        rsaz1024_scatter(table, entries[k], k);
    }
    for (int k = 0; k < 33; k++) {
        BN_ULONG got[40];
        // The fill proves that gather writes all 40 words, also for index 32, where zeros must
        // replace it.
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
        // Rep 0 takes 2^512 - 1 for both factors, the largest inputs the words can hold, to drive
        // the product past 512 bits. Since (a*b + q*m)/2^512 stays below 2^512 + m, a single
        // subtraction of m on overflow brings it back into eight words.
        if (rep == 0) {
            mpz_set_ui(av, 0);
            mpz_setbit(av, 512);
            mpz_sub_ui(av, av, 1);
            mpz_set(bv, av);
        }
        auto a = exact_words(av, 8), b = exact_words(bv, 8);
        BN_ULONG r[2][8];
        // Path 0 runs with the capability words as found and path 1 with ADX cleared. Both must
        // give the same words, not merely congruent numbers.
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
        // The kernel's result may be m or more, so it is reduced here before the comparison.
        mpz_mod(got, got, mod.m);
        EXPECT_EQ(mpz_cmp(got, want), 0) << rep;
    }

    Modulus mod(rnd.st, 512);
    const BN_ULONG *m = mod.words.data();
    // from_mont of R mod m gives 1
    Mpz rmod;
    mpz_setbit(rmod, 512);
    mpz_mod(rmod, rmod, mod.m);
    auto rw = exact_words(rmod, 8);
    BN_ULONG one[8];
    // from_mont multiplies by 2^-512, which turns 2^512 mod m into 1. Checking the words directly
    // demands the reduced value and would reject m + 1.
    rsaz512_from_mont(one, rw.data(), m, mod.n_prime);
    EXPECT_EQ(one[0], 1u);
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(one[i], 0u);

    Mpz xv;
    mpz_urandomm(xv, rnd.st, mod.m);
    auto x = exact_words(xv, 8);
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
    // ret is both a factor and the result, and the same product also goes into slot 9 of the
    // table, which has 16 slots of eight words. The expected product is therefore computed
    // beforehand from four, the copy that stays unchanged.
    rsaz512_mont_mul_scatter(ret, x.data(), m, mod.n_prime, table, 9);
    EXPECT_EQ(std::memcmp(ret, prod, sizeof(ret)), 0);
    rsaz512_gather(got, table, 9);
    EXPECT_EQ(std::memcmp(got, prod, sizeof(got)), 0);
    rsaz512_mont_mul_gather(got, x.data(), table, m, mod.n_prime, 9);
    // Slot 9 and ret hold the same number at this point, so x times ret is what the gathering
    // multiplication must give. prod is reused, and the earlier product lives on in ret.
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
    // m is odd, so taking 1 from the lowest word cannot borrow. The result m - 1 is already
    // reduced and must come back unchanged.
    r[0] -= 1;
    std::vector<BN_ULONG> keep = r;
    bn_reduce_once_consttime(r.data(), 0, m, scratch, 16);
    EXPECT_EQ(r, keep);
    // a carry word: x = 2^1024 + r with r < m, so x - m fits below 2^1024
    Mpz x, want;
    mpz_setbit(x, 1024);
    mpz_add_ui(x, x, 5);
    mpz_sub(want, x, mod.m);
    // exact_words keeps the low 1024 bits, here just 5 in the lowest word, and the lost bit 1024
    // is passed as the carry argument 1. As m has its top bit set, x - m is at most about 2^1023
    // and fits 16 words.
    r = exact_words(x, 16);
    EXPECT_EQ(bn_reduce_once_consttime(r.data(), 1, m, scratch, 16), 0u);
    Mpz got;
    mpz_of(got, r.data(), 16);
    EXPECT_EQ(mpz_cmp(got, want), 0);
}

TEST(BnRsaz, Limbs52RoundTrip)
{
    GmpRand rnd(8);
    for (int bits : {1024, 1536, 2048}) {
        // 1024 bits need 20 limbs of 52 bits and 2048 need 40. 1536 bits need 30, but the layout
        // has 32, the top two being zero.
        const int words = bits / 64, limbs = bits == 1024 ? 20 : bits == 1536 ? 32 : 40;
        Mpz v;
        mpz_urandomb(v, rnd.st, (mp_bitcnt_t)bits);
        mpz_setbit(v, (mp_bitcnt_t)bits - 1);
        auto w = exact_words(v, words);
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

// 52-bit limbs of v, `limbs` of them.
std::vector<BN_ULONG> limbs52(mpz_srcptr v, int limbs)
{
    std::vector<BN_ULONG> out((size_t)limbs);
    for (int i = 0; i < limbs; i++) {
        Mpz limb;
        mpz_fdiv_q_2exp(limb, v, (mp_bitcnt_t)(52 * i));
        mpz_fdiv_r_2exp(limb, limb, 52);
        out[(size_t)i] = mpz_get_ui(limb);
    }
    return out;
}

// Inverse of limbs52. A limb of 2^52 or more would simply carry into the next one here, so callers
// that need normalized limbs have to check that separately.
void limbs52_value(mpz_t out, const BN_ULONG *l, int limbs)
{
    mpz_set_ui(out, 0);
    for (int i = limbs - 1; i >= 0; i--) {
        mpz_mul_2exp(out, out, 52);
        mpz_add_ui(out, out, l[i]);
    }
}

// digits is the number of limbs that sets the Montgomery factor 2^(52*digits), and stored is the
// number of words a number occupies, hence the distance between the halves of a pair. They differ
// for 1536 bits alone: 30 digits in 32 words.
struct Size52 {
    int bits, digits, stored;
};
const Size52 kSizes52[] = {{1024, 20, 20}, {1536, 30, 32}, {2048, 40, 40}};

// The almost-Montgomery multiplications of a kernel set against GMP: for
// inputs below 2m the result is below 2m, every limb below 2^52 (the two top
// limbs of a 1536-bit number stay zero), and the dual routine equals two
// single ones.
void check_amm(const Rsaz52Kernels &k, const Size52 &sz, gmp_randstate_t st)
{
    Modulus m1(st, sz.bits), m2(st, sz.bits);
    const int np = sz.stored;
    Mpz rinv, r;
    // r is the Montgomery factor, 2^1040, 2^1560 or 2^2080. It follows digits and not stored, so
    // the padding limbs of a 1536-bit number do not enter into it.
    mpz_setbit(r, (mp_bitcnt_t)(52 * sz.digits));
    for (int rep = 0; rep < 6; rep++) {
        Mpz a1, b1, a2, b2, twom;
        mpz_mul_2exp(twom, m1.m, 1);
        mpz_urandomm(a1, st, twom);
        mpz_urandomm(b1, st, twom);
        if (rep == 0) {
            mpz_sub_ui(a1, twom, 1);
            mpz_set(b1, a1);
        }
        if (rep == 1) { /* every limb 2^52 - 1 up to the top bit of m */
            mpz_set_ui(a1, 0);
            // a1 becomes 2^(bits-1) - 1, which stays below m because m has its top bit set. At
            // 1024 bits that is 19 full limbs and 35 ones in the last.
            mpz_setbit(a1, (mp_bitcnt_t)sz.bits - 1);
            mpz_sub_ui(a1, a1, 1);
        }
        mpz_mul_2exp(twom, m2.m, 1);
        mpz_urandomm(a2, st, twom);
        mpz_urandomm(b2, st, twom);
        auto A1 = limbs52(a1, np), B1 = limbs52(b1, np), M1 = limbs52(m1.m, np);
        auto A2 = limbs52(a2, np), B2 = limbs52(b2, np), M2 = limbs52(m2.m, np);
        std::vector<BN_ULONG> res(np);
        k.amm_x1(res.data(), A1.data(), B1.data(), M1.data(), m1.n_prime);
        Mpz got, want;
        limbs52_value(got, res.data(), np);
        for (BN_ULONG l : res)
            EXPECT_LT(l, (BN_ULONG)1 << 52);
        mpz_mul_2exp(twom, m1.m, 1);
        // For inputs below 2m, (a*b + q*m)/R is below m*(1 + 4m/R). At 1024 bits 4m/R is under
        // 2^-14, so the result stays below 2m with no final subtraction and can feed the next
        // multiplication.
        EXPECT_LT(mpz_cmp(got, twom), 0) << sz.bits << " rep " << rep;
        ASSERT_TRUE(mpz_invert(rinv, r, m1.m));
        mpz_mul(want, a1, b1);
        mpz_mul(want, want, rinv);
        mpz_mod(want, want, m1.m);
        mpz_mod(got, got, m1.m);
        EXPECT_EQ(mpz_cmp(got, want), 0) << sz.bits << " rep " << rep;

        std::vector<BN_ULONG> a(A1), b(B1), mm(M1), single2(np), dual(2 * np);
        // The dual routine takes both numbers in one array, the second starting stored words after
        // the first, and its result is laid out the same way.
        a.insert(a.end(), A2.begin(), A2.end());
        b.insert(b.end(), B2.begin(), B2.end());
        mm.insert(mm.end(), M2.begin(), M2.end());
        const BN_ULONG k0[2] = {m1.n_prime, m2.n_prime};
        k.amm_x1(single2.data(), A2.data(), B2.data(), M2.data(), m2.n_prime);
        k.amm_x2(dual.data(), a.data(), b.data(), mm.data(), k0);
        EXPECT_TRUE(std::equal(res.begin(), res.end(), dual.begin()));
        EXPECT_TRUE(std::equal(single2.begin(), single2.end(), dual.begin() + np));
        /* in place */
        k.amm_x2(a.data(), a.data(), b.data(), mm.data(), k0);
        EXPECT_EQ(a, dual);
    }
}

void check_extract(const Rsaz52Kernels &k, int np)
{
    std::vector<BN_ULONG> table(32 * 2 * (size_t)np), out(2 * (size_t)np);
    // The shift by 12 leaves 52 bits, so every entry is a valid limb, and the multiplication makes
    // the words differ by position so that a wrong row or half is noticed.
    for (size_t i = 0; i < table.size(); i++)
        table[i] = (BN_ULONG)i * 0x9e3779b97f4a7c15u >> 12;
    // The two indices run independently, and 32 is one past the last row, where that half must be
    // zero. With np = 20 and both indices 3, the first half comes from word 120 on and the second
    // from word 140 on.
    for (uint64_t i1 = 0; i1 < 33; i1++) {
        for (uint64_t i2 = 0; i2 < 33; i2++) {
            k.extract(out.data(), table.data(), i1, i2);
            for (int j = 0; j < np; j++) {
                ASSERT_EQ(out[(size_t)j], i1 < 32 ? table[2 * np * i1 + j] : 0) << i1;
                ASSERT_EQ(out[(size_t)(np + j)], i2 < 32 ? table[2 * np * i2 + np + j] : 0) << i2;
            }
        }
    }
}

// The dual driver (conversions, R'^2 from R^2, windows, extraction, final
// subtraction) on a kernel set, against GMP.
void check_dual(const Rsaz52Kernels &k, int bits, gmp_randstate_t st)
{
    const int n = bits / 64;
    for (int rep = 0; rep < 3; rep++) {
        Modulus m1(st, bits), m2(st, bits);
        Mpz a1, a2, p1, p2, w1, w2;
        mpz_urandomm(a1, st, m1.m);
        if (rep == 0)
            mpz_sub_ui(a2, m2.m, 1); /* m - 1 to an odd power */
        else
            mpz_urandomm(a2, st, m2.m);
        mpz_urandomb(p1, st, (mp_bitcnt_t)bits);
        mpz_urandomb(p2, st, (mp_bitcnt_t)bits);
        mpz_setbit(p2, 0);
        if (rep == 1)
            mpz_set_ui(a1, 0);
        mpz_powm_sec(w1, a1, p1, m1.m);
        mpz_powm_sec(w2, a2, p2, m2.m);
        auto A1 = exact_words(a1, n), A2 = exact_words(a2, n), P1 = exact_words(p1, n),
             P2 = exact_words(p2, n);
        std::vector<BN_ULONG> r1(n), r2(n);
        // The rr passed in is 2^(2*bits) mod m, whereas the kernels work with 2^(52*digits). At
        // 1024 bits the driver has to get from 2^2048 to 2^2080, and a wrong conversion would
        // spoil every result compared below.
        ASSERT_EQ(bn_rsaz_mod_exp_dual_with(r1.data(), A1.data(), P1.data(), m1.words.data(),
                                            m1.rr.data(), m1.n_prime, r2.data(), A2.data(),
                                            P2.data(), m2.words.data(), m2.rr.data(), m2.n_prime,
                                            bits, &k),
                  1);
        Mpz g1, g2;
        mpz_of(g1, r1.data(), n);
        mpz_of(g2, r2.data(), n);
        EXPECT_EQ(mpz_cmp(g1, w1), 0) << bits << " rep " << rep;
        EXPECT_EQ(mpz_cmp(g2, w2), 0) << bits << " rep " << rep;
    }
}

TEST(BnRsaz52, ReferenceKernels)
{
    GmpRand rnd(9);
    for (const auto &sz : kSizes52) {
        Rsaz52Kernels k;
        // The second argument 1 asks for the reference kernels, so this test needs no capability
        // check or skip.
        ASSERT_EQ(rsaz52_kernels_for(sz.bits, 1, &k), 1);
        SCOPED_TRACE(sz.bits);
        check_amm(k, sz, rnd.st);
        check_extract(k, sz.stored);
        check_dual(k, sz.bits, rnd.st);
    }
}

TEST(BnRsaz52, UnsupportedSizes)
{
    Rsaz52Kernels k;
    EXPECT_EQ(rsaz52_kernels_for(2560, 1, &k), 0);
    // The kernel set has to be a valid one, so that the zero returned below comes from the size
    // alone.
    ASSERT_EQ(rsaz52_kernels_for(1024, 1, &k), 1);
    BN_ULONG w[64] = {1};
    for (int bits : {2560, 3072, 512})
        EXPECT_EQ(bn_rsaz_mod_exp_dual_with(w, w, w, w, w, 1, w, w, w, w, w, 1, bits, &k), 0);
    EXPECT_EQ(bn_rsaz_mod_exp_dual(w, w, w, w, w, 1, w, w, w, w, w, 1, 3072), 0);
}

// The AVX-512 IFMA members, selected by the table index, against the
// reference build; the AVX-IFMA members are not built.
TEST(BnRsaz52, IfmaKernels)
{
    TsrnCapScope scope;
    std::array<unsigned int, TSRN_CAP_WORDS> w = scope.saved();
    w[5] |= 1u << 23;
    scope.set(w);
    EXPECT_EQ(rsaz52_avxifma_eligible(), 0);
    // The saved words go back before the real check, so the forced bit 23 cannot influence which
    // kernels are chosen later.
    scope.set(scope.saved());
    // The first condition follows the capability words, which can be overridden; the second asks
    // the processor itself, so the kernels are not run where their instructions would fault.
    if (!rsaz52_ifma_eligible() || !__builtin_cpu_supports("avx512ifma"))
        GTEST_SKIP() << "no AVX-512 IFMA on this processor";
    GmpRand rnd(10);
    for (const auto &sz : kSizes52) {
        Rsaz52Kernels k, ref;
        ASSERT_EQ(rsaz52_kernels_for(sz.bits, 0, &k), 1);
        ASSERT_EQ(rsaz52_kernels_for(sz.bits, 1, &ref), 1);
        // The index gives 1, 3 and 5 for 1024, 1536 and 2048 bits: each size has two neighbouring
        // entries, and the AVX-512 member is the second.
        EXPECT_EQ(k.amm_x1, rsaz52_amm_x1_table[2 * (sz.bits / 512 - 2) + 1]);
        SCOPED_TRACE(sz.bits);
        check_amm(k, sz, rnd.st);
        check_extract(k, sz.stored);
        check_dual(k, sz.bits, rnd.st);
        // bit-identical to the reference
        Modulus mod(rnd.st, sz.bits);
        Mpz a;
        mpz_urandomm(a, rnd.st, mod.m);
        auto A = limbs52(a, sz.stored), M = limbs52(mod.m, sz.stored);
        std::vector<BN_ULONG> r1(sz.stored), r2(sz.stored);
        k.amm_x1(r1.data(), A.data(), A.data(), M.data(), mod.n_prime);
        ref.amm_x1(r2.data(), A.data(), A.data(), M.data(), mod.n_prime);
        // Equal limbs are a stronger demand than check_amm makes, since that accepts any congruent
        // result below 2m.
        EXPECT_EQ(r1, r2);
    }
}

}  // namespace
