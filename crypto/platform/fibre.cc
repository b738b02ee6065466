// Fibres over ucontext with mmap'd stacks and a guard page. Switches are
// announced to AddressSanitizer so that it follows the change of stack.
#include <string.h>

#include "internal/fibre.h"
#include "internal/platform.h"

#ifdef TESSARN_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {
constexpr size_t kStackSize = 64 * 1024;
}

extern "C" {

int tsrn_fibre_make(TSRN_FIBRE *f, void (*entry)(void))
{
    memset(f, 0, sizeof(*f));
    // Stacks grow down: the guard page below traps an overflow.
    void *m = nullptr;
    size_t len = 0;
    void *stack = tsrn_pages_map_guarded(kStackSize, 0, 1, &m, &len);
    if (stack == nullptr)
        return 0;
    if (getcontext(&f->ctx) != 0) {
        tsrn_pages_unmap(m, len);
        return 0;
    }
    f->map = m;
    f->map_len = len;
    f->stack = static_cast<char *>(stack);
    f->stack_len = kStackSize;
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = f->stack_len;
    f->ctx.uc_link = nullptr;
    makecontext(&f->ctx, entry, 0);
    return 1;
}

int tsrn_fibre_make_dispatcher(TSRN_FIBRE *f)
{
    memset(f, 0, sizeof(*f));
    return 1;
}

void tsrn_fibre_free(TSRN_FIBRE *f)
{
    tsrn_pages_unmap(f->map, f->map_len);
    memset(f, 0, sizeof(*f));
}

#ifdef TESSARN_ASAN
namespace {
// Arriving on a fibre: tell the sanitizer the switch is complete, and learn
// the bounds of the thread's own stack, which are not known in advance.
void arrived(TSRN_FIBRE *self)
{
    const void *bottom_old = nullptr;
    size_t size_old = 0;
    __sanitizer_finish_switch_fiber(self->asan_fake_stack, &bottom_old, &size_old);
    TSRN_FIBRE *prev = self->came_from;
    if (prev != nullptr && prev->map == nullptr) {
        prev->stack = const_cast<void *>(bottom_old);
        prev->stack_len = size_old;
    }
}
}  // namespace
#endif

void tsrn_fibre_entered(TSRN_FIBRE *self)
{
#ifdef TESSARN_ASAN
    arrived(self);
#else
    (void)self;
#endif
}

int tsrn_fibre_swap(TSRN_FIBRE *from, TSRN_FIBRE *to)
{
    to->came_from = from;
#ifdef TESSARN_ASAN
    __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->stack, to->stack_len);
#endif
    int rc = swapcontext(&from->ctx, &to->ctx);
#ifdef TESSARN_ASAN
    arrived(from);
#endif
    return rc == 0;
}

}  // extern "C"
