// Test programs name their data files relative to the folder of the test
// binaries: TESSARN_TEST_VECTORS_DIR is "vectors", a link the build places
// there to test/vectors, so the compile commands (and the compiler cache
// entries) are the same for a clone in any folder. CTest runs the tests in
// that folder; a program started from elsewhere moves there before main().
#include <climits>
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

// The folder of the program, then its parent.
bool enter_test_folder()
{
    if (has_vectors("."))
        return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    std::string dir(buf, static_cast<size_t>(n));
    for (int up = 0; up < 2; ++up) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        dir.resize(slash);
        if (has_vectors(dir))
            return ::chdir(dir.c_str()) == 0;
    }
    return false;
}

[[maybe_unused]] const bool in_test_folder = enter_test_folder();

}  // namespace
