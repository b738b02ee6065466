// Secure heap: one arena managed by a binary buddy allocator whose blocks
// are wiped when they are released.  Until an arena is set up with
// CRYPTO_secure_malloc_init every call falls back on the ordinary allocator.
//
// The arena is mapped privately with a PROT_NONE guard page on each side,
// locked in memory (when the process may lock that much) and excluded from
// core dumps.  Two bit tables describe the blocks: bittable has a bit for
// every block that exists (free or in use) at its level, bitmalloc a bit for
// every block in use.  Blocks are numbered as the nodes of one binary tree:
// the block at p on level k has index (1 << k) + (p - arena) / (size >> k).
#include <atomic>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "internal/platform.h"

namespace {

struct sh_list_st {
    struct sh_list_st *next;
    struct sh_list_st **p_next;
};
typedef struct sh_list_st SH_LIST;

struct sh_st {
    char *map_result;
    size_t map_size;
    char *arena;
    size_t arena_size;
    char **freelist;
    ssize_t freelist_size;
    size_t minsize;
    unsigned char *bittable;
    unsigned char *bitmalloc;
    size_t bittable_size; /* size in bits */
};

sh_st sh;
std::atomic<int> secure_mem_initialized{0};
CRYPTO_RWLOCK *sec_malloc_lock = nullptr;
size_t secure_mem_used = 0;

constexpr size_t ONE = 1;

// The checks below stop the process: a failure means the lists or bit
// tables are corrupt, or a pointer that is not a live block was released.
#define SH_ASSERT(e) \
    ((e) ? (void)0 : TESSARN_die("assertion failed: " #e, TSRN_FILE, TSRN_LINE))

#define WITHIN_ARENA(p) ((char *)(p) >= sh.arena && (char *)(p) < &sh.arena[sh.arena_size])
#define WITHIN_FREELIST(p) \
    ((char *)(p) >= (char *)sh.freelist && (char *)(p) < (char *)&sh.freelist[sh.freelist_size])

#define TESTBIT(t, b) ((t)[(b) >> 3] & (ONE << ((b) & 7)))
#define SETBIT(t, b) ((t)[(b) >> 3] |= (unsigned char)(ONE << ((b) & 7)))
#define CLEARBIT(t, b) ((t)[(b) >> 3] &= (unsigned char)(0xFF & ~(ONE << ((b) & 7))))

size_t sh_bit_of(char *ptr, ssize_t list)
{
    SH_ASSERT(list >= 0 && list < sh.freelist_size);
    SH_ASSERT(((ptr - sh.arena) & ((sh.arena_size >> list) - 1)) == 0);
    size_t bit = (ONE << list) + ((size_t)(ptr - sh.arena) / (sh.arena_size >> list));
    SH_ASSERT(bit > 0 && bit < sh.bittable_size);
    return bit;
}

int sh_testbit(char *ptr, ssize_t list, unsigned char *table)
{
    size_t bit = sh_bit_of(ptr, list);
    return TESTBIT(table, bit) != 0;
}

void sh_clearbit(char *ptr, ssize_t list, unsigned char *table)
{
    size_t bit = sh_bit_of(ptr, list);
    SH_ASSERT(TESTBIT(table, bit));
    CLEARBIT(table, bit);
}

void sh_setbit(char *ptr, ssize_t list, unsigned char *table)
{
    size_t bit = sh_bit_of(ptr, list);
    SH_ASSERT(!TESTBIT(table, bit));
    SETBIT(table, bit);
}

void sh_list_push(char **list, char *ptr)
{
    SH_ASSERT(WITHIN_FREELIST(list));
    SH_ASSERT(WITHIN_ARENA(ptr));
    SH_LIST *temp = (SH_LIST *)ptr;
    temp->next = *(SH_LIST **)list;
    SH_ASSERT(temp->next == nullptr || WITHIN_ARENA(temp->next));
    temp->p_next = (SH_LIST **)list;
    if (temp->next != nullptr) {
        SH_ASSERT((char **)temp->next->p_next == list);
        temp->next->p_next = &(temp->next);
    }
    *list = ptr;
}

void sh_list_unlink(char *ptr)
{
    SH_LIST *temp = (SH_LIST *)ptr;
    if (temp->next != nullptr)
        temp->next->p_next = temp->p_next;
    *temp->p_next = temp->next;
    if (temp->next == nullptr)
        return;
    SH_LIST *temp2 = temp->next;
    SH_ASSERT(WITHIN_FREELIST(temp2->p_next) || WITHIN_ARENA(temp2->p_next));
}

// The level of the block that starts at ptr.
ssize_t sh_list_of(char *ptr)
{
    ssize_t list = sh.freelist_size - 1;
    size_t bit = (sh.arena_size + (size_t)(ptr - sh.arena)) / sh.minsize;
    for (; bit != 0; bit >>= 1, list--) {
        if (TESTBIT(sh.bittable, bit))
            break;
        SH_ASSERT((bit & 1) == 0);
    }
    return list;
}

char *sh_find_my_buddy(char *ptr, int list)
{
    char *chunk = nullptr;
    size_t bit = (ONE << list) + (size_t)(ptr - sh.arena) / (sh.arena_size >> list);
    bit ^= 1;
    if (TESTBIT(sh.bittable, bit) && !TESTBIT(sh.bitmalloc, bit))
        chunk = sh.arena + ((bit & ((ONE << list) - 1)) * (sh.arena_size >> list));
    return chunk;
}

size_t sh_block_size(char *ptr)
{
    SH_ASSERT(WITHIN_ARENA(ptr));
    if (!WITHIN_ARENA(ptr))
        return 0;
    ssize_t list = sh_list_of(ptr);
    SH_ASSERT(sh_testbit(ptr, list, sh.bittable));
    return sh.arena_size / (ONE << list);
}

char *sh_take_block(size_t size)
{
    if (size > sh.arena_size)
        return nullptr;
    ssize_t list = sh.freelist_size - 1;
    for (size_t i = sh.minsize; i < size; i <<= 1)
        list--;
    if (list < 0)
        return nullptr;

    // The nearest non-empty list at this level or above.
    ssize_t slist;
    for (slist = list; slist >= 0; slist--)
        if (sh.freelist[slist] != nullptr)
            break;
    if (slist < 0)
        return nullptr;

    // Split larger blocks until one of the wanted level exists.
    while (slist != list) {
        char *temp = sh.freelist[slist];

        SH_ASSERT(!sh_testbit(temp, slist, sh.bitmalloc));
        sh_clearbit(temp, slist, sh.bittable);
        sh_list_unlink(temp);
        SH_ASSERT(temp != sh.freelist[slist]);

        slist++;

        SH_ASSERT(!sh_testbit(temp, slist, sh.bitmalloc));
        sh_setbit(temp, slist, sh.bittable);
        sh_list_push(&sh.freelist[slist], temp);
        SH_ASSERT(sh.freelist[slist] == temp);

        // The upper half goes on the list last, so it is taken next.
        temp += sh.arena_size >> slist;
        SH_ASSERT(!sh_testbit(temp, slist, sh.bitmalloc));
        sh_setbit(temp, slist, sh.bittable);
        sh_list_push(&sh.freelist[slist], temp);
        SH_ASSERT(sh.freelist[slist] == temp);

        SH_ASSERT(temp - (sh.arena_size >> slist) == sh_find_my_buddy(temp, (int)slist));
    }

    char *chunk = sh.freelist[list];
    SH_ASSERT(sh_testbit(chunk, list, sh.bittable));
    sh_setbit(chunk, list, sh.bitmalloc);
    sh_list_unlink(chunk);
    SH_ASSERT(WITHIN_ARENA(chunk));
    // Blocks are wiped on release, so only the list node needs clearing.
    memset(chunk, 0, sizeof(SH_LIST));
    return chunk;
}

void sh_return_block(char *ptr)
{
    if (ptr == nullptr)
        return;
    SH_ASSERT(WITHIN_ARENA(ptr));
    if (!WITHIN_ARENA(ptr))
        return;

    ssize_t list = sh_list_of(ptr);
    SH_ASSERT(sh_testbit(ptr, list, sh.bittable));
    sh_clearbit(ptr, list, sh.bitmalloc);
    sh_list_push(&sh.freelist[list], ptr);

    // Merge with free buddies as far up as possible.
    char *buddy;
    while ((buddy = sh_find_my_buddy(ptr, (int)list)) != nullptr) {
        SH_ASSERT(ptr == sh_find_my_buddy(buddy, (int)list));
        SH_ASSERT(ptr != nullptr);
        SH_ASSERT(!sh_testbit(ptr, list, sh.bitmalloc));
        sh_clearbit(ptr, list, sh.bittable);
        sh_list_unlink(ptr);
        SH_ASSERT(!sh_testbit(ptr, list, sh.bitmalloc));
        sh_clearbit(buddy, list, sh.bittable);
        sh_list_unlink(buddy);

        list--;

        // The higher block's list node is no longer a node.
        memset(ptr > buddy ? ptr : buddy, 0, sizeof(SH_LIST));
        if (ptr > buddy)
            ptr = buddy;

        SH_ASSERT(!sh_testbit(ptr, list, sh.bitmalloc));
        sh_setbit(ptr, list, sh.bittable);
        sh_list_push(&sh.freelist[list], ptr);
        SH_ASSERT(sh.freelist[list] == ptr);
    }
}

void sh_teardown()
{
    TSRN_free(sh.freelist);
    TSRN_free(sh.bittable);
    TSRN_free(sh.bitmalloc);
    tsrn_pages_unmap(sh.map_result, sh.map_size);
    memset(&sh, 0, sizeof(sh));
}

bool is_pow2(size_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Returns 0 on failure, 1 when the arena is fully protected, 2 when it works
// but could not be locked in memory or excluded from dumps.
int sh_setup(size_t size, size_t minsize)
{
    memset(&sh, 0, sizeof(sh));
    if (!is_pow2(size) || (minsize != 0 && !is_pow2(minsize)))
        return 0;
    if (minsize < sizeof(SH_LIST))
        minsize = sizeof(SH_LIST);
    if (minsize > size || size > (SIZE_MAX >> 2))
        return 0;

    sh.arena_size = size;
    sh.minsize = minsize;
    sh.bittable_size = (sh.arena_size / sh.minsize) * 2;

    for (size_t i = sh.bittable_size; i != 0; i >>= 1)
        sh.freelist_size++;
    // bittable_size = 2 << levels-1, so the loop counted one level too many.
    sh.freelist_size -= 1;

    sh.freelist = static_cast<char **>(TSRN_zalloc_array((size_t)sh.freelist_size, sizeof(char *)));
    size_t table_bytes = (sh.bittable_size + 7) / 8;
    sh.bittable = static_cast<unsigned char *>(TSRN_zalloc(table_bytes));
    sh.bitmalloc = static_cast<unsigned char *>(TSRN_zalloc(table_bytes));
    if (sh.freelist == nullptr || sh.bittable == nullptr || sh.bitmalloc == nullptr) {
        sh_teardown();
        return 0;
    }

    // Guard pages before and after the data pages.
    void *map = nullptr;
    sh.arena = static_cast<char *>(tsrn_pages_map_guarded(sh.arena_size, 1, 0, &map, &sh.map_size));
    if (sh.arena == nullptr) {
        sh_teardown();
        return 0;
    }
    sh.map_result = static_cast<char *>(map);

    int ret = 1;
    if (!tsrn_pages_lock(sh.arena, sh.arena_size))
        ret = 2;
    if (!tsrn_pages_exclude_from_dumps(sh.arena, sh.arena_size))
        ret = 2;

    sh_setbit(sh.arena, 0, sh.bittable);
    sh_list_push(&sh.freelist[0], sh.arena);
    return ret;
}

void raise_failure(int reason, const char *file, int line)
{
    if (file == nullptr && line == 0)
        return;
    ERR_new();
    ERR_set_debug(file, line, nullptr);
    ERR_set_error(ERR_LIB_CRYPTO, reason, nullptr);
}

void *secure_take(size_t num, const char *file, int line)
{
    if (!CRYPTO_THREAD_write_lock(sec_malloc_lock)) {
        raise_failure(ERR_R_CRYPTO_LIB, file, line);
        return nullptr;
    }
    char *ret = sh_take_block(num);
    size_t actual = ret != nullptr ? sh_block_size(ret) : 0;
    secure_mem_used += actual;
    CRYPTO_THREAD_unlock(sec_malloc_lock);
    if (ret == nullptr)
        raise_failure(CRYPTO_R_SECURE_MALLOC_FAILURE, file, line);
    return ret;
}

// Releases an arena block: the whole block is wiped first.
void secure_release(void *ptr)
{
    if (!CRYPTO_THREAD_write_lock(sec_malloc_lock))
        return;
    char *p = static_cast<char *>(ptr);
    size_t actual = sh_block_size(p);
    TESSARN_wipe(p, actual);
    secure_mem_used -= actual;
    sh_return_block(p);
    CRYPTO_THREAD_unlock(sec_malloc_lock);
}

bool in_arena(const void *ptr)
{
    return secure_mem_initialized.load(std::memory_order_acquire) != 0 && WITHIN_ARENA(ptr);
}

}  // namespace

extern "C" {

int CRYPTO_secure_malloc_init(size_t size, size_t minsize)
{
    if (secure_mem_initialized.load(std::memory_order_acquire))
        return 0;
    sec_malloc_lock = CRYPTO_THREAD_lock_new();
    if (sec_malloc_lock == nullptr)
        return 0;
    int ret = sh_setup(size, minsize);
    if (ret == 0) {
        CRYPTO_THREAD_lock_free(sec_malloc_lock);
        sec_malloc_lock = nullptr;
        return 0;
    }
    secure_mem_used = 0;
    secure_mem_initialized.store(1, std::memory_order_release);
    return ret;
}

int CRYPTO_secure_malloc_done(void)
{
    if (!secure_mem_initialized.load(std::memory_order_acquire))
        return 1;
    if (secure_mem_used != 0)
        return 0;
    secure_mem_initialized.store(0, std::memory_order_release);
    sh_teardown();
    CRYPTO_THREAD_lock_free(sec_malloc_lock);
    sec_malloc_lock = nullptr;
    return 1;
}

int CRYPTO_secure_malloc_initialized(void)
{
    return secure_mem_initialized.load(std::memory_order_acquire);
}

void *CRYPTO_secure_malloc(size_t num, const char *file, int line)
{
    if (!secure_mem_initialized.load(std::memory_order_acquire))
        return CRYPTO_malloc(num, file, line);
    return secure_take(num, file, line);
}

void *CRYPTO_secure_zalloc(size_t num, const char *file, int line)
{
    // Arena blocks are wiped on release and their list node is cleared when
    // taken, so they come out zero-filled.
    if (!secure_mem_initialized.load(std::memory_order_acquire))
        return CRYPTO_zalloc(num, file, line);
    return secure_take(num, file, line);
}

void CRYPTO_secure_free(void *ptr, const char *file, int line)
{
    if (ptr == nullptr)
        return;
    if (!in_arena(ptr)) {
        CRYPTO_free(ptr, file, line);
        return;
    }
    secure_release(ptr);
}

void CRYPTO_secure_clear_free(void *ptr, size_t num, const char *file, int line)
{
    if (ptr == nullptr)
        return;
    if (!in_arena(ptr)) {
        TESSARN_wipe(ptr, num);
        CRYPTO_free(ptr, file, line);
        return;
    }
    secure_release(ptr);
}

int CRYPTO_secure_allocated(const void *ptr)
{
    return in_arena(ptr) ? 1 : 0;
}

size_t CRYPTO_secure_actual_size(void *ptr)
{
    if (!in_arena(ptr))
        return 0;
    if (!CRYPTO_THREAD_write_lock(sec_malloc_lock))
        return 0;
    size_t actual = sh_block_size(static_cast<char *>(ptr));
    CRYPTO_THREAD_unlock(sec_malloc_lock);
    return actual;
}

size_t CRYPTO_secure_used(void)
{
    if (!secure_mem_initialized.load(std::memory_order_acquire))
        return 0;
    if (!CRYPTO_THREAD_read_lock(sec_malloc_lock))
        return 0;
    size_t used = secure_mem_used;
    CRYPTO_THREAD_unlock(sec_malloc_lock);
    return used;
}

}  // extern "C"
