// The provider side of the core I/O bridge: the core's I/O upcalls, and BIOs
// that wrap the core's I/O handles through them.
#include <stdarg.h>

#include <atomic>

#include "crypto/prov_util.h"
#include "prov_ctx.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"

namespace {

using core_new_file_fn = TSRN_CORE_BIO *(const char *, const char *);
using core_new_membuf_fn = TSRN_CORE_BIO *(const void *, int);
using core_read_ex_fn = int(TSRN_CORE_BIO *, void *, size_t, size_t *);
using core_write_ex_fn = int(TSRN_CORE_BIO *, const void *, size_t, size_t *);
using core_up_ref_fn = int(TSRN_CORE_BIO *);
using core_free_fn = int(TSRN_CORE_BIO *);
using core_vprintf_fn = int(TSRN_CORE_BIO *, const char *, va_list);
using core_puts_fn = int(TSRN_CORE_BIO *, const char *);
using core_gets_fn = int(TSRN_CORE_BIO *, char *, int);
using core_ctrl_fn = long(TSRN_CORE_BIO *, int, long, void *);

// Process-wide upcall slots: the first function offered for an id wins and
// stays for the life of the process.
struct CoreBioUpcalls {
    std::atomic<core_new_file_fn *> new_file{nullptr};
    std::atomic<core_new_membuf_fn *> new_membuf{nullptr};
    std::atomic<core_read_ex_fn *> read_ex{nullptr};
    std::atomic<core_write_ex_fn *> write_ex{nullptr};
    std::atomic<core_up_ref_fn *> up_ref{nullptr};
    std::atomic<core_free_fn *> free{nullptr};
    std::atomic<core_vprintf_fn *> vprintf{nullptr};
    std::atomic<core_puts_fn *> puts{nullptr};
    std::atomic<core_gets_fn *> gets{nullptr};
    std::atomic<core_ctrl_fn *> ctrl{nullptr};
};

// The atomics are constant-initialized to null, so the slots are ready even for code that runs
// during static initialization.
CoreBioUpcalls upcalls;

// Fills the slot only while it is null. If two threads offer different functions, the atomic
// exchange lets one win and the other offer is dropped without an error.
template <typename Fn>
void record_once(std::atomic<Fn *> &slot, const TSRN_DISPATCH_ENTRY *e)
{
    Fn *expected = nullptr;
    Fn *fn = reinterpret_cast<Fn *>(e->function);
    if (fn != nullptr)
        slot.compare_exchange_strong(expected, fn);
}

// Yields null until tsrn_bio_new_from_core_bio attaches a handle, a case the destroy callback
// depends on.
TSRN_CORE_BIO *core_handle(BIO *bio)
{
    return static_cast<TSRN_CORE_BIO *>(BIO_get_data(bio));
}

int bio_core_write_ex(BIO *bio, const char *data, size_t len, size_t *written)
{
    return tsrn_prov_bio_write_ex(core_handle(bio), data, len, written);
}

// A missing upcall gives 0 here, the failure value of the _ex calls, while puts, gets and ctrl
// below give -1 because their results are counts or command values.
int bio_core_read_ex(BIO *bio, char *data, size_t len, size_t *bytes_read)
{
    core_read_ex_fn *f = upcalls.read_ex.load();
    return f == nullptr ? 0 : f(core_handle(bio), data, len, bytes_read);
}

int bio_core_puts(BIO *bio, const char *str)
{
    core_puts_fn *f = upcalls.puts.load();
    return f == nullptr ? -1 : f(core_handle(bio), str);
}

int bio_core_gets(BIO *bio, char *buf, int size)
{
    core_gets_fn *f = upcalls.gets.load();
    return f == nullptr ? -1 : f(core_handle(bio), buf, size);
}

long bio_core_ctrl(BIO *bio, int cmd, long num, void *ptr)
{
    core_ctrl_fn *f = upcalls.ctrl.load();
    return f == nullptr ? -1 : f(core_handle(bio), cmd, num, ptr);
}

// Marks the BIO as initialized although it has no core handle yet; the handle follows in
// tsrn_bio_new_from_core_bio.
int bio_core_new(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

// Gives back the reference taken when the BIO was made. A BIO without a handle never took one, so
// the null test keeps the core's free function from being called for it.
int bio_core_free(BIO *bio)
{
    BIO_set_init(bio, 0);
    core_free_fn *f = upcalls.free.load();
    if (f != nullptr && core_handle(bio) != nullptr)
        f(core_handle(bio));
    return 1;
}

}  // namespace

// Walks the table up to the entry with id 0 and skips ids it does not know, so the core's complete
// table can be passed in. A null table records nothing, and the result is 1 in every case.
int tsrn_prov_bio_from_dispatch(const TSRN_DISPATCH_ENTRY *fns)
{
    for (; fns != nullptr && fns->function_id != 0; fns++) {
        switch (fns->function_id) {
        case TSRN_FUNC_BIO_NEW_FILE: record_once(upcalls.new_file, fns); break;
        case TSRN_FUNC_BIO_NEW_MEMBUF: record_once(upcalls.new_membuf, fns); break;
        case TSRN_FUNC_BIO_READ_EX: record_once(upcalls.read_ex, fns); break;
        case TSRN_FUNC_BIO_WRITE_EX: record_once(upcalls.write_ex, fns); break;
        case TSRN_FUNC_BIO_UP_REF: record_once(upcalls.up_ref, fns); break;
        case TSRN_FUNC_BIO_FREE: record_once(upcalls.free, fns); break;
        case TSRN_FUNC_BIO_VPRINTF: record_once(upcalls.vprintf, fns); break;
        case TSRN_FUNC_BIO_PUTS: record_once(upcalls.puts, fns); break;
        case TSRN_FUNC_BIO_GETS: record_once(upcalls.gets, fns); break;
        case TSRN_FUNC_BIO_CTRL: record_once(upcalls.ctrl, fns); break;
        default: break;
        }
    }
    return 1;
}

// Builds the method table that sends BIO operations to the callbacks above. The caller owns the
// result: tsrn_prov_ctx_setup stores it in the provider context and tsrn_prov_ctx_free releases
// it.
BIO_METHOD *tsrn_bio_prov_init_bio_method(void)
{
    BIO_METHOD *m = BIO_meth_new(BIO_TYPE_CORE_TO_PROV, "BIO to Core filter");
    // The chain stops at the first setter that fails, and the partly filled method is then freed,
    // so callers get either a complete method or null.
    if (m == nullptr || !BIO_meth_set_write_ex(m, bio_core_write_ex)
        || !BIO_meth_set_read_ex(m, bio_core_read_ex) || !BIO_meth_set_puts(m, bio_core_puts)
        || !BIO_meth_set_gets(m, bio_core_gets) || !BIO_meth_set_ctrl(m, bio_core_ctrl)
        || !BIO_meth_set_create(m, bio_core_new) || !BIO_meth_set_destroy(m, bio_core_free)) {
        BIO_meth_free(m);
        return nullptr;
    }
    return m;
}

int tsrn_prov_bio_write_ex(TSRN_CORE_BIO *corebio, const void *data, size_t len,
                           size_t *written)
{
    core_write_ex_fn *f = upcalls.write_ex.load();
    return f == nullptr ? 0 : f(corebio, data, len, written);
}

// Wraps a core handle in a new BIO that holds its own reference, so the caller keeps the reference
// it came with. Null is returned when the context has no method, the BIO cannot be made, or the
// core gives no reference.
BIO *tsrn_bio_new_from_core_bio(void *provctx, TSRN_CORE_BIO *corebio)
{
    const BIO_METHOD *meth =
        provctx == nullptr ? nullptr : static_cast<TsrnProvCtx *>(provctx)->corebiometh;
    if (meth == nullptr)
        return nullptr;
    BIO *out = BIO_new(meth);
    if (out == nullptr)
        return nullptr;
    core_up_ref_fn *up_ref = upcalls.up_ref.load();
    if (up_ref == nullptr || !up_ref(corebio)) {
        // No reference was taken, so no handle is attached for the destroy
        // operation to release.
        BIO_free(out);
        return nullptr;
    }
    // Attached only after up_ref has succeeded: from here on, freeing the BIO also releases the
    // core reference.
    BIO_set_data(out, corebio);
    return out;
}
