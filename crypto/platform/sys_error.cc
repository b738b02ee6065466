// The thread's last system error and what some of its values mean.
#include <errno.h>

#include "internal/sys_error.h"

extern "C" {

int tsrn_sys_error_last(void)
{
    return errno;
}

void tsrn_sys_error_clear(void)
{
    errno = 0;
}

int tsrn_sys_error_is_peer_gone(int err)
{
    return err == EPIPE || err == ECONNRESET ? 1 : 0;
}

}  // extern "C"
