// Process and thread identities as the kernel numbers them.
#include <sys/syscall.h>
#include <unistd.h>

#include "internal/platform.h"

extern "C" {

uint32_t tsrn_process_id(void)
{
    return static_cast<uint32_t>(getpid());
}

uint32_t tsrn_thread_system_id(void)
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

}  // extern "C"
