/*
 * POLYVAL (RFC 8452) computed with the GHASH routines: by RFC 8452
 * Appendix A, POLYVAL(H, X1..Xn) = rev(GHASH(mulX_GHASH(rev(H)), rev(X1),
 * ..., rev(Xn))), rev reversing the 16 bytes of a block.
 */
#ifndef TESSARN_CRYPTO_POLYVAL_H
#define TESSARN_CRYPTO_POLYVAL_H

#include <stddef.h>

#include "crypto/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* out[i] = in[15 - i]; out may equal in. */
void tsrn_byte_reverse16(unsigned char out[16], const unsigned char in[16]);
/* Builds the key table of the GHASH family f for the POLYVAL key H. */
void tsrn_polyval_ghash_init(const GCM128_FUNCS *f, gcm_u128 Htable[16], const unsigned char H[16]);
/* Absorbs len bytes (a multiple of 16) into the POLYVAL value acc, which
 * is kept in POLYVAL's own byte order. */
void tsrn_polyval_ghash_hash(const GCM128_FUNCS *f, const gcm_u128 Htable[16], unsigned char acc[16],
                             const unsigned char *in, size_t len);

#ifdef __cplusplus
}
#endif

#endif
