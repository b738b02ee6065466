// The thread's last system error and the values that mean a vanished peer.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/sys_error.h"

namespace {

TEST(SysError, LastAndClear)
{
    // A write on a closed descriptor fails with the thread's error set.
    ASSERT_EQ(write(-1, "x", 1), -1);
    EXPECT_EQ(tsrn_sys_error_last(), EBADF);
    tsrn_sys_error_clear();
    EXPECT_EQ(tsrn_sys_error_last(), 0);
}

TEST(SysError, PeerGone)
{
    struct Row {
        int err;
        int gone;
    };
    // Only a broken pipe and a reset say the peer went away; a shut-down
    // socket, a retry and an aborted connect do not.
    const Row rows[] = {{EPIPE, 1}, {ECONNRESET, 1},   {ESHUTDOWN, 0}, {EAGAIN, 0},
                        {EINTR, 0}, {ECONNABORTED, 0}, {ENOTCONN, 0},  {0, 0}};
    for (const Row &r : rows)
        EXPECT_EQ(tsrn_sys_error_is_peer_gone(r.err), r.gone) << r.err;
}

}  // namespace
