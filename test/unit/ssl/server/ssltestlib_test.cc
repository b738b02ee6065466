// The SSL test helpers: context and object pairs, and the turn-taking of
// the handshake driver, shown with scripted handshake functions so that the
// loop's stops and step counts do not depend on a handshake's contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ssl_local.h"
#include "ssltestlib.h"
#include "test_bios.h"
#include "testutil.h"

namespace {

std::string cert_file(const char *name)
{
    return std::string(SRV_TEST_CERTS_DIR "/") + name;
}

// The calling thread's diagnostics, kept in memory.
class StreamCapture {
  public:
    StreamCapture()
    {
        test_thread_streams *t = test_thread_streams_get();
        t->err = err_;
        t->out = out_;
    }
    ~StreamCapture()
    {
        test_thread_streams *t = test_thread_streams_get();
        t->err = t->out = nullptr;
        BIO_free(err_);
        BIO_free(out_);
    }
    std::string text() const
    {
        char *p = nullptr;
        long n = BIO_get_mem_data(err_, &p);
        return std::string(p != nullptr ? p : "", static_cast<size_t>(n > 0 ? n : 0));
    }
    size_t count(const std::string &what) const
    {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
            n++;
        return n;
    }

  private:
    BIO *err_ = BIO_new(BIO_s_mem());
    BIO *out_ = BIO_new(BIO_s_mem());
};

class SslTestHelpers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
    void TearDown() override
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
};

TEST_F(SslTestHelpers, ContextPairLoadsTheServerKeyAndVersions)
{
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_2_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx, cert_file("p256-leaf.pem").c_str(),
                                  cert_file("p256-leaf.key").c_str()),
              1);
    EXPECT_NE(SSL_CTX_get_options(sctx) & SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0u);
    EXPECT_EQ(SSL_CTX_get_options(cctx) & SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0u);
    for (SSL_CTX *c : {sctx, cctx}) {
        EXPECT_EQ(SSL_CTX_get_min_proto_version(c), TLS1_2_VERSION);
        EXPECT_EQ(SSL_CTX_get_max_proto_version(c), TLS1_3_VERSION);
    }
    EXPECT_EQ(SSL_CTX_check_private_key(sctx), 1);
}

TEST_F(SslTestHelpers, GivenContextIsUsedUnchangedAndKeptOnFailure)
{
    SSL_CTX *given = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(given, nullptr);
    cctx = given;
    StreamCapture cap;
    // The key does not match the certificate: the server context the call
    // made is freed (the leak check of the sanitizer build sees it), the
    // given client context survives in its slot.
    EXPECT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), nullptr, 0, 0, &sctx, &cctx,
                                  cert_file("p256-leaf.pem").c_str(),
                                  cert_file("p384-leaf.key").c_str()),
              0);
    EXPECT_EQ(sctx, nullptr);
    EXPECT_EQ(cctx, given);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(given), 0);
    EXPECT_NE(cap.text().find("ERROR"), std::string::npos);

    // Success with the given slot: the same object comes back.
    EXPECT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), nullptr, 0, TLS1_3_VERSION, &sctx,
                                  &cctx, nullptr, nullptr),
              1);
    EXPECT_EQ(cctx, given);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(given), TLS1_3_VERSION);
}

struct ObjectCase {
    const char *name;
    bool dtls;
    bool filters;
};

class SslTestObjects : public SslTestHelpers, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(SslTestObjects, DirectionsCrossAndReportRetryWhenEmpty)
{
    const ObjectCase &c = GetParam();
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, c.dtls ? DTLS_server_method() : TLS_server_method(),
                                  c.dtls ? DTLS_client_method() : TLS_client_method(), 0, 0, &sctx,
                                  &cctx, nullptr, nullptr),
              1);
    BIO *s_to_c_f = c.filters ? BIO_new(bio_s_maybe_retry()) : nullptr;
    BIO *c_to_s_f = c.filters ? BIO_new(bio_s_maybe_retry()) : nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, s_to_c_f, c_to_s_f), 1);

    // The server reads what the client writes and the other way round.
    BIO *s_to_c = SSL_get_wbio(server);
    BIO *c_to_s = SSL_get_wbio(client);
    EXPECT_EQ(SSL_get_rbio(client), s_to_c);
    EXPECT_EQ(SSL_get_rbio(server), c_to_s);
    EXPECT_NE(s_to_c, c_to_s);
    if (c.filters) {
        EXPECT_EQ(s_to_c, s_to_c_f);
        EXPECT_EQ(c_to_s, c_to_s_f);
        EXPECT_EQ(BIO_method_type(s_to_c), BIO_TYPE_MAYBE_RETRY);
    }
    const int want_type = c.dtls ? BIO_TYPE_MEMPACKET_TEST : BIO_TYPE_MEM;
    for (BIO *b : {s_to_c, c_to_s}) {
        BIO *mem = c.filters ? BIO_get_next(b) : b;
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(BIO_method_type(mem), want_type);
        unsigned char buf[4];
        EXPECT_EQ(BIO_read(mem, buf, sizeof(buf)), -1);
        EXPECT_TRUE(BIO_should_retry(mem));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, SslTestObjects,
                         ::testing::Values(ObjectCase{"tls", false, false},
                                           ObjectCase{"tls_filters", false, true},
                                           ObjectCase{"dtls", true, false},
                                           ObjectCase{"dtls_filters", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SslTestHelpers, ObjectFailureFreesEverythingOnce)
{
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), nullptr, 0, 0, &sctx, nullptr,
                                  nullptr, nullptr),
              1);
    // A given server object, a client that cannot be made, and two filters:
    // all three are freed (the sanitizer build sees a leak or a double
    // free) and both slots come back empty.
    server = SSL_new(sctx);
    ASSERT_NE(server, nullptr);
    StreamCapture cap;
    EXPECT_EQ(create_ssl_objects(sctx, nullptr, &server, &client, BIO_new(bio_s_maybe_retry()),
                                 BIO_new(bio_s_maybe_retry())),
              0);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(client, nullptr);
    ERR_clear_error();
}

TEST_F(SslTestHelpers, ListenOnTlsServerIsRefused)
{
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), 0, 0, &sctx,
                                  &cctx, nullptr, nullptr),
              1);
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    StreamCapture cap;
    int csteps = -1;
    int ssteps = -1;
    EXPECT_EQ(create_bare_ssl_connection_ex(server, client, SSL_ERROR_NONE, 0, 1, &csteps, &ssteps),
              0);
    EXPECT_EQ(cap.count("DTLSv1_listen requested for non-DTLS object"), 1u);
    // Nothing ran: the counts are left alone.
    EXPECT_EQ(csteps, -1);
    EXPECT_EQ(ssteps, -1);
}

// ---- The driver over scripted handshake functions ----
// Each call of a side's handshake function takes the next letter of its
// script: 'R' waits for reading, 'W' for writing, 'X' for a certificate
// lookup, 'F' fails with a library error, '1' finishes. Past the end of the
// script the last letter repeats.
struct Script {
    std::string steps;
    size_t next = 0;

    int run(SSL *s)
    {
        const char step = steps[next < steps.size() ? next : steps.size() - 1];
        next++;
        SSL_CONNECTION *sc = ssl_connection_of(s);
        unsigned char byte;
        switch (step) {
        case 'R':
            sc->rwstate = SSL_READING;
            (void)BIO_read(SSL_get_rbio(s), &byte, 1);  // empty: sets the retry flags
            return -1;
        case 'W':
            sc->rwstate = SSL_WRITING;
            BIO_set_retry_write(SSL_get_wbio(s));
            return -1;
        case 'X':
            sc->rwstate = SSL_X509_LOOKUP;
            return -1;
        case 'F':
            ERR_raise(ERR_LIB_SSL, SSL_R_NO_PROTOCOLS_AVAILABLE);
            sc->error_kind = 1;
            return -1;
        default:
            sc->rwstate = SSL_NOTHING;
            return 1;
        }
    }
};

Script g_client_script;
Script g_server_script;

int scripted_connect(SSL *s)
{
    return g_client_script.run(s);
}
int scripted_accept(SSL *s)
{
    return g_server_script.run(s);
}

SSL_METHOD scripted(const SSL_METHOD *base, bool server)
{
    SSL_METHOD m = *base;
    if (server)
        m.accept = scripted_accept;
    else
        m.connect = scripted_connect;
    return m;
}

struct DriverCase {
    const char *name;
    const char *client;
    const char *server;
    int want;
    int result;
    int client_steps;
    int server_steps;
    size_t connect_reports;
    size_t accept_reports;
    bool library_errors;  // the error queue printed with the reports
    bool gives_up;
};

class SslTestDriver : public SslTestHelpers, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(SslTestDriver, TurnsStopsAndCounts)
{
    const DriverCase &c = GetParam();
    static const SSL_METHOD smeth = scripted(TLS_server_method(), true);
    static const SSL_METHOD cmeth = scripted(TLS_client_method(), false);
    g_client_script = Script{c.client};
    g_server_script = Script{c.server};
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, &smeth, &cmeth, 0, 0, &sctx, &cctx, nullptr, nullptr),
              1);
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    StreamCapture cap;
    int csteps = -1;
    int ssteps = -1;
    EXPECT_EQ(create_bare_ssl_connection_ex(server, client, c.want, 0, 0, &csteps, &ssteps),
              c.result);
    EXPECT_EQ(csteps, c.client_steps);
    EXPECT_EQ(ssteps, c.server_steps);
    EXPECT_EQ(cap.count("SSL_connect() failed"), c.connect_reports);
    EXPECT_EQ(cap.count("SSL_accept() failed"), c.accept_reports);
    EXPECT_EQ(cap.count("no protocols available") > 0, c.library_errors) << cap.text();
    EXPECT_EQ(cap.count("No progress made"), c.gives_up ? 1u : 0u);
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SslTestDriver,
    ::testing::Values(
        // Write retries are repeated inside one turn; reads end the turn.
        DriverCase{"complete", "WR1", "RR1", SSL_ERROR_NONE, 1, 3, 3, 0, 0, false, false},
        // A certificate lookup at the server is a wait, not a failure.
        DriverCase{"lookup_waits", "RR1", "XX1", SSL_ERROR_NONE, 1, 3, 3, 0, 0, false, false},
        // Asked to stop at the first read wait: the server never runs.
        DriverCase{"stop_at_want_read", "WR1", "1", SSL_ERROR_WANT_READ, 0, 2, 0, 0, 0, false,
                   false},
        // Both refuse at once: one report each, both in the first loop.
        DriverCase{"both_fail", "F", "F", SSL_ERROR_NONE, 0, 1, 1, 1, 1, true, false},
        // An expected library failure is reported without the error queue.
        DriverCase{"expected_failure", "F", "F", SSL_ERROR_SSL, 0, 1, 0, 1, 0, false, false},
        // One side failing leaves the other running to the loop bound.
        DriverCase{"one_side_fails", "R", "F", SSL_ERROR_NONE, 0, 1000000, 1, 0, 1, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The listen path over memory-packet BIOs ----

int sth_cookie_gen(SSL *, unsigned char *cookie, unsigned int *len)
{
    memset(cookie, 0x3A, 24);
    *len = 24;
    return 1;
}
int sth_cookie_verify(SSL *, const unsigned char *cookie, unsigned int len)
{
    return len == 24 && cookie[0] == 0x3A && cookie[23] == 0x3A;
}
// Counts the HelloVerifyRequests the client reads.
void sth_count_hvr(int write_p, int, int content_type, const void *buf, size_t len, SSL *,
                   void *arg)
{
    if (write_p == 0 && content_type == 22 && len > 0
        && static_cast<const unsigned char *>(buf)[0] == 3)
        ++*static_cast<int *>(arg);
}

struct ListenCase {
    const char *name;
    int server_max;    // 0: unset (DTLS 1.3 allowed)
    bool callbacks;    // the server context has the cookie callbacks
    int want_ret;      // of the driver
    int want_version;  // of the finished handshake
};

// The server starts with DTLSv1_listen: the client's first hello is
// answered by one HelloVerifyRequest, the second ends listening and
// SSL_accept finishes from that same hello; a server allowing DTLS 1.3 is
// held to DTLS 1.2; without a cookie callback listening fails.
TEST_F(SslTestHelpers, ListenPathOverMemoryPacketBios)
{
    const ListenCase cases[] = {
        {"DTLS 1.2", DTLS1_2_VERSION, true, 1, DTLS1_2_VERSION},
        {"DTLS 1.3 allowed, capped at 1.2", 0, true, 1, DTLS1_2_VERSION},
        {"no cookie callbacks", DTLS1_2_VERSION, false, 0, 0},
    };
    for (const ListenCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(),
                                      DTLS1_2_VERSION, c.server_max, &sctx, &cctx,
                                      cert_file("p256-leaf.pem").c_str(),
                                      cert_file("p256-leaf.key").c_str()),
                  1);
        SSL_CTX_set_max_proto_version(cctx, 0);
        if (c.callbacks) {
            SSL_CTX_set_cookie_generate_cb(sctx, sth_cookie_gen);
            SSL_CTX_set_cookie_verify_cb(sctx, sth_cookie_verify);
        }
        SSL_CTX_set_msg_callback(cctx, sth_count_hvr);
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        EXPECT_EQ(BIO_method_type(SSL_get_rbio(server)), BIO_TYPE_MEMPACKET_TEST);
        int hvr = 0;
        SSL_ctrl(client, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, &hvr);
        StreamCapture cap;
        EXPECT_EQ(create_bare_ssl_connection(server, client, SSL_ERROR_NONE, 0, 1), c.want_ret);
        if (c.want_ret == 1) {
            EXPECT_EQ(hvr, 1);
            EXPECT_EQ(SSL_version(server), c.want_version);
            EXPECT_EQ(SSL_version(client), c.want_version);
        } else {
            EXPECT_EQ(hvr, 0);
            // The driver reported the library's errors.
            EXPECT_EQ(cap.count("cookie gen callback failure"), 1u) << cap.text();
        }
        ERR_clear_error();
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        server = client = nullptr;
        sctx = cctx = nullptr;
    }
}

}  // namespace
