// Placeholders for the RFC 3779 resource path checks until they are
// built: every chain passes.
#include "x509_vfy_local.h"

extern "C" {

int tsrn_x509_rfc3779_check_asid(X509_STORE_CTX *)
{
    return 1;
}

int tsrn_x509_rfc3779_check_addr(X509_STORE_CTX *)
{
    return 1;
}

}  // extern "C"
