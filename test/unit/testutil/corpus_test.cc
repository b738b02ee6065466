// The corpus driver: file and directory replay, progress lines, and the
// memory-failure phases per file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "run_program.h"
#include "temp_path.h"

namespace {

const std::string kCorpus = TESTUTIL_CORPUS_PROGRAM;

class CorpusDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = temp_template("corpus_test");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // Longer than a 260-byte path buffer once joined with a file name.
        dir = root + "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        dir += "/" + std::string(120, 'e');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        put(dir + "/a", "https://user@example.com:8443/path?q=1#frag");
        put(dir + "/b", "http://[::1]/");
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    }
    void TearDown() override
    {
        unlink((dir + "/a").c_str());
        unlink((dir + "/b").c_str());
        rmdir((dir + "/sub").c_str());
        rmdir(dir.c_str());
        rmdir(dir.substr(0, dir.rfind('/')).c_str());
        rmdir(root.c_str());
    }
    static void put(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    static int count(const std::string &text, const std::string &pattern)
    {
        std::regex re(pattern);
        return static_cast<int>(std::distance(
            std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
    }

    std::string root, dir;
};

TEST_F(CorpusDriver, PlainReplayPrintsOneLinePerFileAndTheTime)
{
    ProgramResult r = run_program(kCorpus, {dir, dir + "/a"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    // Two regular files from the directory (entries that are not files use
    // up an index), then the file argument.
    EXPECT_EQ(count(r.err, "# CORPUS_FILE file_idx=[0-9]+ size=[0-9]+ path=[^\n]+\n"), 3);
    EXPECT_NE(r.err.find("size=43 path=" + dir + "/a\n"), std::string::npos);
    EXPECT_EQ(count(r.err, "MFAIL"), 0);
    auto lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("# corpus_time: [0-9]+\\.[0-9]{6}")));
    // Something that is neither file nor directory is skipped silently.
    r = run_program(kCorpus, {root + "/missing"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count(r.err, "CORPUS_FILE"), 0);
}

TEST_F(CorpusDriver, InjectorReplaysEachFileWithSampledFailures)
{
    ProgramResult r = run_program(kCorpus, {dir + "/a"}, {{"TESSARN_TEST_MFAIL_COUNT", "4"}});
    EXPECT_EQ(r.code, 0);
    const std::string path = dir + "/a";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("# " + path + ": ([0-9]+) allocations\n")));
    ASSERT_GE(std::stoi(m[1]), 4) << "the input should allocate at least four times";
    EXPECT_EQ(count(r.err, "# MFAIL_BEGIN file_idx=0 phase=count\n"), 1);
    EXPECT_EQ(count(r.err, "# MFAIL_BEGIN file_idx=0 point=[0-9]+/[0-9]+\n"), 4);
    EXPECT_EQ(count(r.err, ": point [0-9]+/[0-9]+ (hit|unreached)\n"), 4);
    EXPECT_GE(count(r.err, ": point [0-9]+/[0-9]+ hit\n"), 1);
    EXPECT_EQ(count(r.err, "corpus_time"), 0);

    // Count only: the counting run alone, and the time again.
    r = run_program(kCorpus, {dir + "/a"}, {{"TESSARN_TEST_MFAIL_COUNT_ONLY", "1"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count(r.err, "phase=count"), 1);
    EXPECT_EQ(count(r.err, "point="), 0);
    EXPECT_EQ(count(r.err, "corpus_time"), 1);
}

}  // namespace
