// Store results: the typed result records, and the callback through which
// a provider loader describes each object it finds; the description is
// turned into a name, key, certificate, revocation list, the contents of a
// PKCS#12 file or a symmetric key.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "internal/codec.h"
#include "internal/provider.h"
#include "store_local.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/pkcs12.h"
#include "tessarn/pkcs5.h"
#include "tessarn/provider.h"
#include "tessarn/stack.h"
#include "tessarn/storeerr.h"
#include "tessarn/str.h"
#include "tessarn/x509.h"

namespace {

// Wraps data in a zeroed record and takes ownership only on success. On failure data is not freed,
// so the caller still has to do it; each try_ step and queue_result relies on this.
TSRN_STORE_INFO *info_new(int type, void *data)
{
    auto *info = static_cast<TSRN_STORE_INFO *>(TSRN_zalloc(sizeof(TSRN_STORE_INFO)));
    if (info == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_TSRN_STORE_LIB);
        return nullptr;
    }
    info->type = type;
    info->_.data = data;
    return info;
}

// Returns the payload only when the type matches exactly, so a key can never be handed out as a
// certificate. The result still belongs to the record.
void *get0(const TSRN_STORE_INFO *info, int type)
{
    return info != nullptr && info->type == type ? info->_.data : nullptr;
}

// What a loader says about one object.
struct ObjectDesc {
    // An object whose loader gives no type stays UNKNOWN and is offered to the key, certificate,
    // revocation list and PKCS#12 steps in turn; names and symmetric keys must be declared.
    int kind = TSRN_STORE_OBJECT_UNKNOWN;
    const char *data_type = nullptr;
    const unsigned char *data = nullptr;
    size_t data_len = 0;
    // Set instead of data when the loader passes the content as text, as it must for a name. At
    // most one of the two is filled in.
    const char *utf8_data = nullptr;
    const char *data_structure = nullptr;
    const char *input_type = nullptr;
    const void *ref = nullptr;
    size_t ref_len = 0;
    const char *desc = nullptr;
};

// Copies pointers, not contents, out of the parameters, so the description is valid only during
// the callback. An absent parameter keeps its default; one that is present but of the wrong type
// makes the whole callback fail.
int read_desc(const TSRN_PARAM params[], ObjectDesc *d)
{
    const TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_TYPE)) != nullptr
        && !TSRN_PARAM_get_int(p, &d->kind))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_DATA_TYPE)) != nullptr
        && !TSRN_PARAM_get_utf8_string_ptr(p, &d->data_type))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_DATA)) != nullptr) {
        const void *v = nullptr;
        // The content may be octets or text. The mark lets the failed octet attempt vanish from
        // the error queue before text is tried, so only a failure of both leaves an error behind.
        ERR_set_mark();
        if (TSRN_PARAM_get_octet_string_ptr(p, &v, &d->data_len)) {
            ERR_pop_to_mark();
            d->data = static_cast<const unsigned char *>(v);
        } else if (ERR_pop_to_mark(), !TSRN_PARAM_get_utf8_string_ptr(p, &d->utf8_data)) {
            return 0;
        }
    }
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_DATA_STRUCTURE)) != nullptr
        && !TSRN_PARAM_get_utf8_string_ptr(p, &d->data_structure))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_INPUT_TYPE)) != nullptr
        && !TSRN_PARAM_get_utf8_string_ptr(p, &d->input_type))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_REFERENCE)) != nullptr
        && !TSRN_PARAM_get_octet_string_ptr(p, &d->ref, &d->ref_len))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, TSRN_STORE_OBJECT_PARAM_DESC)) != nullptr
        && !TSRN_PARAM_get_utf8_string_ptr(p, &d->desc))
        return 0;
    return 1;
}

// What the steps share. A step returns 0 to stop with its errors kept, or 1 to go on; success is
// seen from cb->v being set, not from the return value. Steps also write d->kind to rule out later
// steps.
struct Step {
    tsrn_load_result_data_st *cb;
    ObjectDesc *d;
    TSRN_LIB_CTX *libctx;
    const char *propq;
};

// Turns a declared name into a NAME result with its own copies of the name and optional
// description, since the parameters do not outlive the callback. A name without text content is an
// error, as no other step could use it.
int try_name(Step &s)
{
    ObjectDesc &d = *s.d;
    if (d.kind != TSRN_STORE_OBJECT_NAME)
        return 1;
    if (d.utf8_data == nullptr)
        return 0;
    char *name = TSRN_strdup(d.utf8_data);
    char *desc = nullptr;
    // If copying the description fails, the name copy already exists and is freed here; freeing
    // null is harmless when the name copy itself failed.
    if (name == nullptr || (d.desc != nullptr && (desc = TSRN_strdup(d.desc)) == nullptr)) {
        TSRN_free(name);
        return 0;
    }
    s.cb->v = TSRN_STORE_INFO_new_NAME(name);
    if (s.cb->v == nullptr) {
        TSRN_free(name);
        TSRN_free(desc);
        return 0;
    }
    s.cb->v->_.name.desc = desc;
    return 1;
}

// Key by reference through the key manager of data-type.
EVP_PKEY *key_by_reference(Step &s)
{
    ObjectDesc &d = *s.d;
    const TSRN_STORE_LOADER *loader = s.cb->ctx->loader;
    if (d.data_type == nullptr)
        return nullptr;
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(s.libctx, d.data_type, s.propq);
    if (km == nullptr)
        return nullptr;
    void *keydata = nullptr;
    ERR_set_mark();
    // The first round uses the key manager that the property query picks. If that is the loader's
    // own provider, the reference is loaded directly. If not, the loader exports the key into the
    // foreign manager. When this yields nothing, the second round switches to the manager from the
    // loader's provider, where the direct load applies.
    for (int attempt = 0; attempt < 2 && keydata == nullptr; attempt++) {
        // A reference only has meaning inside the provider that made it, so direct loading
        // requires the same provider on both sides.
        if (EVP_KEYMGMT_get0_provider(km) == loader->prov) {
            keydata = evp_keymgmt_load(km, d.ref, d.ref_len);
            break;
        }
        if (loader->p_export_object != nullptr) {
            TSRN_IMPORT_TARGET target{km, nullptr, TSRN_KEYMGMT_SELECT_ALL};
            loader->p_export_object(s.cb->ctx->loader_ctx, d.ref, d.ref_len,
                                    evp_keymgmt_util_try_import, &target);
            keydata = target.keydata;
        }
        if (keydata == nullptr && attempt == 0) {
            EVP_KEYMGMT *own = evp_keymgmt_fetch_from_provider(loader->prov, d.data_type,
                                                               s.propq);
            if (own == nullptr)
                break;
            EVP_KEYMGMT_free(km);
            km = own;
            // Errors of the failed first round are dropped once there is a second manager to try;
            // without one, the break above keeps them for the caller.
            ERR_pop_to_mark();
            ERR_set_mark();
        }
    }
    ERR_clear_last_mark();
    // The new key takes over keydata on success. On failure it is still ours and must be freed by
    // the manager that made it, before that manager is released.
    EVP_PKEY *pk = keydata != nullptr ? evp_keymgmt_util_new_pkey(km, keydata) : nullptr;
    if (pk == nullptr && keydata != nullptr)
        evp_keymgmt_free_data(km, keydata);
    EVP_KEYMGMT_free(km);
    return pk;
}

// Direct DER: SubjectPublicKeyInfo, else (encrypted) PKCS#8.
EVP_PKEY *key_value_legacy(Step &s, int *type)
{
    ObjectDesc &d = *s.d;
    const unsigned char *p = d.data;
    long len = static_cast<long>(d.data_len);
    // A failed public key parse is expected for private key input, so its errors are taken back
    // before the next format is tried.
    ERR_set_mark();
    EVP_PKEY *pk = d2i_PUBKEY_ex(nullptr, &p, len, s.libctx, s.propq);
    if (pk != nullptr) {
        ERR_clear_last_mark();
        *type = TSRN_STORE_INFO_PUBKEY;
        return pk;
    }
    ERR_pop_to_mark();
    unsigned char *plain = nullptr;
    int plainlen = 0;
    // Each parse starts again from the first byte, because the d2i functions move the pointer they
    // are given.
    p = d.data;
    X509_SIG *p8 = d2i_X509_SIG(nullptr, &p, len);
    if (p8 != nullptr) {
        char pass[1024];
        size_t plen = 0;
        const X509_ALGOR *alg = p8->algor;
        const ASN1_OCTET_STRING *oct = p8->digest;
        // Input that parses as X509_SIG is taken to be encrypted PKCS#8 and needs a passphrase. If
        // none can be had or decryption fails, the function gives up instead of trying the still
        // encrypted bytes as a plain key.
        if (!tsrn_pw_passphrase_callback_dec(pass, sizeof(pass), &plen, nullptr,
                                             &s.cb->ctx->pwdata)) {
            ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_BAD_PASSWORD_READ);
        } else {
            plain = PKCS12_pbe_crypt(alg, pass, static_cast<int>(plen), ASN1_STRING_get0_data(oct),
                                     static_cast<int>(ASN1_STRING_get_length(oct)), nullptr, &plainlen, 0);
        }
        // The passphrase is wiped on both paths. The algorithm and ciphertext are borrowed from
        // p8, so p8 may be freed only now that decryption is over.
        TESSARN_wipe(pass, sizeof(pass));
        X509_SIG_free(p8);
        if (plain == nullptr)
            return nullptr;
        p = plain;
        len = plainlen;
    } else {
        p = d.data;
    }
    ERR_set_mark();
    PKCS8_PRIV_KEY_INFO *inf = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
    if (inf != nullptr) {
        pk = EVP_PKEY_from_pkcs8_ex(inf, s.libctx, s.propq);
        PKCS8_PRIV_KEY_INFO_free(inf);
    }
    if (pk != nullptr) {
        ERR_clear_last_mark();
        *type = TSRN_STORE_INFO_PKEY;
    } else {
        ERR_pop_to_mark();
    }
    // The decrypted key is erased before its memory is released, whether or not it parsed; plain
    // stays null for input that was not encrypted.
    if (plain != nullptr)
        TSRN_clear_free(plain, static_cast<size_t>(plainlen));
    return pk;
}

// Makes a key result from a reference, or from data through the decoders with direct DER parsing
// as the fallback. Data that is no key returns 1, so that an untyped object can still be tried as
// something else.
int try_key(Step &s)
{
    ObjectDesc &d = *s.d;
    if (d.kind != TSRN_STORE_OBJECT_UNKNOWN && d.kind != TSRN_STORE_OBJECT_PKEY)
        return 1;
    EVP_PKEY *pk = nullptr;
    int type = 0;
    // A reference counts only when the loader declared a key; failing to resolve it ends the
    // handling, since there may be no bytes for the other steps.
    if (d.kind == TSRN_STORE_OBJECT_PKEY && d.ref != nullptr) {
        if ((pk = key_by_reference(s)) == nullptr)
            return 0;
    } else if (d.data != nullptr) {
        TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(
            &pk, d.input_type, d.data_structure, d.data_type, 0, s.libctx, s.propq);
        int fatal = 0;
        if (dctx != nullptr) {
            TSRN_DECODER_CTX_set_passphrase_cb(dctx, tsrn_pw_passphrase_callback_dec,
                                               &s.cb->ctx->pwdata);
            const unsigned char *p = d.data;
            size_t len = d.data_len;
            TSRN_DECODER_from_data(dctx, &p, &len);
            fatal = tsrn_decoder_ctx_get_fatal_error(dctx);
            TSRN_DECODER_CTX_free(dctx);
        }
        // A fatal decoder error stops everything here, so that neither the DER fallback nor the
        // later steps run on the same input.
        if (pk == nullptr && fatal)
            return 0;
        if (pk == nullptr)
            pk = key_value_legacy(s, &type);
    }
    if (pk == nullptr)
        return 1;
    // Fixing the kind keeps the later steps away from this object, even if wrapping the key below
    // fails.
    d.kind = TSRN_STORE_OBJECT_PKEY;
    // The DER fallback already set the type. A decoded key is classified by what it holds, private
    // part first: a full key pair becomes PKEY, one with only a public part PUBKEY, and one with
    // neither PARAMS.
    if (type == 0) {
        type = evp_keymgmt_util_has(pk, TSRN_KEYMGMT_SELECT_PRIVATE_KEY) ? TSRN_STORE_INFO_PKEY
               : evp_keymgmt_util_has(pk, TSRN_KEYMGMT_SELECT_PUBLIC_KEY)
                   ? TSRN_STORE_INFO_PUBKEY
                   : TSRN_STORE_INFO_PARAMS;
    }
    s.cb->v = info_new(type, pk);
    if (s.cb->v == nullptr)
        EVP_PKEY_free(pk);
    return 1;
}

// Parses the data as a certificate with trust settings first, then as a plain one. Data that is
// neither returns 1, leaving an untyped object to the following steps.
int try_cert(Step &s)
{
    ObjectDesc &d = *s.d;
    if ((d.kind != TSRN_STORE_OBJECT_UNKNOWN && d.kind != TSRN_STORE_OBJECT_CERT)
        || d.data == nullptr)
        return 1;
    X509 *cert = X509_new_ex(s.libctx, s.propq);
    if (cert == nullptr)
        return 0;
    const unsigned char *p = d.data;
    X509 *got = d2i_X509_AUX(&cert, &p, static_cast<long>(d.data_len));
    // Data labelled TRUSTED CERTIFICATE, in any letter case, gets no second try as a plain
    // certificate; all other data does, from the first byte again.
    if (got == nullptr
        && (d.data_type == nullptr || TESSARN_ascii_casecmp(d.data_type, "TRUSTED CERTIFICATE") != 0)) {
        p = d.data;
        got = d2i_X509(&cert, &p, static_cast<long>(d.data_len));
    }
    if (got == nullptr) {
        X509_free(cert);
        return 1;
    }
    d.kind = TSRN_STORE_OBJECT_CERT;
    if ((s.cb->v = TSRN_STORE_INFO_new_CERT(cert)) == nullptr)
        X509_free(cert);
    return 1;
}

// Same pattern as try_cert: data that does not parse is passed on, and a parsed list settles the
// kind.
int try_crl(Step &s)
{
    ObjectDesc &d = *s.d;
    if ((d.kind != TSRN_STORE_OBJECT_UNKNOWN && d.kind != TSRN_STORE_OBJECT_CRL)
        || d.data == nullptr)
        return 1;
    const unsigned char *p = d.data;
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(d.data_len));
    if (crl == nullptr)
        return 1;
    d.kind = TSRN_STORE_OBJECT_CRL;
    // The parser takes no library context, so it is attached afterwards. If that or the wrapping
    // fails, the list has no owner yet and is freed here.
    if (!tsrn_x509_crl_set0_libctx(crl, s.libctx, s.propq)
        || (s.cb->v = TSRN_STORE_INFO_new_CRL(crl)) == nullptr)
        X509_CRL_free(crl);
    return 1;
}

// The passphrase for a PKCS#12 object's MAC: none (*pass NULL) when there
// is no MAC or it verifies without a password, the empty text when it
// verifies with that, else what the store's passphrase source gives, which
// must verify. 0 with the reason recorded on failure.
int pkcs12_passphrase(Step &s, PKCS12 *p12, char *buf, size_t bufsize, const char **pass)
{
    *pass = nullptr;
    ERR_set_mark();
    // No password and an empty one are tried separately because PKCS#12 derives different keys
    // from them. Errors from these probes are dropped, and the passphrase source is asked only
    // when both fail.
    if (!PKCS12_has_mac(p12) || PKCS12_verify_mac(p12, nullptr, 0)) {
        ERR_pop_to_mark();
        return 1;
    }
    if (PKCS12_verify_mac(p12, "", 0)) {
        ERR_pop_to_mark();
        *pass = "";
        return 1;
    }
    ERR_pop_to_mark();
    char info[] = "PKCS12 import pass phrase";
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_utf8_string(TSRN_PASSPHRASE_PARAM_INFO, info, 0),
        TSRN_PARAM_construct_end()};
    size_t len = 0;
    // One byte is held back for the terminator: the caller's 1025-byte buffer allows 1024 bytes of
    // passphrase, so the write at buf[len] stays inside.
    if (!tsrn_pw_get_passphrase(buf, bufsize - 1, &len, params, 0, &s.cb->ctx->pwdata)) {
        ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_PASSPHRASE_CALLBACK_ERROR);
        return 0;
    }
    buf[len] = '\0';
    ERR_set_mark();
    const int ok = PKCS12_verify_mac(p12, buf, static_cast<int>(len));
    ERR_pop_to_mark();
    if (!ok) {
        ERR_raise_data(ERR_LIB_TSRN_STORE, TSRN_STORE_R_ERROR_VERIFYING_PKCS12_MAC, "%s",
                       len == 0 ? "empty password" : "maybe wrong password");
        // On success *pass points into the caller's buffer, so the buffer must not be wiped until
        // the file has been parsed.
        return 0;
    }
    *pass = buf;
    return 1;
}

void free_info(void *info)
{
    TSRN_STORE_INFO_free(static_cast<TSRN_STORE_INFO *>(info));
}

// Queues a result made by make from obj; on failure obj is freed with
// drop and 0 returned.
template <typename T>
int queue_result(TESSARN_STACK *queue, TSRN_STORE_INFO *(*make)(T *), T *obj,
                 void (*drop)(T *))
{
    TSRN_STORE_INFO *info = make(obj);
    if (info == nullptr) {
        drop(obj);
        return 0;
    }
    // Once wrapped, obj belongs to info, so a failed push frees the record alone and drop must not
    // be called as well.
    if (!TESSARN_sk_push(queue, info)) {
        TSRN_STORE_INFO_free(info);
        return 0;
    }
    return 1;
}

// The contents of a PKCS#12 file: its private key, its certificate and the
// other certificates, queued in the store context and delivered one by one.
int try_pkcs12(Step &s)
{
    ObjectDesc &d = *s.d;
    if (d.kind != TSRN_STORE_OBJECT_UNKNOWN || d.data == nullptr)
        return 1;
    const unsigned char *p = d.data;
    ERR_set_mark();
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(d.data_len));
    // Errors of the parse are dropped at once: for an untyped object, not being PKCS#12 is an
    // ordinary outcome.
    ERR_pop_to_mark();
    if (p12 == nullptr)
        return 1;
    d.kind = -1;  // PKCS#12 contents: no later step applies

    char buf[1025];
    const char *pass = nullptr;
    EVP_PKEY *pkey = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *chain = nullptr;
    TESSARN_STACK *queue = nullptr;
    // The chain stops at the first failure, so the file is parsed only with a passphrase that
    // passed the MAC check, or where none was needed, and the queue exists only if parsing worked.
    int ok = pkcs12_passphrase(s, p12, buf, sizeof(buf), &pass)
             && PKCS12_parse(p12, pass, &pkey, &cert, &chain)
             && (queue = TESSARN_sk_new_null()) != nullptr;
    if (ok && pkey != nullptr) {
        ok = queue_result(queue, TSRN_STORE_INFO_new_PKEY, pkey, EVP_PKEY_free);
        // queue_result has taken or freed the key either way, so the pointer is cleared to keep
        // the cleanup below from freeing it twice.
        pkey = nullptr;
    }
    if (ok && cert != nullptr) {
        ok = queue_result(queue, TSRN_STORE_INFO_new_CERT, cert, X509_free);
        cert = nullptr;
    }
    // Each certificate is removed from the chain before it is queued; if queueing fails midway,
    // the cleanup frees only those still in the chain.
    while (ok && sk_X509_num(chain) > 0) {
        X509 *ca = sk_X509_shift(chain);
        ok = queue_result(queue, TSRN_STORE_INFO_new_CERT, ca, X509_free);
    }
    EVP_PKEY_free(pkey);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    TESSARN_wipe(buf, sizeof(buf));
    PKCS12_free(p12);
    if (!ok) {
        TESSARN_sk_pop_free(queue, free_info);
        return 0;
    }
    // Results left from before are freed before the new queue replaces them. The context then owns
    // the queue: with a key, its certificate and two others, four results are queued, the key is
    // delivered now and three remain cached.
    tsrn_store_cache_free(s.cb->ctx);
    s.cb->ctx->cached_info = queue;
    s.cb->v = static_cast<TSRN_STORE_INFO *>(TESSARN_sk_shift(queue));
    return 1;
}

// Handles only objects declared as symmetric keys. Raw data is preferred over a reference, and
// without a data type the key is treated as GENERIC-SECRET.
int try_skey(Step &s)
{
    ObjectDesc &d = *s.d;
    if (d.kind != TSRN_STORE_OBJECT_SKEY)
        return 1;
    const char *mgmt = d.data_type != nullptr ? d.data_type : "GENERIC-SECRET";
    EVP_SKEY *key = nullptr;
    if (d.data != nullptr) {
        key = EVP_SKEY_import_raw_key(s.libctx, mgmt, d.data, d.data_len, s.propq);
    } else if (d.ref != nullptr) {
        EVP_SKEYMGMT *sm = EVP_SKEYMGMT_fetch(s.libctx, mgmt, s.propq);
        if (sm == nullptr)
            return 0;
        // The reference travels as a pointer parameter to the key manager, so d.ref has to stay in
        // place until the import returns.
        TSRN_PARAM params[] = {
            TSRN_PARAM_construct_octet_ptr(TSRN_STORE_OBJECT_PARAM_REFERENCE,
                                           const_cast<void **>(&d.ref), d.ref_len),
            TSRN_PARAM_construct_end()};
        key = EVP_SKEY_import_with_skeymgmt(s.libctx, sm, 3, params);
        EVP_SKEYMGMT_free(sm);
    }
    if (key != nullptr && (s.cb->v = TSRN_STORE_INFO_new_SKEY(key)) == nullptr)
        EVP_SKEY_free(key);
    return 1;
}

}  // namespace

// Called by a provider loader for each object. It reads the description and runs the steps in
// order until one sets cb->v. Returns 1 with the result there, or 0 with errors recorded.
int tsrn_store_handle_load_result(const TSRN_PARAM params[], void *arg)
{
    auto *cb = static_cast<tsrn_load_result_data_st *>(arg);
    ObjectDesc d;
    if (!read_desc(params, &d))
        return 0;
    const TSRN_PROVIDER *prov =
        cb->ctx->fetched_loader != nullptr ? cb->ctx->fetched_loader->prov : nullptr;
    TSRN_LIB_CTX *libctx = prov != nullptr ? tsrn_provider_get0_libctx(prov) : nullptr;
    Step s{cb, &d, libctx, cb->ctx->properties};
    int (*const steps[])(Step &) = {try_name, try_key, try_cert, try_crl,
                                       try_pkcs12, try_skey};
    // Each step runs under its own mark. Returning 0 keeps its errors and ends the callback, for
    // example on a wrong PKCS#12 password; returning 1 discards them, so failed guesses at the
    // format do not reach the caller.
    for (auto step : steps) {
        if (cb->v != nullptr)
            break;
        ERR_set_mark();
        if (!step(s)) {
            ERR_clear_last_mark();
            return 0;
        }
        ERR_pop_to_mark();
    }
    // No step recognised the object. The message names the provider if there is one, and adds a
    // hint when the default provider, which could supply the missing decoders, is not available.
    if (cb->v == nullptr) {
        const char *hint =
            TSRN_PROVIDER_available(libctx, "default") ? "" : ":maybe need to load the default provider?";
        if (prov != nullptr)
            ERR_raise_data(ERR_LIB_TSRN_STORE, ERR_R_UNSUPPORTED, "provider=%s%s",
                           TSRN_PROVIDER_get0_name(prov), hint);
        else if (hint[0] != '\0')
            ERR_raise_data(ERR_LIB_TSRN_STORE, ERR_R_UNSUPPORTED, "%s", hint);
        else
            ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_UNSUPPORTED);
    }
    return cb->v != nullptr;
}

extern "C" {

// Takes over name on success only; the description starts out null and can be added later.
TSRN_STORE_INFO *TSRN_STORE_INFO_new_NAME(char *name)
{
    TSRN_STORE_INFO *info = info_new(TSRN_STORE_INFO_NAME, nullptr);
    if (info != nullptr) {
        info->_.name.name = name;
        info->_.name.desc = nullptr;
    }
    return info;
}

// Hands desc over to the record, which frees it in TSRN_STORE_INFO_free. Other result types are
// refused and the caller keeps desc.
int TSRN_STORE_INFO_set0_NAME_description(TSRN_STORE_INFO *info, char *desc)
{
    if (info == nullptr || info->type != TSRN_STORE_INFO_NAME) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    info->_.name.desc = desc;
    return 1;
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_PARAMS(EVP_PKEY *params)
{
    return info_new(TSRN_STORE_INFO_PARAMS, params);
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_PUBKEY(EVP_PKEY *pubkey)
{
    return info_new(TSRN_STORE_INFO_PUBKEY, pubkey);
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_PKEY(EVP_PKEY *pkey)
{
    return info_new(TSRN_STORE_INFO_PKEY, pkey);
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_CERT(X509 *x509)
{
    return info_new(TSRN_STORE_INFO_CERT, x509);
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_CRL(X509_CRL *crl)
{
    return info_new(TSRN_STORE_INFO_CRL, crl);
}

TSRN_STORE_INFO *TSRN_STORE_INFO_new_SKEY(EVP_SKEY *skey)
{
    return info_new(TSRN_STORE_INFO_SKEY, skey);
}

// Gives 0 for a null record, so callers need no check of their own first.
int TSRN_STORE_INFO_get_type(const TSRN_STORE_INFO *info)
{
    return info != nullptr ? info->type : 0;
}

// The string stays owned by the record; null means a null record or another type.
const char *TSRN_STORE_INFO_get0_NAME(const TSRN_STORE_INFO *info)
{
    return info != nullptr && info->type == TSRN_STORE_INFO_NAME ? info->_.name.name : nullptr;
}

const char *TSRN_STORE_INFO_get0_NAME_description(const TSRN_STORE_INFO *info)
{
    return info != nullptr && info->type == TSRN_STORE_INFO_NAME ? info->_.name.desc : nullptr;
}

// This and the accessors below lend the object without adding a reference. It dies with the
// record, so a caller who wants it longer must take a reference of its own.
EVP_PKEY *TSRN_STORE_INFO_get0_PARAMS(const TSRN_STORE_INFO *info)
{
    return static_cast<EVP_PKEY *>(get0(info, TSRN_STORE_INFO_PARAMS));
}

EVP_PKEY *TSRN_STORE_INFO_get0_PUBKEY(const TSRN_STORE_INFO *info)
{
    return static_cast<EVP_PKEY *>(get0(info, TSRN_STORE_INFO_PUBKEY));
}

EVP_PKEY *TSRN_STORE_INFO_get0_PKEY(const TSRN_STORE_INFO *info)
{
    return static_cast<EVP_PKEY *>(get0(info, TSRN_STORE_INFO_PKEY));
}

X509 *TSRN_STORE_INFO_get0_CERT(const TSRN_STORE_INFO *info)
{
    return static_cast<X509 *>(get0(info, TSRN_STORE_INFO_CERT));
}

X509_CRL *TSRN_STORE_INFO_get0_CRL(const TSRN_STORE_INFO *info)
{
    return static_cast<X509_CRL *>(get0(info, TSRN_STORE_INFO_CRL));
}

EVP_SKEY *TSRN_STORE_INFO_get0_SKEY(const TSRN_STORE_INFO *info)
{
    return static_cast<EVP_SKEY *>(get0(info, TSRN_STORE_INFO_SKEY));
}

// Frees the payload by the type's own rule, then the record. The type decides how the union is
// read, so it must not change after creation. The stack cleanup reaches this through free_info.
void TSRN_STORE_INFO_free(TSRN_STORE_INFO *info)
{
    if (info == nullptr)
        return;
    switch (info->type) {
    case TSRN_STORE_INFO_NAME:
        TSRN_free(info->_.name.name);
        TSRN_free(info->_.name.desc);
        break;
    case TSRN_STORE_INFO_PARAMS:
    case TSRN_STORE_INFO_PUBKEY:
    // The three key types differ only in what the key holds; all of them store an EVP_PKEY.
    case TSRN_STORE_INFO_PKEY:
        EVP_PKEY_free(static_cast<EVP_PKEY *>(info->_.data));
        break;
    case TSRN_STORE_INFO_CERT:
        X509_free(static_cast<X509 *>(info->_.data));
        break;
    case TSRN_STORE_INFO_CRL:
        X509_CRL_free(static_cast<X509_CRL *>(info->_.data));
        break;
    case TSRN_STORE_INFO_SKEY:
        EVP_SKEY_free(static_cast<EVP_SKEY *>(info->_.data));
        break;
    // An unknown type has no known way to free its payload, so only the record itself is released.
    default:
        break;
    }
    TSRN_free(info);
}

}  // extern "C"
