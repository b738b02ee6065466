/* BIT STRING content codec and bit access. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/asn1.h"

namespace {

// Counts from the lowest bit upwards, so 0xA0 gives 5. Zero would give 8, but the one caller
// passes a nonzero octet, which keeps the result in 0..7.
int trailing_zero_bits(unsigned char c)
{
    int n = 0;
    while (n < 8 && !(c & (1u << n)))
        n++;
    return n;
}

}  // namespace

extern "C" {

ASN1_BIT_STRING *tsrn_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING **a, const unsigned char **pp, long len)
{
    // Even an empty bit string has one content octet, the count of unused bits.
    if (len < 1) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_STRING_TOO_SHORT);
        return nullptr;
    }
    if (len > INT32_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
        return nullptr;
    }
    ASN1_BIT_STRING *ret;
    if (a == nullptr || *a == nullptr) {
        ret = ASN1_BIT_STRING_new();
        if (ret == nullptr)
            return nullptr;
    } else {
        ret = *a;
    }
    const unsigned char *p = *pp;
    unsigned int bits = *p++;
    if (bits > 7) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
        // Free the object only if it was created here; one supplied through a still belongs to the
        // caller.
        if (a == nullptr || *a != ret)
            ASN1_BIT_STRING_free(ret);
        return nullptr;
    }
    unsigned char *s = nullptr;
    if (len >= 2) {
        s = static_cast<unsigned char *>(TSRN_malloc((size_t)len - 1));
        if (s == nullptr) {
            if (a == nullptr || *a != ret)
                ASN1_BIT_STRING_free(ret);
            return nullptr;
        }
        memcpy(s, p, (size_t)len - 1);
        // len includes the count octet, so the last data octet is s[len - 2]. Its unused bits are
        // cleared, not rejected: with bits = 3 the mask is 0xf8 and 0xAF is stored as 0xA8.
        s[len - 2] &= (unsigned char)(0xff << bits);
        p += len - 1;
    }
    ASN1_STRING_set0(ret, s, (int)(len - 1));
    tsrn_asn1_string_set_bits_left(ret, bits);
    ret->type = V_ASN1_BIT_STRING;
    if (a != nullptr)
        *a = ret;
    *pp = p;
    return ret;
}

int tsrn_i2c_ASN1_BIT_STRING(const ASN1_BIT_STRING *a, unsigned char **pp)
{
    if (a == nullptr)
        return 0;
    int len = a->length;
    // The upper limit leaves room for the count octet, so len + 1 cannot overflow an int.
    if (len < 0 || len > INT32_MAX - 1)
        return 0;
    int bits = 0;
    // The low three flag bits count only when the flag is set; otherwise the last octet is taken
    // as fully used.
    if (len > 0 && (a->flags & ASN1_STRING_FLAG_BITS_LEFT))
        bits = a->flags & 0x07;
    int ret = len + 1;
    if (pp == nullptr || *pp == nullptr)
        return ret;
    unsigned char *p = *pp;
    *p++ = (unsigned char)bits;
    if (len > 0) {
        memcpy(p, a->data, (size_t)len);
        // Mask the written copy, since a is const and its data may carry set bits in the unused
        // part.
        p[len - 1] &= (unsigned char)(0xff << bits);
        p += len;
    }
    *pp = p;
    return ret;
}

// Bit 0 is the top bit of the first octet: n = 10 gives octet 1 and mask 0x20.
int ASN1_BIT_STRING_set_bit(ASN1_BIT_STRING *a, int n, int value)
{
    if (n < 0 || a == nullptr)
        return 0;
    int w = n / 8;
    int v = 1 << (7 - (n & 0x07));
    int iv = ~v;
    if (!value)
        v = 0;
    // Drop the old unused-bit count, because this change may move the last set bit.
    a->flags &= ~0x0f;
    if (a->length < w + 1 || a->data == nullptr) {
        // A bit past the end already reads as 0, so clearing it needs no storage.
        if (!value)
            return 1;
        unsigned char *c = static_cast<unsigned char *>(TSRN_clear_realloc(
            a->data, a->data != nullptr ? (size_t)a->length : 0, (size_t)w + 1));
        if (c == nullptr)
            return 0;
        if (w + 1 - a->length > 0)
            memset(c + a->length, 0, (size_t)(w + 1 - a->length));
        a->data = c;
        a->length = w + 1;
    }
    a->data[w] = (unsigned char)((a->data[w] & iv) | v);
    // Trim zero octets so that the string ends at its last set bit. Setting bit 10 in an empty
    // string leaves 00 20 and a count of 5; clearing it again leaves length 0.
    while (a->length > 0 && a->data[a->length - 1] == 0)
        a->length--;
    if (a->length == 0)
        return 1;
    tsrn_asn1_string_set_bits_left(a, (unsigned int)trailing_zero_bits(a->data[a->length - 1]));
    return 1;
}

int ASN1_BIT_STRING_get_bit(const ASN1_BIT_STRING *a, int n)
{
    if (a == nullptr || n < 0)
        return 0;
    int w = n / 8;
    int v = 1 << (7 - (n & 0x07));
    if (a->length < w + 1 || a->data == nullptr)
        return 0;
    return (a->data[w] & v) != 0;
}

int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING *a, int n)
{
    return ASN1_BIT_STRING_get_bit(a, n);
}

int ASN1_BIT_STRING_set1(ASN1_BIT_STRING *a, const uint8_t *data, size_t length, int unused_bits)
{
    if (a == nullptr || length > (size_t)INT32_MAX - 1 || unused_bits < 0 || unused_bits > 7)
        return 0;
    if (length == 0 && unused_bits != 0)
        return 0;
    // Unlike the decoder, this refuses set bits in the unused part: with unused_bits = 3 the mask
    // is 7, so 0xA8 passes and 0xA9 fails.
    if (length > 0 && (data[length - 1] & ((1u << unused_bits) - 1)) != 0)
        return 0;
    /* Set as an octet string first: the BIT STRING type refuses plain data. */
    a->type = V_ASN1_OCTET_STRING;
    int ok = tsrn_asn1_string_set_internal(a, data, (int)length, 1);
    a->type = V_ASN1_BIT_STRING;
    if (!ok)
        return 0;
    tsrn_asn1_string_set_bits_left(a, (unsigned int)unused_bits);
    return 1;
}

int ASN1_BIT_STRING_get_length(const ASN1_BIT_STRING *a, size_t *length, int *unused_bits)
{
    int bits = (a->flags & ASN1_STRING_FLAG_BITS_LEFT) ? (a->flags & 0x07) : 0;
    if (a->length == 0 && bits != 0)
        return 0;
    *length = (size_t)a->length;
    *unused_bits = bits;
    return 1;
}

}  // extern "C"
