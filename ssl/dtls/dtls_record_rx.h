// A connection's queue of received datagrams: the listener appends the
// buffers of its peer, the record layer takes them out and gives each back
// to the demultiplexer it came from. At most 128 buffers are kept; a new one
// beyond that drops the oldest.
#pragma once

#include <cstddef>

#include "dgram_demux.h"

#define DTLS_RECORD_RX_MAX 128

struct DTLS_RECORD_RX;

DTLS_RECORD_RX *tsrn_dtls_record_rx_new(DGRAM_DEMUX *demux);
void tsrn_dtls_record_rx_free(DTLS_RECORD_RX *q);
void tsrn_dtls_record_rx_enqueue(DTLS_RECORD_RX *q, DGRAM_ELEM *elem);
DGRAM_ELEM *tsrn_dtls_record_rx_dequeue(DTLS_RECORD_RX *q);
void tsrn_dtls_record_rx_release(DTLS_RECORD_RX *q, DGRAM_ELEM *elem);
size_t tsrn_dtls_record_rx_count(DTLS_RECORD_RX *q);
