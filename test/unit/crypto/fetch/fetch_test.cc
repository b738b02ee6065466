// The generic fetch over the fake provider: method ids, names and aliases,
// the query cache, best-scoring selection, the exact failure texts,
// providers that ask not to be stored, do_all and the default query.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fake_method.h"
#include "internal/core.h"
#include "internal/namemap.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// Each test gets a new library context with the fake provider loaded. TearDown compares the number
// of live fake methods with the number before the test, so a reference lost or a method leaked by
// a test fails that same test.
class Fetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the context exists. The counter outlives a single test, so the later check
        // is against this baseline and not against zero.
        alive0 = fake_methods_alive().load();
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        // The name has to be tied to its init function first, because the load below finds the
        // provider by name.
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake", fake_provider_init), 1);
        prov = TSRN_PROVIDER_load(ctx, "fake");
        ASSERT_NE(prov, nullptr);
        // The error queue outlives a test, so it is emptied here to let pop_error see only what
        // the test itself raises.
        ERR_clear_error();
    }
    void TearDown() override
    {
        // A test that gives up the provider itself must set prov to null, or this would take away
        // an activation that is already gone.
        if (prov != nullptr) {
            EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
        }
        // The context goes before the count is compared, because its method store keeps the stored
        // methods alive until then.
        TSRN_LIB_CTX_free(ctx);
        EXPECT_EQ(fake_methods_alive().load(), alive0);
        ERR_clear_error();
    }
    std::string ident(int op, const char *name, const char *q)
    {
        FakeMethod *m = fake_fetch(ctx, op, name, q);
        if (m == nullptr)
            return "<none>";
        // Copied before the release, which destroys a method that no store holds.
        std::string r = m->ident;
        fake_method_release(m);
        return r;
    }
    // The number goes into the method id and into the failure texts, so tests look it up at run
    // time instead of fixing a value.
    int number(const char *name)
    {
        return tsrn_namemap_name_to_number(tsrn_namemap_for_ctx(ctx), name);
    }

    TSRN_LIB_CTX *ctx = nullptr;
    TSRN_PROVIDER *prov = nullptr;
    int alive0 = 0;
};

// One entry taken from the error queue. The library and reason are cut out of the packed code with
// the ERR_GET macros; data stays empty when the entry has no text.
struct Err {
    unsigned long code = 0;
    std::string data;
};

Err pop_error()
{
    const char *data = nullptr;
    int flags = 0;
    Err e;
    // Takes the oldest entry off the queue and gives code 0 when the queue is empty, which is how
    // a test shows that nothing more was recorded.
    e.code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    // The pointer is text only if the flag says so, and it belongs to the queue, hence the copy.
    if (data != nullptr && (flags & ERR_TXT_STRING))
        e.data = data;
    return e;
}

TEST(MethodId, Bounds)
{
    // The name number sits above the low eight bits, which hold the operation: 1 shifted left by
    // 8, plus 2, is 0x102.
    EXPECT_EQ(evp_method_id(1, 2), 0x102U);
    // Both parts at their largest fill all 31 value bits, so each valid id still fits a positive
    // int.
    EXPECT_EQ(evp_method_id(0x7FFFFF, 0xFF), 0x7FFFFFFFU);
    // 8388608 is 0x800000, one more than the largest name number; shifted by 8 it would reach the
    // sign bit.
    EXPECT_EQ(evp_method_id(8388608, 1), 0U);
    // 256 needs a ninth bit and would run into the name part.
    EXPECT_EQ(evp_method_id(1, 256), 0U);
    // Zero and negative parts are refused too, which leaves 0 free to mean that there is no id.
    EXPECT_EQ(evp_method_id(0, 1), 0U);
    EXPECT_EQ(evp_method_id(1, 0), 0U);
    EXPECT_EQ(evp_method_id(-1, 1), 0U);
}

TEST_F(Fetch, NamesAliasesAndTheCache)
{
    int built0 = fake_methods_alive().load();
    FakeMethod *a = fake_fetch(ctx, TSRN_OP_DIGEST, "FAKE-HASH", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ident, "hash-plain");
    EXPECT_EQ(a->prov, prov);
    // Every implementation of the operation was built, once.
    int built = fake_methods_alive().load() - built0;
    // The five are hash-plain, hash-fips, hash-fast, hash-fast-small and sum. The row whose
    // constructor refuses adds nothing to the count.
    EXPECT_EQ(built, 5);
    // Pointers are compared, not idents: a repeated fetch has to return the very same object.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "FAKE-HASH", nullptr), a);
    // The alias and the dotted number below lead to the same name number, hence to the same
    // method.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "fake-hash-alias", nullptr), a);
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "1.3.6.1.4.1.99999.1", ""), a);
    EXPECT_EQ(fake_methods_alive().load() - built0, built);

    // The query cache answers repeated fetches, for the provider asked for
    // and for any provider.
    int id = static_cast<int>(evp_method_id(number("FAKE-HASH"), TSRN_OP_DIGEST));
    // This is the context's own store, the one the fetches above have filled.
    auto *store = static_cast<TSRN_METHOD_STORE *>(
        TSRN_LIB_CTX_get_data(ctx, TSRN_LIB_CTX_EVP_METHOD_STORE_INDEX));
    void *hit = nullptr;
    ASSERT_EQ(tsrn_method_store_cache_get(store, nullptr, id, "", &hit), 1);
    EXPECT_EQ(hit, a);
    ASSERT_EQ(tsrn_method_store_cache_get(store, prov, id, "", &hit), 1);
    // An implementation with fips=yes exists, but nobody has fetched with that query yet. The
    // cache looks up the query text and does no matching of its own.
    EXPECT_EQ(tsrn_method_store_cache_get(store, nullptr, id, "fips=yes", &hit), 0);

    // Stored methods are not counted by their users.
    int refs = a->refcnt.load();
    // The method can still be read after this, since the store and not the caller keeps it alive.
    fake_method_release(a);
    EXPECT_EQ(a->refcnt.load(), refs);
}

TEST_F(Fetch, BestScoringImplementationWins)
{
    // A plain entry must be met, while one with a question mark only adds to the score. With both
    // options given, hash-fast-small meets two and beats hash-fast, which wins when speed alone is
    // asked for. A required entry that nothing meets, such as provider=other, leaves no candidate.
    struct {
        const char *q;
        const char *want;
    } cases[] = {
        {nullptr, "hash-plain"},
        {"fips=yes", "hash-fips"},
        {"fips=no", "hash-plain"},
        {"?fake.speed=fast", "hash-fast"},
        {"?fake.speed=fast,?fake.size=small", "hash-fast-small"},
        {"fips=no,?fake.size=small", "hash-fast-small"},
        {"?fips=yes,?fake.speed=fast", "hash-fips"},
        {"-fips", "hash-plain"},
        {"provider=fake", "hash-plain"},
        {"provider=other", "<none>"},
    };
    for (int round = 0; round < 2; round++) // the second round is served by the cache
        for (const auto &c : cases)
            EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", c.q), c.want)
                << (c.q ? c.q : "NULL") << " round " << round;
}

TEST_F(Fetch, FailureTexts)
{
    // Build the operation first: its refusing row would make the first
    // construction report "fetch failed".
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "sum");
    // Drops whatever the refusing row left behind, so the next pop returns the error of the fetch
    // under test.
    ERR_clear_error();
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "NO-SUCH-ALGORITHM", nullptr), nullptr);
    Err e = pop_error();
    EXPECT_EQ(ERR_GET_LIB(e.code), ERR_LIB_EVP);
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    // The number after the name is 0 because the name is not known. A null query prints as <null>,
    // while the empty one further down prints as nothing between the parentheses.
    EXPECT_EQ(e.data, "Non-default library context, Algorithm (NO-SUCH-ALGORITHM : 0), "
                      "Properties (<null>)");
    // One failed fetch leaves exactly one entry.
    EXPECT_EQ(pop_error().code, 0UL);

    // A known name that nothing satisfies.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "FAKE-HASH", "fips=maybe"), nullptr);
    e = pop_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    EXPECT_EQ(e.data, "Non-default library context, Algorithm (FAKE-HASH : " +
                          std::to_string(number("FAKE-HASH")) + "), Properties (fips=maybe)");
    ERR_clear_error();

    // A name offered only for another operation.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_MAC, "FAKE-HASH", ""), nullptr);
    // Names are numbered across operations, so the text shows the number the digest gave this name
    // although no MAC bears it.
    e = pop_error();
    EXPECT_EQ(e.data, "Non-default library context, Algorithm (FAKE-HASH : " +
                          std::to_string(number("FAKE-HASH")) + "), Properties ()");
    ERR_clear_error();

    // A bad operation id.
    EXPECT_EQ(fake_fetch(ctx, 0, "FAKE-HASH", nullptr), nullptr);
    // A bad operation id has its own reason, distinct from an algorithm that is merely not found.
    EXPECT_EQ(ERR_GET_REASON(pop_error().code), ERR_GET_REASON(ERR_R_INTERNAL_ERROR));
    ERR_clear_error();
}

TEST_F(Fetch, ConstructorFailureIsFetchFailed)
{
    // The first construction of the operation meets the refusing
    // constructor; the name was unknown until then.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "FAKE-BROKEN", nullptr), nullptr);
    Err e = pop_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_FETCH_FAILED));
    EXPECT_EQ(e.data, "Non-default library context, Algorithm (FAKE-BROKEN : 0), "
                      "Properties (<null>)");
    ERR_clear_error();
    // The operation is built now: later fetches find nothing to build.
    EXPECT_EQ(fake_fetch(ctx, TSRN_OP_DIGEST, "FAKE-BROKEN", nullptr), nullptr);
    e = pop_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    // The name has a number now, because the first attempt registered it even though its
    // constructor refused.
    EXPECT_EQ(e.data, "Non-default library context, Algorithm (FAKE-BROKEN : " +
                          std::to_string(number("FAKE-BROKEN")) + "), Properties (<null>)");
    ERR_clear_error();
    // One refusing row does not keep its neighbours from being built and stored.
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "sum");
}

TEST_F(Fetch, NoStoreMethodsBelongToTheCaller)
{
    FakeMethod *c1 = fake_fetch(ctx, TSRN_OP_CIPHER, "FAKE-CIPHER", nullptr);
    FakeMethod *c2 = fake_fetch(ctx, TSRN_OP_CIPHER, "FAKE-CIPHER", nullptr);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c1, c2); // built anew every time
    EXPECT_EQ(c1->no_store, 1);
    EXPECT_EQ(c1->refcnt.load(), 1); // the temporary store's reference is gone
    // Counted while both methods are alive. Each holds a single reference, so the two releases
    // must lower the count by two.
    int alive = fake_methods_alive().load();
    fake_method_release(c1);
    fake_method_release(c2);
    EXPECT_EQ(fake_methods_alive().load(), alive - 2);
}

TEST_F(Fetch, DoAllWalksEveryMethodOfTheOperation)
{
    // Nothing has been fetched before the first walk, so the walk has to build the methods itself.
    // A multiset keeps repeats, so a method visited twice would show, while the order of the
    // visits is left open.
    auto collect = [this](int op) {
        std::multiset<std::string> seen;
        // The callback captures nothing, so it converts to a plain function pointer; the set
        // reaches it through arg.
        evp_generic_do_all(
            ctx, op,
            [](void *meth, void *arg) {
                static_cast<std::multiset<std::string> *>(arg)->insert(
                    static_cast<FakeMethod *>(meth)->ident);
            },
            &seen, fake_method_from_algorithm, fake_method_up_ref, fake_method_free);
        return seen;
    };
    EXPECT_EQ(collect(TSRN_OP_DIGEST),
              (std::multiset<std::string>{"hash-plain", "hash-fips", "hash-fast",
                                          "hash-fast-small", "sum"}));
    // The cipher asks not to be stored, yet the walk must visit it as well.
    EXPECT_EQ(collect(TSRN_OP_CIPHER), (std::multiset<std::string>{"cipher"}));
    EXPECT_EQ(collect(TSRN_OP_MAC), (std::multiset<std::string>{"mac"}));
    EXPECT_TRUE(collect(TSRN_OP_KDF).empty());
    // A walk records no error.
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST_F(Fetch, DefaultQuery)
{
    // With no default set the result is an empty string and not null. The caller owns it and frees
    // it.
    char *s = evp_get_global_properties_str(ctx, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    TSRN_free(s);

    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-plain"); // now cached
    ASSERT_EQ(evp_set_default_properties_int(ctx, "fips=yes", 0, 0), 1);
    // The null query was cached as hash-plain a moment ago, so this passes only if changing the
    // default discards cached answers.
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-fips");
    // The caller's entry takes precedence over the default entry of the same name.
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", "fips=no"), "hash-plain");
    s = evp_get_global_properties_str(ctx, 0);
    EXPECT_STREQ(s, "fips=yes");
    TSRN_free(s);

    // A mirrored query does not replace one set directly.
    EXPECT_EQ(evp_set_default_properties_int(ctx, "fips=no", 0, 1), 0);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-fips");

    // The switch off overrides the entry.
    ASSERT_EQ(evp_default_properties_set_fips(ctx, 0, 0), 1);
    s = evp_get_global_properties_str(ctx, 0);
    EXPECT_STREQ(s, "-fips");
    TSRN_free(s);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-plain");
    ASSERT_EQ(evp_default_properties_set_fips(ctx, 1, 0), 1);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-fips");

    ERR_clear_error();
    // The query does not parse, as its name starts with a digit. The call fails and the earlier
    // default stays in force, which the last fetch confirms.
    EXPECT_EQ(evp_set_default_properties_int(ctx, "3fips=yes", 0, 0), 0);
    bool found = false;
    // Reads the queue to its end, because the parser may record entries of its own beside the one
    // looked for.
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        found = found || (ERR_GET_LIB(e) == ERR_LIB_EVP
                          && ERR_GET_REASON(e) == EVP_R_DEFAULT_QUERY_PARSE_ERROR);
    EXPECT_TRUE(found);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-HASH", nullptr), "hash-fips");
}

TEST_F(Fetch, FromOneProvider)
{
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(ctx, "base");
    ASSERT_NE(base, nullptr);
    auto *m = static_cast<FakeMethod *>(evp_generic_fetch_from_provider(
        prov, TSRN_OP_DIGEST, "FAKE-SUM", nullptr, fake_method_from_algorithm,
        fake_method_up_ref, fake_method_free));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ident, "sum");
    // The same context also holds the provider that does offer this name, so a result here would
    // mean that the search had left the given provider.
    EXPECT_EQ(evp_generic_fetch_from_provider(base, TSRN_OP_DIGEST, "FAKE-SUM", nullptr,
                                              fake_method_from_algorithm, fake_method_up_ref,
                                              fake_method_free),
              nullptr);
    ERR_clear_error();
    // The fixture unloads only prov, so this activation has to be returned here.
    EXPECT_EQ(TSRN_PROVIDER_unload(base), 1);
}

TEST_F(Fetch, DeactivationDropsMethodsAndReactivationRebuildsThem)
{
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "sum");
    // A second load returns the same provider object and adds one activation, which the unload
    // below takes off again.
    TSRN_PROVIDER *again = TSRN_PROVIDER_load(ctx, "fake");
    ASSERT_EQ(again, prov);
    EXPECT_EQ(TSRN_PROVIDER_unload(again), 1);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "sum"); // still activated once
    EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
    // The last activation is gone. The null keeps TearDown from unloading again if the reload
    // below fails.
    prov = nullptr;
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "<none>");
    ERR_clear_error();
    prov = TSRN_PROVIDER_load(ctx, "fake");
    ASSERT_NE(prov, nullptr);
    EXPECT_EQ(ident(TSRN_OP_DIGEST, "FAKE-SUM", nullptr), "sum");
}

}  // namespace
