// Initialisation bits, version and information strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarn/crypto.h"
#include "tessarn/err.h"

// Checks that initialisation accepts its option bits singly, combined and repeated, and that the
// version and information queries give the expected text. Initialisation state belongs to the
// process, so within one run the order of calls matters: a step settled by an earlier call stays
// settled for later ones. The environment override therefore gets a process of its own at the end.
TEST(Init, BitsAndRepeats)
{
    EXPECT_EQ(TESSARN_init_crypto(0, nullptr), 1);
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr), 1);
    // Skip before load: both succeed, the load then does nothing.
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_SKIP_CONFIG, nullptr), 1);
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr), 1);
    // The skip bit and the load bit for the same strings may arrive in one call, which still
    // succeeds.
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_SKIP_CRYPTO_STRINGS | TESSARN_INIT_CRYPTO_STRINGS,
                                  nullptr),
              1);
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_CIPHER_NAMES | TESSARN_INIT_DIGEST_NAMES |
                                      TESSARN_INIT_ASYNC_JOBS | TESSARN_INIT_TLS_STRINGS,
                                  nullptr),
              1);
    // Fork handlers are real on this platform; no error is left behind.
    ERR_clear_error();
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_FORK_HANDLERS, nullptr), 1);
    // Looks at the queue that was cleared just before, so an error found here can only come from
    // the fork handler call.
    EXPECT_EQ(ERR_peek_error(), 0UL);
    // Unknown bits are ignored.
    EXPECT_EQ(TESSARN_init_crypto(1ULL << 50, nullptr), 1);
    TESSARN_cleanup();
    // Initialisation must still report success after a cleanup call.
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr), 1);
}

TEST(Init, SettingsObject)
{
    TESSARN_INIT_SETTINGS *s = TESSARN_INIT_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TESSARN_INIT_set_config_filename(s, "x.cnf"), 1);
    EXPECT_EQ(TESSARN_INIT_set_config_appname(s, "app"), 1);
    TESSARN_INIT_set_config_file_flags(s, 0x10);
    // The fields are read directly, which shows that the setters stored their values before the
    // object is used.
    EXPECT_STREQ(s->filename, "x.cnf");
    EXPECT_EQ(s->flags, 0x10u);
    // Checks only that the call succeeds, not that x.cnf was read.
    EXPECT_EQ(TESSARN_init_crypto(TESSARN_INIT_CONFIG, s), 1);
    TESSARN_INIT_free(s);
}

TEST(Init, VersionStrings)
{
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the prefix. The trailing space makes sure the version number ends there.
    EXPECT_EQ(std::string(Tessarn_version(TESSARN_VERSION)).rfind("Tessarn " TESSARN_TEST_PROJECT_VERSION " ", 0), 0u);
    EXPECT_STREQ(Tessarn_version(TESSARN_VERSION_STRING), TESSARN_TEST_PROJECT_VERSION);
    EXPECT_STREQ(Tessarn_version(TESSARN_FULL_VERSION_STRING), TESSARN_TEST_PROJECT_VERSION);
    // Ties this test to one platform; a build for another target would report a different string.
    EXPECT_STREQ(Tessarn_version(TESSARN_PLATFORM), "platform: linux-x86_64");
    EXPECT_STREQ(Tessarn_version(TESSARN_ENGINES_DIR), "ENGINESDIR: N/A");
    EXPECT_STREQ(Tessarn_version(TESSARN_WINCTX), "TSRN_WINCTX: Undefined");
    // An unknown selector gives a placeholder text here, whereas TESSARN_info answers an unknown
    // one with null.
    EXPECT_STREQ(Tessarn_version(11), "not available");
    EXPECT_EQ(std::string(Tessarn_version(TESSARN_CFLAGS)).rfind("compiler: ", 0), 0u);
    EXPECT_EQ(std::string(Tessarn_version(TESSARN_BUILT_ON)).rfind("built on: ", 0), 0u);
    // The prefix includes the opening quote and a slash, so the directory has to be an absolute
    // path.
    EXPECT_EQ(std::string(Tessarn_version(TESSARN_MODULES_DIR)).rfind("MODULESDIR: \"/", 0), 0u);
    EXPECT_EQ(std::string(Tessarn_version(TESSARN_CPU_INFO)).rfind("CPUINFO: TESSARN_ia32cap=0x", 0),
              0u);
}

TEST(Init, InfoStrings)
{
    EXPECT_STREQ(TESSARN_info(TESSARN_INFO_DSO_EXTENSION), ".so");
    EXPECT_STREQ(TESSARN_info(TESSARN_INFO_DIR_FILENAME_SEPARATOR), "/");
    EXPECT_STREQ(TESSARN_info(TESSARN_INFO_LIST_SEPARATOR), ":");
    EXPECT_STREQ(TESSARN_info(TESSARN_INFO_SEED_SOURCE), "os-specific");
    EXPECT_STREQ(TESSARN_info(TESSARN_INFO_WINDOWS_CONTEXT), "Undefined");
    // Null marks the missing engines directory, which Tessarn_version reports as "N/A" instead.
    EXPECT_EQ(TESSARN_info(TESSARN_INFO_ENGINES_DIR), nullptr);
    EXPECT_EQ(TESSARN_info(1010), nullptr);
    ASSERT_NE(TESSARN_info(TESSARN_INFO_MODULES_DIR), nullptr);
    EXPECT_EQ(TESSARN_info(TESSARN_INFO_MODULES_DIR)[0], '/');
    std::string cpu = TESSARN_info(TESSARN_INFO_CPU_SETTINGS);
    EXPECT_EQ(cpu.rfind("TESSARN_ia32cap=0x", 0), 0u);
    // An override in the environment adds its own text to the string, so the exact length holds
    // only without one.
    if (getenv("TESSARN_ia32cap") == nullptr) {
        // Five fields of 18 characters, "0x" and 16 hex digits each, with 4 separators: 16 + 90 +
        // 4 = 110 characters.
        EXPECT_EQ(cpu.size(), strlen("TESSARN_ia32cap=") + 5 * 18 + 4);
    }
}

// The environment override is read once per process: check it in a fresh one.
TEST(InitDeathTest, EnvironmentOverrideIsApplied)
{
    // This style runs the test program anew for the child, so the variable is set before that
    // process first reads it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The mask is bit 57 of the first pair, which is bit 25 of word 1. The child exits with 0 only
    // if that bit is clear, word 2 is zero and the settings string ends with the override text.
    EXPECT_EXIT(
        {
            setenv("TESSARN_ia32cap", "~0x200000000000000", 1);
            std::string cpu = TESSARN_info(TESSARN_INFO_CPU_SETTINGS);
            const std::string tail = " env:~0x200000000000000";
            bool ends = cpu.size() > tail.size() && cpu.substr(cpu.size() - tail.size()) == tail;
            extern unsigned int TESSARN_ia32cap[];
            bool cleared = (TESSARN_ia32cap[1] & (1u << 25)) == 0 && TESSARN_ia32cap[2] == 0;
            exit(ends && cleared ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
