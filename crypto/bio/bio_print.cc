// Formatted output to a BIO.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/str.h"


extern "C" {

int BIO_vprintf(BIO *bio, const char *format, va_list args)
{
    char stackbuf[512];
    va_list cp;

    if (format == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (tsrn_format_has_count_conversion(format)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    va_copy(cp, args);
    int n = vsnprintf(stackbuf, sizeof(stackbuf), format, cp);
    va_end(cp);
    if (n < 0)
        return -1;
    if ((size_t)n < sizeof(stackbuf))
        return BIO_write(bio, stackbuf, n);

    // Too long for the stack: format again into a buffer of the full size,
    // so the text still reaches the BIO in one write.
    char *heapbuf = static_cast<char *>(TSRN_malloc((size_t)n + 1));
    if (heapbuf == nullptr)
        return -1;
    int m = vsnprintf(heapbuf, (size_t)n + 1, format, args);
    int ret = m == n ? BIO_write(bio, heapbuf, n) : -1;
    TSRN_free(heapbuf);
    return ret;
}

int BIO_printf(BIO *bio, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = BIO_vprintf(bio, format, args);
    va_end(args);
    return ret;
}

}  // extern "C"
