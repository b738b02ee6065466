// Placeholder for the fixed-size exponentiation drivers: no processor is
// eligible, so the exponentiation always takes its general paths.
#include "bn_local.h"

extern "C" {

int rsaz1024_avx2_eligible(void)
{
    return 0;
}

int rsaz512_eligible(void)
{
    return 0;
}

int rsaz52_ifma_eligible(void)
{
    return 0;
}

int rsaz52_avxifma_eligible(void)
{
    return 0;
}

void bn_rsaz_1024_mod_exp_avx2(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const BN_ULONG *,
                               const BN_ULONG *, BN_ULONG)
{}

void bn_rsaz_512_mod_exp(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const BN_ULONG *, BN_ULONG,
                         const BN_ULONG *)
{}

int bn_rsaz_mod_exp_dual(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const BN_ULONG *,
                         const BN_ULONG *, BN_ULONG, BN_ULONG *, const BN_ULONG *, const BN_ULONG *,
                         const BN_ULONG *, const BN_ULONG *, BN_ULONG, int)
{
    return 0;
}

}  // extern "C"
