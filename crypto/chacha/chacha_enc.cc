// ChaCha20 key stream: constant tables, the portable one-block variant and
// the per-call choice of variant.
#include <stdint.h>
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/chacha.h"
#include "internal/cpucap.h"

extern "C" {
// Produces the ChaCha20 key stream and XORs it into data, choosing among vector forms by CPU
// capability and length. The chooser ends in one call through a function pointer, and the portable
// loop is its fallback when no tested capability is present. The block0 entry points also deliver
// the key stream block for the counter one below the data's first, taking it in the same call as
// the data where that is possible. Callers' counters are left alone, except in the combined
// Poly1305 pass, which advances its counter. The tables here are shared with the vector code.
alignas(16) const uint32_t chacha20_sigma[4] = {0x61707865u, 0x3320646eu, 0x79622d32u,
                                                0x6b206574u};
// The two 16-byte halves are equal because the 256-bit byte shuffle works within each 128-bit
// lane; the 128-bit code loads just the first half. Aligned loads read both masks, so the 32-byte
// alignment must stay.
alignas(32) const uint8_t chacha20_rot16_mask[32] = {2,  3,  0,  1,  6,  7,  4,  5,  10, 11, 8,
                                                     9,  14, 15, 12, 13, 2,  3,  0,  1,  6,  7,
                                                     4,  5,  10, 11, 8,  9,  14, 15, 12, 13};
alignas(32) const uint8_t chacha20_rot8_mask[32] = {3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,
                                                    10, 15, 12, 13, 14, 3,  0,  1,  2,  7,  4,
                                                    5,  6,  11, 8,  9,  10, 15, 12, 13, 14};
}

namespace {

// n must be 1 to 31: a count of 0 would shift right by 32, which is undefined.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_le32(const unsigned char *p)
{
    uint32_t v;
    // memcpy allows any alignment. The bytes are taken in host order, which is little-endian on
    // x86.
    memcpy(&v, p, 4);
    return v;
}

inline void store_le32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

#define QR(a, b, c, d)                                                                             \
    a += b, d = rotl(d ^ a, 16), c += d, b = rotl(b ^ c, 12), a += b, d = rotl(d ^ a, 8),         \
    c += d, b = rotl(b ^ c, 7)

// One key-stream block for the given counter word.
void block(uint32_t out[16], const uint32_t key[8], const uint32_t counter[4], uint32_t ctr)
{
    uint32_t x[16];
    for (int i = 0; i < 4; i++)
        x[i] = chacha20_sigma[i];
    for (int i = 0; i < 8; i++)
        x[4 + i] = key[i];
    // The caller's ctr replaces counter[0], so counter is never modified.
    x[12] = ctr;
    x[13] = counter[1];
    x[14] = counter[2];
    x[15] = counter[3];
    uint32_t s[16];
    // The input words are kept because they are added back after the rounds; without that addition
    // the rounds could be run backwards from the output.
    memcpy(s, x, sizeof(s));
    // Each pass is a double round, four columns and then four diagonals, so ten passes make the
    // twenty rounds.
    for (int r = 0; r < 10; r++) {
        QR(x[0], x[4], x[8], x[12]);
        QR(x[1], x[5], x[9], x[13]);
        QR(x[2], x[6], x[10], x[14]);
        QR(x[3], x[7], x[11], x[15]);
        QR(x[0], x[5], x[10], x[15]);
        QR(x[1], x[6], x[11], x[12]);
        QR(x[2], x[7], x[8], x[13]);
        QR(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; i++)
        out[i] = x[i] + s[i];
    TESSARN_wipe(x, sizeof(x));
    TESSARN_wipe(s, sizeof(s));
}

#undef QR

}  // namespace

extern "C" void chacha20_xor_keystream_scalar(unsigned char *out, const unsigned char *in,
                                              uint64_t len, const uint32_t key[8],
                                              const uint32_t counter[4])
{
    uint32_t ks[16];
    // The block counter is 32 bits and wraps without a carry into counter[1]: after 0xffffffff the
    // next block uses 0.
    uint32_t ctr = counter[0];
    while (len > 0) {
        block(ks, key, counter, ctr++);
        if (len >= 64) {
            // Each word is loaded before its place is stored, so out may equal in.
            for (int i = 0; i < 16; i++)
                store_le32(out + 4 * i, load_le32(in + 4 * i) ^ ks[i]);
            out += 64;
            in += 64;
            len -= 64;
        } else {
            // The last partial block goes through bytes so that nothing past len is read or
            // written. For len 100, one whole block leaves 36 bytes for this branch.
            unsigned char b[64];
            for (int i = 0; i < 16; i++)
                store_le32(b + 4 * i, ks[i]);
            for (uint64_t i = 0; i < len; i++)
                out[i] = in[i] ^ b[i];
            TESSARN_wipe(b, sizeof(b));
            break;
        }
    }
    TESSARN_wipe(ks, sizeof(ks));
}

extern "C" void chacha20_xor_keystream(unsigned char *out, const unsigned char *in, uint64_t len,
                                       const uint32_t key[8], const uint32_t counter[4])
{
    if (len == 0)
        return;
    chacha20_keystream_fn f;
    // The widest sets are tested first, and length then picks the form: with AVX-512F, 512 bytes
    // still take the four-block form and 513 the sixteen-block one.
    if (tsrn_cap_avx512f())
        f = len > 512 ? chacha20_xor_keystream_avx512_x16 : chacha20_xor_keystream_avx512_x4;
    else if (tsrn_cap_avx512vl())
        f = len > 128 ? chacha20_xor_keystream_avx512vl_x8 : chacha20_xor_keystream_avx512vl_x2;
    else if (tsrn_cap_ssse3()) {
        // XOP is taken at any length. Without it or AVX2, 100 bytes go to the one-block form,
        // exactly 128 to the two-block form and 193 or more to the four-block form.
        if (tsrn_cap_xop())
            f = chacha20_xor_keystream_xop_x4;
        else if (len > 64 && tsrn_cap_avx2())
            // Two blocks in one register, four in two, then the
            // eight-block passes: one pass's rounds take about as long as
            // the next smaller form's.
            f = len <= 128   ? chacha20_xor_keystream_avx2_x2
                : len <= 256 ? chacha20_xor_keystream_avx2_x4
                             : chacha20_xor_keystream_avx2_x8;
        else if (len == 128)
            f = chacha20_xor_keystream_ssse3_x2;
        else if (len > 192)
            f = chacha20_xor_keystream_ssse3_x4;
        else if (len > 128)
            f = tsrn_cap_movbe() && !tsrn_cap_xsave() ? chacha20_xor_keystream_ssse3
                                                      : chacha20_xor_keystream_ssse3_x4;
        else
            f = chacha20_xor_keystream_ssse3;
    } else
        f = chacha20_xor_keystream_scalar;
    f(out, in, len, key, counter);
}

extern "C" void chacha20_xor_keystream_block0_scalar(unsigned char *out, const unsigned char *in,
                                                     uint64_t len, const uint32_t key[8],
                                                     const uint32_t counter[4],
                                                     unsigned char block0[64])
{
    // Unsigned subtraction wraps, so a counter[0] of 0 gives 0xffffffff here.
    const uint32_t before[4] = {counter[0] - 1, counter[1], counter[2], counter[3]};
    // XORing the key stream into zeros leaves the bare key stream. block0 is written before in is
    // read, so the two must not overlap.
    memset(block0, 0, 64);
    chacha20_xor_keystream_scalar(block0, block0, 64, key, before);
    chacha20_xor_keystream_scalar(out, in, len, key, counter);
}

extern "C" int chacha20_block0_beside(uint64_t len)
{
    // Tells whether chacha20_xor_keystream_block0 gets the extra block in the same call as the
    // data; its length limit and capability tests must stay in step with that function's branches.
    return len <= 3 * 64 || (tsrn_cap_avx512f() && tsrn_cap_avx512vl());
}

extern "C" void chacha20_xor_keystream_block0(unsigned char *out, const unsigned char *in,
                                              uint64_t len, const uint32_t key[8],
                                              const uint32_t counter[4], unsigned char block0[64])
{
    // Past three blocks of data the sixteen-block pass computes the extra
    // block beside its rounds.
    if (len > 3 * 64 && tsrn_cap_avx512f() && tsrn_cap_avx512vl()) {
        chacha20_xor_keystream_block0_avx512_x16(out, in, len, key, counter, block0);
        return;
    }
    // Up to three blocks of data: block 0 and the data's in the AVX2 rows,
    // where the key stream itself would take them.
    if (len <= 3 * 64 && tsrn_cap_avx2() && !tsrn_cap_avx512f() && !tsrn_cap_avx512vl() && !tsrn_cap_xop()
        && tsrn_cap_ssse3()) {
        chacha20_xor_keystream_block0_avx2(out, in, len, key, counter, block0);
        return;
    }
    const uint32_t before[4] = {counter[0] - 1, counter[1], counter[2], counter[3]};
    if (len > 3 * 64) {
        memset(block0, 0, 64);
        chacha20_xor_keystream(block0, block0, 64, key, before);
        chacha20_xor_keystream(out, in, len, key, counter);
        return;
    }
    // The extra block and the data's in one call.
    alignas(64) unsigned char ks[4 * 64];
    // One extra block plus len rounded up to whole blocks: 100 gives 64 + 128 = 192, 0 gives 64,
    // and the largest len here, 192, gives 256, the full size of ks.
    const uint64_t n = 64 + ((len + 63) & ~(uint64_t)63);
    memset(ks, 0, n);
    // Starting one counter early puts the extra block in the first 64 bytes and the data's key
    // stream from ks + 64 on.
    chacha20_xor_keystream(ks, ks, n, key, before);
    memcpy(block0, ks, 64);
    uint64_t i = 0;
    // Eight bytes at a time, through memcpy for any alignment; for len 100 this covers 96 bytes
    // and the byte loop the last 4.
    for (; i + 8 <= len; i += 8) {
        uint64_t a, k;
        memcpy(&a, in + i, 8);
        memcpy(&k, ks + 64 + i, 8);
        a ^= k;
        memcpy(out + i, &a, 8);
    }
    for (; i < len; i++)
        out[i] = in[i] ^ ks[64 + i];
    // Wide stores; the barrier keeps them.
    memset(ks, 0, n);
    __asm__ __volatile__("" : : "r"(ks) : "memory");
}

extern "C" int chacha20_poly1305_one_pass(void)
{
    // With AVX-512 the sixteen-block key stream outruns the scalar
    // Poly1305 steps beside it, and the two passes one after the other
    // (the second with the eight-lane Poly1305) take less time; with AVX2
    // the one pass is the faster.
    return tsrn_cap_avx2() && !tsrn_cap_avx512f();
}

extern "C" uint64_t chacha20_poly1305_pass(unsigned char *out, const unsigned char *in, uint64_t len,
                                           const uint32_t key[8], uint32_t counter[4],
                                           uint64_t *poly_state, int decrypt)
{
    // A return of 0 means nothing was processed, and the caller still has all of len to do.
    if (!chacha20_poly1305_one_pass())
        return 0;
    // Handles whole 64-byte blocks, returns the bytes done and advances counter[0] to match: a len
    // of 200 returns 192 and adds 3, leaving 8 bytes to the caller.
    return chacha20_poly1305_pass_avx2(out, in, len, key, counter, poly_state, decrypt);
}
