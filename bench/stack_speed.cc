// Pointer stack: appends, sorted look-ups and middle insertions, beside a
// std::vector doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "tessarn/stack.h"

namespace {

// The arguments point at slots of the stack, so one dereference gives the stored pointer, whose
// value is itself the number to compare.
int cmp_long(const void *a, const void *b)
{
    long x = (long)*static_cast<const void *const *>(a);
    long y = (long)*static_cast<const void *const *>(b);
    // Gives -1, 0 or 1; unlike x - y, it cannot overflow.
    return (x > y) - (x < y);
}

// The number is kept in the pointer itself, so items need no allocation and freeing the stack is
// enough.
void *as_item(long v)
{
    return reinterpret_cast<void *>(v);
}

void BM_StackPush(benchmark::State &state)
{
    const long n = state.range(0);
    for (auto _ : state) {
        TESSARN_STACK *st = TESSARN_sk_new_null();
        for (long i = 0; i < n; i++)
            TESSARN_sk_push(st, as_item(i));
        benchmark::DoNotOptimize(st);
        TESSARN_sk_free(st);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackPush)->Arg(1000)->Arg(1000000);

void BM_VectorPush(benchmark::State &state)
{
    const long n = state.range(0);
    for (auto _ : state) {
        // Built and destroyed inside the timed loop without a reserve, so growth and release count
        // here as they do for the stack.
        std::vector<void *> v;
        for (long i = 0; i < n; i++)
            v.push_back(as_item(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPush)->Arg(1000)->Arg(1000000);

// Look-ups in a sorted stack of n items (binary search).
void BM_StackSortedFind(benchmark::State &state)
{
    const long n = state.range(0);
    TESSARN_STACK *st = TESSARN_sk_new(cmp_long);
    for (long i = 0; i < n; i++)
        TESSARN_sk_push(st, as_item(2 * i + 1));
    TESSARN_sk_sort(st);
    long k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TESSARN_sk_find(st, as_item(2 * k + 1)));
        // 7919 shares no factor with 1000 or 1000000, so k visits every index before repeating;
        // for n = 1000 it goes 0, 919, 838.
        k = (k + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
    TESSARN_sk_free(st);
}
BENCHMARK(BM_StackSortedFind)->Arg(1000)->Arg(1000000);

void BM_VectorLowerBound(benchmark::State &state)
{
    const long n = state.range(0);
    std::vector<long> v;
    for (long i = 0; i < n; i++)
        v.push_back(2 * i + 1);
    long k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), 2 * k + 1));
        k = (k + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorLowerBound)->Arg(1000)->Arg(1000000);

// Sorted insertion keeps the sorted flag: find the place, insert there.
void BM_StackSortedInsert(benchmark::State &state)
{
    const long n = state.range(0);
    for (auto _ : state) {
        TESSARN_STACK *st = TESSARN_sk_new(cmp_long);
        // Restarting from the same seed makes every iteration insert the same sequence.
        long x = 12345;
        for (long i = 0; i < n; i++) {
            x = (x * 1103515245 + 12345) & 0x7fffffff;
            int lo = 0, hi = TESSARN_sk_num(st);
            // Items before lo are less than x and those from hi on are not. With 10, 20, 30 and x
            // = 20, hi becomes 1, then lo becomes 1, so a duplicate goes in before its equal.
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if ((long)TESSARN_sk_value(st, mid) < x)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            TESSARN_sk_insert(st, as_item(x), lo);
        }
        benchmark::DoNotOptimize(TESSARN_sk_is_sorted(st));
        TESSARN_sk_free(st);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackSortedInsert)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
