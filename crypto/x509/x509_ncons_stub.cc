// Placeholder for the name-constraints step until it is built.
#include "x509_vfy_local.h"

extern "C" {

int check_name_constraints(X509_STORE_CTX *)
{
    return 1;
}

}  // extern "C"
