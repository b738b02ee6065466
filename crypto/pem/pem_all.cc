// Typed PEM readers and writers of certificates, revocation lists, public
// keys and PKCS#8 records.
#include "pem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"

namespace {

// Reads the block expected under label and decodes it with d2i. The
// caller's object is passed to the decoder, which keeps it on failure.
template <typename T, typename D2i>
T *read_typed(BIO *bp, T **x, const char *label, D2i d2i, pem_password_cb *cb, void *u)
{
    unsigned char *data = nullptr;
    long len = 0;
    // The null third argument means the matched label is not wanted and is freed by the reader.
    // Blocks with other labels are skipped on the way.
    if (!PEM_bytes_read_bio(&data, &len, nullptr, label, bp, cb, u))
        return nullptr;
    // d2i advances the pointer it is given, so it works on a copy and data still points to the
    // start of the block for the wipe and free.
    const unsigned char *p = data;
    T *ret = d2i(x, &p, len);
    if (ret == nullptr)
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    TSRN_clear_free(data, static_cast<size_t>(len));
    return ret;
}

// PEM_ASN1_write_bio calls its encoder through a pointer taking const void *. Calling a typed i2d
// function through a cast pointer would be undefined behaviour, so this wrapper has the exact
// signature and casts the object instead.
template <typename T, int (*I2d)(const T *, unsigned char **)>
int i2d_thunk(const void *x, unsigned char **out)
{
    return I2d(static_cast<const T *>(x), out);
}

template <typename T, int (*I2d)(const T *, unsigned char **)>
int write_typed(BIO *bp, const T *x, const char *label)
{
    // No cipher, key or callback is given, so the block is written without an encryption header.
    return PEM_ASN1_write_bio(i2d_thunk<T, I2d>, label, bp, x, nullptr, nullptr, 0, nullptr,
                              nullptr);
}

}  // namespace

extern "C" {

X509 *PEM_read_bio_X509(BIO *bp, X509 **x, pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_X509, d2i_X509, cb, u);
}

// Plain certificate labels are accepted too, through the label alternatives in
// tsrn_pem_check_label.
X509 *PEM_read_bio_X509_AUX(BIO *bp, X509 **x, pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_X509_TRUSTED, d2i_X509_AUX, cb, u);
}

X509_CRL *PEM_read_bio_X509_CRL(BIO *bp, X509_CRL **x, pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_X509_CRL, d2i_X509_CRL, cb, u);
}

X509_PUBKEY *PEM_read_bio_X509_PUBKEY(BIO *bp, X509_PUBKEY **x, pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_PUBLIC, d2i_X509_PUBKEY, cb, u);
}

// The result is still the encrypted PKCS#8 structure; cb serves only a block that carries an RFC
// 1421 header.
X509_SIG *PEM_read_bio_PKCS8(BIO *bp, X509_SIG **x, pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_PKCS8, d2i_X509_SIG, cb, u);
}

PKCS8_PRIV_KEY_INFO *PEM_read_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, PKCS8_PRIV_KEY_INFO **x,
                                                      pem_password_cb *cb, void *u)
{
    return read_typed(bp, x, PEM_STRING_PKCS8INF, d2i_PKCS8_PRIV_KEY_INFO, cb, u);
}

int PEM_write_bio_X509(BIO *bp, const X509 *x)
{
    return write_typed<X509, i2d_X509>(bp, x, PEM_STRING_X509);
}

int PEM_write_bio_X509_CRL(BIO *bp, const X509_CRL *x)
{
    return write_typed<X509_CRL, i2d_X509_CRL>(bp, x, PEM_STRING_X509_CRL);
}

int PEM_write_bio_X509_PUBKEY(BIO *bp, const X509_PUBKEY *x)
{
    return write_typed<X509_PUBKEY, i2d_X509_PUBKEY>(bp, x, PEM_STRING_PUBLIC);
}

// i2d_PUBKEY encodes the key as a SubjectPublicKeyInfo, so the block has the same label and form
// as one from PEM_write_bio_X509_PUBKEY.
int PEM_write_bio_PUBKEY(BIO *bp, const EVP_PKEY *x)
{
    return write_typed<EVP_PKEY, i2d_PUBKEY>(bp, x, PEM_STRING_PUBLIC);
}

int PEM_write_bio_PKCS8(BIO *bp, const X509_SIG *x)
{
    return write_typed<X509_SIG, i2d_X509_SIG>(bp, x, PEM_STRING_PKCS8);
}

int PEM_write_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, const PKCS8_PRIV_KEY_INFO *x)
{
    return write_typed<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(bp, x, PEM_STRING_PKCS8INF);
}

}  // extern "C"
