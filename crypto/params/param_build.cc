/*
 * Parameter builder: pending items are kept in push order and laid out by
 * TSRN_PARAM_BLD_to_param as one allocation (records, then each plain
 * value at its own 8-byte aligned offset) plus one secure-heap block for
 * the secret values.
 */
#include <limits.h>
#include <string.h>

#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>
#include <tessarn/stack.h>

#include "internal/param_build.h"

namespace {

// Collects named values and turns them into one TSRN_PARAM array. The push functions check their
// input, and param_push queues an item and adds its size, in 8-byte blocks, to a running total for
// plain or secret data. TSRN_PARAM_BLD_to_param allocates from those totals, hands out the blocks
// in push order and has convert_item write the values. Native integers are copied when pushed, but
// big numbers and strings are only referenced, so they must stay alive until conversion. Keys are
// not copied at all and must outlive the resulting array.
constexpr size_t kBlock = 8;

/* One pending item. */
struct param_bld_def {
    const char *key;       /* borrowed */
    uint32_t type;         /* TSRN_PARAM_* */
    int secure;            /* data goes to the secure block */
    // For text this leaves out the terminator, which alloc_blocks does cover.
    size_t size;           /* the record's data_bytes */
    size_t alloc_blocks;   /* blocks reserved for the data */
    const BIGNUM *bn;      /* borrowed; converted at conversion time */
    const void *string;    /* borrowed bytes or text */
    unsigned char num[8];  /* native integer copied at push time */
};

}  // namespace

typedef param_bld_def TSRN_PARAM_BLD_DEF;
TSRN_DEFINE_STACK_OF(TSRN_PARAM_BLD_DEF)

struct tsrn_param_bld_st {
    size_t total_blocks;  /* blocks of non-secret data */
    size_t secure_blocks; /* blocks of secret data */
    STACK_OF(TSRN_PARAM_BLD_DEF) *items;
};

namespace {

void free_item(TSRN_PARAM_BLD_DEF *item)
{
    TSRN_free(item);
}

void free_all_items(TSRN_PARAM_BLD *bld)
{
    TSRN_PARAM_BLD_DEF *item;
    while ((item = sk_TSRN_PARAM_BLD_DEF_pop(bld->items)) != nullptr)
        free_item(item);
}

/* Creates and queues an item reserving alloc bytes; NULL on failure. */
TSRN_PARAM_BLD_DEF *param_push(TSRN_PARAM_BLD *bld, const char *key, size_t size, size_t alloc,
                               uint32_t type, bool secure)
{
    const size_t blocks = tsrn_param_bytes_to_blocks(alloc);
    size_t *total = secure ? &bld->secure_blocks : &bld->total_blocks;
    // Keeps the total times kBlock within size_t, which the multiplications in
    // TSRN_PARAM_BLD_to_param rely on.
    if (blocks > SIZE_MAX / kBlock - *total) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return nullptr;
    }
    // Zeroed memory matters: a null bn sends convert_item to its switch on type, and an untouched
    // num reads as zero.
    auto *item = static_cast<TSRN_PARAM_BLD_DEF *>(TSRN_zalloc(sizeof(TSRN_PARAM_BLD_DEF)));
    if (item == nullptr)
        return nullptr;
    item->key = key;
    item->type = type;
    item->size = size;
    item->alloc_blocks = blocks;
    item->secure = secure ? 1 : 0;
    *total += blocks;
    if (sk_TSRN_PARAM_BLD_DEF_push(bld->items, item) <= 0) {
        free_item(item);
        return nullptr;
    }
    return item;
}

int param_push_num(TSRN_PARAM_BLD *bld, const char *key, const void *num, size_t size,
                   uint32_t type)
{
    if (bld == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // num holds 8 bytes, so a wider value has to be refused before the memcpy below.
    if (size > sizeof(param_bld_def::num)) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return 0;
    }
    TSRN_PARAM_BLD_DEF *item = param_push(bld, key, size, size, type, false);
    if (item == nullptr)
        return 0;
    memcpy(item->num, num, size);
    return 1;
}

size_t bn_byte_length(const BIGNUM *bn)
{
    // Rounds bits up to bytes: 9 bits give (9 + 7) / 8 = 2, and zero gives 0.
    return ((size_t)BN_bit_length(bn) + 7) / 8;
}

int push_BN(TSRN_PARAM_BLD *bld, const char *key, const BIGNUM *bn, size_t sz, uint32_t type)
{
    if (bld == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (type != TSRN_PARAM_INTEGER && type != TSRN_PARAM_UNSIGNED_INTEGER)
        return 0;

    bool secure = false;
    if (bn != nullptr) {
        if (type == TSRN_PARAM_UNSIGNED_INTEGER && BN_test_negative(bn)) {
            ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED,
                           "Negative big numbers are unsupported for TSRN_PARAM_UNSIGNED_INTEGER");
            return 0;
        }
        if (sz < bn_byte_length(bn)) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
            return 0;
        }
        // A number marked secure gets its converted copy in the secure block as well.
        if (BN_query_flags(bn, BN_FLAG_SECURE) == BN_FLAG_SECURE)
            secure = true;
        if (sz == 0)
            sz = 1; /* zero takes one byte */
    }
    /* The padded conversions take an int length. */
    if (sz > (size_t)INT_MAX) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return 0;
    }
    // A null bn is allowed; the item then keeps a null bn and converts to sz zero bytes.
    TSRN_PARAM_BLD_DEF *item = param_push(bld, key, sz, sz, type, secure);
    if (item == nullptr)
        return 0;
    item->bn = bn;
    return 1;
}

/* Writes one item's value at data; 0 when a borrowed number no longer fits
 * the size it was pushed with. */
int convert_item(const TSRN_PARAM_BLD_DEF *item, unsigned char *data)
{
    if (item->bn != nullptr) {
        // The cast loses nothing, because push_BN refused sizes above INT_MAX.
        const int len = (int)item->size;
        const int r = item->type == TSRN_PARAM_UNSIGNED_INTEGER
                          ? BN_to_bytes_le_padded(item->bn, data, len)
                          : BN_to_signed_bytes_le_padded(item->bn, data, len);
        if (r < 0) {
            ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_INTEGER_OVERFLOW,
                           "big number for \"%s\" changed after it was pushed", item->key);
            return 0;
        }
        return 1;
    }
    switch (item->type) {
    case TSRN_PARAM_UTF8_PTR:
    case TSRN_PARAM_OCTET_PTR:
        *reinterpret_cast<const void **>(data) = item->string;
        break;
    case TSRN_PARAM_UTF8_STRING:
    case TSRN_PARAM_OCTET_STRING:
        if (item->size != 0) {
            if (item->string != nullptr)
                memcpy(data, item->string, item->size);
            else
                memset(data, 0, item->size);
        }
        // The push reserved size + 1 bytes for this type, so the terminator has its place.
        if (item->type == TSRN_PARAM_UTF8_STRING)
            data[item->size] = '\0';
        break;
    default:
        if (item->size == 0)
            break;
        // Native integers fit num. A larger size comes from a padded null big number and is
        // written as zeros.
        if (item->size <= sizeof(item->num))
            memcpy(data, item->num, item->size);
        else
            memset(data, 0, item->size);
        break;
    }
    return 1;
}

}  // namespace

extern "C" {

size_t tsrn_param_bytes_to_blocks(size_t bytes)
{
    // 9 bytes give 1 + 1 = 2 blocks. Dividing first avoids the overflow that bytes + 7 would have
    // near SIZE_MAX.
    return bytes / kBlock + (bytes % kBlock != 0);
}

TSRN_PARAM_BLD *TSRN_PARAM_BLD_new(void)
{
    auto *bld = static_cast<TSRN_PARAM_BLD *>(TSRN_zalloc(sizeof(TSRN_PARAM_BLD)));
    if (bld == nullptr)
        return nullptr;
    bld->items = sk_TSRN_PARAM_BLD_DEF_new_null();
    if (bld->items == nullptr) {
        TSRN_free(bld);
        return nullptr;
    }
    return bld;
}

// Accepts null. Frees the queued items but not the keys, numbers and strings they borrow.
void TSRN_PARAM_BLD_free(TSRN_PARAM_BLD *bld)
{
    if (bld == nullptr)
        return;
    free_all_items(bld);
    sk_TSRN_PARAM_BLD_DEF_free(bld->items);
    TSRN_free(bld);
}

int TSRN_PARAM_BLD_push_int(TSRN_PARAM_BLD *bld, const char *key, int num)
{
    return param_push_num(bld, key, &num, sizeof(num), TSRN_PARAM_INTEGER);
}

int TSRN_PARAM_BLD_push_uint(TSRN_PARAM_BLD *bld, const char *key, unsigned int num)
{
    return param_push_num(bld, key, &num, sizeof(num), TSRN_PARAM_UNSIGNED_INTEGER);
}

int TSRN_PARAM_BLD_push_long(TSRN_PARAM_BLD *bld, const char *key, long num)
{
    return param_push_num(bld, key, &num, sizeof(num), TSRN_PARAM_INTEGER);
}

int TSRN_PARAM_BLD_push_BN(TSRN_PARAM_BLD *bld, const char *key, const BIGNUM *bn)
{
    // The extra byte leaves room for the sign: -200 has a 1-byte magnitude but needs 2 bytes as a
    // signed value.
    if (bn != nullptr && BN_test_negative(bn))
        return push_BN(bld, key, bn, bn_byte_length(bn) + 1, TSRN_PARAM_INTEGER);
    return push_BN(bld, key, bn, bn == nullptr ? 0 : bn_byte_length(bn),
                   TSRN_PARAM_UNSIGNED_INTEGER);
}

int TSRN_PARAM_BLD_push_BN_pad(TSRN_PARAM_BLD *bld, const char *key, const BIGNUM *bn, size_t sz)
{
    // A negative number does not use sz; it takes its own byte length plus the sign byte.
    if (bn != nullptr && BN_test_negative(bn))
        return push_BN(bld, key, bn, bn_byte_length(bn) + 1, TSRN_PARAM_INTEGER);
    return push_BN(bld, key, bn, sz, TSRN_PARAM_UNSIGNED_INTEGER);
}

int TSRN_PARAM_BLD_push_utf8_string(TSRN_PARAM_BLD *bld, const char *key, const char *buf,
                                    size_t bsize)
{
    if (bld == nullptr || key == nullptr || buf == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A size of 0 means measure the text, so an explicit length of zero cannot be asked for a
    // non-empty string.
    if (bsize == 0)
        bsize = strlen(buf);
    // Otherwise bsize + 1 below would wrap to 0.
    if (bsize == SIZE_MAX) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return 0;
    }
    // The heap the source lives in decides: text from the secure heap is copied into the secure
    // block.
    const bool secure = CRYPTO_secure_allocated(buf) != 0;
    TSRN_PARAM_BLD_DEF *item =
        param_push(bld, key, bsize, bsize + 1, TSRN_PARAM_UTF8_STRING, secure);
    if (item == nullptr)
        return 0;
    item->string = buf;
    return 1;
}

int TSRN_PARAM_BLD_push_octet_string(TSRN_PARAM_BLD *bld, const char *key, const void *buf,
                                     size_t bsize)
{
    // Null with size 0 is a valid empty value; null with a claimed length is an error.
    if (bld == nullptr || key == nullptr || (buf == nullptr && bsize != 0)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const bool secure = buf != nullptr && CRYPTO_secure_allocated(buf) != 0;
    TSRN_PARAM_BLD_DEF *item = param_push(bld, key, bsize, bsize, TSRN_PARAM_OCTET_STRING, secure);
    if (item == nullptr)
        return 0;
    item->string = buf;
    return 1;
}

TSRN_PARAM *TSRN_PARAM_BLD_to_param(TSRN_PARAM_BLD *bld)
{
    if (bld == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const size_t num = (size_t)sk_TSRN_PARAM_BLD_DEF_num(bld->items);
    // One record more than there are items, for the end marker. Rounding to whole blocks keeps the
    // first value 8-byte aligned.
    const size_t p_blocks = tsrn_param_bytes_to_blocks((num + 1) * sizeof(TSRN_PARAM));
    if (bld->total_blocks > SIZE_MAX / kBlock - p_blocks) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return nullptr;
    }
    const size_t total = (p_blocks + bld->total_blocks) * kBlock;
    // Cannot wrap, because param_push bounded the sum of blocks.
    const size_t ss = bld->secure_blocks * kBlock;

    unsigned char *s = nullptr;
    // Without secret data no secure block is made, and the end record carries a null pointer and
    // size 0.
    if (ss != 0) {
        s = static_cast<unsigned char *>(TSRN_secure_zalloc(ss));
        if (s == nullptr) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_SECURE_MALLOC_FAILURE);
            return nullptr;
        }
    }
    auto *params = static_cast<TSRN_PARAM *>(TSRN_zalloc(total));
    if (params == nullptr) {
        TSRN_secure_clear_free(s, ss);
        return nullptr;
    }

    unsigned char *blk = reinterpret_cast<unsigned char *>(params) + p_blocks * kBlock;
    unsigned char *sblk = s;
    for (size_t i = 0; i < num; i++) {
        const TSRN_PARAM_BLD_DEF *item = sk_TSRN_PARAM_BLD_DEF_value(bld->items, (int)i);
        unsigned char *data;
        // Each cursor moves by the blocks reserved at push time: plain values of 4 and 12 bytes
        // land at offsets 0 and 8, and the next one at 24.
        if (item->secure) {
            data = sblk;
            sblk += item->alloc_blocks * kBlock;
        } else {
            data = blk;
            blk += item->alloc_blocks * kBlock;
        }
        TSRN_PARAM *p = &params[i];
        p->key = item->key;
        p->data_type = item->type;
        p->data = data;
        p->data_bytes = item->size;
        p->return_size = TSRN_PARAM_NOT_SET;
        if (!convert_item(item, data)) {
            /* Keep the builder as it was so that the caller can free it. */
            TSRN_secure_clear_free(s, ss);
            TSRN_clear_free(params, total);
            return nullptr;
        }
    }

    TSRN_PARAM *last = &params[num];
    // The null key stops a lookup. The record also carries the secure block and both sizes, so the
    // array itself describes its two allocations.
    last->key = nullptr;
    last->data_type = TSRN_PARAM_ALLOCATED_END;
    last->data = s;
    last->data_bytes = ss;
    last->return_size = total;

    // Reached only after every item converted. The builder is then empty and can be filled anew,
    // while a failed conversion leaves queue and totals in place.
    bld->total_blocks = 0;
    bld->secure_blocks = 0;
    free_all_items(bld);
    return params;
}

}  // extern "C"
