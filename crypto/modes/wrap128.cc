// Key wrap (RFC 3394) and key wrap with padding (RFC 5649) over a 128-bit
// block function: six passes over the 8-byte semiblocks, one working block.
#include <cstring>

#include <tessarn/crypto.h>

#include "block16.h"
#include "crypto/modes.h"

using namespace tsrn_block16;

namespace {

// Wraps key material under a block cipher, turning data and an 8-byte integrity value into an
// output 8 bytes longer than the padded input. Wrapping runs a step counter upwards and unwrapping
// runs it back down, so the two loops must mirror each other exactly. Unwrapping recovers the
// integrity value along with the data; the public unwrap functions compare it and wipe the output
// on a mismatch. A returned size of 0 means failure.
constexpr unsigned char kDefaultIv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
constexpr unsigned char kDefaultAiv[4] = {0xa6, 0x59, 0x59, 0xa6};
constexpr unsigned char kZeros[8] = {0};

constexpr size_t kMaxWrapIn = size_t(1) << 31;

// The wrap passes over the n bytes at out + 8 (n a multiple of 8, at least
// 16), starting from the integrity value a; the result A goes to out[0..8).
void wrap_rounds(const void *key, const unsigned char a[8], unsigned char *out, size_t n,
                 block128_f block)
{
    unsigned char b[16];
    memcpy(b, a, 8);
    uint64_t t = 1;
    for (int j = 0; j < 6; j++) {
        for (unsigned char *r = out + 8; r < out + 8 + n; r += 8, t++) {
            memcpy(b + 8, r, 8);
            block(b, b, key);
            // The byte swap enters the step counter as a big-endian number. It runs on over all
            // six passes: 16 bytes of input take steps 1 to 12.
            store64(b, load64(b) ^ __builtin_bswap64(t));
            memcpy(r, b + 8, 8);
        }
    }
    memcpy(out, b, 8);
    TESSARN_wipe(b, sizeof(b));
}

} // namespace

extern "C" {

size_t CRYPTO_kw128_wrap(const void *key, const unsigned char *iv, unsigned char *out,
                         const unsigned char *in, size_t inlen, block128_f block)
{
    if (inlen % 8 != 0 || inlen < 16 || inlen > kMaxWrapIn)
        return 0;
    // The input is moved first, and the first 8 bytes of out are written last, so in and out may
    // be the same buffer.
    memmove(out + 8, in, inlen);
    wrap_rounds(key, iv != nullptr ? iv : kDefaultIv, out, inlen, block);
    return inlen + 8;
}

// Recovers A without judging it: the caller must compare a_out before using the data. block is the
// decrypting direction here.
size_t kw128_unwrap_core(const void *key, unsigned char a_out[8], unsigned char *out,
                         const unsigned char *in, size_t inlen, block128_f block)
{
    if (inlen < 8)
        return 0;
    const size_t n = inlen - 8;
    if (n % 8 != 0 || n < 16 || n > kMaxWrapIn)
        return 0;
    unsigned char b[16];
    // A must be saved before the move, which overwrites it when out and in are the same buffer.
    memcpy(b, in, 8);
    memmove(out, in + 8, n);
    // The last step number of wrapping, 12 for two semiblocks.
    uint64_t t = 6 * (n / 8);
    for (int j = 0; j < 6; j++) {
        for (size_t i = n / 8; i > 0; i--, t--) {
            unsigned char *r = out + 8 * (i - 1);
            store64(b, load64(b) ^ __builtin_bswap64(t));
            memcpy(b + 8, r, 8);
            block(b, b, key);
            memcpy(r, b + 8, 8);
        }
    }
    memcpy(a_out, b, 8);
    TESSARN_wipe(b, sizeof(b));
    return n;
}

size_t CRYPTO_kw128_unwrap(const void *key, const unsigned char *iv, unsigned char *out,
                           const unsigned char *in, size_t inlen, block128_f block)
{
    unsigned char a[8];
    const size_t n = kw128_unwrap_core(key, a, out, in, inlen, block);
    if (n == 0)
        return 0;
    if (CRYPTO_memcmp(a, iv != nullptr ? iv : kDefaultIv, 8) != 0) {
        TESSARN_wipe(out, n);
        return 0;
    }
    return n;
}

size_t CRYPTO_kwp128_wrap(const void *key, const unsigned char *iv, unsigned char *out,
                          const unsigned char *in, size_t inlen, block128_f block)
{
    if (inlen == 0 || inlen > kMaxWrapIn - 1)
        return 0;
    unsigned char aiv[8];
    memcpy(aiv, iv != nullptr ? iv : kDefaultAiv, 4);
    aiv[4] = (unsigned char)(inlen >> 24);
    aiv[5] = (unsigned char)(inlen >> 16);
    aiv[6] = (unsigned char)(inlen >> 8);
    aiv[7] = (unsigned char)inlen;
    const size_t padded = (inlen + 7) & ~size_t(7);
    // wrap_rounds needs at least two semiblocks, so up to 8 bytes are sealed by one block call: 5
    // bytes get 3 zeros and give 16 bytes of output.
    if (padded == 8) {
        memmove(out + 8, in, inlen);
        memset(out + 8 + inlen, 0, 8 - inlen);
        memcpy(out, aiv, 8);
        block(out, out, key);
        return 16;
    }
    memmove(out + 8, in, inlen);
    memset(out + 8 + inlen, 0, padded - inlen);
    wrap_rounds(key, aiv, out, padded, block);
    return padded + 8;
}

size_t CRYPTO_kwp128_unwrap(const void *key, const unsigned char *iv, unsigned char *out,
                            const unsigned char *in, size_t inlen, block128_f block)
{
    if (inlen % 8 != 0 || inlen < 16 || inlen > kMaxWrapIn - 8)
        return 0;
    const size_t padded = inlen - 8;
    unsigned char a[8];
    if (inlen == 16) {
        unsigned char b[16];
        block(in, b, key);
        memcpy(a, b, 8);
        memcpy(out, b + 8, 8);
        TESSARN_wipe(b, sizeof(b));
    } else if (kw128_unwrap_core(key, a, out, in, inlen, block) != padded) {
        TESSARN_wipe(out, padded);
        return 0;
    }

    const size_t mli = (size_t)a[4] << 24 | (size_t)a[5] << 16 | (size_t)a[6] << 8 | a[7];
    // The length must lie within the last semiblock, so padded = 24 allows 17 to 24. These tests
    // come before the padding check, whose size padded - mli would otherwise wrap around or run
    // past the 8 bytes of kZeros.
    if (CRYPTO_memcmp(a, iv != nullptr ? iv : kDefaultAiv, 4) != 0 || mli + 8 <= padded ||
        mli > padded || CRYPTO_memcmp(out + mli, kZeros, padded - mli) != 0) {
        TESSARN_wipe(out, padded);
        return 0;
    }
    return mli;
}

} // extern "C"
