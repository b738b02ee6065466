// Fetch costs: a repeated fetch answered by the query cache (one and
// several threads), the method store's selection by property query (parse
// and score), and a fetch that bypasses the cache.
#include <benchmark/benchmark.h>

#include <atomic>

#include "internal/core.h"
#include "internal/evp_fetch.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// Only the terminator: nothing here ever computes a digest, so the methods need no functions.
const TSRN_DISPATCH_ENTRY impl[] = {{0, nullptr}};

// Three rows share a name and differ in properties, which gives the selection something to weigh.
// For "fips=no,?bench.speed=fast" the second row fails the required part, the first and third
// pass, and the third wins on the optional part. The null row ends the table.
const TSRN_ALGORITHM_ROW rows[] = {
    {"BENCH-A:BENCH-A-ALIAS", "provider=bench,fips=no", impl, nullptr},
    {"BENCH-A", "provider=bench,fips=yes", impl, nullptr},
    {"BENCH-A", "provider=bench,fips=no,bench.speed=fast", impl, nullptr},
    {"BENCH-B", "provider=bench", impl, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW *query(void *, int op, int *no_store)
{
    *no_store = 0;
    // Other operations get a null table, meaning that nothing is offered for them.
    return op == TSRN_OP_DIGEST ? rows : nullptr;
}

const TSRN_DISPATCH_ENTRY dispatch[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<TSRN_FUNC_PTR>(query)},
    {0, nullptr},
};

int bench_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
               const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = dispatch;
    *provctx = nullptr;
    return 1;
}

// The count starts at 1 for whoever created the object, and is atomic because up to eight
// benchmark threads share it.
struct Method {
    std::atomic<int> refs{1};
};

void *from_algorithm(int, const TSRN_ALGORITHM_ROW *, TSRN_PROVIDER *, int)
{
    return new Method;
}

int up_ref(void *m)
{
    static_cast<Method *>(m)->refs++;
    return 1;
}

void release(void *m)
{
    // The decrement and its result are one atomic step, so a single thread sees 0 and deletes.
    if (--static_cast<Method *>(m)->refs == 0)
        delete static_cast<Method *>(m);
}

struct Setup {
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
    Setup()
    {
        TSRN_PROVIDER_add_builtin(ctx, "bench", bench_init);
        prov = TSRN_PROVIDER_load(ctx, "bench");
    }
};

// A function-local static is built once even when several threads arrive together, so the provider
// is loaded a single time.
Setup &setup()
{
    static Setup s;
    return s;
}

void BM_FetchCacheHit(benchmark::State &state)
{
    TSRN_LIB_CTX *ctx = setup().ctx;
    for (auto _ : state)
        benchmark::DoNotOptimize(evp_generic_fetch(ctx, TSRN_OP_DIGEST, "BENCH-A",
                                                   "?bench.speed=fast", from_algorithm, up_ref,
                                                   release));
}
BENCHMARK(BM_FetchCacheHit)->ThreadRange(1, 8);

void BM_StoreSelectByQuery(benchmark::State &state)
{
    TSRN_LIB_CTX *ctx = setup().ctx;
    // Fills the store and registers the name; without it the direct lookup below would have
    // nothing to find.
    evp_generic_fetch(ctx, TSRN_OP_DIGEST, "BENCH-A", nullptr, from_algorithm, up_ref, release);
    auto *store = static_cast<TSRN_METHOD_STORE *>(
        TSRN_LIB_CTX_get_data(ctx, TSRN_LIB_CTX_EVP_METHOD_STORE_INDEX));
    // The store is keyed by name number and operation combined, not by the name.
    int id = static_cast<int>(evp_method_id(
        tsrn_namemap_name_to_number(tsrn_namemap_for_ctx(ctx), "BENCH-A"), TSRN_OP_DIGEST));
    for (auto _ : state) {
        void *m = nullptr;
        benchmark::DoNotOptimize(
            tsrn_method_store_fetch(store, id, "fips=no,?bench.speed=fast", nullptr, &m));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_StoreSelectByQuery)->ThreadRange(1, 8);

}  // namespace

BENCHMARK_MAIN();
