// Connected local socket pairs, the carriers of wake-up notifiers.
#include <errno.h>
#include <sys/socket.h>

#include "internal/event_wait.h"
#include "internal/sockets.h"

extern "C" {

int tsrn_sock_pair_open(int fds[2])
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        tsrn_sock_set_error(errno);
        fds[0] = fds[1] = -1;
        return -1;
    }
    fds[0] = pair[0];
    fds[1] = pair[1];
    return 0;
}

}  // extern "C"
