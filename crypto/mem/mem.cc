// Memory allocation front end: replaceable hooks, clearing, overflow-checked
// array and aligned forms.
#include <stdlib.h>
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "internal/mem.h"

namespace {

// Routes allocations through three replaceable hooks and builds the zeroing, wiping, array,
// aligned and duplicating forms on top of them. Each hook starts out as the public function
// itself, which stands for "not replaced": CRYPTO_malloc, CRYPTO_realloc and CRYPTO_free compare
// the hook with their own address and go to the C library on a match. Hooks can be changed only
// until the built-in path first allocates, since a block from one allocator must not reach
// another's free. Most failures are put on the error queue with the caller's file and line.
CRYPTO_malloc_fn malloc_hook = CRYPTO_malloc;
CRYPTO_realloc_fn realloc_hook = CRYPTO_realloc;
CRYPTO_free_fn free_hook = CRYPTO_free;
// Applications set the hooks before any thread allocates. They and the flag
// are still read and written as relaxed atomics (plain moves on this
// machine), so that a late or concurrent CRYPTO_set_mem_functions is never
// a data race. The flag is only ever cleared.
int allow_customize = 1;

template <typename T> inline T hook(const T &h)
{
    return __atomic_load_n(&h, __ATOMIC_RELAXED);
}
template <typename T> inline void set_hook(T &h, T v)
{
    __atomic_store_n(&h, v, __ATOMIC_RELAXED);
}

void raise_common(int reason, const char *file, int line)
{
    if (file == nullptr && line == 0)
        return;
    ERR_new();
    ERR_set_debug(file, line, nullptr);
    ERR_set_error(ERR_LIB_CRYPTO, reason, nullptr);
}

inline void disallow_customize()
{
    // Testing first means that once the flag is cleared, later allocations only read it and do not
    // keep writing to memory shared by all threads.
    if (__atomic_load_n(&allow_customize, __ATOMIC_RELAXED))
        __atomic_store_n(&allow_customize, 0, __ATOMIC_RELAXED);
}

inline bool mul_overflows(size_t num, size_t size)
{
    // Dividing avoids the wrap it tests for. With a 64-bit size_t and size 8 the limit is 2^61 -
    // 1, so num = 2^61 is refused, where the product would have wrapped to 0. The size test also
    // prevents division by zero.
    return size != 0 && num > SIZE_MAX / size;
}

}  // namespace

extern "C" {

void *CRYPTO_malloc(size_t num, const char *file, int line)
{
    CRYPTO_malloc_fn m = hook(malloc_hook);
    // Without this comparison the default hook would call itself forever. For the same reason a
    // replacement must not call back into CRYPTO_malloc.
    if (m != CRYPTO_malloc) {
        void *ptr = m(num, file, line);
        if (ptr == nullptr && num != 0)
            raise_common(ERR_R_MALLOC_FAILURE, file, line);
        return ptr;
    }
    // A zero-byte request yields null without an error, and leaves the hooks still replaceable.
    if (num == 0)
        return nullptr;
    disallow_customize();
    void *ptr = malloc(num);
    if (ptr == nullptr)
        raise_common(ERR_R_MALLOC_FAILURE, file, line);
    return ptr;
}

void *CRYPTO_zalloc(size_t num, const char *file, int line)
{
    void *ret = CRYPTO_malloc(num, file, line);
    if (ret != nullptr)
        memset(ret, 0, num);
    return ret;
}

void *CRYPTO_realloc(void *str, size_t num, const char *file, int line)
{
    CRYPTO_realloc_fn r = hook(realloc_hook);
    if (r != CRYPTO_realloc) {
        void *ptr = r(str, num, file, line);
        if (ptr == nullptr && num != 0)
            raise_common(ERR_R_MALLOC_FAILURE, file, line);
        return ptr;
    }
    // Null and zero are settled here, so the C realloc only sees a live block and a nonzero size.
    // If it fails, str is still valid and still the caller's.
    if (str == nullptr)
        return CRYPTO_malloc(num, file, line);
    if (num == 0) {
        CRYPTO_free(str, file, line);
        return nullptr;
    }
    void *ptr = realloc(str, num);
    if (ptr == nullptr)
        raise_common(ERR_R_MALLOC_FAILURE, file, line);
    return ptr;
}

void CRYPTO_free(void *str, const char *file, int line)
{
    CRYPTO_free_fn f = hook(free_hook);
    if (f != CRYPTO_free) {
        f(str, file, line);
        return;
    }
    free(str);
}

// num bytes are overwritten, so it must not exceed the real size of the block; 0 frees without
// wiping.
void CRYPTO_clear_free(void *str, size_t num, const char *file, int line)
{
    if (str == nullptr)
        return;
    if (num != 0)
        TESSARN_wipe(str, num);
    CRYPTO_free(str, file, line);
}

// old_len must be the true length of the contents, since it governs both the copy and the wipe.
void *CRYPTO_clear_realloc(void *str, size_t old_len, size_t num, const char *file, int line)
{
    if (str == nullptr)
        return CRYPTO_malloc(num, file, line);
    if (num == 0) {
        CRYPTO_clear_free(str, old_len, file, line);
        return nullptr;
    }
    // Shrinking stays in place and wipes only the tail: from 64 to 48 bytes, bytes 48 to 63 are
    // cleared and the same pointer is returned.
    if (num < old_len) {
        TESSARN_wipe(static_cast<char *>(str) + num, old_len - num);
        return str;
    }
    // A plain realloc could move the data and leave an unwiped copy behind, so a new block is
    // filled before the old one is wiped and freed. If the allocation fails, the old block is left
    // intact.
    void *ret = CRYPTO_malloc(num, file, line);
    if (ret != nullptr) {
        memcpy(ret, str, old_len);
        CRYPTO_clear_free(str, old_len, file, line);
    }
    return ret;
}

int CRYPTO_set_mem_functions(CRYPTO_malloc_fn malloc_fn, CRYPTO_realloc_fn realloc_fn,
                             CRYPTO_free_fn free_fn)
{
    // Returns 0 and changes nothing once the built-in allocator has handed out memory. Otherwise a
    // null argument keeps the current hook.
    if (!__atomic_load_n(&allow_customize, __ATOMIC_RELAXED))
        return 0;
    if (malloc_fn != nullptr)
        set_hook(malloc_hook, malloc_fn);
    if (realloc_fn != nullptr)
        set_hook(realloc_hook, realloc_fn);
    if (free_fn != nullptr)
        set_hook(free_hook, free_fn);
    return 1;
}

void CRYPTO_get_alloc_hooks(CRYPTO_malloc_fn *malloc_fn, CRYPTO_realloc_fn *realloc_fn,
                            CRYPTO_free_fn *free_fn)
{
    if (malloc_fn != nullptr)
        *malloc_fn = hook(malloc_hook);
    if (realloc_fn != nullptr)
        *realloc_fn = hook(realloc_hook);
    if (free_fn != nullptr)
        *free_fn = hook(free_hook);
}

void *CRYPTO_malloc_n(size_t num, size_t size, const char *file, int line)
{
    if (mul_overflows(num, size)) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_malloc(num * size, file, line);
}

void *CRYPTO_zalloc_n(size_t num, size_t size, const char *file, int line)
{
    if (mul_overflows(num, size)) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_zalloc(num * size, file, line);
}

// On overflow addr is neither freed nor changed. A product of zero goes on to CRYPTO_realloc,
// whose built-in path frees addr.
void *CRYPTO_realloc_n(void *addr, size_t num, size_t size, const char *file, int line)
{
    if (mul_overflows(num, size)) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_realloc(addr, num * size, file, line);
}

// Release the result with CRYPTO_secure_free, as it may lie in the secure arena, which the
// ordinary free knows nothing about.
void *CRYPTO_secure_malloc_n(size_t num, size_t size, const char *file, int line)
{
    if (mul_overflows(num, size)) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_secure_malloc(num * size, file, line);
}

void *CRYPTO_secure_zalloc_n(size_t num, size_t size, const char *file, int line)
{
    if (mul_overflows(num, size)) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_secure_zalloc(num * size, file, line);
}

static int alignment_ok(size_t alignment)
{
    // A power of two shares no bits with the number below it: 64 & 63 is 0, but 48 & 47 is 32. The
    // upper limit is 65536.
    return alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 0x10000;
}

// The returned pointer may lie inside the allocation, so the block must be freed through *freeptr,
// which is null after any failure.
void *tsrn_malloc_aligned(size_t num, size_t alignment, void **freeptr, const char *file,
                          int line)
{
    *freeptr = nullptr;
    if (!alignment_ok(alignment)) {
        raise_common(ERR_R_PASSED_INVALID_ARGUMENT, file, line);
        return nullptr;
    }
    if (num > SIZE_MAX - alignment) {
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    // Rounding up skips at most alignment - 1 bytes, so the extra alignment bytes always leave num
    // usable ones.
    void *raw = CRYPTO_malloc(num + alignment, file, line);
    if (raw == nullptr)
        return nullptr;
    *freeptr = raw;
    uintptr_t p = reinterpret_cast<uintptr_t>(raw);
    // With alignment 64, 0x1008 + 0x3f = 0x1047, and clearing the low six bits gives 0x1040.
    p = (p + alignment - 1) & ~(uintptr_t)(alignment - 1);
    return reinterpret_cast<void *>(p);
}

void *CRYPTO_malloc_aligned(size_t num, size_t alignment, void **freeptr, const char *file,
                            int line)
{
    *freeptr = nullptr;
    if (!alignment_ok(alignment)) {
        raise_common(ERR_R_PASSED_INVALID_ARGUMENT, file, line);
        return nullptr;
    }
    return tsrn_malloc_aligned(num, alignment, freeptr, file, line);
}

void *CRYPTO_malloc_aligned_n(size_t num, size_t size, size_t alignment, void **freeptr,
                              const char *file, int line)
{
    if (mul_overflows(num, size)) {
        *freeptr = nullptr;
        raise_common(CRYPTO_R_INTEGER_OVERFLOW, file, line);
        return nullptr;
    }
    return CRYPTO_malloc_aligned(num * size, alignment, freeptr, file, line);
}

char *CRYPTO_strdup(const char *str, const char *file, int line)
{
    if (str == nullptr)
        return nullptr;
    size_t n = strlen(str) + 1;
    char *ret = static_cast<char *>(CRYPTO_malloc(n, file, line));
    if (ret != nullptr)
        memcpy(ret, str, n);
    return ret;
}

char *CRYPTO_strndup(const char *str, size_t s, const char *file, int line)
{
    if (str == nullptr)
        return nullptr;
    // Reads at most s bytes, so str needs no terminator within that range. The copy always gets
    // one.
    size_t maxlen = strnlen(str, s);
    char *ret = static_cast<char *>(CRYPTO_malloc(maxlen + 1, file, line));
    if (ret != nullptr) {
        memcpy(ret, str, maxlen);
        ret[maxlen] = '\0';
    }
    return ret;
}

void *CRYPTO_memdup(const void *data, size_t siz, const char *file, int line)
{
    // Null data and sizes from INT32_MAX up return null without recording an error.
    if (data == nullptr || siz >= INT32_MAX)
        return nullptr;
    void *ret = CRYPTO_malloc(siz, file, line);
    if (ret != nullptr)
        memcpy(ret, data, siz);
    return ret;
}

}  // extern "C"
