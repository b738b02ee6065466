// Random numbers, primality tests and prime generation. Primality verdicts
// are checked against Wycheproof's primality vectors, published Carmichael
// numbers and strong pseudoprimes, and GMP's mpz_probab_prime_p.
#include <algorithm>
#include <climits>
#include <fstream>

#include <nlohmann/json.hpp>

#include "bn_test_util.h"

using namespace bntest;

namespace {

// Starts from a null pointer so that the parser allocates the number, which the returned Bn then
// owns. A parse failure is recorded without ending the test, so the caller may go on with whatever
// b holds.
Bn from_dec_text(const char *text)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_from_decimal_text(&b, text), 0) << text;
    return Bn(b);
}

// GMP answers 0 for composite, 1 for probably prime and 2 for certainly prime; the comparison
// folds the last two together. GMP judges a negative number by its magnitude, whereas
// BN_test_probable_prime is expected to reject -7, so callers pass non-negative values only.
bool gmp_prime(const BIGNUM *b)
{
    Mpz m;
    to_mpz(m, b);
    return mpz_probab_prime_p(m, 10) != 0;
}

// ---- bnrand and the range samplers ----

struct RandRule {
    // One request to the bit samplers and what each draw must satisfy. The bounds follow from the
    // forced top bits: 9 bits with two top bits set start at 256 + 128 = 384, and with one top bit
    // at 256; both end at 511.
    int bits, top, bottom;
    long long lo, hi; /* inclusive bounds of every draw */
    bool odd;
};

TEST(BnRand, BitRules)
{
    // Rows with lo equal to hi leave a single legal value, such as 2 bits with two top bits and an
    // odd bottom, which is 3. The widest row stops at 62 bits so that its values and bounds fit a
    // signed long long.
    const RandRule cases[] = {
        {1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY, 1, 1, false},
        {1, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ODD, 1, 1, true},
        {9, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ANY, 384, 511, false},
        {9, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD, 256, 511, true},
        {8, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ANY, 192, 255, false},
        {13, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, 0, 8191, false},
        {2, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ODD, 3, 3, true},
        {62, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ODD, 3LL << 60, (1LL << 62) - 1, true},
    };
    Ctx ctx(BN_CTX_create());
    for (const RandRule &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits top " << c.top << " bottom " << c.bottom);
        for (int i = 0; i < 200; i++) {
            // One number takes both the public and the private draw, so the second call also has
            // to overwrite an earlier value completely.
            Bn r = make();
            for (int priv = 0; priv < 2; priv++) {
                ASSERT_EQ((priv ? BN_rand_private_bits : BN_rand_public_bits)(
                              r.get(), c.bits, c.top, c.bottom, 0, ctx.get()),
                          1);
                long long v = (long long)BN_word_value(r.get());
                EXPECT_GE(v, c.lo);
                EXPECT_LE(v, c.hi);
                if (c.odd) {
                    EXPECT_TRUE(BN_test_odd(r.get()));
                }
                EXPECT_TRUE(is_trimmed(r.get()));
            }
        }
    }
    /* a whole-word draw with two top bits */
    Bn r = make();
    ASSERT_EQ(BN_rand_private_bits(r.get(), 256, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ANY, 0, nullptr),
              1);
    // A length of 256 already proves bit 255 is set, so only bit 254, the second of the two top
    // bits, needs its own check.
    EXPECT_EQ(BN_bit_length(r.get()), 256);
    EXPECT_TRUE(BN_test_bit(r.get(), 254));

    // Preset to a non-zero value, so the zero found after the 0-bit draw must have been written by
    // that draw.
    BN_assign_word(r.get(), 7);
    EXPECT_EQ(BN_rand_private_bits(r.get(), 0, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, 0, nullptr), 1);
    EXPECT_TRUE(BN_test_zero(r.get()));

    // Each row is bits, top, bottom. Zero bits cannot hold a forced top bit or an odd value, one
    // bit cannot hold two top bits, and a negative count fails under any rule. Zero bits with no
    // rule at all is legal, as checked just above.
    const int refused[][3] = {{0, BN_RAND_TOP_ONE, 0}, {0, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ODD},
                              {1, BN_RAND_TOP_TWO, 0}, {-1, BN_RAND_TOP_ANY, 0}};
    for (const auto &c : refused) {
        // Emptied before each refusal, so that the reason read afterwards comes from this call and
        // not from an earlier row.
        ERR_clear_error();
        EXPECT_EQ(BN_rand_private_bits(r.get(), c[0], c[1], c[2], 0, nullptr), 0);
        EXPECT_EQ(last_bn_reason(), BN_R_BITS_TOO_SMALL);
    }
}

TEST(BnRand, RangeSamplers)
{
    Ctx ctx(BN_CTX_create());
    Bn r = make();
    /* range 1 gives 0; small ranges of both shapes hit every value */
    for (BN_ULONG range : {1, 2, 3, 5, 8, 9, 12, 16, 17}) {
        Bn R = make();
        BN_assign_word(R.get(), range);
        std::vector<int> seen(range, 0);
        for (int i = 0; i < 400; i++) {
            for (int which = 0; which < 3; which++) {
                int ok = which == 0   ? BN_rand_private_below(r.get(), R.get(), 0, ctx.get())
                         : which == 1 ? BN_rand_public_below(r.get(), R.get(), 0, ctx.get())
                                      : tsrn_bn_priv_rand_range_fixed_top(r.get(), R.get(), 0,
                                                                          ctx.get());
                ASSERT_EQ(ok, 1);
                // The fixed-top sampler may leave leading zero words. Trimming a copy of the
                // structure gives BN_word_value a normalised number while r keeps the width it was
                // given.
                BIGNUM t = *r;
                bn_trim_top(&t);
                BN_ULONG v = BN_word_value(&t);
                // Has to be a fatal assertion, because v indexes seen on the next line and a value
                // at or above range would write past the vector.
                ASSERT_LT(v, range);
                seen[v]++;
            }
        }
        for (BN_ULONG v = 0; v < range; v++)
            EXPECT_GT(seen[v], 0) << "range " << range << " never gave " << v;
    }

    /* large ranges, of the form 100... and not */
    GmpRand rnd(11);
    // The sizes sit around word edges: 64 bits fill one word, 65 spill a single bit into a second,
    // and 127 end one bit short of two full words.
    for (int bits : {64, 65, 127, 521, 2048}) {
        for (int form = 0; form < 2; form++) {
            Mpz m;
            if (form == 0) {
                // Builds 2^(bits-1) + 12345. Even at 64 bits the addend reaches nowhere near the
                // top, so the range starts with a one followed by zeros.
                mpz_set_ui(m, 1);
                mpz_mul_2exp(m, m, (mp_bitcnt_t)bits - 1);
                mpz_add_ui(m, m, 12345);
            } else {
                random_bits(m, rnd.st, bits);
                // Setting the second-highest bit keeps this range out of the 100... shape that
                // form 0 covers.
                mpz_setbit(m, (mp_bitcnt_t)bits - 2);
            }
            Bn R = from_mpz(m);
            for (int i = 0; i < 20; i++) {
                ASSERT_EQ(BN_rand_private_below(r.get(), R.get(), 0, ctx.get()), 1);
                EXPECT_LT(BN_compare(r.get(), R.get()), 0);
                EXPECT_TRUE(is_trimmed(r.get()));
                /* fixed width: the word count of range's bit length, const-time flag */
                Bn f = make();
                ASSERT_EQ(tsrn_bn_priv_rand_range_fixed_top(f.get(), R.get(), 0, ctx.get()), 1);
                // The width depends on the range alone, never on the value drawn: 64 bits give (64
                // + 63) / 64 = 1 word, 65 bits give 2, and 521 bits give 9, however small the draw
                // is.
                EXPECT_EQ(f->top, (bits + 63) / 64);
                EXPECT_TRUE(BN_query_flags(f.get(), BN_FLAG_CONSTTIME));
                EXPECT_LT(BN_compare_magnitude(f.get(), R.get()), 0);
            }
        }
    }

    Bn zero = make(), neg = make();
    BN_assign_word(neg.get(), 5);
    BN_set_sign(neg.get(), 1);
    for (const BIGNUM *bad : {(const BIGNUM *)zero.get(), (const BIGNUM *)neg.get()}) {
        ERR_clear_error();
        EXPECT_EQ(BN_rand_private_below(r.get(), bad, 0, ctx.get()), 0);
        EXPECT_EQ(last_bn_reason(), BN_R_INVALID_RANGE);
        ERR_clear_error();
        EXPECT_EQ(tsrn_bn_priv_rand_range_fixed_top(r.get(), bad, 0, ctx.get()), 0);
        EXPECT_EQ(last_bn_reason(), BN_R_INVALID_RANGE);
        // The error record must carry the name of the function that was called, so a failure
        // raised under the name of another sampler would show up here.
        const char *func = nullptr;
        ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr, nullptr);
        EXPECT_STREQ(func, "tsrn_bn_priv_rand_range_fixed_top");
    }
    ERR_clear_error();
    EXPECT_EQ(BN_rand_private_below(nullptr, BN_const_one(), 0, ctx.get()), 0);
    // Both sides are reduced with ERR_GET_REASON so that just the reason parts are compared,
    // without library or flag bits.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
}

TEST(BnRand, DsaNonce)
{
    Ctx ctx(BN_CTX_create());
    /* the P-256 and P-521 group orders */
    Bn q256(nullptr), q521(nullptr);
    BIGNUM *t = nullptr;
    ASSERT_GT(BN_hex2bn(&t, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"), 0);
    q256.reset(t);
    // Must be null again before the second parse: BN_hex2bn reuses a number it is handed, and t
    // still points to the one q256 now owns.
    t = nullptr;
    ASSERT_GT(BN_hex2bn(&t, "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783"
                            "BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409"),
              0);
    q521.reset(t);
    const unsigned char msg[32] = {1, 2, 3};
    for (const BIGNUM *q : {(const BIGNUM *)q256.get(), (const BIGNUM *)q521.get()}) {
        // Both nonces are made from the same order, key and message, so any difference between k
        // and k2 comes from randomness drawn inside the call.
        Bn x = make(), k = make(), k2 = make();
        ASSERT_EQ(BN_rand_private_below(x.get(), q, 0, ctx.get()), 1);
        ASSERT_EQ(tsrn_bn_gen_dsa_nonce_fixed_top(k.get(), q, x.get(), msg, sizeof(msg), ctx.get()),
                  1);
        ASSERT_EQ(tsrn_bn_gen_dsa_nonce_fixed_top(k2.get(), q, x.get(), msg, sizeof(msg), ctx.get()),
                  1);
        // The width is fixed by the order: 4 words for the 256-bit one, and (521 + 63) / 64 = 9
        // words for the 521-bit one.
        EXPECT_EQ(k->top, (BN_bit_length(q) + 63) / 64);
        EXPECT_TRUE(BN_query_flags(k.get(), BN_FLAG_CONSTTIME));
        EXPECT_LT(BN_compare_magnitude(k.get(), q), 0);
        EXPECT_NE(BN_compare_magnitude(k.get(), k2.get()), 0) << "fresh randomness in each nonce";
    }
    /* a private key of 97 bytes does not fit the 96-byte field */
    Bn big = make(), k = make();
    // Bit 768 is the lowest bit of the 97th byte, which makes this the smallest value too long for
    // the field.
    BN_turn_bit_on(big.get(), 96 * 8);
    ERR_clear_error();
    EXPECT_EQ(tsrn_bn_gen_dsa_nonce_fixed_top(k.get(), q256.get(), big.get(), msg, 0, ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_PRIVATE_KEY_TOO_LARGE);
}

// ---- tables ----

TEST(BnPrime, TablesAndTrialDivisionCount)
{
    const uint16_t *t = tsrn_bn_small_primes();
    // Walks the primes upward from 2 with GMP, so a missing, repeated or misplaced table entry
    // fails at its own index.
    Mpz p;
    mpz_set_ui(p, 2);
    for (int i = 0; i < BN_SMALL_PRIME_COUNT; i++) {
        ASSERT_EQ(t[i], mpz_get_ui(p)) << "entry " << i;
        mpz_nextprime(p, p);
    }
    Mpz prod;
    mpz_set_ui(prod, 1);
    // Starts at entry 1 to leave out the prime 2: the product covers the odd primes from 3 up to
    // and including 751.
    for (int i = 1; t[i] <= 751; i++)
        mpz_mul_ui(prod, prod, t[i]);
    EXPECT_TRUE(equals(bn_small_factors_product(), prod));
    EXPECT_EQ(BN_bit_length(bn_small_factors_product()), 1037);

    // The pairs 512/513, 2048/2049 and 4096/4097 straddle the steps, which pins each upper limit
    // as inclusive: 2048 bits still give 384 and one bit more gives 1024.
    const int counts[][2] = {{1, 64},     {512, 64},    {513, 128},   {1024, 128},
                             {2048, 384}, {2049, 1024}, {4096, 1024}, {4097, 2048}};
    for (const auto &c : counts)
        EXPECT_EQ(bn_trial_division_count(c[0]), c[1]) << c[0] << " bits";
}

// Residues by the table primes and the first table factor in a range of
// entries, on products of table primes with a large prime.
TEST(BnPrime, SmallFactorIndexAndResidues)
{
    const uint16_t *t = tsrn_bn_small_primes();
    Mpz big;
    // The first prime above 2^1000 is larger than any 16-bit table entry, so only the factors
    // multiplied in below can divide the product.
    mpz_set_ui(big, 1);
    mpz_mul_2exp(big, big, 1000);
    mpz_nextprime(big, big);
    struct Case {
        std::vector<int> factors; /* table entries multiplied into big */
        // The scan covers from up to but not including limit, and want is the first entry that
        // divides, or 0 for none. Entry 0 is the prime 2 and every scan here starts at 1 or later,
        // so 0 is free to mean "none". With factors 700 and 1500 and the range 701..1500, the
        // first lies before the range and the second is cut off by the limit, giving 0.
        int from, limit, want;
    };
    const Case cases[] = {
        {{}, 1, BN_SMALL_PRIME_COUNT, 0},
        {{1}, 1, BN_SMALL_PRIME_COUNT, 1},
        {{1}, 2, BN_SMALL_PRIME_COUNT, 0},
        {{127, 128}, 1, BN_SMALL_PRIME_COUNT, 127},
        {{127, 128}, 128, BN_SMALL_PRIME_COUNT, 128},
        {{127, 128}, 1, 127, 0},
        {{2047}, 128, BN_SMALL_PRIME_COUNT, 2047},
        {{2047}, 128, 2047, 0},
        {{700, 1500}, 701, 1500, 0},
    };
    for (const Case &c : cases) {
        Mpz w;
        mpz_set(w, big);
        for (int f : c.factors)
            mpz_mul_ui(w, w, t[f]);
        Bn b = from_mpz(w);
        EXPECT_EQ(bn_small_factor_index(b.get(), c.from, c.limit), c.want)
            << c.from << ".." << c.limit;
        // The filler cannot be mistaken for a result: a residue is smaller than its prime, and a
        // 16-bit prime is at most 0xFFFF. An entry left unwritten therefore fails the comparison.
        // Entry 0 is not compared.
        std::vector<uint16_t> mods(BN_SMALL_PRIME_COUNT, 0xFFFF);
        bn_small_prime_residues(b.get(), mods.data(), BN_SMALL_PRIME_COUNT);
        for (int i = 1; i < BN_SMALL_PRIME_COUNT; i++)
            ASSERT_EQ(mods[(size_t)i], mpz_fdiv_ui(w, t[i])) << "entry " << i;
    }
}

// ---- primality tests ----

// Every verdict, through the full test and through Miller-Rabin alone.
void expect_verdict(const BIGNUM *w, int want, BN_CTX *ctx)
{
    EXPECT_EQ(BN_test_probable_prime(w, ctx, nullptr), want) << bn_hex(w);
    // Passes no context, so this path also has to work without one from the caller.
    EXPECT_EQ(bn_test_probable_prime_internal(w, 64, nullptr, 0, nullptr), want) << bn_hex(w);
}

TEST(BnPrime, SmallValues)
{
    Ctx ctx(BN_CTX_create());
    // 17863 is the 2048th prime and 17881 the next one. The square of 17863 has no smaller prime
    // factor, so it probes the far end of trial division by small primes.
    const std::pair<long long, int> cases[] = {{-7, 0}, {-2, 0}, {0, 0},   {1, 0},   {2, 1},
                                               {3, 1},  {4, 0},  {5, 1},   {9, 0},   {561, 0},
                                               {17863, 1}, {17863LL * 17863, 0}, {17881, 1}};
    for (auto [v, want] : cases) {
        Bn b = make();
        // The word setter takes a magnitude only, so the sign is applied in a second step.
        BN_assign_word(b.get(), (BN_ULONG)(v < 0 ? -v : v));
        BN_set_sign(b.get(), v < 0);
        if (v > 1) {
            ASSERT_EQ(gmp_prime(b.get()), want == 1) << v;
        }
        expect_verdict(b.get(), want, ctx.get());
    }
}

TEST(BnPrime, Wycheproof)
{
    std::ifstream in(TESSARN_TEST_VECTORS_DIR "/wycheproof/primality_test.json");
    ASSERT_TRUE(in.good());
    nlohmann::json doc = nlohmann::json::parse(in);
    Ctx ctx(BN_CTX_create());
    int n = 0;
    for (const auto &group : doc["testGroups"]) {
        for (const auto &tc : group["tests"]) {
            std::string hex = tc["value"], result = tc["result"];
            SCOPED_TRACE(testing::Message() << "tcId " << tc["tcId"] << " " << tc["comment"]);
            /* two's-complement big-endian */
            std::vector<unsigned char> bytes(hex.size() / 2);
            for (size_t i = 0; i < bytes.size(); i++)
                bytes[i] = (unsigned char)std::stoi(hex.substr(2 * i, 2), nullptr, 16);
            // The parser wants the least significant byte first, so the sign-carrying byte moves
            // to the end. The text "00ff" becomes ff 00 and reads as 255, while "ff" alone reads
            // as -1.
            std::vector<unsigned char> le(bytes.rbegin(), bytes.rend());
            Bn w(BN_from_signed_bytes_le(le.data(), (int)le.size(), nullptr));
            ASSERT_NE(w, nullptr);
            /* a prime runs every round: the larger primes take four */
            int got = result == "valid" && BN_bit_length(w.get()) >= 512
                          ? bn_test_probable_prime_checks(w.get(), 4, ctx.get(), nullptr)
                          : BN_test_probable_prime(w.get(), ctx.get(), nullptr);
            if (result == "valid") {
                EXPECT_EQ(got, 1);
            } else if (result == "invalid") {
                EXPECT_EQ(got, 0);
            } else { /* negatives of primes: either verdict, never an error */
                EXPECT_GE(got, 0);
            }
            // Negatives are left out because GMP would judge the magnitude and call -7 prime.
            if (!BN_test_negative(w.get())) {
                EXPECT_EQ(got, gmp_prime(w.get()) ? 1 : 0);
            }
            n++;
        }
    }
    // Keeps an empty or cut-down vector file from passing with hardly any cases run.
    EXPECT_GT(n, 300);
}

TEST(BnPrime, CarmichaelAndStrongPseudoprimes)
{
    Ctx ctx(BN_CTX_create());
    const char *composites[] = {
        /* Carmichael numbers */
        "561", "1105", "1729", "2465", "2821", "6601", "8911", "10585", "15841", "29341",
        "41041", "46657", "52633", "62745", "63973", "75361", "101101", "115921", "126217",
        "162401", "172081", "188461", "252601", "278545", "294409", "314821", "334153",
        "340561", "399001", "410041", "449065", "488881", "512461",
        /* smallest strong pseudoprimes to all prime bases up to 3, 5, 7, ..., 41 */
        "1373653", "25326001", "3215031751", "2152302898747", "3474749660383",
        "341550071728321", "3825123056546413051", "318665857834031151167461",
        "3317044064679887385961981",
        /* strong pseudoprime to base 2 */
        "2047", "3277", "4033", "4681", "8321",
    };
    for (const char *c : composites) {
        Bn w = from_dec_text(c);
        SCOPED_TRACE(c);
        // Confirms the list entry with GMP first, so a mistyped constant stops the test before the
        // library is blamed for it.
        ASSERT_FALSE(gmp_prime(w.get()));
        expect_verdict(w.get(), 0, ctx.get());
    }
    /* Chernick's form: (6k+1)(12k+1)(18k+1) is a Carmichael number when
     * all three factors are prime; the first such k above 2^60 */
    Mpz k, f1, f2, f3, n;
    // The search starts at 2^60 and has no upper limit. The smallest factor, 6k+1, exceeds 2^62,
    // so division by small primes finds nothing, and a Carmichael number passes a Fermat test for
    // every base coprime to it. Rejecting this value of about 191 bits is thus left to the
    // Miller-Rabin rounds.
    mpz_set_ui(k, 1);
    mpz_mul_2exp(k, k, 60);
    for (;; mpz_add_ui(k, k, 1)) {
        mpz_mul_ui(f1, k, 6);
        mpz_add_ui(f1, f1, 1);
        mpz_mul_ui(f2, k, 12);
        mpz_add_ui(f2, f2, 1);
        mpz_mul_ui(f3, k, 18);
        mpz_add_ui(f3, f3, 1);
        if (mpz_probab_prime_p(f1, 30) && mpz_probab_prime_p(f2, 30) && mpz_probab_prime_p(f3, 30))
            break;
    }
    mpz_mul(n, f1, f2);
    mpz_mul(n, n, f3);
    Bn w = from_mpz(n);
    expect_verdict(w.get(), 0, ctx.get());
}

TEST(BnPrime, ModpPrimesAndTheirHalves)
{
    Ctx ctx(BN_CTX_create());
    BIGNUM *(*groups[])(BIGNUM *) = {BN_modp_prime_1024, BN_modp_prime_2048, BN_modp_prime_3072,
                                     BN_modp_prime_4096, BN_modp_prime_8192};
    for (auto group : groups) {
        // A null destination makes the getter allocate, and Bn takes ownership of the result.
        Bn p(group(nullptr)), q = make();
        ASSERT_NE(p, nullptr);
        // p is odd, so the shift drops its low bit and leaves (p - 1) / 2, which is prime too for
        // these groups. It is taken before p is changed at the end of the loop.
        ASSERT_TRUE(BN_rshift(q.get(), p.get(), 1));
        int bits = BN_bit_length(p.get());
        SCOPED_TRACE(bits);
        /* the full default test on the smallest, a few rounds above (a
         * prime passes every round: more rounds only cost time) */
        if (bits == 1024) {
            EXPECT_EQ(BN_test_probable_prime(p.get(), ctx.get(), nullptr), 1);
            EXPECT_EQ(BN_test_probable_prime(q.get(), ctx.get(), nullptr), 1);
        } else {
            int rounds = bits <= 3072 ? 4 : 1;
            EXPECT_EQ(bn_test_probable_prime_checks(p.get(), rounds, ctx.get(), nullptr), 1);
            EXPECT_EQ(bn_test_probable_prime_checks(q.get(), rounds, ctx.get(), nullptr), 1);
        }
        /* neighbours are composite */
        BN_increase_by_word(p.get(), 2);
        EXPECT_EQ(bn_test_probable_prime_checks(p.get(), 2, ctx.get(), nullptr), 0);
    }
}

TEST(BnPrime, MillerRabinStatuses)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(3);
    Mpz p, q, n;
    random_bits(p, rnd.st, 256);
    mpz_nextprime(p, p);
    random_bits(q, rnd.st, 256);
    mpz_nextprime(q, q);
    struct Case {
        const char *name;
        Bn w;
        int enhanced;
        // Statuses that count as correct. More than one is listed where the random bases decide
        // which is reported.
        std::vector<int> allowed;
    };
    mpz_mul(n, p, q);
    Mpz sq;
    mpz_mul(sq, p, p);
    // For p^2, b^(p^2-1) is 1 modulo p by Fermat's little theorem, so a gcd with p^2 can expose p.
    // For p*q no such factor is expected at 256 bits each, which leaves "not a prime power". In
    // 561 = 3 * 11 * 17 a random base easily shares a factor, so either outcome is accepted.
    // Without the enhanced flag, p*q is plainly composite.
    Case cases[] = {
        {"prime", from_mpz(p), 1, {BN_PRIMETEST_PROBABLY_PRIME}},
        {"prime plain", from_mpz(p), 0, {BN_PRIMETEST_PROBABLY_PRIME}},
        {"p*q", from_mpz(n), 1, {BN_PRIMETEST_NOT_PRIME_POWER}},
        {"p*q plain", from_mpz(n), 0, {BN_PRIMETEST_COMPOSITE}},
        {"p^2", from_mpz(sq), 1, {BN_PRIMETEST_COMPOSITE_WITH_FACTOR}},
        {"561", from_dec_text("561"), 1,
         {BN_PRIMETEST_COMPOSITE_WITH_FACTOR, BN_PRIMETEST_NOT_PRIME_POWER}},
    };
    for (Case &c : cases) {
        int status = -1;
        // A return of 1 says only that the test ran; the verdict is in status. A composite
        // therefore also returns 1, and 0 is kept for input that cannot be tested.
        ASSERT_EQ(bn_miller_rabin_test(c.w.get(), 5, ctx.get(), nullptr, c.enhanced, &status), 1)
            << c.name;
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), status), c.allowed.end())
            << c.name << " status " << status;
    }
    /* even numbers and numbers below 5 cannot be tested */
    for (BN_ULONG v : {0, 1, 3, 4, 10}) {
        Bn w = make();
        BN_assign_word(w.get(), v);
        int status = -1;
        EXPECT_EQ(bn_miller_rabin_test(w.get(), 1, ctx.get(), nullptr, 0, &status), 0) << v;
    }
}

// ---- generation ----

struct Recorder {
    BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
    std::vector<std::pair<int, int>> calls;
    int stop_a = -100, stop_b = -100; /* stop_b INT_MIN: any b */
    Recorder()
    {
        // The lambda captures nothing so that it converts to a plain function pointer; it finds
        // its Recorder through the arg registered as the last parameter.
        BN_PROGRESS_CB_set_int_callback(
            cb,
            [](int a, int b, BN_PROGRESS_CB *c) {
                auto *self = static_cast<Recorder *>(c->arg);
                // Recorded before the stop decision, so the event that stops the run is itself the
                // last entry in calls.
                self->calls.emplace_back(a, b);
                bool stop = a == self->stop_a && (b == self->stop_b || self->stop_b == INT_MIN);
                return stop ? 0 : 1;
            },
            this);
    }
    ~Recorder() { BN_PROGRESS_CB_release(cb); }
    int count(int a) const
    {
        return (int)std::count_if(calls.begin(), calls.end(),
                                  [a](const auto &c) { return c.first == a; });
    }
};

TEST(BnPrime, GeneratePlainAndSafe)
{
    Ctx ctx(BN_CTX_create());
    for (int bits : {2, 3, 17, 31, 32, 63, 64, 65, 128, 256, 512}) {
        for (int safe = 0; safe < 2; safe++) {
            if (safe && (bits == 2 || bits > 256))
                continue;
            SCOPED_TRACE(testing::Message() << bits << " bits" << (safe ? " safe" : ""));
            Recorder rec;
            Bn p = make();
            ASSERT_EQ(BN_generate_prime_ex2(p.get(), bits, safe, nullptr, nullptr, rec.cb,
                                            ctx.get()),
                      1);
            EXPECT_EQ(BN_bit_length(p.get()), bits);
            // At 2 bits the second-highest bit is also the lowest, and the prime 2 does not have
            // it set, so that size is exempt.
            EXPECT_TRUE(bits == 2 || BN_test_bit(p.get(), bits - 2)) << "two top bits";
            EXPECT_TRUE(gmp_prime(p.get())) << bn_hex(p.get());
            EXPECT_GE(rec.count(0), 1);
            if (safe) {
                Bn q = make();
                BN_rshift(q.get(), p.get(), 1);
                EXPECT_TRUE(gmp_prime(q.get())) << bn_hex(p.get());
                EXPECT_GE(rec.count(2), 64);
            }
        }
    }
    /* the only 3-bit safe prime */
    Bn p = make();
    // 5 also has the form 2q + 1, with q = 2, but it is 101 in binary. With both top bits
    // required, 7 (111) is the sole choice.
    ASSERT_EQ(BN_generate_prime_ex2(p.get(), 3, 1, nullptr, nullptr, nullptr, ctx.get()), 1);
    EXPECT_TRUE(BN_equals_word(p.get(), 7));
    // Safe primes of 4 and 5 bits exist, but none has both top bits set: 11 is 1011 and 23 is
    // 10111, while 13, 29 and 31 halve to 6, 14 and 15. Nothing could be found at those sizes, so
    // they must be refused up front.
    const std::pair<int, int> refused[] = {{1, 0}, {0, 0}, {2, 1}, {4, 1}, {5, 1}};
    for (auto [bits, safe] : refused) {
        ERR_clear_error();
        EXPECT_EQ(BN_generate_prime_ex2(p.get(), bits, safe, nullptr, nullptr, nullptr,
                                        ctx.get()),
                  0)
            << bits;
        EXPECT_EQ(last_bn_reason(), BN_R_BITS_TOO_SMALL);
    }
}

TEST(BnPrime, GenerateInResidueClass)
{
    Ctx ctx(BN_CTX_create());
    struct Case {
        int bits, safe;
        BN_ULONG add, rem; /* rem 0: none given */
    };
    const Case cases[] = {{64, 0, 12, 5},  {256, 0, 12, 5}, {128, 0, 2, 0},
                          {128, 1, 24, 23}, {96, 1, 12, 11}, {96, 1, 4, 0},
                          {160, 0, 65537, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits add " << c.add << " rem " << c.rem);
        Bn add = make(), rem = make(), p = make();
        BN_assign_word(add.get(), c.add);
        BN_assign_word(rem.get(), c.rem);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(BN_generate_prime_ex2(p.get(), c.bits, c.safe, add.get(),
                                            c.rem ? rem.get() : nullptr, nullptr, ctx.get()),
                      1);
            // With no remainder given, the expected class is 1 modulo add for a plain prime and 3
            // for a safe one: add 2 gives an odd prime, and a safe prime with add 4 must be 3
            // modulo 4.
            BN_ULONG want = c.rem ? c.rem : (c.safe ? 3 : 1);
            EXPECT_EQ(BN_remainder_by_word(p.get(), c.add), want % c.add);
            // A lower bound only, unlike the exact length demanded when no modulus is given.
            EXPECT_GE(BN_bit_length(p.get()), c.bits);
            EXPECT_TRUE(gmp_prime(p.get())) << bn_hex(p.get());
            if (c.safe) {
                Bn q = make();
                BN_rshift(q.get(), p.get(), 1);
                EXPECT_TRUE(gmp_prime(q.get()));
            }
        }
    }
    /* a modulus wider than a word */
    Bn add = make(), p = make();
    // The modulus is 2^70 + 1, so the remainder needs a full division instead of
    // BN_remainder_by_word. With no remainder passed, it must come out as 1.
    BN_turn_bit_on(add.get(), 70);
    BN_increase_by_word(add.get(), 1);
    ASSERT_EQ(BN_generate_prime_ex2(p.get(), 128, 0, add.get(), nullptr, nullptr, ctx.get()), 1);
    Bn r = make();
    BN_div(nullptr, r.get(), p.get(), add.get(), ctx.get());
    EXPECT_TRUE(BN_test_one(r.get()));
    EXPECT_TRUE(gmp_prime(p.get()));

    /* classes holding no prime: every candidate shares a factor with add */
    const std::pair<BN_ULONG, BN_ULONG> empty[] = {{12, 3}, {30, 25}};
    for (auto [a, rv] : empty) {
        Bn A = make(), R = make();
        BN_assign_word(A.get(), a);
        BN_assign_word(R.get(), rv);
        ERR_clear_error();
        EXPECT_EQ(BN_generate_prime_ex2(p.get(), 128, 0, A.get(), R.get(), nullptr, ctx.get()), 0);
        EXPECT_EQ(last_bn_reason(), BN_R_NO_PRIME_CANDIDATE);
    }
    /* a safe prime 3 mod 12 would be a multiple of 3 */
    BN_assign_word(add.get(), 12);
    ERR_clear_error();
    EXPECT_EQ(BN_generate_prime_ex2(p.get(), 128, 1, add.get(), nullptr, nullptr, ctx.get()), 0);
    EXPECT_EQ(last_bn_reason(), BN_R_NO_PRIME_CANDIDATE);
}

TEST(BnPrime, CallbackStopsGeneration)
{
    Ctx ctx(BN_CTX_create());
    Bn p = make();
    const std::pair<int, int> stops[] = {{0, 0}, {1, 0}, {2, INT_MIN}};
    for (auto [a, b] : stops) {
        Recorder rec;
        rec.stop_a = a;
        rec.stop_b = b;
        EXPECT_EQ(BN_generate_prime_ex2(p.get(), 128, 1, nullptr, nullptr, rec.cb, ctx.get()), 0)
            << a;
        ASSERT_FALSE(rec.calls.empty());
        // The stopping event has to be the last one logged, which shows that generation made no
        // further callback after being told to stop.
        EXPECT_EQ(rec.calls.back().first, a);
    }
    /* a stop during trial division or Miller-Rabin is a failure to test (-1) */
    Bn q(BN_modp_prime_1024(nullptr));
    for (int b : {-1, 3}) {
        Recorder rec;
        rec.stop_a = 1;
        rec.stop_b = b;
        // The value -1 stays apart from the verdict 0, so an interrupted test is not read as
        // "composite".
        EXPECT_EQ(BN_test_probable_prime(q.get(), ctx.get(), rec.cb), -1);
    }
    /* forms 1 (no result) and unknown */
    BN_PROGRESS_CB cb{};
    int hits = 0;
    cb.form = 1;
    cb.arg = &hits;
    cb.callback.void_fn = [](int, int, void *arg) { ++*static_cast<int *>(arg); };
    EXPECT_EQ(BN_PROGRESS_CB_invoke(&cb, 0, 0), 1);
    EXPECT_EQ(hits, 1);
    cb.form = 3;
    // An unknown form answers 0, the same as a request to stop, while a null callback just below
    // answers 1 and lets the work go on.
    EXPECT_EQ(BN_PROGRESS_CB_invoke(&cb, 0, 0), 0);
    EXPECT_EQ(BN_PROGRESS_CB_invoke(nullptr, 0, 0), 1);
}

TEST(BnPrime, SLOW_Generate2048)
{
    Ctx ctx(BN_CTX_create());
    Bn p = make();
    ASSERT_EQ(BN_generate_prime_ex2(p.get(), 2048, 0, nullptr, nullptr, nullptr, ctx.get()), 1);
    EXPECT_EQ(BN_bit_length(p.get()), 2048);
    EXPECT_TRUE(gmp_prime(p.get()));
    // Covers a safe prime of 512 bits, beyond the 256-bit limit that GeneratePlainAndSafe sets for
    // safe ones. It overwrites p, which still holds the 2048-bit prime.
    ASSERT_EQ(BN_generate_prime_ex2(p.get(), 512, 1, nullptr, nullptr, nullptr, ctx.get()), 1);
    Bn q = make();
    BN_rshift(q.get(), p.get(), 1);
    EXPECT_TRUE(gmp_prime(p.get()) && gmp_prime(q.get()));
}

} // namespace
