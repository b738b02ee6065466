// Key-log lines: every label the key schedules write, the client random as
// 64 lowercase hex characters, the secret as the third field; nothing is
// allocated without a callback, and the line buffer is wiped.
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "alloc_hooks.h"
#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

// Collects the lines the library logs in one static list and compares them with the secrets the
// key schedule and the record layers hold. keep_line is the callback that fills the list; the
// first test walks a client through a whole TLS 1.3 schedule and parses what arrived, the second
// looks at the allocations behind a single line. Both tests share the list, so each empties it at
// its end, and the second relies on that when it counts lines.
std::vector<std::string> &keylog_lines()
{
    // The callback is a plain function pointer with no context argument, so the list has to be
    // reachable from a static.
    static std::vector<std::string> lines;
    return lines;
}

// The vector stores a std::string copy, which outlives the library's line buffer and its wiping.
void keep_line(const SSL *, const char *line) { keylog_lines().push_back(line); }

std::string lower_hex(const Bytes &b)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 0xF];
    }
    return s;
}

TEST(KeyLog, EveryScheduleLabelWithClientRandomAndSecret)
{
    keylog_lines().clear();
    Conn c(TLS_method(), false, "TLS_AES_128_GCM_SHA256");
    SSL_CTX_set_keylog_callback(c.sc->ssl.ctx, keep_line);
    EXPECT_EQ(SSL_CTX_get_keylog_callback(c.sc->ssl.ctx), keep_line);
    SSL_CONNECTION *s = c.sc;
    tsrn_hs_keys &h = c.hs();
    // The bytes 0xA0 to 0xBF are all different and their hex has letters, so a wrong byte order or
    // uppercase digits would show.
    for (int i = 0; i < 32; i++)
        h.client_random[i] = (unsigned char)(0xA0 + i);
    ASSERT_EQ(c.prepare(), 1);
    // Each message is a type, a three-byte length of 1 and one body byte, just enough to move the
    // transcript on.
    const Bytes ch = {1, 0, 0, 1, 0}, sh = {2, 0, 0, 1, 0}, fin = {20, 0, 0, 1, 0}, dhe(32, 7);
    ASSERT_EQ(ssl3_init_finished_mac(s), 1);
    ASSERT_EQ(tls13_generate_secret(s, c.md(), nullptr, nullptr, 0, h.early_secret), 1);
    ASSERT_EQ(ssl3_finish_mac(s, ch.data(), ch.size()), 1);
    // Early secrets cover the ClientHello alone, so these keys are installed before the
    // ServerHello is hashed. The change adds layers[0]; the later ones follow in call order.
    ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_EARLY | SSL3_CC_CLIENT | SSL3_CC_WRITE), 1);
    ASSERT_EQ(ssl3_finish_mac(s, sh.data(), sh.size()), 1);
    // The handshake secrets cover the transcript up to the ServerHello, which is why the hash is
    // saved before Finished goes in.
    ASSERT_EQ(tls13_save_handshake_hash(s), 1);
    ASSERT_EQ(tls13_derive_handshake_secret(s, dhe.data(), dhe.size()), 1);
    size_t n = 0;
    ASSERT_EQ(tls13_generate_master_secret(s, h.master_secret, h.handshake_secret, 0, &n), 1);
    ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_READ), 1);
    ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_WRITE), 1);
    ASSERT_EQ(ssl3_finish_mac(s, fin.data(), fin.size()), 1);
    ASSERT_EQ(tls13_save_server_finished_hash(s), 1);
    ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_APPLICATION | SSL3_CC_CLIENT | SSL3_CC_READ), 1);
    ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_APPLICATION | SSL3_CC_CLIENT | SSL3_CC_WRITE), 1);
    // The updates add layers[5] for writing and layers[6] for reading, and log the two labels
    // ending in _N.
    ASSERT_EQ(tls13_update_key(s, 1), 1);
    ASSERT_EQ(tls13_update_key(s, 0), 1);
    const Bytes master(48, 0x4D), epms(64, 0xE1), pms(48, 0x9A);
    // CLIENT_RANDOM and RSA belong to older versions and the TLS 1.3 schedule never writes them,
    // so they are logged by direct calls.
    ASSERT_EQ(ssl_keylog_emit_secret(s, "CLIENT_RANDOM", master.data(), master.size()), 1);
    ASSERT_EQ(ssl_log_rsa_client_key_exchange(s, epms.data(), epms.size(), pms.data(), pms.size()), 1);

    const std::string random = lower_hex(Bytes(h.client_random, h.client_random + 32));
    std::set<std::string> labels;
    std::map<std::string, std::string> secret_of;
    for (const std::string &line : keylog_lines()) {
        std::istringstream in(line);
        std::string label, first, second, rest;
        in >> label >> first >> second;
        EXPECT_FALSE(in >> rest) << line;
        // Extraction skips any run of whitespace, so the line is put together again to catch a
        // double space or a trailing newline.
        EXPECT_EQ(line, label + " " + first + " " + second);
        labels.insert(label);
        secret_of[label] = second;
        if (label == "RSA") {
            // An RSA line is identified by the first 8 bytes of the encrypted premaster, not by
            // the client random: 16 hex characters out of a 64-byte value.
            EXPECT_EQ(first, lower_hex(Bytes(8, 0xE1)));
            EXPECT_EQ(second, lower_hex(pms));
        } else {
            EXPECT_EQ(first, random) << label;
        }
    }
    // Comparing whole sets catches an unexpected label as well as a missing one.
    EXPECT_EQ(labels, (std::set<std::string>{
                          "CLIENT_EARLY_TRAFFIC_SECRET", "EARLY_EXPORTER_SECRET",
                          "CLIENT_HANDSHAKE_TRAFFIC_SECRET", "SERVER_HANDSHAKE_TRAFFIC_SECRET",
                          "CLIENT_TRAFFIC_SECRET_0", "SERVER_TRAFFIC_SECRET_0", "EXPORTER_SECRET",
                          "CLIENT_TRAFFIC_SECRET_N", "SERVER_TRAFFIC_SECRET_N", "CLIENT_RANDOM",
                          "RSA"}));
    // The logged traffic secrets are those the record layers received.
    EXPECT_EQ(secret_of["CLIENT_HANDSHAKE_TRAFFIC_SECRET"], lower_hex(c.layers[2].secret));
    EXPECT_EQ(secret_of["SERVER_TRAFFIC_SECRET_0"], lower_hex(c.layers[3].secret));
    EXPECT_EQ(secret_of["CLIENT_TRAFFIC_SECRET_N"], lower_hex(c.layers[5].secret));
    EXPECT_EQ(secret_of["SERVER_TRAFFIC_SECRET_N"], lower_hex(c.layers[6].secret));
    EXPECT_EQ(secret_of["EXPORTER_SECRET"], lower_hex(c.bytes(h.exporter_master_secret)));
    EXPECT_EQ(secret_of["CLIENT_RANDOM"], lower_hex(master));
    // An encrypted premaster shorter than 8 bytes is refused.
    EXPECT_EQ(ssl_log_rsa_client_key_exchange(s, epms.data(), 7, pms.data(), pms.size()), 0);
    keylog_lines().clear();
}

TEST(KeyLog, NoCallbackAllocatesNothingAndLinesAreWiped)
{
    Conn c(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
    const Bytes secret(48, 0x77);
    // The reset comes after the connection is built, so only the logging call is counted.
    tsrn_test::alloc_count_reset();
    EXPECT_EQ(ssl_keylog_emit_secret(c.sc, "CLIENT_RANDOM", secret.data(), secret.size()), 1);
    EXPECT_EQ(tsrn_test::alloc_count(), 0);

    SSL_CTX_set_keylog_callback(c.sc->ssl.ctx, keep_line);
    tsrn_test::alloc_track(true);
    EXPECT_EQ(ssl_keylog_emit_secret(c.sc, "CLIENT_RANDOM", secret.data(), secret.size()), 1);
    tsrn_test::alloc_track(false);
    // 13 for the label, 64 for the random, 96 for the 48-byte secret in hex, then two spaces and
    // the terminating zero: 176 bytes. The size is what picks the line buffer out of the released
    // blocks.
    const size_t line_len = strlen("CLIENT_RANDOM") + 64 + 96 + 3;
    int lines = 0;
    for (const auto &b : tsrn_test::alloc_released_take())
        if (b.size == line_len) {
            lines++;
            EXPECT_TRUE(b.zero);
        }
    EXPECT_EQ(lines, 1);
    // A failed allocation fails the line.
    tsrn_test::alloc_fail_nth(0);
    EXPECT_EQ(ssl_keylog_emit_secret(c.sc, "CLIENT_RANDOM", secret.data(), secret.size()), 0);
    tsrn_test::alloc_fail_off();
    // Only the tracked call delivered a line; the one without a callback and the one whose
    // allocation failed added none.
    ASSERT_EQ(keylog_lines().size(), 1u);
    keylog_lines().clear();
    ERR_clear_error();
}

}  // namespace
