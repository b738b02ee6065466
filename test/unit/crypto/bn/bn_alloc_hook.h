// A switchable allocator installed before main(): tests make the next
// allocations fail to reach the error paths.
#pragma once

namespace bntest {
// Number of allocations that still succeed; -1 = never fail.
extern int g_allocs_until_failure;
extern bool g_alloc_hook_installed;
}
