// The cookie exchange of a validating listener, with our client over
// datagram memory BIOs: every datagram the client sends is injected into
// the listener under a chosen peer address (and may be changed on the
// way), every datagram the listener sends is handed back to the client.
// The listener's clock is overridden, so the cookie's age is exact.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "dtls_listener.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

struct CkClock {
    TSRN_TIME now = 1700000000ULL * 1000000000ULL;
    static TSRN_TIME get(void *arg) { return static_cast<CkClock *>(arg)->now; }
};

BIO_ADDR *ck_addr(uint16_t port)
{
    BIO_ADDR *a = BIO_ADDR_new();
    const uint32_t ip = htonl(INADDR_LOOPBACK);
    BIO_ADDR_rawmake(a, AF_INET, &ip, 4, htons(port));
    return a;
}

enum class CkChange { kNone, kCookieByte, kOtherPort };

struct CkRig {
    SSL_CTX *sctx = nullptr, *cctx = nullptr;
    SSL *ls = nullptr, *c = nullptr;
    DTLS_LISTENER *l = nullptr;
    BIO *c_out = nullptr, *c_in = nullptr, *l_out = nullptr;
    BIO_ADDR *peer = ck_addr(40001), *other = ck_addr(40002);
    CkClock clock;
    std::vector<std::string> hello_types;  // what the listener answered, by handshake type

    CkRig(int version, uint64_t flags)
    {
        EXPECT_EQ(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), version,
                                      version, &sctx, &cctx, LISTENER_CERTS_DIR "/p256-leaf.pem",
                                      LISTENER_CERTS_DIR "/p256-leaf.key"),
                  1);
        ls = SSL_new_listener(sctx, flags);
        l = tsrn_dtls_listener_of(ls);
        SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
        l_out = BIO_new(BIO_s_dgram_mem());
        // The listener's connections address each datagram to their peer.
        BIO_dgram_set_caps(l_out, BIO_DGRAM_CAP_HANDLES_DST_ADDR);
        SSL_set0_wbio(ls, l_out);
        tsrn_dtls_listener_set_override_now_cb(ls, CkClock::get, &clock);
        // Only the cookie's age decides here, never the pending time-out.
        EXPECT_EQ(SSL_set_generic_value_uint(ls, SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT,
                                             UINT64_MAX),
                  1);
        c = SSL_new(cctx);
        c_out = BIO_new(BIO_s_dgram_mem());
        c_in = BIO_new(BIO_s_dgram_mem());
        SSL_set_bio(c, c_in, c_out);
    }
    ~CkRig()
    {
        SSL_free(c);
        SSL_free(ls);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        BIO_ADDR_free(peer);
        BIO_ADDR_free(other);
    }
    // The client's datagrams into the listener.
    void to_listener(CkChange change)
    {
        unsigned char buf[4096];
        int n;
        while ((n = BIO_read(c_out, buf, sizeof(buf))) > 0) {
            if (change == CkChange::kCookieByte) {
                // Record header, handshake header, version, random, then
                // the session id and the cookie with their lengths.
                const size_t sid_at = 13 + 12 + 2 + 32;
                ASSERT_GT((size_t)n, sid_at + 1);
                const size_t cookie_at = sid_at + 1 + buf[sid_at];
                ASSERT_EQ(buf[cookie_at], DTLS_LISTENER_COOKIE_LEN);
                buf[cookie_at + 20] ^= 0x01;
            }
            ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, buf, (size_t)n,
                                              change == CkChange::kOtherPort ? other : peer, nullptr),
                      1);
        }
    }
    // The listener's datagrams to the client; records the handshake type
    // of each.
    void to_client()
    {
        unsigned char buf[16384];
        int n;
        while ((n = BIO_read(l_out, buf, sizeof(buf))) > 0) {
            if (n > 13 && buf[0] == 22)
                hello_types.push_back(std::to_string(buf[13]));
            ASSERT_EQ(BIO_write(c_in, buf, n), n);
        }
    }
    size_t pending() { return tsrn_dgram_conn_lookup_num_items(l->pending_conns); }
    // Another client at the other address gets its own cookie first, so
    // that its connection then takes a second ClientHello.
    void other_client_hello()
    {
        SSL *c2 = SSL_new(cctx);
        BIO *out = BIO_new(BIO_s_dgram_mem());
        SSL_set_bio(c2, BIO_new(BIO_s_dgram_mem()), out);
        EXPECT_EQ(SSL_connect(c2), -1);
        unsigned char buf[4096];
        int n;
        while ((n = BIO_read(out, buf, sizeof(buf))) > 0)
            ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, buf, (size_t)n, other, nullptr), 1);
        tsrn_dtls_tick(ls);
        while (BIO_read(l_out, buf, sizeof(buf)) > 0) {
        }
        EXPECT_NE(tsrn_dgram_conn_lookup_find_addr(l->pending_conns, other), nullptr);
        SSL_free(c2);
    }
};

struct CkCase {
    const char *name;
    int version;
    uint64_t age_s;  // of the cookie when the second ClientHello arrives
    CkChange change;
    bool accepted;
};

// Both versions: the first ClientHello gets a cookie (a HelloVerifyRequest
// below DTLS 1.3, a HelloRetryRequest from 1.3 on) and no connection is
// accepted yet; the second is accepted while the cookie is at most 60
// seconds old and was made for the address it comes from.
TEST(ListenerCookieExchange, ValidationTable)
{
    const CkCase cases[] = {
        {"DTLS 1.2, cookie 60 s old", DTLS1_2_VERSION, 60, CkChange::kNone, true},
        {"DTLS 1.2, cookie 61 s old", DTLS1_2_VERSION, 61, CkChange::kNone, false},
        {"DTLS 1.2, one cookie byte changed", DTLS1_2_VERSION, 0, CkChange::kCookieByte, false},
        {"DTLS 1.2, cookie from another port", DTLS1_2_VERSION, 0, CkChange::kOtherPort, false},
        {"DTLS 1.3, cookie 60 s old", DTLS1_3_VERSION, 60, CkChange::kNone, true},
        {"DTLS 1.3, cookie 61 s old", DTLS1_3_VERSION, 61, CkChange::kNone, false},
        {"DTLS 1.3, cookie from another port", DTLS1_3_VERSION, 0, CkChange::kOtherPort, false},
    };
    for (const CkCase &k : cases) {
        SCOPED_TRACE(k.name);
        CkRig r(k.version, 0);
        EXPECT_EQ(SSL_connect(r.c), -1);
        r.to_listener(CkChange::kNone);
        EXPECT_EQ(tsrn_dtls_tick(r.ls), 0);
        EXPECT_EQ(r.pending(), 1u);
        EXPECT_EQ(SSL_get_accept_connection_queue_len(r.ls), 0u);
        r.to_client();
        // HelloVerifyRequest (3) or the HelloRetryRequest's ServerHello (2).
        ASSERT_EQ(r.hello_types.size(), 1u);
        EXPECT_EQ(r.hello_types[0], k.version == DTLS1_2_VERSION ? "3" : "2");

        if (k.change == CkChange::kOtherPort)
            r.other_client_hello();
        r.clock.now += k.age_s * 1000000000ULL;
        EXPECT_EQ(SSL_connect(r.c), -1);
        r.to_listener(k.change);
        tsrn_dtls_tick(r.ls);
        EXPECT_EQ(SSL_get_accept_connection_queue_len(r.ls), k.accepted ? 1u : 0u);
        // A refused hello leaves no connection behind for its address.
        BIO_ADDR *from = k.change == CkChange::kOtherPort ? r.other : r.peer;
        EXPECT_EQ(tsrn_dgram_conn_lookup_find_addr(r.l->pending_conns, from) != nullptr, false);
        if (!k.accepted) {
            ERR_clear_error();
            continue;
        }
        // The accepted connection finishes the handshake and carries data.
        SSL *s = SSL_accept_connection(r.ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
        ASSERT_NE(s, nullptr);
        int cr = 0, sr = 0;
        for (int i = 0; i < 50 && (cr != 1 || sr != 1); ++i) {
            r.to_client();
            if (cr != 1)
                cr = SSL_connect(r.c);
            r.to_listener(CkChange::kNone);
            if (sr != 1)
                sr = SSL_accept(s);
        }
        EXPECT_EQ(cr, 1);
        EXPECT_EQ(sr, 1);
        EXPECT_EQ(SSL_version(s), k.version);
        r.to_client();
        ASSERT_EQ(SSL_write(s, "cookie ok", 9), 9);
        r.to_client();
        char buf[16] = {};
        EXPECT_EQ(SSL_read(r.c, buf, sizeof(buf)), 9);
        EXPECT_EQ(std::string(buf, 9), "cookie ok");
        SSL_free(s);
    }
}

// Without validation the first ClientHello's connection is accepted at
// once, and no cookie is sent.
TEST(ListenerCookieExchange, NoValidateAcceptsOnTheFirstHello)
{
    for (int version : {DTLS1_2_VERSION, DTLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        CkRig r(version, SSL_LISTENER_FLAG_NO_VALIDATE);
        EXPECT_EQ(SSL_connect(r.c), -1);
        r.to_listener(CkChange::kNone);
        EXPECT_EQ(tsrn_dtls_tick(r.ls), 1);
        EXPECT_EQ(SSL_get_accept_connection_queue_len(r.ls), 1u);
        r.to_client();
        ASSERT_FALSE(r.hello_types.empty());
        EXPECT_EQ(r.hello_types[0], "2");  // a ServerHello, no cookie round trip
    }
}

}  // namespace
