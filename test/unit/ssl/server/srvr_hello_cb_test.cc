// The ClientHello callback with our client (suspend and resume, the
// accessors, a refusal with the callback's alert) and the fingerprint check
// that turns on the ECDHE-ECDSA fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

// Checks how a server treats an incoming ClientHello, in two independent ways. The fixture
// registers hello_cb_record on the server context with a HelloCbState as its argument: a test sets
// suspend or refuse_alert in that state, drives a real handshake, then reads back what the
// callback recorded. The table-driven test has no client; it feeds hand-built TLS 1.2 hello bodies
// to the two processing functions and reads the resulting flag off the connection.
constexpr int kAlertUnrecognizedName = 112;

struct HelloCbState {
    int calls = 0;
    int suspend = 0;  // calls answered with -1 before going on
    // Any value from 0 up makes the callback refuse with that alert; -1 means no refusal.
    int refuse_alert = -1;
    unsigned int legacy_version = 0;
    size_t random_len = 0;
    bool offers_1301 = false;
    bool has_versions_ext = false;
    size_t compression_len = 0;
};

// Returns 1 to go on, 0 to refuse with *al and -1 to suspend. Each call overwrites the recorded
// fields, except that calls counts up and offers_1301 stays true once set.
int hello_cb_record(SSL *s, int *al, void *arg)
{
    auto *st = static_cast<HelloCbState *>(arg);
    st->calls++;
    st->legacy_version = SSL_client_hello_get0_legacy_version(s);
    const unsigned char *p = nullptr;
    st->random_len = SSL_client_hello_get0_random(s, &p);
    const size_t n = SSL_client_hello_get0_ciphers(s, &p);
    // Suites are two bytes each; testing i + 1 keeps p[i + 1] inside the list, and an empty list
    // skips the loop.
    for (size_t i = 0; i + 1 < n; i += 2)
        st->offers_1301 |= p[i] == 0x13 && p[i + 1] == 0x01;
    size_t len = 0;
    // Extension 43 is supported_versions: one length byte and at least one two-byte version make
    // the minimum of 3.
    st->has_versions_ext = SSL_client_hello_get0_ext(s, 43, &p, &len) == 1 && len >= 3;
    st->compression_len = SSL_client_hello_get0_compression_methods(s, &p);
    // Tested before the suspend count, so a refusal wins if both are set.
    if (st->refuse_alert >= 0) {
        *al = st->refuse_alert;
        return 0;
    }
    // With suspend = 2, calls 1 and 2 return -1 and call 3 returns 1, as calls was already raised
    // above.
    return st->calls <= st->suspend ? -1 : 1;
}

class ServerHelloCb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
    void SetUp() override
    {
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(),
                                      TLS1_3_VERSION, TLS1_3_VERSION, &sctx_, &cctx_,
                                      SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        SSL_CTX_set_client_hello_cb(sctx_, hello_cb_record, &st_);
        ASSERT_EQ(create_ssl_objects(sctx_, cctx_, &server_, &client_, nullptr, nullptr), 1);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the pair may not exist yet.
        if (server_ != nullptr)
            shutdown_ssl_pair(server_, client_);
        SSL_CTX_free(sctx_);
        SSL_CTX_free(cctx_);
        ERR_clear_error();
    }
    SSL_CTX *sctx_ = nullptr;
    SSL_CTX *cctx_ = nullptr;
    SSL *server_ = nullptr;
    SSL *client_ = nullptr;
    HelloCbState st_;
};

TEST_F(ServerHelloCb, SuspendsThenResumesAtTheCallback)
{
    st_.suspend = 2;
    // The server stops with the callback's wait state, twice.
    for (int i = 1; i <= 2; i++) {
        // Each attempt enters the callback once more and stops there, so calls keeps step with i.
        EXPECT_EQ(create_bare_ssl_connection(server_, client_, SSL_ERROR_WANT_CLIENT_HELLO_CB, 0, 0),
                  0);
        EXPECT_EQ(SSL_get_error(server_, -1), SSL_ERROR_WANT_CLIENT_HELLO_CB);
        EXPECT_EQ(st_.calls, i);
    }
    // Continues the same pair instead of starting over: the third call is the first one past
    // suspend.
    ASSERT_EQ(create_ssl_connection(server_, client_, SSL_ERROR_NONE), 1);
    EXPECT_EQ(st_.calls, 3);
    // A TLS 1.3 client still puts 0x0303 in the legacy version field and sends a single null
    // compression method; the real version travels in extension 43.
    EXPECT_EQ(st_.legacy_version, 0x0303u);
    EXPECT_EQ(st_.random_len, 32u);
    EXPECT_TRUE(st_.offers_1301);
    EXPECT_TRUE(st_.has_versions_ext);
    EXPECT_EQ(st_.compression_len, 1u);
    // Outside the callback there is no ClientHello to read.
    const unsigned char *p = nullptr;
    EXPECT_EQ(SSL_client_hello_get0_ciphers(server_, &p), 0u);
    EXPECT_EQ(SSL_client_hello_get0_ext(server_, 43, &p, nullptr), 0);
}

TEST_F(ServerHelloCb, RefusalSendsTheCallbacksAlert)
{
    st_.refuse_alert = kAlertUnrecognizedName;
    EXPECT_EQ(create_ssl_connection(server_, client_, SSL_ERROR_NONE), 0);
    const SSL_CONNECTION *s = ssl_connection_of(server_);
    EXPECT_EQ(s->statem.fatal_alert, kAlertUnrecognizedName);
    EXPECT_EQ(s->statem.fatal_reason, SSL_R_CALLBACK_FAILED);
    // The parsed hello must not stay attached to the connection after a refusal.
    EXPECT_EQ(s->clienthello, nullptr);
    EXPECT_EQ(st_.calls, 1);
}

// A TLS 1.2 ClientHello whose extensions are the given hex.
std::string tls12_hello_with(const std::string &exts)
{
    // In order: version, 32 random bytes of 0x77, empty session id, 4 bytes of suites, one null
    // compression method, extensions length. Two hex digits make a byte, hence size() / 2.
    return "0303" + std::string(64, '7') + "00" + "0004c02bc02f" + "0100" + srv_hex_u16(exts.size() / 2)
           + exts;
}

const std::string kSni = "0000000b0009000006736572766572";  // "server" (one name)
const std::string kGroupsAndPoints = "000a00080006001700180019000b00020100";
const std::string kSigalgs = "000d000c000a05010401020104030203";

struct FingerprintCase {
    const char *name;
    std::string exts;
    uint64_t options;
    int want_flag;
};

TEST(ServerFingerprint, SetsTheFallbackFlagOnlyOnTheExactShape)
{
    const std::string &sigalgs = kSigalgs;
    const std::string exact = kSni + kGroupsAndPoints + sigalgs;
    std::string flipped = exact;
    // Changing only the last digit leaves every length field correct, so the hello still parses
    // and differs in content alone.
    flipped[flipped.size() - 1] = '4';  // 0x0203 becomes 0x0204
    const std::vector<FingerprintCase> cases = {
        {"exact", exact, 0x40, 1},
        {"option_off", exact, 0, 0},
        {"one_byte_changed", flipped, 0x40, 0},
        {"short_form_on_tls12", kSni + kGroupsAndPoints, 0x40, 0},
        {"extra_extension", exact + "00170000", 0x40, 0},
        {"no_server_name_first", kGroupsAndPoints + sigalgs + kSni, 0x40, 0},
    };
    for (const FingerprintCase &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(srv_use_test_key(ctx));
        SSL_CTX_set_options(ctx, c.options);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        s->max_proto_version = TLS1_2_VERSION;
        // Starts from the opposite of the expected value, so a pass shows that processing wrote
        // the flag, whether to 1 or to 0.
        s->ecdhe_ecdsa_fallback = 1 - c.want_flag;
        const std::vector<unsigned char> body = srv_hex(tls12_hello_with(c.exts));
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        // The body carries no four-byte message header, so the packet covers all of it. Parsing
        // has to come first, because the next call works on the parsed hello.
        ASSERT_EQ(tls_process_client_hello(s, &pkt), MSG_PROCESS_CONTINUE_PROCESSING);
        EXPECT_EQ(tls_early_post_process_client_hello(s), 1) << s->statem.fatal_reason;
        EXPECT_EQ(s->ecdhe_ecdsa_fallback, c.want_flag);
        // Keeps errors queued by one case from showing up in the next.
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
