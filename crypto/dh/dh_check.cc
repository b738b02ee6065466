// DH checks: full and quick parameter checks, public-key checks, the
// private-key range check and the pairwise consistency test.
#include <tessarn/err.h>
#include <tessarn/self_test.h>

#include "crypto/bn.h"
#include "crypto/dh.h"

namespace {

struct BitReason {
    int bit;
    int reason;
};

// Raises one error for each table row whose bit is set, so a single call can queue several. The
// result depends on the whole word: a bit without a row still gives 0, but raises nothing.
int raise_bits(int word, const BitReason *table, size_t n, const char *func)
{
    for (size_t i = 0; i < n; i++)
        if ((word & table[i].bit) != 0)
            ERR_raise_data(ERR_LIB_DH, table[i].reason, "%s", func);
    return word == 0;
}

}  // namespace

extern "C" {

// The return value tells whether the check could run, and *ret what it found, so 1 with a nonzero
// *ret means bad parameters. This is the cheap check: p is tested for being odd, not prime, so an
// odd composite is not reported here.
int DH_check_domain(const DH *dh, int *ret)
{
    *ret = 0;
    if (dh->params.p == nullptr || dh->params.g == nullptr) {
        *ret = DH_CHECK_P_NOT_PRIME | DH_NOT_SUITABLE_GENERATOR;
        return 1;
    }
    // t becomes p - 1, the first value too large for g, so g must lie in [2, p - 2]. With p = 23,
    // 21 passes, while 22 is refused: its square is 1 modulo 23.
    BIGNUM *t = BN_create();
    if (t == nullptr || !BN_assign(t, dh->params.p) || !BN_decrease_by_word(t, 1)) {
        BN_release(t);
        return 0;
    }
    const BIGNUM *p = dh->params.p, *g = dh->params.g;
    if (!BN_test_odd(p))
        *ret |= DH_CHECK_P_NOT_PRIME;
    if (BN_test_negative(g) || BN_test_zero(g) || BN_test_one(g) || BN_compare(g, t) >= 0)
        *ret |= DH_NOT_SUITABLE_GENERATOR;
    if (BN_bit_length(p) < DH_MIN_MODULUS_BITS)
        *ret |= DH_MODULUS_TOO_SMALL;
    if (BN_bit_length(p) > DH_MAX_MODULUS_BITS)
        *ret |= DH_MODULUS_TOO_LARGE;
    BN_release(t);
    return 1;
}

int DH_check_params_ex(const DH *dh)
{
    static const BitReason kTable[] = {{DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
                                       {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
                                       {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
                                       {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE}};
    int word;
    if (!DH_check_domain(dh, &word))
        return 0;
    return raise_bits(word, kTable, sizeof(kTable) / sizeof(kTable[0]), "DH_check_params_ex");
}

// Adds primality and subgroup tests to DH_check_domain and keeps its convention: findings go to
// *ret, and 0 is returned when the check could not be completed.
int DH_check(const DH *dh, int *ret)
{
    *ret = 0;
    if (dh->params.p == nullptr || dh->params.g == nullptr) {
        *ret = DH_CHECK_P_NOT_PRIME | DH_NOT_SUITABLE_GENERATOR;
        return 1;
    }
    // A named group skips every later test, so group_uid must always match the numbers in params.
    // Code that replaces p, q or g has to clear it or detect the group again.
    if (dh->params.group_uid != 0)
        return 1;
    // This limit has to come before the primality tests and the exponentiation, whose cost climbs
    // steeply with the size of p. Unlike the size bits from DH_check_domain, it ends the check
    // with 0.
    if (BN_bit_length(dh->params.p) > DH_CHECK_MAX_MODULUS_BITS) {
        ERR_raise_data(ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE, "DH_check");
        *ret = DH_MODULUS_TOO_LARGE | DH_CHECK_P_NOT_PRIME;
        return 0;
    }
    if (!DH_check_domain(dh, ret))
        return 0;
    int ok = 0, r;
    BN_CTX *ctx = BN_CTX_create_in_libctx(dh->libctx);
    BIGNUM *t1, *t2;
    const BIGNUM *p = dh->params.p, *q = dh->params.q, *g = dh->params.g;
    if (ctx == nullptr)
        return 0;
    BN_CTX_start(ctx);
    t1 = BN_CTX_get(ctx);
    t2 = BN_CTX_get(ctx);
    // Testing the last value alone relies on a failed get making the later gets fail too.
    if (t2 == nullptr)
        goto end;
    if (q != nullptr) {
        if (BN_compare(p, q) > 0) {
            if (BN_compare(g, BN_const_one()) > 0 && BN_compare(g, p) < 0) {
                // g^q mod p is 1 exactly when the order of g divides q. With p = 23 and q = 11, g
                // = 2 passes because 2^11 = 2048 = 89 * 23 + 1, while g = 5 gives 22 and is
                // reported.
                if (!BN_mod_exp_any(t1, g, q, p, ctx))
                    goto end;
                if (!BN_test_one(t1))
                    *ret |= DH_NOT_SUITABLE_GENERATOR;
            } else {
                *ret |= DH_NOT_SUITABLE_GENERATOR;
            }
            // The test has three outcomes: negative for an error, 0 for composite, positive for
            // probably prime. An error must not be recorded as a composite.
            if ((r = BN_test_probable_prime(q, ctx, nullptr)) < 0)
                goto end;
            if (r == 0)
                *ret |= DH_CHECK_Q_NOT_PRIME;
            // q must divide p - 1, so p divided by q has to leave remainder 1, and the quotient is
            // then the cofactor that j must equal. For p = 23 and q = 11 the quotient is 2 and the
            // remainder 1.
            if (!BN_div(t1, t2, p, q, ctx))
                goto end;
            if (!BN_test_one(t2))
                *ret |= DH_CHECK_INVALID_Q_VALUE;
            if (dh->params.j != nullptr && BN_compare(dh->params.j, t1) != 0)
                *ret |= DH_CHECK_INVALID_J_VALUE;
        } else {
            *ret |= DH_CHECK_INVALID_Q_VALUE;
        }
    }
    if ((r = BN_test_probable_prime(p, ctx, nullptr)) < 0)
        goto end;
    if (r == 0) {
        *ret |= DH_CHECK_P_NOT_PRIME;
    } else if (q == nullptr) {
        // Without q the group is expected to rest on a safe prime. For odd p the shift gives (p -
        // 1) / 2: p = 23 gives 11, which is prime, while p = 13 gives 6 and is reported.
        if (!BN_rshift(t1, p, 1) || (r = BN_test_probable_prime(t1, ctx, nullptr)) < 0)
            goto end;
        if (r == 0)
            *ret |= DH_CHECK_P_NOT_SAFE_PRIME;
    }
    ok = 1;
end:
    BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ok;
}

int DH_check_ex(const DH *dh)
{
    static const BitReason kTable[] = {
        {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
        {DH_CHECK_Q_NOT_PRIME, DH_R_CHECK_Q_NOT_PRIME},
        {DH_CHECK_INVALID_Q_VALUE, DH_R_CHECK_INVALID_Q_VALUE},
        {DH_CHECK_INVALID_J_VALUE, DH_R_CHECK_INVALID_J_VALUE},
        {DH_UNABLE_TO_CHECK_GENERATOR, DH_R_UNABLE_TO_CHECK_GENERATOR},
        {DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
        {DH_CHECK_P_NOT_SAFE_PRIME, DH_R_CHECK_P_NOT_SAFE_PRIME},
        {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
        {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE}};
    int word;
    if (!DH_check(dh, &word))
        return 0;
    return raise_bits(word, kTable, sizeof(kTable) / sizeof(kTable[0]), "DH_check_ex");
}

int DH_check_pub_key(const DH *dh, const BIGNUM *pub_key, int *ret)
{
    *ret = 0;
    // With no modulus there is nothing to measure the value against, so it is reported as invalid
    // although the call itself succeeds.
    if (dh->params.p == nullptr) {
        *ret = FFC_ERROR_PUBKEY_INVALID;
        return 1;
    }
    if (BN_bit_length(dh->params.p) > DH_CHECK_MAX_MODULUS_BITS) {
        ERR_raise_data(ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE, "DH_check_pub_key");
        return 0;
    }
    if (dh->params.q != nullptr && BN_compare(dh->params.p, dh->params.q) < 0) {
        *ret |= DH_CHECK_PUBKEY_INVALID | DH_CHECK_INVALID_Q_VALUE;
        return 1;
    }
    return tsrn_ffc_public_full_check(&dh->params, pub_key, ret);
}

// The table has no row for DH_CHECK_INVALID_Q_VALUE. When p is below q, DH_check_pub_key sets that
// bit together with DH_CHECK_PUBKEY_INVALID, so an error is still raised.
int DH_check_pub_key_ex(const DH *dh, const BIGNUM *pub_key)
{
    static const BitReason kTable[] = {{DH_CHECK_PUBKEY_TOO_SMALL, DH_R_CHECK_PUBKEY_TOO_SMALL},
                                       {DH_CHECK_PUBKEY_TOO_LARGE, DH_R_CHECK_PUBKEY_TOO_LARGE},
                                       {DH_CHECK_PUBKEY_INVALID, DH_R_CHECK_PUBKEY_INVALID}};
    int word;
    if (!DH_check_pub_key(dh, pub_key, &word))
        return 0;
    raise_bits(word, kTable, sizeof(kTable) / sizeof(kTable[0]), "DH_check_pub_key_ex");
    return word == 0;
}

// Folds both outcomes into one: 1 means the check ran and found nothing. After a 0, the bits in
// *ret tell a refused value from a check that could not run.
int tsrn_dh_public_quick_check(const DH *dh, const BIGNUM *pub_key, int *ret)
{
    return tsrn_ffc_public_quick_check(&dh->params, pub_key, ret) && *ret == 0;
}

// The bound comes from q when there is one, otherwise from the bit length of p. With neither, or
// with a null key, the answer is 0.
int tsrn_dh_private_in_range(const DH *dh, const BIGNUM *priv_key, int *ret)
{
    *ret = 0;
    if (priv_key == nullptr)
        return 0;
    if (dh->params.q != nullptr) {
        const BIGNUM *upper = dh->params.q;
        BIGNUM *two_powN = BN_create();
        int ok = 0;
        if (two_powN == nullptr)
            return 0;
        if (dh->params.group_uid != 0 && dh->length != 0) {
            // two_powN starts at zero, so setting bit N makes it 2^N. The upper bound is the
            // smaller of 2^N and q, which keeps a named-group key within the length set for it.
            if (!BN_turn_bit_on(two_powN, dh->length))
                goto end;
            if (BN_compare(two_powN, dh->params.q) < 0)
                upper = two_powN;
        }
        ok = tsrn_ffc_private_in_range(upper, priv_key, ret);
    end:
        BN_release(two_powN);
        return ok;
    }
    if (dh->params.p != nullptr) {
        const int pbits = BN_bit_length(dh->params.p), bits = BN_bit_length(priv_key);
        if (dh->length != 0) {
            // The same clamp as key generation: lengths at or above
            // bits(p) - 2 draw values of exactly bits(p) - 2 bits.
            const int want = dh->length < pbits - 2 ? dh->length : pbits - 2;
            // The top bit of a generated value is always set, so the length must match exactly.
            // For a 2048-bit p, length 225 wants 225 bits, and length 2047 wants 2046.
            return bits == want;
        }
        // With no length set, at least 2 bits rules out 0 and 1, and at most bits(p) - 1 keeps the
        // value below p.
        return bits >= 2 && bits <= pbits - 1;
    }
    return 0;
}

// Computes the public value again from the private one and compares it with the stored one. If a
// parameter or a key half is missing, the caller's if_incomplete is the answer and no self-test
// event is reported.
int tsrn_dh_pairwise_test(const DH *dh, int if_incomplete)
{
    if (dh->params.p == nullptr || dh->params.g == nullptr || dh->priv_key == nullptr ||
        dh->pub_key == nullptr)
        return if_incomplete;
    TSRN_CALLBACK *cb = nullptr;
    void *cbarg = nullptr;
    TSRN_SELF_TEST_get_callback(dh->libctx, &cb, &cbarg);
    TSRN_SELF_TEST *st = TSRN_SELF_TEST_new(cb, cbarg);
    if (st == nullptr)
        return 0;
    TSRN_SELF_TEST_begin(st, "Conditional_PCT", "DH");
    int ret = 0;
    BN_CTX *ctx = BN_CTX_create_in_libctx(dh->libctx);
    BIGNUM *pub = BN_create();
    // ret is still 0 if an allocation or the exponentiation fails, so the test then ends as
    // failed, not as skipped.
    if (ctx != nullptr && pub != nullptr && tsrn_dh_public_from_private(ctx, dh, dh->priv_key, pub))
        ret = BN_compare(pub, dh->pub_key) == 0;
    BN_release(pub);
    BN_CTX_release(ctx);
    TSRN_SELF_TEST_end(st, ret);
    TSRN_SELF_TEST_free(st);
    return ret;
}

}  // extern "C"
