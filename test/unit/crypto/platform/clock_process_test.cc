// The coarse seconds clock and the kernel's process and thread numbers.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include "internal/platform.h"
#include "internal/time.h"

namespace {

// The seconds clock is the wall clock (not a monotonic one), at most one
// scheduler tick behind the fine one.
TEST(Clock, SecondsFollowTheWallClock)
{
    const time_t before = time(nullptr);
    const time_t coarse = tsrn_time_seconds_now();
    const time_t after = time(nullptr);
    EXPECT_GE(coarse, before - 1);
    EXPECT_LE(coarse, after);
    const uint64_t fine = tsrn_time2seconds(tsrn_time_now());
    EXPECT_LE((uint64_t)coarse, fine);
    EXPECT_GE((uint64_t)coarse + 1, fine);
}

TEST(Process, IdsAreTheKernels)
{
    EXPECT_EQ(tsrn_process_id(), (uint32_t)getpid());
    EXPECT_EQ(tsrn_thread_system_id(), (uint32_t)syscall(SYS_gettid));
    uint32_t other = 0;
    std::thread([&] { other = tsrn_thread_system_id(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, tsrn_thread_system_id());
}

}  // namespace
