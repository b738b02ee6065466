// RSA primes from auxiliary primes (FIPS 186-5, A.1.6 and B.9): p - 1 has
// the large prime factor p1 and p + 1 the large prime factor p2,
// gcd(p - 1, e) = 1 and, optionally, p lies in a given odd class modulo 8.
#include "crypto/bn.h"
#include "bn_local.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

// ceil(sqrt(2) * 2^255), least significant word first.
const BN_ULONG kSqrt2Words[4] = {
    UINT64_C(0xED17AC8583339916),
    UINT64_C(0x1D6F60BA893BA84C),
    UINT64_C(0x597D89B3754ABE9F),
    UINT64_C(0xB504F333F9DE6484),
};
const BIGNUM kSqrt2 = {const_cast<BN_ULONG *>(kSqrt2Words), 4, 4, 0, BN_FLAG_STATIC_DATA};

struct SizeRow {
    int min_nlen;
    int aux_bits;
    int aux_rounds;
    int max_aux_sum;     /* bits(p1) + bits(p2) must stay below this */
    int max_aux_sum_mod8; /* the same with a residue target modulo 8 */
    int prime_rounds;
};

constexpr SizeRow kRows[] = {
    {4096, 201, 44, 2030, 2027, 4},
    {3072, 171, 41, 1518, 1515, 4},
    {2048, 141, 38, 1007, 1004, 5},
};

const SizeRow *row_for(int nlen)
{
    for (const SizeRow &r : kRows)
        if (nlen >= r.min_nlen)
            return &r;
    return nullptr;
}

int prime_rounds(int nlen)
{
    const SizeRow *r = row_for(nlen);
    return r == nullptr ? 0 : r->prime_rounds;
}

// The residues of the candidates Y, Y + step, Y + 2 step, ... modulo every
// small-table prime (entries 1 and up), kept from one candidate to the next
// by adding the step's residues: a candidate with a table factor is
// recognised without a division.
class CandidateSieve {
  public:
    void start(const BIGNUM *y, const BIGNUM *step)
    {
        bn_small_prime_residues(y, y_, BN_SMALL_PRIME_COUNT);
        bn_small_prime_residues(step, step_, BN_SMALL_PRIME_COUNT);
    }
    // The least table index whose prime divides the candidate, or 0.
    int factor_index() const
    {
        int zero = 0;
        for (int i = 1; i < BN_SMALL_PRIME_COUNT; i++)
            zero |= y_[i] == 0;
        if (zero == 0)
            return 0;
        int i = 1;
        while (y_[i] != 0)
            i++;
        return i;
    }
    void advance()
    {
        const uint16_t *primes = tsrn_bn_small_primes();
        for (int i = 1; i < BN_SMALL_PRIME_COUNT; i++) {
            uint16_t v = (uint16_t)(y_[i] + step_[i]); /* below 2 * 17863 */
            y_[i] = v >= primes[i] ? (uint16_t)(v - primes[i]) : v;
        }
    }
    ~CandidateSieve() { TESSARN_wipe(y_, sizeof(y_)); }

  private:
    uint16_t y_[BN_SMALL_PRIME_COUNT] = {};
    uint16_t step_[BN_SMALL_PRIME_COUNT] = {};
};

} // namespace

extern "C" {

int bn_rsa_fips186_5_find_aux_prime(const BIGNUM *Xp1, BIGNUM *p1, BN_CTX *ctx, int rounds,
                                    BN_PROGRESS_CB *cb)
{
    if (BN_assign(p1, Xp1) == nullptr)
        return 0;
    BN_add_flags(p1, BN_FLAG_CONSTTIME);
    for (int i = 1;; i++) {
        (void)BN_PROGRESS_CB_invoke(cb, 0, i);
        int r = bn_test_probable_prime_checks(p1, rounds, ctx, cb);
        if (r < 0)
            return 0;
        if (r > 0) {
            (void)BN_PROGRESS_CB_invoke(cb, 2, i);
            return 1;
        }
        if (!BN_increase_by_word(p1, 2))
            return 0;
    }
}

int tsrn_bn_rsa_fips186_5_derive_prime(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                       const BIGNUM *r2, int nlen, const BIGNUM *e, BN_CTX *ctx,
                                       BN_PROGRESS_CB *cb, int a)
{
    int ret = 0;
    int half = nlen >> 1;
    CandidateSieve sieve;
    BN_CTX_start(ctx);
    BIGNUM *base = BN_CTX_get(ctx), *range = BN_CTX_get(ctx), *R = BN_CTX_get(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx), *y1 = BN_CTX_get(ctx), *r1x2 = BN_CTX_get(ctx);
    BIGNUM *r1r2x2 = BN_CTX_get(ctx), *step = BN_CTX_get(ctx);
    if (step == nullptr)
        goto err;
    if (Xin != nullptr && BN_assign(X, Xin) == nullptr)
        goto err;
    if (Xin == nullptr) {
        /* X is drawn from [sqrt(2) * 2^(half-1), 2^half) */
        if (half < 256 || !BN_lshift(base, &kSqrt2, half - 256) || !BN_assign_word(range, 0)
            || !BN_turn_bit_on(range, half) || !BN_signed_sub(range, range, base))
            goto err;
    }
    /* R = 1 (mod 2 r1), R = -1 (mod r2) */
    if (!BN_shift_left_one(r1x2, r1) || BN_mod_inverse(tmp, r2, r1x2, ctx) == nullptr
        || !BN_multiply(tmp, tmp, r2, ctx) || BN_mod_inverse(y1, r1x2, r2, ctx) == nullptr
        || !BN_multiply(y1, y1, r1x2, ctx) || !BN_signed_sub(R, tmp, y1)
        || !BN_multiply(r1r2x2, r1x2, r2, ctx))
        goto err;
    if (BN_test_negative(R) && !BN_signed_add(R, R, r1r2x2))
        goto err;
    if (!BN_lshift(step, r1r2x2, a != 0 ? 2 : 0))
        goto err;

    for (;;) {
        if (Xin == nullptr
            && (!BN_rand_private_below(X, range, 0, ctx) || !BN_signed_add(X, X, base)))
            goto err;
        /* the least Y >= X with Y = R (mod 2 r1 r2) */
        if (!BN_signed_sub(tmp, R, X) || !BN_nnmod(Y, tmp, r1r2x2, ctx)
            || !BN_signed_add(Y, Y, X))
            goto err;
        if (a != 0) {
            for (int k = 0; k < 3 && (int)(Y->words[0] & 7) != a; k++)
                if (!BN_signed_add(Y, Y, r1r2x2))
                    goto err;
        }
        sieve.start(Y, step);
        for (int i = 0; BN_bit_length(Y) <= half;) {
            (void)BN_PROGRESS_CB_invoke(cb, 0, 2);
            /* Y has at least 256 bits: a table prime dividing it makes it
             * composite, and the test below would say so; the test's own
             * trial division covers the first `trial` entries and reports
             * passing it, so a factor beyond them still makes that report */
            const int factor = sieve.factor_index();
            const int trial = bn_trial_division_count(BN_bit_length(Y));
            if (BN_assign(y1, Y) == nullptr || !BN_decrease_by_word(y1, 1))
                goto err;
            if ((factor == 0 || factor >= trial) && BN_test_coprime(y1, e, ctx)) {
                int r = 0;
                if (factor == 0)
                    r = bn_test_probable_prime_checks(Y, prime_rounds(nlen), ctx, cb);
                else if (!BN_PROGRESS_CB_invoke(cb, 1, -1))
                    r = -1;
                if (r < 0)
                    goto err;
                if (r > 0) {
                    (void)BN_PROGRESS_CB_invoke(cb, 3, 0);
                    BN_wipe(y1);
                    ret = 1;
                    goto err;
                }
            }
            if (++i >= 20 * half) {
                ERR_raise(ERR_LIB_BN, BN_R_NO_PRIME_CANDIDATE);
                goto err;
            }
            if (!BN_signed_add(Y, Y, step))
                goto err;
            sieve.advance();
        }
        /* past half bits: a given X has no prime left, a drawn one is redrawn */
        if (Xin != nullptr)
            goto err;
    }
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int tsrn_bn_rsa_fips186_5_gen_prime(BIGNUM *p, BIGNUM *Xout, BIGNUM *p1, BIGNUM *p2,
                                    const BIGNUM *Xp, const BIGNUM *Xp1, const BIGNUM *Xp2,
                                    int nlen, const BIGNUM *e, BN_CTX *ctx, BN_PROGRESS_CB *cb,
                                    int a)
{
    if (p == nullptr || Xout == nullptr || ctx == nullptr)
        return 0;
    const SizeRow *row = row_for(nlen);
    if (row == nullptr)
        return 0;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *p1i = p1 != nullptr ? p1 : BN_CTX_get(ctx);
    BIGNUM *p2i = p2 != nullptr ? p2 : BN_CTX_get(ctx);
    BIGNUM *xp1 = BN_CTX_get(ctx), *xp2 = BN_CTX_get(ctx);
    if (p1i == nullptr || p2i == nullptr || xp2 == nullptr)
        goto err;
    if (Xp1 == nullptr) {
        if (!BN_rand_private_bits(xp1, row->aux_bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD, 0, ctx))
            goto err;
        Xp1 = xp1;
    }
    if (Xp2 == nullptr) {
        if (!BN_rand_private_bits(xp2, row->aux_bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD, 0, ctx))
            goto err;
        Xp2 = xp2;
    }
    if (!bn_rsa_fips186_5_find_aux_prime(Xp1, p1i, ctx, row->aux_rounds, cb)
        || !bn_rsa_fips186_5_find_aux_prime(Xp2, p2i, ctx, row->aux_rounds, cb))
        goto err;
    if (BN_bit_length(p1i) + BN_bit_length(p2i)
        >= (a != 0 ? row->max_aux_sum_mod8 : row->max_aux_sum))
        goto err;
    ret = tsrn_bn_rsa_fips186_5_derive_prime(p, Xout, Xp, p1i, p2i, nlen, e, ctx, cb, a);
err:
    BN_wipe(xp1);
    BN_wipe(xp2);
    if (p1 == nullptr && p1i != nullptr)
        BN_wipe(p1i);
    if (p2 == nullptr && p2i != nullptr)
        BN_wipe(p2i);
    BN_CTX_close_frame(ctx);
    return ret;
}

} // extern "C"
