// The default password prompt, until the user-prompt layer exists: there
// is none, and readers are called with a null prompt.
#include "tessarn/evp.h"

extern "C" {

const char *EVP_GetPasswordPrompt(void)
{
    return nullptr;
}

}  // extern "C"
