// The verification context and the driver: the context's lifecycle and
// accessors, the order of the verification steps, the callback contract,
// the raw-public-key path and the security-level checks.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "internal/time.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

// Minimum security bits of levels 1 to 5 (above 5 counts as 5).
constexpr int kMinBits[] = {80, 112, 128, 192, 256};

// Levels of 0 and below ask for nothing. Level 2 gives kMinBits[1] = 112, while level 7 is lowered
// to 5 and gives kMinBits[4] = 256, which also keeps the index inside the table.
int min_bits_of_level(int level)
{
    if (level <= 0)
        return 0;
    if (level > 5)
        level = 5;
    return kMinBits[level - 1];
}

// The key check of the security level: 1 when it passes.
int key_meets_level(const X509_STORE_CTX *ctx, EVP_PKEY *pkey)
{
    const int need = tsrn_x509_min_security_bits(ctx);
    if (need == 0)
        return 1;
    // A missing key counts as too weak once a level is set; with need at 0 the return above has
    // already let it pass.
    if (pkey == nullptr)
        return 0;
    return EVP_PKEY_get_security_bits(pkey) >= need;
}

int cert_key_meets_level(const X509_STORE_CTX *ctx, X509 *x)
{
    // Testing the level first avoids fetching the public key when nothing is asked of it.
    if (tsrn_x509_min_security_bits(ctx) == 0)
        return 1;
    return key_meets_level(ctx, X509_get0_pubkey(x));
}

// 1 when the signature of x is at least as strong as the level asks.
int signature_meets_level(const X509_STORE_CTX *ctx, X509 *x)
{
    const int need = tsrn_x509_min_security_bits(ctx);
    if (need == 0)
        return 1;
    // Starting at -1 makes a strength that was not filled in fail the comparison below.
    int secbits = -1;
    if (!X509_get_signature_info(x, nullptr, nullptr, &secbits, nullptr))
        return 0;
    return secbits >= need;
}

// Security levels of the chain: CA keys (67) and the signatures of every
// certificate below the anchor (68). The leaf key was judged before the
// chain was built.
int check_security_level(X509_STORE_CTX *ctx)
{
    if (tsrn_x509_min_security_bits(ctx) == 0)
        return 1;
    const int num = sk_X509_num(ctx->chain);
    for (int i = 0; i < num; i++) {
        X509 *x = sk_X509_value(ctx->chain, i);
        // A weak key is only reported here. When the callback answers nonzero the loop goes on, so
        // one run can report several certificates; a zero answer ends it.
        if (i > 0 && !cert_key_meets_level(ctx, x)
            && verify_cb_cert(ctx, x, i, X509_V_ERR_CA_KEY_TOO_SMALL) == 0)
            return 0;
        // In a chain of 3 the signatures at 0 and 1 are judged and the one at 2 is not, because
        // trust in the top does not rest on who signed it. A chain of 1 has no signature to judge.
        if (i < num - 1 && !signature_meets_level(ctx, x)
            && verify_cb_cert(ctx, x, i, X509_V_ERR_CA_MD_TOO_WEAK) == 0)
            return 0;
    }
    return 1;
}

// Suite B rules over the whole chain.
int check_suite_b(X509_STORE_CTX *ctx)
{
    // The call receives error_depth itself to write the failing position into; that position then
    // picks the certificate shown to the callback. A nonzero answer there overrides the rule.
    const int err = X509_chain_check_suiteb(&ctx->error_depth, nullptr, ctx->chain,
                                            ctx->param->flags);
    if (err == X509_V_OK)
        return 1;
    X509 *x = sk_X509_value(ctx->chain, ctx->error_depth);
    return verify_cb_cert(ctx, x, ctx->error_depth, err);
}

// A raw public key: the level check, then DANE or the verify step decide;
// without a trusted key the error stays 95.
int verify_raw_key(X509_STORE_CTX *ctx)
{
    if (tsrn_x509_min_security_bits(ctx) > 0 && !key_meets_level(ctx, ctx->raw_key)
        && verify_cb_cert(ctx, nullptr, 0, X509_V_ERR_EE_KEY_TOO_SMALL) == 0)
        return 0;
    // The error is set before anything decides, so the steps below start from "untrusted". It also
    // replaces a weak-key error that the callback has just accepted.
    ctx->error = X509_V_ERR_RPK_UNTRUSTED;
    int ret;
    // DANE takes precedence: when it is enabled, the verify step is not called for a raw key.
    if (tsrn_x509_dane_enabled(ctx))
        ret = dane_match_raw_key(ctx);
    else if (ctx->verify_fn != nullptr)
        ret = ctx->verify_fn(ctx);
    else
        ret = ctx->callback(ctx->error == X509_V_OK, ctx) != 0 ? 1 : 0;
    return ret;
}

// The -1 results here mean that the run could not start, for want of a certificate, a fresh
// context or memory. The 0 after the leaf key check means that the callback did not excuse a weak
// key.
int verify_cert(X509_STORE_CTX *ctx)
{
    if (ctx->cert == nullptr) {
        ERR_raise(ERR_LIB_X509, X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    if (ctx->chain != nullptr) {
        // A context runs once; init starts the next run.
        ERR_raise(ERR_LIB_X509, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    // The chain starts as the leaf alone, with a reference of its own because X509_STORE_CTX_clear
    // releases the members along with the stack. build_chain insists on this state: one
    // certificate and an untrusted_count of 1.
    ctx->chain = sk_X509_new_null();
    if (ctx->chain == nullptr || !X509_add_cert(ctx->chain, ctx->cert, X509_ADD_FLAG_UP_REF)) {
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    ctx->untrusted_count = 1;

    // Judged this early, a weak leaf key can end the run before any issuer is looked up.
    if (!cert_key_meets_level(ctx, ctx->cert)
        && verify_cb_cert(ctx, ctx->cert, 0, X509_V_ERR_EE_KEY_TOO_SMALL) == 0)
        return 0;
    if (tsrn_x509_dane_enabled(ctx))
        return dane_verify_chain(ctx);
    return verify_chain_steps(ctx);
}

// The store's own step when it has one, else the default.
template <typename Fn>
Fn store_step(const X509_STORE *store, Fn X509_STORE::*step, Fn dflt)
{
    // step is a pointer to member, so the one template serves hooks of different types. A store
    // that leaves a step null is treated like no store for that step.
    return store != nullptr && store->*step != nullptr ? store->*step : dflt;
}

STACK_OF(X509) *default_lookup_certs(X509_STORE_CTX *ctx, const X509_NAME *name)
{
    return X509_STORE_CTX_get1_certs(ctx, name);
}

STACK_OF(X509_CRL) *default_lookup_crls(const X509_STORE_CTX *ctx, const X509_NAME *name)
{
    return X509_STORE_CTX_get1_crls(ctx, name);
}

int find_issuer_hook(X509 **issuer, X509_STORE_CTX *ctx, X509 *x)
{
    return X509_STORE_CTX_find_issuer(issuer, ctx, x);
}

// Resets the run state that init sets, without touching the steps.
void reset_run_state(X509_STORE_CTX *ctx)
{
    // The pointers are overwritten, not released, so X509_STORE_CTX_clear has to run first or the
    // old chain and policy tree would leak. The CRL list and the OCSP responses are not released
    // there either; they stay with the caller, who must set them after init.
    ctx->crls = nullptr;
    ctx->ocsp_responses = nullptr;
    ctx->lookup_ctx = nullptr;
    ctx->valid = 0;
    ctx->untrusted_count = 0;
    ctx->chain = nullptr;
    ctx->policy_tree = nullptr;
    ctx->explicit_policy = 0;
    ctx->error_depth = 0;
    ctx->error = X509_V_OK;
    ctx->current_cert = nullptr;
    ctx->current_issuer = nullptr;
    ctx->current_crl = nullptr;
    ctx->crl_score = 0;
    ctx->crl_reasons = 0;
    ctx->parent = nullptr;
    // The DANE record and the raw key are dropped as well, so both have to be set again after each
    // init.
    ctx->dane = nullptr;
    ctx->anchor_is_bare_key = 0;
    ctx->raw_key = nullptr;
    memset(&ctx->ex_data, 0, sizeof(ctx->ex_data));
}

}  // namespace

extern "C" {

// ---- Reporting ----

int verify_cb_cert(X509_STORE_CTX *ctx, X509 *x, int depth, int err)
{
    // A negative depth keeps the error_depth already recorded. The depth must be settled before
    // the next statement, which uses it to find the certificate when x is null.
    if (depth >= 0)
        ctx->error_depth = depth;
    ctx->current_cert = x != nullptr ? x : sk_X509_value(ctx->chain, ctx->error_depth);
    // Passing X509_V_OK leaves an earlier error in place instead of erasing it.
    if (err != X509_V_OK)
        ctx->error = err;
    // The 0 tells the callback that a check failed, and its answer becomes the result. A nonzero
    // answer lets the run go on, yet ctx->error is not reset here.
    return ctx->callback(0, ctx);
}

int verify_cb_crl(X509_STORE_CTX *ctx, int err)
{
    // Unlike verify_cb_cert, this leaves error_depth and current_cert alone, so the caller must
    // have set them already.
    ctx->error = err;
    return ctx->callback(0, ctx);
}

int accept_verify_result(int ok, X509_STORE_CTX *)
{
    // As the default callback this overrides nothing: a check reported with 0 stays failed.
    return ok;
}

int tsrn_x509_min_security_bits(const X509_STORE_CTX *ctx)
{
    return ctx->param != nullptr ? min_bits_of_level(ctx->param->auth_level) : 0;
}

// The order matters: building fills the chain that the later steps read, and missing key
// parameters are filled in before the steps that use those keys. A step result above 0 means go
// on; 0 or less ends the run and is passed up unchanged.
int verify_chain_steps(X509_STORE_CTX *ctx)
{
    int ok;
    if ((ok = build_chain(ctx)) <= 0 || (ok = check_chain_extensions(ctx)) <= 0
        || (ok = check_security_level(ctx)) <= 0 || (ok = check_identity(ctx)) <= 0)
        return ok;
    if (!X509_get_pubkey_parameters(nullptr, ctx->chain))
        return -1;
    if ((ok = ctx->revocation_fn(ctx)) <= 0 || (ok = check_suite_b(ctx)) <= 0)
        return ok;
    // X509_STORE_CTX_set_verify can leave verify_fn null, and the built-in check then steps in.
    // The name constraint and address checks come after it, so they do not run on a chain it has
    // turned down.
    ok = ctx->verify_fn != nullptr ? ctx->verify_fn(ctx) : verify_signatures_and_times(ctx);
    if (ok <= 0 || (ok = check_name_constraints(ctx)) <= 0
        || (ok = tsrn_x509_rfc3779_check_asid(ctx)) <= 0
        || (ok = tsrn_x509_rfc3779_check_addr(ctx)) <= 0)
        return ok;
    // Without the flag, ok still holds the positive result of the step before.
    if ((ctx->param->flags & X509_V_FLAG_POLICY_EVAL) != 0)
        ok = ctx->policy_fn(ctx);
    return ok;
}

int X509_verify_cert(X509_STORE_CTX *ctx)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // A raw key wins over a certificate: no chain is built when one is set.
    const int ret = ctx->raw_key != nullptr ? verify_raw_key(ctx) : verify_cert(ctx);
    // A run that did not succeed never looks clean.
    if (ret <= 0 && ctx->error == X509_V_OK)
        ctx->error = X509_V_ERR_UNSPECIFIED;
    return ret;
}

// ---- Lifecycle ----

X509_STORE_CTX *X509_STORE_CTX_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    // The memory must be zeroed, because X509_STORE_CTX_init starts with a clear that reads
    // cleanup_fn, param and chain even on a context that has not been used yet.
    auto *ctx = static_cast<X509_STORE_CTX *>(TSRN_zalloc(sizeof(X509_STORE_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = libctx;
    // The context keeps its own copy of propq, so the caller's string may go away. If copying
    // fails, the context owns nothing else and can be freed directly.
    if (propq != nullptr && (ctx->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(ctx);
        return nullptr;
    }
    return ctx;
}

X509_STORE_CTX *X509_STORE_CTX_new(void)
{
    return X509_STORE_CTX_new_ex(nullptr, nullptr);
}

void X509_STORE_CTX_free(X509_STORE_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    // Clear must come before the memory goes. propq is released here and not in clear, so a
    // context that is reused keeps it.
    X509_STORE_CTX_clear(ctx);
    TSRN_free(ctx->propq);
    TSRN_free(ctx);
}

void X509_STORE_CTX_clear(X509_STORE_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    // The hook is taken out of the context before the call, so a clear made from inside the hook
    // does not call it a second time. It runs before the releases below and can still read param
    // and chain.
    if (ctx->cleanup_fn != nullptr) {
        X509_STORE_CTX_cleanup_fn fn = ctx->cleanup_fn;
        ctx->cleanup_fn = nullptr;
        fn(ctx);
    }
    // With a parent set, param is not this context's to free and only the pointer is dropped.
    if (ctx->param != nullptr && ctx->parent == nullptr)
        X509_VERIFY_PARAM_free(ctx->param);
    ctx->param = nullptr;
    // Each released pointer is set to null so that a second clear finds nothing to release. store,
    // cert and untrusted are left alone, since the context borrows them.
    policy_tree_free(ctx->policy_tree);
    ctx->policy_tree = nullptr;
    TSRN_STACK_OF_X509_free(ctx->chain);
    ctx->chain = nullptr;
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data);
    memset(&ctx->ex_data, 0, sizeof(ctx->ex_data));
}

int X509_STORE_CTX_init(X509_STORE_CTX *ctx, X509_STORE *store, X509 *x509,
                        STACK_OF(X509) *chain)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // This is what makes a context reusable: verify_cert refuses one whose chain is still set.
    X509_STORE_CTX_clear(ctx);
    // These three are stored without taking references, so they must outlive the run.
    ctx->store = store;
    ctx->cert = x509;
    ctx->untrusted = chain;
    reset_run_state(ctx);

    // The store's steps, else the defaults.
    ctx->verify_fn = store_step(store, &X509_STORE::verify_fn,
                                X509_STORE_CTX_verify_fn(verify_signatures_and_times));
    ctx->callback = store_step(store, &X509_STORE::callback,
                               X509_STORE_CTX_verify_cb(accept_verify_result));
    ctx->get_issuer_fn = store_step(store, &X509_STORE::get_issuer_fn,
                                    X509_STORE_CTX_get_issuer_fn(find_issuer_hook));
    ctx->issued_by_fn =
        store_step(store, &X509_STORE::issued_by_fn, X509_STORE_CTX_issued_by_fn(issued_by));
    ctx->revocation_fn = store_step(store, &X509_STORE::revocation_fn,
                                    X509_STORE_CTX_revocation_fn(check_revocation_status));
    // The null default marks this hook as optional, as it does for cleanup_fn below.
    ctx->fetch_crl_fn =
        store_step(store, &X509_STORE::fetch_crl_fn, X509_STORE_CTX_fetch_crl_fn(nullptr));
    ctx->validate_crl_fn = store_step(store, &X509_STORE::validate_crl_fn,
                                      X509_STORE_CTX_validate_crl_fn(validate_crl));
    ctx->crl_entry_fn = store_step(store, &X509_STORE::crl_entry_fn,
                                   X509_STORE_CTX_crl_entry_fn(crl_check_cert_entry));
    ctx->policy_fn =
        store_step(store, &X509_STORE::policy_fn, X509_STORE_CTX_policy_fn(check_policy));
    ctx->lookup_certs_fn = store_step(store, &X509_STORE::lookup_certs_fn,
                                      X509_STORE_CTX_lookup_certs_fn(default_lookup_certs));
    ctx->lookup_crls_fn = store_step(store, &X509_STORE::lookup_crls_fn,
                                     X509_STORE_CTX_lookup_crls_fn(default_lookup_crls));
    ctx->cleanup_fn =
        store_step(store, &X509_STORE::cleanup_fn, X509_STORE_CTX_cleanup_fn(nullptr));

    ctx->param = X509_VERIFY_PARAM_new();
    if (ctx->param == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
        goto err;
    }
    // The store's parameters are merged first and the set named "default" second. Without a store
    // only the second merge takes place, and the inheritance flags are set ahead of it.
    if (store == nullptr)
        ctx->param->inh_flags |= X509_VP_FLAG_DEFAULT | X509_VP_FLAG_ONCE;
    else if (!X509_VERIFY_PARAM_inherit(ctx->param, store->param))
        goto err;
    {
        const X509_VERIFY_PARAM *dflt = X509_VERIFY_PARAM_lookup("default");
        if (dflt == nullptr) {
            ERR_raise_data(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, "name=%s", "default");
            goto err;
        }
        if (!X509_VERIFY_PARAM_inherit(ctx->param, dflt))
            goto err;
    }
    // This waits for both merges, so trust is derived from the purpose only when neither supplied
    // it. A purpose without a table row leaves the default in place.
    if (ctx->param->trust == X509_TRUST_DEFAULT) {
        const X509_PURPOSE_DEF *row =
            X509_PURPOSE_by_index(X509_PURPOSE_index_of_id(ctx->param->purpose));
        if (row != nullptr)
            ctx->param->trust = X509_PURPOSE_trust_of(row);
    }
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data)) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        goto err;
    }
    return 1;

err:
    // Every jump here comes after the hooks were set, so the store's cleanup_fn is called for a
    // failed init too.
    X509_STORE_CTX_clear(ctx);
    return 0;
}

int X509_STORE_CTX_init_raw_key(X509_STORE_CTX *ctx, X509_STORE *store, EVP_PKEY *raw_key)
{
    if (!X509_STORE_CTX_init(ctx, store, nullptr, nullptr))
        return 0;
    // This must follow init, which resets raw_key to null. No reference is taken, so the caller
    // keeps the key alive.
    ctx->raw_key = raw_key;
    return 1;
}

// ---- Parameters, purpose and trust ----

void X509_STORE_CTX_set0_param(X509_STORE_CTX *ctx, X509_VERIFY_PARAM *param)
{
    // The context takes over the new set, and the next clear frees it. With a parent set, neither
    // the old nor the new one is freed by this context.
    if (ctx->param != nullptr && ctx->parent == nullptr)
        X509_VERIFY_PARAM_free(ctx->param);
    ctx->param = param;
}

X509_VERIFY_PARAM *X509_STORE_CTX_get0_param(const X509_STORE_CTX *ctx)
{
    return ctx->param;
}

void X509_STORE_CTX_set_flags(X509_STORE_CTX *ctx, unsigned long flags)
{
    // Bits are added and none removed. They bypass X509_VERIFY_PARAM_set_flags, so a policy flag
    // set this way does not bring the evaluation bit with it.
    ctx->param->flags |= flags;
}

void X509_STORE_CTX_add_flags(X509_STORE_CTX *ctx, unsigned long flags)
{
    // X509_VERIFY_PARAM_set_flags adds the policy-evaluation bit with any
    // policy-processing flag.
    X509_VERIFY_PARAM_set_flags(ctx->param, flags);
}

void X509_STORE_CTX_set_time(X509_STORE_CTX *ctx, unsigned long, time_t t)
{
    X509_VERIFY_PARAM_set_time(ctx->param, t);
}

void X509_STORE_CTX_set_depth(X509_STORE_CTX *ctx, int depth)
{
    X509_VERIFY_PARAM_set_depth(ctx->param, depth);
}

int X509_STORE_CTX_set_default(X509_STORE_CTX *ctx, const char *name)
{
    const X509_VERIFY_PARAM *set = X509_VERIFY_PARAM_lookup(name);
    if (set == nullptr) {
        ERR_raise_data(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, "name=%s", name);
        return 0;
    }
    return X509_VERIFY_PARAM_inherit(ctx->param, set);
}

int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX *ctx, int default_purpose, int purpose,
                                   int trust)
{
    // Each purpose stands in for the other when that one is 0, so afterwards both are 0 or both
    // are set. With default_purpose 0 and purpose 1, both become 1.
    if (purpose == 0)
        purpose = default_purpose;
    else if (default_purpose == 0)
        default_purpose = purpose;
    if (purpose != 0) {
        const X509_PURPOSE_DEF *row = X509_PURPOSE_by_index(X509_PURPOSE_index_of_id(purpose));
        if (row == nullptr) {
            ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID);
            return 0;
        }
        // A purpose with no trust of its own borrows the one of the default purpose. Only row
        // changes; purpose stays as requested.
        if (X509_PURPOSE_trust_of(row) == X509_TRUST_DEFAULT) {
            row = X509_PURPOSE_by_index(X509_PURPOSE_index_of_id(default_purpose));
            if (row == nullptr) {
                ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID);
                return 0;
            }
        }
        if (trust == 0)
            trust = X509_PURPOSE_trust_of(row);
    }
    if (trust != 0 && X509_TRUST_get_by_id(trust) < 0) {
        ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_TRUST_ID);
        return 0;
    }
    // The lookups are finished by now, so a failed call leaves param as it was. Values already
    // present are kept: the call returns 1 even when the requested purpose is dropped for that
    // reason.
    if (purpose != 0 && ctx->param->purpose == 0)
        ctx->param->purpose = purpose;
    if (trust != 0 && ctx->param->trust == 0)
        ctx->param->trust = trust;
    return 1;
}

int X509_STORE_CTX_choose_purpose(X509_STORE_CTX *ctx, int purpose)
{
    return X509_STORE_CTX_purpose_inherit(ctx, 0, purpose, 0);
}

int X509_STORE_CTX_choose_trust(X509_STORE_CTX *ctx, int trust)
{
    // With both purposes 0 the purpose lookup is skipped and only trust is checked and stored.
    return X509_STORE_CTX_purpose_inherit(ctx, 0, 0, trust);
}

// ---- Inputs and steps ----

X509_STORE *X509_STORE_CTX_get0_store(const X509_STORE_CTX *ctx)
{
    return ctx->store;
}

X509 *X509_STORE_CTX_get0_cert(const X509_STORE_CTX *ctx)
{
    return ctx->cert;
}

STACK_OF(X509) *X509_STORE_CTX_get0_untrusted(const X509_STORE_CTX *ctx)
{
    return ctx->untrusted;
}

void X509_STORE_CTX_set0_untrusted(X509_STORE_CTX *ctx, STACK_OF(X509) *sk)
{
    // The stack stays the caller's. build_chain removes entries from a working copy, not from this
    // one.
    ctx->untrusted = sk;
}

EVP_PKEY *X509_STORE_CTX_get0_raw_key(const X509_STORE_CTX *ctx)
{
    return ctx->raw_key;
}

void X509_STORE_CTX_set0_crl_list(X509_STORE_CTX *ctx, STACK_OF(X509_CRL) *crls)
{
    ctx->crls = crls;
}

void X509_STORE_CTX_set_ocsp_resp(X509_STORE_CTX *ctx, TESSARN_STACK *responses)
{
    ctx->ocsp_responses = responses;
}

void X509_STORE_CTX_set0_dane(X509_STORE_CTX *ctx, struct ssl_dane_st *dane)
{
    ctx->dane = dane;
}

void X509_STORE_CTX_set_verify_cb(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_cb cb)
{
    // Reports call the callback without a null test, so null has to become the default here.
    ctx->callback = cb != nullptr ? cb : accept_verify_result;
}

X509_STORE_CTX_verify_cb X509_STORE_CTX_get_verify_cb(const X509_STORE_CTX *ctx)
{
    return ctx->callback;
}

void X509_STORE_CTX_set_verify(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_fn fn)
{
    ctx->verify_fn = fn;
}

void X509_STORE_CTX_set_get_issuer(X509_STORE_CTX *ctx, X509_STORE_CTX_get_issuer_fn fn)
{
    ctx->get_issuer_fn = fn != nullptr ? fn : find_issuer_hook;
}

// ---- State of the run ----

STACK_OF(X509) *X509_STORE_CTX_get0_chain(const X509_STORE_CTX *ctx)
{
    return ctx->chain;
}

STACK_OF(X509) *X509_STORE_CTX_dup_chain(const X509_STORE_CTX *ctx)
{
    // The copy holds references of its own and so outlives the next clear, unlike the stack from
    // X509_STORE_CTX_get0_chain.
    return ctx->chain != nullptr ? X509_chain_up_ref(ctx->chain) : nullptr;
}

int X509_STORE_CTX_get_error(const X509_STORE_CTX *ctx)
{
    return ctx->error;
}

void X509_STORE_CTX_set_error(X509_STORE_CTX *ctx, int err)
{
    ctx->error = err;
}

int X509_STORE_CTX_get_error_depth(const X509_STORE_CTX *ctx)
{
    return ctx->error_depth;
}

void X509_STORE_CTX_set_error_depth(X509_STORE_CTX *ctx, int depth)
{
    ctx->error_depth = depth;
}

X509 *X509_STORE_CTX_get_current_cert(const X509_STORE_CTX *ctx)
{
    return ctx->current_cert;
}

void X509_STORE_CTX_set_current_cert(X509_STORE_CTX *ctx, X509 *x)
{
    ctx->current_cert = x;
}

X509 *X509_STORE_CTX_get0_current_issuer(const X509_STORE_CTX *ctx)
{
    return ctx->current_issuer;
}

X509_CRL *X509_STORE_CTX_get0_current_crl(const X509_STORE_CTX *ctx)
{
    return ctx->current_crl;
}

int X509_STORE_CTX_get_num_untrusted(const X509_STORE_CTX *ctx)
{
    return ctx->untrusted_count;
}

X509_POLICY_TREE *X509_STORE_CTX_get0_policy_tree(const X509_STORE_CTX *ctx)
{
    return ctx->policy_tree;
}

int X509_STORE_CTX_get_explicit_policy(const X509_STORE_CTX *ctx)
{
    return ctx->explicit_policy;
}

X509_STORE_CTX *X509_STORE_CTX_get0_parent_ctx(const X509_STORE_CTX *ctx)
{
    return ctx->parent;
}

int X509_STORE_CTX_store_ex_data(X509_STORE_CTX *ctx, int idx, void *data)
{
    return CRYPTO_set_ex_data(&ctx->ex_data, idx, data);
}

void *X509_STORE_CTX_get_ex_data(const X509_STORE_CTX *ctx, int idx)
{
    return CRYPTO_get_ex_data(&ctx->ex_data, idx);
}

// ---- Key parameters and times ----

int X509_get_pubkey_parameters(EVP_PKEY *pkey, STACK_OF(X509) *chain)
{
    if (pkey != nullptr && !EVP_PKEY_lacks_parameters(pkey))
        return 1;
    // The search goes up from the leaf to the first key that has parameters, and the copying goes
    // back down. If the keys at 0 and 1 lack them and the one at 2 has them, src is 2 and
    // positions 1 and 0 are filled. Certificates above src are not looked at.
    const int num = sk_X509_num(chain);
    int src = -1;
    for (int i = 0; i < num; i++) {
        EVP_PKEY *k = X509_get0_pubkey(sk_X509_value(chain, i));
        if (k == nullptr) {
            ERR_raise(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
            return 0;
        }
        if (!EVP_PKEY_lacks_parameters(k)) {
            src = i;
            break;
        }
    }
    // An empty chain ends here as well as one in which no key has parameters.
    if (src < 0) {
        ERR_raise(ERR_LIB_X509, X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN);
        return 0;
    }
    EVP_PKEY *from = X509_get0_pubkey(sk_X509_value(chain, src));
    for (int i = src - 1; i >= 0; i--) {
        if (!EVP_PKEY_copy_parameters(X509_get0_pubkey(sk_X509_value(chain, i)), from))
            return 0;
    }
    // verify_chain_steps passes a null pkey, as it only wants the certificates filled in.
    return pkey == nullptr || EVP_PKEY_copy_parameters(pkey, from);
}

ASN1_TIME *X509_gmtime_adj(ASN1_TIME *t, long adj)
{
    const time_t now = tsrn_time_seconds_now();
    if (t != nullptr) {
        if (t->type == V_ASN1_UTCTIME)
            return ASN1_UTCTIME_adj(t, now, 0, adj);
        if (t->type == V_ASN1_GENERALIZEDTIME && (t->flags & ASN1_STRING_FLAG_MSTRING) == 0)
            return ASN1_GENERALIZEDTIME_adj(t, now, 0, adj);
    }
    // adj counts seconds from now, so -3600 gives one hour ago. A null t arrives here too.
    return ASN1_TIME_adj(t, now, 0, adj);
}

}  // extern "C"
