// The numbered RSA controls of a key-operation context: padding mode, PSS
// salt length and MGF1 digest, each set or read back. They only pick the
// command and the operations it applies to; the context turns the command
// into the parameters of the operation it runs.
#include "crypto/evp_pkey.h"
#include "tessarn/rsa.h"

namespace {

// Operations a control applies to, as the context's operation mask.
constexpr int kAnyOperation = -1;
constexpr int kSignatureOps = EVP_PKEY_OP_TYPE_SIG;
constexpr int kSignatureOrCryptOps = EVP_PKEY_OP_TYPE_SIG | EVP_PKEY_OP_TYPE_CRYPT;
static_assert(kSignatureOps == 0xC1F0 && kSignatureOrCryptOps == 0xC7F0);

// -1 unless the context works on an RSA or RSASSA-PSS key; the control is
// then not issued at all.
int rsa_ctrl(EVP_PKEY_CTX *ctx, int optype, int cmd, int p1, void *p2)
{
    if (ctx == nullptr ||
        (ctx->legacy_keytype != EVP_PKEY_RSA && ctx->legacy_keytype != EVP_PKEY_RSA_PSS))
        return -1;
    return EVP_PKEY_CTX_ctrl(ctx, -1, optype, cmd, p1, p2);
}

}  // namespace

extern "C" {

int EVP_PKEY_CTX_choose_rsa_padding(EVP_PKEY_CTX *ctx, int pad_mode)
{
    return rsa_ctrl(ctx, kAnyOperation, EVP_PKEY_CTRL_RSA_PADDING, pad_mode, nullptr);
}

int EVP_PKEY_CTX_choose_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int saltlen)
{
    return rsa_ctrl(ctx, kSignatureOps, EVP_PKEY_CTRL_RSA_PSS_SALTLEN, saltlen, nullptr);
}

int EVP_PKEY_CTX_choose_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md)
{
    return rsa_ctrl(ctx, kSignatureOrCryptOps, EVP_PKEY_CTRL_RSA_MGF1_MD, 0,
                    const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_query_rsa_padding(EVP_PKEY_CTX *ctx, int *pad_mode)
{
    return rsa_ctrl(ctx, kAnyOperation, EVP_PKEY_CTRL_QUERY_RSA_PADDING, 0, pad_mode);
}

int EVP_PKEY_CTX_query_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int *saltlen)
{
    return rsa_ctrl(ctx, kSignatureOps, EVP_PKEY_CTRL_QUERY_RSA_PSS_SALTLEN, 0, saltlen);
}

int EVP_PKEY_CTX_query_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD **md)
{
    return rsa_ctrl(ctx, kSignatureOrCryptOps, EVP_PKEY_CTRL_QUERY_RSA_MGF1_MD, 0, md);
}

}  // extern "C"
