// Placeholders for the signature, validity-period, extension and identity
// steps until they are built: every check passes.
#include "x509_vfy_local.h"

extern "C" {

int verify_signatures_and_times(X509_STORE_CTX *)
{
    return 1;
}

int check_cert_validity_period(X509_STORE_CTX *, X509 *, int)
{
    return 1;
}

int asn1_time_to_epoch_strict(const ASN1_TIME *, int64_t *)
{
    return 0;
}

int check_chain_extensions(X509_STORE_CTX *)
{
    return 1;
}

int check_identity(X509_STORE_CTX *)
{
    return 1;
}

int check_leaf_suite_b(X509_STORE_CTX *)
{
    return 1;
}

}  // extern "C"
