// ML-DSA-65 key generation, signing and verification in time-stamp-counter
// cycles per operation (median and 99th percentile over the run: signing's
// rejection loop makes the tail matter), on the processor paths this machine
// selects (AVX2 transform, four-lane samplers) and on the portable ones;
// beside them libsodium's Ed25519 verification, the goal for ML-DSA-65
// verification. Every operation is timed on its own; the rate is the
// benchmark's time per iteration.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_peers.h"
#include "crypto/ml_dsa.h"
#include "internal/cpucap.h"

namespace {

constexpr int kMlDsa65 = 1458;

// Forces the portable paths for as long as it lives: the AVX2 and AVX-512
// bits of the capability vector are cleared.
class PortableScope {
public:
    explicit PortableScope(bool on)
    {
        tsrn_cpucap();
        std::memcpy(saved_.data(), TESSARN_ia32cap, sizeof(TESSARN_ia32cap));
        if (on)
            for (int bit : {5, 16, 17, 30, 31})
                TESSARN_ia32cap[2] &= ~(1u << bit);
    }
    ~PortableScope() { std::memcpy(TESSARN_ia32cap, saved_.data(), sizeof(TESSARN_ia32cap)); }

private:
    std::array<unsigned int, TSRN_CAP_WORDS> saved_{};
};

// Runs op once per iteration and reports the median and 99th percentile of
// its cycle counts.
template <typename F>
void timed(benchmark::State &st, F &&op)
{
    std::vector<uint64_t> cycles;
    cycles.reserve(1 << 14);
    for (auto _ : st) {
        const uint64_t t0 = __rdtsc();
        op();
        cycles.push_back(__rdtsc() - t0);
    }
    std::sort(cycles.begin(), cycles.end());
    if (cycles.empty())
        return;
    st.counters["cyc_median"] = (double)cycles[cycles.size() / 2];
    st.counters["cyc_p99"] = (double)cycles[std::min(cycles.size() - 1, cycles.size() * 99 / 100)];
}

struct KeyFree {
    void operator()(ML_DSA_KEY *k) const { tsrn_ml_dsa_key_free(k); }
};
using Key = std::unique_ptr<ML_DSA_KEY, KeyFree>;

Key fresh_key(const unsigned char *seed)
{
    Key k(tsrn_ml_dsa_key_new(nullptr, nullptr, kMlDsa65));
    if (k && seed != nullptr
        && !tsrn_ml_dsa_set_prekey(k.get(), 0, 0, seed, ML_DSA_SEED_BYTES, nullptr, 0))
        return nullptr;
    if (k && !tsrn_ml_dsa_generate_key(k.get()))
        return nullptr;
    return k;
}

const std::vector<uint8_t> &message()
{
    static const std::vector<uint8_t> m(bench::data().begin(), bench::data().begin() + 64);
    return m;
}

void MlDsa65_KeyGen(benchmark::State &st, bool portable)
{
    PortableScope scope(portable);
    unsigned char seed[ML_DSA_SEED_BYTES] = {1};
    timed(st, [&] {
        seed[0]++;
        Key k = fresh_key(seed);
        benchmark::DoNotOptimize(k.get());
    });
}

void MlDsa65_Sign(benchmark::State &st, bool portable)
{
    PortableScope scope(portable);
    Key k = fresh_key(nullptr);
    std::vector<uint8_t> sig(tsrn_ml_dsa_key_get_sig_len(k.get()));
    unsigned char rnd[ML_DSA_RND_BYTES] = {0};
    size_t len = 0;
    // A fresh rnd per signature: the rejection loop's length varies as in
    // hedged signing.
    timed(st, [&] {
        rnd[0]++;
        rnd[1] += rnd[0] == 0;
        if (!tsrn_ml_dsa_sign(k.get(), 0, message().data(), message().size(), nullptr, 0, rnd,
                              sizeof(rnd), 1, sig.data(), &len, sig.size()))
            st.SkipWithError("signing failed");
    });
}

void MlDsa65_Verify(benchmark::State &st, bool portable)
{
    PortableScope scope(portable);
    Key k = fresh_key(nullptr);
    std::vector<uint8_t> sig(tsrn_ml_dsa_key_get_sig_len(k.get()));
    const unsigned char rnd[ML_DSA_RND_BYTES] = {0};
    size_t len = 0;
    if (!tsrn_ml_dsa_sign(k.get(), 0, message().data(), message().size(), nullptr, 0, rnd,
                          sizeof(rnd), 1, sig.data(), &len, sig.size())) {
        st.SkipWithError("signing failed");
        return;
    }
    timed(st, [&] {
        if (tsrn_ml_dsa_verify(k.get(), 0, message().data(), message().size(), nullptr, 0, 1,
                               sig.data(), len)
            != 1)
            st.SkipWithError("verification failed");
    });
}

#ifdef HAVE_BENCH_SODIUM
void Ed25519_Verify_libsodium(benchmark::State &st)
{
    if (!bench::sodium_ready()) {
        st.SkipWithError("libsodium did not start");
        return;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_detached(sig, nullptr, message().data(), message().size(), sk);
    timed(st, [&] {
        if (crypto_sign_verify_detached(sig, message().data(), message().size(), pk) != 0)
            st.SkipWithError("verification failed");
    });
}
BENCHMARK(Ed25519_Verify_libsodium);
#endif

BENCHMARK_CAPTURE(MlDsa65_KeyGen, selected, false);
BENCHMARK_CAPTURE(MlDsa65_KeyGen, portable, true);
BENCHMARK_CAPTURE(MlDsa65_Sign, selected, false);
BENCHMARK_CAPTURE(MlDsa65_Sign, portable, true);
BENCHMARK_CAPTURE(MlDsa65_Verify, selected, false);
BENCHMARK_CAPTURE(MlDsa65_Verify, portable, true);

} // namespace

BENCHMARK_MAIN();
