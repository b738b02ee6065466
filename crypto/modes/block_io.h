// Unaligned loads, stores and XORs of 16-byte blocks for the mode engines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tsrn_modes {

inline uint64_t ld64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void st64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t ld64_be(const unsigned char *p) { return __builtin_bswap64(ld64(p)); }
inline void st64_be(unsigned char *p, uint64_t v) { st64(p, __builtin_bswap64(v)); }

inline uint32_t ld32_be(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void st32_be(unsigned char *p, uint32_t v)
{
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// out := a ^ b over one block, 64 bits at a time; out may alias a or b.
inline void xor_block(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    const uint64_t x0 = ld64(a) ^ ld64(b), x1 = ld64(a + 8) ^ ld64(b + 8);
    st64(out, x0);
    st64(out + 8, x1);
}

} // namespace tsrn_modes
