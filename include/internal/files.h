/* Environment variables and files. */
#ifndef TESSARN_INTERNAL_FILES_H
#define TESSARN_INTERNAL_FILES_H

#include <stdio.h>
#include <tessarn/dir.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The value of an environment variable, or NULL when it is not set. The
 * value is the environment's own storage (never free it). The library's
 * settings come from here, so in set-user-id, set-group-id or otherwise
 * privileged processes nothing is returned. Environment values are bytes
 * here, so TESSARN_WIN32_UTF8 changes nothing.
 */
const char *tsrn_env_lookup(const char *name);

/* Opens a file; names are byte strings, UTF-8 ones included. NULL path
 * gives NULL. */
FILE *tessarn_fopen(const char *path, const char *mode);

#ifdef __cplusplus
}
#endif
#endif
