// The Keccak sponge front end: SHA-3, Keccak, SHAKE and the cSHAKE/KMAC
// padding, all driven through one context and its block-level routines.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/sha3.h"

namespace {

// Pads the pending bytes of block with the pad byte and the final 0x80 and
// absorbs the padded block.
void pad_and_absorb(KECCAK1600_CTX *ctx)
{
    const size_t rate = ctx->rate;
    const size_t fill = ctx->block_fill;
    // Update leaves block_fill below rate, so at least one byte is free for the pad; a full block
    // here would push the pad byte past the rate.
    memset(ctx->block + fill, 0, rate - fill);
    ctx->block[fill] = ctx->pad;
    // This is an OR because the pad byte and the closing bit can share the last byte: with fill at
    // rate - 1, a pad of 0x06 becomes 0x86.
    ctx->block[rate - 1] |= 0x80;
    keccak1600_absorb(ctx->lanes, ctx->block, rate, rate);
}

// Checks the sizes before touching ctx, so a refused call leaves the old state intact. It does not
// set ctx->method, which update, final and squeeze call through, so the caller must install that
// table separately.
int init_sizes(KECCAK1600_CTX *ctx, unsigned char pad, size_t bits, size_t digest_bits)
{
    // The capacity is twice bits, so the rate in bytes is (1600 - 2 * bits) / 8, reduced here to
    // (800 - bits) / 4: 256 gives 136 and 512 gives 72. Going just past 800 wraps to a huge
    // unsigned value, which the range test rejects.
    const uint64_t rate = (uint64_t{800} - bits) / 4;
    if (rate == 0 || rate > KECCAK1600_MAX_RATE || rate % 8 != 0)
        return 0;
    memset(ctx->lanes, 0, sizeof(ctx->lanes));
    ctx->rate = rate;
    ctx->digest_len = digest_bits / 8;
    // With no pending bytes the old contents of block no longer matter, so block is not cleared.
    ctx->block_fill = 0;
    ctx->pad = pad;
    ctx->phase = KECCAK1600_PHASE_INITIAL;
    return 1;
}

} // namespace

extern "C" {

// Returns the count of trailing bytes too few to fill a block; update relies on it to know what to
// keep.
size_t keccak_generic_absorb(KECCAK1600_CTX *ctx, const unsigned char *in, size_t len)
{
    return keccak1600_absorb(ctx->lanes, in, len, ctx->rate);
}

// Writes straight to out and keeps no leftover output, so the stream cannot be continued after it.
int keccak_generic_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen)
{
    pad_and_absorb(ctx);
    keccak1600_squeeze(ctx->lanes, out, outlen, ctx->rate, 0);
    return 1;
}

// Once squeezing starts, block_fill counts the unread output bytes at the end of block instead of
// pending input. At rate 136, a first request for 10 bytes leaves 126 unread; a following request
// for 200 takes those, then 74 from a new block, and leaves 62.
int keccak_generic_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen)
{
    const size_t rate = ctx->rate;
    int next;

    if (ctx->phase == KECCAK1600_PHASE_SQUEEZING) {
        next = 1;
        if (ctx->block_fill > 0 && outlen > 0) {
            size_t n = outlen < ctx->block_fill ? outlen : ctx->block_fill;
            memcpy(out, ctx->block + rate - ctx->block_fill, n);
            ctx->block_fill -= n;
            out += n;
            outlen -= n;
        }
    } else {
        pad_and_absorb(ctx);
        ctx->block_fill = 0;
        // Absorbing the padded block has already permuted the state, so the first output is read
        // without another permutation; later blocks need one first.
        next = 0;
        if (outlen == 0) {
            // The permutation that produced the first output block has been
            // made: keep that block so the next squeeze starts with it.
            keccak1600_squeeze(ctx->lanes, ctx->block, rate, rate, 0);
            ctx->block_fill = rate;
            return 1;
        }
    }
    if (outlen == 0)
        return 1;
    if (outlen >= rate) {
        size_t whole = outlen - outlen % rate;
        keccak1600_squeeze(ctx->lanes, out, whole, rate, next);
        out += whole;
        outlen -= whole;
        next = 1;
    }
    if (outlen > 0) {
        keccak1600_squeeze(ctx->lanes, ctx->block, rate, rate, next);
        memcpy(out, ctx->block, outlen);
        ctx->block_fill = rate - outlen;
    }
    return 1;
}

const KECCAK1600_METHOD keccak1600_generic_method = {
    keccak_generic_absorb,
    keccak_generic_final,
    keccak_generic_squeeze,
};

int tsrn_sha3_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bits)
{
    return init_sizes(ctx, pad, bits, bits);
}

int tsrn_keccak_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bits, size_t digest_bits)
{
    return init_sizes(ctx, pad, bits, digest_bits);
}

int tsrn_sha3_update(KECCAK1600_CTX *ctx, const void *data, size_t len)
{
    const unsigned char *in = static_cast<const unsigned char *>(data);
    const size_t rate = ctx->rate;

    if (len == 0)
        return 1;
    // Here block may hold squeezed output and the padding is already absorbed, so more input would
    // corrupt the stream. Zero-length input has already succeeded above, whatever the phase.
    if (ctx->phase == KECCAK1600_PHASE_FINAL || ctx->phase == KECCAK1600_PHASE_SQUEEZING)
        return 0;

    if (ctx->block_fill > 0) {
        size_t room = rate - ctx->block_fill;
        if (len < room) {
            memcpy(ctx->block + ctx->block_fill, in, len);
            ctx->block_fill += len;
            return 1;
        }
        memcpy(ctx->block + ctx->block_fill, in, room);
        ctx->method.absorb(ctx, ctx->block, rate);
        ctx->block_fill = 0;
        ctx->phase = KECCAK1600_PHASE_ABSORBING;
        in += room;
        len -= room;
    }

    // Whole blocks are absorbed directly from the caller's memory. At rate 136, 300 bytes absorb
    // 272 and leave 28 for block.
    size_t rem = ctx->method.absorb(ctx, in, len);
    if (len >= rate)
        ctx->phase = KECCAK1600_PHASE_ABSORBING;
    if (rem > 0)
        memcpy(ctx->block, in + len - rem, rem);
    ctx->block_fill = rem;
    return 1;
}

int tsrn_sha3_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen)
{
    if (ctx->phase == KECCAK1600_PHASE_FINAL || ctx->phase == KECCAK1600_PHASE_SQUEEZING)
        return 0;
    // An empty request neither pads nor changes the phase, so input can still be added afterwards.
    if (outlen == 0)
        return 1;
    if (ctx->method.final == nullptr)
        return 0;
    int ret = ctx->method.final(ctx, out, outlen);
    ctx->phase = KECCAK1600_PHASE_FINAL;
    return ret;
}

int tsrn_sha3_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen)
{
    if (ctx->phase == KECCAK1600_PHASE_FINAL || ctx->method.squeeze == nullptr)
        return 0;
    int ret = ctx->method.squeeze(ctx, out, outlen);
    // Set after the call because the method reads the old phase to decide whether padding is still
    // due. Even a zero-length squeeze therefore ends the input.
    ctx->phase = KECCAK1600_PHASE_SQUEEZING;
    return ret;
}

// Keeps rate, pad, digest_len and method, so the context can take a new message without another
// init.
void tsrn_sha3_reset(KECCAK1600_CTX *ctx)
{
    memset(ctx->lanes, 0, sizeof(ctx->lanes));
    memset(ctx->block, 0, sizeof(ctx->block));
    ctx->block_fill = 0;
    ctx->phase = KECCAK1600_PHASE_INITIAL;
}

KECCAK1600_CTX *tsrn_shake256_new(void)
{
    KECCAK1600_CTX *ctx = static_cast<KECCAK1600_CTX *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return nullptr;
    // 1600 bits of state less a capacity of 512 leaves 1088 bits, or 136 bytes.
    ctx->rate = 136;
    ctx->pad = KECCAK_PAD_SHAKE;
    ctx->digest_len = KECCAK1600_NO_FIXED_LENGTH;
    ctx->phase = KECCAK1600_PHASE_INITIAL;
    ctx->method = keccak1600_generic_method;
    return ctx;
}

void tsrn_shake256_free(KECCAK1600_CTX *ctx)
{
    TSRN_clear_free(ctx, sizeof(*ctx));
}

} // extern "C"
