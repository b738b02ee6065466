// Signature methods fetched from providers, the start of every signature
// operation on a key-operation context, one-shot signing and verification,
// and digest signing and verification on a digest context.
#include <string.h>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "pkey_op_fetch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using tsrn_evp::desc_of;

namespace {

using tsrn_evp::fill_ptr;

template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    tsrn_evp::fill_slot(slot, e);
}

// The first rule the table breaks, as the text of the refusal; nullptr for
// an acceptable table.
const char *signature_table_fault(const EVP_SIGNATURE *s)
{
    auto has = [](const void *p) { return p != nullptr; };
    auto pair_broken = [&](const void *a, const void *b) { return has(a) != has(b); };
    if (!has(reinterpret_cast<const void *>(s->newctx))
        || !has(reinterpret_cast<const void *>(s->freectx)))
        return "missing %s newctx or freectx:%s";
    if (pair_broken(reinterpret_cast<const void *>(s->get_ctx_params),
                    reinterpret_cast<const void *>(s->gettable_ctx_params))
        || pair_broken(reinterpret_cast<const void *>(s->set_ctx_params),
                       reinterpret_cast<const void *>(s->settable_ctx_params))
        || pair_broken(reinterpret_cast<const void *>(s->get_ctx_md_params),
                       reinterpret_cast<const void *>(s->gettable_ctx_md_params))
        || pair_broken(reinterpret_cast<const void *>(s->set_ctx_md_params),
                       reinterpret_cast<const void *>(s->settable_ctx_md_params)))
        return "missing %s params getter or setter:%s";
    if (s->sign_init == nullptr && s->sign_message_init == nullptr && s->verify_init == nullptr
        && s->verify_message_init == nullptr && s->verify_recover_init == nullptr
        && s->digest_sign_init == nullptr && s->digest_verify_init == nullptr)
        return "missing %s init:%s";
    bool smsg_both = s->sign_message_update != nullptr && s->sign_message_final != nullptr;
    if ((s->sign_init != nullptr && s->sign == nullptr)
        || (s->sign_message_init != nullptr && s->sign == nullptr && !smsg_both))
        return "missing %s signing function:%s";
    if ((s->sign != nullptr || s->sign_message_update != nullptr
         || s->sign_message_final != nullptr)
        && s->sign_init == nullptr && s->sign_message_init == nullptr)
        return "missing %s sign_init or sign_message_init:%s";
    bool vmsg_both = s->verify_message_update != nullptr && s->verify_message_final != nullptr;
    if ((s->verify_init != nullptr && s->verify == nullptr)
        || (s->verify_message_init != nullptr && s->verify == nullptr && !vmsg_both))
        return "missing %s verification function:%s";
    if ((s->verify != nullptr || s->verify_message_update != nullptr
         || s->verify_message_final != nullptr)
        && s->verify_init == nullptr && s->verify_message_init == nullptr)
        return "missing %s verify_init or verify_message_init:%s";
    if (s->verify_recover_init != nullptr && s->verify_recover == nullptr)
        return "missing %s verify_recover:%s";
    if (s->digest_sign_init != nullptr && s->digest_sign == nullptr
        && (s->digest_sign_update == nullptr || s->digest_sign_final == nullptr))
        return "missing %s digest_sign function:%s";
    if (s->digest_verify_init != nullptr && s->digest_verify == nullptr
        && (s->digest_verify_update == nullptr || s->digest_verify_final == nullptr))
        return "missing %s digest_verify function:%s";
    if ((s->digest_sign != nullptr || s->digest_sign_update != nullptr
         || s->digest_sign_final != nullptr)
        && s->digest_sign_init == nullptr)
        return "missing %s digest_sign_init:%s";
    if ((s->digest_verify != nullptr || s->digest_verify_update != nullptr
         || s->digest_verify_final != nullptr)
        && s->digest_verify_init == nullptr)
        return "missing %s digest_verify_init:%s";
    if ((s->sign_message_update == nullptr) != (s->sign_message_final == nullptr))
        return "only one of %s message signing update and final available:%s";
    if ((s->verify_message_update == nullptr) != (s->verify_message_final == nullptr))
        return "only one of %s message verification update and final available:%s";
    if ((s->digest_sign_update == nullptr) != (s->digest_sign_final == nullptr))
        return "only one of %s digest signing update and final available:%s";
    if ((s->digest_verify_update == nullptr) != (s->digest_verify_final == nullptr))
        return "only one of %s digest verification update and final available:%s";
    return nullptr;
}

void *signature_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                               TSRN_PROVIDER *prov, int no_store)
{
    auto *s = tsrn_evp::op_alloc<EVP_SIGNATURE>(name_id, algodef, prov, no_store);
    if (s == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_SIGNATURE_NEWCTX: fill(s->newctx, e); break;
        case TSRN_FUNC_SIGNATURE_SIGN_INIT: fill(s->sign_init, e); break;
        case TSRN_FUNC_SIGNATURE_SIGN: fill(s->sign, e); break;
        case TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT: fill(s->sign_message_init, e); break;
        case TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_UPDATE: fill_ptr(s->sign_message_update, e); break;
        case TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_FINAL: fill_ptr(s->sign_message_final, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY_INIT: fill(s->verify_init, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY: fill(s->verify, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT: fill(s->verify_message_init, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_UPDATE:
            fill_ptr(s->verify_message_update, e);
            break;
        case TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_FINAL: fill_ptr(s->verify_message_final, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY_RECOVER_INIT: fill(s->verify_recover_init, e); break;
        case TSRN_FUNC_SIGNATURE_VERIFY_RECOVER: fill_ptr(s->verify_recover, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT: fill(s->digest_sign_init, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE: fill(s->digest_sign_update, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_SIGN_FINAL: fill(s->digest_sign_final, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_SIGN: fill(s->digest_sign, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT: fill(s->digest_verify_init, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE: fill(s->digest_verify_update, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL: fill(s->digest_verify_final, e); break;
        case TSRN_FUNC_SIGNATURE_DIGEST_VERIFY: fill(s->digest_verify, e); break;
        case TSRN_FUNC_SIGNATURE_FREECTX: fill(s->freectx, e); break;
        case TSRN_FUNC_SIGNATURE_DUPCTX: fill(s->dupctx, e); break;
        case TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS: fill(s->get_ctx_params, e); break;
        case TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS: fill(s->gettable_ctx_params, e); break;
        case TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS: fill(s->set_ctx_params, e); break;
        case TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS: fill(s->settable_ctx_params, e); break;
        case TSRN_FUNC_SIGNATURE_GET_CTX_MD_PARAMS: fill(s->get_ctx_md_params, e); break;
        case TSRN_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS: fill(s->gettable_ctx_md_params, e); break;
        case TSRN_FUNC_SIGNATURE_SET_CTX_MD_PARAMS: fill(s->set_ctx_md_params, e); break;
        case TSRN_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS: fill(s->settable_ctx_md_params, e); break;
        case TSRN_FUNC_SIGNATURE_QUERY_KEY_TYPES: fill(s->query_key_types, e); break;
        default: break;
        }
    }
    if (const char *fault = signature_table_fault(s)) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS, fault, s->type_name,
                       desc_of(s->description));
        tsrn_evp::method_release(s);
        return nullptr;
    }
    return s;
}

const tsrn_evp::OpFetchFns<EVP_SIGNATURE> sig_fns = {EVP_SIGNATURE_fetch,
                                                      evp_signature_fetch_from_provider,
                                                      EVP_SIGNATURE_free};

bool method_knows_name(const EVP_SIGNATURE *s, const char *name)
{
    return name != nullptr && evp_is_a_number(s->prov, s->name_id, nullptr, name);
}

void reset_op(EVP_PKEY_CTX *ctx)
{
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

bool is_digest_sign_ctx(const EVP_MD_CTX *ctx)
{
    return ctx->pctx != nullptr && ctx->pctx->operation == EVP_PKEY_OP_SIGNCTX
           && ctx->pctx->op.sig.algctx != nullptr;
}

bool is_digest_verify_ctx(const EVP_MD_CTX *ctx)
{
    return ctx->pctx != nullptr && ctx->pctx->operation == EVP_PKEY_OP_VERIFYCTX
           && ctx->pctx->op.sig.algctx != nullptr;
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
                       desc_of(s->description));
    ERR_clear_last_mark();
    return ret;
}

// The checks of a one-shot signing or verification: 1 to go on, else the
// value to return.
int sig_ready(EVP_PKEY_CTX *ctx, int op, int msg_op, bool has_slot, const char *text)
{
    if (ctx->operation != op && ctx->operation != msg_op) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op.sig.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (!has_slot) {
        const EVP_SIGNATURE *s = ctx->op.sig.signature;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED, text, s->type_name,
                       desc_of(s->description));
        return -2;
    }
    return 1;
}

int do_sigver_init(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, const char *mdname,
                   TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey, int ver,
                   const TSRN_PARAM params[])
{
    if (!evp_md_ctx_free_algctx(ctx))
        return 0;
    bool reinit = true;
    EVP_PKEY_CTX *locpctx = ctx->pctx;
    if (locpctx == nullptr) {
        reinit = false;
        locpctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, props);
        if (locpctx == nullptr)
            return 0;
        ctx->pctx = locpctx;
        ctx->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    }
    ctx->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_FINALISED;
    const char *init_text = ver ? "%s digest_verify_init" : "%s digest_sign_init";
    ERR_set_mark();
    if (locpctx->keymgmt == nullptr) {
        ERR_pop_to_mark();
        const char *tn = locpctx->pkey != nullptr ? evp_pkey_type_name(locpctx->pkey) : nullptr;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, init_text,
                       tn != nullptr ? tn : "");
        return 0;
    }
    int want_op = ver ? EVP_PKEY_OP_VERIFYCTX : EVP_PKEY_OP_SIGNCTX;
    if (pkey != nullptr || locpctx->operation != want_op || locpctx->op.sig.signature == nullptr
        || locpctx->op.sig.algctx == nullptr)
        reinit = false;
    if (props == nullptr)
        props = locpctx->propquery;
    if (locpctx->pkey == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        reset_op(locpctx);
        return 0;
    }
    void *provkey = nullptr;
    EVP_SIGNATURE *signature = nullptr;
    if (!reinit) {
        evp_pkey_ctx_free_old_ops(locpctx);
        if (locpctx->pkey->keymgmt != nullptr && locpctx->pkey->keymgmt != locpctx->keymgmt) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        const char *supported_sig =
            evp_keymgmt_util_query_operation_name(locpctx->keymgmt, TSRN_OP_SIGNATURE);
        if (supported_sig == nullptr) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        tsrn_evp::OpFetch r =
            tsrn_evp::fetch_op_and_key(locpctx, supported_sig, sig_fns, &signature, &provkey);
        if (r == tsrn_evp::OpFetch::second_fetch_failed) {
            ERR_clear_last_mark();
            ERR_raise_data(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE,
                           init_text, evp_pkey_type_name(locpctx->pkey));
            return 0;
        }
        if (r != tsrn_evp::OpFetch::ok) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            locpctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        ERR_pop_to_mark();
        locpctx->op.sig.signature = signature;
        locpctx->operation = want_op;
        locpctx->op.sig.algctx =
            signature->newctx(tsrn_provider_get0_provctx(signature->prov), props);
        if (locpctx->op.sig.algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            reset_op(locpctx);
            return 0;
        }
    } else {
        ERR_pop_to_mark();
        signature = locpctx->op.sig.signature;
        // The previous digest stays: its name goes to the provider without
        // a new fetch.
        if (mdname == nullptr && type == nullptr && ctx->reqdigest != nullptr) {
            mdname = EVP_MD_get0_name(ctx->reqdigest);
            type = ctx->reqdigest;
        }
    }

    if (pctx != nullptr)
        *pctx = locpctx;
    char locmdname[80] = "";
    if (type != nullptr) {
        ctx->reqdigest = type;
        if (mdname == nullptr)
            mdname = EVP_MD_get0_name(type);
    } else if (mdname != nullptr) {
        evp_md_ctx_clear_digest(ctx, 1, 0);
        ERR_set_mark();
        ctx->fetched_digest = EVP_MD_fetch(locpctx->libctx, mdname, props);
        ERR_pop_to_mark();
        if (ctx->fetched_digest != nullptr)
            ctx->digest = ctx->reqdigest = ctx->fetched_digest;
    } else if (!reinit) {
        if (evp_keymgmt_util_default_digest_name(locpctx->keymgmt, provkey, locmdname,
                                                 sizeof(locmdname))
                > 0
            && strcmp(locmdname, "UNDEF") != 0) {
            mdname = locmdname;
            evp_md_ctx_clear_digest(ctx, 1, 0);
            ERR_set_mark();
            ctx->fetched_digest = EVP_MD_fetch(locpctx->libctx, mdname, props);
            ERR_pop_to_mark();
            if (ctx->fetched_digest != nullptr)
                ctx->digest = ctx->reqdigest = ctx->fetched_digest;
        }
    }
    if (mdname != nullptr && strcmp(mdname, "UNDEF") == 0)
        mdname = nullptr;

    auto init = ver ? signature->digest_verify_init : signature->digest_sign_init;
    if (init == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       ver ? "%s digest_verify_init:%s" : "%s digest_sign_init:%s",
                       signature->type_name, desc_of(signature->description));
        reset_op(locpctx);
        return 0;
    }
    int ret = init(locpctx->op.sig.algctx, mdname, provkey, params);
    if (ret > 0)
        return evp_pkey_ctx_use_cached_data(locpctx) > 0 ? 1 : 0;
    if (mdname == nullptr) {
        if (type == nullptr)
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_DEFAULT_DIGEST);
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_FAILURE, init_text,
                       signature->type_name);
    }
    reset_op(locpctx);
    return 0;
}

}  // namespace

extern "C" {

EVP_SIGNATURE *EVP_SIGNATURE_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                   const char *properties)
{
    return static_cast<EVP_SIGNATURE *>(evp_generic_fetch(ctx, TSRN_OP_SIGNATURE, algorithm,
                                                          properties, signature_from_algorithm,
                                                          tsrn_evp::op_store_up_ref<EVP_SIGNATURE>,
                                                          tsrn_evp::op_store_free<EVP_SIGNATURE>));
}

EVP_SIGNATURE *evp_signature_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                                 const char *properties)
{
    return static_cast<EVP_SIGNATURE *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_SIGNATURE, name, properties, signature_from_algorithm,
        tsrn_evp::op_store_up_ref<EVP_SIGNATURE>, tsrn_evp::op_store_free<EVP_SIGNATURE>));
}

int EVP_SIGNATURE_up_ref(EVP_SIGNATURE *signature)
{
    return tsrn_evp::method_up_ref(signature);
}

void EVP_SIGNATURE_free(EVP_SIGNATURE *signature)
{
    tsrn_evp::method_free(signature);
}

const char *EVP_SIGNATURE_get0_name(const EVP_SIGNATURE *signature)
{
    return signature == nullptr ? nullptr : signature->type_name;
}

const TSRN_PROVIDER *EVP_SIGNATURE_get0_provider(const EVP_SIGNATURE *signature)
{
    return signature == nullptr ? nullptr : signature->prov;
}

int evp_pkey_signature_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *signature, int operation,
                            const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    void *provkey = nullptr;
    if (signature != nullptr) {
        if (ctx->pkey == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        EVP_KEYMGMT *tmp_keymgmt = evp_keymgmt_fetch_from_provider(
            signature->prov, EVP_KEYMGMT_get0_name(ctx->keymgmt), ctx->propquery);
        if (tmp_keymgmt != nullptr) {
            EVP_KEYMGMT *km = tmp_keymgmt;
            provkey = evp_pkey_export_to_keymgmt(ctx->pkey, ctx->libctx, &km, ctx->propquery);
        }
        if (provkey == nullptr) {
            EVP_KEYMGMT_free(tmp_keymgmt);
            return 0;
        }
        bool accepted = false;
        if (signature->query_key_types != nullptr) {
            const char **keytypes = signature->query_key_types();
            for (int i = 0; keytypes != nullptr && keytypes[i] != nullptr; i++) {
                if (EVP_PKEY_CTX_is_a(ctx, keytypes[i])) {
                    accepted = true;
                    break;
                }
            }
        } else {
            accepted = method_knows_name(signature, EVP_KEYMGMT_get0_name(tmp_keymgmt))
                       || method_knows_name(signature, evp_keymgmt_util_query_operation_name(
                                                           tmp_keymgmt, TSRN_OP_SIGNATURE));
        }
        EVP_KEYMGMT_free(tmp_keymgmt);
        if (!accepted) {
            ERR_raise(ERR_LIB_EVP, EVP_R_SIGNATURE_TYPE_AND_KEY_TYPE_INCOMPATIBLE);
            return -2;
        }
        if (!EVP_SIGNATURE_up_ref(signature)) {
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
    } else {
        ERR_set_mark();
        if (ctx->keymgmt == nullptr) {
            ERR_pop_to_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        if (ctx->pkey == nullptr) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, TSRN_OP_SIGNATURE);
        if (name == nullptr) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        tsrn_evp::OpFetch r = tsrn_evp::fetch_op_and_key(ctx, name, sig_fns, &signature, &provkey);
        if (r != tsrn_evp::OpFetch::ok) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        ERR_pop_to_mark();
    }

    ctx->op.sig.signature = signature;
    ctx->op.sig.algctx = signature->newctx(tsrn_provider_get0_provctx(signature->prov),
                                           ctx->propquery);
    if (ctx->op.sig.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    tsrn_signature_init_fn *init = nullptr;
    const char *text = nullptr;
    switch (operation) {
    case EVP_PKEY_OP_SIGN: init = signature->sign_init; text = "%s sign_init:%s"; break;
    case EVP_PKEY_OP_VERIFY: init = signature->verify_init; text = "%s verify_init:%s"; break;
    case EVP_PKEY_OP_VERIFYRECOVER:
        init = signature->verify_recover_init;
        text = "%s verify_recover_init:%s";
        break;
    case EVP_PKEY_OP_SIGNMSG:
        init = signature->sign_message_init;
        text = "%s sign_message_init:%s";
        break;
    case EVP_PKEY_OP_VERIFYMSG:
        init = signature->verify_message_init;
        text = "%s verify_message_init:%s";
        break;
    default:
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    if (init == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED, text,
                       signature->type_name, desc_of(signature->description));
        reset_op(ctx);
        return -2;
    }
    int ret = init(ctx->op.sig.algctx, provkey, params);
    if (ret > 0)
        return evp_pkey_ctx_use_cached_data(ctx);
    signature->freectx(ctx->op.sig.algctx);
    ctx->op.sig.algctx = nullptr;
    reset_op(ctx);
    return ret;
}

int EVP_PKEY_sign_init(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_SIGN, nullptr);
}

int EVP_PKEY_sign_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const TSRN_PARAM params[])
{
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_SIGN, params);
}

int EVP_PKEY_verify_init(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFY, nullptr);
}

int EVP_PKEY_verify_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const TSRN_PARAM params[])
{
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_VERIFY, params);
}

int EVP_PKEY_verify_recover_init(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFYRECOVER, nullptr);
}

int EVP_PKEY_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen,
                  const unsigned char *tbs, size_t tbslen)
{
    if (ctx == nullptr || siglen == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    EVP_SIGNATURE *s = ctx->op.sig.signature;
    int ready = sig_ready(ctx, EVP_PKEY_OP_SIGN, EVP_PKEY_OP_SIGNMSG,
                          s != nullptr && s->sign != nullptr, "%s sign:%s");
    if (ready != 1)
        return ready;
    return sig_provider_call(s, "%s sign:%s", false, [&] {
        return s->sign(ctx->op.sig.algctx, sig, siglen, sig == nullptr ? 0 : *siglen, tbs,
                       tbslen);
    });
}

int EVP_PKEY_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                    const unsigned char *tbs, size_t tbslen)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    EVP_SIGNATURE *s = ctx->op.sig.signature;
    int ready = sig_ready(ctx, EVP_PKEY_OP_VERIFY, EVP_PKEY_OP_VERIFYMSG,
                          s != nullptr && s->verify != nullptr, "%s verify:%s");
    if (ready != 1)
        return ready;
    return sig_provider_call(s, "%s verify:%s", false, [&] {
        return s->verify(ctx->op.sig.algctx, sig, siglen, tbs, tbslen);
    });
}

int EVP_DigestSignInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname,
                          TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey,
                          const TSRN_PARAM params[])
{
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, pkey, 0, params);
}

int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                       EVP_PKEY *pkey)
{
    if (e != nullptr)
        return 0;
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, pkey, 0, nullptr);
}

int EVP_DigestVerifyInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname,
                            TSRN_LIB_CTX *libctx, const char *props, EVP_PKEY *pkey,
                            const TSRN_PARAM params[])
{
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, pkey, 1, params);
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey)
{
    if (e != nullptr)
        return 0;
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, pkey, 1, nullptr);
}

int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr)
        return EVP_DigestUpdate(ctx, data, dsize);
    if (!is_digest_sign_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_sign_update == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_sign_update:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    int ret = sig_provider_call(s, "%s digest_sign_update:%s", false, [&] {
        return s->digest_sign_update(pctx->op.sig.algctx,
                                     static_cast<const unsigned char *>(data), dsize);
    });
    return ret;
}

int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    if (!is_digest_verify_ctx(ctx)) {
        // Not verifying: the data feeds the plain digest.
        if (ctx->algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
            return 0;
        }
        EVP_PKEY_CTX *keep = ctx->pctx;
        ctx->pctx = nullptr;
        int r = EVP_DigestUpdate(ctx, data, dsize);
        ctx->pctx = keep;
        return r;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_verify_update == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_update:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    int ret = sig_provider_call(s, "%s digest_verify_update:%s", false, [&] {
        return s->digest_verify_update(pctx->op.sig.algctx,
                                       static_cast<const unsigned char *>(data), dsize);
    });
    return ret;
}

int EVP_DigestSignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (!is_digest_sign_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_sign_final == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_sign_final:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    EVP_PKEY_CTX *dctx = nullptr;
    if (sigret != nullptr && (ctx->flags & EVP_MD_CTX_FLAG_FINALISE) == 0) {
        // A copy finishes, so the caller may go on updating.
        dctx = EVP_PKEY_CTX_dup(pctx);
        if (dctx != nullptr)
            pctx = dctx;
    }
    int r = sig_provider_call(s, "%s digest_sign_final:%s", true, [&] {
        return s->digest_sign_final(pctx->op.sig.algctx, sigret, siglen,
                                    sigret == nullptr ? 0 : *siglen);
    });
    if (dctx == nullptr && sigret != nullptr)
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    EVP_PKEY_CTX_free(dctx);
    return r;
}

int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen,
                   const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (is_digest_sign_ctx(ctx) && pctx->op.sig.signature->digest_sign != nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        if (sigret != nullptr)
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
        int ret = sig_provider_call(s, "%s digest_sign:%s", false, [&] {
            return s->digest_sign(pctx->op.sig.algctx, sigret, siglen,
                                  sigret == nullptr ? 0 : *siglen, tbs, tbslen);
        });
        return ret > 0 ? 1 : 0;
    }
    if (sigret == nullptr)
        return EVP_DigestSignFinal(ctx, nullptr, siglen);
    if (EVP_DigestSignUpdate(ctx, tbs, tbslen) <= 0)
        return 0;
    return EVP_DigestSignFinal(ctx, sigret, siglen);
}

int EVP_DigestVerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (!is_digest_verify_ctx(ctx)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    EVP_SIGNATURE *s = pctx->op.sig.signature;
    if (s->digest_verify_final == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_final:%s", s->type_name, desc_of(s->description));
        return 0;
    }
    EVP_PKEY_CTX *dctx = nullptr;
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISE) == 0) {
        dctx = EVP_PKEY_CTX_dup(pctx);
        if (dctx != nullptr)
            pctx = dctx;
    }
    int r = sig_provider_call(s, "%s digest_verify_final:%s", true, [&] {
        return s->digest_verify_final(pctx->op.sig.algctx, sig, siglen);
    });
    if (dctx == nullptr)
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    EVP_PKEY_CTX_free(dctx);
    return r;
}

int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen,
                     const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return -1;
    }
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    if (is_digest_verify_ctx(ctx) && pctx->op.sig.signature->digest_verify != nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
        int ret = sig_provider_call(s, "%s digest_verify:%s", false, [&] {
            return s->digest_verify(pctx->op.sig.algctx, sigret, siglen, tbs, tbslen);
        });
        return ret;
    }
    if (is_digest_verify_ctx(ctx) && pctx->op.sig.signature->digest_verify_update == nullptr) {
        EVP_SIGNATURE *s = pctx->op.sig.signature;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED,
                       "%s digest_verify_update:%s", s->type_name, desc_of(s->description));
        return -1;
    }
    if (EVP_DigestVerifyUpdate(ctx, tbs, tbslen) <= 0)
        return -1;
    return EVP_DigestVerifyFinal(ctx, sigret, siglen);
}

namespace {

// Finishes the digest of ctx, on a copy unless the caller lets the context
// itself finish.
int finish_digest(EVP_MD_CTX *ctx, unsigned char *m, unsigned int *m_len)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISE) != 0)
        return EVP_DigestFinal_ex(ctx, m, m_len);
    EVP_MD_CTX *tmp = EVP_MD_CTX_new();
    if (tmp == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return 0;
    }
    int rv;
    if (EVP_MD_CTX_copy_ex(tmp, ctx))
        rv = EVP_DigestFinal_ex(tmp, m, m_len);
    else
        rv = EVP_DigestFinal_ex(ctx, m, m_len);
    EVP_MD_CTX_free(tmp);
    return rv;
}

}  // namespace

int EVP_SignFinal_ex(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen,
                     EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char m[EVP_MAX_MD_SIZE];
    unsigned int m_len = 0;
    *siglen = 0;
    if (!finish_digest(ctx, m, &m_len))
        return 0;
    size_t sltmp = static_cast<size_t>(EVP_PKEY_get_size(pkey));
    int i = 0;
    EVP_PKEY_CTX *pkctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq);
    if (pkctx != nullptr && EVP_PKEY_sign_init(pkctx) > 0
        && EVP_PKEY_CTX_set_signature_md(pkctx, EVP_MD_CTX_get0_md(ctx)) > 0
        && EVP_PKEY_sign(pkctx, sigret, &sltmp, m, m_len) > 0) {
        *siglen = static_cast<unsigned int>(sltmp);
        i = 1;
    }
    EVP_PKEY_CTX_free(pkctx);
    TESSARN_wipe(m, sizeof(m));
    return i;
}

int EVP_VerifyFinal_ex(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen,
                       EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char m[EVP_MAX_MD_SIZE];
    unsigned int m_len = 0;
    if (!finish_digest(ctx, m, &m_len))
        return 0;
    int i = -1;
    EVP_PKEY_CTX *pkctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq);
    if (pkctx != nullptr && EVP_PKEY_verify_init(pkctx) > 0
        && EVP_PKEY_CTX_set_signature_md(pkctx, EVP_MD_CTX_get0_md(ctx)) > 0)
        i = EVP_PKEY_verify(pkctx, sigbuf, siglen, m, m_len);
    EVP_PKEY_CTX_free(pkctx);
    return i;
}

}  // extern "C"
