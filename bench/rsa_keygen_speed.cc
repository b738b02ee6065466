// RSA key generation at 2048 and 3072 bits with e = 65537: ours (the
// SP 800-56B path with FIPS 186-5 primes and its pairwise test) beside
// Nettle, libgcrypt and Botan 2. Generation time varies widely from key to
// key, so every row is one generation per repetition and reports the median
// and the 90th percentile over the repetitions.
#include <algorithm>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/rsa.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/rsa.h>
#include <nettle/yarrow.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/rsa.h>
#endif

namespace {

// Sixty values put the 90th percentile at sorted index 60 * 9 / 10 - 1 = 53, so six slower
// generations lie above it and one freak run cannot set the figure.
constexpr int kRepetitions = 60;

// Nearest-rank percentile over a sorted copy, since v is const. The integer division gives the
// zero-based index directly unless n is a multiple of ten, where one is taken off: n = 15 gives
// 13, the 14th value, and n = 10 gives 9 - 1 = 8, the 9th. v must not be empty, or the index would
// wrap.
double p90(const std::vector<double> &v)
{
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[(s.size() * 9) / 10 - (s.size() % 10 == 0 ? 1 : 0)];
}

void BM_Keygen_Tessarn(benchmark::State &st)
{
    BIGNUM *e = BN_create();
    BN_assign_word(e, 65537);
    for (auto _ : st) {
        RSA *rsa = RSA_create();
        if (!RSA_generate_multiprime_key(rsa, (int)st.range(0), 2, e, nullptr, 0, 0))
            st.SkipWithError("generation failed");
        RSA_release(rsa);
    }
    BN_release(e);
}

#ifdef HAVE_BENCH_NETTLE
// Nettle draws from a Yarrow generator seeded once.
void nettle_random(void *ctx, size_t n, uint8_t *dst)
{
    yarrow256_random(static_cast<yarrow256_ctx *>(ctx), n, dst);
}

void BM_Keygen_Nettle(benchmark::State &st)
{
    static yarrow256_ctx yarrow;
    // The static initialiser seeds the generator on the first call and never again. With one
    // iteration per repetition this function is entered afresh for each key, so reseeding here
    // would time the same primes every time; instead the stream runs on from key to key.
    static const bool seeded = [] {
        yarrow256_init(&yarrow, 0, nullptr);
        uint8_t seed[YARROW256_SEED_FILE_SIZE] = {};
        for (size_t i = 0; i < sizeof(seed); i++)
            seed[i] = (uint8_t)(i * 131 + 7);
        yarrow256_seed(&yarrow, sizeof(seed), seed);
        return true;
    }();
    (void)seeded;
    for (auto _ : st) {
        rsa_public_key pub;
        rsa_private_key priv;
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        // The exponent must be set before the call: the final argument 0 tells Nettle to take e
        // from pub rather than choose a random one.
        mpz_set_ui(pub.e, 65537);
        if (!rsa_generate_keypair(&pub, &priv, &yarrow, nettle_random, nullptr, nullptr,
                                  (unsigned)st.range(0), 0))
            st.SkipWithError("generation failed");
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_Keygen_Libgcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    const std::string bits = std::to_string(st.range(0));
    // The numbers are length-prefixed tokens, so 2048 bits becomes (genkey(rsa(nbits
    // 4:2048)(rsa-use-e 5:65537))). The expression is parsed once, ahead of the timed loop.
    const std::string request = "(genkey(rsa(nbits " + std::to_string(bits.size()) + ":" + bits +
                             ")(rsa-use-e 5:65537)))";
    gcry_sexp_t params = nullptr;
    gcry_sexp_new(&params, request.c_str(), 0, 1);
    for (auto _ : st) {
        gcry_sexp_t key = nullptr;
        if (gcry_pk_genkey(&key, params) != 0)
            st.SkipWithError("generation failed");
        gcry_sexp_release(key);
    }
    gcry_sexp_release(params);
}
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_Keygen_Botan(benchmark::State &st)
{
    Botan::AutoSeeded_RNG rng;
    for (auto _ : st) {
        Botan::RSA_PrivateKey key(rng, (size_t)st.range(0), 65537);
        benchmark::DoNotOptimize(&key);
    }
}
#endif

// Expands to a chain of calls, so it must directly follow BENCHMARK(...). Iterations(1) stops the
// library from averaging several keys into one value, which would hide the spread that p90 is
// there to show.
#define KEYGEN_ROWS                                                                               \
    ->Arg(2048)                                                                                   \
        ->Arg(3072)                                                                               \
        ->Iterations(1)                                                                           \
        ->Repetitions(kRepetitions)                                                               \
        ->ComputeStatistics("p90", p90)                                                           \
        ->ReportAggregatesOnly(true)                                                              \
        ->UseRealTime()                                                                           \
        ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Keygen_Tessarn) KEYGEN_ROWS;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Keygen_Nettle) KEYGEN_ROWS;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Keygen_Libgcrypt) KEYGEN_ROWS;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Keygen_Botan) KEYGEN_ROWS;
#endif

}  // namespace

BENCHMARK_MAIN();
