// Memory-failure injector: a test runs once to count the allocations of its
// guarded section (between mfail_arm and mfail_disarm), then once per chosen
// allocation point with that allocation failing.
#pragma once

#include <cstddef>

struct test_table_entry;

// Flags of mfail_begin_test.
#define MFAIL_BEGIN_SAMPLED 0x1
#define MFAIL_BEGIN_COUNT_ALL 0x2
#define MFAIL_BEGIN_COUNT_ONLY 0x4

#define MFAIL_MODE_EVERY 0
#define MFAIL_MODE_SAMPLED 1
#define MFAIL_MODE_SINGLE 2

// 1 installed (or already), 0 not installed, -1 the library refused.
int mfail_install(int opt_in);
void mfail_begin_test(int iteration, int flags, int count);
int mfail_next_run(void);
void mfail_arm(void);
void mfail_disarm(void);
int mfail_was_triggered(void);

int mfail_installed(void);
int mfail_skip_injection(void);
int mfail_count_only(void);
int mfail_too_slow(void);
int mfail_phase(void);
int mfail_mode(void);
int mfail_current_point(void);
int mfail_allocation_count(void);
int mfail_counted_allocations(void);
int mfail_slow_threshold(void);
int mfail_sample_point(int k, int total, int samples, int iteration, int start);

int test_run_mfail(const test_table_entry *entry, int iteration);
