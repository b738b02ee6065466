// Secure heap: without an arena every secure allocation is an ordinary one.
#include <string.h>

#include "tessarn/crypto.h"

extern "C" {

// Passes secure allocations and frees straight to the matching CRYPTO_ heap calls, while
// initialisation and the status queries return constants, so no state is kept here and no order of
// calls matters.
int CRYPTO_secure_malloc_init(size_t, size_t)
{
    return 0;
}

int CRYPTO_secure_malloc_done(void)
{
    return 1;
}

int CRYPTO_secure_malloc_initialized(void)
{
    return 0;
}

void *CRYPTO_secure_malloc(size_t num, const char *file, int line)
{
    return CRYPTO_malloc(num, file, line);
}

void *CRYPTO_secure_zalloc(size_t num, const char *file, int line)
{
    return CRYPTO_zalloc(num, file, line);
}

void CRYPTO_secure_free(void *ptr, const char *file, int line)
{
    CRYPTO_free(ptr, file, line);
}

void CRYPTO_secure_clear_free(void *ptr, size_t num, const char *file, int line)
{
    CRYPTO_clear_free(ptr, num, file, line);
}

int CRYPTO_secure_allocated(const void *)
{
    // Zero even for a live pointer from CRYPTO_secure_malloc, so the answer cannot tell the two
    // kinds apart.
    return 0;
}

size_t CRYPTO_secure_actual_size(void *)
{
    return 0;
}

size_t CRYPTO_secure_used(void)
{
    return 0;
}

}  // extern "C"
