// Linked into the constant-time harnesses: their checks mean something only
// under valgrind memcheck (secret bytes marked undefined), so elsewhere every
// test reports a skip instead of a vacuous pass.
#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

#include <cstdio>

namespace {

class ValgrindOnly : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!RUNNING_ON_VALGRIND) {
            std::printf("constant-time harness: not under valgrind, skipped\n");
            GTEST_SKIP();
        }
    }
};

[[maybe_unused]] ::testing::Environment *const g_env =
    ::testing::AddGlobalTestEnvironment(new ValgrindOnly);

}  // namespace
