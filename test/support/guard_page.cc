/*
 * Maps data pages and guard page as one region, so a single munmap releases both.
 */
#include "guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

GuardedBuffer::GuardedBuffer(size_t len) : len_(len)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t data_pages = (len + page - 1) / page;
    if (data_pages == 0)
        data_pages = 1;
    map_len_ = (data_pages + 1) * page;
    void *m = mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        abort();
    map_ = static_cast<uint8_t *>(m);
    if (mprotect(map_ + data_pages * page, page, PROT_NONE) != 0)
        abort();
    // With 4096-byte pages and len 100, data_ is map_ + 3996: it ends at the guard page and is not
    // generally aligned.
    data_ = map_ + data_pages * page - len;
}

GuardedBuffer::~GuardedBuffer()
{
    munmap(map_, map_len_);
}
