// Four SHAKE128 or SHAKE256 computations side by side. The byte-level work
// (partial blocks, padding, partial output) is done here on the
// lane-interleaved state in memory; whole blocks go to the block kernels of
// the best instruction set the processor has.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/sha3.h"
#include "internal/cpucap.h"
#include "keccak1600_x4_local.h"

namespace tsrn_keccak_x4 {
namespace {

// Copies state k out of the interleaved array into 25 consecutive lanes. Lane i of state k is word
// 4 * i + k, so lane 2 of state 3 comes from word 11.
void gather(uint64_t *s, const uint64_t *lanes, size_t k)
{
    for (size_t i = 0; i < 25; i++)
        s[i] = lanes[4 * i + k];
}

// The inverse of gather: it writes only the words whose index is k modulo 4, so the other three
// states stay as they were.
void scatter(uint64_t *lanes, const uint64_t *s, size_t k)
{
    for (size_t i = 0; i < 25; i++)
        lanes[4 * i + k] = s[i];
}

// Runs the single-state permutation on each state in turn, through a contiguous copy, because
// keccak1600_permute expects its 25 lanes side by side.
void permute_portable(uint64_t *lanes)
{
    uint64_t s[25];
    for (size_t k = 0; k < 4; k++) {
        gather(s, lanes, k);
        keccak1600_permute(s);
        scatter(lanes, s, k);
    }
    // The scratch array still holds a full copy of the last state, from which its output could be
    // computed.
    TESSARN_wipe(s, sizeof(s));
}

template <size_t Lanes>
void absorb_portable(uint64_t *lanes, const unsigned char *const *in, size_t blocks)
{
    uint64_t s[25];
    for (size_t k = 0; k < 4; k++) {
        gather(s, lanes, k);
        // Lanes is the rate in 64-bit words: 21 gives 168 bytes, 17 gives 136. The length is an
        // exact multiple of the rate, so the leftover count returned is 0 and can be dropped.
        keccak1600_absorb(s, in[k], blocks * 8 * Lanes, 8 * Lanes);
        scatter(lanes, s, k);
    }
    TESSARN_wipe(s, sizeof(s));
}

template <size_t Lanes>
void squeeze_portable(uint64_t *lanes, unsigned char *const *out, size_t blocks)
{
    uint64_t s[25];
    for (size_t k = 0; k < 4; k++) {
        gather(s, lanes, k);
        // The final 1 makes the call permute before its first block, as the squeeze kernels must.
        // It returns without permuting after the last block, so the state still matches the block
        // just written.
        keccak1600_squeeze(s, out[k], blocks * 8 * Lanes, 8 * Lanes, 1);
        scatter(lanes, s, k);
    }
    TESSARN_wipe(s, sizeof(s));
}

} // namespace

// Entries are matched to the fields of Blocks by position: 21 lanes must fill the 168-byte slots
// and 17 lanes the 136-byte ones.
const Blocks portable_blocks = {
    permute_portable,      absorb_portable<21>,  absorb_portable<17>,
    squeeze_portable<21>, squeeze_portable<17>,
};

namespace {

// Chooses the kernels afresh on each call instead of recording them in the context. That works
// because every set uses the same state layout.
const Blocks &pick()
{
    if (keccak1600_avx512vl_capable() != 0)
        return avx512vl_blocks;
    if (tsrn_cap_avx2())
        return avx2_blocks;
    return portable_blocks;
}

inline unsigned char *state_byte(uint64_t *lanes, size_t k, size_t j)
{
    // Byte j of a state lies in lane j / 8 at offset j % 8. For k = 2 and j = 10 that is byte 2 of
    // word 4 * 1 + 2 = 6. Counting bytes upwards from the lane's address relies on little-endian
    // storage.
    return reinterpret_cast<unsigned char *>(&lanes[4 * (j / 8) + k]) + (j % 8);
}

// Absorbs in three steps: top up a partly filled block, pass whole blocks to the kernel, then XOR
// the tail into the state. There is no separate input buffer; block_pos counts the bytes already
// XORed into the current block. The pointers in the array are advanced along the way.
template <size_t R>
void absorb(const Blocks &K, KECCAK1600_X4_CTX *ctx, const unsigned char *in[4], size_t inlen)
{
    size_t pos = ctx->block_pos;
    if (pos > 0) {
        // With R = 168, block_pos = 160 and inlen = 20, n is 8. That fills the block, the state is
        // permuted, and the remaining 12 bytes start the next block, leaving block_pos at 12.
        const size_t n = inlen < R - pos ? inlen : R - pos;
        for (size_t k = 0; k < 4; k++) {
            for (size_t j = 0; j < n; j++)
                *state_byte(ctx->lanes, k, pos + j) ^= in[k][j];
            in[k] += n;
        }
        inlen -= n;
        pos += n;
        // A block that becomes full is permuted at once, so block_pos stays below R between calls.
        // The padding in finalize depends on this, as it needs a free byte in the block.
        if (pos < R) {
            ctx->block_pos = pos;
            return;
        }
        K.permute(ctx->lanes);
    }
    const size_t blocks = inlen / R;
    if (blocks > 0) {
        (R == 168 ? K.absorb168 : K.absorb136)(ctx->lanes, in, blocks);
        for (size_t k = 0; k < 4; k++)
            in[k] += blocks * R;
        inlen -= blocks * R;
    }
    for (size_t k = 0; k < 4; k++)
        for (size_t j = 0; j < inlen; j++)
            *state_byte(ctx->lanes, k, j) ^= in[k][j];
    ctx->block_pos = inlen;
}

template <size_t R>
void finalize(KECCAK1600_X4_CTX *ctx)
{
    // The first padding byte follows the message and the last bit goes into the final byte of the
    // block. If block_pos is R - 1 both land on the same byte, which is why they are XORed in and
    // not stored.
    for (size_t k = 0; k < 4; k++) {
        *state_byte(ctx->lanes, k, ctx->block_pos) ^= KECCAK_PAD_SHAKE;
        *state_byte(ctx->lanes, k, R - 1) ^= 0x80;
    }
    // From here block_pos counts unread output. Zero makes the first squeeze permute, which also
    // processes the padded block, so no permutation is needed here.
    ctx->block_pos = 0;
}

void copy_out(unsigned char *out[4], uint64_t *lanes, size_t from, size_t n)
{
    for (size_t k = 0; k < 4; k++) {
        for (size_t j = 0; j < n; j++)
            out[k][j] = *state_byte(lanes, k, from + j);
        out[k] += n;
    }
}

// block_pos while squeezing: bytes of the current block not yet handed out;
// 0 means the next output needs a permutation.
template <size_t R>
void squeeze(const Blocks &K, KECCAK1600_X4_CTX *ctx, unsigned char *out[4], size_t outlen)
{
    if (outlen == 0)
        return;
    // Output left over from an earlier call goes first; it is the last pos bytes of the block,
    // starting at R - pos. With R = 136, a request for 10 bytes leaves 126, and a following
    // request for 5 copies from offset 10 and leaves 121.
    const size_t pos = ctx->block_pos;
    if (pos > 0) {
        const size_t n = outlen < pos ? outlen : pos;
        copy_out(out, ctx->lanes, R - pos, n);
        outlen -= n;
        ctx->block_pos = pos - n;
        if (outlen == 0)
            return;
    }
    const size_t blocks = outlen / R;
    // The current block is used up by now, so the kernel's permutation before each block skips no
    // output.
    if (blocks > 0) {
        (R == 168 ? K.squeeze168 : K.squeeze136)(ctx->lanes, out, blocks);
        for (size_t k = 0; k < 4; k++)
            out[k] += blocks * R;
        outlen -= blocks * R;
    }
    if (outlen > 0) {
        K.permute(ctx->lanes);
        copy_out(out, ctx->lanes, 0, outlen);
        // Only part of this block was handed out; the rest stays in the state for the next call.
        ctx->block_pos = R - outlen;
    } else {
        ctx->block_pos = 0;
    }
}

// The absorb and squeeze templates take the rate from their own argument, not from ctx->rate, so a
// context must stay with the functions of the variant that initialised it.
void init(KECCAK1600_X4_CTX *ctx, uint64_t rate)
{
    memset(ctx->lanes, 0, sizeof(ctx->lanes));
    ctx->block_pos = 0;
    ctx->rate = rate;
    ctx->squeezing = 0;
}

template <size_t R>
void ctx_absorb(const Blocks &K, KECCAK1600_X4_CTX *ctx, const unsigned char *in0,
                const unsigned char *in1, const unsigned char *in2, const unsigned char *in3,
                size_t inlen)
{
    // Once squeezing has begun, input is ignored until the context is initialised again, since
    // block_pos now counts output bytes and the padding is already in the state.
    if (ctx->squeezing)
        return;
    const unsigned char *in[4] = {in0, in1, in2, in3};
    absorb<R>(K, ctx, in, inlen);
}

template <size_t R>
void ctx_squeeze(const Blocks &K, unsigned char *out0, unsigned char *out1, unsigned char *out2,
                 unsigned char *out3, size_t outlen, KECCAK1600_X4_CTX *ctx)
{
    // Padding goes in exactly once, on the first squeeze, even if that call asks for zero bytes.
    if (!ctx->squeezing) {
        finalize<R>(ctx);
        ctx->squeezing = 1;
    }
    unsigned char *out[4] = {out0, out1, out2, out3};
    squeeze<R>(K, ctx, out, outlen);
}

template <size_t R>
void one_shot(const Blocks &K, unsigned char *out0, unsigned char *out1, unsigned char *out2,
              unsigned char *out3, size_t outlen, const unsigned char *in0,
              const unsigned char *in1, const unsigned char *in2, const unsigned char *in3,
              size_t inlen)
{
    KECCAK1600_X4_CTX st;
    init(&st, R);
    ctx_absorb<R>(K, &st, in0, in1, in2, in3, inlen);
    ctx_squeeze<R>(K, out0, out1, out2, out3, outlen, &st);
    TESSARN_wipe(&st, sizeof(st));
}

} // namespace
} // namespace tsrn_keccak_x4

using namespace tsrn_keccak_x4;

extern "C" {

uint32_t keccak1600_avx512vl_capable(void)
{
    // These bits stand for the four AVX-512 subsets the avx512vl kernels are compiled for. All
    // must be set; a partial match yields 0. Success returns the mask itself, so test the result
    // against 0, not 1.
    const uint32_t mask = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    return (tsrn_cpucap()[2] & mask) == mask ? mask : 0;
}

void tsrn_shake128_x4_init(KECCAK1600_X4_CTX *ctx) { init(ctx, 168); }
void tsrn_shake256_x4_init(KECCAK1600_X4_CTX *ctx) { init(ctx, 136); }

void tsrn_shake128_x4_absorb(KECCAK1600_X4_CTX *ctx, const unsigned char *in0,
                             const unsigned char *in1, const unsigned char *in2,
                             const unsigned char *in3, size_t inlen)
{
    ctx_absorb<168>(pick(), ctx, in0, in1, in2, in3, inlen);
}

void tsrn_shake256_x4_absorb(KECCAK1600_X4_CTX *ctx, const unsigned char *in0,
                             const unsigned char *in1, const unsigned char *in2,
                             const unsigned char *in3, size_t inlen)
{
    ctx_absorb<136>(pick(), ctx, in0, in1, in2, in3, inlen);
}

void tsrn_shake128_x4_squeeze(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                              unsigned char *out3, size_t outlen, KECCAK1600_X4_CTX *ctx)
{
    ctx_squeeze<168>(pick(), out0, out1, out2, out3, outlen, ctx);
}

void tsrn_shake256_x4_squeeze(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                              unsigned char *out3, size_t outlen, KECCAK1600_X4_CTX *ctx)
{
    ctx_squeeze<136>(pick(), out0, out1, out2, out3, outlen, ctx);
}

void tsrn_shake128_x4(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                      unsigned char *out3, size_t outlen, const unsigned char *in0,
                      const unsigned char *in1, const unsigned char *in2,
                      const unsigned char *in3, size_t inlen)
{
    one_shot<168>(pick(), out0, out1, out2, out3, outlen, in0, in1, in2, in3, inlen);
}

void tsrn_shake256_x4(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                      unsigned char *out3, size_t outlen, const unsigned char *in0,
                      const unsigned char *in1, const unsigned char *in2,
                      const unsigned char *in3, size_t inlen)
{
    one_shot<136>(pick(), out0, out1, out2, out3, outlen, in0, in1, in2, in3, inlen);
}

void tsrn_shake_x4_cleanse(KECCAK1600_X4_CTX *ctx) { TESSARN_wipe(ctx, sizeof(*ctx)); }

} // extern "C"
