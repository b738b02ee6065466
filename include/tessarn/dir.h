/* Directory listing. */
#ifndef TESSARN_DIR_H
#define TESSARN_DIR_H

#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tessarn_dir_ctx_st TESSARN_DIR_CTX;

/*
 * Returns the next entry name of directory ("." and ".." included, in the
 * order the system gives), or NULL at the end (errno 0) or on error (errno
 * EINVAL for a NULL argument or a directory that cannot be opened, ENOENT
 * for an empty name, ENOMEM). The first call, with *ctx NULL, opens the
 * directory and stores a context in *ctx; a failed open leaves it NULL. A
 * trailing slash followed by an asterisk is accepted and means the same as
 * the directory itself.
 * The returned name, at most 255 bytes, is valid until the next call.
 */
TSRN_EXPORT const char *TESSARN_DIR_read(TESSARN_DIR_CTX **ctx, const char *directory);
/* Ends a listing: frees the context and clears *ctx. 1 on success; 0 with
 * errno EINVAL when ctx or *ctx is NULL. */
TSRN_EXPORT int TESSARN_DIR_end(TESSARN_DIR_CTX **ctx);

#ifdef __cplusplus
}
#endif
#endif
