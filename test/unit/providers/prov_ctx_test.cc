// Provider context services: configuration values read through the core's
// get-params upcall, and the process-wide record of the seeding upcalls.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "../../../providers/prov_ctx.h"
#include "default_provider_fixture.h"
#include "tessarn/params.h"

namespace {

std::map<std::string, const char *> g_config;
bool g_core_fails = false;

int fake_core_get_params(const TSRN_CORE_HANDLE *, TSRN_PARAM *params)
{
    if (g_core_fails)
        return 0;
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        auto it = g_config.find(p->key);
        if (it == g_config.end())
            continue;
        *static_cast<const char **>(p->data) = it->second;
        p->return_size = it->second == nullptr ? 0 : strlen(it->second);
    }
    return 1;
}

TsrnProvCtx config_ctx()
{
    TsrnProvCtx ctx{};
    ctx.handle = reinterpret_cast<const TSRN_CORE_HANDLE *>(&g_config);
    ctx.core_get_params = fake_core_get_params;
    return ctx;
}

TEST(ProvCtxParams, BooleanWordsAndDefaults)
{
    struct Case {
        const char *value;
        int def;
        int want;
    } cases[] = {
        {"1", 0, 1},     {"TRUE", 0, 1}, {"yes", 0, 1}, {"On", 0, 1},  {"0", 1, 0},
        {"False", 1, 0}, {"no", 1, 0},   {"OFF", 1, 0}, {"2", 1, 1},   {"2", 0, 0},
        {"On ", 0, 0},   {"", 1, 1},     {"10", 0, 0},  {"yess", 1, 1}, {nullptr, 1, 1},
    };
    TsrnProvCtx ctx = config_ctx();
    for (const Case &c : cases) {
        g_config = {{"ml-dsa.retain_seed", c.value}};
        EXPECT_EQ(tsrn_prov_ctx_get_bool_param(&ctx, "ml-dsa.retain_seed", c.def), c.want)
            << (c.value ? c.value : "(null)");
    }
}

TEST(ProvCtxParams, StringValueOrDefault)
{
    TsrnProvCtx ctx = config_ctx();
    g_config = {{"ml-kem.import_pct_type", "none"}};
    EXPECT_STREQ(tsrn_prov_ctx_get_param_string(&ctx, "ml-kem.import_pct_type", "random"), "none");
    // A name the core does not know, a failing core, no upcall, no context.
    EXPECT_STREQ(tsrn_prov_ctx_get_param_string(&ctx, "ml-dsa.input_formats", "dflt"), "dflt");
    g_core_fails = true;
    EXPECT_STREQ(tsrn_prov_ctx_get_param_string(&ctx, "ml-kem.import_pct_type", "random"), "random");
    g_core_fails = false;
    TsrnProvCtx bare{};
    EXPECT_STREQ(tsrn_prov_ctx_get_param_string(&bare, "ml-kem.import_pct_type", "random"), "random");
    EXPECT_EQ(tsrn_prov_ctx_get_bool_param(nullptr, "ml-dsa.prefer_seed", 1), 1);
}

void fake_nonce_a() {}
void fake_nonce_b() {}

// Runs after a real default-provider start, so the core's own seeding
// functions are the ones on record and other tests keep starting it.
TEST_F(DefaultProviderTest, SeedingUpcallsKeepTheFirstFunctions)
{
    TSRN_FUNC_PTR recorded = tsrn_prov_seeding_get(TSRN_FUNC_GET_NONCE);
    TSRN_FUNC_PTR mine = recorded != nullptr ? recorded : fake_nonce_a;
    TSRN_DISPATCH_ENTRY same[] = {{TSRN_FUNC_GET_NONCE, mine}, {0, nullptr}};
    EXPECT_TRUE(tsrn_prov_seeding_from_dispatch(same));
    EXPECT_EQ(tsrn_prov_seeding_get(TSRN_FUNC_GET_NONCE), mine);

    TSRN_FUNC_PTR other = mine == fake_nonce_b ? fake_nonce_a : fake_nonce_b;
    TSRN_DISPATCH_ENTRY different[] = {{TSRN_FUNC_GET_NONCE, other}, {0, nullptr}};
    EXPECT_FALSE(tsrn_prov_seeding_from_dispatch(different));
    EXPECT_EQ(tsrn_prov_seeding_get(TSRN_FUNC_GET_NONCE), mine);

    // Other ids are not seeding upcalls and are ignored.
    TSRN_DISPATCH_ENTRY unrelated[] = {{TSRN_FUNC_CORE_GET_PARAMS, other}, {0, nullptr}};
    EXPECT_TRUE(tsrn_prov_seeding_from_dispatch(unrelated));
    EXPECT_EQ(tsrn_prov_seeding_get(TSRN_FUNC_CORE_GET_PARAMS), nullptr);

    // A second start of the default provider offers the same functions.
    TSRN_LIB_CTX *other_ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(other_ctx, nullptr);
    TSRN_PROVIDER *p = TSRN_PROVIDER_load(other_ctx, "default");
    EXPECT_NE(p, nullptr);
    TSRN_PROVIDER_unload(p);
    TSRN_LIB_CTX_free(other_ctx);
}

}  // namespace
