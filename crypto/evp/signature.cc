// Signature methods fetched from providers, the start of every signature
// operation on a key-operation context, and one-shot signing and
// verification. Digest signing and verification are in digest_sign.cc.
#include <string.h>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "pkey_op_fetch.h"
#include "signature_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using tsrn_evp::desc_of;
using namespace tsrn_evp_sig;

namespace {

using tsrn_evp::fill_ptr;

// Deduces the function type from the slot itself, so the dispatch switch can name any typed slot
// without spelling out its type.
template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    tsrn_evp::fill_slot(slot, e);
}

// The first rule the table breaks, as the text of the refusal; nullptr for
// an acceptable table.
const char *signature_table_fault(const EVP_SIGNATURE *s)
{
    // The slots have many different function types. Casting each to a plain pointer lets one pair
    // of lambdas test them all for presence.
    auto has = [](const void *p) { return p != nullptr; };
    auto pair_broken = [&](const void *a, const void *b) { return has(a) != has(b); };
    // Both are called without a null test in evp_pkey_signature_init, which relies on this rule.
    // Each refusal text has two %s places, filled by signature_from_algorithm with the type name
    // and the description, so a new text must keep both in that order.
    if (!has(reinterpret_cast<const void *>(s->newctx))
        || !has(reinterpret_cast<const void *>(s->freectx)))
        return "missing %s newctx or freectx:%s";
    // A getter or setter must come with the function that lists its parameters, and the list must
    // come with its function. Having neither is acceptable.
    if (pair_broken(reinterpret_cast<const void *>(s->get_ctx_params),
                    reinterpret_cast<const void *>(s->gettable_ctx_params))
        || pair_broken(reinterpret_cast<const void *>(s->set_ctx_params),
                       reinterpret_cast<const void *>(s->settable_ctx_params))
        || pair_broken(reinterpret_cast<const void *>(s->get_ctx_md_params),
                       reinterpret_cast<const void *>(s->gettable_ctx_md_params))
        || pair_broken(reinterpret_cast<const void *>(s->set_ctx_md_params),
                       reinterpret_cast<const void *>(s->settable_ctx_md_params)))
        return "missing %s params getter or setter:%s";
    // One way to start is enough. A table with only digest_sign_init passes, which is why a single
    // init slot can still be null when an operation is started.
    if (s->sign_init == nullptr && s->sign_message_init == nullptr && s->verify_init == nullptr
        && s->verify_message_init == nullptr && s->verify_recover_init == nullptr
        && s->digest_sign_init == nullptr && s->digest_verify_init == nullptr)
        return "missing %s init:%s";
    // Message signing can finish in two ways: the one-shot sign, or update together with final. So
    // sign_message_init with update and final passes without sign, while sign_init has no such
    // alternative and needs sign.
    bool smsg_both = s->sign_message_update != nullptr && s->sign_message_final != nullptr;
    if ((s->sign_init != nullptr && s->sign == nullptr)
        || (s->sign_message_init != nullptr && s->sign == nullptr && !smsg_both))
        return "missing %s signing function:%s";
    // The reverse rule: functions that do the signing are of no use without an init that leads to
    // them.
    if ((s->sign != nullptr || s->sign_message_update != nullptr
         || s->sign_message_final != nullptr)
        && s->sign_init == nullptr && s->sign_message_init == nullptr)
        return "missing %s sign_init or sign_message_init:%s";
    // Verification follows the same two rules as signing, with verify as the one-shot form.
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
    // Digest signing needs either the one-shot function or the full update and final pair; digest
    // verification below is held to the same rule.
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
    // The earlier rules accept half a pair when a one-shot function is there too. A table with
    // sign_message_init, sign and sign_message_update gets this far and is refused here, as the
    // final is absent. The three tests below do the same for the other pairs.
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

// Builds one method from a provider's dispatch table. The fetch functions below hand this to the
// generic fetch as a callback, hence the void pointer. The result is either a table that passed
// every check or nullptr.
void *signature_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                               TSRN_PROVIDER *prov, int no_store)
{
    auto *s = tsrn_evp::op_alloc<EVP_SIGNATURE>(name_id, algodef, prov, no_store);
    if (s == nullptr)
        return nullptr;
    // The table has no stored length; an entry with function_id 0 ends it.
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
        // Ids not known here are skipped, so a provider may offer more functions than this code
        // uses without being refused.
        default: break;
        }
    }
    // The table is checked only after the whole of it has been read, since entries may come in any
    // order.
    if (const char *fault = signature_table_fault(s)) {
        // The error is raised before the release because its text is built from fields of s.
        ERR_raise_data(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS, fault, s->type_name,
                       desc_of(s->description));
        tsrn_evp::method_release(s);
        return nullptr;
    }
    return s;
}

bool method_knows_name(const EVP_SIGNATURE *s, const char *name)
{
    // Matches through the method's name_id rather than by comparing type_name, so other names
    // registered under that number are accepted too. The null test lets callers pass on the result
    // of a lookup that may find nothing.
    return name != nullptr && evp_is_a_number(s->prov, s->name_id, nullptr, name);
}

// The checks of a one-shot signing or verification: 1 to go on, else the
// value to return.
int sig_ready(EVP_PKEY_CTX *ctx, int op, int msg_op, bool has_slot, const char *text)
{
    // Plain and message operations share the one-shot functions, so a context started for either
    // is accepted.
    if (ctx->operation != op && ctx->operation != msg_op) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    // An operation is set but no provider context exists, so there is nothing to call; this gives
    // -2, apart from the -1 for an operation that was not started.
    if (ctx->op.sig.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (!has_slot) {
        // A provider context exists by now, and evp_pkey_signature_init stores the method before
        // it creates one, so the method can be read for the error text.
        const EVP_SIGNATURE *s = ctx->op.sig.signature;
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED, text, s->type_name,
                       desc_of(s->description));
        return -2;
    }
    return 1;
}

}  // namespace

extern "C" {

EVP_SIGNATURE *EVP_SIGNATURE_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                   const char *properties)
{
    // The generic fetch handles methods as void pointers, so it is given the three functions that
    // know the type: one to build a method, one to take a reference and one to drop it.
    return static_cast<EVP_SIGNATURE *>(evp_generic_fetch(ctx, TSRN_OP_SIGNATURE, algorithm,
                                                          properties, signature_from_algorithm,
                                                          tsrn_evp::op_store_up_ref<EVP_SIGNATURE>,
                                                          tsrn_evp::op_store_free<EVP_SIGNATURE>));
}

// Like EVP_SIGNATURE_fetch, but the search is confined to the given provider.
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
    // The name belongs to the method and must not be used after its last reference is gone.
    return signature == nullptr ? nullptr : signature->type_name;
}

const TSRN_PROVIDER *EVP_SIGNATURE_get0_provider(const EVP_SIGNATURE *signature)
{
    return signature == nullptr ? nullptr : signature->prov;
}

// Starts any signature operation in three stages: settle on a method and a form of the key its
// provider can use, create the provider's context, then run the init function for the operation. A
// given signature fixes the provider and the key has to follow; without one, the method is looked
// up from the key. The result is positive on success, -2 where the key or method does not support
// the operation, and 0 or another value for other failures.
int evp_pkey_signature_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *signature, int operation,
                            const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // State from an earlier operation is released first, so one context can be started again and
    // again.
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    void *provkey = nullptr;
    if (signature != nullptr) {
        if (ctx->pkey == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        // The key may live in another provider than the chosen method. The keymgmt of the same
        // name is fetched from the method's provider, and the key is exported to it, giving key
        // data which that provider understands.
        EVP_KEYMGMT *tmp_keymgmt = evp_keymgmt_fetch_from_provider(
            signature->prov, EVP_KEYMGMT_get0_name(ctx->keymgmt), ctx->propquery);
        if (tmp_keymgmt != nullptr) {
            // The export gets the address of a copy. Whatever it does to km, tmp_keymgmt still
            // holds the reference taken here, which the calls to EVP_KEYMGMT_free below must drop.
            EVP_KEYMGMT *km = tmp_keymgmt;
            provkey = evp_pkey_export_to_keymgmt(ctx->pkey, ctx->libctx, &km, ctx->propquery);
        }
        if (provkey == nullptr) {
            EVP_KEYMGMT_free(tmp_keymgmt);
            return 0;
        }
        bool accepted = false;
        // A method that lists its key types is judged by that list alone. One match is enough, and
        // a null or empty list accepts no key.
        if (signature->query_key_types != nullptr) {
            const char **keytypes = signature->query_key_types();
            for (int i = 0; keytypes != nullptr && keytypes[i] != nullptr; i++) {
                if (EVP_PKEY_CTX_is_a(ctx, keytypes[i])) {
                    accepted = true;
                    break;
                }
            }
        } else {
            // Without a list the names must agree: either the key type itself or the signature
            // name its keymgmt reports. If a keymgmt called EC reports ECDSA, an ECDSA method
            // fails the first test and passes the second.
            accepted = method_knows_name(signature, EVP_KEYMGMT_get0_name(tmp_keymgmt))
                       || method_knows_name(signature, evp_keymgmt_util_query_operation_name(
                                                           tmp_keymgmt, TSRN_OP_SIGNATURE));
        }
        // Released only now because the name tests above still read from it.
        EVP_KEYMGMT_free(tmp_keymgmt);
        if (!accepted) {
            ERR_raise(ERR_LIB_EVP, EVP_R_SIGNATURE_TYPE_AND_KEY_TYPE_INCOMPATIBLE);
            return -2;
        }
        // The caller keeps its own reference, so the context takes another. The fetch in the other
        // branch likewise leaves one for the context, and cleanup can then treat both cases alike.
        if (!EVP_SIGNATURE_up_ref(signature)) {
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
    } else {
        // The search below may leave errors from attempts that did not matter in the end. Each way
        // out of this branch has to settle the mark: ERR_clear_last_mark keeps the errors,
        // ERR_pop_to_mark discards them.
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
        // A provider key must belong to the keymgmt the context works with. A key in legacy form
        // has no keymgmt and passes this test.
        if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        // The keymgmt names the signature algorithm that suits its keys, which need not be the
        // name of the key type.
        const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, TSRN_OP_SIGNATURE);
        if (name == nullptr) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        // Finds the method and the matching key data together, because a method is usable only if
        // its provider can also take the key.
        tsrn_evp::OpFetch r = tsrn_evp::fetch_op_and_key(ctx, name, sig_fns, &signature, &provkey);
        if (r != tsrn_evp::OpFetch::ok) {
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        // The search succeeded, so errors from failed attempts along the way are dropped.
        ERR_pop_to_mark();
    }

    // From here on the context holds the method's reference, so later failures leave through
    // reset_op instead of releasing signature themselves.
    ctx->op.sig.signature = signature;
    ctx->op.sig.algctx = signature->newctx(tsrn_provider_get0_provctx(signature->prov),
                                           ctx->propquery);
    if (ctx->op.sig.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // The init functions share one type, so the switch only picks a slot and its error text; the
    // null test and the call are then written once for all operations.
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
    // The table check asks for at least one init function, not for this one. A method that can
    // only verify reaches this point when asked to sign, and gets -2.
    if (init == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_SIGNATURE_NOT_SUPPORTED, text,
                       signature->type_name, desc_of(signature->description));
        reset_op(ctx);
        return -2;
    }
    // provkey is the key in the form of the method's own provider, never the caller's EVP_PKEY. On
    // success, the step that applies the context's cached data decides the final result.
    int ret = init(ctx->op.sig.algctx, provkey, params);
    if (ret > 0)
        return evp_pkey_ctx_use_cached_data(ctx);
    // The provider's context is freed while the method is at hand, and the pointer is cleared so
    // that reset_op does not meet a freed one. The init function's own result is returned
    // unchanged.
    signature->freectx(ctx->op.sig.algctx);
    ctx->op.sig.algctx = nullptr;
    reset_op(ctx);
    return ret;
}

int EVP_PKEY_sign_init(EVP_PKEY_CTX *ctx)
{
    // With no method given, it is chosen from the key's type, and no parameters are passed.
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_SIGN, nullptr);
}

// Here the caller chooses the method, so the key may be exported to that method's provider. The
// caller's reference to algo stays its own.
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
        // A null sig asks only for the length, so 0 is passed as the room and *siglen is not read.
        // Otherwise *siglen must hold the size of the buffer on entry: with 64 in it, the provider
        // is told it may write up to 64 bytes.
        return s->sign(ctx->op.sig.algctx, sig, siglen, sig == nullptr ? 0 : *siglen, tbs,
                       tbslen);
    });
}

// The refusals are negative, -1 for a null context or an operation not started and -2 for an
// unsupported one. A caller must therefore test for a positive result; a plain nonzero test would
// take a refusal for a valid signature.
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

}  // extern "C"
