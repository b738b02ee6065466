// A library context of its own with the "default" provider loaded.
#ifndef TESSARN_TEST_PROVIDERS_DEFAULT_PROVIDER_FIXTURE_H
#define TESSARN_TEST_PROVIDERS_DEFAULT_PROVIDER_FIXTURE_H

#include <gtest/gtest.h>

#include "tessarn/libctx.h"
#include "tessarn/provider.h"

// The library context is created with the test object and the provider in SetUp. Derived fixtures
// call this SetUp before their own work and this TearDown after it.
class DefaultProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libctx, nullptr);
        prov = TSRN_PROVIDER_load(libctx, "default");
        ASSERT_NE(prov, nullptr);
    }
    void TearDown() override
    {
        // The provider is unloaded before its library context is freed.
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(libctx);
    }
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
};

#endif
