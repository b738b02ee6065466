/* Environment variables and files (crypto/platform/env.cc and files.cc). */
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

/* The kind of a file system entry: 1 directory, 0 anything else, -1 when it
 * cannot be examined (errno tells why). */
TSRN_EXPORT int tsrn_path_is_directory(const char *path);

/* Open streams. The calls behave as their C library namesakes; seeks count
 * from the start of the stream. tsrn_file_is_regular: 1 for a regular file. */
size_t tsrn_file_read(FILE *fp, void *buf, size_t len);
size_t tsrn_file_write(FILE *fp, const void *buf, size_t len);
char *tsrn_file_gets(FILE *fp, char *buf, int size);
int tsrn_file_error(FILE *fp);
int tsrn_file_eof(FILE *fp);
int tsrn_file_seek(FILE *fp, long offset);
long tsrn_file_tell(FILE *fp);
int tsrn_file_flush(FILE *fp);
int tsrn_file_close(FILE *fp);
int tsrn_file_is_regular(FILE *fp);

/* Open descriptors: read and write give the byte count or -1 (errno set);
 * seek moves to offset from the start (from_current: from the current
 * position) and gives the new position or -1. */
long tsrn_fd_read(int fd, void *buf, size_t len);
long tsrn_fd_write(int fd, const void *buf, size_t len);
long tsrn_fd_seek(int fd, long offset, int from_current);
int tsrn_fd_close(int fd);

#ifdef __cplusplus
}
#endif
#endif
