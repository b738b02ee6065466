/* Byte-wise XOR of two buffers, shared by the modes and the cipher
 * providers. */
#ifndef TSRN_CRYPTO_XOR_BYTES_H
#define TSRN_CRYPTO_XOR_BYTES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* out[i] = a[i] ^ b[i] for i < len. out may be a or b; buffers that
 * partly overlap are handled byte by byte in ascending order. */
void tsrn_cipher_xor_bytes(const unsigned char *a, const unsigned char *b, size_t len,
                           unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif
