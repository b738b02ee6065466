// SHA-256 block function: constant table, portable implementation and the
// per-call choice of implementation.
#include <stdint.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/cpucap.h"
#include "sha2_rounds.h"
#include "sha2_scalar.h"

using tsrn_md32::load_be32;

// Compresses 64-byte blocks into a SHA-256 state with a routine chosen from the processor's
// capabilities. The block call, the routine pointers and the reported name all come from
// select_sha256, so they agree. sha256_blocks chooses anew on each call, while a caller that
// fetches the pointer can reuse it. In the table each group of four constants stands twice, so
// that one 32-byte load serves both halves of an AVX2 register.
#define K4(a, b, c, d) a, b, c, d, a, b, c, d
// Round constants take words 0 to 127, the byte shuffle starts at 128 and the packing masks at 136
// and 144. A mask byte of 0xff makes the shuffle write zero.
extern "C" alignas(64) const uint32_t sha256_block_table[128 + 8 + 16] = {
    K4(0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u),
    K4(0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u),
    K4(0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u),
    K4(0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u),
    K4(0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu),
    K4(0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau),
    K4(0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u),
    K4(0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u),
    K4(0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u),
    K4(0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u),
    K4(0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u),
    K4(0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u),
    K4(0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u),
    K4(0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u),
    K4(0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u),
    K4(0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u),
    // big-endian word shuffle, twice (its first word ends the round loops)
    K4(0x00010203u, 0x04050607u, 0x08090a0bu, 0x0c0d0e0fu),
    // low-half packing mask (bytes 0-3, 8-11, then zeros), twice
    K4(0x03020100u, 0x0b0a0908u, 0xffffffffu, 0xffffffffu),
    // high-half packing mask, twice
    K4(0xffffffffu, 0xffffffffu, 0x03020100u, 0x0b0a0908u)};
#undef K4

// The round constant of round t (first copy of its group).
#define SHA256_K(t) sha256_block_table[((t) & ~3) * 2 + ((t) & 3)]

namespace {

struct Sha256Traits {
    using Word = uint32_t;
    using Ctx = SHA256_CTX;
    static constexpr int kRounds = 64;
    static Word load(const unsigned char *p) { return load_be32(p); }
    static Word S0(Word x) { return SHA256_S0(x); }
    static Word S1(Word x) { return SHA256_S1(x); }
    static Word s0(Word x) { return SHA256_s0(x); }
    static Word s1(Word x) { return SHA256_s1(x); }
    // The index skips the second copies: t = 6 gives 4 * 2 + 2 = 10.
    static Word K(int t) { return SHA256_K(t); }
};

} // namespace

extern "C" void sha256_blocks_scalar(SHA256_CTX *ctx, const void *in, size_t num)
{
    tsrn_sha2::blocks_scalar<Sha256Traits>(ctx, in, num);
}

namespace {

struct Sha256Routine {
    void (*fn)(SHA256_CTX *, const void *, size_t);
    const char *name;
};

// The routine the capability vector selects.
Sha256Routine select_sha256()
{
    // Order is preference. AVX counts only together with tsrn_cap_intel, so without that the SSSE3
    // routine is taken even if AVX is there.
    if (tsrn_cap_sha())
        return {sha256_blocks_shani, "sha256_shani"};
    else if (tsrn_cap_bmi1() && tsrn_cap_avx2() && tsrn_cap_bmi2())
        return {sha256_blocks_avx2, "sha256_avx2"};
    else if (tsrn_cap_intel() && tsrn_cap_ssse3() && tsrn_cap_avx())
        return {sha256_blocks_avx, "sha256_avx"};
    else if (tsrn_cap_ssse3())
        return {sha256_blocks_ssse3, "sha256_ssse3"};
    else
        return {sha256_blocks_scalar, "sha256_scalar"};
}

}  // namespace

extern "C" void sha256_blocks(SHA256_CTX *ctx, const void *in, size_t num)
{
    select_sha256().fn(ctx, in, num);
}

extern "C" tsrn_sha256_blocks_fn tsrn_sha256_blocks_routine(void)
{
    return select_sha256().fn;
}

extern "C" void tsrn_sha256_routines(TSRN_SHA256_ROUTINES *r)
{
    r->block = select_sha256().fn;
    // Compared with the chosen pointer instead of asking the capabilities again, so the helpers
    // match block. They are null for any other routine, and callers must test them before use.
    const bool shani = r->block == sha256_blocks_shani;
    r->pair = shani ? sha256_pair_shani : nullptr;
    r->hmac_tail = shani ? sha256_hmac_tail_shani : nullptr;
    r->hmac_tail_key = shani ? sha256_hmac_tail_key_shani : nullptr;
}

extern "C" const char *tsrn_sha256_blocks_name(void)
{
    return select_sha256().name;
}
