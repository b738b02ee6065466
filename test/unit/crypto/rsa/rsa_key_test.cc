// The RSA key object: taking over numbers, multi-prime sets, the strength
// estimate and the size checks.
#include "rsa_test_util.h"

namespace {

using namespace rsatest;

TEST(RsaKey, PutKeyNeedsModulusAndExponentOnce)
{
    Rsa rsa(RSA_create());
    // Neither in the key nor in the call: refused, nothing taken.
    BIGNUM *d = bn_hex("1234"), *lone_n = bn_hex("ab");
    EXPECT_EQ(RSA_put_key(rsa.get(), nullptr, nullptr, d), 0);
    EXPECT_EQ(RSA_put_key(rsa.get(), lone_n, nullptr, nullptr), 0);
    const BIGNUM *n = nullptr, *e = nullptr, *dd = nullptr;
    RSA_peek_key(rsa.get(), &n, &e, &dd);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(dd, nullptr);
    // Both refusals left these numbers with the caller, so they are released here; after a
    // successful RSA_put_key they would belong to the key.
    BN_release(d);
    BN_release(lone_n);

    ASSERT_EQ(RSA_put_key(rsa.get(), bn_hex("c5"), bn_hex("03"), nullptr), 1);
    // Only d on a key that has n and e: taken over, marked constant-time.
    BIGNUM *d2 = bn_hex("77");
    ASSERT_EQ(RSA_put_key(rsa.get(), nullptr, nullptr, d2), 1);
    RSA_peek_key(rsa.get(), &n, &e, &dd);
    // Pointer equality, not value equality: the key holds the very object passed in, so d2 must
    // not be released here.
    EXPECT_EQ(dd, d2);
    EXPECT_TRUE(BN_query_flags(dd, BN_FLAG_CONSTTIME));
    // 0xc5 is 11000101 in binary, so the modulus has 8 bits and fills one byte.
    EXPECT_EQ(RSA_modulus_bits(rsa.get()), 8);
    EXPECT_EQ(RSA_modulus_bytes(rsa.get()), 1);

    // Factors and CRT values: both (all three) must end up present.
    BIGNUM *lone_p = bn_hex("0d");
    EXPECT_EQ(RSA_put_factors(rsa.get(), lone_p, nullptr), 0);
    BN_release(lone_p);
    EXPECT_EQ(RSA_put_crt_params(rsa.get(), nullptr, nullptr, nullptr), 0);
    const BIGNUM *p = nullptr;
    RSA_peek_factors(rsa.get(), &p, nullptr);
    EXPECT_EQ(p, nullptr);
}

TEST(RsaKey, PutAllParamsBuildsPrimeRecords)
{
    // Distinct small primes stand in for a real key: the records' layout and
    // products are what is checked here.
    struct Case {
        // In each row the first two primes become p and q and the rest become records. Where
        // given, exponents run parallel to the primes, while coefficients are one fewer, so the
        // prime at index i has its coefficient at i - 1.
        std::vector<std::string> primes, exps, coeffs;
        int version, extra;
    };
    const Case cases[] = {
        {{"0b", "0d"}, {}, {}, 0, 0},
        {{"0b", "0d", "11"}, {"03", "05", "07"}, {"09", "0f"}, 1, 1},
        {{"0b", "0d", "11", "13"}, {"03", "05", "07", "08"}, {"09", "0f", "0a"}, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.primes.size());
        Rsa rsa(RSA_create());
        // n = 65535 is not the product of any row's primes (143, 2431 and 46189), and the call
        // below still succeeds: it does not compare the primes with n.
        ASSERT_EQ(RSA_put_key(rsa.get(), bn_hex("ffff"), bn_hex("03"), nullptr), 1);
        TESSARN_STACK *st[3] = {TESSARN_sk_new_null(), TESSARN_sk_new_null(),
                                TESSARN_sk_new_null()};
        // Keeps the raw pointers, because the call empties the stacks and the checks below compare
        // identity with what went in.
        std::vector<BIGNUM *> given[3];
        const std::vector<std::string> *src[3] = {&c.primes, &c.exps, &c.coeffs};
        for (int s = 0; s < 3; s++)
            for (const auto &h : *src[s]) {
                given[s].push_back(bn_hex(h));
                TESSARN_sk_push(st[s], given[s].back());
            }
        ASSERT_EQ(tsrn_rsa_put_all_params(rsa.get(), st[0], st[1], st[2]), 1);
        for (auto *s : st) {
            // Success moves the numbers into the key and empties the stacks, so freeing the bare
            // containers is enough.
            EXPECT_EQ(TESSARN_sk_num(s), 0);
            TESSARN_sk_free(s);
        }
        EXPECT_EQ(rsa->version, c.version);
        EXPECT_EQ(RSA_extra_prime_count(rsa.get()), c.extra);
        const BIGNUM *p, *q;
        RSA_peek_factors(rsa.get(), &p, &q);
        EXPECT_EQ(p, given[0][0]);
        EXPECT_EQ(q, given[0][1]);
        const BIGNUM *r[3] = {}, *d[3] = {}, *t[3] = {};
        // The return value tells whether additional primes exist: 0 for the two-prime row, where r
        // stays null.
        EXPECT_EQ(RSA_peek_extra_primes(rsa.get(), r), c.extra > 0 ? 1 : 0);
        EXPECT_EQ(RSA_peek_extra_prime_crt_values(rsa.get(), d, t), c.extra > 0 ? 1 : 0);
        // pp is the product of the primes before the record's own: 11 * 13 = 143 for the third
        // prime, then 143 * 17 = 2431 for the fourth.
        unsigned long product = 11 * 13;
        for (int i = 0; i < c.extra; i++) {
            EXPECT_EQ(r[i], given[0][2 + i]);
            EXPECT_EQ(d[i], given[1][2 + i]);
            EXPECT_EQ(t[i], given[2][1 + i]);
            auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
            EXPECT_EQ(BN_word_value(pinfo->pp), product);
            product *= BN_word_value(pinfo->r);
        }
        if (c.extra == 0) {
            EXPECT_EQ(r[0], nullptr);
        }
        // The getter hands the same numbers back in the same order.
        TESSARN_STACK *out[3] = {TESSARN_sk_new_null(), TESSARN_sk_new_null(),
                                 TESSARN_sk_new_null()};
        ASSERT_EQ(tsrn_rsa_peek_all_params(rsa.get(), out[0], out[1], out[2]), 1);
        EXPECT_EQ(TESSARN_sk_num(out[0]), (int)c.primes.size());
        EXPECT_EQ(TESSARN_sk_value(out[0], 0), given[0][0]);
        // The getter lends the key's own numbers, so the containers are freed without their
        // contents.
        for (auto *s : out)
            TESSARN_sk_free(s);
    }
}

TEST(RsaKey, PutAllParamsRefusalLeavesKeyAndStacks)
{
    Rsa rsa(RSA_create());
    ASSERT_EQ(RSA_put_key(rsa.get(), bn_hex("ffff"), bn_hex("03"), nullptr), 1);
    TESSARN_STACK *primes = TESSARN_sk_new_null(), *exps = TESSARN_sk_new_null(),
                  *coeffs = TESSARN_sk_new_null();
    BIGNUM *p = bn_hex("0b"), *q = bn_hex("0d"), *r = bn_hex("11");
    TESSARN_sk_push(primes, p);
    TESSARN_sk_push(primes, q);
    TESSARN_sk_push(primes, r);
    // A third prime without its exponent and coefficient.
    EXPECT_EQ(tsrn_rsa_put_all_params(rsa.get(), primes, exps, coeffs), 0);
    // Refusal is all or nothing: p and q alone would form a pair, yet the stack keeps its three
    // entries and the key gets neither a factor nor a record.
    EXPECT_EQ(TESSARN_sk_num(primes), 3);
    const BIGNUM *kp = nullptr;
    RSA_peek_factors(rsa.get(), &kp, nullptr);
    EXPECT_EQ(kp, nullptr);
    EXPECT_EQ(RSA_extra_prime_count(rsa.get()), 0);
    // The primes still belong to the test after the refusal, so this frees the numbers along with
    // the stack.
    TESSARN_sk_pop_free(primes, [](void *b) { BN_release(static_cast<BIGNUM *>(b)); });
    TESSARN_sk_free(exps);
    TESSARN_sk_free(coeffs);
    // One prime is not a set.
    TESSARN_STACK *one = TESSARN_sk_new_null();
    // An empty prime stack is refused, and so is a null one in the next call.
    EXPECT_EQ(tsrn_rsa_put_all_params(rsa.get(), one, one, one), 0);
    EXPECT_EQ(tsrn_rsa_put_all_params(rsa.get(), nullptr, one, one), 0);
    TESSARN_sk_free(one);
}

TEST(RsaKey, SecurityBitsEdgeValues)
{
    // Several rows sit next to a step of the estimate: 7680 bits still give 192 and 7681 give 200,
    // 15360 give 256 and 15361 give 264. The expected values are multiples of 8.
    const std::pair<int, int> cases[] = {
        {7, 0},       {512, 56},     {1024, 80},    {2047, 112},    {2048, 112},
        {2049, 112},  {3072, 128},   {4096, 152},   {4097, 152},    {6144, 176},
        {7679, 192},  {7680, 192},   {7681, 200},   {8192, 200},    {10000, 216},
        {15359, 256}, {15360, 256},  {15361, 264},  {16384, 272},   {687736, 1192},
        {687737, 1200},
    };
    for (auto [bits, want] : cases)
        EXPECT_EQ(tsrn_modulus_security_bits(bits), want) << bits;

    // The limit steps up at 1024, 4096 and 8192 bits, from two primes to five; the rows take the
    // last size before each step and the step itself.
    const std::pair<int, int> primes[] = {{1023, 2}, {1024, 3}, {4095, 3},
                                          {4096, 4}, {8191, 4}, {8192, 5}};
    for (auto [bits, want] : primes)
        EXPECT_EQ(tsrn_rsa_max_primes(bits), want) << bits;
}

TEST(RsaKey, StrengthOfMultiPrimeKeys)
{
    Rsa two = make_key(gmp_key(1024, 2, 1));
    EXPECT_EQ(RSA_strength_bits(two.get()), 80);
    // A third prime is within the limit for 1024 bits and leaves the estimate at the two-prime
    // value.
    Rsa three = make_key(gmp_key(1024, 3, 2));
    EXPECT_EQ(RSA_strength_bits(three.get()), 80);
    // Marked multi-prime without a record, or more primes than the size
    // allows: no strength.
    two->version = 1;
    EXPECT_EQ(RSA_strength_bits(two.get()), 0);
    Rsa four = make_key(gmp_key(1024, 4, 3));
    EXPECT_EQ(RSA_strength_bits(four.get()), 0);
}

TEST(RsaKey, FactorSizesAgainstModulus)
{
    // Four primes are too many for the strength estimate at this size, but the size check accepts
    // them: it looks at the lengths of the numbers, not at how many primes there are.
    KeyParts k = gmp_key(1024, 4, 4);
    Rsa ok = make_key(k);
    EXPECT_EQ(tsrn_rsa_check_factor_sizes(ok.get()), 1);
    // An additional prime's coefficient longer than n.
    k.extra[1][2] = k.n + "00";
    // Two more hex digits multiply the value by 256, so the fourth prime's coefficient becomes
    // eight bits longer than n.
    Rsa bad = make_key(k);
    EXPECT_EQ(tsrn_rsa_check_factor_sizes(bad.get()), 0);
}

TEST(RsaKey, FlagsAndTable)
{
    Rsa rsa(RSA_create());
    // The built-in init sets both caching flags; the table-only flag stays
    // out of the key.
    EXPECT_EQ(RSA_query_flags(rsa.get(), 0xffff), RSA_KEEP_PUBLIC_MONT | RSA_KEEP_PRIVATE_MONT);
    EXPECT_EQ(RSA_operation_flags(rsa.get()), RSA_TABLE_ONLY_FLAG);
    EXPECT_EQ(RSA_operation_flags(nullptr), 0);
    EXPECT_EQ(tsrn_rsa_method_is_foreign(rsa.get()), 0);
    RSA_add_flags(rsa.get(), RSA_NO_BLINDING | RSA_TYPE_PSS);
    // The type bits are read through their mask, so the blinding flag set in the same call does
    // not show up here; clearing the mask afterwards must leave that flag in place.
    EXPECT_EQ(RSA_query_flags(rsa.get(), RSA_TYPE_MASK), RSA_TYPE_PSS);
    RSA_remove_flags(rsa.get(), RSA_TYPE_MASK);
    EXPECT_EQ(RSA_query_flags(rsa.get(), RSA_TYPE_MASK | RSA_NO_BLINDING), RSA_NO_BLINDING);
    // The extra reference is given back at once. The release must only lower the count, because
    // the smart pointer still holds the key and releases it at the end of the test.
    EXPECT_EQ(RSA_retain(rsa.get()), 1);
    RSA_release(rsa.get());
    EXPECT_EQ(rsa->references, 1);
}

}  // namespace
