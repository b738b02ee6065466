// Runs a piece of code with the process's descriptor limit lowered so that
// exactly `spare` more descriptors can be opened, and checks afterwards
// that the code left no descriptor open.
#ifndef TESSARN_TEST_SUPPORT_FD_LIMIT_H
#define TESSARN_TEST_SUPPORT_FD_LIMIT_H

#include <sys/resource.h>
#include <unistd.h>

namespace tsrn_test {

// Returns whether the lowest free descriptor is the same after fn ran (no
// descriptor leaked); false also when the limit could not be set.
template <typename Fn> bool with_spare_fds(int spare, Fn fn)
{
    struct rlimit saved;
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return false;
    const int first = dup(0);
    if (first < 0)
        return false;
    close(first);
    struct rlimit low = saved;
    low.rlim_cur = (rlim_t)(first + spare);
    if (setrlimit(RLIMIT_NOFILE, &low) != 0)
        return false;
    fn();
    setrlimit(RLIMIT_NOFILE, &saved);
    const int after = dup(0);
    if (after >= 0)
        close(after);
    return after == first;
}

}  // namespace tsrn_test

#endif
