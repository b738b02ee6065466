// Other names under which the DTLS code is reached: the test programs and
// the later DTLS pieces call some of these functions by these names.
#pragma once

#include "d1_state.h"
#include "pqueue.h"
#include "../ssl_later.h"

inline pqueue *pqueue_new(void) { return pqueue_create(); }
inline void pqueue_free(pqueue *pq) { pqueue_destroy(pq); }
inline void pitem_free(pitem *item) { pitem_release(item); }

inline size_t DTLS_get_data_mtu(SSL *s) { return DTLS_app_data_mtu(s); }
inline void dtls_start_retransmit_timer(SSL_CONNECTION *s) { dtls1_arm_timer(s); }
inline int dtls_after_message_step(SSL_CONNECTION *s) { return dtls1_read_flight_done(s); }
inline int dtls_write_handshake_buffer(SSL_CONNECTION *s) { return dtls1_write_handshake_data(s); }
inline int dtls_next_message_buffered(SSL_CONNECTION *s) { return dtls1_next_message_buffered(s); }
inline void dtls13_defer_handshake_read_key(SSL_CONNECTION *s) { dtls1_expect_next_read_epoch(s); }
// The message-processing results of an ACK are 0 (error), 1 (finished
// reading) and 3 (continue reading); callers that only tell success from
// failure take any non-zero result as success.
