// ML-KEM-768 key generation, encapsulation and decapsulation in cycles per
// operation (time-stamp counter; median and 99th percentile over the
// iterations), on the portable path (every processor bit cleared: portable
// Keccak, transform and one-lane matrix sampling) and on the selected path
// (AVX2 transform, four-lane matrix sampling), beside libsodium's X25519
// shared-secret computation (crypto_scalarmult) in the same run. At the end
// the goal ratios are printed: X25519's cycles over ML-KEM's (the rate of
// ML-KEM over the rate of X25519; the goal is at least 2 for encapsulation
// and decapsulation).
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/ml_kem.h"
#include "internal/cpucap.h"

namespace {

enum Path { kPortable = 0, kSelected = 1 };

const char *const kPathNames[] = {"portable", "avx2"};

// Clears every processor bit for the portable path; puts the vector back.
class PathScope {
  public:
    explicit PathScope(int path)
    {
        const unsigned int *v = tsrn_cpucap();
        std::memcpy(saved_, v, sizeof(saved_));
        if (path == kPortable) {
            TESSARN_ia32cap[0] = 1u << 10;
            for (int i = 1; i < TSRN_CAP_WORDS; i++)
                TESSARN_ia32cap[i] = 0;
        }
    }
    ~PathScope() { std::memcpy(TESSARN_ia32cap, saved_, sizeof(saved_)); }
    PathScope(const PathScope &) = delete;
    PathScope &operator=(const PathScope &) = delete;

  private:
    unsigned int saved_[TSRN_CAP_WORDS];
};

std::map<std::string, double> g_median;

// Runs op once per iteration, timing each call with the time-stamp counter.
template <typename Op> void timed(benchmark::State &st, const std::string &name, Op op)
{
    std::vector<uint64_t> cycles;
    cycles.reserve(1 << 16);
    for (auto _ : st) {
        const uint64_t t0 = __rdtsc();
        op();
        const uint64_t t1 = __rdtsc();
        cycles.push_back(t1 - t0);
    }
    std::sort(cycles.begin(), cycles.end());
    const double median = (double)cycles[cycles.size() / 2];
    const double p99 = (double)cycles[std::min(cycles.size() - 1, cycles.size() * 99 / 100)];
    st.counters["cyc_median"] = median;
    st.counters["cyc_p99"] = p99;
    g_median[name] = median;
}

struct KeyFree {
    void operator()(ML_KEM_KEY *k) const { tsrn_ml_kem_key_free(k); }
};

ML_KEM_KEY *new_key(bool generate)
{
    ML_KEM_KEY *k = tsrn_ml_kem_key_new(nullptr, nullptr, ML_KEM_768_TYPE);
    if (k != nullptr && generate) {
        uint8_t seed[64];
        std::memset(seed, 0x42, sizeof(seed));
        tsrn_ml_kem_set_seed(seed, sizeof(seed), k);
        tsrn_ml_kem_genkey(nullptr, 0, k);
    }
    return k;
}

void BM_MlKem768_KeyGen(benchmark::State &st)
{
    const int path = (int)st.range(0);
    PathScope scope(path);
    std::unique_ptr<ML_KEM_KEY, KeyFree> key(new_key(false));
    uint8_t seed[64];
    std::memset(seed, 0x17, sizeof(seed));
    st.SetLabel(kPathNames[path]);
    timed(st, std::string("keygen/") + kPathNames[path], [&] {
        tsrn_ml_kem_key_reset(key.get());
        tsrn_ml_kem_set_seed(seed, sizeof(seed), key.get());
        if (tsrn_ml_kem_genkey(nullptr, 0, key.get()) != 1)
            st.SkipWithError("key generation failed");
    });
}

void BM_MlKem768_Encaps(benchmark::State &st)
{
    const int path = (int)st.range(0);
    PathScope scope(path);
    std::unique_ptr<ML_KEM_KEY, KeyFree> key(new_key(true));
    std::vector<uint8_t> ct(key->vinfo->ctext_len);
    uint8_t secret[32];
    st.SetLabel(kPathNames[path]);
    timed(st, std::string("encaps/") + kPathNames[path], [&] {
        if (tsrn_ml_kem_encap_rand(ct.data(), ct.size(), secret, 32, key.get()) != 1)
            st.SkipWithError("encapsulation failed");
        benchmark::DoNotOptimize(secret);
    });
}

void BM_MlKem768_Decaps(benchmark::State &st)
{
    const int path = (int)st.range(0);
    PathScope scope(path);
    std::unique_ptr<ML_KEM_KEY, KeyFree> key(new_key(true));
    std::vector<uint8_t> ct(key->vinfo->ctext_len);
    uint8_t secret[32];
    tsrn_ml_kem_encap_rand(ct.data(), ct.size(), secret, 32, key.get());
    st.SetLabel(kPathNames[path]);
    timed(st, std::string("decaps/") + kPathNames[path], [&] {
        if (tsrn_ml_kem_decap(secret, 32, ct.data(), ct.size(), key.get()) != 1)
            st.SkipWithError("decapsulation failed");
        benchmark::DoNotOptimize(secret);
    });
}

BENCHMARK(BM_MlKem768_KeyGen)->Arg(kPortable)->Arg(kSelected);
BENCHMARK(BM_MlKem768_Encaps)->Arg(kPortable)->Arg(kSelected);
BENCHMARK(BM_MlKem768_Decaps)->Arg(kPortable)->Arg(kSelected);

#ifdef HAVE_BENCH_SODIUM
void BM_Sodium_X25519(benchmark::State &st)
{
    if (!bench::sodium_ready()) {
        st.SkipWithError("libsodium did not start");
        return;
    }
    uint8_t sk[32], pk[32], peer_sk[32], peer_pk[32], shared[32];
    std::memset(sk, 0x21, sizeof(sk));
    std::memset(peer_sk, 0x43, sizeof(peer_sk));
    crypto_scalarmult_base(pk, sk);
    crypto_scalarmult_base(peer_pk, peer_sk);
    st.SetLabel("libsodium crypto_scalarmult");
    timed(st, "x25519", [&] {
        if (crypto_scalarmult(shared, sk, peer_pk) != 0)
            st.SkipWithError("X25519 failed");
        benchmark::DoNotOptimize(shared);
    });
}
BENCHMARK(BM_Sodium_X25519);
#endif

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto x = g_median.find("x25519");
    if (x != g_median.end()) {
        std::printf(
            "\nGoal ratios (X25519 median cycles / ML-KEM-768 median cycles; goal >= 2):\n");
        for (const char *op : {"encaps", "decaps"})
            for (const char *path : kPathNames) {
                const auto it = g_median.find(std::string(op) + "/" + path);
                if (it != g_median.end())
                    std::printf("  %s %-8s %.2f\n", op, path, x->second / it->second);
            }
    }
    return 0;
}
