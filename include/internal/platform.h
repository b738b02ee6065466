/*
 * The operating-system layer (crypto/platform/): the few calls the rest of
 * the library makes on the system, one file per concern.
 */
#ifndef TESSARN_INTERNAL_PLATFORM_H
#define TESSARN_INTERNAL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The environment: tsrn_env_lookup() in internal/files.h (env.cc). */

/* Waiting on a word (futex.cc): sleeps while *addr == expected (may return
 * early); wakes every waiter on addr. */
void tsrn_word_wait(uint32_t *addr, uint32_t expected);
void tsrn_word_wake_all(uint32_t *addr);

/* Pages (pages.cc). tsrn_pages_map_guarded maps len bytes (rounded up to
 * whole pages) with an inaccessible page before them and, with guard_after,
 * one after; stack asks for memory fit for a stack. Returns the start of the
 * usable pages (NULL on failure) and what to give tsrn_pages_unmap. */
size_t tsrn_page_size(void);
void *tsrn_pages_map_guarded(size_t len, int guard_after, int stack, void **map, size_t *map_len);
void tsrn_pages_unmap(void *map, size_t map_len);
/* 1 on success. */
int tsrn_pages_lock(void *p, size_t len);
int tsrn_pages_exclude_from_dumps(void *p, size_t len);
/* Asks for large pages over the whole 2 MiB pages inside [p, p + len) of a
 * private anonymous mapping (fewer faults and TLB misses for big working
 * memory); 1 when the system took the advice. */
int tsrn_pages_advise_huge(void *p, size_t len);

/* Random bytes from the operating system (random.cc): 1, or 0 on failure. */
int tsrn_os_random_bytes(unsigned char *buf, size_t len);

/* Dynamic loading (dl.cc). tsrn_dl_open binds every symbol now and keeps
 * them out of the global scope (NULL on failure); tsrn_dl_close gives 1 on
 * success; tsrn_dl_symbol looks in one object, or in the global scope when
 * handle is NULL; tsrn_dl_error describes the last failure (never NULL);
 * tsrn_dl_path_of names the loaded object that holds addr (NULL when none). */
void *tsrn_dl_open(const char *filename);
int tsrn_dl_close(void *handle);
void *tsrn_dl_symbol(void *handle, const char *name);
const char *tsrn_dl_error(void);
const char *tsrn_dl_path_of(const void *addr);

/* The kernel's numbers for the calling process and thread (process.cc). */
uint32_t tsrn_process_id(void);
uint32_t tsrn_thread_system_id(void);

/* Process fork id (fork.cc): a counter bumped in the child after fork(). */
uint64_t tsrn_process_fork_id(void);
int tsrn_init_fork_handlers(void);

#ifdef __cplusplus
}
#endif
#endif
