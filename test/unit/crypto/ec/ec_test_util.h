// Shared pieces of the curve tests: groups built from the published domain
// parameters of ec_curves.h, number and point helpers, and a plain
// double-and-add multiplication as the reference.
#ifndef TESSARN_TEST_CRYPTO_EC_EC_TEST_UTIL_H
#define TESSARN_TEST_CRYPTO_EC_EC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/ec.h"
#include "ec_curves.h"
#include "internal/obj_nids.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"

namespace ec_test {

using namespace ec_curves;

using Bytes = std::vector<unsigned char>;

// These deleters tie each library object to a unique_ptr, so it is released when a test returns
// early from a failed ASSERT. A null pointer is never passed to them.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_release(c); }
};
struct GroupFree {
    void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

inline Bn hex(const std::string &h)
{
    BIGNUM *b = nullptr;
    // An empty string holds no digits to parse, so it is answered with a new number instead.
    if (h.empty())
        return Bn(BN_create());
    // The parser only sees the digits after the minus sign, and the sign is set afterwards: "-1"
    // is read as 1 and then made negative.
    const bool neg = h[0] == '-';
    EXPECT_GT(BN_hex2bn(&b, neg ? h.c_str() + 1 : h.c_str()), 0) << h;
    if (neg)
        BN_set_sign(b, 1);
    return Bn(b);
}

// The argument is unsigned, so negative numbers have to be made with hex().
inline Bn word(BN_ULONG w)
{
    Bn b(BN_create());
    BN_assign_word(b.get(), w);
    return b;
}

inline std::string to_hex(const BIGNUM *b)
{
    char *s = BN_to_hex_text(b);
    // The text is copied before the library's buffer is freed; a null result becomes an empty
    // string.
    std::string r = s != nullptr ? s : "";
    CRYPTO_free(s, __FILE__, __LINE__);
    return r;
}

inline Bytes unhex(const std::string &s)
{
    // Two digits make one octet, so "2a86" gives the octets 2a and 86. The input is expected to
    // have an even number of digits.
    Bytes b(s.size() / 2);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)std::stoi(s.substr(2 * i, 2), nullptr, 16);
    return b;
}

inline const std::vector<const CurveParams *> &prime_curves()
{
    static const std::vector<const CurveParams *> v = {&kP224, &kP256,      &kP384,
                                                       &kP521, &kSecp256k1, &kBrainpoolP256r1};
    return v;
}

inline const std::vector<const CurveParams *> &all_curves()
{
    // The list is built on the first call and lives until the program ends, so the returned
    // reference stays valid. The prime curves come first, then the two binary ones.
    static const std::vector<const CurveParams *> v = {
        &kP224, &kP256, &kP384, &kP521, &kSecp256k1, &kBrainpoolP256r1, &kSect283k1, &kSect571r1};
    return v;
}

inline Group make_group(const CurveParams &c, bool cofactor_given = true,
                        const EC_METHOD *meth = nullptr)
{
    Group g(new_group(c, cofactor_given, meth));
    // This check does not stop the test; the caller still gets the null group, with the curve
    // named in the message.
    EXPECT_NE(g, nullptr) << c.name;
    return g;
}

inline Point new_point(const EC_GROUP *g)
{
    return Point(EC_POINT_new(g));
}

// Affine coordinates as "x,y" in hex, or "inf".
inline std::string affine(const EC_GROUP *g, const EC_POINT *p)
{
    // Infinity has no affine coordinates and must be recognised before they are requested.
    if (EC_POINT_is_at_infinity(g, p))
        return "inf";
    Bn x(BN_create()), y(BN_create());
    if (!EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr))
        return "error";
    return to_hex(x.get()) + "," + to_hex(y.get());
}

// k*P by plain double-and-add over the bits of |k| mod the group order
// (negated for a negative k), through the public add and double only.
inline Point naive_mul(const EC_GROUP *g, const BIGNUM *k, const EC_POINT *p)
{
    Ctx ctx(BN_CTX_create());
    Bn e(BN_create());
    // The residue is never negative, so a negative k needs no separate step: for k = -1, e is n -
    // 1 and the result is -P.
    BN_nnmod(e.get(), k, EC_GROUP_get0_order(g), ctx.get());
    Point r = new_point(g);
    EC_POINT_set_to_infinity(g, r.get());
    // Bits are taken from the highest down. For e = 0 the bit length is 0, the loop does not run
    // and r stays at infinity.
    for (int i = BN_bit_length(e.get()) - 1; i >= 0; i--) {
        EC_POINT_dbl(g, r.get(), r.get(), ctx.get());
        if (BN_test_bit(e.get(), i))
            EC_POINT_add(g, r.get(), r.get(), p, ctx.get());
    }
    return r;
}

inline Bytes encode(const EC_GROUP *g, const EC_POINT *p, int form = EC_FORM_UNCOMPRESSED)
{
    // The first call has no buffer and only reports the length, which sizes the vector for the
    // second call.
    Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
    EXPECT_EQ(EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr), out.size());
    return out;
}

}  // namespace ec_test

#endif
