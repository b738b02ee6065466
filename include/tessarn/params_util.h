/*
 * Releasing, merging and text conversion of parameter arrays.
 *
 * Arrays made by the parameter builder are one allocation (plus, when any
 * value is secret, one secure-heap block referenced from the end record);
 * release them with TSRN_PARAM_free or TSRN_PARAM_clear_free.
 */
#ifndef TESSARN_PARAMS_UTIL_H
#define TESSARN_PARAMS_UTIL_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most records of one input array that TSRN_PARAM_merge accepts; longer
 * arrays are refused with "too many records". */
#define TSRN_PARAM_MERGE_LIST_MAX 128

/* Frees an allocated array and its secure block; NULL is a no-op. */
TSRN_EXPORT void TSRN_PARAM_free(TSRN_PARAM *p);
/* As TSRN_PARAM_free, wiping the array's allocation and its secure block. */
TSRN_EXPORT void TSRN_PARAM_clear_free(TSRN_PARAM *p);

/*
 * A new array with the records of both arrays (either may be NULL), sorted
 * by key ignoring ASCII case; on equal keys the record of p2 wins. The
 * result borrows keys and data of the inputs. Free with TSRN_PARAM_free.
 * NULL on failure.
 */
TSRN_EXPORT TSRN_PARAM *TSRN_PARAM_merge(const TSRN_PARAM *p1, const TSRN_PARAM *p2);

/*
 * Fills *to with a record of the key and type that paramdefs gives for key,
 * holding value converted from text into a new zeroed allocation that the
 * caller frees (TSRN_free). A key beginning with "hex" asks for hex input
 * (integers, octet strings; octet strings may separate byte pairs with ':').
 * value_n is the value's length for octet strings given as raw bytes.
 * *found (when non-NULL) receives whether the key is described.
 * Returns 1, or 0 on failure.
 */
TSRN_EXPORT int TSRN_PARAM_allocate_from_text(TSRN_PARAM *to, const TSRN_PARAM *paramdefs,
                                              const char *key, const char *value, size_t value_n,
                                              int *found);

#ifdef __cplusplus
}
#endif
#endif
