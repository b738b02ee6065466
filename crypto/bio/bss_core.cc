// The provider side of the core BIO bridge: a BIO type ("BIO to Core
// filter") whose operations call, through per-context function pointers,
// the core BIO services that a provider received in its dispatch table.

#include "internal/bio.h"
#include "internal/libctx.h"
#include "tessarn/crypto.h"

namespace {

// Forwards BIO operations to functions found by library context, passing the core's handle from
// b->ptr as first argument. The records form one linked list for the whole process:
// tsrn_bio_core_set_function creates and fills them, operations look them up again on each call,
// and tsrn_bio_core_ctx_free removes them. The lock covers the list only, not the use of a record
// after it was found. A context's functions must therefore be set before its bridge BIOs are used,
// and its record must outlive them.
struct core_bio_funcs {
    // The resolved context, which is the search key; lookups have to resolve theirs the same way.
    TSRN_LIB_CTX *ctx;
    int (*read_ex)(TSRN_CORE_BIO *, void *, size_t, size_t *);
    int (*write_ex)(TSRN_CORE_BIO *, const void *, size_t, size_t *);
    int (*gets)(TSRN_CORE_BIO *, char *, int);
    int (*puts)(TSRN_CORE_BIO *, const char *);
    long (*ctrl)(TSRN_CORE_BIO *, int, long, void *);
    int (*up_ref)(TSRN_CORE_BIO *);
    // May stay null, in which case freeing a bridge BIO releases nothing in the core.
    int (*free)(TSRN_CORE_BIO *);
    core_bio_funcs *next;
};

// One record per library context, written before bridge BIOs are made.
CRYPTO_RWLOCK *records_lock = nullptr;
// Lets the first user create the lock, with no separate set-up call, and keeps two threads from
// creating it twice.
CRYPTO_ONCE records_once = CRYPTO_ONCE_STATIC_INIT;
core_bio_funcs *records = nullptr;

void make_records_lock()
{
    records_lock = CRYPTO_THREAD_lock_new();
}

// Holds the records lock for a scope; ok() is false when it could not be had.
class RecordsGuard {
public:
    // The order of the tests matters: the lock is created first, checked for null next, and only
    // then taken.
    RecordsGuard()
        : held_(CRYPTO_THREAD_run_once(&records_once, make_records_lock) && records_lock != nullptr
                && CRYPTO_THREAD_write_lock(records_lock))
    {
    }
    ~RecordsGuard()
    {
        if (held_)
            CRYPTO_THREAD_unlock(records_lock);
    }
    RecordsGuard(const RecordsGuard &) = delete;
    RecordsGuard &operator=(const RecordsGuard &) = delete;
    bool ok() const { return held_; }

private:
    bool held_;
};

core_bio_funcs *find_record(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RecordsGuard guard;
    if (!guard.ok())
        return nullptr;
    for (core_bio_funcs *r = records; r != nullptr; r = r->next)
        if (r->ctx == ctx)
            return r;
    return nullptr;
}

// Search and insertion happen under one hold of the lock, so two threads cannot both add a record
// for the same context.
core_bio_funcs *get_record(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RecordsGuard guard;
    if (!guard.ok())
        return nullptr;
    for (core_bio_funcs *r = records; r != nullptr; r = r->next)
        if (r->ctx == ctx)
            return r;
    // Zeroed memory leaves the function pointers null, which the operations take to mean "not
    // provided".
    core_bio_funcs *r = static_cast<core_bio_funcs *>(TSRN_zalloc(sizeof(*r)));
    if (r == nullptr)
        return nullptr;
    r->ctx = ctx;
    r->next = records;
    records = r;
    return r;
}

inline TSRN_CORE_BIO *handle(BIO *b)
{
    return static_cast<TSRN_CORE_BIO *>(b->ptr);
}

int bio_core_read_ex(BIO *b, char *data, size_t len, size_t *readbytes)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr || r->read_ex == nullptr)
        return 0;
    return r->read_ex(handle(b), data, len, readbytes);
}

int bio_core_write_ex(BIO *b, const char *data, size_t len, size_t *written)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr || r->write_ex == nullptr)
        return 0;
    return r->write_ex(handle(b), data, len, written);
}

int bio_core_gets(BIO *b, char *buf, int size)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr || r->gets == nullptr)
        return -1;
    return r->gets(handle(b), buf, size);
}

int bio_core_puts(BIO *b, const char *str)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr || r->puts == nullptr)
        return -1;
    return r->puts(handle(b), str);
}

long bio_core_ctrl(BIO *b, int cmd, long larg, void *parg)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr || r->ctrl == nullptr)
        return -1;
    return r->ctrl(handle(b), cmd, larg, parg);
}

// Marks the BIO ready although it has no handle yet; BIO_new_from_core_bio attaches that
// afterwards.
int bio_core_new(BIO *b)
{
    b->init = 1;
    return 1;
}

int bio_core_free(BIO *b)
{
    core_bio_funcs *r = find_record(b->libctx);
    if (r == nullptr)
        return 0;
    b->init = 0;
    // The handle is null when up_ref failed during creation, so a reference that was never taken
    // is not dropped.
    if (r->free != nullptr && handle(b) != nullptr)
        r->free(handle(b));
    b->ptr = nullptr;
    return 1;
}

// The core functions already take size_t lengths and fill the first read and write slots directly,
// leaving the int-length slots null.
constexpr BIO_METHOD core_method = {
    BIO_TYPE_CORE_TO_PROV, "BIO to Core filter",
    bio_core_write_ex, nullptr,
    bio_core_read_ex, nullptr,
    bio_core_puts, bio_core_gets, bio_core_ctrl,
    bio_core_new, bio_core_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_core(void)
{
    return &core_method;
}

// The new BIO holds its own reference to corebio, so the caller keeps the one it had. up_ref is
// therefore required, and without it no BIO is made.
BIO *BIO_new_from_core_bio(TSRN_LIB_CTX *libctx, TSRN_CORE_BIO *corebio)
{
    core_bio_funcs *r = find_record(libctx);
    if (r == nullptr || r->up_ref == nullptr)
        return nullptr;
    BIO *b = BIO_new_ex(libctx, BIO_s_core());
    if (b == nullptr)
        return nullptr;
    if (!r->up_ref(corebio)) {
        BIO_free(b);
        return nullptr;
    }
    // Set only once the reference is held, because freeing the BIO drops a reference for a handle
    // that is not null.
    b->ptr = corebio;
    return b;
}

int tsrn_bio_core_set_function(TSRN_LIB_CTX *libctx, int id, tsrn_bio_core_fn fn)
{
    core_bio_funcs *r = get_record(libctx);
    if (r == nullptr)
        return 0;
    switch (id) {
    case TSRN_FUNC_BIO_READ_EX:
        r->read_ex = reinterpret_cast<decltype(r->read_ex)>(fn);
        break;
    case TSRN_FUNC_BIO_WRITE_EX:
        r->write_ex = reinterpret_cast<decltype(r->write_ex)>(fn);
        break;
    case TSRN_FUNC_BIO_GETS:
        r->gets = reinterpret_cast<decltype(r->gets)>(fn);
        break;
    case TSRN_FUNC_BIO_PUTS:
        r->puts = reinterpret_cast<decltype(r->puts)>(fn);
        break;
    case TSRN_FUNC_BIO_CTRL:
        r->ctrl = reinterpret_cast<decltype(r->ctrl)>(fn);
        break;
    case TSRN_FUNC_BIO_UP_REF:
        r->up_ref = reinterpret_cast<decltype(r->up_ref)>(fn);
        break;
    case TSRN_FUNC_BIO_FREE:
        r->free = reinterpret_cast<decltype(r->free)>(fn);
        break;
    // Unknown ids are skipped and still give 1, so a whole dispatch table can be fed through; 0
    // means only that no record could be had.
    default:
        break;
    }
    return 1;
}

void tsrn_bio_core_ctx_free(TSRN_LIB_CTX *libctx)
{
    libctx = tsrn_lib_ctx_resolve(libctx);
    core_bio_funcs *victim = nullptr;
    {
        // Without the lock no record was ever added.
        RecordsGuard guard;
        // pp is the address of the link leading to the record, so the list head and later entries
        // are unlinked in the same way.
        for (core_bio_funcs **pp = &records; guard.ok() && *pp != nullptr; pp = &(*pp)->next) {
            if ((*pp)->ctx == libctx) {
                victim = *pp;
                *pp = victim->next;
                break;
            }
        }
    }
    TSRN_free(victim);
}

}  // extern "C"
