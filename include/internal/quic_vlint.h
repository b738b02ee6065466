/* QUIC variable-length integers: 1, 2, 4 or 8 bytes, the top two bits of the
 * first byte giving the length (00, 01, 10, 11), the rest big-endian. */
#ifndef TESSARN_INTERNAL_QUIC_VLINT_H
#define TESSARN_INTERNAL_QUIC_VLINT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSRN_QUIC_VLINT_1B_MAX ((uint64_t)63)
#define TSRN_QUIC_VLINT_2B_MAX ((uint64_t)16383)
#define TSRN_QUIC_VLINT_4B_MAX ((uint64_t)1073741823)
#define TSRN_QUIC_VLINT_8B_MAX ((uint64_t)4611686018427387903)
#define TSRN_QUIC_VLINT_MAX TSRN_QUIC_VLINT_8B_MAX

/* Length of the shortest encoding of v: 1, 2, 4 or 8; 0 when v exceeds TSRN_QUIC_VLINT_MAX. */
static inline size_t tsrn_quic_vlint_encode_len(uint64_t v)
{
    if (v <= TSRN_QUIC_VLINT_1B_MAX)
        return 1;
    if (v <= TSRN_QUIC_VLINT_2B_MAX)
        return 2;
    if (v <= TSRN_QUIC_VLINT_4B_MAX)
        return 4;
    if (v <= TSRN_QUIC_VLINT_8B_MAX)
        return 8;
    return 0;
}

/* Length of an encoding announced by its first byte: 1, 2, 4 or 8. */
static inline size_t tsrn_quic_vlint_decode_len(uint8_t first_byte)
{
    return (size_t)1 << (first_byte >> 6);
}

/* Writes v in its shortest form; the caller provides tsrn_quic_vlint_encode_len(v)
 * bytes of room and a value no greater than TSRN_QUIC_VLINT_MAX. */
void tsrn_quic_vlint_encode_raw(unsigned char *buf, uint64_t v);

/* Writes v in exactly n bytes for n = 1, 2 or 4, and in 8 bytes for any other n.
 * The caller ensures that v fits. */
void tsrn_quic_vlint_encode_n(unsigned char *buf, uint64_t v, int n);

/* Reads one value; the caller has checked that tsrn_quic_vlint_decode_len(buf[0])
 * bytes are present. */
uint64_t tsrn_quic_vlint_decode_raw(const unsigned char *buf);

/* Reads one value from at most buf_len bytes. Returns the number of bytes it
 * took, or 0 when the buffer is too short (v is then untouched). */
size_t tsrn_quic_vlint_decode(const unsigned char *buf, size_t buf_len, uint64_t *v);

#ifdef __cplusplus
}
#endif
#endif
