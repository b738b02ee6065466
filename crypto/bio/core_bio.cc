// The core side of the provider BIO bridge: reference-counted wrappers
// around BIOs that providers receive as opaque handles.
#include <stdarg.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "internal/refcount.h"

// Shares one BIO among several holders through a counted wrapper. Each wrapper owns one reference
// to its BIO, obtained either by raising the count on a caller's BIO or by taking over one just
// created. The I/O functions simply forward to the wrapped BIO and need a non-null wrapper. The
// last tsrn_core_bio_free gives up the BIO reference and then the wrapper.
struct tsrn_core_bio_st {
    int ref_count;  // changed atomically
    BIO *bio;
    const tsrn_parsed_spki_st *parsed_spki;  // read from the bytes bio holds, or null
};

namespace {

// Wraps bio, taking over the caller's reference (the BIO is freed when
// the wrapper cannot be made).
TSRN_CORE_BIO *wrap_new_bio(BIO *bio)
{
    if (bio == nullptr)
        return nullptr;
    TSRN_CORE_BIO *cb = static_cast<TSRN_CORE_BIO *>(TSRN_zalloc(sizeof(*cb)));
    if (cb == nullptr) {
        // The reference was handed over on entry, and callers pass a BIO they hold no other
        // pointer to, so it would leak here.
        BIO_free(bio);
        return nullptr;
    }
    cb->ref_count = 1;
    cb->bio = bio;
    return cb;
}

}  // namespace

extern "C" {

TSRN_CORE_BIO *tsrn_core_bio_new_from_bio(BIO *bio)
{
    if (bio == nullptr)
        return nullptr;
    TSRN_CORE_BIO *cb = static_cast<TSRN_CORE_BIO *>(TSRN_zalloc(sizeof(*cb)));
    if (cb == nullptr)
        return nullptr;
    // Takes a reference of its own, so unlike wrap_new_bio the caller keeps theirs and still has
    // to free it, on success and on failure alike.
    if (!BIO_up_ref(bio)) {
        TSRN_free(cb);
        return nullptr;
    }
    cb->ref_count = 1;
    cb->bio = bio;
    return cb;
}

TSRN_CORE_BIO *tsrn_core_bio_new_file(const char *filename, const char *mode)
{
    return wrap_new_bio(BIO_new_file(filename, mode));
}

TSRN_CORE_BIO *tsrn_core_bio_new_mem_buf(const void *buf, int len)
{
    return wrap_new_bio(BIO_new_mem_buf(buf, len));
}

int tsrn_core_bio_read_ex(TSRN_CORE_BIO *cb, void *data, size_t dlen, size_t *readbytes)
{
    return BIO_read_ex(cb->bio, data, dlen, readbytes);
}

int tsrn_core_bio_write_ex(TSRN_CORE_BIO *cb, const void *data, size_t dlen, size_t *written)
{
    return BIO_write_ex(cb->bio, data, dlen, written);
}

int tsrn_core_bio_gets(TSRN_CORE_BIO *cb, char *buf, int size)
{
    return BIO_gets(cb->bio, buf, size);
}

int tsrn_core_bio_puts(TSRN_CORE_BIO *cb, const char *buf)
{
    return BIO_puts(cb->bio, buf);
}

long tsrn_core_bio_ctrl(TSRN_CORE_BIO *cb, int cmd, long larg, void *parg)
{
    return BIO_ctrl(cb->bio, cmd, larg, parg);
}

int tsrn_core_bio_up_ref(TSRN_CORE_BIO *cb)
{
    tsrn_ref_up(&cb->ref_count);
    return 1;
}

int tsrn_core_bio_free(TSRN_CORE_BIO *cb)
{
    if (cb == nullptr)
        return 1;
    // Other holders remain, so nothing is released and the call counts as a success.
    if (tsrn_ref_down(&cb->ref_count) > 0)
        return 1;
    // Only the last release returns the result of BIO_free. The parsed_spki record is not freed
    // here, as the wrapper only borrows it.
    int ret = BIO_free(cb->bio);
    TSRN_free(cb);
    return ret;
}

int tsrn_core_bio_vprintf(TSRN_CORE_BIO *cb, const char *format, va_list args)
{
    return BIO_vprintf(cb->bio, format, args);
}

BIO *tsrn_core_bio_get0_bio(TSRN_CORE_BIO *cb)
{
    return cb != nullptr ? cb->bio : nullptr;
}

// Stores the pointer without copying the record, so the record must outlive its use through this
// wrapper.
void tsrn_core_bio_set0_parsed_spki(TSRN_CORE_BIO *cb, const tsrn_parsed_spki_st *rec)
{
    if (cb != nullptr)
        cb->parsed_spki = rec;
}

const tsrn_parsed_spki_st *tsrn_core_bio_get0_parsed_spki(const TSRN_CORE_BIO *cb)
{
    return cb != nullptr ? cb->parsed_spki : nullptr;
}

// Gives direct access to the bytes a memory BIO holds, without consuming them. The result is their
// count, so 0 means an empty BIO, while -1 means no wrapper, another BIO type or no usable data;
// *data is written only when the result is not -1. The pointer refers to the BIO's own storage, so
// later operations on the BIO can make it stale.
long tsrn_core_bio_mem_held(TSRN_CORE_BIO *cb, const unsigned char **data)
{
    if (cb == nullptr || cb->bio == nullptr || BIO_method_type(cb->bio) != BIO_TYPE_MEM)
        return -1;
    char *p = nullptr;
    const long n = BIO_get_mem_data(cb->bio, &p);
    if (n < 0 || (n > 0 && p == nullptr))
        return -1;
    *data = reinterpret_cast<const unsigned char *>(p);
    return n;
}

}  // extern "C"
