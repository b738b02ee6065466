// The context's session cache: additions, replacement, removal, eviction
// and flushes with their callbacks and counters, lookups through the table
// and the get-session callback, the cache update after a handshake and
// server session-id generation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "err_queue.h"
#include "session_fixtures.h"

namespace {

using sess_test::Bytes;
using sess_test::Endpoint;
using sess_test::session_with;

// The context keeps its counters in one array in the order of the SSL_CTRL_SESS_* numbers, so the
// distance from SSL_CTRL_SESS_CONNECT is the index and the connect counter sits at 0.
constexpr int kStatIdx(int ctrl) { return ctrl - SSL_CTRL_SESS_CONNECT; }

// What the remove callback saw, in order (one context at a time).
std::vector<SSL_SESSION *> g_removed;
// Keeps the bare pointer and takes no reference. The cases can compare and read these sessions
// because CacheCase::own still holds one reference to each session they made.
void note_removed(SSL_CTX *, SSL_SESSION *s) { g_removed.push_back(s); }

// One endpoint whose context reports removals to note_removed, plus the sessions a case made. The
// own list fixes the reference counts the cases expect: 1 when only the test holds a session, 2
// when the cache does too, 3 with a connection or a lookup's caller on top.
struct CacheCase {
    Endpoint e;
    std::vector<SSL_SESSION *> own;  // one test reference each
    CacheCase()
    {
        // The list is global and the previous case's closing flush may have added to it, so each
        // case has to start by emptying it.
        g_removed.clear();
        SSL_CTX_sess_set_remove_cb(e.ctx, note_removed);
    }
    ~CacheCase()
    {
        // The flush comes before the frees so that the remove callback runs while the test's
        // references are still held. The endpoint is a member and is destroyed only after this
        // body.
        SSL_CTX_flush_sessions_ex(e.ctx, 0);
        for (SSL_SESSION *s : own)
            SSL_SESSION_free(s);
    }
    // Makes a session without caching it. The returned pointer is borrowed: own holds the
    // reference and the destructor drops it, so a case must not free it.
    SSL_SESSION *make(int version, const Bytes &id, uint64_t expiry_s)
    {
        own.push_back(session_with(version, id, expiry_s));
        return own.back();
    }
    // Makes a TLS 1.2 session whose 32 id bytes all equal id_byte and caches it. The add must
    // return 1, so each call within a case needs an id byte that is not already in use for a
    // cached session, unless it means to replace that one.
    SSL_SESSION *add(uint8_t id_byte, uint64_t expiry_s)
    {
        SSL_SESSION *s = make(TLS1_2_VERSION, Bytes(32, id_byte), expiry_s);
        EXPECT_EQ(SSL_CTX_add_session(e.ctx, s), 1);
        return s;
    }
    // Counts the hash table's items. The expiry list is a separate structure over the same
    // sessions, and list() checks that both agree.
    long cached() const { return (long)TESSARN_LH_num_items(e.ctx->sessions); }
    // The expiry list from head to tail, checked for consistency.
    std::vector<SSL_SESSION *> list() const
    {
        std::vector<SSL_SESSION *> out;
        SSL_SESSION *prev = nullptr;
        for (SSL_SESSION *s = e.ctx->session_cache_head; s != nullptr; s = s->next) {
            EXPECT_EQ(s->prev, prev);
            EXPECT_EQ(s->owner, e.ctx);
            if (prev != nullptr) {
                // The latest expiry is at the head and the earliest at the tail; equal expiries
                // may stand in either order.
                EXPECT_GE(prev->calc_timeout, s->calc_timeout);
            }
            out.push_back(s);
            prev = s;
        }
        // For an empty cache prev is still null here, so the tail must be null as well.
        EXPECT_EQ(e.ctx->session_cache_tail, prev);
        EXPECT_EQ((long)out.size(), cached());
        return out;
    }
    uint32_t stat(int ctrl) const { return e.ctx->stats[kStatIdx(ctrl)]; }
    // Looks the id up under the connection's current version, which is part of the key. A session
    // that is found comes back with a reference of its own, which the caller must free.
    SSL_SESSION *lookup(const Bytes &id) { return ssl_lookup_session_in_cache(e.sc, id.data(), id.size()); }
};

using Steps = std::function<void(CacheCase &)>;
struct Row {
    const char *what;
    Steps run;
};

void eviction_keeps_limit_minus_one(CacheCase &c)
{
    SSL_CTX_sess_set_cache_size(c.e.ctx, 3);
    SSL_SESSION *s1 = c.add(1, 300);
    SSL_SESSION *s2 = c.add(2, 100);
    EXPECT_EQ(c.cached(), 2);
    // Reaching the limit of 3 is already too many: the third session pushes out the tail, s2 with
    // expiry 100, and two remain.
    SSL_SESSION *s3 = c.add(3, 200);
    EXPECT_EQ(c.cached(), 2);
    EXPECT_EQ(c.stat(SSL_CTRL_SESS_CACHE_FULL), 1u);
    ASSERT_EQ(g_removed.size(), 1u);
    EXPECT_EQ(g_removed[0], s2);
    EXPECT_EQ(s2->not_resumable, 1);
    // The cache has dropped its reference and only the test's is left.
    EXPECT_EQ(s2->references, 1);
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{s1, s3}));
}

void lowered_limit_evicts_from_the_tail(CacheCase &c)
{
    std::vector<SSL_SESSION *> s;
    for (int i = 0; i < 5; i++)
        s.push_back(c.add((uint8_t)(10 + i), 100 * (uint64_t)(i + 1)));
    SSL_CTX_sess_set_cache_size(c.e.ctx, 3);
    // Five sessions with expiries 100 to 500 are cached when this sixth one arrives. Four must go
    // to get down to limit - 1 = 2, which leaves expiry 500 and the new 1000.
    SSL_SESSION *last = c.add(20, 1000);
    EXPECT_EQ(c.cached(), 2);
    EXPECT_EQ(c.stat(SSL_CTRL_SESS_CACHE_FULL), 4u);
    // Evicted earliest expiry first; called back last evicted first.
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{s[3], s[2], s[1], s[0]}));
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{last, s[4]}));
}

void same_session_twice(CacheCase &c)
{
    SSL_SESSION *s = c.add(1, 100);
    // Adding a session that is already cached returns 0 and must not take a second cache
    // reference, so the count stays at 2, test and cache.
    EXPECT_EQ(SSL_CTX_add_session(c.e.ctx, s), 0);
    EXPECT_EQ(s->references, 2);
    EXPECT_EQ(c.cached(), 1);
    EXPECT_TRUE(g_removed.empty());
}

void equal_key_replaces_without_callback(CacheCase &c)
{
    SSL_SESSION *a = c.add(1, 100);
    // Same version and same id bytes as a, hence the same key in a different object.
    SSL_SESSION *b = c.make(TLS1_2_VERSION, Bytes(32, 1), 200);
    EXPECT_EQ(SSL_CTX_add_session(c.e.ctx, b), 1);
    EXPECT_EQ(a->references, 1);
    // The replaced session is unlinked completely: the cache's reference is gone and it no longer
    // names the context as its owner.
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(b->references, 2);
    EXPECT_TRUE(g_removed.empty());
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{b}));
}

void flush_all_calls_back_latest_first(CacheCase &c)
{
    SSL_SESSION *a = c.add(1, 300);
    SSL_SESSION *b = c.add(2, 100);
    SSL_SESSION *d = c.add(3, 200);
    // Time 0 means every session, whatever its expiry. The callbacks follow the list from its
    // head: 300, 200, 100, which is a, d, b.
    SSL_CTX_flush_sessions_ex(c.e.ctx, 0);
    EXPECT_EQ(c.cached(), 0);
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{a, d, b}));
    for (SSL_SESSION *s : {a, b, d}) {
        EXPECT_EQ(s->references, 1);
        EXPECT_EQ(s->not_resumable, 1);
    }
    EXPECT_EQ(c.e.ctx->session_cache_head, nullptr);
    EXPECT_EQ(c.e.ctx->session_cache_tail, nullptr);
}

void flush_before_a_time(CacheCase &c)
{
    SSL_SESSION *a = c.add(1, 100);
    SSL_SESSION *b = c.add(2, 200);
    SSL_SESSION *d = c.add(3, 300);
    SSL_CTX_flush_sessions_ex(c.e.ctx, 200);  // expiry 200 is not before 200
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{a}));
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{d, b}));
}

// A time whose nanoseconds do not fit in 64 bits compares as the largest
// value: everything but a session that never expires goes.
void flush_limit_saturates(CacheCase &c)
{
    // The start time set below is so close to the largest value that adding the timeout cannot
    // fit, which is how this session comes to never expire.
    SSL_SESSION *forever = c.make(TLS1_2_VERSION, Bytes(32, 9), 100);
    forever->time = TSRN_TIME_INFINITE - 1;
    // The expiry is stored, not worked out on each use, so it must be recomputed after a change of
    // time and before the add that sorts by it.
    ssl_session_calculate_timeout(forever);
    ASSERT_EQ(SSL_CTX_add_session(c.e.ctx, forever), 1);
    // 18,000,000,000 s is 1.8e19 ns, just under the unsigned 64-bit limit of about 1.84e19, so
    // this expiry is still an ordinary value below the saturated flush time.
    SSL_SESSION *late = c.add(2, 18000000000ULL);  // about year 2540
    SSL_SESSION *early = c.add(1, 100);
    SSL_CTX_flush_sessions_ex(c.e.ctx, (time_t)INT64_MAX);
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{late, early}));
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{forever}));
}

// The table keeps its buckets through a flush (no shrink while sweeping)
// and gets its own shrink threshold back after it.
void flush_keeps_the_table_size(CacheCase &c)
{
    // The index is spread over two id bytes because one would repeat after 256: 0 gives 00 00 and
    // 256 gives 00 01. The expiries run from 100 to 399.
    for (int i = 0; i < 300; i++) {
        Bytes id(32, 0);
        id[0] = (unsigned char)i;
        id[1] = (unsigned char)(i >> 8);
        ASSERT_EQ(SSL_CTX_add_session(c.e.ctx, c.make(TLS1_2_VERSION, id, 100 + (uint64_t)i)), 1);
    }
    TESSARN_LH_SHAPE before, after;
    TESSARN_LH_get_shape(c.e.ctx->sessions, &before);
    // Expiries 100 to 398 lie before 399, so 299 sessions go and the one made for i = 299 stays.
    SSL_CTX_flush_sessions_ex(c.e.ctx, 399);  // all but the latest
    TESSARN_LH_get_shape(c.e.ctx->sessions, &after);
    EXPECT_EQ(after.num_items, 1u);
    EXPECT_EQ(after.num_nodes, before.num_nodes);
    EXPECT_EQ(after.down_load, before.down_load);
    EXPECT_EQ(g_removed.size(), 299u);
}

// The key covers the version, the id's length and its bytes. The id 61 62 padded with zeros must
// not match the bare 61 62, and the same two bytes under TLS 1.3 are another session.
void short_ids_and_versions_are_distinct(CacheCase &c)
{
    SSL_SESSION *one = c.make(TLS1_2_VERSION, {0x61}, 100);
    SSL_SESSION *two = c.make(TLS1_2_VERSION, {0x61, 0x62}, 100);
    SSL_SESSION *padded = c.make(TLS1_2_VERSION, {0x61, 0x62, 0x00, 0x00}, 100);
    SSL_SESSION *v13 = c.make(TLS1_3_VERSION, {0x61, 0x62}, 100);
    for (SSL_SESSION *s : {one, two, padded, v13})
        EXPECT_EQ(SSL_CTX_add_session(c.e.ctx, s), 1);
    EXPECT_EQ(c.cached(), 4);
    c.e.sc->version = TLS1_2_VERSION;
    SSL_SESSION *got = c.lookup({0x61, 0x62});
    EXPECT_EQ(got, two);
    SSL_SESSION_free(got);
    got = c.lookup({0x61, 0x62, 0x00, 0x00});
    EXPECT_EQ(got, padded);
    SSL_SESSION_free(got);
    c.e.sc->version = TLS1_3_VERSION;
    got = c.lookup({0x61, 0x62});
    EXPECT_EQ(got, v13);
    SSL_SESSION_free(got);
    // The connection is now at TLS 1.3, so although the bytes are read from two, the session
    // matched at length 2 is v13. The one-byte id 61 is cached only under TLS 1.2 and is not
    // found, and 33 is longer than an id can be.
    EXPECT_EQ(SSL_has_matching_session_id(c.e.ssl, two->session_id, 1), 0);
    EXPECT_EQ(SSL_has_matching_session_id(c.e.ssl, two->session_id, 2), 1);
    EXPECT_EQ(SSL_has_matching_session_id(c.e.ssl, two->session_id, 33), 0);
}

void remove_calls_back_also_when_absent(CacheCase &c)
{
    SSL_SESSION *in = c.add(1, 100);
    SSL_SESSION *out = c.make(TLS1_2_VERSION, Bytes(32, 2), 100);
    // The return value tells whether the session was in the cache. An absent one gives 0 but is
    // still marked not resumable and still reported to the callback.
    EXPECT_EQ(SSL_CTX_remove_session(c.e.ctx, out), 0);
    EXPECT_EQ(out->not_resumable, 1);
    EXPECT_EQ(SSL_CTX_remove_session(c.e.ctx, in), 1);
    EXPECT_EQ(in->references, 1);
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{out, in}));
    SSL_SESSION *no_id = c.make(TLS1_2_VERSION, {}, 100);
    // Without an id there is nothing to look for, and the callback is not run either: the list
    // stays at two entries.
    EXPECT_EQ(SSL_CTX_remove_session(c.e.ctx, no_id), 0);
    EXPECT_EQ(g_removed.size(), 2u);
}

void refreshed_time_moves_the_session(CacheCase &c)
{
    SSL_CTX_set_session_cache_mode(c.e.ctx, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_UPDATE_TIME);
    SSL_SESSION *a = c.add(1, 100);
    SSL_SESSION *b = c.add(2, 200);
    EXPECT_GT(a->time, TSRN_TIME_SECOND);  // refreshed on the way in
    // Both start times are set back by hand to one second, which makes b the later of the two
    // again by its longer expiry.
    a->time = TSRN_TIME_SECOND;
    ssl_session_calculate_timeout(a);
    b->time = TSRN_TIME_SECOND;
    ssl_session_calculate_timeout(b);
    // The result is 0 because a is already cached, yet the add refreshes its time to now. Its
    // expiry passes b's, and it has to move to the head to keep the list sorted.
    EXPECT_EQ(SSL_CTX_add_session(c.e.ctx, a), 0);
    EXPECT_EQ(c.list(), (std::vector<SSL_SESSION *>{a, b}));
}

// The get-session callback's session and its copy flag.
SSL_SESSION *g_offered = nullptr;
// Nonzero asks the library to take its own reference to the offered session; 0 says that the
// callback hands one over.
int g_copy = 1;
// Answers every lookup with g_offered and ignores the id asked for.
SSL_SESSION *offer_session(SSL *, const unsigned char *, int, int *copy)
{
    *copy = g_copy;
    return g_offered;
}

void get_callback_copy_flag(CacheCase &c)
{
    SSL_CTX_sess_set_get_cb(c.e.ctx, offer_session);
    for (int copy : {1, 0}) {
        SCOPED_TRACE(copy);
        SSL_SESSION_free(SSL_get1_session(c.e.ssl));
        SSL_CTX_flush_sessions_ex(c.e.ctx, 0);
        g_offered = c.make(TLS1_2_VERSION, Bytes(32, (uint8_t)(0x40 + copy)), 100);
        if (copy == 0)
            SSL_SESSION_up_ref(g_offered);  // the reference handed over
        g_copy = copy;
        const uint32_t hits = c.stat(SSL_CTRL_SESS_CB_HIT);
        // No session with id 0x55 is in the table, so the lookup has to go to the callback. With
        // copy 1 the library adds the caller's reference itself; with copy 0 that is the one
        // raised above. The cache adds its own in both rounds, so both end at 3.
        SSL_SESSION *got = c.lookup(Bytes(32, 0x55));
        EXPECT_EQ(got, g_offered);
        EXPECT_EQ(c.stat(SSL_CTRL_SESS_CB_HIT), hits + 1);
        // test + caller + cache
        EXPECT_EQ(g_offered->references, 3);
        SSL_SESSION_free(got);
    }
    // A session marked not resumable is refused (and released when handed
    // over).
    g_offered = c.make(TLS1_2_VERSION, Bytes(32, 0x50), 100);
    g_offered->not_resumable = 1;
    // This is the reference to be handed over, making two. The refused lookup must release it,
    // which brings the count back to 1; otherwise the session would leak.
    SSL_SESSION_up_ref(g_offered);
    g_copy = 0;
    EXPECT_EQ(c.lookup(Bytes(32, 0x50)), nullptr);
    EXPECT_EQ(g_offered->references, 1);
    SSL_CTX_sess_set_get_cb(c.e.ctx, nullptr);
}

void lookup_counts_misses(CacheCase &c)
{
    SSL_SESSION *s = c.add(7, 100);
    EXPECT_EQ(c.lookup(Bytes(32, 8)), nullptr);
    EXPECT_EQ(c.stat(SSL_CTRL_SESS_MISSES), 1u);
    // An id over 32 bytes is refused before it counts as a miss: the counter is still 1 at the end
    // of the case.
    EXPECT_EQ(c.lookup(Bytes(33, 7)), nullptr);
    SSL_SESSION *got = c.lookup(Bytes(32, 7));
    EXPECT_EQ(got, s);
    EXPECT_EQ(s->references, 3);
    SSL_SESSION_free(got);
    // With internal lookup switched off the cached session is not found, and that does not count
    // as a miss either.
    SSL_CTX_set_session_cache_mode(c.e.ctx, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL_LOOKUP);
    EXPECT_EQ(c.lookup(Bytes(32, 7)), nullptr);
    EXPECT_EQ(c.stat(SSL_CTRL_SESS_MISSES), 1u);
}

int g_new_calls = 0;
// Returning 1 tells the library that the callback keeps the reference it was given, so it is freed
// here; without that free each call would leak one.
int keep_new_session(SSL *, SSL_SESSION *s)
{
    g_new_calls++;
    SSL_SESSION_free(s);
    return 1;
}

// The handshake's session after a server handshake.
SSL_SESSION *server_session(CacheCase &c, uint8_t id_byte, int version = TLS1_2_VERSION)
{
    SSL_SESSION *s = c.make(version, Bytes(32, id_byte), 100);
    c.e.sc->server = 1;
    c.e.sc->version = version;
    SSL_set_session(c.e.ssl, s);
    return s;
}

// Each step uses a new id byte, so the cached count grows exactly when that step's session was
// stored. Flags changed for one step are put back so that the next differs in one condition only.
void update_cache_rules(CacheCase &c)
{
    SSL_CTX_sess_set_new_cb(c.e.ctx, keep_new_session);
    g_new_calls = 0;
    SSL_SESSION *s = server_session(c, 1);
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
    EXPECT_EQ(c.cached(), 1);
    EXPECT_EQ(g_new_calls, 1);
    EXPECT_EQ(s->references, 3);  // test, connection, cache

    // A verify-peer server without a session-id context stores nothing.
    server_session(c, 2);
    c.e.sc->verify_mode = 1;
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
    EXPECT_EQ(c.cached(), 1);
    EXPECT_EQ(g_new_calls, 1);
    c.e.sc->verify_mode = 0;

    // A resumption below TLS 1.3 stores nothing.
    server_session(c, 3);
    c.e.sc->hit = 1;
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
    EXPECT_EQ(c.cached(), 1);
    c.e.sc->hit = 0;

    // A TLS 1.3 server calls back but keeps the session out of its table
    // unless early data, a remove callback or the no-ticket option asks.
    SSL_CTX_sess_set_remove_cb(c.e.ctx, nullptr);
    server_session(c, 4, TLS1_3_VERSION);
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
    EXPECT_EQ(c.cached(), 1);
    EXPECT_EQ(g_new_calls, 2);
    // The same session is offered again with only the option changed, so the step from 1 to 2
    // comes from the option.
    c.e.sc->options |= SSL_OP_NO_TICKET;
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
    EXPECT_EQ(c.cached(), 2);
    SSL_CTX_sess_set_remove_cb(c.e.ctx, note_removed);

    // A client context (mode 2 only) stores nothing for a client.
    server_session(c, 5);
    c.e.sc->server = 0;
    ssl_update_cache(c.e.sc, SSL_SESS_CACHE_CLIENT);
    EXPECT_EQ(c.cached(), 2);
    SSL_CTX_sess_set_new_cb(c.e.ctx, nullptr);
}

// The automatic flush runs when the low byte of the completed-handshake
// counter is all ones, and never with the no-auto-clear bit.
void automatic_flush(CacheCase &c)
{
    // In hexadecimal the counters are FE, FF, 100 and 1FF, so only 255 and 511 have a low byte of
    // all ones. The last step repeats 511 with the automatic flush turned off.
    struct Step {
        uint32_t accepted;
        uint32_t extra_mode;
        bool flushed;
    } steps[] = {{254, 0, false}, {255, 0, true}, {256, 0, false},
                 {511, 0, true},  {511, SSL_SESS_CACHE_NO_AUTO_CLEAR, false}};
    for (const Step &st : steps) {
        SCOPED_TRACE(st.accepted);
        SSL_CTX_flush_sessions_ex(c.e.ctx, 0);
        SSL_CTX_set_session_cache_mode(c.e.ctx, SSL_SESS_CACHE_SERVER | st.extra_mode);
        c.add(0x30, 100);  // long expired
        server_session(c, 0x31);
        // Dated now, the handshake's session is not expired and outlives a flush. One cached
        // session therefore means that the old one was flushed, two that it was not.
        c.e.sc->session->time = tsrn_time_now();
        ssl_session_calculate_timeout(c.e.sc->session);
        // The counter is written directly instead of running that many handshakes. It is the
        // accept counter because server_session makes the connection a server.
        c.e.ctx->stats[kStatIdx(SSL_CTRL_SESS_ACCEPT_GOOD)] = st.accepted;
        ssl_update_cache(c.e.sc, SSL_SESS_CACHE_SERVER);
        EXPECT_EQ(c.cached(), st.flushed ? 1 : 2);
    }
}

TEST(SessionCache, Behaviours)
{
    const Row rows[] = {
        {"eviction keeps limit - 1", eviction_keeps_limit_minus_one},
        {"lowered limit evicts from the tail", lowered_limit_evicts_from_the_tail},
        {"same session twice", same_session_twice},
        {"equal key replaces without callback", equal_key_replaces_without_callback},
        {"flush 0 calls back latest first", flush_all_calls_back_latest_first},
        {"flush before a time", flush_before_a_time},
        {"flush limit saturates", flush_limit_saturates},
        {"flush keeps the table size", flush_keeps_the_table_size},
        {"short ids and versions are distinct", short_ids_and_versions_are_distinct},
        {"remove calls back also when absent", remove_calls_back_also_when_absent},
        {"refreshed time moves the session", refreshed_time_moves_the_session},
        {"get callback copy flag", get_callback_copy_flag},
        {"lookup counts misses", lookup_counts_misses},
        {"update cache rules", update_cache_rules},
        {"automatic flush", automatic_flush},
    };
    // Each row gets a new context, so limits, modes, counters and callbacks do not carry over. An
    // ASSERT that fails inside a case ends only that case and the later rows still run.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CacheCase c;
        ASSERT_NE(c.e.sc, nullptr);
        r.run(c);
    }
}

// Session-id generators: what the connection's or the context's callback
// answers, and the default generator.
const unsigned char *g_fixed_id = nullptr;
unsigned int g_fixed_len = 0;
int g_gen_result = 1;
// Plays the application's generator: it reports g_fixed_len as the id's length and returns
// g_gen_result, so a row can choose a bad length or a failure.
int fixed_generator(SSL *, unsigned char *id, unsigned int *len)
{
    EXPECT_EQ(*len, 32u);
    // The buffer holds 32 bytes, so a row that reports length 33 still copies only 32.
    memcpy(id, g_fixed_id, g_fixed_len < 32 ? g_fixed_len : 32);
    *len = g_fixed_len;
    return g_gen_result;
}

TEST(SessionCache, SessionIdGeneration)
{
    CacheCase c;
    ASSERT_NE(c.e.sc, nullptr);
    // This id is offered again by the conflict row below, which needs the connection at the same
    // version, TLS 1.2, for the keys to match.
    SSL_SESSION *cached = c.add(0x66, 100);
    c.e.sc->version = TLS1_2_VERSION;

    SSL_SESSION *s = SSL_SESSION_new();
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(ssl_generate_session_id(c.e.sc, s), 1);
        EXPECT_EQ(s->session_id_length, 32u);
        EXPECT_EQ(SSL_has_matching_session_id(c.e.ssl, s->session_id, 32), 0);
        // The version is part of the key, so it must be set before the session is added or later
        // lookups at TLS 1.2 would miss it.
        s->ssl_version = TLS1_2_VERSION;
        EXPECT_EQ(SSL_CTX_add_session(c.e.ctx, s), 1);
        // The cache now holds the session by itself. The four generated ones and the first make
        // the five counted below.
        SSL_SESSION_free(s);
        s = SSL_SESSION_new();
    }
    EXPECT_EQ(c.cached(), 5);

    const Bytes fresh(16, 0x01), long_id(33, 0x02);
    struct Row {
        const char *what;
        const unsigned char *id;
        unsigned int len;
        int result;
        bool on_connection;
        int reason;  // 0: success
    } rows[] = {
        {"fresh id from the context's callback", fresh.data(), 16, 1, false, 0},
        {"fresh id from the connection's callback", fresh.data(), 16, 1, true, 0},
        {"a cached id", cached->session_id, 32, 1, false, SSL_R_SSL_SESSION_ID_CONFLICT},
        {"length 0", fresh.data(), 0, 1, false, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH},
        {"length 33", long_id.data(), 33, 1, false, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH},
        {"callback fails", fresh.data(), 16, 0, true, SSL_R_SSL_SESSION_ID_CALLBACK_FAILED},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        g_fixed_id = r.id;
        g_fixed_len = r.len;
        g_gen_result = r.result;
        // One callback is set and the other cleared for each row, so the answer can come only from
        // the place the row names.
        SSL_CTX_set_generate_session_id(c.e.ctx, r.on_connection ? nullptr : fixed_generator);
        SSL_set_generate_session_id(c.e.ssl, r.on_connection ? fixed_generator : nullptr);
        // Errors left by an earlier row would otherwise satisfy this row's check; two rows expect
        // the same bad-length reason.
        ERR_clear_error();
        EXPECT_EQ(ssl_generate_session_id(c.e.sc, s), r.reason == 0 ? 1 : 0);
        if (r.reason == 0) {
            // The id keeps the generator's shorter length of 16 and is not padded to 32.
            EXPECT_EQ(Bytes(s->session_id, s->session_id + s->session_id_length), fresh);
        } else {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, r.reason));
        }
    }

    // A ticket to be issued takes the place of the id; unknown versions
    // are refused.
    c.e.sc->ticket_expected = 1;
    // The last row left a failing generator on the connection, so success here also shows that no
    // generator is asked when a ticket is expected.
    EXPECT_EQ(ssl_generate_session_id(c.e.sc, s), 1);
    EXPECT_EQ(s->session_id_length, 0u);
    c.e.sc->ticket_expected = 0;
    c.e.sc->version = 0x0300;
    EXPECT_EQ(ssl_generate_session_id(c.e.sc, s), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION));
    SSL_SESSION_free(s);
}

// A session on a connection that finished its handshake without
// close_notify counts as bad and leaves the cache.
TEST(SessionCache, BadSessionLeavesTheCache)
{
    CacheCase c;
    ASSERT_NE(c.e.sc, nullptr);
    SSL_SESSION *s = c.add(0x21, 100);
    SSL_set_session(c.e.ssl, s);
    EXPECT_EQ(ssl_clear_bad_session(c.e.sc), 0);  // still before its handshake
    // No handshake is run; the state fields are set by hand so that the connection looks past its
    // handshake and the shutdown flags alone decide the result.
    c.e.sc->statem.in_init = 0;
    c.e.sc->statem.hand_state = 5;
    c.e.sc->shutdown = SSL_SENT_SHUTDOWN;
    // Having sent close_notify is enough for the session to stay, even though none was received.
    EXPECT_EQ(ssl_clear_bad_session(c.e.sc), 0);
    EXPECT_EQ(c.cached(), 1);
    c.e.sc->shutdown = 0;
    // With neither shutdown flag set, the session is removed from the cache as by an explicit
    // removal: marked not resumable and reported to the callback.
    EXPECT_EQ(ssl_clear_bad_session(c.e.sc), 1);
    EXPECT_EQ(c.cached(), 0);
    EXPECT_EQ(s->not_resumable, 1);
    EXPECT_EQ(g_removed, (std::vector<SSL_SESSION *>{s}));
}

}  // namespace
