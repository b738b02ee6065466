// Primality: the small-prime table, trial division, Miller-Rabin (plain and
// enhanced), the residue sieves and prime generation (optionally safe
// primes and primes in a residue class).
#include <array>

#include "crypto/bn.h"
#include "bn_local.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

// Sieve of Eratosthenes up to the largest table prime (cheap enough for
// every compiler's constant-evaluation limits).
constexpr uint32_t kSieveLimit = 17864;
constexpr std::array<uint16_t, BN_SMALL_PRIME_COUNT> make_small_primes()
{
    std::array<bool, kSieveLimit> composite{};
    std::array<uint16_t, BN_SMALL_PRIME_COUNT> t{};
    int n = 0;
    for (uint32_t c = 2; c < kSieveLimit && n < BN_SMALL_PRIME_COUNT; c++) {
        if (composite[c])
            continue;
        t[n++] = (uint16_t)c;
        for (uint32_t m = c * c; m < kSieveLimit; m += c)
            composite[m] = true;
    }
    return t;
}

constexpr auto kPrimes = make_small_primes();
static_assert(kPrimes[0] == 2 && kPrimes[BN_SMALL_PRIME_COUNT - 1] == 17863);

// Product of the odd primes 3 to 751, least significant word first.
constexpr int kProductWords = 17;
constexpr std::array<BN_ULONG, kProductWords> make_product()
{
    std::array<BN_ULONG, kProductWords> w{};
    w[0] = 1;
    for (int i = 1; kPrimes[i] <= 751; i++) {
        unsigned __int128 carry = 0;
        for (auto &x : w) {
            unsigned __int128 t = (unsigned __int128)x * kPrimes[i] + carry;
            x = (BN_ULONG)t;
            carry = t >> 64;
        }
    }
    return w;
}
constexpr auto kProduct = make_product();
static_assert(kPrimes[132] == 751 && kProduct[kProductWords - 1] >> 12 == 1,
              "132 odd primes, 1037 bits");
const BIGNUM kSmallFactors = {const_cast<BN_ULONG *>(kProduct.data()), kProductWords,
                              kProductWords, 0, BN_FLAG_STATIC_DATA};

// Trial division goes through word-sized products of consecutive table
// primes (from entry 1): one remainder of the candidate by each product,
// one division per candidate word, and then the remainders by its primes
// from that word.
struct PrimeGroup {
    BN_ULONG product;
    uint16_t first, end; /* table entries first .. end - 1 */
};

constexpr int count_groups()
{
    int n = 0;
    for (int i = 1; i < BN_SMALL_PRIME_COUNT; n++) {
        unsigned __int128 prod = 1;
        while (i < BN_SMALL_PRIME_COUNT && prod * kPrimes[i] <= ~(BN_ULONG)0)
            prod *= kPrimes[i++];
    }
    return n;
}

constexpr int kGroupCount = count_groups();

constexpr std::array<PrimeGroup, kGroupCount> make_groups()
{
    std::array<PrimeGroup, kGroupCount> g{};
    int i = 1;
    for (auto &grp : g) {
        unsigned __int128 prod = 1;
        grp.first = (uint16_t)i;
        while (i < BN_SMALL_PRIME_COUNT && prod * kPrimes[i] <= ~(BN_ULONG)0)
            prod *= kPrimes[i++];
        grp.product = (BN_ULONG)prod;
        grp.end = (uint16_t)i;
    }
    return g;
}

constexpr auto kGroups = make_groups();
static_assert(kGroups[0].first == 1 && kGroups[kGroupCount - 1].end == BN_SMALL_PRIME_COUNT);

// a mod d for a word d > 0 (the sign of a is ignored).
BN_ULONG remainder_word(const BIGNUM *a, BN_ULONG d)
{
    BN_ULONG r = 0;
    for (int i = a->top - 1; i >= 0; i--) {
#if defined(__x86_64__)
        /* r < d, so the quotient fits in a word */
        BN_ULONG q, lo = a->words[i];
        __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(r), "rm"(d) : "cc");
        (void)q;
#else
        r = (BN_ULONG)((((unsigned __int128)r << 64) | a->words[i]) % d);
#endif
    }
    return r;
}

// Calls f(i, a mod kPrimes[i]) for the table entries from .. count-1 in
// order until f returns false; returns whether every call returned true.
template <typename F> bool for_small_residues(const BIGNUM *a, int from, int count, F f)
{
    for (const PrimeGroup &g : kGroups) {
        if (g.first >= count)
            break;
        if (g.end <= from)
            continue;
        BN_ULONG r = remainder_word(a, g.product);
        for (int i = g.first > from ? g.first : from; i < g.end && i < count; i++) {
            if (!f(i, r % kPrimes[i]))
                return false;
        }
    }
    return true;
}

template <typename F> bool for_small_residues(const BIGNUM *a, int count, F f)
{
    return for_small_residues(a, 1, count, f);
}

// Candidates of at least this many bits are larger than every table prime
// (below 2^15), so a table prime dividing one makes it composite.
constexpr int kDeepTrialMinBits = 16;

// Whether a candidate that passed the sieve by the first `count` table
// primes has a factor among the rest of the table. Testing the whole table
// costs a few remainders by word products; it spares about a third of the
// Miller-Rabin rounds spent on composites, each a full exponentiation.
bool deep_factor_found(const BIGNUM *w, int count)
{
    return BN_bit_length(w) >= kDeepTrialMinBits &&
           bn_small_factor_index(w, count, BN_SMALL_PRIME_COUNT) != 0;
}

int default_checks(int bits)
{
    return bits <= 2048 ? 64 : 128;
}

// Residues of the candidate modulo the table primes 1 .. count-1.
int fill_residues(uint16_t *mods, const BIGNUM *rnd, int count)
{
    for_small_residues(rnd, count, [&](int i, BN_ULONG mod) {
        mods[i] = (uint16_t)mod;
        return true;
    });
    return 1;
}

} // namespace

extern "C" {

const uint16_t *tsrn_bn_small_primes(void)
{
    return kPrimes.data();
}

void bn_small_prime_residues(const BIGNUM *a, uint16_t *mods, int count)
{
    fill_residues(mods, a, count);
}

int bn_small_factor_index(const BIGNUM *a, int from, int limit)
{
    int found = 0;
    for_small_residues(a, from, limit, [&](int i, BN_ULONG mod) {
        if (mod == 0)
            found = i;
        return mod != 0;
    });
    return found;
}

const BIGNUM *bn_small_factors_product(void)
{
    return &kSmallFactors;
}

int bn_trial_division_count(int bits)
{
    if (bits <= 512)
        return 64;
    if (bits <= 1024)
        return 128;
    if (bits <= 2048)
        return 384;
    if (bits <= 4096)
        return 1024;
    return 2048;
}

int bn_miller_rabin_test(const BIGNUM *w, int iterations, BN_CTX *ctx, BN_PROGRESS_CB *cb,
                         int enhanced, int *status)
{
    if (!BN_test_odd(w))
        return 0;
    int ok = 0;
    BN_MONTGOMERY_CTX *mont = nullptr;
    BN_CTX_start(ctx);
    BIGNUM *g = BN_CTX_get(ctx), *w1 = BN_CTX_get(ctx), *w3 = BN_CTX_get(ctx);
    BIGNUM *x = BN_CTX_get(ctx), *m = BN_CTX_get(ctx), *z = BN_CTX_get(ctx);
    BIGNUM *b = BN_CTX_get(ctx);
    if (b == nullptr)
        goto err;
    if (BN_assign(w1, w) == nullptr || !BN_decrease_by_word(w1, 1) || BN_assign(w3, w) == nullptr
        || !BN_decrease_by_word(w3, 3))
        goto err;
    if (BN_test_zero(w3) || BN_test_negative(w3))
        goto err;
    {
        int a = 1;
        while (!BN_test_bit(w1, a))
            a++;
        if (!BN_rshift(m, w1, a))
            goto err;
        mont = BN_MONTGOMERY_CTX_create();
        if (mont == nullptr || !BN_MONTGOMERY_CTX_setup(mont, w, ctx))
            goto err;
        if (iterations == 0)
            iterations = default_checks(BN_bit_length(w));
        for (int j = 0; j < iterations; j++) {
            if (!BN_rand_private_below(b, w3, 0, ctx) || !BN_increase_by_word(b, 2))
                goto err;
            if (enhanced) {
                if (!BN_greatest_common_divisor(g, b, w, ctx))
                    goto err;
                if (!BN_test_one(g)) {
                    *status = BN_PRIMETEST_COMPOSITE_WITH_FACTOR;
                    ok = 1;
                    goto err;
                }
            }
            if (!BN_mod_exp_mont(z, b, m, w, ctx, mont))
                goto err;
            bool passed = BN_test_one(z) || BN_compare(z, w1) == 0;
            bool composite = false;
            for (int k = 1; !passed && !composite && k < a; k++) {
                if (BN_assign(x, z) == nullptr || !BN_mod_square(z, x, w, ctx))
                    goto err;
                if (BN_compare(z, w1) == 0)
                    passed = true;
                else if (BN_test_one(z))
                    composite = true;
            }
            if (!passed) {
                if (!composite) {
                    /* z never reached -1: one more square, keeping its root
                     * when that square is not 1 */
                    if (BN_assign(x, z) == nullptr || !BN_mod_square(z, x, w, ctx))
                        goto err;
                    if (!BN_test_one(z) && BN_assign(x, z) == nullptr)
                        goto err;
                }
                if (enhanced) {
                    if (!BN_decrease_by_word(x, 1) || !BN_greatest_common_divisor(g, x, w, ctx))
                        goto err;
                    *status = BN_test_one(g) ? BN_PRIMETEST_NOT_PRIME_POWER
                                             : BN_PRIMETEST_COMPOSITE_WITH_FACTOR;
                } else {
                    *status = BN_PRIMETEST_COMPOSITE;
                }
                ok = 1;
                goto err;
            }
            if (!BN_PROGRESS_CB_invoke(cb, 1, j))
                goto err;
        }
        *status = BN_PRIMETEST_PROBABLY_PRIME;
        ok = 1;
    }
err:
    if (b != nullptr) {
        BN_wipe(g);
        BN_wipe(w1);
        BN_wipe(w3);
        BN_wipe(x);
        BN_wipe(m);
        BN_wipe(z);
        BN_wipe(b);
    }
    BN_CTX_close_frame(ctx);
    BN_MONTGOMERY_CTX_release(mont);
    return ok;
}

int bn_test_probable_prime_internal(const BIGNUM *w, int iterations, BN_CTX *ctx,
                                    int do_trial_division, BN_PROGRESS_CB *cb)
{
    if (BN_compare(w, BN_const_one()) <= 0)
        return 0;
    if (!BN_test_odd(w))
        return BN_equals_word(w, 2);
    if (BN_equals_word(w, 3))
        return 1;
    if (do_trial_division) {
        int count = bn_trial_division_count(BN_bit_length(w));
        int divisor = 0;
        for_small_residues(w, count, [&](int i, BN_ULONG mod) {
            if (mod == 0)
                divisor = i;
            return mod != 0;
        });
        if (divisor != 0)
            return BN_equals_word(w, kPrimes[divisor]);
        if (!BN_PROGRESS_CB_invoke(cb, 1, -1))
            return -1;
    }
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create()) == nullptr)
        return -1;
    int status = 0;
    int ret = bn_miller_rabin_test(w, iterations, ctx, cb, 0, &status)
                  ? status == BN_PRIMETEST_PROBABLY_PRIME
                  : -1;
    BN_CTX_release(own);
    return ret;
}

int BN_test_probable_prime(const BIGNUM *w, BN_CTX *ctx, BN_PROGRESS_CB *cb)
{
    return bn_test_probable_prime_internal(w, default_checks(BN_bit_length(w)), ctx, 1, cb);
}

int bn_test_probable_prime_checks(const BIGNUM *w, int iterations, BN_CTX *ctx,
                                  BN_PROGRESS_CB *cb)
{
    return bn_test_probable_prime_internal(w, iterations, ctx, 1, cb);
}

int bn_probable_prime_sieve(BIGNUM *rnd, int bits, int safe, uint16_t *mods, BN_CTX *ctx)
{
    int count = bn_trial_division_count(bits);
    BN_ULONG maxdelta = BN_MASK2 - kPrimes[count - 1];
again:
    if (!BN_rand_private_bits(rnd, bits, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ODD, 0, ctx))
        return 0;
    if (safe && !BN_turn_bit_on(rnd, 1))
        return 0;
    if (!fill_residues(mods, rnd, count))
        return 0;
    {
        BN_ULONG delta = 0;
    loop:
        for (int i = 1; i < count; i++) {
            BN_ULONG p = kPrimes[i];
            /* a small candidate needs no prime above its square root */
            if (bits <= 31 && delta <= 0x7fffffff && p * p > BN_word_value(rnd) + delta)
                break;
            BN_ULONG r = (mods[i] + delta) % p;
            if (safe ? r <= 1 : r == 0) {
                delta += safe ? 4 : 2;
                if (delta > maxdelta)
                    goto again;
                goto loop;
            }
        }
        if (!BN_increase_by_word(rnd, delta))
            return 0;
    }
    if (BN_bit_length(rnd) != bits)
        goto again;
    return 1;
}

int bn_probable_prime_sieve_congruent(BIGNUM *rnd, int bits, int safe, uint16_t *mods,
                                      const BIGNUM *add, const BIGNUM *rem, BN_CTX *ctx)
{
    int count = bn_trial_division_count(bits);
    BN_ULONG addw = BN_word_value(add);
    BN_ULONG maxp = kPrimes[count - 1];
    BN_ULONG maxdelta = BN_MASK2 - (addw > maxp ? addw : maxp);
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    if (t == nullptr)
        goto end;
again:
    /* every candidate comes from the private generator: the prime may be a
     * secret even when its residue class is public */
    if (!BN_rand_private_bits(rnd, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD, 0, ctx))
        goto end;
    if (!BN_div(nullptr, t, rnd, add, ctx) || !BN_signed_sub(rnd, rnd, t))
        goto end;
    if (rem == nullptr) {
        if (!BN_increase_by_word(rnd, safe ? 3 : 1))
            goto end;
    } else if (!BN_signed_add(rnd, rnd, rem)) {
        goto end;
    }
    if (BN_bit_length(rnd) < bits || BN_word_value(rnd) < (safe ? 5u : 3u)) {
        if (!BN_signed_add(rnd, rnd, add))
            goto end;
    }
    if (!fill_residues(mods, rnd, count))
        goto end;
    {
        BN_ULONG delta = 0;
    loop:
        for (int i = 1; i < count; i++) {
            BN_ULONG p = kPrimes[i];
            BN_ULONG r = (mods[i] + delta) % p;
            if (safe ? r <= 1 : r == 0) {
                /* when p divides add, no step changes this residue: the
                 * class holds no usable candidate at all */
                if (BN_remainder_by_word(add, p) == 0) {
                    ERR_raise(ERR_LIB_BN, BN_R_NO_PRIME_CANDIDATE);
                    goto end;
                }
                delta += addw;
                if (delta > maxdelta)
                    goto again;
                goto loop;
            }
        }
        if (!BN_increase_by_word(rnd, delta))
            goto end;
    }
    ok = 1;
end:
    BN_CTX_close_frame(ctx);
    return ok;
}

int BN_generate_prime_ex2(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem,
                          BN_PROGRESS_CB *cb, BN_CTX *ctx)
{
    if (ret == nullptr || ctx == nullptr) {
        ERR_raise(ERR_LIB_BN, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (bits < 2 || (safe && add == nullptr && (bits == 2 || bits == 4 || bits == 5))) {
        ERR_raise(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
        return 0;
    }
    auto *mods = static_cast<uint16_t *>(TSRN_zalloc(sizeof(uint16_t) * BN_SMALL_PRIME_COUNT));
    if (mods == nullptr)
        return 0;
    int found = 0;
    int checks = default_checks(bits);
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    if (t == nullptr)
        goto end;
    for (int attempt = 0; !found; attempt++) {
        int sieved = add == nullptr
                         ? bn_probable_prime_sieve(ret, bits, safe, mods, ctx)
                         : bn_probable_prime_sieve_congruent(ret, bits, safe, mods, add, rem, ctx);
        if (!sieved || !BN_PROGRESS_CB_invoke(cb, 0, attempt))
            goto end;
        if (!safe) {
            /* a factor in the rest of the table: Miller-Rabin would reject
             * the candidate in its first round */
            if (deep_factor_found(ret, bn_trial_division_count(bits)))
                continue;
            int r = bn_test_probable_prime_internal(ret, checks, ctx, 0, cb);
            if (r < 0)
                goto end;
            found = r;
            continue;
        }
        /* safe prime: p and (p - 1) / 2 are tested a round at a time, so a
         * composite of either kind is usually dropped after one round */
        if (!BN_rshift(t, ret, 1))
            goto end;
        int passes = 0;
        for (; passes < checks; passes++) {
            int r = bn_test_probable_prime_internal(ret, 1, ctx, 0, cb);
            if (r < 0)
                goto end;
            if (r > 0) {
                r = bn_test_probable_prime_internal(t, 1, ctx, 0, cb);
                if (r < 0)
                    goto end;
            }
            if (r == 0)
                break;
            if (!BN_PROGRESS_CB_invoke(cb, 2, attempt))
                goto end;
        }
        found = passes == checks;
    }
end:
    TSRN_free(mods);
    BN_CTX_close_frame(ctx);
    return found;
}

} // extern "C"
