// BLAKE2b and BLAKE2s (RFC 7693): one implementation over the word size.
#include <string.h>

#include <tessarn/crypto.h>

#include "blake2_local.h"
#include "internal/cpucap.h"

namespace {

using tsrn_blake2::kSigma;

// The vector routines are latency-bound (one message, one row per
// register), so whether they pay depends on the core; as measured
// (bench/hash_aes_kernels.md), they run on Intel processors and on others
// without AVX-512 (an AMD core with 256-bit VAES: 1.25 to 1.5 times faster
// than the portable code), while on an AMD core with AVX-512 the portable
// code was 1.5 to 1.8 times faster than the vector forms.
bool vector_pays() { return tsrn_cap_intel() || !tsrn_cap_avx512f(); }

// What the AVX-512 routines use: the 256-bit forms of the AVX-512
// instructions (rotates, two-source permutes) beside AVX2.
bool avx512_usable() { return tsrn_cap_avx2() && tsrn_cap_avx512f() && tsrn_cap_avx512vl(); }

// Compile-time parameters that turn the Blake2 template into BLAKE2b on 64-bit words. The rounds
// and rotation counts are constants, so the portable loop can be unrolled with fixed shifts.
struct Blake2bTraits {
    using Word = uint64_t;
    using Ctx = BLAKE2B_CTX;
    using Param = BLAKE2B_PARAM;
    static constexpr size_t kBlock = BLAKE2B_BLOCKBYTES;
    static constexpr size_t kOut = BLAKE2B_OUTBYTES;
    static constexpr size_t kKey = BLAKE2B_KEYBYTES;
    static constexpr int kRounds = 12;
    // Rotation counts in the order BLAKE2_G applies them: entries 0 and 2 rotate the d word,
    // entries 1 and 3 the b word.
    static constexpr int kRot[4] = {32, 24, 16, 63};
    static constexpr const Word *kIV = tsrn_blake2::kIV64;
    // Returns the routine to call, or null for the portable code. The choice depends only on the
    // processor, not on the context or the message.
    static void (*vector_compress())(Ctx *, const uint8_t *, size_t)
    {
        if (!vector_pays())
            return nullptr;
        // Tested before AVX2, because a processor that passes this test also has AVX2 and would
        // otherwise stop at the narrower routine.
        if (avx512_usable())
            return tsrn_blake2::blake2b_compress_avx512;
        return tsrn_cap_avx2() ? tsrn_blake2::blake2b_compress_avx2 : nullptr;
    }
};

// The 32-bit counterpart: blocks are half as long, there are ten rounds instead of twelve, and the
// rotations are scaled to the smaller word.
struct Blake2sTraits {
    using Word = uint32_t;
    using Ctx = BLAKE2S_CTX;
    using Param = BLAKE2S_PARAM;
    static constexpr size_t kBlock = BLAKE2S_BLOCKBYTES;
    static constexpr size_t kOut = BLAKE2S_OUTBYTES;
    static constexpr size_t kKey = BLAKE2S_KEYBYTES;
    static constexpr int kRounds = 10;
    static constexpr int kRot[4] = {16, 12, 8, 7};
    static constexpr const Word *kIV = tsrn_blake2::kIV32;
    static void (*vector_compress())(Ctx *, const uint8_t *, size_t)
    {
        if (!vector_pays())
            return nullptr;
        if (avx512_usable())
            return tsrn_blake2::blake2s_compress_avx512;
        if (tsrn_cap_avx2())
            return tsrn_blake2::blake2s_compress_avx2;
        // A BLAKE2s row is four 32-bit words and fits a 128-bit register, so plain AVX is enough
        // here. A BLAKE2b row needs 256-bit integer operations, which begin with AVX2.
        return tsrn_cap_avx() ? tsrn_blake2::blake2s_compress_avx : nullptr;
    }
};

// load_params reads the parameter block as eight words, 8 * 8 = 64 or 8 * 4 = 32 bytes. Padding
// inside the structs would shift fields and change every digest.
static_assert(sizeof(BLAKE2B_PARAM) == 64 && sizeof(BLAKE2S_PARAM) == 32);

// n must lie between 1 and the word width minus 1: with n = 0 the left shift would be by the full
// width, which is undefined. For a 32-bit word, rotr(1, 7) gives 1 << 25.
template <class W>
inline W rotr(W v, int n)
{
    return static_cast<W>((v >> n) | (v << (8 * sizeof(W) - n)));
}

// memcpy permits any alignment of p. The bytes keep host order, so the result is the little-endian
// value on x86.
template <class W>
inline W load_le(const uint8_t *p)
{
    W v;
    memcpy(&v, p, sizeof(W));
    return v;
}

// Static functions over a caller-owned Ctx, which holds all the state between calls. The order is
// init or init_key, then any number of updates, then final.
template <class T>
struct Blake2 {
    using W = typename T::Word;
    using Ctx = typename T::Ctx;
    using Param = typename T::Param;

    // Compresses len bytes: a multiple of the block size, or at most one
    // block (the last, whose counter advances by its true length). Runs at
    // least once, also for len 0. Takes the vector routine when the
    // processor has it.
    static void compress(Ctx *ctx, const uint8_t *data, size_t len)
    {
        // Both routes keep the same context layout between calls, so the buffered block and the
        // counters mean the same to either.
        if (auto vec = T::vector_compress())
            vec(ctx, data, len);
        else
            compress_portable(ctx, data, len);
    }

    static void compress_portable(Ctx *ctx, const uint8_t *data, size_t len)
    {
        // Fixed for the whole call, which is why a longer len must be a multiple of the block: 256
        // bytes of BLAKE2b give two passes of 128, while 5 bytes give one pass that counts 5.
        const size_t step = len < T::kBlock ? len : T::kBlock;
        do {
            ctx->t[0] += static_cast<W>(step);
            // An unsigned sum smaller than its addend has wrapped. In BLAKE2s, 0xffffffe0 + 64
            // leaves 0x20, which is below 64, so the high counter word takes the carry.
            if (ctx->t[0] < static_cast<W>(step))
                ctx->t[1]++;

            W m[16], v[16];
            // A full block is read even when len is shorter, so data must have kBlock readable
            // bytes; final passes the zero-padded context buffer.
            for (int i = 0; i < 16; i++)
                m[i] = load_le<W>(data + i * sizeof(W));
            for (int i = 0; i < 8; i++)
                v[i] = ctx->h[i];
            v[8] = T::kIV[0];
            v[9] = T::kIV[1];
            v[10] = T::kIV[2];
            v[11] = T::kIV[3];
            v[12] = T::kIV[4] ^ ctx->t[0];
            v[13] = T::kIV[5] ^ ctx->t[1];
            // f[0] is zero until final sets it to all ones, which separates the last block from
            // every earlier one.
            v[14] = T::kIV[6] ^ ctx->f[0];
            v[15] = T::kIV[7] ^ ctx->f[1];

#define BLAKE2_G(a, b, c, d, x, y)                                                                 \
    do {                                                                                           \
        v[a] = v[a] + v[b] + (x);                                                                  \
        v[d] = rotr<W>(v[d] ^ v[a], T::kRot[0]);                                                   \
        v[c] = v[c] + v[d];                                                                        \
        v[b] = rotr<W>(v[b] ^ v[c], T::kRot[1]);                                                   \
        v[a] = v[a] + v[b] + (y);                                                                  \
        v[d] = rotr<W>(v[d] ^ v[a], T::kRot[2]);                                                   \
        v[c] = v[c] + v[d];                                                                        \
        v[b] = rotr<W>(v[b] ^ v[c], T::kRot[3]);                                                   \
    } while (0)

#pragma GCC unroll 12
            for (int r = 0; r < T::kRounds; r++) {
                // BLAKE2b has twelve rounds but ten schedule rows, so rounds 10 and 11 use rows 0
                // and 1 again.
                const uint8_t *s = kSigma[r % 10];
                // The first four calls mix the columns of the 4x4 state and share no word, so
                // their order among themselves is free.
                BLAKE2_G(0, 4, 8, 12, m[s[0]], m[s[1]]);
                BLAKE2_G(1, 5, 9, 13, m[s[2]], m[s[3]]);
                BLAKE2_G(2, 6, 10, 14, m[s[4]], m[s[5]]);
                BLAKE2_G(3, 7, 11, 15, m[s[6]], m[s[7]]);
                // The next four mix the diagonals and must follow all the columns, since each one
                // takes words from four different columns.
                BLAKE2_G(0, 5, 10, 15, m[s[8]], m[s[9]]);
                BLAKE2_G(1, 6, 11, 12, m[s[10]], m[s[11]]);
                BLAKE2_G(2, 7, 8, 13, m[s[12]], m[s[13]]);
                BLAKE2_G(3, 4, 9, 14, m[s[14]], m[s[15]]);
            }
#undef BLAKE2_G

            // Both halves of the working state are folded into the old chaining value, so h
            // carries the hash on to the next block.
            for (int i = 0; i < 8; i++)
                ctx->h[i] ^= v[i] ^ v[i + 8];
            data += step;
            // With len 0 the step is 0 too, so the loop ends after its single pass.
            len -= step;
        } while (len > 0);
    }

    // Defaults to an unkeyed, full-length digest in sequential mode, which fanout 1 and depth 1
    // denote. Clearing first matters because every byte of the block enters the hash.
    static void param_init(Param *P)
    {
        memset(P, 0, sizeof(*P));
        P->digest_length = T::kOut;
        P->fanout = 1;
        P->depth = 1;
    }

    // Rejects an oversized value, or a null pointer with a nonzero length, before touching the
    // field. A null pointer with len 0 clears the field.
    static int set_field(uint8_t *field, size_t size, const uint8_t *data, size_t len)
    {
        if (len > size || (len > 0 && data == nullptr))
            return 0;
        if (len > 0)
            memcpy(field, data, len);
        // Clears what an earlier, longer value may have left: 5 bytes set in a 16-byte field zero
        // the other 11.
        memset(field + len, 0, size - len);
        return 1;
    }

    // The range is checked on the size_t, before narrowing; a length of 257 would otherwise become
    // 1.
    static int set_digest_length(Param *P, size_t n)
    {
        if (n < 1 || n > T::kOut)
            return 0;
        P->digest_length = static_cast<uint8_t>(n);
        return 1;
    }

    static int set_key_length(Param *P, size_t n)
    {
        if (n > T::kKey)
            return 0;
        P->key_length = static_cast<uint8_t>(n);
        return 1;
    }

    // Repeats the setters' limits because the fields can also be written directly. final copies
    // digest_length bytes out of h, and init_key copies key_length bytes into one block.
    static bool param_ok(const Param *P)
    {
        return P->digest_length >= 1 && P->digest_length <= T::kOut && P->key_length <= T::kKey;
    }

    // Sets the chaining value, counters and lengths. The block bytes are
    // left as they are: update writes them before final reads them, and
    // final zero-pads them first.
    static void load_params(Ctx *ctx, const Param *P)
    {
        const uint8_t *raw = reinterpret_cast<const uint8_t *>(P);
        // Digest length, key length, salt and personalisation all enter the chaining value here,
        // so changing any of them gives an unrelated digest.
        for (int i = 0; i < 8; i++)
            ctx->h[i] = T::kIV[i] ^ load_le<W>(raw + i * sizeof(W));
        ctx->t[0] = ctx->t[1] = 0;
        ctx->f[0] = ctx->f[1] = 0;
        ctx->fill = 0;
        ctx->digest_length = P->digest_length;
    }

    static int init(Ctx *ctx, const Param *P)
    {
        if (!param_ok(P))
            return 0;
        load_params(ctx, P);
        return 1;
    }

    static int init_key(Ctx *ctx, const Param *P, const void *key)
    {
        if (!param_ok(P) || (P->key_length > 0 && key == nullptr))
            return 0;
        load_params(ctx, P);
        // The key fills a whole block of its own, padded with zeros, ahead of the message.
        uint8_t block[T::kBlock] = {};
        if (P->key_length > 0)
            memcpy(block, key, P->key_length);
        // The buffer is empty at this point, so this only stores the block. With no message after
        // it, the key block is itself the last block and final compresses it.
        update(ctx, block, T::kBlock);
        // Removes the stack copy only; the key block stays buffered in ctx.
        TESSARN_wipe(block, sizeof(block));
        return 1;
    }

    // The last block seen so far is always held back: only final may
    // compress it, with the finalisation flag.
    static int update(Ctx *ctx, const void *data, size_t len)
    {
        const uint8_t *in = static_cast<const uint8_t *>(data);
        size_t room = T::kBlock - ctx->fill;
        // An exact fit also stays in the buffer, since it may prove to be the last block: with
        // fill 100, 28 more bytes give fill 128 and no compression.
        if (len <= room) {
            if (len > 0)
                memcpy(ctx->block + ctx->fill, in, len);
            ctx->fill += len;
            return 1;
        }
        // Here len exceeds room, so more input follows the buffered block and it can be compressed
        // as a non-final one. If the buffer was already full, room is 0 and nothing is copied.
        if (ctx->fill > 0) {
            memcpy(ctx->block + ctx->fill, in, room);
            compress(ctx, ctx->block, T::kBlock);
            ctx->fill = 0;
            in += room;
            len -= room;
        }
        if (len > T::kBlock) {
            // Between 1 and kBlock bytes are kept. For BLAKE2b, 300 bytes compress 256 and keep
            // 44, while 256 bytes compress 128 and keep 128.
            size_t keep = len % T::kBlock;
            if (keep == 0)
                keep = T::kBlock;
            compress(ctx, in, len - keep);
            in += len - keep;
            len = keep;
        }
        memcpy(ctx->block, in, len);
        ctx->fill = len;
        return 1;
    }

    // Writes digest_length bytes to md and ends the context, which needs a new init before further
    // use.
    static int final(unsigned char *md, Ctx *ctx)
    {
        ctx->f[0] = static_cast<W>(~W{0});
        memset(ctx->block + ctx->fill, 0, T::kBlock - ctx->fill);
        // Passes the true fill, not kBlock, so padding is not counted: a 3-byte message ends with
        // t[0] = 3, and an empty one still gets one compression.
        compress(ctx, ctx->block, ctx->fill);

        const size_t n = ctx->digest_length;
        if (n == T::kOut) {
            memcpy(md, ctx->h, T::kOut);
        } else if (n % sizeof(W) == 0) {
            memcpy(md, ctx->h, n);
        } else {
            // Reached when the digest ends inside a word: 20 bytes is 2.5 words in BLAKE2b but
            // exactly 5 in BLAKE2s. The buffer also holds digest bytes the caller did not ask for,
            // hence the wipe.
            uint8_t out[T::kOut];
            memcpy(out, ctx->h, sizeof(out));
            memcpy(md, out, n);
            TESSARN_wipe(out, sizeof(out));
        }
        TESSARN_wipe(ctx, sizeof(*ctx));
        return 1;
    }
};

using B2b = Blake2<Blake2bTraits>;
using B2s = Blake2<Blake2sTraits>;

} // namespace

extern "C" {

void tsrn_blake2b_param_init(BLAKE2B_PARAM *P) { B2b::param_init(P); }

int tsrn_blake2b_param_set_digest_length(BLAKE2B_PARAM *P, size_t n)
{
    return B2b::set_digest_length(P, n);
}

int tsrn_blake2b_param_set_key_length(BLAKE2B_PARAM *P, size_t n)
{
    return B2b::set_key_length(P, n);
}

// The field size is taken here, where the array type is still known; set_field sees only a
// pointer.
int tsrn_blake2b_param_set_salt(BLAKE2B_PARAM *P, const uint8_t *salt, size_t len)
{
    return B2b::set_field(P->salt, sizeof(P->salt), salt, len);
}

int tsrn_blake2b_param_set_personal(BLAKE2B_PARAM *P, const uint8_t *personal, size_t len)
{
    return B2b::set_field(P->personal, sizeof(P->personal), personal, len);
}

int tsrn_blake2b_init(BLAKE2B_CTX *ctx, const BLAKE2B_PARAM *P) { return B2b::init(ctx, P); }

int tsrn_blake2b_init_key(BLAKE2B_CTX *ctx, const BLAKE2B_PARAM *P, const void *key)
{
    return B2b::init_key(ctx, P, key);
}

// Returns 1 on every path; data may be null only when len is 0.
int tsrn_blake2b_update(BLAKE2B_CTX *ctx, const void *data, size_t len)
{
    return B2b::update(ctx, data, len);
}

// md must have room for the digest length set in the parameters.
int tsrn_blake2b_final(unsigned char *md, BLAKE2B_CTX *ctx) { return B2b::final(md, ctx); }

// From here on, the same interface on the 32-bit instantiation, with its own smaller limits for
// digest and key.
void tsrn_blake2s_param_init(BLAKE2S_PARAM *P) { B2s::param_init(P); }

int tsrn_blake2s_param_set_digest_length(BLAKE2S_PARAM *P, size_t n)
{
    return B2s::set_digest_length(P, n);
}

int tsrn_blake2s_param_set_key_length(BLAKE2S_PARAM *P, size_t n)
{
    return B2s::set_key_length(P, n);
}

int tsrn_blake2s_param_set_salt(BLAKE2S_PARAM *P, const uint8_t *salt, size_t len)
{
    return B2s::set_field(P->salt, sizeof(P->salt), salt, len);
}

int tsrn_blake2s_param_set_personal(BLAKE2S_PARAM *P, const uint8_t *personal, size_t len)
{
    return B2s::set_field(P->personal, sizeof(P->personal), personal, len);
}

int tsrn_blake2s_init(BLAKE2S_CTX *ctx, const BLAKE2S_PARAM *P) { return B2s::init(ctx, P); }

int tsrn_blake2s_init_key(BLAKE2S_CTX *ctx, const BLAKE2S_PARAM *P, const void *key)
{
    return B2s::init_key(ctx, P, key);
}

int tsrn_blake2s_update(BLAKE2S_CTX *ctx, const void *data, size_t len)
{
    return B2s::update(ctx, data, len);
}

int tsrn_blake2s_final(unsigned char *md, BLAKE2S_CTX *ctx) { return B2s::final(md, ctx); }

} // extern "C"
