// 512-bit Montgomery arithmetic on eight 64-bit words (radix 2^512), a
// constant-time 16-entry power table interleaved by word, and the fixed
// window-4 exponentiation built on them. Each routine takes the MULX/ADX
// build of its body when the processor has both, the plain one otherwise.
#include <stdint.h>
#include <string.h>

#include "bn_local.h"
#include "internal/cpucap.h"
#include <tessarn/crypto.h>

namespace {

// Raises a 512-bit base to a 512-bit exponent modulo an odd modulus, with numbers held as eight
// words, lowest first. A product goes through mul_8x8 into sixteen words, reduce folds the low
// eight, and store_cond_sub adds the high eight back; values between steps fit 512 bits but may
// still exceed the modulus. The exponentiation fills the table in order of power, walks the
// exponent from its top byte down, and ends with one reduction and one masked subtraction. The
// caller supplies k0 = -modulus^-1 mod 2^64.
typedef unsigned __int128 u128;

bool use_mulx()
{
    // 0x80100 is bit 8 (BMI2) plus bit 19 (ADX). Both must be set, since mont_mul_mulx is compiled
    // for the two together.
    return (tsrn_cpucap()[2] & 0x80100u) == 0x80100u;
}

/* t[0..15] = a * b */
inline __attribute__((always_inline)) void mul_8x8(BN_ULONG t[16], const BN_ULONG *a,
                                                   const BN_ULONG *b)
{
    for (int i = 0; i < 16; i++)
        t[i] = 0;
    for (int i = 0; i < 8; i++) {
        BN_ULONG c = 0;
        for (int j = 0; j < 8; j++) {
            // This cannot overflow: (2^64-1)^2 + 2(2^64-1) is exactly 2^128 - 1.
            u128 x = (u128)a[j] * b[i] + t[i + j] + c;
            t[i + j] = (BN_ULONG)x;
            c = (BN_ULONG)(x >> 64);
        }
        t[i + 8] = c;
    }
}

/* r = (lo + Q*m) / 2^512 with the eight Montgomery steps; r <= m */
inline __attribute__((always_inline)) void reduce(BN_ULONG r[8], const BN_ULONG lo[8],
                                                  const BN_ULONG *m, BN_ULONG k0)
{
    for (int i = 0; i < 8; i++)
        r[i] = lo[i];
    for (int s = 0; s < 8; s++) {
        // q makes the low word of r + q*m zero, so the inner loop can drop that word and store
        // every other one a place lower. The shifted sum stays below 2^512, so c fits in r[7].
        const BN_ULONG q = r[0] * k0;
        u128 x = (u128)q * m[0] + r[0];
        BN_ULONG c = (BN_ULONG)(x >> 64);
        for (int j = 1; j < 8; j++) {
            x = (u128)q * m[j] + r[j] + c;
            r[j - 1] = (BN_ULONG)x;
            c = (BN_ULONG)(x >> 64);
        }
        r[7] = c;
    }
}

/* ret = r + hi, less m when that overflows 2^512 (masked) */
inline __attribute__((always_inline)) void store_cond_sub(BN_ULONG *ret, const BN_ULONG r[8],
                                                          const BN_ULONG hi[8], const BN_ULONG *m)
{
    BN_ULONG c = 0, s[8];
    for (int i = 0; i < 8; i++) {
        u128 x = (u128)r[i] + hi[i] + c;
        s[i] = (BN_ULONG)x;
        c = (BN_ULONG)(x >> 64);
    }
    // All ones when the sum passed 2^512, else zero, so the same additions run either way. As m[0]
    // is odd and so nonzero, 0 - m[0] equals ~m[0] + 1 with no carry into word 1.
    const BN_ULONG mask = 0 - c;
    /* adding 2^512 - m: word 0 is -m[0], the others ~m[i] (m is odd) */
    c = 0;
    for (int i = 0; i < 8; i++) {
        BN_ULONG neg = i == 0 ? 0 - m[0] : ~m[i];
        u128 x = (u128)s[i] + (neg & mask) + c;
        ret[i] = (BN_ULONG)x;
        c = (BN_ULONG)(x >> 64);
    }
}

// Forced inline so that each wrapper below compiles the same arithmetic for its own instruction
// set.
inline __attribute__((always_inline)) void mont_mul_body(BN_ULONG *ret, const BN_ULONG *a,
                                                         const BN_ULONG *b, const BN_ULONG *m,
                                                         BN_ULONG k0)
{
    BN_ULONG t[16], r[8];
    mul_8x8(t, a, b);
    reduce(r, t, m, k0);
    store_cond_sub(ret, r, t + 8, m);
}

void mont_mul_plain(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m,
                    BN_ULONG k0)
{
    mont_mul_body(ret, a, b, m, k0);
}

__attribute__((target("bmi2,adx"))) void mont_mul_mulx(BN_ULONG *ret, const BN_ULONG *a,
                                                      const BN_ULONG *b, const BN_ULONG *m,
                                                      BN_ULONG k0)
{
    mont_mul_body(ret, a, b, m, k0);
}

void mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m, BN_ULONG k0)
{
    // Working from copies lets ret be the same array as a or b, which the squaring chains rely on.
    BN_ULONG aa[8], bb[8];
    memcpy(aa, a, sizeof(aa));
    memcpy(bb, b, sizeof(bb));
    if (use_mulx())
        mont_mul_mulx(ret, aa, bb, m, k0);
    else
        mont_mul_plain(ret, aa, bb, m, k0);
}

}  // namespace

extern "C" {

void rsaz512_mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m,
                      BN_ULONG k0)
{
    mont_mul(ret, a, b, m, k0);
}

void rsaz512_mont_sqr_times(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0,
                            int times)
{
    mont_mul(ret, a, a, m, k0);
    for (int i = 1; i < times; i++)
        mont_mul(ret, ret, ret, m, k0);
}

void rsaz512_scatter(BN_ULONG *table, const BN_ULONG *value, int power)
{
    // Word i of all sixteen entries lies together: word 2 of entry 3 is at index 35.
    for (int i = 0; i < 8; i++)
        table[16 * i + power] = value[i];
}

void rsaz512_gather(BN_ULONG *value, const BN_ULONG *table, int power)
{
    for (int i = 0; i < 8; i++) {
        BN_ULONG v = 0;
        for (int p = 0; p < 16; p++) {
            /* all ones exactly when p == power, without a branch */
            BN_ULONG diff = (BN_ULONG)(p ^ power);
            // For diff 0 the shift gives 0 and the mask wraps to all ones; for diff 5 the top bit
            // of 5 | -5 is set, giving 1 - 1 = 0. Every entry is read whatever power is.
            BN_ULONG mask = ((diff | (0 - diff)) >> 63) - 1;
            v |= table[16 * i + p] & mask;
        }
        value[i] = v;
    }
}

void rsaz512_mont_mul_gather(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *table,
                             const BN_ULONG *m, BN_ULONG k0, int power)
{
    BN_ULONG b[8];
    rsaz512_gather(b, table, power);
    mont_mul(ret, a, b, m, k0);
    TESSARN_wipe(b, sizeof(b));
}

void rsaz512_mont_mul_scatter(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0,
                              BN_ULONG *table, int power)
{
    mont_mul(ret, a, ret, m, k0);
    rsaz512_scatter(table, ret, power);
}

void rsaz512_from_mont(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0)
{
    // Reducing a alone divides it by 2^512, which removes the Montgomery factor and leaves at most
    // m.
    reduce(ret, a, m, k0);
}

void bn_rsaz_512_mod_exp(BN_ULONG result[8], const BN_ULONG base[8], const BN_ULONG exponent[8],
                         const BN_ULONG modulus[8], BN_ULONG k0, const BN_ULONG r_squared[8])
{
    alignas(64) BN_ULONG storage[128 + 8 + 8];
    BN_ULONG *table = storage, *a = storage + 128, *t = storage + 136;
    BN_ULONG temp[8];
    const unsigned char *e = (const unsigned char *)exponent;

    // 2^512 - modulus is congruent to 2^512, the Montgomery form of 1, so it serves as entry 0.
    t[0] = 0 - modulus[0];
    for (int i = 1; i < 8; i++)
        t[i] = ~modulus[i];
    rsaz512_scatter(table, t, 0);
    rsaz512_mont_mul(a, base, r_squared, modulus, k0);
    rsaz512_scatter(table, a, 1);
    rsaz512_mont_sqr_times(t, a, modulus, k0, 1);
    rsaz512_scatter(table, t, 2);
    // t enters as the square of a and gains one factor of a per pass, so pass i stores power i.
    for (int i = 3; i < 16; i++)
        rsaz512_mont_mul_scatter(t, a, modulus, k0, table, i);

    // Byte 63 is the most significant on this little-endian platform. A byte 0xB7 means: raise to
    // the 16th, multiply by entry 11, raise to the 16th, multiply by entry 7. A zero nibble still
    // multiplies, by entry 0.
    rsaz512_gather(t, table, e[63] >> 4);
    rsaz512_mont_sqr_times(t, t, modulus, k0, 4);
    rsaz512_mont_mul_gather(t, t, table, modulus, k0, e[63] & 15);
    for (int i = 62; i >= 0; i--) {
        rsaz512_mont_sqr_times(t, t, modulus, k0, 4);
        rsaz512_mont_mul_gather(t, t, table, modulus, k0, e[i] >> 4);
        rsaz512_mont_sqr_times(t, t, modulus, k0, 4);
        rsaz512_mont_mul_gather(t, t, table, modulus, k0, e[i] & 15);
    }
    rsaz512_from_mont(result, t, modulus, k0);
    // The value can equal the modulus here, so one subtraction is enough to bring it into range.
    bn_reduce_once_consttime(result, 0, modulus, temp, 8);
    TESSARN_wipe(storage, sizeof(storage));
    TESSARN_wipe(temp, sizeof(temp));
}

}  // extern "C"
