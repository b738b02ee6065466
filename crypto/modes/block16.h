// Small helpers over 16-byte blocks for the CCM, OCB and key-wrap engines.
#pragma once

#include <cstdint>
#include <cstring>

namespace tsrn_block16 {

inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void store64(unsigned char *p, uint64_t v) { memcpy(p, &v, 8); }

inline uint64_t load_be64(const unsigned char *p) { return __builtin_bswap64(load64(p)); }

inline void store_be64(unsigned char *p, uint64_t v) { store64(p, __builtin_bswap64(v)); }

// out = a ^ b over 16 bytes, 8 bytes at a time; out may be a or b.
inline void xor16(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    const uint64_t lo = load64(a) ^ load64(b), hi = load64(a + 8) ^ load64(b + 8);
    store64(out, lo);
    store64(out + 8, hi);
}

// Adds n to bytes 8 to 15 as a 64-bit big-endian number.
inline void add_be64(unsigned char *block, uint64_t n) { store_be64(block + 8, load_be64(block + 8) + n); }

} // namespace tsrn_block16
