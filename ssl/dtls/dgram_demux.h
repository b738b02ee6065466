// The receive side of one datagram socket shared by many connections: a pool
// of datagram buffers filled in batches by one multi-message read, numbered,
// stamped and handed one by one to a default handler. Buffers travel by
// pointer and come back to the pool through tsrn_dgram_demux_release_elem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/sockets.h"
#include "internal/threads.h"
#include "internal/time.h"
#include "tessarn/bio.h"

#define DGRAM_DEMUX_BATCH 32
#define DGRAM_DEMUX_DEFAULT_SIZE 1500
#define DGRAM_DEMUX_MIN_SIZE 1200

enum : uint8_t {
    DGRAM_ELEM_FREE = 0,
    DGRAM_ELEM_PENDING = 1,
    DGRAM_ELEM_HANDED_OUT = 2,
};

// One datagram buffer: this header, then `alloc_len` data bytes.
struct DGRAM_ELEM {
    DGRAM_ELEM *next;
    DGRAM_ELEM *prev;
    size_t data_len;
    size_t alloc_len;
    uint64_t datagram_id;
    BIO_ADDR peer;
    BIO_ADDR local;
    TSRN_TIME time;
    uint8_t state;

    unsigned char *data() { return reinterpret_cast<unsigned char *>(this + 1); }
};

// A doubly linked list of buffers.
struct DGRAM_ELEM_LIST {
    DGRAM_ELEM *head;
    DGRAM_ELEM *tail;
    size_t count;
};

void dgram_elem_list_append(DGRAM_ELEM_LIST *l, DGRAM_ELEM *e);
void dgram_elem_list_unlink(DGRAM_ELEM_LIST *l, DGRAM_ELEM *e);

struct DGRAM_DEMUX;
typedef TSRN_TIME (*dgram_demux_now_cb)(void *arg);
// Takes over the buffer (state handed out); called without the
// demultiplexer's lock.
typedef void (*dgram_demux_handler_cb)(DGRAM_ELEM *e, void *arg);

DGRAM_DEMUX *tsrn_dgram_demux_new(BIO *bio, int use_lock, dgram_demux_now_cb now_cb,
                                  void *now_arg);
void tsrn_dgram_demux_free(DGRAM_DEMUX *d);
void tsrn_dgram_demux_set_bio(DGRAM_DEMUX *d, BIO *bio);
BIO *tsrn_dgram_demux_get_bio(const DGRAM_DEMUX *d);
int tsrn_dgram_demux_set_mdpl(DGRAM_DEMUX *d, size_t size);
size_t tsrn_dgram_demux_get_mdpl(DGRAM_DEMUX *d);
void tsrn_dgram_demux_set_default_handler(DGRAM_DEMUX *d, dgram_demux_handler_cb handler,
                                          void *arg);
void tsrn_dgram_demux_set_max_free(DGRAM_DEMUX *d, size_t bound);
// 1 datagrams delivered, -1 nothing to read (no fatal error), -2 fatal.
int tsrn_dgram_demux_pump(DGRAM_DEMUX *d);
int tsrn_dgram_demux_inject(DGRAM_DEMUX *d, const unsigned char *data, size_t len,
                            const BIO_ADDR *peer, const BIO_ADDR *local);
void tsrn_dgram_demux_release_elem(DGRAM_DEMUX *d, DGRAM_ELEM *e);
int tsrn_dgram_demux_has_pending(DGRAM_DEMUX *d);
size_t tsrn_dgram_demux_get_free_list_len(DGRAM_DEMUX *d);
