// ECDSA verification: the front ends, the built-in key method's hooks
// (with the strict DER test) and the generic verification.
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "ec_local.h"

extern "C" {

// Returns 1 for a matching signature, 0 for one that does not match or is out of range, and -1
// when the check could not be carried out. Callers have to compare with 1, since -1 also counts as
// true.
int tsrn_ecdsa_simple_verify_sig(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig,
                                 EC_KEY *key)
{
    if (key == nullptr || key->group == nullptr || key->pub_key == nullptr || sig == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PARAMETERS);
        return -1;
    }
    if (!tsrn_ec_key_signing_allowed(key)) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return -1;
    }
    const EC_GROUP *group = key->group;
    int ret = -1;
    BIGNUM *u1 = nullptr, *u2 = nullptr, *m = nullptr, *x = nullptr;
    EC_POINT *point = nullptr;
    const BIGNUM *order = EC_GROUP_get0_order(group);
    BN_CTX *ctx = BN_CTX_create_in_libctx(key->libctx);
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return -1;
    }
    if ((u1 = BN_create()) == nullptr || (u2 = BN_create()) == nullptr ||
        (m = BN_create()) == nullptr || (x = BN_create()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    if (order == nullptr || BN_test_zero(order)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // Both numbers must lie from 1 to the order minus 1. Without this, a zero s would have no
    // inverse, and adding the order to r or s would give a second form of the same signature. The
    // magnitude comparison ignores signs, so negative values are refused separately.
    if (sig->r == nullptr || sig->s == nullptr || BN_test_zero(sig->r) ||
        BN_test_negative(sig->r) || BN_compare_magnitude(sig->r, order) >= 0 ||
        BN_test_zero(sig->s) || BN_test_negative(sig->s) ||
        BN_compare_magnitude(sig->s, order) >= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
        ret = 0;
        goto done;
    }
    // First u2 holds the inverse of s, then u1 = m / s is formed from it, and only then is u2
    // overwritten with r / s. Swapping the last two steps would spoil u1.
    if (!tsrn_ec_group_invert_mod_order(group, u2, sig->s, ctx) ||
        !tsrn_ecdsa_digest_number(m, dgst, dlen, order, nullptr) ||
        !BN_mod_multiply(u1, m, u2, order, ctx) || !BN_mod_multiply(u2, sig->r, u2, order, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    // One call computes u1 times the generator plus u2 times the public key. For a genuine
    // signature this equals the signer's nonce point, because (m + r * priv) / s is the nonce.
    if ((point = EC_POINT_new(group)) == nullptr ||
        !EC_POINT_mul(group, point, u1, key->pub_key, u2, ctx) ||
        !EC_POINT_get_affine_coordinates(group, point, x, nullptr, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // The signer reduced its x coordinate modulo the order to get r, so the same reduction is
    // needed before comparing. By now u1 has served its purpose and is reused for the result.
    if (!BN_nnmod(u1, x, order, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    ret = BN_compare_magnitude(u1, sig->r) == 0;
// These numbers come from public inputs, so they are released without the wiping that the signing
// code uses.
done:
    EC_POINT_free(point);
    BN_release(u1);
    BN_release(u2);
    BN_release(m);
    BN_release(x);
    BN_CTX_release(ctx);
    return ret;
}

int tsrn_ecdsa_verify_sig(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig, EC_KEY *key)
{
    // A curve without a verification routine gives 0 here, whereas a key method without one gives
    // -1 in ECDSA_do_verify.
    if (key->group->meth->ecdsa_verify_sig == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA);
        return 0;
    }
    return key->group->meth->ecdsa_verify_sig(dgst, dlen, sig, key);
}

int tsrn_ecdsa_verify(int type, const unsigned char *dgst, int dlen, const unsigned char *sigbuf,
                      int siglen, EC_KEY *key)
{
    (void)type;
    ECDSA_SIG *s = ECDSA_SIG_new();
    if (s == nullptr)
        return -1;
    int ret = -1;
    // An encoding that is malformed, not canonical or followed by extra octets leaves ret at -1
    // and never reaches the curve arithmetic. An accepted one goes back through ECDSA_do_verify,
    // so the key method's own verify_sig hook is honoured.
    if (tsrn_ecdsa_sig_from_canonical_der(s, sigbuf, siglen))
        ret = ECDSA_do_verify(dgst, dlen, s, key);
    ECDSA_SIG_free(s);
    return ret;
}

int ECDSA_do_verify(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig, EC_KEY *key)
{
    if (key->meth->verify_sig == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return -1;
    }
    return key->meth->verify_sig(dgst, dlen, sig, key);
}

// The result of the key's method is passed on unchanged, so the three-way meaning of 1, 0 and -1
// reaches the caller.
int ECDSA_verify(int type, const unsigned char *dgst, int dlen, const unsigned char *sig,
                 int siglen, EC_KEY *key)
{
    if (key->meth->verify == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return -1;
    }
    return key->meth->verify(type, dgst, dlen, sig, siglen, key);
}

}  // extern "C"
