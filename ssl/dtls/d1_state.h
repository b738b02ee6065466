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
    // The write layer (epoch) a sent message went out under.
    TSRN_RECORD_LAYER *wrl;
    const TSRN_RECORD_METHOD *wrlmethod;
};

// A received or sent handshake message (or its fragments being joined).
struct hm_fragment {
    hm_header_st msg_header;
    unsigned char *fragment;
    unsigned char *reassembly;  // bitmap of received bytes, none once whole
    size_t unacked_record_numbers;  // DTLS 1.3: records still to be acknowledged
};

// A record number received and still to be acknowledged (DTLS 1.3).
struct dtls1_record_number {
    uint64_t epoch;
    uint64_t seq;
    dtls1_record_number *next;
};

struct dtls1_record_number_list {
    dtls1_record_number *head;
    dtls1_record_number *tail;
    size_t count;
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
