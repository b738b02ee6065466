// Argon2 memory blocks and the compression function G.
#ifndef TESSARN_PROVIDERS_KDFS_ARGON2_LOCAL_H
#define TESSARN_PROVIDERS_KDFS_ARGON2_LOCAL_H

#include <cstddef>
#include <cstdint>

constexpr size_t kArgon2BlockWords = 128;

struct Argon2Block {
    alignas(64) uint64_t v[kArgon2BlockWords];
};

// next = P(prev ^ ref) ^ prev ^ ref, XORed into next's old content when
// with_xor is set.
using Argon2FillBlockFn = void (*)(const Argon2Block *prev, const Argon2Block *ref,
                                   Argon2Block *next, bool with_xor);

void tsrn_argon2_fill_block_portable(const Argon2Block *prev, const Argon2Block *ref,
                                     Argon2Block *next, bool with_xor);
void tsrn_argon2_fill_block_avx2(const Argon2Block *prev, const Argon2Block *ref,
                                 Argon2Block *next, bool with_xor);
// The fastest form the processor runs.
Argon2FillBlockFn tsrn_argon2_fill_block_select();

#endif
