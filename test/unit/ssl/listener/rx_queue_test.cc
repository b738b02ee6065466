// A connection's received-datagram queue: order, the bound of 128 with the
// oldest buffers returned to the pool, and buffers returned on free.
#include <gtest/gtest.h>

#include <vector>

#include "dtls/dgram_demux.h"
#include "dtls/dtls_record_rx.h"

namespace {

// Tests the received-datagram queue with real buffers from a demultiplexer that has no BIO. The
// fixture's default handler collects each injected datagram, and take passes the batch to the
// test, which enqueues it. Buffers are then followed through the queue and back to the pool by the
// free list's length.
struct RxFixture {
    DGRAM_DEMUX *d = tsrn_dgram_demux_new(nullptr, 1, nullptr, nullptr);
    DTLS_RECORD_RX *q = nullptr;
    std::vector<DGRAM_ELEM *> got;
    RxFixture()
    {
        tsrn_dgram_demux_set_default_handler(d, collect, this);
        q = tsrn_dtls_record_rx_new(d);
    }
    ~RxFixture()
    {
        // Collected buffers and the queue both give their buffers back to the demultiplexer, so it
        // must be freed last.
        for (DGRAM_ELEM *e : got)
            tsrn_dgram_demux_release_elem(d, e);
        tsrn_dtls_record_rx_free(q);
        tsrn_dgram_demux_free(d);
    }
    static void collect(DGRAM_ELEM *e, void *arg) { static_cast<RxFixture *>(arg)->got.push_back(e); }
    // n new handed-out buffers, one byte each holding its index.
    std::vector<DGRAM_ELEM *> take(size_t n)
    {
        got.clear();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char b = (unsigned char)i;
            EXPECT_EQ(tsrn_dgram_demux_inject(d, &b, 1, nullptr, nullptr), 1);
        }
        std::vector<DGRAM_ELEM *> out;
        // Swapping leaves got empty, so the destructor does not release buffers that now belong to
        // the caller.
        out.swap(got);
        return out;
    }
};

TEST(DatagramQueue, KeepsTheNewest128AndReturnsTheOldest)
{
    RxFixture f;
    ASSERT_NE(f.q, nullptr);
    EXPECT_EQ(tsrn_dtls_record_rx_dequeue(f.q), nullptr);
    std::vector<DGRAM_ELEM *> elems = f.take(130);
    // Read before enqueuing, because the first two buffers go back to the pool during the loop.
    const uint64_t first_id = elems[0]->datagram_id;
    const size_t free_before = tsrn_dgram_demux_get_free_list_len(f.d);
    for (DGRAM_ELEM *e : elems)
        tsrn_dtls_record_rx_enqueue(f.q, e);
    EXPECT_EQ(tsrn_dtls_record_rx_count(f.q), 128u);
    EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), free_before + 2);

    // 130 buffers against a bound of 128 drop indexes 0 and 1, so the first one out is index 2.
    for (uint64_t i = 2; i < 130; ++i) {
        DGRAM_ELEM *e = tsrn_dtls_record_rx_dequeue(f.q);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->datagram_id, first_id + i);
        EXPECT_EQ(e->state, DGRAM_ELEM_HANDED_OUT);
        EXPECT_EQ(e->next, nullptr);
        EXPECT_EQ(e->prev, nullptr);
        tsrn_dtls_record_rx_release(f.q, e);
    }
    EXPECT_EQ(tsrn_dtls_record_rx_dequeue(f.q), nullptr);
    EXPECT_EQ(tsrn_dtls_record_rx_count(f.q), 0u);
    EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), free_before + 130);
}

TEST(DatagramQueue, FreeingAQueueReturnsItsBuffers)
{
    RxFixture f;
    std::vector<DGRAM_ELEM *> elems = f.take(5);
    const size_t free_before = tsrn_dgram_demux_get_free_list_len(f.d);
    for (DGRAM_ELEM *e : elems)
        tsrn_dtls_record_rx_enqueue(f.q, e);
    tsrn_dtls_record_rx_free(f.q);
    // Keeps the fixture's destructor from freeing the queue twice; freeing null does nothing.
    f.q = nullptr;
    EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), free_before + 5);
    tsrn_dtls_record_rx_free(nullptr);
}

}  // namespace
