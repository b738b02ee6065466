// SHA-512 block function: constant tables, portable implementation and the
// per-call choice of implementation.
#include <stdint.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/cpucap.h"
#include "sha2_rounds.h"
#include "sha2_scalar.h"

using tsrn_md32::load_be64;

// The 80 round constants in round order, kept as a macro so that the flat array and the doubled
// table below are built from one list and cannot drift apart.
#define SHA512_K_LIST                                                                              \
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,    \
        0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull,                       \
        0xab1c5ed5da6d8118ull, 0xd807aa98a3030242ull, 0x12835b0145706fbeull,                       \
        0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull, 0x72be5d74f27b896full,                       \
        0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,                       \
        0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull,                       \
        0x240ca1cc77ac9c65ull, 0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull,                       \
        0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull, 0x983e5152ee66dfabull,                       \
        0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,                       \
        0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full,                       \
        0x142929670a0e6e70ull, 0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull,                       \
        0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull, 0x650a73548baf63deull,                       \
        0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,                       \
        0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull,                       \
        0xc76c51a30654be30ull, 0xd192e819d6ef5218ull, 0xd69906245565a910ull,                       \
        0xf40e35855771202aull, 0x106aa07032bbd1b8ull, 0x19a4c116b8d2d0c8ull,                       \
        0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,                       \
        0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull,                       \
        0x682e6ff3d6b2b8a3ull, 0x748f82ee5defb2fcull, 0x78a5636f43172f60ull,                       \
        0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull, 0x90befffa23631e28ull,                       \
        0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,                       \
        0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull,                       \
        0xf57d4f7fee6ed178ull, 0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull,                       \
        0x113f9804bef90daeull, 0x1b710b35131c471bull, 0x28db77f523047d84ull,                       \
        0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,                       \
        0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull,                       \
        0x6c44198c4a475817ull

// One entry per round, without the doubling used in sha512_block_table. The extern "C" also gives
// the array external linkage, which a const at namespace scope would otherwise lack.
extern "C" alignas(64) const uint64_t sha512_ni_constants[80] = {SHA512_K_LIST};

namespace {

// Holds the 80 constants stored twice (160 words) plus a four-word shuffle mask. The struct is
// needed because a function cannot return a bare array.
struct Sha512Table {
    uint64_t v[160 + 4];
};

constexpr Sha512Table make_table()
{
    constexpr uint64_t k[80] = {SHA512_K_LIST};
    Sha512Table t{};
    // Each pair of constants is written twice in a row, so one 256-bit load at 4 * i gives both
    // 128-bit halves the same pair. The AVX2 routine can then add it to the same two message words
    // of two different blocks at once. For i = 2, entries 8 to 11 are k[4], k[5], k[4], k[5].
    for (int i = 0; i < 40; i++) {
        t.v[4 * i + 0] = k[2 * i];
        t.v[4 * i + 1] = k[2 * i + 1];
        t.v[4 * i + 2] = k[2 * i];
        t.v[4 * i + 3] = k[2 * i + 1];
    }
    // 64-bit big-endian word shuffle (bytes 7..0, 15..8), twice; its first
    // word ends the round loops.
    t.v[160] = t.v[162] = 0x0001020304050607ull;
    // The 256-bit byte shuffle works within each 128-bit half, so both halves need the same
    // indices. Stored little-endian, the first mask word begins with byte 07, which moves the last
    // byte of a big-endian message word to the lowest place.
    t.v[161] = t.v[163] = 0x08090a0b0c0d0e0full;
    return t;
}

// Being constexpr, the table is computed during compilation, so no start-up code has to run before
// the first hash.
constexpr Sha512Table kTable = make_table();

} // namespace

// An array cannot be initialised from a struct member array, so the macros spell out all 164
// elements. The AVX2 code uses aligned 32-byte loads on this table, including the mask at index
// 160, so the alignment must not drop below 32.
extern "C" alignas(64) const uint64_t sha512_block_table[160 + 4] = {
#define E4(i) kTable.v[i], kTable.v[i + 1], kTable.v[i + 2], kTable.v[i + 3]
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
    E16(0), E16(16), E16(32), E16(48), E16(64), E16(80), E16(96), E16(112), E16(128), E16(144),
    E4(160)
#undef E16
#undef E4
};

// Maps a round number to the first copy of its constant in the doubled table: t = 5 gives 4 * 2 +
// 1 = 9, which holds k[5]. The argument is evaluated twice, so it must have no side effects.
#define SHA512_K(t) sha512_block_table[((t) & ~1) * 2 + ((t) & 1)]

namespace {

// Supplies the SHA-512 word type, round count, loads and sigma functions to the shared scalar
// template. The static functions wrap macros, which cannot themselves be passed through a type.
struct Sha512Traits {
    using Word = uint64_t;
    using Ctx = SHA512_CTX;
    static constexpr int kRounds = 80;
    static Word load(const unsigned char *p) { return load_be64(p); }
    static Word S0(Word x) { return SHA512_S0(x); }
    static Word S1(Word x) { return SHA512_S1(x); }
    static Word s0(Word x) { return SHA512_s0(x); }
    static Word s1(Word x) { return SHA512_s1(x); }
    static Word K(int t) { return SHA512_K(t); }
};

} // namespace

// Needs no vector extensions, so it is the fallback when none of the tests in select_sha512 match.
extern "C" void sha512_blocks_scalar(SHA512_CTX *ctx, const void *in, size_t num)
{
    tsrn_sha2::blocks_scalar<Sha512Traits>(ctx, in, num);
}

namespace {

// Pairs the routine with its name so that the reported name comes from the same decision as the
// call and cannot disagree with it.
struct Sha512Routine {
    void (*fn)(SHA512_CTX *, const void *, size_t);
    const char *name;
};

// The routine the capability vector selects for a call of num blocks. The
// AVX2 routine works two blocks per pass and schedules a spare block when
// given one: a single block goes to the one-block vector routine (built
// with BMI1/BMI2) instead. The vector is read once per call: a one-block
// hash is short enough for six reads of it to show.
Sha512Routine select_sha512(size_t num)
{
    const unsigned int *cap = tsrn_cpucap();
    // Tests one bit of one 32-bit word of the capability vector; the pairs below are word index,
    // then bit number.
    auto has = [cap](int word, int bit) { return ((cap[word] >> bit) & 1u) != 0; };
    // The order of the tests below matters: XOP is preferred even where AVX2 is present, and the
    // plain AVX routine is used only when the intel bit is set too. An AVX processor without that
    // bit, XOP or the AVX2 group gets the scalar code.
    const bool intel = has(0, 30), ssse3 = has(1, 9), xop = has(1, 11), avx = has(1, 28);
    const bool bmi1 = has(2, 3), avx2 = has(2, 5), bmi2 = has(2, 8);
    // The SHA512-instruction implementation (test 2 of the selection) cannot
    // be expressed with this toolchain; processors reporting those
    // instructions fall through to the tests below.
    if (xop)
        return {sha512_blocks_xop, "sha512_xop"};
    else if (bmi1 && avx2 && bmi2) {
        // The one-block routine is also built for AVX, hence the extra checks. If either fails, a
        // single block still goes to the AVX2 routine, which pairs it with a zero block and stops
        // after the first half.
        if (num == 1 && ssse3 && avx)
            return {sha512_blocks_avx_bmi2, "sha512_avx_bmi2"};
        return {sha512_blocks_avx2, "sha512_avx2"};
    } else if (intel && ssse3 && avx)
        return {sha512_blocks_avx, "sha512_avx"};
    else
        return {sha512_blocks_scalar, "sha512_scalar"};
}

}  // namespace

// The choice is made afresh on each call because it depends on num, so a long message may use
// different routines for its bulk and for its final padded block. All of them work on the same
// ctx->h, which makes mixing them possible.
extern "C" void sha512_blocks(SHA512_CTX *ctx, const void *in, size_t num)
{
    select_sha512(num).fn(ctx, in, num);
}

// Asks about two blocks, so it reports the choice for longer runs. Where that is sha512_avx2, a
// one-block call may run sha512_avx_bmi2 instead.
extern "C" const char *tsrn_sha512_blocks_name(void)
{
    return select_sha512(2).name;
}

// Goes through the same selection as sha512_blocks, so it names the routine that a call with this
// num would run, without hashing anything.
extern "C" const char *tsrn_sha512_blocks_name_for(size_t num)
{
    return select_sha512(num).name;
}
