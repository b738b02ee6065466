/* INTEGER and ENUMERATED: two's complement content, native and big-number
 * conversions; OCTET STRING helpers. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/asn1.h"

namespace {

/* Copies (pad 00) or negates (pad FF) len octets from src to dst, working
 * from the last octet to the first. */
void twos_complement(unsigned char *dst, const unsigned char *src, size_t len, unsigned char pad)
{
    // Negation inverts each octet and adds one, and the one enters as the first carry. With pad
    // FF, 01 00 becomes FF 00; with pad 00 the carry stays 0 and the octets are copied.
    unsigned int carry = pad & 1;
    dst += len;
    src += len;
    while (len-- != 0) {
        carry += *--src ^ pad;
        *--dst = (unsigned char)carry;
        carry >>= 8;
    }
}

// Turns two's complement content into a magnitude and a sign, returning the magnitude's length or
// 0 on error. With b null it only checks and measures, so callers can size the buffer before a
// second call.
size_t c2i_ibuf(unsigned char *b, int *pneg, const unsigned char *p, size_t plen)
{
    if (plen == 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
        return 0;
    }
    int neg = p[0] & 0x80;
    if (pneg != nullptr)
        *pneg = neg;
    if (plen == 1) {
        // A single octet never has padding to strip: 0xFF becomes 1 and 0x80 becomes 0x80, both
        // with neg set.
        if (b != nullptr)
            b[0] = neg ? (unsigned char)(0x100 - p[0]) : p[0];
        return 1;
    }
    int pad = 0;
    if (p[0] == 0) {
        pad = 1;
    } else if (p[0] == 0xff) {
        /* FF followed only by zeros is the minimal form of -2^(8(n-1)). */
        for (size_t i = 1; i < plen; i++)
            pad |= p[i];
        pad = pad != 0 ? 1 : 0;
    }
    // A leading 00 or FF is allowed only when the next octet's top bit would otherwise give the
    // wrong sign. 00 80 (128) and FF 7F (-129) pass, while 00 7F and FF 80 are refused as longer
    // than needed.
    if (pad && (neg == (p[1] & 0x80))) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_PADDING);
        return 0;
    }
    // The length falls before conversion, so FF 7F yields the one octet 81, while FF 00 (-256) has
    // no pad and yields 01 00.
    plen -= (size_t)pad;
    if (b != nullptr)
        twos_complement(b, p + pad, plen, neg ? 0xff : 0);
    return plen;
}

// The reverse of c2i_ibuf: magnitude and sign to the shortest two's complement form. Returns the
// length, and writes and advances *pp only when there is an output pointer.
size_t i2c_ibuf(const unsigned char *b, size_t blen, int neg, unsigned char **pp)
{
    unsigned int pad = 0;
    size_t ret;
    unsigned char pb = 0;
    if (b != nullptr && blen != 0) {
        ret = blen;
        unsigned int i = b[0];
        // A positive magnitude with its top bit set needs a leading 00, or it would read back as
        // negative: 128 becomes 00 80.
        if (!neg && i > 127) {
            pad = 1;
            pb = 0;
        } else if (neg) {
            pb = 0xff;
            if (i > 128) {
                pad = 1;
            } else if (i == 128) {
                // A magnitude of 80 followed only by zeros is its own negation, so it is copied
                // without padding: -32768 is 80 00. Any other nonzero octet needs the extra FF, so
                // -32769 (magnitude 80 01) becomes FF 7F FF.
                for (size_t k = 1; k < blen; k++)
                    pad |= b[k];
                pb = pad != 0 ? 0xff : 0;
                pad = pb & 1;
            }
        }
        ret += pad;
    } else {
        // An empty or absent magnitude is encoded as zero, the single octet 00 already held in pb.
        ret = 1;
        blen = 0;
    }
    if (pp == nullptr || *pp == nullptr)
        return ret;
    unsigned char *p = *pp;
    *p = pb;
    // Without padding p stays put, and the first converted octet overwrites the pb just stored.
    p += pad;
    twos_complement(p, b, blen, pb);
    *pp += ret;
    return ret;
}

/* Big-endian magnitude of r into 8-byte buf, without leading zeros. */
size_t asn1_put_uint64(unsigned char b[8], uint64_t r)
{
    // Fills the buffer from its end and returns the offset of the first octet used: 0x1234 gives
    // 6. The loop body runs at least once, so zero gives one 00 octet at offset 7.
    size_t off = 8;
    do {
        b[--off] = (unsigned char)r;
        r >>= 8;
    } while (r != 0);
    return off;
}

int asn1_get_uint64(uint64_t *pr, const unsigned char *b, size_t blen)
{
    // More than eight octets is refused by length alone, even if the leading ones are zero. A zero
    // length with a non-null b gives 0.
    if (blen > 8) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return 0;
    }
    if (b == nullptr)
        return 0;
    uint64_t r = 0;
    for (size_t i = 0; i < blen; i++)
        r = (r << 8) | b[i];
    *pr = r;
    return 1;
}

// itype is the type without its sign bit. The magnitude and the sign are held apart, so the range
// checks differ for each sign.
int asn1_string_get_int64(int64_t *pr, const ASN1_STRING *a, int itype)
{
    if (a == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if ((a->type & ~V_ASN1_NEG) != itype) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE);
        return 0;
    }
    uint64_t r;
    // A negative length becomes a huge unsigned value here and fails the eight-octet limit.
    if (!asn1_get_uint64(&r, a->data, (size_t)(unsigned int)a->length))
        return 0;
    if (a->type & V_ASN1_NEG) {
        // The magnitude 2^63 has no positive int64_t form, so it cannot go through the cast and
        // negation; it is matched separately and gives INT64_MIN.
        if (r <= (uint64_t)INT64_MAX) {
            *pr = -(int64_t)r;
        } else if (r == (uint64_t)INT64_MAX + 1) {
            *pr = INT64_MIN;
        } else {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
            return 0;
        }
    } else {
        if (r > (uint64_t)INT64_MAX) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
            return 0;
        }
        *pr = (int64_t)r;
    }
    return 1;
}

int asn1_string_set_magnitude(ASN1_STRING *a, uint64_t mag, int neg, int itype)
{
    unsigned char tbuf[8];
    size_t off = asn1_put_uint64(tbuf, mag);
    // The sign lives in the type field; the data holds only the magnitude.
    a->type = itype | (neg ? V_ASN1_NEG : 0);
    return ASN1_STRING_set1_data(a, tbuf + off, 8 - off);
}

int asn1_string_set_int64(ASN1_STRING *a, int64_t r, int itype)
{
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude comes out as 2^63,
    // where -r would overflow.
    uint64_t mag = r < 0 ? 0 - (uint64_t)r : (uint64_t)r;
    return asn1_string_set_magnitude(a, mag, r < 0, itype);
}

int asn1_string_get_uint64(uint64_t *pr, const ASN1_STRING *a)
{
    if (a == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if ((a->type & ~V_ASN1_NEG) != V_ASN1_INTEGER) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE);
        return 0;
    }
    // A negative sign is refused whatever the magnitude, before the data is read.
    if (a->type & V_ASN1_NEG) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NEGATIVE_VALUE);
        return 0;
    }
    return asn1_get_uint64(pr, a->data, (size_t)(unsigned int)a->length);
}

BIGNUM *asn1_string_to_bn(const ASN1_STRING *ai, BIGNUM *bn, int itype)
{
    if ((ai->type & ~V_ASN1_NEG) != itype) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE);
        return nullptr;
    }
    BIGNUM *ret = BN_from_bytes_be(ai->data, ai->length, bn);
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_BN_LIB);
        return nullptr;
    }
    if (ai->type & V_ASN1_NEG)
        BN_set_sign(ret, 1);
    return ret;
}

ASN1_STRING *bn_to_asn1_string(const BIGNUM *bn, ASN1_STRING *ai, int atype)
{
    ASN1_STRING *ret = ai;
    if (ret == nullptr) {
        ret = ASN1_STRING_type_new(atype);
        if (ret == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
            return nullptr;
        }
    } else {
        ret->type = atype;
    }
    // Zero never gets the negative type, even if the big number carries a sign.
    if (BN_test_negative(bn) && !BN_test_zero(bn))
        ret->type |= V_ASN1_NEG;
    // Round bits up to octets: 9 bits need 2. Zero has no bits but still needs one octet.
    int len = (BN_bit_length(bn) + 7) / 8;
    if (len == 0)
        len = 1;
    // Null data reserves len octets, which are filled in below.
    if (!ASN1_STRING_set1_data(ret, nullptr, (size_t)len)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        // Only a string created here is freed; the caller keeps ai, though its type has already
        // been changed.
        if (ret != ai)
            ASN1_STRING_free(ret);
        return nullptr;
    }
    if (BN_test_zero(bn)) {
        ret->data[0] = 0;
        ret->length = 1;
    } else {
        ret->length = BN_to_bytes_be(bn, ret->data);
    }
    return ret;
}

}  // namespace

extern "C" {

ASN1_INTEGER *tsrn_c2i_ASN1_INTEGER(ASN1_INTEGER **a, const unsigned char **pp, long len)
{
    if (len < 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return nullptr;
    }
    int neg = 0;
    // The first pass validates the content and finds the magnitude's length, which is why the
    // second pass needs no check of its result.
    size_t r = c2i_ibuf(nullptr, nullptr, *pp, (size_t)len);
    if (r == 0)
        return nullptr;
    ASN1_INTEGER *ret = (a == nullptr || *a == nullptr) ? nullptr : *a;
    if (ret == nullptr) {
        ret = ASN1_STRING_type_new(V_ASN1_INTEGER);
        if (ret == nullptr)
            return nullptr;
    }
    if (!ASN1_STRING_set1_data(ret, nullptr, r)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        if (a == nullptr || *a != ret)
            ASN1_STRING_free(ret);
        return nullptr;
    }
    c2i_ibuf(ret->data, &neg, *pp, (size_t)len);
    // Set or clear the sign explicitly, because a reused object may still carry the sign of its
    // former value. *pp moves only after this, so a failed call leaves it where it was.
    if (neg)
        ret->type |= V_ASN1_NEG;
    else
        ret->type &= ~V_ASN1_NEG;
    *pp += len;
    if (a != nullptr)
        *a = ret;
    return ret;
}

int tsrn_i2c_ASN1_INTEGER(const ASN1_INTEGER *a, unsigned char **pp)
{
    size_t r = i2c_ibuf(a->data, a->length < 0 ? 0 : (size_t)a->length,
                        a->type & V_ASN1_NEG, pp);
    // The length must fit the int result; 0 reports failure, as a valid encoding has at least one
    // octet.
    if (r > (size_t)INT32_MAX - 1)
        return 0;
    return (int)r;
}

// Decodes into plain variables, with the magnitude in ret and the sign in neg, without an
// ASN1_INTEGER.
int tsrn_c2i_uint64_int(uint64_t *ret, int *neg, const unsigned char **pp, long len)
{
    if (len < 0)
        return 0;
    size_t buflen = c2i_ibuf(nullptr, nullptr, *pp, (size_t)len);
    if (buflen == 0)
        return 0;
    // Check before the second pass writes to the eight-octet buffer. The limit applies after
    // padding is stripped, so nine content octets starting 00 80 still fit.
    if (buflen > 8) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return 0;
    }
    unsigned char buf[8];
    (void)c2i_ibuf(buf, neg, *pp, (size_t)len);
    return asn1_get_uint64(ret, buf, buflen);
}

int tsrn_i2c_uint64_int(unsigned char *p, uint64_t r, int neg)
{
    unsigned char buf[8];
    size_t off = asn1_put_uint64(buf, r);
    // p is a local copy, so the caller's pointer does not advance. A null p gives the length
    // alone.
    return (int)i2c_ibuf(buf + off, 8 - off, neg, p != nullptr ? &p : nullptr);
}

int ASN1_INTEGER_get_int64(int64_t *pr, const ASN1_INTEGER *a)
{
    return asn1_string_get_int64(pr, a, V_ASN1_INTEGER);
}

int ASN1_INTEGER_set_int64(ASN1_INTEGER *a, int64_t r)
{
    return asn1_string_set_int64(a, r, V_ASN1_INTEGER);
}

int ASN1_INTEGER_get_uint64(uint64_t *pr, const ASN1_INTEGER *a)
{
    return asn1_string_get_uint64(pr, a);
}

int ASN1_INTEGER_set_uint64(ASN1_INTEGER *a, uint64_t r)
{
    return asn1_string_set_magnitude(a, r, 0, V_ASN1_INTEGER);
}

int ASN1_ENUMERATED_get_int64(int64_t *pr, const ASN1_ENUMERATED *a)
{
    return asn1_string_get_int64(pr, a, V_ASN1_ENUMERATED);
}

int ASN1_ENUMERATED_set_int64(ASN1_ENUMERATED *a, int64_t r)
{
    return asn1_string_set_int64(a, r, V_ASN1_ENUMERATED);
}

long ASN1_INTEGER_get(const ASN1_INTEGER *a)
{
    if (a == nullptr)
        return 0;
    int64_t r;
    // The range is fixed at 32 bits whatever the size of long. Failure returns -1, the same as a
    // stored -1, and null returns 0, the same as a stored zero; callers who must tell them apart
    // need ASN1_INTEGER_get_int64.
    if (!ASN1_INTEGER_get_int64(&r, a) || r < INT32_MIN || r > INT32_MAX)
        return -1;
    return (long)r;
}

int ASN1_INTEGER_set(ASN1_INTEGER *a, long v)
{
    return asn1_string_set_int64(a, v, V_ASN1_INTEGER);
}

long ASN1_ENUMERATED_get(const ASN1_ENUMERATED *a)
{
    if (a == nullptr)
        return 0;
    // These cases return -1 without raising an error. Four octets can still be out of range, as
    // 0x80000000 is when positive, so the check below is also needed.
    if ((a->type & ~V_ASN1_NEG) != V_ASN1_ENUMERATED || a->length > 4)
        return -1;
    int64_t r;
    if (!ASN1_ENUMERATED_get_int64(&r, a) || r < INT32_MIN || r > INT32_MAX)
        return -1;
    return (long)r;
}

int ASN1_ENUMERATED_set(ASN1_ENUMERATED *a, long v)
{
    return asn1_string_set_int64(a, v, V_ASN1_ENUMERATED);
}

int ASN1_INTEGER_cmp(const ASN1_INTEGER *x, const ASN1_INTEGER *y)
{
    int neg = x->type & V_ASN1_NEG;
    // Different signs settle the order without looking at the data.
    if (neg != (y->type & V_ASN1_NEG))
        return neg ? -1 : 1;
    int ret = ASN1_STRING_cmp(x, y);
    // For two negatives the larger magnitude is the smaller number, so the result is turned round:
    // -5 against -3 gives the opposite of 5 against 3.
    return neg ? -ret : ret;
}

ASN1_INTEGER *ASN1_INTEGER_dup(const ASN1_INTEGER *x)
{
    return ASN1_STRING_dup(x);
}

BIGNUM *ASN1_INTEGER_to_BN(const ASN1_INTEGER *ai, BIGNUM *bn)
{
    return asn1_string_to_bn(ai, bn, V_ASN1_INTEGER);
}

BIGNUM *ASN1_ENUMERATED_to_BN(const ASN1_ENUMERATED *ai, BIGNUM *bn)
{
    return asn1_string_to_bn(ai, bn, V_ASN1_ENUMERATED);
}

ASN1_INTEGER *BN_to_ASN1_INTEGER(const BIGNUM *bn, ASN1_INTEGER *ai)
{
    return bn_to_asn1_string(bn, ai, V_ASN1_INTEGER);
}

ASN1_ENUMERATED *BN_to_ASN1_ENUMERATED(const BIGNUM *bn, ASN1_ENUMERATED *ai)
{
    return bn_to_asn1_string(bn, ai, V_ASN1_ENUMERATED);
}

int ASN1_OCTET_STRING_cmp(const ASN1_OCTET_STRING *a, const ASN1_OCTET_STRING *b)
{
    return ASN1_STRING_cmp(a, b);
}

int ASN1_OCTET_STRING_set(ASN1_OCTET_STRING *str, const unsigned char *data, int len)
{
    if (len < -1) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return 0;
    }
    // A length of -1 means that data is a C string, and no length is passed on; other negative
    // values were refused above.
    if (len == -1)
        return ASN1_STRING_set1_string(str, reinterpret_cast<const char *>(data));
    return ASN1_STRING_set1_data(str, data, (size_t)len);
}

ASN1_OCTET_STRING *ASN1_OCTET_STRING_dup(const ASN1_OCTET_STRING *a)
{
    return ASN1_STRING_dup(a);
}

}  // extern "C"
