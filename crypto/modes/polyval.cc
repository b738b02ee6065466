// POLYVAL over the GHASH routines by byte reversal (RFC 8452, Appendix A).
// The blocks are reversed into a buffer a run at a time, so the selected
// GHASH routine sees long inputs and keeps its multi-block passes.
#include "crypto/polyval.h"

#include <cstdint>
#include <cstring>

#include "tessarn/crypto.h"

namespace {

uint64_t load_be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

constexpr size_t kRunBlocks = 64;

}  // namespace

extern "C" {

void tsrn_byte_reverse16(unsigned char out[16], const unsigned char in[16])
{
    uint64_t lo, hi;
    std::memcpy(&lo, in, 8);
    std::memcpy(&hi, in + 8, 8);
    lo = __builtin_bswap64(lo);
    hi = __builtin_bswap64(hi);
    std::memcpy(out, &hi, 8);
    std::memcpy(out + 8, &lo, 8);
}

void tsrn_polyval_ghash_init(const GCM128_FUNCS *f, gcm_u128 Htable[16], const unsigned char H[16])
{
    unsigned char r[16];
    tsrn_byte_reverse16(r, H);
    // Multiply by x in GHASH's reflected bit order: a right shift of the
    // 128-bit value, with 0xE1 folded into the top byte when a bit falls out.
    const uint64_t t0 = load_be64(r), t1 = load_be64(r + 8);
    const uint64_t fb = (uint64_t)0 - (t1 & 1);
    uint64_t key[2] = {(t0 >> 1) ^ (fb & ((uint64_t)0xE1 << 56)), (t1 >> 1) | (t0 << 63)};
    f->init(Htable, key);
    TESSARN_wipe(r, sizeof(r));
    TESSARN_wipe(key, sizeof(key));
}

void tsrn_polyval_ghash_hash(const GCM128_FUNCS *f, const gcm_u128 Htable[16], unsigned char acc[16],
                             const unsigned char *in, size_t len)
{
    unsigned char x[16];
    unsigned char buf[kRunBlocks * 16];
    size_t used = 0;
    tsrn_byte_reverse16(x, acc);
    while (len >= 16) {
        size_t n = len / 16;
        if (n > kRunBlocks)
            n = kRunBlocks;
        for (size_t i = 0; i < n; i++)
            tsrn_byte_reverse16(buf + 16 * i, in + 16 * i);
        f->ghash(x, Htable, buf, n * 16);
        used = used > n * 16 ? used : n * 16;
        in += n * 16;
        len -= n * 16;
    }
    tsrn_byte_reverse16(acc, x);
    TESSARN_wipe(buf, used);
    TESSARN_wipe(x, sizeof(x));
}

}  // extern "C"
