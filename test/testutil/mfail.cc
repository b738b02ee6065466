// Memory-failure injector. The tests' allocation hooks sit behind the
// library's allocation functions for the whole process; the injector counts
// and fails allocations through them only while a test has armed it.
#include "mfail.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "mfail_hooks.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

// Runs a test body repeatedly, first to count its guarded allocations and then with one chosen
// allocation failing per run. Settings are read from the environment at install time.
// mfail_begin_test resets the shared state, mfail_next_run picks the next point and ends the
// series, and mfail_decide, called from the allocation hooks, compares a running counter with that
// point. test_run_mfail is the loop that joins these steps and reports counting and injection as
// two subtests.
struct settings {
    bool disable = false;
    bool skip_all = false;
    bool skip_slow = false;
    int point = -1;
    int start = 0;
    int count = 0;
    bool count_only = false;
    int slow = 1000;
};

// phase is 0 when idle or finished, 1 for the counting run and 2 for injecting runs.
// mfail_begin_test replaces everything here except installed.
struct state {
    int installed = 0;
    int count_only = 0;
    int count = 0;
    int mode = MFAIL_MODE_EVERY;
    int phase = 0;
    int iteration = 0;
    int current_point = -1;
    int sample_index = 0;
    int sample_total = 0;
    int counted = 0;
    int started = 0;
    int too_slow = 0;
    int count_all = 0;
    // Touched by the allocation hooks.
    int failure_point = -1;
    int counter = 0;
    int triggered = 0;
    int armed = 0;
};

settings cfg;
state s;

bool env_flag(const char *name)
{
    const char *v = getenv(name);
    // Unset, empty and exactly "0" mean off; other texts, even "00" or "no", mean on.
    return v != nullptr && *v != '\0' && !(v[0] == '0' && v[1] == '\0');
}

int env_number(const char *name, int dflt)
{
    const char *v = getenv(name);
    int n;
    return v != nullptr && parse_nonneg_int(v, &n) ? n : dflt;
}

void read_settings()
{
    cfg.skip_all = env_flag("TESSARN_TEST_MFAIL_SKIP_ALL");
    cfg.skip_slow = env_flag("TESSARN_TEST_MFAIL_SKIP_SLOW");
    cfg.point = env_number("TESSARN_TEST_MFAIL_POINT", -1);
    cfg.start = env_number("TESSARN_TEST_MFAIL_START", 0);
    cfg.count = env_number("TESSARN_TEST_MFAIL_COUNT", 0);
    cfg.count_only = env_flag("TESSARN_TEST_MFAIL_COUNT_ONLY");
    cfg.slow = env_number("TESSARN_TEST_MFAIL_SLOW", 1000);
}

}  // namespace

// Counts one allocation while armed; true when it is the one to fail.
bool mfail_decide(size_t size, const char *file)
{
    // Zero-size requests are neither counted nor failed, so they do not shift the index of the
    // others.
    if (size == 0)
        return false;
    if (!__atomic_load_n(&s.armed, __ATOMIC_RELAXED) || (!s.count_all && file == nullptr))
        return false;
    // Indexes start at 0, so point 3 fails the fourth counted request. triggered limits a run to
    // one failure even if the body arms again, which restarts the counter.
    const int v = s.counter++;
    if (s.failure_point >= 0 && !s.triggered && v == s.failure_point) {
        s.triggered = 1;
        return true;
    }
    return false;
}

namespace {

void reset_run()
{
    s.counter = 0;
    s.triggered = 0;
    s.armed = 0;
    // The counting run gets -1, which mfail_decide takes as no point to fail.
    s.failure_point = s.phase == 2 ? s.current_point : -1;
}

double clock_seconds()
{
    // Processor time cut to whole milliseconds: with 1000000 clocks per second, 2500 ticks become
    // 0.002.
    return static_cast<double>(clock() / (CLOCKS_PER_SEC / 1000)) / 1000.0;
}

}  // namespace

int mfail_install(int opt_in)
{
    if (s.installed)
        return 1;
    cfg.disable = env_flag("TESSARN_TEST_MFAIL_DISABLE");
    if (cfg.disable)
        return 0;
    read_settings();
    // With opt_in the hooks are connected only if the environment asks for a count, a point or
    // count-only.
    if (opt_in && cfg.count < 1 && cfg.point < 0 && !cfg.count_only)
        return 0;
    if (!mfail_hooks_install())
        return -1;
    s.installed = 1;
    s.failure_point = -1;
    return 1;
}

void mfail_begin_test(int iteration, int flags, int count)
{
    // Installation holds for the whole process, so it has to outlive the per-test reset.
    const int installed = s.installed;
    s = state();
    s.installed = installed;
    s.iteration = iteration;
    s.count_all = (flags & MFAIL_BEGIN_COUNT_ALL) != 0;
    s.count_only = cfg.count_only || (flags & MFAIL_BEGIN_COUNT_ONLY) != 0;
    // A count of 1 or more from the environment overrides the test's own.
    s.count = cfg.count >= 1 ? cfg.count : count;
    // A fixed point beats sampling, and sampling without a usable count falls back to every point.
    if (cfg.point >= 0)
        s.mode = MFAIL_MODE_SINGLE;
    else if ((flags & MFAIL_BEGIN_SAMPLED) != 0 && s.count >= 1)
        s.mode = MFAIL_MODE_SAMPLED;
    else
        s.mode = MFAIL_MODE_EVERY;
    s.phase = 1;
}

// Spreads the samples evenly over start to total - 1 and shifts them by iteration, so that
// repeated iterations reach different points. With total 10, 3 samples and start 0, the stride is
// 3: iteration 0 gives 0, 3, 7 and iteration 1 gives 1, 4, 8.
int mfail_sample_point(int k, int total, int samples, int iteration, int start)
{
    const int range = total - start;
    if (range < 1 || samples < 1)
        return start;
    int stride = range / samples;
    if (2 * (range % samples) >= samples)
        stride++;
    const int offset = stride > 0 ? iteration % stride : 0;
    int p = (k * range + samples / 2) / samples + offset;
    // The shift can pass the end: with range 5 and 2 samples the stride is 3, so iteration 2 puts
    // sample 1 at 3 + 2 = 5, clamped to 4.
    if (p > range - 1)
        p = range - 1;
    if (p < 0)
        p = 0;
    return start + p;
}

int mfail_next_run(void)
{
    // The first call only starts the counting run; each later call first evaluates the run that
    // has just ended.
    if (!s.started) {
        s.started = 1;
        if (s.phase == 0)
            return 0;
        reset_run();
        return 1;
    }
    auto done = [] {
        s.phase = 0;
        return 0;
    };
    switch (s.phase) {
    case 1:
        // Has to be taken before reset_run clears the counter.
        s.counted = s.counter;
        if (s.count_only)
            return done();
        // Sampled tests are exempt because their number of runs is already bounded by the sample
        // count.
        if (cfg.skip_slow && s.mode != MFAIL_MODE_SAMPLED && s.counted > cfg.slow) {
            s.too_slow = 1;
            return done();
        }
        if (s.mode == MFAIL_MODE_SINGLE) {
            // Not compared with the counted total; a point past the end simply never triggers, and
            // test_run_mfail notes that.
            s.current_point = cfg.point;
        } else if (s.mode == MFAIL_MODE_SAMPLED) {
            // There are never more samples than counted allocations.
            s.sample_total = s.count < s.counted ? s.count : s.counted;
            if (s.sample_total < 1 || cfg.start >= s.counted)
                return done();
            s.sample_index = 0;
            s.current_point =
                mfail_sample_point(0, s.counted, s.sample_total, s.iteration, cfg.start);
        } else {
            if (cfg.start >= s.counted)
                return done();
            s.current_point = cfg.start;
        }
        s.phase = 2;
        break;
    case 2:
        if (s.mode == MFAIL_MODE_SINGLE)
            return done();
        if (s.mode == MFAIL_MODE_SAMPLED) {
            if (++s.sample_index >= s.sample_total)
                return done();
            s.current_point = mfail_sample_point(s.sample_index, s.counted, s.sample_total,
                                                 s.iteration, cfg.start);
        } else if (++s.current_point >= s.counted) {
            // With 5 counted allocations and start 2, the runs fail points 2, 3 and 4, then the
            // series ends.
            return done();
        }
        break;
    default:
        return 0;
    }
    reset_run();
    return 1;
}

void mfail_arm(void)
{
    // Restarting at each arm makes the first guarded allocation index 0, whatever was allocated
    // before it. If a body arms twice, only the last section's count remains.
    s.counter = 0;
    __atomic_store_n(&s.armed, 1, __ATOMIC_RELAXED);
}

void mfail_disarm(void)
{
    __atomic_store_n(&s.armed, 0, __ATOMIC_RELAXED);
}

int mfail_was_triggered(void)
{
    return s.triggered;
}

int mfail_installed(void)
{
    return s.installed;
}

int mfail_skip_injection(void)
{
    return !s.installed || cfg.skip_all;
}

int mfail_count_only(void)
{
    return s.count_only || cfg.count_only;
}

int mfail_too_slow(void)
{
    return s.too_slow;
}

int mfail_phase(void)
{
    return s.phase;
}

int mfail_mode(void)
{
    return s.mode;
}

int mfail_current_point(void)
{
    return s.phase == 2 ? s.current_point : -1;
}

int mfail_allocation_count(void)
{
    return s.counter;
}

int mfail_counted_allocations(void)
{
    return s.counted;
}

int mfail_slow_threshold(void)
{
    return cfg.slow;
}

int test_run_mfail(const test_table_entry *e, int iteration)
{
    static const char kSource[] = "test/testutil/driver";
    const double t0 = clock_seconds();
    const int outer = test_level();
    // The subtest lines sit four levels deeper; both return paths restore the outer level.
    test_set_level(outer + 4);
    test_print_out("Subtest: %s[%d]\n", e->name, iteration);
    test_print_tap("1..2\n");
    test_flush_out();
    test_flush_tap();

    int flags = 0;
    if (e->mfail_flags & MFAIL_TEST_SAMPLED)
        flags |= MFAIL_BEGIN_SAMPLED;
    // Lenient tests also count requests that carry no file name, and below they may return
    // something other than 0 after an injected failure.
    if (e->mfail_flags & MFAIL_TEST_LENIENT)
        flags |= MFAIL_BEGIN_COUNT_ALL;
    const bool lenient = (e->mfail_flags & MFAIL_TEST_LENIENT) != 0;
    mfail_begin_test(iteration, flags, e->mfail_count);
    int verdict = 1, runs = 0, allocations = 0;

    while (mfail_next_run()) {
        const int phase = s.phase;
        ERR_clear_error();
        const int rv = e->num == -1 ? e->single() : e->iterated(iteration);
        // Covers a body that returned without disarming, so that the checks and reports below are
        // not counted or failed.
        mfail_disarm();
        if (phase == 1) {
            allocations = mfail_allocation_count();
            // A body that fails with no allocation failing says nothing about injection, so the
            // second subtest is skipped and the whole test fails.
            if (!check_int_eq(kSource, __LINE__, "rv", "1", rv, 1)) {
                test_report_error("mfail test '%s': counting iteration failed", e->name);
                test_report_verdict(0, "1 - counting (%d allocations)", allocations);
                test_report_verdict(TEST_SKIP_VERDICT, "2 - injection (counting failed)");
                test_set_level(outer);
                return 0;
            }
            test_report_verdict(1, "1 - counting (%d allocations)", allocations);
            // Leaves here when not installed or skip-all is set; count-only and too-slow end in
            // mfail_next_run instead.
            if (mfail_skip_injection())
                break;
            continue;
        }
        runs++;
        // A result of -1 fails the test whether or not an allocation was failed, lenient or not.
        if (rv == -1) {
            test_report_error("mfail test '%s': unconditional failure at point %d", e->name,
                              s.current_point);
            verdict = 0;
        } else if (mfail_was_triggered()) {
            if (!lenient && !check_int_eq(kSource, __LINE__, "rv", "0", rv, 0)) {
                test_report_error("mfail test '%s': allocation failure at point %d not handled",
                                  e->name, s.current_point);
                verdict = 0;
            }
        } else if (s.mode == MFAIL_MODE_SINGLE) {
            test_print_tap("# point %d is beyond the last allocation point\n", s.current_point);
            test_flush_tap();
        } else if (!check_int_eq(kSource, __LINE__, "rv", "1", rv, 1)) {
            // Reached when this run made too few allocations to get to its point; with nothing
            // failed, the body must return 1.
            test_report_error("mfail test '%s': no injection but test failed", e->name);
            verdict = 0;
        }
    }

    // The skip reasons come first because verdict is still 1 when no injecting run took place. A
    // body without allocations ends in the last branch with 0 iterations and a pass.
    if (!s.installed)
        test_report_verdict(TEST_SKIP_VERDICT, "2 - injection (mfail not installed)");
    else if (cfg.skip_all)
        test_report_verdict(TEST_SKIP_VERDICT, "2 - injection (mfail skip-all set)");
    else if (s.count_only)
        test_report_verdict(TEST_SKIP_VERDICT, "2 - injection (count only)");
    else if (s.too_slow)
        test_report_verdict(TEST_SKIP_VERDICT,
                            "2 - injection (%d allocations exceeds slow threshold %d)",
                            allocations, cfg.slow);
    else
        test_report_verdict(verdict, "2 - injection (%d iterations, %.3fs)", runs,
                            clock_seconds() - t0);
    test_set_level(outer);
    return verdict;
}
