// The PEM private-key container record.
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"

extern "C" {

// Creates and releases a private-key record together with the members it owns. The record starts
// zeroed, so the release function can also take one that was only partly built.
X509_PKEY *X509_PKEY_new(void)
{
    auto *ret = static_cast<X509_PKEY *>(TSRN_zalloc(sizeof(X509_PKEY)));
    if (ret == nullptr)
        return nullptr;
    ret->enc_algor = X509_ALGOR_new();
    ret->enc_pkey = ASN1_OCTET_STRING_new();
    if (ret->enc_algor == nullptr || ret->enc_pkey == nullptr) {
        X509_PKEY_free(ret);
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return nullptr;
    }
    return ret;
}

void X509_PKEY_free(X509_PKEY *x)
{
    if (x == nullptr)
        return;
    X509_ALGOR_free(x->enc_algor);
    ASN1_OCTET_STRING_free(x->enc_pkey);
    EVP_PKEY_free(x->dec_pkey);
    // key_free tells whether the record owns key_data; when it is zero the buffer is left alone.
    if (x->key_free)
        TSRN_free(x->key_data);
    TSRN_free(x);
}

}  // extern "C"
