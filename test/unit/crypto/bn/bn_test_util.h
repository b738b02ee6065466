// Helpers of the big-number tests: owning wrappers, conversion to and from
// GMP integers (the independent oracle) and operand shapes that reach the
// edge paths of the arithmetic.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cap_override.h"
#include "crypto/bn.h"
#include <tessarn/err.h>

namespace bntest {

struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_release(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

inline Bn make() { return Bn(BN_create()); }

// RAII GMP integer.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const char *hex) { mpz_init_set_str(v, hex, 16); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &o) { mpz_init_set(v, o.v); }
    Mpz &operator=(const Mpz &) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

// Value of a number (trimmed or fixed-top) as a GMP integer.
inline void to_mpz(mpz_t out, const BIGNUM *bn)
{
    if (bn->top == 0)
        mpz_set_ui(out, 0);
    else
        mpz_import(out, (size_t)bn->top, -1, sizeof(BN_ULONG), 0, 0, bn->words);
    if (bn->negative)
        mpz_neg(out, out);
}

inline void set_from_mpz(BIGNUM *bn, mpz_srcptr v)
{
    size_t count = (mpz_sizeinbase(v, 2) + 63) / 64;
    std::vector<BN_ULONG> w(count + 1, 0);
    size_t written = 0;
    mpz_export(w.data(), &written, -1, sizeof(BN_ULONG), 0, 0, v);
    ASSERT_EQ(bn_set_words(bn, w.data(), (int)written), 1);
    BN_set_sign(bn, mpz_sgn(v) < 0);
}

inline Bn from_mpz(mpz_srcptr v)
{
    Bn b = make();
    set_from_mpz(b.get(), v);
    return b;
}

inline Bn from_long(long v)
{
    Mpz m;
    mpz_set_si(m, v);
    return from_mpz(m);
}

inline std::string mpz_hex(mpz_srcptr v)
{
    char *s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    void (*freefn)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefn);
    freefn(s, r.size() + 1);
    return r;
}

inline std::string bn_hex(const BIGNUM *bn)
{
    Mpz m;
    to_mpz(m, bn);
    return mpz_hex(m);
}

// A trimmed number must have a non-zero top word and zero must not be negative.
inline ::testing::AssertionResult is_trimmed(const BIGNUM *bn)
{
    if (bn->top < 0)
        return ::testing::AssertionFailure() << "negative top";
    if (bn->top > 0 && bn->words[bn->top - 1] == 0)
        return ::testing::AssertionFailure() << "leading zero word, top " << bn->top;
    if (bn->top == 0 && bn->negative)
        return ::testing::AssertionFailure() << "negative zero";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult equals(const BIGNUM *bn, mpz_srcptr want)
{
    Mpz got;
    to_mpz(got, bn);
    if (mpz_cmp(got, want) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << mpz_hex(got) << "\nwant " << mpz_hex(want);
}

// Operand shapes: each stresses carries, normalisation or estimate
// corrections differently.
enum class Shape { Random, AllOnes, TopWordOne, TopBitSet, Sparse, HalvesEqual };
inline const char *shape_name(Shape s)
{
    switch (s) {
    case Shape::Random: return "random";
    case Shape::AllOnes: return "all-ones";
    case Shape::TopWordOne: return "top-word-1";
    case Shape::TopBitSet: return "top-bit-set";
    case Shape::Sparse: return "sparse";
    case Shape::HalvesEqual: return "halves-equal";
    }
    return "?";
}
constexpr Shape kShapes[] = {Shape::Random, Shape::AllOnes, Shape::TopWordOne,
                             Shape::TopBitSet, Shape::Sparse, Shape::HalvesEqual};

// An n-word non-negative value of the given shape (n = 0 gives zero).
inline void make_operand(mpz_t out, int n, Shape shape, std::mt19937_64 &rng)
{
    std::vector<BN_ULONG> w((size_t)n);
    for (auto &x : w)
        x = rng();
    switch (shape) {
    case Shape::Random:
        break;
    case Shape::AllOnes:
        for (auto &x : w)
            x = ~(BN_ULONG)0;
        break;
    case Shape::TopWordOne:
        if (n > 0)
            w[(size_t)n - 1] = 1;
        break;
    case Shape::TopBitSet:
        if (n > 0)
            w[(size_t)n - 1] |= (BN_ULONG)1 << 63;
        break;
    case Shape::Sparse:
        for (size_t i = 0; i < w.size(); i++)
            w[i] = (i % 3 == 0) ? ((BN_ULONG)1 << (rng() % 64)) : 0;
        break;
    case Shape::HalvesEqual:
        for (size_t i = (size_t)n / 2; i < (size_t)n; i++)
            w[i] = w[i - (size_t)n / 2];
        break;
    }
    if (n > 0 && w[(size_t)n - 1] == 0)
        w[(size_t)n - 1] = 1;
    if (n == 0)
        mpz_set_ui(out, 0);
    else
        mpz_import(out, w.size(), -1, sizeof(BN_ULONG), 0, 0, w.data());
}

// Processor forms of the kernels: all that the machine has, and the
// portable code (MULX, ADX and BMI1 cleared).
struct CapCase {
    const char *name;
    bool portable;
};
inline constexpr CapCase kCaps[] = {{"native", false}, {"portable", true}};

inline void apply(TsrnCapScope &scope, const CapCase &c)
{
    if (c.portable) {
        scope.clear(2, 19); /* ADX */
        scope.clear(2, 8);  /* BMI2 */
        scope.clear(2, 3);  /* BMI1 */
    }
}

// GMP random state for the differential tests.
struct GmpRand {
    gmp_randstate_t st;
    explicit GmpRand(unsigned long seed)
    {
        gmp_randinit_mt(st);
        gmp_randseed_ui(st, seed);
    }
    ~GmpRand() { gmp_randclear(st); }
    GmpRand(const GmpRand &) = delete;
    GmpRand &operator=(const GmpRand &) = delete;
};

// A random value of exactly `bits` bits.
inline void random_bits(mpz_t out, gmp_randstate_t st, int bits)
{
    mpz_urandomb(out, st, (mp_bitcnt_t)bits);
    mpz_setbit(out, (mp_bitcnt_t)bits - 1);
}

// Reason code of the newest queued error of library BN (0 if none).
inline int last_bn_reason()
{
    unsigned long e = ERR_peek_last_error();
    if (e == 0 || ERR_GET_LIB(e) != ERR_LIB_BN)
        return 0;
    return ERR_GET_REASON(e);
}

} // namespace bntest
