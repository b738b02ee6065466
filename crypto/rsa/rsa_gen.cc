// RSA key generation: two-prime keys of at least 2048 bits with a public
// exponent above 2^16 follow SP 800-56B with FIPS 186-5 probable primes and
// end with a pairwise test; every other request (fewer bits, small
// exponents, three to five primes) goes to the multi-prime generator. The
// CRT derivations also serve key import, which rebuilds them from primes.
#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/err.h"
#include "rsa_local.h"
#include "tessarn/bnerr.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

using rsa_detail::BnStack;

// The smallest modulus the multi-prime generator accepts; a shorter request ends there with
// RSA_R_KEY_SIZE_TOO_SMALL.
constexpr int kMinBits = 512;
// Serves twice: RSA_generate_multiprime_key picks the generator by it, and the FIPS 186-5 prime
// search refuses anything shorter even when it is called directly.
constexpr int kSp800MinBits = 2048;

// A BN_CTX released with its scope.
struct Ctx {
    // Null when the allocation failed, so each user tests it before opening a frame.
    BN_CTX *c;
    explicit Ctx(TSRN_LIB_CTX *libctx) : c(BN_CTX_create_secure_in_libctx(libctx)) {}
    ~Ctx() { BN_CTX_release(c); }
};

// A new BIGNUM from secure memory, marked so that arithmetic on it takes the constant-time
// routines. The caller owns it; null means the allocation failed.
BIGNUM *secret_bn()
{
    BIGNUM *b = BN_create_secure();
    if (b != nullptr)
        BN_add_flags(b, BN_FLAG_CONSTTIME);
    return b;
}

// Makes sure the slot holds a BIGNUM. One that is already there stays, with its value and flags
// untouched; the constant-time mark is set just on a new one.
bool ensure_secret(BIGNUM *&slot)
{
    if (slot == nullptr)
        slot = secret_bn();
    return slot != nullptr;
}

// Nulling the slot lets ensure_secret fill it again and keeps a second release from freeing the
// same BIGNUM twice.
void release_secret(BIGNUM *&slot)
{
    BN_release_wiped(slot);
    slot = nullptr;
}

RSA_PRIME_INFO *info_at(RSA *rsa, int i)
{
    return static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
}

// Maps a prime's index to its BIGNUM: 0 is p, 1 is q, and from 2 on the additional records, so
// index 3 is record 1. For those, fresh_prime_infos must have built the records first.
BIGNUM *prime_slot(RSA *rsa, int i)
{
    return i == 0 ? rsa->p : i == 1 ? rsa->q : info_at(rsa, i - 2)->r;
}

// Installs primes - 2 fresh additional-prime records (version 1), or none.
bool fresh_prime_infos(RSA *rsa, int primes)
{
    if (rsa->prime_infos != nullptr) {
        // Empties the stack but keeps the stack object for reuse. The Montgomery context of an old
        // prime is released along with its record, since it would not fit a new prime.
        while (TESSARN_sk_num(rsa->prime_infos) > 0) {
            auto *rec = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_pop(rsa->prime_infos));
            BN_MONTGOMERY_CTX_release(rec->m);
            RSA_PRIME_INFO_release(rec);
        }
    }
    if (primes <= 2)
        return true;
    rsa->version = 1;
    if (rsa->prime_infos == nullptr && (rsa->prime_infos = TESSARN_sk_new_null()) == nullptr)
        return false;
    for (int i = 2; i < primes; i++) {
        RSA_PRIME_INFO *rec = RSA_PRIME_INFO_create();
        if (rec == nullptr || !TESSARN_sk_push(rsa->prime_infos, rec)) {
            // A record that was not pushed still belongs to this function; after a successful push
            // the stack owns it.
            RSA_PRIME_INFO_release(rec);
            return false;
        }
        BN_add_flags(rec->r, BN_FLAG_CONSTTIME);
        BN_add_flags(rec->d, BN_FLAG_CONSTTIME);
        BN_add_flags(rec->t, BN_FLAG_CONSTTIME);
    }
    return true;
}

// Outcome of one prime candidate of the multi-prime generator.
enum class Step { kAccept, kRetry, kRestart, kFail };

}  // namespace

extern "C" {

// Accepts odd values from 3 up. An even e, zero included, shares the factor 2 with p - 1 for an
// odd prime p and so could have no inverse d.
int tsrn_rsa_public_exponent_ok(const BIGNUM *e)
{
    return e != nullptr && BN_test_odd(e) && !BN_test_one(e) && !BN_test_negative(e) ? 1 : 0;
}

// Returns 1 if |p - q| exceeds 2^(bits/2 - 100), 0 if the two are too close or equal, -1 on an
// error. The caller provides diff and wipes it.
int tsrn_rsa_check_prime_distance(BIGNUM *diff, const BIGNUM *p, const BIGNUM *q, int bits)
{
    if (!BN_signed_sub(diff, p, q))
        return -1;
    BN_set_sign(diff, 0);
    if (BN_test_zero(diff))
        return 0;
    // Taking one off turns the bit length into an exact "greater than" test. For 2048 bits the
    // limit is 924: a distance of exactly 2^924 becomes 2^924 - 1, has 924 bits and fails, while
    // 2^924 + 1 has 925 bits and passes.
    if (!BN_decrease_by_word(diff, 1))
        return -1;
    return BN_bit_length(diff) > (bits >> 1) - 100 ? 1 : 0;
}

// Computes lcm(p - 1, q - 1) as (p - 1)(q - 1) / gcd(p - 1, q - 1). For p = 11 and q = 7 that is
// 60 / 2 = 30. All five outputs reveal the primes, so they are marked constant-time before the
// first use and the caller has to wipe them.
int tsrn_rsa_lcm_of_p1_q1(BN_CTX *ctx, const BIGNUM *p, const BIGNUM *q, BIGNUM *lcm, BIGNUM *gcd,
                          BIGNUM *p1, BIGNUM *q1, BIGNUM *p1q1)
{
    BIGNUM *outs[] = {lcm, gcd, p1, q1, p1q1};
    for (BIGNUM *b : outs)
        BN_add_flags(b, BN_FLAG_CONSTTIME);
    return BN_usub(p1, p, BN_const_one()) && BN_usub(q1, q, BN_const_one()) &&
                   BN_multiply(p1q1, p1, q1, ctx) &&
                   BN_greatest_common_divisor(gcd, p1, q1, ctx) &&
                   BN_div(lcm, nullptr, p1q1, gcd, ctx)
               ? 1
               : 0;
}

// Fills exps with d mod (r_i - 1) for every factor and coeffs with one entry fewer. With p = 11, q
// = 7 and d = 43 the exponents are 3 and 1, and the coefficient is 7^-1 mod 11 = 8. The factors
// must come with p first and q second. After a failure the two output stacks may hold some
// entries, which remain the caller's.
int tsrn_rsa_multiprime_derive_crt(RSA *rsa, int, int primes, BIGNUM *e, TESSARN_STACK *factors,
                                   TESSARN_STACK *exps, TESSARN_STACK *coeffs)
{
    if (rsa == nullptr || rsa->d == nullptr || e == nullptr || factors == nullptr ||
        exps == nullptr || coeffs == nullptr || primes < 2 || TESSARN_sk_num(factors) < primes)
        return 0;
    Ctx ctx(rsa->libctx);
    if (ctx.c == nullptr)
        return 0;
    auto factor = [&](int i) { return static_cast<const BIGNUM *>(TESSARN_sk_value(factors, i)); };
    // Entry k is the product of the first k + 2 factors, so the product of all factors before
    // factor i is entry i - 2.
    BnStack products;
    int ok = 0;
    BN_CTX_start(ctx.c);
    BIGNUM *pm1 = BN_CTX_get(ctx.c), *acc = BN_CTX_get(ctx.c), *tmp = BN_CTX_get(ctx.c);
    if (tmp == nullptr)
        goto done;
    BN_add_flags(pm1, BN_FLAG_CONSTTIME);
    BN_add_flags(acc, BN_FLAG_CONSTTIME);
    // e must be invertible modulo p - 1.
    ERR_set_mark();
    // Inverts p - 1 modulo e instead of the reverse: either inverse exists exactly when the two
    // are coprime, and only that is wanted here. The value in tmp is not used.
    if (!BN_usub(pm1, factor(0), BN_const_one()) ||
        BN_mod_inverse(tmp, pm1, e, ctx.c) == nullptr) {
        // Drops the errors of the failed inversion, so the caller gets 0 without a queued reason
        // from this test.
        ERR_pop_to_mark();
        goto done;
    }
    ERR_pop_to_mark();
    if (!BN_multiply(acc, factor(0), factor(1), ctx.c) || !products.push_copy(acc))
        goto done;
    for (int i = 2; i < primes; i++)
        if (!BN_multiply(acc, acc, factor(i), ctx.c) || !products.push_copy(acc))
            goto done;
    for (int i = 0; i < primes; i++) {
        BIGNUM *x = secret_bn();
        if (x == nullptr || !BN_usub(pm1, factor(i), BN_const_one()) ||
            !BN_div(nullptr, x, rsa->d, pm1, ctx.c) || !TESSARN_sk_push(exps, x)) {
            // Reached with x still owned here, because a successful push is the last condition and
            // hands x to the stack.
            BN_release_wiped(x);
            goto done;
        }
    }
    for (int i = 1; i < primes; i++) {
        // q^-1 mod p, then (product of the earlier primes)^-1 mod r_i.
        const BIGNUM *a = i == 1 ? factor(1) : products.at(i - 2);
        // The first pair is turned round: the inverse is of q modulo p, since the CRT path
        // multiplies by it modulo p.
        const BIGNUM *m = i == 1 ? factor(0) : factor(i);
        BIGNUM *x = secret_bn();
        if (x == nullptr || BN_mod_inverse(x, a, m, ctx.c) == nullptr ||
            !TESSARN_sk_push(coeffs, x)) {
            BN_release_wiped(x);
            goto done;
        }
    }
    ok = 1;
done:
    BN_CTX_close_frame(ctx.c);
    return ok;
}

// Draws the primes one at a time, keeping n as the running product, then derives d and the CRT
// values. Here e is required; no default is filled in. A failure after the argument checks can
// leave the key's fields partly overwritten.
int rsa_multiprime_keygen(RSA *rsa, int bits, int primes, BIGNUM *e, BN_PROGRESS_CB *cb)
{
    if (bits < kMinBits) {
        ERR_raise(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    if (e == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return 0;
    }
    if (!tsrn_rsa_public_exponent_ok(e)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
        return 0;
    }
    if (primes < 2 || primes > tsrn_rsa_max_primes(bits)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_KEY_PRIME_NUM_INVALID);
        return 0;
    }
    // Holds RSA_MAX_PRIME_COUNT sizes, so tsrn_rsa_max_primes must not allow more primes than
    // that.
    int bitsr[RSA_MAX_PRIME_COUNT];
    // The first primes take the remainder, one bit each: 2048 bits over three primes gives 683,
    // 683 and 682.
    for (int i = 0; i < primes; i++)
        bitsr[i] = bits / primes + (i < bits % primes ? 1 : 0);

    Ctx ctx(rsa->libctx);
    BnStack factors, exps, coeffs;
    int ok = 0, discards = 0;
    // Declared ahead of the first goto, as C++ forbids jumping past an initialisation into its
    // scope.
    BIGNUM *r0 = nullptr, *r1 = nullptr, *r2 = nullptr;
    // Counted before any field changes, so a run that fails half-way is also seen as a change to
    // the key.
    rsa->dirty_cnt++;
    if (ctx.c == nullptr || factors.s == nullptr || exps.s == nullptr || coeffs.s == nullptr)
        goto err;
    BN_CTX_start(ctx.c);
    r0 = BN_CTX_get(ctx.c);
    r1 = BN_CTX_get(ctx.c);
    r2 = BN_CTX_get(ctx.c);
    if (r2 == nullptr)
        goto err;
    if ((rsa->n == nullptr && (rsa->n = BN_create()) == nullptr) || !ensure_secret(rsa->d) ||
        (rsa->e == nullptr && (rsa->e = BN_create()) == nullptr) || !ensure_secret(rsa->p) ||
        !ensure_secret(rsa->q) || !fresh_prime_infos(rsa, primes) ||
        BN_assign(rsa->e, e) == nullptr)
        goto err;

    for (bool restart = true; restart;) {
        restart = false;
        factors.clear();
        // The sum of the planned sizes of the accepted primes, without adj: the length the running
        // product is meant to have.
        int accepted_bits = 0;
        for (int i = 0; i < primes && !restart; i++) {
            BIGNUM *prime = prime_slot(rsa, i);
            int adj = 0, failures = 0;
            Step step = Step::kRetry;
            while (step == Step::kRetry) {
                if (!BN_generate_prime_ex2(prime, bitsr[i] + adj, 0, nullptr, nullptr, cb, ctx.c))
                    goto err;
                bool repeated = false;
                // A prime used twice would have no inverse modulo itself, and the CRT coefficient
                // could not be formed.
                for (int j = 0; j < i; j++)
                    repeated = repeated || BN_compare(prime, prime_slot(rsa, j)) == 0;
                if (repeated)
                    continue;
                // e must be invertible modulo prime - 1.
                if (!BN_usub(r2, prime, BN_const_one()))
                    goto err;
                ERR_set_mark();
                if (BN_mod_inverse(r1, r2, rsa->e, ctx.c) == nullptr) {
                    const unsigned long err = ERR_peek_last_error();
                    // Having no inverse is an ordinary outcome, as with e = 3 and the prime 7,
                    // where 6 is a multiple of 3; the candidate is dropped along with its error.
                    // Any other reason is a real failure and its errors stay queued.
                    if (ERR_GET_LIB(err) != ERR_LIB_BN || ERR_GET_REASON(err) != BN_R_NO_INVERSE) {
                        ERR_clear_last_mark();
                        goto err;
                    }
                    ERR_pop_to_mark();
                    if (!BN_PROGRESS_CB_invoke(cb, 2, discards++))
                        goto err;
                    continue;
                }
                ERR_pop_to_mark();
                if (i == 0) {
                    step = Step::kAccept;
                } else {
                    // At the second prime n holds no product of this run yet, so p is multiplied
                    // instead. The shift leaves the top four bits of a product of the planned
                    // length: for 1024 + 1024 bits it shifts by 2044.
                    if (!BN_multiply(r1, i == 1 ? rsa->p : rsa->n, prime, ctx.c) ||
                        !BN_rshift(r2, r1, accepted_bits + bitsr[i] - 4))
                        goto err;
                    const BN_ULONG bitst = BN_word_value(r2);
                    // A product one bit short shows a value below 8 and one that is too long shows
                    // 16 or more, so 9 to 15 guarantees the exact length. The bare minimum 8 is
                    // turned down as well.
                    if (bitst < 9 || bitst > 15) {
                        if (!BN_PROGRESS_CB_invoke(cb, 2, discards++))
                            goto err;
                        // With five primes the next candidate is made a bit longer or shorter, and
                        // the change adds up over the retries for this prime. With fewer primes
                        // the size stays, and the fifth product out of range throws away all
                        // primes drawn so far.
                        if (primes > 4) {
                            adj += bitst < 9 ? 1 : -1;
                            continue;
                        }
                        if (++failures < 5)
                            continue;
                        step = Step::kRestart;
                        break;
                    }
                    // Must come before n is overwritten: at this point n is still the product of
                    // the earlier primes, which crt_general uses to join this prime.
                    if (i >= 2 && BN_assign(info_at(rsa, i - 2)->pp, rsa->n) == nullptr)
                        goto err;
                    if (BN_assign(rsa->n, r1) == nullptr)
                        goto err;
                    step = Step::kAccept;
                }
            }
            if (step == Step::kRestart) {
                restart = true;
                break;
            }
            accepted_bits += bitsr[i];
            if (!BN_PROGRESS_CB_invoke(cb, 3, i) || !factors.push_copy(prime))
                goto err;
        }
    }

    // Puts the larger prime in p and swaps the copies too, so that the factor order matches the
    // key when the coefficients are derived. The products saved for later primes do not depend on
    // this order.
    if (BN_compare(rsa->p, rsa->q) < 0) {
        BIGNUM *t = rsa->p;
        rsa->p = rsa->q;
        rsa->q = t;
        BIGNUM *f0 = factors.at(0), *f1 = factors.at(1);
        TESSARN_sk_set(factors.s, 0, f1);
        TESSARN_sk_set(factors.s, 1, f0);
    }
    // d = e^-1 mod (p - 1)(q - 1)(r_3 - 1)...
    BN_add_flags(r0, BN_FLAG_CONSTTIME);
    BN_add_flags(r1, BN_FLAG_CONSTTIME);
    BN_add_flags(r2, BN_FLAG_CONSTTIME);
    if (!BN_usub(r1, rsa->p, BN_const_one()) || !BN_usub(r2, rsa->q, BN_const_one()) ||
        !BN_multiply(r0, r1, r2, ctx.c))
        goto err;
    // Each record's d serves as scratch space for r_i - 1 here and receives its real exponent
    // further down.
    for (int i = 2; i < primes; i++) {
        RSA_PRIME_INFO *rec = info_at(rsa, i - 2);
        if (!BN_usub(rec->d, rec->r, BN_const_one()) || !BN_multiply(r0, r0, rec->d, ctx.c))
            goto err;
    }
    // The inverse exists because every accepted prime was tested to have prime - 1 coprime to e.
    if (BN_mod_inverse(rsa->d, rsa->e, r0, ctx.c) == nullptr)
        goto err;
    if (!tsrn_rsa_multiprime_derive_crt(rsa, bits, primes, rsa->e, factors.s, exps.s, coeffs.s))
        goto err;
    if (!ensure_secret(rsa->dmp1) || !ensure_secret(rsa->dmq1) || !ensure_secret(rsa->iqmp) ||
        BN_assign(rsa->dmp1, exps.at(0)) == nullptr ||
        BN_assign(rsa->dmq1, exps.at(1)) == nullptr ||
        BN_assign(rsa->iqmp, coeffs.at(0)) == nullptr)
        goto err;
    // The coefficients start at the second factor, hence the offset: the third prime takes
    // exponent 2 and coefficient 1, the inverse of p * q modulo that prime.
    for (int i = 2; i < primes; i++) {
        RSA_PRIME_INFO *rec = info_at(rsa, i - 2);
        if (BN_assign(rec->d, exps.at(i)) == nullptr ||
            BN_assign(rec->t, coeffs.at(i - 1)) == nullptr)
            goto err;
    }
    ok = 1;
err:
    if (!ok)
        ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
    if (ctx.c != nullptr)
        BN_CTX_close_frame(ctx.c);
    return ok;
}

// Returns 1 on success, 0 if d came out too short and new primes are needed, -1 on an error. With
// e given it sets e, d and n; with e null it keeps them and derives only the CRT values from the
// existing d. Any result but 1 frees all of these yet leaves p and q, so e must not be rsa->e
// itself if the caller will use it again.
int tsrn_rsa_sp800_56b_derive_from_pq(RSA *rsa, int bits, const BIGNUM *e, BN_CTX *ctx)
{
    int ret = -1;
    BIGNUM *d = nullptr, *iqmp = nullptr;
    BN_CTX_start(ctx);
    BIGNUM *p1 = BN_CTX_get(ctx), *q1 = BN_CTX_get(ctx), *lcm = BN_CTX_get(ctx),
           *gcd = BN_CTX_get(ctx), *p1q1 = BN_CTX_get(ctx);
    if (p1q1 == nullptr || rsa->p == nullptr || rsa->q == nullptr ||
        !tsrn_rsa_lcm_of_p1_q1(ctx, rsa->p, rsa->q, lcm, gcd, p1, q1, p1q1))
        goto done;
    if (e != nullptr) {
        if ((rsa->e == nullptr && (rsa->e = BN_create()) == nullptr) ||
            BN_assign(rsa->e, e) == nullptr || (d = secret_bn()) == nullptr ||
            BN_mod_inverse(d, e, lcm, ctx) == nullptr)
            goto done;
        release_secret(rsa->d);
        rsa->d = d;
        // Ownership has moved to the key; without this the cleanup would free d a second time.
        d = nullptr;
        // SP 800-56B 6.2.1: d must exceed 2^(nBits/2).
        if (BN_bit_length(rsa->d) <= bits >> 1) {
            // For 2048 bits a d of 1024 bits or fewer ends here. This is no error: the key
            // generation loop answers it with a new pair of primes.
            ret = 0;
            goto done;
        }
        if ((rsa->n == nullptr && (rsa->n = BN_create()) == nullptr) ||
            !BN_multiply(rsa->n, rsa->p, rsa->q, ctx))
            goto done;
    }
    if (rsa->d == nullptr || !ensure_secret(rsa->dmp1) || !ensure_secret(rsa->dmq1) ||
        !BN_div(nullptr, rsa->dmp1, rsa->d, p1, ctx) ||
        !BN_div(nullptr, rsa->dmq1, rsa->d, q1, ctx) || (iqmp = secret_bn()) == nullptr ||
        BN_mod_inverse(iqmp, rsa->q, rsa->p, ctx) == nullptr)
        goto done;
    release_secret(rsa->iqmp);
    rsa->iqmp = iqmp;
    iqmp = nullptr;
    rsa->dirty_cnt++;
    ret = 1;
done:
    if (ret != 1) {
        BN_release(rsa->e);
        rsa->e = nullptr;
        BN_release(rsa->n);
        rsa->n = nullptr;
        release_secret(rsa->d);
        release_secret(rsa->dmp1);
        release_secret(rsa->dmq1);
        release_secret(rsa->iqmp);
    }
    BN_release_wiped(d);
    BN_release_wiped(iqmp);
    // The context reuses these BIGNUMs after the frame closes, so p - 1, q - 1 and what follows
    // from them are wiped first. Some may be null if the context ran out.
    BIGNUM *temps[] = {p1, q1, lcm, gcd, p1q1};
    for (BIGNUM *t : temps)
        if (t != nullptr)
            BN_wipe(t);
    BN_CTX_close_frame(ctx);
    return ret;
}

// Finds p once, then draws q until it is far enough from p. A failure after the argument checks
// releases both slots, even if they held primes before the call.
int tsrn_rsa_fips186_5_gen_prob_primes(RSA *rsa, void *, int bits, const BIGNUM *e, BN_CTX *ctx,
                                       BN_PROGRESS_CB *cb, int p_residue, int q_residue)
{
    if (bits < kSp800MinBits) {
        ERR_raise(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    if (!tsrn_rsa_public_exponent_ok(e)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
        return 0;
    }
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *Xpo = BN_CTX_get(ctx), *Xqo = BN_CTX_get(ctx), *diff = BN_CTX_get(ctx);
    if (diff == nullptr || !ensure_secret(rsa->p) || !ensure_secret(rsa->q))
        goto done;
    BN_add_flags(Xpo, BN_FLAG_CONSTTIME);
    BN_add_flags(Xqo, BN_FLAG_CONSTTIME);
    if (!tsrn_bn_rsa_fips186_5_gen_prime(rsa->p, Xpo, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         bits, e, ctx, cb, p_residue))
        goto done;
    for (;;) {
        if (!tsrn_bn_rsa_fips186_5_gen_prime(rsa->q, Xqo, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, bits, e, ctx, cb, q_residue))
            goto done;
        // Two distances must hold, that of Xpo and Xqo and that of the primes themselves. Either
        // one being too small redraws q and leaves p alone.
        const int x = tsrn_rsa_check_prime_distance(diff, Xpo, Xqo, bits);
        if (x < 0)
            goto done;
        if (x == 0)
            continue;
        const int y = tsrn_rsa_check_prime_distance(diff, rsa->p, rsa->q, bits);
        if (y < 0)
            goto done;
        if (y == 1)
            break;
    }
    rsa->dirty_cnt++;
    ok = 1;
done:
    if (diff != nullptr) {
        BN_wipe(Xpo);
        BN_wipe(Xqo);
        BN_wipe(diff);
    }
    if (!ok) {
        release_secret(rsa->p);
        release_secret(rsa->q);
    }
    BN_CTX_close_frame(ctx);
    return ok;
}

// Raises 2 to e and the result to d modulo n and expects 2 again. With n = 77, e = 7 and d = 43,
// 2^7 gives 51 and 51^43 gives 2. This shows that e, d and n fit together; dmp1, dmq1 and iqmp
// take no part in it.
int tsrn_rsa_sp800_56b_pairwise_test(RSA *rsa, BN_CTX *ctx)
{
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *k = BN_CTX_get(ctx), *c = BN_CTX_get(ctx), *m = BN_CTX_get(ctx);
    if (m != nullptr) {
        BN_add_flags(m, BN_FLAG_CONSTTIME);
        ok = BN_assign_word(k, 2) && BN_mod_exp_any(c, k, rsa->e, rsa->n, ctx) &&
             BN_mod_exp_any(m, c, rsa->d, rsa->n, ctx) && BN_compare(k, m) == 0;
        BN_wipe(m);
    }
    if (!ok)
        ERR_raise(ERR_LIB_RSA, RSA_R_PAIRWISE_TEST_FAILURE);
    BN_CTX_close_frame(ctx);
    return ok;
}

int tsrn_rsa_sp800_56b_keygen(RSA *rsa, int bits, const BIGNUM *e, BN_PROGRESS_CB *cb,
                              int p_residue, int q_residue)
{
    if (RAND_public_generator(rsa->libctx) == nullptr)
        return 0;
    Ctx ctx(rsa->libctx);
    BIGNUM *f4 = nullptr;
    int ok = 0;
    if (ctx.c == nullptr)
        return 0;
    // The default exponent is 65537. The key receives a copy during the derivation, so f4 stays
    // valid over repeated rounds and is freed here at the end.
    if (e == nullptr) {
        if ((f4 = BN_create()) == nullptr || !BN_assign_word(f4, 65537))
            goto done;
        e = f4;
    }
    for (;;) {
        if (!tsrn_rsa_fips186_5_gen_prob_primes(rsa, nullptr, bits, e, ctx.c, cb, p_residue,
                                                q_residue))
            goto done;
        // Done before the derivation, because iqmp is the inverse of q modulo p and would be wrong
        // after a later swap.
        if (BN_compare(rsa->p, rsa->q) < 0) {
            BIGNUM *t = rsa->p;
            rsa->p = rsa->q;
            rsa->q = t;
        }
        // A result of 0 falls through both tests and starts a new round with two fresh primes.
        const int r = tsrn_rsa_sp800_56b_derive_from_pq(rsa, bits, e, ctx.c);
        if (r < 0)
            goto done;
        if (r == 1)
            break;
    }
    ok = tsrn_rsa_sp800_56b_pairwise_test(rsa, ctx.c);
done:
    BN_release(f4);
    return ok;
}

int RSA_generate_multiprime_key(RSA *rsa, int bits, int primes, BIGNUM *e, BN_PROGRESS_CB *cb,
                                int p_residue, int q_residue)
{
    if (rsa == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The method table's own generators go first. The two-prime hook is given no residues, and for
    // any other number of primes the call returns 0 without raising an error.
    if (rsa->meth->multi_prime_keygen != nullptr)
        return rsa->meth->multi_prime_keygen(rsa, bits, primes, e, cb, p_residue, q_residue);
    if (rsa->meth->keygen != nullptr)
        return primes == 2 ? rsa->meth->keygen(rsa, bits, e, cb) : 0;
    // An e of more than 16 bits is at least 65536, so 65537 qualifies and 3 does not. The
    // multi-prime generator takes no residues, so p_residue and q_residue have no effect there,
    // and a null e that reaches it is refused.
    if (primes == 2 && bits >= kSp800MinBits && (e == nullptr || BN_bit_length(e) > 16))
        return tsrn_rsa_sp800_56b_keygen(rsa, bits, e, cb, p_residue, q_residue);
    return rsa_multiprime_keygen(rsa, bits, primes, e, cb);
}

}  // extern "C"
