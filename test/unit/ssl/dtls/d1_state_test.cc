// The DTLS state of a connection: the MTU controls, the retransmission
// timer (intervals, the 15 ms rule, the thirteenth expiry, the fallback MTU),
// what survives a reset, and the application-data room of one datagram.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <vector>

#include "dtls/d1_state.h"
#include "dtls/dtls_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/sslerr.h"

namespace {

struct DtlsConn {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    explicit DtlsConn(const SSL_METHOD *m = DTLS_client_method())
    {
        ctx = SSL_CTX_new(m);
        ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    }
    ~DtlsConn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    SSL_CONNECTION *sc() const { return reinterpret_cast<SSL_CONNECTION *>(ssl); }
    DTLS1_STATE *d1() const { return sc()->d1; }
    // Puts the deadline `ns_left` nanoseconds from now (0: now).
    void deadline_in(uint64_t ns_left) const { d1()->next_timeout = tsrn_time_now() + ns_left; }
    // A datagram socket BIO (no socket needed for its MTU answers: overhead
    // 28, fallback MTU 548 for IPv4) as the write BIO.
    void use_dgram_wbio() const
    {
        BIO *b = BIO_new_dgram(-1, BIO_NOCLOSE);
        BIO *r = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, r, b);
    }
};

TEST(DtlsState, MtuControls)
{
    DtlsConn c;
    ASSERT_NE(c.ssl, nullptr);
    ASSERT_NE(c.d1(), nullptr);
    EXPECT_EQ(SSL_set_mtu(c.ssl, 207), 0);
    EXPECT_EQ(c.d1()->mtu, 0u);
    EXPECT_EQ(SSL_set_mtu(c.ssl, 208), 208);
    EXPECT_EQ(c.d1()->mtu, 208u);
    EXPECT_EQ(DTLS_set_link_mtu(c.ssl, 255), 0);
    EXPECT_EQ(DTLS_get_link_min_mtu(c.ssl), 256);

    // A link MTU of 1500 over a BIO with 28 bytes of overhead.
    c.use_dgram_wbio();
    EXPECT_EQ(DTLS_set_link_mtu(c.ssl, 1500), 1);
    EXPECT_EQ(dtls1_query_mtu_value(c.sc()), 1);
    EXPECT_EQ(c.d1()->mtu, 1472u);
    EXPECT_EQ(c.d1()->link_mtu, 0u);
    EXPECT_EQ(dtls1_min_mtu_value(c.sc()), 256u - 28u);
}

TEST(DtlsState, TimeoutControlAndTheFifteenMillisecondRule)
{
    DtlsConn c;
    struct timeval tv = {7, 7};
    EXPECT_EQ(DTLSv1_get_timeout(c.ssl, &tv), 0);  // not running
    EXPECT_EQ(dtls1_timer_is_expired(c.sc()), 0);
    dtls1_arm_timer(c.sc());
    ASSERT_EQ(DTLSv1_get_timeout(c.ssl, &tv), 1);
    EXPECT_EQ(tv.tv_sec * 1000000 + tv.tv_usec > 900000, true);
    EXPECT_LE(tv.tv_sec * 1000000 + tv.tv_usec, 1000000);
    struct Case {
        uint64_t left_ns;
        int expired;
    };
    const Case cases[] = {{0, 1}, {14000000, 1}, {15000000, 1}, {200000000, 0}};
    for (const Case &k : cases) {
        c.deadline_in(k.left_ns);
        EXPECT_EQ(dtls1_timer_is_expired(c.sc()), k.expired) << k.left_ns;
        ASSERT_EQ(DTLSv1_get_timeout(c.ssl, &tv), 1);
        EXPECT_EQ(tv.tv_sec == 0 && tv.tv_usec == 0, k.expired == 1) << k.left_ns;
    }
    // Not expired: handling the timeout does nothing.
    EXPECT_EQ(DTLSv1_handle_timeout(c.ssl), 0);
    EXPECT_EQ(c.d1()->timeout_num_alerts, 0u);
}

// Without a callback the intervals double up to 60 s; the thirteenth
// expiry fails with "read timeout expired" and stops the timer. From the
// third expiry on the write BIO's fallback MTU (548) replaces a larger MTU.
TEST(DtlsState, BackoffLimitAndFallbackMtu)
{
    for (int no_query : {0, 1}) {
        SCOPED_TRACE(no_query);
        DtlsConn c;
        c.use_dgram_wbio();
        if (no_query)
            SSL_set_options(c.ssl, SSL_OP_NO_QUERY_MTU);
        ASSERT_EQ(SSL_set_mtu(c.ssl, 1400), 1400);
        dtls1_arm_timer(c.sc());
        std::vector<uint32_t> intervals = {c.d1()->timeout_duration_us};
        std::vector<size_t> mtus;
        for (int i = 0; i < 12; i++) {
            c.deadline_in(0);
            ASSERT_EQ(DTLSv1_handle_timeout(c.ssl), 1) << i;
            intervals.push_back(c.d1()->timeout_duration_us);
            mtus.push_back(c.d1()->mtu);
        }
        const std::vector<uint32_t> want = {1000000,  2000000,  4000000,  8000000,  16000000,
                                            32000000, 60000000, 60000000, 60000000, 60000000,
                                            60000000, 60000000, 60000000};
        EXPECT_EQ(intervals, want);
        EXPECT_EQ(mtus[1], 1400u);
        EXPECT_EQ(mtus[2], no_query ? 1400u : 548u);
        ERR_clear_error();
        c.deadline_in(0);
        EXPECT_EQ(DTLSv1_handle_timeout(c.ssl), -1);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_READ_TIMEOUT_EXPIRED);
        EXPECT_EQ(c.d1()->next_timeout, 0u);
        EXPECT_EQ(c.d1()->timeout_num_alerts, 0u);
        ERR_clear_error();
    }
}

std::vector<unsigned int> g_dtls_cb_seen;

unsigned int dtls_fast_timer(SSL *, unsigned int us)
{
    g_dtls_cb_seen.push_back(us);
    return us == 0 ? 1000 : us + 500;
}

TEST(DtlsState, TimerCallbackChoosesIntervals)
{
    DtlsConn c;
    g_dtls_cb_seen.clear();
    DTLS_set_timer_cb(c.ssl, dtls_fast_timer);
    dtls1_arm_timer(c.sc());
    EXPECT_EQ(c.d1()->timeout_duration_us, 1000u);
    c.deadline_in(0);
    ASSERT_EQ(DTLSv1_handle_timeout(c.ssl), 1);
    EXPECT_EQ(c.d1()->timeout_duration_us, 1500u);
    EXPECT_EQ(g_dtls_cb_seen, (std::vector<unsigned int>{0, 1000}));
    // The callback survives a reset; the timer does not.
    ASSERT_EQ(SSL_clear(c.ssl), 1);
    EXPECT_EQ(c.d1()->timer_cb, &dtls_fast_timer);
    EXPECT_EQ(c.d1()->next_timeout, 0u);
}

TEST(DtlsState, ResetKeepsListenerLinksAndFixedMtu)
{
    for (int no_query : {0, 1}) {
        DtlsConn c;
        if (no_query)
            SSL_set_options(c.ssl, SSL_OP_NO_QUERY_MTU);
        ASSERT_EQ(SSL_set_mtu(c.ssl, 1000), 1000);
        BIO_ADDR *peer = BIO_ADDR_new();
        c.d1()->peer_addr = peer;
        int rx_marker = 0;
        c.d1()->rx = &rx_marker;
        c.d1()->handshake_read_seq = 5;
        ASSERT_EQ(SSL_clear(c.ssl), 1);
        EXPECT_EQ(c.d1()->peer_addr, peer);
        EXPECT_EQ(c.d1()->rx, &rx_marker);
        EXPECT_EQ(c.d1()->handshake_read_seq, 0u);
        EXPECT_EQ(c.d1()->mtu, no_query ? 1000u : 0u);
        c.d1()->rx = nullptr;
    }
}

TEST(DtlsState, VersionAfterReset)
{
    DtlsConn any(DTLS_method());
    EXPECT_EQ(SSL_version(any.ssl), 0xFEFC);
    DtlsConn fixed(dtls12_client_method());
    EXPECT_EQ(SSL_version(fixed.ssl), 0xFEFD);
    // The pre-standard option applies to a fixed-version method.
    SSL_set_options(fixed.ssl, SSL_OP_CISCO_ANYCONNECT);
    ASSERT_EQ(SSL_clear(fixed.ssl), 1);
    EXPECT_EQ(fixed.sc()->version, 0x0100);
    EXPECT_EQ(fixed.sc()->client_version, 0x0100);
}

// The payload of one record in one datagram. DTLS 1.3 with AES-128-GCM:
// 1200 - 16 (tag) - 5 (unified header) - 1 (inner type) after the
// handshake, with the 13-byte header during the first flight. DTLS 1.2 with
// AES-128-CBC-SHA: the 20-byte MAC sits in the block-aligned part unless
// the records written use encrypt-then-MAC; only the write side counts.
TEST(DtlsState, AppDataMtu)
{
    struct Case {
        const char *name;
        int version;
        uint32_t cipher_id;
        int hand_state;
        int etm_write, etm_read;
        size_t want;
    };
    const Case cases[] = {
        {"1.3 GCM after the handshake", 0xFEFC, 0x03001301, 1, 0, 0, 1178},
        {"1.3 GCM first flight", 0xFEFC, 0x03001301, 0, 0, 0, 1170},
        {"1.2 CBC MAC-then-encrypt", 0xFEFD, 0x0300C013, 1, 0, 1, 1147},
        {"1.2 CBC encrypt-then-MAC", 0xFEFD, 0x0300C013, 1, 1, 0, 1135},
        {"1.2 GCM", 0xFEFD, 0x0300C02F, 1, 0, 0, 1200 - 13 - 8 - 16},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DtlsConn c(DTLS_method());
        EXPECT_EQ(DTLS_get_data_mtu(c.ssl), 0u);  // no cipher yet
        c.sc()->version = k.version;
        c.sc()->new_cipher = ssl3_cipher_by_id(k.cipher_id);
        ASSERT_NE(c.sc()->new_cipher, nullptr);
        c.sc()->statem.hand_state = k.hand_state;
        c.sc()->rlayer.use_etm_write = k.etm_write;
        c.sc()->rlayer.use_etm_read = k.etm_read;
        ASSERT_EQ(SSL_set_mtu(c.ssl, 1200), 1200);
        EXPECT_EQ(DTLS_app_data_mtu(c.ssl), k.want);
        ASSERT_EQ(SSL_set_mtu(c.ssl, 208), 208);
        c.d1()->mtu = 20;  // nothing fits
        EXPECT_EQ(DTLS_app_data_mtu(c.ssl), 0u);
        c.sc()->new_cipher = nullptr;
    }
}

}  // namespace

namespace {

hm_fragment *dtls_sent_message(uint8_t type, TSRN_RECORD_LAYER *wrl, size_t unacked)
{
    auto *f = static_cast<hm_fragment *>(TSRN_zalloc(sizeof(hm_fragment)));
    f->msg_header.type = type;
    f->msg_header.record_type = SSL3_RT_HANDSHAKE;
    f->saved.wrl = wrl;
    f->saved.wrlmethod = wrl != nullptr ? &tsrn_dtls_record_method : nullptr;
    f->unacked_record_numbers = unacked;
    return f;
}

// DTLS 1.3 keeps sent messages that still wait for acknowledgement; the
// old write layer they went out under lives until the last of them goes
// (the sanitizer build sees a leak or a second free).
TEST(DtlsState, SentMessagesAndTheirWriteLayer)
{
    DtlsConn c(dtls13_client_method());
    TSRN_RECORD_LAYER *old = nullptr;
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(tsrn_dtls_record_method.new_record_layer(
                  nullptr, nullptr, 0xFEFC, 0, RL_DIR_WRITE, RL_LEVEL_NONE, 0, nullptr, 0, nullptr,
                  nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                  nullptr, nullptr, b, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  &old),
              TSRN_RECORD_RETURN_SUCCESS);
    BIO_free(b);
    pqueue *q = &c.d1()->sent_messages;
    pqueue_insert(q, pitem_new_u64(1, dtls_sent_message(11, old, 0)));
    pqueue_insert(q, pitem_new_u64(2, dtls_sent_message(24, old, 2)));
    pqueue_insert(q, pitem_new_u64(3, dtls_sent_message(20, nullptr, 0)));
    EXPECT_EQ(dtls_any_sent_messages_are_missing_acknowledge(c.sc()), 1);
    EXPECT_EQ(dtls_has_unacked_key_update(c.sc()), 1);
    EXPECT_EQ(dtls1_write_layer_in_use(c.sc()), 0);  // `old` is not the current layer

    dtls1_clear_sent_buffer(c.sc(), 1);
    ASSERT_EQ(pqueue_size(q), 1u);  // the unacknowledged KeyUpdate, with `old`
    EXPECT_EQ(static_cast<hm_fragment *>(pqueue_peek(q)->data)->saved.wrl, old);

    static_cast<hm_fragment *>(pqueue_peek(q)->data)->unacked_record_numbers = 0;
    EXPECT_EQ(dtls_any_sent_messages_are_missing_acknowledge(c.sc()), 0);
    dtls1_clear_sent_buffer(c.sc(), 1);  // frees `old` with its last message
    EXPECT_EQ(pqueue_size(q), 0u);
}

}  // namespace

namespace {

// After the peer's flight: DTLS 1.3 in a state that waits for
// acknowledgements keeps the unacknowledged messages and the timer; any
// other state stops the timer and empties the sent queue.
TEST(DtlsState, ReadFlightDone)
{
    struct Case {
        int hand_state;
        size_t want_kept;
        bool want_timer;
    };
    const Case cases[] = {{10, 1, true}, {48, 1, true}, {1, 0, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.hand_state);
        DtlsConn c(dtls13_client_method());
        pqueue *q = &c.d1()->sent_messages;
        pqueue_insert(q, pitem_new_u64(1, dtls_sent_message(20, nullptr, 1)));
        pqueue_insert(q, pitem_new_u64(2, dtls_sent_message(11, nullptr, 0)));
        dtls1_arm_timer(c.sc());
        c.sc()->statem.hand_state = k.hand_state;
        EXPECT_EQ(dtls1_read_flight_done(c.sc()), 1);
        EXPECT_EQ(pqueue_size(q), k.want_kept);
        EXPECT_EQ(c.d1()->next_timeout != 0, k.want_timer);
    }
}

}  // namespace
