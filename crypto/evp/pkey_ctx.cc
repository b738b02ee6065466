// The key-operation context: construction, duplication and release, the
// operation state, numeric and string controls with the cached
// distinguishing identifier, parameter routing to the active operation, and
// the setters that choose between parameters and controls.
#include <string.h>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "internal/provider.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/core_names.h"

namespace {

// Manages the life of a key-operation context and routes settings to whichever operation it is
// running. A context is built around a key manager, taken from the key or fetched by name; its
// operation field then tells which member of op is live, and the state derived from both decides
// whether parameters go to the provider method or to the legacy hand-over. A distinguishing
// identifier may arrive before an operation is set, so it is cached in the context and can be
// replayed later through evp_pkey_ctx_use_cached_data. The typed setters check the operation
// first, then build a parameter array or fall back to a control. The context holds references to
// its key, peer key, key manager and operation method, which the free functions release.
bool is_sig_op(int op)
{
    // The type constants are bit masks, so one test covers a whole family of operations.
    return (op & EVP_PKEY_OP_TYPE_SIG) != 0;
}

bool is_derive_op(int op)
{
    return (op & EVP_PKEY_OP_TYPE_DERIVE) != 0;
}

bool is_crypt_op(int op)
{
    return (op & EVP_PKEY_OP_TYPE_CRYPT) != 0;
}

bool is_kem_op(int op)
{
    return (op & EVP_PKEY_OP_TYPE_KEM) != 0;
}

bool is_gen_op(int op)
{
    return (op & EVP_PKEY_OP_TYPE_GEN) != 0;
}

// Supplies the provider-side context that the gettable and settable queries pass along with the
// operation context.
void *method_provctx(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_get0_provctx(prov);
}

// Shared constructor. The key type is settled in this order: an explicit id, the manager of the
// key, the type of a legacy key, then the given name. On failure it returns null and releases what
// it had taken so far.
EVP_PKEY_CTX *int_ctx_new(TSRN_LIB_CTX *libctx, EVP_PKEY *pkey, const char *keytype,
                          const char *propquery, int id)
{
    EVP_KEYMGMT *keymgmt = nullptr;
    if (id == -1) {
        if (pkey != nullptr && pkey->keymgmt != nullptr) {
            keytype = EVP_KEYMGMT_get0_name(pkey->keymgmt);
        } else if (pkey != nullptr) {
            id = pkey->type;
        } else if (keytype != nullptr) {
            id = evp_pkey_name_to_type(keytype);
            // 0 means the name has no legacy number. It becomes -1, so the caller's name is kept
            // for the fetch and is not replaced by an object name.
            if (id == 0)
                id = -1;
        }
    }
    // A known number overrides the name, so an alias spelling is fetched under the short name of
    // its identifier.
    if (id != -1 && id != 0)
        keytype = OBJ_nid2sn(id);
    if (keytype == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
        return nullptr;
    }
    if (pkey != nullptr && pkey->keymgmt != nullptr) {
        // The context needs a reference of its own here, because EVP_PKEY_CTX_free releases
        // keymgmt. The other branch uses the one it gets from the fetch.
        if (!EVP_KEYMGMT_up_ref(pkey->keymgmt)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return nullptr;
        }
        keymgmt = pkey->keymgmt;
    } else {
        keymgmt = EVP_KEYMGMT_fetch(libctx, keytype, propquery);
        if (keymgmt == nullptr)
            return nullptr;
    }
    int legacy = evp_keymgmt_get_legacy_type(keymgmt);
    if (legacy != 0) {
        // A manager with a legacy number fills in an id that is still unknown. An id already known
        // has to agree with it, otherwise the context would carry two different key types.
        if (id == -1 || id == 0) {
            id = legacy;
        } else if (id != legacy) {
            EVP_KEYMGMT_free(keymgmt);
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
    }
    auto *ret = static_cast<EVP_PKEY_CTX *>(TSRN_zalloc(sizeof(EVP_PKEY_CTX)));
    if (ret == nullptr) {
        EVP_KEYMGMT_free(keymgmt);
        return nullptr;
    }
    // The manager is not stored in ret yet, so the failure path releases both by hand; from the
    // assignments below on, EVP_PKEY_CTX_free can do it.
    if (propquery != nullptr && (ret->propquery = TSRN_strdup(propquery)) == nullptr) {
        TSRN_free(ret);
        EVP_KEYMGMT_free(keymgmt);
        return nullptr;
    }
    ret->libctx = libctx;
    ret->keytype = keytype;
    ret->keymgmt = keymgmt;
    // -1 stands for no legacy type. EVP_PKEY_CTX_is_a compares this field with a lookup that gives
    // 0 for an unknown name, so the two must not share a value.
    ret->legacy_keytype = id == 0 ? -1 : id;
    ret->operation = EVP_PKEY_OP_UNDEFINED;
    if (pkey != nullptr) {
        // ret->pkey is set after the reference is taken; on failure it is still null and the free
        // does not drop a reference the context never had.
        if (!EVP_PKEY_up_ref(pkey)) {
            EVP_PKEY_CTX_free(ret);
            return nullptr;
        }
        ret->pkey = pkey;
    }
    return ret;
}

// Pointers, length and flag are reset together, so the context can be freed, or given a new
// identifier, straight afterwards.
void free_cached(EVP_PKEY_CTX *ctx)
{
    TSRN_free(ctx->cached_name);
    ctx->cached_name = nullptr;
    TSRN_free(ctx->cached_value);
    ctx->cached_value = nullptr;
    ctx->cached_len = 0;
    ctx->cached_flags = 0;
}

// Keeps a private copy of a distinguishing identifier. Returns 1 when stored, 0 when memory runs
// out, -1 when the key type or operation does not fit, and -2 when the request is not one that can
// be cached. EVP_PKEY_CTX_ctrl relies on -2 being distinct, since it then tries the request as an
// ordinary control.
int store_cached_data(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, const char *name,
                      const void *data, size_t data_len)
{
    // A name selects the string form and cmd is then ignored; without a name, cmd has to be the
    // identifier control.
    if (name != nullptr) {
        if (strcmp(name, "distid") != 0 && strcmp(name, "hexdistid") != 0) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
    } else if (cmd != EVP_PKEY_CTRL_SET1_ID) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // Passing -1 skips this check and the next one. EVP_PKEY_CTX_dup depends on that, because its
    // copy has no provider state yet when the identifier is stored.
    if (keytype != -1) {
        if (evp_pkey_ctx_state(ctx) != EVP_PKEY_STATE_PROVIDER || ctx->keymgmt == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (!EVP_KEYMGMT_is_a(ctx->keymgmt, evp_pkey_type_to_name(keytype))) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_OPERATION);
            return -1;
        }
    }
    if (optype != -1 && (ctx->operation & optype) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_OPERATION);
        return -1;
    }
    // The old identifier goes only after the checks have passed, so a refused request leaves it in
    // place, while a failed allocation leaves none.
    free_cached(ctx);
    if (name != nullptr && (ctx->cached_name = TSRN_strdup(name)) == nullptr)
        return 0;
    if (data != nullptr && data_len > 0
        && (ctx->cached_value = static_cast<unsigned char *>(TSRN_memdup(data, data_len)))
               == nullptr) {
        free_cached(ctx);
        return 0;
    }
    ctx->cached_len = data_len;
    // The flag, not the pointers, marks an identifier as present, so an empty one is still
    // replayed.
    ctx->cached_flags = 1;
    return 1;
}

}  // namespace

extern "C" {

// Unknown means no operation was set. Provider means the context of the operation in progress
// exists; an operation with a null context counts as legacy, even if the key itself has a key
// manager.
int evp_pkey_ctx_state(const EVP_PKEY_CTX *ctx)
{
    if (ctx->operation == EVP_PKEY_OP_UNDEFINED)
        return EVP_PKEY_STATE_UNKNOWN;
    if ((is_derive_op(ctx->operation) && ctx->op.kex.algctx != nullptr)
        || (is_sig_op(ctx->operation) && ctx->op.sig.algctx != nullptr)
        || (is_crypt_op(ctx->operation) && ctx->op.ciph.algctx != nullptr)
        || (is_gen_op(ctx->operation) && ctx->op.keymgmt.genctx != nullptr)
        || (is_kem_op(ctx->operation) && ctx->op.encap.algctx != nullptr))
        return EVP_PKEY_STATE_PROVIDER;
    return EVP_PKEY_STATE_LEGACY;
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(TSRN_LIB_CTX *libctx, const char *name,
                                         const char *propquery)
{
    return int_ctx_new(libctx, nullptr, name, propquery, -1);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(TSRN_LIB_CTX *libctx, EVP_PKEY *pkey,
                                         const char *propquery)
{
    return int_ctx_new(libctx, pkey, nullptr, propquery, -1);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_by_nid(int id, void *reserved)
{
    if (reserved != nullptr)
        return nullptr;
    return int_ctx_new(nullptr, nullptr, nullptr, nullptr, id);
}

// Releases the provider state of the current operation. The operation field picks the member of op
// to release, so this must run before that field is changed; the field itself is left as it was.
void evp_pkey_ctx_free_old_ops(EVP_PKEY_CTX *ctx)
{
    if (is_sig_op(ctx->operation)) {
        // The operation context is freed before the method is released, since freectx is reached
        // through the method. The branches below keep the same order.
        if (ctx->op.sig.algctx != nullptr && ctx->op.sig.signature != nullptr)
            ctx->op.sig.signature->freectx(ctx->op.sig.algctx);
        EVP_SIGNATURE_free(ctx->op.sig.signature);
        ctx->op.sig.algctx = nullptr;
        ctx->op.sig.signature = nullptr;
    } else if (is_derive_op(ctx->operation)) {
        if (ctx->op.kex.algctx != nullptr && ctx->op.kex.exchange != nullptr)
            ctx->op.kex.exchange->freectx(ctx->op.kex.algctx);
        EVP_KEYEXCH_free(ctx->op.kex.exchange);
        ctx->op.kex.algctx = nullptr;
        ctx->op.kex.exchange = nullptr;
    } else if (is_kem_op(ctx->operation)) {
        if (ctx->op.encap.algctx != nullptr && ctx->op.encap.kem != nullptr)
            ctx->op.encap.kem->freectx(ctx->op.encap.algctx);
        EVP_KEM_free(ctx->op.encap.kem);
        ctx->op.encap.algctx = nullptr;
        ctx->op.encap.kem = nullptr;
    } else if (is_crypt_op(ctx->operation)) {
        if (ctx->op.ciph.algctx != nullptr && ctx->op.ciph.cipher != nullptr)
            ctx->op.ciph.cipher->freectx(ctx->op.ciph.algctx);
        EVP_ASYM_CIPHER_free(ctx->op.ciph.cipher);
        ctx->op.ciph.algctx = nullptr;
        ctx->op.ciph.cipher = nullptr;
    } else if (is_gen_op(ctx->operation)) {
        // Generation has no method object of its own: the cleanup goes through the context's key
        // manager, whose reference stays with the context.
        if (ctx->op.keymgmt.genctx != nullptr && ctx->keymgmt != nullptr)
            evp_keymgmt_gen_cleanup(ctx->keymgmt, ctx->op.keymgmt.genctx);
        ctx->op.keymgmt.genctx = nullptr;
    }
}

void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    // This must come before the key manager is released, because cleaning up a generation context
    // still uses it.
    evp_pkey_ctx_free_old_ops(ctx);
    free_cached(ctx);
    EVP_KEYMGMT_free(ctx->keymgmt);
    TSRN_free(ctx->propquery);
    EVP_PKEY_free(ctx->pkey);
    EVP_PKEY_free(ctx->peerkey);
    BN_release(ctx->bn);
    TSRN_free(ctx);
}

// Copies the context, sharing the key, peer key and method by reference but duplicating the
// provider's operation context. It succeeds for a context with no operation, for a from-data
// operation, and for derive, signature, cipher or KEM operations whose provider context can be
// duplicated. Generation contexts are refused with null.
EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *pctx)
{
    auto *rctx = static_cast<EVP_PKEY_CTX *>(TSRN_zalloc(sizeof(EVP_PKEY_CTX)));
    if (rctx == nullptr)
        return nullptr;
    if (pctx->pkey != nullptr)
        EVP_PKEY_up_ref(pctx->pkey);
    rctx->pkey = pctx->pkey;
    rctx->operation = pctx->operation;
    rctx->libctx = pctx->libctx;
    rctx->keytype = pctx->keytype;
    rctx->legacy_keytype = pctx->legacy_keytype;
    // Callback and application data are copied as plain pointers, so both contexts refer to the
    // same application object.
    rctx->pkey_gencb = pctx->pkey_gencb;
    rctx->app_data = pctx->app_data;
    if (pctx->propquery != nullptr && (rctx->propquery = TSRN_strdup(pctx->propquery)) == nullptr)
        goto err;
    // The field is filled in after the reference is taken; if that fails, rctx->keymgmt is still
    // null from the zeroed allocation and the error path has nothing extra to drop.
    if (pctx->keymgmt != nullptr && !EVP_KEYMGMT_up_ref(pctx->keymgmt))
        goto err;
    rctx->keymgmt = pctx->keymgmt;
    if (pctx->peerkey != nullptr)
        EVP_PKEY_up_ref(pctx->peerkey);
    rctx->peerkey = pctx->peerkey;
    // The identifier is stored afresh rather than shared, because each context frees its own
    // cached buffers. The name, when present, takes precedence over the control number passed
    // here.
    if (pctx->cached_flags != 0
        && store_cached_data(rctx, -1, -1, EVP_PKEY_CTRL_SET1_ID, pctx->cached_name,
                             pctx->cached_value, pctx->cached_len)
               != 1)
        goto err;

#define DUP_OP(field, methfield, up_ref)                                              \
    do {                                                                             \
        if (pctx->op.field.methfield != nullptr && !up_ref(pctx->op.field.methfield)) \
            goto err;                                                                \
        rctx->op.field.methfield = pctx->op.field.methfield;                         \
        if (pctx->op.field.algctx != nullptr) {                                      \
            if (pctx->op.field.methfield->dupctx == nullptr)                         \
                goto err;                                                            \
            rctx->op.field.algctx =                                                  \
                pctx->op.field.methfield->dupctx(pctx->op.field.algctx);             \
            if (rctx->op.field.algctx == nullptr)                                    \
                goto err;                                                            \
            return rctx;                                                             \
        }                                                                            \
    } while (0)

    // The macro returns from the function once the provider context is duplicated. With a null
    // algctx it falls through, matches neither case below and ends at err, where the method
    // reference already taken is released with the rest.
    if (is_derive_op(pctx->operation))
        DUP_OP(kex, exchange, EVP_KEYEXCH_up_ref);
    else if (is_sig_op(pctx->operation))
        DUP_OP(sig, signature, EVP_SIGNATURE_up_ref);
    else if (is_crypt_op(pctx->operation))
        DUP_OP(ciph, cipher, EVP_ASYM_CIPHER_up_ref);
    else if (is_kem_op(pctx->operation))
        DUP_OP(encap, kem, EVP_KEM_up_ref);
    else if (is_gen_op(pctx->operation))
        goto err;
#undef DUP_OP

    if (pctx->operation == EVP_PKEY_OP_UNDEFINED) {
        if (pctx->pkey != nullptr) {
            // With no operation set, the copy must still hold a usable provider form of the key.
            // The export may settle on another manager, so it gets a local pointer and the
            // original context is left alone.
            EVP_KEYMGMT *tmp_keymgmt = pctx->keymgmt;
            void *provkey = evp_pkey_export_to_keymgmt(pctx->pkey, pctx->libctx, &tmp_keymgmt,
                                                       pctx->propquery);
            if (provkey == nullptr)
                goto err;
            // The copy's earlier manager reference is dropped before the new manager takes its
            // place; an unchanged manager keeps the reference taken above.
            if (tmp_keymgmt != rctx->keymgmt) {
                EVP_KEYMGMT_free(rctx->keymgmt);
                rctx->keymgmt = tmp_keymgmt;
            }
        }
        return rctx;
    }
    if (pctx->operation == EVP_PKEY_OP_FROMDATA)
        return rctx;
err:
    rctx->operation = pctx->operation;
    EVP_PKEY_CTX_free(rctx);
    return nullptr;
}

EVP_PKEY *EVP_PKEY_CTX_get0_pkey(EVP_PKEY_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->pkey;
}

EVP_PKEY *EVP_PKEY_CTX_get0_peerkey(EVP_PKEY_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->peerkey;
}

int EVP_PKEY_CTX_get_operation(const EVP_PKEY_CTX *ctx)
{
    return ctx == nullptr ? 0 : ctx->operation;
}

// With a key manager the names known to it decide. Otherwise the name is turned into a legacy
// number and compared with the one recorded at construction.
int EVP_PKEY_CTX_is_a(EVP_PKEY_CTX *ctx, const char *keytype)
{
    if (ctx->keymgmt != nullptr)
        return EVP_KEYMGMT_is_a(ctx->keymgmt, keytype);
    return evp_pkey_name_to_type(keytype) == ctx->legacy_keytype;
}

// Sends a control to the provider after three checks: -1 if no operation is set or it is outside
// optype, and -2 if the operation has no provider context. The translation to a parameter follows.
int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2)
{
    if (ctx->operation == EVP_PKEY_OP_UNDEFINED) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_OPERATION_SET);
        return -1;
    }
    if (optype != -1 && (ctx->operation & optype) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_OPERATION);
        return -1;
    }
    if (evp_pkey_ctx_state(ctx) != EVP_PKEY_STATE_PROVIDER) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    return evp_pkey_ctx_ctrl_to_param(ctx, keytype, optype, cmd, p1, p2);
}

// Tries the cache first. An identifier set before any operation is stored and reported as 1; set
// during an operation, it is stored and also applied at once. A control that cannot be cached,
// such as the digest one, goes straight to evp_pkey_ctx_ctrl_int.
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The mark lets the errors of a cache refusal be taken back, because -2 there just means the
    // request is an ordinary control.
    ERR_set_mark();
    int ret = store_cached_data(ctx, keytype, optype, cmd, nullptr, p2,
                                p1 < 0 ? 0 : static_cast<size_t>(p1));
    if (ret == -2) {
        ERR_pop_to_mark();
        return evp_pkey_ctx_ctrl_int(ctx, keytype, optype, cmd, p1, p2);
    }
    // Here the cache step's result counts, so its errors stay in the queue and only the mark is
    // removed.
    ERR_clear_last_mark();
    if (ret < 1 || ctx->operation == EVP_PKEY_OP_UNDEFINED)
        return ret;
    return evp_pkey_ctx_ctrl_int(ctx, keytype, optype, cmd, p1, p2);
}

int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX *ctx, const char *name, const char *value)
{
    if (ctx == nullptr || evp_pkey_ctx_state(ctx) != EVP_PKEY_STATE_PROVIDER) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    return evp_pkey_ctx_ctrl_str_to_param(ctx, name, value);
}

int EVP_PKEY_CTX_ctrl_str(EVP_PKEY_CTX *ctx, const char *name, const char *value)
{
    if (ctx == nullptr || name == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -2;
    }
    // Identifier names are cached even while an operation runs, then applied as well; other names
    // skip the cache and need provider state.
    if (strcmp(name, "distid") == 0 || strcmp(name, "hexdistid") == 0) {
        int ret = store_cached_data(ctx, -1, -1, -1, name, value,
                                    value != nullptr ? strlen(value) : 0);
        if (ret < 1 || ctx->operation == EVP_PKEY_OP_UNDEFINED)
            return ret;
    }
    return evp_pkey_ctx_ctrl_str_int(ctx, name, value);
}

// Replays the cached identifier into the current operation, so it has to run after that operation
// has its provider context; before that the control is refused. Returns 1 when nothing is cached.
int evp_pkey_ctx_use_cached_data(EVP_PKEY_CTX *ctx)
{
    if (ctx->cached_flags == 0)
        return 1;
    if (ctx->cached_name != nullptr) {
        // The string form keeps its value as text.
        char *text = static_cast<char *>(TSRN_zalloc(ctx->cached_len + 1));
        if (text == nullptr)
            return 0;
        if (ctx->cached_len > 0)
            memcpy(text, ctx->cached_value, ctx->cached_len);
        int ret = evp_pkey_ctx_ctrl_str_int(ctx, ctx->cached_name, text);
        TSRN_free(text);
        return ret;
    }
    // Passing the operation itself as optype makes the operation check pass once an operation is
    // set.
    return evp_pkey_ctx_ctrl_int(ctx, -1, ctx->operation, EVP_PKEY_CTRL_SET1_ID,
                                 static_cast<int>(ctx->cached_len), ctx->cached_value);
}

int EVP_PKEY_CTX_set1_dist_id(EVP_PKEY_CTX *ctx, const void *id, int len)
{
    if (ctx == nullptr) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "EVP_PKEY_CTX_ctrl");
        return -2;
    }
    ERR_set_mark();
    // The earlier identifier is dropped first, so a failed allocation leaves no identifier cached
    // rather than a stale one.
    free_cached(ctx);
    size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    if (id != nullptr && n > 0
        && (ctx->cached_value = static_cast<unsigned char *>(TSRN_memdup(id, n))) == nullptr) {
        ERR_clear_last_mark();
        return 0;
    }
    ctx->cached_len = n;
    ctx->cached_flags = 1;
    ERR_clear_last_mark();
    // Without an operation there is nothing to apply yet, and the cached copy waits for
    // evp_pkey_ctx_use_cached_data.
    if (ctx->operation == EVP_PKEY_OP_UNDEFINED)
        return 1;
    return evp_pkey_ctx_ctrl_int(ctx, -1, -1, EVP_PKEY_CTRL_SET1_ID, len,
                                 const_cast<void *>(id));
}

// Hands the array to the method of the running operation and returns its answer. The result is 0
// when the method has no setter or no operation is set; an operation without a provider context
// goes to the legacy hand-over.
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *ctx, const TSRN_PARAM *params)
{
    switch (evp_pkey_ctx_state(ctx)) {
    case EVP_PKEY_STATE_PROVIDER:
        // The method pointer is used without a null check: the provider state proves algctx is
        // present, and a context is expected to come with its method.
        if (is_derive_op(ctx->operation) && ctx->op.kex.exchange->set_ctx_params != nullptr)
            return ctx->op.kex.exchange->set_ctx_params(ctx->op.kex.algctx, params);
        if (is_sig_op(ctx->operation) && ctx->op.sig.signature->set_ctx_params != nullptr)
            return ctx->op.sig.signature->set_ctx_params(ctx->op.sig.algctx, params);
        if (is_crypt_op(ctx->operation) && ctx->op.ciph.cipher->set_ctx_params != nullptr)
            return ctx->op.ciph.cipher->set_ctx_params(ctx->op.ciph.algctx, params);
        if (is_gen_op(ctx->operation) && ctx->keymgmt != nullptr
            && ctx->keymgmt->gen_set_params != nullptr)
            return evp_keymgmt_gen_set_params(ctx->keymgmt, ctx->op.keymgmt.genctx, params);
        if (is_kem_op(ctx->operation) && ctx->op.encap.kem->set_ctx_params != nullptr)
            return ctx->op.encap.kem->set_ctx_params(ctx->op.encap.algctx, params);
        break;
    case EVP_PKEY_STATE_UNKNOWN:
        break;
    case EVP_PKEY_STATE_LEGACY:
        return evp_pkey_ctx_set_params_to_ctrl(ctx, params);
    }
    return 0;
}

// Same routing as the setter, but a getter that is missing, or an operation that is not set, also
// raises an error carrying the operation value in hex.
int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *ctx, TSRN_PARAM *params)
{
    if (ctx == nullptr)
        return 0;
    switch (evp_pkey_ctx_state(ctx)) {
    case EVP_PKEY_STATE_PROVIDER:
        if (is_derive_op(ctx->operation) && ctx->op.kex.exchange->get_ctx_params != nullptr)
            return ctx->op.kex.exchange->get_ctx_params(ctx->op.kex.algctx, params);
        if (is_sig_op(ctx->operation) && ctx->op.sig.signature->get_ctx_params != nullptr)
            return ctx->op.sig.signature->get_ctx_params(ctx->op.sig.algctx, params);
        if (is_crypt_op(ctx->operation) && ctx->op.ciph.cipher->get_ctx_params != nullptr)
            return ctx->op.ciph.cipher->get_ctx_params(ctx->op.ciph.algctx, params);
        if (is_kem_op(ctx->operation) && ctx->op.encap.kem->get_ctx_params != nullptr)
            return ctx->op.encap.kem->get_ctx_params(ctx->op.encap.algctx, params);
        if (is_gen_op(ctx->operation) && ctx->keymgmt != nullptr
            && ctx->keymgmt->gen_get_params != nullptr)
            return evp_keymgmt_gen_get_params(ctx->keymgmt, ctx->op.keymgmt.genctx, params);
        break;
    case EVP_PKEY_STATE_LEGACY:
        return evp_pkey_ctx_get_params_to_ctrl(ctx, params);
    default:
        break;
    }
    ERR_raise_data(ERR_LIB_EVP, EVP_R_PROVIDER_GET_CTX_PARAMS_NOT_SUPPORTED, "EVP_PKEY_OP=0x%x",
                   static_cast<unsigned int>(ctx->operation));
    return 0;
}

// Lists what the running operation can report. Only the method has to be present, not a live
// operation context, so algctx may be passed as null. Null means there is no list.
const TSRN_PARAM *EVP_PKEY_CTX_gettable_params(const EVP_PKEY_CTX *ctx)
{
    if (ctx == nullptr)
        return nullptr;
    if (is_derive_op(ctx->operation) && ctx->op.kex.exchange != nullptr
        && ctx->op.kex.exchange->gettable_ctx_params != nullptr)
        return ctx->op.kex.exchange->gettable_ctx_params(
            ctx->op.kex.algctx, method_provctx(ctx->op.kex.exchange->prov));
    if (is_sig_op(ctx->operation) && ctx->op.sig.signature != nullptr
        && ctx->op.sig.signature->gettable_ctx_params != nullptr)
        return ctx->op.sig.signature->gettable_ctx_params(
            ctx->op.sig.algctx, method_provctx(ctx->op.sig.signature->prov));
    if (is_crypt_op(ctx->operation) && ctx->op.ciph.cipher != nullptr
        && ctx->op.ciph.cipher->gettable_ctx_params != nullptr)
        return ctx->op.ciph.cipher->gettable_ctx_params(
            ctx->op.ciph.algctx, method_provctx(ctx->op.ciph.cipher->prov));
    if (is_kem_op(ctx->operation) && ctx->op.encap.kem != nullptr
        && ctx->op.encap.kem->gettable_ctx_params != nullptr)
        return ctx->op.encap.kem->gettable_ctx_params(ctx->op.encap.algctx,
                                                      method_provctx(ctx->op.encap.kem->prov));
    if (is_gen_op(ctx->operation) && ctx->keymgmt != nullptr
        && ctx->keymgmt->gen_gettable_params != nullptr)
        return ctx->keymgmt->gen_gettable_params(ctx->op.keymgmt.genctx,
                                                 method_provctx(ctx->keymgmt->prov));
    return nullptr;
}

// The counterpart for parameters that can be set, with the same rules;
// evp_pkey_ctx_set_params_strict checks its input against this list.
const TSRN_PARAM *EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *ctx)
{
    if (ctx == nullptr)
        return nullptr;
    if (is_derive_op(ctx->operation) && ctx->op.kex.exchange != nullptr
        && ctx->op.kex.exchange->settable_ctx_params != nullptr)
        return ctx->op.kex.exchange->settable_ctx_params(
            ctx->op.kex.algctx, method_provctx(ctx->op.kex.exchange->prov));
    if (is_sig_op(ctx->operation) && ctx->op.sig.signature != nullptr
        && ctx->op.sig.signature->settable_ctx_params != nullptr)
        return ctx->op.sig.signature->settable_ctx_params(
            ctx->op.sig.algctx, method_provctx(ctx->op.sig.signature->prov));
    if (is_crypt_op(ctx->operation) && ctx->op.ciph.cipher != nullptr
        && ctx->op.ciph.cipher->settable_ctx_params != nullptr)
        return ctx->op.ciph.cipher->settable_ctx_params(
            ctx->op.ciph.algctx, method_provctx(ctx->op.ciph.cipher->prov));
    if (is_kem_op(ctx->operation) && ctx->op.encap.kem != nullptr
        && ctx->op.encap.kem->settable_ctx_params != nullptr)
        return ctx->op.encap.kem->settable_ctx_params(ctx->op.encap.algctx,
                                                      method_provctx(ctx->op.encap.kem->prov));
    if (is_gen_op(ctx->operation) && ctx->keymgmt != nullptr
        && ctx->keymgmt->gen_settable_params != nullptr)
        return ctx->keymgmt->gen_settable_params(ctx->op.keymgmt.genctx,
                                                 method_provctx(ctx->keymgmt->prov));
    return nullptr;
}

// A null list fails for the first parameter, while an empty array passes with either kind of list.
// The array must end with a null key.
static int all_keys_listed(const TSRN_PARAM *params, const TSRN_PARAM *list)
{
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
        if (list == nullptr || TSRN_PARAM_locate_const(list, p->key) == nullptr)
            return 0;
    return 1;
}

int evp_pkey_ctx_set_params_strict(EVP_PKEY_CTX *ctx, TSRN_PARAM *params)
{
    if (ctx == nullptr || params == nullptr)
        return 0;
    // Checking before setting means one unlisted key refuses the whole array with -2: given a
    // listed key and an unlisted one, neither is applied. Without a key manager the check is
    // skipped.
    if (ctx->keymgmt != nullptr && !all_keys_listed(params, EVP_PKEY_CTX_settable_params(ctx)))
        return -2;
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int evp_pkey_ctx_get_params_strict(EVP_PKEY_CTX *ctx, TSRN_PARAM *params)
{
    if (ctx == nullptr || params == nullptr)
        return 0;
    if (ctx->keymgmt != nullptr && !all_keys_listed(params, EVP_PKEY_CTX_gettable_params(ctx)))
        return -2;
    return EVP_PKEY_CTX_get_params(ctx, params);
}

// The setters fall back to a control when the operation has no provider
// state to take the parameter.
static bool has_provider_op(const EVP_PKEY_CTX *ctx, int op)
{
    // Key generation is judged by its generation context alone. The setters that use this refuse a
    // context running another operation before they look at the fallback flag.
    if (op == EVP_PKEY_OP_KEYGEN)
        return ctx->op.keymgmt.genctx != nullptr;
    return evp_pkey_ctx_state(ctx) == EVP_PKEY_STATE_PROVIDER;
}

// Common path of the byte-string setters. It returns -2 if the operation is not one of op, and
// otherwise sends the data as a control or as a parameter, depending on fallback.
int evp_pkey_ctx_set1_octet_string(EVP_PKEY_CTX *ctx, int fallback, const char *param, int op,
                                   int ctrl, const unsigned char *data, int datalen)
{
    if (ctx == nullptr || (ctx->operation & op) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The control path receives datalen unchanged, so the negative-length check below applies to
    // the parameter path alone.
    if (fallback)
        return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, datalen, const_cast<unsigned char *>(data));
    if (datalen < 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_LENGTH);
        return 0;
    }
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_string(param, const_cast<unsigned char *>(data),
                                          static_cast<size_t>(datalen)),
        TSRN_PARAM_construct_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int evp_pkey_ctx_set_md(EVP_PKEY_CTX *ctx, const EVP_MD *md, int fallback, const char *param,
                        int op, int ctrl)
{
    if (ctx == nullptr || (ctx->operation & op) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if (fallback)
        return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, 0, const_cast<EVP_MD *>(md));
    // A parameter carries the digest by name, whereas the control above carries the pointer; a
    // null digest is sent as an empty name.
    const char *name = md == nullptr ? "" : EVP_MD_get0_name(md);
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_utf8_string(param, const_cast<char *>(name), 0),
                            TSRN_PARAM_construct_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int EVP_PKEY_CTX_set_hkdf_key(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen)
{
    // The caller works out the fallback before the callee has looked at ctx, hence the null test
    // here; a null context still ends with -2. The fallback too ends with -2, because
    // evp_pkey_ctx_ctrl_int requires the provider state whose absence led there.
    return evp_pkey_ctx_set1_octet_string(
        ctx, ctx != nullptr && !has_provider_op(ctx, EVP_PKEY_OP_DERIVE), "key",
        EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_HKDF_KEY, key, keylen);
}

int EVP_PKEY_CTX_set_hkdf_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt, int saltlen)
{
    return evp_pkey_ctx_set1_octet_string(
        ctx, ctx != nullptr && !has_provider_op(ctx, EVP_PKEY_OP_DERIVE), "salt",
        EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_HKDF_SALT, salt, saltlen);
}

int EVP_PKEY_CTX_set_hkdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md)
{
    return evp_pkey_ctx_set_md(ctx, md, ctx != nullptr && !has_provider_op(ctx, EVP_PKEY_OP_DERIVE),
                               TSRN_KDF_PARAM_DIGEST, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_HKDF_MD);
}

// The mode is an integer, so it cannot use the shared byte-string path and repeats the operation
// check itself.
int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX *ctx, int mode)
{
    if (ctx == nullptr || (ctx->operation & EVP_PKEY_OP_DERIVE) == 0) {
        ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "EVP_PKEY_CTX_set_hkdf_mode");
        return -2;
    }
    if (!has_provider_op(ctx, EVP_PKEY_OP_DERIVE))
        return EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_HKDF_MODE, mode,
                                 nullptr);
    if (mode < 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
        return 0;
    }
    // The parameter is built on the address of the mode argument, which stays alive until the call
    // below returns.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_int(TSRN_KDF_PARAM_MODE, &mode), TSRN_PARAM_construct_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int EVP_PKEY_CTX_set_keygen_priv(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen)
{
    return evp_pkey_ctx_set1_octet_string(
        ctx, ctx != nullptr && !has_provider_op(ctx, EVP_PKEY_OP_KEYGEN), TSRN_PKEY_PARAM_PRIV,
        EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_SET_MAC_KEY, key, keylen);
}

// The operation argument is the whole signature family, so signing and verifying contexts are both
// accepted.
int EVP_PKEY_CTX_set_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD *md)
{
    return evp_pkey_ctx_set_md(ctx, md,
                               ctx != nullptr && !has_provider_op(ctx, EVP_PKEY_OP_TYPE_SIG),
                               TSRN_SIGNATURE_PARAM_DIGEST, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD);
}

// Asks the provider for the digest name and looks it up in the context's library context. Returns
// 1 on success; on failure of the query or the lookup it returns 0 and *md is left untouched.
int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD **md)
{
    if (ctx == nullptr || !is_sig_op(ctx->operation)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if (ctx->op.sig.algctx == nullptr)
        return EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_GET_MD, 0,
                                 static_cast<void *>(md));
    // The provider writes the name into this buffer, whose size goes along in the parameter, so a
    // name has to fit in 80 bytes.
    char name[80] = "";
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_utf8_string(TSRN_SIGNATURE_PARAM_DIGEST, name, sizeof(name)),
        TSRN_PARAM_construct_end()};
    if (!EVP_PKEY_CTX_get_params(ctx, params))
        return 0;
    const EVP_MD *tmp = evp_get_digest_by_name_ex(ctx->libctx, name);
    if (tmp == nullptr)
        return 0;
    *md = tmp;
    return 1;
}

// Applies to generation operations and has no control fallback. A wrong operation gives -2, a null
// name -1, and otherwise the result is that of the parameter call.
int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX *ctx, const char *name)
{
    if (ctx == nullptr || !is_gen_op(ctx->operation)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if (name == nullptr)
        return -1;
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_GROUP, const_cast<char *>(name), 0),
        TSRN_PARAM_construct_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

// Stores the pointer alone; EVP_PKEY_CTX_dup carries it over to a copy. Unlike the key getters
// above, this and the accessors below need a non-null ctx.
void EVP_PKEY_CTX_set_cb(EVP_PKEY_CTX *ctx, EVP_PKEY_gen_cb *cb)
{
    ctx->pkey_gencb = cb;
}

EVP_PKEY_gen_cb *EVP_PKEY_CTX_get_cb(EVP_PKEY_CTX *ctx)
{
    return ctx->pkey_gencb;
}

// Index -1 asks for the number of entries. With a count of 2, index -1 gives 2, indexes 0 and 1
// give the entries and index 2 gives 0, so a 0 may be a stored value or an index out of range.
int EVP_PKEY_CTX_get_keygen_info(EVP_PKEY_CTX *ctx, int idx)
{
    if (idx == -1)
        return ctx->keygen_info_count;
    if (idx < 0 || idx >= ctx->keygen_info_count || ctx->keygen_info == nullptr)
        return 0;
    return ctx->keygen_info[idx];
}

// The context does not own this pointer: EVP_PKEY_CTX_free leaves it alone, so its release is up
// to the application.
void EVP_PKEY_CTX_set_app_data(EVP_PKEY_CTX *ctx, void *data)
{
    ctx->app_data = data;
}

void *EVP_PKEY_CTX_get_app_data(EVP_PKEY_CTX *ctx)
{
    return ctx->app_data;
}

}  // extern "C"
