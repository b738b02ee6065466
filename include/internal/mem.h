/* Internal allocation helpers. */
#ifndef TESSARN_INTERNAL_MEM_H
#define TESSARN_INTERNAL_MEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *tsrn_malloc_aligned(size_t num, size_t alignment, void **freeptr, const char *file,
                          int line);

#ifdef __cplusplus
}

#include <stdint.h>
#include <string.h>

namespace tsrn_mem {

/* Zeroes N bytes (N known when compiling, a multiple of 8) with 16-byte
 * stores and an 8-byte tail: for small areas on per-call paths, where the
 * string instruction a compiler may pick for memset takes longer to start
 * than these stores take. The stores stay even when the area is dead
 * afterwards, so that this serves as a wipe. */
template <size_t N>
inline void zero_small(void *p)
{
    static_assert(N % 8 == 0, "whole 8-byte words");
    typedef uint64_t Piece __attribute__((vector_size(16)));
    Piece z = {0, 0};
#if defined(__x86_64__) && defined(__SSE2__)
    /* An opaque zero keeps the stores from being turned back into memset. */
    __asm__("" : "+x"(z));
#endif
    unsigned char *q = static_cast<unsigned char *>(p);
#pragma GCC unroll 16
    for (size_t i = 0; i + 16 <= N; i += 16)
        memcpy(q + i, &z, 16);
    if (N % 16 != 0)
        memcpy(q + N - 8, &z, 8);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace tsrn_mem
#endif
#endif
