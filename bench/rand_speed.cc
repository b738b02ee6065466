// Random bytes from the public generator against the peers' generators,
// on one thread and on eight (each thread drawing on its own).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_peers.h"
#include "tessarn/rand.h"

#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#endif

namespace {

void rand_tsrn(benchmark::State &st)
{
    std::vector<unsigned char> buf(st.range(0));
    for (auto _ : st) {
        if (RAND_bytes_ex(nullptr, buf.data(), buf.size(), 0) != 1)
            st.SkipWithError("RAND_bytes_ex");
        benchmark::DoNotOptimize(buf.data());
    }
    // Iterations times request size gives the throughput column: 1000 passes of 16 bytes count as
    // 16000. Each thread reports its own share and the library adds them up.
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
// Three sizes and two thread counts make six rows, and the peers below register the same six.
BENCHMARK(rand_tsrn)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(8);

#ifdef HAVE_BENCH_SODIUM
void rand_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    std::vector<unsigned char> buf(st.range(0));
    for (auto _ : st) {
        randombytes_buf(buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(rand_sodium)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(8);
#endif

#ifdef HAVE_BENCH_GCRYPT
void rand_gcrypt(benchmark::State &st)
{
    // One thread is enough to prepare the library. The others cannot draw too early, because the
    // benchmark library holds all threads at the start of the timed loop until every one has
    // arrived.
    if (st.thread_index() == 0) {
        bench::gcrypt_ready();
    }
    std::vector<unsigned char> buf(st.range(0));
    for (auto _ : st) {
        gcry_randomize(buf.data(), buf.size(), GCRY_STRONG_RANDOM);
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(rand_gcrypt)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(8);
#endif

#ifdef HAVE_BENCH_BOTAN
void rand_botan(benchmark::State &st)
{
    // One system-seeded generator per thread, as our per-thread generators.
    thread_local Botan::AutoSeeded_RNG rng;
    // The buffer is a local of each thread, as the generator is, so the threads share nothing in
    // this function.
    std::vector<unsigned char> buf(st.range(0));
    for (auto _ : st) {
        rng.randomize(buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(rand_botan)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(8);
#endif

}  // namespace

BENCHMARK_MAIN();
