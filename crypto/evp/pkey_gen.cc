// Key and parameter generation, import from parameters, export, the key
// checks, MAC keys from raw bytes and the quick generation call.
#include <stdarg.h>
#include <string.h>

#include "crypto/evp_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

// Frees the state of any earlier operation, then creates the provider's generation context.
// Returns 1 on success, 0 if the provider gives no context, and -2 for a null ctx or a key type
// without a generator. When a non-null ctx fails, its operation goes back to undefined, which
// makes EVP_PKEY_generate refuse it.
int gen_init(EVP_PKEY_CTX *ctx, int operation)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;
    if (ctx->keymgmt == nullptr || ctx->keymgmt->gen_init == nullptr) {
        evp_pkey_ctx_free_old_ops(ctx);
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // What will be generated is fixed here; EVP_PKEY_generate itself treats keys and parameters
    // alike.
    int selection = operation == EVP_PKEY_OP_PARAMGEN ? TSRN_KEYMGMT_SELECT_ALL_PARAMETERS
                                                      : TSRN_KEYMGMT_SELECT_KEYPAIR;
    ctx->op.keymgmt.genctx = evp_keymgmt_gen_init(ctx->keymgmt, selection, nullptr);
    if (ctx->op.keymgmt.genctx == nullptr) {
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    return 1;
}

// Relays the provider's progress to the application's callback; 0 asks the
// provider to stop.
int progress_to_gen_cb(const TSRN_PARAM params[], void *arg)
{
    auto *ctx = static_cast<EVP_PKEY_CTX *>(arg);
    // Without a callback there is nobody to ask, so generation goes on.
    if (ctx->pkey_gencb == nullptr)
        return 1;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_POTENTIAL);
    const TSRN_PARAM *q = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_ITERATION);
    int p_value = 0, n_value = 0;
    // A report that lacks either value, or holds one that cannot be read as an int, stops the
    // generation.
    if (p == nullptr || q == nullptr || !TSRN_PARAM_get_int(p, &p_value)
        || !TSRN_PARAM_get_int(q, &n_value))
        return 0;
    // keygen_info points to a two-int array on the stack of EVP_PKEY_generate, so this function
    // may run only during that call. The values are stored first so that the application's
    // callback can read them from ctx.
    ctx->keygen_info[0] = p_value;
    ctx->keygen_info[1] = n_value;
    return ctx->pkey_gencb(ctx);
}

// Packs the caller's callback and its argument into the one pointer that a legacy export passes
// along.
struct LegacyExportTarget {
    EVP_PKEY_export_cb *cb;
    void *arg;
};

// The legacy export trampoline: whatever the legacy method exports reaches
// the caller's callback, whatever the selection.
int legacy_export_trampoline(void *keydata, int selection, const TSRN_PARAM params[])
{
    (void)selection;
    // The pointer is not key data here but the target that EVP_PKEY_export built on its stack.
    auto *t = static_cast<LegacyExportTarget *>(keydata);
    return t->cb(params, t->arg);
}

// Returns -1 only where there is no provider method to ask or the validator itself answers so; a
// key that cannot be exported gives 0.
int try_provided_check(EVP_PKEY_CTX *ctx, int selection, int checktype)
{
    if (ctx->keymgmt == nullptr)
        return -1;
    EVP_KEYMGMT *keymgmt = ctx->keymgmt;
    // The keymgmt goes in as the context's own and may come back as another. Validation must use
    // the returned one, because keydata belongs to it.
    void *keydata = evp_pkey_export_to_keymgmt(ctx->pkey, ctx->libctx, &keymgmt, ctx->propquery);
    if (keydata == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    int ret = evp_keymgmt_validate(keymgmt, keydata, selection, checktype);
    if (keymgmt != ctx->keymgmt)
        EVP_KEYMGMT_free(keymgmt);
    return ret;
}

int check_combined(EVP_PKEY_CTX *ctx, int selection, int checktype)
{
    if (ctx->pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        return 0;
    }
    // Anything but -1 is final, so a check that fails with 0 is reported as a failure and not as
    // an unsupported key type.
    int ok = try_provided_check(ctx, selection, checktype);
    if (ok != -1)
        return ok;
    ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    return -2;
}

}  // namespace

extern "C" {

// Must succeed before EVP_PKEY_keygen, which compares the operation stored here.
int EVP_PKEY_keygen_init(EVP_PKEY_CTX *ctx)
{
    return gen_init(ctx, EVP_PKEY_OP_KEYGEN);
}

int EVP_PKEY_paramgen_init(EVP_PKEY_CTX *ctx)
{
    return gen_init(ctx, EVP_PKEY_OP_PARAMGEN);
}

// Returns 1 on success and 0 when the template or the generation fails. A null ppkey, a missing
// init or a failed allocation gives -1; a null ctx or missing generation support gives -2. A null
// *ppkey is filled with a new key, which is freed and reset to null on failure, while a caller's
// own key is never freed.
int EVP_PKEY_generate(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey)
{
    if (ppkey == nullptr)
        return -1;
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // The mask accepts key and parameter generation alike; the two wrappers below each insist on
    // exactly one of them.
    if ((ctx->operation & EVP_PKEY_OP_TYPE_GEN) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    bool allocated = false;
    if (*ppkey == nullptr) {
        *ppkey = EVP_PKEY_new();
        if (*ppkey == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            return -1;
        }
        allocated = true;
    }
    if (ctx->op.keymgmt.genctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        if (allocated) {
            EVP_PKEY_free(*ppkey);
            *ppkey = nullptr;
        }
        return -2;
    }
    // The array lives in this stack frame, so ctx must drop its pointer on every way out from
    // here. Both the early return and the common path do so.
    int gentmp[2] = {0, 0};
    ctx->keygen_info = gentmp;
    ctx->keygen_info_count = 2;
    int ret = 1;
    // A key already in the context acts as the template for the new one, for instance to supply
    // its parameters.
    if (ctx->pkey != nullptr) {
        EVP_KEYMGMT *tmp_keymgmt = ctx->keymgmt;
        void *keydata = evp_pkey_export_to_keymgmt(ctx->pkey, ctx->libctx, &tmp_keymgmt,
                                                   ctx->propquery);
        // The test is on the method and not on keydata: null keydata that comes with a method is
        // still handed to the template call.
        if (tmp_keymgmt == nullptr) {
            ctx->keygen_info = nullptr;
            ctx->keygen_info_count = 0;
            ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            if (allocated) {
                EVP_PKEY_free(*ppkey);
                *ppkey = nullptr;
            }
            return -2;
        }
        ret = evp_keymgmt_gen_set_template(ctx->keymgmt, ctx->op.keymgmt.genctx, keydata);
        if (tmp_keymgmt != ctx->keymgmt)
            EVP_KEYMGMT_free(tmp_keymgmt);
    }
    // A rejected template skips generation. The comparison with null turns the returned pointer
    // into 1 or 0.
    if (ret > 0)
        ret = evp_keymgmt_util_gen_pkey(*ppkey, ctx->keymgmt, ctx->op.keymgmt.genctx,
                                        progress_to_gen_cb, ctx)
              != nullptr;
    ctx->keygen_info = nullptr;
    ctx->keygen_info_count = 0;
    if (ret > 0) {
        // The caller's key may have held legacy data before. It is dropped only after success,
        // once the provider key is in place.
        evp_pkey_free_legacy_data(*ppkey);
        (*ppkey)->type = ctx->legacy_keytype;
        return 1;
    }
    (*ppkey)->type = ctx->legacy_keytype;
    if (allocated) {
        EVP_PKEY_free(*ppkey);
        *ppkey = nullptr;
    }
    return 0;
}

int EVP_PKEY_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey)
{
    if (ctx == nullptr || ctx->operation != EVP_PKEY_OP_KEYGEN) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    return EVP_PKEY_generate(ctx, ppkey);
}

int EVP_PKEY_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey)
{
    if (ctx == nullptr || ctx->operation != EVP_PKEY_OP_PARAMGEN) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    return EVP_PKEY_generate(ctx, ppkey);
}

// Needs a key type name and a provider method. Unlike gen_init it creates no provider context,
// since the import is a single step.
int fromdata_init(EVP_PKEY_CTX *ctx, int operation)
{
    if (ctx == nullptr || ctx->keytype == nullptr)
        goto not_supported;
    // This runs before the keymgmt test, so a call that fails there has still ended the earlier
    // operation, and the context is marked undefined.
    evp_pkey_ctx_free_old_ops(ctx);
    if (ctx->keymgmt == nullptr)
        goto not_supported;
    ctx->operation = operation;
    return 1;
not_supported:
    if (ctx != nullptr)
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
    ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    return -2;
}

int EVP_PKEY_fromdata_init(EVP_PKEY_CTX *ctx)
{
    return fromdata_init(ctx, EVP_PKEY_OP_FROMDATA);
}

// Returns 1 on success, 0 if the import fails, -1 for a null ppkey or a failed allocation, and -2
// without a prior EVP_PKEY_fromdata_init. The operation is not reset, so one init allows several
// imports.
int EVP_PKEY_fromdata(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey, int selection, TSRN_PARAM params[])
{
    if (ctx == nullptr || (ctx->operation & EVP_PKEY_OP_FROMDATA) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (ppkey == nullptr)
        return -1;
    EVP_PKEY *allocated = nullptr;
    if (*ppkey == nullptr) {
        allocated = *ppkey = EVP_PKEY_new();
        if (allocated == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            return -1;
        }
    }
    // Only a key allocated in this call is freed on failure; a key passed in stays with the
    // caller.
    if (evp_keymgmt_util_import_into(*ppkey, ctx->keymgmt, selection, params) == nullptr) {
        if (allocated != nullptr) {
            EVP_PKEY_free(allocated);
            *ppkey = nullptr;
        }
        return 0;
    }
    return 1;
}

int EVP_PKEY_export(const EVP_PKEY *pkey, int selection, EVP_PKEY_export_cb *export_cb,
                    void *export_cbarg)
{
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (evp_pkey_is_legacy(pkey)) {
        if (pkey->ameth == nullptr || pkey->ameth->export_to == nullptr)
            return 0;
        // The target is a local, so it is valid only for callbacks made before export_to returns.
        LegacyExportTarget t{export_cb, export_cbarg};
        return pkey->ameth->export_to(pkey, &t, legacy_export_trampoline, nullptr, nullptr);
    }
    return evp_keymgmt_util_export_key(pkey, selection, export_cb, export_cbarg);
}

// The caller owns the returned key. Every failure, including a non-null reserved, gives null.
EVP_PKEY *EVP_PKEY_generate_mac_key(int type, void *reserved, const unsigned char *key,
                                    int keylen)
{
    if (reserved != nullptr)
        return nullptr;
    EVP_PKEY *mac_key = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_by_nid(type, nullptr);
    if (ctx == nullptr)
        return nullptr;
    // The result of the keygen call needs no test: on failure it frees the key it allocated and
    // leaves mac_key null. The raw key must be set after the init, which discards earlier
    // operation state.
    if (EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_keygen_priv(ctx, key, keylen) >= 1)
        EVP_PKEY_keygen(ctx, &mac_key);
    EVP_PKEY_CTX_free(ctx);
    return mac_key;
}

// The caller picks the depth through checktype; the full and quick calls below differ in nothing
// else.
int evp_pkey_param_check_combined(EVP_PKEY_CTX *ctx, int checktype)
{
    return check_combined(ctx, TSRN_KEYMGMT_SELECT_ALL_PARAMETERS, checktype);
}

int evp_pkey_public_check_combined(EVP_PKEY_CTX *ctx, int checktype)
{
    return check_combined(ctx, TSRN_KEYMGMT_SELECT_PUBLIC_KEY, checktype);
}

int EVP_PKEY_param_check(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_param_check_combined(ctx, TSRN_KEYMGMT_VALIDATE_FULL_CHECK);
}

int EVP_PKEY_param_check_quick(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_param_check_combined(ctx, TSRN_KEYMGMT_VALIDATE_QUICK_CHECK);
}

int EVP_PKEY_public_check(EVP_PKEY_CTX *ctx)
{
    return evp_pkey_public_check_combined(ctx, TSRN_KEYMGMT_VALIDATE_FULL_CHECK);
}

// Valid only on a context set up for derivation; any other state gives -2.
int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX *ctx, int pad)
{
    if (ctx == nullptr || (ctx->operation & EVP_PKEY_OP_DERIVE) == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The parameter refers to this variable by address, so it must live until the set call has
    // returned.
    unsigned int upad = static_cast<unsigned int>(pad);
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_uint(TSRN_EXCHANGE_PARAM_PAD, &upad), TSRN_PARAM_construct_end()};
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

// One call that generates a key of type: "RSA" and "RSA-PSS" (any case)
// take a size_t bit count, "EC" takes a group name, every other type nothing
// further.
EVP_PKEY *EVP_PKEY_Q_keygen(TSRN_LIB_CTX *libctx, const char *propq, const char *type, ...)
{
    if (type == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    va_list ap;
    va_start(ap, type);
    // Both slots start as end markers, so a type without an extra argument leaves a valid empty
    // list.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    size_t bits = 0;
    char *name = nullptr;
    bool bad = false;
    if (TESSARN_ascii_casecmp(type, "RSA") == 0 || TESSARN_ascii_casecmp(type, "RSA-PSS") == 0) {
        // The argument is read as a size_t, so a caller must write (size_t)2048; a bare 2048 is an
        // int, and reading it this way is undefined. bits is declared outside the branch because
        // params[0] keeps its address until the parameters are set.
        bits = va_arg(ap, size_t);
        params[0] = TSRN_PARAM_construct_size_t(TSRN_PKEY_PARAM_BITS, &bits);
    } else if (TESSARN_ascii_casecmp(type, "EC") == 0) {
        name = va_arg(ap, char *);
        // The null name is only noted here, so that va_end runs before the function returns.
        if (name == nullptr)
            bad = true;
        else
            params[0] = TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_GROUP, name, 0);
    }
    va_end(ap);
    if (bad) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_PKEY *ret = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, propq);
    // The init comes before the parameters because they apply to the operation it sets up. A null
    // key in params[0] marks the empty list, for which the setter is skipped. If any step fails,
    // ret stays null and the context is still freed.
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0
        && (params[0].key == nullptr || EVP_PKEY_CTX_set_params(ctx, params) > 0))
        EVP_PKEY_generate(ctx, &ret);
    EVP_PKEY_CTX_free(ctx);
    return ret;
}

}  // extern "C"
