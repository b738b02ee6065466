/* Includes every public header from C and calls into the shared libraries. */
#include "all_headers.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    void *p = CRYPTO_malloc(16, __FILE__, __LINE__);
    if (p == NULL)
        return 1;
    CRYPTO_clear_free(p, 16, __FILE__, __LINE__);
    if (!TESSARN_init_crypto(TESSARN_INIT_CRYPTO_STRINGS, NULL))
        return 2;
    ERR_raise(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    if (ERR_get_error() != 0x078C0100UL)
        return 3;
    if (strcmp(Tessarn_version(TESSARN_VERSION_STRING), EXPECTED_VERSION) != 0)
        return 4;
    printf("capi: ok\n");
    return 0;
}
