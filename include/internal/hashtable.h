/*
 * Hash table of caller-keyed records with lock-free readers.  Entries live
 * in 64-byte neighbourhoods of four slots; replaced records and outgrown
 * slot arrays are released through the read-copy-update lock (deferred
 * reclamation) unless the table is configured without it.
 */
#ifndef TESSARN_INTERNAL_HASHTABLE_H
#define TESSARN_INTERNAL_HASHTABLE_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_hashtable_st TSRN_HASHTABLE;

/* A key built by the caller.  cached_hash 0 means "not computed yet"; the
 * table stores the hash here once it has computed it. */
typedef struct tsrn_ht_key_st {
    uint64_t cached_hash;
    size_t keysize;
    size_t bufsize;
    uint8_t *keybuf;
} TSRN_HT_KEY;

/* The caller's value handed to an insertion (value must not be 0). */
typedef struct tsrn_ht_value_st {
    void *value;
    uintptr_t type_id;
} TSRN_HT_VALUE;

/* A record made by the table for each entry.  The key bytes (when the table
 * compares keys) follow the record in the same allocation. */
typedef struct tsrn_ht_record_st {
    void *value;
    uintptr_t type_id;
    uint64_t hash;
    size_t keylen;
    uint8_t *keybuf;
    TSRN_HASHTABLE *ht;
} TSRN_HT_RECORD;

typedef struct tsrn_ht_config_st {
    TSRN_LIB_CTX *ctx;
    /* Called on every record the table releases; NULL calls nothing. */
    void (*ht_free_fn)(TSRN_HT_RECORD *rec);
    /* NULL selects tsrn_hashtable_default_hash. */
    uint64_t (*ht_hash_fn)(TSRN_HT_KEY *key);
    /* Rounded up to a power of two; 0 means 16. */
    size_t init_neighborhoods;
    /* Records keep a copy of the key bytes and lookups compare them. */
    uint32_t collision_check;
    /* Probing spans neighbourhoods; such a table never grows. */
    uint32_t lockless_reads;
    /* No deferred reclamation: all access is serialised by the caller. */
    uint32_t no_rcu;
} TSRN_HT_CONFIG;

TSRN_HASHTABLE *tsrn_hashtable_new(const TSRN_HT_CONFIG *conf);
void tsrn_hashtable_free(TSRN_HASHTABLE *ht);
TSRN_HT_RECORD *tsrn_hashtable_get(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key);
/*
 * Returns 1 when inserted or replaced; 0 when the value is 0, when the key
 * exists and olddata is NULL, or when a deferred release cannot be set up;
 * -1 when there is no room (after growing, where allowed) or the record
 * cannot be allocated.  On replacement *olddata receives the previous
 * record: without deferred reclamation the caller then owns it (release it
 * with tsrn_hashtable_record_free); with it, the table releases it after
 * the next grace period.
 */
int tsrn_hashtable_insert(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key, TSRN_HT_VALUE *data,
                          TSRN_HT_RECORD **olddata);
int tsrn_hashtable_flush(TSRN_HASHTABLE *ht);
uint64_t tsrn_hashtable_default_hash(TSRN_HT_KEY *key);

/* Frees a record handed back to the caller, calling the table's release
 * function first when call_release is non-zero. */
void tsrn_hashtable_record_free(TSRN_HT_RECORD *rec, int call_release);

/* Sizes, for diagnostics and tests. */
size_t tsrn_hashtable_count(TSRN_HASHTABLE *ht);
size_t tsrn_hashtable_neighborhoods(TSRN_HASHTABLE *ht);

/*
 * Bracketing helpers for tables with deferred reclamation.  Readers that may
 * run while records are replaced or the table grows stay inside a read
 * section.  A writer may bracket its changes with the write helpers; the
 * unlock waits for a grace period when releases are pending, which runs
 * them.  Tables without deferred reclamation ignore all four.
 */
int tsrn_hashtable_read_lock(TSRN_HASHTABLE *ht);
void tsrn_hashtable_read_unlock(TSRN_HASHTABLE *ht);
void tsrn_hashtable_write_lock(TSRN_HASHTABLE *ht);
void tsrn_hashtable_write_unlock(TSRN_HASHTABLE *ht);

/* Fills a key from bytes (no copy is made). */
static inline void tsrn_ht_key_set(TSRN_HT_KEY *key, const void *bytes, size_t len)
{
    key->cached_hash = 0;
    key->keysize = len;
    key->bufsize = len;
    key->keybuf = (uint8_t *)(uintptr_t)bytes;
}

#ifdef __cplusplus
}
#endif
#endif
