/*
 * The controlling terminal (crypto/platform/console.cc), for the console
 * prompt method. Nothing here ever waits for a terminal that is not there:
 * without a controlling terminal tsrn_console_open fails at once.
 */
#ifndef TESSARN_INTERNAL_CONSOLE_H
#define TESSARN_INTERNAL_CONSOLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the controlling terminal for reading and writing; a descriptor or -1. */
int tsrn_console_open(void);
void tsrn_console_close(int fd);
/* Writes all of text; 1 on success. */
int tsrn_console_write(int fd, const char *text, size_t len);

#define TSRN_CONSOLE_READ_FAILED (-1)
#define TSRN_CONSOLE_INTERRUPTED (-2)
/*
 * Writes prompt (may be NULL) once the terminal is set up, then reads one
 * line into buf (at most size - 1 bytes and a terminator); the rest
 * of a longer line is read and dropped. With echo 0 the terminal's echo is
 * off during the read. keep_newline keeps the line feed in buf. SIGINT and
 * SIGTERM are caught during the read: the terminal settings and the previous
 * signal dispositions are restored and the signal is raised again before
 * return. Returns the length, TSRN_CONSOLE_INTERRUPTED after SIGINT, or
 * TSRN_CONSOLE_READ_FAILED (end of input, read error, SIGTERM).
 */
int tsrn_console_read_line(int fd, const char *prompt, char *buf, size_t size, int echo,
                           int keep_newline);

#ifdef __cplusplus
}
#endif
#endif
