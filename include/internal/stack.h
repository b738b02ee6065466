/* Internal views of TESSARN_STACK used by tests and diagnostics. */
#ifndef TESSARN_INTERNAL_STACK_H
#define TESSARN_INTERNAL_STACK_H

#include <tessarn/stack.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slots allocated in the item array (0 while there is none). */
int tsrn_sk_capacity(const TESSARN_STACK *st);

/*
 * The growth rule: grows current by 8/5 steps until it reaches target;
 * 0 when a step would leave the int range.
 */
int tsrn_sk_compute_growth(int target, int current);

#ifdef __cplusplus
}
#endif
#endif
