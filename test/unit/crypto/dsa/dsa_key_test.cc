// DSA keys: creation, accessors, duplication by selection, parameter
// arrays, PKCS#8 (public value checked against GMP's mpz_powm), key and
// parameter generation and the checks.
#include <gmp.h>

#include <tessarn/param_build.h>
#include <tessarn/params_util.h>
#include <tessarn/x509.h>

#include "dsa_test_util.h"

namespace {

using namespace dsatest;

// g^x mod p by GMP.
Bn gmp_powm(const BIGNUM *g, const BIGNUM *x, const BIGNUM *p)
{
    auto to_mpz = [](mpz_t v, const BIGNUM *b) {
        char *s = BN_to_hex_text(b);
        mpz_init_set_str(v, s, 16);
        TSRN_free(s);
    };
    mpz_t mg, mx, mp, r;
    to_mpz(mg, g);
    to_mpz(mx, x);
    to_mpz(mp, p);
    mpz_init(r);
    mpz_powm(r, mg, mx, mp);
    char *s = mpz_get_str(nullptr, 16, r);
    Bn out(bn_hex(s));
    void (*freefunc)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, strlen(s) + 1);
    mpz_clears(mg, mx, mp, r, nullptr);
    return out;
}

TEST(DsaKeys, NewKeyAndDomainAdoption)
{
    Dsa dsa(DSA_create());
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(DSA_query_flags(dsa.get(), 0xFFFF), DSA_FLAG_CACHE_MONT_P);
    EXPECT_EQ(tsrn_dsa_dirty_count(dsa.get()), 1u);
    EXPECT_EQ(tsrn_dsa_uses_foreign_method(dsa.get()), 0);
    EXPECT_EQ(DSA_strength_bits(dsa.get()), -1);
    EXPECT_EQ(DSA_max_signature_bytes(dsa.get()), -1);

    Dsa ref = domain_2048_256();
    const BIGNUM *p, *q, *g;
    DSA_peek_domain(ref.get(), &p, &q, &g);
    // p and g without q: refused on an empty key, accepted once q is there.
    Bn kept_p(BN_clone(p)), kept_g(BN_clone(g));  // still the caller's after a refusal
    EXPECT_EQ(DSA_adopt_domain(dsa.get(), kept_p.get(), nullptr, kept_g.get()), 0);
    ASSERT_EQ(DSA_adopt_domain(dsa.get(), BN_clone(p), BN_clone(q), BN_clone(g)), 1);
    const uint64_t before = tsrn_dsa_dirty_count(dsa.get());
    BIGNUM *p2 = BN_clone(p), *g2 = BN_clone(g);
    ASSERT_EQ(DSA_adopt_domain(dsa.get(), p2, nullptr, g2), 1);
    EXPECT_EQ(tsrn_dsa_dirty_count(dsa.get()), before + 1);
    EXPECT_EQ(DSA_peek_p(dsa.get()), p2);
    EXPECT_EQ(BN_compare(DSA_peek_q(dsa.get()), q), 0);
    EXPECT_EQ(DSA_strength_bits(dsa.get()), 112);
    EXPECT_EQ(DSA_prime_bits(dsa.get()), 2048);
    // Two 33-byte INTEGERs of a 256-bit q with the top bit set, plus headers.
    EXPECT_EQ(DSA_max_signature_bytes(dsa.get()), 72);
    EXPECT_EQ(DSA_retain(dsa.get()), 1);
    DSA_release(dsa.get());
}

TEST(DsaKeys, GenerationChecksAndClones)
{
    Dsa dsa = domain_2048_256();
    ASSERT_EQ(DSA_make_key(dsa.get()), 1);
    const BIGNUM *pub, *priv;
    DSA_peek_keys(dsa.get(), &pub, &priv);
    ASSERT_NE(priv, nullptr);
    EXPECT_GE(BN_compare(priv, BN_const_one()), 0);
    EXPECT_LT(BN_compare(priv, DSA_peek_q(dsa.get())), 0);
    Bn y = gmp_powm(DSA_peek_g(dsa.get()), priv, DSA_peek_p(dsa.get()));
    EXPECT_EQ(BN_compare(pub, y.get()), 0);
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 1);
    int word = -1;
    EXPECT_EQ(tsrn_dsa_private_in_range(dsa.get(), priv, &word), 1);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(tsrn_dsa_public_full_check(dsa.get(), pub, &word), 1);
    EXPECT_EQ(tsrn_dsa_domain_check(dsa.get(), DSA_CHECK_QUICK, &word), 1);
    EXPECT_EQ(word, 0);

    // A second generation replaces the private value.
    Bn old(BN_clone(priv));
    ASSERT_EQ(DSA_make_key(dsa.get()), 1);
    DSA_peek_keys(dsa.get(), &pub, &priv);
    EXPECT_NE(BN_compare(priv, old.get()), 0);
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 1);

    // Out-of-range values.
    EXPECT_EQ(tsrn_dsa_private_in_range(dsa.get(), DSA_peek_q(dsa.get()), &word), 0);
    EXPECT_EQ(word, FFC_ERROR_PRIVKEY_TOO_LARGE);
    EXPECT_EQ(tsrn_dsa_public_full_check(dsa.get(), BN_const_one(), &word), 0);
    EXPECT_EQ(word, FFC_ERROR_PUBKEY_TOO_SMALL);
    // A mismatched public value fails the pairwise test.
    ASSERT_TRUE(DSA_adopt_keys(dsa.get(), BN_clone(DSA_peek_g(dsa.get())), nullptr));
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 0);

    // Clones by selection.
    EXPECT_EQ(tsrn_dsa_clone_selected(dsa.get(), DSA_SELECT_PRIVATE_KEY), nullptr);
    Dsa all(tsrn_dsa_clone_selected(dsa.get(), 0x07));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(BN_compare(DSA_peek_priv_key(all.get()), priv), 0);
    EXPECT_EQ(BN_compare(DSA_peek_pub_key(all.get()), DSA_peek_pub_key(dsa.get())), 0);
    EXPECT_EQ(BN_compare(DSA_peek_p(all.get()), DSA_peek_p(dsa.get())), 0);
    Dsa dom(tsrn_dsa_clone_selected(dsa.get(), DSA_SELECT_DOMAIN_PARAMETERS));
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(DSA_peek_priv_key(dom.get()), nullptr);
    EXPECT_EQ(DSA_peek_pub_key(dom.get()), nullptr);
    EXPECT_NE(DSA_peek_q(dom.get()), nullptr);
}

TEST(DsaKeys, RefusedDomains)
{
    Dsa ref = domain_2048_256();
    const BIGNUM *p, *q, *g;
    DSA_peek_domain(ref.get(), &p, &q, &g);
    struct Case {
        const char *what;
        bool q_as_p, g_one, no_q;
        int reason;
    } cases[] = {
        {"q as long as p", true, false, false, DSA_R_BAD_Q_VALUE},
        {"no q", false, false, true, DSA_R_BAD_FFC_PARAMETERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dsa dsa(DSA_create());
        if (c.no_q)
            tsrn_ffc_params_adopt_pqg(tsrn_dsa_params_of(dsa.get()), BN_clone(p), nullptr,
                                      BN_clone(g));
        else
            ASSERT_TRUE(DSA_adopt_domain(dsa.get(), BN_clone(p), BN_clone(c.q_as_p ? p : q),
                                         BN_clone(g)));
        int word = 0;
        EXPECT_EQ(dsa_precheck_params(dsa.get(), &word), 0);
        EXPECT_EQ(word, FFC_CHECK_INVALID_PQ);
        EXPECT_EQ(last_reason(), c.reason);
        for (int type : {DSA_CHECK_QUICK, DSA_CHECK_FULL}) {
            word = 0;
            EXPECT_EQ(tsrn_dsa_domain_check(dsa.get(), type, &word), 0);
            EXPECT_EQ(word, FFC_CHECK_INVALID_PQ);
            EXPECT_EQ(last_reason(), c.reason);
        }
        EXPECT_EQ(tsrn_dsa_private_in_range(dsa.get(), BN_const_one(), &word), 0);
        EXPECT_EQ(last_reason(), c.reason);
        EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 0);
        ERR_clear_error();
    }
    // g = 1 fails simple validation: no key is made and the quick check fails.
    Dsa bad(DSA_create());
    ASSERT_TRUE(DSA_adopt_domain(bad.get(), BN_clone(p), BN_clone(q), BN_clone(BN_const_one())));
    EXPECT_EQ(DSA_make_key(bad.get()), 0);
    EXPECT_EQ(DSA_peek_priv_key(bad.get()), nullptr);
    int word = 0;
    EXPECT_EQ(tsrn_dsa_domain_check(bad.get(), DSA_CHECK_QUICK, &word), 0);
    EXPECT_NE(word, 0);
    ERR_clear_error();
}

TEST(DsaKeys, FipsDomainGeneration)
{
    Dsa dsa(DSA_create());
    ASSERT_EQ(tsrn_dsa_make_fips_domain(dsa.get(), DSA_PARAMGEN_TYPE_FIPS_186_4, 1024, 160,
                                        nullptr),
              1);
    EXPECT_EQ(DSA_prime_bits(dsa.get()), 1024);
    EXPECT_EQ(BN_bit_length(DSA_peek_q(dsa.get())), 160);
    // Status 2: g was checked as an unverifiable generator.
    int word = -1;
    EXPECT_GT(tsrn_dsa_domain_check(dsa.get(), DSA_CHECK_FULL, &word), 0);
    EXPECT_EQ(word, 0);
    ASSERT_EQ(DSA_make_key(dsa.get()), 1);
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 1);
    // A g that is not of order q is caught by the quick check.
    Bn two(BN_create());
    ASSERT_TRUE(BN_assign_word(two.get(), 2));
    ASSERT_TRUE(DSA_adopt_domain(dsa.get(), nullptr, nullptr, BN_clone(two.get())));
    EXPECT_EQ(tsrn_dsa_domain_check(dsa.get(), DSA_CHECK_QUICK, &word), 0);
    EXPECT_NE(last_reason(), 0);
}

TEST(DsaKeys, ParameterArrays)
{
    Dsa ref = domain_2048_256();
    ASSERT_EQ(DSA_make_key(ref.get()), 1);
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    ASSERT_NE(bld, nullptr);
    ASSERT_TRUE(tsrn_ffc_params_export(tsrn_dsa_params_of(ref.get()), bld, nullptr));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld, "pub", DSA_peek_pub_key(ref.get())));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld, "priv", DSA_peek_priv_key(ref.get())));
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    TSRN_PARAM_BLD_free(bld);
    ASSERT_NE(params, nullptr);

    Dsa dsa(DSA_create());
    // An empty array changes nothing.
    TSRN_PARAM empty[] = {TSRN_PARAM_construct_end()};
    const uint64_t dirty = tsrn_dsa_dirty_count(dsa.get());
    EXPECT_EQ(tsrn_dsa_key_from_params(dsa.get(), empty, 1), 1);
    EXPECT_EQ(tsrn_dsa_dirty_count(dsa.get()), dirty);
    ASSERT_EQ(tsrn_dsa_domain_from_params(dsa.get(), params), 1);
    ASSERT_EQ(tsrn_dsa_key_from_params(dsa.get(), params, 0), 1);
    EXPECT_EQ(DSA_peek_priv_key(dsa.get()), nullptr);
    ASSERT_EQ(tsrn_dsa_key_from_params(dsa.get(), params, 1), 1);
    EXPECT_EQ(BN_compare(DSA_peek_priv_key(dsa.get()), DSA_peek_priv_key(ref.get())), 0);
    EXPECT_EQ(BN_compare(DSA_peek_pub_key(dsa.get()), DSA_peek_pub_key(ref.get())), 0);
    EXPECT_EQ(BN_compare(DSA_peek_g(dsa.get()), DSA_peek_g(ref.get())), 0);
    EXPECT_EQ(tsrn_dsa_pairwise_test(dsa.get()), 1);
    TSRN_PARAM_free(params);
}

const Bytes kOidDsa = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};

DSA *load_pkcs8(const Bytes &params, const Bytes &priv)
{
    const Bytes p8 = der(0x30, cat({der(0x02, {0}), der(0x30, cat({kOidDsa, params})),
                                    der(0x04, priv)}));
    const unsigned char *in = p8.data();
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, (long)p8.size());
    EXPECT_NE(info, nullptr);
    DSA *dsa = tsrn_dsa_key_from_pkcs8(info, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    return dsa;
}

TEST(DsaKeys, Pkcs8PrivateKeys)
{
    Dsa ref = domain_2048_256();
    const BIGNUM *p, *q, *g;
    DSA_peek_domain(ref.get(), &p, &q, &g);
    const Bytes params = der(0x30, cat({der_int(p), der_int(q), der_int(g)}));
    Bn x(bn_hex("1234567890ABCDEF1234567890ABCDEF"));
    Dsa dsa(load_pkcs8(params, der_int(x.get())));
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(BN_compare(DSA_peek_priv_key(dsa.get()), x.get()), 0);
    Bn y = gmp_powm(g, x.get(), p);
    EXPECT_EQ(BN_compare(DSA_peek_pub_key(dsa.get()), y.get()), 0);

    const struct {
        const char *what;
        Bytes params, priv;
    } bad[] = {
        {"negative private value", params, der(0x02, {0xFF})},
        {"private value not an INTEGER", params, der(0x04, {0x01})},
        {"parameters short of g", der(0x30, cat({der_int(p), der_int(q)})), der_int(x.get())},
        {"parameters not a SEQUENCE", der(0x05, {}), der_int(x.get())},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_pkcs8(c.params, c.priv), nullptr);
        EXPECT_EQ(last_reason(), DSA_R_DECODE_ERROR);
    }
}

}  // namespace
