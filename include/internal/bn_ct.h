/*
 * Branch-free word helpers of the big-number code. Masks are all ones or
 * all zeros; the barrier keeps the optimiser from turning a mask back into
 * a branch.
 */
#ifndef TESSARN_INTERNAL_BN_CT_H
#define TESSARN_INTERNAL_BN_CT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus

namespace tsrn_bnct {

template <typename T>
static inline T barrier(T x)
{
    __asm__("" : "+r"(x));
    return x;
}

/* All ones when x is non-zero. */
static inline uint64_t mask_nonzero(uint64_t x)
{
    return barrier((uint64_t)0 - ((x | ((uint64_t)0 - x)) >> 63));
}
static inline uint64_t mask_zero(uint64_t x)
{
    return ~mask_nonzero(x);
}
/* All ones when a < b (unsigned). */
static inline uint64_t mask_lt(uint64_t a, uint64_t b)
{
    return barrier((uint64_t)0 - ((a ^ ((a ^ b) | ((a - b) ^ b))) >> 63));
}
static inline uint64_t mask_eq(uint64_t a, uint64_t b)
{
    return mask_zero(a ^ b);
}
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
