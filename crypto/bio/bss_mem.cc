// Memory BIOs: a growable byte queue (optionally in the secure heap) and a
// read-only view of caller memory.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// buf holds the storage; readp describes the unread part of it. For a
// read-only BIO the roles swap: buf is the moving view, readp the initial
// view that a reset restores.
struct bio_buf_mem {
    BUF_MEM *buf;
    BUF_MEM *readp;  // points at view_store, made with the state
    BUF_MEM view_store;
};

inline bio_buf_mem *state(BIO *b)
{
    return static_cast<bio_buf_mem *>(b->ptr);
}

inline bool readonly(const BIO *b)
{
    return (b->flags & BIO_FLAGS_MEM_READONLY) != 0;
}

// The header that reads consume.
inline BUF_MEM *view(BIO *b)
{
    return readonly(b) ? state(b)->buf : state(b)->readp;
}

int mem_init(BIO *b, uint32_t flags)
{
    bio_buf_mem *bb = static_cast<bio_buf_mem *>(TSRN_zalloc(sizeof(*bb)));
    if (bb == nullptr)
        return 0;
    bb->buf = BUF_MEM_new_ex(flags);
    if (bb->buf == nullptr) {
        TSRN_free(bb);
        return 0;
    }
    bb->readp = &bb->view_store;
    *bb->readp = *bb->buf;
    b->shutdown = 1;
    b->init = 1;
    b->num = -1;
    b->ptr = bb;
    b->flags |= BIO_FLAGS_MEM_DEFAULT_EOF;
    return 1;
}

int mem_new(BIO *b)
{
    return mem_init(b, 0);
}

int secmem_new(BIO *b)
{
    return mem_init(b, BUF_MEM_FLAG_SECURE);
}

// Releases the storage when the BIO owns it; the caller's bytes of a
// read-only BIO are never freed.
void mem_buf_free(BIO *b)
{
    bio_buf_mem *bb = state(b);
    if (bb == nullptr || !b->shutdown || !b->init || bb->buf == nullptr)
        return;
    if (readonly(b))
        bb->buf->data = nullptr;
    BUF_MEM_free(bb->buf);
    bb->buf = nullptr;
}

int mem_free(BIO *b)
{
    bio_buf_mem *bb = state(b);
    if (bb == nullptr)
        return 0;
    mem_buf_free(b);
    TSRN_free(bb);
    b->ptr = nullptr;
    return 1;
}

// Moves the unread bytes to the start of the storage.
void mem_buf_sync(BIO *b)
{
    bio_buf_mem *bb = state(b);
    if (bb == nullptr || readonly(b) || bb->readp->data == bb->buf->data)
        return;
    memmove(bb->buf->data, bb->readp->data, bb->readp->length);
    bb->buf->length = bb->readp->length;
    bb->readp->data = bb->buf->data;
}

int mem_read(BIO *b, char *out, int outl)
{
    BUF_MEM *bm = view(b);
    BIO_clear_retry_flags(b);

    int ret = outl;
    if (outl >= 0 && (size_t)outl > bm->length)
        ret = (int)bm->length;
    if (out != nullptr && ret > 0) {
        memcpy(out, bm->data, (size_t)ret);
        bm->length -= (size_t)ret;
        bm->max -= (size_t)ret;
        bm->data += ret;
    } else if (bm->length == 0) {
        ret = b->num;
        if (ret != 0)
            BIO_set_retry_read(b);
    }
    return ret;
}

int mem_write(BIO *b, const char *in, int inl)
{
    bio_buf_mem *bb = state(b);

    if (readonly(b)) {
        ERR_raise(ERR_LIB_BIO, BIO_R_WRITE_TO_READ_ONLY_BIO);
        return -1;
    }
    BIO_clear_retry_flags(b);
    if (inl < 1)
        return 0;
    if (in == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    const size_t blen = bb->readp->length;
    mem_buf_sync(b);
    if (BUF_MEM_grow_clean(bb->buf, blen + (size_t)inl) == 0)
        return -1;
    memcpy(bb->buf->data + blen, in, (size_t)inl);
    *bb->readp = *bb->buf;
    return inl;
}

int mem_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, mem_write);
}

int mem_gets(BIO *b, char *buf, int size)
{
    BUF_MEM *bm = view(b);
    BIO_clear_retry_flags(b);

    long n = (long)(bm->length > INT_MAX ? INT_MAX : bm->length);
    if (n > (long)size - 1)
        n = (long)size - 1;
    if (n <= 0) {
        if (size > 0)
            *buf = '\0';
        return 0;
    }
    const char *p = bm->data;
    long i;
    for (i = 0; i < n; i++) {
        if (p[i] == '\n') {
            i++;
            break;
        }
    }
    int ret = mem_read(b, buf, (int)i);
    if (ret > 0)
        buf[ret] = '\0';
    return ret;
}

long mem_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    bio_buf_mem *bb = state(b);
    long ret = 1;
    BUF_MEM *bm, *bo;
    if (readonly(b)) {
        bm = bb->buf;
        bo = bb->readp;
    } else {
        bm = bb->readp;
        bo = bb->buf;
    }
    const long off = (bm->data == bo->data) ? 0 : (long)(bm->data - bo->data);
    const long remain = (long)bm->length;

    switch (cmd) {
    case BIO_CTRL_RESET:
        if (bb->buf->data != nullptr) {
            if (!readonly(b)) {
                if ((b->flags & BIO_FLAGS_MEM_KEEP_ON_RESET) == 0) {
                    memset(bb->buf->data, 0, bb->buf->max);
                    bb->buf->length = 0;
                }
                *bb->readp = *bb->buf;
            } else {
                *bb->buf = *bb->readp;
            }
        }
        break;
    case BIO_CTRL_EOF:
        ret = remain == 0 && (b->num == 0 || (b->flags & BIO_FLAGS_MEM_DEFAULT_EOF) != 0);
        break;
    case BIO_CTRL_INFO:
        if (ptr != nullptr)
            *static_cast<char **>(ptr) = bm->data;
        ret = remain;
        break;
    case BIO_CTRL_PENDING:
        ret = remain;
        break;
    case BIO_CTRL_GET_CLOSE:
        ret = b->shutdown;
        break;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        break;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        break;
    case BIO_C_SET_BUF_MEM:
        if (ptr == nullptr)
            return 0;  // a memory BIO always has storage
        mem_buf_free(b);
        b->shutdown = (int)num;
        bb->buf = static_cast<BUF_MEM *>(ptr);
        *bb->readp = *bb->buf;
        // The BIO now works on the given buffer like any memory BIO. Left
        // read-only, reads would move the caller's own header (whose data
        // pointer the caller later frees) and the free would drop its data.
        b->flags &= ~BIO_FLAGS_MEM_READONLY;
        break;
    case BIO_C_GET_BUF_MEM_PTR:
        if (ptr != nullptr) {
            if (!readonly(b))
                mem_buf_sync(b);
            *static_cast<BUF_MEM **>(ptr) = bb->buf;
        }
        break;
    case BIO_CTRL_SEEK:
        if (num < 0 || num > off + remain)
            return -1;
        bm->data = bo->data + num;
        bm->length = bo->length - (size_t)num;
        bm->max = bo->max - (size_t)num;
        ret = num;
        break;
    case BIO_CTRL_TELL:
        ret = off > INT_MAX ? -1 : off;
        break;
    case BIO_C_SET_BUF_MEM_EOF_RETURN:
        b->num = (int)num;
        b->flags &= ~BIO_FLAGS_MEM_DEFAULT_EOF;
        break;
    default:
        ret = 0;
        break;
    }
    return ret;
}

constexpr BIO_METHOD mem_method = {
    BIO_TYPE_MEM, "memory buffer",
    tsrn_bio_bwrite_conv, mem_write,
    tsrn_bio_bread_conv, mem_read,
    mem_puts, mem_gets, mem_ctrl,
    mem_new, mem_free,
    nullptr, nullptr, nullptr,
};

constexpr BIO_METHOD secmem_method = {
    BIO_TYPE_MEM, "secure memory buffer",
    tsrn_bio_bwrite_conv, mem_write,
    tsrn_bio_bread_conv, mem_read,
    mem_puts, mem_gets, mem_ctrl,
    secmem_new, mem_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_mem(void)
{
    return &mem_method;
}

const BIO_METHOD *BIO_s_secmem(void)
{
    return &secmem_method;
}

BIO *BIO_new_mem_buf(const void *buf, int len)
{
    if (buf == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    size_t sz = len < 0 ? strlen(static_cast<const char *>(buf)) : (size_t)len;
    BIO *b = BIO_new(BIO_s_mem());
    if (b == nullptr)
        return nullptr;
    bio_buf_mem *bb = state(b);
    bb->buf->data = const_cast<char *>(static_cast<const char *>(buf));
    bb->buf->length = sz;
    bb->buf->max = sz;
    *bb->readp = *bb->buf;
    b->flags |= BIO_FLAGS_MEM_READONLY;
    // End of the caller's data is end of data, not "try again".
    b->num = 0;
    return b;
}

}  // extern "C"
