// Shared frame of the DTLS 1.3 internals program: the certificate and key
// arguments, the connection-pair set-up, timer and BIO idioms, the
// callbacks several tests install, and the helpers that forge, count and
// acknowledge records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dtls/d1_state.h"
#include "handshake/ext/ext_local.h"
#include "handshake/statem_local.h"
#include "internal/packet.h"
#include "internal/time.h"
#include "record/rec_glue.h"
#include "record/record.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/ssl.h"
#include "test_bios.h"
#include "testutil.h"

#ifndef TSRN_NELEM
#define TSRN_NELEM(x) (sizeof(x) / sizeof((x)[0]))
#endif

namespace d13 {

extern const char *cert;
extern const char *privkey;
extern int ticket_count;
extern int pha_install_failure_armed;
extern int pha_install_failure_hits;

inline constexpr size_t kDummyCookieLen = 7;
extern const unsigned char dummy_cookie[kDummyCookieLen];
inline constexpr size_t kTicketAppDataLen = 8192;

inline constexpr uint64_t kOpNoQueryMtu = 0x1000;
inline constexpr uint64_t kOpCookieExchange = 0x2000;
inline constexpr size_t kAckBufLen = DTLS13_ACK_HEADER_LEN + 64 * DTLS13_RECORD_NUMBER_LEN;

// Argument record of pump_read_cb.
struct pump {
    SSL *ssl;
    int stage;
    int in_callback;
    int failed;
};

// Callbacks.
int counting_cert_cb(SSL *ssl, void *arg);
int count_ticket_cb(SSL *ssl, SSL_SESSION *session);
int large_ticket_cb(SSL *ssl, void *arg);
int gen_cookie_cb(SSL *ssl, unsigned char *cookie, unsigned int *cookie_len);
int verify_cookie_cb(SSL *ssl, const unsigned char *cookie, unsigned int cookie_len);
void *pha_install_failure_malloc(size_t size, const char *file, int line);
void *pha_install_failure_realloc(void *block, size_t size, const char *file, int line);
void pha_install_failure_free(void *block, const char *file, int line);
long pump_read_cb(BIO *bio, int oper, const char *argp, size_t len, int argi, long argl, int ret,
                  size_t *processed);

// A server and client pair over memory-packet BIOs; frees everything it
// holds, whatever the outcome of the test.
struct pair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    SSL_CONNECTION *sc = nullptr;
    SSL_CONNECTION *cc = nullptr;
    BIO *loose_bio = nullptr;  // a filter made but not installed
    pair() = default;
    pair(const pair &) = delete;
    pair &operator=(const pair &) = delete;
    ~pair();
    // Both contexts at DTLS 1.3 only, the server holding cert and privkey,
    // with the server's ticket count.
    int contexts(size_t num_tickets);
    // The two connections (after the contexts were adjusted).
    int objects();
    // contexts + objects + a completed handshake.
    int connect(size_t num_tickets);
};

// A maybe-retry filter pushed on top of the connection's write BIO.
int push_retry_filter(pair &p, SSL *s);

// The handshake stepped by hand until the client sent its final flight and
// the server has finished.
int step_handshake(pair &p);

// Timer idioms on a connection's DTLS state.
void expire_timer(SSL_CONNECTION *s);
TSRN_TIME park_timer(SSL_CONNECTION *s);
inline int timer_stopped(const SSL_CONNECTION *s) { return tsrn_time_is_zero(s->d1->next_timeout); }

// Throws away what waits in a read BIO; returns the number of reads.
int drain(BIO *bio);
// Takes every datagram out of bio (at most 16 of up to 1500 bytes).
struct dgram_store {
    unsigned char dg[16][1500];
    size_t dglen[16];
    size_t ndg = 0;
};
int take_datagrams(BIO *bio, dgram_store *st);
int deliver(BIO *bio, const unsigned char *data, size_t len);

// The error SSL_get_error gives after a read of up to len bytes.
int read_error(SSL *s, size_t len);
// One byte written by `from` and read back by `to`.
int send_byte(SSL *from, SSL *to, char c);
// One byte each way: server to client and back.
int data_both_ways(pair &p);
// A handshake step (SSL_connect, SSL_accept, SSL_do_handshake) that must
// want more to read.
int step_wants_read(SSL *s, int (*step)(SSL *));

// Walk of a connection's sent-message queue.
struct sent_walk {
    size_t nmsgs = 0;
    size_t nacked = 0;
    size_t unacked_recs = 0;
    hm_fragment *first = nullptr;
    hm_fragment *last = nullptr;
};
sent_walk walk_sent(SSL_CONNECTION *s);

// ACK body: record numbers (0, j) for j < n0, then (2, j) for j in
// [first, end), behind the 2-byte list length.
int build_client_ack(unsigned char *buf, size_t buflen, size_t n0, uint64_t first, uint64_t end,
                     size_t *acklen);
int send_client_ack(SSL_CONNECTION *cc, size_t n0, uint64_t first, uint64_t end);
// Sends one ACK record naming the given record numbers.
int send_ack_for(SSL_CONNECTION *from, const dtls1_record_number *const *recs, size_t n);

int count_dgram_records(const unsigned char *dg, size_t len, size_t *n0, size_t *n2);
int inject_at_retained_epoch(SSL *s, int type, const unsigned char *data, size_t len);
int connect_until_drained(SSL *ssl, BIO *rbio);
int setup_interrupted_ticket_retransmit(pair &p, hm_fragment **msg_out);

}  // namespace d13
