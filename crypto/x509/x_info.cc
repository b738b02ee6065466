// PEM info records.
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/x509.h"
#include "tessarn/x509_crl.h"

extern "C" {

// Allocates a zeroed PEM info record and frees it along with the certificate, CRL, private key and
// encrypted data it owns.
X509_INFO *X509_INFO_new(void)
{
    return static_cast<X509_INFO *>(TSRN_zalloc(sizeof(X509_INFO)));
}

void X509_INFO_free(X509_INFO *info)
{
    if (info == nullptr)
        return;
    X509_free(info->x509);
    X509_CRL_free(info->crl);
    X509_PKEY_free(info->x_pkey);
    TSRN_free(info->enc_data);
    TSRN_free(info);
}

}  // extern "C"
