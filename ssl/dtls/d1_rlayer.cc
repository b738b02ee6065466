// The DTLS part of the record-layer glue: the read and write epochs, and the
// application records that arrive before they can be read, kept in epoch and
// sequence order until the handshake has finished.
#include <cstring>

#include "d1_state.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Keeps the read and write epoch counters and a priority queue of application records that cannot
// be delivered yet. Buffering a record stores a private copy of its payload; taking one later
// moves that copy into the connection's current record slot, so the bytes change owner and are not
// copied again. Clearing wipes and drops whatever is still queued and returns both epochs to zero,
// and freeing relies on that before it destroys the queue.
void free_kept(PENDING_RECORD *rec)
{
    TSRN_clear_free(rec->owned_copy, rec->consumed + rec->length);
    TSRN_free(rec);
}

uint64_t kept_priority(const PENDING_RECORD *rec)
{
    // The epoch sits above a 48-bit sequence number, so epoch 2 with sequence 5 gives
    // 0x0002000000000005, greater than the key of any record from epoch 1.
    return ((uint64_t)rec->epoch << 48) | (rec->seq_num & 0xffffffffffffULL);
}

}  // namespace

int dtls1_is_dtls13(const SSL_CONNECTION *s) { return s->version == DTLS1_3_VERSION; }

int dtls1_rlayer_new(RECORD_LAYER *rl)
{
    auto *d = static_cast<DTLS_RECORD_LAYER *>(TSRN_zalloc(sizeof(DTLS_RECORD_LAYER)));
    if (d == nullptr)
        return 0;
    d->buffered_app_data = pqueue_create();
    if (d->buffered_app_data == nullptr) {
        TSRN_free(d);
        return 0;
    }
    // Attached only once both allocations have succeeded, so a failure leaves rl->d as it was.
    rl->d = d;
    return 1;
}

void dtls1_rlayer_clear(RECORD_LAYER *rl)
{
    DTLS_RECORD_LAYER *d = rl->d;
    if (d == nullptr)
        return;
    // Popping unlinks an item but frees neither it nor its record, so both are released here,
    // record first because it is reached through the item.
    while (pitem *item = pqueue_pop(d->buffered_app_data)) {
        free_kept(static_cast<PENDING_RECORD *>(item->data));
        pitem_release(item);
    }
    d->r_conn_epoch = 0;
    d->w_conn_epoch = 0;
}

void dtls1_rlayer_free(RECORD_LAYER *rl)
{
    if (rl->d == nullptr)
        return;
    dtls1_rlayer_clear(rl);
    pqueue_destroy(rl->d->buffered_app_data);
    TSRN_free(rl->d);
    rl->d = nullptr;
}

uint64_t dtls1_get_epoch(SSL_CONNECTION *s, int which)
{
    const DTLS_RECORD_LAYER *d = s->rlayer.d;
    if (d == nullptr)
        return 0;
    return (which & SSL3_CC_READ) != 0 ? d->r_conn_epoch : d->w_conn_epoch;
}

int dtls1_increment_epoch(SSL_CONNECTION *s, int which)
{
    DTLS_RECORD_LAYER *d = s->rlayer.d;
    if (d == nullptr)
        return 0;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    if ((which & SSL3_CC_READ) == 0) {
        const uint64_t limit = dtls13 ? DTLS1_3_MAX_EPOCH : 0xffff;
        // The epoch stops at its limit and never wraps: before DTLS 1.3, a write epoch of 0xffff
        // stays there and the caller gets 0.
        if (d->w_conn_epoch >= limit)
            return 0;
        d->w_conn_epoch++;
        return 1;
    }
    if (!dtls13 && d->r_conn_epoch >= 0xffff)
        return 0;
    d->r_conn_epoch++;
    // Handshake messages buffered under the old read epoch are dropped when the epoch moves on.
    if (s->d1 != nullptr)
        dtls1_clear_received_buffer(s);
    return d->r_conn_epoch != 0;
}

void dtls1_expect_next_read_epoch(SSL_CONNECTION *s)
{
    if (s->d1 == nullptr)
        return;
    s->d1->expect_next_epoch = 1;
    dtls1_clear_received_buffer(s);
    RECORD_LAYER *r = &s->rlayer;
    if (r->rrl != nullptr && r->rrlmethod->allow_plaintext_alerts != nullptr)
        r->rrlmethod->allow_plaintext_alerts(r->rrl, 1);
}

int dtls_buffer_record(SSL_CONNECTION *s, PENDING_RECORD *rec)
{
    DTLS_RECORD_LAYER *d = s->rlayer.d;
    // free_kept sizes the copy as consumed + length, which matches the bytes allocated below only
    // if nothing has been consumed yet.
    if (rec->consumed != 0)
        return -1;
    // A full queue returns 0 without raising an error, and the record is not kept; -1 is for a
    // partly consumed record or a failed allocation.
    if (pqueue_size(d->buffered_app_data) >= DTLS1_MAX_KEPT_RECORDS)
        return 0;
    auto *kept = static_cast<PENDING_RECORD *>(TSRN_zalloc(sizeof(PENDING_RECORD)));
    pitem *item = kept != nullptr ? pitem_new_u64(kept_priority(rec), kept) : nullptr;
    if (item == nullptr) {
        TSRN_free(kept);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return -1;
    }
    *kept = *rec;
    // The kept record must not refer to the record layer or to the caller's copy, as its payload
    // becomes its own allocation. An empty record keeps a null pointer.
    kept->layer_handle = nullptr;
    kept->owned_copy = nullptr;
    if (rec->length != 0) {
        kept->owned_copy = static_cast<unsigned char *>(TSRN_memdup(rec->data, rec->length));
        if (kept->owned_copy == nullptr) {
            pitem_release(item);
            TSRN_free(kept);
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB, nullptr);
            return -1;
        }
    }
    kept->data = kept->owned_copy;
    if (pqueue_insert(d->buffered_app_data, item) == nullptr) {
        // A duplicate of a record already kept.
        free_kept(kept);
        pitem_release(item);
    }
    return 1;
}

int dtls_has_buffered_app_data(SSL_CONNECTION *s)
{
    const DTLS_RECORD_LAYER *d = s->rlayer.d;
    if (d == nullptr)
        return 0;
    piterator it = pqueue_first(d->buffered_app_data);
    while (pitem *item = pqueue_next(&it)) {
        // Empty records may be queued too, but they do not count as data to read.
        if (static_cast<PENDING_RECORD *>(item->data)->length != 0)
            return 1;
    }
    return 0;
}

size_t dtls_buffered_app_data_length(SSL_CONNECTION *s)
{
    const DTLS_RECORD_LAYER *d = s->rlayer.d;
    size_t n = 0;
    if (d == nullptr)
        return 0;
    piterator it = pqueue_first(d->buffered_app_data);
    while (pitem *item = pqueue_next(&it))
        n += static_cast<PENDING_RECORD *>(item->data)->length;
    return n;
}

int dtls1_take_kept_record(SSL_CONNECTION *s)
{
    RECORD_LAYER *r = &s->rlayer;
    // Slot 0 is overwritten below, so nothing is taken while the current batch still has unread
    // records.
    if (r->d == nullptr || r->rd_next != r->rd_count)
        return 0;
    pitem *item = pqueue_pop(r->d->buffered_app_data);
    if (item == nullptr)
        return 0;
    auto *kept = static_cast<PENDING_RECORD *>(item->data);
    r->records[0] = *kept;
    r->rd_count = 1;
    r->rd_next = 0;
    // Only the shell is freed: owned_copy now belongs to records[0], so calling free_kept here
    // would leave that record with a dangling pointer.
    TSRN_free(kept);
    pitem_release(item);
    return 1;
}
