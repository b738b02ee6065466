/*
 * Set-or-push helpers: with a builder the value is pushed; without one the
 * key is located in params (NULL allowed) and the value set there. An
 * absent key succeeds without doing anything.
 */
#ifndef TESSARN_INTERNAL_PARAM_BUILD_SET_H
#define TESSARN_INTERNAL_PARAM_BUILD_SET_H

#include <stddef.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

int tsrn_param_build_set_int(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key, int num);
int tsrn_param_build_set_long(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key, long num);
int tsrn_param_build_set_utf8_string(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                     const char *buf);
int tsrn_param_build_set_octet_string(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                      const unsigned char *data, size_t data_len);
int tsrn_param_build_put_bignum(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                const BIGNUM *bn);
/*
 * Pushes bn padded to sz bytes, or writes it into the located record padded
 * to exactly sz bytes (the record's data_bytes becomes sz). A record without
 * data receives return_size sz; one smaller than sz fails with
 * "too small buffer".
 */
int tsrn_param_build_set_bn_pad(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                const BIGNUM *bn, size_t sz);

#ifdef __cplusplus
}
#endif
#endif
