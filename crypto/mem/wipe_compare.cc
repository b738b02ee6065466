// Wiping memory and comparing it in constant time.
#include <stdint.h>
#include <string.h>

#include "tessarn/crypto.h"

extern "C" {

void TESSARN_wipe(void *ptr, size_t len)
{
    // The library's wide stores; the barrier, which takes the address and
    // may read any memory, keeps them from being dropped as dead. (A null
    // pointer with no length is allowed here, not in memset.)
    if (len == 0)
        return;
    memset(ptr, 0, len);
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
}

int CRYPTO_memcmp(const void *in_a, const void *in_b, size_t len)
{
    const volatile unsigned char *a = static_cast<const volatile unsigned char *>(in_a);
    const volatile unsigned char *b = static_cast<const volatile unsigned char *>(in_b);
    if (len == 16) {
        uint64_t a0, a1, b0, b1;
        memcpy(&a0, (const void *)a, 8);
        memcpy(&a1, (const void *)(a + 8), 8);
        memcpy(&b0, (const void *)b, 8);
        memcpy(&b1, (const void *)(b + 8), 8);
        uint64_t x = (a0 ^ b0) | (a1 ^ b1);
        // Fold to 0/1 without a branch.
        return (int)((x | (0 - x)) >> 63);
    }
    unsigned char x = 0;
    for (size_t i = 0; i < len; i++)
        x |= a[i] ^ b[i];
    return (int)((unsigned int)(x | (0u - x)) >> 31) & 1;
}

}  // extern "C"
