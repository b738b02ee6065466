// The wake-up notifier over a local socket pair.
#include "rio_notifier.h"

#include <errno.h>
#include <stdint.h>

#include "internal/event_wait.h"
#include "internal/sockets.h"
#include "tessarn/err.h"

namespace {

// Unsignalling drains in reads of this size until one comes back short.
constexpr size_t kDrainChunk = 16;

}  // namespace

extern "C" {

int tsrn_rio_notifier_init(RIO_NOTIFIER *nfy)
{
    int fds[2];
    if (tsrn_sock_pair_open(fds) != 0) {
        ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling socketpair()");
        nfy->rfd = nfy->wfd = -1;
        return 0;
    }
    nfy->rfd = fds[0];
    nfy->wfd = fds[1];
    return 1;
}

void tsrn_rio_notifier_cleanup(RIO_NOTIFIER *nfy)
{
    if (nfy->rfd < 0)
        return;
    tsrn_sock_close(nfy->wfd);
    tsrn_sock_close(nfy->rfd);
    nfy->rfd = nfy->wfd = -1;
}

int tsrn_rio_notifier_signal(RIO_NOTIFIER *nfy)
{
    const uint8_t zero = 0;
    // Other failures are left alone: once one byte is queued the read side
    // stays readable whatever later sends do.
    while (tsrn_sock_send(nfy->wfd, &zero, 1, 0) < 0 && tsrn_sock_error() == EINTR) {
    }
    return 1;
}

int tsrn_rio_notifier_unsignal(RIO_NOTIFIER *nfy)
{
    uint8_t buf[kDrainChunk];
    long got;
    for (;;) {
        got = tsrn_sock_recv(nfy->rfd, buf, sizeof(buf), 0);
        if (got < 0 && tsrn_sock_error() == EINTR)
            continue;
        if (got < (long)sizeof(buf))
            break;
    }
    return got >= 0 || tsrn_sock_error_is_retryable(tsrn_sock_error());
}

int tsrn_rio_notifier_as_fd(const RIO_NOTIFIER *nfy)
{
    return nfy->rfd;
}

}  // extern "C"
