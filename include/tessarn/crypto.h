/* Memory, locks, atomics, thread-local storage, initialisation and version. */
#ifndef TESSARN_CRYPTO_H
#define TESSARN_CRYPTO_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Memory allocation ---- */
typedef void *(*CRYPTO_malloc_fn)(size_t num, const char *file, int line);
/* These hook types are pointers already, so a variable of such a type takes no extra star. */
typedef void *(*CRYPTO_realloc_fn)(void *addr, size_t num, const char *file, int line);
typedef void (*CRYPTO_free_fn)(void *addr, const char *file, int line);

TSRN_EXPORT void *CRYPTO_malloc(size_t num, const char *file, int line);
TSRN_EXPORT void *CRYPTO_zalloc(size_t num, const char *file, int line);
TSRN_EXPORT void *CRYPTO_realloc(void *addr, size_t num, const char *file, int line);
TSRN_EXPORT void CRYPTO_free(void *ptr, const char *file, int line);
TSRN_EXPORT void CRYPTO_clear_free(void *ptr, size_t num, const char *file, int line);
TSRN_EXPORT void *CRYPTO_clear_realloc(void *addr, size_t old_num, size_t num, const char *file,
                                       int line);
/* Takes the three hooks together because they must belong to one allocator: a block obtained from
   one allocator cannot be resized or freed by another. For the same reason, switching hooks while
   older blocks are still in use is dangerous. */
TSRN_EXPORT int CRYPTO_set_mem_functions(CRYPTO_malloc_fn malloc_fn, CRYPTO_realloc_fn realloc_fn,
                                         CRYPTO_free_fn free_fn);
TSRN_EXPORT void CRYPTO_get_alloc_hooks(CRYPTO_malloc_fn *malloc_fn, CRYPTO_realloc_fn *realloc_fn,
                                        CRYPTO_free_fn *free_fn);
/* Count and element size stay separate so that the caller does not multiply them, where the
   product could wrap: with a 32-bit size_t, 65536 * 65536 is 0. */
TSRN_EXPORT void *CRYPTO_malloc_n(size_t num, size_t size, const char *file, int line);
TSRN_EXPORT void *CRYPTO_zalloc_n(size_t num, size_t size, const char *file, int line);
TSRN_EXPORT void *CRYPTO_realloc_n(void *addr, size_t num, size_t size, const char *file, int line);
/* The aligned address may lie inside a larger block, so the pointer to release is the one stored
   in *freeptr, not the returned one. */
TSRN_EXPORT void *CRYPTO_malloc_aligned(size_t num, size_t alignment, void **freeptr,
                                        const char *file, int line);
TSRN_EXPORT void *CRYPTO_malloc_aligned_n(size_t num, size_t size, size_t alignment,
                                          void **freeptr, const char *file, int line);
TSRN_EXPORT char *CRYPTO_strdup(const char *str, const char *file, int line);
TSRN_EXPORT char *CRYPTO_strndup(const char *str, size_t s, const char *file, int line);
TSRN_EXPORT void *CRYPTO_memdup(const void *data, size_t siz, const char *file, int line);

/* ---- Secure heap ---- */
TSRN_EXPORT int CRYPTO_secure_malloc_init(size_t size, size_t minsize);
TSRN_EXPORT int CRYPTO_secure_malloc_done(void);
TSRN_EXPORT int CRYPTO_secure_malloc_initialized(void);
TSRN_EXPORT void *CRYPTO_secure_malloc(size_t num, const char *file, int line);
TSRN_EXPORT void *CRYPTO_secure_zalloc(size_t num, const char *file, int line);
TSRN_EXPORT void *CRYPTO_secure_malloc_n(size_t num, size_t size, const char *file, int line);
TSRN_EXPORT void *CRYPTO_secure_zalloc_n(size_t num, size_t size, const char *file, int line);
/* Blocks from the secure heap go back through the secure free functions, and ordinary blocks
   through CRYPTO_free. CRYPTO_secure_allocated tells the two kinds apart when the origin is not
   known. */
TSRN_EXPORT void CRYPTO_secure_free(void *ptr, const char *file, int line);
TSRN_EXPORT void CRYPTO_secure_clear_free(void *ptr, size_t num, const char *file, int line);
TSRN_EXPORT int CRYPTO_secure_allocated(const void *ptr);
TSRN_EXPORT size_t CRYPTO_secure_actual_size(void *ptr);
TSRN_EXPORT size_t CRYPTO_secure_used(void);

/* Convenience forms that pass the caller's file and line. */
#define TSRN_malloc(num) CRYPTO_malloc(num, TSRN_FILE, TSRN_LINE)
/* The position is taken where the macro is expanded. A helper function that uses these macros
   therefore reports its own line, not that of its caller; to report the caller's, pass file and
   line on to the CRYPTO_ function. */
#define TSRN_zalloc(num) CRYPTO_zalloc(num, TSRN_FILE, TSRN_LINE)
#define TSRN_realloc(addr, num) CRYPTO_realloc(addr, num, TSRN_FILE, TSRN_LINE)
#define TSRN_clear_realloc(addr, o, n) CRYPTO_clear_realloc(addr, o, n, TSRN_FILE, TSRN_LINE)
#define TSRN_clear_free(addr, num) CRYPTO_clear_free(addr, num, TSRN_FILE, TSRN_LINE)
#define TSRN_free(addr) CRYPTO_free(addr, TSRN_FILE, TSRN_LINE)
#define TSRN_malloc_array(n, s) CRYPTO_malloc_n(n, s, TSRN_FILE, TSRN_LINE)
#define TSRN_zalloc_array(n, s) CRYPTO_zalloc_n(n, s, TSRN_FILE, TSRN_LINE)
#define TSRN_realloc_array(p, n, s) CRYPTO_realloc_n(p, n, s, TSRN_FILE, TSRN_LINE)
#define TSRN_malloc_aligned(n, a, fp) CRYPTO_malloc_aligned(n, a, fp, TSRN_FILE, TSRN_LINE)
#define TSRN_strdup(str) CRYPTO_strdup(str, TSRN_FILE, TSRN_LINE)
#define TSRN_strndup(str, n) CRYPTO_strndup(str, n, TSRN_FILE, TSRN_LINE)
#define TSRN_memdup(p, n) CRYPTO_memdup(p, n, TSRN_FILE, TSRN_LINE)
#define TSRN_secure_malloc(num) CRYPTO_secure_malloc(num, TSRN_FILE, TSRN_LINE)
#define TSRN_secure_zalloc(num) CRYPTO_secure_zalloc(num, TSRN_FILE, TSRN_LINE)
#define TSRN_secure_free(addr) CRYPTO_secure_free(addr, TSRN_FILE, TSRN_LINE)
#define TSRN_secure_clear_free(addr, num) CRYPTO_secure_clear_free(addr, num, TSRN_FILE, TSRN_LINE)

/* ---- Wipe and constant-time comparison ---- */
TSRN_EXPORT void TESSARN_wipe(void *ptr, size_t len);
/* There is one length for both buffers, so inputs of different lengths must be told apart before
   the call. */
TSRN_EXPORT int CRYPTO_memcmp(const void *a, const void *b, size_t len);
/* Has neither a lock nor a ret pointer, so it is not a drop-in replacement for
   CRYPTO_atomic_add_int below. */
TSRN_EXPORT int TESSARN_atomic_add_int(int *val, int amount);
TSRN_EXPORT uint64_t TESSARN_read_tsc(void);
/* The processor instruction can fail to deliver a value, so compare the returned size with len
   before using buf. */
TSRN_EXPORT size_t TESSARN_rdrand_fill(unsigned char *buf, size_t len);
TSRN_EXPORT size_t TESSARN_rdseed_fill(unsigned char *buf, size_t len);
TSRN_EXPORT size_t TESSARN_bus_timing_probe(unsigned int *words, size_t count);
TSRN_EXPORT size_t TESSARN_bus_timing_probe_adaptive(unsigned int *words, size_t count,
                                                      size_t max_samples);

/* ---- Locks, run-once, thread-local keys, atomics ---- */
typedef int CRYPTO_ONCE;
/* A once variable must hold this value before its first use and must outlive all its callers. A
   local variable would start afresh on each call and run the initialiser again. */
#define CRYPTO_ONCE_STATIC_INIT 0
typedef unsigned int CRYPTO_THREAD_LOCAL;
typedef unsigned long CRYPTO_THREAD_ID;

TSRN_EXPORT CRYPTO_RWLOCK *CRYPTO_THREAD_lock_new(void);
TSRN_EXPORT int CRYPTO_THREAD_read_lock(CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_THREAD_write_lock(CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_THREAD_unlock(CRYPTO_RWLOCK *lock);
TSRN_EXPORT void CRYPTO_THREAD_lock_free(CRYPTO_RWLOCK *lock);
/* The initialiser takes no argument and returns nothing, so its outcome has to be left in a
   variable that callers check afterwards. The result of this call does not carry it. */
TSRN_EXPORT int CRYPTO_THREAD_run_once(CRYPTO_ONCE *once, void (*init)(void));
/* The key is shared by the threads while the value behind it belongs to each one. Create it once,
   typically under CRYPTO_THREAD_run_once, before any get or set. */
TSRN_EXPORT int CRYPTO_THREAD_init_local(CRYPTO_THREAD_LOCAL *key, void (*cleanup)(void *));
TSRN_EXPORT void *CRYPTO_THREAD_get_local(CRYPTO_THREAD_LOCAL *key);
TSRN_EXPORT int CRYPTO_THREAD_set_local(CRYPTO_THREAD_LOCAL *key, void *val);
TSRN_EXPORT int CRYPTO_THREAD_cleanup_local(CRYPTO_THREAD_LOCAL *key);
TSRN_EXPORT CRYPTO_THREAD_ID CRYPTO_THREAD_get_current_id(void);
TSRN_EXPORT CRYPTO_THREAD_ID CRYPTO_THREAD_current_id(void);
TSRN_EXPORT int CRYPTO_THREAD_compare_id(CRYPTO_THREAD_ID a, CRYPTO_THREAD_ID b);

TSRN_EXPORT int CRYPTO_atomic_add_int(int *val, int amount, int *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_add(int *val, int amount, int *ret, CRYPTO_RWLOCK *lock);
/* The new value is delivered through ret, since an int result could not hold 64 bits. Code sharing
   one variable must pass the same lock, because a lock only protects against those who also take
   it. */
TSRN_EXPORT int CRYPTO_atomic_add64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_and(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_or_u64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_or(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_load_u64(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_load(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_load_int(int *val, int *ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_load_ptr(void **val, void **ret, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_store_u64(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_store(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *lock);
TSRN_EXPORT int CRYPTO_atomic_store_int(int *dst, int val, CRYPTO_RWLOCK *lock);
/* The new pointer is passed by address, unlike in the integer stores: to store p, pass &p. Passing
   p itself would store whatever p points to. */
TSRN_EXPORT int CRYPTO_atomic_store_ptr(void **dst, void **val, CRYPTO_RWLOCK *lock);
/* The expected pointer is passed by address but the desired one by value. The function result and
   *ret are two separate answers, so check both. */
TSRN_EXPORT int CRYPTO_atomic_cas_ptr(void **dst, void **expected, void *desired, int *ret,
                                      CRYPTO_RWLOCK *lock);

/* Per-thread slots keyed further by library context. */
#define CRYPTO_THREAD_LOCAL_RCU_KEY 0
#define CRYPTO_THREAD_LOCAL_DRBG_PUB_KEY 1
#define CRYPTO_THREAD_LOCAL_DRBG_PRIV_KEY 2
#define CRYPTO_THREAD_LOCAL_ERR_KEY 3
#define CRYPTO_THREAD_LOCAL_ASYNC_CTX_KEY 4
#define CRYPTO_THREAD_LOCAL_ASYNC_POOL_KEY 5
#define CRYPTO_THREAD_LOCAL_TEVENT_KEY 6
#define CRYPTO_THREAD_LOCAL_FIPS_DEFERRED_KEY 7
#define CRYPTO_THREAD_LOCAL_DRBG_GUARD_KEY 9
/* One more than the highest slot, 9, so an array of this size covers indices 0 to 9. Slot 8 has no
   name here. A new slot numbered 10 requires raising this value first. */
#define CRYPTO_THREAD_LOCAL_KEY_MAX 10
/* A marker that differs from NULL and from any real context. It is only to be compared, never
   dereferenced. The step through uintptr_t widens the integer to pointer size before the cast. */
#define CRYPTO_THREAD_NO_CONTEXT ((TSRN_LIB_CTX *)(uintptr_t)1)
TSRN_EXPORT void *CRYPTO_THREAD_get_ctx_local(int index, TSRN_LIB_CTX *ctx);
TSRN_EXPORT int CRYPTO_THREAD_set_ctx_local(int index, TSRN_LIB_CTX *ctx, void *val);

/* ---- Initialisation ---- */
#define TESSARN_INIT_SKIP_CRYPTO_STRINGS 0x00000001ULL
/* Options are single bits joined with |, such as 0x02 | 0x40 = 0x42. Skip bits have no fixed
   distance from their load bits: 0x01 skips what 0x02 loads, but 0x10 skips what 0x04 loads. */
#define TESSARN_INIT_CRYPTO_STRINGS 0x00000002ULL
#define TESSARN_INIT_CIPHER_NAMES 0x00000004ULL
#define TESSARN_INIT_DIGEST_NAMES 0x00000008ULL
#define TESSARN_INIT_SKIP_CIPHER_NAMES 0x00000010ULL
#define TESSARN_INIT_SKIP_DIGEST_NAMES 0x00000020ULL
#define TESSARN_INIT_CONFIG 0x00000040ULL
#define TESSARN_INIT_SKIP_CONFIG 0x00000080ULL
#define TESSARN_INIT_ASYNC_JOBS 0x00000100ULL
#define TESSARN_INIT_FORK_HANDLERS 0x00020000ULL
#define TESSARN_INIT_BASE 0x00040000ULL
#define TESSARN_INIT_SKIP_TLS_STRINGS 0x00100000ULL
#define TESSARN_INIT_TLS_STRINGS 0x00200000ULL

/* Settings for the configuration step, obtained from TESSARN_INIT_new, filled by the setters and
   released with TESSARN_INIT_free. Its flags are separate from the opts bits of
   TESSARN_init_crypto. */
struct tessarn_init_settings_st {
    const char *filename;
    const char *appname;
    uint32_t flags;
};

TSRN_EXPORT int TESSARN_init_crypto(uint64_t opts, const TESSARN_INIT_SETTINGS *settings);
TSRN_EXPORT void TESSARN_cleanup(void);
TSRN_EXPORT TESSARN_INIT_SETTINGS *TESSARN_INIT_new(void);
TSRN_EXPORT int TESSARN_INIT_set_config_filename(TESSARN_INIT_SETTINGS *settings,
                                                 const char *filename);
TSRN_EXPORT int TESSARN_INIT_set_config_appname(TESSARN_INIT_SETTINGS *settings,
                                                const char *appname);
TSRN_EXPORT void TESSARN_INIT_set_config_file_flags(TESSARN_INIT_SETTINGS *settings,
                                                    unsigned long flags);
TSRN_EXPORT void TESSARN_INIT_free(TESSARN_INIT_SETTINGS *settings);

/* ---- Version and build information ---- */
#define TESSARN_VERSION 0
#define TESSARN_CFLAGS 1
#define TESSARN_BUILT_ON 2
#define TESSARN_PLATFORM 3
#define TESSARN_DIR 4
#define TESSARN_ENGINES_DIR 5
#define TESSARN_VERSION_STRING 6
#define TESSARN_FULL_VERSION_STRING 7
#define TESSARN_MODULES_DIR 8
#define TESSARN_CPU_INFO 9
#define TESSARN_WINCTX 10

/* A second number range, apart from 0 to 10 above. The same topic has a different number in each:
   the modules directory is 8 there and 1003 here. */
#define TESSARN_INFO_CONFIG_DIR 1001
#define TESSARN_INFO_ENGINES_DIR 1002
#define TESSARN_INFO_MODULES_DIR 1003
#define TESSARN_INFO_DSO_EXTENSION 1004
#define TESSARN_INFO_DIR_FILENAME_SEPARATOR 1005
#define TESSARN_INFO_LIST_SEPARATOR 1006
#define TESSARN_INFO_SEED_SOURCE 1007
#define TESSARN_INFO_CPU_SETTINGS 1008
#define TESSARN_INFO_WINDOWS_CONTEXT 1009

TSRN_EXPORT const char *Tessarn_version(int type);
TSRN_EXPORT const char *TESSARN_info(int type);

/* ---- Fatal errors ---- */
TSRN_EXPORT void TESSARN_die(const char *message, const char *file, int line);
TSRN_EXPORT void TESSARN_showfatal(const char *fmta, ...);
TSRN_EXPORT int TESSARN_isservice(void);

/* Has no NDEBUG switch, so the condition is evaluated once in every build. The message holds the
   condition's source text: TSRN_assert(n > 0) reports "assertion failed: n > 0". The trailing 1
   gives the void call an int value, as the conditional operator needs to match the 0. */
#define TSRN_assert(e) \
    (void)((e) ? 0 : (TESSARN_die("assertion failed: " #e, TSRN_FILE, TSRN_LINE), 1))

#ifdef __cplusplus
}
#endif
#endif
