// Primality testing and prime generation next to GMP, libgcrypt, Nettle
// and Botan, in the same run.
//
// Test: the 1024-bit MODP prime of RFC 2409 (the size of the primes of
// 2048-bit RSA moduli) and the 2048- and 3072-bit ones of RFC 3526, at 64 Miller-Rabin
// rounds each. GMP's mpz_probab_prime_p(n, reps) runs a Baillie-PSW test and
// reps - 24 Miller-Rabin rounds, so it gets reps = 64 + 24; Botan's is_prime
// with a 2^-128 bound runs 64 rounds (and a Lucas test); libgcrypt's
// gcry_prime_check runs its own fixed count.
//
// Generation: one benchmark iteration is a batch of runs; the reported time
// is the median run (manual time). Nettle and Botan draw from generators
// seeded per run; ours and libgcrypt's draw from their system generators.
//
//   bn_prime --benchmark_filter='test/2048'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_peers.h"
#include "crypto/bn.h"

#ifdef HAVE_BENCH_GMP
#include <gmp.h>
#endif
#ifdef HAVE_BENCH_NETTLE
#include <nettle/bignum.h>
#include <nettle/knuth-lfib.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/bigint.h>
#include <botan/chacha_rng.h>
#include <botan/numthry.h>
#endif

namespace {

constexpr int kRounds = 64;

// The MODP prime of the size: 1024 bits from RFC 2409, 2048 and 3072 from
// RFC 3526.
BIGNUM *modp_prime(int bits)
{
    return bits == 1024   ? BN_modp_prime_1024(nullptr)
           : bits == 2048 ? BN_modp_prime_2048(nullptr)
                          : BN_modp_prime_3072(nullptr);
}

std::vector<unsigned char> modp_bytes(int bits)
{
    BIGNUM *p = modp_prime(bits);
    std::vector<unsigned char> out((size_t)bits / 8);
    BN_to_bytes_be_padded(p, out.data(), (int)out.size());
    BN_release(p);
    return out;
}

int runs_for(int bits)
{
    return bits <= 1536 ? 41 : bits <= 2048 ? 21 : 11;
}

// Times `runs` calls of fn and reports the median as the iteration time.
template <typename Fn>
void median_of_runs(benchmark::State &st, int runs, Fn fn)
{
    for (auto _ : st) {
        std::vector<double> t;
        for (int i = 0; i < runs; i++) {
            auto t0 = std::chrono::steady_clock::now();
            fn(i);
            t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                            .count());
        }
        std::sort(t.begin(), t.end());
        st.SetIterationTime(t[t.size() / 2]);
        st.counters["min_ms"] = t.front() * 1e3;
        st.counters["max_ms"] = t.back() * 1e3;
    }
}

// ---- probable-prime test ----

void BM_tessarn_test(benchmark::State &st)
{
    BIGNUM *p = modp_prime((int)st.range(0));
    BN_CTX *ctx = BN_CTX_create();
    for (auto _ : st)
        benchmark::DoNotOptimize(bn_test_probable_prime_checks(p, kRounds, ctx, nullptr));
    BN_CTX_release(ctx);
    BN_release(p);
}

#ifdef HAVE_BENCH_GMP
void BM_gmp_test(benchmark::State &st)
{
    auto b = modp_bytes((int)st.range(0));
    mpz_t p;
    mpz_init(p);
    mpz_import(p, b.size(), 1, 1, 0, 0, b.data());
    for (auto _ : st)
        benchmark::DoNotOptimize(mpz_probab_prime_p(p, kRounds + 24));
    mpz_clear(p);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_gcrypt_test(benchmark::State &st)
{
    bench::gcrypt_ready();
    auto b = modp_bytes((int)st.range(0));
    gcry_mpi_t p = nullptr;
    gcry_mpi_scan(&p, GCRYMPI_FMT_USG, b.data(), b.size(), nullptr);
    for (auto _ : st)
        benchmark::DoNotOptimize(gcry_prime_check(p, 0));
    gcry_mpi_release(p);
}
#endif

#ifdef HAVE_BENCH_BOTAN
Botan::ChaCha_RNG seeded_rng(uint64_t seed)
{
    Botan::secure_vector<uint8_t> s(32, 0);
    for (int i = 0; i < 8; i++)
        s[(size_t)i] = (uint8_t)(seed >> (8 * i));
    return Botan::ChaCha_RNG(s);
}

void BM_botan_test(benchmark::State &st)
{
    auto b = modp_bytes((int)st.range(0));
    Botan::BigInt p(b.data(), b.size());
    auto rng = seeded_rng(1);
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::is_prime(p, rng, 2 * kRounds));
}
#endif

// ---- generation ----

void BM_tessarn_generate(benchmark::State &st)
{
    int bits = (int)st.range(0);
    BN_CTX *ctx = BN_CTX_create();
    BIGNUM *p = BN_create();
    median_of_runs(st, runs_for(bits), [&](int) {
        if (!BN_generate_prime_ex2(p, bits, 0, nullptr, nullptr, nullptr, ctx))
            st.SkipWithError("generation failed");
    });
    BN_release(p);
    BN_CTX_release(ctx);
}

#ifdef HAVE_BENCH_GCRYPT
void BM_gcrypt_generate(benchmark::State &st)
{
    bench::gcrypt_ready();
    int bits = (int)st.range(0);
    /* its 3072-bit runs take minutes: fewer of them */
    median_of_runs(st, bits <= 2048 ? runs_for(bits) : 5, [&](int) {
        gcry_mpi_t p = nullptr;
        if (gcry_prime_generate(&p, (unsigned)bits, 0, nullptr, nullptr, nullptr,
                                GCRY_WEAK_RANDOM, 0))
            st.SkipWithError("generation failed");
        gcry_mpi_release(p);
    });
}
#endif

#ifdef HAVE_BENCH_NETTLE
void BM_nettle_generate(benchmark::State &st)
{
    int bits = (int)st.range(0);
    mpz_t p;
    mpz_init(p);
    median_of_runs(st, runs_for(bits), [&](int run) {
        knuth_lfib_ctx rng;
        knuth_lfib_init(&rng, (uint32_t)(1000 + run));
        nettle_random_prime(p, (unsigned)bits, 1, &rng,
                            reinterpret_cast<nettle_random_func *>(knuth_lfib_random), nullptr,
                            nullptr);
    });
    mpz_clear(p);
}
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_botan_generate(benchmark::State &st)
{
    int bits = (int)st.range(0);
    median_of_runs(st, runs_for(bits), [&](int run) {
        auto rng = seeded_rng(1000 + (uint64_t)run);
        benchmark::DoNotOptimize(Botan::random_prime(rng, (size_t)bits));
    });
}
#endif

// ---- RSA primes, as each library's RSA key generation makes them ----
//
// Ours: the auxiliary-prime derivation RSA key generation runs for two-prime
// moduli of 2048 bits and more with e = 65537 (its Miller-Rabin counts are
// those of that derivation). Botan: generate_rsa_prime, which its RSA key
// generation calls, with (p - 1) coprime to 65537 and a 2^-128 bound.
// The argument is the modulus size; each prime has half of it.

void BM_tessarn_rsa_prime(benchmark::State &st)
{
    const int nlen = (int)st.range(0);
    BN_CTX *ctx = BN_CTX_create();
    BIGNUM *p = BN_create(), *x = BN_create(), *e = BN_create();
    BN_assign_word(e, 65537);
    median_of_runs(st, runs_for(nlen / 2), [&](int) {
        if (!tsrn_bn_rsa_fips186_5_gen_prime(p, x, nullptr, nullptr, nullptr, nullptr, nullptr, nlen, e, ctx,
                                             nullptr, 0))
            st.SkipWithError("generation failed");
    });
    BN_release(e);
    BN_release(x);
    BN_release(p);
    BN_CTX_release(ctx);
}

#ifdef HAVE_BENCH_BOTAN
void BM_botan_rsa_prime(benchmark::State &st)
{
    const int nlen = (int)st.range(0);
    const Botan::BigInt e(65537);
    median_of_runs(st, runs_for(nlen / 2), [&](int run) {
        auto rng = seeded_rng(2000 + (uint64_t)run);
        benchmark::DoNotOptimize(Botan::generate_rsa_prime(rng, rng, (size_t)nlen / 2, e));
    });
}
#endif

#define RSA_SIZES ->Arg(2048)->Arg(3072)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

#define TEST_SIZES ->Arg(1024)->Arg(2048)->Arg(3072)->Unit(benchmark::kMillisecond)
#define GEN_SIZES ->Arg(1024)->Arg(1536)->Arg(2048)->Arg(3072)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

BENCHMARK(BM_tessarn_test) TEST_SIZES;
#ifdef HAVE_BENCH_GMP
BENCHMARK(BM_gmp_test) TEST_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_gcrypt_test) TEST_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_botan_test) TEST_SIZES;
#endif

BENCHMARK(BM_tessarn_generate) GEN_SIZES;
BENCHMARK(BM_tessarn_rsa_prime) RSA_SIZES;
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_botan_rsa_prime) RSA_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_gcrypt_generate) GEN_SIZES;
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_nettle_generate) GEN_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_botan_generate) GEN_SIZES;
#endif

} // namespace

BENCHMARK_MAIN();
