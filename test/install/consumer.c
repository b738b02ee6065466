/* A program built against an installed Tessarn, once through pkg-config and
 * once through find_package(Tessarn). */
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    void *p = CRYPTO_malloc(32, __FILE__, __LINE__);
    if (p == NULL)
        return 1;
    CRYPTO_clear_free(p, 32, __FILE__, __LINE__);
    if (!TESSARN_init_crypto(TESSARN_INIT_CRYPTO_STRINGS, NULL))
        return 2;
    if (strcmp(Tessarn_version(TESSARN_VERSION_STRING), EXPECTED_VERSION) != 0)
        return 3;
    ERR_raise(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    if (ERR_get_error() == 0)
        return 4;
    printf("installed tessarn %s: ok\n", Tessarn_version(TESSARN_VERSION_STRING));
    return 0;
}
