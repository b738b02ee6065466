/* QUIC variable-length integer encoding and decoding. */
#include "internal/quic_vlint.h"

extern "C" {

// Stores an integer big-endian in 1, 2, 4 or 8 bytes, with the top two bits of the first byte
// giving the width, and reads it back. The caller must pick a width the value fits, as the encoder
// does not check.
void tsrn_quic_vlint_encode_n(unsigned char *buf, uint64_t v, int n)
{
    switch (n) {
    case 1:
        buf[0] = (unsigned char)v;
        break;
    case 2:
        buf[0] = (unsigned char)(0x40 | ((v >> 8) & 0x3F));
        buf[1] = (unsigned char)v;
        break;
    case 4:
        buf[0] = (unsigned char)(0x80 | ((v >> 24) & 0x3F));
        buf[1] = (unsigned char)(v >> 16);
        buf[2] = (unsigned char)(v >> 8);
        buf[3] = (unsigned char)v;
        break;
    default:
        buf[0] = (unsigned char)(0xC0 | ((v >> 56) & 0x3F));
        for (int i = 1; i < 8; i++)
            buf[i] = (unsigned char)(v >> (8 * (7 - i)));
        break;
    }
}

// Needs a value the encoding can hold; WPACKET_put_quic_vlint tests for a zero length first.
void tsrn_quic_vlint_encode_raw(unsigned char *buf, uint64_t v)
{
    tsrn_quic_vlint_encode_n(buf, v, (int)tsrn_quic_vlint_encode_len(v));
}

uint64_t tsrn_quic_vlint_decode_raw(const unsigned char *buf)
{
    size_t len = tsrn_quic_vlint_decode_len(buf[0]);
    uint64_t v = buf[0] & 0x3F;
    // For 41 2C the width is 2; 0x01 then becomes 0x012C, which is 300.
    for (size_t i = 1; i < len; i++)
        v = (v << 8) | buf[i];
    return v;
}

size_t tsrn_quic_vlint_decode(const unsigned char *buf, size_t buf_len, uint64_t *v)
{
    if (buf_len < 1)
        return 0;
    size_t len = tsrn_quic_vlint_decode_len(buf[0]);
    // Tested before decoding, so no byte past buf_len is read.
    if (buf_len < len)
        return 0;
    *v = tsrn_quic_vlint_decode_raw(buf);
    return len;
}

} // extern "C"
