// Key encoders to DER and PEM: PrivateKeyInfo, EncryptedPrivateKeyInfo,
// SubjectPublicKeyInfo and the type-specific structures (PKCS#1, PKCS#3,
// X9.42, DSA, SEC 1/X9.62). One context, one parameter set and one encode
// sequence serve every key type; the key types differ only in the hooks of
// encode_key2any_types.cc.
//
// Encrypted PKCS#8 uses PBES2 with PBKDF2 over 16 random salt bytes and a
// random IV, with 2048 iterations. That count is the long-standing default
// of this format and is low by today's guidance; callers that need more
// should encrypt the PrivateKeyInfo themselves with PKCS8_encrypt_ex.
//
// The library never asks for a passphrase on its own: without a caller's
// callback (or the prompt method it set on the encoder context) every
// encryption fails with "unable to get passphrase".
#include <climits>
#include <cstring>

#include "encode_key2any.h"
#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs5.h"
#include "tessarn/proverr.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace tsrn_enc {

namespace {

constexpr size_t kMaxPassphrase = 1024;

TSRN_LIB_CTX *libctx_of(void *provctx)
{
    return provctx == nullptr ? nullptr : tsrn_prov::libctx_of(provctx);
}

void release_param(AlgParam *p)
{
    if (p->kind == V_ASN1_OBJECT)
        ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(p->value));
    else if (p->kind == V_ASN1_SEQUENCE)
        ASN1_STRING_free(static_cast<ASN1_STRING *>(p->value));
    p->kind = V_ASN1_UNDEF;
    p->value = nullptr;
}

// The AlgorithmIdentifier parameters of the key type (none without a hook).
bool key_params(const KeyType &kt, const void *key, int save_parameters, AlgParam *p)
{
    p->kind = V_ASN1_UNDEF;
    p->value = nullptr;
    return kt.params == nullptr || kt.params(key, kt.nid, save_parameters, p) != 0;
}

PKCS8_PRIV_KEY_INFO *key_to_p8info(const KeyType &kt, const void *key, AlgParam *param,
                                   Key2AnyCtx *ctx)
{
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    unsigned char *der = nullptr;
    int len = 0;
    if (p8 != nullptr && (len = kt.priv(key, &der, ctx)) > 0
        && PKCS8_pkey_set0(p8, OBJ_nid2obj(kt.nid), 0, param->kind, param->value, der, len)) {
        param->kind = V_ASN1_UNDEF;  // the record owns it now
        param->value = nullptr;
        return p8;
    }
    raise_in("key_to_p8info", ERR_R_ASN1_LIB);
    if (der != nullptr)
        TSRN_clear_free(der, len > 0 ? static_cast<size_t>(len) : 0);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return nullptr;
}

// The key's PrivateKeyInfo with its AlgorithmIdentifier parameters, or null.
PKCS8_PRIV_KEY_INFO *p8info_of(const KeyType &kt, const void *key, Key2AnyCtx *ctx)
{
    AlgParam param;
    if (!key_params(kt, key, ctx->save_parameters, &param))
        return nullptr;
    PKCS8_PRIV_KEY_INFO *p8 = key_to_p8info(kt, key, &param, ctx);
    if (p8 == nullptr)
        release_param(&param);
    return p8;
}

// Whether a passphrase can be had without the library prompting by itself.
bool have_passphrase_source(const Key2AnyCtx *ctx, const char *func)
{
    if (ctx->pwdata.type != 0)
        return true;
    raise_in(func, PROV_R_UNABLE_TO_GET_PASSPHRASE,
             "no passphrase callback or prompt method was given");
    return false;
}

// Encrypts p8 (always released) with the context's cipher; null without a
// cipher.
X509_SIG *p8info_to_encp8(PKCS8_PRIV_KEY_INFO *p8, Key2AnyCtx *ctx)
{
    X509_SIG *sig = nullptr;
    if (ctx->cipher != nullptr && have_passphrase_source(ctx, "p8info_to_encp8")) {
        char pass[kMaxPassphrase];
        size_t passlen = 0;
        if (!tsrn_pw_get_passphrase(pass, sizeof(pass), &passlen, nullptr, 1, &ctx->pwdata)) {
            raise_in("p8info_to_encp8", PROV_R_UNABLE_TO_GET_PASSPHRASE);
        } else {
            sig = PKCS8_encrypt_ex(-1, ctx->cipher, pass, static_cast<int>(passlen), nullptr, 0,
                                   0, p8, libctx_of(ctx->provctx), nullptr);
        }
        TESSARN_wipe(pass, sizeof(pass));
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return sig;
}

// Where an encode call writes: the core's handle, wrapped in a BIO only for
// the writers that need one (PEM and the encrypted forms); a buffer written
// whole goes to the handle itself.
struct Out {
    void *provctx;
    TSRN_CORE_BIO *cout;
    BIO *bio;
};

BIO *bio_of(Out &out)
{
    if (out.bio == nullptr)
        out.bio = tsrn_bio_new_from_core_bio(out.provctx, out.cout);
    return out.bio;
}

// As BIO_write: the bytes written, or 0 or less on failure.
int write_bytes(Out &out, const unsigned char *data, int len)
{
    if (out.bio != nullptr)
        return BIO_write(out.bio, data, len);
    size_t written = 0;
    if (len <= 0 || !tsrn_prov_bio_write_ex(out.cout, data, static_cast<size_t>(len), &written))
        return len == 0 ? 0 : -1;
    return static_cast<int>(written);
}

int write_epki(const KeyType &kt, const void *key, bool pem, Out &o, Key2AnyCtx *ctx)
{
    if (!ctx->cipher_intent)
        return 0;
    PKCS8_PRIV_KEY_INFO *p8 = p8info_of(kt, key, ctx);
    if (p8 == nullptr)
        return 0;
    X509_SIG *sig = p8info_to_encp8(p8, ctx);
    BIO *out = sig != nullptr ? bio_of(o) : nullptr;
    int ret = 0;
    if (out != nullptr)
        ret = pem ? PEM_write_bio_PKCS8(out, sig) : i2d_X509_SIG_bio(out, sig);
    X509_SIG_free(sig);
    return ret > 0;
}

// The DER of the AlgorithmIdentifier parameters (none for V_ASN1_UNDEF);
// the length, or -1.
int param_der(const AlgParam &p, unsigned char **out)
{
    static const unsigned char kNull[] = {V_ASN1_NULL, 0};
    switch (p.kind) {
    case V_ASN1_UNDEF:
        return 0;
    case V_ASN1_NULL:
        if (out != nullptr) {
            memcpy(*out, kNull, sizeof(kNull));
            *out += sizeof(kNull);
        }
        return static_cast<int>(sizeof(kNull));
    case V_ASN1_OBJECT:
        return i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT *>(p.value), out);
    case V_ASN1_SEQUENCE: {
        const auto *str = static_cast<const ASN1_STRING *>(p.value);
        size_t len = ASN1_STRING_get_length(str);
        if (len > INT_MAX)
            return -1;
        if (out != nullptr && len > 0) {
            memcpy(*out, ASN1_STRING_get0_data(str), len);
            *out += len;
        }
        return static_cast<int>(len);
    }
    }
    return -1;
}

// SubjectPublicKeyInfo ::= SEQUENCE { AlgorithmIdentifier, BIT STRING }
// with no unused bits in the BIT STRING, or a version 0 PrivateKeyInfo ::=
// SEQUENCE { INTEGER 0, AlgorithmIdentifier, OCTET STRING } without
// attributes: written into one buffer, without building a record around
// it. The length, or 0.
int keyinfo_der(int nid, const AlgParam &param, bool priv, const unsigned char *key, int keylen,
                unsigned char **out)
{
    static const unsigned char kVersion0[] = {V_ASN1_INTEGER, 1, 0};
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    const int oidlen = obj == nullptr ? -1 : i2d_ASN1_OBJECT(obj, nullptr);
    const int parlen = param_der(param, nullptr);
    const int verlen = priv ? static_cast<int>(sizeof(kVersion0)) : 0;
    const int bodylen = priv ? keylen : keylen + 1;  // the BIT STRING's unused-bits octet
    const int strtag = priv ? V_ASN1_OCTET_STRING : V_ASN1_BIT_STRING;
    int alglen = -1, strtotal = -1, total = -1;
    if (keylen > 0 && keylen < INT_MAX - 1 && oidlen > 0 && parlen >= 0
        && oidlen <= INT_MAX - parlen)
        alglen = ASN1_object_size(1, oidlen + parlen, V_ASN1_SEQUENCE);
    if (alglen > 0)
        strtotal = ASN1_object_size(0, bodylen, strtag);
    if (strtotal > 0 && alglen <= INT_MAX - verlen - strtotal)
        total = ASN1_object_size(1, verlen + alglen + strtotal, V_ASN1_SEQUENCE);
    auto *der = total > 0 ? static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(total)))
                          : nullptr;
    if (der == nullptr)
        return 0;
    unsigned char *p = der;
    ASN1_put_object(&p, 1, verlen + alglen + strtotal, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    if (priv) {
        memcpy(p, kVersion0, sizeof(kVersion0));
        p += sizeof(kVersion0);
    }
    ASN1_put_object(&p, 1, oidlen + parlen, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    i2d_ASN1_OBJECT(obj, &p);
    param_der(param, &p);
    ASN1_put_object(&p, 0, bodylen, strtag, V_ASN1_UNIVERSAL);
    if (!priv)
        *p++ = 0;
    memcpy(p, key, static_cast<size_t>(keylen));
    *out = der;
    return total;
}

// Writes der as it is or as PEM under label; the buffer is released (wiped
// when it holds a private key).
int write_der_or_pem(unsigned char *der, int len, bool pem, const char *label, bool secret,
                     Out &out)
{
    BIO *bio = pem ? bio_of(out) : nullptr;
    int ret = pem ? bio != nullptr && PEM_write_bio(bio, label, "", der, len) > 0
                  : write_bytes(out, der, len) == len;
    if (secret)
        TSRN_clear_free(der, static_cast<size_t>(len));
    else
        TSRN_free(der);
    return ret;
}

int write_pki(const KeyType &kt, const void *key, bool pem, Out &out, Key2AnyCtx *ctx)
{
    if (ctx->cipher_intent)
        return write_epki(kt, key, pem, out, ctx);
    AlgParam param;
    if (!key_params(kt, key, ctx->save_parameters, &param))
        return 0;
    unsigned char *priv = nullptr, *der = nullptr;
    const int privlen = kt.priv(key, &priv, ctx);
    const int len = privlen > 0 ? keyinfo_der(kt.nid, param, true, priv, privlen, &der) : 0;
    release_param(&param);
    if (priv != nullptr)
        TSRN_clear_free(priv, privlen > 0 ? static_cast<size_t>(privlen) : 0);
    if (len <= 0) {
        raise_in("key_to_p8info", ERR_R_ASN1_LIB);
        return 0;
    }
    return write_der_or_pem(der, len, pem, PEM_STRING_PKCS8INF, true, out);
}

int write_spki(const KeyType &kt, const void *key, bool pem, Out &out, Key2AnyCtx *ctx)
{
    AlgParam param;
    if (!key_params(kt, key, ctx->save_parameters, &param))
        return 0;
    unsigned char *pub = nullptr, *der = nullptr;
    const int publen = kt.pub(key, &pub, ctx);
    const int len = publen > 0 ? keyinfo_der(kt.nid, param, false, pub, publen, &der) : 0;
    release_param(&param);
    TSRN_free(pub);
    if (len <= 0) {
        raise_in("key_to_pubkey", ERR_R_X509_LIB);
        return 0;
    }
    return write_der_or_pem(der, len, pem, PEM_STRING_PUBLIC, false, out);
}

const TsPart &ts_part(const TypeSpecific &ts, int part)
{
    return part == kPartPrivate ? ts.priv : part == kPartPublic ? ts.pub : ts.params;
}

int write_ts_der(const TypeSpecific &ts, int part, const void *key, Out &out, Key2AnyCtx *ctx)
{
    unsigned char *der = nullptr;
    int len = ts_part(ts, part).der(key, &der, ctx);
    if (len < 1) {
        raise_in("key_to_type_specific_der_bio", ERR_R_PROV_LIB);
        return 0;
    }
    int n = write_bytes(out, der, len);
    if (part == kPartPrivate)
        TSRN_clear_free(der, static_cast<size_t>(len));
    else
        TSRN_free(der);
    return n > 0;
}

int write_ts_pem(const TypeSpecific &ts, int part, const void *key, Out &o, Key2AnyCtx *ctx)
{
    const TsPart &tp = ts_part(ts, part);
    pem_password_cb *cb = nullptr;
    void *cbarg = nullptr;
    if (ctx->cipher != nullptr) {
        // Traditional PEM encryption; the passphrase comes only from the
        // caller's callback (never from a console prompt of our own).
        if (!have_passphrase_source(ctx, "key_to_type_specific_pem_bio"))
            return 0;
        cb = tsrn_pw_pem_password;
        cbarg = &ctx->pwdata;
    }
    BIO *out = bio_of(o);
    return out != nullptr
           && PEM_ASN1_write_bio_ctx(tp.der, ctx, tp.pem_label, out, key, ctx->cipher, nullptr, 0,
                                     cb, cbarg)
                  > 0;
}

const TSRN_PARAM kSettable[] = {
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, TSRN_PARAM_NOT_SET},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, TSRN_PARAM_NOT_SET},
    {"save-parameters", TSRN_PARAM_INTEGER, nullptr, sizeof(int), TSRN_PARAM_NOT_SET},
    {"output_formats", TSRN_PARAM_UTF8_STRING, nullptr, 0, TSRN_PARAM_NOT_SET},
    {nullptr, 0, nullptr, 0, 0},
};

enum { kCipher, kOutputFormats, kProperties, kSaveParameters };

const tsrn_prov::Key kCtxKeys[] = {
    {"cipher", kCipher},
    {"output_formats", kOutputFormats},
    {"properties", kProperties},
    {"save-parameters", kSaveParameters},
};

}  // namespace

void raise_in(const char *func, int reason, const char *detail)
{
    ERR_new();
    ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
    if (detail != nullptr)
        ERR_set_error(ERR_LIB_PROV, reason, "%s", detail);
    else
        ERR_set_error(ERR_LIB_PROV, reason, nullptr);
}

void *key2any_newctx(void *provctx)
{
    auto *ctx = static_cast<Key2AnyCtx *>(TSRN_zalloc(sizeof(Key2AnyCtx)));
    if (ctx != nullptr) {
        ctx->provctx = provctx;
        ctx->save_parameters = 1;
    }
    return ctx;
}

void key2any_freectx(void *vctx)
{
    auto *ctx = static_cast<Key2AnyCtx *>(vctx);
    if (ctx == nullptr)
        return;
    tsrn_pw_clear_passphrase_data(&ctx->pwdata);
    EVP_CIPHER_free(ctx->cipher);
    TSRN_free(ctx->output_formats);
    TSRN_free(ctx);
}

const TSRN_PARAM *key2any_settable_ctx_params(void *)
{
    return kSettable;
}

int key2any_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Key2AnyCtx *>(vctx);
    tsrn_prov::Decoded d{};
    if (ctx == nullptr || !tsrn_prov::decode(params, kCtxKeys, &d))
        return 0;
    if (const TSRN_PARAM *p = d.p[kCipher]; p != nullptr) {
        const char *name = nullptr;
        const char *props = nullptr;
        // A null value turns encryption off.
        if (p->data != nullptr && !TSRN_PARAM_get_utf8_string_ptr(p, &name))
            return 0;
        if (d.p[kProperties] != nullptr
            && !TSRN_PARAM_get_utf8_string_ptr(d.p[kProperties], &props))
            return 0;
        EVP_CIPHER_free(ctx->cipher);
        ctx->cipher = nullptr;
        ctx->cipher_intent = name != nullptr;
        if (name != nullptr
            && (ctx->cipher = EVP_CIPHER_fetch(libctx_of(ctx->provctx), name, props)) == nullptr)
            return 0;
    }
    if (const TSRN_PARAM *p = d.p[kSaveParameters];
        p != nullptr && !TSRN_PARAM_get_int(p, &ctx->save_parameters))
        return 0;
    if (const TSRN_PARAM *p = d.p[kOutputFormats]; p != nullptr) {
        char *copy = nullptr;
        if (!TSRN_PARAM_get_utf8_string(p, &copy, 0))
            return 0;
        TSRN_free(ctx->output_formats);
        ctx->output_formats = nullptr;
        if (copy != nullptr && copy[0] != '\0')
            ctx->output_formats = copy;
        else
            TSRN_free(copy);
    }
    return 1;
}

int key2any_supports(const EncoderDesc &d, int part)
{
    switch (d.structure) {
    case kEncryptedPrivateKeyInfo:
    case kPrivateKeyInfo:
        return part == kPartPrivate;
    case kSubjectPublicKeyInfo:
        return part == kPartPublic;
    case kTypeSpecific:
        return ts_part(*d.ts, part).der != nullptr;
    }
    return 0;
}

int key2any_does_selection(const EncoderDesc &d, int selection)
{
    if (selection == 0)
        return 1;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        return key2any_supports(d, kPartPrivate);
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0)
        return key2any_supports(d, kPartPublic);
    if ((selection & TSRN_KEYMGMT_SELECT_ALL_PARAMETERS) != 0)
        return key2any_supports(d, kPartParams);
    return 0;
}

// The part an encode call writes for this selection, or 0 to refuse.
static int chosen_part(const EncoderDesc &d, int selection)
{
    static const struct {
        int part, bits;
    } order[] = {
        {kPartPrivate, TSRN_KEYMGMT_SELECT_PRIVATE_KEY},
        {kPartPublic, TSRN_KEYMGMT_SELECT_PUBLIC_KEY},
        {kPartParams, TSRN_KEYMGMT_SELECT_ALL_PARAMETERS},
    };
    for (const auto &o : order)
        if ((selection & o.bits) != 0 && key2any_supports(d, o.part))
            return o.part;
    return 0;
}

int key2any_encode(const EncoderDesc &d, void *vctx, TSRN_CORE_BIO *cout, const void *key,
                   const TSRN_PARAM key_abstract[], int selection, TSRN_PASSPHRASE_CALLBACK *cb,
                   void *cbarg)
{
    auto *ctx = static_cast<Key2AnyCtx *>(vctx);
    int part = chosen_part(d, selection);
    if (key_abstract != nullptr || part == 0) {
        raise_in(d.name, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (key == nullptr || ctx == nullptr) {
        raise_in("key2any_encode", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (d.kt->check != nullptr && !d.kt->check(key)) {
        raise_in("key2any_encode", ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (cb != nullptr && part != kPartParams
        && !tsrn_pw_set_tsrn_passphrase_cb(&ctx->pwdata, cb, cbarg))
        return 0;
    Out out{ctx->provctx, cout, nullptr};
    int ret = 0;
    switch (d.structure) {
    case kEncryptedPrivateKeyInfo:
        ret = write_epki(*d.kt, key, d.pem, out, ctx);
        break;
    case kPrivateKeyInfo:
        ret = write_pki(*d.kt, key, d.pem, out, ctx);
        break;
    case kSubjectPublicKeyInfo:
        ret = write_spki(*d.kt, key, d.pem, out, ctx);
        break;
    case kTypeSpecific:
        ret = d.pem ? write_ts_pem(*d.ts, part, key, out, ctx)
                    : write_ts_der(*d.ts, part, key, out, ctx);
        break;
    }
    BIO_free(out.bio);
    return ret;
}

}  // namespace tsrn_enc
