// Provider objects: creation, initialisation, activation and reference
// counts, the fallback provider, module loading and its failures, reason
// strings, the core table's parameter and error services, child callbacks
// and child contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdarg.h>
#include <stdlib.h>
#include <thread>
#include <string>
#include <vector>

#include "fake_method.h"
#include "fake_provider.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

// The directory comes from a build macro. The module tests add "/" and the file name to it.
const std::string kModulesDir = TSRN_TEST_MODULES_DIR;

// Frees the context at the end of a scope. It must not be copied, because both copies would then
// free the same context.
struct Ctx {
    TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
    ~Ctx() { TSRN_LIB_CTX_free(c); }
};

// An error copied from the queue; code 0 means that there was none.
struct Err {
    unsigned long code = 0;
    std::string data, func;
};

// The oldest error on the queue (removed), or code 0.
Err pop_error()
{
    const char *data = nullptr, *func = nullptr;
    int flags = 0;
    Err e;
    e.code = ERR_get_error_all(nullptr, nullptr, &func, &data, &flags);
    if (data != nullptr && (flags & ERR_TXT_STRING))
        e.data = data;
    if (func != nullptr)
        e.func = func;
    return e;
}

// The newest error with library lib, searching the whole queue.
Err find_error(int lib)
{
    // Empties the queue and overwrites found on each match, so the last match, the newest,
    // remains. Errors of other libraries are discarded on the way, and without a match the code is
    // 0.
    Err found;
    for (Err e = pop_error(); e.code != 0; e = pop_error())
        if (ERR_GET_LIB(e.code) == lib)
            found = e;
    return found;
}

// Searches the core table up to its closing entry, whose id is 0. An unknown id gives null.
const TSRN_DISPATCH_ENTRY *core_entry(int id)
{
    for (const TSRN_DISPATCH_ENTRY *d = tsrn_provider_core_dispatch(); d->function_id != 0; d++)
        if (d->function_id == id)
            return d;
    return nullptr;
}

// The handle that core functions expect is the provider's own address under another type, so a
// cast is enough.
const TSRN_CORE_HANDLE *handle_of(TSRN_PROVIDER *p)
{
    return reinterpret_cast<const TSRN_CORE_HANDLE *>(p);
}

// Appends without clearing, so repeated walks with the same vector add up. Returning 1 lets the
// walk go on.
int collect_names(TSRN_PROVIDER *p, void *arg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(TSRN_PROVIDER_get0_name(p));
    return 1;
}

// Three checks together fix the exact set of ids: none repeats, there are 53, and each of the 53
// expected ones is found.
TEST(CoreTable, HasEveryIdOnce)
{
    std::vector<int> ids;
    for (const TSRN_DISPATCH_ENTRY *d = tsrn_provider_core_dispatch(); d->function_id != 0; d++) {
        EXPECT_NE(d->function, nullptr) << d->function_id;
        for (int seen : ids)
            EXPECT_NE(seen, d->function_id);
        ids.push_back(d->function_id);
    }
    EXPECT_EQ(ids.size(), 53U);
    const int expected[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  120, 20,
                            21, 22, 23, 24, 25, 26, 27, 28, 29,  30,  31,  40,  41,  42,
                            43, 44, 45, 46, 47, 48, 49, 50, 95,  96,  97,  98,  99,  100,
                            101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};
    for (int id : expected)
        EXPECT_NE(core_entry(id), nullptr) << id;
}

// In a context where nothing was loaded, the first question about providers activates "default".
TEST(Fallback, ActivatedOnceOnFirstUse)
{
    Ctx ctx;
    EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "default"), 1);
    EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "base"), 0);
    std::vector<std::string> names;
    ASSERT_EQ(TSRN_PROVIDER_do_all(ctx.c, collect_names, &names), 1);
    ASSERT_EQ(TSRN_PROVIDER_do_all(ctx.c, collect_names, &names), 1);
    // One name per walk over two walks: the second walk neither activates the fallback again nor
    // lists it twice.
    EXPECT_EQ(names, (std::vector<std::string>{"default", "default"}));

    TSRN_PROVIDER *deflt = tsrn_provider_find(ctx.c, "default", 1);
    ASSERT_NE(deflt, nullptr);
    EXPECT_EQ(tsrn_provider_activation_count(deflt), 1);
    EXPECT_EQ(tsrn_provider_refcount(deflt), 2); // the store's and ours
    tsrn_provider_free(deflt);
}

// A successful explicit load made before the first use keeps the fallback from being activated.
TEST(Fallback, ExplicitLoadDisablesIt)
{
    Ctx ctx;
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(ctx.c, "base");
    ASSERT_NE(base, nullptr);
    std::vector<std::string> names;
    ASSERT_EQ(TSRN_PROVIDER_do_all(ctx.c, collect_names, &names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"base"}));
    EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "default"), 0);
    // The provider is not merely inactive: no object for it was put in the store.
    EXPECT_EQ(tsrn_provider_find(ctx.c, "default", 1), nullptr);
    EXPECT_EQ(TSRN_PROVIDER_unload(base), 1);
}

TEST(Fallback, RetainedWhenAskedFor)
{
    Ctx ctx;
    // The last argument asks to keep the fallback, so both "null" and "default" are active
    // afterwards.
    TSRN_PROVIDER *null = TSRN_PROVIDER_try_load(ctx.c, "null", 1);
    ASSERT_NE(null, nullptr);
    std::vector<std::string> names;
    ASSERT_EQ(TSRN_PROVIDER_do_all(ctx.c, collect_names, &names), 1);
    EXPECT_EQ(names.size(), 2U);
    EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "default"), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(null), 1);
}

TEST(Lifecycle, BuiltinCountsAndTeardown)
{
    // The counter covers the whole process, so the test compares against its value at the start
    // instead of against 0.
    int live0 = fake_provider_live_contexts();
    {
        Ctx ctx;
        // Registering a built-in records its init function; the provider is not created or
        // initialised until it is loaded.
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, "fake", fake_provider_init), 1);
        EXPECT_EQ(fake_provider_live_contexts(), live0); // not initialised yet

        TSRN_PROVIDER *p1 = TSRN_PROVIDER_load(ctx.c, "fake");
        ASSERT_NE(p1, nullptr);
        EXPECT_EQ(fake_provider_live_contexts(), live0 + 1);
        EXPECT_TRUE(tsrn_provider_is_initialized(p1));
        EXPECT_EQ(tsrn_provider_activation_count(p1), 1);
        // One reference belongs to the store and one to the caller. The second load returns the
        // same object and adds one activation and one reference, giving 2 and 3.
        EXPECT_EQ(tsrn_provider_refcount(p1), 2);

        TSRN_PROVIDER *p2 = TSRN_PROVIDER_load(ctx.c, "fake");
        ASSERT_EQ(p2, p1);
        EXPECT_EQ(tsrn_provider_activation_count(p1), 2);
        EXPECT_EQ(tsrn_provider_refcount(p1), 3);
        EXPECT_EQ(fake_provider_live_contexts(), live0 + 1); // initialised once

        EXPECT_EQ(TSRN_PROVIDER_unload(p2), 1);
        // One of two activations was given back, so the provider must still be usable.
        EXPECT_TRUE(tsrn_provider_is_activated(p1));
        EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "fake"), 1);

        // Fetch so that the method store holds methods of the provider.
        FakeMethod *m = fake_fetch(ctx.c, TSRN_OP_DIGEST, "FAKE-SUM", nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->prov, p1);

        EXPECT_EQ(TSRN_PROVIDER_unload(p1), 1);
        EXPECT_EQ(TSRN_PROVIDER_available(ctx.c, "fake"), 0);
        // Deactivated, not torn down: the store still holds it.
        TSRN_PROVIDER *again = tsrn_provider_find(ctx.c, "fake", 1);
        ASSERT_EQ(again, p1);
        // Finding a provider gives a reference but no activation, so the count stays at 0 after
        // the last unload.
        EXPECT_EQ(tsrn_provider_activation_count(again), 0);
        EXPECT_EQ(fake_provider_live_contexts(), live0 + 1);
        tsrn_provider_free(again);
        // Its methods left the store with it.
        EXPECT_EQ(fake_fetch(ctx.c, TSRN_OP_DIGEST, "FAKE-SUM", nullptr), nullptr);
        ERR_clear_error();
    }
    // Checked after the inner block because the store keeps the provider initialised until the
    // context is freed.
    EXPECT_EQ(fake_provider_live_contexts(), live0);
}

// Creates the provider directly instead of loading it, so the test activates it, deactivates it
// and frees it itself.
TEST(Lifecycle, ParametersKeepOnlyStrings)
{
    Ctx ctx;
    char greeting[] = "hello";
    int number = 7;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_utf8_string("greeting", greeting, 0),
        TSRN_PARAM_construct_int("number", &number),
        TSRN_PARAM_construct_end(),
    };
    TSRN_PROVIDER *prov = tsrn_provider_new(ctx.c, "fake", fake_provider_init, params);
    ASSERT_NE(prov, nullptr);
    ASSERT_EQ(tsrn_provider_activate(prov, 1, 0), 1);

    auto *get_params = TSRN_DISPATCH_FN(TSRN_core_get_params_fn,
                                        core_entry(TSRN_FUNC_CORE_GET_PARAMS));
    // module starts with a text so that the later null proves that the call wrote to it; a null
    // start value could not show that.
    const char *g = nullptr, *n = nullptr, *name = nullptr, *module = "unset", *ver = nullptr;
    TSRN_PARAM q[] = {
        TSRN_PARAM_construct_utf8_ptr("greeting", const_cast<char **>(&g), 0),
        TSRN_PARAM_construct_utf8_ptr("number", const_cast<char **>(&n), 0),
        TSRN_PARAM_construct_utf8_ptr(TSRN_PROV_PARAM_CORE_PROV_NAME, const_cast<char **>(&name),
                                      0),
        TSRN_PARAM_construct_utf8_ptr(TSRN_PROV_PARAM_CORE_MODULE_FILENAME,
                                      const_cast<char **>(&module), 0),
        TSRN_PARAM_construct_utf8_ptr(TSRN_PROV_PARAM_CORE_VERSION, const_cast<char **>(&ver), 0),
        TSRN_PARAM_construct_end(),
    };
    ERR_clear_error();
    ASSERT_EQ(get_params(handle_of(prov), q), 1);
    EXPECT_STREQ(g, "hello");
    // The integer parameter given at creation was not kept, so its pointer is left null while the
    // call as a whole still succeeds.
    EXPECT_EQ(n, nullptr);
    EXPECT_STREQ(name, "fake");
    EXPECT_STREQ(ver, TESSARN_TEST_PROJECT_VERSION);
    // A built-in provider has no module file, and asking is no error.
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);

    // Only the entries asked for are touched.
    const char *only = nullptr;
    TSRN_PARAM one[] = {
        TSRN_PARAM_construct_utf8_ptr(TSRN_PROV_PARAM_CORE_PROV_NAME, const_cast<char **>(&only),
                                      0),
        TSRN_PARAM_construct_end(),
    };
    ASSERT_EQ(get_params(handle_of(prov), one), 1);
    EXPECT_STREQ(only, "fake");

    // The activation goes back before the reference, as the object may be gone once the reference
    // is released.
    EXPECT_EQ(tsrn_provider_deactivate(prov, 1), 1);
    tsrn_provider_free(prov);
}

// Loads the same module twice in separate contexts, first through the context's search path and
// then through the environment variable.
TEST(Modules, LoadFromSearchPathAndEnvironment)
{
    int live0 = fake_provider_live_contexts();
    {
        Ctx ctx;
        ASSERT_EQ(TSRN_PROVIDER_set_default_search_path(ctx.c, kModulesDir.c_str()), 1);
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx.c, "fake_module");
        ASSERT_NE(p, nullptr) << ERR_peek_last_error();
        EXPECT_EQ(std::string(tsrn_provider_module_name(p)), kModulesDir + "/fake_module.so");
        // The module's context lives in the module's own copy of the code.
        EXPECT_EQ(fake_provider_live_contexts(), live0);
        // Starts at -1 so that a parameter left unanswered is not taken for a count.
        int live = -1;
        const char *name = nullptr, *module = nullptr;
        TSRN_PARAM q[] = {
            TSRN_PARAM_construct_int(FAKE_PARAM_LIVE, &live),
            TSRN_PARAM_construct_utf8_ptr("name", const_cast<char **>(&name), 0),
            TSRN_PARAM_construct_end(),
        };
        ASSERT_EQ(TSRN_PROVIDER_get_params(p, q), 1);
        EXPECT_EQ(live, 1);
        EXPECT_STREQ(name, "Fake Provider");
        auto *get_params = TSRN_DISPATCH_FN(TSRN_core_get_params_fn,
                                            core_entry(TSRN_FUNC_CORE_GET_PARAMS));
        TSRN_PARAM m[] = {
            TSRN_PARAM_construct_utf8_ptr(TSRN_PROV_PARAM_CORE_MODULE_FILENAME,
                                          const_cast<char **>(&module), 0),
            TSRN_PARAM_construct_end(),
        };
        ASSERT_EQ(get_params(handle_of(p), m), 1);
        EXPECT_EQ(std::string(module), kModulesDir + "/fake_module.so");

        FakeMethod *fm = fake_fetch(ctx.c, TSRN_OP_DIGEST, "FAKE-HASH", "fips=yes");
        ASSERT_NE(fm, nullptr);
        // The property query has to pick the variant that the provider declares with fips=yes.
        EXPECT_EQ(fm->ident, "hash-fips");
        EXPECT_EQ(TSRN_PROVIDER_unload(p), 1);
    }
    {
        Ctx ctx;
        ASSERT_EQ(setenv("TESSARN_MODULES", kModulesDir.c_str(), 1), 0);
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx.c, "fake_module");
        // Removed straight after the load and before the assertion, since a fatal failure would
        // return early and leave the variable set for the tests that follow.
        unsetenv("TESSARN_MODULES");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(TSRN_PROVIDER_unload(p), 1);
    }
}

TEST(Modules, LoadFailuresReportTheProvider)
{
    Ctx ctx;
    ASSERT_EQ(TSRN_PROVIDER_set_default_search_path(ctx.c, kModulesDir.c_str()), 1);
    ERR_clear_error();
    EXPECT_EQ(TSRN_PROVIDER_load(ctx.c, "no_such_module"), nullptr);
    // A failed load may also record errors of the lower layers, so the test looks for the crypto
    // library's newest entry instead of taking the first one.
    Err e = find_error(ERR_LIB_CRYPTO);
    // The reason names the failing library in its common form, so ERR_GET_REASON is applied to
    // both sides before they are compared.
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_LIB_DSO | ERR_RFLAG_COMMON));
    EXPECT_EQ(e.data, "name=no_such_module");

    // This module fails at a later stage than the missing file: the error data says that it has no
    // init function. The queue was emptied by find_error, so no old error can match.
    EXPECT_EQ(TSRN_PROVIDER_load(ctx.c, "fake_noinit"), nullptr);
    e = find_error(ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    EXPECT_EQ(e.data, "name=fake_noinit, provider has no provider init function");
    EXPECT_EQ(e.func, "provider_init");
    // Nothing failed was kept.
    EXPECT_EQ(tsrn_provider_find(ctx.c, "fake_noinit", 1), nullptr);
}

// An init function that refuses by returning 0 and records no error of its own.
int failing_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                 const TSRN_DISPATCH_ENTRY **, void **)
{
    return 0;
}

// The second code has bits set from bit 23 up, where a packed error keeps its library number, so
// it is not a plain reason. The entry with code 0 ends the table.
const TSRN_REASON_STRING bad_reasons[] = {{1, "fine"}, {(15 << 23) | 5, "has library bits"}, {0, nullptr}};

const TSRN_REASON_STRING *get_bad_reasons(void *)
{
    return bad_reasons;
}

// Counts teardown calls, to show that a provider refused after its init succeeded is still torn
// down.
int bad_reasons_teardowns = 0;

void bad_reasons_teardown(void *)
{
    bad_reasons_teardowns++;
}

const TSRN_DISPATCH_ENTRY bad_reasons_dispatch[] = {
    {TSRN_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<TSRN_FUNC_PTR>(bad_reasons_teardown)},
    {TSRN_FUNC_PROVIDER_GET_REASON_STRINGS, reinterpret_cast<TSRN_FUNC_PTR>(get_bad_reasons)},
    {0, nullptr},
};

// Succeeds, so the provider is turned down later, when its reason strings are examined. The null
// context is valid here, as neither function in the table uses it.
int bad_reasons_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                     const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = bad_reasons_dispatch;
    *provctx = nullptr;
    return 1;
}

TEST(Initialisation, Failures)
{
    Ctx ctx;
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, "refuser", failing_init), 1);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, "badreasons", bad_reasons_init), 1);
    ERR_clear_error();
    EXPECT_EQ(TSRN_PROVIDER_load(ctx.c, "refuser"), nullptr);
    // pop_error returns the oldest entry, so this also checks that the init failure is the first
    // error recorded.
    Err e = pop_error();
    EXPECT_EQ(ERR_GET_LIB(e.code), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_INIT_FAIL));
    EXPECT_EQ(e.data, "name=refuser");
    ERR_clear_error();

    // Reason codes with library bits: refused, and nothing recorded.
    EXPECT_EQ(TSRN_PROVIDER_load(ctx.c, "badreasons"), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    // Init had returned 1, so the provider was entitled to exactly one teardown before it was
    // dropped.
    EXPECT_EQ(bad_reasons_teardowns, 1);

    EXPECT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, nullptr, failing_init), 0);
    ERR_clear_error();
}

TEST(Errors, ReasonStringsAndCoreErrorRecording)
{
    Ctx ctx;
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, "fake", fake_provider_init), 1);
    TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx.c, "fake");
    ASSERT_NE(p, nullptr);
    int lib = tsrn_provider_error_library(p);
    // Provider libraries get their numbers at run time, beyond ERR_LIB_HTTP, so the test asks for
    // the number instead of assuming one.
    EXPECT_GT(lib, ERR_LIB_HTTP);

    // The provider records its own reason through the core.
    FakeMethod *m = fake_fetch(ctx.c, TSRN_OP_DIGEST, "FAKE-SUM", nullptr);
    ASSERT_NE(m, nullptr);
    ERR_clear_error();
    // The fetched method reports its failure through the core functions. The checks that follow
    // show that library, reason, data and function name survive the trip, and that the provider's
    // own reason text is found.
    EXPECT_EQ(m->raise(m->provctx), 0);
    Err e = pop_error();
    EXPECT_EQ(ERR_GET_LIB(e.code), lib);
    EXPECT_EQ(ERR_GET_REASON(e.code), FAKE_R_OPERATION_FAILED);
    EXPECT_EQ(e.data, "detail=42");
    EXPECT_EQ(e.func, "fake_raise");
    EXPECT_STREQ(ERR_reason_error_string(e.code), "fake operation failed");
    EXPECT_STREQ(ERR_lib_error_string(e.code), "fake");

    // Packed and system codes go to their own libraries.
    auto *new_error = TSRN_DISPATCH_FN(TSRN_core_new_error_fn, core_entry(TSRN_FUNC_CORE_NEW_ERROR));
    auto *vset = TSRN_DISPATCH_FN(TSRN_core_vset_error_fn, core_entry(TSRN_FUNC_CORE_VSET_ERROR));
    // Each case gives the code passed in, then the library and reason expected back. A plain 7
    // belongs to the provider. 15 shifted up by 23 bits selects the crypto library and leaves
    // reason 0x66. With the top bit set the rest is a system error, here 5.
    struct {
        uint32_t reason;
        int lib, expect;
    } cases[] = {
        {0x7, lib, 0x7},
        {(15u << 23) | 0x66, ERR_LIB_CRYPTO, 0x66},
        {0x80000000u | 5, ERR_LIB_SYS, 5},
    };
    for (const auto &c : cases) {
        // The core function takes a va_list, which has to come from a variadic function, hence
        // this lambda. The new entry is opened first and then filled, and va_start and va_end must
        // stay in the same function.
        auto record = [&](const char *fmt, ...) {
            va_list ap;
            va_start(ap, fmt);
            new_error(handle_of(p));
            vset(handle_of(p), c.reason, fmt, ap);
            va_end(ap);
        };
        record("x=%d", 1);
        unsigned long code = ERR_get_error();
        EXPECT_EQ(ERR_GET_LIB(code), c.lib) << c.reason;
        EXPECT_EQ(ERR_GET_REASON(code), c.expect) << c.reason;
    }
    EXPECT_EQ(TSRN_PROVIDER_unload(p), 1);
}

// Uses a provider that is never activated, so the bits do not depend on activation.
TEST(OperationBits, SetAndTest)
{
    Ctx ctx;
    TSRN_PROVIDER *p = tsrn_provider_new(ctx.c, "null", nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    // Starts at -1 so that the 0 read back must have been written by the call.
    int r = -1;
    EXPECT_EQ(tsrn_provider_test_operation_bit(p, 20, &r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(tsrn_provider_set_operation_bit(p, 20), 1);
    EXPECT_EQ(tsrn_provider_set_operation_bit(p, 3), 1);
    // Bits 19 and 21 are the neighbours of a set bit, and 200 lies far beyond the highest one set.
    // Such a bit reads as 0 with success; it is not an error. Bit 20 must also survive the later
    // setting of bit 3.
    for (size_t bit : {0, 3, 19, 20, 21, 200}) {
        ASSERT_EQ(tsrn_provider_test_operation_bit(p, bit, &r), 1);
        EXPECT_EQ(r, bit == 3 || bit == 20) << bit;
    }
    ERR_clear_error();
    // Without a place for the answer the call fails and records an error under its own name.
    EXPECT_EQ(tsrn_provider_test_operation_bit(p, 1, nullptr), 0);
    Err e = pop_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(e.func, "tsrn_provider_test_operation_bit");
    tsrn_provider_free(p);
}

// Registers 25 built-ins and then loads a sample from the start, the middle and the end of the
// list.
TEST(Store, InfoArrayGrowsAndSuppliesTemplates)
{
    Ctx ctx;
    // The name string dies at the end of the statement, yet the loads that follow find the
    // provider by name, so the library has to keep its own copy.
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, ("fake" + std::to_string(i)).c_str(),
                                            fake_provider_init),
                  1);
    for (int i : {0, 9, 10, 24}) {
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx.c, ("fake" + std::to_string(i)).c_str());
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(TSRN_PROVIDER_unload(p), 1);
    }
}

// Eight threads race to create the same provider. Whichever is first, all must get one object, and
// none of the activations may be lost.
TEST(Store, ConcurrentLoadsShareOneProvider)
{
    Ctx ctx;
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx.c, "fake", fake_provider_init), 1);
    constexpr int kThreads = 8;
    std::vector<TSRN_PROVIDER *> got(kThreads);
    std::vector<std::thread> ts;
    // The vector has its final size already and i is captured by value, so each thread writes to
    // its own place.
    for (int i = 0; i < kThreads; i++)
        ts.emplace_back([&, i] { got[i] = TSRN_PROVIDER_load(ctx.c, "fake"); });
    for (auto &t : ts)
        t.join();
    for (TSRN_PROVIDER *p : got)
        ASSERT_EQ(p, got[0]);
    EXPECT_EQ(tsrn_provider_activation_count(got[0]), kThreads);
    for (TSRN_PROVIDER *p : got)
        EXPECT_EQ(TSRN_PROVIDER_unload(p), 1);
    // Reading the count after the last unload is valid because the store still holds its reference
    // to the provider.
    EXPECT_EQ(tsrn_provider_activation_count(got[0]), 0);
}

// ---- Child callbacks ----

struct CbLog {
    std::vector<std::string> events;
    int fail_create_at = -1; // index of the create call that fails
    // Counts create calls, failed ones included; its value before a call is that call's index.
    int creates = 0;
    std::string props;
};

// Writes the event before deciding the result, so a failing create appears in the log too. With
// fail_create_at = 1 the first call compares 0 with 1 and succeeds, and the second compares 1 with
// 1 and returns 0. The default -1 matches no call.
int log_create(const TSRN_CORE_HANDLE *prov, void *arg)
{
    auto *log = static_cast<CbLog *>(arg);
    const char *name = TSRN_PROVIDER_get0_name(reinterpret_cast<const TSRN_PROVIDER *>(prov));
    log->events.push_back(std::string("create ") + name);
    return log->creates++ != log->fail_create_at;
}

int log_remove(const TSRN_CORE_HANDLE *prov, void *arg)
{
    const char *name = TSRN_PROVIDER_get0_name(reinterpret_cast<const TSRN_PROVIDER *>(prov));
    static_cast<CbLog *>(arg)->events.push_back(std::string("remove ") + name);
    return 1;
}

// Keeps just the latest text, copied, as the log is read after the callback has returned.
int log_props(const char *props, void *arg)
{
    static_cast<CbLog *>(arg)->props = props;
    return 1;
}

TEST(ChildCallbacks, RegisterCallsCreatePerActivatedProvider)
{
    Ctx ctx;
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(ctx.c, "base");
    TSRN_PROVIDER *null = TSRN_PROVIDER_load(ctx.c, "null");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(null, nullptr);
    auto *reg = TSRN_DISPATCH_FN(TSRN_core_provider_register_child_cb_fn,
                                 core_entry(TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB));
    auto *dereg = TSRN_DISPATCH_FN(TSRN_core_provider_deregister_child_cb_fn,
                                   core_entry(TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB));

    // A failing second create takes back both.
    CbLog failing;
    failing.fail_create_at = 1;
    // Registering calls create at once for both active providers. When the second fails, remove is
    // called in reverse order, starting with the provider whose create failed, and registration
    // returns 0.
    EXPECT_EQ(reg(handle_of(base), log_create, log_remove, log_props, &failing), 0);
    EXPECT_EQ(failing.events, (std::vector<std::string>{"create base", "create null",
                                                        "remove null", "remove base"}));

    CbLog log;
    // The same handle can register again, so the failed attempt left no registration behind.
    ASSERT_EQ(reg(handle_of(base), log_create, log_remove, log_props, &log), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"create base", "create null"}));
    EXPECT_EQ(log.props, "");

    // Later activations and full deactivations are reported.
    log.events.clear();
    TSRN_PROVIDER *deflt = TSRN_PROVIDER_load(ctx.c, "default");
    ASSERT_NE(deflt, nullptr);
    // "null" had been loaded once, so this unload ends its last activation and is reported as a
    // removal.
    EXPECT_EQ(TSRN_PROVIDER_unload(null), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"create default", "remove null"}));
    ASSERT_EQ(evp_set_default_properties_int(ctx.c, "fips=yes", 0, 0), 1);
    // A change of the default properties reaches the callback as text.
    EXPECT_EQ(log.props, "fips=yes");

    // The library was given the address of log, a local that is destroyed before ctx, so the
    // callbacks have to be taken back before the test ends.
    dereg(handle_of(base));
    log.events.clear();
    null = TSRN_PROVIDER_load(ctx.c, "null");
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(TSRN_PROVIDER_unload(null), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(deflt), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(base), 1);
}

// ---- Child contexts ----

TEST(ChildContext, MirrorsParentAndForwardsCounts)
{
    Ctx parent;
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(parent.c, "fake", fake_provider_init), 1);
    TSRN_PROVIDER *fake = TSRN_PROVIDER_load(parent.c, "fake");
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(parent.c, "base");
    ASSERT_NE(fake, nullptr);
    ASSERT_NE(base, nullptr);
    // Baseline counts of the parent's providers. The test compares with these to see what the
    // child takes from the parent and gives back.
    int fake_refs = tsrn_provider_refcount(fake), fake_acts = tsrn_provider_activation_count(fake);
    int base_refs = tsrn_provider_refcount(base), base_acts = tsrn_provider_activation_count(base);

    // "fake" creates a context of its own that mirrors the parent.
    TSRN_LIB_CTX *child = TSRN_LIB_CTX_new_child(handle_of(fake), tsrn_provider_core_dispatch());
    ASSERT_NE(child, nullptr);
    std::vector<std::string> names;
    ASSERT_EQ(TSRN_PROVIDER_do_all(child, collect_names, &names), 1);
    // Sorted because the test makes no demand on the order in which providers are visited.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"base", "fake"}));

    // The mirror of the creating provider holds nothing on it.
    TSRN_PROVIDER *cfake = TSRN_PROVIDER_load(child, "fake");
    ASSERT_NE(cfake, nullptr);
    EXPECT_TRUE(tsrn_provider_is_child(cfake));
    // "fake" made the child context, so a reference from the mirror would let the provider be kept
    // alive by something it created itself. The parent's counts therefore stay as they were.
    EXPECT_EQ(tsrn_provider_refcount(fake), fake_refs);
    EXPECT_EQ(tsrn_provider_activation_count(fake), fake_acts);

    // Any other child provider forwards references and activations.
    TSRN_PROVIDER *cbase = TSRN_PROVIDER_load(child, "base");
    ASSERT_NE(cbase, nullptr);
    // One load in the child costs the parent one activation and one reference, and the unload
    // gives back both.
    EXPECT_EQ(tsrn_provider_activation_count(base), base_acts + 1);
    EXPECT_EQ(tsrn_provider_refcount(base), base_refs + 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(cbase), 1);
    EXPECT_EQ(tsrn_provider_activation_count(base), base_acts);
    EXPECT_EQ(tsrn_provider_refcount(base), base_refs);

    // The child reaches the parent's algorithms through its mirror.
    FakeMethod *m = fake_fetch(child, TSRN_OP_DIGEST, "FAKE-HASH-ALIAS", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ident, "hash-plain");
    // The method belongs to the child's mirror and not to the parent's provider, although the
    // algorithm comes from there.
    EXPECT_EQ(m->prov, cfake);
    EXPECT_EQ(TSRN_PROVIDER_unload(cfake), 1);

    // Detached, the child hears nothing more from the parent.
    tsrn_provider_deinit_child(child);
    TSRN_PROVIDER *null = TSRN_PROVIDER_load(parent.c, "null");
    ASSERT_NE(null, nullptr);
    // The parent activated "null" after the child was detached, so no mirror of it was created.
    EXPECT_EQ(tsrn_provider_find(child, "null", 1), nullptr);
    TSRN_LIB_CTX_free(child);
    // Freeing a detached child must not release more than it holds; the counts are back at the
    // baseline.
    EXPECT_EQ(tsrn_provider_refcount(base), base_refs);
    EXPECT_EQ(tsrn_provider_activation_count(base), base_acts);

    EXPECT_EQ(TSRN_PROVIDER_unload(null), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(base), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(fake), 1);
}

}  // namespace

// ---- A child context over a parent core table of the test's own ----

namespace fakeparent {

// Decides whether the next up_ref calls are granted; the test sets it to 0 for one call.
int up_refs_ok = 1;
// Counts of references asked for and given back, kept outside the functions because the core table
// entries have no argument for test data.
int up_ref_calls = 0, free_calls = 0;
const TSRN_DISPATCH_ENTRY no_functions[] = {{0, nullptr}};
// Stands for the parent's provider "mirror" (any address the child does
// not own will do).
const int mirror_tag = 0;
// Just the address matters: it identifies the provider, and the functions of this table never read
// through it.
const TSRN_CORE_HANDLE *mirror() { return reinterpret_cast<const TSRN_CORE_HANDLE *>(&mirror_tag); }

TSRN_CORE_LIBCTX *get_libctx(const TSRN_CORE_HANDLE *) { return nullptr; }
// Announces one provider, "mirror", during registration and passes on the result of create. The
// other two callbacks are dropped, so this parent reports no removals and no property changes.
int reg(const TSRN_CORE_HANDLE *, TSRN_provider_create_child_cb *create,
        TSRN_provider_remove_child_cb *, TSRN_provider_global_props_cb *, void *cbdata)
{
    return create(mirror(), cbdata);
}
void dereg(const TSRN_CORE_HANDLE *) {}
const char *name(const TSRN_CORE_HANDLE *) { return "mirror"; }
void *provctx(const TSRN_CORE_HANDLE *) { return nullptr; }
// Gives a table holding just the closing entry, so the mirrored provider offers no functions.
const TSRN_DISPATCH_ENTRY *dispatch(const TSRN_CORE_HANDLE *) { return no_functions; }
// Counts the call before answering, so refused requests are included in up_ref_calls. The last
// check of the test allows for that.
int up_ref(const TSRN_CORE_HANDLE *, int)
{
    up_ref_calls++;
    return up_refs_ok;
}
int release(const TSRN_CORE_HANDLE *, int)
{
    free_calls++;
    return 1;
}

// Casts a function to the generic pointer type that the table stores. The macro is removed right
// after the table.
#define FP(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
const TSRN_DISPATCH_ENTRY core[] = {
    {TSRN_FUNC_CORE_GET_LIBCTX, FP(get_libctx)},
    {TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB, FP(reg)},
    {TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB, FP(dereg)},
    {TSRN_FUNC_PROVIDER_NAME, FP(name)},
    {TSRN_FUNC_PROVIDER_GET0_PROVIDER_CTX, FP(provctx)},
    {TSRN_FUNC_PROVIDER_GET0_DISPATCH, FP(dispatch)},
    {TSRN_FUNC_PROVIDER_UP_REF, FP(up_ref)},
    {TSRN_FUNC_PROVIDER_FREE, FP(release)},
    {0, nullptr},
};
#undef FP

}  // namespace fakeparent

TEST(ChildContext, RefusedParentReferenceTakesNothingFromTheParent)
{
    const int creator_tag = 0;
    // The creator's address differs from that of "mirror", so the child treats "mirror" as an
    // ordinary provider and forwards its references to the parent.
    TSRN_LIB_CTX *child = TSRN_LIB_CTX_new_child(
        reinterpret_cast<const TSRN_CORE_HANDLE *>(&creator_tag), fakeparent::core);
    ASSERT_NE(child, nullptr);

    TSRN_PROVIDER *p = tsrn_provider_find(child, "mirror", 1);
    ASSERT_NE(p, nullptr);
    // One reference is the store's and one is the test's.
    EXPECT_EQ(tsrn_provider_refcount(p), 2);
    tsrn_provider_free(p);
    int ups = fakeparent::up_ref_calls, frees = fakeparent::free_calls;
    // Once the test's reference is returned, nothing granted by the parent is outstanding.
    EXPECT_EQ(ups - frees, 0);

    // The parent refuses: the child gives back only its own reference.
    fakeparent::up_refs_ok = 0;
    // With the parent refusing, the look-up has to fail as a whole. up_ref was called once more
    // but release was not, since a reference that was never granted must not be given back.
    EXPECT_EQ(tsrn_provider_find(child, "mirror", 1), nullptr);
    EXPECT_EQ(fakeparent::up_ref_calls, ups + 1);
    EXPECT_EQ(fakeparent::free_calls, frees);
    fakeparent::up_refs_ok = 1;

    // Still held by the child's store alone.
    p = tsrn_provider_find(child, "mirror", 1);
    ASSERT_NE(p, nullptr);
    // A count of 2 again shows that the failed look-up neither leaked nor dropped a reference on
    // the child's own object.
    EXPECT_EQ(tsrn_provider_refcount(p), 2);
    tsrn_provider_free(p);
    TSRN_LIB_CTX_free(child);
    // Every reference the parent granted went back, and no more.
    EXPECT_EQ(fakeparent::up_ref_calls - 1, fakeparent::free_calls);
}

// Error library numbers are 8 bits wide. Once the dynamic numbers run past
// them, a provider's reason table must not take over (and on unloading
// remove) the texts of a built-in library. Run in a process of its own:
// the numbers used up here stay used.
TEST(Errors, ExhaustedLibraryNumbersLeaveBuiltinTextsAlone)
{
    // In this style googletest starts the test program anew for the child process instead of just
    // forking, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child uses up library numbers until the next one has the same low 8 bits as the crypto
    // library: with 15 for crypto, it stops at 270, as 271 & 255 = 15. The original text is copied
    // into a string before that. Exit code 1 means a failed load or a changed text, 2 a failed
    // unload, 3 a text lost or altered by unloading, and 0 success.
    EXPECT_EXIT(
        {
            ERR_load_crypto_strings();
            const char *before = ERR_lib_error_string(ERR_PACK(ERR_LIB_CRYPTO, 0, 0));
            std::string saved = before != nullptr ? before : "<none>";
            // The next provider gets a number that masks to ERR_LIB_CRYPTO.
            int n;
            do
                n = ERR_next_library_number();
            while (n > 0 && (n <= ERR_LIB_MASK || ((n + 1) & ERR_LIB_MASK) != ERR_LIB_CRYPTO));
            Ctx ctx;
            TSRN_PROVIDER_add_builtin(ctx.c, "fake", fake_provider_init);
            TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx.c, "fake");
            const char *during = ERR_lib_error_string(ERR_PACK(ERR_LIB_CRYPTO, 0, 0));
            if (p == nullptr || during == nullptr || saved != during)
                exit(1);
            if (TSRN_PROVIDER_unload(p) != 1)
                exit(2);
            const char *after = ERR_lib_error_string(ERR_PACK(ERR_LIB_CRYPTO, 0, 0));
            exit(after != nullptr && saved == after ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
