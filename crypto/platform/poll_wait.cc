// Readiness waits over any number of descriptors, timed on the monotonic
// clock.
#include <errno.h>
#include <poll.h>

#include "internal/event_wait.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"

namespace {

// Waits over this many descriptors need no allocation.
constexpr size_t kStackItems = 8;

short to_events(unsigned short want)
{
    short ev = 0;
    if ((want & TSRN_POLL_IN) != 0)
        ev |= POLLIN;
    if ((want & TSRN_POLL_OUT) != 0)
        ev |= POLLOUT;
    return ev;
}

// Flags can combine: a hang-up with data still unread gives both TSRN_POLL_IN and TSRN_POLL_ERR,
// so a reader can drain the data first.
unsigned short from_revents(short rev)
{
    unsigned short r = 0;
    if ((rev & (POLLIN | POLLRDHUP)) != 0)
        r |= TSRN_POLL_IN;
    if ((rev & POLLOUT) != 0)
        r |= TSRN_POLL_OUT;
    if ((rev & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        r |= TSRN_POLL_ERR;
    return r;
}

// The time left until deadline, rounded up to whole microseconds.
struct timespec time_left(TSRN_TIME deadline)
{
    // Rounding up, 1.2 microseconds to 2 for instance, keeps the wait from ending just short of
    // the deadline.
    TSRN_TIME left = tsrn_time_subtract(deadline, tsrn_time_monotonic());
    left = tsrn_time_add(left, TSRN_TIME_US - 1);
    left -= left % TSRN_TIME_US;
    return tsrn_time_to_timespec(left);
}

}  // namespace

extern "C" {

// Returns how many items are ready, 0 once the deadline passes, or -1 with the socket error set.
// If the allocation fails, the ready fields are left as they were.
int tsrn_poll_wait(TSRN_POLL_ITEM *items, size_t n, TSRN_TIME deadline)
{
    struct pollfd local[kStackItems];
    struct pollfd *fds = local;
    if (n > kStackItems) {
        fds = static_cast<struct pollfd *>(TSRN_malloc_array(n, sizeof(*fds)));
        if (fds == nullptr) {
            tsrn_sock_set_error(ENOMEM);
            return -1;
        }
    }
    for (size_t i = 0; i < n; i++) {
        fds[i].fd = items[i].fd;
        fds[i].events = to_events(items[i].want);
        fds[i].revents = 0;
    }

    const bool infinite = tsrn_time_is_infinite(deadline);
    int rc;
    do {
        // Worked out afresh on each pass: the deadline is absolute, so a signal that interrupts
        // the wait does not lengthen it.
        struct timespec ts = infinite ? timespec{} : time_left(deadline);
        rc = ppoll(n == 0 ? nullptr : fds, (nfds_t)n, infinite ? nullptr : &ts, nullptr);
    } while (rc < 0 && errno == EINTR);

    // Saved before TSRN_free, which could change errno.
    const int err = errno;
    // On timeout or failure every item is marked not ready.
    for (size_t i = 0; i < n; i++)
        items[i].ready = rc > 0 ? from_revents(fds[i].revents) : 0;
    if (fds != local)
        TSRN_free(fds);
    if (rc < 0)
        tsrn_sock_set_error(err);
    return rc;
}

}  // extern "C"
