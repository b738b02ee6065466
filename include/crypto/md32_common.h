/*
 * The 64-byte block framework shared by SHA-1, SHA-224/256, MD5, SM3 and
 * RIPEMD-160, and the byte-order helpers of the hash code.
 *
 * An instance is a record with the fields h[k], bits_lo, bits_hi, buf[64]
 * and fill (in that order), a block function compressing n >= 1 whole blocks
 * into h, and the byte order of the length and digest words.
 */
#ifndef TESSARN_CRYPTO_MD32_COMMON_H
#define TESSARN_CRYPTO_MD32_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/crypto.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tsrn_md32 {

inline uint32_t load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline uint32_t load_le32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint64_t load_be64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void store_be32(unsigned char *p, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

inline void store_le32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

inline void store_be64(unsigned char *p, uint64_t v)
{
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

/* Pads a last block in place: bytes 0..n-1 of p (n < 56) are kept, byte n
 * becomes 0x80, the rest is cleared up to the length field, whose 8 bytes
 * are tail (as they are to sit in memory). Each 16-byte piece is written by
 * one store, so the block function's 16-byte loads of the fresh block take
 * their data from the stores still in flight instead of waiting for several
 * smaller stores to reach the cache. */
inline void pad_block(unsigned char *p, size_t n, uint64_t tail)
{
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i pos = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i nv = _mm_set1_epi8(static_cast<char>(n));
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
    for (int i = 0; i < 4; i++) {
        // Signed byte compares: positions and n are below 128.
        const __m128i at = _mm_add_epi8(pos, _mm_set1_epi8(static_cast<char>(16 * i)));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        v = _mm_and_si128(v, _mm_cmplt_epi8(at, nv));
        v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(at, nv), top));
        if (i == 3)
            v = _mm_unpacklo_epi64(v, _mm_cvtsi64_si128(static_cast<long long>(tail)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * i), v);
    }
#else
    p[n++] = 0x80;
    memset(p + n, 0, 56 - n);
    memcpy(p + 56, &tail, 8);
#endif
}

constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
constexpr uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }
constexpr uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << ((64 - n) & 63)); }

/* Framework update: buffers partial blocks, hands whole blocks straight from
 * the caller's memory to the block function (a routine chosen earlier, or a
 * constant one through update below). Always returns 1. */
template <class Ctx, class BlockFn>
inline int update_by(Ctx *c, BlockFn Block, const void *data_, size_t len)
{
    const unsigned char *data = static_cast<const unsigned char *>(data_);
    if (len == 0)
        return 1;

    uint32_t lo = c->bits_lo + (static_cast<uint32_t>(len) << 3);
    if (lo < c->bits_lo)
        c->bits_hi++;
    c->bits_hi += static_cast<uint32_t>(len >> 29);
    c->bits_lo = lo;

    size_t n = c->fill;
    if (n != 0) {
        if (len < 64 && n + len < 64) {
            memcpy(c->buf + n, data, len);
            c->fill += static_cast<uint32_t>(len);
            return 1;
        }
        size_t take = 64 - n;
        memcpy(c->buf + n, data, take);
        Block(c, c->buf, 1);
        c->fill = 0;
        memset(c->buf, 0, 64);
        data += take;
        len -= take;
    }
    if (len >= 64) {
        size_t blocks = len / 64;
        Block(c, data, blocks);
        data += blocks * 64;
        len -= blocks * 64;
    }
    if (len != 0) {
        memcpy(c->buf, data, len);
        c->fill = static_cast<uint32_t>(len);
    }
    return 1;
}

template <class Ctx, void (*Block)(Ctx *, const void *, size_t)>
inline int update(Ctx *c, const void *data, size_t len)
{
    return update_by(c, Block, data, len);
}

/* Framework final, steps up to the last compression: pads, writes the bit
 * count, compresses, resets fill and wipes buf (unless Wipe is false: a
 * caller that goes on using buf wipes it itself). The caller writes the
 * digest from h. */
template <class Ctx, void (*Block)(Ctx *, const void *, size_t), bool BigEndian, bool Wipe = true>
inline void finish(Ctx *c)
{
    unsigned char *p = c->buf;
    size_t n = c->fill;

    if (n < 56) {
        const uint64_t bits = (static_cast<uint64_t>(c->bits_hi) << 32) | c->bits_lo;
        pad_block(p, n, BigEndian ? __builtin_bswap64(bits) : bits);
    } else {
        p[n++] = 0x80;
        memset(p + n, 0, 64 - n);
        Block(c, p, 1);
        memset(p, 0, 56);
        if (BigEndian) {
            store_be32(p + 56, c->bits_hi);
            store_be32(p + 60, c->bits_lo);
        } else {
            store_le32(p + 56, c->bits_lo);
            store_le32(p + 60, c->bits_hi);
        }
    }
    Block(c, p, 1);
    c->fill = 0;
    if (Wipe)
        TESSARN_wipe(p, 64);
}

template <bool BigEndian>
inline void write_words(unsigned char *md, const uint32_t *h, size_t nwords)
{
    for (size_t i = 0; i < nwords; i++) {
        if (BigEndian)
            store_be32(md + 4 * i, h[i]);
        else
            store_le32(md + 4 * i, h[i]);
    }
}

} // namespace tsrn_md32

#endif
