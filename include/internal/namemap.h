/*
 * Name map: gives every set of algorithm names that mean the same thing one
 * small positive number, per library context.  Names compare without regard
 * to ASCII case (see the folding rule in core_namemap.cc).  Numbers start
 * at 1 and are never reused; names are never removed.
 */
#ifndef TESSARN_INTERNAL_NAMEMAP_H
#define TESSARN_INTERNAL_NAMEMAP_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_namemap_st TSRN_NAMEMAP;

/* Maximum number of distinct names one map can hold. */
#define TSRN_NAMEMAP_MAX_NAMES 2048
/* Names are folded into keys of at most this many bytes. */
#define TSRN_NAMEMAP_KEY_MAX 64

/* Library-context slot constructor and destructor. */
TSRN_NAMEMAP *tsrn_namemap_ctx_new(TSRN_LIB_CTX *libctx);
void tsrn_namemap_ctx_free(TSRN_NAMEMAP *namemap);

/* The context's map (NULL: the current default context), filled with the
 * legacy algorithm names when still empty; NULL when the context has none. */
TSRN_NAMEMAP *tsrn_namemap_for_ctx(TSRN_LIB_CTX *libctx);

/* NULL map means the default context's map.  0 when the name is unknown. */
int tsrn_namemap_name_to_number(TSRN_NAMEMAP *namemap, const char *name);
int tsrn_namemap_name_to_number_n(TSRN_NAMEMAP *namemap, const char *name, size_t name_len);

/* How many names the map has been given so far: a name unknown while
 * this stays the same is still unknown. */
uint32_t tsrn_namemap_names_added(TSRN_NAMEMAP *namemap);

/*
 * Adds one name to number (number < 1: a new number).  A name that is
 * already known returns its existing number and changes nothing.  Returns
 * the number, or 0 on failure.
 */
int tsrn_namemap_add_name(TSRN_NAMEMAP *namemap, int number, const char *name);
/* Adds a separator-delimited list of names as one number. */
int tsrn_namemap_add_names(TSRN_NAMEMAP *namemap, int number, const char *names,
                           const char separator);

/* Calls fn on every name of number, in the order added, outside the map's
 * lock.  1 when at least one name was visited. */
int tsrn_namemap_for_each_name(TSRN_NAMEMAP *namemap, int number,
                               void (*fn)(const char *name, void *data), void *data);
/* The idx-th name of number (0 = first added), valid while the map lives. */
const char *tsrn_namemap_name_at(TSRN_NAMEMAP *namemap, int number, size_t idx);

/*
 * Fills of the legacy names, run once by tsrn_namemap_for_ctx on an empty
 * map: the cipher and digest names of the global object-name table (before
 * the RSA-PSS names), and the legacy key types (after them).  They add with
 * tsrn_namemap_add_name and return nothing; a failed add leaves earlier
 * names in place.
 */
void tsrn_namemap_fill_legacy_algorithms(TSRN_NAMEMAP *namemap);
void tsrn_namemap_fill_legacy_key_types(TSRN_NAMEMAP *namemap);

#ifdef __cplusplus
}
#endif
#endif
