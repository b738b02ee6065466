// A small priority queue: a singly linked list kept sorted by unique 8-byte
// big-endian priorities. DTLS keeps its sent and received handshake
// messages, the application records kept for later and the record layer's
// records of the next epoch in such lists. Insertion and search walk from the
// head; iteration visits the items in priority order.
#pragma once

#include <cstddef>
#include <cstdint>

struct pitem {
    unsigned char priority[8];  // compared byte-wise, first byte most significant
    void *data;                 // owned by the caller, never freed here
    pitem *next;
};

// A queue may be embedded (all-zero means empty) or made by pqueue_create.
struct pqueue {
    pitem *items;
    size_t count;
};

// Iterator over a queue: the item it points at.
typedef pitem *piterator;

pqueue *pqueue_create(void);
void pqueue_destroy(pqueue *pq);  // the items still queued are not freed

pitem *pitem_new_bytes(const unsigned char priority[8], void *data);
pitem *pitem_new_u64(uint64_t priority, void *data);
void pitem_release(pitem *item);  // the item, not its data

// Inserts in ascending order; null (nothing changed, the caller keeps the
// item) when an item with the same priority is queued.
pitem *pqueue_insert(pqueue *pq, pitem *item);
pitem *pqueue_peek(pqueue *pq);
pitem *pqueue_pop(pqueue *pq);
pitem *pqueue_first(pqueue *pq);
// Returns the item the iterator points at and advances it; null at the end.
pitem *pqueue_next(piterator *it);
pitem *pqueue_find_bytes(pqueue *pq, const unsigned char priority[8]);
pitem *pqueue_find_u64(pqueue *pq, uint64_t priority);
size_t pqueue_size(const pqueue *pq);
