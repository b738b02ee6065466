// Helpers shared by the AES implementations of this directory.
#pragma once

#include <cstdint>
#include <cstring>

#include <tessarn/aes.h>

namespace tsrn_aes {

inline uint32_t load32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline void xor16(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    store64(out, load64(a) ^ load64(b));
    store64(out + 8, load64(a + 8) ^ load64(b + 8));
}

// Compile-time GF(2^8) arithmetic with the AES polynomial.
constexpr uint8_t gf_double(uint8_t x)
{
    return (uint8_t)((x << 1) ^ ((x >> 7) * 0x1b));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = gf_double(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t gf_inverse(uint8_t x)
{
    // x^254 by square and multiply; 0 maps to 0.
    uint8_t r = 1, base = x;
    unsigned e = 254;
    while (e) {
        if (e & 1)
            r = gf_mul(r, base);
        base = gf_mul(base, base);
        e >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return (uint8_t)((x << n) | (x >> (8 - n))); }

constexpr uint8_t sbox_value(uint8_t x)
{
    uint8_t b = gf_inverse(x);
    return (uint8_t)(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
}

// Ends a routine that held key material in vector registers: zeroes
// xmm0-xmm15 (SSE2 encoding, available on every x86-64 processor).
inline void clear_vector_state()
{
    __asm__ volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::: "xmm0","xmm1","xmm2","xmm3","xmm4","xmm5","xmm6","xmm7","xmm8","xmm9","xmm10","xmm11","xmm12","xmm13","xmm14","xmm15", "memory");
}

} // namespace tsrn_aes
