/*
 * Word masks of the big-number code over the shared constant-time
 * vocabulary (internal/constant_time.h, which also gives the swaps). Masks are all ones or all zeros; each passes a value barrier so
 * the optimiser cannot turn it back into a branch where it is used directly
 * in arithmetic rather than through a select. The zero test keeps the
 * x | -x form: it compiles shorter than constant_time_is_zero_bn here.
 */
#ifndef TESSARN_INTERNAL_BN_CT_H
#define TESSARN_INTERNAL_BN_CT_H

#include <stddef.h>
#include <stdint.h>

#include "internal/constant_time.h"

#ifdef __cplusplus

namespace tsrn_bnct {

/* All ones when x is non-zero / zero. */
static inline uint64_t mask_nonzero(uint64_t x)
{
    return value_barrier_64((uint64_t)0 - ((x | ((uint64_t)0 - x)) >> 63));
}
static inline uint64_t mask_zero(uint64_t x)
{
    return ~mask_nonzero(x);
}
/* All ones when a < b (unsigned). */
static inline uint64_t mask_lt(uint64_t a, uint64_t b)
{
    return value_barrier_64(constant_time_lt_bn(a, b));
}
static inline uint64_t mask_eq(uint64_t a, uint64_t b)
{
    return mask_zero(a ^ b);
}
// Own selects: constant_time_select_*'s two barriers cost these word loops an op a word.
static inline uint64_t select(uint64_t mask, uint64_t a, uint64_t b)
{
    return (mask & a) | (~mask & b);
}
static inline int select_int(uint64_t mask, int a, int b)
{
    return (int)select(mask, (uint64_t)(uint32_t)a, (uint64_t)(uint32_t)b);
}

} // namespace tsrn_bnct

#endif
#endif
