// Other names under which the DTLS code is reached: the test programs and
// the later DTLS pieces call some of these functions by these names.
#pragma once

#include "d1_state.h"
#include "pqueue.h"

inline pqueue *pqueue_new(void) { return pqueue_create(); }
inline void pqueue_free(pqueue *pq) { pqueue_destroy(pq); }
inline void pitem_free(pitem *item) { pitem_release(item); }

inline size_t DTLS_get_data_mtu(SSL *s) { return DTLS_app_data_mtu(s); }
inline void dtls_start_retransmit_timer(SSL_CONNECTION *s) { dtls1_arm_timer(s); }
inline int dtls_after_message_step(SSL_CONNECTION *s) { return dtls1_read_flight_done(s); }
