// Validation of finite-field domain parameters: re-derivation from the
// seed (FIPS 186-4 or FIPS 186-2), the simple check of g, and full
// validation with primality tests when there is no seed.
#include <tessarn/dherr.h>
#include <tessarn/dsaerr.h>
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/ffc.h"

namespace {

using RunFn = int (*)(TSRN_LIB_CTX *, FFC_PARAMETERS *, int, int, size_t, size_t, int *,
                      BN_PROGRESS_CB *);

// A verify-mode run with L and N the sizes of the record's p and q; verify
// mode leaves the record unchanged.
int verify_run(RunFn run, TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, int type, int *res,
               BN_PROGRESS_CB *cb)
{
    // Both p and q must be non-null; the two callers check that first. The sizes come from the
    // values themselves, so a 2048-bit p with a 256-bit q is checked as L = 2048 and N = 256.
    return run(libctx, const_cast<FFC_PARAMETERS *>(params), FFC_PARAM_MODE_VERIFY, type,
               (size_t)BN_bit_length(params->p), (size_t)BN_bit_length(params->q), res, cb);
}

}  // namespace

extern "C" {

int tsrn_ffc_params_validate_186_4(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, int type,
                                   int *res, BN_PROGRESS_CB *cb)
{
    // A missing p or q returns 0 with *res untouched, whereas the 186-2 variant sets
    // FFC_CHECK_INVALID_PQ.
    if (params == nullptr || params->p == nullptr || params->q == nullptr)
        return 0;
    return verify_run(tsrn_ffc_params_run_186_4, libctx, params, type, res, cb);
}

int tsrn_ffc_params_validate_186_2(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, int type,
                                   int *res, BN_PROGRESS_CB *cb)
{
    if (params == nullptr || params->p == nullptr || params->q == nullptr) {
        *res = FFC_CHECK_INVALID_PQ;
        return 0;
    }
    return verify_run(tsrn_ffc_params_run_186_2, libctx, params, type, res, cb);
}

int tsrn_ffc_params_simple_validate(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, int type,
                                    int *res)
{
    if (params == nullptr)
        return 0;
    // The generator test further down reads *res, so a null res is replaced by a zeroed local.
    int local = 0;
    if (res == nullptr)
        res = &local;
    // Flags and gindex are changed on a private copy, so the caller's const record keeps its own
    // settings.
    FFC_PARAMETERS tmp;
    tsrn_ffc_params_prepare(&tmp);
    if (!tsrn_ffc_params_copy_from(&tmp, params))
        return 0;
    tmp.flags = FFC_PARAM_FLAG_VALIDATE_G;
    tmp.gindex = -1;
    int ret = 0;
    const bool have_pq = params->p != nullptr && params->q != nullptr;
    // Sizes are taken only when both numbers exist; otherwise no run is made and ret stays 0.
    const size_t L = have_pq ? (size_t)BN_bit_length(params->p) : 0;
    const size_t N = have_pq ? (size_t)BN_bit_length(params->q) : 0;
    // The legacy bit has to come from params, because tmp.flags has just been overwritten with the
    // validate-g flag alone.
    if ((params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) != 0) {
        if (have_pq)
            ret = tsrn_ffc_params_run_186_2(libctx, &tmp, FFC_PARAM_MODE_VERIFY, type, L, N, res,
                                            nullptr);
        else
            *res = FFC_CHECK_INVALID_PQ;
    } else if (have_pq) {
        ret = tsrn_ffc_params_run_186_4(libctx, &tmp, FFC_PARAM_MODE_VERIFY, type, L, N, res,
                                        nullptr);
    }
    if (ret == 0 && (*res & FFC_CHECK_NOT_SUITABLE_GENERATOR) != 0)
        ERR_raise(ERR_LIB_DH, DH_R_NOT_SUITABLE_GENERATOR);
    tsrn_ffc_params_clear(&tmp);
    return ret != 0;
}

int tsrn_ffc_params_full_validate(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, int type,
                                  int *res)
{
    if (params == nullptr)
        return 0;
    int local = 0;
    if (res == nullptr)
        res = &local;
    // With a seed, the result of the re-derivation is returned directly; the primality tests below
    // are reached only without one.
    if (params->seed != nullptr) {
        if ((params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) != 0)
            return tsrn_ffc_params_validate_186_2(libctx, params, type, res, nullptr);
        return tsrn_ffc_params_validate_186_4(libctx, params, type, res, nullptr);
    }
    // Success here also proves that p and q are present, since the simple check returns 0 without
    // them; the primality tests rely on that.
    if (!tsrn_ffc_params_simple_validate(libctx, params, type, res))
        return 0;
    BN_CTX *ctx = BN_CTX_create_in_libctx(libctx);
    if (ctx == nullptr)
        return 0;
    int ret = 0;
    // Only a result of exactly 1 passes. q is tested first, and p is not tested once q has failed,
    // so at most one error is raised here.
    if (BN_test_probable_prime(params->q, ctx, nullptr) != 1)
        ERR_raise(ERR_LIB_DSA, DSA_R_Q_NOT_PRIME);
    else if (BN_test_probable_prime(params->p, ctx, nullptr) != 1)
        ERR_raise(ERR_LIB_DSA, DSA_R_P_NOT_PRIME);
    else
        ret = 1;
    BN_CTX_release(ctx);
    return ret;
}

}  // extern "C"
