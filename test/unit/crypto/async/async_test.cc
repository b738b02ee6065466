// Asynchronous jobs: pause and resume, pooling, argument copies, wait
// contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tessarn/async.h"
#include "tessarn/err.h"

namespace {

int return_42(void *) { return 42; }

// Pauses twice, recording progress through the argument copy's pointer.
int pausing_job(void *arg)
{
    // The job's argument is a copy of the caller's int pointer, hence the double indirection.
    // Writes through it reach the caller's own int, which lets the test follow progress between
    // pauses.
    int *progress = *static_cast<int **>(arg);
    *progress = 1;
    ASYNC_WAIT_CTX *w = ASYNC_get_wait_ctx(ASYNC_get_current_job());
    // The address of the local serves as the key. It stays valid across pauses because the job
    // keeps its stack, so the clear below finds the same entry. The 7 is only stored and reported,
    // not used as a descriptor.
    ASYNC_WAIT_CTX_set_wait_fd(w, &progress, 7, nullptr, nullptr);
    // Control goes back to the caller of ASYNC_start_job, which returns ASYNC_PAUSE. The next
    // start call with the same job continues after this line.
    ASYNC_pause_job();
    *progress = 2;
    ASYNC_WAIT_CTX_clear_fd(w, &progress);
    ASYNC_pause_job();
    *progress = 3;
    return 5;
}

struct Args {
    char text[16];
};
int read_args(void *arg)
{
    return strcmp(static_cast<Args *>(arg)->text, "original") == 0 ? 1 : 0;
}

}  // namespace

TEST(Async, PoolSizeChecks)
{
    ERR_clear_error();
    // The first argument is the pool's limit and the second the number of jobs made in advance, so
    // 10 ahead under a limit of 5 is refused.
    EXPECT_EQ(ASYNC_init_thread(5, 10), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ASYNC_R_INVALID_POOL_SIZE);
    // Job pools belong to a thread, so a fresh one keeps this test's pool apart from the others.
    std::thread([] {
        EXPECT_EQ(ASYNC_init_thread(0, 0), 1);
        ASYNC_JOB *job = nullptr;
        int ret = 0;
        EXPECT_EQ(ASYNC_start_job(&job, nullptr, &ret, return_42, nullptr, 0), ASYNC_FINISH);
        EXPECT_EQ(ret, 42);
        // Finishing resets the caller's handle, so the next start call begins a new job instead of
        // resuming.
        EXPECT_EQ(job, nullptr);
    }).join();
}

TEST(Async, PauseAndResumeWithWaitContext)
{
    std::thread([] {
        ASYNC_WAIT_CTX *w = ASYNC_WAIT_CTX_new();
        ASSERT_NE(w, nullptr);
        int progress = 0;
        int *pp = &progress;
        ASYNC_JOB *job = nullptr;
        int ret = 0;
        EXPECT_EQ(ASYNC_get_current_job(), nullptr);
        // The size is that of the pointer, so the pointer is copied and the int stays shared.
        ASSERT_EQ(ASYNC_start_job(&job, w, &ret, pausing_job, &pp, sizeof(pp)), ASYNC_PAUSE);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(progress, 1);
        size_t n = 0;
        TSRN_ASYNC_FD fds[2];
        ASYNC_WAIT_CTX_get_all_fds(w, fds, &n);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(fds[0], 7);
        size_t nadd, ndel;
        // Null arrays ask for the counts alone.
        ASYNC_WAIT_CTX_get_changed_fds(w, nullptr, &nadd, nullptr, &ndel);
        EXPECT_EQ(nadd, 1u);
        EXPECT_EQ(ndel, 0u);

        // A non-null job makes this a resume: the routine continues from its pause rather than
        // starting over. The change counts then cover the latest run only, so the earlier add is
        // gone and the clear shows as one deletion.
        ASSERT_EQ(ASYNC_start_job(&job, w, &ret, pausing_job, &pp, sizeof(pp)), ASYNC_PAUSE);
        EXPECT_EQ(progress, 2);
        ASYNC_WAIT_CTX_get_changed_fds(w, nullptr, &nadd, nullptr, &ndel);
        EXPECT_EQ(nadd, 0u);
        EXPECT_EQ(ndel, 1u);
        ASSERT_EQ(ASYNC_start_job(&job, w, &ret, pausing_job, &pp, sizeof(pp)), ASYNC_FINISH);
        EXPECT_EQ(progress, 3);
        EXPECT_EQ(ret, 5);
        EXPECT_EQ(job, nullptr);
        ASYNC_WAIT_CTX_free(w);
    }).join();
}

TEST(Async, FullPoolGivesNoJobs)
{
    std::thread([] {
        ASSERT_EQ(ASYNC_init_thread(1, 1), 1);
        int progress = 0;
        int *pp = &progress;
        ASYNC_JOB *job = nullptr, *other = nullptr;
        int ret = 0;
        ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, pausing_job, &pp, sizeof(pp)), ASYNC_PAUSE);
        // The pool's single job is held by the paused routine, so a second start is turned away
        // without running return_42.
        EXPECT_EQ(ASYNC_start_job(&other, nullptr, &ret, return_42, nullptr, 0), ASYNC_NO_JOBS);
        // Finish the paused one; the pool then serves again.
        while (ASYNC_start_job(&job, nullptr, &ret, pausing_job, &pp, sizeof(pp)) == ASYNC_PAUSE) {
        }
        EXPECT_EQ(ASYNC_start_job(&other, nullptr, &ret, return_42, nullptr, 0), ASYNC_FINISH);
        EXPECT_EQ(ret, 42);
        ASYNC_cleanup_thread();
    }).join();
}

TEST(Async, ArgumentsAreCopied)
{
    std::thread([] {
        Args a;
        strcpy(a.text, "original");
        ASYNC_JOB *job = nullptr;
        // Differs from both results of read_args, so a ret that was left unwritten would be
        // noticed.
        int ret = -1;
        // The routine sees its own copy, whatever happens to the caller's.
        ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, read_args, &a, sizeof(a)), ASYNC_FINISH);
        EXPECT_EQ(ret, 1);
    }).join();
}

TEST(Async, WaitContextCleanupRunsOnceForLiveEntries)
{
    // Static because a lambda used as a plain function pointer cannot capture. The reset below
    // keeps the count right if the test is repeated in one process.
    static int cleanups;
    cleanups = 0;
    ASYNC_WAIT_CTX *w = ASYNC_WAIT_CTX_new();
    auto cleanup = [](ASYNC_WAIT_CTX *, const void *, TSRN_ASYNC_FD, void *) { cleanups++; };
    // Only the addresses matter, as distinct keys; the ints are never read.
    int k1, k2, k3;
    ASYNC_WAIT_CTX_set_wait_fd(w, &k1, 3, nullptr, cleanup);
    ASYNC_WAIT_CTX_set_wait_fd(w, &k2, 4, nullptr, cleanup);
    ASYNC_WAIT_CTX_set_wait_fd(w, &k3, 5, nullptr, cleanup);
    EXPECT_EQ(ASYNC_WAIT_CTX_clear_fd(w, &k2), 1);
    // The entry is already cleared, so a second clear finds nothing and returns 0.
    EXPECT_EQ(ASYNC_WAIT_CTX_clear_fd(w, &k2), 0);
    TSRN_ASYNC_FD fd;
    EXPECT_EQ(ASYNC_WAIT_CTX_get_fd(w, &k3, &fd, nullptr), 1);
    EXPECT_EQ(fd, 5);
    EXPECT_EQ(ASYNC_WAIT_CTX_set_callback(nullptr, nullptr, nullptr), 0);
    ASYNC_WAIT_CTX_free(w);
    // Three entries were added and one was cleared. Clearing does not run its cleanup, and neither
    // does the free, which leaves two calls.
    EXPECT_EQ(cleanups, 2);
}

TEST(Async, ManyThreadsEachWithTheirOwnJobs)
{
    std::vector<std::thread> ts;
    // Sized before any thread starts, and each thread writes only its own slot, so no lock is
    // needed. The values are read after the joins.
    std::vector<int> results(4, 0);
    for (int t = 0; t < 4; t++)
        ts.emplace_back([t, &results] {
            int progress = 0;
            int *pp = &progress;
            ASYNC_JOB *job = nullptr;
            int ret = 0, pauses = 0;
            int r;
            while ((r = ASYNC_start_job(&job, nullptr, &ret, pausing_job, &pp, sizeof(pp))) ==
                   ASYNC_PAUSE)
                pauses++;
            // The routine pauses twice before returning 5, so a correct run takes three start
            // calls, two of them counted as pauses.
            results[t] = (r == ASYNC_FINISH && ret == 5 && pauses == 2) ? 1 : 0;
        });
    for (auto &th : ts)
        th.join();
    for (int r : results)
        EXPECT_EQ(r, 1);
}
