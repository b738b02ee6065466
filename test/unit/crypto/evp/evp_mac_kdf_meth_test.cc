// MAC and KDF methods: the dispatch tables each family accepts, fetching
// through the test provider and the reference counts of stored and
// uncached methods.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "test_provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/evp.h"

namespace {

using MacKdf = EvpProviderTest;

// Builds a dispatch table from each list of function ids and passes it to the family's
// constructor, checking that the method is accepted or refused as the case says. The constructor
// returns void *, so M must be the type it really creates. An accepted method takes the first of
// the colon-separated names and keeps the name number 9 and the provider it was given.
template <typename M>
void check_tables(const TableCase *cases, size_t n, void *(*from)(int, const TSRN_ALGORITHM_ROW *,
                                                                   TSRN_PROVIDER *, int),
                  void (*free_fn)(M *), TSRN_PROVIDER *prov)
{
    for (size_t i = 0; i < n; i++) {
        const TableCase &c = cases[i];
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        std::vector<TSRN_DISPATCH_ENTRY> table;
        for (int id : c.ids)
            table.push_back({id, dummy});
        // The zero id ends the table. Without it the constructor would read past the last entry.
        table.push_back({0, nullptr});
        TSRN_ALGORITHM_ROW row = {"NAME-A:NAME-B", "x=1", table.data(), "desc"};
        // Cleared for each case, so that the error looked at below was raised by this table.
        ERR_clear_error();
        auto *m = static_cast<M *>(from(9, &row, prov, 1));
        EXPECT_EQ(m != nullptr, c.accepted);
        if (m != nullptr) {
            EXPECT_STREQ(m->type_name, "NAME-A");
            EXPECT_EQ(m->name_id, 9);
            EXPECT_EQ(m->prov, prov);
            free_fn(m);  // uncached: the public free releases it
        } else {
            EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS));
        }
    }
}

// A usable MAC table needs newctx (1), freectx (3), final (6) and at least one init, either 4 or
// 13. Having both inits, or repeating an entry, must not make up for a missing function.
TEST_F(MacKdf, MacDispatchTableRules)
{
    const TableCase cases[] = {
        {{1, 3, 4, 5, 6}, true},
        {{1, 3, 13, 5, 6}, true},      // init with a key object only
        {{1, 3, 4, 13, 5, 6}, true},   // both inits count once
        {{1, 3, 4, 5, 6, 5, 6}, true}, // repeats are not counted
        {{1, 3, 5, 6}, false},         // no init
        {{1, 3, 4, 5}, false},         // no final
        {{1, 4, 5, 6}, false},         // no freectx
        {{3, 4, 5, 6}, false},         // no newctx
    };
    check_tables<EVP_MAC>(cases, std::size(cases), evp_mac_from_algorithm, EVP_MAC_free, prov);
}

// A KDF table needs newctx (1), freectx (3) and derive (5). The second case shows that the further
// entries are optional.
TEST_F(MacKdf, KdfDispatchTableRules)
{
    const TableCase cases[] = {
        {{1, 3, 5}, true},
        {{1, 2, 3, 4, 5, 9, 10, 11, 12, 13}, true},
        {{1, 3}, false},    // no derive
        {{1, 5}, false},    // no freectx
        {{3, 5, 2}, false}, // no newctx
    };
    check_tables<EVP_KDF>(cases, std::size(cases), evp_kdf_from_algorithm, EVP_KDF_free, prov);
}

// Fetching by either name gives the same stored object. Its count belongs to the store, so
// callers' up_ref and free calls leave it alone.
TEST_F(MacKdf, StoredMethodsBelongToTheStore)
{
    EVP_MAC *mac = EVP_MAC_fetch(ctx, "TMAC", nullptr);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(EVP_MAC_fetch(ctx, "TEST-MAC", nullptr), mac);
    EXPECT_STREQ(EVP_MAC_get0_name(mac), "TEST-MAC");
    EXPECT_STREQ(EVP_MAC_get0_description(mac), "test MAC");
    EXPECT_EQ(EVP_MAC_get0_provider(mac), prov);
    EXPECT_EQ(EVP_MAC_is_a(mac, "tmac"), 1);
    EXPECT_EQ(EVP_MAC_is_a(mac, "TEST-KDF"), 0);
    EXPECT_EQ(EVP_MAC_is_a(nullptr, "TMAC"), 0);
    EXPECT_EQ(EVP_MAC_settable_ctx_params(mac), nullptr);
    int refs = evp_mac_refcount(mac);
    // One up_ref and two frees would leave the count one lower if they were counted. It must come
    // out unchanged.
    EXPECT_EQ(EVP_MAC_up_ref(mac), 1);
    EVP_MAC_free(mac);
    EVP_MAC_free(mac);
    EXPECT_EQ(evp_mac_refcount(mac), refs);

    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "TEST-KDF", nullptr);
    ASSERT_NE(kdf, nullptr);
    EXPECT_EQ(EVP_KDF_fetch(ctx, "TEST-KDF", nullptr), kdf);
    EXPECT_STREQ(EVP_KDF_get0_name(kdf), "TEST-KDF");
    EXPECT_EQ(EVP_KDF_get0_provider(kdf), prov);
    refs = evp_kdf_refcount(kdf);
    // Releases the caller's fetch. A stored KDF keeps its count, like the MAC above.
    EVP_KDF_free(kdf);
    EXPECT_EQ(evp_kdf_refcount(kdf), refs);

    // A MAC name is not a KDF.
    EXPECT_EQ(EVP_KDF_fetch(ctx, "TMAC", nullptr), nullptr);
    EVP_MAC_free(nullptr);
    EVP_KDF_free(nullptr);
}

// Methods from the no-store provider have no store to own them. The fetch gives the caller the
// single reference, up_ref raises the count to 2, and each free lowers it by one.
TEST_F(MacKdf, UncachedMethodsAreCountedByTheirHolders)
{
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    EVP_MAC *mac = EVP_MAC_fetch(ctx, "TEST-MAC", "provider=evp-test-nostore");
    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "TEST-KDF", "provider=evp-test-nostore");
    ASSERT_NE(mac, nullptr);
    ASSERT_NE(kdf, nullptr);
    EXPECT_EQ(evp_mac_refcount(mac), 1);
    EXPECT_EQ(evp_kdf_refcount(kdf), 1);
    EXPECT_EQ(EVP_MAC_up_ref(mac), 1);
    EXPECT_EQ(EVP_KDF_up_ref(kdf), 1);
    EXPECT_EQ(evp_mac_refcount(mac), 2);
    EXPECT_EQ(evp_kdf_refcount(kdf), 2);
    EVP_MAC_free(mac);
    EVP_KDF_free(kdf);
    EXPECT_EQ(evp_mac_refcount(mac), 1);
    EXPECT_EQ(evp_kdf_refcount(kdf), 1);
    // Both pointers are dead after these frees, so the counts cannot be read again.
    EVP_MAC_free(mac);  // the last reference: freed (ASan checks)
    EVP_KDF_free(kdf);
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

}  // namespace
