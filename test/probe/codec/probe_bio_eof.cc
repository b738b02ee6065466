// How BIO_read, BIO_read_ex and BIO_eof tell end of input from an error
// when a source method's read yields nothing: an old-style read returns 0
// at end of input and -1 on error, a new-style read_ex only says it read
// nothing and leaves the rest to the method's end-of-file control.
#include "tessarn/bio.h"
#include "testutil.h"

namespace {

// The methods' own flag: the source is at end of input.
constexpr int kAtEof = 0x1000;

int bio_create(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

int bio_destroy(BIO *bio)
{
    BIO_set_init(bio, 0);
    return 1;
}

int old_read_returns_0_or_minus1(BIO *bio, char *, int)
{
    return BIO_test_flags(bio, kAtEof) ? 0 : -1;
}

int new_read_ex_always_0(BIO *, char *, size_t, size_t *count)
{
    if (count != nullptr)
        *count = 0;
    return 0;
}

long ctrl_noop(BIO *, int, long, void *)
{
    return 0;
}

long ctrl_eof_always_1(BIO *, int cmd, long, void *)
{
    return cmd == BIO_CTRL_EOF ? 1 : 0;
}

long ctrl_eof_depends_on_flag(BIO *bio, int cmd, long, void *)
{
    if (cmd == BIO_CTRL_EOF)
        return BIO_test_flags(bio, kAtEof) ? 1 : 0;
    return 0;
}

using CtrlFn = long (*)(BIO *, int, long, void *);

// A source method with the given read style and ctrl; NULL (and nothing
// left allocated) when a setter fails.
BIO_METHOD *make_meth(CtrlFn ctrl, const char *name, bool new_style)
{
    BIO_METHOD *meth = BIO_meth_new(BIO_TYPE_SOURCE_SINK, name);
    if (!TEST_ptr(meth))
        return nullptr;
    const int read_set = new_style ? BIO_meth_set_read_ex(meth, new_read_ex_always_0)
                                   : BIO_meth_set_read(meth, old_read_returns_0_or_minus1);
    if (!TEST_int_eq(read_set, 1) || !TEST_int_eq(BIO_meth_set_ctrl(meth, ctrl), 1)
        || !TEST_int_eq(BIO_meth_set_create(meth, bio_create), 1)
        || !TEST_int_eq(BIO_meth_set_destroy(meth, bio_destroy), 1)) {
        BIO_meth_free(meth);
        return nullptr;
    }
    return meth;
}

BIO_METHOD *make_meth_oldread(CtrlFn ctrl, const char *name)
{
    return make_meth(ctrl, name, false);
}

BIO_METHOD *make_meth_newreadex(CtrlFn ctrl, const char *name)
{
    return make_meth(ctrl, name, true);
}

int run_case(const char *label, BIO_METHOD *meth, int at_eof, int use_read_ex,
             int expect_read, int expect_eof)
{
    BIO *bio = BIO_new(meth);
    if (!TEST_ptr(bio))
        return 0;
    if (at_eof)
        BIO_set_flags(bio, kAtEof);
    else
        BIO_clear_flags(bio, kAtEof);
    char buf[1];
    int ok = 1;
    int ret;
    if (use_read_ex) {
        size_t count = 0;
        ret = BIO_read_ex(bio, buf, 1, &count);
        if (!TEST_int_eq(ret, expect_read)) {
            TEST_info("%s: BIO_read_ex ret=%d expected=%d", label, ret, expect_read);
            ok = 0;
        }
    } else {
        ret = BIO_read(bio, buf, 1);
        if (!TEST_int_eq(ret, expect_read)) {
            TEST_info("%s: BIO_read ret=%d expected=%d", label, ret, expect_read);
            ok = 0;
        }
    }
    if (ok) {
        ret = BIO_eof(bio);
        if (!TEST_int_eq(ret, expect_eof)) {
            TEST_info("%s: BIO_eof ret=%d expected=%d", label, ret, expect_eof);
            ok = 0;
        }
    }
    BIO_free(bio);
    return ok;
}

// The four cases of one method: read results and BIO_eof at end of input
// and on error, with BIO_read and with BIO_read_ex.
struct Expect {
    int read_eof, eof_eof, readex_eof, eofex_eof;
    int read_err, eof_err, readex_err, eofex_err;
};

int run_four(BIO_METHOD *meth, const Expect &e)
{
    if (meth == nullptr)
        return 0;
    int ok = run_case("BIO_read, eof", meth, 1, 0, e.read_eof, e.eof_eof);
    ok &= run_case("BIO_read_ex, eof", meth, 1, 1, e.readex_eof, e.eofex_eof);
    ok &= run_case("BIO_read, error", meth, 0, 0, e.read_err, e.eof_err);
    ok &= run_case("BIO_read_ex, error", meth, 0, 1, e.readex_err, e.eofex_err);
    BIO_meth_free(meth);
    return ok;
}

int old_style_read_without_eof_ctrl(void)
{
    return run_four(make_meth_oldread(ctrl_noop, "Old-style read without eof ctrl"),
                    {0, 1, 0, 1, -1, 0, 0, 0});
}

int old_style_read_with_eof_ctrl(void)
{
    return run_four(make_meth_oldread(ctrl_eof_always_1, "Old-stype read with eof ctrl"),
                    {0, 1, 0, 1, -1, 1, 0, 1});
}

int new_style_read_ex(void)
{
    return run_four(make_meth_newreadex(ctrl_eof_depends_on_flag, "New-style read_ex"),
                    {0, 1, 0, 1, -1, 0, 0, 0});
}

int test_short_file_write(void)
{
    return TEST_skip("short file write test not supported on this platform");
}

}  // namespace

int setup_tests(void)
{
    ADD_TEST(old_style_read_without_eof_ctrl);
    ADD_TEST(old_style_read_with_eof_ctrl);
    ADD_TEST(new_style_read_ex);
    ADD_TEST(test_short_file_write);
    return 1;
}
