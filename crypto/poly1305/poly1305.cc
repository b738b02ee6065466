// Poly1305: the streaming context, key preparation with the choice of
// routines, the portable base-2^64 routines and the ChaCha20-Poly1305
// record helpers.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/poly1305.h"
#include "internal/cpucap.h"
#include "poly1305_local.h"

namespace tsrn_poly1305 {

// r^1..r^4 by successive base-2^64 steps, each split into limbs; every row
// (a limb or 5 times a limb, columns r^2, r^1, r^4, r^3) is stored as two
// whole words.
void power_table(uint64_t *st)
{
    const R64 r = key_r(st);
    H64 p{r.r0, r.r1, 0};
    uint32_t l[4][5]; // r^1..r^4
    to_limbs(p, l[0]);
    for (int k = 1; k < 4; k++) {
        mul_step(p, r);
        to_limbs(p, l[k]);
    }
    uint64_t *row = st + POLY1305_STATE_POWERS;
    const auto put = [&](int n, uint32_t m, int i) {
        row[2 * n] = (uint64_t)(m * l[1][i]) | ((uint64_t)(m * l[0][i]) << 32);
        row[2 * n + 1] = (uint64_t)(m * l[3][i]) | ((uint64_t)(m * l[2][i]) << 32);
    };
    put(0, 1, 0);
    for (int i = 1; i < 5; i++) {
        put(2 * i - 1, 1, i);
        put(2 * i, 5, i);
    }
}

[[gnu::noinline]] void blocks64_call(H64 &h, const R64 &r, const unsigned char *in, size_t nblocks,
                                    uint64_t padbit)
{
    // Locals, so that the loop keeps them in registers (the input may
    // alias anything).
    H64 t = h;
    const R64 k = r;
    if (padbit == 1)
        blocks64_beside(t, k, in, nblocks); // the same steps, fewer moves
    else
        blocks64(t, k, in, nblocks, padbit);
    h = t;
}

// Full reduction and the addition of s, without branches on h.
void emit64(H64 h, unsigned char mac[16], const uint32_t s[4])
{
    u128 t = (u128)h.h0 + 5;
    const uint64_t g0 = (uint64_t)t;
    t = (t >> 64) + h.h1;
    const uint64_t g1 = (uint64_t)t;
    const uint64_t g2 = h.h2 + (uint64_t)(t >> 64);
    // g >= 2^130 exactly when h >= 2^130 - 5; then g mod 2^128 is h - p.
    const uint64_t top = g2 >> 2;
    const uint64_t mask = (uint64_t)0 - ((top | ((uint64_t)0 - top)) >> 63);
    const uint64_t r0 = (h.h0 & ~mask) | (g0 & mask);
    const uint64_t r1 = (h.h1 & ~mask) | (g1 & mask);
    t = (u128)r0 + (s[0] | ((uint64_t)s[1] << 32));
    store_le64(mac, (uint64_t)t);
    t = (t >> 64) + r1 + (s[2] | ((uint64_t)s[3] << 32));
    store_le64(mac + 8, (uint64_t)t);
}

}  // namespace tsrn_poly1305

using namespace tsrn_poly1305;

extern "C" {

void poly1305_blocks_scalar(uint64_t *st, const unsigned char *in, size_t len, uint32_t padbit)
{
    H64 h = load_h64(st);
    blocks64(h, key_r(st), in, len / 16, padbit);
    store_h64(st, h);
}

void poly1305_emit_scalar(const uint64_t *st, unsigned char mac[16], const uint32_t s[4])
{
    emit64(load_h64(st), mac, s);
}

void poly1305_emit_vector(const uint64_t *st, unsigned char mac[16], const uint32_t s[4])
{
    if (!vector_form(st)) {
        emit64(load_h64(st), mac, s);
        return;
    }
    uint32_t l[5];
    load_limbs(st, l);
    emit64(from_limbs(l), mac, s);
}

int poly1305_prepare_key(uint64_t *st, const unsigned char *key, POLY1305_FUNCS *pair)
{
    st[POLY1305_STATE_ACC] = st[POLY1305_STATE_ACC + 1] = st[POLY1305_STATE_ACC + 2] = 0;
    if (key == nullptr)
        return 0;
    st[POLY1305_STATE_R] = load_le64(key) & 0x0ffffffc0fffffffull;
    st[POLY1305_STATE_R + 1] = load_le64(key + 8) & 0x0ffffffc0ffffffcull;
    const unsigned int *cap = tsrn_cpucap();
    pair->blocks = poly1305_blocks_scalar;
    pair->emit = poly1305_emit_scalar;
    if (cap[1] & (1u << 28)) { // AVX
        pair->blocks = poly1305_blocks_avx_2lane;
        pair->emit = poly1305_emit_vector;
    }
    if (cap[2] & (1u << 5)) { // AVX2
        pair->blocks = poly1305_blocks_avx2_4lane;
        pair->emit = poly1305_emit_vector;
    }
    if ((cap[2] & (1u << 5)) && (cap[2] & (1u << 16)) && (cap[2] & (1u << 21))) { // AVX-512F, IFMA
        pair->blocks = poly1305_blocks_avx512ifma_8lane;
        pair->emit = poly1305_emit_vector;
    }
    return 1;
}

void Poly1305_Init(POLY1305_CTX *ctx, const unsigned char key[32])
{
    if (key)
        memcpy(ctx->s, key + 16, sizeof(ctx->s));
    else
        memset(ctx->s, 0, sizeof(ctx->s));
    POLY1305_FUNCS pair;
    if (poly1305_prepare_key(ctx->block_state, key, &pair)) {
        ctx->blocks_fn = pair.blocks;
        ctx->emit_fn = pair.emit;
    } else { // no key: a defined, keyless state rather than stale words
        ctx->block_state[POLY1305_STATE_R] = ctx->block_state[POLY1305_STATE_R + 1] = 0;
        ctx->blocks_fn = poly1305_blocks_scalar;
        ctx->emit_fn = poly1305_emit_scalar;
    }
    ctx->pending_len = 0;
}

void Poly1305_Absorb(POLY1305_CTX *ctx, const unsigned char *in, size_t len)
{
    if (ctx->pending_len) {
        const size_t room = POLY1305_BLOCK_SIZE - ctx->pending_len;
        if (len < room) {
            memcpy(ctx->pending + ctx->pending_len, in, len);
            ctx->pending_len += len;
            return;
        }
        memcpy(ctx->pending + ctx->pending_len, in, room);
        ctx->blocks_fn(ctx->block_state, ctx->pending, POLY1305_BLOCK_SIZE, 1);
        in += room;
        len -= room;
    }
    const size_t rem = len % POLY1305_BLOCK_SIZE;
    if (len >= POLY1305_BLOCK_SIZE) {
        ctx->blocks_fn(ctx->block_state, in, len - rem, 1);
        in += len - rem;
    }
    if (rem)
        memcpy(ctx->pending, in, rem);
    ctx->pending_len = rem;
}

void Poly1305_Finish(POLY1305_CTX *ctx, unsigned char mac[16])
{
    if (ctx->pending_len) {
        ctx->pending[ctx->pending_len] = 1;
        memset(ctx->pending + ctx->pending_len + 1, 0, POLY1305_BLOCK_SIZE - ctx->pending_len - 1);
        ctx->blocks_fn(ctx->block_state, ctx->pending, POLY1305_BLOCK_SIZE, 0);
    }
    ctx->emit_fn(ctx->block_state, mac, ctx->s);
    TESSARN_wipe(ctx, sizeof(*ctx));
}

}  // extern "C"

namespace {

// out = in ^ pad; pad keeps the ciphertext (Decrypt: the incoming bytes)
// and is zero-filled to the next 16-byte boundary.
template <bool Decrypt>
unsigned char *xor_pad(unsigned char *out, const unsigned char *in, unsigned char *pad, size_t len)
{
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        uint64_t p[2], c[2], o[2];
        memcpy(p, pad + i, 16);
        memcpy(c, in + i, 16);
        o[0] = c[0] ^ p[0];
        o[1] = c[1] ^ p[1];
        memcpy(out + i, o, 16);
        memcpy(pad + i, Decrypt ? c : o, 16);
    }
    for (; i < len; i++) {
        const unsigned char c = in[i];
        out[i] = c ^ pad[i];
        pad[i] = Decrypt ? c : out[i];
    }
    const size_t end = (len + 15) & ~(size_t)15;
    memset(pad + len, 0, end - len);
    return pad + end;
}

}  // namespace

extern "C" unsigned char *keystream_xor_pad_encrypt(unsigned char *out, const unsigned char *in,
                                                    unsigned char *pad, size_t len)
{
    return xor_pad<false>(out, in, pad, len);
}

extern "C" unsigned char *keystream_xor_pad_decrypt(unsigned char *out, const unsigned char *in,
                                                    unsigned char *pad, size_t len)
{
    return xor_pad<true>(out, in, pad, len);
}
