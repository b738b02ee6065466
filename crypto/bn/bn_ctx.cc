// The temporary-number pool: numbers handed out in nested frames and reused
// from one frame to the next.
#include <string.h>

#include "crypto/bn.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

// Hands out scratch numbers in nested frames from a linked list of blocks, so that slots are
// reused instead of allocated per call. BN_CTX_start records how many numbers are out, BN_CTX_get
// takes the next slot, and BN_CTX_close_frame steps back to the recorded count, so each start
// needs its own close, innermost first. A failure stays in the context and makes further gets
// return null until the failed frame is closed. The zeroed allocation gives an empty pool; blocks
// and marks are allocated on first use.
BN_CTX *ctx_create(TSRN_LIB_CTX *libctx, int flags)
{
    BN_CTX *ctx = (BN_CTX *)TSRN_zalloc(sizeof(*ctx));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = libctx;
    ctx->flags = flags;
    return ctx;
}

} // namespace

extern "C" {

BN_CTX *BN_CTX_create_in_libctx(TSRN_LIB_CTX *libctx)
{
    return ctx_create(libctx, 0);
}

BN_CTX *BN_CTX_create(void)
{
    return ctx_create(nullptr, 0);
}

BN_CTX *BN_CTX_create_secure_in_libctx(TSRN_LIB_CTX *libctx)
{
    return ctx_create(libctx, BN_CTX_FLAG_SECURE);
}

BN_CTX *BN_CTX_create_secure(void)
{
    return ctx_create(nullptr, BN_CTX_FLAG_SECURE);
}

TSRN_LIB_CTX *tsrn_bn_ctx_libctx(const BN_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->libctx;
}

void BN_CTX_start(BN_CTX *ctx)
{
    // After a failure a start only counts itself and stores no mark; the matching close undoes the
    // count and leaves the marks of the outer frames alone.
    if (ctx->error_depth > 0 || ctx->too_many) {
        ctx->error_depth++;
        return;
    }
    if (ctx->frame_depth == ctx->frame_capacity) {
        unsigned int newcap = ctx->frame_capacity == 0 ? 32u : ctx->frame_capacity * 3u / 2u;
        unsigned int *marks = nullptr;
        // Capacity grows 32, 48, 72; a product that wraps is not larger, so marks stays null and
        // the start fails.
        if (newcap > ctx->frame_capacity)
            marks = (unsigned int *)TSRN_malloc_array(newcap, sizeof(unsigned int));
        if (marks == nullptr) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_TEMPORARY_VARIABLES);
            ctx->error_depth++;
            return;
        }
        if (ctx->frame_depth > 0)
            memcpy(marks, ctx->frame_marks, ctx->frame_depth * sizeof(unsigned int));
        TSRN_free(ctx->frame_marks);
        ctx->frame_marks = marks;
        ctx->frame_capacity = newcap;
    }
    ctx->frame_marks[ctx->frame_depth++] = ctx->used;
}

BIGNUM *BN_CTX_get(BN_CTX *ctx)
{
    BIGNUM *bn;

    // One failed get makes the following ones fail too, so a caller may take several numbers and
    // test only the last.
    if (ctx->error_depth > 0 || ctx->too_many)
        return nullptr;
    if (ctx->pool_used == ctx->pool_size) {
        BN_POOL_ITEM *item = (BN_POOL_ITEM *)TSRN_malloc(sizeof(*item));
        if (item == nullptr) {
            ctx->too_many = 1;
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_TEMPORARY_VARIABLES);
            return nullptr;
        }
        for (int i = 0; i < BN_CTX_POOL_SIZE; i++) {
            BN_init_empty(&item->numbers[i]);
            if (ctx->flags & BN_CTX_FLAG_SECURE)
                item->numbers[i].flags |= BN_FLAG_SECURE;
        }
        item->previous = ctx->pool_tail;
        item->next = nullptr;
        if (ctx->pool_head == nullptr)
            ctx->pool_head = item;
        else
            ctx->pool_tail->next = item;
        ctx->pool_tail = item;
        ctx->pool_current = item;
        ctx->pool_size += BN_CTX_POOL_SIZE;
        bn = &item->numbers[0];
    } else {
        unsigned int index = ctx->pool_used % BN_CTX_POOL_SIZE;
        if (ctx->pool_used == 0)
            ctx->pool_current = ctx->pool_head;
        else if (index == 0)
            ctx->pool_current = ctx->pool_current->next;
        bn = &ctx->pool_current->numbers[index];
    }
    ctx->pool_used++;
    BN_set_zero(bn);
    // The previous user of the slot may have set this flag; it must not carry over.
    bn->flags &= ~BN_FLAG_CONSTTIME;
    ctx->used++;
    return bn;
}

void BN_CTX_close_frame(BN_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->error_depth > 0) {
        ctx->error_depth--;
        return;
    }
    if (ctx->frame_depth == 0)
        return; /* unmatched close: nothing to hand back */
    unsigned int m = ctx->frame_marks[--ctx->frame_depth];
    if (m < ctx->used) {
        unsigned int k = ctx->used - m;
        // Slot of the last number handed out; stepping back k slots moves pool_current to the
        // previous block on passing slot 0.
        unsigned int index = (ctx->pool_used - 1) % BN_CTX_POOL_SIZE;
        ctx->pool_used -= k;
        while (k-- > 0) {
            if (index == 0) {
                index = BN_CTX_POOL_SIZE - 1;
                // When the last step empties the pool, pool_current stays on the head block
                // instead of becoming null.
                if (k > 0 || ctx->pool_current->previous != nullptr)
                    ctx->pool_current = ctx->pool_current->previous;
            } else {
                index--;
            }
        }
    }
    ctx->used = m;
    // The frame in which a get failed is now closed, so the outer frame can take numbers again.
    ctx->too_many = 0;
}

void BN_CTX_release(BN_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    TSRN_free(ctx->frame_marks);
    BN_POOL_ITEM *item = ctx->pool_head;
    while (item != nullptr) {
        // The link is read first because the block is freed below.
        BN_POOL_ITEM *next = item->next;
        for (int i = 0; i < BN_CTX_POOL_SIZE; i++) {
            if (item->numbers[i].words != nullptr)
                BN_release_wiped(&item->numbers[i]);
        }
        TSRN_free(item);
        item = next;
    }
    TSRN_free(ctx);
}

} // extern "C"
