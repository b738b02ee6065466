// The DTLS state of a connection (`d1`): cookie, message sequence numbers,
// the received and sent message queues, the MTU, the retransmission timer,
// the DTLS 1.3 acknowledgement list and, for connections a listener made,
// the link to that listener.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/time.h"
#include "pqueue.h"
#include "../ssl_local.h"
#include "../handshake/statem.h"

#define DTLS1_COOKIE_LENGTH 255
#define DTLS1_TIMER_START_US 1000000U
#define DTLS1_TIMER_MAX_US 60000000U
#define DTLS1_TIMER_EXPIRY_LIMIT 12   // the thirteenth expiry fails
#define DTLS1_TIMER_SLACK_NS 15000000ULL
#define DTLS1_MIN_MTU 208
#define DTLS1_MIN_LINK_MTU 256
#define DTLS1_OP_NO_QUERY_MTU 0x00001000ULL
#define DTLS1_OP_PRE_STANDARD 0x00008000ULL

// Header of a handshake message or fragment as DTLS sends it.
struct hm_header_st {
    uint8_t type;
    size_t msg_len;
    uint16_t seq;
    size_t frag_off;
    size_t frag_len;
    int is_ccs;
    uint8_t record_type;
};

// A record number: of a record received and still to be acknowledged, or
// (DTLS 1.3) of a record that carried part of a sent message.
struct dtls1_record_number {
    uint64_t epoch;
    uint64_t seq;
    size_t frag_off;
    size_t frag_len;
    dtls1_record_number *next;
};

struct dtls1_record_number_list {
    dtls1_record_number *head;
    dtls1_record_number *tail;
    size_t count;
};

inline dtls1_record_number *tsrn_list_record_number_head(const dtls1_record_number_list *l)
{
    return l->head;
}
inline dtls1_record_number *tsrn_list_record_number_tail(const dtls1_record_number_list *l)
{
    return l->tail;
}
inline dtls1_record_number *tsrn_list_record_number_next(const dtls1_record_number *r)
{
    return r->next;
}
inline size_t tsrn_list_record_number_num(const dtls1_record_number_list *l) { return l->count; }
inline int tsrn_list_record_number_is_empty(const dtls1_record_number_list *l)
{
    return l->count == 0;
}

// What resending a sent message needs besides its bytes: the write record
// layer (epoch and keys) it first went out under. A layer older than the
// connection's current one belongs to the sent messages that name it and
// goes with the last of them.
struct dtls1_saved_state {
    TSRN_RECORD_LAYER *wrl;
    const TSRN_RECORD_METHOD *wrlmethod;
};

// A received or sent handshake message (or its fragments being joined).
struct hm_fragment {
    hm_header_st msg_header;
    dtls1_saved_state saved;  // sent messages: the layer to resend under
    unsigned char *fragment;
    size_t fragment_len;        // bytes held at `fragment`
    unsigned char *reassembly;  // bitmap of received bytes, none once whole
    size_t unacked_record_numbers;  // DTLS 1.3: records still to be acknowledged
    dtls1_record_number_list rec_nums;  // DTLS 1.3: records that carried a sent message
    unsigned char *ack_bitmap;  // DTLS 1.3: body bytes an acknowledgement covered
};

struct dtls1_state_st {
    unsigned char cookie[DTLS1_COOKIE_LENGTH];
    size_t cookie_len;
    uint32_t cookie_verified;
    uint16_t handshake_write_seq;
    uint16_t next_handshake_write_seq;
    uint16_t handshake_read_seq;
    pqueue rcvd_messages;
    pqueue sent_messages;
    // HelloVerifyRequest exchange: 1 the client received one, 2 the server
    // sent one; the downgrade indication of the first ClientHello, reused
    // for the second.
    uint32_t hello_verify_request;
    int hvr_downgrade;
    size_t link_mtu;
    size_t mtu;
    hm_header_st w_msg_hdr;
    uint16_t r_msg_seq;
    uint32_t timeout_num_alerts;
    TSRN_TIME next_timeout;
    uint32_t timeout_duration_us;
    uint32_t retransmitting;
    uint32_t change_cipher_spec_ok;
    uint32_t key_update_write_pending;
    uint32_t key_update_acked;
    uint16_t key_update_seq;
    dtls1_record_number_list ack_rec_num;
    DTLS_timer_cb timer_cb;
    BIO_ADDR *peer_addr;
    void *rx;
    SSL *listener;
    TSRN_TIME created;
    unsigned int blocking_mode : 2;
    // The epoch and sequence number of the last handshake or ACK record
    // read (DTLS 1.3), for the acknowledgement list.
    uint64_t hs_rec_epoch;
    uint64_t hs_rec_seq;
    size_t hs_rec_left;  // bytes left in the handshake record being read
    // The peer's next flight comes under new read keys (DTLS 1.3).
    int expect_next_epoch;
    // DTLS 1.3: the cookie of the HelloRetryRequest came back verified.
    uint32_t cookie_ext_verified;
};
typedef struct dtls1_state_st DTLS1_STATE;

// Timer.
void dtls1_arm_timer(SSL_CONNECTION *s);
void dtls1_disarm_timer(SSL_CONNECTION *s);
int dtls1_timer_is_expired(SSL_CONNECTION *s);
int dtls1_timer_expiry(SSL_CONNECTION *s);
int dtls1_check_timeout_num(SSL_CONNECTION *s);
// Time left until the timer fires, as the control reports it; 0 when the
// timer is not running.
int dtls1_time_left(SSL_CONNECTION *s, struct timeval *tv);

// MTU.
size_t dtls1_min_mtu_value(SSL_CONNECTION *s);
int dtls1_query_mtu_value(SSL_CONNECTION *s);

// Queues.
void dtls1_hm_fragment_free(hm_fragment *frag);
void dtls1_drop_queues(SSL_CONNECTION *s);
void dtls1_clear_received_buffer(SSL_CONNECTION *s);
void dtls1_clear_sent_buffer(SSL_CONNECTION *s, int keep_unacknowledged);
void dtls1_detach_write_layer(SSL_CONNECTION *s);
int dtls1_write_layer_in_use(SSL_CONNECTION *s);
int dtls_any_sent_messages_are_missing_acknowledge(SSL_CONNECTION *s);
int dtls_has_unacked_key_update(SSL_CONNECTION *s);
// Run after each processed message: stops the timer once the peer's flight
// arrived (DTLS 1.3 keeps unacknowledged messages) and installs new write
// keys once a KeyUpdate is acknowledged.
int dtls1_read_flight_done(SSL_CONNECTION *s);

// Resends the buffered flight (handshake message layer).
int dtls1_retransmit_buffered_messages(SSL_CONNECTION *s);

// ---- Record I/O of the library (the DTLS part of the record-layer glue) ----

#define DTLS1_3_MAX_EPOCH 0xffffffffffffULL
#define DTLS1_MAX_KEPT_RECORDS 100

struct dtls_record_layer_st {
    uint64_t r_conn_epoch;
    uint64_t w_conn_epoch;
    pqueue *buffered_app_data;  // kept records, by epoch and sequence number
};
typedef struct dtls_record_layer_st DTLS_RECORD_LAYER;

int dtls1_rlayer_new(RECORD_LAYER *rl);
void dtls1_rlayer_clear(RECORD_LAYER *rl);
void dtls1_rlayer_free(RECORD_LAYER *rl);
uint64_t dtls1_get_epoch(SSL_CONNECTION *s, int which);
int dtls1_increment_epoch(SSL_CONNECTION *s, int which);
void dtls1_expect_next_read_epoch(SSL_CONNECTION *s);
int dtls_buffer_record(SSL_CONNECTION *s, PENDING_RECORD *rec);
int dtls_has_buffered_app_data(SSL_CONNECTION *s);
size_t dtls_buffered_app_data_length(SSL_CONNECTION *s);
// Makes the first kept record the current one: 1 when one was taken.
int dtls1_take_kept_record(SSL_CONNECTION *s);
int dtls1_is_dtls13(const SSL_CONNECTION *s);

int do_dtls1_write(SSL_CONNECTION *s, uint8_t type, const unsigned char *buf, size_t len,
                   size_t *written);
int dtls1_write_bytes(SSL_CONNECTION *s, uint8_t type, const void *buf, size_t len,
                      size_t *written);

// ---- Handshake messages: fragments, resending, acknowledgements ----

#define DTLS1_HM_FRAGMENT_RETRY -3
#define DTLS1_MAX_BUFFERED_AHEAD 10
#define DTLS1_MAX_ACK_NUMBERS 1023
#define DTLS13_ACK_HEADER_LEN 2
#define DTLS13_RECORD_NUMBER_LEN 16

uint64_t dtls1_queue_priority(uint16_t seq, int is_ccs);
int dtls1_buffer_sent_message(SSL_CONNECTION *s, int is_ccs);
int dtls1_write_fragments(SSL_CONNECTION *s, uint8_t type);
int dtls1_resend_flight(SSL_CONNECTION *s);
// After a DTLS 1.3 handshake record went out: its record number joins the
// sent message.
int dtls1_note_sent_record(SSL_CONNECTION *s, uint64_t epoch, uint64_t seq);
int dtls_get_message(SSL_CONNECTION *s, int *mt);
int dtls_finish_message_body(SSL_CONNECTION *s, size_t *len);
int dtls1_read_failed(SSL_CONNECTION *s, int code);
int dtls1_next_message_buffered(SSL_CONNECTION *s);
int dtls_record_from_retained_epoch(SSL_CONNECTION *s);
int dtls1_process_out_of_seq_message(SSL_CONNECTION *s, const hm_header_st *h);
int dtls_ack_flight_state(int state);
// 1 when a complete acknowledgement read in this saved state ends the wait:
// after the handshake, or when all that is left is the peer's ACK of our
// last flight (Finished, KeyUpdate, tickets). Otherwise the handshake still
// needs the peer's own messages: an ACK never stands in for them.
int dtls_ack_ends_wait(const SSL_CONNECTION *s, int state);
int dtls_message_needs_ack(SSL_CONNECTION *s, int mt);
int dtls_ack_list_add(SSL_CONNECTION *s);
int dtls_construct_ack(SSL_CONNECTION *s, WPACKET *pkt);
int dtls_process_ack(SSL_CONNECTION *s, PACKET *pkt);
int dtls1_key_update_check(SSL_CONNECTION *s);
void dtls1_record_numbers_free(dtls1_record_number_list *l);
// The ACK steps of the role state machines (DTLS 1.3): an ACK is due when a
// recorded number may go out now; the write step (1: *next is the state to
// take) puts an ACK before the next message and comes back after it; the
// read step takes a received ACK (mt 294) into ack_state and, for mt -1,
// returns to the state before it.
int dtls_ack_due(SSL_CONNECTION *s);
CON_FUNC_RETURN dtls_construct_ack_message(SSL_CONNECTION *s, WPACKET *pkt);
int dtls_ack_write_step(SSL_CONNECTION *s, int ack_state, int *next);
int dtls_ack_read_step(SSL_CONNECTION *s, int mt, int ack_state);
// After our KeyUpdate went out: the new write keys now (TLS, DTLS 1.2), or
// once it is acknowledged (DTLS 1.3); a further KeyUpdate waits until then.
int dtls_key_update_sent(SSL_CONNECTION *s);
int dtls_key_update_may_start(const SSL_CONNECTION *s);
