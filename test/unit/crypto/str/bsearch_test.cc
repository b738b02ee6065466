// Binary search with options.
#include <gtest/gtest.h>
#include <limits.h>

#include <vector>

#include "internal/bsearch.h"

namespace {

// Subtracting the values could overflow; the difference of two comparisons cannot. For 3 and 5 it
// gives 0 - 1 = -1.
int cmp_int(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return (x > y) - (x < y);
}

int thunk_calls;
// Forwards to the comparison it is given and counts the calls, which proves that the search went
// through the thunk.
int counting_thunk(int (*cmp)(const void *, const void *), const void *a, const void *b)
{
    thunk_calls++;
    return cmp(a, b);
}

// Index of the result, -1 for NULL.
int find(const std::vector<int> &v, int key, int flags, bool thunk = false)
{
    const void *r = tsrn_bsearch_flags(&key, v.data(), (int)v.size(), sizeof(int), cmp_int,
                                       thunk ? counting_thunk : nullptr, flags);
    // Subtracting int pointers gives an index, not a byte offset.
    return r == nullptr ? -1 : (int)(static_cast<const int *>(r) - v.data());
}

}  // namespace

// Halving from bounds 0 and 5 looks at index 2 first, hence the plain match at 2. For key 4 it
// looks at 2, 4 and 3, so the last element compared is at 3.
TEST(Bsearch, Flags)
{
    const std::vector<int> v = {1, 3, 3, 3, 5};
    EXPECT_EQ(find(v, 3, TSRN_BSEARCH_FIRST_VALUE_ON_MATCH), 1);
    EXPECT_EQ(find(v, 3, 0), 2);
    EXPECT_EQ(find(v, 4, TSRN_BSEARCH_VALUE_ON_NOMATCH), 3) << "the last element compared";
    EXPECT_EQ(find(v, 4, 0), -1);
    EXPECT_EQ(find(v, 0, 0), -1);
    EXPECT_EQ(find(v, 0, TSRN_BSEARCH_VALUE_ON_NOMATCH), 0);
    EXPECT_EQ(find(v, 9, TSRN_BSEARCH_VALUE_ON_NOMATCH), 4);
    EXPECT_EQ(find(v, 5, 0), 4);
    EXPECT_EQ(find(v, 1, 0), 0);

    const std::vector<int> same(7, 2);
    EXPECT_EQ(find(same, 2, TSRN_BSEARCH_FIRST_VALUE_ON_MATCH), 0);
    EXPECT_EQ(find({4}, 4, 0), 0);
}

// Only even values are stored, so each odd key falls just after an element and must miss.
TEST(Bsearch, FindsEveryElementOfEverySize)
{
    for (int n = 1; n <= 40; n++) {
        std::vector<int> v;
        for (int i = 0; i < n; i++)
            v.push_back(2 * i);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(find(v, 2 * i, 0), i) << n;
            ASSERT_EQ(find(v, 2 * i + 1, 0), -1) << n;
        }
    }
}

TEST(Bsearch, ThunkAndLimits)
{
    const std::vector<int> v = {1, 2, 3, 4, 5, 6, 7, 8};
    thunk_calls = 0;
    EXPECT_EQ(find(v, 6, 0, true), 5);
    EXPECT_GT(thunk_calls, 0);

    int key = 1;
    EXPECT_EQ(tsrn_bsearch_flags(&key, v.data(), 0, sizeof(int), cmp_int, nullptr, 1), nullptr);
    EXPECT_EQ(tsrn_bsearch_flags(&key, v.data(), -1, sizeof(int), cmp_int, nullptr, 1), nullptr);
    EXPECT_EQ(tsrn_bsearch_flags(&key, v.data(), 8, 0, cmp_int, nullptr, 1), nullptr);
    // 536870912 elements of 4 bytes make 2147483648, one more than INT_MAX.
    EXPECT_EQ(tsrn_bsearch_flags(&key, v.data(), INT_MAX / 4 + 1, 4, cmp_int, nullptr, 1), nullptr);
}
