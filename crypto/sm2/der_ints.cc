// DER SEQUENCEs of INTEGERs, OCTET and BIT STRINGs for the SM2 ciphertext.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/bn.h"
#include "crypto/der_ints.h"
#include "internal/der.h"

namespace {

// Octets of the long-form length of content (0 for the short form).
size_t length_octets(size_t content)
{
    size_t n = 0;
    // Contents up to 127 bytes use a single length byte. A content of 300 = 0x12c needs two
    // further octets.
    if (content >= 0x80)
        for (size_t c = content; c != 0; c >>= 8)
            n++;
    return n;
}

size_t header_len(size_t content)
{
    // One tag byte and one length byte, plus the long-form octets: 4 for a content of 300, encoded
    // as tag 82 01 2c.
    return 2 + length_octets(content);
}

// Declared ahead because element_len and content_len call each other for nested sequences.
size_t content_len(const TSRN_DER_ITEM &it);

size_t element_len(const TSRN_DER_ITEM &it)
{
    const size_t c = content_len(it);
    return header_len(c) + c;
}

size_t content_len(const TSRN_DER_ITEM &it)
{
    switch (it.tag) {
    case 0x02:
        // One spare bit is always kept for the sign. 127 has 7 bits and takes 1 byte, 255 has 8
        // bits and takes 2 (00 ff), and zero takes 1.
        return (size_t)BN_bit_length(it.bn) / 8 + 1;
    case 0x03:
        // One extra octet for the count of unused bits.
        return it.bits_len + 1;
    case 0x04:
        return it.bits_len;
    default: {
        size_t c = 0;
        for (size_t i = 0; i < it.n_items; i++)
            c += element_len(it.items[i]);
        return c;
    }
    }
}

// Writes tag and length and returns the position of the content. It must emit exactly
// header_len(c) bytes, since the buffer is sized from that function.
unsigned char *put_header(unsigned char *p, unsigned char tag, size_t c)
{
    *p++ = tag;
    if (c < 0x80) {
        *p++ = (unsigned char)c;
        return p;
    }
    const int n = (int)length_octets(c);
    *p++ = (unsigned char)(0x80 | n);
    for (int i = n - 1; i >= 0; i--)
        *p++ = (unsigned char)(c >> (8 * i));
    return p;
}

unsigned char *put_element(unsigned char *p, const TSRN_DER_ITEM &it)
{
    const size_t c = content_len(it);
    p = put_header(p, it.tag, c);
    switch (it.tag) {
    case 0x02:
        // c comes from the number's own bit length, so the value fits, and padding supplies the
        // leading zero byte where the top bit is set.
        BN_to_bytes_be_padded(it.bn, p, (int)c);
        return p + c;
    case 0x03:
        *p++ = 0;
        // An empty string may have a null pointer, which must not be passed to memcpy.
        if (it.bits_len != 0)
            memcpy(p, it.bits, it.bits_len);
        return p + it.bits_len;
    case 0x04:
        if (it.bits_len != 0)
            memcpy(p, it.bits, it.bits_len);
        return p + it.bits_len;
    default:
        for (size_t i = 0; i < it.n_items; i++)
            p = put_element(p, it.items[i]);
        return p;
    }
}

// Checks the tree before anything is measured or written. Negative numbers are refused because
// content_len sizes the magnitude only, and unknown tags because the default branches would treat
// them as sequences.
bool valid(const TSRN_DER_ITEM &it)
{
    if (it.tag == 0x02)
        return it.bn != nullptr && !BN_test_negative(it.bn);
    if (it.tag == 0x03 || it.tag == 0x04)
        return it.bits != nullptr || it.bits_len == 0;
    for (size_t i = 0; i < it.n_items; i++)
        if (!valid(it.items[i]))
            return false;
    return it.tag == 0x30;
}

}  // namespace

extern "C" {

// Returns the encoded length, or -1. A null pp only measures. A null *pp receives a new buffer
// that the caller frees. Otherwise the encoding goes to *pp, which must have room for it, and *pp
// moves past the end.
int tsrn_der_write_sequence(const TSRN_DER_ITEM *items, size_t n, unsigned char **pp)
{
    const TSRN_DER_ITEM seq = {0x30, nullptr, nullptr, 0, items, n};
    if (!valid(seq))
        return -1;
    const size_t len = element_len(seq);
    // The length is returned as an int, so larger encodings are refused.
    if (len > 0x7fffffff)
        return -1;
    if (pp == nullptr)
        return (int)len;
    unsigned char *buf = *pp, *fresh = nullptr;
    if (buf == nullptr && (buf = fresh = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr)
        return -1;
    put_element(buf, seq);
    if (fresh != nullptr)
        *pp = fresh;
    else
        *pp += len;
    return (int)len;
}

size_t tsrn_der_element_size(size_t content_len)
{
    return header_len(content_len) + content_len;
}

// Takes one element with the given tag and returns its content as a view into the same bytes. On
// failure in is put back where it was, so the caller may try something else.
int tsrn_der_take(PACKET *in, unsigned int tag, PACKET *content)
{
    PACKET save = *in;
    unsigned int t, b;
    size_t len = 0;
    if (!PACKET_get_1(in, &t) || t != tag || !PACKET_get_1(in, &b))
        goto fail;
    if (b < 0x80) {
        len = b;
    } else {
        const unsigned int n = b & 0x7f;
        unsigned int first;
        // Refuses the indefinite form (0x80), more than four length octets and a leading zero
        // octet, none of which this reader accepts as DER.
        if (n == 0 || n > 4 || !PACKET_peek_1(in, &first) || first == 0)
            goto fail;
        for (unsigned int i = 0; i < n; i++) {
            if (!PACKET_get_1(in, &b))
                goto fail;
            len = (len << 8) | b;
        }
        // Such a length belongs in the short form: 81 05 is refused, while 81 80 gives 128.
        if (len < 0x80)
            goto fail;
    }
    if (!PACKET_get_sub_packet(in, content, len))
        goto fail;
    return 1;
fail:
    *in = save;
    return 0;
}

// On success the caller owns *out. When the tag or length is wrong *out is left as it was; when
// decoding fails it is set to null.
int tsrn_der_take_integer(PACKET *in, BIGNUM **out)
{
    PACKET save = *in, c, one;
    const unsigned char *start = PACKET_data(in);
    if (!tsrn_der_take(in, 0x02, &c))
        return 0;
    // The first read only finds where the element ends. The integer decoder is given the whole
    // element, tag and length included, so a packet is built again from the start.
    PACKET_buf_init(&one, start, (size_t)(PACKET_data(in) - start));
    if ((*out = BN_create()) == nullptr || !tsrn_decode_der_integer(&one, *out)) {
        BN_release(*out);
        *out = nullptr;
        *in = save;
        return 0;
    }
    return 1;
}

}  // extern "C"
