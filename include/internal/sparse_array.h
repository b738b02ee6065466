/* A map from 64-bit indexes to pointers: a 16-way radix tree. */
#ifndef TESSARN_INTERNAL_SPARSE_ARRAY_H
#define TESSARN_INTERNAL_SPARSE_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each 16-way step consumes four bits of the index, so a full 64-bit index needs at most 64 / 4 =
   16 levels. */
TSRN_SPARSE_ARRAY *tsrn_sparse_array_new(void);
void tsrn_sparse_array_free(TSRN_SPARSE_ARRAY *sa);
void *tsrn_sparse_array_get(const TSRN_SPARSE_ARRAY *sa, uint64_t n);
int tsrn_sparse_array_set(TSRN_SPARSE_ARRAY *sa, uint64_t n, void *val);
/* leaf returns nothing, so it cannot report a failure or ask for an early stop except through arg. */
void tsrn_sparse_array_doall_arg(const TSRN_SPARSE_ARRAY *sa,
                                 void (*leaf)(uint64_t n, void *value, void *arg), void *arg);
size_t tsrn_sparse_array_num(const TSRN_SPARSE_ARRAY *sa);

#ifdef __cplusplus
}
#endif
#endif
