// The memory-hard mixing of scrypt.
#ifndef TESSARN_PROVIDERS_KDFS_SCRYPT_LOCAL_H
#define TESSARN_PROVIDERS_KDFS_SCRYPT_LOCAL_H

#include <cstddef>
#include <cstdint>

// ROMix over the 128 * r bytes at b (RFC 7914 section 5), in place. work
// holds 32 * r * (N + 2) words: X, T and the N blocks of V.
void tsrn_scrypt_romix(unsigned char *b, size_t r, uint64_t N, uint32_t *work);

// The ROMix routines behind it: 32-bit words, or 128-bit vectors with SSE2
// or AVX encodings.
void tsrn_scrypt_romix_portable(unsigned char *b, size_t r, uint64_t N, uint32_t *work);
void tsrn_scrypt_romix_sse2(unsigned char *b, size_t r, uint64_t N, uint32_t *work);
void tsrn_scrypt_romix_avx(unsigned char *b, size_t r, uint64_t N, uint32_t *work);

// The name of the ROMix routine in use ("portable", "sse2", "avx").
const char *tsrn_scrypt_impl_name(void);

#endif
