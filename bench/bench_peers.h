// Set-up shared by the benchmark programs: the peers' library
// initialisation, the patterned input, the byte count of a run and the
// standard message sizes. Header only: every bench/*.cc is a program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef HAVE_BENCH_GCRYPT
#include <gcrypt.h>
#endif
#ifdef HAVE_BENCH_SODIUM
#include <sodium.h>
#endif

// A small record, a typical one and a bulk buffer.
#define BENCH_MESSAGE_SIZES ->Arg(64)->Arg(1024)->Arg(16384)

namespace bench {

#ifdef HAVE_BENCH_GCRYPT
// libgcrypt, initialised once per program, without secure memory (the
// benchmarks hold no secrets).
inline bool gcrypt_ready()
{
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}
#endif

#ifdef HAVE_BENCH_SODIUM
// libsodium, initialised once per program; false when it cannot start.
inline bool sodium_ready()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}
#endif

// Eight 16 KiB messages and 64 bytes more of the pattern i * 131 + 7.
inline const std::vector<uint8_t> &data()
{
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(8 * 16384 + 64);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<uint8_t>(i * 131 + 7);
        return v;
    }();
    return d;
}

// Reports n bytes per iteration.
inline void finish(benchmark::State &st, size_t n)
{
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
}

}  // namespace bench
