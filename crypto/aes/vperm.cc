// Vector-permutation AES (SSSE3): AES computed in a changed basis where each
// S-box step is a few 16-entry table lookups done with byte shuffles on
// whole vectors. No memory address or branch depends on key or data.
//
// Records: rounds = bits / 32 + 5 (9, 11, 13) and rounds + 2 round keys in
// the changed basis; usable only by the routines of this file.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "aes_local.h"
#include "crypto/aes_platform.h"

// Key setup expands a user key into a record, and the single-block and CBC entry points run data
// through it with encrypt_core or decrypt_core. Schedule walks the expansion forwards in both
// cases, but fills slots upwards for encryption and downwards for decryption, so both cores read
// the record from slot 0 up. The cores never add the S-box constant: the setups fold it into the
// stored keys. ShiftRows is not done per round either; the cores rotate their MixColumns shuffles
// and the keys are stored permuted to match. Tables, cores and schedule therefore have to change
// together, and a record fits only the direction it was built for.
#define TSRN_SSSE3 __attribute__((target("ssse3")))

namespace tsrn_aes {
namespace {

// Entry 0 of this table and of vperm_inva has bit 7 set. Zero has no inverse, and a byte shuffle
// returns 0 for an index with that bit set, so the mark makes the next lookup drop out without a
// branch.
alignas(16) constexpr uint8_t vperm_inv[16] = {0x80, 0x01, 0x08, 0x0d, 0x0f, 0x06, 0x05, 0x0e, 0x02, 0x0c, 0x0b, 0x0a, 0x09, 0x03, 0x07, 0x04};
alignas(16) constexpr uint8_t vperm_inva[16] = {0x80, 0x07, 0x0b, 0x0f, 0x06, 0x0a, 0x04, 0x01, 0x09, 0x08, 0x05, 0x02, 0x0c, 0x0e, 0x0d, 0x03};
alignas(16) constexpr uint8_t vperm_nibble_mask[16] = {0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f};
alignas(16) constexpr uint8_t vperm_enc_in_lo[16] = {0x00, 0x70, 0x2a, 0x5a, 0x98, 0xe8, 0xb2, 0xc2, 0x08, 0x78, 0x22, 0x52, 0x90, 0xe0, 0xba, 0xca};
alignas(16) constexpr uint8_t vperm_enc_in_hi[16] = {0x00, 0x4d, 0x7c, 0x31, 0x7d, 0x30, 0x01, 0x4c, 0x81, 0xcc, 0xfd, 0xb0, 0xfc, 0xb1, 0x80, 0xcd};
alignas(16) constexpr uint8_t vperm_sbox_io[16] = {0x00, 0x3e, 0x50, 0xcb, 0x8f, 0xe1, 0x9b, 0xb1, 0x44, 0xf5, 0x2a, 0x14, 0x6e, 0x7a, 0xdf, 0xa5};
alignas(16) constexpr uint8_t vperm_sbox_jo[16] = {0x00, 0x23, 0xe2, 0xfa, 0x15, 0xd4, 0x18, 0x36, 0xef, 0xd9, 0x2e, 0x0d, 0xc1, 0xcc, 0xf7, 0x3b};
alignas(16) constexpr uint8_t vperm_sbox2_io[16] = {0x00, 0x24, 0x71, 0x0b, 0xc6, 0x93, 0x7a, 0xe2, 0xcd, 0x2f, 0x98, 0xbc, 0x55, 0xe9, 0xb7, 0x5e};
alignas(16) constexpr uint8_t vperm_sbox2_jo[16] = {0x00, 0x29, 0xe1, 0x0a, 0x40, 0x88, 0xeb, 0x69, 0x4a, 0x23, 0x82, 0xab, 0xc8, 0x63, 0xa1, 0xc2};
alignas(16) constexpr uint8_t vperm_last_io[16] = {0x00, 0xc7, 0xbd, 0x6f, 0x17, 0x6d, 0xd2, 0xd0, 0x78, 0xa8, 0x02, 0xc5, 0x7a, 0xbf, 0xaa, 0x15};
alignas(16) constexpr uint8_t vperm_last_jo[16] = {0x00, 0x6a, 0xbb, 0x5f, 0xa5, 0x74, 0xe4, 0xcf, 0xfa, 0x35, 0x2b, 0x41, 0xd1, 0x90, 0x1e, 0x8e};
// Row m makes position 4*col + row read the next row of the column m places further on: in row 1,
// position 0 reads byte 5. This joins the MixColumns rotation with the ShiftRows steps still owed.
alignas(16) constexpr uint8_t vperm_mc_fwd[4][16] = {
    {0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x04, 0x09, 0x0a, 0x0b, 0x08, 0x0d, 0x0e, 0x0f, 0x0c},
    {0x05, 0x06, 0x07, 0x04, 0x09, 0x0a, 0x0b, 0x08, 0x0d, 0x0e, 0x0f, 0x0c, 0x01, 0x02, 0x03, 0x00},
    {0x09, 0x0a, 0x0b, 0x08, 0x0d, 0x0e, 0x0f, 0x0c, 0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x04},
    {0x0d, 0x0e, 0x0f, 0x0c, 0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x04, 0x09, 0x0a, 0x0b, 0x08},
};
// The inverse of the same row of vperm_mc_fwd: previous row, m columns back. In row 1, position 0
// reads byte 15, and vperm_mc_fwd[1] sends byte 0 to position 15.
alignas(16) constexpr uint8_t vperm_mc_bwd[4][16] = {
    {0x03, 0x00, 0x01, 0x02, 0x07, 0x04, 0x05, 0x06, 0x0b, 0x08, 0x09, 0x0a, 0x0f, 0x0c, 0x0d, 0x0e},
    {0x0f, 0x0c, 0x0d, 0x0e, 0x03, 0x00, 0x01, 0x02, 0x07, 0x04, 0x05, 0x06, 0x0b, 0x08, 0x09, 0x0a},
    {0x0b, 0x08, 0x09, 0x0a, 0x0f, 0x0c, 0x0d, 0x0e, 0x03, 0x00, 0x01, 0x02, 0x07, 0x04, 0x05, 0x06},
    {0x07, 0x04, 0x05, 0x06, 0x0b, 0x08, 0x09, 0x0a, 0x0f, 0x0c, 0x0d, 0x0e, 0x03, 0x00, 0x01, 0x02},
};
// Row m is ShiftRows applied m times: position 4*col + row reads column col + m*row, mod 4. Row 0
// is the identity, row 2 undoes itself, and row 3 is InvShiftRows.
alignas(16) constexpr uint8_t vperm_shiftrows[4][16] = {
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
    {0x00, 0x05, 0x0a, 0x0f, 0x04, 0x09, 0x0e, 0x03, 0x08, 0x0d, 0x02, 0x07, 0x0c, 0x01, 0x06, 0x0b},
    {0x00, 0x09, 0x02, 0x0b, 0x04, 0x0d, 0x06, 0x0f, 0x08, 0x01, 0x0a, 0x03, 0x0c, 0x05, 0x0e, 0x07},
    {0x00, 0x0d, 0x0a, 0x07, 0x04, 0x01, 0x0e, 0x0b, 0x08, 0x05, 0x02, 0x0f, 0x0c, 0x09, 0x06, 0x03},
};
// Consumed from the end: round_step takes byte 15 and then rotates the vector. The longest
// schedule, for 128-bit keys, makes ten steps and so uses bytes 15 down to 6.
alignas(16) constexpr uint8_t vperm_rcon[16] = {0xb6, 0xee, 0x9d, 0xaf, 0xb9, 0x91, 0x83, 0x1f, 0x81, 0x7d, 0x7c, 0x4d, 0x08, 0x98, 0x2a, 0x70};
// The S-box constant 0x63 in the changed basis: transform() with the enc_in tables gives 0x5a ^
// 0x01 = 0x5b.
alignas(16) constexpr uint8_t vperm_s5b[16] = {0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b, 0x5b};
alignas(16) constexpr uint8_t vperm_enc_out_lo[16] = {0x00, 0x60, 0xb6, 0xd6, 0x29, 0x49, 0x9f, 0xff, 0x08, 0x68, 0xbe, 0xde, 0x21, 0x41, 0x97, 0xf7};
alignas(16) constexpr uint8_t vperm_enc_out_hi[16] = {0x00, 0xec, 0xbc, 0x50, 0x51, 0xbd, 0xed, 0x01, 0xe0, 0x0c, 0x5c, 0xb0, 0xb1, 0x5d, 0x0d, 0xe1};
alignas(16) constexpr uint8_t vperm_dec_out_lo[16] = {0x00, 0xe3, 0xa4, 0x47, 0x40, 0xa3, 0xe4, 0x07, 0x1a, 0xf9, 0xbe, 0x5d, 0x5a, 0xb9, 0xfe, 0x1d};
alignas(16) constexpr uint8_t vperm_dec_out_hi[16] = {0x00, 0x69, 0xea, 0x83, 0xdc, 0xb5, 0x36, 0x5f, 0x77, 0x1e, 0x9d, 0xf4, 0xab, 0xc2, 0x41, 0x28};
// Four low/high pairs for transform(), used by the decryption branch of Schedule::output. Pair 2
// (rows 4 and 5) does not map zero to zero; its offset cancels the 0x5b that the other branch
// removes with an explicit XOR.
alignas(16) constexpr uint8_t vperm_dks[8][16] = {
    {0x00, 0x47, 0xe4, 0xa3, 0x5d, 0x1a, 0xb9, 0xfe, 0xf9, 0xbe, 0x1d, 0x5a, 0xa4, 0xe3, 0x40, 0x07},
    {0x00, 0x83, 0x36, 0xb5, 0xf4, 0x77, 0xc2, 0x41, 0x1e, 0x9d, 0x28, 0xab, 0xea, 0x69, 0xdc, 0x5f},
    {0x00, 0xd5, 0x50, 0x85, 0x1f, 0xca, 0x4f, 0x9a, 0x99, 0x4c, 0xc9, 0x1c, 0x86, 0x53, 0xd6, 0x03},
    {0x00, 0x4a, 0xfc, 0xb6, 0xa7, 0xed, 0x5b, 0x11, 0xc8, 0x82, 0x34, 0x7e, 0x6f, 0x25, 0x93, 0xd9},
    {0x00, 0xd6, 0xc9, 0x1f, 0xca, 0x1c, 0x03, 0xd5, 0x86, 0x50, 0x4f, 0x99, 0x4c, 0x9a, 0x85, 0x53},
    {0xe8, 0x7b, 0xdc, 0x4f, 0x05, 0x96, 0x31, 0xa2, 0x87, 0x14, 0xb3, 0x20, 0x6a, 0xf9, 0x5e, 0xcd},
    {0x00, 0xa7, 0xd9, 0x7e, 0xc8, 0x6f, 0x11, 0xb6, 0xfc, 0x5b, 0x25, 0x82, 0x34, 0x93, 0xed, 0x4a},
    {0x00, 0x33, 0x14, 0x27, 0x62, 0x51, 0x76, 0x45, 0xce, 0xfd, 0xda, 0xe9, 0xac, 0x9f, 0xb8, 0x8b},
};
alignas(16) constexpr uint8_t vperm_dec_in_lo[16] = {0x00, 0x5f, 0x54, 0x0b, 0x04, 0x5b, 0x50, 0x0f, 0x1a, 0x45, 0x4e, 0x11, 0x1e, 0x41, 0x4a, 0x15};
alignas(16) constexpr uint8_t vperm_dec_in_hi[16] = {0x00, 0x65, 0x05, 0x60, 0xe6, 0x83, 0xe3, 0x86, 0x94, 0xf1, 0x91, 0xf4, 0x72, 0x17, 0x77, 0x12};
alignas(16) constexpr uint8_t vperm_dec9_io[16] = {0x00, 0xd6, 0x86, 0x9a, 0x53, 0x03, 0x1c, 0x85, 0xc9, 0x4c, 0x99, 0x4f, 0x50, 0x1f, 0xd5, 0xca};
alignas(16) constexpr uint8_t vperm_dec9_jo[16] = {0x00, 0x49, 0xd7, 0xec, 0x89, 0x17, 0x3b, 0xc0, 0x65, 0xa5, 0xfb, 0xb2, 0x9e, 0x2c, 0x5e, 0x72};
alignas(16) constexpr uint8_t vperm_decd_io[16] = {0x00, 0xa2, 0xb1, 0xe6, 0xdf, 0xcc, 0x57, 0x7d, 0x39, 0x44, 0x2a, 0x88, 0x13, 0x9b, 0x6e, 0xf5};
alignas(16) constexpr uint8_t vperm_decd_jo[16] = {0x00, 0xcb, 0xc6, 0x24, 0xf7, 0xfa, 0xe2, 0x3c, 0xd3, 0xef, 0xde, 0x15, 0x0d, 0x18, 0x31, 0x29};
alignas(16) constexpr uint8_t vperm_decb_io[16] = {0x00, 0x42, 0xb4, 0x96, 0x92, 0x64, 0x22, 0xd0, 0x04, 0xd4, 0xf2, 0xb0, 0xf6, 0x46, 0x26, 0x60};
alignas(16) constexpr uint8_t vperm_decb_jo[16] = {0x00, 0x67, 0x59, 0xcd, 0xa6, 0x98, 0x94, 0xc1, 0x6b, 0xaa, 0x55, 0x32, 0x3e, 0x0c, 0xff, 0xf3};
alignas(16) constexpr uint8_t vperm_dece_io[16] = {0x00, 0xd0, 0xd4, 0x26, 0x96, 0x92, 0xf2, 0x46, 0xb0, 0xf6, 0xb4, 0x64, 0x04, 0x60, 0x42, 0x22};
alignas(16) constexpr uint8_t vperm_dece_jo[16] = {0x00, 0xc1, 0xaa, 0xff, 0xcd, 0xa6, 0x55, 0x0c, 0x32, 0x3e, 0x59, 0x98, 0x6b, 0xf3, 0x67, 0x94};
alignas(16) constexpr uint8_t vperm_declast_io[16] = {0x00, 0x40, 0xf9, 0x7e, 0x53, 0xea, 0x87, 0x13, 0x2d, 0x3e, 0x94, 0xd4, 0xb9, 0x6d, 0xaa, 0xc7};
alignas(16) constexpr uint8_t vperm_declast_jo[16] = {0x00, 0x1d, 0x44, 0x93, 0x0f, 0x56, 0xd7, 0x12, 0x9c, 0x8e, 0xc5, 0xd8, 0x59, 0x81, 0x4b, 0xca};

// The aligned load faults on an unaligned address, so each table passed here needs its
// alignas(16).
TSRN_SSSE3 inline __m128i c(const uint8_t (&v)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(v));
}

// Sixteen parallel lookups of t indexed by the bytes of v. Only the low four bits select an entry,
// and an index byte with bit 7 set yields 0, which invert() relies on.
TSRN_SSSE3 inline __m128i look(__m128i t, __m128i v) { return _mm_shuffle_epi8(t, v); }

TSRN_SSSE3 inline __m128i lo_nib(__m128i x) { return _mm_and_si128(x, c(vperm_nibble_mask)); }

TSRN_SSSE3 inline __m128i hi_nib(__m128i x)
{
    // The shift works on 32-bit lanes, so bits of the neighbouring byte slide into each upper
    // nibble; the mask removes them.
    return _mm_and_si128(_mm_srli_epi32(x, 4), c(vperm_nibble_mask));
}

// Applies a byte map that is linear, up to a constant, as l[low nibble] ^ h[high nibble]. This is
// how values enter, leave and switch bases.
TSRN_SSSE3 inline __m128i transform(__m128i x, const uint8_t (&l)[16], const uint8_t (&h)[16])
{
    return _mm_xor_si128(look(c(l), lo_nib(x)), look(c(h), hi_nib(x)));
}

// The inversion step: (io, jo) index the output tables.
TSRN_SSSE3 inline void invert(__m128i x, __m128i &io, __m128i &jo)
{
    const __m128i inv = c(vperm_inv);
    __m128i i = hi_nib(x), k = lo_nib(x);
    __m128i ak = look(c(vperm_inva), k);
    __m128i j = _mm_xor_si128(i, k);
    __m128i iak = _mm_xor_si128(look(inv, i), ak);
    __m128i jak = _mm_xor_si128(look(inv, j), ak);
    io = _mm_xor_si128(look(inv, iak), j);
    jo = _mm_xor_si128(look(inv, jak), i);
}

TSRN_SSSE3 inline __m128i rk_at(const AES_KEY *key, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(key->round_keys) + i);
}

TSRN_SSSE3 inline void rk_store(AES_KEY *key, int i, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(key->round_keys) + i, v);
}

TSRN_SSSE3 inline __m128i encrypt_core(__m128i block, const AES_KEY *key)
{
    const int R = key->rounds;
    __m128i x = _mm_xor_si128(transform(block, vperm_enc_in_lo, vperm_enc_in_hi), rk_at(key, 0));
    // Counts the ShiftRows steps owed, mod 4. It starts at 1 because round 1 already includes its
    // own ShiftRows.
    int m = 1;
    __m128i io, jo;
    for (int r = 1; r <= R; r++) {
        invert(x, io, jo);
        // The round key is added before the MixColumns shuffles, so it reaches x only through the
        // three rotated copies of a, not through a2. Schedule::output stores the keys in a form
        // that makes up for this.
        __m128i a = _mm_xor_si128(_mm_xor_si128(look(c(vperm_sbox_io), io), look(c(vperm_sbox_jo), jo)),
                                  rk_at(key, r));
        __m128i a2 = _mm_xor_si128(look(c(vperm_sbox2_io), io), look(c(vperm_sbox2_jo), jo));
        __m128i fwd = c(vperm_mc_fwd[m]);
        __m128i bb = _mm_shuffle_epi8(a, fwd);
        __m128i d = _mm_shuffle_epi8(a, c(vperm_mc_bwd[m]));
        __m128i t = _mm_xor_si128(a2, bb);
        // With A the S-box output and B, C, D the next rows of its column, t is 2A ^ B and its
        // rotation is 2B ^ C. Adding d, which is D, gives 2A ^ 3B ^ C ^ D, the MixColumns row,
        // from three shuffles.
        x = _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(t, fwd), t), d);
        m = (m + 1) & 3;
    }
    invert(x, io, jo);
    __m128i o = _mm_xor_si128(_mm_xor_si128(look(c(vperm_last_io), io), look(c(vperm_last_jo), jo)),
                              rk_at(key, R + 1));
    // Settles all deferred ShiftRows at once. After R rounds m is (R + 1) & 3, which is 2 for R =
    // 9 or 13 and 0 for R = 11.
    return _mm_shuffle_epi8(o, c(vperm_shiftrows[m]));
}

TSRN_SSSE3 inline __m128i decrypt_core(__m128i block, const AES_KEY *key)
{
    const int R = key->rounds;
    // Equals (R & 3) ^ 3, so 2 for R = 9 or 13 and 0 for R = 11. vperm_aes_set_decrypt_key picks
    // the same row for the last slot, and the two must agree.
    const int m = (((16 * R) ^ 48) & 48) / 16;
    __m128i x = _mm_xor_si128(transform(block, vperm_dec_in_lo, vperm_dec_in_hi), rk_at(key, 0));
    __m128i p = c(vperm_mc_fwd[3]);
    __m128i io, jo;
    for (int r = 1; r <= R; r++) {
        invert(x, io, jo);
        // InvMixColumns in Horner form: the multiples by 9, d, b and e are added in turn with a
        // shuffle by p between them, so the 9 term is rotated three times and the e term not at
        // all. The round key goes in first and takes all three rotations, which output() allows
        // for.
        __m128i acc = _mm_xor_si128(rk_at(key, r), look(c(vperm_dec9_io), io));
        acc = _mm_xor_si128(acc, look(c(vperm_dec9_jo), jo));
        acc = _mm_xor_si128(_mm_shuffle_epi8(acc, p), look(c(vperm_decd_io), io));
        acc = _mm_xor_si128(acc, look(c(vperm_decd_jo), jo));
        acc = _mm_xor_si128(_mm_shuffle_epi8(acc, p), look(c(vperm_decb_io), io));
        acc = _mm_xor_si128(acc, look(c(vperm_decb_jo), jo));
        acc = _mm_xor_si128(_mm_shuffle_epi8(acc, p), look(c(vperm_dece_io), io));
        acc = _mm_xor_si128(acc, look(c(vperm_dece_jo), jo));
        x = acc;
        // Rotates p by one column, stepping from vperm_mc_fwd[3] to rows 2, 1, 0 and round again,
        // to follow the deferred InvShiftRows.
        p = _mm_alignr_epi8(p, p, 12);
    }
    invert(x, io, jo);
    __m128i o = _mm_xor_si128(_mm_xor_si128(look(c(vperm_declast_io), io), look(c(vperm_declast_jo), jo)),
                              rk_at(key, R + 1));
    return _mm_shuffle_epi8(o, c(vperm_shiftrows[m]));
}

// Key schedule state: running key K, the round-constant vector, the output
// slot and the ShiftRows rotation index.
struct Schedule {
    AES_KEY *key;
    bool dec;
    // Latest 16 bytes of expanded key in the encryption basis, kept free of the permutation and
    // constant folding that output() applies to what it stores.
    __m128i k;
    __m128i rcon;
    // Index of the slot written last. output() moves it before storing, so the slot the setup
    // function fills itself is not overwritten.
    int slot;
    int s;

    TSRN_SSSE3 __m128i low_step(__m128i w)
    {
        // Two shift-and-XOR steps turn words a, b, c, d into a, a^b, a^b^c, a^b^c^d, the word
        // chaining of the AES key schedule. The S-box tables leave out their constant, so it is
        // added here.
        __m128i k1 = _mm_xor_si128(k, _mm_slli_si128(k, 4));
        k = _mm_xor_si128(_mm_xor_si128(k1, _mm_slli_si128(k1, 8)), c(vperm_s5b));
        __m128i io, jo;
        invert(w, io, jo);
        w = _mm_xor_si128(look(c(vperm_sbox_io), io), look(c(vperm_sbox_jo), jo));
        k = _mm_xor_si128(w, k);
        return k;
    }

    // low_step preceded by the round constant, which enters byte 0 only, and by RotWord: the top
    // word is copied to all four lanes, where rotating the vector by one byte rotates each copy.
    TSRN_SSSE3 __m128i round_step(__m128i w)
    {
        k = _mm_xor_si128(k, _mm_srli_si128(rcon, 15));
        rcon = _mm_alignr_epi8(rcon, rcon, 15);
        w = _mm_shuffle_epi32(w, 0xff);
        w = _mm_alignr_epi8(w, w, 1);
        return low_step(w);
    }

    TSRN_SSSE3 static __m128i f(__m128i v) { return _mm_shuffle_epi8(v, c(vperm_mc_fwd[0])); }

    TSRN_SSSE3 void output(__m128i v)
    {
        __m128i t;
        if (!dec) {
            // Each byte becomes the XOR of the other three in its column. The map is its own
            // inverse, (1,0,0,0) to (0,1,1,1) and back, so the three rotated copies added in
            // encrypt_core restore the intended key. Removing 0x5b here folds in the S-box
            // constant.
            __m128i u = _mm_xor_si128(v, c(vperm_s5b));
            __m128i f1 = f(u), f2 = f(f1), f3 = f(f2);
            t = _mm_xor_si128(_mm_xor_si128(f1, f2), f3);
            slot++;
        } else {
            // Same Horner order as a decrypt_core round, so the key comes out right after the
            // rotations there. A vector of 0x5b bytes gives d1 to d4 as 0x2d, 0xf1, 0x0f and 0xd3,
            // which XOR to zero.
            __m128i d1 = transform(v, vperm_dks[0], vperm_dks[1]);
            __m128i d2 = transform(v, vperm_dks[2], vperm_dks[3]);
            __m128i d3 = transform(v, vperm_dks[4], vperm_dks[5]);
            __m128i d4 = transform(v, vperm_dks[6], vperm_dks[7]);
            t = _mm_xor_si128(f(_mm_xor_si128(f(_mm_xor_si128(f(d1), d2)), d3)), d4);
            slot--;
        }
        // Stores the key in the byte layout the state will have in that round; s steps down once
        // per key, in time with the shuffle rows of the core.
        rk_store(key, slot, _mm_shuffle_epi8(t, c(vperm_shiftrows[s])));
        s = (s - 1) & 3;
    }

    // Smear step of 192-bit keys: h holds the extra two words in its upper
    // half; returns the smeared vector and clears the low half of h.
    TSRN_SSSE3 __m128i smear(__m128i &h)
    {
        // With the low half of h zero, this yields words k2, k3, h2^k3, h3^h2^k3: the last two
        // words of k followed by the two new ones, which is a whole round key.
        h = _mm_xor_si128(_mm_xor_si128(h, _mm_shuffle_epi32(h, 0x80)), _mm_shuffle_epi32(k, 0xfe));
        __m128i o = h;
        h = _mm_unpackhi_epi64(_mm_setzero_si128(), h);
        return o;
    }

    // Expansion after K holds the transformed first 16 key bytes; returns
    // the last result.
    TSRN_SSSE3 __m128i expand(const unsigned char *kb, int bits)
    {
        rcon = c(vperm_rcon);
        __m128i w;
        if (bits > 192) {
            w = transform(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kb + 16)), vperm_enc_in_lo,
                          vperm_enc_in_hi);
            for (int i = 0; i < 7; i++) {
                output(w);
                __m128i h = w;
                w = round_step(w);
                if (i == 6)
                    break;
                output(w);
                // The second half-step of a 256-bit key applies the S-box without rotation or
                // round constant and chains from the previous odd block. k is swapped for that
                // call only, then restored for the next round_step.
                __m128i saved = k;
                k = h;
                w = low_step(_mm_shuffle_epi32(w, 0xff));
                k = saved;
            }
        } else if (bits == 192) {
            w = transform(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kb + 8)), vperm_enc_in_lo,
                          vperm_enc_in_hi);
            __m128i h = _mm_unpackhi_epi64(_mm_setzero_si128(), w);
            for (int i = 0; i < 4; i++) {
                __m128i r = round_step(w);
                // Six-word key blocks straddle the four-word round keys, so this one joins the two
                // leftover words in h with the first two of r. Three passes of three outputs and a
                // last one of two fill the 11 middle slots.
                w = _mm_alignr_epi8(r, h, 8);
                output(w);
                __m128i o = smear(h);
                output(o);
                w = round_step(o);
                if (i == 3)
                    break;
                output(w);
                w = smear(h);
            }
        } else {
            w = k;
            for (int i = 0; i < 10; i++) {
                w = round_step(w);
                // The tenth result is returned instead of stored, because the final key needs a
                // different basis change in each direction. The other key sizes leave their loops
                // early for the same reason.
                if (i < 9)
                    output(w);
            }
        }
        return w;
    }
};

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

// Expects bits to be 128, 192 or 256 and bits / 8 readable key bytes. The record needs room for
// rounds + 2 keys, 15 for a 256-bit key.
TSRN_SSSE3 int vperm_aes_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    Schedule sc{key, false, _mm_setzero_si128(), _mm_setzero_si128(), 0, 3};
    key->rounds = bits / 32 + 5;
    sc.k = transform(_mm_loadu_si128(reinterpret_cast<const __m128i *>(key_bytes)), vperm_enc_in_lo,
                     vperm_enc_in_hi);
    rk_store(key, 0, sc.k);
    __m128i last = sc.expand(key_bytes, bits);
    // sc.s has by now reached the row encrypt_core uses for its final shuffle. Rows 0 and 2 undo
    // themselves, so permuting here cancels that shuffle for the key. The transform then takes the
    // key out of the changed basis, matching the last-round tables.
    __m128i t = _mm_xor_si128(_mm_shuffle_epi8(last, c(vperm_shiftrows[sc.s])), c(vperm_s5b));
    rk_store(key, key->rounds + 1, transform(t, vperm_enc_out_lo, vperm_enc_out_hi));
    clear_vector_state();
    return 0;
}

TSRN_SSSE3 int vperm_aes_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    const int rounds = bits / 32 + 5;
    key->rounds = rounds;
    // Must match m in decrypt_core. The first 16 key bytes are the last key decryption adds, at a
    // point where the state has left the changed basis, so they are stored without a transform.
    int s = (bits == 192) ? 0 : 2;
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key_bytes));
    rk_store(key, rounds + 1, _mm_shuffle_epi8(raw, c(vperm_shiftrows[s])));
    // Gives the row for the first key output() stores: 3 for 192-bit keys and 1 for the others.
    s ^= 3;
    Schedule sc{key, true, transform(raw, vperm_enc_in_lo, vperm_enc_in_hi), _mm_setzero_si128(), rounds + 1, s};
    __m128i last = sc.expand(key_bytes, bits);
    // The last expanded key is the first one decryption uses. No shuffle is owed at that point, so
    // it only has the constant folded in and moves from the encryption basis to the decryption
    // one.
    rk_store(key, 0, transform(_mm_xor_si128(last, c(vperm_s5b)), vperm_dec_out_lo, vperm_dec_out_hi));
    clear_vector_state();
    return 0;
}

TSRN_SSSE3 void vperm_aes_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    __m128i b = encrypt_core(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), key);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b);
    clear_vector_state();
}

TSRN_SSSE3 void vperm_aes_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    __m128i b = decrypt_core(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), key);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b);
    clear_vector_state();
}

TSRN_SSSE3 void vperm_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                                      const AES_KEY *key, unsigned char *iv, int enc)
{
    if (length < 16)
        return;
    // Only whole blocks are processed: a length of 40 handles 32 bytes and leaves the last 8
    // output bytes untouched.
    const uint64_t n = length / 16;
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    for (uint64_t i = 0; i < n; i++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + i);
        if (enc) {
            chain = encrypt_core(_mm_xor_si128(x, chain), key);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + i, chain);
        } else {
            __m128i p = _mm_xor_si128(decrypt_core(x, key), chain);
            // x was loaded before the store below, so the ciphertext survives for the next block
            // even when in and out are the same buffer.
            chain = x;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + i, p);
        }
    }
    // Leaves the last ciphertext block in iv in both directions, so a message can be continued
    // over several calls. An input under 16 bytes returns earlier and keeps iv as it was.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), chain);
    clear_vector_state();
}

} // extern "C"
