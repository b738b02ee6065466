// Environment look-ups.
#include <stdlib.h>

#include "internal/files.h"

extern "C" {

// Reads environment variables through secure_getenv, which returns null in secure-execution mode.
const char *tsrn_env_lookup(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return secure_getenv(name);
}

}  // extern "C"
