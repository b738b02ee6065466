// Opaque symmetric keys over the test provider's toy key managers.
#include <string>
#include <vector>

#include "crypto/evp.h"
#include "test_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks import, sharing and release of opaque symmetric keys whose managers come from test
// providers. Keys are imported by type name or through a manager fetched beforehand, and the tests
// then look at the key bytes, the error queue, the manager's reference count and the counters of
// the test provider. Those counters outlive a single test, so they are either reset in SetUp or
// compared with a value sampled just before.
const unsigned char kRawKey[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

class SkeyTest : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        // The counter is shared by all tests; starting from 0 lets a test expect an exact count.
        toy_skey_null_frees() = 0;
    }

    // The cast holds only for managers whose key data is a Bytes object; the result is a copy,
    // independent of the key's lifetime.
    static Bytes key_bytes(const EVP_SKEY *k)
    {
        return *static_cast<const Bytes *>(evp_skey_get0_keydata(k));
    }
};

TEST_F(SkeyTest, RawImportWithOwnOrGenericManager)
{
    struct Case {
        const char *keytype;
        const char *manager;
    };
    for (const Case &c : {Case{"TOY-SKEY", "TOY-SKEY"}, Case{"AES", "GENERIC-SECRET"}}) {
        SCOPED_TRACE(c.keytype);
        EVP_SKEY *k =
            EVP_SKEY_import_raw_key(ctx, c.keytype, kRawKey, sizeof(kRawKey), "provider=evp-test");
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(EVP_SKEYMGMT_get0_name(EVP_SKEY_get0_skeymgmt(k)), c.manager);
        EXPECT_EQ(key_bytes(k), Bytes(kRawKey, kRawKey + sizeof(kRawKey)));
        EVP_SKEY_free(k);
        ERR_clear_error();
    }
    EVP_SKEY_free(nullptr);
}

TEST_F(SkeyTest, NoManagerAtAll)
{
    EXPECT_EQ(EVP_SKEY_import_raw_key(ctx, "AES", kRawKey, sizeof(kRawKey), "provider=nowhere"),
              nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, ERR_GET_REASON(ERR_R_FETCH_FAILED)));
}

TEST_F(SkeyTest, FailedImportReleasesEverything)
{
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    EVP_SKEYMGMT *m = EVP_SKEYMGMT_fetch(ctx, "TOY-SKEY", "provider=evp-test-nostore");
    ASSERT_NE(m, nullptr);
    // Taken as a baseline because the count need not be 1 after a fetch.
    const int before = evp_skeymgmt_refcount(m);
    // The toy manager refuses an empty key.
    TSRN_PARAM empty[] = {TSRN_PARAM_construct_octet_string("raw-bytes", nullptr, 0),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_SKEY_import_with_skeymgmt(ctx, m, TSRN_SKEYMGMT_SELECT_SECRET_KEY, empty),
              nullptr);
    EXPECT_EQ(toy_skey_null_frees(), 1);
    EXPECT_EQ(evp_skeymgmt_refcount(m), before);

    // A key holds a reference on an uncached manager until its last free.
    unsigned char key[] = {1, 2, 3};
    TSRN_PARAM raw[] = {TSRN_PARAM_construct_octet_string("raw-bytes", key, sizeof(key)),
                        TSRN_PARAM_construct_end()};
    EVP_SKEY *k = EVP_SKEY_import_with_skeymgmt(ctx, m, TSRN_SKEYMGMT_SELECT_SECRET_KEY, raw);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(evp_skeymgmt_refcount(m), before + 1);
    EVP_SKEYMGMT_free(m);
    // Sampled while k exists, so the free that balances the up_ref must leave it unchanged and the
    // last one must lower it by 1.
    const int alive = evp_test_algctx_alive().load();
    ASSERT_EQ(EVP_SKEY_up_ref(k), 1);
    EVP_SKEY_free(k);
    EXPECT_EQ(evp_test_algctx_alive().load(), alive);
    EXPECT_EQ(key_bytes(k), Bytes(key, key + sizeof(key)));
    EVP_SKEY_free(k);
    EXPECT_EQ(evp_test_algctx_alive().load(), alive - 1);
    // Unloaded last, after the key and the manager that came from it.
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

TEST_F(SkeyTest, ManagerWithoutFreeIsRefused)
{
    EXPECT_TRUE(refused_in_fresh_context([](TSRN_LIB_CTX *c) {
        return EVP_SKEYMGMT_fetch(c, "BAD-SKEY-NOFREE", nullptr) == nullptr;
    }));
}

}  // namespace
