// Unbiased integers in [0, upper) by multiply-and-shift with lazy
// refinement: almost always exactly one 32-bit draw, never rejection.
#include <string.h>

#include "crypto/rand.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"
#include "tessarn/randerr.h"

namespace {

bool draw(TSRN_LIB_CTX *ctx, uint32_t *r)
{
    unsigned char b[4];
    if (RAND_bytes_ex(ctx, b, sizeof(b), 0) <= 0)
        return false;
    memcpy(r, b, sizeof(*r));
    return true;
}

}  // namespace

extern "C" uint32_t tsrn_rand_uniform_uint32(TSRN_LIB_CTX *ctx, uint32_t upper, int *err)
{
    if (upper == 0) {
        // The range [0, 0) is empty: there is no value to return.
        ERR_raise(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE);
        *err = 1;
        return 0;
    }
    if (upper == 1)
        return 0;
    uint32_t r;
    if (!draw(ctx, &r)) {
        *err = 1;
        return 0;
    }
    uint64_t prod = (uint64_t)upper * r;
    uint32_t i = (uint32_t)(prod >> 32);
    uint32_t f = (uint32_t)prod;
    if (f <= 0U - upper)
        return i;
    for (int j = 0; j < 10; j++) {
        if (!draw(ctx, &r)) {
            *err = 1;
            return 0;
        }
        prod = (uint64_t)upper * r;
        uint32_t f2 = (uint32_t)(prod >> 32);
        f += f2;
        if (f < f2)
            return i + 1;
        if (f != 0xffffffffU)
            return i;
        f = (uint32_t)prod;
    }
    return i;
}
