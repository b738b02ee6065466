// What signature operations on a key-operation context and on a digest
// context share (signature.cc, digest_sign.cc).
#ifndef TESSARN_CRYPTO_EVP_SIGNATURE_LOCAL_H
#define TESSARN_CRYPTO_EVP_SIGNATURE_LOCAL_H

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "pkey_op_fetch.h"
#include "tessarn/err.h"

namespace tsrn_evp_sig {

// The fetches of the signature methods, for the key-and-method look-up.
inline const tsrn_evp::OpFetchFns<EVP_SIGNATURE> sig_fns = {
    EVP_SIGNATURE_fetch, evp_signature_fetch_from_provider, EVP_SIGNATURE_free};

inline void reset_op(EVP_PKEY_CTX *ctx)
{
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

// A provider call inside an error mark: a failure the provider left no
// error for is reported in this layer's terms with text.
template <typename Call>
int sig_provider_call(const EVP_SIGNATURE *s, const char *text, bool zero_only, Call call)
{
    ERR_set_mark();
    int ret = call();
    if ((zero_only ? ret == 0 : ret <= 0) && ERR_count_since_mark() == 0)
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_FAILURE, text, s->type_name,
                       tsrn_evp::desc_of(s->description));
    ERR_clear_last_mark();
    return ret;
}

}  // namespace tsrn_evp_sig

#endif
