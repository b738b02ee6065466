// RSA key checks: the full consistency check of a private key (primes,
// modulus, exponents, CRT values, additional primes), the SP 800-56B
// public-key check of the modulus and exponent, and the private-exponent
// range check.
#include <initializer_list>

#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/err.h"
#include "tessarn/err.h"

namespace {

constexpr int kMaxModulusBits = 16384;
// Below this size the public check also accepts a modulus for which the primality test finds a
// factor.
constexpr int kSmallModulusBits = 512;

// Ties the secure number context to a scope, so early returns and the shared exit both release it.
// Creation can fail, so users test c before using it.
struct Ctx {
    BN_CTX *c = BN_CTX_create_secure();
    ~Ctx() { BN_CTX_release(c); }
};

}  // namespace

extern "C" {

// Returns 1 for a consistent key, 0 for an inconsistent one and -1 when the arithmetic itself
// failed. A failed test does not stop the run, so the error queue can hold several reasons.
int rsa_validate_keypair_multiprime(const RSA *rsa, BN_PROGRESS_CB *cb)
{
    if (rsa == nullptr || rsa->p == nullptr || rsa->q == nullptr || rsa->n == nullptr ||
        rsa->e == nullptr || rsa->d == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_VALUE_MISSING);
        return 0;
    }
    const int extra = RSA_extra_prime_count(rsa);
    // Version 1 and the presence of additional primes must go together, and the total, counting p
    // and q, must fit the limit for this modulus size.
    if ((rsa->version == 1 || extra > 0) &&
        (extra < 1 || extra + 2 > tsrn_rsa_max_primes(BN_bit_length(rsa->n)))) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MULTI_PRIME_KEY);
        return 0;
    }
    Ctx ctx;
    if (ctx.c == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
        return -1;
    }
    BN_CTX_start(ctx.c);
    BIGNUM *i = BN_CTX_get(ctx.c), *j = BN_CTX_get(ctx.c), *k = BN_CTX_get(ctx.c),
           *l = BN_CTX_get(ctx.c), *m = BN_CTX_get(ctx.c);
    int ret = 1;
    // Records a reason and carries on; ret stays 0 unless a later arithmetic failure changes it to
    // -1.
    auto fail = [&](int reason) {
        ERR_raise(ERR_LIB_RSA, reason);
        ret = 0;
    };
    auto info = [&](int x) {
        return static_cast<const RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, x));
    };
    // Testing the last number covers all five, since once BN_CTX_get fails, later calls on the
    // same frame fail too.
    if (m == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
        ret = -1;
        goto done;
    }
    // The temporaries will hold values derived from the primes and d, so they get the
    // constant-time flag before any arithmetic.
    for (BIGNUM *t : {i, j, k, l, m})
        BN_add_flags(t, BN_FLAG_CONSTTIME);

    if (BN_test_one(rsa->e) || !BN_test_odd(rsa->e))
        fail(RSA_R_BAD_E_VALUE);
    if (BN_test_probable_prime(rsa->p, ctx.c, cb) != 1)
        fail(RSA_R_P_NOT_PRIME);
    if (BN_test_probable_prime(rsa->q, ctx.c, cb) != 1)
        fail(RSA_R_Q_NOT_PRIME);
    for (int x = 0; x < extra; x++)
        if (BN_test_probable_prime(info(x)->r, ctx.c, cb) != 1)
            fail(RSA_R_MP_R_NOT_PRIME);

    // n = p q r_3 ...
    if (!BN_multiply(i, rsa->p, rsa->q, ctx.c))
        goto arith;
    for (int x = 0; x < extra; x++)
        if (!BN_multiply(i, i, info(x)->r, ctx.c))
            goto arith;
    if (BN_compare(i, rsa->n) != 0)
        fail(extra > 0 ? RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES : RSA_R_N_DOES_NOT_EQUAL_P_Q);

    // d e = 1 mod lcm(p - 1, q - 1, r_3 - 1, ...)
    if (!BN_usub(i, rsa->p, BN_const_one()) || !BN_usub(j, rsa->q, BN_const_one()) ||
        !BN_multiply(l, i, j, ctx.c) || !BN_greatest_common_divisor(m, i, j, ctx.c) ||
        !BN_div(k, nullptr, l, m, ctx.c))
        goto arith;
    // Folds each further prime into the running lcm in k. With p = 11 and q = 7, k is 60 / 2 = 30;
    // a third prime 5 gives 30 * 4 / 2 = 60.
    for (int x = 0; x < extra; x++) {
        if (!BN_usub(i, info(x)->r, BN_const_one()) || !BN_multiply(l, k, i, ctx.c) ||
            !BN_greatest_common_divisor(m, k, i, ctx.c) || !BN_div(k, nullptr, l, m, ctx.c))
            goto arith;
    }
    if (!BN_mod_multiply(i, rsa->d, rsa->e, k, ctx.c))
        goto arith;
    // With p = 11, q = 7, e = 7 and d = 13, the product 91 leaves 1 modulo 30, so the pair passes.
    if (!BN_test_one(i))
        fail(RSA_R_D_E_NOT_CONGRUENT_TO_1);

    // The CRT values are optional, but they are checked only as a full set of three. For the same
    // key they are 13 mod 10 = 3, 13 mod 6 = 1 and 8, since 7 * 8 = 56 leaves 1 modulo 11.
    if (rsa->dmp1 != nullptr && rsa->dmq1 != nullptr && rsa->iqmp != nullptr) {
        if (!BN_usub(i, rsa->p, BN_const_one()) || !BN_div(nullptr, j, rsa->d, i, ctx.c))
            goto arith;
        if (BN_compare(j, rsa->dmp1) != 0)
            fail(RSA_R_DMP1_NOT_CONGRUENT_TO_D);
        if (!BN_usub(i, rsa->q, BN_const_one()) || !BN_div(nullptr, j, rsa->d, i, ctx.c))
            goto arith;
        if (BN_compare(j, rsa->dmq1) != 0)
            fail(RSA_R_DMQ1_NOT_CONGRUENT_TO_D);
        // The mark lets the inverse's own errors be removed, so that only the key-check reason
        // remains in the queue.
        ERR_set_mark();
        if (BN_mod_inverse(i, rsa->q, rsa->p, ctx.c) == nullptr) {
            // q not invertible modulo p: the coefficient cannot be right.
            ERR_pop_to_mark();
            fail(RSA_R_IQMP_NOT_INVERSE_OF_Q);
        } else {
            ERR_pop_to_mark();
            if (BN_compare(i, rsa->iqmp) != 0)
                fail(RSA_R_IQMP_NOT_INVERSE_OF_Q);
        }
    }

    // Each additional prime has its own exponent, d mod (r - 1), and a coefficient that inverts pp
    // modulo r. If pp is 77 and r is 5, the coefficient is 3, as 77 * 3 = 231 leaves 1.
    for (int x = 0; x < extra; x++) {
        const RSA_PRIME_INFO *rec = info(x);
        if (!BN_usub(i, rec->r, BN_const_one()) || !BN_div(nullptr, j, rsa->d, i, ctx.c))
            goto arith;
        if (BN_compare(j, rec->d) != 0)
            fail(RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D);
        ERR_set_mark();
        // Without a product there is nothing to invert, and the record fails as a wrong
        // coefficient would.
        const bool inv = rec->pp != nullptr && BN_mod_inverse(i, rec->pp, rec->r, ctx.c) != nullptr;
        ERR_pop_to_mark();
        if (!inv || BN_compare(i, rec->t) != 0)
            fail(RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R);
    }
    goto done;
arith:
    ret = -1;
done:
    // The temporaries are wiped before their frame is closed, because the context could hand them
    // out again. If m is null, none was used.
    if (m != nullptr)
        for (BIGNUM *t : {i, j, k, l, m})
            BN_wipe(t);
    BN_CTX_close_frame(ctx.c);
    return ret;
}

// Folds the three results into two: an inconsistent key and an arithmetic failure both give 0.
int RSA_validate_key(const RSA *rsa)
{
    return rsa_validate_keypair_multiprime(rsa, nullptr) > 0 ? 1 : 0;
}

// Runs the cheap tests of size, parity and exponent before the gcd and the primality test, and
// needs no private number.
int tsrn_rsa_sp800_56b_check_public(const RSA *rsa)
{
    if (rsa == nullptr || rsa->n == nullptr || rsa->e == nullptr)
        return 0;
    const int nbits = BN_bit_length(rsa->n);
    if (nbits > kMaxModulusBits) {
        ERR_raise(ERR_LIB_RSA, RSA_R_MODULUS_TOO_LARGE);
        return 0;
    }
    if (!BN_test_odd(rsa->n)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MODULUS);
        return 0;
    }
    if (!tsrn_rsa_public_exponent_ok(rsa->e)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
        return 0;
    }
    Ctx ctx;
    if (ctx.c == nullptr)
        return 0;
    int ok = 0, status = 0;
    BN_CTX_start(ctx.c);
    BIGNUM *gcd = BN_CTX_get(ctx.c);
    // One gcd against a product of small primes tests divisibility by all of them at once; any
    // result other than 1 means n has a small factor.
    if (gcd == nullptr || !BN_greatest_common_divisor(gcd, rsa->n, bn_small_factors_product(),
                                                      ctx.c))
        goto done;
    if (!BN_test_one(gcd)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MODULUS);
        goto done;
    }
    if (!bn_miller_rabin_test(rsa->n, 5, ctx.c, nullptr, 1, &status))
        goto done;
    // A good modulus is composite but not a power of a prime, so a result of probably prime is a
    // failure here. In small moduli the test may come across a factor by chance, which is
    // tolerated below 512 bits.
    if (status != BN_PRIMETEST_NOT_PRIME_POWER &&
        !(status == BN_PRIMETEST_COMPOSITE_WITH_FACTOR && nbits < kSmallModulusBits)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MODULUS);
        goto done;
    }
    ok = 1;
done:
    BN_CTX_close_frame(ctx.c);
    return ok;
}

// Accepts 1 <= d < n. This is a range test only and does not relate d to e or to the primes, which
// rsa_validate_keypair_multiprime does.
int tsrn_rsa_sp800_56b_private_in_range(const RSA *rsa)
{
    if (rsa == nullptr || rsa->d == nullptr || rsa->n == nullptr)
        return 0;
    return BN_compare(rsa->d, BN_const_one()) >= 0 && BN_compare(rsa->d, rsa->n) < 0 ? 1 : 0;
}

int tsrn_rsa_validate_public(const RSA *rsa)
{
    return tsrn_rsa_sp800_56b_check_public(rsa);
}

int tsrn_rsa_validate_private(const RSA *rsa)
{
    return tsrn_rsa_sp800_56b_private_in_range(rsa);
}

}  // extern "C"
