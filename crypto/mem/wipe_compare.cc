// Wiping memory and comparing it in constant time.
#include <stdint.h>
#include <string.h>

#include "tessarn/crypto.h"

extern "C" {

void TESSARN_wipe(void *ptr, size_t len)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(ptr);
    if (len < 15) {
        while (len--)
            *p++ = 0;
    } else {
        while ((reinterpret_cast<uintptr_t>(p) & 7) != 0) {
            *p++ = 0;
            len--;
        }
        while (len >= 8) {
            *reinterpret_cast<volatile uint64_t *>(p) = 0;
            p += 8;
            len -= 8;
        }
        while (len--)
            *p++ = 0;
    }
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
