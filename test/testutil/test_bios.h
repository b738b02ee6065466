// BIOs for the TLS and DTLS tests: a memory-packet BIO that queues each write
// as one numbered packet (with injection, dropping, duplication and record
// surgery), and a filter that asks the writer to retry after a set number of
// writes.
#pragma once

#include <cstddef>

#include "tessarn/bio.h"

#define BIO_TYPE_MEMPACKET_TEST 0x81
#define BIO_TYPE_MAYBE_RETRY 0x283

#define MEMPACKET_CTRL_DROP_EPOCH 0x8000
#define MEMPACKET_CTRL_DROP_RECORD (2 << 15)
#define MEMPACKET_CTRL_GET_DROP_RECORD (3 << 15)
#define MEMPACKET_CTRL_DUPLICATE_RECORDS (4 << 15)

#define MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT 0x8000

// Packets of this type reach the reader with their records untouched.
#define INJECT_PACKET_IGNORE_REC_SEQ 2

const BIO_METHOD *bio_s_mempacket_test(void);
void bio_s_mempacket_test_release(void);
const BIO_METHOD *bio_s_maybe_retry(void);
void bio_s_maybe_retry_release(void);

// Queues in as packet number pktnum (-1: the next one); returns inl or -1.
int mempacket_test_inject(BIO *bio, const char *in, int inl, int pktnum, int type);
int mempacket_find_record(BIO *bio, int type, int hstype, int *pktidx, int *recidx);
int mempacket_move_packet(BIO *bio, int to, int from);
int mempacket_split_packet_at(BIO *bio, int pkt, int rec);
int mempacket_append_to_record(BIO *bio, int pkt, int rec, const unsigned char *data,
                               size_t len);
