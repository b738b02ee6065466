// Process fork tracking: a counter that the child bumps after fork(), so
// that state tied to one process (random generators above all) can notice
// that it now lives in another.
#include <pthread.h>

#include <atomic>

#include "internal/platform.h"

namespace {

std::atomic<uint64_t> fork_id{1};
pthread_once_t fork_once = PTHREAD_ONCE_INIT;
int fork_ok = 0;

void child_after_fork()
{
    fork_id.fetch_add(1, std::memory_order_relaxed);
}

void install()
{
    fork_ok = pthread_atfork(nullptr, nullptr, child_after_fork) == 0;
}

}  // namespace

extern "C" {

uint64_t tsrn_process_fork_id(void)
{
    return fork_id.load(std::memory_order_relaxed);
}

int tsrn_init_fork_handlers(void)
{
    pthread_once(&fork_once, install);
    return fork_ok;
}

}  // extern "C"
