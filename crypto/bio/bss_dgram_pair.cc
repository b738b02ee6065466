// The datagram pair (two joined ends, each datagram written to one is read
// whole from the other) and the datagram memory BIO (one end looped back on
// itself, growing as needed). Datagrams sit in ring buffers behind a 64-byte
// header that carries their length and addresses.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

constexpr size_t kDefaultBufLen = 13824;  // 9 * (1472 + 64)
// Smallest ring size in use: set_write_buf_size raises lower requests to it, and make_pair refuses
// an end whose size is below it.
constexpr size_t kMinBufLen = 1024;
constexpr size_t kDefaultMtu = 1472;
constexpr size_t kWireAddrLen = 28;  // an IPv4 or IPv6 address on the ring

// The header before each datagram's bytes.
struct dgram_hdr {
    // Payload bytes alone, so a datagram occupies 64 + len ring bytes and the next header follows
    // directly.
    size_t len;
    // Both addresses are stored from the sender's view. A reader receives src_addr as its peer and
    // dst_addr as its own local address.
    unsigned char src_addr[kWireAddrLen];
    unsigned char dst_addr[kWireAddrLen];
};
// The sum is 8 + 28 + 28 with an eight-byte size_t. It leaves no padding, so the header can go
// through the ring as raw bytes, and kDefaultBufLen relies on the same 64.
static_assert(sizeof(dgram_hdr) == 64, "ring header is 64 bytes");

// A circular byte store. count is kept beside the positions because they are equal both when the
// ring is empty and when it is full. start is null while there is no storage.
struct ring_buf {
    unsigned char *start;
    size_t len;
    size_t count;
    size_t idx[2];  // [0] write position, [1] read position
};

// State behind b->ptr for both BIO types. rbuf holds what this end has written: a pair's other end
// reads it from there, while the memory BIO reads back its own.
struct pair_state {
    BIO *peer;
    ring_buf rbuf;
    // Wanted size of rbuf. On a pair end it can be set before storage exists, and make_pair then
    // allocates that much; on a growing ring it follows each growth.
    size_t req_buf_len;
    size_t mtu;
    uint32_t cap;
    // Owned by this state and freed when it is replaced. Writes that pass no local address use it
    // as their source.
    BIO_ADDR *local_addr;
    CRYPTO_RWLOCK *lock;
    int no_trunc;
    int local_addr_enable;
    // Fixes the lock order within a pair: make_pair gives 0 to its first BIO and 1 to its second.
    int role;
    // Set when a memory BIO is created; an explicit write buffer size clears it and so fixes the
    // ring's size.
    int grows_on_write;
};

// Results of the cores: the byte count, or the negated BIO reason.
constexpr long kErrNonFatal = -BIO_R_NON_FATAL;

inline pair_state *state(const BIO *b)
{
    return static_cast<pair_state *>(b->ptr);
}

bool is_pair(const BIO *b)
{
    return BIO_method_type(b) == BIO_TYPE_DGRAM_PAIR;
}

// Steps by the caller's stride and not by sizeof(BIO_MSG), so arrays with larger elements are
// still indexed correctly.
inline BIO_MSG *msg_at(BIO_MSG *msg, size_t stride, size_t i)
{
    return reinterpret_cast<BIO_MSG *>(reinterpret_cast<char *>(msg) + i * stride);
}

// ---- ring buffer ----

void ring_release(ring_buf *r)
{
    TSRN_free(r->start);
    // Zeroing leaves start null, so releasing again does nothing and ring_resize knows to allocate
    // afresh.
    memset(r, 0, sizeof(*r));
}

// Allocates storage for a ring that has none, otherwise changes its size and keeps the content. On
// failure the ring stays as it was.
int ring_resize(ring_buf *r, size_t nlen)
{
    if (r->start == nullptr) {
        r->start = static_cast<unsigned char *>(TSRN_malloc(nlen));
        if (r->start == nullptr)
            return 0;
        r->len = nlen;
        r->count = 0;
        r->idx[0] = r->idx[1] = 0;
        return 1;
    }
    if (nlen == r->len)
        return 1;
    // Data may lie anywhere in the storage, so a ring that holds some is not shrunk even if count
    // would fit in nlen.
    if (r->count > 0 && nlen < r->len)
        return 0;
    auto *p = static_cast<unsigned char *>(TSRN_realloc(r->start, nlen));
    if (p == nullptr)
        return 0;
    // Equal positions with data present mean a full ring, which is handled as wrapped. Growing
    // from 10 to 16 with read position 7 and write position 3 moves bytes 7 to 9 to 13 to 15 and
    // sets the read position to 13, so the free gap runs from 3 to 12.
    if (r->count > 0 && r->idx[1] >= r->idx[0]) {
        // The data wraps: its older part moves to the end of the new storage.
        const size_t grow = nlen - r->len;
        memmove(p + r->idx[1] + grow, p + r->idx[1], r->len - r->idx[1]);
        r->idx[1] += grow;
    } else if (r->count == 0) {
        r->idx[0] = r->idx[1] = 0;
    }
    r->start = p;
    r->len = nlen;
    return 1;
}

// A new, empty ring of nlen bytes in place of the old one.
int ring_resize_fresh(ring_buf *r, size_t nlen)
{
    // Releasing first drops the content, so the size may also go down. If the allocation then
    // fails, the ring is left without storage.
    ring_release(r);
    return ring_resize(r, nlen);
}

// Appends n bytes that are known to fit.
void ring_push(ring_buf *r, const void *src, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(src);
    while (n > 0) {
        // A run ends at the free space, the end of the storage or the end of the input, so data
        // crossing the end takes two rounds. With too little room run would become 0 and the loop
        // would not finish, which is why ring_make_room must succeed first.
        size_t run = std::min({r->len - r->count, r->len - r->idx[0], n});
        if (p != nullptr) {
            memcpy(r->start + r->idx[0], p, run);
            p += run;
        } else {
            memset(r->start + r->idx[0], 0, run);
        }
        r->idx[0] += run;
        if (r->idx[0] == r->len)
            r->idx[0] = 0;
        r->count += run;
        n -= run;
    }
}

// Removes up to n bytes, copying them to dst unless it is NULL. Returns the
// number removed.
size_t ring_pop(ring_buf *r, void *dst, size_t n)
{
    auto *p = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n && r->count > 0) {
        size_t run = std::min({r->count, r->len - r->idx[1], n - done});
        if (p != nullptr)
            memcpy(p + done, r->start + r->idx[1], run);
        // Only the position and count change; the bytes stay in storage until overwritten.
        // read_core depends on this to put a header back.
        r->idx[1] += run;
        if (r->idx[1] == r->len)
            r->idx[1] = 0;
        r->count -= run;
        done += run;
    }
    return done;
}

// Copies the next n bytes without removing them.
size_t ring_peek(const ring_buf *r, void *dst, size_t n)
{
    // The copy shares the storage but has its own positions and count, so popping from it leaves
    // the real ring untouched.
    ring_buf tmp = *r;
    return ring_pop(&tmp, dst, n);
}

// The ring size a growing ring needs so that `more` bytes fit after what
// is free now, growing by factors of 8/5 from req_buf_len. 0 when no size
// up to the largest signed size would do.
size_t grown_size(size_t req, size_t more)
{
    const size_t limit = (size_t)SSIZE_MAX;
    // Comparing more with limit - req keeps the sum below from overflowing.
    if (req == 0 || req > limit || more > limit - req)
        return 0;
    const size_t want = req + more;
    size_t n = req;
    // The division truncates, so a size of 1 would stay 1 forever; req_buf_len is at least
    // kMinBufLen, so each step makes progress. From 13824 the sizes run 22118, then 35388.
    while (n < want) {
        // The product n * 8 is formed before the division, so it has to be bounded beforehand.
        if (n > limit / 8)
            return 0;
        n = n * 8 / 5;
        if (n > limit)
            return 0;
    }
    return n;
}

// Makes room for a header and `size` payload bytes in this end's ring: a
// fixed ring must have it free; a growing ring grows the way pushing header
// and payload one after the other would make it grow. Nothing changes when
// it cannot be done.
int ring_make_room(pair_state *st, size_t size)
{
    ring_buf *r = &st->rbuf;
    size_t free_bytes = r->len - r->count;
    size_t len = r->len, req = st->req_buf_len;
    const size_t parts[2] = {sizeof(dgram_hdr), size};
    // Works on local copies first. With an empty 13824-byte ring and a 13800-byte payload, the
    // header leaves 13760 free, 40 too few; grown_size gives 22118, free_bytes becomes 22054, and
    // 8254 remain after the payload.
    for (size_t part : parts) {
        if (part > free_bytes) {
            if (!st->grows_on_write)
                return 0;
            size_t nlen = grown_size(req, part - free_bytes);
            if (nlen == 0 || nlen < len)
                return 0;
            free_bytes += nlen - len;
            len = req = nlen;
        }
        free_bytes -= part;
    }
    // Storage is touched once both parts are known to fit, with a single resize to the final size.
    if (len != r->len) {
        if (!ring_resize(r, len))
            return 0;
        st->req_buf_len = len;
    }
    return 1;
}

// ---- addresses on the ring ----

// Only IPv4 and IPv6 addresses fit the header.
bool addr_to_wire(const BIO_ADDR *a, unsigned char out[kWireAddrLen])
{
    // An IPv4 address fills less than the 28 bytes, so clearing first keeps leftover stack bytes
    // off the ring. A missing or unspecified address is stored as all zeros.
    memset(out, 0, kWireAddrLen);
    if (a == nullptr)
        return true;
    const int fam = BIO_ADDR_family(a);
    if (fam == AF_UNSPEC)
        return true;
    if (fam != AF_INET && fam != AF_INET6)
        return false;
    memcpy(out, a, BIO_ADDR_sockaddr_size(a));
    return true;
}

void addr_from_wire(const unsigned char in[kWireAddrLen], BIO_ADDR *a)
{
    // A BIO_ADDR may be larger than the 28 bytes copied, so the rest must be cleared first.
    BIO_ADDR_clear(a);
    memcpy(a, in, kWireAddrLen);
}

// ---- create and destroy ----

int pair_state_new(BIO *b)
{
    // Zeroed memory means no peer, no ring storage, no capabilities and truncating reads until
    // something sets them.
    auto *st = static_cast<pair_state *>(TSRN_zalloc(sizeof(pair_state)));
    if (st == nullptr)
        return 0;
    st->req_buf_len = kDefaultBufLen;
    st->mtu = kDefaultMtu;
    st->lock = CRYPTO_THREAD_lock_new();
    if (st->lock == nullptr) {
        TSRN_free(st);
        return 0;
    }
    b->ptr = st;
    return 1;
}

void pair_state_free(BIO *b)
{
    pair_state *st = state(b);
    if (st == nullptr)
        return;
    ring_release(&st->rbuf);
    BIO_ADDR_free(st->local_addr);
    CRYPTO_THREAD_lock_free(st->lock);
    TSRN_free(st);
    b->ptr = nullptr;
}

// A new pair end has neither ring storage nor init set; both come from make_pair.
int dgram_pair_new(BIO *b)
{
    return pair_state_new(b);
}

int dgram_mem_new(BIO *b)
{
    if (!pair_state_new(b))
        return 0;
    pair_state *st = state(b);
    if (!ring_resize(&st->rbuf, st->req_buf_len)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_BIO_LIB);
        pair_state_free(b);
        return 0;
    }
    st->grows_on_write = 1;
    // With no peer to wait for, the memory BIO is usable as soon as its ring exists.
    b->init = 1;
    return 1;
}

// Unlinks both ends and empties both rings.
int destroy_pair(BIO *b)
{
    pair_state *st = state(b);
    if (st == nullptr)
        return 0;
    ring_release(&st->rbuf);
    b->init = 0;
    BIO_ADDR_free(st->local_addr);
    st->local_addr = nullptr;
    BIO *peer = st->peer;
    if (peer == nullptr)
        return 1;
    pair_state *pst = state(peer);
    // The peer is changed only if it points back at b, so an end linked to some other BIO is left
    // alone.
    if (pst == nullptr || pst->peer != b)
        return 0;
    // This ring holds what the peer wrote and b has not read yet; those datagrams are lost.
    ring_release(&pst->rbuf);
    peer->init = 0;
    pst->peer = nullptr;
    st->peer = nullptr;
    return 1;
}

int dgram_pair_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    // Must come before the state is freed, since the peer still points at b and would go on to use
    // it.
    destroy_pair(b);
    pair_state_free(b);
    return 1;
}

int dgram_mem_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    pair_state_free(b);
    return 1;
}

long make_pair(BIO *b1, BIO *b2)
{
    if (b1 == nullptr || b2 == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return 0;
    }
    if (!is_pair(b1) || !is_pair(b2)) {
        ERR_raise_data(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, "both BIOs must be BIO_dgram_pair");
        return 0;
    }
    pair_state *s1 = state(b1), *s2 = state(b2);
    if (s1 == nullptr || s2 == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return 0;
    }
    if (s1->peer != nullptr || s2->peer != nullptr) {
        ERR_raise_data(ERR_LIB_BIO, BIO_R_IN_USE,
                       "cannot associate a BIO_dgram_pair which is already in use");
        return 0;
    }
    if (s1->req_buf_len < kMinBufLen || s2->req_buf_len < kMinBufLen) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return 0;
    }
    const bool had1 = s1->rbuf.start != nullptr;
    if (s1->rbuf.len != s1->req_buf_len && !ring_resize_fresh(&s1->rbuf, s1->req_buf_len)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_BIO_LIB);
        return 0;
    }
    // If this second allocation fails, the first end gives its ring back unless it had one before
    // the call.
    if (s2->rbuf.len != s2->req_buf_len && !ring_resize_fresh(&s2->rbuf, s2->req_buf_len)) {
        if (!had1)
            ring_release(&s1->rbuf);
        ERR_raise(ERR_LIB_BIO, ERR_R_BIO_LIB);
        return 0;
    }
    // Nothing can fail from here on, so either both ends are linked or neither is.
    s1->peer = b2;
    s2->peer = b1;
    s1->role = 0;
    s2->role = 1;
    b1->init = 1;
    b2->init = 1;
    return 1;
}


// ---- read and write cores ----

// The end whose capabilities decide what a write to b may carry.
pair_state *receiving_end(BIO *b, pair_state *st)
{
    // The memory BIO receives its own writes, so its own capabilities count; a pair end needs
    // those of its peer.
    if (!is_pair(b))
        return st;
    return st->peer != nullptr ? state(st->peer) : nullptr;
}

// The ring that b reads from.
ring_buf *read_ring(BIO *b, pair_state *st, CRYPTO_RWLOCK **lock)
{
    pair_state *owner = st;
    if (is_pair(b))
        owner = st->peer != nullptr ? state(st->peer) : nullptr;
    if (owner == nullptr)
        return nullptr;
    if (lock != nullptr)
        *lock = owner->lock;
    return &owner->rbuf;
}

// Stores one datagram in b's own ring; the caller holds st->lock. With multi set the retry flags
// are left alone, as the batch calls report through their count instead.
long write_core(BIO *b, const void *buf, size_t size, const BIO_ADDR *local,
                const BIO_ADDR *peer, bool multi)
{
    if (!multi)
        BIO_clear_retry_flags(b);
    if (!b->init)
        return -BIO_R_UNINITIALIZED;
    pair_state *st = state(b);
    if (st == nullptr || st->rbuf.start == nullptr)
        return -BIO_R_TRANSFER_ERROR;
    if (size > 0 && buf == nullptr)
        return -BIO_R_INVALID_ARGUMENT;
    if (local != nullptr && !st->local_addr_enable)
        return -BIO_R_LOCAL_ADDR_NOT_AVAILABLE;
    if (peer != nullptr) {
        // An explicit destination is refused unless the receiving end says it handles one.
        pair_state *rx = receiving_end(b, st);
        if (rx == nullptr || (rx->cap & BIO_DGRAM_CAP_HANDLES_DST_ADDR) == 0)
            return -BIO_R_PEER_ADDR_NOT_AVAILABLE;
    }

    dgram_hdr hdr;
    hdr.len = size;
    if (!addr_to_wire(peer, hdr.dst_addr)
        || !addr_to_wire(local != nullptr ? local : st->local_addr, hdr.src_addr))
        return -BIO_R_INVALID_ARGUMENT;

    // Room for header and payload is secured together before either is pushed, so a reader cannot
    // meet a header without its payload.
    if (!ring_make_room(st, size)) {
        if (!multi)
            BIO_set_retry_write(b);
        return kErrNonFatal;
    }
    ring_push(&st->rbuf, &hdr, sizeof(hdr));
    ring_push(&st->rbuf, buf, size);
    return (long)size;
}

// Takes one datagram from the ring chosen by read_ring; the caller holds the lock of that ring's
// owner. Returns the number of bytes copied, which is less than the datagram's length if it was
// cut.
long read_core(BIO *b, void *buf, size_t size, BIO_ADDR *local, BIO_ADDR *peer, bool multi)
{
    if (!multi)
        BIO_clear_retry_flags(b);
    if (!b->init)
        return -BIO_R_UNINITIALIZED;
    pair_state *st = state(b);
    if (st == nullptr)
        return -BIO_R_TRANSFER_ERROR;
    ring_buf *r = read_ring(b, st, nullptr);
    if (r == nullptr || r->start == nullptr)
        return -BIO_R_TRANSFER_ERROR;
    if (size > 0 && buf == nullptr)
        return -BIO_R_INVALID_ARGUMENT;
    if (local != nullptr && !st->local_addr_enable)
        return -BIO_R_LOCAL_ADDR_NOT_AVAILABLE;

    // Saved before the header is popped so that a refused read can put it back.
    const size_t saved_idx = r->idx[1], saved_count = r->count;
    dgram_hdr hdr;
    size_t got = ring_pop(r, &hdr, sizeof(hdr));
    if (got == 0) {
        if (!multi)
            BIO_set_retry_read(b);
        return kErrNonFatal;
    }
    if (got != sizeof(hdr))
        return -BIO_R_BROKEN_PIPE;

    size_t len = hdr.len, extra = 0;
    if (len > size) {
        // In this mode a datagram too long for the buffer stays queued, and a later call with a
        // larger buffer can read it whole.
        if (st->no_trunc) {
            r->idx[1] = saved_idx;
            r->count = saved_count;
            return kErrNonFatal;
        }
        // The surplus is still removed, or the next read would take payload bytes for a header. A
        // 1500-byte datagram read into 1000 bytes returns 1000 and drops 500.
        extra = len - size;
        len = size;
    }
    if (ring_pop(r, buf, len) != len || ring_pop(r, nullptr, extra) != extra)
        return -BIO_R_TRANSFER_ERROR;
    if (local != nullptr)
        addr_from_wire(hdr.dst_addr, local);
    if (peer != nullptr)
        addr_from_wire(hdr.src_addr, peer);
    return (long)len;
}

// ---- entry points ----

int dgram_pair_write(BIO *b, const char *in, int inl)
{
    if (inl < 0) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    pair_state *st = state(b);
    if (st == nullptr || !CRYPTO_THREAD_write_lock(st->lock)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return -1;
    }
    long r = write_core(b, in, (size_t)inl, nullptr, nullptr, false);
    CRYPTO_THREAD_unlock(st->lock);
    if (r < 0) {
        ERR_raise(ERR_LIB_BIO, (int)-r);
        return -1;
    }
    return (int)r;
}

// Takes the locks of both ends of a pair, the end with role 1 first.
bool lock_both(BIO *b, pair_state *st, CRYPTO_RWLOCK **first, CRYPTO_RWLOCK **second)
{
    pair_state *pst = state(st->peer);
    // Equal roles would give no lock order. With differing roles both ends choose the same first
    // lock, so two ends reading at once cannot each hold one lock and wait for the other.
    if (pst == nullptr || pst->peer != b || st->role == pst->role)
        return false;
    *first = st->role == 1 ? st->lock : pst->lock;
    *second = st->role == 1 ? pst->lock : st->lock;
    if (!CRYPTO_THREAD_write_lock(*first))
        return false;
    if (!CRYPTO_THREAD_write_lock(*second)) {
        CRYPTO_THREAD_unlock(*first);
        return false;
    }
    return true;
}

// A pair end reads its peer's ring under both locks; the memory BIO reads
// its own ring under its own lock.
int dgram_pair_read(BIO *b, char *out, int outl)
{
    if (outl < 0) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    pair_state *st = state(b);
    CRYPTO_RWLOCK *l1 = nullptr, *l2 = nullptr;
    if (is_pair(b)) {
        if (st == nullptr || st->peer == nullptr) {
            ERR_raise(ERR_LIB_BIO, BIO_R_BROKEN_PIPE);
            return -1;
        }
        if (!lock_both(b, st, &l1, &l2)) {
            ERR_raise(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
            return -1;
        }
    } else if (st == nullptr || !CRYPTO_THREAD_write_lock(st->lock)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return -1;
    } else {
        l1 = st->lock;
    }
    long r = read_core(b, out, (size_t)outl, nullptr, nullptr, false);
    if (l2 != nullptr)
        CRYPTO_THREAD_unlock(l2);
    CRYPTO_THREAD_unlock(l1);
    if (r < 0) {
        // An empty ring, or a datagram refused for its length, gives -1 with no error queued; for
        // the empty ring the retry flag is set as well.
        if (r != kErrNonFatal)
            ERR_raise(ERR_LIB_BIO, (int)-r);
        return -1;
    }
    return (int)r;
}

// Sends under this end's lock, receives under the ring owner's lock. The
// first failure ends the batch; it is an error only when nothing was done.
int pair_mmsg(BIO *b, bool send, BIO_MSG *msg, size_t stride, size_t num_msg,
              size_t *msgs_processed)
{
    *msgs_processed = 0;
    if (num_msg == 0)
        return 1;
    pair_state *st = state(b);
    CRYPTO_RWLOCK *lock = nullptr;
    if (send) {
        lock = st != nullptr ? st->lock : nullptr;
    } else if (!b->init || st == nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_BROKEN_PIPE);
        return 0;
    } else {
        // Leaves lock null when a pair end has no peer, and the check below then fails the call.
        read_ring(b, st, &lock);
    }
    if (lock == nullptr || !CRYPTO_THREAD_write_lock(lock)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return 0;
    }
    int ret = 1;
    size_t i = 0;
    for (; i < num_msg; i++) {
        BIO_MSG *m = msg_at(msg, stride, i);
        long r = send ? write_core(b, m->data, m->data_len, m->local, m->peer, true)
                      : read_core(b, m->data, m->data_len, m->local, m->peer, true);
        if (r < 0) {
            // If the fourth of five messages fails, the call returns 1 with a count of 3 and the
            // reason is dropped; a retry that starts at that message meets it as its first.
            if (i == 0) {
                ERR_raise(ERR_LIB_BIO, (int)-r);
                ret = 0;
            }
            break;
        }
        // On receive, data_len goes in as the buffer size and comes back as the bytes stored.
        if (!send)
            m->data_len = (size_t)r;
        m->flags = 0;
    }
    *msgs_processed = i;
    CRYPTO_THREAD_unlock(lock);
    return ret;
}

int dgram_pair_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t,
                        size_t *msgs_processed)
{
    return pair_mmsg(b, true, msg, stride, num_msg, msgs_processed);
}

int dgram_pair_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t,
                        size_t *msgs_processed)
{
    return pair_mmsg(b, false, msg, stride, num_msg, msgs_processed);
}

// ---- control ----

bool can_local_address(BIO *b, pair_state *st)
{
    // Local addresses need a receiving end that both handles source addresses and provides
    // destination addresses.
    pair_state *rx = receiving_end(b, st);
    const uint32_t need = BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR;
    return b->init && rx != nullptr && (rx->cap & need) == need;
}

long pending(BIO *b, pair_state *st)
{
    if (!b->init)
        return 0;
    CRYPTO_RWLOCK *lock = nullptr;
    ring_buf *r = read_ring(b, st, &lock);
    if (r == nullptr || !CRYPTO_THREAD_write_lock(lock))
        return 0;
    dgram_hdr hdr;
    long ret = 0;
    // Reports the payload length of the next datagram alone, not the total queued; an empty ring
    // gives 0.
    if (r->start != nullptr && ring_peek(r, &hdr, sizeof(hdr)) == sizeof(hdr))
        ret = hdr.len > (size_t)LONG_MAX ? LONG_MAX : (long)hdr.len;
    CRYPTO_THREAD_unlock(lock);
    return ret;
}

long write_guarantee(pair_state *st)
{
    if (!CRYPTO_THREAD_write_lock(st->lock))
        return 0;
    size_t l = st->rbuf.len - st->rbuf.count;
    if (l >= sizeof(dgram_hdr))
        l -= sizeof(dgram_hdr);
    CRYPTO_THREAD_unlock(st->lock);
    // Less than one MTU of payload room counts as none. With the defaults an empty ring gives
    // 13824 - 64 = 13760, eight full-MTU datagrams leave exactly 1472, and a ninth brings it to 0.
    if (l < st->mtu)
        return 0;
    return l > (size_t)LONG_MAX ? LONG_MAX : (long)l;
}

long set_write_buf_size(pair_state *st, long num)
{
    if (st->peer != nullptr) {
        ERR_raise(ERR_LIB_BIO, BIO_R_IN_USE);
        return 0;
    }
    // Requests below the minimum, negative ones included, become kMinBufLen.
    const size_t size = num < (long)kMinBufLen ? kMinBufLen : (size_t)num;
    // Fails when the ring holds data and the new size is smaller; the recorded size and growth
    // setting then stay as they were.
    if (st->rbuf.start != nullptr && !ring_resize(&st->rbuf, size))
        return 0;
    st->grows_on_write = 0;
    st->req_buf_len = size;
    return 1;
}

// Commands both types answer.
long common_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    pair_state *st = state(b);
    if (st == nullptr)
        return 0;
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Clears b's own ring. On a pair end that discards what b has sent and the peer has not
        // read, not what b is due to receive.
        st->rbuf.count = 0;
        st->rbuf.idx[0] = st->rbuf.idx[1] = 0;
        return 1;
    case BIO_CTRL_EOF:
        if (!b->init)
            return 1;
        if (st->peer != nullptr && state(st->peer) == nullptr)
            return -1;
        // An empty ring is not end of file for datagrams; a reader is told to retry instead.
        return 0;
    case BIO_CTRL_PENDING:
        return pending(b, st);
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DGRAM_GET_MTU:
        return (long)st->mtu;
    case BIO_CTRL_DGRAM_SET_MTU:
        st->mtu = (size_t)num;
        // The MTU is kept equal on both ends, since each uses its own copy in write_guarantee.
        if (st->peer != nullptr && state(st->peer) != nullptr)
            state(st->peer)->mtu = (size_t)num;
        return 1;
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_CAP:
        return can_local_address(b, st) ? 1 : 0;
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE:
        if (ptr == nullptr)
            return 0;
        *static_cast<int *>(ptr) = st->local_addr_enable;
        return 1;
    case BIO_CTRL_DGRAM_SET_LOCAL_ADDR_ENABLE:
        if (!can_local_address(b, st))
            return 0;
        st->local_addr_enable = num != 0;
        return 1;
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS:
        return (long)st->cap;
    case BIO_CTRL_DGRAM_GET_CAPS:
        return (long)st->cap;
    case BIO_CTRL_DGRAM_SET_CAPS:
        st->cap = (uint32_t)num;
        return 1;
    case BIO_CTRL_DGRAM_GET_NO_TRUNC:
        return st->no_trunc;
    case BIO_CTRL_DGRAM_SET_NO_TRUNC:
        st->no_trunc = num > 0;
        return 1;
    case BIO_CTRL_DGRAM_SET0_LOCAL_ADDR:
        // Takes over ptr without copying, so the caller must not free it afterwards. A null ptr
        // removes the default source address.
        BIO_ADDR_free(st->local_addr);
        st->local_addr = static_cast<BIO_ADDR *>(ptr);
        return 1;
    case BIO_C_SET_WRITE_BUF_SIZE:
        return set_write_buf_size(st, num);
    case BIO_C_GET_WRITE_BUF_SIZE:
        return st->req_buf_len > (size_t)LONG_MAX ? LONG_MAX : (long)st->req_buf_len;
    case BIO_C_GET_WRITE_GUARANTEE:
        return write_guarantee(st);
    default:
        return 0;
    }
}

long dgram_pair_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    pair_state *st = state(b);
    switch (cmd) {
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS:
        if (st == nullptr || st->peer == nullptr || state(st->peer) == nullptr)
            return 0;
        // What a pair end can effectively use depends on its peer, so this answer replaces the one
        // in common_ctrl, which reports b's own flags.
        return (long)state(st->peer)->cap;
    case BIO_C_MAKE_BIO_PAIR:
        return make_pair(b, static_cast<BIO *>(ptr));
    case BIO_C_DESTROY_BIO_PAIR:
        return destroy_pair(b);
    default:
        return common_ctrl(b, cmd, num, ptr);
    }
}

constexpr BIO_METHOD dgram_pair_method = {
    BIO_TYPE_DGRAM_PAIR, "BIO dgram pair",
    tsrn_bio_bwrite_conv, dgram_pair_write,
    tsrn_bio_bread_conv, dgram_pair_read,
    nullptr, nullptr, dgram_pair_ctrl,
    dgram_pair_new, dgram_pair_free,
    nullptr, dgram_pair_sendmmsg, dgram_pair_recvmmsg,
};

// Shares the read, write and batch functions with the pair, which use is_pair to pick the ring.
// Its control function is common_ctrl, so the commands to make or destroy a pair return 0.
constexpr BIO_METHOD dgram_mem_method = {
    BIO_TYPE_DGRAM_MEM, "BIO dgram mem",
    tsrn_bio_bwrite_conv, dgram_pair_write,
    tsrn_bio_bread_conv, dgram_pair_read,
    nullptr, nullptr, common_ctrl,
    dgram_mem_new, dgram_mem_free,
    nullptr, dgram_pair_sendmmsg, dgram_pair_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_dgram_pair(void)
{
    return &dgram_pair_method;
}

const BIO_METHOD *BIO_s_dgram_mem(void)
{
    return &dgram_mem_method;
}

int BIO_new_bio_dgram_pair(BIO **pbio1, size_t writebuf1, BIO **pbio2, size_t writebuf2)
{
    BIO *b1 = nullptr, *b2 = nullptr;
    if (writebuf1 > (size_t)INT_MAX || writebuf2 > (size_t)INT_MAX)
        goto err;
    b1 = BIO_new(BIO_s_dgram_pair());
    b2 = BIO_new(BIO_s_dgram_pair());
    if (b1 == nullptr || b2 == nullptr)
        goto err;
    // A size of 0 keeps the default. Sizes must be set before the ends are joined, because
    // set_write_buf_size refuses an end that has a peer.
    if (writebuf1 > 0 && !BIO_set_write_buf_size(b1, (long)writebuf1))
        goto err;
    if (writebuf2 > 0 && !BIO_set_write_buf_size(b2, (long)writebuf2))
        goto err;
    if (!BIO_make_bio_pair(b1, b2))
        goto err;
    *pbio1 = b1;
    *pbio2 = b2;
    return 1;

err:
    // Either pointer may still be null here, which BIO_free accepts. Both outputs are then cleared
    // so the caller holds no freed BIO.
    BIO_free(b1);
    BIO_free(b2);
    *pbio1 = nullptr;
    *pbio2 = nullptr;
    return 0;
}

}  // extern "C"
