// Process-wide set-up of asynchronous jobs: nothing is needed on this
// platform.
#include "internal/init.h"

extern "C" int async_init(void)
{
    return 1;
}
