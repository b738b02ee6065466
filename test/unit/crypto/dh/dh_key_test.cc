// DH keys: the RFC 5114 Appendix A data, shared secrets equal to GMP's
// mpz_powm on random keys, private-key lengths, refusals of bad peer values
// and bad input, public-key byte forms, parameter arrays and PKCS#8.
#include <tessarn/param_build.h>
#include <tessarn/params_util.h>
#include <tessarn/x509.h>

#include "../ffc/ffc_test_util.h"
#include "der_writer.h"

namespace {

using namespace ffctest;

Dh named_key(const char *name)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name(name);
    EXPECT_NE(g, nullptr);
    Dh dh(tsrn_dh_new_by_nid_ex(nullptr, tsrn_ffc_named_group_uid(g)));
    EXPECT_NE(dh, nullptr);
    return dh;
}

// A key over the given numbers (q may be empty) that no group table row
// matches.
Bytes padded_secret(DH *dh, const BIGNUM *peer)
{
    Bytes out((size_t)DH_prime_bytes(dh), 0xEE);
    const int n = DH_derive_secret_padded(out.data(), peer, dh);
    EXPECT_EQ(n, DH_prime_bytes(dh));
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

Bytes gmp_secret(const BIGNUM *peer, const BIGNUM *x, const BIGNUM *p)
{
    Mpz y(peer), e(x), m(p), z;
    mpz_powm(z.v, y.v, e.v, m.v);
    Bytes out((size_t)(BN_bit_length(p) + 7) / 8, 0);
    size_t n = 0;
    Bytes tmp((mpz_sizeinbase(z.v, 2) + 7) / 8 + 1);
    mpz_export(tmp.data(), &n, 1, 1, 1, 0, z.v);
    std::copy(tmp.begin(), tmp.begin() + (long)n, out.end() - (long)n);
    return out;
}

TEST(DhKeys, Rfc5114AppendixA)
{
    // The file splits each group's values into blocks; merge them.
    std::map<std::string, Record> merged;
    for (const Record &r : read_records("rfc5114/RFC5114.txt"))
        merged[r.at("section")].insert(r.begin(), r.end());
    int groups = 0;
    for (const auto &[section, r] : merged) {
        if (r.count("Z") == 0)
            continue;
        SCOPED_TRACE(r.at("section"));
        Bn p(bn_hex(r.at("P"))), q(bn_hex(r.at("Q"))), g(bn_hex(r.at("G")));
        // The table holds the same numbers.
        const FFC_NAMED_GROUP *row = tsrn_ffc_named_group_by_numbers(p.get(), q.get(), g.get());
        ASSERT_NE(row, nullptr);
        for (auto [x, y, peer] : {std::tuple{"XstatCAVS", "YstatCAVS", "YstatIUT"},
                                  std::tuple{"XstatIUT", "YstatIUT", "YstatCAVS"}}) {
            Dh dh(tsrn_dh_new_by_nid_ex(nullptr, tsrn_ffc_named_group_uid(row)));
            ASSERT_TRUE(DH_adopt_keys(dh.get(), nullptr, bn_hex(r.at(x))));
            ASSERT_TRUE(DH_make_key(dh.get())); // recomputes only the public value
            const BIGNUM *pub = nullptr, *priv = nullptr;
            DH_peek_keys(dh.get(), &pub, &priv);
            EXPECT_EQ(hex_of(pub), hex_of(Bn(bn_hex(r.at(y))).get()));
            Bn py(bn_hex(r.at(peer)));
            Bytes z = padded_secret(dh.get(), py.get());
            EXPECT_EQ(z, unhex(r.at("Z")));
        }
        groups++;
    }
    EXPECT_EQ(groups, 3);
}

TEST(DhKeys, SharedSecretsEqualGmpOnRandomKeys)
{
    const char *groups[] = {"ffdhe2048", "ffdhe3072", "modp_1536", "dh_1024_160", "dh_2048_256"};
    for (const char *name : groups) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 4; round++) {
            Dh a = named_key(name), b = named_key(name);
            ASSERT_TRUE(DH_make_key(a.get()));
            ASSERT_TRUE(DH_make_key(b.get()));
            const BIGNUM *pa, *xa, *pb, *xb, *p;
            DH_peek_keys(a.get(), &pa, &xa);
            DH_peek_keys(b.get(), &pb, &xb);
            DH_peek_domain(a.get(), &p, nullptr, nullptr);
            const Bytes expect = gmp_secret(pb, xa, p);
            EXPECT_EQ(padded_secret(a.get(), pb), expect);
            EXPECT_EQ(padded_secret(b.get(), pa), expect);
            // Unpadded: the same value without its leading zero bytes.
            Bytes un(expect.size(), 0xEE);
            const int n = DH_derive_secret(un.data(), pb, a.get());
            size_t lead = 0;
            while (lead < expect.size() && expect[lead] == 0)
                lead++;
            ASSERT_EQ(n, (int)(expect.size() - lead));
            EXPECT_TRUE(std::equal(un.begin(), un.begin() + n, expect.begin() + (long)lead));
            EXPECT_TRUE(std::all_of(un.begin() + n, un.end(), [](unsigned char c) { return c == 0; }));
            int res;
            EXPECT_TRUE(tsrn_dh_private_in_range(a.get(), xa, &res));
            EXPECT_EQ(tsrn_dh_pairwise_test(a.get(), 0), 1);
        }
    }
}

TEST(DhKeys, LeadingZeroSecretIsOneByteShorterUnpadded)
{
    // Search a peer value whose secret starts with a zero byte (about one
    // in 256 tries), then compare both front ends.
    Dh a = named_key("ffdhe2048");
    ASSERT_TRUE(DH_make_key(a.get()));
    const BIGNUM *x, *p;
    DH_peek_keys(a.get(), nullptr, &x);
    DH_peek_domain(a.get(), &p, nullptr, nullptr);
    Bn y(bn_hex("2"));
    for (int i = 0; i < 4000; i++) {
        ASSERT_TRUE(BN_increase_by_word(y.get(), 1));
        Bytes z = gmp_secret(y.get(), x, p);
        if (z[0] != 0 || z[1] == 0)
            continue;
        Bytes un(256);
        EXPECT_EQ(DH_derive_secret(un.data(), y.get(), a.get()), 255);
        EXPECT_TRUE(std::equal(un.begin(), un.begin() + 255, z.begin() + 1));
        EXPECT_EQ(padded_secret(a.get(), y.get()), z);
        return;
    }
    FAIL() << "no secret with a leading zero byte found";
}

TEST(DhKeys, PrivateLengths)
{
    // Named group: [1, 2^225) by default, refused above bits(q).
    for (int i = 0; i < 8; i++) {
        Dh a = named_key("ffdhe2048");
        ASSERT_TRUE(DH_make_key(a.get()));
        const BIGNUM *x;
        DH_peek_keys(a.get(), nullptr, &x);
        EXPECT_LE(BN_bit_length(x), 225);
        EXPECT_GE(BN_bit_length(x), 1);
    }
    Dh big = named_key("ffdhe2048");
    DH_set_private_length(big.get(), 2048);
    ERR_clear_error();
    EXPECT_FALSE(DH_make_key(big.get()));
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_BN_LIB));
    const BIGNUM *none;
    DH_peek_keys(big.get(), nullptr, &none);
    EXPECT_EQ(none, nullptr);

    // Bare safe prime (g = 5 so no group matches, no q): exact lengths, and
    // the private check accepts what generation makes, also for lengths
    // at or above bits(p) - 2.
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("ffdhe2048");
    Bn five(bn_hex("5"));
    const struct {
        int length, bits;
    } cases[] = {{0, 2046}, {300, 300}, {2046, 2046}, {2047, 2046}, {2048, -1}};
    for (auto c : cases) {
        Dh dh = custom_key(g->p, nullptr, five.get());
        ASSERT_EQ(DH_group_uid(dh.get()), 0);
        DH_set_private_length(dh.get(), c.length);
        if (c.bits < 0) {
            EXPECT_FALSE(DH_make_key(dh.get()));
            ERR_clear_error();
            continue;
        }
        ASSERT_TRUE(DH_make_key(dh.get())) << c.length;
        const BIGNUM *x;
        DH_peek_keys(dh.get(), nullptr, &x);
        EXPECT_EQ(BN_bit_length(x), c.bits) << c.length;
        int res;
        EXPECT_TRUE(tsrn_dh_private_in_range(dh.get(), x, &res)) << c.length;
    }
    // The private check of a key without q and length 0: 2 yes, 1 no.
    Dh dh = custom_key(g->p, nullptr, five.get());
    Bn one(bn_hex("1")), two(bn_hex("2"));
    int res;
    EXPECT_TRUE(tsrn_dh_private_in_range(dh.get(), two.get(), &res));
    EXPECT_FALSE(tsrn_dh_private_in_range(dh.get(), one.get(), &res));
}

TEST(DhKeys, PeerValuesOutsideTheGroupAreRefused)
{
    for (const char *name : {"ffdhe2048", "dh_2048_256"}) {
        SCOPED_TRACE(name);
        Dh a = named_key(name);
        ASSERT_TRUE(DH_make_key(a.get()));
        const BIGNUM *p;
        DH_peek_domain(a.get(), &p, nullptr, nullptr);
        Bn pm1(BN_clone(p)), pp1(BN_clone(p)), pp(BN_clone(p));
        BN_decrease_by_word(pm1.get(), 1);
        BN_increase_by_word(pp1.get(), 1);
        std::vector<Bn> bad;
        bad.emplace_back(bn_hex("0"));
        bad.emplace_back(bn_hex("1"));
        bad.emplace_back(std::move(pm1));
        bad.emplace_back(std::move(pp));
        bad.emplace_back(std::move(pp1));
        if (strcmp(name, "dh_2048_256") == 0)
            bad.emplace_back(bn_hex("2")); // outside the subgroup of order q
        for (const Bn &y : bad) {
            Bytes out(256, 0x5A);
            ERR_clear_error();
            EXPECT_EQ(DH_derive_secret_padded(out.data(), y.get(), a.get()), -1);
            EXPECT_EQ(last_reason(), DH_R_INVALID_PUBLIC_KEY);
        }
    }
}

TEST(DhKeys, SizeLimitsAndMissingValues)
{
    Bn p511(bn_hex("7" + std::string(127, 'F'))), p10001(bn_hex("1" + std::string(2500, 'F')));
    Bn two(bn_hex("2")), y(bn_hex("4"));
    unsigned char out[1300];
    {
        Dh dh = custom_key(p511.get(), nullptr, two.get());
        ERR_clear_error();
        EXPECT_FALSE(DH_make_key(dh.get()));
        EXPECT_EQ(last_reason(), DH_R_MODULUS_TOO_SMALL);
        DH_adopt_keys(dh.get(), nullptr, bn_hex("3"));
        EXPECT_EQ(DH_derive_secret(out, y.get(), dh.get()), 0);
        EXPECT_EQ(last_reason(), DH_R_MODULUS_TOO_SMALL);
    }
    {
        Dh dh = custom_key(p10001.get(), nullptr, two.get());
        DH_adopt_keys(dh.get(), nullptr, bn_hex("3"));
        EXPECT_EQ(DH_derive_secret(out, y.get(), dh.get()), -1);
        EXPECT_EQ(last_reason(), DH_R_MODULUS_TOO_LARGE);
    }
    Dh a = named_key("ffdhe2048");
    EXPECT_EQ(DH_derive_secret(out, y.get(), a.get()), -1);
    EXPECT_EQ(last_reason(), DH_R_NO_PRIVATE_VALUE);
}

TEST(DhKeys, PublicKeyBytes)
{
    Dh a = named_key("ffdhe2048");
    ERR_clear_error();
    EXPECT_EQ(tsrn_dh_key2buf(a.get(), nullptr, 0, 0), 0u);
    EXPECT_EQ(last_reason(), DH_R_INVALID_PUBLIC_KEY);
    ASSERT_TRUE(DH_make_key(a.get()));
    EXPECT_EQ(tsrn_dh_key2buf(a.get(), nullptr, 0, 0), 256u);
    unsigned char small[255], full[256];
    unsigned char *pbuf = small;
    EXPECT_EQ(tsrn_dh_key2buf(a.get(), &pbuf, sizeof(small), 0), 0u);
    EXPECT_EQ(last_reason(), DH_R_INVALID_SIZE);
    pbuf = full;
    ASSERT_EQ(tsrn_dh_key2buf(a.get(), &pbuf, sizeof(full), 0), 256u);
    unsigned char *alloc = nullptr;
    ASSERT_EQ(tsrn_dh_key2buf(a.get(), &alloc, 0, 1), 256u);
    EXPECT_EQ(memcmp(alloc, full, 256), 0);
    TSRN_free(alloc);

    Dh b = named_key("ffdhe2048");
    ASSERT_TRUE(tsrn_dh_buf2key(b.get(), full, sizeof(full)));
    const BIGNUM *pa, *pb;
    DH_peek_keys(a.get(), &pa, nullptr);
    DH_peek_keys(b.get(), &pb, nullptr);
    EXPECT_EQ(BN_compare(pa, pb), 0);

    // 1 and p - 1 are refused and the key keeps its value.
    const BIGNUM *p;
    DH_peek_domain(b.get(), &p, nullptr, nullptr);
    Bytes pm1(256);
    BN_to_bytes_be_padded(p, pm1.data(), 256);
    pm1[255] -= 1;
    const unsigned char one = 1;
    for (auto [data, len] : {std::pair{(const unsigned char *)pm1.data(), (size_t)256}, std::pair{&one, (size_t)1}}) {
        EXPECT_FALSE(tsrn_dh_buf2key(b.get(), data, len));
        EXPECT_EQ(last_reason(), DH_R_INVALID_PUBLIC_KEY);
        DH_peek_keys(b.get(), &pb, nullptr);
        EXPECT_EQ(BN_compare(pa, pb), 0);
    }
    Dh empty(DH_create());
    EXPECT_FALSE(tsrn_dh_buf2key(empty.get(), full, sizeof(full)));
    EXPECT_EQ(last_reason(), DH_R_NO_PARAMETERS_SET);
}

TEST(DhKeys, ParameterArraysRoundTrip)
{
    for (const char *name : {"ffdhe2048", "dh_2048_224"}) {
        Dh a = named_key(name);
        DH_set_private_length(a.get(), 224);
        ASSERT_TRUE(DH_make_key(a.get()));
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        ASSERT_TRUE(tsrn_dh_domain_to_params(a.get(), bld, nullptr, nullptr));
        ASSERT_TRUE(tsrn_dh_key_to_params(a.get(), bld, nullptr, nullptr, 1));
        TSRN_PARAM *arr = TSRN_PARAM_BLD_to_param(bld);
        TSRN_PARAM_BLD_free(bld);
        Dh b(DH_create());
        ASSERT_TRUE(tsrn_dh_domain_from_params(b.get(), arr));
        ASSERT_TRUE(tsrn_dh_key_from_params(b.get(), arr, 1));
        EXPECT_EQ(DH_group_uid(b.get()), DH_group_uid(a.get()));
        EXPECT_EQ(DH_private_length(b.get()), 224);
        EXPECT_TRUE(tsrn_ffc_params_equal(&a->params, &b->params, 0));
        EXPECT_EQ(BN_compare(a->pub_key, b->pub_key), 0);
        EXPECT_EQ(BN_compare(a->priv_key, b->priv_key), 0);
        TSRN_PARAM_free(arr);
    }
    // A refused array leaves the key's parameters alone.
    Dh a = named_key("ffdhe2048");
    char bad[] = "nosuchgroup";
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_utf8_string("group", bad, 0),
                        TSRN_PARAM_construct_end()};
    EXPECT_FALSE(tsrn_dh_domain_from_params(a.get(), arr));
    EXPECT_EQ(DH_group_uid(a.get()), 1126);
    EXPECT_EQ(DH_prime_bits(a.get()), 2048);
}

TEST(DhKeys, CloneBySelection)
{
    Dh a = named_key("ffdhe2048");
    ASSERT_TRUE(DH_make_key(a.get()));
    EXPECT_EQ(tsrn_dh_clone_selected(a.get(), DH_SELECT_PUBLIC_KEY), nullptr);
    Dh b(tsrn_dh_clone_selected(a.get(), DH_SELECT_PUBLIC_KEY | DH_SELECT_DOMAIN_PARAMETERS));
    ASSERT_NE(b, nullptr);
    const BIGNUM *pub, *priv;
    DH_peek_keys(b.get(), &pub, &priv);
    EXPECT_NE(pub, nullptr);
    EXPECT_EQ(priv, nullptr);
    EXPECT_EQ(DH_query_flags(a.get(), 0xffff), 0x401);
    EXPECT_EQ(tsrn_dh_paramgen_type_id("fips186_4", DH_FLAG_TYPE_DH), -1);
    EXPECT_EQ(tsrn_dh_paramgen_type_id("fips186_4", DH_FLAG_TYPE_DHX), 2);
    EXPECT_EQ(tsrn_dh_paramgen_type_id("Group", DH_FLAG_TYPE_DH), -1);
}

// ---- PKCS#8 ----

using der_writer::der;

Bytes der_int(const BIGNUM *b)
{
    Bytes v((size_t)(BN_bit_length(b) + 8) / 8);
    BN_to_bytes_be_padded(b, v.data(), (int)v.size());
    if (v.size() > 1 && v[0] == 0 && (v[1] & 0x80) == 0)
        v.erase(v.begin());
    return der(0x02, v);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kOidDh = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x03, 0x01};
const Bytes kOidDhx = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3E, 0x02, 0x01};
const Bytes kOidRsa = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

DH *load_pkcs8(const Bytes &oid, const Bytes &params, const Bytes &priv)
{
    const Bytes p8 = der(0x30, cat({der(0x02, {0}), der(0x30, cat({oid, params})),
                                    der(0x04, priv)}));
    const unsigned char *in = p8.data();
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, (long)p8.size());
    EXPECT_NE(info, nullptr);
    DH *dh = tsrn_dh_key_from_pkcs8(info, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    return dh;
}

TEST(DhKeys, Pkcs8PrivateKeys)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("dh_2048_256");
    Bn x(bn_hex("1234567890ABCDEF1234567890ABCDEF"));
    const Bytes pkcs3 = der(0x30, cat({der_int(g->p), der_int(g->g)}));
    const Bytes x942 = der(0x30, cat({der_int(g->p), der_int(g->g), der_int(g->q)}));
    for (const auto &[oid, params, uid] :
         {std::tuple{kOidDh, pkcs3, 3}, std::tuple{kOidDhx, x942, 3}}) {
        Dh dh(load_pkcs8(oid, params, der_int(x.get())));
        ASSERT_NE(dh, nullptr);
        EXPECT_EQ(DH_group_uid(dh.get()), uid);
        const BIGNUM *pub, *priv;
        DH_peek_keys(dh.get(), &pub, &priv);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(BN_compare(priv, x.get()), 0);
        Mpz e(x.get()), base(g->g), m(g->p), y;
        mpz_powm(y.v, base.v, e.v, m.v);
        Bn expect(y.to_bn());
        EXPECT_EQ(BN_compare(pub, expect.get()), 0);
    }
    ERR_clear_error();
    const struct {
        Bytes oid, params, priv;
    } refused[] = {
        {kOidRsa, pkcs3, der_int(x.get())},
        {kOidDh, der(0x30, der_int(g->p)), der_int(x.get())},
        {kOidDh, pkcs3, der(0x04, {1, 2})},
        {kOidDhx, pkcs3, der_int(x.get())},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(load_pkcs8(c.oid, c.params, c.priv), nullptr);
        EXPECT_EQ(last_reason(), DH_R_DECODE_ERROR);
    }
}

}  // namespace
