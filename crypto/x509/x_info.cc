// PEM info records.
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/x509.h"

// The CRL object may be left out of a static link that never makes CRLs;
// a record can only hold a CRL when it is linked in.
extern "C" void X509_CRL_free(X509_CRL *crl) __attribute__((weak));

extern "C" {

X509_INFO *X509_INFO_new(void)
{
    return static_cast<X509_INFO *>(TSRN_zalloc(sizeof(X509_INFO)));
}

void X509_INFO_free(X509_INFO *info)
{
    if (info == nullptr)
        return;
    X509_free(info->x509);
    if (info->crl != nullptr && X509_CRL_free != nullptr)
        X509_CRL_free(info->crl);
    X509_PKEY_free(info->x_pkey);
    TSRN_free(info->enc_data);
    TSRN_free(info);
}

}  // extern "C"
