// The poll builder over a growable set of descriptors.
#include "poll_builder.h"

#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Capacity of the first allocation; later growth doubles it: 16, 32, 64.
constexpr size_t kFirstCap = 16;

}  // namespace

extern "C" {

// Overwrites `items` without freeing it, so a builder that already holds an array must go through
// cleanup instead.
int tsrn_rio_poll_builder_init(RIO_POLL_BUILDER *pb)
{
    pb->items = nullptr;
    pb->count = 0;
    pb->cap = 0;
    pb->hwm_fd = -1;
    return 1;
}

// Ends in the freshly initialised state, so the builder can be filled again.
void tsrn_rio_poll_builder_cleanup(RIO_POLL_BUILDER *pb)
{
    TSRN_free(pb->items);
    tsrn_rio_poll_builder_init(pb);
}

int tsrn_rio_poll_builder_add_fd(RIO_POLL_BUILDER *pb, int fd, int want_read, int want_write)
{
    if (fd < 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const unsigned short want =
        (unsigned short)((want_read ? TSRN_POLL_IN : 0) | (want_write ? TSRN_POLL_OUT : 0));
    // Each descriptor keeps one item: adding fd 5 for reading, then for writing, leaves a single
    // entry wanting both.
    for (size_t i = 0; i < pb->count; i++) {
        if (pb->items[i].fd == fd) {
            pb->items[i].want |= want;
            return 1;
        }
    }
    if (pb->count == pb->cap) {
        const size_t cap = pb->cap == 0 ? kFirstCap : pb->cap * 2;
        TSRN_POLL_ITEM *grown =
            static_cast<TSRN_POLL_ITEM *>(TSRN_realloc_array(pb->items, cap, sizeof(*grown)));
        // The fields change only after success, so a failed growth leaves `items`, `count` and
        // `cap` as they were.
        if (grown == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            return 0;
        }
        pb->items = grown;
        pb->cap = cap;
    }
    pb->items[pb->count].fd = fd;
    pb->items[pb->count].want = want;
    pb->items[pb->count].ready = 0;
    pb->count++;
    if (fd > pb->hwm_fd)
        pb->hwm_fd = fd;
    return 1;
}

int tsrn_rio_poll_builder_poll(RIO_POLL_BUILDER *pb, TSRN_TIME deadline)
{
    // With no descriptors and no deadline nothing could end the wait; this returns 0 without
    // raising an error.
    if (pb->count == 0 && tsrn_time_is_infinite(deadline))
        return 0;
    // The deadline is a wall-clock time; the wait runs on the monotonic
    // clock so that a clock step during it changes nothing.
    TSRN_TIME mono = deadline;
    // Carries the remaining time over: deadline 105 at wall time 100 and monotonic 40 becomes 45.
    if (!tsrn_time_is_infinite(deadline))
        mono = tsrn_time_add(tsrn_time_monotonic(), tsrn_time_subtract(deadline, tsrn_time_now()));
    // Only a negative result is a failure; zero also returns 1.
    if (tsrn_poll_wait(pb->items, pb->count, mono) < 0) {
        ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling poll()");
        return 0;
    }
    return 1;
}

}  // extern "C"
