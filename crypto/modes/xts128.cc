// XTS over any 128-bit block function, with ciphertext stealing: IEEE 1619
// and the GB/T 17964 variant, which differ only in how the tweak is
// multiplied by x.

#include <cstddef>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

namespace {

// IEEE 1619: the tweak is a little-endian number; shift left, 0x87 feedback.
inline void mul_x_ieee(unsigned char t[16])
{
    const uint64_t lo = ld64(t), hi = ld64(t + 8);
    const uint64_t fb = (uint64_t)0 - (hi >> 63);
    st64(t, (lo << 1) ^ (fb & 0x87));
    st64(t + 8, (hi << 1) | (lo >> 63));
}

// GB/T 17964: the tweak is a big-endian number; shift right, 0xE1 feedback
// into byte 0.
inline void mul_x_gb(unsigned char t[16])
{
    const uint64_t hi = ld64_be(t), lo = ld64_be(t + 8);
    const uint64_t fb = (uint64_t)0 - (lo & 1);
    st64_be(t, (hi >> 1) ^ (fb & 0xe100000000000000ull));
    st64_be(t + 8, (lo >> 1) | (hi << 63));
}

// out := E(in ^ t) ^ t with the data key.
inline void xex(const XTS128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, const unsigned char t[16],
                unsigned char buf[16])
{
    xor_block(buf, in, t);
    ctx->block1(buf, buf, ctx->key1);
    xor_block(out, buf, t);
}

template <void (*MulX)(unsigned char *)>
int xts(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *in, unsigned char *out,
        size_t len, int enc)
{
    if (len < 16)
        return -1;
    unsigned char t[16], buf[16];
    ctx->block2(iv, t, ctx->key2);
    const size_t r = len % 16;
    // Decrypting with a partial block holds the last whole block back: it
    // goes under the later tweak.
    size_t blocks = len / 16 - (!enc && r ? 1 : 0);
    size_t left = len;
    for (; blocks > 0; blocks--, in += 16, out += 16) {
        xex(ctx, in, out, t, buf);
        left -= 16;
        if (left == 0)
            break;
        MulX(t);
    }
    if (r && enc) {
        // Steal the tail of the last ciphertext block CC: the partial output
        // is CC's head, and P_m || CC[r..15] goes where CC was.
        unsigned char *cc = out - 16;
        for (size_t i = 0; i < r; i++) {
            const unsigned char p = in[i];
            out[i] = cc[i];
            buf[i] = p;
        }
        std::memcpy(buf + r, cc + r, 16 - r);
        xex(ctx, buf, cc, t, buf);
    } else if (r) {
        unsigned char t2[16];
        std::memcpy(t2, t, 16);
        MulX(t2);
        unsigned char pp[16];
        xex(ctx, in, pp, t2, buf);
        for (size_t i = 0; i < r; i++) {
            const unsigned char c = in[16 + i];
            out[16 + i] = pp[i];
            pp[i] = c;
        }
        xex(ctx, pp, out, t, buf);
        TESSARN_wipe(t2, sizeof(t2));
        TESSARN_wipe(pp, sizeof(pp));
    }
    TESSARN_wipe(t, sizeof(t));
    TESSARN_wipe(buf, sizeof(buf));
    return 0;
}

} // namespace

extern "C" {

int CRYPTO_xts128_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *in,
                          unsigned char *out, size_t len, int enc)
{
    return xts<mul_x_ieee>(ctx, iv, in, out, len, enc);
}

int CRYPTO_xts128_gb_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *in,
                             unsigned char *out, size_t len, int enc)
{
    return xts<mul_x_gb>(ctx, iv, in, out, len, enc);
}

} // extern "C"
