/* Growable byte buffer. */
#ifndef TESSARN_BUFFER_H
#define TESSARN_BUFFER_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The data block lives in the secure heap. */
#define BUF_MEM_FLAG_SECURE 0x01

/* Largest length BUF_MEM_grow accepts; the block then holds (n + 3) / 3 * 4 bytes. */
#define BUF_MEM_MAX_LENGTH ((size_t)1610612732)

typedef struct buf_mem_st BUF_MEM;

struct buf_mem_st {
    size_t length;  /* bytes in use */
    char *data;     /* data block, or NULL */
    size_t max;     /* allocated size of the data block */
    uint32_t flags; /* BUF_MEM_FLAG_* */
};

TSRN_EXPORT BUF_MEM *BUF_MEM_new(void);
TSRN_EXPORT BUF_MEM *BUF_MEM_new_ex(uint32_t flags);
/* Wipes the data block over its whole allocated size, then frees it and the record. */
TSRN_EXPORT void BUF_MEM_free(BUF_MEM *a);
/* Sets the length to len, growing the block when needed; new bytes are zero.
 * Returns len, or 0 on failure (the buffer is then unchanged). */
TSRN_EXPORT size_t BUF_MEM_grow(BUF_MEM *str, size_t len);
/* As BUF_MEM_grow, but never leaves old bytes readable when shrinking or moving. */
TSRN_EXPORT size_t BUF_MEM_grow_clean(BUF_MEM *str, size_t len);
/* Copies size bytes of in into out in reverse order; with in NULL reverses out in place. */
TSRN_EXPORT void BUF_reverse_bytes(unsigned char *out, const unsigned char *in, size_t size);

#ifdef __cplusplus
}
#endif
#endif
