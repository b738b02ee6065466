/*
 * Self-test reporting and the indicator callback.
 *
 * A library context may carry an application callback that is told about
 * every self-test (phases "Start", "Corrupt", "Pass", "Fail") through a
 * parameter array, and an indicator callback that providers fetch.
 */
#ifndef TESSARN_SELF_TEST_H
#define TESSARN_SELF_TEST_H

#include <tessarn/macros.h>
#include <tessarn/params.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter names handed to the self-test callback. */
#define TSRN_PROV_PARAM_SELF_TEST_PHASE "st-phase"
#define TSRN_PROV_PARAM_SELF_TEST_TYPE "st-type"
#define TSRN_PROV_PARAM_SELF_TEST_DESC "st-desc"

/* Phases. */
#define TSRN_SELF_TEST_PHASE_NONE "None"
#define TSRN_SELF_TEST_PHASE_START "Start"
#define TSRN_SELF_TEST_PHASE_CORRUPT "Corrupt"
#define TSRN_SELF_TEST_PHASE_PASS "Pass"
#define TSRN_SELF_TEST_PHASE_FAIL "Fail"

/* A callback returning 0 during "Corrupt" asks for the input to be corrupted. */
typedef int(TSRN_CALLBACK)(const TSRN_PARAM params[], void *arg);
/* Indicator callback: type and description of an unapproved use, its
 * parameters; returns 1 to let the operation go on. */
typedef int(TSRN_INDICATOR_CALLBACK)(const char *type, const char *desc,
                                      const TSRN_PARAM params[]);

typedef struct tsrn_self_test_st TSRN_SELF_TEST;

TSRN_EXPORT void TSRN_SELF_TEST_set_callback(TSRN_LIB_CTX *ctx, TSRN_CALLBACK *cb, void *cbarg);
TSRN_EXPORT void TSRN_SELF_TEST_get_callback(TSRN_LIB_CTX *ctx, TSRN_CALLBACK **cb,
                                             void **cbarg);
TSRN_EXPORT TSRN_SELF_TEST *TSRN_SELF_TEST_new(TSRN_CALLBACK *cb, void *cbarg);
TSRN_EXPORT void TSRN_SELF_TEST_free(TSRN_SELF_TEST *st);
TSRN_EXPORT void TSRN_SELF_TEST_begin(TSRN_SELF_TEST *st, const char *type, const char *desc);
/* Returns 1 when the callback asked for (and got) a flipped bit 0 of bytes[0]. */
TSRN_EXPORT int TSRN_SELF_TEST_oncorrupt_byte(TSRN_SELF_TEST *st, unsigned char *bytes);
TSRN_EXPORT void TSRN_SELF_TEST_end(TSRN_SELF_TEST *st, int ret);

TSRN_EXPORT void TSRN_INDICATOR_set_callback(TSRN_LIB_CTX *ctx, TSRN_INDICATOR_CALLBACK *cb);
/* Stores the context's callback (NULL when none) in *cb when cb is given. */
TSRN_EXPORT void TSRN_INDICATOR_get_callback(TSRN_LIB_CTX *ctx, TSRN_INDICATOR_CALLBACK **cb);

#ifdef __cplusplus
}
#endif
#endif
