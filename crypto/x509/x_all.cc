// Digests of certificates, names and public keys, the certificate
// signature check, and DER objects read from and written to BIOs.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/pkcs5.h>
#include <tessarn/x509.h>

#include "crypto/asn1.h"
#include "crypto/x509_cert.h"

namespace {

// One DER object read whole from the BIO and handed to a decoder with the
// d2i contract; the decoder's result, or NULL when nothing could be read.
template <typename T>
T *d2i_from_bio(BIO *bp, T **out, T *(*d2i)(T **, const unsigned char **, long))
{
    // Starts null so that the free below is valid even when the read fails before allocating
    // anything.
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(bp, &b);
    T *ret = nullptr;
    // A negative length means no object was read; b is then not dereferenced, the decoder is not
    // called and *out keeps its value.
    if (len >= 0) {
        // The decoder advances the pointer it is given, so it works on the copy p while b keeps
        // its start for the free. The buffer dies here, so the decoded object has to own whatever
        // it keeps.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
        ret = d2i(out, &p, len);
    }
    BUF_MEM_free(b);
    return ret;
}

}  // namespace

extern "C" {

int X509_digest(const X509 *data, const EVP_MD *type, unsigned char *md, unsigned int *len)
{
    // tsrn_x509_cached runs before the flags and the stored hash are read. The mask demands
    // EXFLAG_SET on and EXFLAG_NO_FINGERPRINT off; any other mix falls through to a full digest.
    if (EVP_MD_is_a(type, "SHA1") && tsrn_x509_cached(data)
        && (data->ex_flags & (EXFLAG_SET | EXFLAG_NO_FINGERPRINT)) == EXFLAG_SET) {
        if (len != nullptr)
            *len = sizeof(data->sha1_hash);
        // md needs room for a whole SHA-1 value, 20 bytes; its size is not checked.
        memcpy(md, data->sha1_hash, sizeof(data->sha1_hash));
        return 1;
    }
    return tsrn_asn1_item_digest_ex(X509_it(), type, const_cast<X509 *>(data), md, len,
                                    data->libctx, data->propq);
}

int X509_NAME_digest(const X509_NAME *data, const EVP_MD *type, unsigned char *md,
                     unsigned int *len)
{
    return ASN1_item_digest(X509_NAME_it(), type, const_cast<X509_NAME *>(data), md, len);
}

int X509_pubkey_digest(const X509 *data, const EVP_MD *type, unsigned char *md,
                       unsigned int *len)
{
    // Hashes just the contents of the key's bit string, without the algorithm identifier, tag or
    // length around it.
    const ASN1_BIT_STRING *key = X509_get0_public_key_bits(data);
    if (key == nullptr)
        return 0;
    return EVP_Digest_oneshot(key->data, static_cast<size_t>(key->length), md, len, type, nullptr);
}

int X509_verify(X509 *a, EVP_PKEY *r)
{
    // The algorithm is stated twice, and only the copy inside cert_info is covered by the
    // signature. Without this comparison the outer one could differ unnoticed.
    if (X509_ALGOR_cmp(&a->sig_alg, &a->cert_info.signature) != 0)
        return 0;
    return ASN1_item_verify_ex(X509_CINF_it(), &a->sig_alg, &a->signature, &a->cert_info,
                               a->distinguishing_id, r, a->libctx, a->propq);
}

X509 *d2i_X509_bio(BIO *bp, X509 **x)
{
    return d2i_from_bio(bp, x, d2i_X509);
}

int i2d_X509_bio(BIO *bp, const X509 *x)
{
    return ASN1_item_i2d_bio(X509_it(), bp, x);
}

X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk)
{
    return d2i_from_bio(bp, xpk, d2i_X509_PUBKEY);
}

int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk)
{
    return ASN1_item_i2d_bio(X509_PUBKEY_it(), bp, xpk);
}

PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, PKCS8_PRIV_KEY_INFO **p8inf)
{
    return d2i_from_bio(bp, p8inf, d2i_PKCS8_PRIV_KEY_INFO);
}

int i2d_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf)
{
    return ASN1_item_i2d_bio(PKCS8_PRIV_KEY_INFO_it(), bp, p8inf);
}

int i2d_X509_SIG_bio(BIO *bp, const X509_SIG *sig)
{
    return ASN1_item_i2d_bio(X509_SIG_it(), bp, sig);
}

}  // extern "C"
