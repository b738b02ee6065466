// Processor tests of the 52-bit-limb dual exponentiation.
#include "bn_local.h"
#include "internal/cpucap.h"

extern "C" {

int rsaz52_ifma_eligible(void)
{
    /* AVX-512 F, DQ, IFMA and VL */
    const unsigned int want = (1u << 16) | (1u << 17) | (1u << 21) | (1u << 31);
    const unsigned int w = tsrn_cpucap()[2] & want;
    return w == want ? (int)w : 0;
}

int rsaz52_avxifma_eligible(void)
{
    /* the VEX-encoded form is not built: g++ 12 has no intrinsics for it */
    return 0;
}

int bn_rsaz_mod_exp_dual(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const BN_ULONG *,
                         const BN_ULONG *, BN_ULONG, BN_ULONG *, const BN_ULONG *, const BN_ULONG *,
                         const BN_ULONG *, const BN_ULONG *, BN_ULONG, int)
{
    return 0;
}

}  // extern "C"
