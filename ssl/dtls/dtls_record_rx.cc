// Received-datagram queue. Its mutex guards only the list; buffers go back
// to the demultiplexer after the mutex is released, so the demultiplexer's
// lock is never taken inside this one and the mutex is never re-entered.
#include "dtls_record_rx.h"

#include "tessarn/crypto.h"

// Keeps a first-in, first-out list of datagram buffers: enqueue adds at the tail, and dequeue
// takes the head and hands it to the caller until release gives it back. The list and its count
// are touched under the mutex, while demux is written only at creation and teardown and is read
// without it. A buffer handed out is no longer on the list, so it must be released before the
// queue is freed, because release reads q->demux.
struct DTLS_RECORD_RX {
    DGRAM_DEMUX *demux;
    DGRAM_ELEM_LIST list;
    CRYPTO_MUTEX *mutex;
};

DTLS_RECORD_RX *tsrn_dtls_record_rx_new(DGRAM_DEMUX *demux)
{
    auto *q = static_cast<DTLS_RECORD_RX *>(TSRN_zalloc(sizeof(DTLS_RECORD_RX)));
    if (q == nullptr)
        return nullptr;
    q->mutex = tsrn_crypto_mutex_new();
    if (q->mutex == nullptr) {
        TSRN_free(q);
        return nullptr;
    }
    q->demux = demux;
    return q;
}

void tsrn_dtls_record_rx_enqueue(DTLS_RECORD_RX *q, DGRAM_ELEM *elem)
{
    DGRAM_ELEM *dropped = nullptr;
    {
        TsrnMutexGuard g(q->mutex);
        if (q->list.count >= DTLS_RECORD_RX_MAX) {
            // With 128 buffers queued the head is the oldest; unlinking it before the append keeps
            // the count at 128.
            dropped = q->list.head;
            dgram_elem_list_unlink(&q->list, dropped);
        }
        dgram_elem_list_append(&q->list, elem);
    }
    if (dropped != nullptr)
        tsrn_dgram_demux_release_elem(q->demux, dropped);
}

DGRAM_ELEM *tsrn_dtls_record_rx_dequeue(DTLS_RECORD_RX *q)
{
    TsrnMutexGuard g(q->mutex);
    DGRAM_ELEM *e = q->list.head;
    if (e == nullptr)
        return nullptr;
    dgram_elem_list_unlink(&q->list, e);
    e->state = DGRAM_ELEM_HANDED_OUT;
    return e;
}

void tsrn_dtls_record_rx_release(DTLS_RECORD_RX *q, DGRAM_ELEM *elem)
{
    tsrn_dgram_demux_release_elem(q->demux, elem);
}

size_t tsrn_dtls_record_rx_count(DTLS_RECORD_RX *q)
{
    TsrnMutexGuard g(q->mutex);
    return q->list.count;
}

void tsrn_dtls_record_rx_free(DTLS_RECORD_RX *q)
{
    if (q == nullptr)
        return;
    DGRAM_ELEM_LIST all;
    {
        TsrnMutexGuard g(q->mutex);
        all = q->list;
        q->list = DGRAM_ELEM_LIST{};
    }
    while (DGRAM_ELEM *e = all.head) {
        // Unlinking moves all.head on and must come before the release, after which the buffer is
        // the demultiplexer's to reuse.
        dgram_elem_list_unlink(&all, e);
        tsrn_dgram_demux_release_elem(q->demux, e);
    }
    q->demux = nullptr;
    tsrn_crypto_mutex_free(&q->mutex);
    TSRN_free(q);
}
