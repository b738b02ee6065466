/*
 * Set-or-push helpers: one routine can either export values into a builder
 * or answer a caller's request array.
 */
#include <tessarn/bn.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>

#include "internal/param_build_set.h"

// Sends one value either to a builder, when bld is given, or to the matching record in params.
// With a builder, params is not looked at. Without one, a key that the caller did not ask for is
// skipped and counts as success, so a provider can offer its values one after another. The
// assertion backs the long variant, whose setter goes through int64_t.
static_assert(sizeof(long) == 8, "long is pushed and set as a 64-bit integer");

extern "C" {

int tsrn_param_build_set_int(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key, int num)
{
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_int(bld, key, num);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p != nullptr)
        return TSRN_PARAM_set_int(p, num);
    return 1;
}

int tsrn_param_build_set_long(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key, long num)
{
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_long(bld, key, num);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p != nullptr)
        return TSRN_PARAM_set_int64(p, (int64_t)num);
    return 1;
}

int tsrn_param_build_set_utf8_string(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                     const char *buf)
{
    // The size of 0 makes the builder measure buf itself.
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_utf8_string(bld, key, buf, 0);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p != nullptr)
        return TSRN_PARAM_set_utf8_string(p, buf);
    return 1;
}

int tsrn_param_build_set_octet_string(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                      const unsigned char *data, size_t data_len)
{
    // The builder takes null data with length 0, while the setter used below refuses null data.
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_octet_string(bld, key, data, data_len);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p != nullptr)
        return TSRN_PARAM_set_octet_string(p, data, data_len);
    return 1;
}

int tsrn_param_build_put_bignum(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                const BIGNUM *bn)
{
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_BN(bld, key, bn);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p != nullptr)
        return TSRN_PARAM_set_BN(p, bn);
    return 1;
}

int tsrn_param_build_set_bn_pad(TSRN_PARAM_BLD *bld, TSRN_PARAM *params, const char *key,
                                const BIGNUM *bn, size_t sz)
{
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_BN_pad(bld, key, bn, sz);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    if (p == nullptr)
        return 1;
    // Null data is a size query: the padded length is reported and nothing is written.
    if (p->data == nullptr) {
        p->return_size = sz;
        return 1;
    }
    // The padded length is fixed by the caller, so a shorter record is an error even if the number
    // would fit. A 64-byte record with sz 32 goes on and is cut to 32.
    if (p->data_bytes < sz) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    /* Narrow the record so that the value is padded to exactly sz bytes. */
    p->data_bytes = sz;
    return TSRN_PARAM_set_BN(p, bn);
}

}  // extern "C"
