/* Binary search with options. */
#ifndef TESSARN_INTERNAL_BSEARCH_H
#define TESSARN_INTERNAL_BSEARCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* When nothing matches, return the last element compared instead of NULL. */
#define TSRN_BSEARCH_VALUE_ON_NOMATCH 0x01
/* On a match, return the first of the equal elements. */
#define TSRN_BSEARCH_FIRST_VALUE_ON_MATCH 0x02

/*
 * Searches num elements of size bytes at base, ordered by cmp(key, element).
 * When cmp_thunk is set, every comparison calls cmp_thunk(cmp, key, element)
 * instead. NULL when num < 1, size < 1 or num * size would pass INT_MAX,
 * and when nothing matches (unless TSRN_BSEARCH_VALUE_ON_NOMATCH).
 */
const void *tsrn_bsearch_flags(const void *key, const void *base, int num, int size,
                               int (*cmp)(const void *, const void *),
                               int (*cmp_thunk)(int (*)(const void *, const void *),
                                                const void *, const void *),
                               int flags);

#ifdef __cplusplus
}
#endif
#endif
