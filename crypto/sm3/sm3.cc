// SM3 (GB/T 32905) as an instance of the 64-byte block framework.
//
// The instruction variant built on VSM3MSG1/VSM3MSG2/VSM3RNDS2 is not
// compiled: this toolchain has no intrinsics or mnemonics for those
// instructions. The selection therefore always lands on the portable
// compression, which keeps the record in the same plain form.
#include <string.h>

#include "crypto/md32_common.h"
#include "crypto/sm3.h"
#include "internal/cpucap.h"

using tsrn_md32::load_be32;
using tsrn_md32::rotl32;

namespace {

// P0 mixes the new E in each round, while P1 is used only in the message expansion.
constexpr uint32_t P0(uint32_t x) { return x ^ rotl32(x, 9) ^ rotl32(x, 17); }
constexpr uint32_t P1(uint32_t x) { return x ^ rotl32(x, 15) ^ rotl32(x, 23); }

// Wraps the array so that make_t can return it by value at compile time.
struct Sm3T {
    uint32_t v[64];
};

// T_j rotated left by j mod 32.
constexpr Sm3T make_t()
{
    Sm3T t{};
    // The constant changes at round 16, together with the boolean functions. The rotation count
    // wraps, so round 33 rotates by 1.
    for (int j = 0; j < 64; j++)
        t.v[j] = rotl32(j < 16 ? 0x79cc4519u : 0x7a879d8au, j % 32);
    return t;
}

constexpr Sm3T kT = make_t();

} // namespace

// Folds num whole 64-byte blocks into ctx->h; num = 0 leaves the state alone. Buffering and
// padding are left to the callers.
extern "C" void sm3_blocks_generic(SM3_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    // 68 words, not 64, because round j also reads W[j + 4], up to W[67] in round 63.
    uint32_t W[68];

    while (num-- != 0) {
        for (int j = 0; j < 16; j++)
            W[j] = load_be32(p + 4 * j);
#pragma GCC unroll 52
        // Each word depends on earlier ones, the nearest being W[j - 3], so the order must stay
        // ascending.
        for (int j = 16; j < 68; j++)
            W[j] = P1(W[j - 16] ^ W[j - 9] ^ rotl32(W[j - 3], 15)) ^ rotl32(W[j - 13], 7) ^
                   W[j - 6];

        uint32_t A = ctx->h[0], B = ctx->h[1], C = ctx->h[2], D = ctx->h[3];
        uint32_t E = ctx->h[4], F = ctx->h[5], G = ctx->h[6], H = ctx->h[7];
#pragma GCC unroll 64
        for (int j = 0; j < 64; j++) {
            uint32_t a12 = rotl32(A, 12);
            uint32_t SS1 = rotl32(a12 + E + kT.v[j], 7);
            uint32_t SS2 = SS1 ^ a12;
            uint32_t ff, gg;
            // Rounds 0 to 15 use plain parity; later ones use majority for ff and choice for gg.
            if (j < 16) {
                ff = A ^ B ^ C;
                gg = E ^ F ^ G;
            } else {
                ff = (A & B) | (A & C) | (B & C);
                gg = (E & F) | (~E & G);
            }
            // Both sums need the old D and H, so they are formed before the registers shift.
            uint32_t TT1 = ff + D + SS2 + (W[j] ^ W[j + 4]);
            uint32_t TT2 = gg + H + SS1 + W[j];
            D = C;
            C = rotl32(B, 9);
            B = A;
            A = TT1;
            H = G;
            G = rotl32(F, 19);
            F = E;
            E = P0(TT2);
        }
        // The old state is combined by xor, not by addition as in SHA-256.
        ctx->h[0] ^= A;
        ctx->h[1] ^= B;
        ctx->h[2] ^= C;
        ctx->h[3] ^= D;
        ctx->h[4] ^= E;
        ctx->h[5] ^= F;
        ctx->h[6] ^= G;
        ctx->h[7] ^= H;
        p += 64;
    }
}

// The name the update and final templates are bound to, so a choice of compression belongs here.
extern "C" void sm3_blocks(SM3_CTX *ctx, const void *in, size_t num)
{
    sm3_blocks_generic(ctx, in, num);
}

extern "C" {

int tsrn_sm3_init(SM3_CTX *c)
{
    // Clears the buffered bytes and length along with the state, so a used context can start over.
    memset(c, 0, sizeof(*c));
    c->h[0] = 0x7380166fu;
    c->h[1] = 0x4914b2b9u;
    c->h[2] = 0x172442d7u;
    c->h[3] = 0xda8a0600u;
    c->h[4] = 0xa96f30bcu;
    c->h[5] = 0x163138aau;
    c->h[6] = 0xe38dee4du;
    c->h[7] = 0xb0fb0e4eu;
    return 1;
}

int tsrn_sm3_update(SM3_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<SM3_CTX, sm3_blocks>(c, data, len);
}

int tsrn_sm3_final(unsigned char *md, SM3_CTX *c)
{
    // Finishing must come first, as it runs the last compression; then the eight words go out
    // big-endian as 32 bytes.
    tsrn_md32::finish<SM3_CTX, sm3_blocks, true>(c);
    tsrn_md32::write_words<true>(md, c->h, 8);
    return 1;
}

} // extern "C"
