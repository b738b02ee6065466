/* Library-internal parameter helpers. */
#ifndef TESSARN_INTERNAL_PARAMS_H
#define TESSARN_INTERNAL_PARAMS_H

#include <stddef.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces *out (wiped over *out_len and freed) with a fresh copy of an octet
 * string record; NULL and 0 when the record has no data. Returns 1, 0 on
 * failure (caller's buffer kept), -1 for a NULL record (nothing changed). */
int tsrn_param_get1_octet_string(const TSRN_PARAM *p, unsigned char **out, size_t *out_len);

/* Replaces *out (wiped over *out_len and freed) with the concatenation of the
 * values of n octet string records. n = 0 changes nothing and returns 1. An
 * empty total stores a 1-byte zeroed allocation with length 0. Returns 0 on
 * failure, leaving the caller's buffer as it was. */
int tsrn_param_get1_concat_octet_string(size_t n, const TSRN_PARAM **params, unsigned char **out,
                                        size_t *out_len);

#ifdef __cplusplus
}
#endif
#endif
