// Pieces shared by the filter BIOs (those that sit in front of a next BIO)
// and by the source/sink BIOs.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"

extern "C" {

long tsrn_bio_filter_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp)
{
    if (b->next_bio == nullptr)
        return 0;
    return BIO_callback_ctrl(b->next_bio, cmd, fp);
}

long tsrn_bio_filter_ctrl_next(BIO *b, int cmd, long num, void *ptr)
{
    BIO_clear_retry_flags(b);
    long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
    BIO_copy_next_retry(b);
    return ret;
}

int tsrn_bio_puts_via_write(BIO *b, const char *str, int (*write_fn)(BIO *, const char *, int))
{
    size_t n = strlen(str);
    if (n > INT_MAX)
        return -1;
    return write_fn(b, str, (int)n);
}

}  // extern "C"
