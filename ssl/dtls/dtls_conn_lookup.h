// Peer-address table: maps a peer's socket address to the connection that
// serves it. The address is hashed with a keyed SipHash under a random key
// drawn per table, so peers cannot aim their addresses at one bucket. The
// table holds no reference on the connections it stores.
#pragma once

#include <cstddef>

#include "dgram_demux.h"
#include "tessarn/ssl.h"

#define DGRAM_CONN_LOOKUP_MAX_KEY 34

struct DGRAM_CONN_LOOKUP;
typedef void (*dgram_conn_lookup_fn)(SSL *conn, const BIO_ADDR *addr, void *arg);

DGRAM_CONN_LOOKUP *tsrn_dgram_conn_lookup_new(void);
void tsrn_dgram_conn_lookup_free(DGRAM_CONN_LOOKUP *t);
SSL *tsrn_dgram_conn_lookup_find(DGRAM_CONN_LOOKUP *t, const DGRAM_ELEM *dgram);
SSL *tsrn_dgram_conn_lookup_find_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr);
int tsrn_dgram_conn_lookup_add(DGRAM_CONN_LOOKUP *t, const DGRAM_ELEM *dgram, SSL *conn);
int tsrn_dgram_conn_lookup_add_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr, SSL *conn);
int tsrn_dgram_conn_lookup_remove(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr);
void tsrn_dgram_conn_lookup_do_all(DGRAM_CONN_LOOKUP *t, dgram_conn_lookup_fn fn, void *arg);
size_t tsrn_dgram_conn_lookup_num_items(DGRAM_CONN_LOOKUP *t);
// The table's 32-bit hash of an address (0 when it cannot be keyed).
uint32_t tsrn_dgram_conn_lookup_hash_addr(DGRAM_CONN_LOOKUP *t, const BIO_ADDR *addr);
// The key bytes of an address: family (4 bytes, machine order), port (as
// stored), raw address. 0 when the address cannot be keyed.
size_t dgram_conn_lookup_key(const BIO_ADDR *addr, unsigned char out[DGRAM_CONN_LOOKUP_MAX_KEY]);

// Other names for the visit-all call.
inline void tsrn_dgram_conn_lookup_doall(DGRAM_CONN_LOOKUP *t, dgram_conn_lookup_fn fn, void *arg)
{
    tsrn_dgram_conn_lookup_do_all(t, fn, arg);
}
