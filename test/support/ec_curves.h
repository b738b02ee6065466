// Published domain parameters of a few curves, for tests, fuzz targets and
// benchmarks that need groups before the built-in curve table exists:
// SP 800-186 for the NIST prime curves, SEC 2 for secp256k1 and the binary
// curves, RFC 5639 for brainpoolP256r1. Plain data, no test framework.
#ifndef TESSARN_TEST_SUPPORT_EC_CURVES_H
#define TESSARN_TEST_SUPPORT_EC_CURVES_H

#include "internal/obj_nids.h"
#include "tessarn/bn.h"
#include "tessarn/ec.h"

namespace ec_curves {

// One curve as text, so a constant needs no big-number allocation. new_group parses the strings
// with BN_hex2bn, so they are hexadecimal without a 0x prefix, and none of the seven may be null.
struct CurveParams {
    const char *name;
    int nid;
    // Selects the default method in new_group and tells how p is to be read: a prime modulus when
    // false, a reduction polynomial when true.
    bool binary;
    // The order matters to the positional initialisers below. x and y are the generator's affine
    // coordinates, and order is the order of that generator, not of the whole curve; the whole
    // curve has order times cofactor points.
    const char *p, *a, *b, *x, *y, *order, *cofactor;
};

// clang-format off
inline const CurveParams kP224 = {"P-224", NID_secp224r1, false,
    "ffffffffffffffffffffffffffffffff000000000000000000000001",
    "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe",
    "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
    "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
    "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
    "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d", "1"};
// Here a equals p - 3: p ends in ff and a in fc, with the other digits equal. The same holds for
// the other NIST prime curves in this list.
inline const CurveParams kP256 = {"P-256", NID_prime256v1, false,
    "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
    "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
    "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", "1"};
inline const CurveParams kP384 = {"P-384", NID_secp384r1, false,
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
    "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
    "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
    "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973", "1"};
// The field has 521 bits, which is not a whole number of bytes. The values are padded to 66 bytes
// (132 digits), hence the leading 01 of p and the leading 00 of b and x.
inline const CurveParams kP521 = {"P-521", NID_secp521r1, false,
    "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc",
    "0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
    "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
    "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650",
    "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409", "1"};
// With a = 0 and b = 7 the equation is y^2 = x^3 + 7, so this entry exercises a zero coefficient.
inline const CurveParams kSecp256k1 = {"secp256k1", NID_secp256k1, false,
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f", "0", "7",
    "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "1"};
// Here a is neither 0 nor p - 3, so this entry exercises arithmetic for a general a.
inline const CurveParams kBrainpoolP256r1 = {"brainpoolP256r1", NID_brainpoolP256r1, false,
    "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377",
    "7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9",
    "26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6",
    "8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262",
    "547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997",
    "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7", "1"};
// Binary fields: the field value is the reduction polynomial as a bit string.
inline const CurveParams kSect283k1 = {"sect283k1", NID_sect283k1, true,
    "0800000000000000000000000000000000000000000000000000000000000000000010a1", "0", "1",
    "0503213f78ca44883f1a3b8162f188e553cd265f23c1567a16876913b0c2ac2458492836",
    "01ccda380f1c9e318d90f95d07e5426fe87e45c0e8184698e45962364e34116177dd2259",
    "01ffffffffffffffffffffffffffffffffffe9ae2ed07577265dff7f94451e061e163c61", "4"};
// The polynomial has 72 bytes and starts with 08, so its top bit is 71 * 8 + 3 = 571. The tail 425
// sets bits 10, 5, 2 and 0, giving x^571 + x^10 + x^5 + x^2 + 1.
inline const CurveParams kSect571r1 = {"sect571r1", NID_sect571r1, true,
    "080000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000425",
    "1",
    "02f40e7e2221f295de297117b7f3d62f5c6a97ffcb8ceff1cd6ba8ce4a9a18ad84ffabbd8efa59332be7ad6756a66e294afd185a78ff12aa520e4de739baca0c7ffeff7f2955727a",
    "0303001d34b856296c16c0d40d3cd7750a93d1d2955fa80aa5f40fc8db7b2abdbde53950f4c0d293cdd711a35b67fb1499ae60038614f1394abfa3b4c850d927e1e7769c8eec2d19",
    "037bf27342da639b6dccfffeb73d69d78c6c27a6009cbbca1980f8533921e8a684423e43bab08a576291af8f461bb2a8b3531d2f0485c19b16e2f1516e23dd3c1a4827af1b8ac15b",
    "03ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe661ce18ff55987308059b186823851ec7dd9ca1161de93d5174d66e8382e9bb2fe84e47", "2"};
// clang-format on

// The group of the parameters on the Montgomery method (prime fields) or
// the binary-field method, or on the given method; without cofactor_given
// the cofactor is computed. NULL when any step fails.
inline EC_GROUP *new_group(const CurveParams &c, bool cofactor_given = true,
                           const EC_METHOD *meth = nullptr)
{
    // A method passed by the caller is used as it is, without comparing it with c.binary, so the
    // caller must pick one for the right kind of field.
    if (meth == nullptr)
        meth = c.binary ? tsrn_ec_GF2m_simple_method_table() : tsrn_ec_GFp_mont_method_table();
    EC_GROUP *g = tsrn_ec_group_new_ex(nullptr, nullptr, meth);
    // The slots start null so that BN_hex2bn allocates each number, and so that the cleanup can
    // walk the whole array even when parsing stopped early.
    BIGNUM *v[7] = {};
    // The indexes into v used below follow this order: 0 to 2 are the curve, 3 and 4 the
    // generator, 5 its order and 6 the cofactor.
    const char *hex[7] = {c.p, c.a, c.b, c.x, c.y, c.order, c.cofactor};
    bool ok = g != nullptr;
    // BN_hex2bn returns the number of digits it read and 0 on failure, so the string "0" counts as
    // a success with 1. The loop ends at the first failure.
    for (int i = 0; i < 7 && ok; i++)
        ok = BN_hex2bn(&v[i], hex[i]) > 0;
    EC_POINT *gen = ok ? EC_POINT_new(g) : nullptr;
    // The order is needed: the point's coordinates only have meaning once the group has its curve,
    // and the generator needs the finished point. A null gen, left by any earlier failure, stops
    // the chain before the first call.
    ok = gen != nullptr && EC_GROUP_set_curve(g, v[0], v[1], v[2], nullptr) &&
         EC_POINT_set_affine_coordinates(g, gen, v[3], v[4], nullptr) &&
         EC_GROUP_set_generator(g, gen, v[5], cofactor_given ? v[6] : nullptr);
    // Labels the group with its identifier, so that code looking at the group can tell which named
    // curve it is.
    if (ok)
        EC_GROUP_set_curve_name(g, c.nid);
    // Runs on success and on failure alike. The point and the numbers are temporaries of this
    // function, and the caller receives only the group.
    EC_POINT_free(gen);
    for (BIGNUM *b : v)
        BN_release(b);
    // A half-built group is freed here and never reaches the caller. On success the caller owns
    // the result and must release it with EC_GROUP_free.
    if (!ok) {
        EC_GROUP_free(g);
        return nullptr;
    }
    return g;
}

}  // namespace ec_curves

#endif
