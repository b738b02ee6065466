// The TLS 1.2 Certificate message of the server: each entry is decoded into
// a certificate of the client context's library context, and damaged or
// overlong entries end the handshake with their alerts.

#include "clnt_fixtures.h"
#include "crypto/x509_cert.h"
#include "tessarn/libctx.h"
#include "tessarn/pem.h"

namespace {

using clnt_test::Bytes;

// Loads a PEM certificate from the test directory and returns its DER encoding. A file that can't
// be opened or parsed gives an empty result instead of a test failure here, so callers must check
// for it before indexing, as the assertions on leaf and inter do ahead of damaged[0].
Bytes cert_der(const char *pem_name)
{
    BIO *b = BIO_new_file((std::string(CLNT_TEST_CERTS_DIR "/") + pem_name).c_str(), "r");
    X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    unsigned char *der = nullptr;
    const int n = x != nullptr ? i2d_X509(x, &der) : 0;
    X509_free(x);
    // A failed encoding may return a negative count; taking it as 0 keeps the range empty.
    Bytes out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

// Appends n as a 24-bit big-endian integer, the length form used in Certificate messages: 300
// becomes 00 01 2c. Bits above the lowest 24 are dropped.
void put3(Bytes &b, size_t n)
{
    b.push_back((unsigned char)(n >> 16));
    b.push_back((unsigned char)(n >> 8));
    b.push_back((unsigned char)n);
}

// The message body: the list of entries, each given its own length field.
Bytes cert_message(const std::vector<std::pair<Bytes, size_t>> &entries)
{
    // The list is built apart from the message because its total length has to be written in front
    // of it.
    Bytes list;
    for (const auto &[der, len] : entries) {
        // Writes the caller's length, not der.size(), so an entry can claim a length that differs
        // from its bytes.
        put3(list, len);
        list.insert(list.end(), der.begin(), der.end());
    }
    Bytes msg;
    // The total includes the 3-byte prefix of each entry: entries of 100 and 50 bytes give 156,
    // written as 00 00 9c.
    put3(msg, list.size());
    msg.insert(msg.end(), list.begin(), list.end());
    return msg;
}

TEST(ServerCertificate, EntriesDecodeUnderTheContextsLibraryContext)
{
    const Bytes leaf = cert_der("rsa-leaf.pem");
    const Bytes inter = cert_der("int-ca.pem");
    ASSERT_FALSE(leaf.empty());
    ASSERT_FALSE(inter.empty());
    Bytes damaged = leaf;
    damaged[0] = 0x31;  // a SET where the certificate's SEQUENCE belongs
    // The extra byte is counted in the entry's length, so the list framing stays consistent and
    // only the end of the decoded certificate disagrees with the entry.
    Bytes padded = leaf;
    padded.push_back(0x00);
    struct Row {
        const char *name;
        Bytes msg;
        int alert, reason;  // alert -1: accepted
    } rows[] = {
        {"leaf and intermediate", cert_message({{leaf, leaf.size()}, {inter, inter.size()}}), -1,
         0},
        {"damaged intermediate", cert_message({{leaf, leaf.size()}, {damaged, damaged.size()}}),
         SSL_AD_BAD_CERTIFICATE, ERR_R_ASN1_LIB},
        {"byte after the certificate inside its entry", cert_message({{padded, padded.size()}}),
         SSL_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH},
    };
    // A separate library context, so the pointer comparison below can tell it from the default
    // one. The rows share it, and it is freed after the last SSL_CTX made from it.
    TSRN_LIB_CTX *lib = TSRN_LIB_CTX_new();
    ASSERT_NE(lib, nullptr);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SSL_CTX *ctx = SSL_CTX_new_ex(lib, "?provider=default", TLS_client_method());
        ASSERT_NE(ctx, nullptr);
        SSL *ssl = SSL_new(ctx);
        ASSERT_NE(ssl, nullptr);
        SSL_CONNECTION *sc = ssl_connection_of(ssl);
        // The handler is called directly, so the session, version and cipher that earlier
        // handshake steps would have set are put in place by hand.
        ASSERT_EQ(ssl_get_new_session(sc, 0), 1);
        sc->version = TLS1_2_VERSION;
        sc->new_cipher = ssl3_cipher_by_id(0x0300C02F);  // ECDHE-RSA-AES128-GCM-SHA256
        ASSERT_NE(sc->new_cipher, nullptr);
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, r.msg.data(), r.msg.size()), 1);
        const MSG_PROCESS_RETURN ret = tls_process_server_certificate(sc, &pkt);
        if (r.alert < 0) {
            EXPECT_NE(ret, MSG_PROCESS_ERROR);
            ASSERT_NE(sc->clnt.peer_chain, nullptr);
            ASSERT_EQ(TESSARN_sk_num(sc->clnt.peer_chain), 2);
            for (int i = 0; i < 2; i++) {
                const X509 *x = static_cast<const X509 *>(TESSARN_sk_value(sc->clnt.peer_chain, i));
                EXPECT_EQ(x->libctx, lib);
                ASSERT_NE(x->propq, nullptr);
                EXPECT_STREQ(x->propq, "?provider=default");
                // Encoding the stored certificate again and comparing bytes checks both its
                // content and the order: leaf at index 0, intermediate at 1.
                unsigned char *der = nullptr;
                const int n = i2d_X509(x, &der);
                EXPECT_EQ(Bytes(der, der + (n > 0 ? n : 0)), i == 0 ? leaf : inter);
                TSRN_free(der);
            }
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(sc->statem.fatal_alert, r.alert);
            EXPECT_EQ(sc->statem.fatal_reason, r.reason);
        }
        // Errors left by a refused row must not carry over into the next one.
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    TSRN_LIB_CTX_free(lib);
}

}  // namespace
