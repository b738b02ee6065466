// Microsoft key blob and PVK encoders for RSA and DSA keys. A blob holds the
// public or the private key; a PVK file holds the private key, encrypted
// with a passphrase at the context's "encrypt-level" (2, the strong key, by
// default; 0 writes it in the clear).
#include "../keymgmt/keymgmt_common.h"
#include "encoder_rows_text.h"
#include "encoder_text_common.h"
#include "internal/passphrase.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/proverr.h"
#include "tessarn/rsa.h"

namespace {

// State of one encoder context, shared by the blob and PVK tables. The blob path uses only the
// provider context; the level and the passphrase data serve the PVK path.
struct Key2MsCtx {
    void *provctx;
    // Handed to the PVK writer as it stands; neither the setter nor the encoder here checks its
    // range.
    int pvk_encr_level;
    // Lives as long as the context: a callback stored by one encode call is still there for the
    // next, until freectx clears it.
    tsrn_passphrase_data pwdata;
};

void *key2ms_newctx(void *provctx)
{
    // The zeroed allocation is what gives pwdata its empty starting state; no other set-up is done
    // for it.
    auto *ctx = static_cast<Key2MsCtx *>(TSRN_zalloc(sizeof(Key2MsCtx)));
    if (ctx != nullptr) {
        ctx->provctx = provctx;
        // This has to be set by hand, since the 0 left by the allocation is itself a valid level,
        // the one that writes the key unencrypted.
        ctx->pvk_encr_level = TSRN_PVK_ENCLEVEL_DEFAULT;
    }
    return ctx;
}

// Passed as a template argument to import_object, because the context here is a struct and not the
// provider context that key management needs.
void *provctx_of(void *ctx)
{
    return static_cast<Key2MsCtx *>(ctx)->provctx;
}

void key2ms_freectx(void *vctx)
{
    auto *ctx = static_cast<Key2MsCtx *>(vctx);
    if (ctx == nullptr)
        return;
    // The passphrase data sits inside the context, so it must be cleared before the memory is
    // given back.
    tsrn_pw_clear_passphrase_data(&ctx->pwdata);
    TSRN_free(ctx);
}

int key2ms_does_selection(void *, int selection)
{
    // One key bit is enough, while an empty or parameters-only selection is refused. The PVK table
    // uses the same test, so a public-only selection passes here and is turned down later by
    // key2pvk_encode.
    return (selection & TSRN_KEYMGMT_SELECT_KEYPAIR) != 0;
}

const TSRN_PARAM *key2pvk_settable_ctx_params(void *)
{
    // Static, because the caller keeps using the returned pointer after the call; the entry with a
    // null name ends the list.
    static const TSRN_PARAM kSettable[] = {
        {"encrypt-level", TSRN_PARAM_INTEGER, nullptr, 0, TSRN_PARAM_NOT_SET},
        {nullptr, 0, nullptr, 0, 0},
    };
    return kSettable;
}

int key2pvk_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Key2MsCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    // No parameters means nothing to change, which counts as success.
    if (params == nullptr)
        return 1;
    // The one key known here is read back from slot 0 of the decoded set.
    static const tsrn_km::Key kKeys[] = {{"encrypt-level", 0}};
    tsrn_km::Decoded d{};
    if (!tsrn_km::decode(params, kKeys, &d))
        return 0;
    // If the parameter is absent, the level keeps its earlier value and the call succeeds. If it
    // is present but cannot be read as an int, the call fails.
    return d.p[0] == nullptr || TSRN_PARAM_get_int(d.p[0], &ctx->pvk_encr_level);
}

// The typed blob and PVK writers of one key type.
struct MsWriters {
    // With ispub 1 the public blob is written, with 0 the private one.
    int (*blob)(BIO *out, const void *key, int ispub);
    // The callback and its argument u supply the passphrase; enclevel is the context's level.
    int (*pvk)(BIO *out, const void *key, int enclevel, pem_password_cb *cb, void *u,
               TSRN_LIB_CTX *libctx, const char *propq);
};

// Lambdas without captures convert to plain function pointers, so the table needs no objects
// behind it. Each casts the untyped key back to RSA with no check, so this table may only be
// paired with the RSA key management.
const MsWriters kRsaWriters = {
    [](BIO *out, const void *key, int ispub) {
        return i2b_RSA_bio(out, static_cast<const RSA *>(key), ispub);
    },
    [](BIO *out, const void *key, int enclevel, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
       const char *propq) {
        return i2b_RSA_PVK_bio_ex(out, static_cast<const RSA *>(key), enclevel, cb, u, libctx,
                                  propq);
    },
};

// The same arrangement for DSA, with the same demand that the key really is a DSA key.
const MsWriters kDsaWriters = {
    [](BIO *out, const void *key, int ispub) {
        return i2b_DSA_bio(out, static_cast<const DSA *>(key), ispub);
    },
    [](BIO *out, const void *key, int enclevel, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
       const char *propq) {
        return i2b_DSA_PVK_bio_ex(out, static_cast<const DSA *>(key), enclevel, cb, u, libctx,
                                  propq);
    },
};

// The writers build the whole blob or file before writing it, so a failure
// leaves the output untouched.
int key2msblob_encode(Key2MsCtx *ctx, TSRN_CORE_BIO *cout, const void *key, int selection,
                      const MsWriters &w)
{
    // The private bit wins: a key-pair selection has both bits set, gives ispub 0 and so yields a
    // private blob. Only a selection without the private bit can give a public one.
    int ispub;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        ispub = 0;
    else if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0)
        ispub = 1;
    else {
        // Encoding can be called without asking does_selection first, so a selection with neither
        // key bit is refused here as well.
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                       "a key blob holds a public or a private key");
        return 0;
    }
    BIO *out = tsrn_bio_new_from_core_bio(ctx->provctx, cout);
    if (out == nullptr)
        return 0;
    // The wrapper BIO is freed before the result is looked at, so success and failure release it
    // alike.
    const int ret = w.blob(out, key, ispub);
    BIO_free(out);
    // The writer's positive result becomes 1, and zero or a negative error value becomes 0.
    return ret > 0;
}

int key2pvk_encode(Key2MsCtx *ctx, TSRN_CORE_BIO *cout, const void *key, int selection,
                   TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg, const MsWriters &w)
{
    // There is no fallback to the public key as in the blob encoder: without the private bit
    // nothing is written.
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) == 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                       "a PVK file holds a private key");
        return 0;
    }
    // The callback must be stored before the writer runs, since the writer reaches it only through
    // pwdata. Without a callback pwdata stays as it is, empty in a fresh context.
    if (pw_cb != nullptr && !tsrn_pw_set_tsrn_passphrase_cb(&ctx->pwdata, pw_cb, pw_cbarg))
        return 0;
    BIO *out = tsrn_bio_new_from_core_bio(ctx->provctx, cout);
    if (out == nullptr)
        return 0;
    // tsrn_pw_pvk_password has the callback form the writer expects and gets pwdata as its
    // argument, which links the writer to the caller's callback. No property query is given.
    const int ret = w.pvk(out, key, ctx->pvk_encr_level, tsrn_pw_pvk_password, &ctx->pwdata,
                          tsrn_km::libctx_of(ctx->provctx), nullptr);
    BIO_free(out);
    return ret > 0;
}

}  // namespace

// The one argument is pasted into the function names, the table names, the key management table
// and the writers' name. The import entries stand in extra parentheses because the comma between
// their template arguments would otherwise split them into two macro arguments. Only the PVK table
// offers settable parameters, as the level means nothing to a blob.
#define TSRN_MS_ENCODER(word)                                                                      \
    namespace {                                                                                    \
    int word##2msblob_encode(void *ctx, TSRN_CORE_BIO *cout, const void *key,                      \
                             const TSRN_PARAM key_abstract[], int selection,                       \
                             TSRN_PASSPHRASE_CALLBACK *, void *)                                   \
    {                                                                                              \
        if (key_abstract != nullptr) {                                                             \
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);                                \
            return 0;                                                                              \
        }                                                                                          \
        return key2msblob_encode(static_cast<Key2MsCtx *>(ctx), cout, key, selection,              \
                                 k##word##_writers);                                               \
    }                                                                                              \
    int word##2pvk_encode(void *ctx, TSRN_CORE_BIO *cout, const void *key,                         \
                          const TSRN_PARAM key_abstract[], int selection,                          \
                          TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)                         \
    {                                                                                              \
        if (key_abstract != nullptr) {                                                             \
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);                                \
            return 0;                                                                              \
        }                                                                                          \
        return key2pvk_encode(static_cast<Key2MsCtx *>(ctx), cout, key, selection, pw_cb,          \
                              pw_cbarg, k##word##_writers);                                        \
    }                                                                                              \
    }                                                                                              \
    extern const TSRN_DISPATCH_ENTRY tsrn_##word##_to_msblob_encoder_functions[] = {               \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_NEWCTX, key2ms_newctx),                                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREECTX, key2ms_freectx),                                     \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_DOES_SELECTION, key2ms_does_selection),                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_IMPORT_OBJECT,                                                \
                   (tsrn_enc::import_object<tsrn_##word##_keymgmt_functions, provctx_of>)),        \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREE_OBJECT,                                                  \
                   tsrn_enc::free_object<tsrn_##word##_keymgmt_functions>),                        \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_ENCODE, word##2msblob_encode),                                \
        {0, nullptr},                                                                              \
    };                                                                                             \
    extern const TSRN_DISPATCH_ENTRY tsrn_##word##_to_pvk_encoder_functions[] = {                  \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_NEWCTX, key2ms_newctx),                                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREECTX, key2ms_freectx),                                     \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_SETTABLE_CTX_PARAMS, key2pvk_settable_ctx_params),            \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_SET_CTX_PARAMS, key2pvk_set_ctx_params),                      \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_DOES_SELECTION, key2ms_does_selection),                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_IMPORT_OBJECT,                                                \
                   (tsrn_enc::import_object<tsrn_##word##_keymgmt_functions, provctx_of>)),        \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREE_OBJECT,                                                  \
                   tsrn_enc::free_object<tsrn_##word##_keymgmt_functions>),                        \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_ENCODE, word##2pvk_encode),                                   \
        {0, nullptr},                                                                              \
    };

namespace {
// Pasting "rsa" into the macro gives krsa_writers, while the table is called kRsaWriters; these
// aliases join the two spellings and must come before the macro is used.
const MsWriters &krsa_writers = kRsaWriters;
const MsWriters &kdsa_writers = kDsaWriters;
}  // namespace

// Each use defines two encode functions and two exported tables, such as
// tsrn_rsa_to_msblob_encoder_functions and tsrn_rsa_to_pvk_encoder_functions.
TSRN_MS_ENCODER(rsa)
TSRN_MS_ENCODER(dsa)
