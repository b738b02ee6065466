// Machine-level sources for seeding: the time-stamp counter, bus timing
// probes and the hardware random-number generators (RDRAND, RDSEED).
#include <immintrin.h>
#include <x86intrin.h>
#include <stdint.h>

#include "tessarn/crypto.h"
#include "internal/cpucap.h"

namespace {

// Fills buf from a hardware generator, 8 bytes a draw, retrying each draw up
// to 8 times; the last draw gives its low bytes first.
template <int (*Draw)(unsigned long long *)>
inline size_t hw_fill(unsigned char *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        unsigned long long v;
        int ok = 0;
        for (int tries = 0; tries < 8 && !ok; tries++)
            ok = Draw(&v);
        if (!ok)
            break;
        size_t n = len - done < 8 ? len - done : 8;
        for (size_t i = 0; i < n; i++)
            buf[done + i] = (unsigned char)(v >> (8 * i));
        done += n;
    }
    return done;
}

__attribute__((target("rdrnd"))) int draw_rdrand(unsigned long long *v)
{
    return _rdrand64_step(v);
}

__attribute__((target("rdseed"))) int draw_rdseed(unsigned long long *v)
{
    return _rdseed64_step(v);
}

}  // namespace

extern "C" {

uint64_t TESSARN_read_tsc(void)
{
    return __rdtsc();
}

size_t TESSARN_bus_timing_probe(unsigned int *words, size_t count)
{
    uint64_t prev = __rdtsc();
    for (size_t i = 0; i < count; i++) {
        uint64_t now = __rdtsc();
        _mm_clflush(&words[i]);
        __atomic_add_fetch(&words[i], (unsigned int)(now - prev), __ATOMIC_SEQ_CST);
        prev = now;
    }
    return count;
}

size_t TESSARN_bus_timing_probe_adaptive(unsigned int *words, size_t count, size_t max_samples)
{
    size_t done = 0;
    uint64_t prev = __rdtsc();
    uint64_t last_diff = 0;
    for (size_t s = 0; s < max_samples && done < count; s++) {
        uint64_t now = __rdtsc();
        uint64_t diff = now - prev;
        _mm_clflush(&words[done]);
        __atomic_add_fetch(&words[done], (unsigned int)diff, __ATOMIC_SEQ_CST);
        prev = now;
        if (diff != last_diff)
            done++;
        last_diff = diff;
    }
    return done;
}

size_t TESSARN_rdrand_fill(unsigned char *buf, size_t len)
{
    return hw_fill<draw_rdrand>(buf, len);
}

size_t TESSARN_rdseed_fill(unsigned char *buf, size_t len)
{
    return hw_fill<draw_rdseed>(buf, len);
}

}  // extern "C"
