// The wake-up notifier: readable exactly while signalled, one zero byte per
// signal, and a failed set-up that leaves nothing open.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "err_queue.h"
#include "fd_limit.h"
#include "internal/event_wait.h"
#include "rio/rio_notifier.h"
#include "tessarn/err.h"

namespace {

bool notifier_readable(const RIO_NOTIFIER &n)
{
    TSRN_POLL_ITEM it{tsrn_rio_notifier_as_fd(&n), TSRN_POLL_IN, 0};
    return tsrn_poll_wait(&it, 1, 0) == 1 && (it.ready & TSRN_POLL_IN) != 0;
}

struct SignalCase {
    int signals;
    int unsignals;
};

TEST(RioNotifier, ReadableExactlyWhileSignalled)
{
    // More signals than one drain read holds are drained by one unsignal.
    // Exactly 32 bytes end the drain on a would-block read.
    const SignalCase cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 0}, {32, 1}, {40, 1}, {0, 1}};
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.signals << " signals, " << c.unsignals << " unsignals");
        RIO_NOTIFIER n;
        ASSERT_EQ(tsrn_rio_notifier_init(&n), 1);
        ASSERT_GE(n.rfd, 0);
        ASSERT_GE(n.wfd, 0);
        for (int i = 0; i < c.signals; i++)
            EXPECT_EQ(tsrn_rio_notifier_signal(&n), 1);
        if (c.unsignals == 0 && c.signals > 0) {
            // One zero byte per signal.
            std::vector<unsigned char> buf(64, 0xAA);
            ASSERT_EQ(recv(n.rfd, buf.data(), buf.size(), MSG_PEEK), c.signals);
            for (int i = 0; i < c.signals; i++)
                EXPECT_EQ(buf[i], 0);
        }
        for (int i = 0; i < c.unsignals; i++)
            EXPECT_EQ(tsrn_rio_notifier_unsignal(&n), 1);
        EXPECT_EQ(notifier_readable(n), c.signals > 0 && c.unsignals == 0);
        // Signalled again after a drain: readable again.
        tsrn_rio_notifier_signal(&n);
        EXPECT_TRUE(notifier_readable(n));
        tsrn_rio_notifier_cleanup(&n);
        EXPECT_EQ(n.rfd, -1);
        EXPECT_EQ(n.wfd, -1);
        tsrn_rio_notifier_cleanup(&n);  // a second cleanup is harmless
    }
}

// With one free descriptor left the pair cannot be made: one system error,
// nothing left open, and cleanup of the failed notifier does nothing.
TEST(RioNotifier, FailedInitLeavesNothingOpen)
{
    ERR_clear_error();
    RIO_NOTIFIER n;
    int ok = -1;
    EXPECT_TRUE(tsrn_test::with_spare_fds(1, [&] { ok = tsrn_rio_notifier_init(&n); }));
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(n.rfd, -1);
    EXPECT_EQ(n.wfd, -1);
    const tsrn_test::LastErrorData d = tsrn_test::last_error_data();
    EXPECT_EQ(d.lib, ERR_LIB_SYS);
    EXPECT_EQ(d.reason, EMFILE);
    EXPECT_EQ(d.data, "calling socketpair()");
    ERR_get_error();
    EXPECT_EQ(ERR_get_error(), 0u);
    tsrn_rio_notifier_cleanup(&n);
}

}  // namespace
