// Helpers shared by the store tests.
#ifndef TESSARN_TEST_X509_STORE_UTIL_H
#define TESSARN_TEST_X509_STORE_UTIL_H

#include <vector>

#include "crypto/x509_cert.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace store_test {

// A certificate's public key comes from the provider decoders of
// SubjectPublicKeyInfo when they offer its algorithm; where they do not
// (yet), the key is read through the key type's legacy method, so the key
// checks run on the same certificates either way. Returns x.
inline X509 *with_key(X509 *x)
{
    if (x == nullptr)
        return nullptr;
    X509_PUBKEY *pub = X509_get_X509_PUBKEY(x);
    ERR_set_mark();
    const bool has = X509_PUBKEY_get0(pub) != nullptr;
    ERR_pop_to_mark();
    if (has)
        return x;
    unsigned char *der = nullptr;
    const int n = i2d_X509_PUBKEY(pub, &der);
    if (n > 0) {
        const unsigned char *p = der;
        ERR_set_mark();
        pub->pkey = tsrn_d2i_PUBKEY_legacy(nullptr, &p, n);
        ERR_pop_to_mark();
    }
    TSRN_free(der);
    return x;
}

}  // namespace store_test

#endif
