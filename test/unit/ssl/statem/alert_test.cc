// Alert dispatch: one record per alert, held behind a pending record,
// written again byte for byte after a refusal, nothing but close_notify
// after close_notify, the session leaving the cache on a fatal alert, and
// the record version of the first ClientHello flight.
#include "statem_fixtures.h"

namespace {

using statem_test::Bytes;
using statem_test::records_of;
using statem_test::Side;

// A client outside any handshake whose transport can be made to refuse writes, so that alerts are
// sent or held for reasons of the record layer alone.
struct Plain : Side {
    Plain() : Side(false, TLS_method(), true)
    {
        sc->version = TLS1_2_VERSION;
        sc->statem.in_init = 0;
        sc->handshake_func = nullptr;  // outside any handshake
    }
    // A count of 0 refuses from the next write on; the large count is far more writes than a test
    // makes.
    void refuse(bool on)
    {
        BIO_ctrl(retry, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, on ? 0 : 1000000, nullptr);
    }
};

TEST(StatemAlerts, HeldBehindAPendingRecord)
{
    Plain c;
    const Bytes data(100, 'x');
    size_t w = 0;
    c.refuse(true);
    EXPECT_EQ(ssl3_write_bytes(c.ssl, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), &w), -1);
    // The application record is still unfinished, so the alert cannot become a record yet. It
    // stays at PENDING, unlike the RETRY state of an alert whose own record was refused.
    tsrn_statem_fatal(c.sc, SSL_AD_HANDSHAKE_FAILURE, SSL_R_BAD_PACKET, nullptr);
    EXPECT_EQ(c.sc->s3.alert_pending, SSL_ALERT_DISPATCH_PENDING);
    c.refuse(false);
    EXPECT_TRUE(c.take_output().empty());
    // The retry passes the same data and length, as the record layer requires for a pending write.
    // Only once it has gone out can the alert follow.
    EXPECT_EQ(ssl3_write_bytes(c.ssl, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), &w), 1);
    EXPECT_GT(tls_dispatch_alert(c.ssl), 0);
    const auto recs = records_of(c.take_output());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].first, SSL3_RT_APPLICATION_DATA);
    EXPECT_EQ(recs[1], std::make_pair(int(SSL3_RT_ALERT), Bytes{2, SSL_AD_HANDSHAKE_FAILURE}));
    EXPECT_EQ(c.sc->s3.alert_pending, SSL_ALERT_DISPATCH_NONE);
}

TEST(StatemAlerts, RefusedAlertIsWrittenAgainUnchanged)
{
    Plain c;
    c.refuse(true);
    // Nothing is pending here, so the alert's own record is built and then refused, which gives
    // RETRY.
    EXPECT_LE(tls_queue_alert(c.sc, SSL3_AL_FATAL, SSL_AD_DECODE_ERROR), 0);
    EXPECT_EQ(c.sc->s3.alert_pending, SSL_ALERT_DISPATCH_RETRY);
    EXPECT_TRUE(c.take_output().empty());
    EXPECT_EQ(tls_dispatch_alert(c.ssl), -1);  // still refused
    c.refuse(false);
    EXPECT_EQ(tls_dispatch_alert(c.ssl), 1);
    const auto recs = records_of(c.take_output());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], std::make_pair(int(SSL3_RT_ALERT), Bytes{2, SSL_AD_DECODE_ERROR}));
    EXPECT_EQ(c.sc->s3.alert_pending, SSL_ALERT_DISPATCH_NONE);
}

TEST(StatemAlerts, OnlyCloseNotifyAfterCloseNotify)
{
    Plain c;
    // Marks close_notify as sent without sending one, so the output holds only what the calls
    // below write.
    c.sc->shutdown |= SSL_SENT_SHUTDOWN;
    EXPECT_EQ(tls_queue_alert(c.sc, SSL3_AL_FATAL, SSL_AD_INTERNAL_ERROR), -1);
    EXPECT_TRUE(c.take_output().empty());
    EXPECT_GT(tls_queue_alert(c.sc, SSL3_AL_WARNING, SSL_AD_CLOSE_NOTIFY), 0);
    const auto recs = records_of(c.take_output());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].second, (Bytes{1, 0}));
}

TEST(StatemAlerts, FatalAlertDropsTheSessionFromTheCache)
{
    for (const int level : {SSL3_AL_WARNING, SSL3_AL_FATAL}) {
        SCOPED_TRACE(level);
        Plain c;
        SSL_CTX_set_session_cache_mode(c.ctx, SSL_SESS_CACHE_SERVER);
        SSL_SESSION *sess = SSL_SESSION_new();
        const unsigned char id[4] = {1, 2, 3, 4};
        ASSERT_EQ(SSL_SESSION_set1_id(sess, id, sizeof(id)), 1);
        ASSERT_EQ(SSL_CTX_add_session(c.ctx, sess), 1);
        ASSERT_EQ(SSL_set_session(c.ssl, sess), 1);
        // The cache and the connection hold their own references by now, so the session lives on
        // without the test's.
        SSL_SESSION_free(sess);
        c.sc->statem.hand_state = TLS_ST_CR_SRVR_HELLO;
        // Confirms that the session is cached, so a count of 0 afterwards is the alert's doing.
        ASSERT_EQ(SSL_CTX_ctrl(c.ctx, SSL_CTRL_SESS_NUMBER, 0, nullptr), 1);
        (void)tls_queue_alert(c.sc, level, SSL_AD_HANDSHAKE_FAILURE);
        EXPECT_EQ(SSL_CTX_ctrl(c.ctx, SSL_CTRL_SESS_NUMBER, 0, nullptr), level == SSL3_AL_FATAL ? 0 : 1);
    }
}

TEST(StatemAlerts, FirstClientHelloFlightUsesVersion0301)
{
    for (const int hrr : {0, 1}) {
        SCOPED_TRACE(hrr);
        Plain c;
        c.sc->statem.hand_state = TLS_ST_CW_CLNT_HELLO;
        c.sc->hello_retry_request = hrr;
        EXPECT_GT(tls_queue_alert(c.sc, SSL3_AL_FATAL, SSL_AD_HANDSHAKE_FAILURE), 0);
        const Bytes out = c.take_output();
        ASSERT_GE(out.size(), 3u);
        // Bytes 1 and 2 of a record header are its version: 03 01 answers for a first ClientHello,
        // 03 03 once a HelloRetryRequest has been seen.
        EXPECT_EQ((out[1] << 8) | out[2], hrr ? 0x0303 : 0x0301);
    }
}

}  // namespace
