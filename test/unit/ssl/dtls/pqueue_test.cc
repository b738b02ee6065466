// The sorted list behind the DTLS queues: order, unique priorities, the
// big-endian priority bytes and the empty cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dtls/pqueue.h"

namespace {

// Exercises a pqueue through insertion, lookup, iteration and removal. The guard owns a heap queue
// for the length of a test and, even when an ASSERT returns early, pops and releases the leftover
// items before destroying the queue. The order helper walks the list without removing anything, so
// a test can check the order first and pop afterwards.
struct QueueGuard {
    pqueue *q = pqueue_create();
    ~QueueGuard()
    {
        while (pitem *it = pqueue_pop(q))
            pitem_release(it);
        pqueue_destroy(q);
    }
};

std::vector<uint64_t> pq_order(pqueue *q)
{
    std::vector<uint64_t> out;
    piterator it = pqueue_first(q);
    while (pitem *item = pqueue_next(&it)) {
        uint64_t v = 0;
        // Most significant byte first: priority bytes ending in 1, 0 fold to (1 << 8) | 0 = 256.
        for (unsigned char b : item->priority)
            v = (v << 8) | b;
        out.push_back(v);
    }
    return out;
}

TEST(PriorityQueue, SortsPopsInOrderAndRefusesDuplicates)
{
    QueueGuard g;
    ASSERT_NE(g.q, nullptr);
    // Neither this order nor its reverse is sorted. Each item's data points at its own element,
    // which ties an item to its priority in later checks.
    int payload[3] = {5, 1, 3};
    for (int &p : payload) {
        pitem *item = pitem_new_u64((uint64_t)p, &p);
        ASSERT_EQ(pqueue_insert(g.q, item), item);
    }
    EXPECT_EQ(pq_order(g.q), (std::vector<uint64_t>{1, 3, 5}));

    // A second item with a queued priority is refused; the caller keeps it.
    pitem *dup = pitem_new_u64(3, nullptr);
    EXPECT_EQ(pqueue_insert(g.q, dup), nullptr);
    EXPECT_EQ(pqueue_size(g.q), 3u);
    pitem_release(dup);

    ASSERT_NE(pqueue_find_u64(g.q, 3), nullptr);
    EXPECT_EQ(*static_cast<int *>(pqueue_find_u64(g.q, 3)->data), 3);
    EXPECT_EQ(pqueue_find_u64(g.q, 2), nullptr);

    for (uint64_t want : {1u, 3u, 5u}) {
        // Peek and a fresh iterator must agree on the head before each pop.
        ASSERT_EQ(pqueue_peek(g.q), pqueue_first(g.q));
        pitem *item = pqueue_pop(g.q);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(*static_cast<int *>(item->data), (int)want);
        pitem_release(item);
    }
    EXPECT_EQ(pqueue_size(g.q), 0u);
    EXPECT_EQ(pqueue_pop(g.q), nullptr);
    EXPECT_EQ(pqueue_peek(g.q), nullptr);
    piterator end = pqueue_first(g.q);
    EXPECT_EQ(pqueue_next(&end), nullptr);
    EXPECT_EQ(pqueue_next(nullptr), nullptr);
}

TEST(PriorityQueue, PrioritiesAreBigEndianBytes)
{
    QueueGuard g;
    pitem *one = pitem_new_u64(1, nullptr);
    const unsigned char want_one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(one->priority, want_one, 8), 0);
    // Inserted highest first: byte order must agree with numeric order.
    const unsigned char top[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // 2^56
    ASSERT_NE(pqueue_insert(g.q, pitem_new_bytes(top, nullptr)), nullptr);
    ASSERT_NE(pqueue_insert(g.q, pitem_new_u64(256, nullptr)), nullptr);
    ASSERT_NE(pqueue_insert(g.q, one), nullptr);
    // A comparison starting at the last byte would put 2^56, which ends in 0, ahead of 1.
    EXPECT_EQ(pq_order(g.q), (std::vector<uint64_t>{1, 256, 1ull << 56}));
    EXPECT_NE(pqueue_find_bytes(g.q, top), nullptr);
}

// An embedded, zero-filled queue is a valid empty queue.
TEST(PriorityQueue, EmbeddedZeroQueueIsEmpty)
{
    // On the stack, so it is not passed to pqueue_destroy; its one item is popped and released by
    // hand.
    pqueue q = {};
    EXPECT_EQ(pqueue_size(&q), 0u);
    pitem *item = pitem_new_u64(7, nullptr);
    ASSERT_EQ(pqueue_insert(&q, item), item);
    EXPECT_EQ(pqueue_pop(&q), item);
    pitem_release(item);
}

}  // namespace
