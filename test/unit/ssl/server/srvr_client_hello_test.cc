// The server's parsing of crafted ClientHellos: the record it keeps, the
// refusals with their alert and reason, a renegotiation refused with a
// warning, and the DTLS cookie.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// Feeds hand-written ClientHello bodies to tls_process_client_hello, with a fresh context and
// connection per row, and checks the return value, the recorded alert and reason, and the state
// left behind. ParseTable runs a row's setup, parses its hex body, compares the outcome with the
// row's HelloWant and then calls its check. Setup has to come before the parse, as it puts in
// place the connection state that the renegotiation and cookie exchange rows depend on.
const std::string kRandom(64, '7');

enum class HelloWant { kRecord, kFinishedReading, kError };

struct HelloCase {
    const char *name;
    bool dtls;
    // Hex digits of the body without the 4-byte message header. srv_hex drops a lone last digit,
    // so their number must be even.
    std::string body;
    HelloWant want;
    // Compared only for kError; the other rows give 0.
    int want_reason;
    std::function<void(SSL_CONNECTION *)> setup;
    std::function<void(const SSL_CONNECTION *)> check;
};

std::vector<HelloCase> hello_cases()
{
    // ParseTable calls setup and check without testing them, and calling an empty std::function
    // throws, so rows with nothing to do pass these no-ops.
    const auto none = [](SSL_CONNECTION *) {};
    const auto no_check = [](const SSL_CONNECTION *) {};
    // Non-zero Finished lengths for both sides make the connection look as if a handshake is
    // already complete, so the next hello counts as a renegotiation.
    const auto not_first = [](SSL_CONNECTION *s) { s->finish_md_len = s->peer_finish_md_len = 12; };
    // 41 bytes: version 2, random 32, empty session id 1, suites length with one suite 4,
    // compression length with the null method 2. It ends where an extension block's length would
    // start.
    const std::string minimal = "0303" + kRandom + "00" + "00021301" + "0100";
    // In the malformed rows a length is what goes wrong. session_id_33 holds all 33 bytes it
    // announces (0x21), so it is refused for passing the 32-byte limit, not for missing data.
    // suites_overrun announces 4 bytes and holds 2; extension_block_cut announces 4 and holds 3.
    return {
        {"rfc8448", false, kSrvRfc8448HelloBody, HelloWant::kRecord, 0, none,
         [](const SSL_CONNECTION *s) {
             const tsrn_client_hello *ch = s->clienthello;
             // A failed ASSERT returns from this lambda only, so ParseTable still goes on to free
             // the connection and context.
             ASSERT_NE(ch, nullptr);
             EXPECT_EQ(ch->legacy_version, 0x0303u);
             EXPECT_EQ(ch->random[0], 0xcb);
             EXPECT_EQ(ch->session_id_len, 0u);
             EXPECT_EQ(PACKET_remaining(&ch->cipher_suites), 6u);
             EXPECT_EQ(ch->compression_methods_len, 1u);
             EXPECT_EQ(PACKET_remaining(&ch->extensions), 0x91u);
             EXPECT_TRUE(ch->raw_extensions[TLSEXT_IDX_server_name].present);
             EXPECT_TRUE(ch->raw_extensions[TLSEXT_IDX_key_share].present);
             EXPECT_FALSE(ch->raw_extensions[TLSEXT_IDX_psk].present);
         }},
        {"no_extension_block", false, minimal, HelloWant::kRecord, 0, none,
         [](const SSL_CONNECTION *s) {
             ASSERT_NE(s->clienthello, nullptr);
             // A hello without the block is accepted and reads like one with zero extension bytes.
             EXPECT_EQ(PACKET_remaining(&s->clienthello->extensions), 0u);
         }},
        {"session_id_32", false, "0303" + kRandom + "20" + std::string(64, '1') + "00021301" + "0100",
         HelloWant::kRecord, 0, none,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->clienthello->session_id_len, 32u); }},
        {"session_id_33", false, "0303" + kRandom + "21" + std::string(66, '1') + "00021301" + "0100",
         HelloWant::kError, SSL_R_LENGTH_MISMATCH, none, no_check},
        {"version_cut", false, "03", HelloWant::kError, SSL_R_LENGTH_TOO_SHORT, none, no_check},
        {"random_cut", false, "0303" + std::string(40, '7'), HelloWant::kError,
         SSL_R_LENGTH_MISMATCH, none, no_check},
        {"suites_overrun", false, "0303" + kRandom + "00" + "00041301", HelloWant::kError,
         SSL_R_LENGTH_MISMATCH, none, no_check},
        {"compressions_overrun", false, "0303" + kRandom + "00" + "00021301" + "0300", HelloWant::kError,
         SSL_R_LENGTH_MISMATCH, none, no_check},
        {"byte_after_extensions", false, std::string(kSrvRfc8448HelloBody) + "00", HelloWant::kError,
         SSL_R_LENGTH_MISMATCH, none, no_check},
        {"extension_block_cut", false, minimal + "0004000000", HelloWant::kError,
         SSL_R_LENGTH_MISMATCH, none, no_check},
        // A second ClientHello on an established connection without
        // renegotiation allowed: a warning, no state.
        {"renegotiation_refused", false, minimal, HelloWant::kFinishedReading, 0, not_first,
         [](const SSL_CONNECTION *s) {
             EXPECT_EQ(s->clienthello, nullptr);
             EXPECT_EQ(s->s3.renegotiate, 0);
         }},
        {"renegotiation_unsafe_refused", false, minimal, HelloWant::kFinishedReading, 0,
         [](SSL_CONNECTION *s) {
             s->finish_md_len = s->peer_finish_md_len = 12;
             // The option alone is not enough: this row leaves peer_secure_renegotiation unset,
             // and the hello is still refused.
             s->options |= SSL_OP_ALLOW_CLIENT_RENEGOTIATION;
         },
         no_check},
        {"renegotiation_secure_allowed", false, minimal, HelloWant::kRecord, 0,
         [](SSL_CONNECTION *s) {
             s->finish_md_len = s->peer_finish_md_len = 12;
             s->options |= SSL_OP_ALLOW_CLIENT_RENEGOTIATION;
             s->peer_secure_renegotiation = 1;
         },
         [](const SSL_CONNECTION *s) {
             EXPECT_EQ(s->s3.renegotiate, 1);
             EXPECT_EQ(s->new_session, 1);
         }},
        {"dtls_cookie", true, "fefd" + kRandom + "00" + "03aabbcc" + "0002c02b" + "0100",
         HelloWant::kRecord, 0, none,
         [](const SSL_CONNECTION *s) {
             ASSERT_NE(s->clienthello, nullptr);
             // DTLS puts the cookie between session id and cipher suites: 03aabbcc gives length 3
             // and last byte 0xcc.
             EXPECT_EQ(s->clienthello->dtls_cookie_len, 3u);
             EXPECT_EQ(s->clienthello->dtls_cookie[2], 0xcc);
         }},
        // Cookie exchange on DTLS 1.2: a ClientHello without a cookie is
        // answered by a HelloVerifyRequest, nothing kept.
        {"dtls_cookie_exchange_first", true, "fefd" + kRandom + "00" + "00" + "0002c02b" + "0100",
         HelloWant::kFinishedReading, 0,
         [](SSL_CONNECTION *s) {
             s->options |= 0x2000;
             // The same version as the hello's own fefd. The hello's cookie length is 00, where
             // the dtls_cookie row has three bytes.
             s->max_proto_version = DTLS1_2_VERSION;
         },
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->clienthello, nullptr); }},
    };
}

TEST(ServerClientHello, ParseTable)
{
    for (const HelloCase &c : hello_cases()) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(c.dtls ? DTLS_server_method() : TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        c.setup(s);
        const std::vector<unsigned char> body = srv_hex(c.body);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        const MSG_PROCESS_RETURN r = tls_process_client_hello(s, &pkt);
        switch (c.want) {
        case HelloWant::kRecord:
            EXPECT_EQ(r, MSG_PROCESS_CONTINUE_PROCESSING);
            EXPECT_EQ(s->statem.fatal_alert, -1);
            break;
        case HelloWant::kFinishedReading:
            EXPECT_EQ(r, MSG_PROCESS_FINISHED_READING);
            // A refusal by warning must not be recorded as a fatal alert, so this stays -1 as for
            // an accepted hello.
            EXPECT_EQ(s->statem.fatal_alert, -1);
            break;
        case HelloWant::kError:
            EXPECT_EQ(r, MSG_PROCESS_ERROR);
            EXPECT_EQ(s->statem.fatal_alert, SSL_AD_DECODE_ERROR);
            // The refusals share one alert, so the reason tells them apart: version_cut gives
            // SSL_R_LENGTH_TOO_SHORT, the others SSL_R_LENGTH_MISMATCH.
            EXPECT_EQ(s->statem.fatal_reason, c.want_reason);
            // A failed parse must leave no partly filled hello in the connection.
            EXPECT_EQ(s->clienthello, nullptr);
            break;
        }
        c.check(s);
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
