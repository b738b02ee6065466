// The null BIO: a sink that accepts and drops everything and never has data.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"

namespace {

// Discards writes while reporting them as complete, and answers reads with 0, so data goes in and
// none comes out. The BIO argument is unused throughout, hence the table has no create or free
// function.
int null_write(BIO *, const char *, int inl)
{
    return inl;
}

int null_read(BIO *, char *, int)
{
    return 0;
}

int null_puts(BIO *, const char *str)
{
    if (str == nullptr)
        return 0;
    size_t n = strlen(str);
    // A length that does not fit the int result is reported as -1.
    return n > INT_MAX ? -1 : (int)n;
}

int null_gets(BIO *, char *, int)
{
    return 0;
}

long null_ctrl(BIO *, int cmd, long, void *)
{
    switch (cmd) {
    // End of data holds at all times, so BIO_CTRL_EOF answers 1 like the controls that have
    // nothing to do.
    case BIO_CTRL_RESET:
    case BIO_CTRL_EOF:
    case BIO_CTRL_SET:
    case BIO_CTRL_SET_CLOSE:
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD null_method = {
    BIO_TYPE_NULL, "NULL",
    tsrn_bio_bwrite_conv, null_write,
    tsrn_bio_bread_conv, null_read,
    null_puts, null_gets, null_ctrl,
    nullptr, nullptr,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_s_null(void)
{
    return &null_method;
}
