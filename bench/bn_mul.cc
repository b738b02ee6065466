// Multiplication, squaring and division of 256- to 8192-bit operands:
// Tessarn next to GMP's mpn layer, Nettle's big-number layer and libgcrypt's
// MPI, in the same run. Division is 2n bits by n bits.
//
//   bn_mul --benchmark_filter=mul/          all multiplications
//   bn_mul --benchmark_filter='/2048'       every library at 2048 bits
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_peers.h"
#include "crypto/bn.h"
#include "internal/cpucap.h"

#ifdef HAVE_BENCH_GMP
#include <gmp.h>
#endif
#ifdef HAVE_BENCH_NETTLE
#include <nettle/bignum.h>
#endif

namespace {

// Fills n words, least significant first, from a generator seeded only by seed, so operand structs
// that ask for the same n and seed hold the same number. n must be at least 1, because the last
// word is always touched.
std::vector<BN_ULONG> random_words(int n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<BN_ULONG> w((size_t)n);
    for (auto &x : w)
        x = rng();
    // The top bit makes the value exactly 64 * n bits long, so no library gets a shorter operand
    // and a divisor never has a zero top word.
    w[(size_t)n - 1] |= (BN_ULONG)1 << 63;
    return w;
}

// Owns two n-word factors, a 2n-word dividend and the results r and q. The benchmarks write only r
// and q, so iterations repeat the same work. The destructor releases raw pointers, so the struct
// must not be copied.
struct TsrnOperands {
    BIGNUM *a, *b, *num, *r, *q;
    BN_CTX *ctx;
    explicit TsrnOperands(int bits)
    {
        int n = bits / 64;
        auto wa = random_words(n, 1), wb = random_words(n, 2), wn = random_words(2 * n, 3);
        a = BN_create();
        b = BN_create();
        num = BN_create();
        r = BN_create();
        q = BN_create();
        bn_set_words(a, wa.data(), n);
        bn_set_words(b, wb.data(), n);
        bn_set_words(num, wn.data(), 2 * n);
        ctx = BN_CTX_create();
    }
    ~TsrnOperands()
    {
        for (BIGNUM *x : {a, b, num, r, q})
            BN_release(x);
        BN_CTX_release(ctx);
    }
};

void BM_tessarn_mul(benchmark::State &st)
{
    TsrnOperands o((int)st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_multiply(o.r, o.a, o.b, o.ctx));
}

// The same with the ADX/BMI2 bits cleared: the portable code.
void BM_tessarn_portable_mul(benchmark::State &st)
{
    unsigned int saved = TESSARN_ia32cap[2];
    (void)tsrn_cpucap();
    TESSARN_ia32cap[2] &= ~((1u << 19) | (1u << 8));
    TsrnOperands o((int)st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_multiply(o.r, o.a, o.b, o.ctx));
    TESSARN_ia32cap[2] = saved;
}

void BM_tessarn_sqr(benchmark::State &st)
{
    TsrnOperands o((int)st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_square(o.r, o.a, o.ctx));
}

void BM_tessarn_div(benchmark::State &st)
{
    TsrnOperands o((int)st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_div(o.q, o.r, o.num, o.a, o.ctx));
}

// One Montgomery product or square on the word kernels (bn_mont_mul_words)
// at 1024 to 4096 bits; portable with the MULX/ADX/BMI1 bits cleared.
void run_mont(benchmark::State &st, bool square, bool portable)
{
    int n = (int)st.range(0) / 64;
    auto m = random_words(n, 3), a = random_words(n, 1), b = random_words(n, 2);
    // Montgomery reduction needs an odd modulus: only then does -m^-1 mod 2^64 exist.
    m[0] |= 1;
    // random_words set the top bit of m, so clearing it in a and b puts both below m, the range a
    // Montgomery product expects.
    a[(size_t)n - 1] >>= 1;
    b[(size_t)n - 1] >>= 1;
    BN_ULONG inv = 1; /* -m^-1 mod 2^64 by Newton steps */
    // An odd m[0] times 1 is 1 mod 2, so the start value has one right bit, and each step doubles
    // that: 2, 4, 8, 16, 32 and 64 bits after six steps. With m[0] = 3 the first step gives 1 * (2
    // - 3) = -1, and 3 * -1 = -3 is 1 mod 4.
    for (int i = 0; i < 6; i++)
        inv *= 2 - m[0] * inv;
    // Unsigned wraparound negates the inverse, so m[0] * n0 is -1 mod 2^64, which lets the
    // reduction cancel the lowest word.
    BN_ULONG n0 = (BN_ULONG)0 - inv;
    (void)tsrn_cpucap();
    unsigned int saved = TESSARN_ia32cap[2];
    if (portable)
        TESSARN_ia32cap[2] &= ~((1u << 19) | (1u << 8) | (1u << 3));
    const BN_ULONG *y = square ? a.data() : b.data();
    for (auto _ : st) {
        // The product overwrites a, so each call takes the previous result as input. In the square
        // case y points at a too, and the loop keeps squaring its own result.
        bn_mont_mul_words(a.data(), a.data(), y, m.data(), &n0, n);
        benchmark::ClobberMemory();
    }
    // The capability words are global, so the mask has to be undone before another benchmark runs.
    TESSARN_ia32cap[2] = saved;
}

void BM_tessarn_mont_mul(benchmark::State &st)
{
    run_mont(st, false, false);
}

void BM_tessarn_mont_sqr(benchmark::State &st)
{
    run_mont(st, true, false);
}

void BM_tessarn_portable_mont_sqr(benchmark::State &st)
{
    run_mont(st, true, true);
}

void BM_tessarn_portable_mont_mul(benchmark::State &st)
{
    run_mont(st, false, true);
}

#ifdef HAVE_BENCH_GMP
struct MpnOperands {
    std::vector<mp_limb_t> a, b, num, r, q, rem;
    explicit MpnOperands(int bits)
    {
        int n = bits / 64;
        auto wa = random_words(n, 1), wb = random_words(n, 2), wn = random_words(2 * n, 3);
        a.assign(wa.begin(), wa.end());
        b.assign(wb.begin(), wb.end());
        num.assign(wn.begin(), wn.end());
        r.resize((size_t)(2 * n));
        // mpn_tdiv_qr writes 2n - n + 1 quotient limbs. The extra one can be used: a dividend just
        // under 2^(128n) over a divisor of 2^(64n - 1) gives nearly 2^(64n + 1).
        q.resize((size_t)(n + 1));
        rem.resize((size_t)n);
    }
};

void BM_gmp_mpn_mul(benchmark::State &st)
{
    MpnOperands o((int)st.range(0));
    mp_size_t n = (mp_size_t)o.a.size();
    for (auto _ : st) {
        mpn_mul_n(o.r.data(), o.a.data(), o.b.data(), n);
        benchmark::ClobberMemory();
    }
}

void BM_gmp_mpn_sqr(benchmark::State &st)
{
    MpnOperands o((int)st.range(0));
    mp_size_t n = (mp_size_t)o.a.size();
    for (auto _ : st) {
        mpn_sqr(o.r.data(), o.a.data(), n);
        benchmark::ClobberMemory();
    }
}

void BM_gmp_mpn_div(benchmark::State &st)
{
    MpnOperands o((int)st.range(0));
    mp_size_t n = (mp_size_t)o.a.size();
    for (auto _ : st) {
        mpn_tdiv_qr(o.q.data(), o.rem.data(), 0, o.num.data(), 2 * n, o.a.data(), n);
        benchmark::ClobberMemory();
    }
}
#endif

#ifdef HAVE_BENCH_NETTLE
// Nettle's big-number layer (nettle/bignum.h): integers of type mpz_t.
struct NettleOperands {
    mpz_t a, b, num, r, q;
    explicit NettleOperands(int bits)
    {
        int n = bits / 64;
        auto wa = random_words(n, 1), wb = random_words(n, 2), wn = random_words(2 * n, 3);
        mpz_inits(a, b, num, r, q, nullptr);
        // Least significant word first (-1), 8 bytes per word, host byte order (0) and no nail
        // bits, which is how random_words lays out its vector.
        mpz_import(a, (size_t)n, -1, 8, 0, 0, wa.data());
        mpz_import(b, (size_t)n, -1, 8, 0, 0, wb.data());
        mpz_import(num, (size_t)(2 * n), -1, 8, 0, 0, wn.data());
    }
    ~NettleOperands() { mpz_clears(a, b, num, r, q, nullptr); }
};

void BM_nettle_mul(benchmark::State &st)
{
    NettleOperands o((int)st.range(0));
    for (auto _ : st)
        mpz_mul(o.r, o.a, o.b);
}

void BM_nettle_sqr(benchmark::State &st)
{
    NettleOperands o((int)st.range(0));
    for (auto _ : st)
        mpz_mul(o.r, o.a, o.a);
}

void BM_nettle_div(benchmark::State &st)
{
    NettleOperands o((int)st.range(0));
    for (auto _ : st)
        mpz_tdiv_qr(o.q, o.r, o.num, o.a);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
struct GcryOperands {
    gcry_mpi_t a, b, num, r, q;
    explicit GcryOperands(int bits)
    {
        int n = bits / 64;
        auto wa = random_words(n, 1), wb = random_words(n, 2), wn = random_words(2 * n, 3);
        a = from(wa);
        b = from(wb);
        num = from(wn);
        r = gcry_mpi_new(0);
        q = gcry_mpi_new(0);
    }
    // Builds the big-endian byte string that GCRYMPI_FMT_USG reads. Byte j of word i lands 8 * i +
    // j places before the last byte: with two words, the lowest byte goes to index 15 and the
    // highest (i = 1, j = 7) to index 0. The caller has to release the returned integer.
    static gcry_mpi_t from(const std::vector<BN_ULONG> &w)
    {
        std::vector<unsigned char> be(w.size() * 8);
        for (size_t i = 0; i < w.size(); i++)
            for (int j = 0; j < 8; j++)
                be[be.size() - 1 - (i * 8 + (size_t)j)] = (unsigned char)(w[i] >> (8 * j));
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr);
        return m;
    }
    ~GcryOperands()
    {
        for (gcry_mpi_t x : {a, b, num, r, q})
            gcry_mpi_release(x);
    }
};

void BM_gcrypt_mul(benchmark::State &st)
{
    GcryOperands o((int)st.range(0));
    for (auto _ : st)
        gcry_mpi_mul(o.r, o.a, o.b);
}

void BM_gcrypt_sqr(benchmark::State &st)
{
    GcryOperands o((int)st.range(0));
    for (auto _ : st)
        gcry_mpi_mul(o.r, o.a, o.a);
}

void BM_gcrypt_div(benchmark::State &st)
{
    GcryOperands o((int)st.range(0));
    // The final 0 selects truncating division, matching mpn_tdiv_qr and mpz_tdiv_qr.
    for (auto _ : st)
        gcry_mpi_div(o.q, o.r, o.num, o.a, 0);
}
#endif

// Expands to 256, 512, 1024, 2048, 4096 and 8192, so bits / 64 is exact, from 4 to 128 words.
#define SIZES ->RangeMultiplier(2)->Range(256, 8192)

BENCHMARK(BM_tessarn_mul) SIZES;
BENCHMARK(BM_tessarn_portable_mul) SIZES;
BENCHMARK(BM_tessarn_sqr) SIZES;
BENCHMARK(BM_tessarn_div) SIZES;
#define MONT_SIZES ->Arg(512)->Arg(1024)->Arg(1536)->Arg(2048)->Arg(3072)->Arg(4096)
BENCHMARK(BM_tessarn_mont_mul) MONT_SIZES;
BENCHMARK(BM_tessarn_mont_sqr) MONT_SIZES;
BENCHMARK(BM_tessarn_portable_mont_sqr) MONT_SIZES;
BENCHMARK(BM_tessarn_portable_mont_mul) MONT_SIZES;
#ifdef HAVE_BENCH_GMP
BENCHMARK(BM_gmp_mpn_mul) SIZES;
BENCHMARK(BM_gmp_mpn_sqr) SIZES;
BENCHMARK(BM_gmp_mpn_div) SIZES;
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_nettle_mul) SIZES;
BENCHMARK(BM_nettle_sqr) SIZES;
BENCHMARK(BM_nettle_div) SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_gcrypt_mul) SIZES;
BENCHMARK(BM_gcrypt_sqr) SIZES;
BENCHMARK(BM_gcrypt_div) SIZES;
#endif

} // namespace

BENCHMARK_MAIN();
