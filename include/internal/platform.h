/*
 * The operating-system layer (crypto/platform/): the few calls the rest of
 * the library makes on the system, one file per concern.
 */
#ifndef TESSARN_INTERNAL_PLATFORM_H
#define TESSARN_INTERNAL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Environment (env.cc): values are not copied; NULL when unset. The secure
 * form refuses to answer in set-user-id or set-group-id processes. */
const char *tsrn_secure_getenv(const char *name);

/* Process fork id (fork.cc): a counter bumped in the child after fork(). */
uint64_t tsrn_process_fork_id(void);
int tsrn_init_fork_handlers(void);

#ifdef __cplusplus
}
#endif
#endif
