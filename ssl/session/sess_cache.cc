// The context's session cache: the table keyed by (version, session id),
// the expiry-ordered list that eviction and flushing work from, lookups
// through the table and the get-session callback, and server session-id
// generation.
#include <cstring>

#include "../ssl_later.h"
#include "ssl_sess_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

// Stores, finds and retires sessions that a later handshake may resume. A cached session sits in
// both the table and the list, with one reference held for the cache, and the two are changed
// together under the context's write lock. Sessions leaving through eviction or a flush are
// gathered in a Departures and released after unlocking, so that callbacks can run without the
// lock. ssl_update_cache feeds the cache from a connection and now and then triggers a flush,
// while lookups hand their caller a reference of its own. New session ids are checked against the
// same table.
constexpr int kVerifyPeer = 1;
constexpr uint64_t kOpNoAntiReplay = 0x1000000ULL;
// The counters are indexed from 0, so each control number is rebased on SSL_CTRL_SESS_CONNECT.
constexpr int kStatConnectGood = SSL_CTRL_SESS_CONNECT_GOOD - SSL_CTRL_SESS_CONNECT;
constexpr int kStatAcceptGood = SSL_CTRL_SESS_ACCEPT_GOOD - SSL_CTRL_SESS_CONNECT;
constexpr int kStatCbHit = SSL_CTRL_SESS_CB_HIT - SSL_CTRL_SESS_CONNECT;
constexpr int kStatMisses = SSL_CTRL_SESS_MISSES - SSL_CTRL_SESS_CONNECT;
constexpr int kStatCacheFull = SSL_CTRL_SESS_CACHE_FULL - SSL_CTRL_SESS_CONNECT;

// Atomic because callers count both with and without the context lock. Relaxed order is enough, as
// no other data depends on a counter.
void count(SSL_CTX *ctx, int stat) { __atomic_add_fetch(&ctx->stats[stat], 1, __ATOMIC_RELAXED); }

// The first four id bytes, zero-padded, as a little-endian number.
uint32_t session_hash(const void *item)
{
    const auto *s = static_cast<const SSL_SESSION *>(item);
    // Id bytes 01 02 03 04 give 0x04030201, and a two-byte id 0A 0B gives 0x0B0A. The version is
    // left out, so equal ids of two versions share a hash and session_cmp tells them apart.
    unsigned char b[4] = {0, 0, 0, 0};
    memcpy(b, s->session_id, s->session_id_length < 4 ? s->session_id_length : 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16)
           | ((uint32_t)b[3] << 24);
}

int session_cmp(const void *stored, const void *key)
{
    const auto *a = static_cast<const SSL_SESSION *>(stored);
    const auto *b = static_cast<const SSL_SESSION *>(key);
    // Comparing the lengths first keeps memcmp within both ids. Any non-zero result means
    // different; the table needs no ordering.
    if (a->ssl_version != b->ssl_version || a->session_id_length != b->session_id_length)
        return 1;
    return memcmp(a->session_id, b->session_id, a->session_id_length);
}

// A lookup key for (version, id); the caller has checked the length.
void make_key(SSL_SESSION *key, int version, const unsigned char *id, size_t len)
{
    // Version, length and id are all that the hash and the comparison read, so the rest of the key
    // does not matter.
    key->ssl_version = version;
    key->session_id_length = len;
    if (len != 0)
        memcpy(key->session_id, id, len);
}

// ---- The expiry list (under the context lock) ----

// Unlinks s from the list of the context that holds it.
void list_remove(SSL_SESSION *s)
{
    // The owner says which list holds s, and null means none, so removing an unlinked session does
    // nothing.
    SSL_CTX *ctx = s->owner;
    if (ctx == nullptr)
        return;
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else
        ctx->session_cache_head = s->next;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    else
        ctx->session_cache_tail = s->prev;
    s->prev = s->next = nullptr;
    s->owner = nullptr;
}

void link_before(SSL_CTX *ctx, SSL_SESSION *s, SSL_SESSION *at)
{
    s->next = at;
    s->prev = at->prev;
    if (at->prev != nullptr)
        at->prev->next = s;
    else
        ctx->session_cache_head = s;
    at->prev = s;
}

// Head holds the latest expiry; an equal expiry goes nearer the head.
void list_add(SSL_CTX *ctx, SSL_SESSION *s)
{
    // Unlinking first lets a cached session move after its expiry has changed, and keeps it from
    // being compared with itself.
    list_remove(s);
    SSL_SESSION *head = ctx->session_cache_head;
    SSL_SESSION *tail = ctx->session_cache_tail;
    if (head == nullptr) {
        ctx->session_cache_head = ctx->session_cache_tail = s;
        s->prev = s->next = nullptr;
    } else if (s->calc_timeout >= head->calc_timeout) {
        link_before(ctx, s, head);
    } else if (s->calc_timeout < tail->calc_timeout) {
        s->prev = tail;
        s->next = nullptr;
        tail->next = s;
        ctx->session_cache_tail = s;
    } else {
        // Here head expires later than s and tail no later, so they are two different entries and
        // head->next exists. The walk stops at tail at the latest. With expiries 50, 30, 10 and a
        // new 30, the new one lands between 50 and the old 30.
        SSL_SESSION *at = head->next;
        while (at->calc_timeout > s->calc_timeout)
            at = at->next;
        link_before(ctx, s, at);
    }
    s->owner = ctx;
}

// Takes s out of the table and the list and marks it not resumable; true
// when it was in the table.
bool remove_locked(SSL_CTX *ctx, SSL_SESSION *s)
{
    // Drops no reference: the one the cache held passes to the caller, who has to release it.
    const bool found = TESSARN_LH_delete(ctx->sessions, s) != nullptr;
    list_remove(s);
    s->not_resumable = 1;
    return found;
}

// Sessions taken out under the lock, released after it: a few in place,
// more on a stack; when the stack cannot grow, the reference is dropped at
// once without a callback.
class Departures {
public:
    ~Departures() { TESSARN_sk_free(more_); }
    void push(SSL_SESSION *s)
    {
        // The first eight need no allocation, which covers small evictions without touching the
        // heap under the lock.
        if (n_ < kInline) {
            few_[n_++] = s;
            return;
        }
        if (more_ == nullptr)
            more_ = TESSARN_sk_new_null();
        if (more_ == nullptr || !TESSARN_sk_push(more_, s))
            SSL_SESSION_free(s);
    }
    // The remove callback and the cache's reference, last departed first.
    void release(SSL_CTX *ctx)
    {
        while (more_ != nullptr && TESSARN_sk_num(more_) > 0)
            leave(ctx, static_cast<SSL_SESSION *>(TESSARN_sk_pop(more_)));
        while (n_ > 0)
            leave(ctx, few_[--n_]);
    }

private:
    static void leave(SSL_CTX *ctx, SSL_SESSION *s)
    {
        // The callback comes before the free, as the cache's reference may be the last one keeping
        // the session alive.
        if (ctx->remove_session_cb != nullptr)
            ctx->remove_session_cb(ctx, s);
        SSL_SESSION_free(s);
    }
    static constexpr int kInline = 8;
    SSL_SESSION *few_[kInline] = {};
    int n_ = 0;
    TESSARN_STACK *more_ = nullptr;
};

int def_generate_session_id(SSL *ssl, unsigned char *id, unsigned int *id_len)
{
    // A random id that is already cached is drawn again, up to ten times. After that, or when the
    // generator fails, 0 makes ssl_generate_session_id abort the handshake.
    for (int retry = 0; retry < 10; retry++) {
        if (RAND_bytes_ex(ssl->ctx->libctx, id, *id_len, 0) <= 0)
            return 0;
        if (!SSL_has_matching_session_id(ssl, id, *id_len))
            return 1;
    }
    return 0;
}

void fatal(SSL_CONNECTION *sc, int reason)
{
    tsrn_statem_fatal(sc, SSL_AD_INTERNAL_ERROR, reason, nullptr);
}

}  // namespace

TESSARN_LHASH *ssl_session_table_new(void) { return TESSARN_LH_new(session_hash, session_cmp); }

void ssl_session_table_flush(SSL_CTX *ctx) { SSL_CTX_flush_sessions_ex(ctx, 0); }

// Returns 1 only when s is newly cached. A session already in the table, or one that could not be
// inserted, gives 0.
int SSL_CTX_add_session(SSL_CTX *ctx, SSL_SESSION *s)
{
    // This reference is the cache's own. It is taken before the insert so that s is never in the
    // table without it, and dropped again on the paths that do not add s.
    if (!SSL_SESSION_up_ref(s))
        return 0;
    if (!CRYPTO_THREAD_write_lock(ctx->lock)) {
        SSL_SESSION_free(s);
        return 0;
    }
    // The insert returns the entry with an equal key that it displaced: null for a new key, s
    // itself if it was already cached, or another session. The retrieve below separates a new key
    // from a failed insert, both of which return null.
    SSL_SESSION *old = static_cast<SSL_SESSION *>(TESSARN_LH_insert(ctx->sessions, s));
    if (old != nullptr && old != s) {
        // An equal key replaced: the old entry leaves without a callback.
        list_remove(old);
        SSL_SESSION_free(old);
        old = nullptr;
    } else if (old == nullptr && TESSARN_LH_retrieve(ctx->sessions, s) == nullptr) {
        // Marking it as old sends it down the path for an already cached session, which drops the
        // extra reference and returns 0.
        old = s;  // not inserted
    }
    // The new start time shifts the expiry, so an entry already in the list would be out of order
    // until list_add places it again. A fresh session is linked further down.
    if (ctx->session_cache_mode & SSL_SESS_CACHE_UPDATE_TIME) {
        s->time = tsrn_time_now();
        ssl_session_calculate_timeout(s);
        // A session already cached moves to its new place in the list.
        if (old == s && s->owner == ctx)
            list_add(ctx, s);
    }
    // Here old is s itself, already cached or not inserted. Either way the reference taken at the
    // top is surplus.
    if (old != nullptr) {
        SSL_SESSION_free(old);
        CRYPTO_THREAD_unlock(ctx->lock);
        return 0;
    }
    Departures evicted;
    if (ctx->session_cache_size > 0) {
        // The table already counts s, but the list does not hold it yet, so s cannot be chosen for
        // eviction. The tail goes first because it expires soonest.
        while (TESSARN_LH_num_items(ctx->sessions) >= ctx->session_cache_size) {
            SSL_SESSION *tail = ctx->session_cache_tail;
            if (tail == nullptr || tail->session_id_length == 0)
                break;
            if (!remove_locked(ctx, tail))
                break;
            count(ctx, kStatCacheFull);
            evicted.push(tail);
        }
    }
    list_add(ctx, s);
    CRYPTO_THREAD_unlock(ctx->lock);
    evicted.release(ctx);
    return 1;
}

int SSL_CTX_remove_session(SSL_CTX *ctx, SSL_SESSION *s)
{
    if (s == nullptr || s->session_id_length == 0)
        return 0;
    if (!CRYPTO_THREAD_write_lock(ctx->lock))
        return 0;
    // The entry found by key need not be s itself, only one with the same version and id. Table
    // and list drop that entry, while the mark and the callback apply to s.
    auto *r = static_cast<SSL_SESSION *>(TESSARN_LH_retrieve(ctx->sessions, s));
    if (r != nullptr) {
        TESSARN_LH_delete(ctx->sessions, r);
        list_remove(r);
    }
    s->not_resumable = 1;
    CRYPTO_THREAD_unlock(ctx->lock);
    // Called even when nothing was cached, outside the lock, and before the free, since r may be
    // s.
    if (ctx->remove_session_cb != nullptr)
        ctx->remove_session_cb(ctx, s);
    SSL_SESSION_free(r);
    return r != nullptr;
}

void SSL_CTX_flush_sessions_ex(SSL_CTX *ctx, time_t t)
{
    // A negative time is refused before the conversion to unsigned would turn it into a huge
    // limit.
    if (t < 0 || !CRYPTO_THREAD_write_lock(ctx->lock))
        return;
    // The limit in nanoseconds saturates instead of wrapping.
    const TSRN_TIME limit = tsrn_seconds2time((uint64_t)t);
    const unsigned long down_load = TESSARN_LH_get_down_load(ctx->sessions);
    // A load limit of 0 keeps the table from contracting while many entries are deleted; the old
    // value returns before the lock is released.
    TESSARN_LH_set_down_load(ctx->sessions, 0);
    Departures flushed;
    while (SSL_SESSION *s = ctx->session_cache_tail) {
        // The tail expires soonest, so the first session still in date ends the scan. One expiring
        // exactly at the limit stays. Time 0 is no limit at all and empties the cache, which is
        // how ssl_session_table_flush uses it.
        if (t != 0 && s->calc_timeout >= limit)
            break;
        remove_locked(ctx, s);
        flushed.push(s);
    }
    TESSARN_LH_set_down_load(ctx->sessions, down_load);
    CRYPTO_THREAD_unlock(ctx->lock);
    flushed.release(ctx);
}

void SSL_CTX_sess_set_remove_cb(SSL_CTX *ctx, SSL_sess_remove_cb cb) { ctx->remove_session_cb = cb; }

// Set under the context lock because ssl_generate_session_id reads it under the same lock while
// connections are running.
int SSL_CTX_set_generate_session_id(SSL_CTX *ctx, GEN_SESSION_CB cb)
{
    if (!CRYPTO_THREAD_write_lock(ctx->lock))
        return 0;
    ctx->generate_session_id = cb;
    CRYPTO_THREAD_unlock(ctx->lock);
    return 1;
}

// The connection's own callback takes precedence over the context's and is guarded by the
// connection lock instead.
int SSL_set_generate_session_id(SSL *s, GEN_SESSION_CB cb)
{
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    if (sc == nullptr || !CRYPTO_THREAD_write_lock(s->lock))
        return 0;
    sc->generate_session_id = cb;
    CRYPTO_THREAD_unlock(s->lock);
    return 1;
}

int ssl_clear_bad_session(SSL_CONNECTION *sc)
{
    // Applies to a connection whose handshake is complete but which has not sent its close_notify;
    // its session is taken out of the cache so that it is not resumed. Returns 1 if it tried to
    // remove one.
    if (sc->session != nullptr && !(sc->shutdown & SSL_SENT_SHUTDOWN) && !sc->statem.in_init
        && !SSL_in_before(&sc->ssl)) {
        SSL_CTX_remove_session(sc->session_ctx, sc->session);
        return 1;
    }
    return 0;
}

int SSL_has_matching_session_id(const SSL *ssl, const unsigned char *id, unsigned int id_len)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(ssl);
    // The id has to fit the key's fixed array, so a longer one is reported as not found.
    if (sc == nullptr || id_len > SSL_MAX_SSL_SESSION_ID_LENGTH)
        return 0;
    SSL_SESSION key;
    make_key(&key, sc->version, id, id_len);
    SSL_CTX *sctx = sc->session_ctx;
    if (!CRYPTO_THREAD_read_lock(sctx->lock))
        return 0;
    const bool found = TESSARN_LH_retrieve(sctx->sessions, &key) != nullptr;
    CRYPTO_THREAD_unlock(sctx->lock);
    return found;
}

SSL_SESSION *ssl_lookup_session_in_cache(SSL_CONNECTION *sc, const unsigned char *id,
                                         size_t id_len)
{
    SSL_CTX *sctx = sc->session_ctx;
    SSL_SESSION *ret = nullptr;
    if (!(sctx->session_cache_mode & SSL_SESS_CACHE_NO_INTERNAL_LOOKUP)) {
        if (id_len > SSL_MAX_SSL_SESSION_ID_LENGTH)
            return nullptr;
        SSL_SESSION key;
        make_key(&key, sc->version, id, id_len);
        if (!CRYPTO_THREAD_read_lock(sctx->lock))
            return nullptr;
        ret = static_cast<SSL_SESSION *>(TESSARN_LH_retrieve(sctx->sessions, &key));
        // The reference is taken while the lock is still held; after unlocking, another thread
        // could remove and free the session.
        if (ret != nullptr && !SSL_SESSION_up_ref(ret))
            ret = nullptr;
        CRYPTO_THREAD_unlock(sctx->lock);
        if (ret == nullptr)
            count(sctx, kStatMisses);
    }
    if (ret == nullptr && sctx->sess_get_cb != nullptr) {
        // The callback may clear copy to say that it hands over a reference of its own. Left at 1,
        // the application keeps its reference and one is added here for the caller.
        int copy = 1;
        ret = sctx->sess_get_cb(sc->user_ssl, id, (int)id_len, &copy);
        if (ret == nullptr)
            return nullptr;
        // A session marked not resumable is turned down. It is freed only when copy is 0, because
        // only then is the reference ours.
        if (ret->not_resumable) {
            if (!copy)
                SSL_SESSION_free(ret);
            return nullptr;
        }
        count(sctx, kStatCbHit);
        if (copy && !SSL_SESSION_up_ref(ret))
            return nullptr;
        // Adding takes a separate reference for the cache. Its result does not matter, since the
        // session found is used either way.
        if (!(sctx->session_cache_mode & SSL_SESS_CACHE_NO_INTERNAL_STORE))
            SSL_CTX_add_session(sctx, ret);
    }
    return ret;
}

void ssl_update_cache(SSL_CONNECTION *sc, int mode)
{
    SSL_SESSION *s = sc->session;
    if (s == nullptr || s->session_id_length == 0 || s->not_resumable)
        return;
    // A server that verifies clients does not cache without an id context: nothing would tie the
    // verified session to the application it was made for.
    if (sc->server && (sc->verify_mode & kVerifyPeer) && sc->sid_ctx_length == 0)
        return;
    SSL_CTX *sctx = sc->session_ctx;
    const uint32_t m = sctx->session_cache_mode;
    const bool tls13 = ssl_session_is_tls13(sc) != 0;
    // A resumed session is normally cached already, so hits are skipped. TLS 1.3 is the exception,
    // as new tickets can bring new sessions on a resumed connection.
    if ((m & (uint32_t)mode) != 0 && (!sc->hit || tls13)) {
        // A TLS 1.3 server usually relies on self-contained tickets and stores nothing. It does
        // store when early data needs replay protection, when a remove callback expects to hear of
        // departures, or when tickets are switched off.
        if (!(m & SSL_SESS_CACHE_NO_INTERNAL_STORE)
            && (!tls13 || !sc->server
                || (sc->max_early_data > 0 && !(sc->options & kOpNoAntiReplay))
                || sctx->remove_session_cb != nullptr || (sc->options & SSL_OP_NO_TICKET)))
            SSL_CTX_add_session(sctx, s);
        // The callback gets a reference of its own and keeps it by returning non-zero; on 0 it is
        // dropped here.
        if (sctx->sess_new_cb != nullptr && SSL_SESSION_up_ref(s)
            && !sctx->sess_new_cb(sc->user_ssl, s))
            SSL_SESSION_free(s);
    }
    if (!(m & SSL_SESS_CACHE_NO_AUTO_CLEAR) && (m & (uint32_t)mode) == (uint32_t)mode) {
        const int stat = (mode & SSL_SESS_CACHE_CLIENT) ? kStatConnectGood : kStatAcceptGood;
        const uint32_t done = __atomic_load_n(&sctx->stats[stat], __ATOMIC_RELAXED);
        // Flushes when the low eight bits of the success counter are all set, at 255, 511, 767 and
        // so on, which spreads the cost of expiry over many connections.
        if ((done & 0xFF) == 0xFF)
            SSL_CTX_flush_sessions_ex(sctx, (time_t)tsrn_time2seconds(tsrn_time_now()));
    }
}

int ssl_generate_session_id(SSL_CONNECTION *sc, SSL_SESSION *s)
{
    switch (sc->version) {
    case DTLS1_BAD_VER:
    case TLS1_VERSION:
    case TLS1_1_VERSION:
    case TLS1_2_VERSION:
    case TLS1_3_VERSION:
    case DTLS1_VERSION:
    case DTLS1_2_VERSION:
    case DTLS1_3_VERSION:
        break;
    default:
        fatal(sc, SSL_R_UNSUPPORTED_SSL_VERSION);
        return 0;
    }
    s->session_id_length = SSL_MAX_SSL_SESSION_ID_LENGTH;
    // The client is to get a ticket, so the session needs no id. With length 0, ssl_update_cache
    // will not cache it either.
    if (sc->ticket_expected) {
        s->session_id_length = 0;
        return 1;
    }
    SSL *ssl = SSL_CONNECTION_GET_SSL(sc);
    // Connection lock first, then the session context's.
    if (!CRYPTO_THREAD_read_lock(ssl->lock)) {
        fatal(sc, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!CRYPTO_THREAD_read_lock(sc->session_ctx->lock)) {
        CRYPTO_THREAD_unlock(ssl->lock);
        fatal(sc, SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED);
        return 0;
    }
    // The connection's callback wins over the context's, and the default comes last. The pointer
    // is copied under the locks and called after they are released, as the default generator takes
    // the context lock itself to look for duplicates.
    GEN_SESSION_CB cb = sc->generate_session_id != nullptr ? sc->generate_session_id
                        : sc->session_ctx->generate_session_id != nullptr
                            ? sc->session_ctx->generate_session_id
                            : def_generate_session_id;
    CRYPTO_THREAD_unlock(sc->session_ctx->lock);
    CRYPTO_THREAD_unlock(ssl->lock);

    memset(s->session_id, 0, sizeof(s->session_id));
    // The length goes in as the space available and comes back as the length used; a callback may
    // shorten it but not return 0 or more than the maximum.
    unsigned int len = SSL_MAX_SSL_SESSION_ID_LENGTH;
    if (!cb(sc->user_ssl, s->session_id, &len)) {
        fatal(sc, SSL_R_SSL_SESSION_ID_CALLBACK_FAILED);
        return 0;
    }
    if (len == 0 || len > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        fatal(sc, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH);
        return 0;
    }
    s->session_id_length = len;
    // An application's callback need not check for duplicates, so the final id is looked up here.
    // An equal version and id would displace another session in the table.
    if (SSL_has_matching_session_id(ssl, s->session_id, len)) {
        fatal(sc, SSL_R_SSL_SESSION_ID_CONFLICT);
        return 0;
    }
    return 1;
}
