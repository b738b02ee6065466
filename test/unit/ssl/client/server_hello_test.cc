// ServerHello and HelloRetryRequest processing (RFC 8446 4.1.3, 4.1.4):
// crafted server messages against a client that has built its hello.
#include <cstring>
#include <algorithm>
#include <functional>

#include "clnt_fixtures.h"
#include "handshake/statem_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

// A client whose first ClientHello is built (TLS 1.3, X25519 and P-256
// groups, one X25519 share, a 32-byte legacy session id).
struct HelloSent {
    Client c;
    // Builds the ClientHello body and hashes it, leaving the client ready for a server message.
    // Failures are reported with EXPECT, since a constructor can't use the fatal assertions.
    HelloSent()
    {
        // Middlebox compatibility is what makes a TLS 1.3 client send a non-empty legacy session
        // id, which the crafted replies then echo or falsify.
        SSL_set_options(c.ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
        EXPECT_EQ(SSL_set1_groups_list(c.ssl, "X25519:P-256"), 1);
        // The transcript has to be set up before ssl3_finish_mac can add the hello to it.
        EXPECT_EQ(ssl3_init_finished_mac(c.sc), 1);
        BUF_MEM *buf = BUF_MEM_new();
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init(&pkt, buf), 1);
        EXPECT_EQ(tls_construct_client_hello(c.sc, &pkt), CON_FUNC_SUCCESS);
        size_t n = 0;
        EXPECT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
        EXPECT_EQ(WPACKET_finish(&pkt), 1);
        // The hello enters the transcript as the loop would add it.
        const unsigned char hdr[4] = {SSL3_MT_CLIENT_HELLO, 0, (unsigned char)(n >> 8),
                                      (unsigned char)n};
        // The transcript covers the 4-byte handshake header as well as the body, header first. The
        // top length byte is fixed at 0, so this holds for bodies under 65536 bytes: 517 is
        // written as 00 02 05.
        EXPECT_EQ(ssl3_finish_mac(c.sc, hdr, 4), 1);
        EXPECT_EQ(ssl3_finish_mac(c.sc, reinterpret_cast<unsigned char *>(buf->data), n), 1);
        BUF_MEM_free(buf);
    }
    // Copies the session id out of the client state, so server_hello can echo what this client
    // actually sent.
    Bytes sid() const
    {
        const tsrn_client_state &s = c.sc->clnt;
        return Bytes(s.tmp_session_id, s.tmp_session_id + s.tmp_session_id_len);
    }
    // Hands a message body, without its handshake header, straight to the handler. Client state
    // persists between calls, which the test of the second HelloRetryRequest depends on.
    MSG_PROCESS_RETURN process(const Bytes &body)
    {
        PACKET pkt;
        EXPECT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
        return tls_process_server_hello(c.sc, &pkt);
    }
};

// Rows fill this by position, so reordering the members would change the meaning of each row.
struct HelloParts {
    bool hrr = false;
    int sid = 0;  // 0: echo, 1: other 32 bytes, 2: 33 bytes
    const char *suite = "1301";
    const char *compression = "00";
    const char *exts;  // hex of the extensions, null: no block
};

// Assembles the body in wire order: version, random, session id, suite, compression, extensions.
// Lengths are computed from the actual bytes, so a bad value in one field does not also break the
// framing.
Bytes server_hello(const HelloSent &h, const HelloParts &p)
{
    // The legacy version stays at TLS 1.2 even for TLS 1.3; the real choice is made in
    // supported_versions.
    Bytes b = unhex("0303");
    // A HelloRetryRequest has the same layout as a ServerHello and is recognised by this fixed
    // random value.
    if (p.hrr)
        b.insert(b.end(), tsrn_hello_retry_random, tsrn_hello_retry_random + 32);
    else
        b.insert(b.end(), 32, 0x5A);
    // The default echoes the client's id. Variant 1 keeps the right length with other content,
    // while variant 2 is one byte over the 32-byte maximum, so each reaches a different check.
    Bytes sid = h.sid();
    if (p.sid == 1)
        sid.assign(32, 0xEE);
    else if (p.sid == 2)
        sid.assign(33, 0xEE);
    b.push_back((unsigned char)sid.size());
    b.insert(b.end(), sid.begin(), sid.end());
    for (const char *hex : {p.suite, p.compression}) {
        const Bytes x = unhex(hex);
        b.insert(b.end(), x.begin(), x.end());
    }
    // Null leaves out the two length bytes as well, so the body ends right after the compression
    // byte.
    if (p.exts != nullptr) {
        const Bytes e = unhex(p.exts);
        b.push_back((unsigned char)(e.size() >> 8));
        b.push_back((unsigned char)e.size());
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// A supported_versions extension: type 002b, length 2, value 0304 for TLS 1.3.
constexpr const char *kSv13 = "002b00020304";

TEST(ServerHelloProcessing, CraftedMessagesTable)
{
    struct Row {
        const char *name;
        HelloParts parts;
        // A reason of -2 means that only the alert is compared.
        int alert, reason;  // alert -1: accepted
    } rows[] = {
        {"session id not echoed", {false, 1, "1301", "00", kSv13}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_INVALID_SESSION_ID},
        {"session id of 33 bytes", {false, 2, "1301", "00", kSv13}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_TLS_SESSION_ID_TOO_LONG},
        {"compression in TLS 1.3", {false, 0, "1301", "01", kSv13}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_INVALID_COMPRESSION_ALGORITHM},
        {"unknown suite", {false, 0, "13ff", "00", kSv13}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_UNKNOWN_CIPHER_RETURNED},
        {"key share for a group not offered",
         {false, 0, "1301", "00", "002b0002030400330007001700030401 02"}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_KEY_SHARE},
        {"supported_versions naming TLS 1.2", {false, 0, "1301", "00", "002b00020303"},
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
        {"HelloRetryRequest without extensions", {true, 0, "1301", "00", nullptr},
         SSL_AD_DECODE_ERROR, SSL_R_BAD_LENGTH},
        {"HelloRetryRequest changing nothing", {true, 0, "1301", "00", kSv13},
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_NO_CHANGE_FOLLOWING_HRR},
        {"HelloRetryRequest for the group already shared",
         {true, 0, "1301", "00", "002b00020304003300020 01d"}, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_KEY_SHARE},
        {"HelloRetryRequest for a GREASE group", {true, 0, "1301", "00", "002b000203040033000 27a7a"},
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE},
        {"HelloRetryRequest with an empty cookie", {true, 0, "1301", "00", "002b00020304002c00020000"},
         SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH},
        {"HelloRetryRequest with an unknown extension",
         {true, 0, "1301", "00", "002b000203040033000200170fff0000"}, SSL_AD_UNSUPPORTED_EXTENSION,
         -2},
        {"HelloRetryRequest with a cookie", {true, 0, "1301", "00", "002b00020304002c00030001aa"},
         -1, 0},
        {"HelloRetryRequest for P-256", {true, 0, "1301", "00", "002b0002030400330002 0017"}, -1,
         0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs its own client, because a fatal alert or a pending retry stays in the
        // connection state.
        HelloSent h;
        std::string exts = r.parts.exts != nullptr ? r.parts.exts : "";
        // Some literals contain blanks, which are removed before unhex sees them: "003300020 01d"
        // becomes "00330002001d".
        exts.erase(std::remove(exts.begin(), exts.end(), ' '), exts.end());
        HelloParts p = r.parts;
        // Points into the local string, which therefore has to outlive the server_hello call. Null
        // is kept as null, so the row without extensions stays distinct.
        p.exts = r.parts.exts != nullptr ? exts.c_str() : nullptr;
        const MSG_PROCESS_RETURN ret = h.process(server_hello(h, p));
        if (r.alert < 0) {
            // The accepted rows are all HelloRetryRequests, so success means a retry is pending
            // and no alert was recorded, which reads as -1.
            EXPECT_EQ(ret, MSG_PROCESS_FINISHED_READING);
            EXPECT_EQ(h.c.sc->hello_retry_request, SSL_HRR_PENDING);
            EXPECT_EQ(h.c.sc->statem.fatal_alert, -1) << h.c.sc->statem.fatal_reason << " "
                                                       << ERR_reason_error_string(ERR_peek_error());
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(h.c.sc->statem.fatal_alert, r.alert);
            if (r.reason != -2) {
                EXPECT_EQ(h.c.sc->statem.fatal_reason, r.reason);
            }
        }
        ERR_clear_error();
    }
}

// A second HelloRetryRequest is an unexpected message; the second
// ClientHello in between carries one P-256 share and the cookie once.
TEST(ServerHelloProcessing, SecondHelloRetryRequestRefused)
{
    HelloSent h;
    // Asks for group 0017 (P-256) and carries the one-byte cookie aa: extension length 3, made up
    // of a 2-byte cookie length and the byte itself.
    const Bytes hrr = server_hello(h, {true, 0, "1301", "00", "002b00020304003300020017002c00030001aa"});
    ASSERT_EQ(h.process(hrr), MSG_PROCESS_FINISHED_READING);
    EXPECT_EQ(h.c.sc->clnt.hrr_group, 0x0017);
    EXPECT_EQ(h.c.sc->clnt.cookie_len, 1u);
    Bytes ks;
    // Only the key_share extension of the second hello is built, which is enough to see the group
    // change take effect.
    ASSERT_EQ(h.c.run(tls_construct_ctos_key_share, &ks), EXT_RETURN_SENT);
    // An uncompressed P-256 point takes 65 bytes. With 2 bytes of group and 2 of key length the
    // share list is 69 (0045), and with the list's own length field the extension is 71 (0047). A
    // second share would make both larger.
    EXPECT_EQ(Bytes(ks.begin(), ks.begin() + 8), unhex("0033004700450017"));
    // These are the very bytes accepted above, so the refusal comes from the order of messages and
    // not from their content.
    EXPECT_EQ(h.process(hrr), MSG_PROCESS_ERROR);
    EXPECT_EQ(h.c.sc->statem.fatal_alert, SSL_AD_UNEXPECTED_MESSAGE);
    EXPECT_EQ(h.c.sc->statem.fatal_reason, SSL_R_UNEXPECTED_MESSAGE);
}

}  // namespace
