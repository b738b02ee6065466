// Private-key generation below a subgroup order and the key range checks
// shared by DH and DSA.
#include "crypto/bn.h"
#include "crypto/ffc.h"

extern "C" {

// Returns 1 with priv in [1, min(2^N, q) - 1], or 0. A zero N takes private_bits or else 2 * s: s
// = 112 without private_bits gives N = 224.
int tsrn_ffc_make_private_key(BN_CTX *ctx, const FFC_PARAMETERS *params, int N, int s,
                              BIGNUM *priv)
{
    if (s == 0 || params == nullptr || params->q == nullptr || priv == nullptr)
        return 0;
    if (N == 0)
        N = params->private_bits != 0 ? params->private_bits : 2 * s;
    if (N < 2 * s || N > BN_bit_length(params->q))
        return 0;
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *two_powN = BN_CTX_get(ctx);
    BIGNUM *m = nullptr;
    if (two_powN == nullptr)
        goto end;
    BN_set_zero(two_powN);
    if (!BN_turn_bit_on(two_powN, N))
        goto end;
    // When N equals the bit length of q, 2^N exceeds q and q becomes the bound; a smaller N keeps
    // 2^N.
    m = BN_compare(two_powN, params->q) > 0 ? params->q : two_powN;
    // x = c + 1 with c uniform in [0, 2^N); retried until x < M.
    for (;;) {
        if (!BN_rand_private_below(priv, two_powN, 0, ctx) || !BN_increase_by_word(priv, 1))
            goto end;
        // Drawing again, rather than reducing modulo m, keeps the accepted values uniform.
        if (BN_compare(priv, m) < 0)
            break;
    }
    ok = 1;
end:
    // A rejected or half-made candidate must not stay in the caller's number.
    if (!ok)
        BN_wipe(priv);
    BN_CTX_close_frame(ctx);
    return ok;
}

int tsrn_ffc_private_in_range(const BIGNUM *upper, const BIGNUM *priv, int *ret)
{
    *ret = 0;
    if (upper == nullptr || priv == nullptr) {
        *ret = FFC_ERROR_PASSED_NULL_PARAM;
        return 0;
    }
    if (BN_compare(priv, BN_const_one()) < 0) {
        *ret = FFC_ERROR_PRIVKEY_TOO_SMALL;
        return 0;
    }
    if (BN_compare(priv, upper) >= 0) {
        *ret = FFC_ERROR_PRIVKEY_TOO_LARGE;
        return 0;
    }
    return 1;
}

// The return value only says whether the check could run: a bad key or a null argument still gives
// 1, with the reason in *ret. Accepted is [2, p - 2], for p = 23 the values 2 to 21.
int tsrn_ffc_public_quick_check(const FFC_PARAMETERS *params, const BIGNUM *pub, int *ret)
{
    *ret = 0;
    if (params == nullptr || pub == nullptr || params->p == nullptr) {
        *ret = FFC_ERROR_PASSED_NULL_PARAM;
        return 1;
    }
    BIGNUM *tmp = BN_create();
    if (tmp == nullptr || !BN_assign(tmp, params->p) || !BN_decrease_by_word(tmp, 1)) {
        BN_release(tmp);
        return 0;
    }
    if (BN_compare(pub, BN_const_one()) <= 0)
        *ret |= FFC_ERROR_PUBKEY_TOO_SMALL;
    if (BN_compare(pub, tmp) >= 0)
        *ret |= FFC_ERROR_PUBKEY_TOO_LARGE;
    BN_release(tmp);
    return 1;
}

int tsrn_ffc_public_full_check(const FFC_PARAMETERS *params, const BIGNUM *pub, int *ret)
{
    if (!tsrn_ffc_public_quick_check(params, pub, ret))
        return 0;
    // Without q the range check is the whole check.
    if (*ret != 0 || params->q == nullptr)
        return 1;
    BN_CTX *ctx = BN_CTX_create();
    BIGNUM *t = nullptr;
    if (ctx != nullptr) {
        BN_CTX_start(ctx);
        t = BN_CTX_get(ctx);
    }
    int ok = 0;
    // A member of the subgroup of order q gives pub^q = 1 mod p. With p = 23 and q = 11, 2 passes
    // (2048 = 89 * 23 + 1), while 5 gives 22 and is refused.
    if (t != nullptr && BN_mod_exp_any(t, pub, params->q, params->p, ctx)) {
        if (!BN_test_one(t))
            *ret |= FFC_ERROR_PUBKEY_INVALID;
        ok = 1;
    }
    BN_CTX_release(ctx);
    return ok;
}

}  // extern "C"
