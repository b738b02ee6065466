// Keys in PEM: the private-key, public-key and parameter readers try the
// decoder chain and fall back to the legacy labels; the writers produce PKCS#8 (encrypted with PBES2 when a
// cipher is given) or, on request, the type-specific form with the legacy
// passphrase encryption.
#include <cstring>

#include "crypto/evp_pkey.h"
#include "internal/passphrase.h"
#include "pem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"

namespace {

// Whether a decoded key holds every part the selection asks for; the
// public part is not required when the private part is asked for.
int key_has_selection(EVP_PKEY *pkey, int selection)
{
    // A key without a key manager has nothing that could answer the query, so it passes unchecked.
    if (pkey->keymgmt == nullptr)
        return 1;
    // Only the public bit is dropped; a request for parameters stays in the mask and is still put
    // to the key manager.
    if (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY)
        selection &= ~TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
    return evp_keymgmt_util_has(pkey, selection);
}

// Runs the decoder chain over the BIO until a block yields a key, skipping blocks it reports as
// unsupported. On success the key is returned and, if x is given, also replaces *x; on failure *x
// keeps its old value. The caller must rewind the BIO before trying another reader, because failed
// rounds have consumed input.
EVP_PKEY *read_key_decoder(EVP_PKEY **x, BIO *bp, tsrn_passphrase_data *pwdata, int selection,
                           TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *dctx =
        TSRN_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, selection, libctx, propq);
    if (dctx == nullptr)
        return nullptr;
    if (!TSRN_DECODER_CTX_set_pem_password_cb(dctx, tsrn_pw_pem_password, pwdata)) {
        TSRN_DECODER_CTX_free(dctx);
        return nullptr;
    }
    ERR_set_mark();
    for (;;) {
        // The position is taken anew each round so that a round which consumed nothing can be told
        // from one which skipped a block.
        long pos = BIO_tell(bp);
        if (TSRN_DECODER_from_bio(dctx, bp) && pkey != nullptr) {
            ERR_pop_to_mark();
            break;
        }
        if (pkey != nullptr)
            break;
        // Another round makes sense only if input remains, the last round moved forward and the
        // error was "unsupported". Without the position test, a decoder that reads nothing would
        // loop forever; any other reason, such as a failed decryption, ends the search.
        if (BIO_eof(bp) != 0 || BIO_tell(bp) == pos
            || ERR_GET_REASON(ERR_peek_error()) != ERR_R_UNSUPPORTED) {
            // Clearing the mark, rather than popping to it, leaves the errors of the failed round
            // in the queue for the caller.
            ERR_clear_last_mark();
            TSRN_DECODER_CTX_free(dctx);
            return nullptr;
        }
        // The errors of the skipped block are discarded and a new mark set, so a file with some
        // other block ahead of the key does not report that block once the key is found.
        ERR_pop_to_mark();
        ERR_set_mark();
    }
    TSRN_DECODER_CTX_free(dctx);
    if (!key_has_selection(pkey, selection)) {
        EVP_PKEY_free(pkey);
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return nullptr;
    }
    if (x != nullptr) {
        EVP_PKEY_free(*x);
        *x = pkey;
    }
    return pkey;
}

// A key from a PrivateKeyInfo: its DER goes through the same path as a
// DER private key (decoders of the library context, then the legacy
// methods), so keys of provider-only types load too.
EVP_PKEY *from_p8inf(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char *der = nullptr;
    int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    // Zero or a negative length means there is no encoding, and so no buffer to decode or release.
    if (len <= 0)
        return nullptr;
    const unsigned char *p = der;
    EVP_PKEY *ret = d2i_AutoPrivateKey_ex(nullptr, &p, len, libctx, propq);
    // The buffer holds the private key unencrypted, so it is wiped as it is freed, whether or not
    // decoding worked.
    TSRN_clear_free(der, static_cast<size_t>(len));
    return ret;
}

// *framing receives the PEM reason when no block with a key label could be
// read (no block at all, or a damaged one), else 0.
EVP_PKEY *read_key_legacy(EVP_PKEY **x, BIO *bp, pem_password_cb *cb, void *u, int selection,
                          TSRN_LIB_CTX *libctx, const char *propq, int *framing)
{
    char *nm = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    // The private part takes precedence: a selection with both private and public bits looks for a
    // private-key label, and parameters are looked for only when neither bit is set.
    const char *want = (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) ? PEM_STRING_EVP_PKEY
                       : (selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) ? PEM_STRING_PUBLIC
                                                                      : PEM_STRING_PARAMETERS;
    ERR_set_mark();
    int ok = (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY)
                 ? PEM_bytes_read_bio_secmem(&data, &len, &nm, want, bp, cb, u)
                 : PEM_bytes_read_bio(&data, &len, &nm, want, bp, cb, u);
    if (!ok) {
        // The reason has to be saved before the pop below removes it; read_key raises it again
        // from *framing. Errors from other libraries are reported as 0.
        const unsigned long e = ERR_peek_last_error();
        *framing = ERR_GET_LIB(e) == ERR_LIB_PEM ? ERR_GET_REASON(e) : 0;
        ERR_pop_to_mark();
        return nullptr;
    }
    ERR_clear_last_mark();
    EVP_PKEY *ret = nullptr;
    const unsigned char *p = data;
    int slen = 0;
    // From here the label actually found decides how the bytes are parsed, since the private-key
    // request accepts several labels.
    if (strcmp(nm, PEM_STRING_PKCS8INF) == 0) {
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
        if (p8 != nullptr)
            ret = from_p8inf(p8, libctx, propq);
        PKCS8_PRIV_KEY_INFO_free(p8);
    } else if (strcmp(nm, PEM_STRING_PKCS8) == 0) {
        X509_SIG *p8 = d2i_X509_SIG(nullptr, &p, len);
        if (p8 != nullptr) {
            char psbuf[PEM_BUFSIZE];
            int klen = cb != nullptr ? cb(psbuf, PEM_BUFSIZE, 0, u)
                                     : PEM_def_callback(psbuf, PEM_BUFSIZE, 0, u);
            // Only a negative length counts as a failed callback; an empty pass phrase of length 0
            // goes on to the decryption.
            if (klen < 0) {
                ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
            } else {
                PKCS8_PRIV_KEY_INFO *p8inf = PKCS8_decrypt_ex(p8, psbuf, klen, libctx, propq);
                if (p8inf != nullptr)
                    ret = from_p8inf(p8inf, libctx, propq);
                PKCS8_PRIV_KEY_INFO_free(p8inf);
            }
            // The pass phrase is wiped on both paths, after a failed callback as well as after
            // decryption.
            TESSARN_wipe(psbuf, sizeof(psbuf));
            X509_SIG_free(p8);
        }
    } else if ((slen = tsrn_pem_label_prefix_length(nm, "PRIVATE KEY")) > 0) {
        // The prefix of the label names the key type: "RSA PRIVATE KEY" gives slen 3, so the
        // method is looked up by the first three characters, "RSA". A type without an old-style
        // decoder leaves ret null.
        const EVP_PKEY_AMETH *am = evp_pkey_ameth_by_name(nm, slen);
        if (am != nullptr && am->old_priv_decode != nullptr)
            ret = tsrn_d2i_PrivateKey_legacy(am->pkey_id, nullptr, &p, len, libctx, propq);
    } else if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0
               && (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) == 0) {
        ret = d2i_PUBKEY(nullptr, &p, len);
    }
    // This generic error is added only when the whole queue is empty, so a more precise one raised
    // earlier is not buried.
    if (ret == nullptr && ERR_peek_error() == 0)
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    if (ret != nullptr && x != nullptr) {
        // The caller's old key is released only once a new one exists, so *x must be null or a key
        // the caller owns.
        EVP_PKEY_free(*x);
        *x = ret;
    }
    TSRN_secure_clear_free(nm, strlen(nm) + 1);
    // The release must mirror the choice of reader above: private-key data came from the
    // secure-memory variant, the rest from the ordinary one.
    if (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY)
        TSRN_secure_clear_free(data, static_cast<size_t>(len));
    else
        TSRN_clear_free(data, static_cast<size_t>(len));
    return ret;
}

// The caller's pass-phrase callback, with a note that it was asked.
struct AskedCallback {
    // Never null: read_key puts PEM_def_callback here when its caller gave no callback.
    pem_password_cb *cb;
    void *u;
    bool asked;
};

int asked_callback(char *buf, int size, int rwflag, void *u)
{
    auto *a = static_cast<AskedCallback *>(u);
    a->asked = true;
    return a->cb(buf, size, rwflag, a->u);
}

// Common body of the readers. It remembers the start position, tries the decoders, then rewinds
// and tries the legacy labels. Both attempts share one pass-phrase record with caching on, and
// errors of the first attempt are dropped if the second succeeds.
EVP_PKEY *read_key(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                   const char *propq, int selection)
{
    BIO *filter = nullptr;
    BIO *in = bp;
    long pos = BIO_tell(bp);
    if (pos < 0) {
        // A source that cannot tell its position cannot be rewound for the second attempt, so a
        // buffering filter is pushed in front of it.
        filter = BIO_new(BIO_f_readbuffer());
        if (filter == nullptr)
            return nullptr;
        in = BIO_push(filter, bp);
        pos = BIO_tell(in);
    }
    tsrn_passphrase_data pwdata;
    // Zeroed before the first jump to end, because the cleanup there runs on the record on every
    // path.
    memset(&pwdata, 0, sizeof(pwdata));
    EVP_PKEY *ret = nullptr;
    // The pass-phrase record points at this object, so it must stay in scope until the record is
    // cleared at end.
    AskedCallback asker = {cb != nullptr ? cb : PEM_def_callback, u, false};
    if (!tsrn_pw_set_pem_password_cb(&pwdata, asked_callback, &asker)
        || !tsrn_pw_enable_passphrase_caching(&pwdata))
        goto end;
    ERR_set_mark();
    if (pos >= 0)
        ret = read_key_decoder(x, in, &pwdata, selection, libctx, propq);
    if (ret != nullptr) {
        ERR_pop_to_mark();
        goto end;
    }
    // A decoder that asked for the pass phrase understood the block: the
    // legacy readers would only ask again (at most once per call) and fail
    // the same way.
    if (pos < 0 || asker.asked || BIO_seek(in, pos) < 0) {
        ERR_clear_last_mark();
        goto end;
    }
    {
        // The enclosing braces keep this initialised variable out of the scope that the jumps to
        // end would otherwise cross, which C++ forbids.
        int framing = 0;
        ret = read_key_legacy(x, in, tsrn_pw_pem_password, &pwdata, selection, libctx, propq,
                              &framing);
        if (ret != nullptr) {
            ERR_pop_to_mark();
        } else {
            ERR_clear_last_mark();
            // The decoders only said they support nothing here: say what the
            // PEM reader found (no block, or a damaged one).
            if (framing != 0)
                ERR_raise(ERR_LIB_PEM, framing);
        }
    }
end:
    tsrn_pw_clear_passphrase_data(&pwdata);
    if (filter != nullptr) {
        // The filter is unlinked first, so that only it is freed and the caller's BIO stays with
        // the caller.
        BIO_pop(filter);
        BIO_free(filter);
    }
    return ret;
}

// The key's DER in the given structure from its encoders; a new buffer.
unsigned char *encode_key(const EVP_PKEY *pkey, const char *structure, const char *propq,
                          size_t *len)
{
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new_for_pkey(
        pkey, EVP_PKEY_KEYPAIR | EVP_PKEY_KEY_PARAMETERS, "DER", structure, propq);
    unsigned char *der = nullptr;
    // A context can be created with no encoder for this key and structure; that counts as failure,
    // just like a failed encoding.
    if (ectx == nullptr || TSRN_ENCODER_CTX_get_num_encoders(ectx) == 0
        || !TSRN_ENCODER_to_data(ectx, &der, len))
        der = nullptr;
    TSRN_ENCODER_CTX_free(ectx);
    return der;
}

// The PrivateKeyInfo of a key: from the encoders for a key a provider
// holds, from the legacy key method's encoder for a key held the legacy way
// (what the legacy PKCS#8 reader returns), which no encoder takes.
PKCS8_PRIV_KEY_INFO *private_key_info(const EVP_PKEY *x, const char *propq)
{
    if (x != nullptr && evp_pkey_is_legacy(x)) {
        if (x->ameth == nullptr || x->ameth->priv_encode == nullptr) {
            ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
            return nullptr;
        }
        PKCS8_PRIV_KEY_INFO *p8inf = PKCS8_PRIV_KEY_INFO_new();
        if (p8inf == nullptr)
            return nullptr;
        if (!x->ameth->priv_encode(p8inf, x)) {
            PKCS8_PRIV_KEY_INFO_free(p8inf);
            ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
            return nullptr;
        }
        return p8inf;
    }
    size_t len = 0;
    unsigned char *der = encode_key(x, "PrivateKeyInfo", propq, &len);
    if (der == nullptr) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return nullptr;
    }
    const unsigned char *p = der;
    PKCS8_PRIV_KEY_INFO *p8inf = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(len));
    TSRN_clear_free(der, len);
    if (p8inf == nullptr)
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    return p8inf;
}

// A borrowed view of finished DER; the bytes must outlive the write that uses it.
struct DerBytes {
    const unsigned char *p;
    size_t len;
};

// Lets DER that is already encoded pass through a writer that expects an i2d function. With a null
// out it only reports the length; otherwise it copies into *out and advances it. It does not
// allocate, so *out must already have room for len bytes.
int i2d_der_bytes(const void *obj, unsigned char **out)
{
    const auto *d = static_cast<const DerBytes *>(obj);
    if (out != nullptr) {
        memcpy(*out, d->p, d->len);
        *out += d->len;
    }
    return static_cast<int>(d->len);
}

}  // namespace

int tsrn_pem_write_p8inf(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf, const EVP_CIPHER *enc,
                         const unsigned char *kstr, int klen, pem_password_cb *cb, void *u,
                         TSRN_LIB_CTX *libctx, const char *propq)
{
    if (enc == nullptr)
        return PEM_write_bio_PKCS8_PRIV_KEY_INFO(bp, p8inf);
    char buf[PEM_BUFSIZE];
    // The callback is asked only when no pass phrase was passed in; its flag 1 marks a pass phrase
    // for writing, where the readers pass 0. Unlike in the legacy reader, a length of 0 from the
    // callback is refused.
    if (kstr == nullptr) {
        klen = cb != nullptr ? cb(buf, PEM_BUFSIZE, 1, u) : PEM_def_callback(buf, PEM_BUFSIZE, 1, u);
        if (klen <= 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_READ_KEY);
            TESSARN_wipe(buf, sizeof(buf));
            return 0;
        }
        kstr = reinterpret_cast<const unsigned char *>(buf);
    }
    // PBES2 with the caller's cipher and the default PRF and iteration count.
    X509_SIG *p8 = PKCS8_encrypt_ex(-1, enc, reinterpret_cast<const char *>(kstr), klen, nullptr,
                                    0, 0, const_cast<PKCS8_PRIV_KEY_INFO *>(p8inf), libctx, propq);
    // Wiped before the result is checked, so that success and failure both leave no pass phrase on
    // the stack.
    TESSARN_wipe(buf, sizeof(buf));
    if (p8 == nullptr)
        return 0;
    int ret = PEM_write_bio_PKCS8(bp, p8);
    X509_SIG_free(p8);
    return ret;
}

extern "C" {

EVP_PKEY *PEM_read_bio_PrivateKey_ex(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u,
                                     TSRN_LIB_CTX *libctx, const char *propq)
{
    return read_key(bp, x, cb, u, libctx, propq, EVP_PKEY_KEYPAIR | EVP_PKEY_KEY_PARAMETERS);
}

EVP_PKEY *PEM_read_bio_PrivateKey(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u)
{
    return PEM_read_bio_PrivateKey_ex(bp, x, cb, u, nullptr, nullptr);
}

EVP_PKEY *PEM_read_bio_PUBKEY_ex(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u,
                                 TSRN_LIB_CTX *libctx, const char *propq)
{
    return read_key(bp, x, cb, u, libctx, propq, EVP_PKEY_PUBLIC_KEY);
}

EVP_PKEY *PEM_read_bio_PUBKEY(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u)
{
    return PEM_read_bio_PUBKEY_ex(bp, x, cb, u, nullptr, nullptr);
}

EVP_PKEY *PEM_read_bio_Parameters_ex(BIO *bp, EVP_PKEY **x, TSRN_LIB_CTX *libctx,
                                     const char *propq)
{
    // No callback is passed, so read_key falls back to the default one should a block ask for a
    // pass phrase.
    return read_key(bp, x, nullptr, nullptr, libctx, propq, EVP_PKEY_KEY_PARAMETERS);
}

EVP_PKEY *PEM_read_bio_Parameters(BIO *bp, EVP_PKEY **x)
{
    return PEM_read_bio_Parameters_ex(bp, x, nullptr, nullptr);
}

int PEM_write_bio_PrivateKey_ex(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                const unsigned char *kstr, int klen, pem_password_cb *cb,
                                void *u, TSRN_LIB_CTX *libctx, const char *propq)
{
    // The key is first turned into an unencrypted PrivateKeyInfo; encryption, if any, happens in
    // tsrn_pem_write_p8inf, and the record is freed whatever the outcome.
    PKCS8_PRIV_KEY_INFO *p8inf = private_key_info(x, propq);
    if (p8inf == nullptr)
        return 0;
    int ret = tsrn_pem_write_p8inf(bp, p8inf, enc, kstr, klen, cb, u, libctx, propq);
    PKCS8_PRIV_KEY_INFO_free(p8inf);
    return ret;
}

int PEM_write_bio_PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                             const unsigned char *kstr, int klen, pem_password_cb *cb, void *u)
{
    return PEM_write_bio_PrivateKey_ex(bp, x, enc, kstr, klen, cb, u, nullptr, nullptr);
}

int PEM_write_bio_PrivateKey_traditional(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                         const unsigned char *kstr, int klen,
                                         pem_password_cb *cb, void *u)
{
    const char *type = EVP_PKEY_get0_type_name(x);
    // The limit keeps the label within its buffer: 64 characters of type name plus the 13 bytes
    // appended below make 77, and the buffer holds 80.
    if (type == nullptr || strlen(type) > 64) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return 0;
    }
    size_t len = 0;
    unsigned char *der = encode_key(x, "type-specific", nullptr, &len);
    if (der == nullptr) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return 0;
    }
    char label[80];
    size_t tl = strlen(type);
    memcpy(label, type, tl);
    // The 13 bytes are the 12 characters of the suffix and its terminating NUL, so "RSA" becomes
    // the complete string "RSA PRIVATE KEY".
    memcpy(label + tl, " PRIVATE KEY", 13);
    DerBytes d{der, len};
    int ret = PEM_ASN1_write_bio(i2d_der_bytes, label, bp, &d, enc, kstr, klen, cb, u);
    // Freed only after the write, since d merely points into this buffer, and wiped because it
    // holds the unencrypted key.
    TSRN_clear_free(der, len);
    return ret;
}

}  // extern "C"
