/* Per-attribute string rules (allowed types and size limits) and strings
 * made by attribute number. */
#include <atomic>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

namespace {

// Rows must stay in ascending order of the first column: builtin_get() finds them by binary
// search, and a misplaced row could be missed.
constexpr ASN1_STRING_TABLE tbl_standard[] = {
    {13, 1, 64, 0x2806, 0},       {14, 2, 2, 0x2, 2},           {15, 1, 128, 0x2806, 0},
    {16, 1, 128, 0x2806, 0},      {17, 1, 64, 0x2806, 0},       {18, 1, 64, 0x2806, 0},
    {48, 1, 128, 0x10, 2},        {49, 1, -1, 0x2816, 0},       {54, 1, -1, 0x2816, 0},
    {55, 1, -1, 0x2806, 0},       {99, 1, 32768, 0x2806, 0},    {100, 1, 32768, 0x2806, 0},
    {101, 1, 32768, 0x2806, 0},   {105, 1, 64, 0x2, 2},         {156, -1, -1, 0x800, 2},
    {173, 1, 32768, 0x2806, 0},   {174, -1, -1, 0x2, 2},        {391, 1, -1, 0x10, 2},
    {417, -1, -1, 0x800, 2},      {460, 1, 256, 0x10, 2},       {957, 2, 2, 0x2, 2},
    {1004, 1, 12, 0x1, 2},        {1005, 1, 13, 0x1, 2},        {1006, 1, 11, 0x1, 2},
    {1090, 3, 3, 0x2, 2},         {1091, 3, 3, 0x1, 2},         {1092, 0, -1, 0x2000, 2},
    {1208, 1, 128, 0x2000, 2},
};

// Limits the string types that ASN1_STRING_set_by_NID() may choose, except for rows marked
// NO_MASK. It is atomic because it is read and set without the table lock.
std::atomic<unsigned long> global_mask{B_ASN1_UTF8STRING};

/* Added rows, kept sorted by number. Every change and every look-up holds
 * the lock; sorting happens only when a row is added. */
TESSARN_STACK *stable = nullptr;
CRYPTO_RWLOCK *stable_lock = nullptr;
CRYPTO_ONCE stable_once = CRYPTO_ONCE_STATIC_INIT;

void stable_init()
{
    stable_lock = CRYPTO_THREAD_lock_new();
}

// Call this before touching stable_lock. The lock is created once on first use, and since that can
// fail, the pointer is tested as well.
bool stable_lock_ready()
{
    return CRYPTO_THREAD_run_once(&stable_once, stable_init) && stable_lock != nullptr;
}

int table_cmp(const void *a, const void *b)
{
    // The subtraction cannot overflow because the public entry points admit only positive numbers.
    return static_cast<const ASN1_STRING_TABLE *>(a)->nid
           - static_cast<const ASN1_STRING_TABLE *>(b)->nid;
}

// The stack hands its comparison pointers to its elements, which are themselves pointers, so one
// level is removed before comparing.
int sk_table_cmp(const void *a, const void *b)
{
    return table_cmp(*static_cast<const ASN1_STRING_TABLE *const *>(a),
                     *static_cast<const ASN1_STRING_TABLE *const *>(b));
}

const ASN1_STRING_TABLE *builtin_get(int nid)
{
    ASN1_STRING_TABLE fnd{nid, 0, 0, 0, 0};
    return static_cast<const ASN1_STRING_TABLE *>(OBJ_bsearch_table(
        &fnd, tbl_standard, (int)(sizeof(tbl_standard) / sizeof(tbl_standard[0])),
        sizeof(tbl_standard[0]), table_cmp));
}

/* Lock held. */
ASN1_STRING_TABLE *added_get(int nid)
{
    if (stable == nullptr)
        return nullptr;
    ASN1_STRING_TABLE fnd{nid, 0, 0, 0, 0};
    // Only the number is compared, so the other fields of the search key can be zero. The result
    // points into the shared row and not to a copy.
    int idx = TESSARN_sk_find(stable, &fnd);
    return idx >= 0 ? static_cast<ASN1_STRING_TABLE *>(TESSARN_sk_value(stable, idx)) : nullptr;
}

/* The row for nid copied into *out; false when there is none. */
bool table_lookup(int nid, ASN1_STRING_TABLE *out)
{
    if (nid <= 0) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return false;
    }
    TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    // Added rows are tried first, so they override the built-in ones. The row is copied while the
    // lock is held, because ASN1_STRING_TABLE_add() changes rows in place. If the lock cannot be
    // had, the built-in table still answers.
    if (stable_lock_ready() && CRYPTO_THREAD_read_lock(stable_lock)) {
        const ASN1_STRING_TABLE *t = added_get(nid);
        if (t != nullptr)
            *out = *t;
        CRYPTO_THREAD_unlock(stable_lock);
        // Here t is only tested against null. Its row must not be read after the unlock.
        if (t != nullptr)
            return true;
    }
    const ASN1_STRING_TABLE *t = builtin_get(nid);
    if (t == nullptr)
        return false;
    *out = *t;
    return true;
}

}  // namespace

extern "C" {

void ASN1_STRING_set_default_mask(unsigned long mask)
{
    global_mask.store(mask);
}

unsigned long ASN1_STRING_get_default_mask(void)
{
    return global_mask.load();
}

// Returns the row itself, where table_lookup() makes a copy. An added row stays valid until
// ASN1_STRING_TABLE_cleanup() frees it, and a built-in row is constant data that must not be
// written despite the cast.
ASN1_STRING_TABLE *ASN1_STRING_TABLE_get(int nid)
{
    if (nid <= 0) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    if (stable_lock_ready() && CRYPTO_THREAD_read_lock(stable_lock)) {
        ASN1_STRING_TABLE *t = added_get(nid);
        CRYPTO_THREAD_unlock(stable_lock);
        if (t != nullptr)
            return t;
    }
    return const_cast<ASN1_STRING_TABLE *>(builtin_get(nid));
}

// Adds a row or changes an existing added one. A negative size and a zero mask or flags mean
// "leave as it is", so a call can change a single property.
int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask,
                          unsigned long flags)
{
    if (nid <= 0 || (minsize >= 0 && maxsize >= 0 && maxsize < minsize)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    if (!stable_lock_ready() || !CRYPTO_THREAD_write_lock(stable_lock)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return 0;
    }
    int ret = 0;
    // The stack is created by the first addition and again by the first one after a cleanup.
    if (stable == nullptr && (stable = TESSARN_sk_new(sk_table_cmp)) == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto out;
    }
    {
        // The inner block ends the scope of tmp before the label; C++ does not allow a goto past
        // an initialised variable into its scope.
        ASN1_STRING_TABLE *tmp = added_get(nid);
        if (tmp == nullptr) {
            tmp = static_cast<ASN1_STRING_TABLE *>(TSRN_malloc(sizeof(*tmp)));
            if (tmp == nullptr) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
                goto out;
            }
            // A new row starts from the built-in values, so properties that the caller leaves out
            // keep their standard meaning once the added row takes over.
            const ASN1_STRING_TABLE *builtin = builtin_get(nid);
            if (builtin != nullptr) {
                *tmp = *builtin;
                tmp->flags |= STRING_TABLE_FLAG_ADDED;
            } else {
                *tmp = ASN1_STRING_TABLE{nid, -1, -1, 0, STRING_TABLE_FLAG_ADDED};
            }
            // Until the push succeeds the row belongs to this function; afterwards it belongs to
            // the stack.
            if (!TESSARN_sk_push(stable, tmp)) {
                TSRN_free(tmp);
                ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
                goto out;
            }
            // added_get() searches under a lock that may be shared, so the order is restored here,
            // under the write lock. Later updates leave the number alone and need no sort.
            TESSARN_sk_sort(stable);
        }
        if (minsize >= 0)
            tmp->minsize = (int32_t)minsize;
        if (maxsize >= 0)
            tmp->maxsize = (int32_t)maxsize;
        if (mask != 0)
            tmp->mask = (int32_t)mask;
        // Given flags replace the old ones, so the ADDED bit is put back. The cleanup frees only
        // rows that carry it.
        if (flags != 0)
            tmp->flags = (int32_t)(STRING_TABLE_FLAG_ADDED | flags);
        ret = 1;
    }
out:
    CRYPTO_THREAD_unlock(stable_lock);
    return ret;
}

void ASN1_STRING_TABLE_cleanup(void)
{
    if (!stable_lock_ready() || !CRYPTO_THREAD_write_lock(stable_lock))
        return;
    // The stack is detached under the lock and freed outside it. A look-up that gets the lock
    // afterwards finds no added rows and falls back to the built-in ones.
    TESSARN_STACK *tmp = stable;
    stable = nullptr;
    CRYPTO_THREAD_unlock(stable_lock);
    if (tmp == nullptr)
        return;
    for (int i = 0; i < TESSARN_sk_num(tmp); i++) {
        ASN1_STRING_TABLE *t = static_cast<ASN1_STRING_TABLE *>(TESSARN_sk_value(tmp, i));
        if (t->flags & STRING_TABLE_FLAG_ADDED)
            TSRN_free(t);
    }
    TESSARN_sk_free(tmp);
}

// Returns the string, or null on failure. With out null the result is delivered through a local
// pointer, so the returned value is the caller's only hold on it.
ASN1_STRING *ASN1_STRING_set_by_NID(ASN1_STRING **out, const unsigned char *in, int inlen,
                                    int inform, int nid)
{
    ASN1_STRING *str = nullptr;
    if (out == nullptr)
        out = &str;
    ASN1_STRING_TABLE tbl;
    int ret;
    unsigned long gmask = global_mask.load();
    if (table_lookup(nid, &tbl)) {
        unsigned long mask = (unsigned long)tbl.mask;
        // The default mask narrows the row's types unless the row opts out. Its size limits apply
        // either way.
        if (!(tbl.flags & STRING_TABLE_FLAG_NO_MASK))
            mask &= gmask;
        ret = ASN1_mbstring_ncopy(out, in, inlen, inform, mask, tbl.minsize, tbl.maxsize);
    } else {
        // Without a row the directory string types are allowed, narrowed by the same mask, and no
        // size limit is passed.
        ret = ASN1_mbstring_copy(out, in, inlen, inform, ASN1_DIRSTRING_MASK & gmask);
    }
    if (ret <= 0)
        return nullptr;
    return *out;
}

}  // extern "C"
