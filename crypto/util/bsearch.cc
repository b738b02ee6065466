// Binary search with options.
#include <limits.h>
#include <stddef.h>

#include "internal/bsearch.h"

extern "C" {

// Halves the range from lo up to but not including hi until an element compares equal or the range
// is empty. A comparison below 0 means the key sorts before the probed element, so base must be
// sorted in that order. A non-null cmp_thunk is called with cmp as its first argument.
const void *tsrn_bsearch_flags(const void *key, const void *base, int num, int size,
                               int (*cmp)(const void *, const void *),
                               int (*cmp_thunk)(int (*)(const void *, const void *),
                                                const void *, const void *),
                               int flags)
{
    const char *base_ = static_cast<const char *>(base);
    // The division keeps num * size within INT_MAX, and an empty array ends here before c and p
    // are needed.
    if (num < 1 || size < 1 || num > INT_MAX / size)
        return nullptr;

    auto compare = [&](const char *p) {
        return cmp_thunk != nullptr ? cmp_thunk(cmp, key, p) : cmp(key, p);
    };

    int lo = 0, hi = num, mid, c;
    const char *p;
    for (;;) {
        mid = lo + (hi - lo) / 2;
        p = base_ + (size_t)mid * (size_t)size;
        c = compare(p);
        if (c < 0) {
            if (lo >= mid)
                break;
            hi = mid;
        } else if (c > 0) {
            lo = mid + 1;
            if (lo >= hi)
                break;
        } else {
            break;
        }
    }
    // On a miss p is the last element probed, which may sort before or after the key.
    if (c != 0)
        return (flags & TSRN_BSEARCH_VALUE_ON_NOMATCH) != 0 ? p : nullptr;
    if ((flags & TSRN_BSEARCH_FIRST_VALUE_ON_MATCH) != 0) {
        // Equal elements are adjacent, so stepping back reaches the first, one comparison per
        // duplicate.
        while (mid > 0 && compare(base_ + (size_t)(mid - 1) * (size_t)size) == 0) {
            mid--;
            p = base_ + (size_t)mid * (size_t)size;
        }
    }
    return p;
}

}  // extern "C"
