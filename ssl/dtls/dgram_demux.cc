// Datagram demultiplexer. With locking, the lists, the datagram size and
// the free-list bound change only under the mutex; the handler runs with
// the mutex released, so the mutex is never taken twice by one thread and a
// plain (non-recursive) mutex suffices.
#include "dgram_demux.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "tessarn/crypto.h"
#include "tessarn/err.h"

// Reads datagrams in batches from a BIO into reusable buffers and passes them one at a time to a
// registered handler. A filled buffer moves from the free list to the pending list, then belongs
// to the handler until it is released, which recycles or frees it. Pumping reads the network only
// when nothing is pending; injection puts a caller's bytes on the same pending list, so both end
// in one delivery loop. Buffers still handed out must be released before the demultiplexer is
// freed, because freeing reaches only the two lists.
struct DGRAM_DEMUX {
    // Borrowed: replacing it or freeing the demultiplexer does not free the BIO.
    BIO *net_bio;
    size_t mdpl;
    // Shared by received and injected datagrams, so ids follow the order in which they were
    // queued.
    uint64_t next_id;
    dgram_demux_now_cb now_cb;
    void *now_arg;
    dgram_demux_handler_cb handler;
    void *handler_arg;
    DGRAM_ELEM_LIST free_list;
    DGRAM_ELEM_LIST pending;
    uint8_t use_local_addr;
    uint8_t use_lock;
    // 0 means no bound. It is checked only when a buffer is released, so the free list can still
    // grow past it to fill a batch.
    size_t max_free;
    CRYPTO_MUTEX *mutex;
};

void dgram_elem_list_append(DGRAM_ELEM_LIST *l, DGRAM_ELEM *e)
{
    e->next = nullptr;
    e->prev = l->tail;
    if (l->tail != nullptr)
        l->tail->next = e;
    else
        l->head = e;
    l->tail = e;
    ++l->count;
}

// The element must be on exactly this list: at either end its neighbours are replaced through
// l->head and l->tail, and the count is reduced without a check.
void dgram_elem_list_unlink(DGRAM_ELEM_LIST *l, DGRAM_ELEM *e)
{
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        l->head = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else
        l->tail = e->prev;
    e->next = e->prev = nullptr;
    --l->count;
}

namespace {

// Scoped lock that can be opened and closed again midway. held_ makes repeated calls harmless, so
// the destructor does not unlock twice; without locking m_ is null and only the flag changes.
class DemuxLock {
public:
    explicit DemuxLock(DGRAM_DEMUX *d) : m_(d->use_lock ? d->mutex : nullptr) { lock(); }
    ~DemuxLock() { unlock(); }
    void lock()
    {
        if (m_ != nullptr && !held_)
            tsrn_crypto_mutex_lock(m_);
        held_ = true;
    }
    void unlock()
    {
        if (m_ != nullptr && held_)
            tsrn_crypto_mutex_unlock(m_);
        held_ = false;
    }
    DemuxLock(const DemuxLock &) = delete;
    DemuxLock &operator=(const DemuxLock &) = delete;

private:
    CRYPTO_MUTEX *m_;
    bool held_ = false;
};

DGRAM_ELEM *elem_alloc(size_t size)
{
    // The header and the datagram bytes share one allocation, so a single free releases both.
    auto *e = static_cast<DGRAM_ELEM *>(TSRN_zalloc(sizeof(DGRAM_ELEM) + size));
    if (e != nullptr)
        e->alloc_len = size;
    return e;
}

void free_list_all(DGRAM_ELEM_LIST *l)
{
    while (DGRAM_ELEM *e = l->head) {
        dgram_elem_list_unlink(l, e);
        TSRN_free(e);
    }
}

// Grows the free list to at least n buffers of the current size.
int dgram_demux_ensure_free(DGRAM_DEMUX *d, size_t n)
{
    while (d->free_list.count < n) {
        DGRAM_ELEM *e = elem_alloc(d->mdpl);
        if (e == nullptr)
            return 0;
        e->state = DGRAM_ELEM_FREE;
        dgram_elem_list_append(&d->free_list, e);
    }
    return 1;
}

// Makes a free buffer hold at least size bytes, keeping its place in the
// free list. The buffer may move; *pe is updated.
int dgram_demux_resize_elem(DGRAM_DEMUX *d, DGRAM_ELEM **pe, size_t size)
{
    DGRAM_ELEM *e = *pe;
    // Buffers are never shrunk. One allocated before the datagram size was raised is enlarged here
    // when it is next used.
    if (e->alloc_len >= size)
        return 1;
    if (e->state != DGRAM_ELEM_FREE)
        return 0;
    // Saved before the realloc, because the old block may be gone afterwards and both neighbours,
    // or the list ends, must be pointed at the new address. If the realloc fails, the old buffer
    // stays linked and valid.
    DGRAM_ELEM *prev = e->prev;
    DGRAM_ELEM *next = e->next;
    auto *n = static_cast<DGRAM_ELEM *>(TSRN_realloc(e, sizeof(DGRAM_ELEM) + size));
    if (n == nullptr)
        return 0;
    n->alloc_len = size;
    if (prev != nullptr)
        prev->next = n;
    else
        d->free_list.head = n;
    if (next != nullptr)
        next->prev = n;
    else
        d->free_list.tail = n;
    *pe = n;
    return 1;
}

TSRN_TIME demux_now(DGRAM_DEMUX *d)
{
    return d->now_cb != nullptr ? d->now_cb(d->now_arg) : 0;
}

// Whether the newest queued error is one a datagram read may simply retry:
// the BIO's own non-fatal codes, and a refusal the kernel reports for an
// earlier datagram after an ICMP port-unreachable.
int last_error_is_non_fatal()
{
    const unsigned long e = ERR_peek_last_error();
    // A failed read that left no error queued counts as retryable.
    if (e == 0)
        return 1;
    if (BIO_error_is_non_fatal(e))
        return 1;
    return ERR_SYSTEM_ERROR(e) && ERR_GET_REASON(e) == ECONNREFUSED;
}

// Returns 1 after a successful read, -1 when there is no BIO or the read may be retried, and -2 on
// a lasting failure.
int dgram_demux_recv(DGRAM_DEMUX *d)
{
    if (d->net_bio == nullptr)
        return -1;
    std::array<BIO_MSG, DGRAM_DEMUX_BATCH> msg{};
    std::array<DGRAM_ELEM *, DGRAM_DEMUX_BATCH> elems{};
    size_t n = 0;
    DGRAM_ELEM *e = d->free_list.head;
    if (e == nullptr)
        return -2;
    for (; e != nullptr && n < DGRAM_DEMUX_BATCH; ++n) {
        // Resizing may move the buffer, so it comes before any pointer into the buffer is stored
        // in msg or elems.
        if (!dgram_demux_resize_elem(d, &e, d->mdpl))
            return -2;
        BIO_ADDR_clear(&e->peer);
        BIO_ADDR_clear(&e->local);
        msg[n].data = e->data();
        msg[n].data_len = e->alloc_len;
        msg[n].peer = &e->peer;
        msg[n].local = d->use_local_addr ? &e->local : nullptr;
        msg[n].flags = 0;
        elems[n] = e;
        e = e->next;
    }
    size_t got = 0;
    // The mark lets a retryable failure discard just the errors raised by this read, while a
    // lasting one leaves them queued for the caller.
    ERR_set_mark();
    if (!BIO_recvmmsg(d->net_bio, msg.data(), sizeof(BIO_MSG), n, 0, &got)) {
        if (last_error_is_non_fatal()) {
            ERR_pop_to_mark();
            return -1;
        }
        ERR_clear_last_mark();
        return -2;
    }
    ERR_clear_last_mark();
    const TSRN_TIME now = demux_now(d);
    // Only the first got buffers were filled. With 3 datagrams received, elems[0] to elems[2]
    // become pending in arrival order and the rest stay on the free list.
    for (size_t i = 0; i < got && i < n; ++i) {
        DGRAM_ELEM *r = elems[i];
        r->data_len = msg[i].data_len;
        r->time = now;
        r->datagram_id = d->next_id++;
        dgram_elem_list_unlink(&d->free_list, r);
        r->state = DGRAM_ELEM_PENDING;
        dgram_elem_list_append(&d->pending, r);
    }
    return 1;
}

// Hands every pending buffer to the handler, dropping the lock around each
// call.
void dgram_demux_deliver_pending(DGRAM_DEMUX *d, DemuxLock &lk)
{
    // The head is read afresh each round, since the handler or another thread may change the list
    // while the lock is open.
    while (DGRAM_ELEM *e = d->pending.head) {
        dgram_elem_list_unlink(&d->pending, e);
        // With no handler the datagram is dropped and its buffer goes straight back to the free
        // list.
        if (d->handler == nullptr) {
            e->state = DGRAM_ELEM_FREE;
            dgram_elem_list_append(&d->free_list, e);
            continue;
        }
        e->state = DGRAM_ELEM_HANDED_OUT;
        // Handler and argument are copied under the lock so that they stay a matching pair if
        // another thread replaces them during the call.
        dgram_demux_handler_cb h = d->handler;
        void *arg = d->handler_arg;
        // The handler may call back into the demultiplexer, for example to release this buffer,
        // which would deadlock on a non-recursive mutex if the lock were still held.
        lk.unlock();
        h(e, arg);
        lk.lock();
    }
}

}  // namespace

DGRAM_DEMUX *tsrn_dgram_demux_new(BIO *bio, int use_lock, dgram_demux_now_cb now_cb,
                                  void *now_arg)
{
    auto *d = static_cast<DGRAM_DEMUX *>(TSRN_zalloc(sizeof(DGRAM_DEMUX)));
    if (d == nullptr)
        return nullptr;
    if (use_lock) {
        d->mutex = tsrn_crypto_mutex_new();
        if (d->mutex == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            TSRN_free(d);
            return nullptr;
        }
        d->use_lock = 1;
    }
    d->now_cb = now_cb;
    d->now_arg = now_arg;
    d->mdpl = DGRAM_DEMUX_DEFAULT_SIZE;
    // Comes after the default size is set, because the BIO's MTU may replace it.
    tsrn_dgram_demux_set_bio(d, bio);
    return d;
}

void tsrn_dgram_demux_free(DGRAM_DEMUX *d)
{
    if (d == nullptr)
        return;
    free_list_all(&d->free_list);
    free_list_all(&d->pending);
    tsrn_crypto_mutex_free(&d->mutex);
    TSRN_free(d);
}

void tsrn_dgram_demux_set_bio(DGRAM_DEMUX *d, BIO *bio)
{
    DemuxLock lk(d);
    d->net_bio = bio;
    d->use_local_addr = 0;
    if (bio == nullptr)
        return;
    const unsigned int mtu = BIO_dgram_get_mtu(bio);
    // An MTU that is unknown or too small leaves the current size in place.
    if (mtu >= DGRAM_DEMUX_MIN_SIZE)
        d->mdpl = mtu;
    // Local addresses are requested only if the BIO both supports them and agrees to enable them;
    // otherwise reads pass a null local address.
    if (BIO_dgram_get_local_addr_cap(bio) > 0 && BIO_dgram_set_local_addr_enable(bio, 1) > 0)
        d->use_local_addr = 1;
}

BIO *tsrn_dgram_demux_get_bio(const DGRAM_DEMUX *d) { return d->net_bio; }

int tsrn_dgram_demux_set_mdpl(DGRAM_DEMUX *d, size_t size)
{
    if (size < DGRAM_DEMUX_MIN_SIZE)
        return 0;
    DemuxLock lk(d);
    d->mdpl = size;
    return 1;
}

size_t tsrn_dgram_demux_get_mdpl(DGRAM_DEMUX *d)
{
    DemuxLock lk(d);
    return d->mdpl;
}

void tsrn_dgram_demux_set_default_handler(DGRAM_DEMUX *d, dgram_demux_handler_cb handler,
                                          void *arg)
{
    DemuxLock lk(d);
    d->handler = handler;
    d->handler_arg = arg;
}

void tsrn_dgram_demux_set_max_free(DGRAM_DEMUX *d, size_t bound)
{
    DemuxLock lk(d);
    d->max_free = bound;
}

int tsrn_dgram_demux_pump(DGRAM_DEMUX *d)
{
    DemuxLock lk(d);
    // Datagrams left from earlier are delivered first, and the call then returns without reading
    // the network.
    if (d->pending.head != nullptr) {
        dgram_demux_deliver_pending(d, lk);
        return 1;
    }
    if (!dgram_demux_ensure_free(d, DGRAM_DEMUX_BATCH))
        return -2;
    const int r = dgram_demux_recv(d);
    if (r != 1)
        return r;
    dgram_demux_deliver_pending(d, lk);
    return 1;
}

int tsrn_dgram_demux_inject(DGRAM_DEMUX *d, const unsigned char *data, size_t len,
                            const BIO_ADDR *peer, const BIO_ADDR *local)
{
    DemuxLock lk(d);
    if (!dgram_demux_ensure_free(d, 1))
        return 0;
    DGRAM_ELEM *e = d->free_list.head;
    // An injected datagram may be larger than the configured size; its buffer is enlarged and
    // keeps that capacity when recycled.
    if (e->alloc_len < len && !dgram_demux_resize_elem(d, &e, len))
        return 0;
    if (len > 0)
        memcpy(e->data(), data, len);
    e->data_len = len;
    // Buffers are reused, so a missing or uncopied address is cleared, or the previous datagram's
    // peer would show through.
    if (peer == nullptr || !BIO_ADDR_copy(&e->peer, peer))
        BIO_ADDR_clear(&e->peer);
    if (local == nullptr || !BIO_ADDR_copy(&e->local, local))
        BIO_ADDR_clear(&e->local);
    e->time = demux_now(d);
    e->datagram_id = d->next_id++;
    dgram_elem_list_unlink(&d->free_list, e);
    e->state = DGRAM_ELEM_PENDING;
    dgram_elem_list_append(&d->pending, e);
    dgram_demux_deliver_pending(d, lk);
    return 1;
}

// Takes back a buffer the handler was given. It must already be off both lists, as delivery leaves
// it, because it is appended without being unlinked.
void tsrn_dgram_demux_release_elem(DGRAM_DEMUX *d, DGRAM_ELEM *e)
{
    if (e == nullptr)
        return;
    {
        DemuxLock lk(d);
        // With a bound of 32, a buffer released while 31 are free is kept, and the next is freed
        // if none was used in between.
        if (d->max_free == 0 || d->free_list.count < d->max_free) {
            e->state = DGRAM_ELEM_FREE;
            e->data_len = 0;
            dgram_elem_list_append(&d->free_list, e);
            return;
        }
    }
    // Reached only when the free list is full; the inner scope has already dropped the lock, and
    // the buffer is on no list.
    TSRN_free(e);
}

int tsrn_dgram_demux_has_pending(DGRAM_DEMUX *d)
{
    DemuxLock lk(d);
    return d->pending.head != nullptr;
}

size_t tsrn_dgram_demux_get_free_list_len(DGRAM_DEMUX *d)
{
    DemuxLock lk(d);
    return d->free_list.count;
}
