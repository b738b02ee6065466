// Whole pages from the operating system: guarded mappings, locking them in
// memory and keeping them out of core dumps.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "internal/platform.h"

extern "C" {

// Maps zero-filled private memory with an inaccessible page in front and, on request, another
// behind. Callers use the returned address but must keep map and map_len, since the unmapper needs
// the whole mapping, guards included. The lock, dump and huge-page calls return 1 when the kernel
// accepts the request and 0 otherwise.
size_t tsrn_page_size(void)
{
    long n = sysconf(_SC_PAGESIZE);
    return n < 1 ? 4096 : (size_t)n;
}

void *tsrn_pages_map_guarded(size_t len, int guard_after, int stack, void **map, size_t *map_len)
{
    const size_t page = tsrn_page_size();
    // Rounds up to whole pages, which needs page to be a power of two: with 4096-byte pages, 5000
    // becomes 8192, and both guards bring total to 16384.
    len = (len + page - 1) & ~(page - 1);
    const size_t total = page + len + (guard_after ? page : 0);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (stack)
        flags |= MAP_STACK;
    void *m = mmap(nullptr, total, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    char *base = static_cast<char *>(m);
    if (mprotect(base, page, PROT_NONE) != 0 ||
        (guard_after && mprotect(base + page + len, page, PROT_NONE) != 0)) {
        munmap(m, total);
        return nullptr;
    }
    *map = m;
    *map_len = total;
    return base + page;
}

void tsrn_pages_unmap(void *map, size_t map_len)
{
    if (map != nullptr && map_len != 0)
        munmap(map, map_len);
}

int tsrn_pages_lock(void *p, size_t len)
{
    return mlock(p, len) == 0;
}

int tsrn_pages_exclude_from_dumps(void *p, size_t len)
{
#ifdef MADV_DONTDUMP
    return madvise(p, len, MADV_DONTDUMP) == 0;
#else
    (void)p;
    (void)len;
    return 0;
#endif
}

int tsrn_pages_advise_huge(void *p, size_t len)
{
#ifdef MADV_HUGEPAGE
    // Only the whole 2 MiB pages inside the range.
    const uintptr_t huge = uintptr_t(2) << 20;
    // Start rounds up and end rounds down: 4 MiB at address 3 MiB leaves only 4 to 6 MiB to
    // advise.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + len) & ~(huge - 1);
    if (end <= start)
        return 0;
    return madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE) == 0;
#else
    (void)p;
    (void)len;
    return 0;
#endif
}

}  // extern "C"
