/*
 * Fibres: user-mode execution contexts with their own stacks, switched
 * explicitly. Stacks are mmap'd with an inaccessible guard page below them.
 */
#ifndef TESSARN_INTERNAL_FIBRE_H
#define TESSARN_INTERNAL_FIBRE_H

#include <stddef.h>
#include <ucontext.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_fibre_st {
    ucontext_t ctx;
    void *map;        /* whole mapping, guard page included; NULL for a thread's own fibre */
    size_t map_len;
    void *stack;      /* usable stack */
    size_t stack_len;
    void *asan_fake_stack;
    struct tsrn_fibre_st *came_from; /* the fibre that last switched to this one */
} TSRN_FIBRE;

/* Makes a fibre that starts in entry() on its first switch. */
int tsrn_fibre_make(TSRN_FIBRE *f, void (*entry)(void));
/* Makes the fibre that stands for the calling thread's own stack. */
int tsrn_fibre_make_dispatcher(TSRN_FIBRE *f);
void tsrn_fibre_free(TSRN_FIBRE *f);
/* Must be the first call of a fibre's entry function. */
void tsrn_fibre_entered(TSRN_FIBRE *self);
/* Saves the current context in from and runs to. */
int tsrn_fibre_swap(TSRN_FIBRE *from, TSRN_FIBRE *to);

#ifdef __cplusplus
}
#endif
#endif
