// Table-driven AES: key expansion, compact block routines (256-byte S-box
// copies, arithmetic MixColumns) and CBC with a full T-table path for long
// inputs on processors without hyper-threading.
//
// Not constant-time: secret-indexed lookups are confined to small tables
// that are pulled into cache before every round.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/aes.h>
#include <tessarn/crypto.h>

#include "aes_local.h"
#include "internal/cpucap.h"

namespace tsrn_aes {
namespace {

// Encryption table block: T-table (2048), four S-box copies (1024), round
// constants (40), masks 0x80 / 0xfe / 0x1b (24) = 3136 bytes.
struct alignas(64) EncTables {
    // An entry holds one 4-byte column twice. A 4-byte read at offset 0, 1, 2 or 3 therefore gives
    // that column in one of its four rotations, and a single table serves all four state rows.
    uint64_t te[256];
    // The four copies hold the same bytes, so the choice of copy affects which cache lines are
    // used and never the result.
    uint8_t sbox[4][256];
    // Ten constants are enough: AES-128 uses the most, and its last one is index 40 / 4 - 1 = 9.
    uint32_t rcon[10];
    uint64_t m80, mfe, m1b;
};

// Decryption table block: inverse T-table (2048) and four 288-byte units
// (inverse S-box, the three masks, eight zero bytes) = 3200 bytes.
struct DecUnit {
    uint8_t isbox[256];
    uint64_t m80, mfe, m1b, zero;
};
struct alignas(64) DecTables {
    uint64_t td[256];
    DecUnit unit[4];
};

// The full CBC path touches 2304 bytes from the start of a block as one span, the T-table and the
// S-box right behind it. Padding or a reordered field would break that layout.
static_assert(sizeof(EncTables) == 3136);
static_assert(sizeof(DecUnit) == 288);
static_assert(sizeof(DecTables) == 3200);

// Puts b0 in the lowest byte, which is the first in memory on x86, and repeats the word in the
// upper half. entry(1, 2, 3, 4) is stored as 01 02 03 04 01 02 03 04, so a read at offset 3 yields
// 04 01 02 03.
constexpr uint64_t entry(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint64_t w = (uint64_t)b0 | ((uint64_t)b1 << 8) | ((uint64_t)b2 << 16) | ((uint64_t)b3 << 24);
    return w | (w << 32);
}

constexpr EncTables make_enc()
{
    EncTables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = sbox_value((uint8_t)x);
        // SubBytes and one MixColumns column in a single lookup. For x = 0 the S-box gives 0x63,
        // so the column is c6 63 63 a5. Bytes 1 and 2 are the plain S-box value, which the last
        // round of full_encrypt relies on.
        t.te[x] = entry(gf_mul(s, 2), s, s, gf_mul(s, 3));
        for (int c = 0; c < 4; c++)
            t.sbox[c][x] = s;
    }
    // Repeated doubling in the AES field gives 01, 02, 04 up to 80, then 1b and 36 once the
    // reduction sets in.
    uint8_t rc = 1;
    for (int i = 0; i < 10; i++) {
        t.rcon[i] = rc;
        rc = gf_double(rc);
    }
    t.m80 = 0x8080808080808080ull;
    t.mfe = 0xfefefefefefefefeull;
    t.m1b = 0x1b1b1b1b1b1b1b1bull;
    return t;
}

constexpr DecTables make_dec()
{
    DecTables t{};
    // The S-box is a permutation, so storing x at position S[x] fills all 256 slots exactly once.
    uint8_t inv[256] = {};
    for (int x = 0; x < 256; x++)
        inv[sbox_value((uint8_t)x)] = (uint8_t)x;
    for (int x = 0; x < 256; x++) {
        uint8_t s = inv[x];
        // The InvMixColumns column 0e, 09, 0d, 0b applied to the inverse S-box value.
        t.td[x] = entry(gf_mul(s, 0x0e), gf_mul(s, 0x09), gf_mul(s, 0x0d), gf_mul(s, 0x0b));
    }
    for (int c = 0; c < 4; c++) {
        for (int x = 0; x < 256; x++)
            t.unit[c].isbox[x] = inv[x];
        t.unit[c].m80 = 0x8080808080808080ull;
        t.unit[c].mfe = 0xfefefefefefefefeull;
        t.unit[c].m1b = 0x1b1b1b1b1b1b1b1bull;
        t.unit[c].zero = 0;
    }
    return t;
}

// Both blocks are computed at compile time. They are read-only and need no initialisation call
// before the first use.
constexpr EncTables kEnc = make_enc();
constexpr DecTables kDec = make_dec();

// Loads that the compiler must keep: they pull table lines into cache.
inline void touch(const void *p)
{
    // memcpy allows any alignment, and the volatile asm takes the value as an input, so the load
    // cannot be dropped as unused. Four bytes are read, so p + 3 must still lie inside the object.
    uint32_t v;
    std::memcpy(&v, p, 4);
    __asm__ volatile("" ::"r"(v));
}

// n must be 1 to 31, since a shift by 32 is undefined. The callers here use 8, 16 and 24.
inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Doubling of every byte of a 32-bit word.
inline uint32_t xtime32(uint32_t w)
{
    // hi keeps the top bit of each byte. For a byte 0x80, hi - (hi >> 7) is 0x7f, which masks to
    // 0x1b, the reduction value; a byte with a clear top bit gives 0. The 0xfe mask stops the
    // shifted bits from entering the neighbouring byte.
    uint32_t hi = w & 0x80808080u;
    return ((w << 1) & 0xfefefefeu) ^ ((hi - (hi >> 7)) & 0x1b1b1b1bu);
}

// InvMixColumns on one column, built from three doublings: e, b, d and n are w times 14, 11, 13
// and 9. The rotations line them up so that output byte 0 is 14*a0 ^ 11*a1 ^ 13*a2 ^ 9*a3.
// AES_set_decrypt_key uses it on round keys as well.
inline uint32_t inv_mix_column(uint32_t w)
{
    uint32_t w2 = xtime32(w), w4 = xtime32(w2), w8 = xtime32(w4);
    uint32_t e = w8 ^ w4 ^ w2, b = w8 ^ w2 ^ w, d = w8 ^ w4 ^ w, n = w8 ^ w;
    return e ^ rotl32(b, 24) ^ rotl32(d, 16) ^ rotl32(n, 8);
}

// Output byte 0 is 2*a0 ^ 3*a1 ^ a2 ^ a3, the 3 coming from w ^ d. The column db 13 53 45 gives ad
// ^ 35 ^ 53 ^ 45 = 8e.
inline uint32_t mix_column(uint32_t w)
{
    uint32_t d = xtime32(w);
    return d ^ rotl32(w ^ d, 24) ^ rotl32(w, 16) ^ rotl32(w, 8);
}

// Used by the key schedule only. It reads copy 0, which AES_set_encrypt_key touches before it
// starts.
inline uint32_t sub_word(uint32_t w)
{
    const uint8_t *s = kEnc.sbox[0];
    return (uint32_t)s[w & 0xff] | ((uint32_t)s[(w >> 8) & 0xff] << 8) |
           ((uint32_t)s[(w >> 16) & 0xff] << 16) | ((uint32_t)s[w >> 24] << 24);
}

// Gives the 256-byte step, modulo 1 KiB, in which p + bias lies relative to base. An offset of 700
// gives 2. The subtraction may wrap when base is above p; this does no harm, because 1024 divides
// the range of uintptr_t.
inline unsigned copy_index(uintptr_t p, uintptr_t base, uintptr_t bias)
{
    return (unsigned)(((p + bias - base) / 256) % 4);
}

inline uint8_t b(uint32_t w, int i) { return (uint8_t)(w >> (8 * i)); }

// ---- compact rounds (256-byte S-box copy, arithmetic mixing) ----

void compact_encrypt(const unsigned char *in, unsigned char *out, const uint32_t *rk, int rounds,
                     const uint8_t *s)
{
    // Loads the whole S-box copy before the first lookup that depends on the key or the data.
    for (int o = 0; o < 256; o += 32)
        touch(s + o);
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r <= rounds; r++) {
        // One touch per 64-byte line, repeated each round in case a line was evicted meanwhile.
        touch(s);
        touch(s + 64);
        touch(s + 128);
        touch(s + 192);
        // SubBytes and ShiftRows together: row i of column c comes from column c + i modulo 4, so
        // t0 takes its bytes from s0, s1, s2 and s3 in turn.
        uint32_t t0 = (uint32_t)s[b(s0, 0)] | ((uint32_t)s[b(s1, 1)] << 8) |
                      ((uint32_t)s[b(s2, 2)] << 16) | ((uint32_t)s[b(s3, 3)] << 24);
        uint32_t t1 = (uint32_t)s[b(s1, 0)] | ((uint32_t)s[b(s2, 1)] << 8) |
                      ((uint32_t)s[b(s3, 2)] << 16) | ((uint32_t)s[b(s0, 3)] << 24);
        uint32_t t2 = (uint32_t)s[b(s2, 0)] | ((uint32_t)s[b(s3, 1)] << 8) |
                      ((uint32_t)s[b(s0, 2)] << 16) | ((uint32_t)s[b(s1, 3)] << 24);
        uint32_t t3 = (uint32_t)s[b(s3, 0)] | ((uint32_t)s[b(s0, 1)] << 8) |
                      ((uint32_t)s[b(s1, 2)] << 16) | ((uint32_t)s[b(s2, 3)] << 24);
        // The last AES round has no MixColumns.
        if (r < rounds) {
            t0 = mix_column(t0);
            t1 = mix_column(t1);
            t2 = mix_column(t2);
            t3 = mix_column(t3);
        }
        const uint32_t *k = rk + 4 * r;
        s0 = t0 ^ k[0];
        s1 = t1 ^ k[1];
        s2 = t2 ^ k[2];
        s3 = t3 ^ k[3];
    }
    // The output is written only after the input has been fully loaded, so in and out may be the
    // same buffer.
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

// Same shape as compact_encrypt, but the rows shift the other way. The round key is added after
// InvMixColumns, which is correct only with a schedule from AES_set_decrypt_key, where the inner
// round keys have been through InvMixColumns already.
void compact_decrypt(const unsigned char *in, unsigned char *out, const uint32_t *rk, int rounds,
                     const DecUnit *u)
{
    const uint8_t *s = u->isbox;
    for (int o = 0; o < 256; o += 32)
        touch(s + o);
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r <= rounds; r++) {
        touch(s + 64);
        touch(s + 128);
        touch(s + 192);
        // This offset is the first mask word behind the S-box, still inside the unit.
        touch(s + 256);
        uint32_t t0 = (uint32_t)s[b(s0, 0)] | ((uint32_t)s[b(s3, 1)] << 8) |
                      ((uint32_t)s[b(s2, 2)] << 16) | ((uint32_t)s[b(s1, 3)] << 24);
        uint32_t t1 = (uint32_t)s[b(s1, 0)] | ((uint32_t)s[b(s0, 1)] << 8) |
                      ((uint32_t)s[b(s3, 2)] << 16) | ((uint32_t)s[b(s2, 3)] << 24);
        uint32_t t2 = (uint32_t)s[b(s2, 0)] | ((uint32_t)s[b(s1, 1)] << 8) |
                      ((uint32_t)s[b(s0, 2)] << 16) | ((uint32_t)s[b(s3, 3)] << 24);
        uint32_t t3 = (uint32_t)s[b(s3, 0)] | ((uint32_t)s[b(s2, 1)] << 8) |
                      ((uint32_t)s[b(s1, 2)] << 16) | ((uint32_t)s[b(s0, 3)] << 24);
        if (r < rounds) {
            t0 = inv_mix_column(t0);
            t1 = inv_mix_column(t1);
            t2 = inv_mix_column(t2);
            t3 = inv_mix_column(t3);
        }
        const uint32_t *k = rk + 4 * r;
        s0 = t0 ^ k[0];
        s1 = t1 ^ k[1];
        s2 = t2 ^ k[2];
        s3 = t3 ^ k[3];
    }
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

// ---- full T-table rounds (CBC on long inputs only) ----

inline uint32_t tw(const uint64_t *t, uint8_t x, int off)
{
    // off selects the rotation, and an offset of 3 still ends inside the 8-byte entry. Offsets 0,
    // 3, 2, 1 serve rows 0, 1, 2, 3: each step moves the multiplier 2 (or 14 when decrypting) one
    // row down.
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(t + x) + off, 4);
    return v;
}

void full_encrypt(const unsigned char *in, unsigned char *out, const uint32_t *rk, int rounds)
{
    const uint64_t *t = kEnc.te;
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    // The loop covers rounds - 1 rounds; the last one, without MixColumns, cannot use whole table
    // entries and follows separately.
    for (int r = 1; r < rounds; r++) {
        const uint32_t *k = rk + 4 * r;
        uint32_t t0 = tw(t, b(s0, 0), 0) ^ tw(t, b(s1, 1), 3) ^ tw(t, b(s2, 2), 2) ^ tw(t, b(s3, 3), 1) ^ k[0];
        uint32_t t1 = tw(t, b(s1, 0), 0) ^ tw(t, b(s2, 1), 3) ^ tw(t, b(s3, 2), 2) ^ tw(t, b(s0, 3), 1) ^ k[1];
        uint32_t t2 = tw(t, b(s2, 0), 0) ^ tw(t, b(s3, 1), 3) ^ tw(t, b(s0, 2), 2) ^ tw(t, b(s1, 3), 1) ^ k[2];
        uint32_t t3 = tw(t, b(s3, 0), 0) ^ tw(t, b(s0, 1), 3) ^ tw(t, b(s1, 2), 2) ^ tw(t, b(s2, 3), 1) ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // Last round: S[x] is byte 1 of each T-table entry.
    const unsigned char *tb = reinterpret_cast<const unsigned char *>(t);
    auto sb = [tb](uint8_t x) { return (uint32_t)tb[8 * x + 1]; };
    const uint32_t *k = rk + 4 * rounds;
    store32(out, (sb(b(s0, 0)) | sb(b(s1, 1)) << 8 | sb(b(s2, 2)) << 16 | sb(b(s3, 3)) << 24) ^ k[0]);
    store32(out + 4, (sb(b(s1, 0)) | sb(b(s2, 1)) << 8 | sb(b(s3, 2)) << 16 | sb(b(s0, 3)) << 24) ^ k[1]);
    store32(out + 8, (sb(b(s2, 0)) | sb(b(s3, 1)) << 8 | sb(b(s0, 2)) << 16 | sb(b(s1, 3)) << 24) ^ k[2]);
    store32(out + 12, (sb(b(s3, 0)) | sb(b(s0, 1)) << 8 | sb(b(s1, 2)) << 16 | sb(b(s2, 3)) << 24) ^ k[3]);
}

void full_decrypt(const unsigned char *in, unsigned char *out, const uint32_t *rk, int rounds)
{
    const uint64_t *t = kDec.td;
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; r++) {
        const uint32_t *k = rk + 4 * r;
        // The columns are taken in the order s0, s3, s2, s1, the inverse of ShiftRows.
        uint32_t t0 = tw(t, b(s0, 0), 0) ^ tw(t, b(s3, 1), 3) ^ tw(t, b(s2, 2), 2) ^ tw(t, b(s1, 3), 1) ^ k[0];
        uint32_t t1 = tw(t, b(s1, 0), 0) ^ tw(t, b(s0, 1), 3) ^ tw(t, b(s3, 2), 2) ^ tw(t, b(s2, 3), 1) ^ k[1];
        uint32_t t2 = tw(t, b(s2, 0), 0) ^ tw(t, b(s1, 1), 3) ^ tw(t, b(s0, 2), 2) ^ tw(t, b(s3, 3), 1) ^ k[2];
        uint32_t t3 = tw(t, b(s3, 0), 0) ^ tw(t, b(s2, 1), 3) ^ tw(t, b(s1, 2), 2) ^ tw(t, b(s0, 3), 1) ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // Last round: the inverse S-box that follows the inverse T-table.
    const uint8_t *is = kDec.unit[0].isbox;
    auto sb = [is](uint8_t x) { return (uint32_t)is[x]; };
    const uint32_t *k = rk + 4 * rounds;
    store32(out, (sb(b(s0, 0)) | sb(b(s3, 1)) << 8 | sb(b(s2, 2)) << 16 | sb(b(s1, 3)) << 24) ^ k[0]);
    store32(out + 4, (sb(b(s1, 0)) | sb(b(s0, 1)) << 8 | sb(b(s3, 2)) << 16 | sb(b(s2, 3)) << 24) ^ k[1]);
    store32(out + 8, (sb(b(s2, 0)) | sb(b(s1, 1)) << 8 | sb(b(s0, 2)) << 16 | sb(b(s3, 3)) << 24) ^ k[2]);
    store32(out + 12, (sb(b(s3, 0)) | sb(b(s2, 1)) << 8 | sb(b(s1, 2)) << 16 | sb(b(s0, 3)) << 24) ^ k[3]);
}

const uint8_t *enc_copy(uintptr_t p, uintptr_t bias)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(kEnc.sbox[0]);
    return kEnc.sbox[copy_index(p, base, bias)];
}

const DecUnit *dec_copy(uintptr_t p, uintptr_t bias)
{
    // copy_index counts in steps of 256 while units are 288 bytes apart; indexing the array
    // supplies the real stride, and the result 0 to 3 is a valid unit.
    uintptr_t base = reinterpret_cast<uintptr_t>(&kDec.unit[0]);
    return &kDec.unit[copy_index(p, base, bias)];
}

// The 64-byte slot, modulo 1 KiB, at or just below the key record's first
// cache line: the routine's working data sits there so that it shares no
// 256-byte bank with the S-box copy chosen from it.
uintptr_t frame_point(const void *key, uintptr_t skew)
{
    // Rounds down to a 64-byte boundary, then steps back by less than 1 KiB. With skew 63, a key
    // at offset 100 and sp at offset 512 (modulo 1024), d is 475, 448 is subtracted and the result
    // is offset 64. Modulo 1 KiB the result depends only on the key's address and the skew, so a
    // given record gets the same table copy at every call.
    uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~(uintptr_t)63;
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    uintptr_t d = (sp - k + skew) % 1024;
    return sp - (d & ~(uintptr_t)63);
}

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

// Returns 0, -1 for a null pointer or -2 for an unsupported key size; on an error the record is
// left as it was. The rounds field holds the true round count, which the block routines here use
// as their loop bound.
int AES_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    if (key_bytes == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;
    for (int o = 0; o < 256; o += 32)
        touch(kEnc.sbox[0] + o);
    uint32_t *w = key->round_keys;
    const int nk = bits / 32;
    // 10, 12 or 14 rounds, which makes 44, 52 or 60 schedule words.
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; i++)
        w[i] = load32(key_bytes + 4 * i);
    for (int i = nk; i < total; i++) {
        uint32_t t = w[i - 1];
        // Words hold the first key byte lowest, so a left rotation by 24 is the standard RotWord,
        // and the round constant goes into the low byte. AES-256 has an additional SubWord halfway
        // through each group of eight words.
        if (i % nk == 0)
            t = sub_word(rotl32(t, 24)) ^ kEnc.rcon[i / nk - 1];
        else if (nk == 8 && i % nk == 4)
            t = sub_word(t);
        w[i] = w[i - nk] ^ t;
    }
    key->rounds = rounds;
    return 0;
}

// Builds the schedule for the equivalent inverse cipher: expand as for encryption, reverse the
// order of the round keys, then transform the inner ones.
int AES_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    int rc = AES_set_encrypt_key(key_bytes, bits, key);
    if (rc != 0)
        return rc;
    uint32_t *w = key->round_keys;
    const int rounds = key->rounds;
    // Swaps whole round keys from both ends. With 10 rounds, 0 and 10 up to 4 and 6 change places,
    // and 5 stays.
    for (int i = 0, j = rounds; i < j; i++, j--) {
        for (int c = 0; c < 4; c++) {
            uint32_t t = w[4 * i + c];
            w[4 * i + c] = w[4 * j + c];
            w[4 * j + c] = t;
        }
    }
    // The first and last round keys stay as they are, since no InvMixColumns lies between them and
    // the text. With 10 rounds this covers words 4 to 39.
    for (int i = 4; i < 4 * rounds; i++)
        w[i] = inv_mix_column(w[i]);
    return 0;
}

void AES_encrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    uintptr_t p = frame_point(key, 63);
    compact_encrypt(in, out, key->round_keys, key->rounds, enc_copy(p, 736));
}

void AES_decrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    uintptr_t p = frame_point(key, 63);
    compact_decrypt(in, out, key->round_keys, key->rounds, dec_copy(p, 736));
}

// For decryption, key must come from AES_set_decrypt_key. On return iv holds the last ciphertext
// block, so a message can be continued over several calls as long as each earlier length is a
// multiple of 16.
void AES_cbc_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                   unsigned char *iv, int enc)
{
    if (length == 0)
        return;
    unsigned char chain[16], blk[16];
    std::memcpy(chain, iv, 16);

    // The full path has no code for a partial last block, hence the test for a multiple of 16.
    if (length >= 512 && length % 16 == 0 && !tsrn_cap_ht()) {
        // Full T-table path. The key record is used through a stack copy
        // when it would share cache sets (mod 4 KiB) with the table span.
        const uintptr_t table = enc ? reinterpret_cast<uintptr_t>(kEnc.te)
                                    : reinterpret_cast<uintptr_t>(kDec.td);
        const uintptr_t rel = (reinterpret_cast<uintptr_t>(key) - table) % 4096;
        alignas(64) AES_KEY copy;
        const AES_KEY *k = key;
        bool copied = false;
        // Below 2304 the record starts inside the table span; from 3848 on it starts at most 248
        // bytes before it, so its end could run into the span.
        if (rel < 2304 || rel >= 3848) {
            std::memcpy(&copy, key, sizeof(copy));
            k = &copy;
            copied = true;
        }
        const unsigned char *span = reinterpret_cast<const unsigned char *>(table);
        // 2048 bytes of T-table and the 256-byte S-box that the last decryption round reads.
        for (int o = 0; o < 2304; o += 32)
            touch(span + o);
        if (enc) {
            for (uint64_t off = 0; off < length; off += 16) {
                xor16(blk, in + off, chain);
                // chain is both the cipher output and the value mixed into the next block.
                full_encrypt(blk, chain, k->round_keys, k->rounds);
                std::memcpy(out + off, chain, 16);
            }
        } else {
            for (uint64_t off = 0; off < length; off += 16) {
                unsigned char c[16];
                // The ciphertext is saved first, because writing out may overwrite it when
                // decrypting in place and the next block still needs it.
                std::memcpy(c, in + off, 16);
                full_decrypt(c, blk, k->round_keys, k->rounds);
                xor16(out + off, blk, chain);
                std::memcpy(chain, c, 16);
            }
        }
        // The copy contains the round keys and must not stay on the stack.
        if (copied)
            TESSARN_wipe(&copy, sizeof(copy));
        std::memcpy(iv, chain, 16);
        TESSARN_wipe(blk, sizeof(blk));
        return;
    }

    const uintptr_t p = frame_point(key, 151);
    const uint64_t whole = length & ~(uint64_t)15;
    const size_t rem = (size_t)(length - whole);
    if (enc) {
        const uint8_t *s = enc_copy(p, 760);
        for (uint64_t off = 0; off < whole; off += 16) {
            xor16(blk, in + off, chain);
            compact_encrypt(blk, chain, key->round_keys, key->rounds, s);
            std::memcpy(out + off, chain, 16);
        }
        // A short tail is padded with zeros and a full block is written, so out needs room for the
        // length rounded up to 16. A length of 20 produces 32 bytes.
        if (rem) {
            std::memset(blk, 0, 16);
            std::memcpy(blk, in + whole, rem);
            xor16(blk, blk, chain);
            compact_encrypt(blk, chain, key->round_keys, key->rounds, s);
            std::memcpy(out + whole, chain, 16);
        }
    } else {
        const DecUnit *u = dec_copy(p, 760);
        unsigned char c[16];
        for (uint64_t off = 0; off < whole; off += 16) {
            std::memcpy(c, in + off, 16);
            compact_decrypt(c, blk, key->round_keys, key->rounds, u);
            xor16(out + off, blk, chain);
            std::memcpy(chain, c, 16);
        }
        // Reads a full ciphertext block but writes only rem bytes. With a length of 20, in must
        // hold 32 bytes and out receives 20.
        if (rem) {
            std::memcpy(c, in + whole, 16);
            compact_decrypt(c, blk, key->round_keys, key->rounds, u);
            xor16(blk, blk, chain);
            std::memcpy(out + whole, blk, rem);
            std::memcpy(chain, c, 16);
        }
    }
    std::memcpy(iv, chain, 16);
    TESSARN_wipe(blk, sizeof(blk));
}

} // extern "C"
