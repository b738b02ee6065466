// Pieces shared by the fixed-size exponentiation drivers: the masked final
// subtraction and the conversions to and from 52-bit limbs.
#include <string.h>

#include "bn_local.h"

extern "C" {

BN_ULONG bn_reduce_once_consttime(BN_ULONG *r, BN_ULONG carry, const BN_ULONG *m,
                                  BN_ULONG *scratch, int n)
{
    BN_ULONG borrow = bn_words_sub(scratch, r, m, n);
    /* carry - borrow is 0 when x >= m (keep the difference), all ones when
     * x < m (keep r) */
    BN_ULONG keep = carry - borrow;
    for (int i = 0; i < n; i++)
        r[i] = (scratch[i] & ~keep) | (r[i] & keep);
    return keep;
}

void bn_to_limbs52(BN_ULONG *out, int out_limbs, const unsigned char *in, int in_bits)
{
    const int in_bytes = (in_bits + 7) / 8;
    int limb = 0;
    for (int bit = 0; bit < 8 * in_bytes && limb < out_limbs; bit += 52, limb++) {
        BN_ULONG v = 0;
        const int first = bit / 8, shift = bit % 8;
        for (int j = 0; j < 8 && first + j < in_bytes; j++)
            v |= (BN_ULONG)in[first + j] << (8 * j);
        /* a shift below 8 leaves at least 56 bits of the eight bytes */
        out[limb] = (v >> shift) & (((BN_ULONG)1 << 52) - 1);
    }
    for (; limb < out_limbs; limb++)
        out[limb] = 0;
}

void bn_from_limbs52(BN_ULONG *w, int out_bits, const BN_ULONG *in)
{
    const int words = (out_bits + 63) / 64;
    memset(w, 0, (size_t)words * sizeof(BN_ULONG));
    const int limbs = (words * 64 + 51) / 52;
    for (int i = 0; i < limbs; i++) {
        const int bit = 52 * i, wi = bit / 64, off = bit % 64;
        if (wi >= words)
            break;
        w[wi] |= in[i] << off;
        if (off > 64 - 52 && wi + 1 < words)
            w[wi + 1] |= in[i] >> (64 - off);
    }
}

}  // extern "C"
