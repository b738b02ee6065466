// DSA checks: the common precheck of p and q, the parameter check, the key
// range checks and the pairwise consistency test.
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"

extern "C" {

// Validates DSA parameters and keys, with one precheck in front of every public test. It refuses a
// missing p or q, an oversized p and a q not shorter than p, so the later arithmetic never starts
// on such values. The range and domain tests then delegate to the shared FFC code, while the
// pairwise test recomputes the public key itself.
int dsa_precheck_params(const DSA *dsa, int *ret)
{
    int reason = 0;
    if (dsa->params.p == nullptr || dsa->params.q == nullptr)
        reason = DSA_R_BAD_FFC_PARAMETERS;
    else if (BN_bit_length(dsa->params.p) > DSA_MAX_MODULUS_BITS)
        reason = DSA_R_MODULUS_TOO_LARGE;
    else if (BN_bit_length(dsa->params.q) >= BN_bit_length(dsa->params.p))
        reason = DSA_R_BAD_Q_VALUE;
    if (reason == 0)
        return 1;
    ERR_raise(ERR_LIB_DSA, reason);
    *ret = FFC_CHECK_INVALID_PQ;
    return 0;
}

int tsrn_dsa_domain_check(const DSA *dsa, int checktype, int *ret)
{
    if (!dsa_precheck_params(dsa, ret))
        return 0;
    // Only the quick type takes the simple validation; any other value gets the full one.
    if (checktype == DSA_CHECK_QUICK)
        return tsrn_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA,
                                               ret);
    return tsrn_ffc_params_full_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, ret);
}

int tsrn_dsa_private_in_range(const DSA *dsa, const BIGNUM *priv_key, int *ret)
{
    *ret = 0;
    if (!dsa_precheck_params(dsa, ret))
        return 0;
    return tsrn_ffc_private_in_range(dsa->params.q, priv_key, ret);
}

int tsrn_dsa_public_full_check(const DSA *dsa, const BIGNUM *pub_key, int *ret)
{
    if (!dsa_precheck_params(dsa, ret))
        return 0;
    // Success needs both a completed check and no problem bits in *ret.
    return tsrn_ffc_public_full_check(&dsa->params, pub_key, ret) && *ret == 0;
}

int tsrn_dsa_pairwise_test(const DSA *dsa)
{
    int word = 0;
    if (!dsa_precheck_params(dsa, &word))
        return 0;
    // The precheck covers only p and q, so the other inputs of the computation are tested here.
    if (dsa->params.g == nullptr || dsa->priv_key == nullptr || dsa->pub_key == nullptr)
        return 0;
    int ret = 0;
    BN_CTX *ctx = BN_CTX_create_in_libctx(dsa->libctx);
    BIGNUM *pub = BN_create();
    // Recomputes the public number from the private one and compares it with the stored one. A
    // failed allocation or computation leaves ret at 0, the same answer as a mismatch.
    if (ctx != nullptr && pub != nullptr &&
        tsrn_dsa_public_from_private(ctx, dsa, dsa->priv_key, pub))
        ret = BN_compare(pub, dsa->pub_key) == 0;
    BN_release(pub);
    BN_CTX_release(ctx);
    return ret;
}

}  // extern "C"
