// The Keccak round constants, and the block kernels of the four-lane Keccak:
// one set per instruction set, all over the same lane-interleaved state
// (word 4 * i + k is lane i of state k), so calls may switch between them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tsrn_keccak_x4 {

struct Blocks {
    // Keccak-f[1600] on the four states.
    void (*permute)(uint64_t *lanes);
    // XOR `blocks` whole blocks of each input into its state, permuting after
    // each; the inputs advance by the rate per block.
    void (*absorb168)(uint64_t *lanes, const unsigned char *const *in, size_t blocks);
    void (*absorb136)(uint64_t *lanes, const unsigned char *const *in, size_t blocks);
    // Permute, then write one block of each state to its output, `blocks`
    // times.
    void (*squeeze168)(uint64_t *lanes, unsigned char *const *out, size_t blocks);
    void (*squeeze136)(uint64_t *lanes, unsigned char *const *out, size_t blocks);
};

extern const Blocks portable_blocks;
extern const Blocks avx2_blocks;
extern const Blocks avx512vl_blocks;

// Keccak-f[1600] round constants RC[0..23] after eight unused entries, so
// that the table ends on a 256-byte boundary (the scalar round loop stops
// when its pointer gets there).
alignas(256) inline constexpr uint64_t kRoundConstantTable[32] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};
inline constexpr const uint64_t *kRoundConstants = kRoundConstantTable + 8;

// Single-state Keccak-f[1600] on 512-bit registers (keccak1600_avx512.cc), on
// the plain state, with the contracts of keccak1600_permute and
// keccak1600_absorb.
void permute_avx512(uint64_t lanes[25]);
size_t absorb_avx512(uint64_t lanes[25], const unsigned char *in, size_t len, size_t rate);

} // namespace tsrn_keccak_x4
