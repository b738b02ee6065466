// Other names under which the DTLS code is reached: the test programs and
// the later DTLS pieces call some of these functions by these names.
#pragma once

#include "pqueue.h"

inline pqueue *pqueue_new(void) { return pqueue_create(); }
inline void pqueue_free(pqueue *pq) { pqueue_destroy(pq); }
inline void pitem_free(pitem *item) { pitem_release(item); }
