// Peer-address table over the linear-hashing table, behind an operation
// record so the listener does not depend on the table underneath.
#include "dtls_conn_lookup.h"

#include <cstring>

#include "crypto/siphash.h"
#include "tessarn/crypto.h"
#include "tessarn/lhash.h"
#include "tessarn/rand.h"

namespace {

// Turns a peer address into a short byte key and keeps one entry per key, each entry naming a
// connection. The public functions at the end check their arguments and, except for the search and
// the hash by bare address, go through the operation record to the impl functions. Adding, finding
// and removing build their bytes with dgram_conn_lookup_key, and the hash and compare functions
// look at nothing but those bytes. An entry owns its key copy, while the connection and the hash
// key are borrowed. No lock is taken here, so callers must serialise their access.
struct LookupEntry {
    BIO_ADDR addr;
    SSL *conn;
    unsigned char *key;
    size_t key_len;
    // Points into the LookupImpl that owns the table. The hash callback receives an item and no
    // table, so stored entries and search probes alike must carry it.
    const unsigned char *sip_key;
};

struct LookupImpl {
    TESSARN_LHASH *lh;
    unsigned char sip_key[SIPHASH_KEY_SIZE];
};

// Both a failed set-up and a failed finish give 0, which is still a usable hash value because
// entry_cmp decides equality.
uint32_t sip32(const unsigned char *sip_key, const unsigned char *key, size_t len)
{
    SIPHASH_CTX ctx{};
    if (!SipHash_set_hash_size(&ctx, 8) || !SipHash_Init(&ctx, sip_key, 0, 0))
        return 0;
    SipHash_Update(&ctx, key, len);
    unsigned char out[8];
    const int ok = SipHash_Final(&ctx, out, sizeof(out));
    // The context holds state derived from the table's secret key, so it is wiped before the
    // result is checked.
    TESSARN_wipe(&ctx, sizeof(ctx));
    if (!ok)
        return 0;
    // Fold the 64-bit output into 32 bits.
    uint32_t lo = 0, hi = 0;
    // With lo 0x0000ffff and hi 0x00ff00ff the result is 0x00ffff00. The halves are read in
    // machine byte order, which is enough for a value used within one table.
    memcpy(&lo, out, 4);
    memcpy(&hi, out + 4, 4);
    return lo ^ hi;
}

uint32_t entry_hash(const void *p)
{
    const auto *e = static_cast<const LookupEntry *>(p);
    if (e->key == nullptr || e->sip_key == nullptr)
        return 0;
    return sip32(e->sip_key, e->key, e->key_len);
}

// Zero means equal and anything else different. The sign carries no order: two keys of unequal
// length give 1 whichever comes first.
int entry_cmp(const void *a, const void *b)
{
    const auto *x = static_cast<const LookupEntry *>(a);
    const auto *y = static_cast<const LookupEntry *>(b);
    // Comparing lengths first keeps memcmp within both keys.
    if (x->key_len != y->key_len)
        return 1;
    if (x->key != nullptr && y->key != nullptr)
        return memcmp(x->key, y->key, x->key_len);
    return (x->key != nullptr) != (y->key != nullptr);
}

// Leaves the connection alone, and accepts null, which impl_add_addr relies on when no older entry
// was displaced.
void entry_free(LookupEntry *e)
{
    if (e == nullptr)
        return;
    TSRN_free(e->key);
    TSRN_free(e);
}

// The operation record: every table goes through these slots.
struct LookupOps {
    SSL *(*find)(LookupImpl *, const DGRAM_ELEM *);
    // Both add slots return 1 once the address maps to the connection, replacing an earlier
    // mapping, and 0 on failure.
    int (*add)(LookupImpl *, const DGRAM_ELEM *, SSL *);
    int (*add_addr)(LookupImpl *, const BIO_ADDR *, SSL *);
    int (*remove)(LookupImpl *, const BIO_ADDR *);
    void (*do_all)(LookupImpl *, dgram_conn_lookup_fn, void *);
    void (*free)(LookupImpl *);
    size_t (*count)(LookupImpl *);
};

// Null stands for an unknown address, one that cannot be keyed and a failed allocation alike.
SSL *impl_find_addr(LookupImpl *im, const BIO_ADDR *addr)
{
    unsigned char key[DGRAM_CONN_LOOKUP_MAX_KEY];
    const size_t len = dgram_conn_lookup_key(addr, key);
    if (len == 0)
        return nullptr;
    LookupEntry probe{};
    probe.key = static_cast<unsigned char *>(TSRN_memdup(key, len));
    if (probe.key == nullptr)
        return nullptr;
    probe.key_len = len;
    probe.sip_key = im->sip_key;
    auto *hit = static_cast<LookupEntry *>(TESSARN_LH_retrieve(im->lh, &probe));
    TSRN_free(probe.key);
    return hit != nullptr ? hit->conn : nullptr;
}

SSL *impl_find(LookupImpl *im, const DGRAM_ELEM *d) { return impl_find_addr(im, &d->peer); }

int impl_add_addr(LookupImpl *im, const BIO_ADDR *addr, SSL *conn)
{
    unsigned char key[DGRAM_CONN_LOOKUP_MAX_KEY];
    const size_t len = dgram_conn_lookup_key(addr, key);
    if (len == 0)
        return 0;
    auto *e = static_cast<LookupEntry *>(TSRN_zalloc(sizeof(LookupEntry)));
    if (e == nullptr)
        return 0;
    // Lookups go by the key bytes; this copy is for visitors, so a failed copy leaves a cleared
    // address instead of refusing the entry.
    if (!BIO_ADDR_copy(&e->addr, addr))
        BIO_ADDR_clear(&e->addr);
    e->conn = conn;
    e->key = static_cast<unsigned char *>(TSRN_memdup(key, len));
    e->key_len = len;
    e->sip_key = im->sip_key;
    if (e->key == nullptr) {
        entry_free(e);
        return 0;
    }
    // The insert returns the displaced entry of the same key. Null means either a new key or a
    // failure, and the table's error state tells the two apart.
    auto *old = static_cast<LookupEntry *>(TESSARN_LH_insert(im->lh, e));
    if (old == nullptr && TESSARN_LH_error(im->lh)) {
        entry_free(e);
        return 0;
    }
    entry_free(old);
    return 1;
}

int impl_add(LookupImpl *im, const DGRAM_ELEM *d, SSL *conn)
{
    return impl_add_addr(im, &d->peer, conn);
}

// The probe borrows the key from the stack, so there is nothing to free on a miss. The removed
// connection is not released; that stays with the caller.
int impl_remove(LookupImpl *im, const BIO_ADDR *addr)
{
    unsigned char key[DGRAM_CONN_LOOKUP_MAX_KEY];
    const size_t len = dgram_conn_lookup_key(addr, key);
    if (len == 0)
        return 0;
    LookupEntry probe{};
    probe.key = key;
    probe.key_len = len;
    probe.sip_key = im->sip_key;
    auto *hit = static_cast<LookupEntry *>(TESSARN_LH_delete(im->lh, &probe));
    if (hit == nullptr)
        return 0;
    entry_free(hit);
    return 1;
}

struct VisitArg {
    dgram_conn_lookup_fn fn;
    void *arg;
};

void visit_one(void *item, void *arg)
{
    auto *e = static_cast<LookupEntry *>(item);
    auto *v = static_cast<VisitArg *>(arg);
    v->fn(e->conn, &e->addr, v->arg);
}

void impl_do_all(LookupImpl *im, dgram_conn_lookup_fn fn, void *arg)
{
    VisitArg v{fn, arg};
    TESSARN_LH_doall_arg_stored(im->lh, visit_one, &v);
}

void free_one(void *item) { entry_free(static_cast<LookupEntry *>(item)); }

// Also cleans up a half-built object, whose table pointer is still null. The block is cleared on
// release because it contains the hash key.
void impl_free(LookupImpl *im)
{
    if (im->lh != nullptr) {
        TESSARN_LH_doall(im->lh, free_one);
        TESSARN_LH_free(im->lh);
    }
    TSRN_clear_free(im, sizeof(*im));
}

size_t impl_count(LookupImpl *im) { return TESSARN_LH_num_items(im->lh); }

// Filled by position, so the order must follow the fields of LookupOps.
constexpr LookupOps kHashOps = {impl_find,   impl_add,  impl_add_addr, impl_remove,
                                impl_do_all, impl_free, impl_count};

}  // namespace

struct DGRAM_CONN_LOOKUP {
    const LookupOps *ops;
    LookupImpl *impl;
};

// The longest key is 4 + 2 + 28 = 34 bytes, the size of the output array. An IPv4 address gives 4
// + 2 + 4 = 10 bytes, an IPv6 address 4 + 2 + 16 = 22.
size_t dgram_conn_lookup_key(const BIO_ADDR *addr, unsigned char out[DGRAM_CONN_LOOKUP_MAX_KEY])
{
    const uint32_t family = addr != nullptr ? (uint32_t)BIO_ADDR_family(addr) : 0;
    memcpy(out, &family, 4);
    // A null or unspecified address is still keyable: it gives four zero bytes, so such addresses
    // all share one entry.
    if (family == 0)
        return 4;
    size_t alen = 0;
    // The first call asks for the length alone, so the bound is checked before any address byte is
    // written.
    if (!BIO_ADDR_rawaddress(addr, nullptr, &alen) || alen > 28)
        return 0;
    const unsigned short port = BIO_ADDR_rawport(addr);
    memcpy(out + 4, &port, 2);
    if (!BIO_ADDR_rawaddress(addr, out + 6, &alen))
        return 0;
    return 6 + alen;
}

DGRAM_CONN_LOOKUP *tsrn_dgram_conn_lookup_new(void)
{
    auto *t = static_cast<DGRAM_CONN_LOOKUP *>(TSRN_zalloc(sizeof(DGRAM_CONN_LOOKUP)));
    auto *im = static_cast<LookupImpl *>(TSRN_zalloc(sizeof(LookupImpl)));
    // The order matters: both allocations are tested before the key is drawn, and the table is
    // made last, so impl_free finds either a complete table or null.
    if (t == nullptr || im == nullptr || RAND_bytes(im->sip_key, sizeof(im->sip_key)) <= 0
        || (im->lh = TESSARN_LH_new(entry_hash, entry_cmp)) == nullptr) {
        if (im != nullptr)
            impl_free(im);
        TSRN_free(t);
        return nullptr;
    }
    t->ops = &kHashOps;
    t->impl = im;
    return t;
}

void tsrn_dgram_conn_lookup_free(DGRAM_CONN_LOOKUP *t)
{
    if (t == nullptr)
        return;
    if (t->ops != nullptr && t->ops->free != nullptr)
        t->ops->free(t->impl);
    TSRN_free(t);
}

SSL *tsrn_dgram_conn_lookup_find(DGRAM_CONN_LOOKUP *t, const DGRAM_ELEM *dgram)
{
    if (t == nullptr || t->ops->find == nullptr || dgram == nullptr)
        return nullptr;
    return t->ops->find(t->impl, dgram);
}

// Calls the implementation directly, since the operation record has no slot for a search by bare
// address.
SSL *tsrn_dgram_conn_lookup_find_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr)
{
    if (t == nullptr || addr == nullptr)
        return nullptr;
    return impl_find_addr(t->impl, addr);
}

int tsrn_dgram_conn_lookup_add(DGRAM_CONN_LOOKUP *t, const DGRAM_ELEM *dgram, SSL *conn)
{
    if (t == nullptr || t->ops->add == nullptr || dgram == nullptr)
        return 0;
    return t->ops->add(t->impl, dgram, conn);
}

int tsrn_dgram_conn_lookup_add_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr, SSL *conn)
{
    if (t == nullptr || t->ops->add_addr == nullptr || addr == nullptr)
        return 0;
    return t->ops->add_addr(t->impl, addr, conn);
}

int tsrn_dgram_conn_lookup_remove(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr)
{
    if (t == nullptr || t->ops->remove == nullptr || addr == nullptr)
        return 0;
    return t->ops->remove(t->impl, addr);
}

// The callback runs in the middle of the walk, so it must not add or remove entries of the same
// table.
void tsrn_dgram_conn_lookup_do_all(DGRAM_CONN_LOOKUP *t, dgram_conn_lookup_fn fn, void *arg)
{
    if (t == nullptr || t->ops->do_all == nullptr || fn == nullptr)
        return;
    t->ops->do_all(t->impl, fn, arg);
}

size_t tsrn_dgram_conn_lookup_num_items(DGRAM_CONN_LOOKUP *t)
{
    if (t == nullptr || t->ops->count == nullptr)
        return 0;
    return t->ops->count(t->impl);
}

// Gives the value entry_hash computes for a stored entry with this address. A null table also
// yields 0.
uint32_t tsrn_dgram_conn_lookup_hash_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr)
{
    unsigned char key[DGRAM_CONN_LOOKUP_MAX_KEY];
    const size_t len = t != nullptr ? dgram_conn_lookup_key(addr, key) : 0;
    return len == 0 ? 0 : sip32(t->impl->sip_key, key, len);
}
