// Byte-string conversions in both byte orders, unsigned and two's complement.
#include <string.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/crypto.h>

using namespace tsrn_bnct;

namespace {

// True when the magnitude is a power of two (one bit set).
bool magnitude_is_power_of_two(const BIGNUM *bn)
{
    int top = bn->top;
    while (top > 0 && bn->words[top - 1] == 0)
        top--;
    if (top == 0)
        return false;
    for (int i = 0; i < top - 1; i++)
        if (bn->words[i] != 0)
            return false;
    BN_ULONG w = bn->words[top - 1];
    return (w & (w - 1)) == 0;
}

// The least number of bytes that hold the value in the given signedness.
int required_length(const BIGNUM *bn, int signedness)
{
    int b = BN_bit_length(bn);
    int n = (b + 7) / 8;
    if (signedness == BN_UNSIGNED)
        return n;
    if (!bn->negative)
        return n + ((b % 8) == 0 ? 1 : 0);
    /* -m needs the least k with m <= 2^(8k-1). */
    if (magnitude_is_power_of_two(bn))
        return (b + 7) / 8;
    return (b + 8) / 8;
}

// The unsigned conversion a word at a time: output byte j (counted from the
// least significant end) is byte j of the value, and zero past the value's
// top. The words read and the bytes written depend only on the allocation
// and the output length; the top, which may be secret after a
// constant-time trim, only masks.
void number_to_bytes_unsigned(const BIGNUM *bn, unsigned char *out, size_t outlength, int order)
{
    const size_t allocated = (size_t)bn->allocated;
    const size_t top = (size_t)bn->top;
    for (size_t w = 0, j = 0; j < outlength; w++) {
        BN_ULONG word = w < allocated ? bn->words[w] : 0;
        word &= (BN_ULONG)mask_lt(w, top);
        const size_t n = outlength - j < BN_BYTES ? outlength - j : BN_BYTES;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && BN_BYTES == 8
        if (n == BN_BYTES) {
            // A whole word: one store in the output's byte order.
            if (order == BN_ORDER_LITTLE) {
                memcpy(out + j, &word, BN_BYTES);
            } else {
                const BN_ULONG be = __builtin_bswap64(word);
                memcpy(out + outlength - j - BN_BYTES, &be, BN_BYTES);
            }
            j += n;
            continue;
        }
#endif
        if (order == BN_ORDER_LITTLE) {
            for (size_t k = 0; k < n; k++)
                out[j + k] = (unsigned char)(word >> (8 * k));
        } else {
            unsigned char *end = out + outlength - j;
            for (size_t k = 0; k < n; k++)
                end[-1 - (ptrdiff_t)k] = (unsigned char)(word >> (8 * k));
        }
        j += n;
    }
}

} // namespace

extern "C" {

BIGNUM *bn_bytes_to_number(const unsigned char *bytes, int length, BIGNUM *ret, int order,
                           int signedness)
{
    BIGNUM *created = nullptr;

    if (length < 0)
        return nullptr;
    if (ret == nullptr) {
        ret = created = BN_create();
        if (ret == nullptr)
            return nullptr;
    }
    if (length == 0) {
        BN_wipe(ret);
        return ret;
    }

    /* Walk from the most significant byte: index ms, step toward the least. */
    const unsigned char *ms = order == BN_ORDER_BIG ? bytes : bytes + length - 1;
    int step = order == BN_ORDER_BIG ? 1 : -1;

    unsigned char s = 0;
    if (signedness == BN_SIGNED && (*ms & 0x80))
        s = 0xFF;

    int k = length;
    while (k > 0 && *ms == s) {
        ms += step;
        k--;
    }
    if (s == 0xFF && (k == 0 || !(*ms & 0x80))) {
        ms -= step;
        k++;
    }
    if (k == 0) {
        ret->top = 0;
        ret->negative = 0;
        return ret;
    }

    int nwords = (k - 1) / BN_BYTES + 1;
    if (bn_ensure_words(ret, nwords) == nullptr) {
        BN_release(created);
        return nullptr;
    }
    ret->top = nwords;
    ret->negative = s & 1;

    /* Least significant byte of the k kept bytes. */
    const unsigned char *ls = ms + (ptrdiff_t)step * (k - 1);
    unsigned int carry = s & 1;
    BN_ULONG word = 0;
    int shift = 0, wi = 0;
    for (int j = 0; j < k; j++) {
        unsigned int v = (unsigned int)(*ls ^ s) + carry;
        carry = v >> 8;
        word |= (BN_ULONG)(v & 0xFF) << shift;
        shift += 8;
        if (shift == 64) {
            ret->words[wi++] = word;
            word = 0;
            shift = 0;
        }
        ls -= step;
    }
    if (shift != 0)
        ret->words[wi] = word;
    bn_trim_top(ret);
    return ret;
}

int bn_number_to_bytes(const BIGNUM *bn, unsigned char *out, int outlength, int order,
                       int signedness)
{
    unsigned char s = 0;
    unsigned int carry = 0;
    if (signedness == BN_SIGNED && bn->negative) {
        s = 0xFF;
        carry = 1;
    }

    if (outlength == -1) {
        outlength = required_length(bn, signedness);
    } else if ((long long)outlength < (long long)bn->allocated * BN_BYTES + signedness &&
               (long long)outlength < (long long)bn->top * BN_BYTES + signedness) {
        /* Only a buffer shorter than the number's full width needs the
         * value's exact length (a width-sized buffer always fits, and then
         * nothing depends on the value). The allocation is asked first: a
         * buffer that holds it fits whatever the top, which after a
         * constant-time trim may be secret. */
        if (outlength < 0)
            return -1;
        if (outlength >= required_length(bn, signedness))
            goto fits;
        BIGNUM copy = *bn;
        bn_trim_top(&copy);
        copy.negative = bn->negative;
        if (outlength < required_length(&copy, signedness))
            return -1;
    }
fits:

    if (bn->allocated == 0 || bn->words == nullptr) {
        memset(out, 0, (size_t)outlength);
        return outlength;
    }

    if (s == 0) {
        number_to_bytes_unsigned(bn, out, (size_t)outlength, order);
        return outlength;
    }

    size_t last = (size_t)bn->allocated * BN_BYTES - 1;
    size_t atop = (size_t)bn->top * BN_BYTES;
    size_t i = 0;
    for (size_t j = 0; j < (size_t)outlength; j++) {
        BN_ULONG w = bn->words[i / BN_BYTES];
        unsigned int byte = (unsigned int)(w >> (8 * (i % BN_BYTES))) & 0xFF;
        byte &= (unsigned int)mask_lt(j, atop); /* bytes past the value read as zero */
        unsigned int v = (byte ^ s) + carry;
        carry = v >> 8;
        if (order == BN_ORDER_LITTLE)
            out[j] = (unsigned char)v;
        else
            out[(size_t)outlength - 1 - j] = (unsigned char)v;
        /* Advance while below the last allocated byte. */
        i += (i - last) >> (8 * sizeof(i) - 1);
    }
    return outlength;
}

BIGNUM *BN_from_bytes_be(const unsigned char *bytes, int length, BIGNUM *ret)
{
    return bn_bytes_to_number(bytes, length, ret, BN_ORDER_BIG, BN_UNSIGNED);
}

BIGNUM *BN_from_bytes_le(const unsigned char *bytes, int length, BIGNUM *ret)
{
    return bn_bytes_to_number(bytes, length, ret, BN_ORDER_LITTLE, BN_UNSIGNED);
}

BIGNUM *BN_from_signed_bytes_le(const unsigned char *bytes, int length, BIGNUM *ret)
{
    return bn_bytes_to_number(bytes, length, ret, BN_ORDER_LITTLE, BN_SIGNED);
}

int BN_to_bytes_be(const BIGNUM *bn, unsigned char *out)
{
    return bn_number_to_bytes(bn, out, -1, BN_ORDER_BIG, BN_UNSIGNED);
}

int BN_to_bytes_be_padded(const BIGNUM *bn, unsigned char *out, int outlength)
{
    if (outlength < 0)
        return -1;
    return bn_number_to_bytes(bn, out, outlength, BN_ORDER_BIG, BN_UNSIGNED);
}

int BN_to_bytes_le_padded(const BIGNUM *bn, unsigned char *out, int outlength)
{
    if (outlength < 0)
        return -1;
    return bn_number_to_bytes(bn, out, outlength, BN_ORDER_LITTLE, BN_UNSIGNED);
}

int BN_to_signed_bytes_le_padded(const BIGNUM *bn, unsigned char *out, int outlength)
{
    if (outlength < 0)
        return -1;
    return bn_number_to_bytes(bn, out, outlength, BN_ORDER_LITTLE, BN_SIGNED);
}

} // extern "C"
