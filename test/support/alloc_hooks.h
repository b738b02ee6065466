// Allocation hooks for tests, installed through CRYPTO_set_mem_functions
// before main() in every test binary that uses one of these functions. They
// pass through to the C allocator and can fail chosen allocations, count
// them, and report whether blocks were wiped before being freed.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tessarn/err.h"

namespace tsrn_test {

// False when the library had allocated before the hooks could be set.
bool alloc_hooks_installed();

// ---- Failures and counts: only the calling thread's allocations count ----

// The nth allocation from now fails (0 = the next one); with every_later,
// all allocations after it fail as well.
void alloc_fail_nth(long n, bool every_later = false);
// Requests larger than n bytes fail, on every thread.
void alloc_fail_above(size_t n);
// Ends both kinds of failure.
void alloc_fail_off();
// Whether an allocation armed by alloc_fail_nth has failed, and where the
// library asked for it ("file:line", empty when none failed).
bool alloc_fail_hit();
std::string alloc_fail_site();
// Allocations (malloc, and realloc of a null pointer) by this thread since
// the last reset.
long alloc_count();
void alloc_count_reset();

// A further judge of every allocation on every thread, for drivers that keep
// a failure plan of their own (the TAP framework's memory-failure injector
// plans through this, so that one set of hooks serves both). Returning true
// fails the request; nullptr removes the judge.
using AllocDecider = bool (*)(size_t n, const char *file, int line);
void alloc_set_decider(AllocDecider decider);

// ---- Observation across threads ----

// Blocks allocated through the hooks and not yet freed.
long alloc_live();
// The largest request since the last reset.
size_t alloc_max_request();
void alloc_max_request_reset();

// Wipe checks: blocks allocated while tracking is on are remembered; when
// such a block is freed (tracking on or off), its size and whether every
// byte was zero are recorded. Turning tracking on forgets earlier blocks
// and records.
struct ReleasedBlock {
    size_t size;
    bool zero;
};
void alloc_track(bool on);
// The blocks recorded since the last call; clears the record.
std::vector<ReleasedBlock> alloc_released_take();
// Where the blocks allocated while tracking and not yet freed were asked
// for ("file:line").
std::vector<std::string> alloc_tracked_live_sites();
// Secrets that must be gone from memory: a block allocated while tracking
// that still holds a watched byte string when freed is reported by
// alloc_watch_take ("file:line" of the block), which also ends the watch.
void alloc_watch(const std::vector<unsigned char> &secret);
std::vector<std::string> alloc_watch_take();

// Runs fn() with its nth allocation failing, for n = 0, 1, ... until a run
// allocates fewer than n + 1 times (no failure hit); fn checks what a failed
// run must leave behind. Returns the number of runs in which an allocation
// failed.
template <class F> long alloc_fail_sweep(F &&fn, long limit = 100000)
{
    long n = 0;
    for (; n < limit; n++) {
        alloc_fail_nth(n);
        fn();
        const bool hit = alloc_fail_hit();
        alloc_fail_off();
        if (!hit)
            break;
    }
    return n;
}

// What alloc_fail_sweep_threads saw: the runs in which an allocation failed,
// and one line for each run that left blocks allocated.
struct AllocSweep {
    long failed_runs = 0;
    std::vector<std::string> leaks;
};

// As alloc_fail_sweep, each run on a new thread (so that what the thread
// keeps for itself is released before the blocks are counted), with the
// error queue cleared after it; a run that leaves a block behind is
// reported with the failing site and where the blocks left were asked for.
template <class F> AllocSweep alloc_fail_sweep_threads(F &&fn, long limit)
{
    AllocSweep r;
    for (long n = 0; n < limit; n++) {
        const long live = alloc_live();
        bool hit = false;
        std::string site;
        alloc_track(true);
        std::thread([&] {
            alloc_fail_nth(n);
            fn();
            hit = alloc_fail_hit();
            site = alloc_fail_site();
            alloc_fail_off();
            ERR_clear_error();
        }).join();
        alloc_track(false);
        if (alloc_live() != live) {
            std::string left;
            for (const auto &s : alloc_tracked_live_sites())
                left += " " + s;
            r.leaks.push_back("run " + std::to_string(n) + " failing " + site + " left" + left);
        }
        if (!hit)
            break;
        r.failed_runs++;
    }
    return r;
}

// Scope that fails the nth allocation of this thread and ends the failure
// when it closes.
class AllocFailScope {
public:
    explicit AllocFailScope(long n, bool every_later = false) { alloc_fail_nth(n, every_later); }
    ~AllocFailScope() { alloc_fail_off(); }
    AllocFailScope(const AllocFailScope &) = delete;
    AllocFailScope &operator=(const AllocFailScope &) = delete;
};

}  // namespace tsrn_test
