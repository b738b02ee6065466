// Configuration file parsing and storage: dialects, lines, sections, values,
// includes, pragmas, expansion and the lookup front ends.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "conf_test_util.h"
#include "temp_path.h"

namespace {

// Loads text into a fresh object; returns it (NULL on failure, with *line set).
ConfPtr load_text(const std::string &text, CONF_METHOD *meth = nullptr, long *line = nullptr)
{
    // ConfPtr takes the object at once, so a failed load needs no more than the reset below. A
    // null meth leaves the choice of dialect to NCONF_new.
    ConfPtr conf(NCONF_new(meth));
    BIO *in = BIO_new_mem_buf(text.data(), (int)text.size());
    int ok = NCONF_load_bio(conf.get(), in, line);
    BIO_free(in);
    if (!ok)
        conf.reset();
    return conf;
}

std::string get(const CONF *c, const char *sect, const char *name)
{
    ERR_set_mark();
    const char *v = NCONF_get_string(c, sect, name);
    ERR_pop_to_mark();
    return v == nullptr ? "<none>" : v;
}

// Peeks at the newest error, so the queue keeps it for later checks. A null data pointer becomes
// an empty string, because std::string cannot be built from null.
std::string last_data()
{
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    return data == nullptr ? "" : data;
}

// One row of ValuesFromText: text is loaded, then name is looked up in section and compared with
// expected. The expected pointer is borrowed, so the string behind it has to outlive the row.
struct Case {
    const char *label;
    std::string text;
    const char *section;
    const char *name;
    const char *expected;
};

TEST(ConfParse, ValuesFromText)
{
    // Set before the loads because $ENV:: references are replaced while the text is being parsed,
    // not when the value is read.
    setenv("TESSARN_CONF_TEST_VAR", "from-env", 1);
    // Declared ahead of the table because the "long line" row keeps a pointer into it through
    // c_str().
    const std::string long_value(2000, 'x');
    // One backslash at the end of a line joins it to the next, giving "xy"; two give one literal
    // backslash and the line ends there. A name absent from its section is looked for in default,
    // and other::key stores into another section without changing the current one. With dollarid
    // on, a bare $b stays as it is and $ may be part of a name, while ${b} still expands.
    const std::vector<Case> cases = {
        {"plain", "a = b\n", "default", "a", "b"},
        {"spaces trimmed", "  a   =   b c  \n", "default", "a", "b c"},
        {"bom removed", "\xEF\xBB\xBF" "a=1\n", "default", "a", "1"},
        {"no final newline", "a=1", "default", "a", "1"},
        {"crlf", "a=1\r\nb=2\r\n", "default", "b", "2"},
        {"continuation", "a = x\\\ny\n", "default", "a", "xy"},
        {"double backslash ends line", "a = x\\\\\nb=2\n", "default", "a", "x\\"},
        {"comment", "a = b # c\n", "default", "a", "b"},
        {"quoted hash kept", "a = 'b # c' # d\n", "default", "a", "b # c"},
        {"double quotes", "a = \"q r\"\n", "default", "a", "q r"},
        {"escapes", "a = x\\ty\\nz\\q\n", "default", "a", "x\ty\nzq"},
        {"escape in quotes untranslated", "a = 'x\\n'\n", "default", "a", "xn"},
        {"section", "[ sect ]\na=1\n", "sect", "a", "1"},
        {"section inner space", "[ sect  one ]\na=1\n", "sect  one", "a", "1"},
        {"target section", "[s]\nother::key = v\nb = w\n", "other", "key", "v"},
        {"current section kept", "[s]\nother::key = v\nb = w\n", "s", "b", "w"},
        {"default fallback", "a=1\n[s]\nb=2\n", "s", "a", "1"},
        {"expand plain", "b = B\nc = $b.x\n", "default", "c", "B.x"},
        {"expand braces", "b = B\nc = ${b}x\n", "default", "c", "Bx"},
        {"expand parens", "b = B\nc = $(b)x\n", "default", "c", "Bx"},
        {"expand other section", "[s]\nb=S\n[t]\nc=$s::b\n", "t", "c", "S"},
        {"expand env", "c = $ENV::TESSARN_CONF_TEST_VAR\n", "default", "c", "from-env"},
        {"dollarid literal", ".pragma dollarid:on\nb=B\nc=$b\n", "default", "c", "$b"},
        {"dollarid braces", ".pragma dollarid:on\nb=B\nc=${b}\n", "default", "c", "B"},
        {"dollarid name char", ".pragma = dollarid : TRUE\na$b=1\n", "default", "a$b", "1"},
        {"unknown pragma ignored", ".pragma foo:bar\na=1\n", "default", "a", "1"},
        {"later value replaces", "a=1\na=2\n", "default", "a", "2"},
        {"long line", "a=" + long_value + "\n", "default", "a", long_value.c_str()},
        {"case sensitive", "[Upper]\na=1\n", "upper", "a", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ConfPtr conf = load_text(c.text);
        // A lookup with a null conf reads the environment instead (see FrontEnds), so a failed
        // load has to end the test here.
        ASSERT_NE(conf, nullptr);
        EXPECT_EQ(get(conf.get(), c.section, c.name), c.expected);
    }
    unsetenv("TESSARN_CONF_TEST_VAR");
}

TEST(ConfParse, SecondDialect)
{
    // In this dialect a semicolon opens the comment line, but the one after the value of a is
    // kept, and so is the hash that the default dialect takes as a comment. A doubled quote inside
    // quotes stands for one quote.
    ConfPtr conf = load_text("; comment\na = b # c ; d\nq = \"x\"\"y\"\n", NCONF_WIN32());
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "a"), "b # c ; d");
    EXPECT_EQ(get(conf.get(), "default", "q"), "x\"y");
    EXPECT_EQ(get(conf.get(), "default", ";"), "<none>");
}

TEST(ConfParse, LongLineCountsOnce)
{
    long line = 0;
    // The first line has 2002 characters and the faulty one is third. The expected 3 shows that a
    // line this long still counts as one.
    ConfPtr conf = load_text("a=" + std::string(2000, 'x') + "\nb=1\nbad\n", nullptr, &line);
    EXPECT_EQ(conf, nullptr);
    EXPECT_EQ(line, 3);
}

// The reason is compared with the newest queued error, and the line with both the number the load
// reports and the end of the error text.
struct ErrCase {
    const char *label;
    const char *text;
    int reason;
    long line;
};

TEST(ConfParse, Errors)
{
    const std::vector<ErrCase> cases = {
        {"unclosed header", "a=1\n[sect\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 2},
        {"bad header char", "[se=ct]\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 1},
        {"no equal", "a=1\nb=2\njunk\n", CONF_R_MISSING_EQUAL_SIGN, 3},
        {"no close brace", "b=1\nc=${b\n", CONF_R_NO_CLOSE_BRACE, 2},
        {"mismatched brace", "b=1\nc=${b)\n", CONF_R_NO_CLOSE_BRACE, 2},
        {"undefined variable", "a=1\n\nc=$nothere\n", CONF_R_VARIABLE_HAS_NO_VALUE, 3},
        {"pragma without colon", ".pragma dollarid\n", CONF_R_INVALID_PRAGMA, 1},
        {"pragma empty value", ".pragma dollarid:\n", CONF_R_INVALID_PRAGMA, 1},
        {"pragma bad bool", ".pragma abspath:maybe\n", CONF_R_INVALID_PRAGMA, 1},
        {"relative include", ".pragma abspath:true\n.include rel.cnf\n", CONF_R_RELATIVE_PATH, 2},
    };
    for (const ErrCase &c : cases) {
        SCOPED_TRACE(c.label);
        ERR_clear_error();
        // No row expects -1, so a load that fails without setting the line is noticed.
        long line = -1;
        EXPECT_EQ(load_text(c.text, nullptr, &line), nullptr);
        EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_CONF);
        EXPECT_EQ(last_reason(), c.reason);
        EXPECT_EQ(line, c.line);
        std::string data = last_data();
        std::string tail = "line " + std::to_string(c.line);
        ASSERT_GE(data.size(), tail.size());
        EXPECT_EQ(data.substr(data.size() - tail.size()), tail);
    }
    ERR_clear_error();
}

TEST(ConfParse, MissingEqualSignData)
{
    ERR_clear_error();
    EXPECT_EQ(load_text("name rest\n"), nullptr);
    // The text after the marker is where an equal sign was expected, just past the name. The line
    // number follows with no separator.
    EXPECT_EQ(last_data(), "HERE-->restline 1");
    ERR_clear_error();
}

TEST(ConfParse, ExpansionLimit)
{
    // Six doublings of the first value; the expansion buffer may reach 65536
    // bytes, which counts the references still to be replaced.
    auto doubling = [](size_t first) {
        // Each later line names the previous variable twice, so v6 holds first * 64 characters:
        // 65472 for 1023 and 65536 for 1024.
        std::string text = "v0 = " + std::string(first, 'a') + "\n";
        for (int i = 1; i <= 6; i++)
            text += "v" + std::to_string(i) + " = $v" + std::to_string(i - 1) + "$v"
                    + std::to_string(i - 1) + "\n";
        return text;
    };
    ConfPtr ok = load_text(doubling(1023));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(get(ok.get(), "default", "v6").size(), 1023u * 64);
    ERR_clear_error();
    long line = 0;
    EXPECT_EQ(load_text(doubling(1024), nullptr, &line), nullptr);
    EXPECT_EQ(last_reason(), CONF_R_VARIABLE_EXPANSION_TOO_LONG);
    EXPECT_EQ(line, 7);
    ERR_clear_error();
}

TEST(ConfParse, SecondLoadKeepsFirst)
{
    ConfPtr conf = load_text("a=1\n");
    ASSERT_NE(conf, nullptr);
    BIO *in = BIO_new_mem_buf("a=2\n", -1);
    ERR_clear_error();
    // An object that already holds a loaded configuration refuses another one, and the refusal
    // must not cost the values it has: a stays 1.
    EXPECT_EQ(NCONF_load_bio(conf.get(), in, nullptr), 0);
    BIO_free(in);
    EXPECT_EQ(last_reason(), CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
    EXPECT_EQ(get(conf.get(), "default", "a"), "1");
    ERR_clear_error();
}

// Gives each test a new directory for its configuration files and removes it afterwards.
// TESSARN_CONF_INCLUDE is cleared before and after because it decides where relative includes are
// looked for, and the error queue starts empty so that a test sees the errors of its own loads.
class ConfFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = temp_template("tsrn_conf_");
        // mkdtemp fills in the name inside tmpl itself, so dir_ is copied after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        unsetenv("TESSARN_CONF_INCLUDE");
        ERR_clear_error();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir_);
        unsetenv("TESSARN_CONF_INCLUDE");
        ERR_clear_error();
    }
    // Parent directories are created first because ofstream does not make them, so rel may be a
    // path such as "d/a.cnf". Binary mode keeps the bytes as given, and the temporary stream is
    // closed at the end of its statement, so the file is complete before a test loads it.
    std::string write(const std::string &rel, const std::string &text)
    {
        std::string p = dir_ + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Like load_text but from a file: null on failure, with the line number stored when line is
    // given.
    ConfPtr load(const std::string &path, long *line = nullptr)
    {
        ConfPtr conf(NCONF_new(nullptr));
        if (!NCONF_load(conf.get(), path.c_str(), line))
            conf.reset();
        return conf;
    }
    std::string dir_;
};

TEST_F(ConfFiles, IncludeFileSections)
{
    write("inc.cnf", "x=1\n[inner]\ny=2\n");
    std::string main = write("main.cnf", "[s]\n.include " + dir_ + "/inc.cnf\nz=3\n");
    ConfPtr conf = load(main);
    ASSERT_NE(conf, nullptr);
    // x comes before the header in inc.cnf, so it goes into the section that was open at the
    // include.
    EXPECT_EQ(get(conf.get(), "s", "x"), "1");
    EXPECT_EQ(get(conf.get(), "inner", "y"), "2");
    // The including file's section does not come back after the include.
    EXPECT_EQ(get(conf.get(), "inner", "z"), "3");
}

TEST_F(ConfFiles, ByteOrderMarkOnlyAtStartOfLoad)
{
    std::string top = write("top.cnf", "\xEF\xBB\xBF" "t=1\n");
    ConfPtr conf = load(top);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "t"), "1");
    write("bom.cnf", "\xEF\xBB\xBF" "x=1\n");
    std::string main = write("main.cnf", ".include " + dir_ + "/bom.cnf\n");
    // At the head of an included file the mark is not skipped; its bytes stay in the line and the
    // load fails.
    EXPECT_EQ(load(main), nullptr);
    EXPECT_EQ(last_reason(), CONF_R_MISSING_EQUAL_SIGN);
}

TEST_F(ConfFiles, IncludeDirectoryPicksConfigFiles)
{
    write("d/a.cnf", "a=1\n");
    write("d/b.txt", "b=1\n");
    // The upper-case extension is picked up just as .cnf is. The include inside this file names a
    // second directory, which is refused because the file was itself reached through a directory
    // include.
    write("d/c.CONF", "c=1\n.include " + dir_ + "/d2\n");
    write("d2/e.cnf", "e=1\n");
    std::string main = write("main.cnf", ".include = " + dir_ + "/d\nm=1\n");
    ConfPtr conf = load(main);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "a"), "1");
    EXPECT_EQ(get(conf.get(), "default", "b"), "<none>");
    EXPECT_EQ(get(conf.get(), "default", "c"), "1");
    EXPECT_EQ(get(conf.get(), "default", "e"), "<none>");
    EXPECT_EQ(get(conf.get(), "default", "m"), "1");
    // The refusal is queued but does not fail the load: c from the same file is kept, and reading
    // goes on to m.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), CONF_R_RECURSIVE_DIRECTORY_INCLUDE);
}

TEST_F(ConfFiles, MissingIncludeIsSkipped)
{
    std::string main = write("main.cnf", ".include " + dir_ + "/absent.cnf\na=1\n");
    ConfPtr conf = load(main);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "a"), "1");
    // The system error stays in the queue although the load succeeds.
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_error()), ERR_LIB_SYS);
}

TEST_F(ConfFiles, RelativeIncludeResolvedByDirectory)
{
    write("inc/r.cnf", "r=1\n");
    std::string viapragma =
        write("p.cnf", ".pragma abspath:true\n.pragma includedir:" + dir_ + "/inc/\n.include r.cnf\n");
    ConfPtr conf = load(viapragma);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "r"), "1");

    setenv("TESSARN_CONF_INCLUDE", (dir_ + "/inc").c_str(), 1);
    std::string viaenv = write("e.cnf", ".pragma abspath:true\n.include r.cnf\n");
    conf = load(viaenv);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(get(conf.get(), "default", "r"), "1");
}

TEST_F(ConfFiles, SelfIncludeIsBounded)
{
    std::string a = dir_ + "/a.cnf";
    write("b.cnf", "b=1\n.include " + a + "\n");
    write("a.cnf", "a=1\n.include " + dir_ + "/b.cnf\n");
    long line = 0;
    EXPECT_EQ(load(a, &line), nullptr);
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_CONF);
    // Each file has two lines, so a number above 16 can only be a count that runs on through the
    // nested files. It means that more than eight of them were entered before the load gave up.
    EXPECT_GT(line, 16);
}

TEST_F(ConfFiles, MissingFile)
{
    EXPECT_EQ(load(dir_ + "/nothere.cnf"), nullptr);
    EXPECT_EQ(last_reason(), CONF_R_NO_SUCH_FILE);
}

TEST(ConfLookup, FrontEnds)
{
    ConfPtr conf = load_text("n=1\na=1\n[s]\na=2\nb=3\na=4\nbig=2147483647\nover=2147483648\n"
                             "word=abc\nmixed=12ab\n");
    ASSERT_NE(conf, nullptr);
    CONF *c = conf.get();
    // Replacing moves the value to the end of its section.
    TESSARN_STACK *sk = NCONF_get_section(c, "s");
    ASSERT_NE(sk, nullptr);
    // Section s has seven lines but six names: a=2 was dropped when a=4 came, leaving b, a, big,
    // over, word and mixed in that order.
    ASSERT_EQ(TESSARN_sk_num(sk), 6);
    auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, 1));
    EXPECT_STREQ(v->name, "a");
    EXPECT_STREQ(v->value, "4");
    EXPECT_STREQ(static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, 0))->name, "b");

    // A null section name means default, where a is 1; in s it would be 4.
    EXPECT_EQ(get(c, nullptr, "a"), "1");
    ERR_clear_error();
    EXPECT_EQ(NCONF_get_section(c, "absent"), nullptr);
    // A missing section is reported by the null result alone, unlike the missing value below,
    // which queues an error.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Called directly because the get helper would discard the error that is examined next.
    EXPECT_EQ(NCONF_get_string(c, "s", "zz"), nullptr);
    EXPECT_EQ(last_reason(), CONF_R_NO_VALUE);
    EXPECT_EQ(last_data(), "group=s name=zz");

    setenv("TESSARN_CONF_TEST_VAR", "env", 1);
    EXPECT_EQ(get(c, "ENV", "TESSARN_CONF_TEST_VAR"), "env");
    EXPECT_EQ(get(nullptr, nullptr, "TESSARN_CONF_TEST_VAR"), "env");
    unsetenv("TESSARN_CONF_TEST_VAR");
    ERR_clear_error();
    // With no conf and the variable gone there is nowhere left to look, which has a reason code of
    // its own.
    EXPECT_EQ(NCONF_get_string(nullptr, nullptr, "TESSARN_CONF_TEST_VAR"), nullptr);
    EXPECT_EQ(last_reason(), CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE);

    // The value counts only where ok is 1. 2147483647 is accepted and one more is refused; "abc"
    // has no leading digits and gives 0, and "12ab" stops at the first letter and gives 12, both
    // as successes.
    struct NumCase {
        const char *name;
        int ok;
        long value;
    } nums[] = {{"big", 1, 2147483647L}, {"over", 0, 0}, {"word", 1, 0}, {"mixed", 1, 12}};
    for (const NumCase &n : nums) {
        SCOPED_TRACE(n.name);
        long out = -1;
        ERR_clear_error();
        EXPECT_EQ(NCONF_get_number_e(c, "s", n.name, &out), n.ok);
        if (n.ok)
            EXPECT_EQ(out, n.value);
        else
            EXPECT_EQ(last_reason(), CONF_R_NUMBER_TOO_LARGE);
    }
    // A null result pointer is refused even for a number that is in range.
    EXPECT_EQ(NCONF_get_number_e(c, "s", "big", nullptr), 0);
    ERR_clear_error();
}

TEST(ConfLookup, Dump)
{
    ConfPtr conf = load_text("[s]\nk=v\n");
    ASSERT_NE(conf, nullptr);
    BIO *out = BIO_new(BIO_s_mem());
    ASSERT_EQ(NCONF_dump_bio(conf.get(), out), 1);
    char *p = nullptr;
    long n = BIO_get_mem_data(out, &p);
    // p points into the buffer of the memory BIO and need not end in a zero byte, so the copy uses
    // the length and is made before the BIO is freed.
    std::string text(p, (size_t)n);
    BIO_free(out);
    EXPECT_NE(text.find("[s] k=v\n"), std::string::npos);
    EXPECT_NE(text.find("[[s]]\n"), std::string::npos);
    // The default section is listed although the text never mentions it.
    EXPECT_NE(text.find("[[default]]\n"), std::string::npos);
}

}  // namespace
