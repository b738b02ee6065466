// Key generation on both paths (SP 800-56B with FIPS 186-5 primes, and the
// multi-prime generator) and the key checks. Generated keys are checked
// with GMP (primality, modulus, CRT values) and by a signature round trip;
// the checks run on GMP-made keys with one number spoiled at a time.
#include "crypto/rsa.h"
#include "rsa_test_util.h"

namespace {

using namespace rsatest;

// Deleter for numbers the test keeps. A number handed to a call that takes it over, such as
// RSA_put_key, must not be held by a Bn, or it would be released twice.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn word(BN_ULONG w)
{
    Bn b(BN_create());
    EXPECT_TRUE(BN_assign_word(b.get(), w));
    return b;
}

// Carries a library number over to GMP, since Mpz is built from hex text. The library allocates
// the text, so it is copied into the string and then freed.
std::string hex_text(const BIGNUM *b)
{
    char *h = BN_to_hex_text(b);
    std::string s(h);
    TSRN_free(h);
    return s;
}

// Progress events of the last generation.
std::vector<std::pair<int, int>> g_events;

// Stores the reports in the order they arrive and returns 1 each time; multiprime_path searches
// them afterwards.
int record_event(int a, int b, BN_PROGRESS_CB *)
{
    g_events.emplace_back(a, b);
    return 1;
}

// Whether the multi-prime generator ran: only it reports acceptance of a
// second prime.
bool multiprime_path()
{
    // The answer concerns the latest call of generate, which clears the list first, so it has to
    // be asked before the next key is made.
    return std::find(g_events.begin(), g_events.end(), std::make_pair(3, 1)) != g_events.end();
}

// Returns the key, or null when generation is refused; the error queue is left alone, so callers
// can look up the reason. The last two arguments ask for residues of the primes, with 0 for no
// demand.
Rsa generate(int bits, int primes, BN_ULONG e, int pres = 0, int qres = 0)
{
    Rsa rsa(RSA_create());
    BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
    BN_PROGRESS_CB_set_int_callback(cb, record_event, nullptr);
    g_events.clear();
    // An e of 0 means that no exponent is given: eb stays empty and the generator receives a null
    // pointer.
    Bn eb = e != 0 ? word(e) : nullptr;
    const int r = RSA_generate_multiprime_key(rsa.get(), bits, primes, eb.get(), cb, pres, qres);
    BN_PROGRESS_CB_release(cb);
    if (r != 1)
        rsa.reset();
    return rsa;
}

// Everything a generated key must satisfy, checked with GMP and by use.
void check_generated(RSA *rsa, int bits, int primes, BN_ULONG e)
{
    const BIGNUM *n, *be, *d, *p, *q, *dp, *dq, *qinv;
    RSA_peek_key(rsa, &n, &be, &d);
    RSA_peek_factors(rsa, &p, &q);
    RSA_peek_crt_params(rsa, &dp, &dq, &qinv);
    // Stops here if a number is absent, because the conversions below would read through a null
    // pointer.
    ASSERT_TRUE(n && be && d && p && q && dp && dq && qinv);
    EXPECT_EQ(RSA_modulus_bits(rsa), bits);
    EXPECT_EQ(BN_word_value(be), e);
    EXPECT_EQ(RSA_extra_prime_count(rsa), primes - 2);
    const Mpz gp(hex_text(p)), gq(hex_text(q)), gn(hex_text(n)), gd(hex_text(d)), ge(hex_text(be));
    // The order matters for the CRT coefficient, which is the inverse of q modulo p; the iqmp
    // check below relies on the same roles.
    EXPECT_GT(mpz_cmp(gp.v, gq.v), 0) << "p > q";
    std::vector<std::string> all = {hex_text(p), hex_text(q)};
    // One slot per prime beyond p and q, which the two getters fill; primes must be at least 2 or
    // the sizes would wrap around.
    std::vector<const BIGNUM *> extra(primes - 2), ed(primes - 2), et(primes - 2);
    if (primes > 2) {
        RSA_peek_extra_primes(rsa, extra.data());
        RSA_peek_extra_prime_crt_values(rsa, ed.data(), et.data());
        for (const BIGNUM *r : extra)
            all.push_back(hex_text(r));
    }
    // prod and lam start at 1 and take in one prime per turn. lambda is the least common multiple
    // of the r - 1: for 11 and 13 it is lcm(10, 12) = 60, not 120. With e = 7 both d = 43 (301 = 5
    // * 60 + 1) and d = 103 (721 = 12 * 60 + 1) pass, so a d reduced by either modulus is
    // accepted.
    Mpz prod, lam, t, pm1;
    mpz_set_ui(prod.v, 1);
    mpz_set_ui(lam.v, 1);
    for (const std::string &h : all) {
        const Mpz r(h);
        // GMP returns 0 for a number that is certainly composite, and 1 or 2 for a probable or
        // proven prime.
        EXPECT_NE(mpz_probab_prime_p(r.v, 30), 0) << h;
        mpz_mul(prod.v, prod.v, r.v);
        mpz_sub_ui(pm1.v, r.v, 1);
        mpz_lcm(lam.v, lam.v, pm1.v);
    }
    EXPECT_EQ(mpz_cmp(prod.v, gn.v), 0);
    mpz_mul(t.v, gd.v, ge.v);
    mpz_mod(t.v, t.v, lam.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "d e = 1 mod lambda";
    mpz_invert(t.v, gq.v, gp.v);
    EXPECT_EQ(mpz_cmp(t.v, Mpz(hex_text(qinv)).v), 0) << "iqmp";
    if (primes == 3) {
        // pp = p q and t = (p q)^-1 mod r.
        Mpz pq, r(all[2]), inv;
        mpz_mul(pq.v, gp.v, gq.v);
        mpz_invert(inv.v, pq.v, r.v);
        EXPECT_EQ(mpz_cmp(inv.v, Mpz(hex_text(et[0])).v), 0);
    }
    // The library's own checks come after the GMP ones, so a generator and a checker that share a
    // mistake cannot vouch for each other.
    EXPECT_EQ(RSA_validate_key(rsa), 1);
    EXPECT_EQ(tsrn_rsa_validate_public(rsa), 1);
    EXPECT_EQ(tsrn_rsa_validate_private(rsa), 1);

    // A signature round trip through the private and public operations.
    const Bytes h(32, 0x61);
    // A signature is as long as the modulus. The smallest key generated here has 64 bytes, enough
    // for a 32-byte digest with its PKCS #1 v1.5 encoding: 19 + 32 + 11 = 62.
    Bytes sig(RSA_modulus_bytes(rsa));
    unsigned int siglen = 0;
    ASSERT_EQ(RSA_sign(TSRN_NID_SHA256, h.data(), 32, sig.data(), &siglen, rsa), 1);
    EXPECT_EQ(RSA_verify_digest(TSRN_NID_SHA256, h.data(), 32, sig.data(), siglen, rsa), 1);
    ERR_clear_error();
}

// One generation to run. An e of 0 asks for the default exponent, and multiprime names the
// generator that is expected to do the work.
struct GenCase {
    int bits, primes;
    BN_ULONG e;
    bool multiprime;
};

void run_generation(const GenCase &c)
{
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.primes << " primes, e " << c.e);
    Rsa rsa = generate(c.bits, c.primes, c.e);
    // The assertion leaves the function on a refused generation, before check_generated could use
    // a null key.
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(multiprime_path(), c.multiprime);
    check_generated(rsa.get(), c.bits, c.primes, c.e == 0 ? 65537 : c.e);
}

TEST(RsaKeygen, PathsAndKeys)
{
    // In these rows the SP 800-56B path is taken for two primes at 2048 bits with 65537 given or
    // defaulted. A smaller modulus, a third prime or e = 3 each switches to the other generator.
    const GenCase cases[] = {
        {2048, 2, 65537, false}, // SP 800-56B
        {2048, 2, 0, false},     // SP 800-56B, e defaults to 65537
        {2048, 2, 3, true},      // small exponent
        {1024, 2, 65537, true},  // small key
        {1024, 3, 65537, true},
        {512, 2, 65537, true},
        {3072, 3, 65537, true},
    };
    for (const GenCase &c : cases)
        run_generation(c);
}

TEST(RsaKeygen, SLOW_LargeKeys)
{
    // Size alone does not decide the path: at 4096 bits a third prime or e = 3 still leads to the
    // multi-prime generator. 8192 bits is the smallest size that allows five primes.
    const GenCase cases[] = {
        {3072, 2, 65537, false},
        {4096, 2, 65537, false},
        {4096, 3, 65537, true},
        {4096, 2, 3, true},
        {8192, 5, 65537, true},
    };
    for (const GenCase &c : cases)
        run_generation(c);
}

TEST(RsaKeygen, Residues)
{
    Rsa rsa = generate(2048, 2, 65537, 3, 7);
    ASSERT_NE(rsa, nullptr);
    const BIGNUM *p, *q;
    RSA_peek_factors(rsa.get(), &p, &q);
    // The residues are sorted before the comparison because the larger prime ends up as p, so
    // either factor may carry the 3.
    std::vector<BN_ULONG> res = {BN_remainder_by_word(p, 8), BN_remainder_by_word(q, 8)};
    std::sort(res.begin(), res.end());
    EXPECT_EQ(res, (std::vector<BN_ULONG>{3, 7}));
}

TEST(RsaKeygen, Refusals)
{
    struct Case {
        const char *what;
        int bits, primes;
        BN_ULONG e;
        int reason;
    };
    // The rows lie just past a limit where there is one: 511 bits, three primes one bit below
    // 1024, six primes where five are allowed. 65538 * 2 = 131076 is above 2^16, so its evenness
    // is what refuses it. A missing e is defaulted on the SP 800-56B path but refused on the
    // multi-prime one.
    const Case cases[] = {
        {"511 bits", 511, 2, 65537, RSA_R_KEY_SIZE_TOO_SMALL},
        {"3 primes at 1023 bits", 1023, 3, 65537, RSA_R_KEY_PRIME_NUM_INVALID},
        {"1 prime", 2048, 1, 65537, RSA_R_KEY_PRIME_NUM_INVALID},
        {"6 primes", 8192, 6, 65537, RSA_R_KEY_PRIME_NUM_INVALID},
        {"e = 1", 2048, 2, 1, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"even e", 1024, 2, 65536, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"even e above 2^16", 2048, 2, 65538 * 2, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"no e, multi-prime", 1024, 2, 0, RSA_R_BAD_E_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(generate(c.bits, c.primes, c.e), nullptr);
        EXPECT_TRUE(had_rsa_error(c.reason));
    }
    // 3 primes at 1024 bits are allowed.
    EXPECT_NE(generate(1024, 3, 65537), nullptr);
}

TEST(RsaKeygen, PrimeDistance)
{
    Bn q(BN_create()), p(BN_create()), diff(BN_create());
    // q = 2^1023 + 1 has the length of a 2048-bit key's factor. It need not be prime, as the check
    // looks at the distance.
    ASSERT_TRUE(BN_turn_bit_on(q.get(), 1023) && BN_turn_bit_on(q.get(), 0));
    struct Case {
        int bit;
        int want;
    };
    // 2048 bits: |p - q| - 1 must have more than 924 bits.
    for (const Case c : {Case{924, 1}, Case{923, 0}}) {
        ASSERT_NE(BN_assign(p.get(), q.get()), nullptr);
        // p becomes q + 2^bit + 1, so |p - q| - 1 is exactly 2^bit. For bit 924 that has 925 bits
        // and passes; for bit 923 it has 924 bits, which is not more than 924, and fails.
        Bn step(BN_create());
        ASSERT_TRUE(BN_turn_bit_on(step.get(), c.bit) && BN_increase_by_word(step.get(), 1));
        ASSERT_TRUE(BN_signed_add(p.get(), p.get(), step.get()));
        EXPECT_EQ(tsrn_rsa_check_prime_distance(diff.get(), p.get(), q.get(), 2048), c.want);
        // Swapping the arguments changes the sign of the difference and must not change the
        // verdict.
        EXPECT_EQ(tsrn_rsa_check_prime_distance(diff.get(), q.get(), p.get(), 2048), c.want);
    }
    // Equal primes have no distance at all and are refused.
    EXPECT_EQ(tsrn_rsa_check_prime_distance(diff.get(), q.get(), q.get(), 2048), 0);
}

// ---- Key checks ----

std::string plus_one(const std::string &hex)
{
    Mpz v(hex);
    // A step of one is enough to break a congruence: a value that had the right residue no longer
    // has it.
    mpz_add_ui(v.v, v.v, 1);
    return v.hex();
}

// Empties the error queue, oldest entry first, and returns the RSA reasons in that order. Entries
// of other libraries are dropped, and a second call finds nothing.
std::vector<int> rsa_reasons()
{
    std::vector<int> out;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_RSA)
            out.push_back(ERR_GET_REASON(e));
    return out;
}

TEST(RsaCheck, FullCheckReasons)
{
    const KeyParts k = gmp_key(1024, 2, 21);
    struct Case {
        const char *what;
        // Each change pairs a member of KeyParts with its new value, so a row can spoil one
        // number, several or none. The expected reasons are listed in the order in which the check
        // reports them.
        std::vector<std::pair<std::string KeyParts::*, std::string>> changes;
        std::vector<int> reasons;
    };
    // One wrong number can break several relations. With an even e, d e is even and cannot be 1
    // modulo the even lambda, so two reasons appear. A wrong d also disagrees with dmp1 and dmq1,
    // but not with iqmp, which does not depend on d. Adding 2 to n keeps it odd and breaks the
    // product alone.
    const Case cases[] = {
        {"sound key", {}, {}},
        {"wrong dmq1", {{&KeyParts::dq, plus_one(k.dq)}}, {RSA_R_DMQ1_NOT_CONGRUENT_TO_D}},
        {"wrong dmp1 and iqmp",
         {{&KeyParts::dp, plus_one(k.dp)}, {&KeyParts::qinv, plus_one(k.qinv)}},
         {RSA_R_DMP1_NOT_CONGRUENT_TO_D, RSA_R_IQMP_NOT_INVERSE_OF_Q}},
        {"even e", {{&KeyParts::e, "10000"}},
         {RSA_R_BAD_E_VALUE, RSA_R_D_E_NOT_CONGRUENT_TO_1}},
        {"wrong d", {{&KeyParts::d, plus_one(k.d)}},
         {RSA_R_D_E_NOT_CONGRUENT_TO_1, RSA_R_DMP1_NOT_CONGRUENT_TO_D,
          RSA_R_DMQ1_NOT_CONGRUENT_TO_D}},
        {"wrong n", {{&KeyParts::n, plus_one(plus_one(k.n))}}, {RSA_R_N_DOES_NOT_EQUAL_P_Q}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy of the sound key, so the changes of one row do not reach the next.
        KeyParts s = k;
        for (const auto &[field, value] : c.changes)
            s.*field = value;
        Rsa rsa = make_key(s);
        ERR_clear_error();
        EXPECT_EQ(rsa_validate_keypair_multiprime(rsa.get(), nullptr), c.reasons.empty() ? 1 : 0);
        EXPECT_EQ(rsa_reasons(), c.reasons);
    }
    // p not prime: p + 2 (odd, composite for this key) breaks n as well.
    KeyParts s = k;
    s.p = plus_one(plus_one(k.p));
    Rsa rsa = make_key(s);
    EXPECT_EQ(RSA_validate_key(rsa.get()), 0);
    const std::vector<int> got = rsa_reasons();
    // A search instead of a full comparison, since a changed p spoils other relations as well and
    // more reasons are queued.
    EXPECT_NE(std::find(got.begin(), got.end(), RSA_R_P_NOT_PRIME), got.end());

    // A public key only.
    KeyParts pub = k;
    pub.d.clear();
    pub.p.clear();
    Rsa pk = make_key(pub);
    EXPECT_EQ(rsa_validate_keypair_multiprime(pk.get(), nullptr), 0);
    EXPECT_EQ(rsa_reasons(), std::vector<int>{RSA_R_VALUE_MISSING});
    // The public check is content with n and e, while the private check refuses a key without d.
    EXPECT_EQ(tsrn_rsa_validate_public(pk.get()), 1);
    EXPECT_EQ(tsrn_rsa_validate_private(pk.get()), 0);
}

TEST(RsaCheck, MultiPrimeReasons)
{
    const KeyParts k = gmp_key(2048, 3, 22);
    // The sound key has to pass first, so that the failures below come from the one number
    // changed.
    ASSERT_EQ(RSA_validate_key(make_key(k).get()), 1);
    struct Case {
        int index;
        int reason;
    };
    // index 1: the exponent of the third prime, 2: its coefficient.
    for (const Case c : {Case{1, RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D},
                         Case{2, RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R}}) {
        KeyParts s = k;
        s.extra[0][c.index] = plus_one(s.extra[0][c.index]);
        Rsa rsa = make_key(s);
        ERR_clear_error();
        EXPECT_EQ(rsa_validate_keypair_multiprime(rsa.get(), nullptr), 0);
        // Exactly one reason is expected: a wrong exponent does not disturb the coefficient's
        // check, nor the other way round.
        EXPECT_EQ(rsa_reasons(), std::vector<int>{c.reason});
    }
}

// The SP 800-56B public check on moduli made with GMP.
TEST(RsaCheck, PublicCheck)
{
    gmp_randstate_t rs;
    gmp_randinit_mt(rs);
    // A fixed seed makes the candidate the same on each run.
    gmp_randseed_ui(rs, 23);
    Mpz big, n;
    mpz_urandomb(big.v, rs, 2036);
    // The random number lies below 2^2036 and may be short; setting bit 2035 fixes its length at
    // 2036 bits before the search for the next prime.
    mpz_setbit(big.v, 2035);
    mpz_nextprime(big.v, big.v);
    gmp_randclear(rs);
    struct Case {
        const char *what;
        unsigned long factor; // 0: the prime itself
        int result;
    };
    // (The modulus 757 P passes the small-factor step but may show its
    // factor to the Miller-Rabin test, so the sound case is a product of
    // two large primes.)
    const Case cases[] = {
        {"divisible by 751", 751, 0},
        {"two large primes", 1, 1},
        {"a prime", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Factor 1 selects a two-prime modulus made by GMP, not big times 1; the prime by itself
        // is the factor 0 row.
        if (c.factor == 1)
            mpz_set_str(n.v, gmp_key(2048, 2, 25).n.c_str(), 16);
        else if (c.factor != 0)
            mpz_mul_ui(n.v, big.v, c.factor);
        else
            mpz_set(n.v, big.v);
        KeyParts kp;
        kp.n = n.hex();
        kp.e = "10001";
        Rsa rsa = make_key(kp);
        ERR_clear_error();
        EXPECT_EQ(tsrn_rsa_validate_public(rsa.get()), c.result);
        EXPECT_EQ(rsa_reasons(),
                  c.result ? std::vector<int>{} : std::vector<int>{RSA_R_INVALID_MODULUS});
    }
    // Even modulus, and exponents out of range.
    for (const auto &[nh, eh, reason] :
         std::vector<std::tuple<std::string, std::string, int>>{
             {plus_one(big.hex()), "10001", RSA_R_INVALID_MODULUS},
             {big.hex(), "1", RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
             {big.hex(), "10000", RSA_R_PUB_EXPONENT_OUT_OF_RANGE}}) {
        KeyParts kp;
        kp.n = nh;
        kp.e = eh;
        // The modulus of the two exponent rows is a prime, which the loop above saw refused as
        // INVALID_MODULUS. Here the exponent is the single reason, so it is judged before the
        // modulus is tested for primality. The even modulus is big + 1, as big is odd.
        Rsa rsa = make_key(kp);
        EXPECT_EQ(tsrn_rsa_validate_public(rsa.get()), 0);
        EXPECT_EQ(rsa_reasons(), std::vector<int>{reason});
    }
}

TEST(RsaCheck, PrivateRange)
{
    const KeyParts k = gmp_key(512, 2, 24);
    KeyParts s = k;
    s.p.clear();
    // The accepted range is 1 to n - 1: n itself and 0 are refused. d = 1 passes although it does
    // not match e, because this check concerns the range.
    for (const auto &[d, want] :
         std::vector<std::pair<std::string, int>>{{k.n, 0}, {"1", 1}, {k.d, 1}, {"0", 0}}) {
        s.d = d;
        Rsa rsa = make_key(s);
        EXPECT_EQ(tsrn_rsa_validate_private(rsa.get()), want) << d;
    }
}

}  // namespace
