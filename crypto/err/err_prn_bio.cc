// Printing the error queue to a BIO.
#include <string.h>

#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

int print_to_bio(const char *str, size_t len, void *bp)
{
    return BIO_write(static_cast<BIO *>(bp), str, (int)len);
}

}  // namespace

extern "C" void ERR_print_errors(BIO *bp)
{
    ERR_print_errors_cb(print_to_bio, bp);
}
