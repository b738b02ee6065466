// The DTLS listener: one datagram socket serving many peers. It reads
// datagrams in batches through its demultiplexer, routes each by peer
// address to the connection serving that peer (a queue per connection),
// drives the handshakes of connections still pending, and hands out those
// that are established through SSL_accept_connection.
//
// Exposure: a new source address gets a full server connection (connection
// object, DTLS state, datagram queue) on its first datagram, before the
// cookie exchange has shown that the peer receives datagrams sent to that
// address. Spoofed sources can therefore occupy pending slots; they are
// bounded by the pending cap (SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS,
// default 256) and freed after the pending time-out
// (SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, default 30 s). Connections that
// are already accepted are not affected. Deployments facing untrusted
// networks should keep validation on and lower the time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../rio/rio_notifier.h"
#include "../ssl_local.h"
#include "d1_state.h"
#include "dgram_demux.h"
#include "dtls_conn_lookup.h"
#include "dtls_listener_cookie.h"
#include "dtls_record_rx.h"
#include "internal/threads.h"
#include "internal/time.h"

#define DTLS_LISTENER_FLAG_VALIDATE_HVR 0x1U
#define DTLS_LISTENER_FLAG_VALIDATE_COOKIE_EXT 0x2U
#define DTLS_LISTENER_FLAG_HAVE_NOTIFIER 0x4U

#define DTLS_LISTENER_DEFAULT_PENDING_TIMEOUT_NS 30000000000ULL
#define DTLS_LISTENER_DEFAULT_MAX_PENDING 256
#define DTLS_LISTENER_DEFAULT_MAX_DGRAM 2000
#define DTLS_LISTENER_MAX_FREE 64
#define DTLS_LISTENER_TIMEOUT_NEVER UINT64_MAX

typedef TSRN_TIME (*dtls_listener_now_cb)(void *arg);

struct DTLS_LISTENER {
    SSL ssl;  // common header, kind 1
    CRYPTO_MUTEX *lock;
    DGRAM_DEMUX *demux;
    BIO *rbio;
    BIO *wbio;
    SSL **accept_queue;
    size_t accept_len;
    size_t accept_cap;
    DGRAM_CONN_LOOKUP *pending_conns;
    DGRAM_CONN_LOOKUP *established_conns;
    uint32_t listening;
    uint32_t fatal;
    uint32_t flags;
    uint32_t signalled_notifier;
    uint64_t notify_generation;
    uint32_t pending_input;
    dtls_listener_now_cb now_cb;
    void *now_arg;
    uint64_t pending_timeout_ns;
    uint64_t max_pending;
    uint64_t max_dgram_size;
    CRYPTO_CONDVAR *cv;
    RIO_NOTIFIER notifier;
    uint64_t cur_blocking_waiters;
    unsigned int blocking_mode : 2;
};

// What a connection made by a listener keeps of it (the DTLS state's `rx`).
struct dtls_listener_conn {
    DTLS_RECORD_RX *rx;
    uint8_t being_driven;
    uint8_t in_drive;
    uint8_t wanted_read;
};

DTLS_LISTENER *tsrn_dtls_listener_of(SSL *s);
// The listener a connection belongs to, or none.
DTLS_LISTENER *tsrn_dtls_conn_listener(const SSL_CONNECTION *s);
dtls_listener_conn *tsrn_dtls_conn_link(const SSL_CONNECTION *s);
TSRN_TIME tsrn_dtls_listener_now(DTLS_LISTENER *l);

SSL *tsrn_dtls_new_listener(SSL_CTX *ctx, uint64_t flags);
int tsrn_dtls_listen(SSL *l);
SSL *tsrn_dtls_get0_listener(SSL *s);
SSL *tsrn_dtls_accept_connection(SSL *l, uint64_t flags);
size_t tsrn_dtls_get_accept_queue_len(SSL *l);
int tsrn_dtls_get_value_uint(SSL *l, uint32_t cls, uint32_t id, uint64_t *out);
int tsrn_dtls_set_value_uint(SSL *l, uint32_t cls, uint32_t id, uint64_t value);
int tsrn_dtls_set_blocking_mode(SSL *s, int blocking);
int tsrn_dtls_tick(SSL *l);
SSL *tsrn_dtls_listener_find_established_conn(SSL *l, const DGRAM_ELEM *dgram);
int tsrn_dtls_listener_set_override_now_cb(SSL *l, dtls_listener_now_cb cb, void *arg);
int tsrn_dtls_listener_forget_peer(SSL *l, const BIO_ADDR *addr);
void tsrn_dtls_listener_set0_rbio(SSL *l, BIO *bio);
void tsrn_dtls_listener_set0_wbio(SSL *l, BIO *bio);
// Frees what the listener owns (reached when its last reference goes).
void tsrn_dtls_listener_deinit(SSL *l);
// A connection made by a listener goes away: its queue returns its
// buffers, the listener forgets its peer and the connection's reference on
// the listener is dropped.
void tsrn_dtls_listener_conn_deinit(SSL_CONNECTION *s);

// Blocking and waiting (dtls_listener_wait.cc).
int dtls_listener_should_block(SSL *s);
int dtls_listener_wait_for_datagram(SSL *s);
int dtls_listener_wait_writable(SSL *s);
void dtls_listener_signal_waiters(DTLS_LISTENER *l);
// Waits without a time limit for the listener's read socket or notifier;
// 0 on failure. `conn_queue` non-null: returns once it holds a datagram.
int dtls_listener_wait_readable(DTLS_LISTENER *l);
int tsrn_dtls_listener_poll_events(SSL *l, uint64_t wanted, int do_tick, uint64_t *out);
int tsrn_dtls_conn_poll_events(SSL *s, uint64_t wanted, int do_tick, uint64_t *out);
int tsrn_dtls_listener_has_pending_input(SSL *l);
int tsrn_dtls_listener_add_poller(SSL *l);
int tsrn_dtls_listener_deregister_blocking_section(SSL *l, uint64_t *generation);
void tsrn_dtls_listener_wait_poll_done(SSL *l, uint64_t generation);
void tsrn_dtls_listener_leave_blocking_section(SSL *l);

// Record-layer callbacks of a listener's connection.
int tsrn_dtls_listener_get_datagram(SSL_CONNECTION *s, unsigned char **data, size_t *len,
                                    void **handle);
void tsrn_dtls_listener_release_datagram(SSL_CONNECTION *s, void *handle);
int tsrn_dtls_listener_pump(SSL_CONNECTION *s);

// The listener cookie: dtls_listener_cookie.h (dtls_cookie.cc).
