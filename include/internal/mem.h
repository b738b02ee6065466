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
#endif
#endif
