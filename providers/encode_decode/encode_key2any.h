// The DER and PEM key encoders: their context, the per-key-type hooks and
// the glue that turns one encoder description into a dispatch table.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_ENCODE_KEY2ANY_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_ENCODE_KEY2ANY_H

#include "encoder_text_common.h"
#include "internal/passphrase.h"
#include "tessarn/encoder.h"
#include "tessarn/evp.h"
#include "tessarn/pem.h"

namespace tsrn_enc {

// One per encoder instance.
struct Key2AnyCtx {
    void *provctx;            // borrowed
    int save_parameters;      // 0: DSA keys leave their AlgorithmIdentifier parameters out
    int cipher_intent;        // a "cipher" name was set (even if its fetch failed)
    EVP_CIPHER *cipher;       // owned; encrypted PKCS#8 and traditional PEM encryption
    tsrn_passphrase_data pwdata;  // the last callback an encode call supplied
    char *output_formats;     // owned; ML-KEM and ML-DSA private-key layouts
};

// AlgorithmIdentifier parameters: kind -1 none, 5 NULL, 6 an ASN1_OBJECT,
// 16 an ASN1_STRING holding the complete DER of a SEQUENCE.
struct AlgParam {
    int kind;
    void *value;
};

// The hooks of one key type. params may be null (no parameters field);
// check may be null (any key object accepted).
struct KeyType {
    int nid;  // the AlgorithmIdentifier's object
    const TSRN_DISPATCH_ENTRY *kmgmt;
    int (*check)(const void *key);
    int (*params)(const void *key, int nid, int save_parameters, AlgParam *out);
    int (*priv)(const void *key, unsigned char **out, Key2AnyCtx *ctx);
    int (*pub)(const void *key, unsigned char **out, Key2AnyCtx *ctx);
};

// One part of a type-specific structure: its DER function and PEM label;
// der null when the structure does not offer the part.
struct TsPart {
    i2d_of_void_ctx *der;
    const char *pem_label;
};

struct TypeSpecific {
    TsPart priv, pub, params;
};

enum Structure { kEncryptedPrivateKeyInfo, kPrivateKeyInfo, kSubjectPublicKeyInfo, kTypeSpecific };
enum { kPartPrivate = 1, kPartPublic = 2, kPartParams = 4 };

struct EncoderDesc {
    const char *name;  // argument errors are recorded under it
    const KeyType *kt;
    Structure structure;
    bool pem;
    const TypeSpecific *ts;  // kTypeSpecific only
};

// Records a provider error under the name of the routine given.
void raise_in(const char *func, int reason, const char *detail = nullptr);

void *key2any_newctx(void *provctx);
void key2any_freectx(void *ctx);
const TSRN_PARAM *key2any_settable_ctx_params(void *provctx);
int key2any_set_ctx_params(void *ctx, const TSRN_PARAM params[]);
int key2any_does_selection(const EncoderDesc &d, int selection);
int key2any_encode(const EncoderDesc &d, void *ctx, TSRN_CORE_BIO *out, const void *key,
                   const TSRN_PARAM key_abstract[], int selection, TSRN_PASSPHRASE_CALLBACK *cb,
                   void *cbarg);

template <const EncoderDesc &D> int does_selection_fn(void *, int selection)
{
    return key2any_does_selection(D, selection);
}

template <const EncoderDesc &D>
int encode_fn(void *ctx, TSRN_CORE_BIO *out, const void *key, const TSRN_PARAM key_abstract[],
              int selection, TSRN_PASSPHRASE_CALLBACK *cb, void *cbarg)
{
    return key2any_encode(D, ctx, out, key, key_abstract, selection, cb, cbarg);
}

template <const KeyType &K> void *import_fn(void *ctx, int selection, const TSRN_PARAM params[])
{
    return import_key(K.kmgmt, static_cast<Key2AnyCtx *>(ctx)->provctx, selection, params);
}

template <const KeyType &K> void free_fn(void *key)
{
    free_key(K.kmgmt, key);
}

}  // namespace tsrn_enc

#define TSRN_K2A_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// The eight entries of a DER or PEM key encoder, in stored order.
#define TSRN_K2A_DISPATCH(D, K)                                                             \
    {TSRN_FUNC_ENCODER_NEWCTX, TSRN_K2A_FN(tsrn_enc::key2any_newctx)},                      \
        {TSRN_FUNC_ENCODER_FREECTX, TSRN_K2A_FN(tsrn_enc::key2any_freectx)},                \
        {TSRN_FUNC_ENCODER_SETTABLE_CTX_PARAMS,                                             \
         TSRN_K2A_FN(tsrn_enc::key2any_settable_ctx_params)},                               \
        {TSRN_FUNC_ENCODER_SET_CTX_PARAMS, TSRN_K2A_FN(tsrn_enc::key2any_set_ctx_params)},  \
        {TSRN_FUNC_ENCODER_DOES_SELECTION, TSRN_K2A_FN(tsrn_enc::does_selection_fn<D>)},    \
        {TSRN_FUNC_ENCODER_IMPORT_OBJECT, TSRN_K2A_FN(tsrn_enc::import_fn<K>)},             \
        {TSRN_FUNC_ENCODER_FREE_OBJECT, TSRN_K2A_FN(tsrn_enc::free_fn<K>)},                 \
        {TSRN_FUNC_ENCODER_ENCODE, TSRN_K2A_FN(tsrn_enc::encode_fn<D>)}, { 0, nullptr }

#endif
