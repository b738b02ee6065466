// Modular exponentiation with a full-size exponent at RSA-CRT-half and DH
// sizes (1024 to 4096 bits): Tessarn's constant-time (Montgomery context
// prepared once, and set up per call) and sliding-window methods next to
// GMP (mpz_powm_sec, mpz_powm), libgcrypt (gcry_mpi_powm) and Botan
// (Power_Mod), in the same run.
//
//   bn_exp --benchmark_filter='/2048'      every library at 2048 bits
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
#ifdef HAVE_BENCH_BOTAN
#include <botan/bigint.h>
#include <botan/pow_mod.h>
#endif

namespace {

// Odd modulus with its top bit set, base below it, exponent of the same
// length: the same values for every library.
struct Values {
    std::vector<BN_ULONG> m, a, p;
    // bits / 64 words, seeded by bits: bits + 1 gives a second set of the
    // same size
    explicit Values(int bits)
    {
        int n = bits / 64;
        std::mt19937_64 rng((uint64_t)bits);
        m.resize((size_t)n);
        a.resize((size_t)n);
        p.resize((size_t)n);
        for (int i = 0; i < n; i++) {
            m[(size_t)i] = rng();
            a[(size_t)i] = rng();
            p[(size_t)i] = rng();
        }
        m[0] |= 1;
        m[(size_t)n - 1] |= (BN_ULONG)1 << 63;
        a[(size_t)n - 1] >>= 1;
        p[(size_t)n - 1] |= (BN_ULONG)1 << 63;
    }
    std::vector<unsigned char> be(const std::vector<BN_ULONG> &w) const
    {
        std::vector<unsigned char> out(w.size() * 8);
        for (size_t i = 0; i < w.size(); i++)
            for (int j = 0; j < 8; j++)
                out[out.size() - 1 - (i * 8 + (size_t)j)] = (unsigned char)(w[i] >> (8 * j));
        return out;
    }
};

struct TsrnExp {
    BIGNUM *m, *a, *p, *r;
    BN_CTX *ctx;
    BN_MONTGOMERY_CTX *mont;
    TsrnExp(int bits, bool consttime)
    {
        Values v(bits);
        int n = bits / 64;
        m = BN_create();
        a = BN_create();
        p = BN_create();
        r = BN_create();
        bn_set_words(m, v.m.data(), n);
        bn_set_words(a, v.a.data(), n);
        bn_set_words(p, v.p.data(), n);
        if (consttime)
            BN_add_flags(p, BN_FLAG_CONSTTIME);
        ctx = BN_CTX_create();
        mont = BN_MONTGOMERY_CTX_create();
        BN_MONTGOMERY_CTX_setup(mont, m, ctx);
    }
    ~TsrnExp()
    {
        for (BIGNUM *x : {m, a, p, r})
            BN_release(x);
        BN_MONTGOMERY_CTX_release(mont);
        BN_CTX_release(ctx);
    }
};

void run_tessarn(benchmark::State &st, bool consttime)
{
    TsrnExp e((int)st.range(0), consttime);
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_mod_exp_mont(e.r, e.a, e.p, e.m, e.ctx, e.mont));
}

void BM_tessarn_exp_consttime(benchmark::State &st)
{
    run_tessarn(st, true);
}

// The constant-time method with the Montgomery context set up in every
// call (as mpz_powm_sec does), not prepared once.
void BM_tessarn_exp_consttime_setup(benchmark::State &st)
{
    TsrnExp e((int)st.range(0), true);
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_mod_exp_mont(e.r, e.a, e.p, e.m, e.ctx, nullptr));
}

void BM_tessarn_exp_window(benchmark::State &st)
{
    run_tessarn(st, false);
}

// The constant-time method with some word-2 capability bits cleared.
void run_masked(benchmark::State &st, unsigned int clear)
{
    (void)tsrn_cpucap();
    unsigned int saved = TESSARN_ia32cap[2];
    TESSARN_ia32cap[2] &= ~clear;
    run_tessarn(st, true);
    TESSARN_ia32cap[2] = saved;
}

// MULX/ADX/BMI1 and AVX2 cleared: the portable code.
void BM_tessarn_portable_exp_consttime(benchmark::State &st)
{
    run_masked(st, (1u << 19) | (1u << 8) | (1u << 3) | (1u << 5));
}

// ADX cleared: the 1024-bit AVX2 driver (other sizes: the portable kernels).
void BM_tessarn_avx2_exp_consttime(benchmark::State &st)
{
    run_masked(st, 1u << 19);
}

// Two constant-time exponentiations of one size with different moduli (the
// halves of an RSA-CRT private operation) through BN_mod_exp_mont_pair.
void BM_tessarn_pair_consttime(benchmark::State &st)
{
    const int bits = (int)st.range(0);
    TsrnExp e1(bits, true), e2(bits + 1, true);
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_mod_exp_mont_pair(e1.r, e1.a, e1.p, e1.m, e1.mont, e2.r, e2.a,
                                                      e2.p, e2.m, e2.mont, e1.ctx));
}

#ifdef HAVE_BENCH_GMP
struct GmpExp {
    mpz_t m, a, p, r;
    explicit GmpExp(int bits)
    {
        Values v(bits);
        mpz_inits(m, a, p, r, nullptr);
        mpz_import(m, v.m.size(), -1, 8, 0, 0, v.m.data());
        mpz_import(a, v.a.size(), -1, 8, 0, 0, v.a.data());
        mpz_import(p, v.p.size(), -1, 8, 0, 0, v.p.data());
    }
    ~GmpExp() { mpz_clears(m, a, p, r, nullptr); }
};

void BM_gmp_powm_sec(benchmark::State &st)
{
    GmpExp e((int)st.range(0));
    for (auto _ : st)
        mpz_powm_sec(e.r, e.a, e.p, e.m);
}

void BM_gmp_powm_sec_pair(benchmark::State &st)
{
    GmpExp e1((int)st.range(0)), e2((int)st.range(0) + 1);
    for (auto _ : st) {
        mpz_powm_sec(e1.r, e1.a, e1.p, e1.m);
        mpz_powm_sec(e2.r, e2.a, e2.p, e2.m);
    }
}

void BM_gmp_powm(benchmark::State &st)
{
    GmpExp e((int)st.range(0));
    for (auto _ : st)
        mpz_powm(e.r, e.a, e.p, e.m);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_gcrypt_powm(benchmark::State &st)
{
    Values v((int)st.range(0));
    auto scan = [&](const std::vector<BN_ULONG> &w) {
        auto be = v.be(w);
        gcry_mpi_t x = nullptr;
        gcry_mpi_scan(&x, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr);
        return x;
    };
    gcry_mpi_t m = scan(v.m), a = scan(v.a), p = scan(v.p), r = gcry_mpi_new(0);
    for (auto _ : st)
        gcry_mpi_powm(r, a, p, m);
    for (gcry_mpi_t x : {m, a, p, r})
        gcry_mpi_release(x);
}
#endif

#ifdef HAVE_BENCH_BOTAN
// Modulus and exponent set once (as a key would), the base per call.
void BM_botan_power_mod(benchmark::State &st)
{
    Values v((int)st.range(0));
    auto big = [&](const std::vector<BN_ULONG> &w) {
        auto be = v.be(w);
        return Botan::BigInt(be.data(), be.size());
    };
    Botan::BigInt m = big(v.m), a = big(v.a), p = big(v.p);
    Botan::Power_Mod pm(m);
    pm.set_exponent(p);
    for (auto _ : st) {
        pm.set_base(a);
        benchmark::DoNotOptimize(pm.execute());
    }
}
#endif

#define SIZES \
    ->Arg(1024)->Arg(1536)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond)
#define HALVES ->Arg(1024)->Arg(1536)->Arg(2048)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_tessarn_exp_consttime) SIZES;
BENCHMARK(BM_tessarn_exp_consttime_setup) SIZES;
BENCHMARK(BM_tessarn_exp_window) SIZES;
BENCHMARK(BM_tessarn_portable_exp_consttime) SIZES;
BENCHMARK(BM_tessarn_avx2_exp_consttime)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessarn_pair_consttime) HALVES;
#ifdef HAVE_BENCH_GMP
BENCHMARK(BM_gmp_powm_sec) SIZES;
BENCHMARK(BM_gmp_powm_sec_pair) HALVES;
BENCHMARK(BM_gmp_powm) SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_gcrypt_powm) SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_botan_power_mod) SIZES;
#endif

}  // namespace

BENCHMARK_MAIN();
