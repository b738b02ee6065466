// The fuzz targets' property check. A failed check is a finding, except
// where allocations are failed on purpose (the corpus driver's
// allocation-failure replay): a round trip may then stop for want of
// memory, and only crashes and leaks count.
#ifndef TSRN_FUZZ_CHECK_H
#define TSRN_FUZZ_CHECK_H

#include <cstdlib>

inline bool fuzz_allocations_may_fail()
{
    static const bool on = getenv("TESSARN_TEST_MFAIL_COUNT") != nullptr
                           || getenv("TESSARN_TEST_MFAIL_POINT") != nullptr;
    return on;
}

inline void fuzz_check(bool cond)
{
    if (!cond && !fuzz_allocations_may_fail())
        abort();
}

#endif
