// BIO method tables built at run time, and the adapters that drive an
// int-form read or write through the size_t entry points.
#include <limits.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

extern "C" {

// Builds method tables at run time and adapts int-form read and write functions to the size_t form
// that the BIO calls use. A table starts empty, the setters fill its slots one at a time, and BIOs
// then point to it. Setting an int-form function stores it beside an adapter, which limits the
// length, calls it and splits its result into a status and a count.
int BIO_get_new_index(void)
{
    static int next_index = BIO_TYPE_START;
    return tsrn_ref_up(&next_index);
}

// Slots begin as null, which the BIO calls treat as unsupported. The name is copied, so the
// caller's string need not outlive the call, and a null name becomes an empty one.
BIO_METHOD *BIO_meth_new(int type, const char *name)
{
    BIO_METHOD *biom = static_cast<BIO_METHOD *>(TSRN_zalloc(sizeof(*biom)));
    if (biom == nullptr)
        return nullptr;
    char *copy = TSRN_strdup(name != nullptr ? name : "");
    if (copy == nullptr) {
        TSRN_free(biom);
        return nullptr;
    }
    biom->type = type;
    biom->name = copy;
    return biom;
}

// Frees the name as well, so pass only tables from BIO_meth_new. BIOs keep a plain pointer to
// their table, so free them first.
void BIO_meth_free(BIO_METHOD *biom)
{
    if (biom == nullptr)
        return;
    TSRN_free(const_cast<char *>(biom->name));
    TSRN_free(biom);
}

int tsrn_bio_bwrite_conv(BIO *bio, const char *data, size_t datal, size_t *written)
{
    // A longer request is cut, not refused. The caller learns from *written how much was taken and
    // must send the rest itself.
    if (datal > INT_MAX)
        datal = INT_MAX;
    int ret = bio->method->bwrite_old(bio, data, (int)datal);
    if (ret <= 0) {
        *written = 0;
        return ret;
    }
    *written = (size_t)ret;
    return 1;
}

int tsrn_bio_bread_conv(BIO *bio, char *data, size_t datal, size_t *readbytes)
{
    // An empty read succeeds at once; passed on, it could return 0 and be taken for end of data.
    if (datal == 0) {
        *readbytes = 0;
        return 1;
    }
    if (datal > INT_MAX)
        datal = INT_MAX;
    int ret = bio->method->bread_old(bio, data, (int)datal);
    // Cleared after each call, so an earlier end of data does not outlast a later read that
    // delivers bytes.
    BIO_clear_flags(bio, BIO_FLAGS_LEGACY_EOF);
    if (ret == 0) {
        // An old-style 0 is end of data even when the type's own query
        // disagrees; remember that for BIO_eof.
        if (BIO_ctrl(bio, BIO_CTRL_EOF, 0, nullptr) == 0)
            BIO_set_flags(bio, BIO_FLAGS_LEGACY_EOF);
        *readbytes = 0;
        return 0;
    }
    if (ret < 0) {
        *readbytes = 0;
        return ret;
    }
    *readbytes = (size_t)ret;
    return 1;
}

int BIO_meth_set_write(BIO_METHOD *biom, int (*write)(BIO *, const char *, int))
{
    // The two slots belong together: the adapter calls bwrite_old without testing it, so it must
    // be set whenever the adapter is installed.
    biom->bwrite_old = write;
    biom->bwrite = tsrn_bio_bwrite_conv;
    return 1;
}

int BIO_meth_set_write_ex(BIO_METHOD *biom, int (*bwrite)(BIO *, const char *, size_t, size_t *))
{
    biom->bwrite_old = nullptr;
    biom->bwrite = bwrite;
    return 1;
}

int BIO_meth_set_read(BIO_METHOD *biom, int (*read)(BIO *, char *, int))
{
    biom->bread_old = read;
    biom->bread = tsrn_bio_bread_conv;
    return 1;
}

int BIO_meth_set_read_ex(BIO_METHOD *biom, int (*bread)(BIO *, char *, size_t, size_t *))
{
    // Drops an int-form function set earlier, since the size_t form is now called directly.
    biom->bread_old = nullptr;
    biom->bread = bread;
    return 1;
}

int BIO_meth_set_puts(BIO_METHOD *biom, int (*puts)(BIO *, const char *))
{
    biom->bputs = puts;
    return 1;
}

int BIO_meth_set_gets(BIO_METHOD *biom, int (*gets)(BIO *, char *, int))
{
    biom->bgets = gets;
    return 1;
}

int BIO_meth_set_ctrl(BIO_METHOD *biom, long (*ctrl)(BIO *, int, long, void *))
{
    biom->ctrl = ctrl;
    return 1;
}

int BIO_meth_set_create(BIO_METHOD *biom, int (*create)(BIO *))
{
    biom->create = create;
    return 1;
}

int BIO_meth_set_destroy(BIO_METHOD *biom, int (*destroy)(BIO *))
{
    biom->destroy = destroy;
    return 1;
}

int BIO_meth_set_callback_ctrl(BIO_METHOD *biom, long (*callback_ctrl)(BIO *, int, BIO_info_cb *))
{
    biom->callback_ctrl = callback_ctrl;
    return 1;
}

// While this slot is null, BIO_sendmmsg fails with an unsupported-method error and reports zero
// messages.
int BIO_meth_set_sendmmsg(BIO_METHOD *biom,
                          int (*f)(BIO *, BIO_MSG *, size_t, size_t, uint64_t, size_t *))
{
    biom->bsendmmsg = f;
    return 1;
}

int BIO_meth_set_recvmmsg(BIO_METHOD *biom,
                          int (*f)(BIO *, BIO_MSG *, size_t, size_t, uint64_t, size_t *))
{
    biom->brecvmmsg = f;
    return 1;
}

}  // extern "C"
