// Environment look-ups.
#include <stdlib.h>

#include "internal/platform.h"

extern "C" {

const char *tsrn_secure_getenv(const char *name)
{
    return secure_getenv(name);
}

}  // extern "C"
