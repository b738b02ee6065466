// The key's public point is held affine from the moment it is computed or
// set, and its octets (kept beside the point) follow every change of the
// key: a new public point (affine or projective), the public point computed
// again from a new private value, key generation again, decoding into the
// key, a new point form or group, and a point changed without the key's
// setters. Expected points come from RFC 6979 A.2.5, FIPS 186-4's P-256
// generator, and Nettle.
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include <memory>
#include <string>

#include "../ec_nettle_util.h"
#include "../ec_test_util.h"
#include "crypto/ec.h"
#include "tessarn/objects.h"

namespace {

using namespace ec_test;

struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

// RFC 6979 A.2.5: the P-256 key pair.
const char kPriv[] = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
const char kPubX[] = "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6";
const char kPubY[] = "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
// FIPS 186-4 D.1.2.3: the P-256 generator.
const char kGx[] = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
const char kGy[] = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

std::string uncompressed(const std::string &x, const std::string &y)
{
    return "04" + x + y;
}

std::string hex_of(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The key's public octets through i2o_ECPublicKey.
std::string octets(const EC_KEY *k)
{
    unsigned char *out = nullptr;
    const int n = i2o_ECPublicKey(k, &out);
    std::string s = n > 0 ? hex_of(out, size_t(n)) : "";
    TSRN_free(out);
    return s;
}

// priv * G by Nettle on the curve, uncompressed (coordinates of width
// hex digits).
std::string nettle_public(const BIGNUM *priv, const ecc_curve *curve = nettle_get_secp_256r1(),
                          size_t width = 64)
{
    mpz_t d, x, y;
    mpz_init(d);
    mpz_init(x);
    mpz_init(y);
    mpz_set_str(d, to_hex(priv).c_str(), 16);
    ecc_scalar s;
    ecc_point p;
    ecc_scalar_init(&s, curve);
    ecc_point_init(&p, curve);
    EXPECT_EQ(ecc_scalar_set(&s, d), 1);
    ecc_point_mul_g(&p, &s);
    ecc_point_get(&p, x, y);
    std::string hx = mpz_hex(x), hy = mpz_hex(y);
    hx.insert(0, width - hx.size(), '0');
    hy.insert(0, width - hy.size(), '0');
    ecc_point_clear(&p);
    ecc_scalar_clear(&s);
    mpz_clear(d);
    mpz_clear(x);
    mpz_clear(y);
    return uncompressed(hx, hy);
}

// The key's public octets in form through EC_KEY_key2buf.
std::string octets_in(const EC_KEY *k, int form)
{
    unsigned char *out = nullptr;
    const size_t n = EC_KEY_key2buf(k, form, &out, nullptr);
    std::string s = n > 0 ? hex_of(out, n) : "";
    TSRN_free(out);
    return s;
}

bool set_octets(EC_KEY *k, const std::string &hex_octets)
{
    const Bytes b = unhex(hex_octets);
    return EC_KEY_oct2key(k, b.data(), b.size(), nullptr) == 1;
}

// k * P with Z != 1 (a sum of two points is left projective).
Point projective_multiple(const EC_GROUP *g, const BIGNUM *k)
{
    Ctx ctx(BN_CTX_create());
    Point r = new_point(g);
    Point twice = new_point(g);
    // k*G = (k-1)*G + G, the sum left as the addition made it.
    Bn km1(BN_create());
    EXPECT_NE(BN_assign(km1.get(), k), nullptr);
    EXPECT_EQ(BN_decrease_by_word(km1.get(), 1), 1);
    EXPECT_EQ(EC_POINT_mul(g, twice.get(), km1.get(), nullptr, nullptr, ctx.get()), 1);
    EXPECT_EQ(EC_POINT_add(g, r.get(), twice.get(), EC_GROUP_get0_generator(g), ctx.get()), 1);
    return r;
}

Key p256_key()
{
    Key k(EC_KEY_new_by_curve_name(NID_prime256v1));
    EXPECT_NE(k, nullptr);
    return k;
}

TEST(EcPublicAffine, PublicPointFollowsEveryChangeOfTheKey)
{
    Key k = p256_key();
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    Bn d = hex(kPriv);
    Bn one = word(1);

    // A projective point set on the key: stored affine, the caller's own
    // point untouched, the octets those of the point.
    Point q = projective_multiple(g, d.get());
    ASSERT_FALSE(q->Z_is_one) << "the fixture needs a projective point";
    ASSERT_EQ(EC_KEY_set_public_key(k.get(), q.get()), 1);
    EXPECT_TRUE(EC_KEY_get0_public_key(k.get())->Z_is_one);
    EXPECT_FALSE(q->Z_is_one);
    EXPECT_EQ(octets(k.get()), uncompressed(kPubX, kPubY));

    // Another point set over it: the new point's octets, not the old ones.
    Point gen = new_point(g);
    Ctx ctx(BN_CTX_create());
    ASSERT_EQ(EC_POINT_mul(g, gen.get(), one.get(), nullptr, nullptr, ctx.get()), 1);
    ASSERT_EQ(EC_KEY_set_public_key(k.get(), gen.get()), 1);
    EXPECT_EQ(octets(k.get()), uncompressed(kGx, kGy));

    // The public point computed again from the private value.
    ASSERT_EQ(EC_KEY_set_private_key(k.get(), d.get()), 1);
    ASSERT_NE(g->meth->keygenpub, nullptr);
    ASSERT_EQ(g->meth->keygenpub(k.get()), 1);
    EXPECT_TRUE(EC_KEY_get0_public_key(k.get())->Z_is_one);
    EXPECT_EQ(octets(k.get()), uncompressed(kPubX, kPubY));

    // The compressed form of the same affine point.
    EC_KEY_set_conv_form(k.get(), EC_FORM_COMPRESSED);
    EXPECT_EQ(octets(k.get()), "03" + std::string(kPubX));  // y is odd
}

TEST(EcPublicAffine, KeptOctetsFollowDecodingFormsAndGroups)
{
    Key k = p256_key();
    const std::string pub = uncompressed(kPubX, kPubY), gen = uncompressed(kGx, kGy);

    // Decoded from uncompressed octets, then from compressed ones (y of the
    // generator is odd), which also sets the key's form.
    ASSERT_TRUE(set_octets(k.get(), pub));
    EXPECT_EQ(octets(k.get()), pub);
    EXPECT_EQ(octets_in(k.get(), EC_FORM_UNCOMPRESSED), pub);
    EXPECT_EQ(octets_in(k.get(), EC_FORM_COMPRESSED), "03" + std::string(kPubX));
    ASSERT_TRUE(set_octets(k.get(), "03" + std::string(kGx)));
    EXPECT_EQ(octets(k.get()), "03" + std::string(kGx));
    EXPECT_EQ(octets_in(k.get(), EC_FORM_UNCOMPRESSED), gen);

    // Each form the key is given in turn.
    const struct {
        int form;
        std::string want;
    } forms[] = {
        {EC_FORM_UNCOMPRESSED, gen},
        {EC_FORM_HYBRID, "07" + std::string(kGx) + kGy},
        {EC_FORM_COMPRESSED, "03" + std::string(kGx)},
        {EC_FORM_UNCOMPRESSED, gen},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.form);
        EC_KEY_set_conv_form(k.get(), f.form);
        EXPECT_EQ(octets(k.get()), f.want);
    }

    // A point off the curve is refused and leaves the key's point, and its
    // octets, as they were.
    ASSERT_FALSE(set_octets(k.get(), "04" + std::string(kPubX) + kGy));
    EXPECT_EQ(octets(k.get()), gen);

    // An ECPrivateKey decoded into the key brings its own point.
    Key other = p256_key();
    Bn d = hex(kPriv);
    ASSERT_EQ(EC_KEY_set_private_key(other.get(), d.get()), 1);
    ASSERT_TRUE(set_octets(other.get(), pub));
    unsigned char *der = nullptr;
    const int derlen = i2d_ECPrivateKey(other.get(), &der);
    ASSERT_GT(derlen, 0);
    ASSERT_TRUE(set_octets(k.get(), gen));
    EC_KEY *into = k.get();
    const unsigned char *q = der;
    EXPECT_EQ(d2i_ECPrivateKey(&into, &q, derlen), k.get());
    TSRN_free(der);
    EXPECT_EQ(octets(k.get()), pub);

    // The point changed in place, without the key's setters: the octets of
    // the point as it is now, never the ones kept for the old point.
    auto *in_place = const_cast<EC_POINT *>(EC_KEY_get0_public_key(k.get()));
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    ASSERT_EQ(EC_POINT_copy(in_place, EC_GROUP_get0_generator(g)), 1);
    EXPECT_EQ(octets(k.get()), gen);
    ASSERT_EQ(EC_POINT_set_to_infinity(g, in_place), 1);
    EXPECT_EQ(octets(k.get()), "00");

    // Another group with its own point: P-384's generator, from Nettle.
    Key p384(EC_KEY_new_by_curve_name(NID_secp384r1));
    ASSERT_NE(p384, nullptr);
    ASSERT_EQ(EC_KEY_set_group(k.get(), EC_KEY_get0_group(p384.get())), 1);
    const EC_GROUP *g384 = EC_KEY_get0_group(k.get());
    ASSERT_EQ(EC_KEY_set_public_key(k.get(), EC_GROUP_get0_generator(g384)), 1);
    Bn one = word(1);
    EXPECT_EQ(octets(k.get()), nettle_public(one.get(), nettle_get_secp_384r1(), 96));
}

TEST(EcPublicAffine, GenerationAgainGivesTheNewPoint)
{
    Key k = p256_key();
    std::string previous;
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(EC_KEY_generate_key(k.get()), 1);
        EXPECT_TRUE(EC_KEY_get0_public_key(k.get())->Z_is_one);
        const std::string now = octets(k.get());
        EXPECT_EQ(now, nettle_public(EC_KEY_get0_private_key(k.get())));
        EXPECT_NE(now, previous);
        previous = now;
    }
}

TEST(EcPublicAffine, DuplicatesKeepTheAffinePoint)
{
    Key k = p256_key();
    ASSERT_EQ(EC_KEY_generate_key(k.get()), 1);
    Key copy(EC_KEY_dup(k.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(EC_KEY_get0_public_key(copy.get())->Z_is_one);
    EXPECT_EQ(octets(copy.get()), octets(k.get()));
}

}  // namespace
