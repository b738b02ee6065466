// CFB over any 128-bit block function: 128-bit segments (streaming, with a
// position), 8-bit and 1-bit segments, and a single step of any width.

#include <cstddef>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

namespace {

// One byte of the 128-bit segment stream at position n of the register.
template <bool DEC>
inline unsigned char cfb_byte(unsigned char in, unsigned char *ivec, int n)
{
    // The register byte holds key stream until it is used, then the ciphertext byte that feeds the
    // next block. When decrypting, the output must be formed before the input replaces it.
    if (DEC) {
        const unsigned char o = (unsigned char)(ivec[n] ^ in);
        ivec[n] = in;
        return o;
    }
    ivec[n] ^= in;
    return ivec[n];
}

template <bool DEC>
void cfb128(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
            int *num, block128_f block)
{
    // A nonzero n means bytes from n on are unused key stream. With *num = 13 and len = 20, three
    // bytes finish the block, one whole block follows and one tail byte leaves n = 1.
    int n = *num % 16;
    while (n && len) {
        *out++ = cfb_byte<DEC>(*in++, ivec, n);
        len--;
        n = (n + 1) % 16;
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        block(ivec, ivec, key);
        for (int h = 0; h < 16; h += 8) {
            // Loaded before the store to out, so both may be the same buffer.
            const uint64_t c = ld64(in + h);
            const uint64_t o = ld64(ivec + h) ^ c;
            st64(out + h, o);
            // Either way the ciphertext goes into the register: the input when decrypting, the
            // output when encrypting.
            st64(ivec + h, DEC ? c : o);
        }
    }
    if (len) {
        block(ivec, ivec, key);
        for (size_t i = 0; i < len; i++)
            out[i] = cfb_byte<DEC>(in[i], ivec, (int)i);
        n = (int)len;
    }
    *num = n;
}

} // namespace

extern "C" {

void CRYPTO_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, int enc, block128_f block)
{
    // A negative position would index before ivec, since % keeps the sign in C++. Nothing is
    // processed and *num stays negative.
    if (*num < 0) {
        *num = -1;
        return;
    }
    if (enc)
        cfb128<false>(in, out, len, key, ivec, num, block);
    else
        cfb128<true>(in, out, len, key, ivec, num, block);
}

void cfb_nbit_step(const unsigned char *in, unsigned char *out, int nbits, const void *key, unsigned char ivec[16],
                   int enc, block128_f block)
{
    if (nbits <= 0 || nbits > 128)
        return;
    // The old register followed by the ciphertext bits; the new register is
    // the 16 bytes starting nbits in.
    unsigned char work[33];
    // Saved first because the next call overwrites the register with key stream.
    std::memcpy(work, ivec, 16);
    block(ivec, ivec, key);
    const int bytes = (nbits + 7) / 8;
    for (int i = 0; i < bytes; i++) {
        const unsigned char c = in[i];
        out[i] = (unsigned char)(c ^ ivec[i]);
        work[16 + i] = enc ? out[i] : c;
    }
    const int whole = nbits / 8, rem = nbits % 8;
    if (rem == 0) {
        // For 8 bits this takes work[1] to work[16]: the old register without its first byte, then
        // the ciphertext byte.
        std::memcpy(ivec, work + whole, 16);
    } else {
        work[16 + bytes] = 0;
        // Each new byte joins the low bits of one byte to the high bits of the next. For nbits =
        // 1, the last byte is work[15] << 1 with the top bit of work[16] below it.
        for (int i = 0; i < 16; i++)
            ivec[i] = (unsigned char)(work[i + whole] << rem | work[i + whole + 1] >> (8 - rem));
    }
    TESSARN_wipe(work, sizeof(work));
}

void CRYPTO_cfb128_8bit_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                unsigned char ivec[16], int * /*num*/, int enc, block128_f block)
{
    // Each byte costs a full block call, and no position is needed because the register is
    // complete after every step.
    for (size_t i = 0; i < len; i++)
        cfb_nbit_step(in + i, out + i, 8, key, ivec, enc, block);
}

void CRYPTO_cfb128_1bit_encrypt(const unsigned char *in, unsigned char *out, size_t bits, const void *key,
                                unsigned char ivec[16], int * /*num*/, int enc, block128_f block)
{
    for (size_t i = 0; i < bits; i++) {
        // Bits run from the most significant down: i = 10 is mask 0x20 in byte 1.
        const unsigned mask = 0x80u >> (i % 8);
        unsigned char c[1], d[1];
        c[0] = (in[i / 8] & mask) ? 0x80 : 0;
        cfb_nbit_step(c, d, 1, key, ivec, enc, block);
        // Only the top bit of d is output; the rest is bare key stream. The other bits of the
        // output byte are kept.
        out[i / 8] = (unsigned char)((out[i / 8] & ~mask) | ((d[0] & 0x80) ? mask : 0));
    }
}

} // extern "C"
