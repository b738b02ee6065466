// Test programs name their data files relative to the folder of the test
// binaries: TESSARN_TEST_VECTORS_DIR is "vectors", a link the build places
// there to test/vectors, so the compile commands (and the compiler cache
// entries) are the same for a clone in any folder. CTest runs the tests in
// that folder; a unit test started from elsewhere moves there before main()
// (a program in another folder stays where it was started).
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool has_vectors(const std::string &dir)
{
    struct stat st;
    const std::string path = dir + "/" TESSARN_TEST_VECTORS_DIR;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs before the other static initialisers (parameterised tests may read
// their data files while they are registered).
__attribute__((constructor(101))) void enter_test_folder()
{
    if (has_vectors("."))
        return;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return;
    std::string dir(buf, static_cast<size_t>(n));
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    dir.resize(slash);
    if (has_vectors(dir) && ::chdir(dir.c_str()) != 0)
        std::perror(dir.c_str());
}

}  // namespace
