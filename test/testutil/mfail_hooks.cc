#include "mfail_hooks.h"

#include <cstdlib>

#include "mfail.h"
#include "tessarn/crypto.h"

namespace {

void plain_free(void *p, const char *, int)
{
    free(p);
}

}  // namespace

bool mfail_hooks_install()
{
    return CRYPTO_set_mem_functions(mfail_malloc, mfail_realloc, plain_free) == 1;
}
