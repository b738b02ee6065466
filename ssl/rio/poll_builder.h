// The poll builder: collects the sockets of several objects and waits until
// one of them is ready or a deadline passes. Every socket added is watched;
// the set grows as needed.
#ifndef TESSARN_SSL_RIO_POLL_BUILDER_H
#define TESSARN_SSL_RIO_POLL_BUILDER_H

#include <stddef.h>

#include "internal/event_wait.h"
#include "internal/time.h"

struct RIO_POLL_BUILDER {
    TSRN_POLL_ITEM *items;  // one entry per distinct socket
    size_t count;
    size_t cap;
    int hwm_fd;  // highest socket added, -1 for none
};

extern "C" {

int tsrn_rio_poll_builder_init(RIO_POLL_BUILDER *pb);
// Frees the set; the builder can be initialised again.
void tsrn_rio_poll_builder_cleanup(RIO_POLL_BUILDER *pb);
// Watches fd for errors and, as asked, for reading and writing; a socket
// added again merges what is asked. Refuses a negative fd.
int tsrn_rio_poll_builder_add_fd(RIO_POLL_BUILDER *pb, int fd, int want_read, int want_write);
// Waits until a socket is ready or the wall clock (tsrn_time_now) reaches
// deadline. With no socket: an infinite deadline returns 0 at once, a finite
// one sleeps until it and returns 1. Otherwise returns 1 unless the wait
// failed. The readiness found is left in the items.
int tsrn_rio_poll_builder_poll(RIO_POLL_BUILDER *pb, TSRN_TIME deadline);

}  // extern "C"

#endif
