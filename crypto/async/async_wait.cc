// Wait contexts: the descriptors and callback by which a paused job tells
// its caller what it waits for.
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "async_local.h"

extern "C" {

// Keeps a linked list of descriptors, each under a caller-chosen key, together with a callback and
// a status. Entries carry add and del marks that record changes since the last reset, and numadd
// and numdel count them. ASYNC_pause_job resets the marks when a job resumes, so a caller
// interested in the changes must read them between the pause and the resume.
ASYNC_WAIT_CTX *ASYNC_WAIT_CTX_new(void)
{
    return static_cast<ASYNC_WAIT_CTX *>(TSRN_zalloc(sizeof(ASYNC_WAIT_CTX)));
}

// Runs the cleanup of entries still in use. One marked deleted is only freed, since
// ASYNC_WAIT_CTX_clear_fd has already withdrawn it.
void ASYNC_WAIT_CTX_free(ASYNC_WAIT_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    fd_lookup_st *curr = ctx->fds;
    while (curr != nullptr) {
        if (!curr->del && curr->cleanup != nullptr)
            curr->cleanup(ctx, curr->key, curr->fd, curr->custom_data);
        fd_lookup_st *next = curr->next;
        TSRN_free(curr);
        curr = next;
    }
    TSRN_free(ctx);
}

// Puts the entry at the head without looking for an equal key, so the newest one hides older ones.
// After adding fd 5 and then fd 7 under one key, a lookup gives 7; clearing the key once makes it
// give 5.
int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX *ctx, const void *key, TSRN_ASYNC_FD fd,
                               void *custom_data,
                               void (*cleanup)(ASYNC_WAIT_CTX *, const void *, TSRN_ASYNC_FD,
                                               void *))
{
    if (ctx == nullptr)
        return 0;
    fd_lookup_st *e = static_cast<fd_lookup_st *>(TSRN_zalloc(sizeof(fd_lookup_st)));
    if (e == nullptr)
        return 0;
    e->key = key;
    e->fd = fd;
    e->custom_data = custom_data;
    e->cleanup = cleanup;
    e->add = 1;
    e->next = ctx->fds;
    ctx->fds = e;
    ctx->numadd++;
    return 1;
}

// Keys match by pointer identity, not by content, and entries marked deleted are passed over.
int ASYNC_WAIT_CTX_get_fd(ASYNC_WAIT_CTX *ctx, const void *key, TSRN_ASYNC_FD *fd,
                          void **custom_data)
{
    if (ctx == nullptr || fd == nullptr)
        return 0;
    for (fd_lookup_st *c = ctx->fds; c != nullptr; c = c->next) {
        if (c->del || c->key != key)
            continue;
        *fd = c->fd;
        if (custom_data != nullptr)
            *custom_data = c->custom_data;
        return 1;
    }
    return 0;
}

// Nothing bounds the writes to fd, so the array must have room for every live entry. Call first
// with a null fd to obtain the count.
int ASYNC_WAIT_CTX_get_all_fds(ASYNC_WAIT_CTX *ctx, TSRN_ASYNC_FD *fd, size_t *numfds)
{
    if (ctx == nullptr || numfds == nullptr)
        return 0;
    *numfds = 0;
    for (fd_lookup_st *c = ctx->fds; c != nullptr; c = c->next) {
        if (c->del)
            continue;
        if (fd != nullptr)
            *fd++ = c->fd;
        (*numfds)++;
    }
    return 1;
}

int ASYNC_WAIT_CTX_get_changed_fds(ASYNC_WAIT_CTX *ctx, TSRN_ASYNC_FD *addfd, size_t *numaddfds,
                                   TSRN_ASYNC_FD *delfd, size_t *numdelfds)
{
    if (ctx == nullptr || numaddfds == nullptr || numdelfds == nullptr)
        return 0;
    *numaddfds = ctx->numadd;
    *numdelfds = ctx->numdel;
    // With both arrays null this is a query for the counts, which the caller needs to size the
    // arrays for a second call.
    if (addfd == nullptr && delfd == nullptr)
        return 1;
    for (fd_lookup_st *c = ctx->fds; c != nullptr; c = c->next) {
        // An entry added and deleted within one pause is reported by neither.
        if (c->add && !c->del && addfd != nullptr)
            *addfd++ = c->fd;
        if (c->del && !c->add && delfd != nullptr)
            *delfd++ = c->fd;
    }
    return 1;
}

// Removes the first live entry with this key without running its cleanup, which is left to the
// caller. Returns 0 if there is none.
int ASYNC_WAIT_CTX_clear_fd(ASYNC_WAIT_CTX *ctx, const void *key)
{
    if (ctx == nullptr)
        return 0;
    fd_lookup_st *prev = nullptr;
    for (fd_lookup_st *c = ctx->fds; c != nullptr; prev = c, c = c->next) {
        if (c->del || c->key != key)
            continue;
        if (c->add) {
            // Added and removed before anyone looked: forget it entirely.
            if (prev == nullptr)
                ctx->fds = c->next;
            else
                prev->next = c->next;
            TSRN_free(c);
            ctx->numadd--;
            return 1;
        }
        // The entry was there before the last reset, so it stays in the list, marked, until the
        // deletion can be reported; async_wait_ctx_reset_counts then frees it.
        c->del = 1;
        ctx->numdel++;
        return 1;
    }
    return 0;
}

int ASYNC_WAIT_CTX_set_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn callback,
                                void *callback_arg)
{
    if (ctx == nullptr)
        return 0;
    ctx->callback = callback;
    ctx->callback_arg = callback_arg;
    return 1;
}

// Returns 0 and leaves both outputs unwritten when no callback is set.
int ASYNC_WAIT_CTX_get_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn *callback,
                                void **callback_arg)
{
    if (ctx == nullptr || ctx->callback == nullptr)
        return 0;
    *callback = ctx->callback;
    *callback_arg = ctx->callback_arg;
    return 1;
}

int ASYNC_WAIT_CTX_set_status(ASYNC_WAIT_CTX *ctx, int status)
{
    if (ctx == nullptr)
        return 0;
    ctx->status = status;
    return 1;
}

int ASYNC_WAIT_CTX_get_status(ASYNC_WAIT_CTX *ctx)
{
    return ctx == nullptr ? 0 : ctx->status;
}

}  // extern "C"

// After a pause the changes have been seen: entries marked deleted go, the
// added ones become ordinary.
void async_wait_ctx_reset_counts(ASYNC_WAIT_CTX *ctx)
{
    // prev moves only past entries that are kept, so several deleted entries in a row are unlinked
    // correctly, including at the head.
    fd_lookup_st *prev = nullptr, *c = ctx->fds;
    ctx->numadd = 0;
    ctx->numdel = 0;
    while (c != nullptr) {
        if (c->del) {
            fd_lookup_st *next = c->next;
            if (prev == nullptr)
                ctx->fds = next;
            else
                prev->next = next;
            TSRN_free(c);
            c = next;
            continue;
        }
        c->add = 0;
        prev = c;
        c = c->next;
    }
}
