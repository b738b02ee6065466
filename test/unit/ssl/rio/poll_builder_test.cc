// The poll builder: one entry per socket, negative sockets refused, a bare
// deadline sleeps, and every socket added is watched however many there are.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "internal/time.h"
#include "rio/poll_builder.h"
#include "tessarn/err.h"

namespace {

struct PairSet {
    std::vector<std::array<int, 2>> pairs;
    explicit PairSet(size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            std::array<int, 2> p{-1, -1};
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p.data()), 0);
            pairs.push_back(p);
        }
    }
    ~PairSet()
    {
        for (auto &p : pairs) {
            close(p[0]);
            close(p[1]);
        }
    }
};

TEST(RioPollBuilder, DuplicatesMergeAndNegativeSocketsAreRefused)
{
    PairSet ps(1);
    RIO_POLL_BUILDER pb;
    ASSERT_EQ(tsrn_rio_poll_builder_init(&pb), 1);
    EXPECT_EQ(pb.hwm_fd, -1);
    const int fd = ps.pairs[0][0];
    EXPECT_EQ(tsrn_rio_poll_builder_add_fd(&pb, fd, 1, 0), 1);
    EXPECT_EQ(tsrn_rio_poll_builder_add_fd(&pb, fd, 0, 1), 1);
    EXPECT_EQ(tsrn_rio_poll_builder_add_fd(&pb, fd, 1, 1), 1);
    ASSERT_EQ(pb.count, 1u);
    EXPECT_EQ(pb.items[0].want, TSRN_POLL_IN | TSRN_POLL_OUT);
    EXPECT_EQ(pb.hwm_fd, fd);

    ERR_clear_error();
    EXPECT_EQ(tsrn_rio_poll_builder_add_fd(&pb, -1, 1, 0), 0);
    EXPECT_EQ(pb.count, 1u);
    const unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SSL);
    EXPECT_EQ(ERR_GET_REASON(e), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(ERR_get_error(), 0u);

    // The socket is writable: the wait reports it.
    EXPECT_EQ(tsrn_rio_poll_builder_poll(&pb, TSRN_TIME_INFINITE), 1);
    EXPECT_NE(pb.items[0].ready & TSRN_POLL_OUT, 0);
    EXPECT_EQ(pb.items[0].ready & TSRN_POLL_IN, 0);
    tsrn_rio_poll_builder_cleanup(&pb);
}

TEST(RioPollBuilder, NoSocketWaitsForTheDeadlineOnly)
{
    RIO_POLL_BUILDER pb;
    tsrn_rio_poll_builder_init(&pb);
    // Nothing to wait for and no deadline: refused at once.
    EXPECT_EQ(tsrn_rio_poll_builder_poll(&pb, TSRN_TIME_INFINITE), 0);
    // A finite deadline sleeps until it.
    const TSRN_TIME start = tsrn_time_monotonic();
    EXPECT_EQ(tsrn_rio_poll_builder_poll(&pb, tsrn_time_now() + 30 * TSRN_TIME_MS), 1);
    EXPECT_GE(tsrn_time_monotonic() - start, 29 * TSRN_TIME_MS);  // wall-clock slew
    // A deadline in the past returns without waiting.
    EXPECT_EQ(tsrn_rio_poll_builder_poll(&pb, 1), 1);
    tsrn_rio_poll_builder_cleanup(&pb);
}

// Sockets beyond the 64th are watched like the first: each of these becomes
// the only ready one in turn and the wait reports exactly it.
TEST(RioPollBuilder, TwoHundredSocketsAreAllWatched)
{
    PairSet ps(200);
    RIO_POLL_BUILDER pb;
    tsrn_rio_poll_builder_init(&pb);
    for (auto &p : ps.pairs)
        ASSERT_EQ(tsrn_rio_poll_builder_add_fd(&pb, p[0], 1, 0), 1);
    ASSERT_EQ(pb.count, 200u);
    for (size_t k : {size_t{0}, size_t{63}, size_t{64}, size_t{65}, size_t{150}, size_t{199}}) {
        SCOPED_TRACE(k);
        const char b = 1;
        ASSERT_EQ(write(ps.pairs[k][1], &b, 1), 1);
        ASSERT_EQ(tsrn_rio_poll_builder_poll(&pb, tsrn_time_now() + 10 * TSRN_TIME_SECOND), 1);
        for (size_t i = 0; i < pb.count; i++)
            EXPECT_EQ((pb.items[i].ready & TSRN_POLL_IN) != 0, i == k) << i;
        char r;
        ASSERT_EQ(read(ps.pairs[k][0], &r, 1), 1);
    }
    tsrn_rio_poll_builder_cleanup(&pb);
}

}  // namespace
