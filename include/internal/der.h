/* Small DER codecs over packets: an end-first writer for a few fixed shapes
 * (algorithm identifiers, key encodings) and the (r, s) signature value
 * SEQUENCE { INTEGER r, INTEGER s }. */
#ifndef TESSARN_INTERNAL_DER_H
#define TESSARN_INTERNAL_DER_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/types.h>

#include "internal/packet.h"

#define DER_NO_CONTEXT -1

/* Writer on an end-first packet (WPACKET_init_der / WPACKET_init_measure_der).
 * tag is DER_NO_CONTEXT, or 0..30 for an explicit [tag] wrapper.  Fields of a
 * SEQUENCE are written last first, between begin and end. */
int tsrn_der_begin_sequence(WPACKET *pkt, int tag);
int tsrn_der_end_sequence(WPACKET *pkt, int tag);
int tsrn_der_put_precompiled(WPACKET *pkt, int tag, const unsigned char *precompiled,
                             size_t precompiled_n);
int tsrn_der_put_null(WPACKET *pkt, int tag);
int tsrn_der_put_octet_string(WPACKET *pkt, int tag, const unsigned char *data, size_t data_n);
int tsrn_der_put_octet_string_uint32(WPACKET *pkt, int tag, uint32_t value);
int tsrn_der_put_uint32(WPACKET *pkt, int tag, uint32_t value);

/* Signature values, written front to back on any packet. */
int tsrn_encode_der_length(WPACKET *pkt, size_t cont_len);
int tsrn_encode_der_integer(WPACKET *pkt, const BIGNUM *n);
int tsrn_encode_der_dsa_sig(WPACKET *pkt, const BIGNUM *r, const BIGNUM *s);
int tsrn_decode_der_length(PACKET *pkt, PACKET *subpkt);
int tsrn_decode_der_integer(PACKET *pkt, BIGNUM *n);
size_t tsrn_decode_der_dsa_sig(BIGNUM *r, BIGNUM *s, const unsigned char **ppin, size_t len);

#endif
