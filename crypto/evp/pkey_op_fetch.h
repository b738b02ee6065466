// The common start of the key operations: find an operation method that can
// work on the context's key and transfer the key to the method's provider.
#pragma once

#include "crypto/evp_pkey.h"
#include "internal/provider.h"
#include "tessarn/err.h"

namespace tsrn_evp {

enum class OpFetch { ok, second_fetch_failed, no_keydata, authkey_failed };

template <typename M>
struct OpFetchFns {
    M *(*fetch)(TSRN_LIB_CTX *, const char *, const char *);
    M *(*fetch_from_provider)(TSRN_PROVIDER *, const char *, const char *);
    void (*free)(M *);
};

// Two attempts: the method fetched by name from the library context (with
// the same-named key manager of its provider), then the method of the
// context's own key manager's provider. The first attempt whose transfer
// yields key data wins. An authentication key, when given, is transferred
// to the same key manager. Key data handed out stays owned by the keys.
template <typename M>
OpFetch fetch_op_and_key(EVP_PKEY_CTX *ctx, const char *name, const OpFetchFns<M> &fns,
                         M **out_method, void **out_keydata, EVP_PKEY *authkey = nullptr,
                         void **out_authdata = nullptr)
{
    *out_method = nullptr;
    *out_keydata = nullptr;
    for (int attempt = 0; attempt < 2; attempt++) {
        M *method = nullptr;
        EVP_KEYMGMT *tmp_keymgmt = nullptr;
        EVP_KEYMGMT *fetched_keymgmt = nullptr;
        if (attempt == 0) {
            method = fns.fetch(ctx->libctx, name, ctx->propquery);
            if (method == nullptr)
                continue;
            fetched_keymgmt = tmp_keymgmt = evp_keymgmt_fetch_from_provider(
                method->prov, EVP_KEYMGMT_get0_name(ctx->keymgmt), ctx->propquery);
        } else {
            method = fns.fetch_from_provider(ctx->keymgmt->prov, name, ctx->propquery);
            if (method == nullptr)
                return OpFetch::second_fetch_failed;
            tmp_keymgmt = ctx->keymgmt;
        }
        void *keydata = nullptr;
        if (tmp_keymgmt != nullptr) {
            EVP_KEYMGMT *km = tmp_keymgmt;
            keydata = evp_pkey_export_to_keymgmt(ctx->pkey, ctx->libctx, &km, ctx->propquery);
        }
        if (keydata != nullptr && authkey != nullptr) {
            EVP_KEYMGMT *km = tmp_keymgmt;
            void *authdata =
                evp_pkey_export_to_keymgmt(authkey, ctx->libctx, &km, ctx->propquery);
            if (authdata == nullptr) {
                EVP_KEYMGMT_free(fetched_keymgmt);
                fns.free(method);
                ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
                return OpFetch::authkey_failed;
            }
            *out_authdata = authdata;
        }
        EVP_KEYMGMT_free(fetched_keymgmt);
        if (keydata != nullptr) {
            *out_method = method;
            *out_keydata = keydata;
            return OpFetch::ok;
        }
        fns.free(method);
    }
    return OpFetch::no_keydata;
}

inline const char *desc_of(const char *description)
{
    return description != nullptr ? description : "";
}

}  // namespace tsrn_evp
