// BIO objects: entry points, EOF semantics, callbacks, chains, method tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// A scriptable type: counts calls and answers what the test asks.
struct Script {
    // This status of 0 with no bytes is the default, which is the ambiguous result the end-of-data
    // tests start from.
    int read_ret = 0;      // size_t-form read result (bytes reported = read_bytes)
    size_t read_bytes = 0;
    int old_read_ret = 0;  // int-form read result
    // Handed back by s_ctrl for BIO_CTRL_EOF only; every other command gets 0.
    long eof_answer = 0;
    int reads = 0;
    int eof_queries = 0;
    // The length that reached the type, which can be smaller than the one the test passed when an
    // adapter clamps it.
    size_t last_len = 0;
};

// The Script sits on the test's stack and is attached by make(). The BIO only borrows it, so it
// must outlive every call that can reach these functions.
Script *script(BIO *b)
{
    return static_cast<Script *>(BIO_get_data(b));
}

// Neither fills the buffer nor compares the scripted count with len, so a test can claim 9 bytes
// for an 8-byte buffer without anything being written.
int s_read_ex(BIO *b, char *, size_t len, size_t *readbytes)
{
    Script *s = script(b);
    s->reads++;
    s->last_len = len;
    *readbytes = s->read_bytes;
    return s->read_ret;
}

// The int form has one value for both count and status, so 0 cannot be told apart from a failure
// here; the library has to decide what it means.
int s_read_old(BIO *b, char *, int len)
{
    Script *s = script(b);
    s->reads++;
    s->last_len = (size_t)len;
    return s->old_read_ret;
}

// Claims every byte as written and never looks at the data. A test may therefore pass a length far
// beyond its real array.
int s_write_old(BIO *b, const char *, int len)
{
    script(b)->last_len = (size_t)len;
    return len;
}

// Counts the end-of-data queries, so a test can check that the library asked, or that it did not.
long s_ctrl(BIO *b, int cmd, long, void *)
{
    if (cmd == BIO_CTRL_EOF) {
        script(b)->eof_queries++;
        return script(b)->eof_answer;
    }
    return 0;
}

// Each test gets two fresh method tables that share s_ctrl: one reads in the size_t form, the
// other reads and writes in the int form. The first has no write, gets or puts on purpose, since
// MissingOperationsAndUninitialisedBios depends on their absence.
class ScriptedBio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_clear_error();
        meth_ex = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "scripted ex");
        BIO_meth_set_read_ex(meth_ex, s_read_ex);
        BIO_meth_set_ctrl(meth_ex, s_ctrl);
        meth_old = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "scripted old");
        BIO_meth_set_read(meth_old, s_read_old);
        BIO_meth_set_write(meth_old, s_write_old);
        BIO_meth_set_ctrl(meth_old, s_ctrl);
    }
    // BIO calls go through these tables, so each test must free its BIOs before its body ends.
    void TearDown() override
    {
        BIO_meth_free(meth_ex);
        BIO_meth_free(meth_old);
    }
    // Nothing here marks the BIO as initialised, yet the tests read from it at once: a type
    // without a create function starts out ready. The caller frees the BIO but keeps the Script.
    BIO *make(BIO_METHOD *m, Script *s)
    {
        BIO *b = BIO_new(m);
        BIO_set_data(b, s);
        return b;
    }
    BIO_METHOD *meth_ex = nullptr;
    BIO_METHOD *meth_old = nullptr;
};

// A 0 from a size_t-form read may mean failure or end of data, so the library asks the type with
// BIO_CTRL_EOF. Only an answer of 1 turns it into 0 for the caller; with 0 the read gives -1.
TEST_F(ScriptedBio, ZeroFromSizeTReadIsEndOnlyWhenTypeAgrees)
{
    Script s;
    BIO *b = make(meth_ex, &s);
    char buf[8];

    s.eof_answer = 0;
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    EXPECT_EQ(s.eof_queries, 1);

    s.eof_answer = 1;
    EXPECT_EQ(BIO_read(b, buf, 8), 0);

    // A zero-length read returns 0 without asking.
    s.eof_queries = 0;
    s.eof_answer = 0;
    EXPECT_EQ(BIO_read(b, buf, 0), 0);
    EXPECT_EQ(s.eof_queries, 0);
    BIO_free(b);
}

// In the int form 0 already means end of data. The answer of s_ctrl plays no part, and the library
// remembers the end in a flag of its own.
TEST_F(ScriptedBio, ZeroFromIntReadIsEndOfDataAndSetsLegacyEof)
{
    Script s;
    BIO *b = make(meth_old, &s);
    char buf[8];

    s.eof_answer = 0;
    EXPECT_EQ(BIO_read(b, buf, 8), 0);
    EXPECT_TRUE(BIO_test_flags(b, BIO_FLAGS_LEGACY_EOF));
    // The type itself would answer 0 here, so this 1 comes from the flag.
    EXPECT_EQ(BIO_eof(b), 1);

    // Data again clears the flag.
    s.old_read_ret = 3;
    size_t n = 0;
    EXPECT_EQ(BIO_read_ex(b, buf, 8, &n), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(BIO_test_flags(b, BIO_FLAGS_LEGACY_EOF));
    EXPECT_EQ(BIO_eof(b), 0);

    // Zero length never reaches an int-form type.
    s.reads = 0;
    EXPECT_EQ(BIO_read_ex(b, buf, 0, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s.reads, 0);
    // Only the one read that delivered data adds to the total: 0, then 3, then a zero-length read
    // gives 3.
    EXPECT_EQ(BIO_number_read(b), 3u);
    BIO_free(b);
}

// The type reports success with 9 bytes for a request of 8. Passing that on would make the caller
// read past its buffer, so the result becomes an error.
TEST_F(ScriptedBio, MoreBytesThanAskedIsAnInternalError)
{
    Script s;
    s.read_ret = 1;
    s.read_bytes = 9;
    BIO *b = make(meth_ex, &s);
    char buf[8];
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_INTERNAL_ERROR));
    BIO_free(b);
}

// For 8 bytes given this reports 108, with a success status.
int s_write_overclaims(BIO *, const char *, size_t len, size_t *written)
{
    *written = len + 100;
    return 1;
}

TEST_F(ScriptedBio, MoreBytesWrittenThanGivenIsAnInternalError)
{
    // A filter advances through its data by the reported count; an inflated
    // one must not get that far.
    BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "overclaiming");
    BIO_meth_set_write_ex(m, s_write_overclaims);
    BIO *b = BIO_new(m);
    static const char data[8] = "abcdefg";
    // Starts at a value no call here would produce, so the later check for 0 proves that the
    // failed write stored it.
    size_t written = 99;
    ASSERT_EQ(BIO_write(b, data, 8), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_INTERNAL_ERROR));
    ASSERT_EQ(BIO_write_ex(b, data, 8, &written), 0);
    EXPECT_EQ(written, 0u);

    // BIO_push returns the head of the chain, so freeing from prefix also frees b. The table m
    // must stay until after that.
    BIO *prefix = BIO_push(BIO_new(BIO_f_prefix()), b);
    ASSERT_EQ(BIO_set_prefix(prefix, "> "), 1);
    // The filter has to pass its output to b, whose writes fail, so the caller must not see a
    // positive count.
    EXPECT_LE(BIO_write(prefix, "a\nb", 3), 0);
    BIO_free_all(prefix);
    BIO_meth_free(m);
    ERR_clear_error();
}

// The table has only an int-form write, so BIO_write_ex goes through an adapter that must fit a
// size_t length into an int.
TEST_F(ScriptedBio, WriteAdapterClampsAndZeroLengthWrites)
{
    Script s;
    BIO *b = make(meth_old, &s);
    static const char data[4] = {};
    size_t written = 99;

    EXPECT_EQ(BIO_write(b, data, 0), 0);
    EXPECT_EQ(BIO_write_ex(b, data, 0, &written), 1);
    EXPECT_EQ(written, 0u);

    // The old function never reads the data; it sees the clamped length.
    EXPECT_EQ(BIO_write_ex(b, data, (size_t)INT_MAX + 10, &written), 1);
    EXPECT_EQ(s.last_len, (size_t)INT_MAX);
    // Success covers only part of the data: of INT_MAX + 10 bytes, 10 are left for the caller to
    // write again.
    EXPECT_EQ(written, (size_t)INT_MAX);
    BIO_free(b);
}

// BIO_meth_set_read stores the old function and puts an adapter in bread. Setting the size_t form
// afterwards must replace both, so that one table never holds two read functions.
TEST_F(ScriptedBio, SetReadExAfterSetReadLeavesNoAdapter)
{
    BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "x");
    BIO_meth_set_read(m, s_read_old);
    EXPECT_EQ(m->bread, tsrn_bio_bread_conv);
    BIO_meth_set_read_ex(m, s_read_ex);
    EXPECT_EQ(m->bread_old, nullptr);
    EXPECT_EQ(m->bread, s_read_ex);
    BIO_meth_free(m);
}

// Three kinds of refusal stay distinct: -2 for an operation the type lacks, -1 for a BIO that is
// not initialised, and an argument error for a negative length.
TEST_F(ScriptedBio, MissingOperationsAndUninitialisedBios)
{
    Script s;
    BIO *b = make(meth_ex, &s);
    char buf[8];

    EXPECT_EQ(BIO_gets(b, buf, 8), -2);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_UNSUPPORTED_METHOD);
    EXPECT_EQ(BIO_write(b, "x", 1), -2);
    EXPECT_EQ(BIO_puts(b, "x"), -2);

    // From here on the type must not be reached, which the count of 0 reads confirms.
    BIO_set_init(b, 0);
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_UNINITIALIZED);
    EXPECT_EQ(s.reads, 0);

    // The BIO is still uninitialised, yet the error reported is about the length.
    EXPECT_EQ(BIO_read(b, buf, -1), -1);
    EXPECT_EQ(ERR_peek_last_error() & 0xFFFFFF, (unsigned long)ERR_R_PASSED_INVALID_ARGUMENT);

    // A NULL BIO gives -1 for read and ctrl but 0 for write, so callers should test for a result
    // of 0 or less.
    EXPECT_EQ(BIO_read(nullptr, buf, 1), -1);
    EXPECT_EQ(BIO_write(nullptr, buf, 1), 0);
    EXPECT_EQ(BIO_ctrl(nullptr, BIO_CTRL_EOF, 0, nullptr), -1);
    EXPECT_EQ(BIO_callback_ctrl(b, BIO_CTRL_FLUSH, nullptr), -2);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_UNSUPPORTED_METHOD);
    BIO_free(b);
}

// ---- Callbacks ----

struct CbCall {
    int oper;
    // In an after-call that has a processed pointer, record_ex replaces this with the processed
    // count.
    size_t len;
    int argi;
    long argl;
    long ret;
};

// Global because callbacks are plain functions without access to the fixture. Both recorders
// append to it, so a test clears it before the calls it wants to count.
std::vector<CbCall> g_calls;
// What record_ex returns before an operation; 0 makes the library skip the operation.
long g_before_result = 1;

long record_ex(BIO *, int oper, const char *, size_t len, int argi, long argl, int ret,
               size_t *processed)
{
    g_calls.push_back({oper, len, argi, argl, ret});
    // The BIO_CB_RETURN bit tells the two calls apart. The first one decides whether to go on, the
    // second one passes the result through.
    if ((oper & BIO_CB_RETURN) == 0)
        return g_before_result;
    if (processed != nullptr)
        g_calls.back().len = *processed;
    return ret;
}

long legacy_result = -100;  // -100: return ret unchanged
// This signature has no size_t length, so len is recorded as 0 and lengths have to be looked for
// in argi.
long record_legacy(BIO *, int oper, const char *, int argi, long argl, long ret)
{
    g_calls.push_back({oper, 0, argi, argl, ret});
    if ((oper & BIO_CB_RETURN) != 0 && legacy_result != -100)
        return legacy_result;
    return ret;
}

TEST_F(ScriptedBio, ExtendedCallbackSeesBothCallsAndCanStopARead)
{
    Script s;
    s.read_ret = 1;
    s.read_bytes = 5;
    BIO *b = make(meth_ex, &s);
    BIO_set_callback_ex(b, record_ex);
    char buf[16];

    g_calls.clear();
    g_before_result = 1;
    EXPECT_EQ(BIO_read(b, buf, 16), 5);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].oper, BIO_CB_READ);
    EXPECT_EQ(g_calls[0].len, 16u);
    // No result exists yet in the before-call, so it is handed 1.
    EXPECT_EQ(g_calls[0].ret, 1);
    EXPECT_EQ(g_calls[1].oper, BIO_CB_READ | BIO_CB_RETURN);
    EXPECT_EQ(g_calls[1].len, 5u);  // processed count

    g_calls.clear();
    BIO_ctrl(b, BIO_CTRL_FLUSH, 7, nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    // For a control call the command travels in argi and its number in argl.
    EXPECT_EQ(g_calls[0].oper, BIO_CB_CTRL);
    EXPECT_EQ(g_calls[0].argi, BIO_CTRL_FLUSH);
    EXPECT_EQ(g_calls[0].argl, 7);
    // BIO_CB_CTRL joined with BIO_CB_RETURN, written as a literal so that the numeric values are
    // pinned too.
    EXPECT_EQ(g_calls[1].oper, 0x86);

    g_before_result = 0;
    s.reads = 0;
    EXPECT_EQ(BIO_read(b, buf, 16), 0);
    EXPECT_EQ(s.reads, 0);
    g_before_result = 1;

    // Free is observed once, before the release.
    g_calls.clear();
    BIO_free(b);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].oper, BIO_CB_FREE);
}

TEST_F(ScriptedBio, LegacyCallbackGetsLengthsAndCounts)
{
    Script s;
    s.read_ret = 1;
    s.read_bytes = 4;
    BIO *b = make(meth_ex, &s);
    BIO_set_callback(b, record_legacy);
    char buf[16];

    g_calls.clear();
    legacy_result = -100;
    EXPECT_EQ(BIO_read(b, buf, 16), 4);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].argi, 16);  // the length travels in argi
    EXPECT_EQ(g_calls[1].ret, 4);    // the processed count, not 1

    // A positive result of the after-call becomes the processed count.
    legacy_result = 2;
    // The type still reports 4 bytes; the callback lowers the count to 2, and the caller sees
    // that.
    EXPECT_EQ(BIO_read(b, buf, 16), 2);
    legacy_result = -100;

    // Lengths above INT_MAX cannot be handed to a legacy callback.
    s.reads = 0;
    size_t n;
    EXPECT_EQ(BIO_read_ex(b, buf, (size_t)INT_MAX + 1, &n), 0);
    EXPECT_EQ(s.reads, 0);
    BIO_free(b);
}

// ---- Chains ----

int g_freed = 0;
// Runs when a BIO is really destroyed, not when a reference is dropped, which is what the chain
// test needs to count.
int counting_destroy(BIO *)
{
    g_freed++;
    return 1;
}

// Keeps the pointer that came with the push notice, so the test can read back which BIO was named.
long push_ctrl(BIO *b, int cmd, long, void *parg)
{
    if (cmd == BIO_CTRL_PUSH)
        BIO_set_data(b, parg);
    return 1;
}

TEST(BioChain, PushPopFindAndFreeAll)
{
    BIO_METHOD *filt = BIO_meth_new(0x0209, "filter");
    BIO_meth_set_ctrl(filt, push_ctrl);
    BIO_meth_set_destroy(filt, counting_destroy);
    BIO_METHOD *sink = BIO_meth_new(0x0401, "sink");
    BIO_meth_set_destroy(sink, counting_destroy);
    BIO_meth_set_ctrl(sink, push_ctrl);

    BIO *a = BIO_new(filt), *b = BIO_new(filt), *c = BIO_new(sink);
    EXPECT_EQ(BIO_push(nullptr, c), c);
    EXPECT_EQ(BIO_push(a, nullptr), a);
    EXPECT_EQ(BIO_get_data(a), a);  // notified with the last BIO
    EXPECT_EQ(BIO_push(a, b), a);
    EXPECT_EQ(BIO_get_data(a), a);
    EXPECT_EQ(BIO_push(a, c), a);
    // Pushing c onto a -> b links it behind b. The head a is notified, and is told of b, the
    // former end of the chain.
    EXPECT_EQ(BIO_get_data(a), b);
    EXPECT_EQ(BIO_get_next(a), b);
    EXPECT_EQ(BIO_get_next(b), c);

    // A bare class value matches any BIO of that class, while a full type must match exactly:
    // 0x020B shares the filter class with 0x0209 but finds nothing.
    EXPECT_EQ(BIO_find_type(a, BIO_TYPE_FILTER), a);
    EXPECT_EQ(BIO_find_type(b, BIO_TYPE_FILTER), b);
    EXPECT_EQ(BIO_find_type(a, BIO_TYPE_SOURCE_SINK), c);
    EXPECT_EQ(BIO_find_type(a, 0x0209), a);
    EXPECT_EQ(BIO_find_type(a, 0x0401), c);
    EXPECT_EQ(BIO_find_type(a, 0x020B), nullptr);
    EXPECT_EQ(BIO_find_type(nullptr, 0x0209), nullptr);

    // Pop the middle: a links to c.
    EXPECT_EQ(BIO_pop(b), c);
    EXPECT_EQ(BIO_get_next(a), c);
    EXPECT_EQ(BIO_get_next(b), nullptr);
    BIO_push(a, b);  // a -> c -> b

    // A shared BIO keeps the rest of the chain alive.
    BIO_up_ref(c);
    g_freed = 0;
    // The chain is a -> c -> b. Freeing stops after c because c has a second reference, so only a
    // is destroyed and b survives. The next call drops the last reference to c and goes on to b,
    // which makes 3.
    BIO_free_all(a);
    EXPECT_EQ(g_freed, 1);
    BIO_free_all(c);
    EXPECT_EQ(g_freed, 3);

    BIO_meth_free(filt);
    BIO_meth_free(sink);
}

// System errors are judged by their errno value. Library errors need both the BIO library and the
// right reason, so the same reason under ERR_LIB_SSL does not count.
TEST(BioErrors, NonFatalClassification)
{
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_SYSTEM_FLAG | EAGAIN), 1);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_SYSTEM_FLAG | EINTR), 1);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_SYSTEM_FLAG | EINPROGRESS), 1);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_SYSTEM_FLAG | ECONNRESET), 0);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_PACK(ERR_LIB_BIO, 0, BIO_R_NON_FATAL)), 1);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_PACK(ERR_LIB_BIO, 0, BIO_R_IN_USE)), 0);
    EXPECT_EQ(BIO_error_is_non_fatal(ERR_PACK(ERR_LIB_SSL, 0, BIO_R_NON_FATAL)), 0);
}

// The indent is held between 0 and the maximum: 5 becomes 3 and -2 becomes 0, which leaves three
// spaces in all.
TEST(BioIndent, WritesClampedSpaces)
{
    BIO *m = BIO_new(BIO_s_mem());
    EXPECT_EQ(BIO_write_indent(m, 5, 3), 1);
    EXPECT_EQ(BIO_write_indent(m, -2, 3), 1);
    char *p;
    long n = BIO_get_mem_data(m, &p);
    // The pointer leads into the BIO's own memory, so the text is copied by length before the BIO
    // is freed.
    EXPECT_EQ(std::string(p, (size_t)n), "   ");
    BIO_free(m);
}

}  // namespace
