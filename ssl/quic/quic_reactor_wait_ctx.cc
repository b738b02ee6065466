// Wait contexts: one thread's blocking sections on several reactors at
// once, with the same wake-up protocol as a single reactor.
#include "quic_reactor.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// A linear search; enter adds an entry only when this finds none, which keeps one entry per
// reactor.
QUIC_REACTOR_WAIT_CTX_ENTRY *find_entry(QUIC_REACTOR_WAIT_CTX *ctx, const QUIC_REACTOR *rtor)
{
    for (QUIC_REACTOR_WAIT_CTX_ENTRY *e = ctx->first; e != nullptr; e = e->next)
        if (e->rtor == rtor)
            return e;
    return nullptr;
}

}  // namespace

extern "C" {

void tsrn_quic_reactor_wait_ctx_init(QUIC_REACTOR_WAIT_CTX *ctx)
{
    ctx->first = ctx->last = nullptr;
    ctx->count = 0;
}

int tsrn_quic_reactor_wait_ctx_enter(QUIC_REACTOR_WAIT_CTX *ctx, QUIC_REACTOR *rtor)
{
    QUIC_REACTOR_WAIT_CTX_ENTRY *e = find_entry(ctx, rtor);
    if (e == nullptr) {
        e = static_cast<QUIC_REACTOR_WAIT_CTX_ENTRY *>(TSRN_zalloc(sizeof(*e)));
        if (e == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            return 0;
        }
        // The entry stays listed after its section is left, so entering the same reactor again
        // reuses it without allocating.
        e->rtor = rtor;
        if (ctx->last != nullptr)
            ctx->last->next = e;
        else
            ctx->first = e;
        ctx->last = e;
        ctx->count++;
    }
    // Nested enters count as one waiter: after two enters and one leave, the reactor still sees
    // this thread as blocked.
    if (e->active_count++ == 0)
        tsrn_quic_reactor_enter_blocking_section(rtor);
    return 1;
}

void tsrn_quic_reactor_wait_ctx_leave(QUIC_REACTOR_WAIT_CTX *ctx, QUIC_REACTOR *rtor)
{
    QUIC_REACTOR_WAIT_CTX_ENTRY *e = find_entry(ctx, rtor);
    if (e == nullptr || e->active_count == 0)
        return;  // never entered: nothing to leave
    // Only the outermost leave reaches the reactor. Its result and epoch are kept for
    // tsrn_quic_reactor_wait_ctx_wait_notifier, because the caller still holds the mutex here.
    if (--e->active_count == 0)
        e->blocking = tsrn_quic_reactor_leave_blocking_section(rtor, &e->signal_epoch);
}

void tsrn_quic_reactor_wait_ctx_wait_notifier(QUIC_REACTOR_WAIT_CTX *ctx)
{
    for (QUIC_REACTOR_WAIT_CTX_ENTRY *e = ctx->first; e != nullptr; e = e->next) {
        if (!e->blocking)
            continue;
        // Locks that reactor's mutex itself, and returns at once if the epoch has already moved
        // on.
        tsrn_quic_reactor_wait_for_epoch(e->rtor, e->signal_epoch);
        e->blocking = 0;
    }
}

// Frees the entries without leaving their sections, so each enter needs its leave first, or the
// reactor's waiter count stays raised.
void tsrn_quic_reactor_wait_ctx_cleanup(QUIC_REACTOR_WAIT_CTX *ctx)
{
    QUIC_REACTOR_WAIT_CTX_ENTRY *e = ctx->first;
    while (e != nullptr) {
        QUIC_REACTOR_WAIT_CTX_ENTRY *next = e->next;
        TSRN_free(e);
        e = next;
    }
    tsrn_quic_reactor_wait_ctx_init(ctx);
}

}  // extern "C"
