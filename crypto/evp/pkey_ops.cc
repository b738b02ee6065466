// Key exchange, asymmetric encryption and key encapsulation: the method
// records with their acceptance rules, the operation starts and the data
// operations on a key-operation context.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/provider.h"
#include "method_ctx.h"
#include "pkey_op_fetch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using tsrn_evp::desc_of;

namespace {

using tsrn_evp::op_alloc;

// Goes through fill_slot, which writes a slot only while it is null: if a provider lists a
// function id twice, the first entry stays. The cast to the slot's type is unchecked, so each case
// label must be paired with the slot of the same function.
template <typename Fn>
void fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    tsrn_evp::fill_slot(slot, e);
}

// Gives up a half-built record through method_release, as op_alloc does when copying the name
// fails. It returns a null void pointer so that the constructors can return the call directly.
template <typename M>
void *op_refuse(M *m)
{
    tsrn_evp::method_release(m);
    ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
    return nullptr;
}

// True when both functions are present or both are absent. It serves for pairs in which one is of
// no use alone, such as a parameter setter and the list of parameters it takes.
bool pair_ok(const void *a, const void *b)
{
    return (a == nullptr) == (b == nullptr);
}

// The functions have different pointer types, so they are cast to one common type for the null
// comparison in pair_ok.
#define P(x) reinterpret_cast<const void *>(x)

// Takes the common fields from op_alloc, copies the provider's functions and then checks that the
// set is complete. The dispatch table must end with function id 0, as the loop has no other bound.
// Both key exchange fetches below pass this as their constructor.
void *keyexch_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store)
{
    auto *m = op_alloc<EVP_KEYEXCH>(name_id, algodef, prov, no_store);
    if (m == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_KEYEXCH_NEWCTX: fill(m->newctx, e); break;
        case TSRN_FUNC_KEYEXCH_INIT: fill(m->init, e); break;
        case TSRN_FUNC_KEYEXCH_SET_PEER: fill(m->set_peer, e); break;
        case TSRN_FUNC_KEYEXCH_DERIVE: fill(m->derive, e); break;
        case TSRN_FUNC_KEYEXCH_FREECTX: fill(m->freectx, e); break;
        case TSRN_FUNC_KEYEXCH_DUPCTX: fill(m->dupctx, e); break;
        case TSRN_FUNC_KEYEXCH_SET_CTX_PARAMS: fill(m->set_ctx_params, e); break;
        case TSRN_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS: fill(m->settable_ctx_params, e); break;
        case TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS: fill(m->get_ctx_params, e); break;
        case TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS: fill(m->gettable_ctx_params, e); break;
        case TSRN_FUNC_KEYEXCH_DERIVE_SKEY:
            // This slot takes the function pointer as it comes, without a cast to a specific type,
            // but keeps the rule that the first entry wins.
            if (m->derive_skey == nullptr)
                m->derive_skey = e->function;
            break;
        // An id without a case is skipped, so a provider may offer functions this code does not
        // use.
        default: break;
        }
    }
    // One of the two derive functions is enough. set_peer is not required here, which is why
    // EVP_PKEY_derive_set_peer_ex has to test it before use.
    if (m->newctx == nullptr || m->init == nullptr || m->freectx == nullptr
        || (m->derive == nullptr && m->derive_skey == nullptr)
        || !pair_ok(P(m->set_ctx_params), P(m->settable_ctx_params))
        || !pair_ok(P(m->get_ctx_params), P(m->gettable_ctx_params)))
        return op_refuse(m);
    return m;
}

void *asym_cipher_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                                 TSRN_PROVIDER *prov, int no_store)
{
    auto *m = op_alloc<EVP_ASYM_CIPHER>(name_id, algodef, prov, no_store);
    if (m == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_ASYM_CIPHER_NEWCTX: fill(m->newctx, e); break;
        case TSRN_FUNC_ASYM_CIPHER_ENCRYPT_INIT: fill(m->encrypt_init, e); break;
        case TSRN_FUNC_ASYM_CIPHER_ENCRYPT: fill(m->encrypt, e); break;
        case TSRN_FUNC_ASYM_CIPHER_DECRYPT_INIT: fill(m->decrypt_init, e); break;
        case TSRN_FUNC_ASYM_CIPHER_DECRYPT: fill(m->decrypt, e); break;
        case TSRN_FUNC_ASYM_CIPHER_FREECTX: fill(m->freectx, e); break;
        case TSRN_FUNC_ASYM_CIPHER_DUPCTX: fill(m->dupctx, e); break;
        case TSRN_FUNC_ASYM_CIPHER_GET_CTX_PARAMS: fill(m->get_ctx_params, e); break;
        case TSRN_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS: fill(m->gettable_ctx_params, e); break;
        case TSRN_FUNC_ASYM_CIPHER_SET_CTX_PARAMS: fill(m->set_ctx_params, e); break;
        case TSRN_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS: fill(m->settable_ctx_params, e); break;
        default: break;
        }
    }
    // A method may support a single direction, but a direction must be whole: encrypt_init without
    // encrypt is refused, and so is a method with neither direction. Code that starts an operation
    // must therefore still check its init function for null.
    bool enc = m->encrypt_init != nullptr && m->encrypt != nullptr;
    bool dec = m->decrypt_init != nullptr && m->decrypt != nullptr;
    if (m->newctx == nullptr || m->freectx == nullptr
        || !pair_ok(P(m->encrypt_init), P(m->encrypt))
        || !pair_ok(P(m->decrypt_init), P(m->decrypt)) || !(enc || dec)
        || !pair_ok(P(m->set_ctx_params), P(m->settable_ctx_params))
        || !pair_ok(P(m->get_ctx_params), P(m->gettable_ctx_params)))
        return op_refuse(m);
    return m;
}

// Follows the same steps as the other two constructors, with the completeness check done by
// counting, since the authenticated start is an optional third function on each side.
void *kem_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                         int no_store)
{
    auto *m = op_alloc<EVP_KEM>(name_id, algodef, prov, no_store);
    if (m == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_KEM_NEWCTX: fill(m->newctx, e); break;
        case TSRN_FUNC_KEM_ENCAPSULATE_INIT: fill(m->encapsulate_init, e); break;
        case TSRN_FUNC_KEM_ENCAPSULATE: fill(m->encapsulate, e); break;
        case TSRN_FUNC_KEM_DECAPSULATE_INIT: fill(m->decapsulate_init, e); break;
        case TSRN_FUNC_KEM_DECAPSULATE: fill(m->decapsulate, e); break;
        case TSRN_FUNC_KEM_FREECTX: fill(m->freectx, e); break;
        case TSRN_FUNC_KEM_DUPCTX: fill(m->dupctx, e); break;
        case TSRN_FUNC_KEM_GET_CTX_PARAMS: fill(m->get_ctx_params, e); break;
        case TSRN_FUNC_KEM_GETTABLE_CTX_PARAMS: fill(m->gettable_ctx_params, e); break;
        case TSRN_FUNC_KEM_SET_CTX_PARAMS: fill(m->set_ctx_params, e); break;
        case TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS: fill(m->settable_ctx_params, e); break;
        case TSRN_FUNC_KEM_AUTH_ENCAPSULATE_INIT: fill(m->auth_encapsulate_init, e); break;
        case TSRN_FUNC_KEM_AUTH_DECAPSULATE_INIT: fill(m->auth_decapsulate_init, e); break;
        default: break;
        }
    }
    // Both sides must reach the same count, and a count of 1 is refused. Init and operation on
    // each side give 2 and 2 and pass; with the authenticated init on both sides it is 3 and 3. An
    // authenticated init on one side only gives 3 and 2 and is refused.
    int encfns = (m->encapsulate_init != nullptr) + (m->encapsulate != nullptr)
                 + (m->auth_encapsulate_init != nullptr);
    int decfns = (m->decapsulate_init != nullptr) + (m->decapsulate != nullptr)
                 + (m->auth_decapsulate_init != nullptr);
    if (m->newctx == nullptr || m->freectx == nullptr || encfns != decfns || encfns == 1
        || !pair_ok(P(m->set_ctx_params), P(m->settable_ctx_params))
        || !pair_ok(P(m->get_ctx_params), P(m->gettable_ctx_params)))
        return op_refuse(m);
    return m;
}

#undef P

// Takes back an operation that was begun, for the error exits of the init functions. The old data
// is freed while ctx->operation still names the operation, and only then is the operation cleared;
// keep that order.
void reset_op(EVP_PKEY_CTX *ctx)
{
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

}  // namespace

extern "C" {

// The generic fetch returns an untyped pointer, so the constructor and both callbacks must belong
// to the type of the cast. The other fetch functions below follow the same rule.
EVP_KEYEXCH *EVP_KEYEXCH_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_KEYEXCH *>(evp_generic_fetch(
        ctx, TSRN_OP_KEYEXCH, algorithm, properties, keyexch_from_algorithm,
        tsrn_evp::op_store_up_ref<EVP_KEYEXCH>, tsrn_evp::op_store_free<EVP_KEYEXCH>));
}

// Looks in one given provider only. fetch_op_and_key uses it for its second attempt, with the
// provider of the context's key manager.
EVP_KEYEXCH *evp_keyexch_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                             const char *properties)
{
    return static_cast<EVP_KEYEXCH *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_KEYEXCH, name, properties, keyexch_from_algorithm,
        tsrn_evp::op_store_up_ref<EVP_KEYEXCH>, tsrn_evp::op_store_free<EVP_KEYEXCH>));
}

int EVP_KEYEXCH_up_ref(EVP_KEYEXCH *exchange)
{
    return tsrn_evp::method_up_ref(exchange);
}

void EVP_KEYEXCH_free(EVP_KEYEXCH *exchange)
{
    tsrn_evp::method_free(exchange);
}

EVP_ASYM_CIPHER *EVP_ASYM_CIPHER_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                       const char *properties)
{
    return static_cast<EVP_ASYM_CIPHER *>(evp_generic_fetch(
        ctx, TSRN_OP_ASYM_CIPHER, algorithm, properties, asym_cipher_from_algorithm,
        tsrn_evp::op_store_up_ref<EVP_ASYM_CIPHER>, tsrn_evp::op_store_free<EVP_ASYM_CIPHER>));
}

// Second-attempt counterpart of EVP_ASYM_CIPHER_fetch; it shares the constructor, so the same
// acceptance rules apply on both routes.
EVP_ASYM_CIPHER *evp_asym_cipher_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                                     const char *properties)
{
    return static_cast<EVP_ASYM_CIPHER *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_ASYM_CIPHER, name, properties, asym_cipher_from_algorithm,
        tsrn_evp::op_store_up_ref<EVP_ASYM_CIPHER>, tsrn_evp::op_store_free<EVP_ASYM_CIPHER>));
}

int EVP_ASYM_CIPHER_up_ref(EVP_ASYM_CIPHER *cipher)
{
    return tsrn_evp::method_up_ref(cipher);
}

void EVP_ASYM_CIPHER_free(EVP_ASYM_CIPHER *cipher)
{
    tsrn_evp::method_free(cipher);
}

EVP_KEM *EVP_KEM_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_KEM *>(evp_generic_fetch(ctx, TSRN_OP_KEM, algorithm, properties,
                                                    kem_from_algorithm, tsrn_evp::op_store_up_ref<EVP_KEM>,
                                                    tsrn_evp::op_store_free<EVP_KEM>));
}

// Second-attempt counterpart of EVP_KEM_fetch, with the same constructor and callbacks.
EVP_KEM *evp_kem_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                     const char *properties)
{
    return static_cast<EVP_KEM *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_KEM, name, properties, kem_from_algorithm, tsrn_evp::op_store_up_ref<EVP_KEM>,
        tsrn_evp::op_store_free<EVP_KEM>));
}

int EVP_KEM_up_ref(EVP_KEM *kem)
{
    return tsrn_evp::method_up_ref(kem);
}

void EVP_KEM_free(EVP_KEM *kem)
{
    tsrn_evp::method_free(kem);
}

// ---- Key exchange ----

int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -2;
    }
    // A context can be started again, so the data of an earlier operation goes first, before the
    // new operation code replaces the old one.
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_DERIVE;
    // The mark lets errors of the fetch attempts be dropped later. Each exit from here on has to
    // remove it: ERR_clear_last_mark keeps the errors recorded since, ERR_pop_to_mark discards
    // them.
    ERR_set_mark();
    if (ctx->keymgmt == nullptr) {
        ERR_clear_last_mark();
        reset_op(ctx);
        return 0;
    }
    if (ctx->pkey == nullptr) {
        // A key-less exchange (a KDF behind the exchange interface) gets an
        // empty key of the context's key manager.
        EVP_PKEY *pkey = EVP_PKEY_new();
        // The steps run in order, each needing the one before. On failure the partly built key is
        // freed and ctx->pkey is still null, so the context never holds an incomplete key.
        if (pkey == nullptr || !EVP_PKEY_set_type_by_keymgmt(pkey, ctx->keymgmt)
            || (pkey->keydata = evp_keymgmt_new_data(ctx->keymgmt, nullptr)) == nullptr) {
            EVP_PKEY_free(pkey);
            ERR_clear_last_mark();
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            reset_op(ctx);
            return 0;
        }
        // The context takes over the only reference to the new key.
        ctx->pkey = pkey;
    }
    // A key that has a key manager must have the context's one. A key without its own passes,
    // since fetch_op_and_key exports the key to the manager it needs anyway.
    if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        reset_op(ctx);
        return 0;
    }
    // The key manager supplies the name of the exchange to look for, so the algorithm need not be
    // called the same as the key type.
    const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, TSRN_OP_KEYEXCH);
    if (name == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // The order is that of the fields in OpFetchFns: fetch by name, fetch from one provider, free.
    static const tsrn_evp::OpFetchFns<EVP_KEYEXCH> fns = {
        EVP_KEYEXCH_fetch, evp_keyexch_fetch_from_provider, EVP_KEYEXCH_free};
    EVP_KEYEXCH *exchange = nullptr;
    void *provkey = nullptr;
    // Every kind of failure gets the same answer here: the errors of the two attempts are dropped
    // and a single one is recorded in their place.
    if (tsrn_evp::fetch_op_and_key(ctx, name, fns, &exchange, &provkey) != tsrn_evp::OpFetch::ok) {
        ERR_pop_to_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // The first attempt may have recorded errors before the second succeeded; they are dropped so
    // that a successful start leaves none of them behind.
    ERR_pop_to_mark();
    // The method reference returned by fetch_op_and_key passes to the context. It is stored before
    // newctx is called so that reset_op finds it if newctx fails.
    ctx->op.kex.exchange = exchange;
    ctx->op.kex.algctx = exchange->newctx(tsrn_provider_get0_provctx(exchange->prov));
    if (ctx->op.kex.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // provkey is only borrowed from ctx->pkey, so it is not freed here and depends on the context
    // keeping that key.
    return exchange->init(ctx->op.kex.algctx, provkey, params) ? 1 : 0;
}

int EVP_PKEY_derive_init(EVP_PKEY_CTX *ctx)
{
    return EVP_PKEY_derive_init_ex(ctx, nullptr);
}

int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX *ctx, EVP_PKEY *peer, int validate_peer)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // The operation is tested first because op.kex has meaning only after a derive start. The
    // method may lack set_peer, which keyexch_from_algorithm allows.
    if ((ctx->operation & EVP_PKEY_OP_DERIVE) == 0 || ctx->op.kex.algctx == nullptr
        || ctx->op.kex.exchange->set_peer == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (peer == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (validate_peer) {
        // The check runs in a context of its own, so the exchange already started in ctx is not
        // disturbed. A result of 0 or below rejects the peer before the exchange sees it.
        EVP_PKEY_CTX *check_ctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, peer, ctx->propquery);
        if (check_ctx == nullptr)
            return -1;
        int check = EVP_PKEY_public_check(check_ctx);
        EVP_PKEY_CTX_free(check_ctx);
        if (check <= 0)
            return -1;
    }
    EVP_KEYEXCH *exchange = ctx->op.kex.exchange;
    // The peer has to reach the provider of the exchange, which need not be that of ctx->keymgmt:
    // the first attempt in fetch_op_and_key may have found the method elsewhere. Hence the key
    // manager of the same name is fetched from that provider.
    EVP_KEYMGMT *tmp_keymgmt = evp_keymgmt_fetch_from_provider(
        exchange->prov, EVP_KEYMGMT_get0_name(ctx->keymgmt), ctx->propquery);
    if (tmp_keymgmt == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEYMGMT_AVAILABLE);
        return -1;
    }
    // The export receives the address of a copy and may change it; tmp_keymgmt keeps the fetched
    // pointer that has to be freed.
    EVP_KEYMGMT *km = tmp_keymgmt;
    void *provkey = evp_pkey_export_to_keymgmt(peer, ctx->libctx, &km, ctx->propquery);
    EVP_KEYMGMT_free(tmp_keymgmt);
    if (provkey == nullptr) {
        // A peer of another key type cannot be moved into this key manager.
        const char *peer_type = EVP_PKEY_get0_type_name(peer);
        if (peer_type != nullptr && !EVP_KEYMGMT_is_a(ctx->keymgmt, peer_type))
            ERR_raise_data(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR,
                           "the peer key is of type %s, the key of type %s", peer_type,
                           EVP_KEYMGMT_get0_name(ctx->keymgmt));
        else
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    int ret = exchange->set_peer(ctx->op.kex.algctx, provkey);
    // The method's result is passed on unchanged, and ctx->peerkey still holds the earlier peer.
    if (ret <= 0)
        return ret;
    // The new reference is taken before the old one is dropped. If the same peer is set again and
    // the context holds its last reference, the reverse order would free the key before it is
    // stored.
    if (!EVP_PKEY_up_ref(peer))
        return -1;
    EVP_PKEY_free(ctx->peerkey);
    ctx->peerkey = peer;
    return 1;
}

// The short form validates the peer; a caller that wants to skip the check has to use the _ex form
// with 0.
int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX *ctx, EVP_PKEY *peer)
{
    return EVP_PKEY_derive_set_peer_ex(ctx, peer, 1);
}

int EVP_PKEY_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *pkeylen)
{
    if (ctx == nullptr || pkeylen == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if ((ctx->operation & EVP_PKEY_OP_DERIVE) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op.kex.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // pkeylen carries the buffer size in and the secret's length out. With a null key the size is
    // passed as 0 and *pkeylen is not read, so a caller asking for the length need not set it.
    return ctx->op.kex.exchange->derive(ctx->op.kex.algctx, key, pkeylen,
                                        key != nullptr ? *pkeylen : 0);
}

// ---- Asymmetric cipher ----

int evp_pkey_asym_cipher_init(EVP_PKEY_CTX *ctx, int operation, const TSRN_PARAM params[])
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    ERR_set_mark();
    if (ctx->keymgmt == nullptr) {
        ERR_clear_last_mark();
        reset_op(ctx);
        return 0;
    }
    // Unlike a derive start, which makes an empty key when none is set, a cipher start cannot go
    // on without a key.
    if (ctx->pkey == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        reset_op(ctx);
        return 0;
    }
    if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        reset_op(ctx);
        return 0;
    }
    const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, TSRN_OP_ASYM_CIPHER);
    if (name == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    static const tsrn_evp::OpFetchFns<EVP_ASYM_CIPHER> fns = {
        EVP_ASYM_CIPHER_fetch, evp_asym_cipher_fetch_from_provider, EVP_ASYM_CIPHER_free};
    EVP_ASYM_CIPHER *cipher = nullptr;
    void *provkey = nullptr;
    if (tsrn_evp::fetch_op_and_key(ctx, name, fns, &cipher, &provkey) != tsrn_evp::OpFetch::ok) {
        ERR_pop_to_mark();
        reset_op(ctx);
        return 0;
    }
    ERR_pop_to_mark();
    // Stored before newctx for the same reason as in the derive start: reset_op can then find the
    // method if newctx fails.
    ctx->op.ciph.cipher = cipher;
    ctx->op.ciph.algctx = cipher->newctx(tsrn_provider_get0_provctx(cipher->prov));
    if (ctx->op.ciph.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // The operation selects the init function along with the text for the error raised when that
    // function is missing. Any other operation code is undone and refused.
    tsrn_asym_cipher_init_fn *init = nullptr;
    const char *text = nullptr;
    if (operation == EVP_PKEY_OP_ENCRYPT) {
        init = cipher->encrypt_init;
        text = "%s encrypt_init:%s";
    } else if (operation == EVP_PKEY_OP_DECRYPT) {
        init = cipher->decrypt_init;
        text = "%s decrypt_init:%s";
    } else {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // Reached when the method supports only the other direction, such as an encrypt-only cipher
    // asked to decrypt. The -2 sets this apart from an ordinary failure.
    if (init == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_ASYM_CIPHER_NOT_SUPPORTED, text,
                       cipher->type_name, desc_of(cipher->description));
        reset_op(ctx);
        return -2;
    }
    int ret = init(ctx->op.ciph.algctx, provkey, params);
    if (ret > 0)
        return 1;
    // A failed start leaves no operation behind, so a later encrypt or decrypt call reports that
    // the operation is not initialized. The provider's own 0 or negative result goes to the
    // caller.
    reset_op(ctx);
    return ret;
}

int EVP_PKEY_encrypt_init(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, nullptr);
}

int EVP_PKEY_encrypt_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[])
{
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, params);
}

int EVP_PKEY_decrypt_init(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_DECRYPT, nullptr);
}

int EVP_PKEY_decrypt_init_ex(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[])
{
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_DECRYPT, params);
}

namespace {

int asym_crypt(EVP_PKEY_CTX *ctx, int operation, unsigned char *out, size_t *outlen,
               const unsigned char *in, size_t inlen)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // An exact comparison, so a context started for encryption cannot decrypt, nor the reverse.
    // The algctx was set up by the init function of one direction only.
    if (ctx->operation != operation) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op.ciph.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (outlen == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    EVP_ASYM_CIPHER *c = ctx->op.ciph.cipher;
    bool enc = operation == EVP_PKEY_OP_ENCRYPT;
    // Set so that the count after the call shows whether the provider recorded an error of its
    // own.
    ERR_set_mark();
    // A null out asks for the length: the buffer size is given as 0 and the old value of *outlen
    // is not used as a size. Otherwise *outlen is the capacity on entry, so a caller must set it
    // before each call.
    int ret = (enc ? c->encrypt : c->decrypt)(ctx->op.ciph.algctx, out, outlen,
                                              out == nullptr ? 0 : *outlen, in, inlen);
    // The general error is added only when the provider failed without recording one, so a more
    // precise error stays the latest. The count needs the mark, which is why the mark is cleared
    // afterwards.
    if (ret <= 0 && ERR_count_since_mark() == 0)
        ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_ASYM_CIPHER_FAILURE,
                       enc ? "%s encrypt:%s" : "%s decrypt:%s", c->type_name,
                       desc_of(c->description));
    ERR_clear_last_mark();
    return ret;
}

}  // namespace

int EVP_PKEY_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    return asym_crypt(ctx, EVP_PKEY_OP_ENCRYPT, out, outlen, in, inlen);
}

int EVP_PKEY_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    return asym_crypt(ctx, EVP_PKEY_OP_DECRYPT, out, outlen, in, inlen);
}

// ---- Key encapsulation ----

int evp_kem_init(EVP_PKEY_CTX *ctx, int operation, const TSRN_PARAM params[], EVP_PKEY *authkey)
{
    if (ctx == nullptr || ctx->keytype == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    if (ctx->pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        reset_op(ctx);
        return 0;
    }
    // Both keys are transferred to the same key manager, so they have to be of one type.
    if (authkey != nullptr && authkey->type != ctx->pkey->type) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
        return 0;
    }
    if (ctx->keymgmt == nullptr
        || (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        reset_op(ctx);
        return 0;
    }
    const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, TSRN_OP_KEM);
    if (name == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    static const tsrn_evp::OpFetchFns<EVP_KEM> fns = {EVP_KEM_fetch, evp_kem_fetch_from_provider,
                                                      EVP_KEM_free};
    EVP_KEM *kem = nullptr;
    void *provkey = nullptr, *provauthkey = nullptr;
    // The outcomes are told apart: no method in the second attempt gives -2, a method to which the
    // key could not be moved gives 0. For authkey_failed no error is added because
    // fetch_op_and_key has already recorded one.
    switch (tsrn_evp::fetch_op_and_key(ctx, name, fns, &kem, &provkey, authkey, &provauthkey)) {
    case tsrn_evp::OpFetch::ok:
        break;
    case tsrn_evp::OpFetch::second_fetch_failed:
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    case tsrn_evp::OpFetch::authkey_failed:
        reset_op(ctx);
        return 0;
    case tsrn_evp::OpFetch::no_keydata:
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    // The context takes the method over before newctx, so that reset_op can reach it on the
    // failure paths below.
    ctx->op.encap.kem = kem;
    ctx->op.encap.algctx = kem->newctx(tsrn_provider_get0_provctx(kem->prov));
    if (ctx->op.encap.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    int ret;
    if (operation == EVP_PKEY_OP_ENCAPSULATE || operation == EVP_PKEY_OP_DECAPSULATE) {
        bool enc = operation == EVP_PKEY_OP_ENCAPSULATE;
        // The authenticated start takes two keys and so has its own function type. provauthkey was
        // filled by fetch_op_and_key because authkey is not null.
        if (authkey != nullptr) {
            tsrn_kem_auth_init_fn *init = enc ? kem->auth_encapsulate_init
                                              : kem->auth_decapsulate_init;
            // kem_from_algorithm accepts methods without the authenticated functions, so a KEM
            // that works in the plain form can still end here with -2.
            if (init == nullptr) {
                ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
                reset_op(ctx);
                return -2;
            }
            ret = init(ctx->op.encap.algctx, provkey, provauthkey, params);
        } else {
            tsrn_kem_init_fn *init = enc ? kem->encapsulate_init : kem->decapsulate_init;
            if (init == nullptr) {
                ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
                reset_op(ctx);
                return -2;
            }
            ret = init(ctx->op.encap.algctx, provkey, params);
        }
    } else {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        reset_op(ctx);
        return 0;
    }
    if (ret > 0)
        return 1;
    // As with the cipher start, a failed init clears the operation, and the provider's result is
    // returned as it is.
    reset_op(ctx);
    return ret;
}

int EVP_PKEY_encapsulate_init(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[])
{
    return evp_kem_init(ctx, EVP_PKEY_OP_ENCAPSULATE, params, nullptr);
}

int EVP_PKEY_auth_encapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpriv,
                                   const TSRN_PARAM params[])
{
    // The null test matters: evp_kem_init reads a null authentication key as a request for the
    // plain form, so without it the caller would get an unauthenticated encapsulation with no
    // notice.
    if (authpriv == nullptr)
        return 0;
    return evp_kem_init(ctx, EVP_PKEY_OP_ENCAPSULATE, params, authpriv);
}

int EVP_PKEY_decapsulate_init(EVP_PKEY_CTX *ctx, const TSRN_PARAM params[])
{
    return evp_kem_init(ctx, EVP_PKEY_OP_DECAPSULATE, params, nullptr);
}

int EVP_PKEY_auth_decapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpub,
                                   const TSRN_PARAM params[])
{
    // Same reason as on the sending side: a null key would turn this into a plain decapsulation.
    if (authpub == nullptr)
        return 0;
    return evp_kem_init(ctx, EVP_PKEY_OP_DECAPSULATE, params, authpub);
}

int EVP_PKEY_encapsulate(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                         unsigned char *secret, size_t *secretlen)
{
    if (ctx == nullptr)
        return 0;
    if (ctx->operation != EVP_PKEY_OP_ENCAPSULATE) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op.encap.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // Once out is given, the call is to produce both the wrapped key and the secret, so a place
    // for the secret is needed too. With out null the secret may be null as well.
    if (out != nullptr && secret == nullptr)
        return 0;
    // Every length the provider reads or writes is required.
    if (outlen == nullptr || secretlen == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The pointers go to the provider as they are. No capacity is passed separately, so the
    // provider sees buffer sizes only through *outlen and *secretlen.
    return ctx->op.encap.kem->encapsulate(ctx->op.encap.algctx, out, outlen, secret, secretlen);
}

int EVP_PKEY_decapsulate(EVP_PKEY_CTX *ctx, unsigned char *secret, size_t *secretlen,
                         const unsigned char *in, size_t inlen)
{
    // These arguments are tested before the operation, so missing or empty input returns 0 without
    // an error even on a context that was not started. A null secret passes when secretlen is
    // given.
    if (ctx == nullptr || in == nullptr || inlen == 0
        || (secret == nullptr && secretlen == nullptr))
        return 0;
    if (ctx->operation != EVP_PKEY_OP_DECAPSULATE) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op.encap.algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (secretlen == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // As in EVP_PKEY_encapsulate, *secretlen is handed over by address only, so its value on entry
    // reaches the provider untouched.
    return ctx->op.encap.kem->decapsulate(ctx->op.encap.algctx, secret, secretlen, in, inlen);
}

}  // extern "C"
