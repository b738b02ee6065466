// Parameter gets on keys held in legacy form: every row of the key table
// over RSA (two and three primes), DH, X9.42 DH, DSA and EC keys, the
// parameter-type rules and the walk's result.
#include <gtest/gtest.h>

#include <string>

#include "crypto/dh.h"
#include "crypto/dsa.h"
#include "crypto/rsa.h"
#include "legacy_test_util.h"
#include "tessarn/bn.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"
#include "tessarn/stack.h"

using namespace legacy_test;

namespace {

// Wraps a low-level key without converting it; the new pkey owns key afterwards. The type number
// has to fit the object behind the void pointer, because the getters choose their handling by it.
EVP_PKEY *attach(int type, void *key)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    EXPECT_EQ(evp_pkey_attach_legacy(pkey, type, key), 1);
    return pkey;
}

// The expected values in the table fit the primes 61 and 53: n = 61 x 53 = 3233, and e x d = 17 x
// 2753 = 46801 = 15 x 3120 + 1. Further, 2753 mod 60 = 53, 2753 mod 52 = 49, and 53 x 38 = 33 x 61
// + 1 gives the coefficient 38. The third prime 59 brings the exponent 41, as 17 x 41 = 12 x 58 +
// 1.
EVP_PKEY *rsa_key(bool three)
{
    return attach(6, toy_rsa(three));
}

// Both variants use the named group ffdhe2048. A get refused for the X9.42 key is therefore down
// to its type and not to different or missing numbers.
EVP_PKEY *dh_pkey(bool x942)
{
    DH *dh = tsrn_dh_new_by_nid_ex(nullptr, 1126);
    EXPECT_EQ(DH_make_key(dh), 1);
    // The flag on the object has to agree with the type number passed to attach below.
    if (x942)
        DH_add_flags(dh, DH_FLAG_TYPE_DHX);
    return attach(x942 ? 920 : 28, dh);
}

EVP_PKEY *dsa_pkey()
{
    DSA *dsa = DSA_create();
    DSA_adopt_domain(dsa, bn(23), bn(11), bn(4));
    // The public value comes first and the private one second; the table expects 8 for "pub".
    DSA_adopt_keys(dsa, bn(8), bn(3));
    return attach(116, dsa);
}

// The values index the keys array of the fixture, so a new kind needs a larger array and an entry
// in SetUp.
enum Kind { RSA2, RSA3, DHK, DHXK, DSAK, ECK, EC_NONAME };

// One get of a parameter of the given type; the walk's result and, for
// numbers, the value (as a word; -1 when it does not fit or was not set).
struct Got {
    int ret;
    long long word;
    std::string text;
    size_t size;
};

// Runs the walk over a single parameter of the wanted type and collects the outcome. Whatever was
// not set keeps its default: word -1, empty text and size 0. Strings and large numbers are judged
// by size or text, small numbers by word.
Got get(EVP_PKEY *k, const char *key, uint32_t type)
{
    unsigned char buf[600] = {};
    char text[64] = {};
    // An unusual starting value, so an integer marked as set but not written would show up as -7.
    int ival = -7;
    // Both entries start as end markers and the switch replaces the first, so the list stays
    // terminated.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    switch (type) {
    case TSRN_PARAM_UNSIGNED_INTEGER:
        params[0] = TSRN_PARAM_construct_BN(key, buf, sizeof(buf));
        break;
    case TSRN_PARAM_INTEGER:
        params[0] = TSRN_PARAM_construct_int(key, &ival);
        break;
    case TSRN_PARAM_UTF8_STRING:
        params[0] = TSRN_PARAM_construct_utf8_string(key, text, sizeof(text));
        break;
    default:
        params[0] = TSRN_PARAM_construct_octet_string(key, buf, sizeof(buf));
        break;
    }
    Got g{evp_pkey_get_params_to_ctrl(k, params), -1, "", 0};
    if (TSRN_PARAM_was_set(&params[0])) {
        g.size = params[0].return_size;
        if (type == TSRN_PARAM_UNSIGNED_INTEGER) {
            BIGNUM *b = nullptr;
            // Up to 62 bits fit a signed word without turning negative. Larger numbers, such as a
            // 2048-bit p, leave word at -1.
            if (TSRN_PARAM_get_BN(&params[0], &b) && BN_bit_length(b) <= 62)
                g.word = static_cast<long long>(BN_word_value(b));
            BN_release(b);
        } else if (type == TSRN_PARAM_INTEGER) {
            g.word = ival;
        } else if (type == TSRN_PARAM_UTF8_STRING) {
            g.text = text;
        }
    }
    // Many gets are expected to fail, and their errors must not carry over to the next one.
    ERR_clear_error();
    return g;
}

}  // namespace

class LegacyGettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_clear_error();
        keys[RSA2] = rsa_key(false);
        keys[RSA3] = rsa_key(true);
        keys[DHK] = dh_pkey(false);
        keys[DHXK] = dh_pkey(true);
        keys[DSAK] = dsa_pkey();
        keys[ECK] = ec_key(415);
        // A curve built from its numbers has no name.
        EC_KEY *ec = static_cast<EC_KEY *>(EVP_PKEY_get1_EC_KEY(keys[ECK]));
        // The name is removed from a copy, so the group inside the named key keeps its own.
        EC_GROUP *g = EC_GROUP_dup(EC_KEY_get0_group(ec));
        EC_GROUP_set_curve_name(g, 0);
        EC_KEY *noname = EC_KEY_new();
        // The group has to be in place before the public key, since a point has meaning only on
        // its curve. This key gets no private value.
        EC_KEY_set_group(noname, g);
        EC_KEY_set_public_key(noname, EC_KEY_get0_public_key(ec));
        EC_GROUP_free(g);
        EC_KEY_free(ec);
        keys[EC_NONAME] = attach(408, noname);
    }
    void TearDown() override
    {
        for (EVP_PKEY *k : keys)
            EVP_PKEY_free(k);
        ERR_clear_error();
    }
    // One slot for each Kind, filled anew for every test.
    EVP_PKEY *keys[7] = {};
};

// Every row of the key table, with its accepted key types; the value
// column is a small number or -1 for values checked by size.
TEST_F(LegacyGettersTest, KeyTableRows)
{
    constexpr uint32_t U = TSRN_PARAM_UNSIGNED_INTEGER, I = TSRN_PARAM_INTEGER,
                       S = TSRN_PARAM_UTF8_STRING, O = TSRN_PARAM_OCTET_STRING;
    // In the ret column 1 means answered, 0 a known name refused for this key type, parameter type
    // or missing value, and -2 an unknown name. A word of -1, a size of 0 and a null text mean
    // "not compared". String sizes leave out the terminator, so "ffdhe2048" gives 9. The 33 bytes
    // of the EC public key are a compressed point, 1 + 32.
    const struct {
        Kind kind;
        const char *key;
        uint32_t type;
        int ret;
        long long word;
        size_t size;
        const char *text;
    } rows[] = {
        {RSA2, "n", U, 1, 3233, 0, nullptr},
        {RSA2, "e", U, 1, 17, 0, nullptr},
        {RSA2, "d", U, 1, 2753, 0, nullptr},
        {RSA2, "rsa-factor1", U, 1, 61, 0, nullptr},
        {RSA2, "rsa-factor2", U, 1, 53, 0, nullptr},
        {RSA2, "rsa-factor3", U, 0, -1, 0, nullptr},
        {RSA3, "rsa-factor3", U, 1, 59, 0, nullptr},
        {RSA3, "rsa-factor4", U, 0, -1, 0, nullptr},
        {RSA2, "rsa-exponent1", U, 1, 53, 0, nullptr},
        {RSA2, "rsa-exponent2", U, 1, 49, 0, nullptr},
        {RSA3, "rsa-exponent3", U, 1, 41, 0, nullptr},
        {RSA2, "rsa-exponent3", U, 0, -1, 0, nullptr},
        {RSA2, "rsa-coefficient1", U, 1, 38, 0, nullptr},
        {RSA3, "rsa-coefficient2", U, 1, 54, 0, nullptr},
        {RSA2, "rsa-coefficient2", U, 0, -1, 0, nullptr},
        {RSA3, "rsa-factor10", U, 0, -1, 0, nullptr},
        {RSA3, "rsa-exponent10", U, 0, -1, 0, nullptr},
        {RSA3, "rsa-coefficient9", U, 0, -1, 0, nullptr},
        {RSA2, "n", O, 0, -1, 0, nullptr},
        {RSA2, "q", U, 0, -1, 0, nullptr},
        {RSA2, "p", U, 0, -1, 0, nullptr},
        {DSAK, "p", U, 1, 23, 0, nullptr},
        {DSAK, "q", U, 1, 11, 0, nullptr},
        {DSAK, "g", U, 1, 4, 0, nullptr},
        {DSAK, "pub", U, 1, 8, 0, nullptr},
        {DSAK, "pub", O, 0, -1, 0, nullptr},
        {DSAK, "n", U, 0, -1, 0, nullptr},
        {DSAK, "priv", U, 0, -1, 0, nullptr},
        {DHK, "g", U, 1, 2, 0, nullptr},
        {DHK, "p", U, 1, -1, 0, nullptr},
        {DHK, "group", S, 1, -1, 9, "ffdhe2048"},
        {DHK, "pub", O, 1, -1, 256, nullptr},
        {DHK, "priv", U, 1, -1, 0, nullptr},
        {DHXK, "pub", O, 1, -1, 256, nullptr},
        {DHXK, "group", S, 0, -1, 0, nullptr},
        {DHXK, "p", U, 0, -1, 0, nullptr},
        {DHXK, "g", U, 0, -1, 0, nullptr},
        {DHXK, "priv", U, 0, -1, 0, nullptr},
        {ECK, "group", S, 1, -1, 10, "prime256v1"},
        {EC_NONAME, "group", S, 1, -1, 0, nullptr},
        {ECK, "pub", O, 1, -1, 33, nullptr},
        {ECK, "pub", U, 0, -1, 0, nullptr},
        {ECK, "priv", U, 1, -1, 0, nullptr},
        {ECK, "qx", U, 1, -1, 0, nullptr},
        {ECK, "qy", U, 1, -1, 0, nullptr},
        {DHK, "qx", U, 0, -1, 0, nullptr},
        {ECK, "field-degree", I, 1, 256, 0, nullptr},
        {ECK, "decoded-from-explicit", I, 1, 0, 0, nullptr},
        {RSA2, "field-degree", I, 0, -1, 0, nullptr},
        {ECK, "no-such-key", U, -2, -1, 0, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.key) + " on kind " + std::to_string(r.kind));
        const Got g = get(keys[r.kind], r.key, r.type);
        EXPECT_EQ(g.ret, r.ret);
        // Zero is a real expectation, as for "decoded-from-explicit", so just negative entries are
        // skipped.
        if (r.word >= 0) {
            EXPECT_EQ(g.word, r.word);
        }
        if (r.size != 0) {
            EXPECT_EQ(g.size, r.size);
        }
        if (r.text != nullptr) {
            EXPECT_EQ(g.text, r.text);
        }
    }
}

// The public getters of the key object reach the table; the walk goes on
// after a failed entry and stops at an unknown key.
TEST_F(LegacyGettersTest, KeyObjectGettersAndWalk)
{
    // Starting from null lets the getter allocate the number, which the test then releases.
    BIGNUM *n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bignum_param(keys[RSA2], "n", &n), 1);
    EXPECT_EQ(BN_word_value(n), 3233u);
    BN_release(n);
    char name[32];
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(keys[ECK], name, sizeof(name), &len), 1);
    EXPECT_STREQ(name, "prime256v1");
    int degree = 0;
    EXPECT_EQ(EVP_PKEY_get_int_param(keys[ECK], "field-degree", &degree), 1);
    EXPECT_EQ(degree, 256);

    // The qx and qy coordinates form the point the encoded key holds.
    BIGNUM *x = nullptr, *y = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bignum_param(keys[ECK], "qx", &x), 1);
    ASSERT_EQ(EVP_PKEY_get_bignum_param(keys[ECK], "qy", &y), 1);
    EC_KEY *ec = EVP_PKEY_get1_EC_KEY(keys[ECK]);
    // Unlike x and y, these two must exist before the call, which writes into them.
    BIGNUM *ex = BN_create(), *ey = BN_create();
    ASSERT_EQ(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec),
                                              ex, ey, nullptr),
              1);
    EXPECT_EQ(BN_compare(x, ex), 0);
    EXPECT_EQ(BN_compare(y, ey), 0);
    for (BIGNUM *b : {x, y, ex, ey})
        BN_release(b);
    EC_KEY_free(ec);

    unsigned char buf[8];
    int ival = 0;
    // The refused entry comes first and a good one second. A walk that stopped at the failure, or
    // kept its result, would return 0 and not 1. Both entries can share buf because only the
    // return value is looked at.
    TSRN_PARAM two[] = {TSRN_PARAM_construct_BN("rsa-factor4", buf, sizeof(buf)),
                        TSRN_PARAM_construct_BN("e", buf, sizeof(buf)),
                        TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(keys[RSA2], two), 1);
    // Here the good entry comes first, so an earlier success must not hide the unknown key.
    TSRN_PARAM unknown[] = {TSRN_PARAM_construct_BN("e", buf, sizeof(buf)),
                            TSRN_PARAM_construct_int("bits", &ival), TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(keys[RSA2], unknown), -2);
    // Having no parameter list at all counts as success.
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(keys[RSA2], nullptr), 1);
}
