// Memory, null, FILE and descriptor BIOs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bio_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"
#include "temp_path.h"

namespace {

// The parameter is the function that returns the method table, not the table itself, so the same
// tests run on the plain and the secure memory BIO.
class MemBio : public ::testing::TestWithParam<const BIO_METHOD *(*)()> {};

// Reading "he" leaves "llo" unread. The next write appends behind it, so the buffer holds "lloxy"
// and the consumed bytes no longer take up room at the front.
TEST_P(MemBio, CompactsBeforeAppending)
{
    BIO *b = BIO_new(GetParam()());
    char buf[8];
    EXPECT_EQ(BIO_write(b, "hello", 5), 5);
    EXPECT_EQ(BIO_read(b, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "he");
    EXPECT_EQ(BIO_write(b, "xy", 2), 2);
    EXPECT_EQ(BIO_ctrl_pending(b), 5u);
    BUF_MEM *bm = nullptr;
    // This hands out the BIO's own buffer, so the test only looks at it and leaves freeing to
    // BIO_free.
    BIO_get_mem_ptr(b, &bm);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(std::string(bm->data, bm->length), "lloxy");
    EXPECT_EQ(BIO_read(b, buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "lloxy");
    BIO_free(b);
}

// An empty memory BIO may still be written to, so by default a read says to try again instead of
// reporting the end. The value set later replaces that -1.
TEST_P(MemBio, EmptyReadRetriesUntilEofValueIsSet)
{
    BIO *b = BIO_new(GetParam()());
    char buf[4];
    EXPECT_EQ(BIO_read(b, buf, 4), -1);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_read(b));

    BIO_set_mem_eof_return(b, 0);
    EXPECT_EQ(BIO_read(b, buf, 4), 0);
    EXPECT_FALSE(BIO_should_retry(b));
    EXPECT_EQ(BIO_eof(b), 1);

    // With a non-zero EOF value the BIO is never at end of data.
    BIO_set_mem_eof_return(b, -7);
    // The chosen value comes back unchanged, even when it is neither 0 nor -1.
    EXPECT_EQ(BIO_read(b, buf, 4), -7);
    EXPECT_EQ(BIO_eof(b), 0);
    BIO_free(b);
}

// With the flag set, reset only rewinds, so the 4 bytes already read come back. Without it, reset
// drops the contents, and the next read finds an empty BIO and returns -1.
TEST_P(MemBio, ResetDiscardsUnlessKeepOnReset)
{
    BIO *b = BIO_new(GetParam()());
    char buf[8];
    BIO_write(b, "abcdef", 6);
    BIO_read(b, buf, 4);
    BIO_set_flags(b, BIO_FLAGS_MEM_KEEP_ON_RESET);
    EXPECT_EQ(BIO_reset(b), 1);
    EXPECT_EQ(mem_contents(b), "abcdef");
    BIO_clear_flags(b, BIO_FLAGS_MEM_KEEP_ON_RESET);
    EXPECT_EQ(BIO_reset(b), 1);
    EXPECT_EQ(BIO_ctrl_pending(b), 0u);
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    BIO_free(b);
}

// The lines start at offsets 0, 4 and 8, and the text ends at 13. Positions count from the first
// byte written, including what has been read.
TEST_P(MemBio, SeekTellAndGets)
{
    BIO *b = BIO_new(GetParam()());
    BIO_puts(b, "one\ntwo\nthree");
    char line[16];
    EXPECT_EQ(BIO_gets(b, line, sizeof line), 4);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(BIO_tell(b), 4);
    EXPECT_EQ(BIO_gets(b, line, 3), 2);  // size - 1 bytes at most
    EXPECT_STREQ(line, "tw");
    EXPECT_EQ(BIO_seek(b, 13), 13);      // the end itself is allowed
    EXPECT_EQ(BIO_ctrl_pending(b), 0u);
    // Only 0 to 13 are positions in these 13 bytes, so 14 and -1 are refused.
    EXPECT_EQ(BIO_seek(b, 14), -1);
    EXPECT_EQ(BIO_seek(b, -1), -1);
    // Going back works after reading and after a seek to the end, because neither of them discards
    // bytes.
    EXPECT_EQ(BIO_seek(b, 8), 8);
    EXPECT_EQ(BIO_gets(b, line, sizeof line), 5);
    EXPECT_STREQ(line, "three");
    // At the end the line buffer still receives a terminator, so the old text does not linger in
    // it.
    EXPECT_EQ(BIO_gets(b, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    BIO_free(b);
}

INSTANTIATE_TEST_SUITE_P(Plain, MemBio, ::testing::Values(BIO_s_mem));
INSTANTIATE_TEST_SUITE_P(Secure, MemBio, ::testing::Values(BIO_s_secmem));

// A length of -1 makes the BIO measure the string itself, 7 bytes here. The BIO only borrows the
// bytes, so they must outlive it.
TEST(MemBufBio, ReadOnlyViewOfCallerBytes)
{
    static const char text[] = "read me";
    BIO *b = BIO_new_mem_buf(text, -1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_ctrl_pending(b), 7u);

    ERR_clear_error();
    EXPECT_EQ(BIO_write(b, "x", 1), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_WRITE_TO_READ_ONLY_BIO);

    char buf[16];
    EXPECT_EQ(BIO_read(b, buf, 16), 7);
    EXPECT_EQ(BIO_read(b, buf, 16), 0);  // end of data, not retry
    EXPECT_FALSE(BIO_should_retry(b));
    EXPECT_EQ(BIO_eof(b), 1);

    // The caller's bytes are still in place, so reset rewinds to the first one, without needing
    // the keep flag.
    EXPECT_EQ(BIO_reset(b), 1);
    EXPECT_EQ(BIO_read(b, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "read");
    EXPECT_EQ(BIO_tell(b), 4);
    BIO_free(b);  // must not free the caller's bytes
    EXPECT_STREQ(text, "read me");

    EXPECT_EQ(BIO_new_mem_buf(nullptr, 3), nullptr);
}

// BIO_CLOSE passes ownership of the BUF_MEM to the BIO. The test may look through bm until the BIO
// is freed but must not free it itself.
TEST(MemBio, SetBufMemTakesOverStorage)
{
    BUF_MEM *bm = BUF_MEM_new();
    BUF_MEM_grow(bm, 3);
    memcpy(bm->data, "abc", 3);
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(BIO_set_mem_buf(b, bm, BIO_CLOSE), 1);
    EXPECT_EQ(mem_contents(b), "abc");
    BIO_write(b, "d", 1);
    // The write may have moved the storage, so the data pointer is taken from bm again and not
    // from an earlier copy.
    EXPECT_EQ(std::string(bm->data, bm->length), "abcd");
    BIO_free(b);  // frees bm as well
}

TEST(MemBufBio, SetBufMemOnAReadOnlyBioLeavesTheHeaderAlone)
{
    // The view of caller bytes is replaced by a buffer the caller keeps: the
    // BIO reads it through its own header and never moves the caller's.
    BUF_MEM *bm = BUF_MEM_new();
    BUF_MEM_grow(bm, 3);
    memcpy(bm->data, "xyz", 3);
    // Remembered to show that reading 2 bytes neither advances the caller's pointer nor lowers its
    // length of 3.
    char *data = bm->data;
    BIO *b = BIO_new_mem_buf("abc", 3);
    EXPECT_EQ(BIO_set_mem_buf(b, bm, BIO_NOCLOSE), 1);
    // Zero-filled, so the 2 bytes read are already followed by a terminator for the string
    // comparison.
    char buf[4] = {};
    EXPECT_EQ(BIO_read(b, buf, 2), 2);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(bm->data, data);
    EXPECT_EQ(bm->length, 3u);
    // Because of BIO_NOCLOSE this leaves bm alone, and the caller has to free it.
    BIO_free(b);
    BUF_MEM_free(bm);  // the caller's pointer is still the allocation's
}

// Writes report their full length although nothing is stored, and reads give a plain 0 at once.
TEST(NullBio, AcceptsEverythingAndIsAtEnd)
{
    BIO *b = BIO_new(BIO_s_null());
    static char big[100000];
    EXPECT_EQ(BIO_write(b, big, sizeof big), (int)sizeof big);
    EXPECT_EQ(BIO_puts(b, "abc"), 3);
    char buf[4];
    EXPECT_EQ(BIO_read(b, buf, 4), 0);
    EXPECT_EQ(BIO_gets(b, buf, 4), 0);
    EXPECT_EQ(BIO_eof(b), 1);
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, nullptr), 0);
    EXPECT_EQ(BIO_flush(b), 1);
    BIO_free(b);
}

// ---- FILE BIO ----

class FileBio : public ::testing::Test {
protected:
    // Each test gets its own empty file. mkstemp writes the final name into the template, so it
    // needs the string's writable data. The descriptor is closed because the tests open the file
    // by name.
    void SetUp() override
    {
        std::string tmpl = temp_template("tsrn_bio_");
        int fd = mkstemp(tmpl.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
    }
    void TearDown() override { unlink(path.c_str()); }
    std::string path;
};

// The file is 16 bytes long: 6 for the first line, 7 for the second and 3 for the number. These
// sizes explain every count and offset below.
TEST_F(FileBio, WriteThenReadLinesSeekAndEof)
{
    BIO *w = BIO_new_file(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BIO_puts(w, "first\nsecond\n"), 13);
    EXPECT_EQ(BIO_printf(w, "%d\n", 42), 3);
    EXPECT_EQ(BIO_flush(w), 1);
    EXPECT_EQ(BIO_tell(w), 16);
    BIO_free(w);

    BIO *r = BIO_new_file(path.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    char line[32];
    EXPECT_EQ(BIO_gets(r, line, sizeof line), 6);
    EXPECT_STREQ(line, "first\n");
    EXPECT_EQ(BIO_tell(r), 6);
    char buf[32];
    // More room is offered than there is data, so the read returns what is left: 16 - 6 = 10.
    EXPECT_EQ(BIO_read(r, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "second\n42\n");
    EXPECT_EQ(BIO_read(r, buf, sizeof buf), 0);
    EXPECT_EQ(BIO_eof(r), 1);
    EXPECT_EQ(BIO_seek(r, 6), 0);  // fseek result
    EXPECT_EQ(BIO_read(r, buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "second");
    // Success is 0 here, while the same call on a memory BIO returns 1.
    EXPECT_EQ(BIO_reset(r), 0);
    EXPECT_EQ(BIO_read(r, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "first");

    // The library opened this stream: it does not hand it out.
    FILE *fp = stdin;
    EXPECT_EQ(BIO_get_fp(r, &fp), 0);
    EXPECT_EQ(fp, nullptr);
    BIO_free(r);
}

// A failed open queues two errors, oldest first: the system error with the text of the call, then
// the BIO library's own reason. The queue is emptied beforehand so that these are the first two.
TEST_F(FileBio, MissingFileAndBadModes)
{
    ERR_clear_error();
    EXPECT_EQ(BIO_new_file("/nonexistent/dir/file", "r"), nullptr);
    const char *data = nullptr;
    unsigned long first = ERR_get_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(ERR_GET_LIB(first), ERR_LIB_SYS);
    EXPECT_EQ(ERR_GET_REASON(first), ENOENT);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "calling fopen(/nonexistent/dir/file, r)");
    unsigned long second = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(second), ERR_LIB_BIO);
    EXPECT_EQ(ERR_GET_REASON(second), BIO_R_NO_SUCH_FILE);

    BIO *b = BIO_new(BIO_s_file());
    // Only the close flag is given, with neither read, write nor append, so no open mode can be
    // formed.
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE, (void *)path.c_str()), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_BAD_FOPEN_MODE);
    char buf[4];
    EXPECT_EQ(BIO_read(b, buf, 4), -1);  // not initialised
    // The failed attempt did not spoil the BIO: it can still be given a file. SetUp left that file
    // empty, so "tail" becomes its whole content.
    EXPECT_EQ(BIO_append_filename(b, path.c_str()), 1);
    EXPECT_EQ(BIO_puts(b, "tail"), 4);
    // Output to a stream is buffered, so the BIO is freed before the file is read again by name.
    BIO_free(b);

    b = BIO_new(BIO_s_file());
    EXPECT_EQ(BIO_read_filename(b, path.c_str()), 1);
    EXPECT_EQ(BIO_read(b, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    BIO_free(b);
}

// With BIO_NOCLOSE the stream stays the caller's, who closes it. It is opened for reading as well
// so that the written bytes can be checked through it.
TEST_F(FileBio, ApplicationStreamIsHandedBackAndKeptOpen)
{
    FILE *fp = fopen(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    BIO *b = BIO_new_fp(fp, BIO_NOCLOSE);
    FILE *got = nullptr;
    EXPECT_EQ(BIO_get_fp(b, &got), 1);
    EXPECT_EQ(got, fp);
    EXPECT_EQ(BIO_write(b, "xyz", 3), 3);
    BIO_free(b);
    // Still open: usable after the BIO is gone.
    EXPECT_EQ(fseek(fp, 0, SEEK_SET), 0);
    char buf[4] = {};
    EXPECT_EQ(fread(buf, 1, 3, fp), 3u);
    EXPECT_STREQ(buf, "xyz");
    fclose(fp);

    // A standard stream is the library runtime's own.
    b = BIO_new_fp(stdout, BIO_NOCLOSE);
    got = stdin;
    EXPECT_EQ(BIO_get_fp(b, &got), 0);
    BIO_free(b);
}

// Creating the BIO succeeds even without a stream, and the operations then report 0.
TEST(FileBioNoStream, NullStreamIsNotDereferenced)
{
    BIO *b = BIO_new_fp(nullptr, BIO_NOCLOSE);
    ASSERT_NE(b, nullptr);
    // Starts non-empty, so the last check shows that BIO_gets wrote an empty string.
    char buf[8] = "x";
    EXPECT_EQ(BIO_write(b, "abc", 3), 0);
    EXPECT_EQ(BIO_puts(b, "abc"), 0);
    EXPECT_EQ(BIO_read(b, buf, sizeof buf), 0);
    EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    BIO_free(b);
}

// ---- Descriptor BIO ----

TEST(FdBio, PipeRetryEofAndLines)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Only the read end is non-blocking: reading the empty pipe then fails at once instead of
    // waiting for ever, which is the retry case tested below.
    ASSERT_EQ(fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    BIO *r = BIO_new_fd(p[0], BIO_CLOSE);
    BIO *w = BIO_new_fd(p[1], BIO_CLOSE);
    int fd = -5;
    EXPECT_EQ(BIO_get_fd(r, &fd), p[0]);
    EXPECT_EQ(fd, p[0]);

    char buf[32];
    EXPECT_EQ(BIO_read(r, buf, sizeof buf), -1);
    EXPECT_TRUE(BIO_should_retry(r));
    EXPECT_TRUE(BIO_should_read(r));
    EXPECT_EQ(BIO_eof(r), 0);

    EXPECT_EQ(BIO_puts(w, "line one\nrest"), 13);
    // A pipe cannot be rewound, so BIO_gets must take nothing beyond the newline. Of the 13 bytes,
    // 9 are the line and the next read still finds the other 4.
    EXPECT_EQ(BIO_gets(r, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "line one\n");
    EXPECT_FALSE(BIO_should_retry(r));
    EXPECT_EQ(BIO_read(r, buf, sizeof buf), 4);

    BIO_free(w);  // closes the write end
    // With no writer left the system read returns 0, which is the end of data and no longer a
    // reason to retry.
    EXPECT_EQ(BIO_read(r, buf, sizeof buf), 0);
    EXPECT_FALSE(BIO_should_retry(r));
    EXPECT_TRUE(BIO_test_flags(r, BIO_FLAGS_EOF_SEEN));
    EXPECT_EQ(BIO_eof(r), 1);
    BIO_free(r);
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1);  // closed with the BIO
}

TEST(FdBio, FullPipeWriteRetriesAndFileSeeks)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    BIO *w = BIO_new_fd(p[1], BIO_NOCLOSE);
    static char chunk[65536];
    int r;
    // Nobody reads from the pipe, so it fills up. A partial write is positive and goes round
    // again; the loop ends when the pipe takes nothing more. In blocking mode it would hang here.
    while ((r = BIO_write(w, chunk, sizeof chunk)) > 0)
        continue;
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(BIO_should_retry(w));
    EXPECT_TRUE(BIO_should_write(w));
    BIO_free(w);
    // Both ends are closed by hand, since the BIO was made with BIO_NOCLOSE and the read end never
    // had one.
    close(p[0]);
    close(p[1]);

    // A pipe has no position, so seeking is tested on a regular file.
    FILE *tf = tmpfile();
    ASSERT_NE(tf, nullptr);
    BIO *b = BIO_new_fd(fileno(tf), BIO_NOCLOSE);
    EXPECT_EQ(BIO_write(b, "0123456789", 10), 10);
    EXPECT_EQ(BIO_tell(b), 10);
    // The result is the new offset, unlike the FILE BIO, which gives 0 for a successful seek.
    EXPECT_EQ(BIO_seek(b, 3), 3);
    char buf[4];
    EXPECT_EQ(BIO_read(b, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(BIO_reset(b), 0);
    BIO_free(b);
    fclose(tf);

    BIO *unset = BIO_new(BIO_s_fd());
    EXPECT_EQ(BIO_get_fd(unset, nullptr), -1);
    BIO_free(unset);
}

}  // namespace
