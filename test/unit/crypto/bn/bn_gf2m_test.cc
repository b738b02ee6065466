// GF(2^m) arithmetic against a bit-by-bit carry-less reference, on the
// binary-field reduction polynomials of FIPS 186-4 Appendix D, with the
// carry-less multiply instruction and with the portable kernel.
#include "bn_test_util.h"

using namespace bntest;

namespace {

using Poly = std::vector<uint64_t>;

// Index of the highest set bit, or -1 for the zero polynomial. Zero words are skipped because the
// count of leading zeros is undefined for 0. For {0, 1} the result is 64 + 63 - 63 = 64. The -1
// makes the loop in ref_mul run no times for a zero operand.
int degree(const Poly &a)
{
    for (int i = (int)a.size() - 1; i >= 0; i--)
        if (a[(size_t)i] != 0)
            return 64 * i + 63 - __builtin_clzll(a[(size_t)i]);
    return -1;
}
bool bit(const Poly &a, int i)
{
    // Coefficients beyond the stored words read as 0, so callers need not match lengths.
    return (size_t)i / 64 < a.size() && ((a[(size_t)i / 64] >> (i % 64)) & 1);
}
// Toggles the coefficient and does not just set it, growing the vector when needed. An exponent
// given twice would therefore cancel, as addition in GF(2) does.
void flip(Poly &a, int i)
{
    if ((size_t)i / 64 >= a.size())
        a.resize((size_t)i / 64 + 1, 0);
    a[(size_t)i / 64] ^= (uint64_t)1 << (i % 64);
}

// r ^= b * x^shift
void xor_shifted(Poly &r, const Poly &b, int shift)
{
    size_t w = (size_t)shift / 64;
    int s = shift % 64;
    // One word more than the shifted length is reserved for the bits that cross a word boundary.
    // With 3 words in b and a shift of 70, w is 1 and s is 6, so r needs 5 words.
    if (r.size() < b.size() + w + 1)
        r.resize(b.size() + w + 1, 0);
    for (size_t i = 0; i < b.size(); i++) {
        r[i + w] ^= b[i] << s;
        // A shift by 64 is undefined in C++, so when s is 0 the carry into the next word has to be
        // left out.
        if (s != 0)
            r[i + w + 1] ^= b[i] >> (64 - s);
    }
}

// Carry-less product: b shifted by every set bit of a.
Poly ref_mul(const Poly &a, const Poly &b)
{
    // The largest word shift is a.size() - 1, so xor_shifted never has to grow this buffer. The
    // product can carry zero words at the top, which same() trims before comparing.
    Poly r(a.size() + b.size() + 1, 0);
    for (int i = 0; i <= degree(a); i++)
        if (bit(a, i))
            xor_shifted(r, b, i);
    return r;
}

// Remainder by long division, one quotient bit at a time.
Poly ref_mod(Poly a, const Poly &p)
{
    int dp = degree(p);
    // Each pass cancels the leading bit of a, so the degree falls strictly and the loop ends below
    // dp. p must not be zero: its degree of -1 would keep the condition true for ever.
    for (int d = degree(a); d >= dp; d = degree(a))
        xor_shifted(a, p, d - dp);
    return a;
}

// The order of the exponents does not matter here, but FieldData also reads the first one as the
// degree.
Poly from_exponents(std::initializer_list<int> exps)
{
    Poly p;
    for (int e : exps)
        flip(p, e);
    return p;
}

Poly random_poly(std::mt19937_64 &rng, int bits)
{
    Poly a((size_t)(bits + 63) / 64, 0);
    for (auto &w : a)
        w = rng();
    // The mask keeps the degree below bits: for 65 bits the second word keeps a single bit. A
    // multiple of 64 must skip it, since the mask would come out as 0 and wipe the top word.
    if (bits % 64)
        a.back() &= ((uint64_t)1 << (bits % 64)) - 1;
    return a;
}

Bn to_bn(const Poly &a)
{
    Bn b = make();
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(bn_set_words(b.get(), a.data(), (int)a.size()), 1);
    return b;
}

::testing::AssertionResult same(const BIGNUM *b, const Poly &want)
{
    // Only the reference is trimmed, not the words of b. A result that keeps zero words at the top
    // therefore fails, so this also checks normalisation.
    Poly got(b->words, b->words + b->top);
    Poly w = want;
    while (!w.empty() && w.back() == 0)
        w.pop_back();
    if (got == w && !b->negative)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << bn_hex(b);
}

struct Field {
    const char *name;
    // Exponents in descending order, degree first. The list only refers to its backing array,
    // which here lives as long as the entries of kFields.
    std::initializer_list<int> exps;
};
// FIPS 186-4 D.1.3 (B/K-163 .. 571), plus small fields of both parities.
const Field kFields[] = {
    {"163", {163, 7, 6, 3, 0}},  {"233", {233, 74, 0}},          {"283", {283, 12, 7, 5, 0}},
    {"409", {409, 87, 0}},       {"571", {571, 10, 5, 2, 0}},    {"8", {8, 4, 3, 1, 0}},
    {"64", {64, 4, 3, 1, 0}},    {"127", {127, 1, 0}},
};

// A field's modulus in every form the tests use.
struct FieldData {
    std::vector<int> e; /* exponents, then -1 */
    Poly p;
    Bn P;
    int m;
    // Members are initialised in the order they are declared, so p must stay declared before P,
    // which is built from it.
    explicit FieldData(const Field &f)
        : e(f.exps), p(from_exponents(f.exps)), P(to_bn(p)), m(*f.exps.begin())
    {
        // The terminator is added to e alone. p came from the original list, since a -1 is not an
        // exponent and must not reach flip.
        e.push_back(-1);
    }
};

TEST(BnGf2m, PolyToExponents)
{
    int arr[8];
    Bn p = to_bn(from_exponents({163, 7, 6, 3, 0}));
    // The count includes the terminator: five exponents and the -1 make 6.
    EXPECT_EQ(BN_GF2m_poly_to_exponents(p.get(), arr, 8), 6);
    const int want[] = {163, 7, 6, 3, 0, -1};
    EXPECT_TRUE(std::equal(want, want + 6, arr));
    /* a short array: entries up to its size, the full count returned */
    int small[3] = {9, 9, 9};
    EXPECT_EQ(BN_GF2m_poly_to_exponents(p.get(), small, 2), 6);
    EXPECT_EQ(small[0], 163);
    EXPECT_EQ(small[1], 7);
    // The third element lies beyond the stated size of 2, so its preset 9 must survive.
    EXPECT_EQ(small[2], 9);
    /* even polynomials, zero and degree 662 are refused; 661 is accepted */
    Bn even = to_bn(from_exponents({163, 7}));
    EXPECT_EQ(BN_GF2m_poly_to_exponents(even.get(), arr, 8), 0);
    Bn zero = make();
    EXPECT_EQ(BN_GF2m_poly_to_exponents(zero.get(), arr, 8), 0);
    Bn d662 = to_bn(from_exponents({662, 1, 0}));
    EXPECT_EQ(BN_GF2m_poly_to_exponents(d662.get(), arr, 8), 0);
    Bn d661 = to_bn(from_exponents({661, 1, 0}));
    EXPECT_EQ(BN_GF2m_poly_to_exponents(d661.get(), arr, 8), 4);
}

// The 2x2 kernel: carry-less instruction against the portable form,
// including operands with the three top bits set.
TEST(BnGf2m, Kernel2x2BothPaths)
{
    std::mt19937_64 rng(5);
    const uint64_t edge[] = {0, 1, ~(uint64_t)0, (uint64_t)7 << 61, (uint64_t)1 << 63,
                             (uint64_t)1 << 61, 0x5555555555555555, 0xE000000000000001};
    for (int i = 0; i < 600; i++) {
        uint64_t v[4];
        // The first 512 rounds take each word from edge through overlapping 3-bit windows of i, at
        // offsets 0, 2, 4 and 6. For i = 300 the indices are 4, 3, 2 and 4. The remaining 88
        // rounds use random words.
        for (int k = 0; k < 4; k++)
            v[k] = i < 64 * 8 ? edge[(i >> (2 * k)) % 8] : rng();
        Poly a = {v[0], v[1]}, b = {v[2], v[3]};
        Poly want = ref_mul(a, b);
        // ref_mul returns 5 words for 2 by 2. Two polynomials of degree at most 127 give a product
        // of degree at most 254, so the fifth word is zero and can be dropped.
        want.resize(4);
        for (bool portable : {false, true}) {
            // The scope lives for one pass, so the capability cleared for the portable kernel is
            // not carried into the next round's instruction pass.
            TsrnCapScope scope;
            if (portable)
                scope.clear(1, 1);
            else if (!tsrn_cap_pclmul())
                continue;
            BN_ULONG r[4];
            // The kernel takes the high word of each operand first but returns its product with
            // the lowest word first.
            bn_GF2m_mul_2x2_words(r, v[1], v[0], v[3], v[2]);
            EXPECT_EQ(Poly(r, r + 4), want) << (portable ? "portable " : "clmul ") << i;
        }
    }
    // The skip comes after the loop, so the portable kernel has been checked in full by the time
    // the test reports it.
    if (!tsrn_cap_pclmul())
        GTEST_SKIP() << "no carry-less multiply on this processor: portable kernel only";
}

TEST(BnGf2m, MulSqrReduceAgainstReference)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(17);
    for (const Field &f : kFields) {
        SCOPED_TRACE(f.name);
        FieldData fd(f);
        const std::vector<int> &e = fd.e;
        const Poly &p = fd.p;
        const Bn &P = fd.P;
        int m = fd.m;
        for (bool portable : {false, true}) {
            TsrnCapScope scope;
            if (portable)
                scope.clear(1, 1);
            for (int i = 0; i < 12; i++) {
                /* reduced operands, odd word counts, and unreduced double-width input */
                int abits = i % 3 == 0 ? m : (i % 3 == 1 ? 64 * ((m + 63) / 64) : 2 * m - 1);
                // a has m bits, then whole words, then 2m - 1 bits: 163, 192 and 325 in the
                // degree-163 field. b alternates between 65 and m bits, so in the degree-8 field
                // even the 65-bit b arrives unreduced.
                Poly a = random_poly(rng, abits), b = random_poly(rng, i % 2 ? m : 65);
                Bn A = to_bn(a), B = to_bn(b), r = make();
                Poly want = ref_mod(ref_mul(a, b), p);
                ASSERT_EQ(BN_GF2m_mod_mul_by_exponents(r.get(), A.get(), B.get(), e.data(),
                                                       ctx.get()),
                          1);
                EXPECT_TRUE(same(r.get(), want)) << "mul " << i;
                // The same product with the modulus given as a polynomial, which must agree with
                // the exponent-list form.
                ASSERT_EQ(BN_GF2m_mod_mul(r.get(), A.get(), B.get(), P.get(), ctx.get()), 1);
                EXPECT_TRUE(same(r.get(), want)) << "mul by polynomial " << i;
                ASSERT_EQ(BN_GF2m_mod_sqr_by_exponents(r.get(), A.get(), e.data(), ctx.get()), 1);
                EXPECT_TRUE(same(r.get(), ref_mod(ref_mul(a, a), p))) << "sqr " << i;
                /* in place, and through the same-operand shortcut */
                ASSERT_EQ(BN_GF2m_mod_mul_by_exponents(A.get(), A.get(), A.get(), e.data(),
                                                       ctx.get()),
                          1);
                // From here on A holds a^2 mod p and no longer a. The sum below relies on that.
                EXPECT_TRUE(same(A.get(), ref_mod(ref_mul(a, a), p)));
                ASSERT_EQ(BN_GF2m_reduce_by_exponents(r.get(), B.get(), e.data()), 1);
                EXPECT_TRUE(same(r.get(), ref_mod(b, p))) << "reduce " << i;
                Bn s = make();
                ASSERT_EQ(BN_GF2m_sum(s.get(), A.get(), B.get()), 1);
                // x repeats the value now in A, while y is b as drawn, unreduced. Field addition
                // is a plain XOR without reduction, so the expected sum may still have a degree of
                // m or more.
                Poly x = ref_mod(ref_mul(a, a), p), y = b;
                x.resize(std::max(x.size(), y.size()), 0);
                y.resize(x.size(), 0);
                for (size_t k = 0; k < x.size(); k++)
                    x[k] ^= y[k];
                EXPECT_TRUE(same(s.get(), x)) << "sum " << i;
            }
        }
    }
    /* x^326 modulo the degree-163 pentanomial equals (x^163 mod p)^2 mod p */
    std::vector<int> e = FieldData(kFields[0]).e;
    Bn x326 = to_bn(from_exponents({326})), x163 = to_bn(from_exponents({163}));
    Bn r1 = make(), r2 = make();
    ASSERT_EQ(BN_GF2m_reduce_by_exponents(r1.get(), x326.get(), e.data()), 1);
    ASSERT_EQ(BN_GF2m_reduce_by_exponents(r2.get(), x163.get(), e.data()), 1);
    ASSERT_EQ(BN_GF2m_mod_sqr_by_exponents(r2.get(), r2.get(), e.data(), ctx.get()), 1);
    // The left side reduces x^326 in one go, the right side reduces first and then squares. Both
    // must reach the same residue, because squaring respects congruence modulo p.
    EXPECT_EQ(BN_compare(r1.get(), r2.get()), 0);
    /* reduction modulo 1 is 0 */
    const int one[] = {0, -1};
    // The list {0, -1} is the polynomial 1, which divides everything. r1 still holds the non-zero
    // residue from above, so the zero has to be written by this call.
    ASSERT_EQ(BN_GF2m_reduce_by_exponents(r1.get(), x326.get(), one), 1);
    EXPECT_TRUE(BN_test_zero(r1.get()));
    /* a modulus of degree above 661 is refused by the multiplication */
    Bn big = to_bn(from_exponents({700, 1, 0}));
    ERR_clear_error();
    EXPECT_EQ(BN_GF2m_mod_mul(r1.get(), x163.get(), x163.get(), big.get(), ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_INVALID_LENGTH);
}

TEST(BnGf2m, ExpSqrtInverseDivide)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(23);
    for (const Field &f : kFields) {
        SCOPED_TRACE(f.name);
        FieldData fd(f);
        const std::vector<int> &e = fd.e;
        const Poly &p = fd.p;
        const Bn &P = fd.P;
        int m = fd.m;
        for (int i = 0; i < 4; i++) {
            Poly a = random_poly(rng, m), b = random_poly(rng, m);
            // An all-zero draw is likely enough in the degree-8 field, about one in 256, and has
            // no inverse, so it is replaced by 1.
            if (degree(a) < 0)
                a[0] = 1;
            Bn A = to_bn(a), B = to_bn(b), r = make(), t = make();
            /* a^13 by repeated reference multiplication; a^0 = 1, a^1 = a */
            Poly want = {1};
            // 13 is 1101 in binary, so the exponentiation meets both set and clear exponent bits
            // after the leading one. The reference does 13 plain multiplications starting from 1.
            for (int k = 0; k < 13; k++)
                want = ref_mod(ref_mul(want, a), p);
            Bn thirteen = make(), zero = make(), one = make();
            BN_assign_word(thirteen.get(), 13);
            BN_assign_word(one.get(), 1);
            ASSERT_EQ(BN_GF2m_mod_exp_by_exponents(r.get(), A.get(), thirteen.get(), e.data(),
                                                   ctx.get()),
                      1);
            EXPECT_TRUE(same(r.get(), want));
            ASSERT_EQ(BN_GF2m_mod_exp_by_exponents(r.get(), A.get(), zero.get(), e.data(),
                                                   ctx.get()),
                      1);
            EXPECT_TRUE(BN_test_one(r.get()));
            ASSERT_EQ(BN_GF2m_mod_exp_by_exponents(r.get(), A.get(), one.get(), e.data(),
                                                   ctx.get()),
                      1);
            // a has at most m bits, so it is already reduced and the first power must return it
            // unchanged.
            EXPECT_TRUE(same(r.get(), a));
            /* sqrt(a)^2 = a */
            ASSERT_EQ(BN_GF2m_mod_sqrt_by_exponents(r.get(), A.get(), e.data(), ctx.get()), 1);
            // In GF(2^m) squaring is one-to-one, so each element has exactly one root and squaring
            // the result back is a full check.
            ASSERT_EQ(BN_GF2m_mod_sqr_by_exponents(t.get(), r.get(), e.data(), ctx.get()), 1);
            EXPECT_TRUE(same(t.get(), a));
            /* the field polynomials here are irreducible: every non-zero a
             * has an inverse */
            {
                ASSERT_EQ(BN_GF2m_mod_inverse(r.get(), A.get(), P.get(), ctx.get()), 1);
                // At most m bits means a degree below m, that is a fully reduced inverse. The
                // later comparison with the Euclid result needs this, as only the reduced inverse
                // is unique.
                EXPECT_LE(BN_bit_length(r.get()), m);
                ASSERT_EQ(BN_GF2m_mod_mul(t.get(), r.get(), A.get(), P.get(), ctx.get()), 1);
                EXPECT_TRUE(BN_test_one(t.get()));
                ASSERT_EQ(BN_GF2m_mod_inverse_euclid(t.get(), A.get(), P.get(), ctx.get()), 1);
                EXPECT_EQ(BN_compare(t.get(), r.get()), 0);
                /* b / a * a = b */
                ASSERT_EQ(BN_GF2m_mod_divide(r.get(), B.get(), A.get(), P.get(), ctx.get()), 1);
                ASSERT_EQ(BN_GF2m_mod_mul(t.get(), r.get(), A.get(), P.get(), ctx.get()), 1);
                EXPECT_TRUE(same(t.get(), ref_mod(b, p)));
            }
        }
        Bn one = make(), zero = make(), r = make();
        BN_assign_word(one.get(), 1);
        ASSERT_EQ(BN_GF2m_mod_inverse(r.get(), one.get(), P.get(), ctx.get()), 1);
        EXPECT_TRUE(BN_test_one(r.get()));
        // Zero and the modulus itself are the same residue, so both must be refused.
        EXPECT_EQ(BN_GF2m_mod_inverse(r.get(), zero.get(), P.get(), ctx.get()), 0);
        EXPECT_EQ(BN_GF2m_mod_inverse(r.get(), P.get(), P.get(), ctx.get()), 0);
    }
    /* the inverse's reduction step takes at most five terms */
    Bn seven = to_bn(from_exponents({163, 9, 7, 6, 5, 3, 0})), a = to_bn(Poly{3}), r = make();
    ERR_clear_error();
    // The modulus has seven terms. a is the single word 3, that is x + 1, so it is the modulus and
    // not the operand that causes the refusal.
    EXPECT_EQ(BN_GF2m_mod_inverse_euclid(r.get(), a.get(), seven.get(), ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_INVALID_LENGTH);
    const char *func = nullptr;
    ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr, nullptr);
    // The recorded function name shows that the error came from the reduction step inside the
    // inverse.
    EXPECT_STREQ(func, "BN_GF2m_mod");
    /* a reducible modulus: x^2 + 1 = (x + 1)^2, and x + 1 has no inverse */
    Bn red = to_bn(from_exponents({2, 0})), xp1 = to_bn(from_exponents({1, 0}));
    EXPECT_EQ(BN_GF2m_mod_inverse_euclid(r.get(), xp1.get(), red.get(), ctx.get()), 0);
}

// Trace of a modulo p: sum of a^(2^i) for i < m, 0 or 1.
int trace(const BIGNUM *a, const int *e, BN_CTX *ctx)
{
    // t runs through the successive squares while s collects their sum. a must already be reduced,
    // because it enters the sum as it is.
    Bn t(BN_clone(a)), s(BN_clone(a));
    for (int i = 1; i < e[0]; i++) {
        BN_GF2m_mod_sqr_by_exponents(t.get(), t.get(), e, ctx);
        BN_GF2m_sum(s.get(), s.get(), t.get());
    }
    // For an irreducible modulus the trace lies in GF(2), so a sum that is not 1 is 0.
    return BN_test_one(s.get()) ? 1 : 0;
}

TEST(BnGf2m, SolveQuadratic)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(29);
    for (const Field &f : kFields) {
        SCOPED_TRACE(f.name);
        FieldData fd(f);
        const std::vector<int> &e = fd.e;
        int m = fd.m;
        int solved = 0, refused = 0;
        for (int i = 0; i < 8; i++) {
            Bn a = to_bn(random_poly(rng, m)), z = make(), t = make();
            // z^2 + z = a has a solution exactly when the trace of a is 0, because z and z^2 have
            // the same trace. The trace therefore predicts the outcome independently of the
            // solver.
            int tr = trace(a.get(), e.data(), ctx.get());
            ERR_clear_error();
            int ok = BN_GF2m_mod_solve_quad_arr(z.get(), a.get(), e.data(), ctx.get());
            if (tr == 1) {
                EXPECT_EQ(ok, 0);
                EXPECT_EQ(last_bn_reason(), BN_R_NO_SOLUTION);
                refused++;
                continue;
            }
            ASSERT_EQ(ok, 1);
            ASSERT_EQ(BN_GF2m_mod_sqr_by_exponents(t.get(), z.get(), e.data(), ctx.get()), 1);
            // If z is a solution then so is z + 1. The test puts z back into the equation and does
            // not expect one particular root.
            ASSERT_EQ(BN_GF2m_sum(t.get(), t.get(), z.get()), 1);
            EXPECT_EQ(BN_compare(t.get(), a.get()), 0);
            solved++;
        }
        EXPECT_GT(solved + refused, 0);
        Bn zero = make(), z = make();
        // The preset 5 makes sure the solver writes its result. For a = 0 both 0 and 1 solve the
        // equation, and 0 is the one expected.
        BN_assign_word(z.get(), 5);
        ASSERT_EQ(BN_GF2m_mod_solve_quad_arr(z.get(), zero.get(), e.data(), ctx.get()), 1);
        EXPECT_TRUE(BN_test_zero(z.get()));
    }
}

} // namespace
