// Placeholders for revocation checking and DANE matching until they are
// built: no certificate is revoked and no DANE record is ever enabled.
#include "x509_vfy_local.h"

extern "C" {

int check_revocation_status(X509_STORE_CTX *)
{
    return 1;
}

int validate_crl(X509_STORE_CTX *, X509_CRL *)
{
    return 1;
}

int crl_check_cert_entry(X509_STORE_CTX *, X509_CRL *, X509 *)
{
    return 1;
}

}  // extern "C"
