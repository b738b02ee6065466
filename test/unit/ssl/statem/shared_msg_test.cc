// The messages both roles share, over the RFC 8448 section 3 trace: the
// server's Finished built over the RFC's transcript equals the RFC's, the
// client accepts the RFC's server Finished and refuses altered ones, the
// RFC's RSA-PSS CertificateVerify verifies with the RFC's server key over
// the content this side builds (and the client's of section 6 at the
// server); then KeyUpdate, ChangeCipherSpec and the
// first and last step of a handshake pass.
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "alloc_hooks.h"
#include "err_queue.h"
#include "hs_fixtures.h"
#include "statem_fixtures.h"

namespace {

using hs_test::Conn;
using hs_test::unhex;
using statem_test::Bytes;

// The trace's handshake messages by name ("ClientHello", ...) and the
// values of its steps by "who|step|label".
struct Trace {
    // Keys put the sender before the message name, as in "clientClientHello" or "serverFinished".
    // Each value is the whole handshake message, with its 4-byte header. Looking up an unknown
    // name with operator[] quietly adds an empty entry, so users check for emptiness.
    std::map<std::string, Bytes> msg;
    // Keys join sender, step and label with "|". When a trace repeats the same three, the later
    // value replaces the earlier one.
    std::map<std::string, Bytes> val;
};

// A file that can't be opened records a failure and gives an empty trace. EXPECT is used because
// an ASSERT can't return from a function with a value; the emptiness checks on the messages then
// stop the use of what is missing.
Trace load_trace(const char *file)
{
    Trace t;
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/rfc8448/") + file);
    EXPECT_TRUE(f.good()) << file;
    if (!f.good())
        return t;
    const nlohmann::json doc = nlohmann::json::parse(f);
    for (const auto &step : doc["steps"]) {
        const std::string who = step["who"].get<std::string>();
        const std::string name = step["step"].get<std::string>();
        for (const auto &v : step["values"]) {
            // Some values carry no hex data and have nothing to compare with, so they are passed
            // over.
            if (!v.contains("hex"))
                continue;
            const std::string label = v["label"].get<std::string>();
            const Bytes b = unhex(v["hex"].get<std::string>());
            t.val[who + "|" + name + "|" + label] = b;
            // A second message of a kind (after a HelloRetryRequest) is
            // "<who><name>#2".
            if (name.rfind("construct a", 0) == 0)
                t.msg[t.msg.count(who + label) == 0 ? who + label : who + label + "#2"] = b;
        }
    }
    return t;
}

constexpr const char *kS3 = "rfc8448-s3-simple-1-rtt-handshake.json";
constexpr const char *kS5 = "rfc8448-s5-helloretryrequest.json";

// One side of the RFC 8448 section 3 handshake with its handshake keys in
// place and the transcript up to (not including) the server's
// CertificateVerify.
struct Rfc8448Side {
    Trace t = load_trace(kS3);
    Conn c;
    // Initialised from c, so it has to be declared after it: members are set up in the order of
    // their declaration.
    SSL_CONNECTION *s = c.sc;
    // Follows the TLS 1.3 key schedule in its fixed order: early secret, both hellos into the
    // transcript, handshake secret, then traffic keys. The two encrypted messages go in last,
    // because the handshake traffic secrets cover the transcript only as far as the ServerHello.
    explicit Rfc8448Side(bool server) : c(TLS_method(), server, "TLS_AES_128_GCM_SHA256")
    {
        // The hellos are only hashed here and not parsed, so nothing negotiates a version; method
        // and version are set by hand before the keys are prepared.
        SSL_CONNECTION_GET_SSL(s)->method = server ? tls13_server_method() : tls13_client_method();
        s->version = TLS1_3_VERSION;
        EXPECT_EQ(c.prepare(), 1);
        tsrn_hs_keys &h = c.hs();
        EXPECT_EQ(ssl3_init_finished_mac(s), 1);
        // No earlier secret and no pre-shared key go in: the handshake of section 3 has neither,
        // and this is the first secret of the chain.
        EXPECT_EQ(tls13_generate_secret(s, c.md(), nullptr, nullptr, 0, h.early_secret), 1);
        feed("clientClientHello");
        feed("serverServerHello");
        // Fixes the transcript digest now that both hellos are in; the steps that derive keys need
        // the hash at this point.
        EXPECT_EQ(tls13_save_handshake_hash(s), 1);
        // Both ends compute the same shared secret, so the value listed under the server's step
        // serves a client side as well.
        const Bytes &dhe = t.val["server|extract secret \"handshake\"|IKM"];
        EXPECT_EQ(tls13_derive_handshake_secret(s, dhe.data(), dhe.size()), 1);
        // The role flag is the side's own in both calls below; only the direction flag tells the
        // write keys from the read keys.
        const int me = server ? SSL3_CC_SERVER : SSL3_CC_CLIENT;
        EXPECT_EQ(tls13_change_cipher_state(s, me | SSL3_CC_HANDSHAKE | SSL3_CC_WRITE), 1);
        EXPECT_EQ(tls13_change_cipher_state(s, me | SSL3_CC_HANDSHAKE | SSL3_CC_READ), 1);
        feed("serverEncryptedExtensions");
        feed("serverCertificate");
    }
    // Adds the complete message, header included, to the transcript. A failed ASSERT leaves only
    // this function, so the caller runs on with a shorter transcript and its later comparisons
    // fail too.
    void feed(const std::string &name)
    {
        const Bytes &m = t.msg[name];
        ASSERT_FALSE(m.empty()) << name;
        ASSERT_EQ(ssl3_finish_mac(s, m.data(), m.size()), 1);
    }
    // Drops the type byte and the three length bytes, which is the form the construct and process
    // functions work with. The message must be present in the trace.
    Bytes body(const std::string &name) { return Bytes(t.msg[name].begin() + 4, t.msg[name].end()); }
};

TEST(StatemShared, ServerFinishedEqualsTheRfc)
{
    // The Finished covers every message before it, so the CertificateVerify is the last one fed;
    // feeding the Finished itself would change the MAC.
    Rfc8448Side srv(true);
    srv.feed("serverCertificateVerify");
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init(&pkt, buf), 1);
    EXPECT_EQ(tls_construct_finished(srv.s, &pkt), CON_FUNC_SUCCESS);
    size_t n = 0;
    ASSERT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
    EXPECT_EQ(Bytes(buf->data, buf->data + n), srv.body("serverFinished"));
    // The value sent is also kept on the connection. Its length of 32 is the output size of
    // SHA-256, the digest of this suite.
    EXPECT_EQ(Bytes(srv.s->previous_server_finished, srv.s->previous_server_finished + 32),
              srv.body("serverFinished"));
    EXPECT_EQ(WPACKET_finish(&pkt), 1);
    BUF_MEM_free(buf);
}

TEST(StatemShared, MessageHashRestartsTheTranscriptAfterHelloRetryRequest)
{
    // Both forms (the hash taken from the transcript, and the stateless
    // server's given hash with the HelloRetryRequest and the second
    // ClientHello in the buffer) give the RFC's server handshake secret.
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "given hash" : "from the transcript");
        Trace t = load_trace(kS5);
        Conn c(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
        SSL_CONNECTION *s = c.sc;
        SSL_CONNECTION_GET_SSL(s)->method = tls13_server_method();
        s->version = TLS1_3_VERSION;
        ASSERT_EQ(c.prepare(), 1);
        ASSERT_EQ(ssl3_init_finished_mac(s), 1);
        ASSERT_EQ(tls13_generate_secret(s, c.md(), nullptr, nullptr, 0, c.hs().early_secret), 1);
        // References into a std::map stay valid when a later operator[] inserts another key, so
        // these four can be taken together.
        const Bytes &ch1 = t.msg["clientClientHello"], &hrr = t.msg["serverServerHello"];
        const Bytes &ch2 = t.msg["clientClientHello#2"], &sh = t.msg["serverServerHello#2"];
        ASSERT_FALSE(ch2.empty());
        ASSERT_FALSE(sh.empty());
        // The first ClientHello must be the only message in the transcript when it is replaced by
        // its hash. The HelloRetryRequest and the second ClientHello are then added as usual.
        if (!given) {
            ASSERT_EQ(ssl3_finish_mac(s, ch1.data(), ch1.size()), 1);
            ASSERT_EQ(create_synthetic_message_hash(s, nullptr, 0, nullptr, 0), 1);
            ASSERT_EQ(ssl3_finish_mac(s, hrr.data(), hrr.size()), 1);
            ASSERT_EQ(ssl3_finish_mac(s, ch2.data(), ch2.size()), 1);
        } else {
            // 64 bytes hold the largest digest the library produces; this suite fills 32 of them.
            unsigned char h[64];
            unsigned int hl = 0;
            ASSERT_EQ(EVP_Digest_oneshot(ch1.data(), ch1.size(), h, &hl, c.md(), nullptr), 1);
            s->init_buf = BUF_MEM_new();
            ASSERT_NE(BUF_MEM_grow(s->init_buf, ch2.size()), 0u);
            memcpy(s->init_buf->data, ch2.data(), ch2.size());
            // The buffer holds the whole message while init_num counts only the body, hence the 4
            // less. The single call below then takes in hash, HelloRetryRequest and buffered
            // ClientHello, so this branch has no further ssl3_finish_mac for them.
            s->init_num = ch2.size() - 4;
            ASSERT_EQ(create_synthetic_message_hash(s, h, hl, hrr.data(), hrr.size()), 1);
        }
        ASSERT_EQ(ssl3_finish_mac(s, sh.data(), sh.size()), 1);
        ASSERT_EQ(tls13_save_handshake_hash(s), 1);
        const Bytes &dhe = t.val["server|extract secret \"handshake\"|IKM"];
        ASSERT_EQ(tls13_derive_handshake_secret(s, dhe.data(), dhe.size()), 1);
        ASSERT_EQ(tls13_change_cipher_state(s, SSL3_CC_SERVER | SSL3_CC_HANDSHAKE | SSL3_CC_WRITE), 1);
        // The newest layer is the write key change just made. Its secret depends on the early
        // secret, the shared secret and the transcript hash together, so equality here vouches for
        // the restarted transcript.
        EXPECT_EQ(c.layers.back().secret, t.val["server|derive secret \"tls13 s hs traffic\"|expanded"]);
    }
}

TEST(StatemShared, ClientChecksTheServerFinished)
{
    struct Case {
        const char *name;
        int change;  // 0 none, 1 last byte flipped, 2 one byte short, 3 more in its record
        MSG_PROCESS_RETURN ret;
        // An alert of -1 means that no fatal alert was raised, and a reason of 0 that no error is
        // looked for.
        int alert, reason;
    } const cases[] = {
        {"as sent", 0, MSG_PROCESS_FINISHED_READING, -1, 0},
        {"last byte differs", 1, MSG_PROCESS_ERROR, SSL_AD_DECRYPT_ERROR, SSL_R_DIGEST_CHECK_FAILED},
        {"one byte short", 2, MSG_PROCESS_ERROR, SSL_AD_DECODE_ERROR, SSL_R_BAD_DIGEST_LENGTH},
        {"record holds more", 3, MSG_PROCESS_ERROR, SSL_AD_UNEXPECTED_MESSAGE,
         SSL_R_NOT_ON_RECORD_BOUNDARY},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case needs a fresh side: a fatal alert stays on the connection, and a good Finished
        // moves the read keys on.
        Rfc8448Side cli(false);
        cli.feed("serverCertificateVerify");
        // The expected value covers everything before the Finished.
        ASSERT_EQ(tls_take_peer_finished_mac(cli.s), 1);
        Bytes fin = cli.body("serverFinished");
        EXPECT_EQ(Bytes(cli.s->peer_finish_md, cli.s->peer_finish_md + cli.s->peer_finish_md_len), fin);
        // Flipping a bit keeps the length at 32, so the comparison itself has to refuse it.
        // Dropping a byte leaves 31, which is refused for its length with a different alert.
        if (tc.change == 1)
            fin.back() ^= 1;
        if (tc.change == 2)
            fin.pop_back();
        // A record not yet consumed up to its end (a key change follows).
        if (tc.change == 3)
            cli.s->rlayer.rd_count = 1;
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, fin.data(), fin.size()), 1);
        ERR_clear_error();
        EXPECT_EQ(tls_process_finished(cli.s, &pkt), tc.ret);
        cli.s->rlayer.rd_count = 0;
        EXPECT_EQ(cli.s->statem.fatal_alert, tc.alert);
        if (tc.reason != 0) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.reason);
        } else {
            // The client's application read keys follow the server Finished.
            EXPECT_EQ(cli.c.layers.back().direction, 0);
            // The level tells these keys from the handshake read keys that the constructor
            // installed for the same direction.
            EXPECT_EQ(cli.c.layers.back().level, RL_LEVEL_APPLICATION);
        }
    }
}

TEST(StatemShared, RfcCertificateVerifyVerifiesOverOurContent)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "signature damaged" : "as sent");
        Rfc8448Side cli(false);
        // The server certificate from the RFC's Certificate message.
        const Bytes &cert = cli.t.msg["serverCertificate"];
        // Offsets in a TLS 1.3 Certificate message: 4 header bytes, 1 for the empty request
        // context and 3 for the list length, so the first entry's length is in bytes 8 to 10 and
        // its DER data starts at 11.
        const size_t der_len = ((size_t)cert[8] << 16) | ((size_t)cert[9] << 8) | cert[10];
        const unsigned char *p = cert.data() + 11;
        // d2i_X509 moves the pointer it is given past the data it read, so it gets a pointer of
        // its own.
        X509 *x = d2i_X509(nullptr, &p, (long)der_len);
        ASSERT_NE(x, nullptr);
        // The session owns its peer certificate: the old one is released before the new one takes
        // its place, and x is not freed by the test.
        X509_free(cli.s->session->peer);
        cli.s->session->peer = x;
        // The state decides which context string goes into the signed content; this one, reading
        // the server's message, selects the server string.
        cli.s->statem.hand_state = TLS_ST_CR_CERT_VRFY;
        size_t hl = 0;
        // The hash is taken before the CertificateVerify joins the transcript, since the signature
        // covers only the messages up to the Certificate.
        ASSERT_EQ(ssl_handshake_hash(cli.s, cli.s->cert_verify_hash, 64, &hl), 1);
        cli.s->cert_verify_hash_len = hl;
        // The signed content: 64 spaces, the server string, a zero byte,
        // the transcript hash.
        unsigned char tbs[200];
        void *hdata = nullptr;
        size_t hlen = 0;
        ASSERT_EQ(get_cert_verify_tbs_data(cli.s, tbs, &hdata, &hlen), 1);
        // 64 spaces, 33 characters of text and one zero byte make 98; with a 32-byte hash the
        // content is 130 bytes long, well within the 200 of tbs.
        ASSERT_EQ(hlen, 98 + hl);
        EXPECT_EQ(Bytes(tbs, tbs + 64), Bytes(64, 0x20));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(tbs) + 64, 34),
                  std::string("TLS 1.3, server CertificateVerify") + '\0');
        // The body starts with 2 bytes of signature scheme and 2 of signature length. Byte 20 is
        // therefore byte 16 of the signature, and damaging it leaves scheme and length intact, so
        // only the verification can fail.
        Bytes cv = cli.body("serverCertificateVerify");
        if (damaged)
            cv[20] ^= 0x40;
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, cv.data(), cv.size()), 1);
        ERR_clear_error();
        EXPECT_EQ(tls_process_cert_verify(cli.s, &pkt),
                  damaged ? MSG_PROCESS_ERROR : MSG_PROCESS_CONTINUE_READING);
        if (damaged) {
            EXPECT_EQ(cli.s->statem.fatal_alert, SSL_AD_DECRYPT_ERROR);
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_BAD_SIGNATURE));
        }
        // The client string in the client's own states.
        cli.s->statem.hand_state = TLS_ST_CW_CERT_VRFY;
        ASSERT_EQ(get_cert_verify_tbs_data(cli.s, tbs, &hdata, &hlen), 1);
        // 33 characters this time, so the zero byte that follows the text is left out of the
        // comparison.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(tbs) + 64, 33), "TLS 1.3, client CertificateVerify");
    }
}

// RFC 8448 section 6: the server checks the client's RSA-PSS
// CertificateVerify over the transcript up to the client's Certificate,
// with the client string in the signed content.
TEST(StatemShared, RfcClientCertificateVerifyVerifiesAtTheServer)
{
    // No traffic keys are derived here: checking the signature needs only the transcript hash and
    // the client's certificate.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "signature damaged" : "as sent");
        Trace t = load_trace("rfc8448-s6-client-authentication.json");
        Conn c(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
        SSL_CONNECTION *s = c.sc;
        SSL_CONNECTION_GET_SSL(s)->method = tls13_server_method();
        s->version = TLS1_3_VERSION;
        ASSERT_EQ(c.prepare(), 1);
        ASSERT_EQ(ssl3_init_finished_mac(s), 1);
        for (const char *m : {"clientClientHello", "serverServerHello", "serverEncryptedExtensions",
                              "serverCertificateRequest", "serverCertificate",
                              "serverCertificateVerify", "serverFinished", "clientCertificate"}) {
            ASSERT_FALSE(t.msg[m].empty()) << m;
            ASSERT_EQ(ssl3_finish_mac(s, t.msg[m].data(), t.msg[m].size()), 1);
            if (std::string(m) == "serverServerHello") {
                ASSERT_EQ(tls13_save_handshake_hash(s), 1);  // the suite fixes the digest
            }
        }
        const Bytes &cert = t.msg["clientCertificate"];
        // Same layout as the server's Certificate message, again with an empty request context.
        const size_t der_len = ((size_t)cert[8] << 16) | ((size_t)cert[9] << 8) | cert[10];
        const unsigned char *p = cert.data() + 11;
        X509 *x = d2i_X509(nullptr, &p, (long)der_len);
        ASSERT_NE(x, nullptr);
        X509_free(s->session->peer);
        s->session->peer = x;
        s->statem.hand_state = TLS_ST_SR_CERT_VRFY;
        size_t hl = 0;
        // Everything up to and including the client's Certificate is in the transcript now, which
        // is exactly what the client signed.
        ASSERT_EQ(ssl_handshake_hash(s, s->cert_verify_hash, 64, &hl), 1);
        s->cert_verify_hash_len = hl;
        unsigned char tbs[200];
        void *hdata = nullptr;
        size_t hlen = 0;
        ASSERT_EQ(get_cert_verify_tbs_data(s, tbs, &hdata, &hlen), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(tbs) + 64, 34),
                  std::string("TLS 1.3, client CertificateVerify") + '\0');
        // Byte 30, damaged below, lies past the 4 bytes of scheme and length and so inside the
        // signature.
        Bytes cv(t.msg["clientCertificateVerify"].begin() + 4, t.msg["clientCertificateVerify"].end());
        if (damaged)
            cv[30] ^= 0x01;
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, cv.data(), cv.size()), 1);
        ERR_clear_error();
        EXPECT_EQ(tls_process_cert_verify(s, &pkt),
                  damaged ? MSG_PROCESS_ERROR : MSG_PROCESS_CONTINUE_READING);
        if (damaged) {
            EXPECT_EQ(s->statem.fatal_alert, SSL_AD_DECRYPT_ERROR);
        }
    }
}

// A client with its application keys of the RFC trace in place.
struct Rfc8448Done : Rfc8448Side {
    // The expected MAC has to be taken before the Finished is processed, and processing it
    // installs the application read keys; the write keys are then changed by hand. The server
    // Finished is checked but not added to the transcript, so a test that needs it there feeds it
    // itself.
    Rfc8448Done() : Rfc8448Side(false)
    {
        feed("serverCertificateVerify");
        EXPECT_EQ(tls_take_peer_finished_mac(s), 1);
        const Bytes fin = body("serverFinished");
        PACKET pkt;
        EXPECT_EQ(PACKET_buf_init(&pkt, fin.data(), fin.size()), 1);
        EXPECT_EQ(tls_process_finished(s, &pkt), MSG_PROCESS_FINISHED_READING);
        EXPECT_EQ(tls13_change_cipher_state(s, SSL3_CC_CLIENT | SSL3_CC_APPLICATION | SSL3_CC_WRITE), 1);
    }
};

// Takes the body without a header. The packet only points into body, which therefore has to
// outlive the call.
MSG_PROCESS_RETURN key_update(SSL_CONNECTION *s, const Bytes &body)
{
    PACKET pkt;
    EXPECT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
    return tls_process_key_update(s, &pkt);
}

TEST(StatemShared, KeyUpdate)
{
    struct Case {
        const char *name;
        Bytes body;
        int alert;
        // What the connection still has to send afterwards: a request from the peer queues an
        // answer that itself asks for nothing, so two sides can't keep answering each other.
        int key_update_after;
    } const cases[] = {
        {"not requested", {0}, -1, SSL_KEY_UPDATE_NONE},
        {"requested", {1}, -1, SSL_KEY_UPDATE_NOT_REQUESTED},
        {"value 2", {2}, SSL_AD_ILLEGAL_PARAMETER, SSL_KEY_UPDATE_NONE},
        {"second byte", {0, 0}, SSL_AD_DECODE_ERROR, SSL_KEY_UPDATE_NONE},
        {"empty", {}, SSL_AD_DECODE_ERROR, SSL_KEY_UPDATE_NONE},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Rfc8448Done cli;
        cli.s->key_update = SSL_KEY_UPDATE_NONE;
        // Counted before the call, so that exactly one new layer can be expected from an accepted
        // message.
        const size_t layers = cli.c.layers.size();
        ERR_clear_error();
        EXPECT_EQ(key_update(cli.s, tc.body), tc.alert == -1 ? MSG_PROCESS_FINISHED_READING : MSG_PROCESS_ERROR);
        EXPECT_EQ(cli.s->statem.fatal_alert, tc.alert);
        EXPECT_EQ(cli.s->key_update, tc.key_update_after);
        if (tc.alert != -1) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_BAD_KEY_UPDATE);
        } else {
            EXPECT_EQ(cli.c.layers.size(), layers + 1);  // new read keys
        }
        if (tc.key_update_after == SSL_KEY_UPDATE_NOT_REQUESTED) {
            // The answer carries "not requested".
            BUF_MEM *buf = BUF_MEM_new();
            WPACKET pkt;
            ASSERT_EQ(WPACKET_init(&pkt, buf), 1);
            EXPECT_EQ(tls_construct_key_update(cli.s, &pkt), CON_FUNC_SUCCESS);
            size_t n = 0;
            EXPECT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
            EXPECT_EQ(WPACKET_finish(&pkt), 1);
            EXPECT_EQ(Bytes(buf->data, buf->data + n), (Bytes{0}));
            // Building the answer clears the pending state; otherwise the same answer would be due
            // again.
            EXPECT_EQ(cli.s->key_update, SSL_KEY_UPDATE_NONE);
            BUF_MEM_free(buf);
        }
    }
}

TEST(StatemShared, ClientFinishedEqualsTheRfc)
{
    Rfc8448Done cli;
    // The client's Finished also covers the server's, which the fixture has left out of the
    // transcript.
    cli.feed("serverFinished");
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init(&pkt, buf), 1);
    EXPECT_EQ(tls_construct_finished(cli.s, &pkt), CON_FUNC_SUCCESS);
    size_t n = 0;
    ASSERT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
    EXPECT_EQ(Bytes(buf->data, buf->data + n), cli.body("clientFinished"));
    EXPECT_EQ(cli.s->statem.needs_cleanup, 1);
    EXPECT_EQ(WPACKET_finish(&pkt), 1);
    BUF_MEM_free(buf);
}

TEST(StatemShared, ManyKeyUpdatesKeepMemoryFlat)
{
    Rfc8448Done cli;
    cli.c.layers.reserve(20100);
    // The first hundred rounds let one-time allocations settle, so that the figure taken next is a
    // steady state.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(key_update(cli.s, {1}), MSG_PROCESS_FINISHED_READING);
    const long live = tsrn_test::alloc_live();
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(key_update(cli.s, {1}), MSG_PROCESS_FINISHED_READING);
        ASSERT_EQ(tls13_update_key(cli.s, 1), 1);  // the answer changes the write keys
    }
    // The comparison is exact: even one allocation kept per update would show up as 10000 after
    // the loop.
    EXPECT_EQ(tsrn_test::alloc_live(), live);
}

TEST(StatemShared, ChangeCipherSpec)
{
    struct Case {
        const char *name;
        Bytes body;
        // Whether a suite is set on the connection. The case with a body has one, so the missing
        // suite can't be the reason for its refusal.
        bool cipher;
        int alert, reason;
    } const cases[] = {
        {"before a cipher", {}, false, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY},
        {"with a body", {1}, true, SSL_AD_DECODE_ERROR, SSL_R_BAD_CHANGE_CIPHER_SPEC},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Conn c(TLS_method(), false, tc.cipher ? "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" : nullptr);
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, tc.body.data(), tc.body.size()), 1);
        ERR_clear_error();
        EXPECT_EQ(tls_process_change_cipher_spec(c.sc, &pkt), MSG_PROCESS_ERROR);
        EXPECT_EQ(c.sc->statem.fatal_alert, tc.alert);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.reason);
    }
    // TLS 1.2: a Finished without a ChangeCipherSpec before it.
    Conn c(tls12_client_method(), false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    // 12 bytes is the regular length of a TLS 1.2 Finished, so the refusal comes from the missing
    // ChangeCipherSpec and not from the size.
    const Bytes fin(12, 0);
    PACKET pkt;
    ASSERT_EQ(PACKET_buf_init(&pkt, fin.data(), fin.size()), 1);
    EXPECT_EQ(tls_process_finished(c.sc, &pkt), MSG_PROCESS_ERROR);
    EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_UNEXPECTED_MESSAGE);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_GOT_A_FIN_BEFORE_A_CCS);
}

TEST(StatemShared, SetupRefusesAServerWithoutSuitesForItsMaximum)
{
    Conn c(TLS_method(), true, nullptr);
    ASSERT_EQ(SSL_set_cipher_list(SSL_CONNECTION_GET_SSL(c.sc), ""), 0);  // no TLS 1.2 suites
    // ERR_peek_error returns the oldest entry, so whatever the refused cipher list queued has to
    // go before the call under test.
    ERR_clear_error();
    // With the maximum at TLS 1.2 the TLS 1.3 suites, which the empty list does not touch, are of
    // no use, and nothing is left to offer.
    c.sc->max_proto_version = TLS1_2_VERSION;
    EXPECT_EQ(tls_setup_handshake(c.sc), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_NO_CIPHERS_AVAILABLE);
    EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_HANDSHAKE_FAILURE);
    // With TLS 1.3 allowed the same list serves.
    Conn d(TLS_method(), true, nullptr);
    (void)SSL_set_cipher_list(SSL_CONNECTION_GET_SSL(d.sc), "");
    EXPECT_EQ(tls_setup_handshake(d.sc), 1);
}

// A new handshake starts with no extension marked sent or received.
TEST(StatemShared, SetupForgetsTheExtensionsOfTheLastHandshake)
{
    Conn c(TLS_method(), false, nullptr);
    // Every flag byte starts as 3, so one that the setup passes over stays nonzero and is caught
    // by the loop.
    memset(c.sc->exts.flags, 0x3, sizeof(c.sc->exts.flags));
    ASSERT_EQ(tls_setup_handshake(c.sc), 1);
    for (uint8_t f : c.sc->exts.flags)
        EXPECT_EQ(f, 0);
}

TEST(StatemShared, FinishCachesClientSessionsBelowTls13Only)
{
    for (const bool tls13 : {false, true}) {
        SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
        Conn c(TLS_method(), false, nullptr);
        SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(c.sc);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
        // The cache looks sessions up by their id, so the session gets one before it can be
        // stored.
        const unsigned char id[3] = {9, 8, 7};
        ASSERT_EQ(SSL_SESSION_set1_id(c.sc->session, id, sizeof(id)), 1);
        c.sc->session->ssl_version = tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
        c.sc->version = c.sc->session->ssl_version;
        SSL_CONNECTION_GET_SSL(c.sc)->method = tls13 ? tls13_client_method() : tls12_client_method();
        // The TLS 1.3 session is put in the cache beforehand. The expected count of 0 then shows
        // that finishing removes it, and not merely that it adds nothing.
        if (tls13) {
            ASSERT_EQ(SSL_CTX_add_session(ctx, c.sc->session), 1);
        }
        // The same flag that building the client's Finished sets; it marks a handshake whose
        // closing work is still to be done.
        c.sc->statem.needs_cleanup = 1;
        EXPECT_EQ(tls_finish_handshake(c.sc, WORK_MORE_A, 1, 1), WORK_FINISHED_STOP);
        EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SESS_NUMBER, 0, nullptr), tls13 ? 0 : 1);
        // The counter of completed connects goes up in both versions, whatever happens to the
        // cached session.
        EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SESS_CONNECT_GOOD, 0, nullptr), 1);
        EXPECT_EQ(c.sc->statem.in_init, 0);
        EXPECT_EQ(c.sc->handshake_func, tsrn_statem_connect);
    }
}

}  // namespace
