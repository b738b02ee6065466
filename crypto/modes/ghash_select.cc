// Choice of the GHASH family from the processor capability vector.

#include "crypto/modes.h"
#include "internal/cpucap.h"

namespace {

// Maps the processor's capabilities to one set of init, hash and multiply routines, filled in
// together so that the key table and its users come from the same family. The dispatch helpers
// select again on every call and store nothing. A table therefore works only while the capability
// answers stay the same between init and hash.
enum class Family { four_bit, clmul, avx };

Family pick()
{
    if (!tsrn_cap_pclmul())
        return Family::four_bit;
    // PCLMUL alone is not enough for the AVX family; without MOVBE or AVX the choice falls to
    // clmul.
    if (tsrn_cap_movbe() && tsrn_cap_avx())
        return Family::avx;
    return Family::clmul;
}

} // namespace

extern "C" {

int gcm_select_ghash(GCM128_FUNCS *funcs)
{
    switch (pick()) {
    case Family::four_bit:
        *funcs = {gcm_init_4bit, ghash_blocks_4bit, ghash_mul_4bit};
        return GCM_GHASH_4BIT;
    case Family::avx:
        *funcs = {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx};
        return GCM_GHASH_AVX;
    case Family::clmul:
        break;
    }
    *funcs = {ghash_init_clmul, ghash_blocks_clmul, ghash_mul_clmul};
    return GCM_GHASH_CLMUL;
}

void gcm_init_dispatch(gcm_u128 table[16], const uint64_t H[2])
{
    GCM128_FUNCS f;
    gcm_select_ghash(&f);
    f.init(table, H);
}

void gcm_ghash_dispatch(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in, size_t len)
{
    GCM128_FUNCS f;
    gcm_select_ghash(&f);
    f.ghash(acc, table, in, len);
}

} // extern "C"
