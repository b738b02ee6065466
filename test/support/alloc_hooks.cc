/*
 * Puts wrappers around the library's allocator, set up by a static initialiser. Each
 * non-null-block resize and each new request first passes should_fail, which applies the size
 * limit, the decider and then the calling thread's countdown. Blocks obtained while tracking is on
 * enter a map under a mutex, and hook_free inspects their bytes before releasing them. The
 * countdown and its result belong to one thread, while limits, totals and the tracking record are
 * shared by all threads.
 */
#include "alloc_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <tessarn/crypto.h>

namespace tsrn_test {
namespace {

// Per-thread failure plan.
thread_local long t_until_failure = -1;  // allocations left before one fails; -1 = off
thread_local bool t_every_later = false;
thread_local bool t_hit = false;
thread_local const char *t_hit_file = nullptr;
thread_local int t_hit_line = 0;
// Counts the requests that reach the countdown, resizes included. Those refused by the size limit
// or the decider are left out.
thread_local long t_count = 0;

// SIZE_MAX means no limit, since no size is greater.
std::atomic<size_t> g_fail_above{SIZE_MAX};
std::atomic<long> g_live{0};
std::atomic<size_t> g_max_request{0};
std::atomic<bool> g_tracking{false};
std::atomic<AllocDecider> g_decider{nullptr};

// Blocks allocated while tracking, with their sizes; and what was released.
// Heap-allocated once and never destroyed so that frees after exit() work.
struct Block {
    size_t size;
    const char *file;
    int line;
};
struct Track {
    std::mutex mu;
    std::unordered_map<void *, Block> sizes;
    std::vector<ReleasedBlock> released;
    // Secret byte strings no tracked block may hold when freed, and where
    // the blocks that still held one were asked for.
    std::vector<std::vector<unsigned char>> watched;
    std::vector<std::string> watch_hits;
};
Track &track()
{
    static Track *t = new Track;
    return *t;
}

bool should_fail(size_t n, const char *file, int line)
{
    size_t prev = g_max_request.load(std::memory_order_relaxed);
    // A failed exchange reloads prev, so the loop ends once another thread has stored a value of
    // at least n. The maximum includes requests that are then refused.
    while (n > prev && !g_max_request.compare_exchange_weak(prev, n, std::memory_order_relaxed)) {
    }
    if (n > g_fail_above.load(std::memory_order_relaxed))
        return true;
    if (AllocDecider d = g_decider.load(std::memory_order_relaxed); d != nullptr && d(n, file, line))
        return true;
    t_count++;
    if (t_until_failure < 0)
        return false;
    // After alloc_fail_nth(2) two requests lower the countdown to 0 and the third fails. It then
    // goes to -1 and later requests pass, unless t_every_later keeps it at 0.
    if (t_until_failure == 0) {
        t_hit = true;
        t_hit_file = file;
        t_hit_line = line;
        if (!t_every_later)
            t_until_failure = -1;
        return true;
    }
    t_until_failure--;
    return false;
}

void *hook_malloc(size_t n, const char *file, int line)
{
    if (should_fail(n, file, line))
        return nullptr;
    void *p = malloc(n);
    if (p == nullptr)
        return nullptr;
    g_live.fetch_add(1, std::memory_order_relaxed);
    if (g_tracking.load(std::memory_order_relaxed)) {
        Track &t = track();
        std::lock_guard<std::mutex> g(t.mu);
        t.sizes[p] = Block{n, file, line};
    }
    return p;
}

void *hook_realloc(void *p, size_t n, const char *file, int line)
{
    if (p == nullptr)
        return hook_malloc(n, file, line);
    if (should_fail(n, file, line))
        return nullptr;
    void *q = realloc(p, n);
    if (q == nullptr)
        return nullptr;
    Track &t = track();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.sizes.find(p);
    // The entry moves to the new address with its new size but keeps the original file and line. A
    // block that was not tracked stays untracked.
    if (it != t.sizes.end()) {
        Block b = it->second;
        b.size = n;
        t.sizes.erase(it);
        t.sizes[q] = b;
    }
    return q;
}

void hook_free(void *p, const char *, int)
{
    if (p == nullptr)
        return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    {
        Track &t = track();
        std::lock_guard<std::mutex> g(t.mu);
        // The lookup ignores g_tracking, so a tracked block freed after tracking ends is still
        // recorded.
        auto it = t.sizes.find(p);
        if (it != t.sizes.end()) {
            const auto *b = static_cast<const unsigned char *>(p);
            const size_t n = it->second.size;
            const bool zero = std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
            t.released.push_back({n, zero});
            // An empty string would match in any non-empty block, so it is skipped.
            for (const auto &w : t.watched)
                if (!w.empty() && std::search(b, b + n, w.begin(), w.end()) != b + n)
                    t.watch_hits.push_back(std::string(it->second.file != nullptr ? it->second.file : "?")
                                           + ":" + std::to_string(it->second.line));
            // Must come before free: afterwards another thread may get the same address and enter
            // its own block under it.
            t.sizes.erase(it);
        }
    }
    free(p);
}

// Creates the record before the hooks go in, so it exists by the first hooked call.
const bool g_installed = [] {
    track();
    return CRYPTO_set_mem_functions(hook_malloc, hook_realloc, hook_free) == 1;
}();

}  // namespace

bool alloc_hooks_installed() { return g_installed; }

// Arms the calling thread only and forgets its earlier hit; a negative n arms nothing.
void alloc_fail_nth(long n, bool every_later)
{
    t_until_failure = n;
    t_every_later = every_later;
    t_hit = false;
    t_hit_file = nullptr;
}

void alloc_fail_above(size_t n) { g_fail_above.store(n); }

void alloc_set_decider(AllocDecider decider) { g_decider.store(decider); }

// Leaves t_hit and the site alone, so they can be read after the plan ends. The decider also stays
// in place.
void alloc_fail_off()
{
    t_until_failure = -1;
    t_every_later = false;
    g_fail_above.store(SIZE_MAX);
}

bool alloc_fail_hit() { return t_hit; }

std::string alloc_fail_site()
{
    if (!t_hit)
        return "";
    return std::string(t_hit_file != nullptr ? t_hit_file : "?") + ":" + std::to_string(t_hit_line);
}
long alloc_count() { return t_count; }
void alloc_count_reset() { t_count = 0; }
long alloc_live() { return g_live.load(); }
size_t alloc_max_request() { return g_max_request.load(); }
void alloc_max_request_reset() { g_max_request.store(0); }
void alloc_track(bool on)
{
    if (on) {
        Track &t = track();
        std::lock_guard<std::mutex> g(t.mu);
        t.sizes.clear();
        t.released.clear();
    }
    // Switching off keeps the entries, so the sites of blocks still live can be listed afterwards.
    g_tracking.store(on);
}

std::vector<ReleasedBlock> alloc_released_take()
{
    Track &t = track();
    std::lock_guard<std::mutex> g(t.mu);
    std::vector<ReleasedBlock> out;
    out.swap(t.released);
    return out;
}

std::vector<std::string> alloc_tracked_live_sites()
{
    Track &t = track();
    std::lock_guard<std::mutex> g(t.mu);
    std::vector<std::string> out;
    for (const auto &[p, b] : t.sizes)
        out.push_back(std::string(b.file != nullptr ? b.file : "?") + ":" + std::to_string(b.line));
    // The map has no fixed order; sorting makes the list repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

void alloc_watch(const std::vector<unsigned char> &secret)
{
    Track &t = track();
    std::lock_guard<std::mutex> g(t.mu);
    t.watched.push_back(secret);
}

std::vector<std::string> alloc_watch_take()
{
    Track &t = track();
    std::lock_guard<std::mutex> g(t.mu);
    std::vector<std::string> out;
    out.swap(t.watch_hits);
    // Hits and watched strings go under one lock, so no free in between can add a hit for the old
    // watch.
    t.watched.clear();
    return out;
}

}  // namespace tsrn_test
