// The policy step of chain verification: runs the policy check over the
// built chain and turns its outcome into verification results.
#include <tessarn/err.h>
#include <tessarn/x509_purpose.h>

#include "crypto/x509_cert.h"
#include "pcy_local.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

extern "C" {

int check_policy(X509_STORE_CTX *ctx)
{
    // A CRL issuer's path is not checked for policies.
    if (ctx->parent != nullptr)
        return 1;
    // Signed by a bare DANE trust-anchor key: the check takes the top
    // element as the anchor, so an empty one stands for the key.
    const bool bare_key = ctx->anchor_is_bare_key != 0;
    if (bare_key && !sk_X509_push(ctx->chain, nullptr)) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    const int ret = tsrn_x509_policy_check(&ctx->policy_tree, &ctx->explicit_policy, ctx->chain,
                                           ctx->param->policies,
                                           static_cast<unsigned int>(ctx->param->flags));
    if (bare_key)
        sk_X509_pop(ctx->chain);

    switch (ret) {
    case 0:
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    case 1:
        if ((ctx->param->flags & X509_V_FLAG_POLICY_REPORT) == 0)
            return 1;
        ctx->current_cert = nullptr;
        return ctx->callback(2, ctx) != 0 ? 1 : 0;
    case -2:
        ctx->error = X509_V_ERR_NO_EXPLICIT_POLICY;
        ctx->current_cert = nullptr;
        return ctx->callback(0, ctx);
    case -1: {
        bool reported = false;
        for (int i = 0; i < sk_X509_num(ctx->chain); i++) {
            X509 *x = sk_X509_value(ctx->chain, i);
            if (x == nullptr || (x->ex_flags & EXT_FLAG_INVALID_POLICY) == 0)
                continue;
            reported = true;
            if (verify_cb_cert(ctx, x, i, X509_V_ERR_INVALID_POLICY_EXTENSION) == 0)
                return 0;
        }
        if (reported)
            return 1;
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    default:
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return 0;
    }
}

void policy_tree_free(X509_POLICY_TREE *tree)
{
    tsrn_policy_tree_free(tree);
}

}  // extern "C"
