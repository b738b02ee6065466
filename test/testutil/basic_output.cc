// Output streams of the test programs: TAP lines on standard output,
// diagnostics marked "# " on both streams, all indented by the nesting level
// and serialised by one lock that a thread may take again.
#include <cstdio>
#include <cstdlib>

#include "tessarn/crypto.h"
#include "testutil.h"

// Builds two layers of streams over standard output and standard error, a plain chain and a
// marking filter on top of it, and sends all prints through them under one lock. A record for each
// thread holds how deeply that thread has the lock and may name streams that replace the shared
// diagnostic ones. A print made inside test_output_lock finds a depth above zero and does not lock
// again, so a report of several prints stays in one piece. test_streams_open has to run before the
// first print and test_streams_close after the last.
#define TESTUTIL_SOURCE "test/testutil/basic_output"

BIO *bio_out = nullptr;
BIO *bio_err = nullptr;

namespace {

BIO *tap_out_bio = nullptr;
BIO *tap_err_bio = nullptr;
CRYPTO_RWLOCK *io_lock = nullptr;
CRYPTO_THREAD_LOCAL streams_key;
bool key_made = false;

void test_thread_streams_release(void *p)
{
    // Only the record is freed; the out and err streams it may name are left alone.
    free(p);
}

void take_io_lock()
{
    TESTUTIL_ASSERT(CRYPTO_THREAD_write_lock(io_lock) > 0);
}

// Runs fn with io_lock held, taking it only when this thread does not
// already hold it.
template <typename F> int locked(F fn)
{
    // At depth 0 the call takes the lock and raises the depth to 1; at depth 1 it goes to 2 and
    // leaves the lock alone. A thread without a record has no depth to count, so it takes the lock
    // outright.
    test_thread_streams *t = test_thread_streams_get();
    if (t == nullptr || t->depth++ == 0)
        take_io_lock();
    int ret = fn();
    t = test_thread_streams_get();
    if (t == nullptr || --t->depth <= 0) {
        // If the record could not be allocated before fn but could be afterwards, its depth has
        // just gone from 0 to -1 and must return to 0.
        if (t != nullptr)
            t->depth = 0;
        CRYPTO_THREAD_unlock(io_lock);
    }
    return ret;
}

BIO *out_stream()
{
    test_thread_streams *t = test_thread_streams_get();
    return t != nullptr && t->out != nullptr ? t->out : bio_out;
}

BIO *err_stream()
{
    test_thread_streams *t = test_thread_streams_get();
    return t != nullptr && t->err != nullptr ? t->err : bio_err;
}

BIO *file_chain(FILE *fp)
{
    BIO *file = BIO_new_fp(fp, BIO_NOCLOSE | BIO_FP_TEXT);
    BIO *filter = BIO_new(BIO_f_prefix());
    if (file == nullptr || filter == nullptr) {
        BIO_free(file);
        BIO_free(filter);
        return nullptr;
    }
    return BIO_push(filter, file);
}

// The filter sits on the plain chain, so the indent set there applies to marked lines too. On
// failure next still belongs to the caller.
BIO *marked(BIO *next)
{
    if (next == nullptr)
        return nullptr;
    BIO *filter = BIO_new(BIO_f_prefix());
    if (filter == nullptr)
        return nullptr;
    BIO_set_prefix(filter, "# ");
    return BIO_push(filter, next);
}

}  // namespace

test_thread_streams *test_thread_streams_get()
{
    if (!key_made)
        return nullptr;
    auto *t = static_cast<test_thread_streams *>(CRYPTO_THREAD_get_local(&streams_key));
    if (t != nullptr)
        return t;
    // Made on the thread's first use; calloc leaves the depth at 0 and both streams null, which
    // selects the shared ones.
    t = static_cast<test_thread_streams *>(calloc(1, sizeof(*t)));
    if (t == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_set_local(&streams_key, t)) {
        free(t);
        return nullptr;
    }
    return t;
}

void test_streams_open()
{
    int ok = CRYPTO_THREAD_init_local(&streams_key, test_thread_streams_release);
    key_made = ok != 0;
    tap_out_bio = file_chain(stdout);
    tap_err_bio = file_chain(stderr);
    bio_out = marked(tap_out_bio);
    bio_err = marked(tap_err_bio);
    io_lock = CRYPTO_THREAD_lock_new();
    TESTUTIL_ASSERT(ok);
    TESTUTIL_ASSERT(bio_out != NULL);
    TESTUTIL_ASSERT(bio_err != NULL);
    TESTUTIL_ASSERT(io_lock != NULL);
}

void test_streams_close()
{
    // The marking filters are freed singly, and the chains below them then go through the tap
    // pointers.
    BIO_free(bio_out);
    BIO_free(bio_err);
    BIO_free_all(tap_out_bio);
    BIO_free_all(tap_err_bio);
    bio_out = bio_err = tap_out_bio = tap_err_bio = nullptr;
    // The calling thread's record is freed by hand, since its slot is emptied and the key then
    // deleted.
    if (key_made) {
        void *t = CRYPTO_THREAD_get_local(&streams_key);
        CRYPTO_THREAD_set_local(&streams_key, nullptr);
        free(t);
        CRYPTO_THREAD_cleanup_local(&streams_key);
        key_made = false;
    }
    CRYPTO_THREAD_lock_free(io_lock);
    io_lock = nullptr;
}

void test_streams_set_level(int spaces)
{
    BIO_set_indent(tap_out_bio, spaces);
    BIO_set_indent(tap_err_bio, spaces);
}

int test_vprint_out(const char *fmt, va_list ap)
{
    return locked([&] { return BIO_vprintf(out_stream(), fmt, ap); });
}

int test_vprint_err(const char *fmt, va_list ap)
{
    return locked([&] { return BIO_vprintf(err_stream(), fmt, ap); });
}

int test_vprint_tap(const char *fmt, va_list ap)
{
    return locked([&] { return BIO_vprintf(tap_out_bio, fmt, ap); });
}

#define TESTUTIL_VARIADIC(name, vname)    \
    int name(const char *fmt, ...)        \
    {                                     \
        va_list ap;                       \
        va_start(ap, fmt);                \
        int ret = vname(fmt, ap);         \
        va_end(ap);                       \
        return ret;                       \
    }
TESTUTIL_VARIADIC(test_print_out, test_vprint_out)
TESTUTIL_VARIADIC(test_print_err, test_vprint_err)
TESTUTIL_VARIADIC(test_print_tap, test_vprint_tap)

int test_flush_out()
{
    return locked([] { return static_cast<int>(BIO_flush(out_stream())); });
}

int test_flush_err()
{
    return locked([] { return static_cast<int>(BIO_flush(err_stream())); });
}

int test_flush_tap()
{
    return locked([] { return static_cast<int>(BIO_flush(tap_out_bio)); });
}

int test_output_lock()
{
    test_thread_streams *t = test_thread_streams_get();
    // Without a record the hold could not be counted, so nothing is locked; an unlock that finds
    // no record or depth 0 does nothing.
    if (t == nullptr)
        return 0;
    if (t->depth++ == 0)
        take_io_lock();
    return 1;
}

void test_output_unlock()
{
    test_thread_streams *t = test_thread_streams_get();
    if (t == nullptr || t->depth == 0)
        return;
    if (--t->depth < 1)
        CRYPTO_THREAD_unlock(io_lock);
}
