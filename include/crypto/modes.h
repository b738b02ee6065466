/*
 * Modes of operation over any 128-bit block cipher: GCM (with its GHASH
 * kernels), CBC, CTR, OFB, CFB, XTS, CCM, OCB and key wrap. A mode is keyed
 * with a block function and the cipher's opaque key schedule, which belong
 * to the caller and outlive every use.
 */
#ifndef TSRN_CRYPTO_MODES_H
#define TSRN_CRYPTO_MODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts (or, where a mode asks for it, decrypts) one 16-byte block. */
typedef void (*block128_f)(const unsigned char in[16], unsigned char out[16], const void *key);

/* Counter-mode bulk routine: `blocks` whole blocks of counter-mode output
 * from the counter block (32-bit big-endian counter in bytes 12 to 15); it
 * does not write the counter block back. */
typedef void (*ctr128_f)(const unsigned char *in, unsigned char *out, size_t blocks,
                         const void *key, const unsigned char ivec[16]);

/* ---- CBC, CTR, OFB, CFB ---- */

/* ---- GCM and GHASH ---- */

/* ---- XTS ---- */

/* ---- CCM ---- */

/* ---- OCB ---- */

/* ---- key wrap ---- */

#ifdef __cplusplus
}
#endif

#endif
