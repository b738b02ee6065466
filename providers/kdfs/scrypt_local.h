// The memory-hard mixing of scrypt.
#ifndef TESSARN_PROVIDERS_KDFS_SCRYPT_LOCAL_H
#define TESSARN_PROVIDERS_KDFS_SCRYPT_LOCAL_H

#include <cstddef>
#include <cstdint>

// ROMix over the 128 * r bytes at b (RFC 7914 section 5), in place. work
// holds 32 * r * (N + 2) words: X, T and the N blocks of V.
void tsrn_scrypt_romix(unsigned char *b, size_t r, uint64_t N, uint32_t *work);

// The name of the Salsa20/8 routine in use ("scalar", "sse2", ...).
const char *tsrn_scrypt_impl_name(void);

#endif
