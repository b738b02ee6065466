// Fatal errors: a message on standard error, then abort().
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "tessarn/crypto.h"

extern "C" {

void TESSARN_showfatal(const char *fmta, ...)
{
    va_list ap;
    va_start(ap, fmta);
    vfprintf(stderr, fmta, ap);
    va_end(ap);
    fflush(stderr);
}

int TESSARN_isservice(void)
{
    return 0;
}

void TESSARN_die(const char *message, const char *file, int line)
{
    TESSARN_showfatal("%s:%d: Tessarn internal error: %s\n", file, line, message);
    abort();
}

}  // extern "C"
