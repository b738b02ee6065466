// Our DTLS client against the GnuTLS, wolfSSL, mbedTLS and Botan peer
// programs in datagram mode and gnutls-serv over UDP on 127.0.0.1: DTLS 1.2
// and 1.0 with the ECDHE-ECDSA, ECDHE-RSA and PSK key exchanges,
// application data both ways, the HelloVerifyRequest cookie, resumption,
// a small MTU that cuts the server's flight and ours into fragments, and
// renegotiation started by either side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "peer_process.h"
#include "dtls/d1_state.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

namespace {

using interop::Clock;
using interop::PeerProcess;

// A datagram BIO on a UDP socket connected to 127.0.0.1:port.
BIO *udp_bio(int port)
{
    // On success the caller owns the returned BIO. Each failure returns nullptr, and a failure
    // after this point also closes the descriptor.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a UDP socket sends nothing, so success does not show that a server is listening.
    // It fixes the remote address, and the kernel then drops datagrams from other senders.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return nullptr;
    }
    // BIO_CLOSE hands the descriptor to the BIO, which closes it when freed. Only when no BIO
    // could be made does the descriptor still have to be closed by hand.
    BIO *bio = BIO_new_dgram(fd, BIO_CLOSE);
    if (bio == nullptr) {
        close(fd);
        return nullptr;
    }
    BIO_ADDR *peer = BIO_ADDR_new();
    // The port goes in as it stands in the sockaddr, already in network byte order; another htons
    // here would swap its bytes back.
    BIO_ADDR_rawmake(peer, AF_INET, &a.sin_addr, sizeof(a.sin_addr), a.sin_port);
    BIO_ctrl_dgram_connect(bio, peer);
    BIO_ADDR_free(peer);
    // A receive time-out keeps a lost answer from blocking the case.
    timeval tv = {0, 200000};
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &tv);
    return bio;
}

unsigned int interop_psk_cb(SSL *, const char *, char *identity, unsigned int, unsigned char *psk,
                            unsigned int)
{
    // The 8 bytes are the 7 characters of the identity and its terminating NUL. The identity must
    // equal the --psk-identity that run_row gives the peer.
    memcpy(identity, "client1", 8);
    // This yields the bytes a0, a1 and so on up to af, the same key that run_row passes in hex as
    // --psk-key. The return value is the key length in bytes.
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

// The tables fill rows by position, so a new field belongs at the end with a default. run_row
// turns peer, version, leaf and reneg into the peer's command line; client_session reads
// max_version, ciphers, psk, mtu and reneg, and the name only labels the trace.
struct Row {
    const char *peer;  // the peer program
    const char *name;
    const char *version;  // the peer's --min/--max (its 1.1 is DTLS 1.0)
    int max_version;      // ours
    // Stem of the server's key files: "p256" gives interop/keys/p256-chain.pem and
    // interop/keys/p256.key.
    const char *leaf;
    const char *ciphers;
    bool psk = false;
    // In bytes, for our side only; 0 leaves the choice to the library.
    long mtu = 0;
    int reneg = 0;  // a renegotiation after the handshake: 1 the peer's, 2 ours
};

// For this value run_row adds --renegotiate to the peer's arguments, and client_session only
// checks the outcome. For the next one the peer gets no extra argument and client_session calls
// SSL_renegotiate itself.
constexpr int kPeerRenegotiates = 1;
constexpr int kWeRenegotiate = 2;

// Our client's handshake, echo and close over a UDP socket to port; empty
// on success.
std::string client_session(int port, const Row &r, SSL_SESSION **keep = nullptr,
                           SSL_SESSION *resume = nullptr, bool *reused = nullptr);

// Handshake, echo and close against one server run of the peer; empty on
// success.
std::string run_row(const Row &r)
{
    PeerProcess peer;
    const std::string l = r.leaf;
    std::vector<std::string> args = {"--role", "server", "--proto", "dtls", "--min", r.version,
                                     "--max", r.version, "--cert", "interop/keys/" + l + "-chain.pem",
                                     "--key", "interop/keys/" + l + ".key"};
    // The certificate arguments stay in place for a PSK row; the key is added to them, not put in
    // their stead.
    if (r.psk) {
        for (const char *a : {"--psk-identity", "client1", "--psk-key",
                              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"})
            args.emplace_back(a);
    }
    if (r.reneg == kPeerRenegotiates)
        args.emplace_back("--renegotiate");
    if (!peer.start(interop::peer_program(r.peer), args, Clock::now() + std::chrono::seconds(20)))
        return "start: " + peer.err();
    // No port is passed to the peer, so its number has to be read back before the client can
    // connect.
    const int port = peer.read_port();
    if (port <= 0)
        return "no port: " + peer.report();
    std::string fail = client_session(port, r);
    // The peer is waited for even when our side failed, so that the report added below covers its
    // whole run. A clean client session is not enough: the peer's own exit status must be kPeerOk
    // too.
    const int status = peer.wait();
    if (fail.empty() && status != interop::kPeerOk)
        fail = "peer: " + peer.report();
    else if (!fail.empty())
        fail += "\n" + peer.report();
    return fail;
}

// The length of the HelloVerifyRequest cookie the last session received.
size_t last_cookie_len = 0;

// The second argument, the previous time-out in microseconds, is ignored, so the interval stays at
// 100 ms and does not double with each resend.
unsigned int interop_timer_cb(SSL *, unsigned int)
{
    return 100000;  // 100 ms: a lost datagram is resent quickly
}

std::string client_session(int port, const Row &r, SSL_SESSION **keep, SSL_SESSION *resume,
                           bool *reused)
{
    // The first failure is kept in fail and the later stages are skipped while it is set, so every
    // path reaches the frees at the end. The pre-standard version has a method of its own, and the
    // version limits below are not applied to it.
    SSL_CTX *ctx = SSL_CTX_new(r.max_version == DTLS1_BAD_VER ? dtls_bad_client_method()
                                                              : DTLS_client_method());
    std::string fail;
    if (X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem") != 1)
        fail = "trust store";
    SSL *ssl = SSL_new(ctx);
    BIO *bio = udp_bio(port);
    if (ssl != nullptr) {
        DTLS_set_timer_cb(ssl, interop_timer_cb);
        // The session has to be in place before SSL_connect, because the ClientHello is what
        // offers it.
        if (resume != nullptr)
            SSL_set_session(ssl, resume);
    }
    if (fail.empty() && (ssl == nullptr || bio == nullptr))
        fail = "set-up";
    if (fail.empty()) {
        SSL_set_bio(ssl, bio, bio);
        // The SSL now owns the BIO, for reading and writing alike. Clearing the pointer makes the
        // BIO_free at the end a no-op; if set-up failed earlier, that call releases the BIO and
        // its socket.
        bio = nullptr;
        if (r.max_version != DTLS1_BAD_VER) {
            // Equal upper and lower limits pin the version, so a peer that picks another one makes
            // the handshake fail.
            SSL_ctrl(ssl, SSL_CTRL_SET_MAX_PROTO_VERSION, r.max_version, nullptr);
            SSL_ctrl(ssl, SSL_CTRL_SET_MIN_PROTO_VERSION, r.max_version, nullptr);
        }
        // DTLS 1.0 needs security level 0, as TLS 1.1 does.
        if (r.max_version == DTLS1_VERSION)
            SSL_set_security_level(ssl, 0);
        if (r.ciphers != nullptr)
            SSL_set_cipher_list(ssl, r.ciphers);
        // A PSK handshake carries no server certificate, so there is no chain or host name to
        // check. Otherwise the chain must lead to the root loaded above and the leaf must be valid
        // for "localhost", a name the socket address does not supply.
        if (r.psk) {
            SSL_set_psk_client_callback(ssl, interop_psk_cb);
        } else {
            SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
            SSL_set1_host(ssl, "localhost");
        }
        if (r.max_version == DTLS1_BAD_VER)
            SSL_set_security_level(ssl, 0);
        if (r.mtu != 0) {
            // Without this option the library may ask the socket for the path MTU. Loopback's is
            // far above 500, and our flight would then fit without being fragmented.
            SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
            SSL_set_mtu(ssl, r.mtu);
        }
        // SSL_get_error consults the error queue, so an entry left by earlier calls could make a
        // plain time-out look like a fatal error and end the loop.
        ERR_clear_error();
        int rc = -1;
        // A receive time-out shows up as WANT_READ, and calling SSL_connect again carries on with
        // the same handshake. Any other error ends the loop at once; 200 tries bound the wait for
        // a silent peer.
        for (int tries = 0; tries < 200 && rc != 1; tries++) {
            rc = SSL_connect(ssl);
            if (rc != 1 && SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
                break;
        }
        if (rc != 1) {
            // The oldest queued error is reported, as it is nearest the cause. With no reason
            // text, as when the tries simply ran out, the message shows "?" and the state number
            // tells how far the handshake got.
            const char *why = ERR_reason_error_string(ERR_peek_error());
            fail = std::string("handshake: ") + (why != nullptr ? why : "?") + " state "
                   + std::to_string(SSL_get_state(ssl));
        }
    }
    const SSL_CONNECTION *sc = ssl != nullptr ? SSL_CONNECTION_FROM_SSL(ssl) : nullptr;
    // The Finished hash of the first handshake is copied before anything can start a second one,
    // which overwrites it. The check after the echo compares the two.
    const std::string first_finished =
        sc != nullptr ? std::string(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len) : "";
    // This only schedules the new handshake; the writes, reads and SSL_do_handshake calls below
    // carry it out.
    if (fail.empty() && r.reneg == kWeRenegotiate && SSL_renegotiate(ssl) != 1)
        fail = "renegotiate";
    if (fail.empty()) {
        if (SSL_version(ssl) != r.max_version)
            fail = "version";
        const char msg[] = "dtls interop echo";
        char buf[64] = {};
        // The terminating NUL is sent as well: 17 characters and the NUL make 18 bytes, and the
        // echo must return all 18.
        if (fail.empty() && SSL_write(ssl, msg, sizeof(msg)) != (int)sizeof(msg))
            fail = "write";
        int n = -1;
        // A result of 0 or less counts as nothing yet, since a read may time out or be spent on
        // handshake messages of a renegotiation. After 50 tries n is still not 18 and the echo
        // check fails.
        for (int tries = 0; fail.empty() && tries < 50 && n <= 0; tries++)
            n = SSL_read(ssl, buf, sizeof(buf));
        if (fail.empty() && (n != (int)sizeof(msg) || memcmp(buf, msg, sizeof(msg)) != 0))
            fail = "echo";
        // The renegotiation, ours or the peer's, may still be running: its
        // data came first.
        int rc = 1;
        for (int tries = 0; fail.empty() && tries < 100 && SSL_renegotiate_pending(ssl); tries++) {
            rc = SSL_do_handshake(ssl);
            if (rc != 1 && SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
                break;
        }
        // One completed renegotiation must be counted, with none pending, the peer must support
        // secure renegotiation, and the Finished hash must differ from the first. A count of 0 or
        // 2 fails alike.
        if (fail.empty() && r.reneg != 0
            && (SSL_renegotiate_pending(ssl) || sc->s3.total_renegotiations != 1
                || sc->peer_secure_renegotiation != 1
                || std::string(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len) == first_finished))
            fail = "renegotiation: state " + std::to_string(SSL_get_state(ssl)) + " renegotiations "
                   + std::to_string(sc->s3.total_renegotiations);
        if (reused != nullptr)
            *reused = SSL_CONNECTION_FROM_SSL(ssl)->hit != 0;
        // Written only when the handshake succeeded, so a failed session leaves the previous
        // value. It is 0 when no HelloVerifyRequest came.
        last_cookie_len = SSL_CONNECTION_FROM_SSL(ssl)->d1->cookie_len;
        // The caller gets a reference of its own that outlives the SSL and must free it. It is set
        // even if the echo failed, but not if the handshake did.
        if (keep != nullptr)
            *keep = SSL_get1_session(ssl);
        // A single call sends our close_notify and does not wait for the peer's.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    BIO_free(bio);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return fail;
}

// A UDP port nothing listens on now.
int free_udp_port()
{
    // Port 0 in the zeroed address lets the kernel choose, and getsockname tells which port it
    // took. Any failure returns 0, which the callers reject with ASSERT_GT.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// One row per peer, version and key exchange the peer speaks; the
// mbedTLS server answers the first hello with a HelloVerifyRequest.
TEST(DtlsClientAgainstPeers, Table)
{
    const Row rows[] = {
        {"gnutls", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"gnutls", "DTLS 1.2 ECDHE-RSA AES-256-GCM", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES256-GCM-SHA384"},
        {"gnutls", "DTLS 1.2 ECDHE-ECDSA AES-128-CBC (encrypt-then-MAC)", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-SHA"},
        {"gnutls", "DTLS 1.2 ECDHE-RSA ChaCha20-Poly1305", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-CHACHA20-POLY1305"},
        {"gnutls", "DTLS 1.2 PSK AES-128-GCM", "1.2", DTLS1_2_VERSION, "rsa", "PSK-AES128-GCM-SHA256", true},
        {"gnutls", "DTLS 1.0 ECDHE-ECDSA AES-128-CBC", "1.1", DTLS1_VERSION, "p256", "ECDHE-ECDSA-AES128-SHA"},
        // The MD5+SHA-1 signature of DTLS 1.0 ECDHE-RSA.
        {"gnutls", "DTLS 1.0 ECDHE-RSA AES-128-CBC", "1.1", DTLS1_VERSION, "rsa", "ECDHE-RSA-AES128-SHA"},
        {"gnutls", "DTLS 1.2 MTU 500: the flights both ways in fragments", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-GCM-SHA256", false, 500},
        {"gnutls", "DTLS 1.2 renegotiation started by the peer", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-GCM-SHA256", false, 0, kPeerRenegotiates},
        {"gnutls", "DTLS 1.2 renegotiation started by us", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-GCM-SHA256", false, 0, kWeRenegotiate},
        {"wolfssl", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"wolfssl", "DTLS 1.2 ECDHE-RSA AES-256-GCM", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES256-GCM-SHA384"},
        {"mbedtls", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM (HelloVerifyRequest)", "1.2", DTLS1_2_VERSION,
         "p256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"mbedtls", "DTLS 1.2 ECDHE-RSA AES-128-CBC (encrypt-then-MAC)", "1.2", DTLS1_2_VERSION,
         "rsa", "ECDHE-RSA-AES128-SHA256"},
        {"mbedtls", "DTLS 1.0 ECDHE-ECDSA AES-128-CBC", "1.1", DTLS1_VERSION, "p256",
         "ECDHE-ECDSA-AES128-SHA"},
        {"mbedtls", "DTLS 1.2 renegotiation started by the peer", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-GCM-SHA256", false, 0, kPeerRenegotiates},
        {"mbedtls", "DTLS 1.2 renegotiation started by us", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-GCM-SHA256", false, 0, kWeRenegotiate},
        {"mbedtls", "DTLS 1.0 ECDHE-RSA AES-128-CBC", "1.1", DTLS1_VERSION, "rsa",
         "ECDHE-RSA-AES128-SHA"},
        {"botan", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"botan", "DTLS 1.2 ECDHE-RSA ChaCha20-Poly1305", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-CHACHA20-POLY1305"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.peer) + ": " + r.name);
        if (!interop::peer_built(r.peer)) {
            // A peer that was not built is passed over quietly unless the run demands all peers.
            if (interop::peers_required())
                ADD_FAILURE() << "the " << r.peer << " peer is not built";
            continue;
        }
        EXPECT_EQ(run_row(r), "");
    }
}

// gnutls-serv over UDP answers the first ClientHello with a
// HelloVerifyRequest: the second hello carries its cookie. A second
// connection resumes the session; a third runs at MTU 500 on both sides.
TEST(DtlsClientAgainstGnutlsServ, CookieExchangeResumptionAndSmallMtu)
{
    if (access("/usr/bin/gnutls-serv", X_OK) != 0) {
        if (interop::peers_required())
            FAIL() << "gnutls-serv is not installed";
        GTEST_SKIP() << "gnutls-serv is not installed";
    }
    for (const bool small_mtu : {false, true}) {
        SCOPED_TRACE(small_mtu ? "MTU 500" : "default MTU");
        // gnutls-serv takes its port on the command line, so one is picked beforehand, unlike the
        // peer programs, which report theirs.
        const int port = free_udp_port();
        ASSERT_GT(port, 0);
        PeerProcess serv;
        std::vector<std::string> args = {"--udp", "--echo", "-p", std::to_string(port),
                                         "--x509certfile", "interop/keys/p256-chain.pem",
                                         "--x509keyfile", "interop/keys/p256.key", "--priority",
                                         "NORMAL:-VERS-ALL:+VERS-DTLS1.2"};
        // The server's limit is set here and ours through r.mtu below, since each side fragments
        // only what it sends.
        if (small_mtu)
            args.emplace_back("--mtu=500");
        ASSERT_TRUE(serv.start("/usr/bin/gnutls-serv", args, Clock::now() + std::chrono::seconds(20)))
            << serv.err();
        Row r = {"gnutls-serv", "cookie", "1.2", DTLS1_2_VERSION, "p256", "ECDHE-ECDSA-AES128-GCM-SHA256"};
        if (small_mtu)
            r.mtu = 500;
        SSL_SESSION *sess = nullptr;
        EXPECT_EQ(client_session(port, r, &sess), "") << serv.report();
        // Checked before the resumed connection, which overwrites the length.
        EXPECT_GT(last_cookie_len, 0u);
        // Without a session the second connection would have nothing to offer, so the test stops
        // here.
        ASSERT_NE(sess, nullptr);
        bool reused = false;
        // This must reach the same server process, which holds the cache or ticket keys needed to
        // resume. reused starts as false, so a failed session also fails the next check.
        EXPECT_EQ(client_session(port, r, nullptr, sess, &reused), "") << serv.report();
        EXPECT_TRUE(reused);
        SSL_SESSION_free(sess);
        // The server keeps listening after a client leaves, so it is stopped instead of waited
        // for.
        serv.stop();
    }
}

// The pre-standard DTLS version (0x0100) against gnutls-serv's DTLS 0.9.
TEST(DtlsClientAgainstGnutlsServ, PreStandardVersion)
{
    if (access("/usr/bin/gnutls-serv", X_OK) != 0) {
        if (interop::peers_required())
            FAIL() << "gnutls-serv is not installed";
        GTEST_SKIP() << "gnutls-serv is not installed";
    }
    const int port = free_udp_port();
    ASSERT_GT(port, 0);
    PeerProcess serv;
    // With --nocookie the server skips the HelloVerifyRequest, so no cookie length is checked
    // here.
    ASSERT_TRUE(serv.start("/usr/bin/gnutls-serv",
                           {"--udp", "--echo", "--nocookie", "-p", std::to_string(port),
                            "--x509certfile", "interop/keys/rsa-chain.pem", "--x509keyfile",
                            "interop/keys/rsa.key", "--priority",
                            "NORMAL:-VERS-ALL:+VERS-DTLS0.9:-KX-ALL:+RSA:+ECDHE-RSA"},
                           Clock::now() + std::chrono::seconds(20)))
        << serv.err();
    // AES128-SHA names the suite with plain RSA key exchange, which is why the server's priority
    // string adds +RSA and its certificate is the RSA one.
    const Row r = {"gnutls-serv", "DTLS 0.9", "", DTLS1_BAD_VER, "rsa", "AES128-SHA"};
    EXPECT_EQ(client_session(port, r), "") << serv.report();
    serv.stop();
}

}  // namespace
