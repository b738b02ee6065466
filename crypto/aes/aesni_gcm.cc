// AES-GCM bulk routines for processors with the AES instructions,
// carry-less multiplication and AVX: counter mode with a 32-bit block
// counter and GHASH of the ciphertext in one pass over the data, six blocks
// (96 bytes) per pass, the AES rounds of six counter blocks beside the
// multiplications of six ciphertext blocks. Only whole 96-byte batches are
// done; the caller keeps the rest of GCM. Beside them, the first call of a
// short message (up to 96 bytes) in one pass with its tag.
//
// The accumulator pointer xi is the GCM record's accumulator, followed by
// H and the AVX GHASH key table (H and its powers in the shifted form
// H * x^-1, entries 0, 1, 3, 4, 6, 7 = H^1 .. H^6).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"
#include "internal/cpucap.h"

#define TSRN_GCM_AESNI __attribute__((target("aes,avx,pclmul,sse4.1")))
#define TSRN_GCM_WIDE __attribute__((target("aes,avx,avx2,pclmul,sse4.1,vaes,vpclmulqdq")))

namespace tsrn_aes {
namespace {

TSRN_GCM_AESNI inline __m128i load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
TSRN_GCM_AESNI inline void store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

TSRN_GCM_AESNI inline __m128i bswap(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Counter blocks: bytes 12 to 15 are kept as a little-endian word; bytes 0
// to 11 never change.
TSRN_GCM_AESNI inline __m128i ctr_swap(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
}

// An unreduced 256-bit sum of Karatsuba products: three 64x64-bit
// multiplications each, the middle operand of the power taken from the
// table's K entries (the xor of a power's halves).
struct Sum {
    __m128i lo, mid, hi;
};

template <int KHI>
TSRN_GCM_AESNI inline void mul_add(Sum &s, __m128i x, __m128i h, __m128i k)
{
    const __m128i fx = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4e));
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(x, h, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(x, h, 0x11));
    s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(fx, k, KHI ? 0x10 : 0x00));
}

// Reduction modulo the GCM polynomial: the middle terms go into both
// halves, then the low half is folded twice by a multiplication with the
// reduction constant, each fold followed by a swap of the 64-bit halves.
TSRN_GCM_AESNI inline __m128i reduce(const Sum &s)
{
    const __m128i poly = _mm_set_epi64x((long long)0xc200000000000000ull, 0);
    const __m128i mid = _mm_xor_si128(s.mid, _mm_xor_si128(s.lo, s.hi));
    __m128i lo = _mm_xor_si128(s.lo, _mm_bslli_si128(mid, 8));
    const __m128i hi = _mm_xor_si128(s.hi, _mm_bsrli_si128(mid, 8));
    __m128i t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), t);
    t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), t);
    return _mm_xor_si128(lo, hi);
}

// The table entries of H^1 .. H^6 and of their K values (the low half of
// entry 2, 5, 8 for the odd powers, the high half for the even ones).
constexpr int kPower[6] = {0, 1, 3, 4, 6, 7};

// c * H^(i+1) added to s.
template <int I>
TSRN_GCM_AESNI __attribute__((always_inline)) inline void mul_power(Sum &s, __m128i c, const unsigned char *table)
{
    mul_add<I % 2>(s, c, load(table + 16 * kPower[I]), load(table + 16 * (3 * (I / 2) + 2)));
}

// x := (x ^ c0) H^6 ^ c1 H^5 ^ ... ^ c5 H^1, six GHASH steps at once, over
// six ciphertext blocks in memory.
TSRN_GCM_AESNI __attribute__((always_inline)) inline __m128i hash6(__m128i x, const unsigned char *c,
                                                                   const unsigned char *table)
{
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_power<5>(s, _mm_xor_si128(x, bswap(load(c))), table);
    mul_power<4>(s, bswap(load(c + 16)), table);
    mul_power<3>(s, bswap(load(c + 32)), table);
    mul_power<2>(s, bswap(load(c + 48)), table);
    mul_power<1>(s, bswap(load(c + 64)), table);
    mul_power<0>(s, bswap(load(c + 80)), table);
    return reduce(s);
}

// One pass: six counter blocks through AES, xored with the input; when hin
// is given, the hash of its six ciphertext blocks is computed in the same
// body so that the multiplications fill the gaps between the AES rounds.
// The hashed blocks are read before any output is stored.
template <int ROUNDS, bool HASH>
TSRN_GCM_AESNI __attribute__((always_inline)) inline void pass(const unsigned char *in, unsigned char *out,
                                                               const AES_KEY *key, __m128i &ctr_le, __m128i &x,
                                                               const unsigned char *hin, const unsigned char *table)
{
    const __m128i *rk = reinterpret_cast<const __m128i *>(key->round_keys);
    const __m128i k0 = load(rk);
    __m128i b[6];
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        b[j] = _mm_xor_si128(ctr_swap(_mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, j))), k0);
    ctr_le = _mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, 6));
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++) {
        const __m128i k = load(rk + r);
    #pragma GCC unroll 6
        for (int j = 0; j < 6; j++)
            b[j] = _mm_aesenc_si128(b[j], k);
        if constexpr (HASH) {
            switch (r) {
            case 1: mul_power<5>(s, _mm_xor_si128(x, bswap(load(hin))), table); break;
            case 2: mul_power<4>(s, bswap(load(hin + 16)), table); break;
            case 3: mul_power<3>(s, bswap(load(hin + 32)), table); break;
            case 4: mul_power<2>(s, bswap(load(hin + 48)), table); break;
            case 5: mul_power<1>(s, bswap(load(hin + 64)), table); break;
            case 6: mul_power<0>(s, bswap(load(hin + 80)), table); break;
            default: break;
            }
        }
    }
    if (HASH)
        x = reduce(s);
    const __m128i kl = load(rk + ROUNDS + 1);
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        b[j] = _mm_aesenclast_si128(b[j], _mm_xor_si128(kl, load(in + 16 * j)));
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        store(out + 16 * j, b[j]);
}

// ---- two batches per pass on 256-bit registers (VAES, VPCLMULQDQ) ----
//
// Twelve counter blocks, two per register, and the hash of twelve
// ciphertext blocks against H^12 .. H^1 (two per register, H^9 .. H^12
// computed at entry from the table), reduced once per pass.

struct WidePowers {
    alignas(32) __m256i p[6]; // [H^12 | H^11], [H^10 | H^9], ..., [H^2 | H^1]
};

TSRN_GCM_WIDE inline __m128i mul_reduce(__m128i a, __m128i b)
{
    Sum s{_mm_clmulepi64_si128(a, b, 0x00),
          _mm_xor_si128(_mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4e)),
                                             _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4e)), 0x00),
                        _mm_setzero_si128()),
          _mm_clmulepi64_si128(a, b, 0x11)};
    return reduce(s);
}

TSRN_GCM_WIDE inline void wide_powers(const unsigned char *table, WidePowers &w)
{
    static constexpr int idx[8] = {0, 1, 3, 4, 6, 7, 9, 10}; // H^1 .. H^8
    __m128i h[13];
    for (int i = 0; i < 8; i++)
        h[i + 1] = load(table + 16 * idx[i]);
    for (int i = 9; i <= 12; i++)
        h[i] = mul_reduce(h[i - 1], h[1]);
    for (int j = 0; j < 6; j++) // lane 0 the higher power: it meets the older block
        w.p[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(h[12 - 2 * j]), h[11 - 2 * j], 1);
    for (auto &v : h)
        v = _mm_setzero_si128();
    __asm__ volatile("" ::"m"(h));
}

TSRN_GCM_WIDE inline __m256i bswap2(__m256i x)
{
    const __m256i m = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                       9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_shuffle_epi8(x, m);
}

// Products of register j of the hashed data (two blocks) with w.p[j].
struct Sum2 {
    __m256i lo, mid, hi;
};

TSRN_GCM_WIDE inline void mul_add2(Sum2 &s, __m256i d, __m256i h)
{
    s.lo = _mm256_xor_si256(s.lo, _mm256_clmulepi64_epi128(d, h, 0x00));
    s.hi = _mm256_xor_si256(s.hi, _mm256_clmulepi64_epi128(d, h, 0x11));
    s.mid = _mm256_xor_si256(s.mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(d, h, 0x01),
                                                     _mm256_clmulepi64_epi128(d, h, 0x10)));
}

TSRN_GCM_WIDE inline __m128i reduce2(const Sum2 &s)
{
    auto fold = [](__m256i v) TSRN_GCM_WIDE {
        return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    };
    // Schoolbook middle terms: mid already holds the cross products only,
    // so the Karatsuba correction in reduce() is cancelled beforehand.
    const __m128i lo = fold(s.lo), hi = fold(s.hi);
    return reduce(Sum{lo, _mm_xor_si128(fold(s.mid), _mm_xor_si128(lo, hi)), hi});
}

template <int ROUNDS, bool HASH>
TSRN_GCM_WIDE __attribute__((always_inline)) inline void pass2(const unsigned char *in, unsigned char *out,
                                                               const __m256i *rk, __m256i &ctr_le, __m128i &x,
                                                               const unsigned char *hin, const WidePowers &w)
{
    const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 4, 5, 6,
                                          7, 8, 9, 10, 11, 15, 14, 13, 12);
    __m256i b[6];
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        b[j] = _mm256_xor_si256(
            _mm256_shuffle_epi8(_mm256_add_epi32(ctr_le, _mm256_setr_epi32(0, 0, 0, 2 * j, 0, 0, 0, 2 * j)), swap),
            _mm256_load_si256(rk));
    ctr_le = _mm256_add_epi32(ctr_le, _mm256_setr_epi32(0, 0, 0, 12, 0, 0, 0, 12));
    Sum2 s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++) {
        const __m256i k = _mm256_load_si256(rk + r);
    #pragma GCC unroll 6
        for (int j = 0; j < 6; j++)
            b[j] = _mm256_aesenc_epi128(b[j], k);
        if constexpr (HASH) {
            if (r <= 6) {
                __m256i d = bswap2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(hin + 32 * (r - 1))));
                if (r == 1)
                    d = _mm256_xor_si256(d, _mm256_zextsi128_si256(x));
                mul_add2(s, d, w.p[r - 1]);
            }
        }
    }
    if constexpr (HASH)
        x = reduce2(s);
    const __m256i kl = _mm256_load_si256(rk + ROUNDS + 1);
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        b[j] = _mm256_aesenclast_epi128(
            b[j], _mm256_xor_si256(kl, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * j))));
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * j), b[j]);
}

template <int ROUNDS>
struct WideKeySchedule {
    alignas(32) __m256i k[ROUNDS + 2];
    TSRN_GCM_WIDE explicit WideKeySchedule(const AES_KEY *key)
    {
        for (int r = 0; r < ROUNDS + 2; r++)
            k[r] = _mm256_broadcastsi128_si256(load(key->round_keys + 4 * r));
    }
    TSRN_GCM_WIDE ~WideKeySchedule()
    {
        for (int r = 0; r < ROUNDS + 2; r++)
            _mm256_store_si256(&k[r], _mm256_setzero_si256());
        __asm__ volatile("" ::"m"(k));
    }
};

// Whole pairs of batches; batches, in, out, counter and x advance.
template <int ROUNDS, bool DEC>
TSRN_GCM_WIDE void wide_passes(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &batches_ref,
                               const AES_KEY *key, __m128i &ctr_ref, __m128i &x_ref, const unsigned char *table)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t batches = batches_ref;
    __m128i x = x_ref;
    WidePowers w;
    wide_powers(table, w);
    const WideKeySchedule<ROUNDS> ks(key);
    __m256i ctr = _mm256_add_epi32(_mm256_broadcastsi128_si256(ctr_ref), _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1));
    if constexpr (DEC) {
        for (; batches >= 2; batches -= 2, in += 192, out += 192)
            pass2<ROUNDS, true>(in, out, ks.k, ctr, x, in, w);
    } else {
        pass2<ROUNDS, false>(in, out, ks.k, ctr, x, nullptr, w);
        for (batches -= 2, in += 192, out += 192; batches >= 2; batches -= 2, in += 192, out += 192)
            pass2<ROUNDS, true>(in, out, ks.k, ctr, x, out - 192, w);
        // The last pair's hash.
        Sum2 s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int j = 0; j < 6; j++) {
            __m256i d = bswap2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(out - 192 + 32 * j)));
            if (j == 0)
                d = _mm256_xor_si256(d, _mm256_zextsi128_si256(x));
            mul_add2(s, d, w.p[j]);
        }
        x = reduce2(s);
    }
    for (auto &v : w.p) // powers of the hash key
        _mm256_store_si256(&v, _mm256_setzero_si256());
    __asm__ volatile("" ::"m"(w));
    ctr_ref = _mm256_castsi256_si128(ctr);
    x_ref = x;
    in_ref = in;
    out_ref = out;
    batches_ref = batches;
    _mm256_zeroupper();
}

inline bool wide_ok() { return tsrn_cap_vaes() && tsrn_cap_vpclmulqdq() && tsrn_cap_avx2(); }

template <int ROUNDS>
TSRN_GCM_AESNI void gcm_dec(const unsigned char *in, unsigned char *out, uint64_t batches, const AES_KEY *key,
                            unsigned char *counter, unsigned char *xi)
{
    const unsigned char *table = xi + 32;
    __m128i x = bswap(load(xi));
    __m128i ctr_le = ctr_swap(load(counter));
    if (batches >= 2 && wide_ok())
        wide_passes<ROUNDS, true>(in, out, batches, key, ctr_le, x, table);
    // The ciphertext is hashed in the pass that decrypts it.
    for (; batches; batches--, in += 96, out += 96)
        pass<ROUNDS, true>(in, out, key, ctr_le, x, in, table);
    store(counter, ctr_swap(ctr_le));
    store(xi, bswap(x));
}

template <int ROUNDS>
TSRN_GCM_AESNI void gcm_enc(const unsigned char *in, unsigned char *out, uint64_t batches, const AES_KEY *key,
                            unsigned char *counter, unsigned char *xi)
{
    const unsigned char *table = xi + 32;
    __m128i x = bswap(load(xi));
    __m128i ctr_le = ctr_swap(load(counter));
    if (wide_ok())
        wide_passes<ROUNDS, false>(in, out, batches, key, ctr_le, x, table);
    if (batches) {
        // The hash runs one batch behind the encryption, reading the
        // previous batch's ciphertext back from the output.
        pass<ROUNDS, false>(in, out, key, ctr_le, x, nullptr, table);
        for (batches--, in += 96, out += 96; batches; batches--, in += 96, out += 96)
            pass<ROUNDS, true>(in, out, key, ctr_le, x, out - 96, table);
        x = hash6(x, out - 96, table);
    }
    store(counter, ctr_swap(ctr_le));
    store(xi, bswap(x));
}

template <bool DEC>
uint64_t gcm_bulk(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                  unsigned char *counter, unsigned char *xi)
{
    if (len < (DEC ? 96u : 288u))
        return 0;
    const uint64_t batches = len / 96;
    auto run = DEC ? (key->rounds < 11 ? gcm_dec<9> : key->rounds == 11 ? gcm_dec<11> : gcm_dec<13>)
                   : (key->rounds < 11 ? gcm_enc<9> : key->rounds == 11 ? gcm_enc<11> : gcm_enc<13>);
    run(in, out, batches, key, counter, xi);
    clear_vector_state();
    return 96 * batches;
}


// ---- whole short messages ----
//
// The first call of a message, up to GCM128_SHORT_MAX bytes: E_K(J0) and
// the counter blocks of the data in one AES pass, and the tag the message
// has if it ends here (the associated data's state, the data and the
// length block, against H^n .. H^1) in one reduction. The hashed whole
// blocks are kept for the engine, which folds them into its accumulator
// only if the message goes on.

// x * H^N (N from 1 to 8) added to s; K(H^N) is the high half of its
// table entry for N = 2, 4, 6, 7, the low half otherwise.
template <int N>
TSRN_GCM_AESNI __attribute__((always_inline)) inline void mul_h_power(Sum &s, __m128i x, const unsigned char *table)
{
    static_assert(N >= 1 && N <= 8);
    constexpr int hidx[9] = {0, 0, 1, 3, 4, 6, 7, 9, 10};
    constexpr int kidx[9] = {0, 2, 2, 5, 5, 8, 8, 11, 11};
    constexpr int khi = N == 2 || N == 4 || N == 6 || N == 7;
    mul_add<khi>(s, x, load(table + 16 * hidx[N]), load(table + 16 * kidx[N]));
}

// The n (1 to 15) bytes at p, zero-padded, read in pieces of 8, 4, 2 and 1
// bytes (never past p + n).
inline uint64_t load_le_bytes(const unsigned char *p, size_t n)
{
    uint64_t v = 0;
    size_t off = 0;
    if (n & 8) {
        __builtin_memcpy(&v, p, 8);
        return v;
    }
    if (n & 4) {
        uint32_t t;
        __builtin_memcpy(&t, p, 4);
        v = t;
        off = 4;
    }
    if (n & 2) {
        uint16_t t;
        __builtin_memcpy(&t, p + off, 2);
        v |= (uint64_t)t << (8 * off);
        off += 2;
    }
    if (n & 1)
        v |= (uint64_t)p[off] << (8 * off);
    return v;
}

TSRN_GCM_AESNI inline __m128i load_partial(const unsigned char *p, size_t n)
{
    if (n >= 8)
        return _mm_set_epi64x((long long)(n > 8 ? load_le_bytes(p + 8, n - 8) : 0), (long long)load_le_bytes(p, 8));
    return _mm_set_epi64x(0, (long long)load_le_bytes(p, n));
}

inline void store_le_bytes(unsigned char *p, uint64_t v, size_t n)
{
    if (n & 4) {
        const uint32_t t = (uint32_t)v;
        __builtin_memcpy(p, &t, 4);
        p += 4;
        v >>= 32;
    }
    if (n & 2) {
        const uint16_t t = (uint16_t)v;
        __builtin_memcpy(p, &t, 2);
        p += 2;
        v >>= 16;
    }
    if (n & 1)
        *p = (unsigned char)v;
}

TSRN_GCM_AESNI inline void store_partial(unsigned char *p, __m128i v, size_t n)
{
    uint64_t lo = (uint64_t)_mm_cvtsi128_si64(v);
    if (n >= 8) {
        __builtin_memcpy(p, &lo, 8);
        p += 8;
        n -= 8;
        lo = (uint64_t)_mm_extract_epi64(v, 1);
    }
    store_le_bytes(p, lo, n);
}

// Bytes 0 to n-1 set.
TSRN_GCM_AESNI inline __m128i byte_mask(size_t n)
{
    alignas(16) static const unsigned char m[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    return load(m + 16 - n);
}

// W whole blocks and, when P, an open one of len % 16 bytes.
template <bool DEC, int W, bool P>
TSRN_GCM_AESNI void short_message(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                                  GCM128_CONTEXT *ctx)
{
    constexpr int NB = W + (P ? 1 : 0);
    const unsigned char *table = reinterpret_cast<const unsigned char *>(ctx->key_table);
    const __m128i *rk = reinterpret_cast<const __m128i *>(key->round_keys);
    const size_t rem = len & 15;

    // J0 and the data's counter blocks.
    const __m128i k0 = load(rk);
    const __m128i ctr_le = ctr_swap(load(ctx->counter_block));
    __m128i b[NB + 1];
    b[0] = _mm_xor_si128(load(ctx->tag_mask), k0);
#pragma GCC unroll 8
    for (int j = 0; j < NB; j++)
        b[j + 1] = _mm_xor_si128(ctr_swap(_mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, j))), k0);

    // The input, read whole before anything is written (out may be in).
    __m128i d[NB];
#pragma GCC unroll 8
    for (int j = 0; j < W; j++)
        d[j] = load(in + 16 * j);
    if constexpr (P)
        d[W] = load_partial(in + 16 * W, rem);

#pragma GCC unroll 16
    for (int r = 1; r < 10; r++) {
        const __m128i k = load(rk + r);
#pragma GCC unroll 8
        for (int j = 0; j <= NB; j++)
            b[j] = _mm_aesenc_si128(b[j], k);
    }
    const int rounds = key->rounds; // rounds before the last: 9, 11 or 13
    for (int r = 10; r <= rounds; r++) {
        const __m128i k = load(rk + r);
#pragma GCC unroll 8
        for (int j = 0; j <= NB; j++)
            b[j] = _mm_aesenc_si128(b[j], k);
    }
    const __m128i kl = load(rk + rounds + 1);
#pragma GCC unroll 8
    for (int j = 0; j <= NB; j++)
        b[j] = _mm_aesenclast_si128(b[j], kl);

    // Output, and the ciphertext blocks hashed (the open one zero-padded).
    __m128i c[NB];
#pragma GCC unroll 8
    for (int j = 0; j < W; j++) {
        const __m128i o = _mm_xor_si128(b[j + 1], d[j]);
        store(out + 16 * j, o);
        c[j] = DEC ? d[j] : o;
        store(ctx->short_blocks + 16 * j, c[j]);
    }
    if constexpr (P) {
        const __m128i o = _mm_xor_si128(b[NB], d[W]);
        store_partial(out + 16 * W, o, rem);
        c[W] = DEC ? d[W] : _mm_and_si128(o, byte_mask(rem));
        store(ctx->keystream_block, b[NB]);
        store(ctx->pending_blocks, c[W]);
    }

    // (X ^ c1) H^(NB+1) ^ c2 H^NB ^ ... ^ L H, X the associated data's
    // state; an open block of associated data in X is one block more.
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const __m128i x = bswap(load(ctx->accumulator));
    __m128i h[NB];
#pragma GCC unroll 8
    for (int j = 0; j < NB; j++)
        h[j] = bswap(c[j]);
    if (ctx->aad_partial)
        mul_h_power<NB + 2>(s, x, table);
    else
        h[0] = _mm_xor_si128(h[0], x);
    [&]<int... J>(std::integer_sequence<int, J...>) TSRN_GCM_AESNI {
        (mul_h_power<NB + 1 - J>(s, h[J], table), ...);
    }(std::make_integer_sequence<int, NB>{});
    mul_h_power<1>(s, _mm_set_epi64x((long long)(ctx->aad_len << 3), (long long)(ctx->msg_len << 3)), table);
    store(ctx->tag_block, _mm_xor_si128(bswap(reduce(s)), b[0]));

    store(ctx->tag_mask, b[0]);
    store(ctx->counter_block, ctr_swap(_mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, NB))));
    ctx->tag_mask_pending = 0;
    ctx->msg_pending = P ? (uint32_t)rem : 0;
    ctx->tag_ready = 1;
    // Key stream and round keys leave the vector registers.
    _mm256_zeroall();
}

using ShortFn = void (*)(const unsigned char *, unsigned char *, size_t, const AES_KEY *, GCM128_CONTEXT *);

// By len / 16 and whether an open block follows (entry [0][0], an empty
// message, is never called).
template <bool DEC>
constexpr ShortFn kShort[7][2] = {
    {nullptr, short_message<DEC, 0, true>},
    {short_message<DEC, 1, false>, short_message<DEC, 1, true>},
    {short_message<DEC, 2, false>, short_message<DEC, 2, true>},
    {short_message<DEC, 3, false>, short_message<DEC, 3, true>},
    {short_message<DEC, 4, false>, short_message<DEC, 4, true>},
    {short_message<DEC, 5, false>, short_message<DEC, 5, true>},
    {short_message<DEC, 6, false>, nullptr},
};

template <bool DEC>
inline void gcm_short(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key, GCM128_CONTEXT *ctx)
{
    static_assert(GCM128_SHORT_MAX == 96);
    kShort<DEC>[len / 16][(len & 15) != 0](in, out, len, key, ctx);
}

} // namespace
} // namespace tsrn_aes

extern "C" {

uint64_t aesni_gcm_encrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi)
{
    return tsrn_aes::gcm_bulk<false>(in, out, len, key, counter, xi);
}

uint64_t aesni_gcm_decrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi)
{
    return tsrn_aes::gcm_bulk<true>(in, out, len, key, counter, xi);
}

void aesni_gcm_short_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                             GCM128_CONTEXT *ctx)
{
    tsrn_aes::gcm_short<false>(in, out, len, key, ctx);
}

void aesni_gcm_short_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                             GCM128_CONTEXT *ctx)
{
    tsrn_aes::gcm_short<true>(in, out, len, key, ctx);
}

} // extern "C"
