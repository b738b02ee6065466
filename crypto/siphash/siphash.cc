// SipHash-c-d (Aumasson and Bernstein), 64- and 128-bit output.
#include <string.h>

#include "crypto/siphash.h"

namespace {

// Computes a keyed SipHash tag over data that arrives in pieces. Init mixes the key into four
// 64-bit words, Update absorbs full 8-byte words and keeps up to 7 leftover bytes in the context,
// and Final absorbs the last word and writes 8 or 16 bytes. The work happens on a local State that
// is loaded from the context and, in Update, saved back. The output size alters the starting
// state, so it has to be settled before data is absorbed.
inline uint64_t rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// Little-endian word from bytes (no alignment needed).
inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void store_le64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct State {
    uint64_t v0, v1, v2, v3;

    __attribute__((always_inline)) void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    __attribute__((always_inline)) void rounds(uint32_t n)
    {
        if (n == 2) { // the usual counts get straight-line code
            round();
            round();
        } else if (n == 4) {
            round();
            round();
            round();
            round();
        } else {
            for (uint32_t i = 0; i < n; i++)
                round();
        }
    }

    // The word enters v3 before the rounds and v0 after them; both halves are part of the
    // algorithm.
    __attribute__((always_inline)) void compress(uint64_t m, uint32_t c_rounds)
    {
        v3 ^= m;
        rounds(c_rounds);
        v0 ^= m;
    }

    uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

inline State load(const SIPHASH_CTX *ctx) { return State{ctx->V0, ctx->V1, ctx->V2, ctx->V3}; }

inline void save(SIPHASH_CTX *ctx, const State &s)
{
    ctx->V0 = s.v0;
    ctx->V1 = s.v1;
    ctx->V2 = s.v2;
    ctx->V3 = s.v3;
}

inline uint32_t normalised_size(const SIPHASH_CTX *ctx)
{
    return ctx->hash_size == 0 ? SIPHASH_MAX_DIGEST_SIZE : ctx->hash_size;
}

} // namespace

extern "C" {

int SipHash_set_hash_size(SIPHASH_CTX *ctx, size_t hash_size)
{
    if (hash_size == 0)
        hash_size = SIPHASH_MAX_DIGEST_SIZE;
    if (hash_size != SIPHASH_MIN_DIGEST_SIZE && hash_size != SIPHASH_MAX_DIGEST_SIZE)
        return 0;
    ctx->hash_size = normalised_size(ctx);
    // The 16-byte variant differs from the start by 0xee in V1, so changing size flips that value
    // in or out. Setting the same size again must not flip it, hence the comparison.
    if (hash_size != ctx->hash_size) {
        ctx->V1 ^= 0xee;
        ctx->hash_size = static_cast<uint32_t>(hash_size);
    }
    return 1;
}

size_t SipHash_hash_size(SIPHASH_CTX *ctx) { return ctx->hash_size; }

int SipHash_Init(SIPHASH_CTX *ctx, const unsigned char *key, int crounds, int drounds)
{
    if (crounds < 0 || drounds < 0)
        return 0;
    const uint64_t k0 = load_le64(key), k1 = load_le64(key + 8);

    // Reads the size already in the context, so that field must hold zero or a chosen size before
    // Init; zero selects the 16-byte output.
    ctx->hash_size = normalised_size(ctx);
    ctx->c_rounds = crounds == 0 ? SIPHASH_C_ROUNDS : static_cast<uint32_t>(crounds);
    ctx->d_rounds = drounds == 0 ? SIPHASH_D_ROUNDS : static_cast<uint32_t>(drounds);
    ctx->tail_len = 0;
    ctx->total_len = 0;
    ctx->V0 = 0x736f6d6570736575ull ^ k0;
    ctx->V1 = 0x646f72616e646f6dull ^ k1;
    ctx->V2 = 0x6c7967656e657261ull ^ k0;
    ctx->V3 = 0x7465646279746573ull ^ k1;
    if (ctx->hash_size == SIPHASH_MAX_DIGEST_SIZE)
        ctx->V1 ^= 0xee;
    return 1;
}

void SipHash_Update(SIPHASH_CTX *ctx, const unsigned char *in, size_t inlen)
{
    ctx->total_len += inlen;
    if (inlen == 0)
        return;
    // Still short of a full word: the bytes are only buffered. With 3 held, 4 more stay here,
    // while 5 more complete a word below.
    if (ctx->tail_len + inlen < 8) {
        memcpy(ctx->tail + ctx->tail_len, in, inlen);
        ctx->tail_len += static_cast<uint32_t>(inlen);
        return;
    }
    State s = load(ctx);
    if (ctx->tail_len != 0) {
        size_t need = 8 - ctx->tail_len;
        memcpy(ctx->tail + ctx->tail_len, in, need);
        s.compress(load_le64(ctx->tail), ctx->c_rounds);
        in += need;
        inlen -= need;
    }
    for (; inlen >= 8; in += 8, inlen -= 8)
        s.compress(load_le64(in), ctx->c_rounds);
    if (inlen > 0)
        memcpy(ctx->tail, in, inlen);
    ctx->tail_len = static_cast<uint32_t>(inlen);
    save(ctx, s);
}

int SipHash_Final(SIPHASH_CTX *ctx, unsigned char *out, size_t outlen)
{
    if (ctx->c_rounds == 0 || outlen == 0 || outlen != ctx->hash_size)
        return 0;

    // The top byte of the last word is the total length modulo 256, and the 0 to 7 leftover bytes
    // fill it from the bottom.
    uint64_t b = ctx->total_len << 56;
    for (uint32_t i = 0; i < ctx->tail_len; i++)
        b |= static_cast<uint64_t>(ctx->tail[i]) << (8 * i);

    // The rounds run on a copy that isn't saved, so the context stays as it was and a repeated
    // call gives the same tag.
    State s = load(ctx);
    s.compress(b, ctx->c_rounds);
    s.v2 ^= ctx->hash_size == SIPHASH_MAX_DIGEST_SIZE ? 0xee : 0xff;
    s.rounds(ctx->d_rounds);
    store_le64(out, s.sum());
    if (ctx->hash_size == SIPHASH_MAX_DIGEST_SIZE) {
        s.v1 ^= 0xdd;
        s.rounds(ctx->d_rounds);
        store_le64(out + 8, s.sum());
    }
    return 1;
}

} // extern "C"
