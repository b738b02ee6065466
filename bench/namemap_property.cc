// Fetch-path look-ups: name-to-number through the lock-free name map (600
// names, about the size of a filled map), and the parse, cache look-up and
// scoring of property texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/namemap.h"
#include "internal/property.h"
#include "tessarn/libctx.h"

namespace {

TSRN_LIB_CTX *bench_ctx()
{
    // Built by the first caller and then shared by all benchmarks here. Initialisation of a local
    // static is thread-safe, which the four-thread run of BM_NameToNumber relies on. The context
    // is never freed.
    static TSRN_LIB_CTX *ctx = [] {
        TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
        TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(c);
        for (int i = 0; i < 300; i++) {
            // Each pass gives one entry two names: i = 17 adds "ALG-17:alg.alias.17", so 300
            // passes make 600 names.
            const std::string names = "ALG-" + std::to_string(i) + ":alg.alias." + std::to_string(i);
            tsrn_namemap_add_names(map, 0, names.c_str(), ':');
        }
        return c;
    }();
    return ctx;
}

void BM_NameToNumber(benchmark::State &st)
{
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(bench_ctx());
    // The first two differ in letter case from the names added above ("ALG-17", "alg.alias.212");
    // the last two are not added by bench_ctx.
    static const char *const names[] = {"alg-17", "ALG.ALIAS.212", "RSASSA-PSS",
                                        "no-such-name"};
    const char *name = names[st.range(0)];
    for (auto _ : st)
        benchmark::DoNotOptimize(tsrn_namemap_name_to_number(map, name));
    st.SetLabel(name);
}
// Both ends of the range count, so 0 to 3 index the four entries of names; widen it when adding
// one.
BENCHMARK(BM_NameToNumber)->DenseRange(0, 3);
BENCHMARK(BM_NameToNumber)->Arg(0)->Threads(4);

void BM_ParseQuery(benchmark::State &st)
{
    for (auto _ : st) {
        TSRN_PROPERTY_LIST *q = tsrn_parse_query(bench_ctx(), "provider=default,?fips=yes,-output", 0);
        benchmark::DoNotOptimize(q);
        tsrn_property_list_free(q);
    }
}
BENCHMARK(BM_ParseQuery);

void BM_CachedDefinition(benchmark::State &st)
{
    const char *text = "provider=default,fips=yes,output=der,structure=spki";
    TSRN_PROPERTY_LIST *pl = tsrn_parse_property(bench_ctx(), text);
    // Stored before the loop, so that parsing and storing stay out of the look-up's time.
    tsrn_property_defn_store(bench_ctx(), text, &pl);
    for (auto _ : st)
        benchmark::DoNotOptimize(tsrn_property_defn_lookup(bench_ctx(), text));
}
BENCHMARK(BM_CachedDefinition);

void BM_Score(benchmark::State &st)
{
    // All three clauses of the query have a matching name and value in the definition, which also
    // holds structure=spki.
    TSRN_PROPERTY_LIST *q = tsrn_parse_query(bench_ctx(), "provider=default,?fips=yes,?output=der", 0);
    TSRN_PROPERTY_LIST *d =
        tsrn_parse_property(bench_ctx(), "provider=default,fips=yes,output=der,structure=spki");
    for (auto _ : st)
        benchmark::DoNotOptimize(tsrn_property_query_score(q, d));
    tsrn_property_list_free(q);
    tsrn_property_list_free(d);
}
BENCHMARK(BM_Score);

}  // namespace

BENCHMARK_MAIN();
