// Keccak-f[1600] (FIPS 202) on one state, in general-purpose registers.
//
// The rounds keep six lanes complemented (A[1,0], A[2,0], A[3,1], A[2,2],
// A[2,3], A[0,4]); with that choice chi needs one NOT per plane instead of
// five. The entry points complement those lanes on entry and again before
// they return, so callers always see the plain state. Processors with BMI1
// and BMI2 take rounds on the plain state instead, chi as ANDN; Intel
// processors with AVX-512 take the 512-bit form (keccak1600_avx512.cc).
#include <string.h>

#include "crypto/sha3.h"
#include "internal/cpucap.h"
#include "keccak1600_x4_local.h"

namespace {


inline uint64_t rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

inline void complement_lanes(uint64_t *a)
{
    a[1] = ~a[1];
    a[2] = ~a[2];
    a[8] = ~a[8];
    a[12] = ~a[12];
    a[17] = ~a[17];
    a[20] = ~a[20];
}

// Chi on one plane of the plain state, as and-not.
__attribute__((always_inline)) inline void chi_plain(uint64_t *e, uint64_t B0, uint64_t B1, uint64_t B2, uint64_t B3,
                                                     uint64_t B4)
{
    e[0] = B0 ^ (~B1 & B2);
    e[1] = B1 ^ (~B2 & B3);
    e[2] = B2 ^ (~B3 & B4);
    e[3] = B3 ^ (~B4 & B0);
    e[4] = B4 ^ (~B0 & B1);
}

// One round from a into e: on the complemented form, or (PLAIN) on the plain
// state with chi as and-not, which takes fewer instructions where the
// processor has ANDN.
template <bool PLAIN>
__attribute__((always_inline)) inline void keccak_round(const uint64_t *__restrict a,
                                                 uint64_t *__restrict e, uint64_t rc)
{
    uint64_t C0, C1, C2, C3, C4, D0, D1, D2, D3, D4, B0, B1, B2, B3, B4;
C0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
        C1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
        C2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
        C3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
        C4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
        D0 = C4 ^ rotl(C1, 1);
        D1 = C0 ^ rotl(C2, 1);
        D2 = C1 ^ rotl(C3, 1);
        D3 = C2 ^ rotl(C4, 1);
        D4 = C3 ^ rotl(C0, 1);
        B0 = a[0] ^ D0;
        B1 = rotl(a[6] ^ D1, 44);
        B2 = rotl(a[12] ^ D2, 43);
        B3 = rotl(a[18] ^ D3, 21);
        B4 = rotl(a[24] ^ D4, 14);
        if constexpr (PLAIN) {
            chi_plain(e + 0, B0, B1, B2, B3, B4);
        } else {
            const uint64_t nB2 = ~B2;
            e[0] = B0 ^ (B1 | B2);
            e[1] = B1 ^ (nB2 | B3);
            e[2] = B2 ^ (B3 & B4);
            e[3] = B3 ^ (B4 | B0);
            e[4] = B4 ^ (B0 & B1);
        }
        B0 = rotl(a[3] ^ D3, 28);
        B1 = rotl(a[9] ^ D4, 20);
        B2 = rotl(a[10] ^ D0, 3);
        B3 = rotl(a[16] ^ D1, 45);
        B4 = rotl(a[22] ^ D2, 61);
        if constexpr (PLAIN) {
            chi_plain(e + 5, B0, B1, B2, B3, B4);
        } else {
            const uint64_t nB4 = ~B4;
            e[5] = B0 ^ (B1 | B2);
            e[6] = B1 ^ (B2 & B3);
            e[7] = B2 ^ (B3 | nB4);
            e[8] = B3 ^ (B4 | B0);
            e[9] = B4 ^ (B0 & B1);
        }
        B0 = rotl(a[1] ^ D1, 1);
        B1 = rotl(a[7] ^ D2, 6);
        B2 = rotl(a[13] ^ D3, 25);
        B3 = rotl(a[19] ^ D4, 8);
        B4 = rotl(a[20] ^ D0, 18);
        if constexpr (PLAIN) {
            chi_plain(e + 10, B0, B1, B2, B3, B4);
        } else {
            const uint64_t nB3 = ~B3;
            e[10] = B0 ^ (B1 | B2);
            e[11] = B1 ^ (B2 & B3);
            e[12] = B2 ^ (nB3 & B4);
            e[13] = nB3 ^ (B4 | B0);
            e[14] = B4 ^ (B0 & B1);
        }
        B0 = rotl(a[4] ^ D4, 27);
        B1 = rotl(a[5] ^ D0, 36);
        B2 = rotl(a[11] ^ D1, 10);
        B3 = rotl(a[17] ^ D2, 15);
        B4 = rotl(a[23] ^ D3, 56);
        if constexpr (PLAIN) {
            chi_plain(e + 15, B0, B1, B2, B3, B4);
        } else {
            const uint64_t nB3 = ~B3;
            e[15] = B0 ^ (B1 & B2);
            e[16] = B1 ^ (B2 | B3);
            e[17] = B2 ^ (nB3 | B4);
            e[18] = nB3 ^ (B4 & B0);
            e[19] = B4 ^ (B0 | B1);
        }
        B0 = rotl(a[2] ^ D2, 62);
        B1 = rotl(a[8] ^ D3, 55);
        B2 = rotl(a[14] ^ D4, 39);
        B3 = rotl(a[15] ^ D0, 41);
        B4 = rotl(a[21] ^ D1, 2);
        if constexpr (PLAIN) {
            chi_plain(e + 20, B0, B1, B2, B3, B4);
        } else {
            const uint64_t nB1 = ~B1;
            e[20] = B0 ^ (nB1 & B2);
            e[21] = nB1 ^ (B2 | B3);
            e[22] = B2 ^ (B3 & B4);
            e[23] = B3 ^ (B4 | B0);
            e[24] = B4 ^ (B0 & B1);
        }
        e[0] ^= rc;
}

// The 24 rounds on the complemented form; a scratch state on the stack takes
// every other round, so the result ends back in a.
void keccak1600_rounds(uint64_t *__restrict a)
{
    uint64_t e[25];
    const uint64_t *rc = tsrn_keccak_x4::kRoundConstants;
    do {
        keccak_round<false>(a, e, rc[0]);
        keccak_round<false>(e, a, rc[1]);
        rc += 2;
    } while ((reinterpret_cast<uintptr_t>(rc) & 255) != 0);
}

// The 512-bit form is latency-bound (four permute levels a round); it pays
// on Intel processors, while AMD cores here run it at three quarters of the
// speed of the scalar rounds. Nor does one lane per 128-bit register pay
// there (all 25 lanes in registers, three-input logic for theta and chi, a
// rotate instruction for rho): measured 3 to 7% slower than the BMI rounds,
// its 95 vector instructions a round issuing at about three a cycle where
// vector integer operations take two cycles.
inline bool use_avx512() { return tsrn_cap_avx512f() && tsrn_cap_intel(); }

// The 24 rounds on the plain state with ANDN and RORX.
__attribute__((target("bmi,bmi2"))) void keccak1600_rounds_bmi(uint64_t *__restrict a)
{
    uint64_t e[25];
    const uint64_t *rc = tsrn_keccak_x4::kRoundConstants;
    do {
        keccak_round<true>(a, e, rc[0]);
        keccak_round<true>(e, a, rc[1]);
        rc += 2;
    } while ((reinterpret_cast<uintptr_t>(rc) & 255) != 0);
}

inline bool use_bmi() { return tsrn_cap_bmi1() && tsrn_cap_bmi2(); }

inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

} // namespace

extern "C" {

void keccak1600_permute(uint64_t lanes[25])
{
    if (use_avx512()) {
        tsrn_keccak_x4::permute_avx512(lanes);
        return;
    }
    if (use_bmi()) {
        keccak1600_rounds_bmi(lanes);
        return;
    }
    complement_lanes(lanes);
    keccak1600_rounds(lanes);
    complement_lanes(lanes);
}

size_t keccak1600_absorb(uint64_t lanes[25], const unsigned char *in, size_t len, size_t rate)
{
    const size_t words = rate / 8;
    if (len < rate)
        return len;
    if (use_avx512())
        return tsrn_keccak_x4::absorb_avx512(lanes, in, len, rate);
    if (use_bmi()) {
        while (len >= rate) {
            for (size_t i = 0; i < words; i++)
                lanes[i] ^= load_le64(in + 8 * i);
            keccak1600_rounds_bmi(lanes);
            in += rate;
            len -= rate;
        }
        return len;
    }
    complement_lanes(lanes);
    while (len >= rate) {
        for (size_t i = 0; i < words; i++)
            lanes[i] ^= load_le64(in + 8 * i);
        keccak1600_rounds(lanes);
        in += rate;
        len -= rate;
    }
    complement_lanes(lanes);
    return len;
}

void keccak1600_squeeze(uint64_t lanes[25], unsigned char *out, size_t len, size_t rate, int next)
{
    const size_t words = rate / 8;
    if (len == 0)
        return;
    if (next & 1)
        keccak1600_permute(lanes);
    for (;;) {
        for (size_t i = 0; i < words; i++) {
            if (len <= 8) {
                uint64_t v = lanes[i];
                memcpy(out, &v, len);
                return;
            }
            memcpy(out, &lanes[i], 8);
            out += 8;
            len -= 8;
        }
        keccak1600_permute(lanes);
    }
}

} // extern "C"
