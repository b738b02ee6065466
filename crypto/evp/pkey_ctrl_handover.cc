// Hand-over of the legacy controls of a key-operation context to the
// provider's parameters. Only the controls the key-operation layer itself
// issues are translated here (the distinguishing identifier and the
// signature digest); every other control answers "not supported" until the
// full control translation table joins the library.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "tessarn/err.h"

extern "C" {

int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                               void *p2)
{
    (void)keytype;
    (void)optype;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    switch (cmd) {
    case EVP_PKEY_CTRL_SET1_ID:
        if (p1 < 0)
            return 0;
        params[0] = TSRN_PARAM_construct_octet_string("distid", p2, static_cast<size_t>(p1));
        break;
    case EVP_PKEY_CTRL_MD: {
        const char *name = p2 == nullptr ? "" : EVP_MD_get0_name(static_cast<const EVP_MD *>(p2));
        params[0] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(name), 0);
        break;
    }
    default:
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    int ret = EVP_PKEY_CTX_set_params(ctx, params);
    return ret > 0 ? 1 : ret;
}

int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX *ctx, const char *name, const char *value)
{
    if (name == nullptr || value == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    if (strcmp(name, "distid") == 0) {
        params[0] = TSRN_PARAM_construct_octet_string("distid", const_cast<char *>(value),
                                                      strlen(value));
    } else if (strcmp(name, "digest") == 0) {
        params[0] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(value), 0);
    } else {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    int ret = EVP_PKEY_CTX_set_params(ctx, params);
    return ret > 0 ? 1 : ret;
}

int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX *ctx, const TSRN_PARAM *params)
{
    (void)params;
    // A context with a key manager has no legacy controls to receive them.
    return ctx->keymgmt != nullptr ? 0 : -2;
}

int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX *ctx, TSRN_PARAM *params)
{
    (void)params;
    return ctx->keymgmt != nullptr ? 0 : -2;
}

}  // extern "C"
