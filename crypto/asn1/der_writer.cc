/* DER written back to front on an end-first packet, and the DER form of
 * (r, s) signature values. */
#include <tessarn/bn.h>

#include "internal/der.h"

namespace {

// Writes DER in two directions. The tsrn_der_put and sequence functions need an end-first packet:
// contents go in first, closing the sub-packet puts the length before them, and the tag byte comes
// last, so the members of a SEQUENCE are written from last to first. The signature encoders work
// front to back on an ordinary packet and must know each length before the contents; the decoders
// read that form back. All return 0 on failure, which can leave sub-packets open for the caller to
// discard.
constexpr int kMaxContextTag = 30;
constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagOctetString = 0x04;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagSequence = 0x30;
constexpr unsigned char kContextConstructed = 0xA0;

int der_start_context(WPACKET *pkt, int tag)
{
    // A negative tag asks for no wrapper. der_end_context needs the same tag, or the opened and
    // closed sub-packets no longer match.
    if (tag < 0)
        return 1;
    if (tag > kMaxContextTag)
        return 0;
    return WPACKET_open_sub(pkt);
}

int der_end_context(WPACKET *pkt, int tag)
{
    if (tag < 0)
        return 1;
    if (tag > kMaxContextTag)
        return 0;
    size_t size1, size2;
    // Closing writes a length, which makes the total grow even for empty contents, unless the
    // sub-packet is set to be abandoned at zero length.
    if (!WPACKET_get_total_written(pkt, &size1) || !WPACKET_close(pkt)
        || !WPACKET_get_total_written(pkt, &size2))
        return 0;
    /* Nothing was written (the content was abandoned): no tag either. */
    if (size1 == size2)
        return 1;
    return WPACKET_put_bytes_u8(pkt, kContextConstructed | (unsigned)tag);
}

/* Writes the minimal big-endian bytes of v (0 as one 00 octet), returning
 * the most significant one. */
int der_put_bytes_uint32(WPACKET *pkt, uint32_t v, unsigned int *top_byte)
{
    // Lowest byte first comes out big-endian on an end-first packet: 0x0180 writes 80, then 01,
    // and leaves top_byte at 01.
    do {
        if (!WPACKET_put_bytes_u8(pkt, v & 0xff))
            return 0;
        *top_byte = v & 0xff;
        v >>= 8;
    } while (v != 0);
    return 1;
}

// A set top bit would make the INTEGER negative, so a zero octet goes in front: 0x7F becomes 02 01
// 7F, but 0x80 becomes 02 02 00 80.
int der_put_integer(WPACKET *pkt, int tag, uint32_t v)
{
    unsigned int top_byte = 0;
    if (!der_start_context(pkt, tag) || !WPACKET_open_sub(pkt)
        || !der_put_bytes_uint32(pkt, v, &top_byte)
        || ((top_byte & 0x80) != 0 && !WPACKET_put_bytes_u8(pkt, 0))
        || !WPACKET_close(pkt) || !WPACKET_put_bytes_u8(pkt, kTagInteger)
        || !der_end_context(pkt, tag))
        return 0;
    return 1;
}

}  // namespace

int tsrn_der_put_precompiled(WPACKET *pkt, int tag, const unsigned char *precompiled,
                             size_t precompiled_n)
{
    return der_start_context(pkt, tag)
           && (precompiled_n == 0 || WPACKET_copy_bytes(pkt, precompiled, precompiled_n))
           && der_end_context(pkt, tag);
}

int tsrn_der_put_null(WPACKET *pkt, int tag)
{
    return der_start_context(pkt, tag) && WPACKET_open_sub(pkt) && WPACKET_close(pkt)
           && WPACKET_put_bytes_u8(pkt, kTagNull) && der_end_context(pkt, tag);
}

int tsrn_der_put_octet_string(WPACKET *pkt, int tag, const unsigned char *data, size_t data_n)
{
    return der_start_context(pkt, tag) && WPACKET_open_sub(pkt)
           && (data_n == 0 || WPACKET_copy_bytes(pkt, data, data_n)) && WPACKET_close(pkt)
           && WPACKET_put_bytes_u8(pkt, kTagOctetString) && der_end_context(pkt, tag);
}

int tsrn_der_put_octet_string_uint32(WPACKET *pkt, int tag, uint32_t value)
{
    // All four octets are kept: 1 becomes 04 04 00 00 00 01.
    unsigned char tmp[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16),
                            (unsigned char)(value >> 8), (unsigned char)value};
    return tsrn_der_put_octet_string(pkt, tag, tmp, sizeof(tmp));
}

int tsrn_der_put_uint32(WPACKET *pkt, int tag, uint32_t value)
{
    return der_put_integer(pkt, tag, value);
}

int tsrn_der_begin_sequence(WPACKET *pkt, int tag)
{
    return der_start_context(pkt, tag) && WPACKET_open_sub(pkt);
}

int tsrn_der_end_sequence(WPACKET *pkt, int tag)
{
    size_t size1, size2;
    if (!WPACKET_get_total_written(pkt, &size1) || !WPACKET_close(pkt)
        || !WPACKET_get_total_written(pkt, &size2))
        return 0;
    if (size1 == size2) {
        /* The empty SEQUENCE was abandoned: drop its wrapper the same way. */
        if (!WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH))
            return 0;
    } else if (!WPACKET_put_bytes_u8(pkt, kTagSequence)) {
        return 0;
    }
    return der_end_context(pkt, tag);
}

/* ---- Signature values ---- */

int tsrn_encode_der_length(WPACKET *pkt, size_t cont_len)
{
    // 127 gives 7F, 200 gives 81 C8 and 300 gives 82 01 2C; no longer form is written.
    if (cont_len > 0xffff)
        return 0;
    if (cont_len > 0xff)
        return WPACKET_put_bytes_u8(pkt, 0x82) && WPACKET_put_bytes_n(pkt, cont_len, 2);
    if (cont_len > 0x7f)
        return WPACKET_put_bytes_u8(pkt, 0x81) && WPACKET_put_bytes_u8(pkt, cont_len);
    return WPACKET_put_bytes_u8(pkt, cont_len);
}

int tsrn_encode_der_integer(WPACKET *pkt, const BIGNUM *n)
{
    if (BN_test_negative(n))
        return 0;
    /* One more byte than the magnitude needs: a leading 00 for values whose
     * top bit is set, and the single 00 of zero. */
    const size_t cont_len = (size_t)BN_bit_length(n) / 8 + 1;
    // So 127, with 7 bits, takes one byte and 128, with 8 bits, takes two.
    unsigned char *bnbytes;
    if (!WPACKET_open_sub(pkt) || !WPACKET_put_bytes_u8(pkt, kTagInteger)
        || !tsrn_encode_der_length(pkt, cont_len)
        || !WPACKET_allocate_bytes(pkt, cont_len, &bnbytes) || !WPACKET_close(pkt))
        return 0;
    if (bnbytes != nullptr
        && BN_to_bytes_be_padded(n, bnbytes, (int)cont_len) != (int)cont_len)
        return 0;
    return 1;
}

int tsrn_encode_der_dsa_sig(WPACKET *pkt, const BIGNUM *r, const BIGNUM *s)
{
    if (!WPACKET_open_sub(pkt))
        return 0;
    size_t cont_len;
    // The length comes before the contents, so r and s are encoded once just to be counted, in pkt
    // itself if it only measures and otherwise in a scratch packet. For r = 1 and s = 128 that is
    // 3 + 4 octets, hence 30 07.
    if (WPACKET_is_measuring(pkt)) {
        if (!tsrn_encode_der_integer(pkt, r) || !tsrn_encode_der_integer(pkt, s)
            || !WPACKET_get_sub_length(pkt, &cont_len))
            return 0;
    } else {
        WPACKET tmppkt;
        if (!WPACKET_init_measure(&tmppkt, 0))
            return 0;
        if (!WPACKET_open_sub(&tmppkt) || !tsrn_encode_der_integer(&tmppkt, r)
            || !tsrn_encode_der_integer(&tmppkt, s)
            || !WPACKET_get_sub_length(&tmppkt, &cont_len) || !WPACKET_close(&tmppkt)
            || !WPACKET_finish(&tmppkt)) {
            WPACKET_drop_subs(&tmppkt);
            return 0;
        }
    }
    if (!WPACKET_put_bytes_u8(pkt, kTagSequence) || !tsrn_encode_der_length(pkt, cont_len))
        return 0;
    // When measuring, r and s were counted above already.
    if (!WPACKET_is_measuring(pkt)
        && (!tsrn_encode_der_integer(pkt, r) || !tsrn_encode_der_integer(pkt, s)))
        return 0;
    return WPACKET_close(pkt);
}

int tsrn_decode_der_length(PACKET *pkt, PACKET *subpkt)
{
    unsigned int byte;
    if (!PACKET_get_1(pkt, &byte))
        return 0;
    if (byte < 0x80)
        return PACKET_get_sub_packet(pkt, subpkt, byte);
    if (byte == 0x81)
        return PACKET_get_length_prefixed_1(pkt, subpkt);
    if (byte == 0x82)
        return PACKET_get_length_prefixed_2(pkt, subpkt);
    // Neither the indefinite form 80 nor three or more length octets are accepted.
    return 0;
}

int tsrn_decode_der_integer(PACKET *pkt, BIGNUM *n)
{
    PACKET contpkt;
    unsigned int tag;
    if (!PACKET_get_1(pkt, &tag) || tag != kTagInteger || !tsrn_decode_der_length(pkt, &contpkt))
        return 0;
    const size_t len = PACKET_remaining(&contpkt);
    const unsigned char *bytes = PACKET_data(&contpkt);
    // Negative and empty values fail here: 80 is refused, 00 80 reads as 128, and 00 7F falls to
    // the next test.
    if (len == 0 || (bytes[0] & 0x80) != 0)
        return 0;
    /* A leading 00 only where the next octet needs it. */
    if (len > 1 && bytes[0] == 0 && (bytes[1] & 0x80) == 0)
        return 0;
    return BN_from_bytes_be(bytes, (int)len, n) != nullptr;
}

// Returns the octets consumed and moves *ppin only on success, though a failed call may already
// have changed r. Data after the SEQUENCE is allowed, so a caller wanting an exact fit compares
// the result with len; data after s inside it is an error.
size_t tsrn_decode_der_dsa_sig(BIGNUM *r, BIGNUM *s, const unsigned char **ppin, size_t len)
{
    if (len == 0 || len > 0x7fffffff)
        return 0;
    PACKET pkt, contpkt;
    unsigned int tag;
    if (!PACKET_buf_init(&pkt, *ppin, len) || !PACKET_get_1(&pkt, &tag) || tag != kTagSequence
        || !tsrn_decode_der_length(&pkt, &contpkt) || !tsrn_decode_der_integer(&contpkt, r)
        || !tsrn_decode_der_integer(&contpkt, s) || PACKET_remaining(&contpkt) != 0)
        return 0;
    const size_t consumed = len - PACKET_remaining(&pkt);
    *ppin += consumed;
    return consumed;
}
