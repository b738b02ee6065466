// Constants of the ML-KEM ring arithmetic shared by the portable and the
// vector routines, and the named routine sets of the transform kernels.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tsrn_ml_kem {

inline constexpr uint32_t kQ = 3329;
inline constexpr int kN = 256;

constexpr uint32_t pow_mod(uint32_t b, uint32_t e)
{
    uint32_t r = 1;
    for (; e != 0; e >>= 1, b = b * b % kQ)
        if (e & 1)
            r = r * b % kQ;
    return r;
}

constexpr uint32_t bitrev7(uint32_t i)
{
    uint32_t r = 0;
    for (int b = 0; b < 7; b++)
        r |= ((i >> b) & 1) << (6 - b);
    return r;
}

struct Tables {
    uint16_t fwd[128];   // 17^BitRev7(i); entry 0 unused
    uint16_t inv[128];   // q - fwd[128 - i]; entry 0 unused
    uint16_t base[128];  // 17^(2 BitRev7(i) + 1)
};

constexpr Tables make_tables()
{
    Tables t{};
    for (uint32_t i = 0; i < 128; i++) {
        t.fwd[i] = (uint16_t)pow_mod(17, bitrev7(i));
        t.base[i] = (uint16_t)pow_mod(17, 2 * bitrev7(i) + 1);
    }
    t.inv[0] = 1;
    for (uint32_t i = 1; i < 128; i++)
        t.inv[i] = (uint16_t)(kQ - t.fwd[128 - i]);
    return t;
}

inline constexpr Tables kTables = make_tables();

// 128^-1 mod q: the inverse transform's final scaling.
inline constexpr uint32_t kInvN = 3303;

}  // namespace tsrn_ml_kem
