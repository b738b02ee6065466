// The common start of the key operations: find an operation method that can
// work on the context's key and transfer the key to the method's provider.
#pragma once

#include <string.h>

#include "crypto/evp_pkey.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

namespace tsrn_evp {

// ---- Construction of the key-operation method records ----

template <typename Fn>
void fill_slot(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    if (slot == nullptr)
        slot = reinterpret_cast<Fn *>(e->function);
}

inline void fill_ptr(TSRN_FUNC_PTR &slot, const TSRN_DISPATCH_ENTRY *e)
{
    if (slot == nullptr)
        slot = e->function;
}

// The common fields of an operation method; nullptr (error recorded) when
// the record cannot be made.
template <typename M>
M *op_alloc(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov, int no_store)
{
    auto *m = static_cast<M *>(TSRN_zalloc(sizeof(M)));
    if (m == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    m->refcount = 1;
    if (prov == nullptr || tsrn_provider_up_ref(prov) <= 0) {
        TSRN_free(m);
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    m->prov = prov;
    m->name_id = name_id;
    m->uncached = no_store != 0;
    const char *names = algodef->algorithm_names;
    m->type_name = TSRN_strndup(names, strcspn(names, ":"));
    if (m->type_name == nullptr) {
        method_release(m);
        return nullptr;
    }
    m->description = algodef->algorithm_description;
    return m;
}

template <typename M>
int op_store_up_ref(void *m)
{
    tsrn_ref_up(&static_cast<M *>(m)->refcount);
    return 1;
}

template <typename M>
void op_store_free(void *m)
{
    if (m != nullptr)
        method_drop(static_cast<M *>(m));
}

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
