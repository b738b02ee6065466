// Eight threads on one context's session cache: additions with eviction,
// lookups, removals, flushes and session-id generation at the same time.
// Run under ThreadSanitizer this checks the locking; in every build it
// checks that the table, the expiry list and the references agree after.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "session_fixtures.h"

namespace {

using sess_test::Bytes;

std::atomic<long> g_thread_removals{0};
void count_removal(SSL_CTX *ctx, SSL_SESSION *s)
{
    // Runs outside the cache lock: taking it here must not deadlock.
    EXPECT_NE(s, nullptr);
    if (CRYPTO_THREAD_write_lock(ctx->lock))
        CRYPTO_THREAD_unlock(ctx->lock);
    g_thread_removals++;
}

TEST(SessionCacheThreads, EightThreadsShareOneCache)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_sess_set_cache_size(ctx, 64);
    SSL_CTX_sess_set_remove_cb(ctx, count_removal);
    g_thread_removals = 0;

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([ctx, t, &failures] {
            SSL *ssl = SSL_new(ctx);
            if (ssl == nullptr) {
                failures++;
                return;
            }
            auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
            sc->version = TLS1_2_VERSION;
            std::vector<SSL_SESSION *> mine;
            for (int i = 0; i < kRounds; i++) {
                Bytes id(32, (unsigned char)t);
                id[1] = (unsigned char)i;
                id[2] = (unsigned char)(i >> 8);
                SSL_SESSION *s = sess_test::session_with(TLS1_2_VERSION, id, 1000 + (uint64_t)i);
                SSL_CTX_add_session(ctx, s);
                mine.push_back(s);
                // Another thread's recent id, then one of ours.
                Bytes other = id;
                other[0] = (unsigned char)((t + 1) % 8);
                SSL_SESSION_free(ssl_lookup_session_in_cache(sc, other.data(), other.size()));
                SSL_SESSION *hit = ssl_lookup_session_in_cache(sc, id.data(), id.size());
                if (hit != nullptr && hit != s)
                    failures++;
                SSL_set_session(ssl, hit);
                SSL_SESSION_free(SSL_get1_session(ssl));
                SSL_SESSION_free(hit);
                if (i % 7 == 0)
                    SSL_CTX_remove_session(ctx, mine[(size_t)i / 2]);
                if (i % 50 == 49)
                    SSL_CTX_flush_sessions_ex(ctx, (time_t)(1000 + i / 2));
                if (i % 10 == 0) {
                    SSL_SESSION *g = SSL_SESSION_new();
                    if (ssl_generate_session_id(sc, g) != 1)
                        failures++;
                    SSL_SESSION_free(g);
                }
            }
            SSL_set_session(ssl, nullptr);
            SSL_free(ssl);
            for (SSL_SESSION *s : mine)
                SSL_SESSION_free(s);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    // The table and the list agree, and each cached session holds exactly
    // the cache's reference.
    long listed = 0;
    for (SSL_SESSION *s = ctx->session_cache_head; s != nullptr; s = s->next) {
        listed++;
        EXPECT_EQ(s->references, 1);
        EXPECT_EQ(s->owner, ctx);
    }
    EXPECT_EQ(listed, (long)TESSARN_LH_num_items(ctx->sessions));
    EXPECT_LT(listed, 64);
    EXPECT_GT(g_thread_removals.load(), 0);
    SSL_CTX_free(ctx);
}

}  // namespace
