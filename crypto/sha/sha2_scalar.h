// Portable SHA-256 / SHA-512 block function, written once over the word
// type. A traits class gives the record type, word loads, the four sigma
// functions, the round count and the round constants.
#pragma once

#include <stddef.h>

#include "sha2_rounds.h"

namespace tsrn_sha2 {

template <class T>
__attribute__((always_inline)) inline void round(typename T::Word a, typename T::Word b,
                                                 typename T::Word c, typename T::Word &d,
                                                 typename T::Word e, typename T::Word f,
                                                 typename T::Word g, typename T::Word &h,
                                                 typename T::Word wk)
{
    typename T::Word t1 = h + T::S1(e) + SHA2_CH(e, f, g) + wk;
    d += t1;
    h = t1 + T::S0(a) + SHA2_MAJ(a, b, c);
}

template <class T>
void blocks_scalar(typename T::Ctx *ctx, const void *in, size_t num)
{
    using W = typename T::Word;
    constexpr size_t kBlock = 16 * sizeof(W);
    const unsigned char *p = static_cast<const unsigned char *>(in);
    const unsigned char *end = p + kBlock * num;
    alignas(64) W X[16];

    while (p < end) {
        W a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
        W e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];

        for (int base = 0; base < T::kRounds; base += 8) {
            // W + K for the next eight rounds: message words first, then the
            // schedule over the sixteen-word window.
            W wk[8];
#pragma GCC unroll 8
            for (int i = 0; i < 8; i++) {
                const int t = base + i;
                W w;
                if (t < 16)
                    w = X[t] = T::load(p + sizeof(W) * t);
                else
                    w = X[t & 15] += T::s0(X[(t + 1) & 15]) + T::s1(X[(t + 14) & 15])
                                     + X[(t + 9) & 15];
                wk[i] = w + T::K(t);
            }
            round<T>(a, b, c, d, e, f, g, h, wk[0]);
            round<T>(h, a, b, c, d, e, f, g, wk[1]);
            round<T>(g, h, a, b, c, d, e, f, wk[2]);
            round<T>(f, g, h, a, b, c, d, e, wk[3]);
            round<T>(e, f, g, h, a, b, c, d, wk[4]);
            round<T>(d, e, f, g, h, a, b, c, wk[5]);
            round<T>(c, d, e, f, g, h, a, b, wk[6]);
            round<T>(b, c, d, e, f, g, h, a, wk[7]);
        }

        ctx->h[0] += a;
        ctx->h[1] += b;
        ctx->h[2] += c;
        ctx->h[3] += d;
        ctx->h[4] += e;
        ctx->h[5] += f;
        ctx->h[6] += g;
        ctx->h[7] += h;
        p += kBlock;
    }
}

} // namespace tsrn_sha2
