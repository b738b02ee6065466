/*
 * Exercises an array that maps 64-bit indexes to pointers, using one array throughout. Entries are
 * added out of order, looked up, walked and cleared, so each expected count depends on the sets
 * before it. The last lines pass a null array to the free, get and set calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/sparse_array.h"

namespace {
// Turns a number into a distinguishable pointer; the test compares such values and never
// dereferences them.
void *val(uintptr_t v) { return reinterpret_cast<void *>(v); }
}  // namespace

TEST(SparseArray, GrowthLookupAndWalkOrder)
{
    TSRN_SPARSE_ARRAY *sa = tsrn_sparse_array_new();
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(tsrn_sparse_array_get(sa, 0), nullptr);
    EXPECT_EQ(tsrn_sparse_array_get(sa, 12345), nullptr);
    EXPECT_EQ(tsrn_sparse_array_num(sa), 0u);

    ASSERT_EQ(tsrn_sparse_array_set(sa, 5, val(5)), 1);
    ASSERT_EQ(tsrn_sparse_array_set(sa, 0x123, val(0x123)), 1);
    EXPECT_EQ(tsrn_sparse_array_get(sa, 5), val(5));
    EXPECT_EQ(tsrn_sparse_array_get(sa, 0x123), val(0x123));
    EXPECT_EQ(tsrn_sparse_array_get(sa, 0x124), nullptr);
    ASSERT_EQ(tsrn_sparse_array_set(sa, UINT64_MAX, val(7)), 1);
    ASSERT_EQ(tsrn_sparse_array_set(sa, 1ULL << 40, val(9)), 1);
    // The smallest index goes in last, so the walk below can match only if it follows the index
    // and not the order of insertion.
    ASSERT_EQ(tsrn_sparse_array_set(sa, 2, val(2)), 1);
    EXPECT_EQ(tsrn_sparse_array_get(sa, UINT64_MAX), val(7));
    EXPECT_EQ(tsrn_sparse_array_get(sa, 5), val(5));
    EXPECT_EQ(tsrn_sparse_array_num(sa), 5u);

    std::vector<uint64_t> order;
    tsrn_sparse_array_doall_arg(
        sa, [](uint64_t n, void *, void *arg) { static_cast<std::vector<uint64_t> *>(arg)->push_back(n); },
        &order);
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 5, 0x123, 1ULL << 40, UINT64_MAX}));

    // Clearing lowers the count but the index stays reachable (as NULL).
    ASSERT_EQ(tsrn_sparse_array_set(sa, 0x123, nullptr), 1);
    EXPECT_EQ(tsrn_sparse_array_num(sa), 4u);
    EXPECT_EQ(tsrn_sparse_array_get(sa, 0x123), nullptr);
    // Clearing an index that is already empty succeeds and must not lower the count a second time.
    ASSERT_EQ(tsrn_sparse_array_set(sa, 0x123, nullptr), 1);
    EXPECT_EQ(tsrn_sparse_array_num(sa), 4u);
    tsrn_sparse_array_free(sa);
    tsrn_sparse_array_free(nullptr);
    EXPECT_EQ(tsrn_sparse_array_get(nullptr, 1), nullptr);
    EXPECT_EQ(tsrn_sparse_array_set(nullptr, 1, val(1)), 0);
}
