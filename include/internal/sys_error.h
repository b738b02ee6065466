/*
 * The calling thread's last system error (crypto/platform/sys_error.cc).
 * Code outside the platform layer reads and clears it only through these
 * calls and asks what a value means instead of comparing error numbers.
 */
#ifndef TESSARN_INTERNAL_SYS_ERROR_H
#define TESSARN_INTERNAL_SYS_ERROR_H

#include "tessarn/macros.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The error number left by the last failed system call of this thread. */
TSRN_EXPORT int tsrn_sys_error_last(void);
/* Clears it, so that a later failure is told apart from an older one. */
TSRN_EXPORT void tsrn_sys_error_clear(void);
/* 1 when err says that the peer of a connection has gone away: the pipe
 * is broken or the connection was reset. 0 otherwise. */
TSRN_EXPORT int tsrn_sys_error_is_peer_gone(int err);

#ifdef __cplusplus
}
#endif

#endif
