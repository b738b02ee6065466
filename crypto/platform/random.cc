// Random bytes from the operating system.
#include <errno.h>
#include <sys/random.h>

#include "internal/platform.h"

extern "C" int tsrn_os_random_bytes(unsigned char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = getrandom(buf, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}
