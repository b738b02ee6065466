// EC groups and keys as parameter arrays: by name and by explicit values
// (the published P-256 domain parameters of SP 800-186), the rule on
// repeated keys, export through a builder and into an array, the key-level
// settings, and EC keys from PKCS#8 without parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <set>
#include <string>

#include "../ec_test_util.h"
#include "crypto/ec_asn1.h"
#include "ec_key_ptr.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/x509.h"

namespace {

using namespace ec_test;

// Lets a unique_ptr release the array, so the tests can return early from an ASSERT without a
// leak.
struct ParamsFree {
    void operator()(TSRN_PARAM *p) const { TSRN_PARAM_free(p); }
};
using Params = std::unique_ptr<TSRN_PARAM, ParamsFree>;

// Builds an array in the order given (a key may be pushed twice).
class Array {
  public:
    Array() : bld_(TSRN_PARAM_BLD_new()) {}
    // Runs before the members are destroyed, so the builder is gone before the buffers and numbers
    // it points to.
    ~Array() { TSRN_PARAM_BLD_free(bld_); }
    // The adders return the object so that calls can be chained, even on a temporary that lives to
    // the end of the statement. The text is not stored here, so it must stay alive until done();
    // string literals do.
    Array &str(const char *key, const char *v)
    {
        EXPECT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld_, key, v, 0));
        return *this;
    }
    // The number is stored first and its stored pointer is pushed, because the builder needs it
    // later. List nodes do not move when more are added.
    Array &num(const char *key, const std::string &hex_value)
    {
        nums_.push_back(hex(hex_value));
        EXPECT_TRUE(TSRN_PARAM_BLD_push_BN(bld_, key, nums_.back().get()));
        return *this;
    }
    // Keeps its own copy of the octets, so callers may pass a temporary.
    Array &oct(const char *key, const Bytes &v)
    {
        keep_.push_back(v);
        EXPECT_TRUE(TSRN_PARAM_BLD_push_octet_string(bld_, key, keep_.back().data(),
                                                     keep_.back().size()));
        return *this;
    }
    Array &integer(const char *key, int v)
    {
        EXPECT_TRUE(TSRN_PARAM_BLD_push_int(bld_, key, v));
        return *this;
    }
    // Makes the array while the stored values are still alive. The result is owned separately and
    // is used after a temporary Array has gone, as in from(Array().str(...).done()).
    Params done() { return Params(TSRN_PARAM_BLD_to_param(bld_)); }

  private:
    TSRN_PARAM_BLD *bld_;
    // The builder reads the values when the array is made.
    std::list<Bytes> keep_;
    std::list<Bn> nums_;
};

// The uncompressed form: the octet 04, then 32 octets each of x and y, 65 in total.
Bytes p256_generator()
{
    return unhex(std::string("04") + kP256.x + kP256.y);
}

// Pushes a complete P-256 description onto the caller's array and hands the same array back, so
// that a test can add one more key to it. The two switches control the optional entries.
Array &p256_explicit(Array &a, bool cofactor = true, bool seed = false)
{
    a.str("field-type", "prime-field")
        .num("p", kP256.p)
        .num("a", kP256.a)
        .num("b", kP256.b)
        .oct("generator", p256_generator())
        .num("order", kP256.order);
    if (cofactor)
        a.num("cofactor", "1");
    if (seed)
        a.oct("seed", unhex("c49d360886e704936a6678e1139d26b7819f7e90"));
    return a;
}

// Gives an empty Group when the parameters are refused; the reason is then in the error queue.
Group from(const Params &p)
{
    return Group(tsrn_ec_group_new_from_params(p.get(), nullptr, nullptr));
}

unsigned long last_error()
{
    return ERR_peek_last_error();
}

TEST(EcParams, GroupByName)
{
    struct Case {
        // A nid of 0 marks a name that must be refused. The table shows that "PRIME256V1" is
        // matched without regard to case, while the NIST name "P-256" is not found when written
        // "p-256".
        const char *name;
        int nid;
    } cases[] = {{"P-256", NID_prime256v1}, {"PRIME256V1", NID_prime256v1},
                 {"secp384r1", NID_secp384r1}, {"p-256", 0}, {"no-such-curve", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_clear_error();
        Group g = from(Array().str("group", c.name).done());
        if (c.nid == 0) {
            EXPECT_EQ(g, nullptr);
            const char *func = nullptr;
            // The function name recorded with the error is checked too, so renaming that function
            // in the library means changing this test.
            const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr,
                                                            nullptr);
            EXPECT_EQ(ERR_GET_REASON(e), EC_R_INVALID_CURVE);
            EXPECT_STREQ(func, "group_new_from_name");
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), c.nid);
        EXPECT_EQ(g->decoded_from_explicit_params, 0);
    }
    // The settings that come with the name.
    Group g = from(Array()
                       .str("group", "P-256")
                       .str("encoding", "EXPLICIT")
                       .str("point-format", "compressed")
                       .str("point-format", "hybrid")
                       .integer("decoded-from-explicit", 1)
                       .done());
    // The array above holds "point-format" twice, which is accepted here, and the first value is
    // the one that counts: compressed, not hybrid. "EXPLICIT" shows that the encoding name may be
    // in upper case.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(EC_GROUP_get_asn1_flag(g.get()), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(EC_GROUP_get_point_conversion_form(g.get()), EC_FORM_COMPRESSED);
    EXPECT_EQ(g->decoded_from_explicit_params, 1);
    EXPECT_EQ(from(Array().str("group", "P-256").str("point-format", "sideways").done()), nullptr);
    EXPECT_EQ(ERR_GET_REASON(last_error()), EC_R_INVALID_FORM);
}

TEST(EcParams, RepeatedKeyIsRefusedBeforeUse)
{
    ERR_clear_error();
    Array a;
    // The second "p" has the same value as the first, so the refusal is due to the repetition
    // alone and not to a conflict.
    p256_explicit(a).num("p", kP256.p);
    EXPECT_EQ(from(a.done()), nullptr);
    const char *data = nullptr;
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    // This error belongs to the provider library, unlike the EC reasons in the other refusals.
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_PROV);
    EXPECT_EQ(ERR_GET_REASON(e), PROV_R_REPEATED_PARAMETER);
    EXPECT_STREQ(data, "param p is repeated");

    // A repeated key on export is refused as well, before anything is
    // written.
    Group g(EC_GROUP_new_by_curve_name(NID_prime256v1));
    unsigned char buf[80];
    // A value that the export would not write itself, so a change would show that
    // "decoded-from-explicit", which comes first in the array, was filled before the repetition
    // was noticed.
    int flag = -1;
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_int("decoded-from-explicit", &flag),
                        TSRN_PARAM_construct_BN("order", buf, sizeof(buf)),
                        TSRN_PARAM_construct_BN("order", buf, sizeof(buf)),
                        TSRN_PARAM_construct_end()};
    // Receives a generator encoding if the export allocates one. It starts as null because the
    // caller is the one who frees it.
    unsigned char *gen = nullptr;
    EXPECT_EQ(tsrn_ec_group_todata(g.get(), nullptr, arr, nullptr, nullptr, nullptr, &gen), 0);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(ERR_GET_REASON(last_error()), PROV_R_REPEATED_PARAMETER);
}

TEST(EcParams, ExplicitValuesOfABuiltInCurve)
{
    struct Case {
        // The four combinations of the optional entries. Each must still be recognised as the
        // built-in curve, and the seed is reported just when it was given.
        bool cofactor, seed;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    Group named(EC_GROUP_new_by_curve_name(NID_prime256v1));
    for (const Case &c : cases) {
        Array a;
        p256_explicit(a, c.cofactor, c.seed);
        Group g = from(a.done());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), NID_prime256v1);
        EXPECT_EQ(EC_GROUP_get_asn1_flag(g.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(g->decoded_from_explicit_params, 1);
        // Equal method pointers mean that the group uses the built-in curve's implementation, not
        // a generic one set up from the values.
        EXPECT_EQ(g->meth, named->meth);
        EXPECT_EQ(EC_GROUP_get_seed_len(g.get()), c.seed ? 20u : 0u);
    }
}

TEST(EcParams, ExplicitRefusals)
{
    Group named(EC_GROUP_new_by_curve_name(NID_prime256v1));
    Point two = new_point(named.get());
    // Doubling the generator gives a point that is on the curve but is not the one the curve is
    // defined with.
    ASSERT_TRUE(EC_POINT_dbl(named.get(), two.get(), EC_GROUP_get0_generator(named.get()), nullptr));
    Bytes off_curve = p256_generator();
    // Octet 0 is the format and octets 1 to 32 are x, so index 40 changes y and takes the point
    // off the curve.
    off_curve[40] ^= 1;
    // The digit 3 gives two bits and the 165 digits f give 660 more. The number need not really be
    // prime, because its size is refused first.
    const std::string big_prime = "3" + std::string(165, 'f');  // 662 bits
    char *ptr_value = const_cast<char *>("prime-field");

    // Params is a unique_ptr, so a Case can be moved but not copied. That is why the vector is
    // filled by push_back and not from a braced list.
    struct Case {
        const char *what;
        Params params;
        int reason;
    };
    std::vector<Case> cases;
    {
        Array a;
        a.str("field-type", "prime-field").num("p", kP256.p).num("a", kP256.a).num("b", kP256.b)
            .oct("generator", encode(named.get(), two.get())).num("order", kP256.order);
        cases.push_back({"another generator of the curve", a.done(), EC_R_UNKNOWN_GROUP});
    }
    {
        Array a;
        a.str("field-type", "prime-field").num("p", kP256.p).num("a", kP256.a).num("b", kP256.b)
            .oct("generator", off_curve).num("order", kP256.order);
        cases.push_back({"generator off the curve", a.done(), EC_R_INVALID_GENERATOR});
    }
    {
        // No generator or order is given: the size of the field must be refused before they are
        // looked for.
        Array a;
        a.str("field-type", "prime-field").num("p", big_prime).num("a", "1").num("b", "1");
        cases.push_back({"662-bit prime", a.done(), EC_R_FIELD_TOO_LARGE});
    }
    {
        Array a;
        a.str("field-type", "Hyperbolic").num("p", kP256.p).num("a", "1").num("b", "1");
        cases.push_back({"unknown field type", a.done(), EC_R_UNSUPPORTED_FIELD});
    }
    {
        Array a;
        a.str("field-type", "prime-field").num("p", kP256.p).num("b", "1");
        cases.push_back({"no a", a.done(), EC_R_INVALID_A});
    }
    {
        // The upper-case field type is accepted, since the refusal is about the order. That has 67
        // digits with a leading 1, so 66 * 4 + 1 = 265 bits against a 256-bit field.
        Array a;
        a.str("field-type", "PRIME-FIELD").num("p", kP256.p).num("a", kP256.a).num("b", kP256.b)
            .oct("generator", p256_generator()).num("order", "1" + std::string(kP256.order) + "00");
        cases.push_back({"order too long", a.done(), EC_R_INVALID_GROUP_ORDER});
    }
    {
        // Here the key is right but the type is wrong: the generator has to be an octet string,
        // and a text value is not converted.
        Array a;
        a.str("field-type", "prime-field").num("p", kP256.p).num("a", kP256.a).num("b", kP256.b)
            .str("generator", "04").num("order", kP256.order);
        cases.push_back({"generator as a string", a.done(), EC_R_INVALID_GENERATOR});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        EXPECT_EQ(from(c.params), nullptr);
        EXPECT_EQ(ERR_GET_LIB(last_error()), ERR_LIB_EC);
        EXPECT_EQ(ERR_GET_REASON(last_error()), c.reason);
    }

    // "field-type" is read only as a string, not through a pointer.
    Bn p = hex(kP256.p);
    // One buffer serves for p, a and b. Their values do not matter, because the field type is
    // refused before they could describe a curve.
    unsigned char pbuf[32];
    ASSERT_EQ(BN_to_bytes_le_padded(p.get(), pbuf, 32), 32);
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_utf8_ptr("field-type", &ptr_value, 0),
                        TSRN_PARAM_construct_BN("p", pbuf, 32),
                        TSRN_PARAM_construct_BN("a", pbuf, 32),
                        TSRN_PARAM_construct_BN("b", pbuf, 32), TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EXPECT_EQ(tsrn_ec_group_new_from_params(arr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_GET_REASON(last_error()), EC_R_INVALID_FIELD);
}

// Walks to the entry with a null key, which ends the array. A set ignores order and repetition, so
// the tests compare just which keys are present.
std::set<std::string> keys_of(const TSRN_PARAM *p)
{
    std::set<std::string> s;
    for (; p->key != nullptr; p++)
        s.insert(p->key);
    return s;
}

TEST(EcParams, GroupExport)
{
    Group g(EC_GROUP_new_by_curve_name(NID_prime256v1));
    // Through a builder a named group is written by name only.
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    // The call may allocate the generator encoding and leave it here. It has to outlive
    // TSRN_PARAM_BLD_to_param, because the builder reads its values at that point, and is freed
    // afterwards.
    unsigned char *gen = nullptr;
    ASSERT_EQ(tsrn_ec_group_todata(g.get(), bld, nullptr, nullptr, nullptr, nullptr, &gen), 1);
    Params out(TSRN_PARAM_BLD_to_param(bld));
    TSRN_PARAM_BLD_free(bld);
    CRYPTO_free(gen, __FILE__, __LINE__);
    EXPECT_EQ(keys_of(out.get()), (std::set<std::string>{"point-format", "encoding",
                                                         "decoded-from-explicit", "group"}));
    // Borrowed from the array, so it is valid only as long as out is.
    const char *s = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(TSRN_PARAM_locate(out.get(), "group"), &s));
    EXPECT_STREQ(s, "prime256v1");
    ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(TSRN_PARAM_locate(out.get(), "encoding"), &s));
    EXPECT_STREQ(s, "named_curve");

    // Read into an array, the explicit values asked for are filled too.
    unsigned char pbuf[40], gbuf[80];
    // The buffers are larger than P-256 needs (32 octets for p, 65 for the generator), so the
    // returned sizes matter and not the buffer sizes.
    char field[32];
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_BN("p", pbuf, sizeof(pbuf)),
                        TSRN_PARAM_construct_octet_string("generator", gbuf, sizeof(gbuf)),
                        TSRN_PARAM_construct_utf8_string("field-type", field, sizeof(field)),
                        TSRN_PARAM_construct_end()};
    gen = nullptr;
    ASSERT_EQ(tsrn_ec_group_todata(g.get(), nullptr, arr, nullptr, nullptr, nullptr, &gen), 1);
    CRYPTO_free(gen, __FILE__, __LINE__);
    BIGNUM *p = nullptr;
    // A null BIGNUM pointer makes the call allocate one, which is released below.
    ASSERT_TRUE(TSRN_PARAM_get_BN(&arr[0], &p));
    EXPECT_EQ(BN_compare(p, hex(kP256.p).get()), 0);
    BN_release(p);
    // return_size is the length actually written, 65 here, so the unused tail of the buffer is
    // left out of the comparison.
    EXPECT_EQ(Bytes(gbuf, gbuf + arr[1].return_size), p256_generator());
    EXPECT_STREQ(field, "prime-field");

    // Everything an explicit group carries comes back as the same group.
    Array a;
    p256_explicit(a, true, true);
    Group e = from(a.done());
    ASSERT_NE(e, nullptr);
    EC_GROUP_set_curve_name(e.get(), 0);  // written as explicit values
    bld = TSRN_PARAM_BLD_new();
    gen = nullptr;
    Ctx ctx(BN_CTX_create());
    EXPECT_EQ(tsrn_ec_group_todata(e.get(), bld, nullptr, nullptr, nullptr, nullptr, &gen), 0)
        << "explicit values through a builder need a context";
    CRYPTO_free(gen, __FILE__, __LINE__);
    gen = nullptr;
    TSRN_PARAM_BLD_free(bld);
    // A new builder is taken because the failed export may already have pushed some entries into
    // the old one, and they would then appear twice.
    bld = TSRN_PARAM_BLD_new();
    ASSERT_EQ(tsrn_ec_group_todata(e.get(), bld, nullptr, nullptr, nullptr, ctx.get(), &gen), 1);
    Params all(TSRN_PARAM_BLD_to_param(bld));
    TSRN_PARAM_BLD_free(bld);
    CRYPTO_free(gen, __FILE__, __LINE__);
    EXPECT_EQ(keys_of(all.get()),
              (std::set<std::string>{"point-format", "encoding", "decoded-from-explicit", "p", "a",
                                     "b", "order", "field-type", "generator", "cofactor", "seed"}));
    // The curve number was cleared before the export and the array has no "group" entry, so the
    // number found here comes from matching the values again.
    Group back = from(all);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EC_GROUP_get_curve_name(back.get()), NID_prime256v1);
    EXPECT_EQ(EC_GROUP_get_seed_len(back.get()), 20u);

    // A binary-field curve goes the same way, by its polynomial.
    for (int nid : {NID_sect163k1, NID_sect233k1}) {
        // One pentanomial and one trinomial field. Clearing the number forces the export by
        // values, as for the prime curve above.
        Group b(EC_GROUP_new_by_curve_name(nid));
        EC_GROUP_set_curve_name(b.get(), 0);
        bld = TSRN_PARAM_BLD_new();
        gen = nullptr;
        ASSERT_EQ(tsrn_ec_group_todata(b.get(), bld, nullptr, nullptr, nullptr, ctx.get(), &gen), 1);
        Params values(TSRN_PARAM_BLD_to_param(bld));
        TSRN_PARAM_BLD_free(bld);
        CRYPTO_free(gen, __FILE__, __LINE__);
        ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(TSRN_PARAM_locate(values.get(), "field-type"), &s));
        EXPECT_STREQ(s, "characteristic-two-field");
        Group again = from(values);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(again.get()), nid);
    }

    ERR_clear_error();
    // With neither a group nor a destination the call has to fail with an error of its own rather
    // than read through the null pointer.
    EXPECT_EQ(tsrn_ec_group_todata(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gen), 0);
    EXPECT_EQ(ERR_GET_REASON(last_error()), EC_R_PASSED_NULL_PARAMETER);
}

TEST(EcParams, KeyValues)
{
    // A private value alone gives its public point, priv * G.
    const char *priv_hex = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
    Key k(EC_KEY_new_by_curve_name(NID_prime256v1));
    tsrn_ec_parsed_params parsed;
    // No group is in this array: the key already has one, and the private value is interpreted on
    // it.
    Params arr = Array().num("priv", priv_hex).done();
    ASSERT_TRUE(ec_group_fromdata_decoder(arr.get(), &parsed));
    ASSERT_EQ(tsrn_ec_key_fromdata_parsed(k.get(), &parsed, 1), 1);
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    // The expected point comes from the test's own plain multiplication, so the library's result
    // is not compared with itself.
    Point expect = naive_mul(g, hex(priv_hex).get(), EC_GROUP_get0_generator(g));
    EXPECT_EQ(affine(g, EC_KEY_get0_public_key(k.get())), affine(g, expect.get()));
    EXPECT_EQ(tsrn_ec_key_pairwise_check(k.get(), nullptr), 1);

    // Without include_private the value is ignored; the public point is
    // taken as given.
    Key pub_only(EC_KEY_new_by_curve_name(NID_prime256v1));
    Params both = Array().num("priv", priv_hex).oct("pub", encode(g, expect.get())).done();
    ASSERT_TRUE(ec_group_fromdata_decoder(both.get(), &parsed));
    // The last argument is include_private. With 0 the call succeeds although the array has a
    // "priv" entry, and the key stays without a private value.
    ASSERT_EQ(tsrn_ec_key_fromdata_parsed(pub_only.get(), &parsed, 0), 1);
    EXPECT_EQ(EC_KEY_get0_private_key(pub_only.get()), nullptr);
    EXPECT_EQ(affine(g, EC_KEY_get0_public_key(pub_only.get())), affine(g, expect.get()));

    // A point that does not decode is refused.
    Bytes bad = encode(g, expect.get());
    // Index 10 lies in x, so the unchanged y no longer fits it.
    bad[10] ^= 1;
    Params wrong = Array().oct("pub", bad).done();
    ASSERT_TRUE(ec_group_fromdata_decoder(wrong.get(), &parsed));
    EXPECT_EQ(tsrn_ec_key_fromdata_parsed(pub_only.get(), &parsed, 0), 0);
    // A key without a group takes nothing.
    Key empty(EC_KEY_new());
    // The missing group is enough for a refusal here, before the values in parsed could be of use.
    EXPECT_EQ(tsrn_ec_key_fromdata_parsed(empty.get(), &parsed, 1), 0);

    // The group is set on a key from the same array form.
    Params named = Array().str("group", "secp384r1").done();
    ASSERT_TRUE(ec_group_fromdata_decoder(named.get(), &parsed));
    // The same key that was just refused now receives a group, which shows that the failed call
    // left it usable.
    ASSERT_EQ(tsrn_ec_group_fromdata_parsed(empty.get(), &parsed), 1);
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(empty.get())), NID_secp384r1);
}

TEST(EcParams, KeySettings)
{
    Key k(EC_KEY_new_by_curve_name(NID_prime256v1));
    Key k2(EC_KEY_new_by_curve_name(NID_sect163k1));  // cofactor 2
    tsrn_ec_parsed_params parsed;
    // Taking the array by value keeps it alive until the settings have been applied and frees it
    // on return. The result is that of the settings call, 1 or 0.
    auto apply = [&](EC_KEY *key, Params p) {
        EXPECT_TRUE(ec_group_fromdata_decoder(p.get(), &parsed));
        return tsrn_ec_key_extra_params_fromdata(key, &parsed);
    };
    const int flags = EC_KEY_get_flags(k.get());
    EXPECT_EQ(apply(k.get(), Array().integer("use-cofactor-flag", 1).done()), 1);
    EXPECT_EQ(EC_KEY_get_flags(k.get()), flags) << "cofactor 1 changes nothing";
    // The setting takes 0 or 1 here; 2 is an error even on a curve with cofactor 1, where a valid
    // value has no effect.
    EXPECT_EQ(apply(k.get(), Array().integer("use-cofactor-flag", 2).done()), 0);
    EXPECT_EQ(apply(k2.get(), Array().integer("use-cofactor-flag", 1).done()), 1);
    EXPECT_TRUE(EC_KEY_get_flags(k2.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(apply(k2.get(), Array().integer("use-cofactor-flag", 0).done()), 1);
    EXPECT_FALSE(EC_KEY_get_flags(k2.get()) & EC_KEY_FLAG_COFACTOR_ECDH);

    EXPECT_EQ(apply(k.get(), Array().str("group-check", "NAMED-NIST").done()), 1);
    // The mask picks out the bits that hold the kind of group check, since other flags share the
    // same word.
    EXPECT_EQ(EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK,
              EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST);
    EXPECT_EQ(apply(k.get(), Array().str("group-check", "strict").done()), 0);

    // The setting and the flag have opposite senses: 0 sets NO_PUBKEY, and a non-zero value such
    // as 5 clears it.
    EXPECT_EQ(apply(k.get(), Array().integer("include-public", 0).done()), 1);
    EXPECT_TRUE(EC_KEY_get_enc_flags(k.get()) & EC_KEY_ENC_NO_PUBKEY);
    EXPECT_EQ(apply(k.get(), Array().integer("include-public", 5).done()), 1);
    EXPECT_FALSE(EC_KEY_get_enc_flags(k.get()) & EC_KEY_ENC_NO_PUBKEY);

    EXPECT_EQ(apply(k.get(), Array().str("point-format", "Compressed").done()), 1);
    EXPECT_EQ(EC_KEY_get_conv_form(k.get()), EC_FORM_COMPRESSED);
    ERR_clear_error();
    // The format is given by name, so an integer under the same key is refused. The recorded
    // function name shows which step refused it.
    EXPECT_EQ(apply(k.get(), Array().integer("point-format", 2).done()), 0);
    const char *func = nullptr;
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr, nullptr)),
              EC_R_INVALID_FORM);
    EXPECT_STREQ(func, "ec_key_point_format_fromdata");
}

TEST(EcParams, Pkcs8AlgorithmParameters)
{
    // The peer's PKCS#8 key with its AlgorithmIdentifier parameters
    // removed: SEQUENCE { version, SEQUENCE { id-ecPublicKey }, key }.
    const Bytes alg_oid = unhex("06072a8648ce3d0201");
    const Bytes named = unhex("06082a8648ce3d030107");
    // An ECPrivateKey with just a version and the 32-octet private value: 3 + 34 = 37 octets of
    // contents, hence the length 25. The curve can then come only from the AlgorithmIdentifier.
    const Bytes ec_key = unhex(
        "30250201010420c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    // Lengths are written as single octets, which is right as long as each part stays below 128.
    // The longest case has 3 + 21 + 2 + 39 = 65 octets of contents.
    auto p8_with = [&](const Bytes &alg_body) {
        Bytes alg = {0x30, (unsigned char)alg_body.size()};
        alg.insert(alg.end(), alg_body.begin(), alg_body.end());
        Bytes body = {0x02, 0x01, 0x00};
        body.insert(body.end(), alg.begin(), alg.end());
        body.push_back(0x04);
        body.push_back((unsigned char)ec_key.size());
        body.insert(body.end(), ec_key.begin(), ec_key.end());
        Bytes der = {0x30, (unsigned char)body.size()};
        der.insert(der.end(), body.begin(), body.end());
        return der;
    };
    Bytes with_named = alg_oid;
    with_named.insert(with_named.end(), named.begin(), named.end());
    Bytes with_null = alg_oid;
    with_null.insert(with_null.end(), {0x05, 0x00});
    struct Case {
        const char *what;
        Bytes der;
        bool ok;
    } cases[] = {{"named curve", p8_with(with_named), true},
                 {"no parameters", p8_with(alg_oid), false},
                 {"NULL parameters", p8_with(with_null), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *p = c.der.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)c.der.size());
        ASSERT_NE(p8, nullptr);
        ERR_clear_error();
        Key k(tsrn_ec_key_from_pkcs8(p8, nullptr, nullptr));
        const X509_ALGOR *alg = nullptr;
        // The algorithm is borrowed from p8, so it must be examined before p8 is freed. That call
        // sits between the conversion and the reading of its error, so it must not queue an error
        // itself.
        PKCS8_pkey_get0(nullptr, nullptr, nullptr, &alg, p8);
        EXPECT_EQ(tsrn_algor_names_sm2_curve(alg), 0);
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (!c.ok) {
            EXPECT_EQ(k, nullptr);
            // The structure itself decodes without parameters or with NULL; it is the conversion
            // to a key that refuses, because nothing names the curve.
            EXPECT_EQ(ERR_GET_REASON(last_error()), EC_R_DECODE_ERROR);
            continue;
        }
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), NID_prime256v1);
        // No publicKey in the structure: it is computed.
        EXPECT_EQ(tsrn_ec_key_pairwise_check(k.get(), nullptr), 1);
    }
}

}  // namespace
