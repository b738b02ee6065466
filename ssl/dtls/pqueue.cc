// The sorted list behind the DTLS message and record queues.
#include "pqueue.h"

#include <cstring>

#include "tessarn/crypto.h"

namespace {

// Keeps items in ascending order by comparing their 8 priority bytes with memcmp, which matches
// numeric order because put_be64 writes the most significant byte first. The u64 functions convert
// and then call the byte versions, so both kinds of key can share a queue. Insertion does the
// sorting, so peek, pop and first just take the head. Nothing here takes a lock.
void put_be64(unsigned char out[8], uint64_t v)
{
    for (int i = 7; i >= 0; i--) {
        out[i] = (unsigned char)v;
        v >>= 8;
    }
}

}  // namespace

pqueue *pqueue_create(void) { return static_cast<pqueue *>(TSRN_zalloc(sizeof(pqueue))); }

void pqueue_destroy(pqueue *pq) { TSRN_free(pq); }

pitem *pitem_new_bytes(const unsigned char priority[8], void *data)
{
    auto *item = static_cast<pitem *>(TSRN_malloc(sizeof(pitem)));
    if (item == nullptr)
        return nullptr;
    memcpy(item->priority, priority, sizeof(item->priority));
    item->data = data;
    item->next = nullptr;
    return item;
}

pitem *pitem_new_u64(uint64_t priority, void *data)
{
    unsigned char be[8];
    put_be64(be, priority);
    return pitem_new_bytes(be, data);
}

void pitem_release(pitem *item) { TSRN_free(item); }

pitem *pqueue_insert(pqueue *pq, pitem *item)
{
    // link is the pointer to rewrite, first pq->items and then some item's next, so the head needs
    // no special case. With 3 and 7 queued, 5 passes 3, stops at 7 and goes between them.
    pitem **link = &pq->items;
    while (*link != nullptr) {
        const int cmp = memcmp((*link)->priority, item->priority, sizeof(item->priority));
        if (cmp == 0)
            return nullptr;
        if (cmp > 0)
            break;
        link = &(*link)->next;
    }
    item->next = *link;
    *link = item;
    pq->count++;
    return item;
}

pitem *pqueue_peek(pqueue *pq) { return pq->items; }

pitem *pqueue_pop(pqueue *pq)
{
    pitem *item = pq->items;
    if (item != nullptr) {
        pq->items = item->next;
        item->next = nullptr;
        pq->count--;
    }
    return item;
}

pitem *pqueue_first(pqueue *pq) { return pq->items; }

// The iterator moves on before the item is returned, so the caller may release that item and
// continue.
pitem *pqueue_next(piterator *it)
{
    if (it == nullptr || *it == nullptr)
        return nullptr;
    pitem *item = *it;
    *it = item->next;
    return item;
}

pitem *pqueue_find_bytes(pqueue *pq, const unsigned char priority[8])
{
    for (pitem *p = pq->items; p != nullptr; p = p->next) {
        if (memcmp(p->priority, priority, sizeof(p->priority)) == 0)
            return p;
    }
    return nullptr;
}

pitem *pqueue_find_u64(pqueue *pq, uint64_t priority)
{
    unsigned char be[8];
    put_be64(be, priority);
    return pqueue_find_bytes(pq, be);
}

size_t pqueue_size(const pqueue *pq) { return pq->count; }
