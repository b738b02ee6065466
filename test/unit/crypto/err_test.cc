// The per-thread error queue.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <thread>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/err.h"

namespace {

// Queues one error of the BN library. ERR_new opens the entry, so it has to come before the calls
// that fill in its location and code. The null format means that no text is attached.
void raise_bn(int reason, const char *file = "f.c", int line = 1, const char *func = "fn")
{
    ERR_new();
    ERR_set_debug(file, line, func);
    ERR_set_error(ERR_LIB_BN, reason, nullptr);
}

// Starts and ends each test with an empty queue on the test's thread; tests that count entries or
// expect 0 at the end depend on this.
class ErrQueue : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

}  // namespace

TEST_F(ErrQueue, PackingAndUnpacking)
{
    ERR_raise(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    unsigned long e = ERR_get_error();
    EXPECT_EQ(e, 0x078C0100UL);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(e), 0xC0100);
    EXPECT_TRUE(ERR_FATAL_ERROR(e));
    EXPECT_TRUE(ERR_COMMON_ERROR(e));

    ERR_raise(ERR_LIB_SYS, 2);
    e = ERR_get_error();
    // A system error does not use the normal library field: it is the top bit plus the errno
    // value, yet ERR_GET_LIB still reports ERR_LIB_SYS.
    EXPECT_EQ(e, 0x80000002UL);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SYS);
    EXPECT_EQ(ERR_GET_REASON(e), 2);
}

TEST_F(ErrQueue, RingKeepsTheNewestFifteen)
{
    for (int i = 1; i <= 16; i++)
        raise_bn(100 + i);
    // Sixteen errors were raised with reasons 101 to 116, so the oldest, 101, has been overwritten
    // and reading starts at 102.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 102);
    // Starts at 1 for the error already taken above.
    int n = 1;
    while (ERR_get_error() != 0)
        n++;
    EXPECT_EQ(n, 15);
    // Wrap many times round the ring.
    for (int i = 0; i < 100; i++)
        raise_bn(i + 1);
    // Of reasons 1 to 100 the last fifteen remain, 86 to 100. ERR_peek_error looks at the oldest
    // and ERR_peek_last_error at the newest.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), 86);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 100);
}

TEST_F(ErrQueue, MarksScenarios)
{
    // An empty queue takes no mark; popping then empties it and fails.
    EXPECT_EQ(ERR_set_mark(), 0);
    EXPECT_EQ(ERR_pop_to_mark(), 0);

    raise_bn(101);
    EXPECT_EQ(ERR_set_mark(), 1);
    // Marks on the same entry add up, so each needs its own pop.
    EXPECT_EQ(ERR_set_mark(), 1);
    raise_bn(102);
    raise_bn(103);
    EXPECT_EQ(ERR_count_since_mark(), 2);
    EXPECT_EQ(ERR_pop_to_mark(), 1);  // removes 103, 102; one mark left
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 101);
    EXPECT_EQ(ERR_count_since_mark(), 0);
    EXPECT_EQ(ERR_pop_to_mark(), 1);  // consumes the second mark
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 101);
    EXPECT_EQ(ERR_pop_to_mark(), 0);  // no mark left: empties the queue
    EXPECT_EQ(ERR_peek_error(), 0UL);

    raise_bn(104);
    ERR_set_mark();
    raise_bn(105);
    // Dropping a mark keeps the entries raised after it, unlike popping to it.
    EXPECT_EQ(ERR_drop_last_mark(), 1);
    EXPECT_EQ(ERR_drop_last_mark(), 0);
    EXPECT_EQ(ERR_count_since_mark(), 2);  // no mark: every entry
}

TEST_F(ErrQueue, ClearedEntryIsSkipped)
{
    raise_bn(101);
    raise_bn(102);
    // Zero leaves the newest entry alone. The nonzero value below clears it, and need not be 1 to
    // do so.
    tsrn_err_clear_last_ct(0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 102);
    tsrn_err_clear_last_ct(0x40);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 101);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 101);
    EXPECT_EQ(ERR_get_error(), 0UL);
}

TEST_F(ErrQueue, FormattedTextLimits)
{
    // One text just fits and the other is a character too long: the limit is 1023 characters.
    std::string s1023(1023, 'x'), s1024(1024, 'y');
    ERR_raise_data(ERR_LIB_BN, 101, "%s", s1023.c_str());
    ERR_raise_data(ERR_LIB_BN, 102, "%s", s1024.c_str());
    const char *data = nullptr;
    int flags = 0;
    ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data), s1023);
    EXPECT_EQ(flags, ERR_TXT_MALLOCED | ERR_TXT_STRING);
    // Longer text is truncated to the record's limit, never overflowed.
    ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data), s1024.substr(0, 1023));
    std::string huge(100000, 'h');
    ERR_raise_data(ERR_LIB_BN, 103, "%s%s", huge.c_str(), "tail");
    ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data), huge.substr(0, 1023));
    // A slot keeps its owned buffer when it is reset; one enlarged by
    // appended text must not lift the limit when the slot is reused.
    ERR_clear_error();
    raise_bn(104);
    ERR_append_error_data(1, huge.substr(0, 3000).c_str());
    ERR_clear_error();
    // At 2000 characters this text is over the limit but would fit whole in a buffer grown to hold
    // 3000, so a limit taken from the buffer's size would show up here.
    ERR_raise_data(ERR_LIB_BN, 105, "%s", huge.substr(0, 2000).c_str());
    ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data), huge.substr(0, 1023));
}

TEST_F(ErrQueue, AppendedText)
{
    raise_bn(101);
    // The first argument is the number of strings that follow and must match them. A null string
    // is added as <NULL>.
    EXPECT_EQ(ERR_append_error_data(3, "a", nullptr, "b"), 1);
    std::string big(200, 'z');
    // The second call extends the existing text instead of replacing it: 8 characters plus 200.
    EXPECT_EQ(ERR_append_error_data(1, big.c_str()), 1);
    const char *data;
    int flags;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data), "a<NULL>b" + big);
    EXPECT_TRUE(flags & ERR_TXT_STRING);
}

TEST_F(ErrQueue, DetailsOfAnErrorWithoutDebugInfo)
{
    // ERR_set_debug is left out on purpose of the test: the strings must then come back empty
    // rather than null, and the line as -1.
    ERR_new();
    ERR_set_error(ERR_LIB_BN, 101, nullptr);
    const char *file, *func, *data;
    int line, flags;
    ERR_get_error_all(&file, &line, &func, &data, &flags);
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(func, "");
    EXPECT_EQ(line, -1);
    EXPECT_STREQ(data, "");
    EXPECT_EQ(flags & ERR_TXT_STRING, 0);
}

TEST_F(ErrQueue, SystemErrorIsKept)
{
    // Raising, peeking and counting must leave errno as it was, so callers can still read it after
    // reporting an error.
    errno = ENOSPC;
    raise_bn(101);
    ERR_raise_data(ERR_LIB_BN, 102, "%d", 5);
    ERR_peek_error();
    ERR_count_since_mark();
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(ErrQueue, SaveToMarkAndRestore)
{
    raise_bn(101);
    raise_bn(102);
    ERR_set_mark();
    raise_bn(103);
    ERR_STATE *es = TSRN_ERR_STATE_new();
    ASSERT_NE(es, nullptr);
    TSRN_ERR_STATE_save_to_mark(es);
    // 101 and 102 stay, the mark remains on 102.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 102);
    EXPECT_EQ(ERR_count_since_mark(), 0);
    // Removes 101, 102 and the mark, so what is read below can only come from es.
    ERR_clear_error();

    TSRN_ERR_STATE_restore(es);
    // Restoring does not empty es, so a second call adds 103 again. The file and line travel with
    // the entry.
    TSRN_ERR_STATE_restore(es);
    const char *file;
    int line;
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)), 103);
    EXPECT_STREQ(file, "f.c");
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 103);
    EXPECT_EQ(ERR_get_error(), 0UL);
    TSRN_ERR_STATE_free(es);
}

TEST_F(ErrQueue, SaveMovesTheWholeQueueAcrossThreads)
{
    ERR_raise_data(ERR_LIB_BN, 101, "carried %d", 1);
    raise_bn(102);
    ERR_STATE *es = TSRN_ERR_STATE_new();
    TSRN_ERR_STATE_save(es);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    std::vector<unsigned long> seen;
    std::string text;
    std::thread t([&] {
        TSRN_ERR_STATE_restore(es);
        const char *data;
        unsigned long e;
        while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, nullptr)) != 0) {
            seen.push_back(e);
            // Keeps only the text of the first error; the second has none.
            if (text.empty())
                text = data;
        }
    });
    // Joining first makes it valid to read seen and text here and to free es.
    t.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(ERR_GET_REASON(seen[0]), 101);
    EXPECT_EQ(text, "carried 1");
    TSRN_ERR_STATE_free(es);
}

TEST(ErrThreads, EachThreadSeesOnlyItsOwnErrors)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> ts;
    // Each thread writes its own element. With vector<bool> the elements would share bytes and the
    // writes would race.
    std::vector<int> ok(kThreads, 0);
    for (int t = 0; t < kThreads; t++) {
        ts.emplace_back([t, &ok] {
            for (int round = 0; round < 200; round++) {
                ERR_raise_data(ERR_LIB_BN, 100 + t, "thread %d round %d", t, round);
                unsigned long e = ERR_get_error();
                // Returning early leaves ok[t] at 0, which the main thread reports after joining.
                // Reasons run from 100 to 107, so another thread's error would be noticed.
                if (ERR_GET_REASON(e) != 100 + t || ERR_get_error() != 0)
                    return;
            }
            // Leave errors behind: the queue is freed when the thread exits
            // (the leak checker of the sanitizer build notices otherwise).
            ERR_raise_data(ERR_LIB_BN, 1, "left behind");
            ok[t] = 1;
        });
    }
    for (auto &th : ts)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(ok[t], 1) << t;
}

TEST_F(ErrQueue, CountConversionInFormatIsNotRun)
{
    int count = 12345;
    // If %n were carried out, it would store 3, the characters written so far, in count. Instead
    // count is unchanged and the whole text, including "abc", is left out.
    const char *fmt = "abc%n";
    ERR_raise_data(ERR_LIB_BN, 101, fmt, &count);
    const char *data = nullptr;
    ERR_get_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_STREQ(data, "");
    EXPECT_EQ(count, 12345);
}
