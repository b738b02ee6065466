// DER-to-key decoders: one element of DER input becomes a key of the row's
// type, handed on by reference. Each row is described by the key type, the
// selection its structure can hold and the readers it tries (in
// der2key_readers.cc).
#include "der2key_local.h"

#include "internal/bio.h"

namespace {

using namespace tsrn_der2key;

// Decodes one DER element into a key and passes it to the caller's callback by reference. Each
// dispatch table binds the shared functions to one constant Der2KeyDesc through its NEWCTX entry,
// and the context carries that descriptor to every later call. The decode step picks readers by
// selection, then checks, adjusts and hands out the key; the export step takes such a reference
// and uses the selection that decoding left in the context. Keys are untyped pointers here, so
// freeing and exporting go through the type's key manager, whose functions are looked up by id.
TSRN_FUNC_PTR keymgmt_fn(const TSRN_DISPATCH_ENTRY *table, int id)
{
    // The walk stops at the entry with id 0, so each key manager table must end with one.
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return table->function;
    // Null tells the caller that the key manager has no such function: free_key then does nothing
    // and the export step fails.
    return nullptr;
}

// Releases a key through its own key manager, as the pointer's real type is known only there. A
// null key is ignored, which der2key_decode relies on when the callback has emptied the slot.
void free_key(const Der2KeyDesc *desc, void *key)
{
    using FreeFn = void (*)(void *);
    auto fn = reinterpret_cast<FreeFn>(keymgmt_fn(desc->keymgmt, TSRN_FUNC_KEYMGMT_FREE));
    if (fn != nullptr && key != nullptr)
        fn(key);
}

// ---- checks and adjustments ----

// An SM2-flagged key comes out of the EC and SM2 rows; a plain EC key only
// out of the EC rows.
int ec_sm2_check(void *key, Der2KeyCtx *ctx)
{
    // The flag sits on the key itself, so it tells what was parsed, not which row did it. For an
    // EC row both outcomes pass; the check can fail only for an SM2 row given a key without the
    // flag.
    const bool sm2 = (EC_KEY_get_flags(static_cast<EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE) != 0;
    const int type = ctx->desc->evp_type;
    return sm2 ? (type == EVP_PKEY_SM2 || type == EVP_PKEY_EC) : type != EVP_PKEY_SM2;
}

// A plain RSA key only out of RSA rows, a PSS-restricted one only out of
// RSA-PSS rows, and only with consistent factor sizes.
int rsa_check(void *key, Der2KeyCtx *ctx)
{
    auto *rsa = static_cast<RSA *>(key);
    // The mask keeps only the key's type bits, so other flags cannot disturb the comparisons
    // below.
    const int kind = RSA_query_flags(rsa, RSA_TYPE_MASK);
    const int type = ctx->desc->evp_type;
    bool ok;
    // Any kind other than these two is refused, whatever the row.
    if (kind == TSRN_RSA_TYPE_RSA)
        ok = type == EVP_PKEY_RSA;
    else if (kind == TSRN_RSA_TYPE_RSASSAPSS)
        ok = type == EVP_PKEY_RSA_PSS;
    else
        ok = false;
    // The factor sizes are looked at only once the type fits the row.
    return ok && tsrn_rsa_check_factor_sizes(rsa);
}

// Binds the key to the decoder's library context after parsing, since the type-specific readers
// are called without the context and cannot do it themselves. Shared by DH and DHX; the other
// adjust functions do the same for their types.
void dh_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_dh_bind_libctx(static_cast<DH *>(key), libctx_of(ctx));
}

void dsa_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_dsa_bind_libctx(static_cast<DSA *>(key), libctx_of(ctx));
}

void ec_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_ec_key_set0_libctx(static_cast<EC_KEY *>(key), libctx_of(ctx));
}

// Here the field is set directly instead of through a helper; all four curve-25519/448 types use
// this function.
void ecx_adjust(void *key, Der2KeyCtx *ctx)
{
    static_cast<ECX_KEY *>(key)->libctx = libctx_of(ctx);
}

void rsa_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_rsa_bind_libctx(static_cast<RSA *>(key), libctx_of(ctx));
}

// ---- dispatch entries ----

void der2key_freectx(void *vctx)
{
    // One call is enough: the provider context and descriptor are only pointed to, and the
    // property string lies inside the block.
    TSRN_free(vctx);
}

const TSRN_PARAM *der2key_settable_ctx_params(void *)
{
    // Static, because the caller gets a pointer to the array and reads it after the return. The
    // entry with the null key ends the list.
    static const TSRN_PARAM settables[] = {
        {TSRN_DECODER_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return settables;
}

// Takes the property query string and skips other parameters. A null context fails, while a null
// parameter list is a valid request to change nothing.
int der2key_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    // The whole list is searched before anything is stored, so a repeated parameter is refused
    // with the old property string still in place.
    const TSRN_PARAM *found = nullptr;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        if (strcmp(p->key, TSRN_DECODER_PARAM_PROPERTIES) != 0)
            continue;
        if (found != nullptr) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                           p->key);
            return 0;
        }
        found = p;
    }
    if (found != nullptr) {
        // The getter writes straight into the context's array and is given its size as the limit.
        char *buf = ctx->propq;
        if (!TSRN_PARAM_get_utf8_string(found, &buf, sizeof(ctx->propq)))
            return 0;
    }
    return 1;
}

// The first class that the selection asks for decides.
template <int Mask>
int der2key_does_selection(void *, int selection)
{
    // Selection 0 states no wish, so every decoder qualifies.
    if (selection == 0)
        return 1;
    // The order private, public, parameters is the one der2key_decode uses. For the DH
    // type-specific row, whose mask is kParams, kPriv | kParams gives 0 because the private class
    // is met first; kParams alone gives 1.
    constexpr int classes[] = {kPriv, kPub, kParams};
    for (int cls : classes)
        if ((selection & cls) != 0)
            return (Mask & cls) != 0;
    // The selection holds only bits outside the three classes, which no reader here can serve.
    return 0;
}

// Returns 0 when the selection has nothing in common with the descriptor and otherwise 1 when no
// key came out, without calling the callback, so that the input can be offered to other decoders.
// With a key, the callback's own result is returned.
int der2key_decode(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
                   void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    const Der2KeyDesc *desc = ctx->desc;
    // Saved before 0 is replaced by the mask: the tests below need to know whether the caller
    // asked for something definite, and so does the export step.
    ctx->selection = selection;
    if (selection == 0)
        selection = desc->selection_mask;
    if ((selection & desc->selection_mask) == 0) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }

    unsigned char *der = nullptr;
    long der_len = 0;
    if (!tsrn_read_der(ctx->provctx, cin, &der, &der_len))
        return 1;
    // Must be set before the readers run, as the PKCS#8 and SubjectPublicKeyInfo readers receive
    // the context.
    ctx->parsed_spki = tsrn_core_bio_get0_parsed_spki(cin);

    void *key = nullptr;
    // A separate cursor, because d2i-style readers move it forward. The start stays in der, for
    // the next attempt and for the release at the end.
    const unsigned char *p;
    bool stop = false;
    // The mark lets a later success discard the errors of failed attempts.
    ERR_set_mark();
    if ((selection & kPriv) != 0) {
        p = der;
        if (desc->d2i_pkcs8 != nullptr)
            key = desc->d2i_pkcs8(&p, der_len, ctx);
        else if (desc->d2i_private != nullptr)
            key = desc->d2i_private(&p, der_len);
        // With a definite selection, the first class asked for decides and its failure ends the
        // search. Example: a SubjectPublicKeyInfo row asked for kPriv | kPub passes the mask test
        // above, finds no private reader, and stops before its public reader, in line with
        // der2key_does_selection. With selection 0 the search goes on.
        stop = key == nullptr && ctx->selection != 0;
    }
    if (key == nullptr && !stop && (selection & kPub) != 0) {
        p = der;
        if (desc->d2i_spki != nullptr)
            key = desc->d2i_spki(&p, der_len, ctx);
        else if (desc->d2i_public != nullptr)
            key = desc->d2i_public(&p, der_len);
        stop = key == nullptr && ctx->selection != 0;
    }
    if (key == nullptr && !stop && (selection & kParams) != 0 && desc->d2i_params != nullptr) {
        p = der;
        key = desc->d2i_params(&p, der_len);
    }
    // On success the errors back to the mark are dropped; on failure only the mark goes and the
    // errors stay. This happens before the check, so errors raised there are kept.
    if (key != nullptr)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();

    // A key that parsed but does not belong to this row counts as nothing found, so it is freed
    // and the call still returns 1.
    if (key != nullptr && desc->check != nullptr && !desc->check(key, ctx)) {
        free_key(desc, key);
        key = nullptr;
    }
    if (key != nullptr && desc->adjust != nullptr)
        desc->adjust(key, ctx);
    // The element may be a private key.
    TSRN_clear_free(der, (size_t)der_len);

    if (key == nullptr)
        return 1;
    const char *data_type = desc->keytype_name;
    // The type is tested first because the cast is valid only for EC keys; the flag must not be
    // read from a key of another type.
    if (desc->evp_type == EVP_PKEY_EC
        && (EC_KEY_get_flags(static_cast<EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE) != 0)
        data_type = "SM2";
    int object_type = TSRN_STORE_OBJECT_PKEY;
    TSRN_PARAM params[4];
    params[0] = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &object_type);
    params[1] = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                                 const_cast<char *>(data_type), 0);
    // The reference is the address of the local key pointer, not the key. The receiver can take
    // ownership by clearing the slot, and must do so during the callback, as the slot ends with
    // this call.
    params[2] = TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_REFERENCE, &key, sizeof(key));
    params[3] = TSRN_PARAM_construct_end();
    const int ret = data_cb(params, data_cbarg);
    // A key manager of this provider may have taken the key out of the slot.
    free_key(desc, key);
    return ret;
}

// Exports a key that der2key_decode handed out by reference, without taking it out of the slot.
int der2key_export_object(void *vctx, const void *reference, size_t reference_sz,
                          TSRN_CALLBACK *export_cb, void *export_cbarg)
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    // The size is the only sign that this is a reference to a key pointer, so it is compared
    // before the memory is read.
    if (reference_sz != sizeof(void *))
        return 0;
    using ExportFn = int (*)(void *, int, TSRN_CALLBACK *, void *);
    auto fn = reinterpret_cast<ExportFn>(keymgmt_fn(ctx->desc->keymgmt, TSRN_FUNC_KEYMGMT_EXPORT));
    if (fn == nullptr)
        return 0;
    void *key = *static_cast<void *const *>(reference);
    // Selection 0 meant "anything" while decoding, so here it becomes everything the key holds.
    const int selection = ctx->selection == 0 ? TSRN_KEYMGMT_SELECT_ALL : ctx->selection;
    return fn(key, selection, export_cb, export_cbarg);
}

// The descriptor is a template argument because NEWCTX receives only the provider context; each
// instance is a separate function tied to one row.
template <const Der2KeyDesc *Desc>
void *der2key_newctx(void *provctx)
{
    // Zeroed memory gives an empty property string and selection 0 until they are set.
    auto *ctx = static_cast<Der2KeyCtx *>(TSRN_zalloc(sizeof(Der2KeyCtx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->provctx = static_cast<TsrnProvCtx *>(provctx);
    ctx->desc = Desc;
    return ctx;
}

// Builds one dispatch entry; DECODE becomes TSRN_FUNC_DECODER_DECODE. The cast drops the
// signature, so the compiler no longer checks that the function fits the id.
#define DER2KEY_FN(id, fn)                                                                         \
    {                                                                                              \
        TSRN_FUNC_DECODER_##id, reinterpret_cast<TSRN_FUNC_PTR>(fn)                                \
    }

// ---- descriptions ----

constexpr int kDh = EVP_PKEY_DH, kDhx = EVP_PKEY_DHX, kDsa = EVP_PKEY_DSA, kEc = EVP_PKEY_EC,
              kSm2 = EVP_PKEY_SM2, kRsa = EVP_PKEY_RSA, kRsaPss = EVP_PKEY_RSA_PSS;

// PrivateKeyInfo and SubjectPublicKeyInfo rows read only their structure;
// the type-specific and legacy rows the type's own structures.
#define PKI_DESC(id, name, type, reader, check, adjust, km)                                        \
    constexpr Der2KeyDesc id##_pki_desc = {name,    type,    kPriv,   nullptr, nullptr, nullptr,   \
                                           reader,  nullptr, check,   adjust,  km}
// The initialisers go by position: three readers called without the context, then the PKCS#8 and
// SubjectPublicKeyInfo readers, which get it. Neighbouring readers take the same arguments, so a
// swap may well compile.
#define SPKI_DESC(id, name, type, reader, check, adjust, km)                                       \
    constexpr Der2KeyDesc id##_spki_desc = {name,   type,   kPub,    nullptr, nullptr, nullptr,    \
                                            nullptr, reader, check,  adjust,  km}

PKI_DESC(dh, "DH", kDh, generic_pkcs8<dh_from_p8>, nullptr, dh_adjust, tsrn_dh_keymgmt_functions);
SPKI_DESC(dh, "DH", kDh, dh_spki, nullptr, dh_adjust, tsrn_dh_keymgmt_functions);
// With kParams as the mask, this descriptor never yields a private or public key.
constexpr Der2KeyDesc dh_ts_desc = {"DH",    kDh,     kParams,   nullptr,
                                    nullptr, dh_params, nullptr, nullptr,
                                    nullptr, dh_adjust, tsrn_dh_keymgmt_functions};

PKI_DESC(dhx, "DHX", kDhx, generic_pkcs8<dh_from_p8>, nullptr, dh_adjust,
         tsrn_dhx_keymgmt_functions);
SPKI_DESC(dhx, "DHX", kDhx, dhx_spki, nullptr, dh_adjust, tsrn_dhx_keymgmt_functions);
constexpr Der2KeyDesc dhx_ts_desc = {"DHX",   kDhx,       kParams, nullptr,
                                     nullptr, dhx_params, nullptr, nullptr,
                                     nullptr, dh_adjust,  tsrn_dhx_keymgmt_functions};

PKI_DESC(dsa, "DSA", kDsa, generic_pkcs8<dsa_from_p8>, nullptr, dsa_adjust,
         tsrn_dsa_keymgmt_functions);
SPKI_DESC(dsa, "DSA", kDsa, dsa_spki, nullptr, dsa_adjust, tsrn_dsa_keymgmt_functions);
constexpr Der2KeyDesc dsa_ts_desc = {"DSA",      kDsa,       kPriv | kPub | kParams, dsa_private,
                                     dsa_public, dsa_params, nullptr,                nullptr,
                                     nullptr,    dsa_adjust, tsrn_dsa_keymgmt_functions};

PKI_DESC(ec, "EC", kEc, generic_pkcs8<ec_from_p8>, ec_sm2_check, ec_adjust,
         tsrn_ec_keymgmt_functions);
SPKI_DESC(ec, "EC", kEc, ec_spki, ec_sm2_check, ec_adjust, tsrn_ec_keymgmt_functions);
// The mask leaves out kPub because there is no public reader; mask and readers have to agree.
constexpr Der2KeyDesc ec_ts_desc = {"EC",      kEc,          kPriv | kParams, ec_private,
                                    nullptr,   ec_params,    nullptr,         nullptr,
                                    ec_sm2_check, ec_adjust, tsrn_ec_keymgmt_functions};

PKI_DESC(sm2, "SM2", kSm2, generic_pkcs8<ec_from_p8>, ec_sm2_check, ec_adjust,
         tsrn_sm2_keymgmt_functions);
SPKI_DESC(sm2, "SM2", kSm2, sm2_spki, ec_sm2_check, ec_adjust, tsrn_sm2_keymgmt_functions);
// Same readers as the EC descriptor; the type kSm2 makes ec_sm2_check turn down plain EC keys.
constexpr Der2KeyDesc sm2_ts_desc = {"SM2",   kSm2,         kPriv | kParams, ec_private,
                                     nullptr, ec_params,    nullptr,         nullptr,
                                     ec_sm2_check, ec_adjust, tsrn_sm2_keymgmt_functions};

// The id is pasted into the key manager's name too, so it must match that symbol: ed25519 gives
// tsrn_ed25519_keymgmt_functions.
#define ECX_DESCS(id, name, type, spki)                                                            \
    PKI_DESC(id, name, type, generic_pkcs8<ecx_from_p8>, nullptr, ecx_adjust,                      \
             tsrn_##id##_keymgmt_functions);                                                       \
    SPKI_DESC(id, name, type, spki, nullptr, ecx_adjust, tsrn_##id##_keymgmt_functions)

ECX_DESCS(ed25519, "ED25519", EVP_PKEY_ED25519, ed25519_spki);
ECX_DESCS(ed448, "ED448", EVP_PKEY_ED448, ed448_spki);
ECX_DESCS(x25519, "X25519", EVP_PKEY_X25519, x25519_spki);
ECX_DESCS(x448, "X448", EVP_PKEY_X448, x448_spki);

PKI_DESC(rsa, "RSA", kRsa, generic_pkcs8<rsa_from_p8>, rsa_check, rsa_adjust,
         tsrn_rsa_keymgmt_functions);
SPKI_DESC(rsa, "RSA", kRsa, rsa_spki, rsa_check, rsa_adjust, tsrn_rsa_keymgmt_functions);
// With selection 0 the private reader runs first and the public one only if it fails.
constexpr Der2KeyDesc rsa_ts_desc = {"RSA",      kRsa,    kPriv | kPub, rsa_private,
                                     rsa_public, nullptr, nullptr,      nullptr,
                                     rsa_check,  rsa_adjust, tsrn_rsa_keymgmt_functions};
// Same reader as for RSA; only the type, the name and the key manager differ, and rsa_check sorts
// the keys by that type.
PKI_DESC(rsapss, "RSA-PSS", kRsaPss, generic_pkcs8<rsa_from_p8>, rsa_check, rsa_adjust,
         tsrn_rsapss_keymgmt_functions);
SPKI_DESC(rsapss, "RSA-PSS", kRsaPss, rsa_spki, rsa_check, rsa_adjust,
          tsrn_rsapss_keymgmt_functions);

// Post-quantum sets: key type numbers as in the object table.
#define PQ_DESCS(id, name, type, pkcs8, spki)                                                      \
    PKI_DESC(id, name, type, pkcs8, nullptr, nullptr, tsrn_##id##_keymgmt_functions);              \
    SPKI_DESC(id, name, type, spki, nullptr, nullptr, tsrn_##id##_keymgmt_functions)

// No check or adjust step for these sets. One reader pair serves all three sizes, and the
// descriptor reached through the context tells the readers which one the row stands for.
PQ_DESCS(ml_kem_512, "ML-KEM-512", NID_id_alg_ml_kem_512, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_kem_768, "ML-KEM-768", NID_id_alg_ml_kem_768, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_kem_1024, "ML-KEM-1024", NID_id_alg_ml_kem_1024, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_dsa_44, "ML-DSA-44", NID_id_ml_dsa_44, ml_dsa_pkcs8, ml_dsa_spki);
PQ_DESCS(ml_dsa_65, "ML-DSA-65", NID_id_ml_dsa_65, ml_dsa_pkcs8, ml_dsa_spki);
PQ_DESCS(ml_dsa_87, "ML-DSA-87", NID_id_ml_dsa_87, ml_dsa_pkcs8, ml_dsa_spki);
// The twelve SLH-DSA sets likewise share one reader pair and differ in name, type number and key
// manager.
PQ_DESCS(slh_dsa_sha2_128s, "SLH-DSA-SHA2-128s", NID_id_slh_dsa_sha2_128s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_128f, "SLH-DSA-SHA2-128f", NID_id_slh_dsa_sha2_128f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_192s, "SLH-DSA-SHA2-192s", NID_id_slh_dsa_sha2_192s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_192f, "SLH-DSA-SHA2-192f", NID_id_slh_dsa_sha2_192f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_256s, "SLH-DSA-SHA2-256s", NID_id_slh_dsa_sha2_256s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_256f, "SLH-DSA-SHA2-256f", NID_id_slh_dsa_sha2_256f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_128s, "SLH-DSA-SHAKE-128s", NID_id_slh_dsa_shake_128s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_128f, "SLH-DSA-SHAKE-128f", NID_id_slh_dsa_shake_128f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_192s, "SLH-DSA-SHAKE-192s", NID_id_slh_dsa_shake_192s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_192f, "SLH-DSA-SHAKE-192f", NID_id_slh_dsa_shake_192f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_256s, "SLH-DSA-SHAKE-256s", NID_id_slh_dsa_shake_256s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_256f, "SLH-DSA-SHAKE-256f", NID_id_slh_dsa_shake_256f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);

}  // namespace

// ---- dispatch tables ----

#define DER2KEY_TABLE(table, desc)                                                                 \
    extern const TSRN_DISPATCH_ENTRY table[] = {                                                   \
        DER2KEY_FN(NEWCTX, der2key_newctx<&desc>),                                                 \
        DER2KEY_FN(FREECTX, der2key_freectx),                                                      \
        DER2KEY_FN(DOES_SELECTION, der2key_does_selection<desc.selection_mask>),                   \
        DER2KEY_FN(DECODE, der2key_decode),                                                        \
        DER2KEY_FN(EXPORT_OBJECT, der2key_export_object),                                          \
        DER2KEY_FN(SETTABLE_CTX_PARAMS, der2key_settable_ctx_params),                              \
        DER2KEY_FN(SET_CTX_PARAMS, der2key_set_ctx_params),                                        \
        {0, nullptr},                                                                              \
    }

// Defines both tables of a type from its id, which must therefore agree with the descriptor names
// above and the declarations in decoder_rows_der2key.h.
#define DER2KEY_PKI_SPKI(id)                                                                       \
    DER2KEY_TABLE(tsrn_der2key_pki_##id##_functions, id##_pki_desc);                               \
    DER2KEY_TABLE(tsrn_der2key_spki_##id##_functions, id##_spki_desc)

DER2KEY_PKI_SPKI(dh);
// Type-specific tables are written out singly, as only DH, DHX, DSA, EC, SM2 and RSA have a
// descriptor for them.
DER2KEY_TABLE(tsrn_der2key_ts_dh_functions, dh_ts_desc);
DER2KEY_PKI_SPKI(dhx);
DER2KEY_TABLE(tsrn_der2key_ts_dhx_functions, dhx_ts_desc);
DER2KEY_PKI_SPKI(dsa);
DER2KEY_TABLE(tsrn_der2key_ts_dsa_functions, dsa_ts_desc);
DER2KEY_PKI_SPKI(ec);
DER2KEY_TABLE(tsrn_der2key_ts_ec_functions, ec_ts_desc);
DER2KEY_PKI_SPKI(ed25519);
DER2KEY_PKI_SPKI(ed448);
DER2KEY_PKI_SPKI(x25519);
DER2KEY_PKI_SPKI(x448);
DER2KEY_PKI_SPKI(sm2);
DER2KEY_TABLE(tsrn_der2key_ts_sm2_functions, sm2_ts_desc);
DER2KEY_PKI_SPKI(ml_kem_512);
DER2KEY_PKI_SPKI(ml_kem_768);
DER2KEY_PKI_SPKI(ml_kem_1024);
DER2KEY_PKI_SPKI(slh_dsa_sha2_128s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_128f);
DER2KEY_PKI_SPKI(slh_dsa_sha2_192s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_192f);
DER2KEY_PKI_SPKI(slh_dsa_sha2_256s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_256f);
DER2KEY_PKI_SPKI(slh_dsa_shake_128s);
DER2KEY_PKI_SPKI(slh_dsa_shake_128f);
DER2KEY_PKI_SPKI(slh_dsa_shake_192s);
DER2KEY_PKI_SPKI(slh_dsa_shake_192f);
DER2KEY_PKI_SPKI(slh_dsa_shake_256s);
DER2KEY_PKI_SPKI(slh_dsa_shake_256f);
DER2KEY_PKI_SPKI(rsa);
DER2KEY_TABLE(tsrn_der2key_ts_rsa_functions, rsa_ts_desc);
DER2KEY_PKI_SPKI(rsapss);
DER2KEY_PKI_SPKI(ml_dsa_44);
DER2KEY_PKI_SPKI(ml_dsa_65);
DER2KEY_PKI_SPKI(ml_dsa_87);
