// The server's early decisions from crafted ClientHellos: version, suite,
// signalling suites, compression lists and the extensions, with the alert
// and reason of each refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// Two hex digits make a byte, so 64 of them give the 32-byte random of a ClientHello, each byte
// 0x55.
const std::string kHelloRandom(64, '5');

// The RFC's body with one part replaced.
std::string rfc_with(const std::string &from, const std::string &to)
{
    std::string b = kSrvRfc8448HelloBody;
    // The first match is the one replaced, and none of the length fields around it are adjusted,
    // so a replacement has to carry its own correct counts. A pattern that is absent fails the
    // test here and returns the body unchanged, because replace() at npos would throw.
    const size_t at = b.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? b : b.replace(at, from.size(), to);
}

struct EarlyCase {
    const char *name;
    std::string body;
    int want_alert;  // -1: accepted
    // Compared for a refusal when not negative; ssl3_hello passes -1 and so checks the alert
    // alone.
    int want_reason;
    std::function<void(SSL_CONNECTION *)> setup;
};

std::vector<EarlyCase> early_cases()
{
    const auto none = [](SSL_CONNECTION *) {};
    // Version 0303, the random and an empty session id. The rows append a suite list and "0100",
    // one compression method, null. In "0004c02b5600" the list is 4 bytes long and holds C02B and
    // the signal 5600.
    const std::string tls12 = "0303" + kHelloRandom + "00";
    // The compression rows edit "130201000091": the last suite 1302, one method, null, then the
    // length of the extensions. "0101" offers one method that is not null, "020001" offers two,
    // and "00" is an empty list.
    return {
        {"rfc8448", kSrvRfc8448HelloBody, -1, 0, none},
        {"compression_without_null", rfc_with("130201000091", "130201010091"),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_REQUIRED_COMPRESSION_ALGORITHM_MISSING, none},
        {"tls13_two_compressions", rfc_with("130201000091", "13020200010091"),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_COMPRESSION_ALGORITHM, none},
        {"no_compression", rfc_with("130201000091", "1302000091"), SSL_AD_DECODE_ERROR,
         SSL_R_NO_COMPRESSION_SPECIFIED, none},
        {"tls13_without_tls13_suite", rfc_with("0006130113031302", "0002c02b"),
         SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER, none},
        // The second ClientHello no longer offers the suite of the first.
        {"second_hello_other_suite", rfc_with("0006130113031302", "00021301"),
         SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_CIPHER,
         [](SSL_CONNECTION *s) {
             // As the first ClientHello left it: TLS 1.3 chosen.
             s->ssl.method = tls13_method();
             s->version = TLS1_3_VERSION;
             s->hello_retry_request = SSL_HRR_PENDING;
             // This suite is 0x1303, while the row's list "00021301" offers 0x1301 alone.
             s->new_cipher = ssl3_cipher_by_standard_name("TLS_CHACHA20_POLY1305_SHA256");
         }},
        // A TLS 1.2 hello with the fallback signal to a TLS 1.3 server.
        {"fallback_signal", tls12 + "0004c02b5600" + "0100", SSL_AD_INAPPROPRIATE_FALLBACK,
         SSL_R_INAPPROPRIATE_FALLBACK, none},
        {"fallback_signal_at_max", tls12 + "0004c02b5600" + "0100", -1, 0,
         [](SSL_CONNECTION *s) { s->max_proto_version = TLS1_2_VERSION; }},
        {"empty_reneg_info_when_renegotiating", tls12 + "0004c02b00ff" + "0100",
         SSL_AD_HANDSHAKE_FAILURE, SSL_R_SCSV_RECEIVED_WHEN_RENEGOTIATING,
         [](SSL_CONNECTION *s) { s->s3.renegotiate = 1; }},
        {"ssl3_hello", "0300" + kHelloRandom + "00" + "0002002f" + "0100", SSL_AD_PROTOCOL_VERSION,
         -1, none},
    };
}

TEST(ServerEarlyHello, DecisionsAndRefusals)
{
    for (const EarlyCase &c : early_cases()) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        // A TLS 1.3 server needs a key to serve with.
        ASSERT_TRUE(srv_use_test_key(ctx));
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        // The setup has to run before the hello is handed over, since the rows change the state
        // that the decision depends on.
        c.setup(s);
        const std::vector<unsigned char> body = srv_hex(c.body);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        // This call accepts even the malformed rows; the refusals come from the next one.
        ASSERT_EQ(tls_process_client_hello(s, &pkt), MSG_PROCESS_CONTINUE_PROCESSING);
        const int ok = tls_early_post_process_client_hello(s);
        // The stored hello must be gone after a refusal as well as after a success.
        EXPECT_EQ(s->clienthello, nullptr);
        if (c.want_alert < 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(s->statem.fatal_alert, -1) << s->statem.fatal_reason;
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
            if (c.want_reason >= 0) {
                EXPECT_EQ(s->statem.fatal_reason, c.want_reason);
            }
        }
        if (std::string(c.name) == "rfc8448") {
            EXPECT_EQ(s->version, TLS1_3_VERSION);
            ASSERT_NE(s->new_cipher, nullptr);
            // The low 16 bits of the id are the suite's two wire bytes: 0x03001301 gives 0x1301.
            EXPECT_EQ(s->new_cipher->id & 0xFFFF, 0x1301u);
            EXPECT_EQ(s->group_id, 0x001d);
            EXPECT_STREQ(s->hostname, "server");
            EXPECT_EQ(s->s3.hs.client_random[0], 0xcb);
            EXPECT_NE(TESSARN_sk_num(s->srv_peer_ciphers), 0);
        }
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
