// Bit-sliced AES (SSSE3) on table-driven key records: eight blocks are
// transposed into eight bit planes and pushed through AES together, the
// S-box evaluated as a Boolean circuit, so the bulk work has no
// secret-dependent memory access or branch. The key record is converted to
// bit-sliced form on the stack at every call and wiped afterwards.
//
// Short inputs, single leftover blocks, the XTS tweak and ciphertext
// stealing go through the table-driven block routines with the same record.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "sbox_circuit.h"

#define TSRN_BS __attribute__((target("ssse3")))

using namespace tsrn_aes;

namespace {

using V = __m128i;

// Byte order inside a plane: position 4*row + col (rows in 32-bit words),
// from the column-major block layout. The permutation is an involution.
alignas(16) constexpr uint8_t kOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// ShiftRows / InvShiftRows in that order.
alignas(16) constexpr uint8_t kShiftRows[16] = {0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14};
alignas(16) constexpr uint8_t kInvShiftRows[16] = {0, 1, 2, 3, 7, 4, 5, 6, 10, 11, 8, 9, 13, 14, 15, 12};
// Counter block: last word byte swap.
alignas(16) constexpr uint8_t kCtrSwap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12};

TSRN_BS inline V ldc(const uint8_t (&v)[16]) { return _mm_load_si128(reinterpret_cast<const V *>(v)); }
TSRN_BS inline V ldu(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
TSRN_BS inline void stu(unsigned char *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }

// Bit planes of eight blocks: s[b] holds bit b of every byte.
TSRN_BS inline void swapmove(V &a, V &b, int n, V m)
{
    V t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi64(b, n), a), m);
    a = _mm_xor_si128(a, t);
    b = _mm_xor_si128(b, _mm_slli_epi64(t, n));
}

// Eight registers to planes and back (an involution); afterwards register k
// holds bit 7 - k of each byte.
TSRN_BS inline void transpose(V *x)
{
    const V m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0f);
    swapmove(x[0], x[1], 1, m1);
    swapmove(x[2], x[3], 1, m1);
    swapmove(x[4], x[5], 1, m1);
    swapmove(x[6], x[7], 1, m1);
    swapmove(x[0], x[2], 2, m2);
    swapmove(x[1], x[3], 2, m2);
    swapmove(x[4], x[6], 2, m2);
    swapmove(x[5], x[7], 2, m2);
    swapmove(x[0], x[4], 4, m4);
    swapmove(x[1], x[5], 4, m4);
    swapmove(x[2], x[6], 4, m4);
    swapmove(x[3], x[7], 4, m4);
}

// Doubling in GF(2^8) on planes.
TSRN_BS inline void xtime(const V *a, V *d)
{
    d[0] = a[7];
    d[1] = _mm_xor_si128(a[0], a[7]);
    d[2] = a[1];
    d[3] = _mm_xor_si128(a[2], a[7]);
    d[4] = _mm_xor_si128(a[3], a[7]);
    d[5] = a[4];
    d[6] = a[5];
    d[7] = a[6];
}

// Rows are 32-bit words: rotating words moves row r + k to row r.
TSRN_BS inline V rot1(V a) { return _mm_shuffle_epi32(a, 0x39); }
TSRN_BS inline V rot2(V a) { return _mm_shuffle_epi32(a, 0x4e); }

TSRN_BS inline void mix_columns(V *s)
{
    V a1[8], t[8], d[8];
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++) {
        a1[b] = rot1(s[b]);
        t[b] = _mm_xor_si128(s[b], a1[b]);
    }
    xtime(t, d);
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        s[b] = _mm_xor_si128(_mm_xor_si128(d[b], a1[b]), rot2(t[b]));
}

// InvMixColumns = MixColumns after a_r ^= 4 (a_r ^ a_{r+2}).
TSRN_BS inline void inv_mix_columns(V *s)
{
    V u[8], d[8], q[8];
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        u[b] = _mm_xor_si128(s[b], rot2(s[b]));
    xtime(u, d);
    xtime(d, q);
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        s[b] = _mm_xor_si128(s[b], q[b]);
    mix_columns(s);
}

TSRN_BS inline void shuffle_all(V *s, V perm)
{
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        s[b] = _mm_shuffle_epi8(s[b], perm);
}

// Bit-sliced key: whitening keys in byte form, middle round keys as planes
// (planes 0, 1, 5 and 6 inverted, which folds the S-box constant in).
struct BsKey {
    V first;
    V last;
    V planes[AES_MAXNR - 1][8];
    int rounds;
};

TSRN_BS void convert_key(const AES_KEY *key, bool dec, BsKey *k)
{
    const int R = key->rounds;
    const unsigned char *rk = reinterpret_cast<const unsigned char *>(key->round_keys);
    const V c63 = _mm_set1_epi8(0x63);
    const V order = ldc(kOrder);
    k->rounds = R;
    k->first = ldu(rk);
    k->last = ldu(rk + 16 * R);
    if (dec)
        k->first = _mm_xor_si128(k->first, c63);
    else
        k->last = _mm_xor_si128(k->last, c63);
    const V ones = _mm_set1_epi8(-1);
    #pragma GCC unroll 16
    for (int r = 1; r < R; r++) {
        V w = _mm_shuffle_epi8(ldu(rk + 16 * r), order);
        #pragma GCC unroll 16
        for (int b = 0; b < 8; b++) {
            V m = _mm_set1_epi8((char)(1 << b));
            V p = _mm_cmpeq_epi8(_mm_and_si128(w, m), m);
            if (b == 0 || b == 1 || b == 5 || b == 6)
                p = _mm_xor_si128(p, ones);
            k->planes[r - 1][b] = p;
        }
    }
}

// Planes from eight blocks already xored with the first key.
TSRN_BS inline void to_planes(V *x, V *s)
{
    const V order = ldc(kOrder);
    #pragma GCC unroll 16
    for (int j = 0; j < 8; j++)
        x[j] = _mm_shuffle_epi8(x[j], order);
    transpose(x);
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        s[b] = x[7 - b];
}

TSRN_BS inline void from_planes(const V *s, V *x, V last)
{
    const V order = ldc(kOrder);
    #pragma GCC unroll 16
    for (int b = 0; b < 8; b++)
        x[7 - b] = s[b];
    transpose(x);
    #pragma GCC unroll 16
    for (int j = 0; j < 8; j++)
        x[j] = _mm_xor_si128(_mm_shuffle_epi8(x[j], order), last);
}

// Eight-block encryption; x[j] holds block j in and out.
TSRN_BS void encrypt8(V *x, const BsKey &k)
{
    V s[8];
    #pragma GCC unroll 16
    for (int j = 0; j < 8; j++)
        x[j] = _mm_xor_si128(x[j], k.first);
    to_planes(x, s);
    const V sr = ldc(kShiftRows);
    #pragma GCC unroll 16
    for (int r = 1; r <= k.rounds; r++) {
        sbox_circuit(s);
        shuffle_all(s, sr);
        if (r < k.rounds) {
            mix_columns(s);
            #pragma GCC unroll 16
            for (int b = 0; b < 8; b++)
                s[b] = _mm_xor_si128(s[b], k.planes[r - 1][b]);
        }
    }
    from_planes(s, x, k.last);
}

// Eight-block decryption (equivalent inverse cipher, decryption record).
TSRN_BS void decrypt8(V *x, const BsKey &k)
{
    V s[8];
    #pragma GCC unroll 16
    for (int j = 0; j < 8; j++)
        x[j] = _mm_xor_si128(x[j], k.first);
    to_planes(x, s);
    const V isr = ldc(kInvShiftRows);
    #pragma GCC unroll 16
    for (int r = 1; r <= k.rounds; r++) {
        // InvSubBytes = A^-1 . S' . A^-1 where S' is the circuit without
        // its constant; the constants cancel against the key planes.
        inv_affine(s);
        sbox_circuit(s);
        inv_affine(s);
        shuffle_all(s, isr);
        if (r < k.rounds) {
            inv_mix_columns(s);
            #pragma GCC unroll 16
            for (int b = 0; b < 8; b++)
                s[b] = _mm_xor_si128(s[b], k.planes[r - 1][b]);
        }
    }
    from_planes(s, x, k.last);
}

TSRN_BS inline V xts_double(V t)
{
    // Shift the 128-bit little-endian value left by one, 0x87 on carry out.
    V carry = _mm_srai_epi32(_mm_shuffle_epi32(t, 0x93), 31); // word i: top bit of word i-1
    V poly = _mm_and_si128(carry, _mm_setr_epi32(0x87, 1, 1, 1));
    return _mm_xor_si128(_mm_slli_epi32(t, 1), poly);
}

struct Wiper {
    BsKey *k;
    ~Wiper()
    {
        TESSARN_wipe(k, sizeof(*k));
        clear_vector_state();
    }
};

TSRN_BS void xts_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                       const AES_KEY *tweak_key, const unsigned char *iv, bool dec)
{
    if (length < 16)
        return;
    alignas(16) unsigned char tb[16], blk[16];
    AES_encrypt_block(iv, tb, tweak_key);
    V t = ldu(tb);
    const uint64_t rem = length % 16;
    uint64_t n = length / 16;
    if (dec && rem)
        n--; // the last whole block is held back for stealing
    alignas(16) BsKey k;
    Wiper wipe{&k};
    if (n >= 2)
        convert_key(data_key, dec, &k);
    while (n >= 2) {
        const int m = n >= 8 ? 8 : (int)n;
        V x[8], tw[8];
        #pragma GCC unroll 16
        for (int j = 0; j < 8; j++) {
            tw[j] = t;
            x[j] = j < m ? _mm_xor_si128(ldu(in + 16 * j), t) : _mm_setzero_si128();
            if (j < m)
                t = xts_double(t);
        }
        if (dec)
            decrypt8(x, k);
        else
            encrypt8(x, k);
        #pragma GCC unroll 16
        for (int j = 0; j < m; j++)
            stu(out + 16 * j, _mm_xor_si128(x[j], tw[j]));
        in += 16 * m;
        out += 16 * m;
        n -= (uint64_t)m;
    }
    if (n == 1) {
        stu(blk, _mm_xor_si128(ldu(in), t));
        if (dec)
            AES_decrypt_block(blk, blk, data_key);
        else
            AES_encrypt_block(blk, blk, data_key);
        stu(out, _mm_xor_si128(ldu(blk), t));
        t = xts_double(t);
        in += 16;
        out += 16;
    }
    if (rem) {
        if (!dec) {
            // Swap bytes between the last whole output block and the tail,
            // then encrypt the mixed block under the next tweak.
            unsigned char *last = out - 16;
            std::memcpy(blk, last, 16);
            std::memcpy(blk, in, rem);
            std::memcpy(out, last, rem);
            stu(blk, _mm_xor_si128(ldu(blk), t));
            AES_encrypt_block(blk, blk, data_key);
            stu(last, _mm_xor_si128(ldu(blk), t));
        } else {
            // Held-back block under the next tweak, mixed block under this one.
            const V t2 = xts_double(t);
            stu(blk, _mm_xor_si128(ldu(in), t2));
            AES_decrypt_block(blk, blk, data_key);
            stu(blk, _mm_xor_si128(ldu(blk), t2));
            alignas(16) unsigned char mixed[16];
            std::memcpy(mixed, blk, 16);
            std::memcpy(mixed, in + 16, rem);
            std::memcpy(out + 16, blk, rem);
            stu(mixed, _mm_xor_si128(ldu(mixed), t));
            AES_decrypt_block(mixed, mixed, data_key);
            stu(out, _mm_xor_si128(ldu(mixed), t));
            TESSARN_wipe(mixed, sizeof(mixed));
        }
    }
    TESSARN_wipe(tb, sizeof(tb));
    TESSARN_wipe(blk, sizeof(blk));
}

} // namespace

extern "C" {

TSRN_BS void bitsliced_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                                       const AES_KEY *key, unsigned char *iv, int enc)
{
    if (enc || length < 128) {
        AES_cbc_crypt(in, out, length, key, iv, enc);
        return;
    }
    alignas(16) BsKey k;
    Wiper wipe{&k};
    convert_key(key, true, &k);
    uint64_t n = length / 16;
    V chain = ldu(iv);
    while (n >= 2) {
        const int m = n >= 8 ? 8 : (int)n;
        V x[8], c[8];
        #pragma GCC unroll 16
        for (int j = 0; j < 8; j++)
            x[j] = c[j] = j < m ? ldu(in + 16 * j) : _mm_setzero_si128();
        decrypt8(x, k);
        stu(out, _mm_xor_si128(x[0], chain));
        #pragma GCC unroll 16
        for (int j = 1; j < m; j++)
            stu(out + 16 * j, _mm_xor_si128(x[j], c[j - 1]));
        chain = c[m - 1];
        in += 16 * m;
        out += 16 * m;
        n -= (uint64_t)m;
    }
    if (n == 1) {
        alignas(16) unsigned char blk[16];
        V c = ldu(in);
        AES_decrypt_block(in, blk, key);
        stu(out, _mm_xor_si128(ldu(blk), chain));
        chain = c;
        TESSARN_wipe(blk, sizeof(blk));
    }
    stu(iv, chain);
}

TSRN_BS void bitsliced_aes_ctr32_encrypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                                         const AES_KEY *key, const unsigned char *iv)
{
    const V swap = ldc(kCtrSwap);
    const V base = _mm_shuffle_epi8(ldu(iv), swap);
    if (blocks < 8) {
        alignas(16) unsigned char ctr[16], ks[16];
        for (uint64_t i = 0; i < blocks; i++) {
            stu(ctr, _mm_shuffle_epi8(_mm_add_epi32(base, _mm_setr_epi32(0, 0, 0, (int)i)), swap));
            AES_encrypt_block(ctr, ks, key);
            stu(out + 16 * i, _mm_xor_si128(ldu(in + 16 * i), ldu(ks)));
        }
        TESSARN_wipe(ks, sizeof(ks));
        clear_vector_state();
        return;
    }
    alignas(16) BsKey k;
    Wiper wipe{&k};
    convert_key(key, false, &k);
    uint32_t i = 0;
    while (blocks > 0) {
        V x[8];
        #pragma GCC unroll 16
        for (int j = 0; j < 8; j++)
            x[j] = _mm_shuffle_epi8(_mm_add_epi32(base, _mm_setr_epi32(0, 0, 0, (int)(i + (uint32_t)j))), swap);
        encrypt8(x, k);
        const int m = blocks >= 8 ? 8 : (int)blocks;
        #pragma GCC unroll 16
        for (int j = 0; j < m; j++)
            stu(out + 16 * j, _mm_xor_si128(ldu(in + 16 * j), x[j]));
        in += 16 * m;
        out += 16 * m;
        blocks -= (uint64_t)m;
        i += 8;
    }
}

void bitsliced_aes_xts_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt(in, out, length, data_key, tweak_key, iv, false);
}

void bitsliced_aes_xts_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt(in, out, length, data_key, tweak_key, iv, true);
}

} // extern "C"
