// The client's messages as the construction test program builds them on a
// bare connection, read by independent implementations: a TLS 1.3
// ClientHello sent in a record to the GnuTLS server must be answered with a
// ServerHello (or HelloRetryRequest), not an alert; the RSA-encrypted
// premaster of a ClientKeyExchange must decrypt with Nettle, under the key
// of the program's certificate, to the 48 bytes the connection keeps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nettle/base64.h>
#include <nettle/rsa.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client_hello_build_keys.h"
#include "handshake/client/clnt_local.h"
#include "handshake/kex_cke.h"
#include "handshake/statem_local.h"
#include "peer_process.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"
#include "tessarn/pem.h"
#include "tessarn/ssl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A client connection of ctx with its handshake buffer prepared and a
// packet opened over it with the header of message type mt.
struct BareClient {
    // The struct owns ctx and ssl and frees both. s is only a view into ssl, and pkt writes into
    // s->init_buf, so neither outlives the connection.
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
    WPACKET pkt{};
    // True while pkt still has an unfinished message; finish() clears it so that the destructor
    // does not drop a packet already closed.
    bool open = false;

    // Pins the connection to one version by using it as both minimum and maximum. A null
    // cipher_list keeps the default ciphers. EXPECT is used because gtest's ASSERT macros cannot
    // return from a constructor, so a failed step is reported but the following ones still run.
    BareClient(int version, const char *cipher_list, int mt)
    {
        ctx = SSL_CTX_new(TLS_client_method());
        EXPECT_NE(ctx, nullptr);
        EXPECT_TRUE(SSL_CTX_set_min_proto_version(ctx, version));
        EXPECT_TRUE(SSL_CTX_set_max_proto_version(ctx, version));
        ssl = SSL_new(ctx);
        EXPECT_NE(ssl, nullptr);
        if (cipher_list != nullptr) {
            EXPECT_EQ(SSL_set_cipher_list(ssl, cipher_list), 1);
        }
        s = SSL_CONNECTION_FROM_SSL(ssl);
        SSL_set_connect_state(ssl);
        // The buffer has to exist before WPACKET_init binds pkt to it. The message header is
        // opened last, so whatever a construct function writes next becomes the message body.
        s->init_buf = BUF_MEM_new();
        EXPECT_GT(BUF_MEM_grow(s->init_buf, 16384), 0u);
        EXPECT_EQ(tls_setup_handshake(s), 1);
        EXPECT_EQ(WPACKET_init(&pkt, s->init_buf), 1);
        EXPECT_EQ(ssl_set_handshake_header(s, &pkt, mt), 1);
        open = true;
    }
    ~BareClient()
    {
        // Drops the packet before SSL_free, while the connection and the buffer it refers to still
        // exist.
        if (open)
            WPACKET_drop_subs(&pkt);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // A copy would free the same ctx and ssl twice.
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    // The finished message, header included.
    Bytes finish(int mt)
    {
        // Closing with the mt given to the constructor completes the header; the total is then
        // read while the packet is still open. The data pointer is taken last because a growing
        // buffer may move.
        size_t n = 0;
        EXPECT_EQ(ssl_close_construct_packet(s, &pkt, mt), 1);
        EXPECT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
        EXPECT_EQ(WPACKET_finish(&pkt), 1);
        open = false;
        const auto *p = reinterpret_cast<const unsigned char *>(s->init_buf->data);
        return Bytes(p, p + n);
    }
};

std::string joined(const char *const *lines)
{
    std::string out;
    for (; *lines != nullptr; lines++)
        out += *lines;
    return out;
}

// The DER between the PEM armour lines, decoded by Nettle.
Bytes pem_body(const char *const *lines)
{
    std::string b64;
    // Each remaining line must be non-empty and end in a single line-end character, since exactly
    // one character is cut off.
    for (const char *const *l = lines; *l != nullptr; l++)
        if (strncmp(*l, "-----", 5) != 0)
            b64.append(*l, strlen(*l) - 1);  // without the line end
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The macro gives an upper bound that ignores padding: 8 characters ending in two '=' reserve
    // 6 bytes but decode to 4. The real count comes back in n and trims the vector.
    Bytes der(BASE64_DECODE_LENGTH(b64.size()));
    size_t n = der.size();
    EXPECT_EQ(base64_decode_update(&ctx, &n, der.data(), b64.size(), b64.data()), 1);
    EXPECT_EQ(base64_decode_final(&ctx), 1);
    der.resize(n);
    return der;
}

// The blinding of Nettle's decryption needs random bytes, nothing more.
void blinding_random(void *, size_t n, uint8_t *out)
{
    static std::mt19937 gen{std::random_device{}()};
    for (size_t i = 0; i < n; i++)
        out[i] = (uint8_t)gen();
}

TEST(ClientMessagesPeers, RsaPremasterDecryptsWithNettle)
{
    BareClient c(TLS1_2_VERSION, "AES128-GCM-SHA256", SSL3_MT_CLIENT_KEY_EXCHANGE);
    TESSARN_STACK *ciphers = SSL_get_ciphers(c.ssl);
    // No ServerHello has been processed, so the negotiated cipher is set by hand. Matching by name
    // keeps the choice independent of the list's order and other entries.
    for (int i = 0; i < TESSARN_sk_num(ciphers); i++) {
        auto *cipher = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(ciphers, i));
        if (strcmp(SSL_CIPHER_get_name(cipher), "AES128-GCM-SHA256") == 0)
            c.s->new_cipher = cipher;
    }
    ASSERT_NE(c.s->new_cipher, nullptr);
    // The version a ClientHello would have offered.
    c.s->client_version = TLS1_2_VERSION;
    SSL_SESSION *sess = SSL_SESSION_new();
    ASSERT_NE(sess, nullptr);
    sess->ssl_version = TLS1_2_VERSION;
    ASSERT_EQ(SSL_set_session(c.ssl, sess), 1);
    // The connection holds its own reference, so the session stays usable through c.s->session
    // below.
    SSL_SESSION_free(sess);
    const std::string cert_pem = joined(client_hello_build::kClientCert);
    // The BIO reads straight from cert_pem's storage, so the string must outlive it. The parsed
    // certificate takes the place of one received from a server and supplies the RSA key for the
    // encryption.
    BIO *bio = BIO_new_mem_buf(cert_pem.data(), (int)cert_pem.size());
    c.s->session->peer = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(c.s->session->peer, nullptr);

    ASSERT_EQ(tls_construct_client_key_exchange(c.s, &c.pkt), 1);
    const Bytes msg = c.finish(SSL3_MT_CLIENT_KEY_EXCHANGE);
    // 4 bytes of handshake header, a 2-byte length and one 256-byte RSA block: 262 in all. The
    // length bytes 0x01 0x00 give 256.
    ASSERT_EQ(msg.size(), 4u + 2 + 256);
    ASSERT_EQ((msg[4] << 8) | msg[5], 256);
    ASSERT_NE(c.s->s3.premaster, nullptr);
    const Bytes kept(c.s->s3.premaster, c.s->s3.premaster + c.s->s3.premaster_len);

    const Bytes der = pem_body(client_hello_build::kClientKey);
    rsa_public_key pub;
    rsa_private_key priv;
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
    ASSERT_EQ(rsa_keypair_from_der(&pub, &priv, 0, der.size(), der.data()), 1);
    mpz_t gibberish;
    mpz_init(gibberish);
    // Reads the ciphertext after the 6 leading bytes as a big-endian integer, one byte per word.
    mpz_import(gibberish, 256, 1, 1, 0, 0, msg.data() + 6);
    uint8_t pms[48] = {};
    // The expected length is passed in, so a plaintext of any size other than 48 bytes makes the
    // decryption fail.
    const int ok = rsa_sec_decrypt(&pub, &priv, nullptr, blinding_random, sizeof(pms), pms,
                                   gibberish);
    // Released before the assertion on ok, which would return from the test early.
    mpz_clear(gibberish);
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(Bytes(pms, pms + 48), kept);
    // A premaster begins with the client's offered version, here 0x0303 for TLS 1.2, followed by
    // 46 random bytes.
    EXPECT_EQ(pms[0], 0x03);
    EXPECT_EQ(pms[1], 0x03);
}

// Reads exactly n bytes before the deadline; false on end or timeout.
bool read_full(int fd, unsigned char *out, size_t n, interop::Clock::time_point deadline)
{
    size_t got = 0;
    while (got < n) {
        // The remaining time is recomputed on each pass, so data trickling in cannot extend the
        // deadline. Less than a millisecond truncates to 0 and counts as a timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - interop::Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, (int)left.count()) <= 0)
            return false;
        const ssize_t r = read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
}

TEST(ClientMessagesPeers, Tls13HelloAnsweredByGnutls)
{
    // A missing peer fails the test only where peers are required; elsewhere it is skipped.
    if (!interop::peer_built("gnutls")) {
        if (interop::peers_required())
            FAIL() << "the GnuTLS peer is not built";
        GTEST_SKIP() << "the GnuTLS peer is not built";
    }
    BareClient c(TLS1_3_VERSION, nullptr, SSL3_MT_CLIENT_HELLO);
    ASSERT_EQ(tls_construct_client_hello(c.s, &c.pkt), CON_FUNC_SUCCESS);
    const Bytes hello = c.finish(SSL3_MT_CLIENT_HELLO);
    // One record carries at most 16384 bytes of plaintext, and the hello is sent in a single
    // record.
    ASSERT_LT(hello.size(), 16384u);
    // The length is big-endian: a hello of 517 bytes (0x0205) gives 0x02, 0x05.
    Bytes record = {SSL3_RT_HANDSHAKE, 0x03, 0x01, (unsigned char)(hello.size() >> 8),
                    (unsigned char)hello.size()};
    record.insert(record.end(), hello.begin(), hello.end());

    // One deadline covers both starting the peer and reading its answer.
    const auto deadline = interop::Clock::now() + std::chrono::seconds(20);
    interop::PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                           {"--role", "server", "--min", "1.3", "--max", "1.3", "--cert",
                            "interop/keys/p256-chain.pem", "--key", "interop/keys/p256.key"},
                           deadline))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(write(fd, record.data(), record.size()), (ssize_t)record.size());
    // The record header and the first handshake byte (or the alert).
    unsigned char head[7] = {};
    const bool got = read_full(fd, head, sizeof(head), deadline);
    // The socket and the peer are shut down before the assertions, so a failure leaves neither
    // behind.
    close(fd);
    peer.stop();
    ASSERT_TRUE(got) << peer.report();
    // After the 5-byte record header, an alert holds its level in head[5] and its description in
    // head[6].
    EXPECT_NE(head[0], SSL3_RT_ALERT) << "alert " << (int)head[6] << "\n" << peer.report();
    EXPECT_EQ(head[0], SSL3_RT_HANDSHAKE) << peer.report();
    // A HelloRetryRequest uses the ServerHello message type in TLS 1.3, so this accepts both
    // answers.
    EXPECT_EQ(head[5], SSL3_MT_SERVER_HELLO) << peer.report();
}

}  // namespace
