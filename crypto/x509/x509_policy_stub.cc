// Placeholders for the policy step and the policy tree until they are
// built: the step passes and leaves no tree.
#include "x509_vfy_local.h"

extern "C" {

int check_policy(X509_STORE_CTX *)
{
    return 1;
}

void policy_tree_free(X509_POLICY_TREE *)
{
}

}  // extern "C"
