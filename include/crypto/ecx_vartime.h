/*
 * Variable-time helpers of the Ed25519 and Ed448 verifiers, only ever used
 * on public values: the signed sliding-window digits of a scalar for the
 * double multiplications, and the range check of a signature's S.
 */
#ifndef TESSARN_CRYPTO_ECX_VARTIME_H
#define TESSARN_CRYPTO_ECX_VARTIME_H

#include <stdint.h>

#ifdef __cplusplus

namespace tsrn_ecx {

// r[i] = bit i of a (i < bits), then neighbouring bits are merged into odd
// digits in [-max_digit, max_digit], each non-zero digit followed by zeros.
// max_digit is 2^w - 1; the look-ahead spans w + 1 bits.
inline void slide_digits(int8_t *r, const uint8_t *a, int bits, int max_digit, int lookahead)
{
    for (int i = 0; i < bits; i++)
        r[i] = (int8_t)((a[i >> 3] >> (i & 7)) & 1);
    for (int i = 0; i < bits; i++) {
        if (!r[i])
            continue;
        for (int b = 1; b <= lookahead && i + b < bits; b++) {
            if (!r[i + b])
                continue;
            if (r[i] + (r[i + b] << b) <= max_digit) {
                r[i] = (int8_t)(r[i] + (r[i + b] << b));
                r[i + b] = 0;
            } else if (r[i] - (r[i + b] << b) >= -max_digit) {
                r[i] = (int8_t)(r[i] - (r[i + b] << b));
                for (int k = i + b; k < bits; k++) {
                    if (!r[k]) {
                        r[k] = 1;
                        break;
                    }
                    r[k] = 0;
                }
            } else {
                break;
            }
        }
    }
}

// Whether the little-endian integer s is below the bound, both n bytes.
inline bool le_below(const uint8_t *s, const uint8_t *bound, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        if (s[i] != bound[i])
            return s[i] < bound[i];
    }
    return false;
}

}  // namespace tsrn_ecx

#endif
#endif
