// BIO objects: construction, reference counting, chains, the generic I/O
// entry points and the callbacks that observe them.
#include <errno.h>
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

namespace {

// Creates, counts, chains and frees BIO objects, and routes I/O and control calls to the functions
// in their method tables. A transfer checks the method slot, lets a callback refuse, requires
// init, runs the method, then lets the callback see and replace the result. Internally, success is
// a positive status with the byte count held apart in a size_t; the int-form calls fold that count
// back into their return value. Filters depend on the flags, retry reason and next_bio links kept
// here.
inline bool has_callback(const BIO *b)
{
    return b->callback != nullptr || b->callback_ex != nullptr;
}

// Calls the callbacks of b for one before- or after-call. The extended
// callback gets the arguments as they are; the legacy callback gets the
// length in argi and, in after-calls, the processed count as its result.
long call_callback(BIO *b, int oper, const void *argp, size_t len, int argi, long argl,
                   long inret, size_t *processed)
{
    // The extended callback wins: when both are set, the legacy one is not called.
    if (b->callback_ex != nullptr)
        return b->callback_ex(b, oper, static_cast<const char *>(argp), len, argi, argl,
                              (int)inret, processed);

    // Without the return bit, the before-call and after-call of one operation compare equal.
    const int bareoper = oper & ~BIO_CB_RETURN;
    if (bareoper == BIO_CB_READ || bareoper == BIO_CB_WRITE || bareoper == BIO_CB_GETS) {
        if (len > INT_MAX)
            return -1;
        argi = (int)len;
    }
    // Legacy after-calls carry a count where the internal status is just 1. For a read of 10
    // bytes, inret changes from 1 to 10; if the callback returns 10, *processed becomes 10 and the
    // status goes back to 1. Control results are left alone because they are not byte counts.
    const bool convert = (oper & BIO_CB_RETURN) != 0 && bareoper != BIO_CB_CTRL;
    if (inret > 0 && convert) {
        // A success without a count, or with one too large for the legacy form, cannot be passed
        // on, so it becomes a failure.
        if (processed == nullptr || *processed > INT_MAX)
            return -1;
        inret = (long)*processed;
    }
    long ret = b->callback(b, oper, static_cast<const char *>(argp), argi, argl, inret);
    if (ret > 0 && convert) {
        if (processed != nullptr)
            *processed = (size_t)ret;
        ret = 1;
    }
    return ret;
}

// Runs once the last reference is gone. The order matters: destroy and the extra-data release both
// still need the object, so its memory goes last.
void bio_release(BIO *b)
{
    if (b->method != nullptr && b->method->destroy != nullptr)
        b->method->destroy(b);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, b, &b->ex_data);
    TSRN_free(b);
}

// Returns a positive status with the count in *readbytes, 0 for end of data, or a negative value
// on failure, with -2 for a missing read function. readbytes must not be null, and the callers
// here set it to zero first because the early returns leave it untouched.
int bio_read_intern(BIO *b, void *data, size_t dlen, size_t *readbytes)
{
    int ret;

    if (b == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (b->method == nullptr || b->method->bread == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    // A callback result of zero or less is returned as it is, and the method never runs.
    if (has_callback(b)
        && (ret = (int)call_callback(b, BIO_CB_READ, data, dlen, 0, 0L, 1L, nullptr)) <= 0)
        return ret;
    if (!b->init) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }

    ret = b->method->bread(b, static_cast<char *>(data), dlen, readbytes);
    // Counted before the after-callback runs, so the total reflects what the method reported and
    // not what a callback made of it.
    if (ret > 0)
        b->num_read += (uint64_t)*readbytes;

    // A size_t-form type returning nothing means end of data only when its
    // end-of-data query agrees; the int-form adapter has already decided.
    if (ret == 0 && dlen > 0 && (b->flags & BIO_FLAGS_LEGACY_EOF) == 0
        && BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr) == 0)
        ret = -1;

    // Runs after failures too, and may change both the status and the count.
    if (has_callback(b))
        ret = (int)call_callback(b, BIO_CB_READ | BIO_CB_RETURN, data, dlen, 0, 0L, ret,
                                 readbytes);

    // This check has to follow the callback, which can raise the count. Callers use the count as a
    // length within data, so it must not exceed dlen.
    if (ret > 0 && *readbytes > dlen) {
        ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
        ret = -1;
    }
    return ret;
}

// Same path as the read, except that a null BIO gives 0 and raises no error. *written is zero on
// each early return.
int bio_write_intern(BIO *b, const void *data, size_t dlen, size_t *written)
{
    int ret;

    *written = 0;
    if (b == nullptr)
        return 0;
    if (b->method == nullptr || b->method->bwrite == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    if (has_callback(b)
        && (ret = (int)call_callback(b, BIO_CB_WRITE, data, dlen, 0, 0L, 1L, nullptr)) <= 0)
        return ret;
    if (!b->init) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }

    // The count stays in a local until it has passed the check against dlen, so an excessive claim
    // leaves *written at zero.
    size_t done = 0;
    ret = b->method->bwrite(b, static_cast<const char *>(data), dlen, &done);
    if (ret > 0)
        b->num_write += (uint64_t)done;

    // The callback gets the address of done, so it can change the count that is checked next.
    if (has_callback(b))
        ret = (int)call_callback(b, BIO_CB_WRITE | BIO_CB_RETURN, data, dlen, 0, 0L, ret, &done);

    // A type or callback that claims more than it was given would send the
    // filters that advance by this count past the end of their data.
    if (ret > 0 && done > dlen) {
        ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    *written = done;
    return ret;
}

// Common body of the batch send and receive calls. The result is 1 or 0, and the number of
// messages handled goes to *msgs_processed; a caller that passes null there is given a local
// dummy, so the code below can store without testing.
int bio_mmsg(BIO *b, bool send, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
             size_t *msgs_processed)
{
    size_t dummy = 0;
    if (msgs_processed == nullptr)
        msgs_processed = &dummy;

    if (b == nullptr) {
        *msgs_processed = 0;
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto fn = b->method == nullptr ? nullptr
              : send               ? b->method->bsendmmsg
                                   : b->method->brecvmmsg;
    if (fn == nullptr) {
        *msgs_processed = 0;
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return 0;
    }

    const int oper = send ? BIO_CB_SENDMMSG : BIO_CB_RECVMMSG;
    // The callback has one pointer argument, so the whole call is packed into this struct. It
    // lives on the stack and is valid only while the callback runs.
    BIO_MMSG_CB_ARGS args = {msg, stride, num_msg, flags, msgs_processed};
    long ret;
    if (has_callback(b)) {
        ret = call_callback(b, oper, &args, 0, 0, 0L, 1L, nullptr);
        if (ret == 0)
            return 0;
    }
    if (!b->init) {
        *msgs_processed = 0;
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return 0;
    }
    // Looked up before the transfer: after a system call the BIO's own
    // memory is often no longer cached.
    const bool post_callback = has_callback(b);
    ret = fn(b, msg, stride, num_msg, flags, msgs_processed);
    if (post_callback)
        ret = call_callback(b, oper | BIO_CB_RETURN, &args, 0, 0, 0L, ret, msgs_processed);
    return ret != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

BIO *BIO_new_ex(TSRN_LIB_CTX *libctx, const BIO_METHOD *method)
{
    BIO *bio = static_cast<BIO *>(TSRN_zalloc(sizeof(*bio)));
    if (bio == nullptr)
        return nullptr;

    bio->libctx = libctx;
    // The table is referenced, not copied, so it must outlive the BIO.
    bio->method = method;
    bio->shutdown = 1;
    // The caller owns this first reference and gives it up with BIO_free or BIO_free_all.
    bio->references = 1;

    // Extra-data indices are registered without a context
    // (BIO_get_ex_new_index), so every BIO uses the default registry.
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_BIO, bio, &bio->ex_data)) {
        TSRN_free(bio);
        return nullptr;
    }

    // A type with a create function starts with init at zero, and reads and writes fail until
    // something sets it. Only a BIO without one is marked ready here.
    if (method != nullptr && method->create != nullptr) {
        // destroy is not called on this failure path, so a create function that fails must itself
        // release what it had acquired.
        if (!method->create(bio)) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INIT_FAIL);
            CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, bio, &bio->ex_data);
            TSRN_free(bio);
            return nullptr;
        }
    } else {
        bio->init = 1;
    }
    return bio;
}

BIO *BIO_new(const BIO_METHOD *method)
{
    return BIO_new_ex(nullptr, method);
}

// Succeeds only if the reported count is above 1, that is, if someone already held a reference
// when this one was added.
int BIO_up_ref(BIO *b)
{
    int n = tsrn_ref_up(&b->references);
    return n > 1;
}

// Gives up one reference and returns 1 even if others remain. It handles b alone: the chain behind
// next_bio is not walked, and neighbours are not relinked.
int BIO_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    if (tsrn_ref_down(&b->references) > 0)
        return 1;

    // Asked only when the last reference goes. A result of zero or less leaves the object
    // unreleased and makes the call return 0.
    if (has_callback(b)) {
        long ret = call_callback(b, BIO_CB_FREE, nullptr, 0, 0, 0L, 1L, nullptr);
        if (ret <= 0)
            return 0;
    }
    bio_release(b);
    return 1;
}

void BIO_vfree(BIO *b)
{
    BIO_free(b);
}

void BIO_free_all(BIO *b)
{
    while (b != nullptr) {
        // Read first, because b may no longer exist once its reference is dropped.
        BIO *next = b->next_bio;
        // In a chain A, B, C where B has two references, A is released, B drops to one, and the
        // walk stops with C untouched.
        if (tsrn_ref_down(&b->references) > 0)
            break;  // still shared: it keeps the rest of the chain alive
        bool release = true;
        // Unlike in BIO_free, a refusal here skips only this BIO; the walk goes on to the next.
        if (has_callback(b) && call_callback(b, BIO_CB_FREE, nullptr, 0, 0, 0L, 1L, nullptr) <= 0)
            release = false;
        if (release)
            bio_release(b);
        b = next;
    }
}

/* ---- Data transfer ---- */

int BIO_read(BIO *b, void *data, int dlen)
{
    // Rejected before the cast, which would turn -1 into a huge size_t.
    if (dlen < 0) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    size_t readbytes = 0;
    int ret = bio_read_intern(b, data, (size_t)dlen, &readbytes);
    // The count fits an int because bio_read_intern has limited it to dlen.
    if (ret > 0)
        ret = (int)readbytes;
    return ret;
}

// End of data and failure both come back as 0 with a count of zero. Callers that need to tell them
// apart must ask BIO_eof or look at the retry flags.
int BIO_read_ex(BIO *b, void *data, size_t dlen, size_t *readbytes)
{
    size_t n = 0;
    int ret = bio_read_intern(b, data, dlen, &n) > 0;
    if (readbytes != nullptr)
        *readbytes = ret ? n : 0;
    return ret;
}

int BIO_write(BIO *b, const void *data, int dlen)
{
    // Returns before b is looked at, so an empty write to a null BIO also gives 0 and no callback
    // sees it.
    if (dlen <= 0)
        return 0;
    size_t written = 0;
    int ret = bio_write_intern(b, data, (size_t)dlen, &written);
    if (ret > 0)
        ret = (int)written;
    return ret;
}

int BIO_write_ex(BIO *b, const void *data, size_t dlen, size_t *written)
{
    size_t n = 0;
    // An empty write to a non-null BIO counts as success whatever the method returned, although
    // the method and callbacks are still called.
    int ret = bio_write_intern(b, data, dlen, &n) > 0 || (b != nullptr && dlen == 0);
    if (written != nullptr)
        *written = n;
    return ret;
}

int BIO_gets(BIO *b, char *buf, int size)
{
    int ret;
    size_t readbytes = 0;

    if (b == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (b->method == nullptr || b->method->bgets == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    if (size < 0) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    if (has_callback(b)
        && (ret = (int)call_callback(b, BIO_CB_GETS, buf, (size_t)size, 0, 0L, 1L, nullptr)) <= 0)
        return ret;
    if (!b->init) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }

    ret = b->method->bgets(b, buf, size);
    // bgets returns its count directly. Splitting it into status 1 and a count lets the callbacks
    // see the same form as for reads.
    if (ret > 0) {
        readbytes = (size_t)ret;
        ret = 1;
    }
    if (has_callback(b))
        ret = (int)call_callback(b, BIO_CB_GETS | BIO_CB_RETURN, buf, (size_t)size, 0, 0L, ret,
                                 &readbytes);
    // The callback may have changed the count, so it is compared with size before it becomes the
    // result.
    if (ret > 0)
        ret = readbytes > (size_t)size ? -1 : (int)readbytes;
    return ret;
}

int BIO_puts(BIO *b, const char *buf)
{
    int ret;
    size_t written = 0;

    if (b == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (b->method == nullptr || b->method->bputs == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    // The length is passed as 0, so a callback must take it from the terminated string itself.
    if (has_callback(b)
        && (ret = (int)call_callback(b, BIO_CB_PUTS, buf, 0, 0, 0L, 1L, nullptr)) <= 0)
        return ret;
    if (!b->init) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }

    ret = b->method->bputs(b, buf);
    if (ret > 0) {
        // Adds the method's own count, before a callback can alter it.
        b->num_write += (uint64_t)ret;
        written = (size_t)ret;
        ret = 1;
    }
    if (has_callback(b))
        ret = (int)call_callback(b, BIO_CB_PUTS | BIO_CB_RETURN, buf, 0, 0, 0L, ret, &written);
    if (ret > 0) {
        // An extended callback can store any size_t here, so the count is checked before it is
        // narrowed to int.
        if (written > INT_MAX) {
            ERR_raise(ERR_LIB_BIO, BIO_R_LENGTH_TOO_LONG);
            ret = -1;
        } else {
            ret = (int)written;
        }
    }
    return ret;
}

// Limits indent to the range 0 to max and writes one space per call: indent 10 with max 4 writes
// four. It returns 0 at the first space that fails, leaving the earlier ones written, and 1 if
// there is nothing to write.
int BIO_write_indent(BIO *b, int indent, int max)
{
    if (indent < 0)
        indent = 0;
    if (indent > max)
        indent = max;
    while (indent-- > 0)
        if (BIO_puts(b, " ") != 1)
            return 0;
    return 1;
}

int BIO_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed)
{
    return bio_mmsg(b, true, msg, stride, num_msg, flags, msgs_processed);
}

int BIO_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed)
{
    return bio_mmsg(b, false, msg, stride, num_msg, flags, msgs_processed);
}

/* ---- Control ---- */

long BIO_ctrl(BIO *b, int cmd, long larg, void *parg)
{
    long ret;

    if (b == nullptr)
        return -1;
    // There is no init check on this path, unlike for transfers, so control commands can reach a
    // BIO that is still being set up.
    if (b->method == nullptr || b->method->ctrl == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    if (has_callback(b)
        && (ret = call_callback(b, BIO_CB_CTRL, parg, 0, cmd, larg, 1L, nullptr)) <= 0)
        return ret;

    ret = b->method->ctrl(b, cmd, larg, parg);

    if (has_callback(b))
        ret = call_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, parg, 0, cmd, larg, ret, nullptr);
    return ret;
}

// The method receives the address of a local copy. It must not keep that pointer, and a value
// stored through it is lost on return.
long BIO_int_ctrl(BIO *b, int cmd, long larg, int iarg)
{
    int i = iarg;
    return BIO_ctrl(b, cmd, larg, &i);
}

// For commands that store a pointer through parg. The stored value is returned only if the command
// gave a positive result.
void *BIO_ptr_ctrl(BIO *b, int cmd, long larg)
{
    void *p = nullptr;
    if (BIO_ctrl(b, cmd, larg, &p) <= 0)
        return nullptr;
    return p;
}

long BIO_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp)
{
    long ret;

    if (b == nullptr)
        return -2;
    if (b->method == nullptr || b->method->callback_ctrl == nullptr
        || cmd != BIO_CTRL_SET_CALLBACK) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    // Callbacks get the address of fp and not fp itself, since a function pointer does not
    // portably convert to void *. They must dereference it once more.
    if (has_callback(b)
        && (ret = call_callback(b, BIO_CB_CTRL, (void *)&fp, 0, cmd, 0, 1L, nullptr)) <= 0)
        return ret;

    ret = b->method->callback_ctrl(b, cmd, fp);

    if (has_callback(b))
        ret = call_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, (void *)&fp, 0, cmd, 0, ret, nullptr);
    return ret;
}

size_t BIO_ctrl_pending(BIO *b)
{
    long ret = BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr);
    // BIO_ctrl reports errors as -1 or -2, which would become enormous sizes if cast directly.
    return ret < 0 ? 0 : (size_t)ret;
}

size_t BIO_ctrl_wpending(BIO *b)
{
    long ret = BIO_ctrl(b, BIO_CTRL_WPENDING, 0, nullptr);
    return ret < 0 ? 0 : (size_t)ret;
}

int BIO_eof(BIO *b)
{
    // The flag is set by the int-form read adapter when a read returned 0 but the type's own query
    // denied end of data. The flag takes precedence, so the method is not asked.
    if (b != nullptr && (b->flags & BIO_FLAGS_LEGACY_EOF) != 0)
        return 1;
    return (int)BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr);
}

int BIO_get_read_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc)
{
    return (int)BIO_ctrl(b, BIO_CTRL_GET_RPOLL_DESCRIPTOR, 0, desc);
}

int BIO_get_write_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc)
{
    return (int)BIO_ctrl(b, BIO_CTRL_GET_WPOLL_DESCRIPTOR, 0, desc);
}

// Accepts two kinds of error code: system errors whose errno value means interrupted, would block,
// in progress or not yet connected, and this library's own non-fatal reason.
int BIO_error_is_non_fatal(unsigned long errcode)
{
    if (ERR_SYSTEM_ERROR(errcode)) {
        const int err = ERR_GET_REASON(errcode);
        return err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS
               || err == EALREADY || err == ENOTCONN;
    }
    return ERR_GET_LIB(errcode) == ERR_LIB_BIO && ERR_GET_REASON(errcode) == BIO_R_NON_FATAL;
}

/* ---- Plain field access ---- */

void BIO_set_flags(BIO *b, int flags)
{
    b->flags |= flags;
}

void BIO_clear_flags(BIO *b, int flags)
{
    b->flags &= ~flags;
}

// Returns the matching bits themselves, not 1, so test the result against zero.
int BIO_test_flags(const BIO *b, int flags)
{
    return b->flags & flags;
}

// Flags are added, never removed, so a filter must clear its own retry flags beforehand, as
// tsrn_bio_filter_ctrl_next does. The retry reason is overwritten.
void BIO_copy_next_retry(BIO *b)
{
    BIO *next = b->next_bio;
    if (next == nullptr)
        return;
    b->flags |= next->flags & (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    b->retry_reason = next->retry_reason;
}

int BIO_get_init(BIO *b)
{
    return b->init;
}

void BIO_set_init(BIO *b, int init)
{
    b->init = init;
}

int BIO_get_shutdown(BIO *b)
{
    return b->shutdown;
}

void BIO_set_shutdown(BIO *b, int shut)
{
    b->shutdown = shut;
}

int BIO_get_retry_reason(BIO *b)
{
    return b->retry_reason;
}

void BIO_set_retry_reason(BIO *b, int reason)
{
    b->retry_reason = reason;
}

void BIO_set_data(BIO *b, void *ptr)
{
    b->ptr = ptr;
}

void *BIO_get_data(BIO *b)
{
    return b->ptr;
}

void BIO_set_callback(BIO *b, BIO_callback_fn callback)
{
    b->callback = callback;
}

BIO_callback_fn BIO_get_callback(const BIO *b)
{
    return b->callback;
}

void BIO_set_callback_ex(BIO *b, BIO_callback_fn_ex callback)
{
    b->callback_ex = callback;
}

BIO_callback_fn_ex BIO_get_callback_ex(const BIO *b)
{
    return b->callback_ex;
}

void BIO_set_callback_arg(BIO *b, char *arg)
{
    b->cb_arg = arg;
}

char *BIO_get_callback_arg(const BIO *b)
{
    return b->cb_arg;
}

int BIO_method_type(const BIO *b)
{
    return b->method != nullptr ? b->method->type : 0;
}

const char *BIO_method_name(const BIO *b)
{
    return b->method != nullptr ? b->method->name : nullptr;
}

uint64_t BIO_number_read(BIO *b)
{
    return b != nullptr ? b->num_read : 0;
}

uint64_t BIO_number_written(BIO *b)
{
    return b != nullptr ? b->num_write : 0;
}

TSRN_LIB_CTX *BIO_get_libctx(const BIO *b)
{
    return b != nullptr ? b->libctx : nullptr;
}

/* ---- Extra data ---- */

int BIO_get_ex_new_index(long argl, void *argp, CRYPTO_EX_new *new_func, CRYPTO_EX_dup *dup_func,
                         CRYPTO_EX_free *free_func)
{
    return CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_BIO, argl, argp, new_func, dup_func, free_func);
}

int BIO_set_ex_data(BIO *bio, int idx, void *data)
{
    return CRYPTO_set_ex_data(&bio->ex_data, idx, data);
}

void *BIO_get_ex_data(const BIO *bio, int idx)
{
    return CRYPTO_get_ex_data(&bio->ex_data, idx);
}

/* ---- Chains ---- */

BIO *BIO_push(BIO *b, BIO *append)
{
    // Lets a caller build a chain starting from nothing.
    if (b == nullptr)
        return append;
    // append goes behind the tail, not directly behind b, and brings along whatever is already
    // linked after it.
    BIO *last = b;
    while (last->next_bio != nullptr)
        last = last->next_bio;
    last->next_bio = append;
    if (append != nullptr)
        append->prev_bio = last;
    // Sent to the head once the links are in place, so its method sees the new chain; the old tail
    // is passed as the argument.
    BIO_ctrl(b, BIO_CTRL_PUSH, 0, last);
    return b;
}

BIO *BIO_pop(BIO *b)
{
    if (b == nullptr)
        return nullptr;
    BIO *ret = b->next_bio;
    // Sent before unlinking, while the method can still reach its neighbours through b.
    BIO_ctrl(b, BIO_CTRL_POP, 0, b);
    // Popping B from A, B, C joins A and C and returns C. B is left unlinked but not freed, and
    // its reference stays with the caller.
    if (b->prev_bio != nullptr)
        b->prev_bio->next_bio = b->next_bio;
    if (b->next_bio != nullptr)
        b->next_bio->prev_bio = b->prev_bio;
    b->next_bio = nullptr;
    b->prev_bio = nullptr;
    return ret;
}

BIO *BIO_get_next(BIO *b)
{
    return b != nullptr ? b->next_bio : nullptr;
}

// Changes the forward link only; unlike BIO_push, it leaves next->prev_bio alone and sends no
// control command.
void BIO_set_next(BIO *b, BIO *next)
{
    b->next_bio = next;
}

BIO *BIO_find_type(BIO *b, int bio_type)
{
    if (b == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // A zero low byte asks for a class: 0x0200 finds the first type with that bit set, such as
    // 0x0201. With a non-zero low byte the type must be equal, so 0x0201 does not find 0x0202.
    const int mask = bio_type & 0xFF;
    for (; b != nullptr; b = b->next_bio) {
        if (b->method == nullptr)
            continue;
        const int mt = b->method->type;
        if (mask == 0) {
            if ((mt & bio_type) != 0)
                return b;
        } else if (mt == bio_type) {
            return b;
        }
    }
    return nullptr;
}

/* ---- Retry test shared by descriptor and socket types ---- */

int tsrn_bio_fd_non_fatal_error(int err)
{
    return tsrn_sock_error_is_retryable(err) || err == EPROTO;
}

// Call this straight after the failed system call, before anything else can change errno. For
// results other than 0 and -1, errno is not consulted and the answer is 0.
int tsrn_bio_fd_should_retry(int ret)
{
    if (ret == 0 || ret == -1)
        return tsrn_bio_fd_non_fatal_error(errno);
    return 0;
}

}  // extern "C"
