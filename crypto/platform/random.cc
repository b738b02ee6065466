// Random bytes from the operating system: getrandom(), or /dev/urandom on a
// kernel without it.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "internal/platform.h"

namespace {

// Fills a buffer completely with kernel random bytes, looping over short reads and interruptions,
// and returns 1, or 0 on failure, when the buffer may be partly written.
int read_urandom(unsigned char *buf, size_t len)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    while (len > 0) {
        ssize_t n = read(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return 0;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    close(fd);
    return 1;
}

}  // namespace

extern "C" int tsrn_os_random_bytes(unsigned char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = getrandom(buf, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // ENOSYS means the kernel lacks the call; the fallback fills only what is still
            // missing, as buf and len have advanced.
            return errno == ENOSYS ? read_urandom(buf, len) : 0;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}
