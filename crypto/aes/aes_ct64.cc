// Portable constant-time AES on 64-bit words, for processors with neither
// the AES instructions nor SSSE3. Four blocks are held as eight bit planes
// (one uint64_t per bit position of the state bytes) and go through AES
// together, the S-box evaluated as a Boolean circuit: no branch and no
// memory index depends on key or data. A single block is a batch of one.
//
// Plane layout: bit 16 * row + 4 * column + block of plane b is bit b of
// that state byte. Rows are 16-bit fields, so MixColumns needs rotations of
// the whole word by 16 and 32 bits; ShiftRows turns every row field by 0,
// 4, 8 or 12 bits, which two masked swaps do for all rows at once.
//
// Key records are the table-driven ones (round keys as bytes, rounds 10, 12
// or 14; decryption records for the equivalent inverse cipher), written here
// without table lookups. Each call spreads the round keys it needs into
// planes on its stack and wipes them before returning.

#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/aes_platform.h"
#include "sbox_circuit.h"

using tsrn_aes::inv_affine;
using tsrn_aes::sbox_circuit;

namespace {

using u64 = uint64_t;

// Bits 0, 1, 5 and 6: the S-box constant 0x63 as a plane selector.
constexpr unsigned kSboxConst = 0x63;

inline uint32_t ld_le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void st_le32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

inline u64 ld_le64(const unsigned char *p) { return (u64)ld_le32(p) | (u64)ld_le32(p + 4) << 32; }

inline void st_le64(unsigned char *p, u64 v)
{
    st_le32(p, (uint32_t)v);
    st_le32(p + 4, (uint32_t)(v >> 32));
}

inline void xor_block(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    st_le64(out, ld_le64(a) ^ ld_le64(b));
    st_le64(out + 8, ld_le64(a + 8) ^ ld_le64(b + 8));
}

// Byte r of x to byte 2r of the result (odd bytes zero), and back.
inline u64 spread_bytes(uint32_t x)
{
    u64 v = x;
    v = (v | v << 16) & 0x0000ffff0000ffffull;
    return (v | v << 8) & 0x00ff00ff00ff00ffull;
}

inline uint32_t gather_bytes(u64 v)
{
    v &= 0x00ff00ff00ff00ffull;
    v = (v | v >> 8) & 0x0000ffff0000ffffull;
    return (uint32_t)(v | v >> 16);
}

// Exchanges bit i + n of a with bit i of b for every bit i in m.
inline void swapmove(u64 &a, u64 &b, int n, u64 m)
{
    const u64 t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// In every byte lane k: bit i of byte k of x[j] and bit j of byte k of x[i]
// trade places (an 8 x 8 bit transposition; its own inverse).
inline void transpose(u64 *x)
{
    constexpr u64 m1 = 0x5555555555555555ull, m2 = 0x3333333333333333ull, m4 = 0x0f0f0f0f0f0f0f0full;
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

// Four consecutive blocks to planes. Word j gathers block j & 3, columns
// (j >> 2) and (j >> 2) + 2, so that byte k of word j is the state byte at
// plane position 8k + j; the transposition then sorts bits into planes.
inline void to_planes(const unsigned char *in, u64 *q)
{
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        const unsigned char *p = in + 16 * (j & 3) + 4 * (j >> 2);
        q[j] = spread_bytes(ld_le32(p)) | spread_bytes(ld_le32(p + 8)) << 8;
    }
    transpose(q);
}

inline void from_planes(const u64 *q, unsigned char *out)
{
    u64 x[8];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
        x[j] = q[j];
    transpose(x);
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        unsigned char *p = out + 16 * (j & 3) + 4 * (j >> 2);
        st_le32(p, gather_bytes(x[j]));
        st_le32(p + 8, gather_bytes(x[j] >> 8));
    }
}

// Exchanges bits i and i + s of x for every bit i in m.
inline u64 delta_swap(u64 x, int s, u64 m)
{
    const u64 t = (x ^ (x >> s)) & m;
    return x ^ t ^ (t << s);
}

// Row r turns left by r columns (4 bits per column). Swapping neighbouring
// columns in rows 1 and 3, then columns two apart in rows 1 (1 and 3),
// 2 (both pairs) and 3 (0 and 2) does all rows at once.
constexpr u64 kSwapNeighbours = 0x0f0f00000f0f0000ull;
constexpr u64 kSwapApart = 0x000f00ff00f00000ull;

inline void shift_rows(u64 *q)
{
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        q[b] = delta_swap(delta_swap(q[b], 4, kSwapNeighbours), 8, kSwapApart);
}

inline void inv_shift_rows(u64 *q)
{
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        q[b] = delta_swap(delta_swap(q[b], 8, kSwapApart), 4, kSwapNeighbours);
}

// Row r + k (mod 4) moved to row r.
inline u64 rows_down(u64 x, int k) { return x >> (16 * k) | x << (64 - 16 * k); }

// Multiplication by x in GF(2^8) (polynomial 0x11b) on planes.
inline void xtime(const u64 *a, u64 *d)
{
    d[0] = a[7];
    d[1] = a[0] ^ a[7];
    d[2] = a[1];
    d[3] = a[2] ^ a[7];
    d[4] = a[3] ^ a[7];
    d[5] = a[4];
    d[6] = a[5];
    d[7] = a[6];
}

// b_r = 2 a_r ^ 3 a_{r+1} ^ a_{r+2} ^ a_{r+3}
//     = 2 (a_r ^ a_{r+1}) ^ a_{r+1} ^ (a_{r+2} ^ a_{r+3}).
inline void mix_columns(u64 *q)
{
    u64 a1[8], t[8], d[8];
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++) {
        a1[b] = rows_down(q[b], 1);
        t[b] = q[b] ^ a1[b];
    }
    xtime(t, d);
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        q[b] = d[b] ^ a1[b] ^ rows_down(t[b], 2);
}

// The inverse matrix is MixColumns times (5 0 4 0 / 0 5 0 4 / 4 0 5 0 /
// 0 4 0 5): a_r ^= 4 (a_r ^ a_{r+2}), then MixColumns.
inline void inv_mix_columns(u64 *q)
{
    u64 u[8], d[8], f[8];
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        u[b] = q[b] ^ rows_down(q[b], 2);
    xtime(u, d);
    xtime(d, f);
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        q[b] ^= f[b];
    mix_columns(q);
}

// Round keys in planes. The S-box constant is folded into the keys that
// follow SubBytes (rounds 1 to R when encrypting) or precede InvSubBytes
// (rounds 0 to R - 1 of the equivalent inverse cipher).
struct Sched {
    u64 rk[AES_MAXNR + 1][8];
    int rounds;
    bool dec;
};

void expand(const AES_KEY *key, bool dec, Sched *s)
{
    const int R = key->rounds;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(key->round_keys);
    s->rounds = R;
    s->dec = dec;
    unsigned char buf[64];
    u64 q[8];
    // Four round keys at a time as the four blocks of a batch; the key in
    // block slot i is then copied into all four slots of its planes.
    for (int r0 = 0; r0 <= R; r0 += 4) {
        const int n = R + 1 - r0 < 4 ? R + 1 - r0 : 4;
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, bytes + 16 * r0, (size_t)(16 * n));
        to_planes(buf, q);
        for (int i = 0; i < n; i++) {
            const int r = r0 + i;
            const bool folded = dec ? r < R : r > 0;
            #pragma GCC unroll 8
            for (int b = 0; b < 8; b++) {
                u64 p = ((q[b] >> i) & 0x1111111111111111ull) * 15;
                if (folded && ((kSboxConst >> b) & 1))
                    p = ~p;
                s->rk[r][b] = p;
            }
        }
    }
    TESSARN_wipe(buf, sizeof(buf));
    TESSARN_wipe(q, sizeof(q));
}

inline void add_round_key(u64 *q, const u64 *rk)
{
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        q[b] ^= rk[b];
}

void encrypt_planes(u64 *q, const Sched &k)
{
    add_round_key(q, k.rk[0]);
    for (int r = 1; r < k.rounds; r++) {
        sbox_circuit(q);
        shift_rows(q);
        mix_columns(q);
        add_round_key(q, k.rk[r]);
    }
    sbox_circuit(q);
    shift_rows(q);
    add_round_key(q, k.rk[k.rounds]);
}

inline void inv_sub_bytes(u64 *q)
{
    inv_affine(q);
    sbox_circuit(q);
    inv_affine(q);
}

// The equivalent inverse cipher, on decryption records.
void decrypt_planes(u64 *q, const Sched &k)
{
    add_round_key(q, k.rk[0]);
    for (int r = 1; r < k.rounds; r++) {
        inv_sub_bytes(q);
        inv_shift_rows(q);
        inv_mix_columns(q);
        add_round_key(q, k.rk[r]);
    }
    inv_sub_bytes(q);
    inv_shift_rows(q);
    add_round_key(q, k.rk[k.rounds]);
}

// n (1 to 4) consecutive blocks from in to out in the schedule's direction;
// out may equal in.
void crypt_blocks(const Sched &k, const unsigned char *in, unsigned char *out, int n)
{
    unsigned char buf[64];
    u64 q[8];
    std::memset(buf, 0, sizeof(buf));
    std::memcpy(buf, in, (size_t)(16 * n));
    to_planes(buf, q);
    if (k.dec)
        decrypt_planes(q, k);
    else
        encrypt_planes(q, k);
    from_planes(q, buf);
    std::memcpy(out, buf, (size_t)(16 * n));
    TESSARN_wipe(buf, sizeof(buf));
    TESSARN_wipe(q, sizeof(q));
}

// Schedule on the stack, wiped when the call ends.
struct ScopedSched {
    Sched k;
    ScopedSched(const AES_KEY *key, bool dec) { expand(key, dec, &k); }
    ~ScopedSched() { TESSARN_wipe(&k, sizeof(k)); }
    ScopedSched(const ScopedSched &) = delete;
    ScopedSched &operator=(const ScopedSched &) = delete;
};

// ---- Key schedule ----

// SubWord on the four bytes of w: bit b of every byte to one plane (the
// bytes stay in their lanes), the circuit, and back.
uint32_t sub_word(uint32_t w)
{
    uint32_t s[8];
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        s[b] = (w >> b) & 0x01010101u;
    sbox_circuit(s);
    uint32_t r = 0;
    #pragma GCC unroll 8
    for (int b = 0; b < 8; b++)
        r |= (s[b] & 0x01010101u) << b;
    TESSARN_wipe(s, sizeof(s));
    return r ^ 0x63636363u;
}

// Multiplication by x of the four bytes of w.
inline uint32_t xtime_bytes(uint32_t w)
{
    return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1b);
}

inline uint32_t rotr32(uint32_t w, int n) { return w >> n | w << (32 - n); }

// InvMixColumns of one column (byte r of w in row r).
uint32_t inv_mix_column(uint32_t w)
{
    w ^= xtime_bytes(xtime_bytes(w ^ rotr32(w, 16)));
    const uint32_t a1 = rotr32(w, 8), t = w ^ a1;
    return xtime_bytes(t) ^ a1 ^ rotr32(t, 16);
}

int check_key_args(const unsigned char *key_bytes, int bits, const AES_KEY *key)
{
    if (key_bytes == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;
    return 0;
}

// FIPS 197 key expansion into w (little-endian words, byte order kept).
void expand_words(const unsigned char *key_bytes, int bits, uint32_t *w)
{
    const int nk = bits / 32;
    const int total = 4 * (nk + 7);
    uint32_t rcon = 1;
    for (int i = 0; i < nk; i++)
        w[i] = ld_le32(key_bytes + 4 * i);
    for (int i = nk; i < total; i++) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word(rotr32(t, 8)) ^ rcon;
            rcon = xtime_bytes(rcon);
        } else if (nk == 8 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
}

} // namespace

extern "C" {

int ct64_aes_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    if (const int rc = check_key_args(key_bytes, bits, key))
        return rc;
    uint32_t w[4 * (AES_MAXNR + 1)];
    expand_words(key_bytes, bits, w);
    const int rounds = bits / 32 + 6;
    for (int i = 0; i < 4 * (rounds + 1); i++)
        st_le32(reinterpret_cast<unsigned char *>(&key->round_keys[i]), w[i]);
    key->rounds = rounds;
    TESSARN_wipe(w, sizeof(w));
    return 0;
}

int ct64_aes_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    if (const int rc = ct64_aes_set_encrypt_key(key_bytes, bits, key))
        return rc;
    // Round keys in reverse order, the middle ones through InvMixColumns.
    unsigned char *rk = reinterpret_cast<unsigned char *>(key->round_keys);
    const int rounds = key->rounds;
    for (int i = 0, j = rounds; i < j; i++, j--) {
        for (int b = 0; b < 16; b++) {
            const unsigned char t = rk[16 * i + b];
            rk[16 * i + b] = rk[16 * j + b];
            rk[16 * j + b] = t;
        }
    }
    for (int i = 4; i < 4 * rounds; i++)
        st_le32(rk + 4 * i, inv_mix_column(ld_le32(rk + 4 * i)));
    return 0;
}

void ct64_aes_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    ScopedSched s(key, false);
    crypt_blocks(s.k, in, out, 1);
}

void ct64_aes_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    ScopedSched s(key, true);
    crypt_blocks(s.k, in, out, 1);
}

void ct64_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                          unsigned char *iv, int enc)
{
    uint64_t n = length / 16;
    if (n == 0)
        return;
    ScopedSched s(key, enc == 0);
    unsigned char chain[16], blk[64];
    std::memcpy(chain, iv, 16);
    if (enc) {
        for (; n > 0; n--, in += 16, out += 16) {
            xor_block(blk, in, chain);
            crypt_blocks(s.k, blk, chain, 1);
            std::memcpy(out, chain, 16);
        }
    } else {
        // Up to four blocks decrypted together; the last ciphertext block
        // of a batch is kept before out (which may be in) is written.
        unsigned char next[16];
        while (n > 0) {
            const int m = n >= 4 ? 4 : (int)n;
            std::memcpy(next, in + 16 * (m - 1), 16);
            crypt_blocks(s.k, in, blk, m);
            for (int j = m - 1; j > 0; j--)
                xor_block(out + 16 * j, blk + 16 * j, in + 16 * (j - 1));
            xor_block(out, blk, chain);
            std::memcpy(chain, next, 16);
            in += 16 * m;
            out += 16 * m;
            n -= (uint64_t)m;
        }
    }
    std::memcpy(iv, chain, 16);
    TESSARN_wipe(blk, sizeof(blk));
    TESSARN_wipe(chain, sizeof(chain));
}

void ct64_aes_ctr32_encrypt(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                            const unsigned char *iv)
{
    if (blocks == 0)
        return;
    ScopedSched s(key, false);
    unsigned char ctr[64], ks[64];
    for (int j = 0; j < 4; j++)
        std::memcpy(ctr + 16 * j, iv, 16);
    uint32_t c = (uint32_t)iv[12] << 24 | (uint32_t)iv[13] << 16 | (uint32_t)iv[14] << 8 | iv[15];
    while (blocks > 0) {
        const int m = blocks >= 4 ? 4 : (int)blocks;
        for (int j = 0; j < 4; j++, c++) {
            ctr[16 * j + 12] = (unsigned char)(c >> 24);
            ctr[16 * j + 13] = (unsigned char)(c >> 16);
            ctr[16 * j + 14] = (unsigned char)(c >> 8);
            ctr[16 * j + 15] = (unsigned char)c;
        }
        crypt_blocks(s.k, ctr, ks, 4);
        for (int j = 0; j < m; j++)
            xor_block(out + 16 * j, in + 16 * j, ks + 16 * j);
        in += 16 * m;
        out += 16 * m;
        blocks -= (uint64_t)m;
    }
    TESSARN_wipe(ks, sizeof(ks));
    TESSARN_wipe(ctr, sizeof(ctr));
}

} // extern "C"

namespace {

// Tweak times x in GF(2^128), little-endian (IEEE 1619).
inline void xts_double(u64 &lo, u64 &hi)
{
    const u64 carry = hi >> 63;
    hi = hi << 1 | lo >> 63;
    lo = lo << 1 ^ (0x87 & (0 - carry));
}

void xts_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
               const AES_KEY *tweak_key, const unsigned char *iv, bool dec)
{
    if (length < 16)
        return;
    unsigned char tw[64], blk[64];
    ct64_aes_encrypt(iv, tw, tweak_key);
    u64 lo = ld_le64(tw), hi = ld_le64(tw + 8);
    const uint64_t rem = length % 16;
    uint64_t n = length / 16;
    if (dec && rem)
        n--; // the last whole block is held back for stealing
    ScopedSched s(data_key, dec);
    while (n > 0) {
        const int m = n >= 4 ? 4 : (int)n;
        for (int j = 0; j < m; j++) {
            st_le64(tw + 16 * j, lo);
            st_le64(tw + 16 * j + 8, hi);
            xor_block(blk + 16 * j, in + 16 * j, tw + 16 * j);
            xts_double(lo, hi);
        }
        crypt_blocks(s.k, blk, blk, m);
        for (int j = 0; j < m; j++)
            xor_block(out + 16 * j, blk + 16 * j, tw + 16 * j);
        in += 16 * m;
        out += 16 * m;
        n -= (uint64_t)m;
    }
    if (rem) {
        // Ciphertext stealing; the whole block here runs under tweak t,
        // the previous (encryption) or held-back (decryption) block under
        // the tweak before or after it.
        unsigned char *t = tw, *t2 = tw + 16;
        st_le64(t, lo);
        st_le64(t + 8, hi);
        if (!dec) {
            // Swap bytes between the last whole output block and the tail,
            // then encrypt the mixed block under the next tweak.
            unsigned char *last = out - 16;
            std::memcpy(blk, last, 16);
            std::memcpy(blk, in, rem);
            std::memcpy(out, last, rem);
            xor_block(blk, blk, t);
            crypt_blocks(s.k, blk, blk, 1);
            xor_block(last, blk, t);
        } else {
            // Held-back block under the next tweak, mixed block under this one.
            xts_double(lo, hi);
            st_le64(t2, lo);
            st_le64(t2 + 8, hi);
            xor_block(blk, in, t2);
            crypt_blocks(s.k, blk, blk, 1);
            xor_block(blk, blk, t2);
            unsigned char *mixed = blk + 16;
            std::memcpy(mixed, blk, 16);
            std::memcpy(mixed, in + 16, rem);
            std::memcpy(out + 16, blk, rem);
            xor_block(mixed, mixed, t);
            crypt_blocks(s.k, mixed, mixed, 1);
            xor_block(out, mixed, t);
        }
    }
    lo = hi = 0;
    TESSARN_wipe(tw, sizeof(tw));
    TESSARN_wipe(blk, sizeof(blk));
}

} // namespace

extern "C" {

void ct64_aes_xts_encrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                          const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt(in, out, length, data_key, tweak_key, iv, false);
}

void ct64_aes_xts_decrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                          const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt(in, out, length, data_key, tweak_key, iv, true);
}

} // extern "C"
