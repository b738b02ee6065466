// Windowed non-adjacent-form recoding of a scalar for the curve code.
#include "crypto/bn.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

extern "C" {

// Recodes a scalar into signed digits, lowest first, so that the sum of r[j] * 2^j is the scalar.
// A digit is zero or odd and smaller than 2^w in magnitude. A window of w + 1 bits slides up the
// scalar, giving up a digit and taking in one new bit per step. The caller frees the array, and
// length is set only on success.
signed char *bn_compute_wNAF(const BIGNUM *scalar, int w, size_t *length)
{
    if (BN_test_zero(scalar)) {
        signed char *r = (signed char *)TSRN_malloc(1);
        if (r == nullptr)
            return nullptr;
        r[0] = 0;
        *length = 1;
        return r;
    }
    // With w up to 7 a digit is at most 127 in magnitude and fits a signed char.
    if (w <= 0 || w > 7) {
        ERR_raise(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    int sign = scalar->negative ? -1 : 1;
    int bit = 1 << w;
    int next_bit = bit << 1;
    int mask = next_bit - 1;
    size_t len = (size_t)BN_bit_length(scalar);
    signed char *r = (signed char *)TSRN_malloc(len + 1);
    if (r == nullptr)
        return nullptr;
    int window_val = (int)(scalar->words[0] & (BN_ULONG)mask);
    size_t j = 0;
    while (window_val != 0 || j + (size_t)w + 1 < len) {
        int digit = 0;
        if (window_val & 1) {
            if (window_val & bit) {
                digit = window_val - next_bit;
                // Near the top a positive digit avoids an extra position: 7 with w = 2 becomes 3,
                // 0, 1 instead of -1, 0, 0, 1.
                if (j + (size_t)w + 1 >= len)
                    digit = window_val & (mask >> 1);
            } else {
                digit = window_val;
            }
            if (digit <= -bit || digit >= bit || !(digit & 1))
                goto err;
            window_val -= digit;
            if (window_val != 0 && window_val != next_bit && window_val != bit)
                goto err;
        }
        if (j >= len + 1)
            goto err;
        r[j++] = (signed char)(sign * digit);
        window_val >>= 1;
        window_val += bit * BN_test_bit(scalar, (int)(j + (size_t)w));
        if (window_val > next_bit)
            goto err;
    }
    if (j > len + 1)
        goto err;
    *length = j;
    return r;

err:
    ERR_raise(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
    TSRN_free(r);
    return nullptr;
}

} // extern "C"
