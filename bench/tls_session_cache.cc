// The context's session cache at 20480 entries and ticket decryption.
//   add/evict: a full cache takes a new session and evicts its oldest;
//   add/remove: a session goes into and out of the full table (no eviction);
//   lookup: a cached id is found (one reference taken and dropped);
// each on one thread and on eight threads sharing the context, reported as
// operations per second (run with --benchmark_repetitions for the spread).
// No peer offers the same cache behind the same calls, so these rows stand
// alone.
//   ticket: a TLS 1.3 session ticket (AES-256-CBC, HMAC-SHA256) decrypted
//     and decoded with the context's own keys, per ticket; the ticket is
//     sealed by Nettle.
// The lookup rows run first, while the 20480 resident sessions are all
// cached; the add rows then keep the table at 20480.
// Run pinned: taskset -c 12 ./bench/tls_session_cache (eight-thread rows on
// taskset -c 5-12).
#include <benchmark/benchmark.h>

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "../ssl/session/ssl_sess_local.h"

namespace {

constexpr size_t kCacheSize = 20480;
// A session comes round again only after it has left the cache (eviction
// rows), so its time may be stamped outside the lock.
constexpr size_t kEvictPool = kCacheSize + 512;
constexpr size_t kRemovePool = 1024;

using Bytes = std::vector<unsigned char>;

SSL_SESSION *numbered_session(uint64_t n, TSRN_TIME time)
{
    SSL_SESSION *s = SSL_SESSION_new();
    if (s == nullptr)
        return nullptr;
    s->ssl_version = TLS1_2_VERSION;
    unsigned char id[32] = {};
    memcpy(id, &n, sizeof(n));
    SSL_SESSION_set1_id(s, id, sizeof(id));
    s->time = time;
    s->timeout = 300 * TSRN_TIME_SECOND;
    ssl_session_calculate_timeout(s);
    return s;
}

// One context with a full cache shared by all threads of a run; the clock
// of the sessions only moves forward so new sessions go in at the head.
struct Shared {
    SSL_CTX *ctx = nullptr;
    std::atomic<uint64_t> next_id{0};
    std::atomic<uint64_t> clock{1};
    std::vector<SSL_SESSION *> resident;
};
Shared g_shared;
std::once_flag g_once;

Shared &shared()
{
    std::call_once(g_once, [] {
        g_shared.ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_sess_set_cache_size(g_shared.ctx, (long)kCacheSize + 1);
        for (size_t i = 0; i < kCacheSize; i++) {
            SSL_SESSION *s = numbered_session(g_shared.next_id++, g_shared.clock++);
            SSL_CTX_add_session(g_shared.ctx, s);
            g_shared.resident.push_back(s);
        }
    });
    return g_shared;
}

// A thread's own sessions, stamped with the shared clock before each add.
std::vector<SSL_SESSION *> thread_pool(Shared &sh, size_t count)
{
    std::vector<SSL_SESSION *> pool;
    for (size_t i = 0; i < count; i++)
        pool.push_back(numbered_session(sh.next_id++ + (1ULL << 40), 0));
    return pool;
}

void stamp(Shared &sh, SSL_SESSION *s)
{
    s->time = sh.clock++;
    ssl_session_calculate_timeout(s);
}

void BM_CacheLookup(benchmark::State &state)
{
    Shared &sh = shared();
    SSL *ssl = SSL_new(sh.ctx);
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
    sc->version = TLS1_2_VERSION;
    uint64_t n = (uint64_t)state.thread_index() * 7919;
    const uint64_t cached = TESSARN_LH_num_items(sh.ctx->sessions);
    size_t misses = 0;
    for (auto _ : state) {
        // Ids 0 .. kCacheSize - 1 stay resident through the other rows
        // unless evicted; a miss is counted and reported.
        unsigned char id[32] = {};
        const uint64_t k = n++ % kCacheSize;
        memcpy(id, &k, sizeof(k));
        SSL_SESSION *s = ssl_lookup_session_in_cache(sc, id, sizeof(id));
        misses += s == nullptr;
        SSL_SESSION_free(s);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cached"] = (double)cached;
    state.counters["misses"] = (double)misses;
    SSL_free(ssl);
}
BENCHMARK(BM_CacheLookup)->Threads(1)->Threads(8)->UseRealTime();

void BM_CacheAddEvict(benchmark::State &state)
{
    Shared &sh = shared();
    std::vector<SSL_SESSION *> pool = thread_pool(sh, kEvictPool);
    if (state.thread_index() == 0)
        SSL_CTX_sess_set_cache_size(sh.ctx, (long)kCacheSize + 1);
    size_t i = 0;
    for (auto _ : state) {
        SSL_SESSION *s = pool[i++ % pool.size()];
        stamp(sh, s);
        benchmark::DoNotOptimize(SSL_CTX_add_session(sh.ctx, s));
    }
    state.SetItemsProcessed(state.iterations());
    for (SSL_SESSION *s : pool) {
        SSL_CTX_remove_session(sh.ctx, s);
        SSL_SESSION_free(s);
    }
}
BENCHMARK(BM_CacheAddEvict)->Threads(1)->Threads(8)->UseRealTime();

void BM_CacheAddRemove(benchmark::State &state)
{
    Shared &sh = shared();
    std::vector<SSL_SESSION *> pool = thread_pool(sh, kRemovePool);
    if (state.thread_index() == 0)
        SSL_CTX_sess_set_cache_size(sh.ctx, 0);
    size_t i = 0;
    for (auto _ : state) {
        SSL_SESSION *s = pool[i++ % pool.size()];
        stamp(sh, s);
        SSL_CTX_add_session(sh.ctx, s);
        benchmark::DoNotOptimize(SSL_CTX_remove_session(sh.ctx, s));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    for (SSL_SESSION *s : pool)
        SSL_SESSION_free(s);
}
BENCHMARK(BM_CacheAddRemove)->Threads(1)->Threads(8)->UseRealTime();

// ---- Ticket decryption ----

Bytes seal(const unsigned char keys[80], const Bytes &plain)
{
    Bytes padded = plain;
    const size_t pad = 16 - plain.size() % 16;
    padded.insert(padded.end(), pad, (unsigned char)pad);
    unsigned char iv[16];
    memset(iv, 0x5C, sizeof(iv));
    Bytes t(keys, keys + 16);
    t.insert(t.end(), iv, iv + 16);
    Bytes enc(padded.size());
    struct aes256_ctx aes;
    aes256_set_encrypt_key(&aes, keys + 48);
    cbc_encrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_encrypt), 16, iv,
                padded.size(), enc.data(), padded.data());
    t.insert(t.end(), enc.begin(), enc.end());
    struct hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, keys + 16);
    hmac_sha256_update(&h, t.size(), t.data());
    unsigned char tag[32];
    hmac_sha256_digest(&h, sizeof(tag), tag);
    t.insert(t.end(), tag, tag + 32);
    return t;
}

void BM_TicketDecryptTls13(benchmark::State &state)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    unsigned char keys[80];
    for (int i = 0; i < 80; i++)
        keys[i] = (unsigned char)(0x11 * i);
    SSL_CTX_set_tlsext_ticket_keys(ctx, keys, (long)sizeof(keys));
    SSL *ssl = SSL_new(ctx);
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
    sc->version = TLS1_3_VERSION;
    sc->server = 1;

    // What a TLS 1.3 server puts in a ticket: suite, resumption secret,
    // host name, ALPN, age add, lifetime hint, early-data limit.
    SSL_SESSION *s = SSL_SESSION_new();
    s->ssl_version = TLS1_3_VERSION;
    s->cipher = ssl3_cipher_by_id(0x03001301);
    unsigned char secret[32];
    memset(secret, 0x42, sizeof(secret));
    SSL_SESSION_set1_master_key(s, secret, sizeof(secret));
    s->hostname = TSRN_strndup("www.example.com", 15);
    s->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
    s->alpn_selected_len = 2;
    s->tick_age_add = 0x12345678;
    s->tick_lifetime_hint = 7200;
    s->max_early_data = 16384;
    s->kex_group = 0x001D;
    unsigned char *der = nullptr;
    const int n = i2d_SSL_SESSION(s, &der);
    const Bytes ticket = seal(keys, Bytes(der, der + n));
    TSRN_clear_free(der, (size_t)n);
    SSL_SESSION_free(s);

    static const unsigned char sid[32] = {1};
    for (auto _ : state) {
        SSL_SESSION *out = nullptr;
        const int st = ssl_ticket_decrypt(sc, ticket.data(), ticket.size(), sid, sizeof(sid), &out);
        if (st != SSL_TICKET_SUCCESS_RENEW) {
            state.SkipWithError("ticket not accepted");
            break;
        }
        SSL_SESSION_free(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticket_bytes"] = (double)ticket.size();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TicketDecryptTls13);

}  // namespace

BENCHMARK_MAIN();
