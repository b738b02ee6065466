// The PSK binder: RFC 8448 section 4 byte for byte (the resumption binder
// over the RFC's ClientHello, the RFC's early secret), verification and
// its failure, the transcript after a HelloRetryRequest, an external PSK
// and where its early secret goes, and the DTLS 1.3 header rule.
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>

#include "ext_fixtures.h"

namespace {

using ext_test::Bytes;
using ext_test::Conn;
using ext_test::unhex;

struct Rfc8448Psk {
    Bytes psk, early_secret, client_hello, binder;
    size_t binder_offset = 0;
};

const Rfc8448Psk &rfc8448()
{
    static const Rfc8448Psk v = [] {
        Rfc8448Psk r;
        std::ifstream f(TESSARN_TEST_VECTORS_DIR "/rfc8448/rfc8448-s4-resumed-0-rtt-handshake.json");
        EXPECT_TRUE(f.good());
        if (!f.good())
            return r;
        const nlohmann::json doc = nlohmann::json::parse(f);
        for (const auto &st : doc["steps"]) {
            const std::string who = st["who"], step = st["step"];
            for (const auto &val : st["values"]) {
                if (!val.contains("hex"))
                    continue;
                const std::string label = val["label"];
                const Bytes b = unhex(val["hex"].get<std::string>());
                if (who == "client" && step == "extract secret \"early\"" && label == "IKM")
                    r.psk = b;
                if (who == "client" && step == "extract secret \"early\"" && label == "secret")
                    r.early_secret = b;
                if (who == "client" && step == "calculate PSK binder" && label == "ClientHello prefix")
                    r.binder_offset = b.size();
                if (who == "client" && step == "calculate PSK binder" && label == "finished")
                    r.binder = b;
                if (who == "client" && step == "send handshake record" && label == "payload"
                    && r.client_hello.empty())
                    r.client_hello = b;
            }
        }
        return r;
    }();
    return v;
}

class PskBinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Rfc8448Psk &v = rfc8448();
        ASSERT_EQ(v.psk.size(), 32u);
        ASSERT_EQ(v.client_hello.size(), 512u);
        ASSERT_EQ(v.binder_offset, 477u);
        sess = SSL_SESSION_new();
        memcpy(sess->master_key, v.psk.data(), v.psk.size());
        sess->master_key_length = v.psk.size();
    }
    void TearDown() override { SSL_SESSION_free(sess); }

    // Signs (sign set) or verifies the binder of msg.
    int binder(Conn &c, const Bytes &msg, size_t offset, Bytes *out, const Bytes *in = nullptr,
               int external = 0)
    {
        unsigned char b[EVP_MAX_MD_SIZE] = {0};
        const int r = tls_psk_do_binder(c.sc, EVP_sha256(), msg.data(), offset,
                                        in != nullptr ? in->data() : nullptr, b, sess,
                                        in == nullptr, external);
        if (out != nullptr)
            out->assign(b, b + 32);
        return r;
    }
    Bytes early(Conn &c) const { return Bytes(c.sc->s3.hs.early_secret, c.sc->s3.hs.early_secret + 32); }

    SSL_SESSION *sess = nullptr;
};

TEST_F(PskBinder, Rfc8448ResumptionBinder)
{
    const Rfc8448Psk &v = rfc8448();
    Conn client(tls13_method(), false);
    Bytes b;
    ASSERT_EQ(binder(client, v.client_hello, v.binder_offset, &b), 1);
    EXPECT_EQ(b, v.binder);
    EXPECT_EQ(Bytes(v.client_hello.begin() + 480, v.client_hello.end()), v.binder);
    EXPECT_EQ(early(client), v.early_secret);

    Conn server(tls13_method(), true);
    const Bytes received(v.client_hello.begin() + 480, v.client_hello.end());
    EXPECT_EQ(binder(server, v.client_hello, v.binder_offset, nullptr, &received), 1);
    EXPECT_EQ(early(server), v.early_secret);
}

TEST_F(PskBinder, ChangedBytes)
{
    const Rfc8448Psk &v = rfc8448();
    const Bytes received(v.client_hello.begin() + 480, v.client_hello.end());
    // Before the binders: the binder no longer verifies, and the early
    // secret of the failed attempt is gone.
    for (size_t at : {size_t{0}, size_t{5}, size_t{100}, v.binder_offset - 1}) {
        SCOPED_TRACE(at);
        Bytes msg = v.client_hello;
        msg[at] ^= 0x01;
        Conn server(tls13_method(), true);
        EXPECT_EQ(binder(server, msg, v.binder_offset, nullptr, &received), 0);
        EXPECT_EQ(server.alert(), SSL_AD_DECRYPT_ERROR);
        EXPECT_EQ(server.reason(), SSL_R_BINDER_DOES_NOT_VERIFY);
        EXPECT_EQ(early(server), Bytes(32, 0));
    }
    // Inside the binders: the hash, and so the binder, stays.
    Bytes msg = v.client_hello;
    msg[v.binder_offset + 10] ^= 0xFF;
    Conn client(tls13_method(), false);
    Bytes b;
    ASSERT_EQ(binder(client, msg, v.binder_offset, &b), 1);
    EXPECT_EQ(b, v.binder);
}

// The 12-byte DTLS header binds as the 4-byte form.
TEST_F(PskBinder, Dtls13HeaderForm)
{
    const Rfc8448Psk &v = rfc8448();
    Bytes dtls(v.client_hello.begin(), v.client_hello.begin() + 4);
    const Bytes seq_and_fragment = {0, 0, 0, 0, 0, v.client_hello[1], v.client_hello[2],
                                    v.client_hello[3]};
    dtls.insert(dtls.end(), seq_and_fragment.begin(), seq_and_fragment.end());
    dtls.insert(dtls.end(), v.client_hello.begin() + 4, v.client_hello.end());
    // DTLS labels differ from TLS ones; the 4-byte form on a DTLS
    // connection is its transcript form before the version is known.
    Conn four(dtls13_method(), false);
    four.sc->version = 0;
    Bytes b4;
    ASSERT_EQ(binder(four, v.client_hello, v.binder_offset, &b4), 1);
    EXPECT_NE(b4, v.binder);
    Conn twelve(dtls13_method(), false);
    twelve.sc->version = DTLS1_3_VERSION;
    Bytes b12;
    ASSERT_EQ(binder(twelve, dtls, v.binder_offset + 8, &b12), 1);
    EXPECT_EQ(b12, b4);
}

// After a HelloRetryRequest the transcript starts with message_hash and
// the HelloRetryRequest; a server's buffer also holds the second
// ClientHello, which it leaves out. The DTLS 1.3 form of the same
// transcript gives the same binder.
TEST_F(PskBinder, AfterHelloRetryRequest)
{
    const Rfc8448Psk &v = rfc8448();
    Bytes message_hash = {254, 0, 0, 32};
    message_hash.resize(36, 0x11);
    const Bytes hrr_body = {3, 3, 0xCF, 0x21, 0xAD, 0x74, 0, 0x13, 0x01, 0};
    Bytes hrr = {2, 0, 0, (unsigned char)hrr_body.size()};
    hrr.insert(hrr.end(), hrr_body.begin(), hrr_body.end());

    auto with_buffer = [](Conn &c, const Bytes &buf) {
        c.sc->s3.hs.buf = static_cast<unsigned char *>(TSRN_memdup(buf.data(), buf.size()));
        c.sc->s3.hs.buf_len = c.sc->s3.hs.buf_cap = buf.size();
        c.sc->s3.hs.buf_on = 1;
        c.sc->hello_retry_request = SSL_HRR_PENDING;
    };
    Conn client(tls13_method(), false);
    with_buffer(client, ext_test::cat({message_hash, hrr}));
    Bytes cb;
    ASSERT_EQ(binder(client, v.client_hello, v.binder_offset, &cb), 1);
    EXPECT_NE(cb, v.binder);

    Conn server(tls13_method(), true);
    with_buffer(server, ext_test::cat({message_hash, hrr, v.client_hello}));
    EXPECT_EQ(binder(server, v.client_hello, v.binder_offset, nullptr, &cb), 1);

    Bytes dtls_hrr(hrr.begin(), hrr.begin() + 4);
    dtls_hrr.insert(dtls_hrr.end(), {0, 1, 0, 0, 0, 0, 0, (unsigned char)hrr_body.size()});
    dtls_hrr.insert(dtls_hrr.end(), hrr_body.begin(), hrr_body.end());
    Bytes dtls_ch(v.client_hello.begin(), v.client_hello.begin() + 4);
    dtls_ch.insert(dtls_ch.end(), {0, 1, 0, 0, 0, v.client_hello[1], v.client_hello[2],
                                   v.client_hello[3]});
    dtls_ch.insert(dtls_ch.end(), v.client_hello.begin() + 4, v.client_hello.end());
    Conn dfour(dtls13_method(), false);
    dfour.sc->version = 0;
    with_buffer(dfour, ext_test::cat({message_hash, hrr}));
    Bytes d4;
    ASSERT_EQ(binder(dfour, v.client_hello, v.binder_offset, &d4), 1);
    Conn dclient(dtls13_method(), false);
    dclient.sc->version = DTLS1_3_VERSION;
    with_buffer(dclient, ext_test::cat({message_hash, dtls_hrr}));
    Bytes db;
    ASSERT_EQ(binder(dclient, dtls_ch, v.binder_offset + 8, &db), 1);
    EXPECT_EQ(db, d4);

    // Too short a buffer is an internal failure, not a mismatch.
    Conn broken(tls13_method(), true);
    with_buffer(broken, Bytes(message_hash.begin(), message_hash.begin() + 10));
    EXPECT_EQ(binder(broken, v.client_hello, v.binder_offset, nullptr, &cb), -1);
    EXPECT_EQ(broken.alert(), SSL_AD_INTERNAL_ERROR);
}

// An external PSK binds under its own label; a client keeps its early
// secret in the PSK session unless the PSK serves early data.
TEST_F(PskBinder, ExternalPsk)
{
    const Rfc8448Psk &v = rfc8448();
    Conn client(tls13_method(), false);
    Bytes ext_binder;
    ASSERT_EQ(binder(client, v.client_hello, v.binder_offset, &ext_binder, nullptr, 1), 1);
    EXPECT_NE(ext_binder, v.binder);
    EXPECT_EQ(early(client), Bytes(32, 0));
    EXPECT_EQ(Bytes(sess->early_secret, sess->early_secret + 32), v.early_secret);

    Conn server(tls13_method(), true);
    EXPECT_EQ(binder(server, v.client_hello, v.binder_offset, nullptr, &ext_binder, 1), 1);
    EXPECT_EQ(binder(server, v.client_hello, v.binder_offset, nullptr, &v.binder, 1), 0);

    Conn early_client(tls13_method(), false);
    early_client.sc->rlayer.early_data_state = SSL_EARLY_DATA_CONNECTING;
    SSL_SESSION_up_ref(sess);
    early_client.sc->exts.psksession = sess;
    ASSERT_EQ(binder(early_client, v.client_hello, v.binder_offset, nullptr, nullptr, 1), 1);
    EXPECT_EQ(early(early_client), v.early_secret);
}

}  // namespace
