// EC keys and ECDH: generation with the pairwise test, the key checks and
// their refusals, the octet forms, duplication by selection, the shared
// secret's form and peer validation, the KDF hook, and the shared secret
// against Nettle and Botan 2 on random keys.
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/sha2.h>

#include <cstring>

#include "ec_nettle_util.h"
#include "ec_test_util.h"
#include "err_queue.h"
#include "tessarn/evp.h"

namespace {

using namespace ec_test;
using tsrn_test::has_error;

// Deleter for the Key alias below. A key goes back through EC_KEY_free even when a failed ASSERT
// leaves the test early.
struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

// Hands back an owned key with both halves filled in on the curve nid names. The checks are
// EXPECTs because a function that returns a value cannot use ASSERT, so a failure is recorded and
// the caller still runs on with whatever k holds.
Key generated(int nid)
{
    Key k(EC_KEY_new_by_curve_name(nid));
    EXPECT_NE(k, nullptr);
    EXPECT_EQ(ec_generate_key(k.get(), 1), 1) << nid;
    return k;
}

// Raw ECDH secret of k and peer, with no KDF. The 200 bytes exceed the widest secret expected
// here, 72 bytes, so the result is cut down to the count returned. A refusal returns 0 and comes
// out as an empty vector, which callers test for.
Bytes shared(const EC_KEY *k, const EC_POINT *peer)
{
    Bytes out(200);
    const int n = ECDH_compute_key(out.data(), out.size(), peer, k, nullptr);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// A point of sect163k1 outside the subgroup of the generator (cofactor 2).
Point outside_subgroup(const EC_GROUP *g)
{
    Ctx ctx(BN_CTX_create());
    Point p = new_point(g);
    Bn x(BN_create());
    // Tries x = 2, 3, 4 and so on until a point P has order * P different from infinity. On a
    // curve of cofactor 1 that never happens, so pass only groups with a larger cofactor. Starting
    // above 0 also skips the point of order two, which sits at x = 0 on a binary curve and would
    // double to infinity.
    for (BN_ULONG k = 2;; k++) {
        BN_assign_word(x.get(), k);
        if (!EC_POINT_set_compressed_coordinates(g, p.get(), x.get(), 0, ctx.get())) {
            // Many x values have no point on the curve. The error each miss leaves is dropped, so
            // it cannot show up in a later check of the queue.
            ERR_clear_error();
            continue;
        }
        Point q = new_point(g);
        EC_POINT_mul(g, q.get(), nullptr, p.get(), EC_GROUP_get0_order(g), ctx.get());
        if (!EC_POINT_is_at_infinity(g, q.get()))
            return p;
    }
}

TEST(EcKey, GenerationGivesKeysThatPassEveryCheck)
{
    // Prime and binary curves with cofactors 1, 2 and 4.
    for (int nid : {415, 714, 716, 927, 705, 721, 729, 1172}) {
        SCOPED_TRACE(nid);
        Key k = generated(nid);
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
        // The private value must lie in 1 to order - 1; zero and the order itself are the two
        // values ChecksRefuseBrokenKeys feeds in as bad.
        const BIGNUM *priv = EC_KEY_get0_private_key(k.get());
        EXPECT_FALSE(BN_test_zero(priv));
        EXPECT_LT(BN_compare(priv, EC_GROUP_get0_order(EC_KEY_get0_group(k.get()))), 0);
        // Generating again on a key that already holds a pair must replace both halves together,
        // or the pair check that follows would fail.
        EXPECT_EQ(EC_KEY_generate_key(k.get()), 1);
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
    }
}

TEST(EcKey, GenerationFailsCleanlyOnATinyOrder)
{
    // A group whose order is 1: nothing to draw from.
    Group g = make_group(kP256);
    // With order 1 the range 1 to order - 1 is empty. The curve and its generator stay as they
    // were; only the order is swapped, so the refusal can come from nothing else.
    Bn one = word(1);
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), EC_GROUP_get0_generator(g.get()), one.get(),
                                       nullptr));
    Key k(EC_KEY_new());
    ASSERT_TRUE(EC_KEY_set_group(k.get(), g.get()));
    ERR_clear_error();
    EXPECT_EQ(EC_KEY_generate_key(k.get()), 0);
    EXPECT_TRUE(has_error(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER));
    // A failed generation on a fresh key must leave neither half behind, so that no caller can
    // pick up an unpaired value.
    EXPECT_EQ(EC_KEY_get0_private_key(k.get()), nullptr);
    EXPECT_EQ(EC_KEY_get0_public_key(k.get()), nullptr);
}

TEST(EcKey, ChecksRefuseBrokenKeys)
{
    Ctx ctx(BN_CTX_create());
    // The table below borrows pointers from this key and from the points and numbers after it, so
    // they all have to outlive the loop.
    Key good = generated(721);
    const EC_GROUP *g = EC_KEY_get0_group(good.get());
    Point inf = new_point(g);
    EC_POINT_set_to_infinity(g, inf.get());
    Point low = outside_subgroup(g);
    Bn order(BN_clone(EC_GROUP_get0_order(g)));
    Bn zero = word(0);

    // One broken key. The pointers are not owned, and a null priv leaves the private half unset,
    // so that the refusal must come from the checks on the public point.
    struct Case {
        const char *what;
        const EC_POINT *pub;
        const BIGNUM *priv;
        int reason;
    };
    // The zero and order rows keep a valid public point, so only the private range can fail. The
    // mismatch row has two valid halves that do not belong together: the generator is the public
    // point of private value 1, not of the random one.
    const Case cases[] = {
        {"public at infinity", inf.get(), nullptr, EC_R_POINT_AT_INFINITY},
        {"public outside the subgroup", low.get(), nullptr, EC_R_WRONG_ORDER},
        {"private zero", EC_KEY_get0_public_key(good.get()), zero.get(),
         EC_R_INVALID_PRIVATE_KEY},
        {"private = order", EC_KEY_get0_public_key(good.get()), order.get(),
         EC_R_INVALID_PRIVATE_KEY},
        {"pair mismatch", EC_GROUP_get0_generator(g), EC_KEY_get0_private_key(good.get()),
         EC_R_INVALID_PRIVATE_KEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Key k(EC_KEY_new_by_curve_name(721));
        // The setters accept these bad values, which is why they sit under ASSERT; the refusal is
        // expected from EC_KEY_check_key alone.
        ASSERT_TRUE(EC_KEY_set_public_key(k.get(), c.pub));
        if (c.priv != nullptr) {
            ASSERT_TRUE(EC_KEY_set_private_key(k.get(), c.priv));
        }
        // Starts from an empty queue, so the reason found afterwards belongs to this case and not
        // to the one before.
        ERR_clear_error();
        EXPECT_EQ(EC_KEY_check_key(k.get()), 0);
        EXPECT_TRUE(has_error(ERR_LIB_EC, c.reason));
    }
    // A public point alone passes when it passes the public checks.
    Key pub_only(EC_KEY_new_by_curve_name(721));
    ASSERT_TRUE(EC_KEY_set_public_key(pub_only.get(), EC_KEY_get0_public_key(good.get())));
    EXPECT_EQ(EC_KEY_check_key(pub_only.get()), 1);
    EXPECT_EQ(EC_KEY_check_key(nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER));
}

TEST(EcKey, OctetForms)
{
    Key k(EC_KEY_new_by_curve_name(415));
    Bn small = word(0x1234);
    ASSERT_TRUE(EC_KEY_set_private_key(k.get(), small.get()));
    // A null buffer asks for the length. The answer is the fixed width of 32 bytes, although
    // 0x1234 would fit in two.
    EXPECT_EQ(EC_KEY_priv2oct(k.get(), nullptr, 0), 32u);
    unsigned char buf[32];
    ERR_clear_error();
    // One byte too few gives 0 and leaves the error queue empty, so a caller has only the return
    // value to go by.
    EXPECT_EQ(EC_KEY_priv2oct(k.get(), buf, 31), 0u);
    EXPECT_EQ(ERR_peek_error(), 0u);
    ASSERT_EQ(EC_KEY_priv2oct(k.get(), buf, 32), 32u);
    // The value is padded on the left to the full width: 30 zero bytes, then 0x12 and 0x34.
    Bytes expect(32, 0);
    expect[30] = 0x12;
    expect[31] = 0x34;
    EXPECT_EQ(Bytes(buf, buf + 32), expect);
    // EC_KEY_priv2buf allocates the buffer and the caller owns it. It holds a private key, so it
    // is released with the call that takes the length and wipes it first.
    unsigned char *owned = nullptr;
    ASSERT_EQ(EC_KEY_priv2buf(k.get(), &owned), 32u);
    EXPECT_EQ(std::memcmp(owned, buf, 32), 0);
    TSRN_clear_free(owned, 32);

    Key back(EC_KEY_new_by_curve_name(415));
    ASSERT_EQ(EC_KEY_oct2priv(back.get(), buf, 32), 1);
    EXPECT_EQ(BN_compare(EC_KEY_get0_private_key(back.get()), small.get()), 0);

    // The public point in each form; decoding sets the group's form.
    Key g = generated(415);
    const std::pair<int, int> forms[] = {{EC_FORM_COMPRESSED, EC_FORM_COMPRESSED},
                                         {EC_FORM_HYBRID, EC_FORM_HYBRID},
                                         {EC_FORM_UNCOMPRESSED, EC_FORM_UNCOMPRESSED}};
    for (auto [form, expect_form] : forms) {
        unsigned char *enc = nullptr;
        // The encoding is allocated here and freed at the end of the pass. The requested form is
        // given per call, so g itself serves all three passes.
        const size_t len = EC_KEY_key2buf(g.get(), form, &enc, nullptr);
        ASSERT_GT(len, 0u);
        // A new key for each form, so the conversion form read back can only come from the octets
        // just decoded.
        Key pub(EC_KEY_new_by_curve_name(415));
        EXPECT_EQ(EC_KEY_oct2key(pub.get(), enc, len, nullptr), 1);
        EXPECT_EQ(EC_KEY_get_conv_form(pub.get()), expect_form);
        EXPECT_EQ(EC_POINT_cmp(EC_KEY_get0_group(g.get()), EC_KEY_get0_public_key(pub.get()),
                               EC_KEY_get0_public_key(g.get()), nullptr),
                  0);
        TSRN_free(enc);
    }
}

TEST(EcKey, SettersReferencesAndDuplication)
{
    Key k = generated(415);
    // A null private key returns 0 and yet takes effect: the old value is gone afterwards. A
    // return of 0 from this setter does not mean that nothing changed.
    EXPECT_EQ(EC_KEY_set_private_key(k.get(), nullptr), 0);
    EXPECT_EQ(EC_KEY_get0_private_key(k.get()), nullptr);

    Key withpriv = generated(415);
    // Two references now exist. The explicit free takes one and the smart pointer the other, so
    // the key must still be usable in between.
    ASSERT_EQ(EC_KEY_up_ref(withpriv.get()), 1);
    EC_KEY_free(withpriv.get());  // drops the second reference only
    EXPECT_EQ(EC_KEY_check_key(withpriv.get()), 1);

    // Public key alone needs the domain parameters with it.
    EXPECT_EQ(tsrn_ec_key_dup(withpriv.get(), EC_KEY_SELECT_PUBLIC), nullptr);
    // With the domain selected too, the copy gets its group and public point, but no private half
    // because that bit was not asked for.
    Key pub(tsrn_ec_key_dup(withpriv.get(), EC_KEY_SELECT_PUBLIC | EC_KEY_SELECT_DOMAIN));
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EC_KEY_get0_private_key(pub.get()), nullptr);
    EXPECT_NE(EC_KEY_get0_public_key(pub.get()), nullptr);
    Key all(EC_KEY_dup(withpriv.get()));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(BN_compare(EC_KEY_get0_private_key(all.get()),
                         EC_KEY_get0_private_key(withpriv.get())),
              0);
    EXPECT_EQ(EC_KEY_check_key(all.get()), 1);

    // The flag is not set by hand; giving the key this group is what turns it on.
    Key sm2(EC_KEY_new());
    Group g(EC_GROUP_new_by_curve_name(1172));
    ASSERT_TRUE(EC_KEY_set_group(sm2.get(), g.get()));
    EXPECT_TRUE(EC_KEY_get_flags(sm2.get()) & EC_KEY_FLAG_SM2_RANGE);

    ERR_clear_error();
    // With no input keying material the call fails, and it also clears the pair that all held and
    // that passed its check above. The private half becomes null, while the public point stays
    // allocated and is set to infinity. Later code must not expect the old key to survive a
    // failure.
    EXPECT_EQ(tsrn_ec_generate_key_dhkem(all.get(), nullptr, 0), 0);
    EXPECT_EQ(EC_KEY_get0_private_key(all.get()), nullptr);
    EXPECT_TRUE(EC_POINT_is_at_infinity(EC_KEY_get0_group(all.get()),
                                        EC_KEY_get0_public_key(all.get())));
    EXPECT_NE(ERR_get_error(), 0u);
}

TEST(EcKey, PublicKeyOctetFormRoundTrip)
{
    Key k = generated(715);
    EC_KEY_set_conv_form(k.get(), EC_FORM_COMPRESSED);
    // A null output asks only for the length. A compressed point is one form byte plus x, here 1 +
    // 48 = 49 bytes for a 384-bit field.
    const int len = i2o_ECPublicKey(k.get(), nullptr);
    EXPECT_EQ(len, 49);
    // Into a caller's buffer, which advances, and into one made here.
    Bytes buf(size_t(len) + 1, 0xee);
    // The call moves p past what it wrote, so buf.data() has to be kept for the start. The spare
    // 0xee byte at the end shows a write of even one byte too many.
    unsigned char *p = buf.data();
    EXPECT_EQ(i2o_ECPublicKey(k.get(), &p), len);
    EXPECT_EQ(p, buf.data() + len);
    EXPECT_EQ(buf[size_t(len)], 0xee);
    // When the pointer is null the function allocates. Here made is left at the start of the
    // buffer, not advanced, so it can be compared and freed directly.
    unsigned char *made = nullptr;
    ASSERT_EQ(i2o_ECPublicKey(k.get(), &made), len);
    EXPECT_EQ(std::memcmp(made, buf.data(), size_t(len)), 0);
    TSRN_free(made);

    // Held as a raw pointer because the decoder takes the address of one. It fills this key and
    // returns the same object, so there is still just one to free.
    EC_KEY *back = EC_KEY_new_by_curve_name(715);
    const unsigned char *in = buf.data();
    EXPECT_EQ(o2i_ECPublicKey(&back, &in, len), back);
    EXPECT_EQ(in, buf.data() + len);
    EXPECT_EQ(EC_POINT_cmp(EC_KEY_get0_group(k.get()), EC_KEY_get0_public_key(back),
                           EC_KEY_get0_public_key(k.get()), nullptr),
              0);
    // A refused encoding leaves the input where it was.
    buf[0] = 0x05;
    in = buf.data();
    // The leading byte 0x05 is no valid point form. The input pointer was reset first, since the
    // successful decode had moved it to the end.
    ERR_clear_error();
    EXPECT_EQ(o2i_ECPublicKey(&back, &in, len), nullptr);
    EXPECT_EQ(in, buf.data());
    EXPECT_NE(ERR_get_error(), 0u);
    // The refused decode did not free the key, so it is still released here, once.
    EC_KEY_free(back);
    // The octets do not name a curve, so decoding needs a key that already has a group. A null key
    // is refused, not created.
    EC_KEY *none = nullptr;
    EXPECT_EQ(o2i_ECPublicKey(&none, &in, len), nullptr);
    EXPECT_TRUE(has_error(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER));
}

TEST(EcKey, ParameterNamesAndKeySettings)
{
    // Names match without regard to case, a null name selects the default of 1, and an unknown
    // name gives -1.
    const std::pair<const char *, int> encodings[] = {
        {"explicit", 0}, {"NAMED_CURVE", 1}, {nullptr, 1}, {"named", -1}};
    for (auto [name, v] : encodings)
        EXPECT_EQ(tsrn_ec_encoding_from_name(name), v) << (name ? name : "NULL");
    // The same rules as for the encodings, with 4 as the value for a null name. The results are
    // the point form numbers: 2 compressed, 4 uncompressed, 6 hybrid.
    const std::pair<const char *, int> forms[] = {
        {"Uncompressed", 4}, {"compressed", 2}, {"HYBRID", 6}, {nullptr, 4}, {"raw", -1}};
    for (auto [name, v] : forms)
        EXPECT_EQ(tsrn_ec_point_form_from_name(name), v) << (name ? name : "NULL");
    EXPECT_STREQ(tsrn_ec_group_check_type_name(0x4000), "named-nist");
    EXPECT_EQ(tsrn_ec_group_check_type_name(0x6000), nullptr);

    Key k(EC_KEY_new_by_curve_name(721));  // cofactor 2
    EXPECT_EQ(tsrn_ec_key_set_group_check_by_name(k.get(), "NAMED-NIST"), 1);
    EXPECT_EQ(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK, 0x4000);
    // An unknown name is refused and leaves the earlier setting of 0x4000 in place; the null name
    // below succeeds and sets the bits back to 0.
    EXPECT_EQ(tsrn_ec_key_set_group_check_by_name(k.get(), "strict"), 0);
    EXPECT_EQ(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK, 0x4000);
    EXPECT_EQ(tsrn_ec_key_set_group_check_by_name(k.get(), nullptr), 1);
    EXPECT_EQ(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK, 0);

    // Values outside 0 and 1 are refused. Both sides of the range are tried, so a test for nonzero
    // would not be enough.
    for (int bad : {2, -1})
        EXPECT_EQ(tsrn_ec_key_set_cofactor_mode(k.get(), bad), 0);
    EXPECT_EQ(tsrn_ec_key_set_cofactor_mode(k.get(), 1), 1);
    EXPECT_TRUE(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(tsrn_ec_key_set_cofactor_mode(k.get(), 0), 1);
    EXPECT_FALSE(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    Key one(EC_KEY_new_by_curve_name(415));  // cofactor 1: nothing changes
    // The call reports success, but the flag stays off: with cofactor 1 both modes compute the
    // same secret.
    EXPECT_EQ(tsrn_ec_key_set_cofactor_mode(one.get(), 1), 1);
    EXPECT_EQ(EC_KEY_get_flags(one.get()), 0);
}

TEST(Ecdh, SecretHasTheFieldWidth)
{
    // The width is the field size rounded up to whole bytes, for example (521 + 7) / 8 = 66 for
    // curve 716. The secret keeps its leading zeros; if they were dropped, about one run in 256
    // would come out short on a curve whose field fills its top byte.
    for (auto [nid, width] : {std::pair{415, 32}, {716, 66}, {733, 72}, {705, 14}}) {
        SCOPED_TRACE(nid);
        Key a = generated(nid), b = generated(nid);
        const Bytes ab = shared(a.get(), EC_KEY_get0_public_key(b.get()));
        EXPECT_EQ(ab.size(), size_t(width));
        EXPECT_EQ(ab, shared(b.get(), EC_KEY_get0_public_key(a.get())));
    }
    // A short output takes the leading bytes; a long one gets the secret.
    Key a = generated(415), b = generated(415);
    const Bytes full = shared(a.get(), EC_KEY_get0_public_key(b.get()));
    unsigned char part[10];
    // Asking for less than the full secret is no error. The return value is the count written, 10,
    // not the 32 available.
    EXPECT_EQ(ECDH_compute_key(part, sizeof part, EC_KEY_get0_public_key(b.get()), a.get(),
                               nullptr),
              10);
    EXPECT_EQ(Bytes(part, part + 10), Bytes(full.begin(), full.begin() + 10));
    ERR_clear_error();
    // A length of 2^31 does not fit the int that is returned. The refusal has to come before any
    // output is written, because part holds only 10 bytes.
    EXPECT_EQ(ECDH_compute_key(part, size_t(1) << 31, EC_KEY_get0_public_key(b.get()), a.get(),
                               nullptr),
              0);
    EXPECT_TRUE(has_error(ERR_LIB_EC, EC_R_INVALID_OUTPUT_LENGTH));
}

TEST(Ecdh, CofactorMode)
{
    // Cofactor 1: the flag changes nothing.
    Key a = generated(415), b = generated(415);
    const Bytes plain = shared(a.get(), EC_KEY_get0_public_key(b.get()));
    EC_KEY_set_flags(a.get(), EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(shared(a.get(), EC_KEY_get0_public_key(b.get())), plain);

    // Cofactor 2: the same as plain ECDH with the doubled scalar.
    Key c = generated(721), d = generated(721);
    const EC_GROUP *g = EC_KEY_get0_group(c.get());
    Ctx ctx(BN_CTX_create());
    Bn twice(BN_create());
    // The sum is reduced by the order to stay a valid private key. The result is unchanged,
    // because d's public point lies in the subgroup, where multiplying by 2k and by 2k mod order
    // gives the same point.
    BN_mod_add_general(twice.get(), EC_KEY_get0_private_key(c.get()),
                       EC_KEY_get0_private_key(c.get()), EC_GROUP_get0_order(g), ctx.get());
    // Only the private half is set; the secret needs nothing else from our own side.
    Key doubled(EC_KEY_new_by_curve_name(721));
    ASSERT_TRUE(EC_KEY_set_private_key(doubled.get(), twice.get()));
    EC_KEY_set_flags(c.get(), EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(shared(c.get(), EC_KEY_get0_public_key(d.get())),
              shared(doubled.get(), EC_KEY_get0_public_key(d.get())));

    // A peer outside the subgroup is refused in plain mode; cofactor mode
    // maps it into the subgroup.
    Point low = outside_subgroup(g);
    // The flag was set for the comparison above, so it must be cleared before plain mode can be
    // tested on the same key.
    EC_KEY_clear_flags(c.get(), EC_KEY_FLAG_COFACTOR_ECDH);
    ERR_clear_error();
    EXPECT_TRUE(shared(c.get(), low.get()).empty());
    EXPECT_TRUE(has_error(ERR_LIB_EC, EC_R_WRONG_ORDER));
    EC_KEY_set_flags(c.get(), EC_KEY_FLAG_COFACTOR_ECDH);
    // Doubling the point lands it in the subgroup, so a secret comes out, at the 163-bit field's
    // width: (163 + 7) / 8 = 21 bytes.
    EXPECT_EQ(shared(c.get(), low.get()).size(), 21u);
}

TEST(Ecdh, RefusesUnusablePeersAndKeys)
{
    Key a = generated(415);
    const EC_GROUP *g = EC_KEY_get0_group(a.get());
    Point inf = new_point(g);
    EC_POINT_set_to_infinity(g, inf.get());
    Point off = new_point(g);
    Bn one = word(1);
    // Setting projective coordinates does not check the curve equation, which lets the test build
    // the point (1, 1), which is not on this curve. The check must then come from
    // ECDH_compute_key.
    ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(g, off.get(), one.get(), one.get(),
                                                         one.get(), nullptr));
    // Has a group but no private value, so it fails even with a good peer.
    Key nopriv(EC_KEY_new_by_curve_name(415));
    const struct {
        const EC_KEY *key;
        const EC_POINT *peer;
        int reason;
    } cases[] = {{a.get(), inf.get(), EC_R_POINT_AT_INFINITY},
                 {a.get(), off.get(), EC_R_POINT_IS_NOT_ON_CURVE},
                 {nopriv.get(), EC_KEY_get0_public_key(a.get()), EC_R_MISSING_PRIVATE_KEY}};
    for (const auto &c : cases) {
        unsigned char out[32];
        ERR_clear_error();
        EXPECT_EQ(ECDH_compute_key(out, sizeof out, c.peer, c.key, nullptr), 0);
        EXPECT_TRUE(has_error(ERR_LIB_EC, c.reason)) << c.reason;
    }
}

// A KDF signals failure by returning null. This one fills the whole output first, so the caller
// has something to clean up.
void *failing_kdf(const void *, size_t, void *out, size_t *outlen)
{
    std::memset(out, 0x77, *outlen);  // a partial write before failing
    return nullptr;
}

// Hashes the secret once and reports 32 through outlen, which becomes the return value of
// ECDH_compute_key. It needs room for 32 bytes at out, whatever outlen says on entry.
void *sha256_kdf(const void *in, size_t inlen, void *out, size_t *outlen)
{
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, inlen, static_cast<const uint8_t *>(in));
    *outlen = SHA256_DIGEST_SIZE;
    sha256_digest(&c, SHA256_DIGEST_SIZE, static_cast<uint8_t *>(out));
    return out;
}

TEST(Ecdh, KdfResultIsChecked)
{
    Key a = generated(415), b = generated(415);
    const Bytes z = shared(a.get(), EC_KEY_get0_public_key(b.get()));
    unsigned char out[48];
    // Neither the 0xaa put here nor the 0x77 from the KDF is zero, so an all-zero buffer
    // afterwards proves that ECDH_compute_key wiped all 48 bytes on failure.
    std::memset(out, 0xaa, sizeof out);
    EXPECT_EQ(ECDH_compute_key(out, sizeof out, EC_KEY_get0_public_key(b.get()), a.get(),
                               failing_kdf),
              0);
    EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, 0));
    EXPECT_EQ(ECDH_compute_key(out, sizeof out, EC_KEY_get0_public_key(b.get()), a.get(),
                               sha256_kdf),
              32);
    unsigned char expect[32];
    size_t expect_len = 0;
    // Runs the KDF directly on the raw secret of the same two keys, which shows that the hook
    // receives exactly the bytes a call without a KDF would return.
    sha256_kdf(z.data(), z.size(), expect, &expect_len);
    EXPECT_EQ(std::memcmp(out, expect, 32), 0);
}

// ANSI X9.63: SHA-256(Z || counter || info) blocks, the counter a 32-bit
// big-endian number from 1, computed here with Nettle.
TEST(Ecdh, X963KdfAgreesWithItsDefinition)
{
    const Bytes z = unhex("96c05619d56c328ab95fe84b18264b08725b85e33fd34f08");
    const Bytes info = unhex("0102030405");
    // The lengths cover a cut first block, exactly one block, one byte into a second, and four
    // blocks (128 bytes) cut to 100.
    for (size_t len : {1u, 32u, 33u, 100u}) {
        Bytes expect;
        for (uint32_t counter = 1; expect.size() < len; counter++) {
            // The counter bytes are picked out by shifts, so the order does not depend on the
            // host.
            const unsigned char c[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16),
                                        uint8_t(counter >> 8), uint8_t(counter)};
            sha256_ctx h;
            sha256_init(&h);
            sha256_update(&h, z.size(), z.data());
            sha256_update(&h, 4, c);
            sha256_update(&h, info.size(), info.data());
            uint8_t d[SHA256_DIGEST_SIZE];
            sha256_digest(&h, sizeof d, d);
            expect.insert(expect.end(), d, d + sizeof d);
        }
        expect.resize(len);
        // Fetched anew for each length and released at the end of the same pass.
        EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        ASSERT_NE(md, nullptr);
        Bytes out(len);
        EXPECT_EQ(tsrn_ecdh_x963_kdf(out.data(), len, z.data(), z.size(), info.data(),
                                     info.size(), md, nullptr, nullptr),
                  1);
        EXPECT_EQ(out, expect) << len;
        EVP_MD_free(md);
    }
}

// Goes through a number, so the byte width is lost. Results are compared only after
// no_leading_zeros, which makes secrets from libraries with different padding comparable.
std::string hex_of(const Bytes &b)
{
    Bn n(BN_from_bytes_be(b.data(), int(b.size()), nullptr));
    return to_hex(n.get());
}

// Turns "00a1" into "a1" but keeps the last digit, so zero stays "0" and never becomes an empty
// string.
std::string no_leading_zeros(std::string s)
{
    while (s.size() > 1 && s[0] == '0')
        s.erase(0, 1);
    return s;
}

TEST(Ecdh, AgreesWithNettleAndBotan)
{
    // A null nettle entry skips that comparison, so curve 927 is checked against Botan alone.
    const struct {
        int nid;
        const ecc_curve *(*nettle)();
        const char *botan;
    } curves[] = {{415, nettle_get_secp_256r1, "secp256r1"},
                  {715, nettle_get_secp_384r1, "secp384r1"},
                  {716, nettle_get_secp_521r1, "secp521r1"},
                  {927, nullptr, "brainpool256r1"}};
    for (const auto &c : curves) {
        SCOPED_TRACE(c.nid);
        for (int round = 0; round < 8; round++) {
            Key a = generated(c.nid), b = generated(c.nid);
            const EC_GROUP *g = EC_KEY_get0_group(a.get());
            const std::string ours =
                no_leading_zeros(hex_of(shared(a.get(), EC_KEY_get0_public_key(b.get()))));
            Bn bx(BN_create()), by(BN_create());
            // The other libraries take the peer as plain x and y, so its affine coordinates are
            // passed over as hex text, as is the private value d.
            ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, EC_KEY_get0_public_key(b.get()),
                                                        bx.get(), by.get(), nullptr));
            const std::string d = to_hex(EC_KEY_get0_private_key(a.get()));
            if (c.nettle != nullptr) {
                const ecc_curve *ec = c.nettle();
                mpz_t x, y, k;
                mpz_inits(x, y, k, nullptr);
                mpz_set_str(x, to_hex(bx.get()).c_str(), 16);
                mpz_set_str(y, to_hex(by.get()).c_str(), 16);
                mpz_set_str(k, d.c_str(), 16);
                ecc_point p, r;
                ecc_scalar s;
                ecc_point_init(&p, ec);
                ecc_point_init(&r, ec);
                ecc_scalar_init(&s, ec);
                // Nettle returns 0 for a point off its curve and for a scalar out of range, so
                // these two lines also confirm that both sides mean the same curve.
                ASSERT_EQ(ecc_point_set(&p, x, y), 1);
                ASSERT_EQ(ecc_scalar_set(&s, k), 1);
                ecc_point_mul(&r, &s, &p);
                // Only x is read, since the ECDH secret is the x coordinate of the product. It
                // overwrites the peer's x, which p already holds.
                ecc_point_get(&r, x, nullptr);
                EXPECT_EQ(ours, no_leading_zeros(mpz_hex(x)));
                ecc_scalar_clear(&s);
                ecc_point_clear(&r);
                ecc_point_clear(&p);
                mpz_clears(x, y, k, nullptr);
            }
            Botan::EC_Group bg(c.botan);
            const Botan::PointGFp peer = bg.point(Botan::BigInt("0x" + to_hex(bx.get())),
                                                  Botan::BigInt("0x" + to_hex(by.get())));
            const Botan::PointGFp r = peer * Botan::BigInt("0x" + d);
            // Botan encodes without leading zero bytes, so this vector can be shorter than the
            // field; stripping both sides evens that out.
            const std::vector<uint8_t> rx = Botan::BigInt::encode(r.get_affine_x());
            EXPECT_EQ(ours, no_leading_zeros(hex_of(Bytes(rx.begin(), rx.end()))));
        }
    }
}

}  // namespace
