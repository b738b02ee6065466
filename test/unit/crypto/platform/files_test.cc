// Environment look-ups, opening files, directory listing and fatal errors.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "internal/files.h"
#include "tessarn/crypto.h"
#include "tessarn/dir.h"
#include "tessarn/err.h"
#include "temp_path.h"

namespace fs = std::filesystem;

namespace {

// Checks the directory listing, file opening, path, descriptor, stream, environment and
// fatal-message helpers against a real file system and process. Tests that need files use this
// fixture, which makes a fresh directory for each test and removes it with its contents
// afterwards. Within it, touch creates the files and list drains one listing to its end, returning
// the names together with the closing errno. The environment and fatal tests at the end need no
// files and use no fixture.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the end of the template in place, so it needs a writable string; dir
        // takes the name only once the directory exists.
        std::string tmpl = temp_template("tsrn_files_");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    void touch(const std::string &name)
    {
        // The temporary stream closes at the end of the statement, so the file, holding its own
        // name, is complete when touch returns.
        std::ofstream(dir + "/" + name) << name;
    }

    // Every name a listing returns, and the errno it ends with.
    std::multiset<std::string> list(const std::string &name, int *end_errno)
    {
        // A multiset keeps repeats, so an entry returned twice fails the comparison where a set
        // would hide it.
        std::multiset<std::string> names;
        TESSARN_DIR_CTX *ctx = nullptr;
        const char *entry;
        // The first call opens the listing through the null ctx and later calls continue it. errno
        // is saved straight after the loop, before another call can change it.
        while ((entry = TESSARN_DIR_read(&ctx, name.c_str())) != nullptr) {
            EXPECT_NE(ctx, nullptr);
            names.insert(entry);
        }
        *end_errno = errno;
        // A listing that never opened leaves ctx null, and ending that would return 0.
        if (ctx != nullptr) {
            EXPECT_EQ(TESSARN_DIR_end(&ctx), 1);
        }
        EXPECT_EQ(ctx, nullptr);
        return names;
    }

    std::string dir;
};

}  // namespace

TEST_F(TempDir, ListingInAllSpellings)
{
    const std::string long_name(255, 'L');
    for (const std::string &n : {std::string("a.txt"), std::string("b"), std::string("\xc3\xa9t\xc3\xa9"), long_name})
        touch(n);
    fs::create_directory(dir + "/sub");

    const std::multiset<std::string> want = {".", "..", "a.txt", "b", "\xc3\xa9t\xc3\xa9", long_name, "sub"};
    // A trailing slash or star changes nothing: each spelling gives the same seven names, so the
    // star does not filter out the dot entries.
    for (const std::string &spelling : {dir, dir + "/", dir + "/*"}) {
        int e = -1;
        EXPECT_EQ(list(spelling, &e), want) << spelling;
        EXPECT_EQ(e, 0) << "the end of a listing leaves errno 0";
    }

    // After the end, further calls keep returning NULL.
    TESSARN_DIR_CTX *ctx = nullptr;
    // Drained by hand because list would end the context, which must stay open for the read past
    // the end.
    while (TESSARN_DIR_read(&ctx, dir.c_str()) != nullptr) {
    }
    EXPECT_EQ(TESSARN_DIR_read(&ctx, dir.c_str()), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(TESSARN_DIR_end(&ctx), 1);

    // An empty directory still has its two entries.
    int e = -1;
    EXPECT_EQ(list(dir + "/sub", &e), (std::multiset<std::string>{".", ".."}));
}

TEST_F(TempDir, ListingErrors)
{
    TESSARN_DIR_CTX *ctx = nullptr;
    ERR_clear_error();

    // A failed first read leaves ctx null, so the same variable can serve the next attempt without
    // being ended.
    EXPECT_EQ(TESSARN_DIR_read(&ctx, (dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ctx, nullptr);

    touch("file");
    EXPECT_EQ(TESSARN_DIR_read(&ctx, (dir + "/file").c_str()), nullptr) << "not a directory";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ctx, nullptr);

    EXPECT_EQ(TESSARN_DIR_read(&ctx, ""), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TESSARN_DIR_read(nullptr, dir.c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(TESSARN_DIR_read(&ctx, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);

    // The reads above left EINVAL behind; clearing it proves that TESSARN_DIR_end sets errno
    // itself.
    errno = 0;
    EXPECT_EQ(TESSARN_DIR_end(&ctx), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(TESSARN_DIR_end(nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ERR_peek_error(), 0u) << "the directory helpers record no errors";
}

TEST_F(TempDir, OpenFiles)
{
    const std::string path = dir + "/\xc3\xbcml\xc3\xa4ut.txt";
    FILE *f = tessarn_fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("hello", f);
    fclose(f);

    f = tessarn_fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {0};
    // Asks for 15 bytes and gets 5; the zeroed rest of buf terminates the string.
    EXPECT_EQ(fread(buf, 1, sizeof(buf) - 1, f), 5u);
    EXPECT_STREQ(buf, "hello");
    fclose(f);

    // Names that are not UTF-8 are bytes like any other.
    const std::string latin1 = dir + "/caf\xe9";
    f = tessarn_fopen(latin1.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(fs::exists(latin1));

    EXPECT_EQ(tessarn_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(tessarn_fopen((dir + "/none").c_str(), "r"), nullptr);
}

TEST_F(TempDir, PathKindsStreamsAndDescriptors)
{
    const std::string file = dir + "/data";
    touch("data");
    // Three answers: 1 for a directory, 0 for another existing path, -1 with errno when the
    // look-up fails.
    EXPECT_EQ(tsrn_path_is_directory(dir.c_str()), 1);
    EXPECT_EQ(tsrn_path_is_directory(file.c_str()), 0);
    errno = 0;
    EXPECT_EQ(tsrn_path_is_directory((dir + "/none").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    // A descriptor: writes, seeks from the start and from the current
    // position, reads back.
    int fd = open(file.c_str(), O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tsrn_fd_write(fd, "abcdef", 6), 6);
    // The last argument picks the origin: 0 seeks to offset 2 from the start, then 1 moves one
    // further to 3, leaving "def" to read.
    EXPECT_EQ(tsrn_fd_seek(fd, 2, 0), 2);
    EXPECT_EQ(tsrn_fd_seek(fd, 1, 1), 3);
    char buf[8] = {0};
    EXPECT_EQ(tsrn_fd_read(fd, buf, sizeof(buf)), 3);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(tsrn_fd_read(fd, buf, sizeof(buf)), 0);
    EXPECT_EQ(tsrn_fd_close(fd), 0);
    // Must come before anything else is opened, since a new file could reuse the descriptor
    // number.
    EXPECT_EQ(tsrn_fd_read(fd, buf, 1), -1) << "closed";

    // A stream over the same file, and over a pipe (not a regular file).
    FILE *f = tessarn_fopen(file.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tsrn_file_is_regular(f), 1);
    // Unlike tsrn_fd_seek, this returns 0 for success, and the position comes from tsrn_file_tell.
    EXPECT_EQ(tsrn_file_seek(f, 4), 0);
    EXPECT_EQ(tsrn_file_tell(f), 4);
    EXPECT_NE(tsrn_file_gets(f, buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(tsrn_file_read(f, buf, 1), 0u);
    EXPECT_NE(tsrn_file_eof(f), 0);
    EXPECT_EQ(tsrn_file_error(f), 0);
    // C allows a write straight after a read only when the read met end of file, as here; "gh"
    // then lands at offset 6.
    EXPECT_EQ(tsrn_file_write(f, "gh", 2), 2u);
    EXPECT_EQ(tsrn_file_flush(f), 0);
    EXPECT_EQ(tsrn_file_close(f), 0);
    std::ifstream in(file);
    std::string all;
    std::getline(in, all);
    EXPECT_EQ(all, "abcdefgh");

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The stream takes over p[0] and closes it, so only p[1] is closed by hand.
    FILE *pf = fdopen(p[0], "r");
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(tsrn_file_is_regular(pf), 0);
    EXPECT_EQ(tsrn_file_close(pf), 0);
    close(p[1]);
}

TEST(Environment, Lookup)
{
    ASSERT_EQ(setenv("TSRN_TEST_ENV_VALUE", "v\xc3\xa4lue", 1), 0);
    unsetenv("TSRN_TEST_ENV_UNSET");
    EXPECT_STREQ(tsrn_env_lookup("TSRN_TEST_ENV_VALUE"), "v\xc3\xa4lue");
    EXPECT_EQ(tsrn_env_lookup("TSRN_TEST_ENV_UNSET"), nullptr);
    EXPECT_EQ(tsrn_env_lookup(nullptr), nullptr);

    // The UTF-8 switch changes nothing: values are passed through as bytes.
    ASSERT_EQ(setenv("TESSARN_WIN32_UTF8", "1", 1), 0);
    EXPECT_STREQ(tsrn_env_lookup("TSRN_TEST_ENV_VALUE"), "v\xc3\xa4lue");
    EXPECT_EQ(tsrn_env_lookup("TSRN_TEST_ENV_UNSET"), nullptr);
    // The environment belongs to the whole process, so both variables are removed before other
    // tests run.
    unsetenv("TESSARN_WIN32_UTF8");
    unsetenv("TSRN_TEST_ENV_VALUE");
}

TEST(Fatal, ShowFatalWritesToStandardError)
{
    testing::internal::CaptureStderr();
    TESSARN_showfatal("%s:%d: %s\n", "file.c", 12, "message");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file.c:12: message\n");

    // Long messages are cut to the 512-byte buffer.
    const std::string big(2000, 'x');
    testing::internal::CaptureStderr();
    TESSARN_showfatal("%s", big.c_str());
    // One of the 512 bytes holds the terminator, so 511 of the 2000 characters come out.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), big.substr(0, 511));

    EXPECT_EQ(TESSARN_isservice(), 0);
}

TEST(FatalDeathTest, DieShowsOneLineAndAborts)
{
    // This style runs the test binary again for each death check instead of only forking, so
    // threads in the parent cannot disturb the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TESSARN_die("invariant broken", "crypto/x.cc", 42),
                 "crypto/x\\.cc:42: Tessarn internal error: invariant broken");
    // Checks that the process ends by SIGABRT, which an ordinary exit with an error code would not
    // satisfy.
    EXPECT_EXIT(TESSARN_die("x", "f", 1), testing::KilledBySignal(SIGABRT), "");
    int v = 0;
    EXPECT_DEATH(TSRN_assert(v == 1), "assertion failed: v == 1");
}
