/* Growable byte buffer. */
#include <string.h>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

/* Moves a secure block to a larger one. The old block is wiped over its whole
 * allocated size before release: after a shrink without clearing, bytes beyond
 * the length may still hold secrets. */
char *sec_alloc_realloc(BUF_MEM *str, size_t len)
{
    // If this fails, the old block stays in str untouched.
    char *ret = static_cast<char *>(TSRN_secure_malloc(len));
    if (str->data != nullptr) {
        if (ret != nullptr) {
            memcpy(ret, str->data, str->length);
            TSRN_secure_clear_free(str->data, str->max);
            str->data = nullptr;
        }
    }
    return ret;
}

// The clean mode wipes the bytes cut off by a shrink and moves ordinary blocks with
// TSRN_clear_realloc.
enum class GrowMode { plain, clean };

// Sets the length to len, reusing the block where it is large enough. Returns len, or 0 on
// failure, so a request for length 0 also returns 0.
size_t grow(BUF_MEM *str, size_t len, GrowMode mode, const char *func)
{
    if (str->length >= len) {
        if (mode == GrowMode::clean && str->data != nullptr)
            TESSARN_wipe(str->data + len, str->length - len);
        str->length = len;
        return len;
    }
    // Bytes past the old length may be left over from a shrink or never written, so they are
    // zeroed before they count as content.
    if (str->max >= len) {
        if (str->data != nullptr)
            memset(str->data + str->length, 0, len - str->length);
        str->length = len;
        return len;
    }
    if (len > BUF_MEM_MAX_LENGTH) {
        ERR_new();
        ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
        ERR_set_error(ERR_LIB_BUF, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
        return 0;
    }
    // Leaves about a third spare to save later moves: 10 gives 13 / 3 * 4 = 16.
    size_t n = (len + 3) / 3 * 4;
    char *ret;
    if ((str->flags & BUF_MEM_FLAG_SECURE) != 0)
        ret = sec_alloc_realloc(str, n);
    else if (mode == GrowMode::clean)
        ret = static_cast<char *>(TSRN_clear_realloc(str->data, str->max, n));
    else
        ret = static_cast<char *>(TSRN_realloc(str->data, n));
    // The fields of str are still unchanged here, so the buffer keeps its old content and length.
    if (ret == nullptr)
        return 0;
    str->data = ret;
    str->max = n;
    memset(str->data + str->length, 0, len - str->length);
    str->length = len;
    return len;
}

} // namespace

extern "C" {

// The flags must be set before the first growth, because grow and BUF_MEM_free choose the
// allocator by them.
BUF_MEM *BUF_MEM_new_ex(uint32_t flags)
{
    BUF_MEM *ret = BUF_MEM_new();
    if (ret != nullptr)
        ret->flags = flags;
    return ret;
}

BUF_MEM *BUF_MEM_new(void)
{
    return static_cast<BUF_MEM *>(TSRN_zalloc(sizeof(BUF_MEM)));
}

void BUF_MEM_free(BUF_MEM *a)
{
    if (a == nullptr)
        return;
    // Passes max, not length, so that the bytes beyond the length are covered too.
    if (a->data != nullptr) {
        if ((a->flags & BUF_MEM_FLAG_SECURE) != 0)
            TSRN_secure_clear_free(a->data, a->max);
        else
            TSRN_clear_free(a->data, a->max);
    }
    TSRN_free(a);
}

size_t BUF_MEM_grow(BUF_MEM *str, size_t len)
{
    return grow(str, len, GrowMode::plain, "BUF_MEM_grow");
}

size_t BUF_MEM_grow_clean(BUF_MEM *str, size_t len)
{
    return grow(str, len, GrowMode::clean, "BUF_MEM_grow_clean");
}

// Copies in to out in reverse order, or reverses out in place when in is null; a non-null in must
// not overlap out. For an odd size the middle byte stays put in place.
void BUF_reverse_bytes(unsigned char *out, const unsigned char *in, size_t size)
{
    if (size == 0)
        return;
    if (in != nullptr) {
        out += size - 1;
        for (size_t i = 0; i < size; i++)
            *out-- = *in++;
    } else {
        unsigned char *q = out + size - 1;
        for (size_t i = 0; i < size / 2; i++) {
            unsigned char c = *q;
            *q-- = *out;
            *out++ = c;
        }
    }
}

} // extern "C"
