/*
 * Parameter builder: collects typed values and lays them out as one
 * parameter array whose records and data share a single allocation; secret
 * values (big numbers with the secure flag, strings held in the secure heap)
 * go to one secure-heap block. Keys, big numbers and strings are borrowed
 * until TSRN_PARAM_BLD_to_param has run.
 */
#ifndef TESSARN_PARAM_BUILD_H
#define TESSARN_PARAM_BUILD_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/params.h>
#include <tessarn/params_util.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_param_bld_st TSRN_PARAM_BLD;

TSRN_EXPORT TSRN_PARAM_BLD *TSRN_PARAM_BLD_new(void);
/* Frees the builder and its pending items; NULL is a no-op. */
TSRN_EXPORT void TSRN_PARAM_BLD_free(TSRN_PARAM_BLD *bld);

/* Pushes return 1, or 0 with an error recorded; a failed push keeps the
 * items pushed before it. */
TSRN_EXPORT int TSRN_PARAM_BLD_push_int(TSRN_PARAM_BLD *bld, const char *key, int val);
TSRN_EXPORT int TSRN_PARAM_BLD_push_uint(TSRN_PARAM_BLD *bld, const char *key, unsigned int val);
/* A signed integer of the width of long (8 bytes here). */
TSRN_EXPORT int TSRN_PARAM_BLD_push_long(TSRN_PARAM_BLD *bld, const char *key, long val);
/* Non-negative (or NULL): unsigned of the minimal length; negative: signed
 * with one byte more than the magnitude. */
TSRN_EXPORT int TSRN_PARAM_BLD_push_BN(TSRN_PARAM_BLD *bld, const char *key, const BIGNUM *bn);
/* Non-negative (or NULL): unsigned of exactly sz bytes. */
TSRN_EXPORT int TSRN_PARAM_BLD_push_BN_pad(TSRN_PARAM_BLD *bld, const char *key,
                                           const BIGNUM *bn, size_t sz);
/* bsize 0 takes strlen(buf); the text is stored with a terminator. */
TSRN_EXPORT int TSRN_PARAM_BLD_push_utf8_string(TSRN_PARAM_BLD *bld, const char *key,
                                                const char *buf, size_t bsize);
/* buf may be NULL only with bsize 0. */
TSRN_EXPORT int TSRN_PARAM_BLD_push_octet_string(TSRN_PARAM_BLD *bld, const char *key,
                                                 const void *buf, size_t bsize);

/* The array of all pending items (the builder is then empty and reusable);
 * NULL on failure. Free it with TSRN_PARAM_free or TSRN_PARAM_clear_free. */
TSRN_EXPORT TSRN_PARAM *TSRN_PARAM_BLD_to_param(TSRN_PARAM_BLD *bld);

#ifdef __cplusplus
}
#endif
#endif
