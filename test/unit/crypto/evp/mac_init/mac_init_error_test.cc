// EVP_MAC_init adds "initialization error" exactly when the implementation
// fails without recording a reason of its own, whatever the state of the
// thread's error queue before the call: none yet, empty, holding entries,
// or wrapped around its ring.
#include <gtest/gtest.h>

#include <thread>

#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/params.h"

namespace {

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct Hmac {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    ~Hmac()
    {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

// Fails silently: HMAC has no digest yet.
int init_without_digest(EVP_MAC_CTX *ctx)
{
    return EVP_MAC_init(ctx, kKey, sizeof(kKey), nullptr);
}

// Fails with the provider's own reason: the digest is unknown.
int init_with_unknown_digest(EVP_MAC_CTX *ctx)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string(TSRN_MAC_PARAM_DIGEST,
                                                        const_cast<char *>("no-such-digest"), 0),
                       TSRN_PARAM_construct_end()};
    return EVP_MAC_init(ctx, kKey, sizeof(kKey), p);
}

bool is_init_error(unsigned long e)
{
    return ERR_GET_LIB(e) == ERR_LIB_EVP && ERR_GET_REASON(e) == EVP_R_INITIALIZATION_ERROR;
}

// Entries in the queue, oldest first.
std::vector<unsigned long> drain()
{
    std::vector<unsigned long> v;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        v.push_back(e);
    return v;
}

void fill_queue(int n)
{
    for (int i = 0; i < n; i++)
        ERR_raise(ERR_LIB_BUF, ERR_R_PASSED_INVALID_ARGUMENT);
}

TEST(MacInitError, AddedOnlyWhenTheImplementationSaysNothing)
{
    // Entries queued before the call: none, some, and enough to wrap the
    // ring (the newest slot then holds an older entry's code).
    for (int before : {0, 1, 3, ERR_NUM_ERRORS - 1, ERR_NUM_ERRORS + 4}) {
        SCOPED_TRACE(before);
        Hmac h;
        ASSERT_NE(h.ctx, nullptr);
        ERR_clear_error();
        fill_queue(before);
        EXPECT_EQ(init_without_digest(h.ctx), 0);
        std::vector<unsigned long> q = drain();
        ASSERT_FALSE(q.empty());
        EXPECT_TRUE(is_init_error(q.back()));
        EXPECT_EQ(q.size(), std::min<size_t>(before + 1, ERR_NUM_ERRORS - 1));

        fill_queue(before);
        EXPECT_EQ(init_with_unknown_digest(h.ctx), 0);
        q = drain();
        ASSERT_FALSE(q.empty());
        for (unsigned long e : q)
            EXPECT_FALSE(is_init_error(e));
    }
}

TEST(MacInitError, SuccessAddsNothing)
{
    Hmac h;
    ASSERT_NE(h.ctx, nullptr);
    ERR_clear_error();
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string(TSRN_MAC_PARAM_DIGEST,
                                                        const_cast<char *>("SHA2-256"), 0),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_MAC_init(h.ctx, kKey, sizeof(kKey), p), 1);
    EXPECT_EQ(EVP_MAC_init(h.ctx, nullptr, 0, nullptr), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// A thread whose first library call is the failing init has no queue yet.
TEST(MacInitError, OnAThreadWithoutAQueue)
{
    Hmac h;
    ASSERT_NE(h.ctx, nullptr);
    for (bool own_reason : {false, true}) {
        std::vector<unsigned long> q;
        int r = -1;
        std::thread t([&] {
            r = own_reason ? init_with_unknown_digest(h.ctx) : init_without_digest(h.ctx);
            q = drain();
        });
        t.join();
        EXPECT_EQ(r, 0);
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(is_init_error(q.back()), !own_reason);
    }
}

}  // namespace
