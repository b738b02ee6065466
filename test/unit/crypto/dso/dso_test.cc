// Loadable modules: POSIX name conversion and merging, loading, binding and
// the failures each step reports.
#include <gtest/gtest.h>

#include <string>

#include "internal/dso.h"
#include "err_queue.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

const std::string kModulesDir = TSRN_TEST_MODULES_DIR;

// Frees the DSO also when an ASSERT leaves the test early. A null pointer is fine, as DSO_free
// accepts it.
struct DsoPtr {
    DSO *d;
    explicit DsoPtr(DSO *p) : d(p) {}
    ~DsoPtr() { DSO_free(d); }
};

// Takes over a string returned by the library and frees it. Null becomes a visible text, so a
// failed call shows up as a mismatch instead of building a std::string from null.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "<null>";
    TSRN_free(s);
    return r;
}

// The newest error's library, reason and data.
using LastError = tsrn_test::LastErrorData;

LastError last_error()
{
    return tsrn_test::last_error_data();
}

TEST(Dso, NameConversion)
{
    DsoPtr dso(DSO_new());
    ASSERT_NE(dso.d, nullptr);
    // A bare name gains "lib" and ".so", or just ".so" with the extension-only flag. A name with a
    // slash in it is taken as a path and left as it is.
    struct {
        int flags;
        const char *in, *out;
    } cases[] = {
        {0, "thing", "libthing.so"},
        {DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, "thing", "thing.so"},
        {0, "./thing.so", "./thing.so"},
        {0, "/abs/dir/thing.so", "/abs/dir/thing.so"},
        {DSO_FLAG_NO_NAME_TRANSLATION, "thing", "thing"},
    };
    for (const auto &c : cases) {
        // SET_FLAGS replaces the whole set, so no case inherits flags from the one before. The
        // last case's flag is still set after the loop, and the next checks build on it.
        DSO_ctrl(dso.d, DSO_CTRL_SET_FLAGS, c.flags, nullptr);
        EXPECT_EQ(take(DSO_convert_filename(dso.d, c.in)), c.out) << c.in << " " << c.flags;
    }
    EXPECT_EQ(DSO_ctrl(dso.d, DSO_CTRL_GET_FLAGS, 0, nullptr), DSO_FLAG_NO_NAME_TRANSLATION);
    DSO_ctrl(dso.d, DSO_CTRL_OR_FLAGS, DSO_FLAG_NO_UNLOAD_ON_FREE, nullptr);
    // OR_FLAGS adds to the flags already there, unlike SET_FLAGS.
    EXPECT_EQ(DSO_flags(dso.d), DSO_FLAG_NO_NAME_TRANSLATION | DSO_FLAG_NO_UNLOAD_ON_FREE);

    // No name and no file name of its own.
    ERR_clear_error();
    DSO_ctrl(dso.d, DSO_CTRL_SET_FLAGS, 0, nullptr);
    EXPECT_EQ(DSO_convert_filename(dso.d, nullptr), nullptr);
    EXPECT_EQ(last_error().reason, DSO_R_NO_FILENAME);
    // An unknown command without a method ctrl.
    EXPECT_EQ(DSO_ctrl(dso.d, 99, 0, nullptr), -1);
    EXPECT_EQ(last_error().reason, DSO_R_FUNCTIONALITY_NOT_SUPPORTED);
    EXPECT_EQ(DSO_ctrl(nullptr, DSO_CTRL_GET_FLAGS, 0, nullptr), -1);
    ERR_clear_error();
}

TEST(Dso, Merge)
{
    DsoPtr dso(DSO_new());
    // Exactly one slash ends up between directory and file, whether or not the directory brings
    // its own. An absolute file name ignores the directory, and a null or empty directory leaves
    // the name alone.
    struct {
        const char *file, *dir, *out;
    } cases[] = {
        {"name.so", "/x/mods", "/x/mods/name.so"},
        {"name.so", "/x/mods/", "/x/mods/name.so"},
        {"name.so", "/", "/name.so"},
        {"sub/name.so", "rel", "rel/sub/name.so"},
        {"/abs/name.so", "/x/mods", "/abs/name.so"},
        {"name.so", nullptr, "name.so"},
        {"name.so", "", "name.so"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(DSO_merge(dso.d, c.file, c.dir)), c.out) << c.file;

    ERR_clear_error();
    EXPECT_EQ(DSO_merge(dso.d, nullptr, "/x"), nullptr);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    ERR_clear_error();
    // No translation: no merge, and no error either.
    DSO_ctrl(dso.d, DSO_CTRL_SET_FLAGS, DSO_FLAG_NO_NAME_TRANSLATION, nullptr);
    // A null result here is not a failure, so a caller cannot expect an error record with every
    // null.
    EXPECT_EQ(DSO_merge(dso.d, "name.so", "/x"), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST(Dso, LoadBindAndUnload)
{
    // Held by a plain pointer because the test counts the references itself at the end.
    DSO *dso = DSO_new();
    ASSERT_NE(dso, nullptr);
    DSO_ctrl(dso, DSO_CTRL_OR_FLAGS, DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, nullptr);
    std::string file = take(DSO_convert_filename(dso, "fake_module"));
    EXPECT_EQ(file, "fake_module.so");
    std::string path = take(DSO_merge(dso, file.c_str(), kModulesDir.c_str()));
    // Loading into an existing object returns that object. The rest of the test needs the module,
    // so a failure ends it here.
    ASSERT_EQ(DSO_load(dso, path.c_str(), nullptr, 0), dso);
    EXPECT_EQ(std::string(DSO_get_filename(dso)), path);
    EXPECT_EQ(std::string(DSO_get_loaded_filename(dso)), path);
    EXPECT_NE(DSO_bind_func(dso, "TSRN_provider_init"), nullptr);

    // The fixture's internals are not exported.
    ERR_clear_error();
    EXPECT_EQ(DSO_bind_func(dso, "fake_provider_live_contexts"), nullptr);
    const char *data = nullptr;
    int flags = 0;
    // Takes the oldest record, the one that names the symbol. data belongs to the error queue, so
    // it is checked before the queue is cleared.
    unsigned long first = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(first), ERR_LIB_DSO);
    EXPECT_EQ(ERR_GET_REASON(first), DSO_R_COULD_NOT_BIND_TO_THE_REQUESTED_SYMBOL_NAME);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "symname(fake_provider_live_contexts)");
    ERR_clear_error();

    // Loaded once only.
    EXPECT_EQ(DSO_load(dso, path.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(last_error().reason, DSO_R_DSO_ALREADY_LOADED);
    ERR_clear_error();

    // References: the module goes with the last one.
    EXPECT_EQ(DSO_up_ref(dso), 1);
    EXPECT_EQ(DSO_free(dso), 1);
    EXPECT_NE(DSO_bind_func(dso, "TSRN_provider_init"), nullptr);
    EXPECT_EQ(DSO_free(dso), 1);
    EXPECT_EQ(DSO_free(nullptr), 1);
}

TEST(Dso, LoadFailures)
{
    ERR_clear_error();
    // A DSO made by DSO_load is released again when the load fails.
    EXPECT_EQ(DSO_load(nullptr, (kModulesDir + "/no_such_module.so").c_str(), nullptr, 0),
              nullptr);
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_DSO);
    EXPECT_EQ(e.reason, DSO_R_COULD_NOT_LOAD_THE_SHARED_LIBRARY);
    ERR_clear_error();

    EXPECT_EQ(DSO_load(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(last_error().reason, DSO_R_NO_FILENAME);
    ERR_clear_error();

    EXPECT_EQ(DSO_bind_func(nullptr, "x"), nullptr);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    ERR_clear_error();

    // Nothing loaded: no handle to bind from.
    DsoPtr dso(DSO_new());
    EXPECT_EQ(DSO_bind_func(dso.d, "x"), nullptr);
    // Looks at the oldest record, unlike last_error, which reports the newest.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), DSO_R_THE_METH_DATA_STACK_IS_CORRUPT);
    ERR_clear_error();
}

TEST(Dso, AddressAndGlobalLookup)
{
    char path[4096];
    // A null buffer asks for the size needed, which includes the terminating zero; the strlen
    // check below confirms that.
    int need = DSO_pathbyaddr(nullptr, nullptr, 0);
    ASSERT_GT(need, 1);
    EXPECT_EQ(DSO_pathbyaddr(nullptr, path, sizeof(path)), need);
    EXPECT_EQ(static_cast<int>(strlen(path)) + 1, need);
    // Too small a buffer is refused, never overrun.
    char small[2] = {'x', 'y'};
    ERR_clear_error();
    EXPECT_EQ(DSO_pathbyaddr(nullptr, small, sizeof(small)), -1);
    // The first byte is unchanged, so not even a shortened path was written.
    EXPECT_EQ(small[0], 'x');
    ERR_clear_error();

    // Searches what the process has already loaded, so no DSO is needed; malloc comes from the C
    // library.
    EXPECT_NE(DSO_global_lookup("malloc"), nullptr);
    EXPECT_EQ(DSO_global_lookup("tsrn_surely_not_a_symbol_anywhere"), nullptr);
    EXPECT_STREQ(DSO_METHOD_name(DSO_METHOD_tessarn()),
                 "Tessarn 'dlfcn' shared library method");
}

}  // namespace
