// Connections: construction from a context, references, the dispatch
// rules, BIO plumbing, SSL_clear, the version-3 connection controls and
// the shutdown and renegotiation slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ssl_later.h"
#include "ssl_local.h"

namespace {

using tsrn_test::has_error;

// Each test gets its own context and one connection made from it, so changes to either do not
// reach other tests. The sc member is a second view of the object in ssl, not another object, and
// is not freed separately.
class Conn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_method());
        ASSERT_NE(ctx, nullptr);
        ssl = SSL_new(ctx);
        ASSERT_NE(ssl, nullptr);
        // The cast works because the public SSL part sits at the start of the connection
        // structure, and it is valid for TLS and DTLS connections alone.
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
    }
    void TearDown() override
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
};

TEST(ConnNew, NullContextIsRefused)
{
    ERR_clear_error();
    EXPECT_EQ(SSL_new(nullptr), nullptr);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_NULL_SSL_CTX));
}

TEST_F(Conn, HoldsTwoContextReferences)
{
    // The fixture holds one reference and the connection two, one for its current context and one
    // for its session context. A second connection brings the count to 5, and freeing it must give
    // both back.
    EXPECT_EQ(ctx->references, 3);
    SSL *second = SSL_new(ctx);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ctx->references, 5);
    SSL_free(second);
    EXPECT_EQ(ctx->references, 3);
    EXPECT_EQ(sc->session_ctx, ctx);
    EXPECT_EQ(SSL_get_SSL_CTX(ssl), ctx);
}

TEST_F(Conn, CopiesTheContextDefaults)
{
    EXPECT_EQ(sc->ssl.type, SSL_TYPE_SSL_CONNECTION);
    EXPECT_EQ(sc->user_ssl, ssl);
    EXPECT_EQ(sc->mode, 4u);
    EXPECT_EQ(sc->options, ctx->options);
    EXPECT_EQ(sc->max_send_fragment, 16384u);
    EXPECT_EQ(sc->num_tickets, 2u);
    // For this field and the status type, -1 stands for nothing requested. A plain zeroing of the
    // structure would not give that, so the constructor has to set it.
    EXPECT_EQ(sc->key_update, -1);
    EXPECT_EQ(sc->tlsext_status_type, -1);
    EXPECT_EQ(sc->server, 1) << "a method with both roles can accept";
    // Although the connection counts as a server by default, it has no handshake function until a
    // role is chosen.
    EXPECT_EQ(sc->handshake_func, nullptr);
    EXPECT_EQ(SSL_version(ssl), TLS1_3_VERSION);
    // There are nine built-in certificate slots, followed by one for each signature scheme a
    // provider adds.
    EXPECT_EQ(sc->ssl_pkey_num, 9u + ctx->sigalg_list_len);
    EXPECT_NE(sc->cert, ctx->cert) << "a copy of the certificate set";
    EXPECT_EQ(sc->cert->sec_level, 2);
    EXPECT_EQ(TESSARN_sk_num(sc->tls13_ciphersuites), 3);
    // The pointers are compared, not the contents: the connection keeps no copy of the cipher
    // list.
    EXPECT_EQ(SSL_get_ciphers(ssl), ctx->cipher_list) << "the context's lists until its own";

    SSL_CTX *c2 = SSL_CTX_new(TLS_client_method());
    SSL *s2 = SSL_new(c2);
    EXPECT_EQ(reinterpret_cast<SSL_CONNECTION *>(s2)->server, 0);
    SSL_free(s2);
    SSL_CTX_free(c2);
}

TEST_F(Conn, OneBioForBothDirectionsIsFreedOnce)
{
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_NE(b, nullptr);
    // The call takes over the caller's reference to b, so the test does not free it.
    SSL_set_bio(ssl, b, b);
    EXPECT_EQ(SSL_get_rbio(ssl), b);
    EXPECT_EQ(SSL_get_wbio(ssl), b);
    // Two references now: one per direction. ASan reports a double free
    // or a leak if the count is wrong.
    SSL_set_bio(ssl, b, b);  // the same pair again changes nothing
    // Changing only the read side of a shared BIO adopts both arguments
    // again, so the caller hands over one more reference to b.
    BIO *r = BIO_new(BIO_s_mem());
    ASSERT_EQ(BIO_up_ref(b), 1);
    // b has two references, and the one added above makes three. Replacing both directions drops
    // two, and the one that remains belongs to the write side.
    SSL_set_bio(ssl, r, b);
    EXPECT_EQ(SSL_get_rbio(ssl), r);
    EXPECT_EQ(SSL_get_wbio(ssl), b);
    // With distinct BIOs, changing only the read side adopts one reference.
    BIO *r2 = BIO_new(BIO_s_mem());
    // The write side already is b and differs from the read side, so b is left alone here and
    // needs no extra reference.
    SSL_set_bio(ssl, r2, b);
    EXPECT_EQ(SSL_get_rbio(ssl), r2);
}

TEST_F(Conn, BufferingBioIsHidden)
{
    BIO *r = BIO_new(BIO_s_mem()), *w = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, r, w);
    ASSERT_TRUE(ssl_init_wbio_buffer(sc));
    // The buffer is pushed in front of w and becomes the connection's write BIO. The public getter
    // looks past it, so the application gets back the BIO it supplied.
    EXPECT_NE(sc->wbio, w);
    EXPECT_EQ(SSL_get_wbio(ssl), w);
    BIO *w2 = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl, w2);  // the buffer moves onto the new BIO
    EXPECT_EQ(SSL_get_wbio(ssl), w2);
    EXPECT_NE(sc->bbio, nullptr);
    ASSERT_TRUE(ssl_free_wbio_buffer(sc));
    // Once the buffer is removed, the internal pointer and the BIO the application supplied are
    // the same again.
    EXPECT_EQ(sc->wbio, w2);
}

TEST_F(Conn, ClearResetsForANewHandshake)
{
    // The fields are given values that differ from those of a new connection, since the checks
    // after the clear would otherwise prove nothing.
    sc->shutdown = SSL_SENT_SHUTDOWN;
    sc->hit = 1;
    sc->sent_tickets = 3;
    sc->version = TLS1_2_VERSION;
    EXPECT_EQ(SSL_clear(ssl), 1);
    EXPECT_EQ(sc->shutdown, 0);
    EXPECT_EQ(sc->hit, 0);
    EXPECT_EQ(sc->sent_tickets, 0u);
    EXPECT_EQ(sc->version, TLS1_3_VERSION);
    EXPECT_EQ(sc->rwstate, 1);
}

// A pending renegotiation refuses the reset and leaves everything as it was.
TEST_F(Conn, ClearWithPendingRenegotiationChangesNothing)
{
    // A role is needed first, because without one SSL_renegotiate returns 1 but requests nothing.
    SSL_set_connect_state(ssl);
    sc->version = TLS1_2_VERSION;  // TLS 1.3 connections do not renegotiate
    ASSERT_EQ(SSL_renegotiate(ssl), 1);
    ASSERT_EQ(sc->s3.renegotiate, 1);
    // These fields are ones a successful clear would reset. Finding them unchanged shows that the
    // pending renegotiation is tested before anything is touched.
    sc->shutdown = SSL_SENT_SHUTDOWN;
    sc->hit = 1;
    sc->sent_tickets = 3;
    sc->hello_retry_request = 1;
    ERR_clear_error();
    EXPECT_EQ(SSL_clear(ssl), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_INTERNAL_ERROR)));
    EXPECT_EQ(sc->shutdown, SSL_SENT_SHUTDOWN);
    EXPECT_EQ(sc->hit, 1);
    EXPECT_EQ(sc->sent_tickets, 3u);
    EXPECT_EQ(sc->hello_retry_request, 1);
    EXPECT_EQ(sc->s3.renegotiate, 1);
}

TEST_F(Conn, RenegotiationRequestAndCheck)
{
    sc->version = TLS1_2_VERSION;  // TLS 1.3 connections do not renegotiate
    // A return of 1 does not prove that a renegotiation was asked for, so the flags are checked as
    // well.
    EXPECT_EQ(SSL_renegotiate(ssl), 1);
    EXPECT_EQ(sc->s3.renegotiate_requested, 0) << "without a role nothing is requested";
    EXPECT_EQ(sc->s3.renegotiate, 0);
    SSL_set_connect_state(ssl);
    EXPECT_EQ(SSL_renegotiate(ssl), 1);
    EXPECT_EQ(sc->s3.renegotiate_requested, 1);
    // The check turns a request into a running renegotiation: it clears the request flag and
    // raises both counters from 0 to 1. The call at the end of the test finds no request and
    // returns 0.
    EXPECT_EQ(ssl3_renegotiate_check(ssl, 1), 1);
    // The request is taken; the renegotiation stays marked until its
    // handshake ends.
    EXPECT_EQ(sc->s3.renegotiate_requested, 0);
    EXPECT_EQ(sc->s3.renegotiate, 1);
    EXPECT_EQ(SSL_renegotiate_pending(ssl), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_NUM_RENEGOTIATIONS, 0, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_TOTAL_RENEGOTIATIONS, 0, nullptr), 1);
    // Clearing returns the old count, 1, and resets that counter alone. The total keeps its value.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_CLEAR_NUM_RENEGOTIATIONS, 0, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_NUM_RENEGOTIATIONS, 0, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_TOTAL_RENEGOTIATIONS, 0, nullptr), 1);
    EXPECT_EQ(ssl3_renegotiate_check(ssl, 1), 0) << "nothing requested";
}

TEST_F(Conn, ShutdownBeforeTheFirstHandshakeIsAtOnce)
{
    // There is no peer session to close, so no alert is sent. Both directions are marked closed,
    // and the call reports completion at the first attempt.
    EXPECT_EQ(ssl3_shutdown(ssl), 1);
    EXPECT_EQ(sc->shutdown, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

TEST_F(Conn, HostNameControl)
{
    ERR_clear_error();
    // The limit is 255 bytes, so 256 is the shortest name that is too long, and the 255-byte name
    // below is the longest accepted.
    const std::string longname(256, 'h');
    EXPECT_EQ(SSL_set_tlsext_host_name(ssl, longname.c_str()), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_TLS_EXT_INVALID_SERVERNAME));
    EXPECT_EQ(SSL_set_tlsext_host_name(ssl, ""), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_TLS_EXT_INVALID_SERVERNAME));
    // The numeric argument is the name type, where 0 means a host name. Any valid string must
    // still be refused with type 1.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, 1, (void *)"example.com"), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_TLS_EXT_INVALID_SERVERNAME_TYPE));
    EXPECT_EQ(sc->hostname, nullptr) << "refusals store nothing";
    const std::string maxname(255, 'h');
    EXPECT_EQ(SSL_set_tlsext_host_name(ssl, maxname.c_str()), 1);
    EXPECT_EQ(std::string(sc->hostname), maxname);
    // A null name removes the stored one and succeeds, whereas the empty string above is an error.
    EXPECT_EQ(SSL_set_tlsext_host_name(ssl, nullptr), 1);
    EXPECT_EQ(sc->hostname, nullptr);
}

TEST_F(Conn, ConnectionControls)
{
    sc->s3.flags = 0x6000;
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_FLAGS, 0, nullptr), 0x6000);
    int marker;
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, &marker), 1);
    EXPECT_EQ(sc->msg_callback_arg, &marker);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, 1, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE, 0, nullptr), 1);
    // An unknown command yields 0 and not -1, so callers cannot tell it from a control whose value
    // is 0.
    EXPECT_EQ(SSL_ctrl(ssl, 9999, 0, nullptr), 0);
    // Any function address will do here: the callbacks are stored and compared but not called with
    // this type.
    auto fn = reinterpret_cast<void (*)(void)>(&SSL_free);
    EXPECT_EQ(SSL_callback_ctrl(ssl, SSL_CTRL_SET_TLSEXT_DEBUG_CB, fn), 1);
    EXPECT_EQ(sc->debug_cb, fn);
    EXPECT_EQ(SSL_callback_ctrl(ssl, SSL_CTRL_SET_TMP_DH_CB, fn), 1);
    EXPECT_EQ(sc->cert->dh_tmp_cb, fn);
    EXPECT_EQ(SSL_callback_ctrl(ssl, SSL_CTRL_SET_MSG_CALLBACK, fn), 1);
    EXPECT_EQ(SSL_callback_ctrl(ssl, 12345, fn), 0);
    // The two version-3 flag bits survive a clear; the rest of the state not.
    sc->s3.flags = 0x6001;
    sc->s3.num_renegotiations = 4;
    EXPECT_EQ(SSL_clear(ssl), 1);
    EXPECT_EQ(sc->s3.flags, 0x6000u);
    EXPECT_EQ(sc->s3.num_renegotiations, 0);
}

// Objects of other kinds: the calls give their failure values.
TEST(ConnDispatch, OtherKinds)
{
    // This is a bare object with a type and a method and no connection behind it. The calls must
    // settle the matter from the type, since reading connection fields would run past its end. It
    // lives on the stack and is not passed to SSL_free.
    SSL other{};
    other.type = SSL_TYPE_QUIC_XSO;
    other.method = TLS_method();
    EXPECT_EQ(SSL_version(&other), 1);
    EXPECT_EQ(SSL_client_version(&other), 1);
    EXPECT_EQ(SSL_is_dtls(&other), 0);
    EXPECT_EQ(SSL_get_rbio(&other), nullptr);
    EXPECT_EQ(SSL_ctrl(&other, SSL_CTRL_GET_FLAGS, 0, nullptr), 0);
    EXPECT_EQ(SSL_free_buffers(&other), 0);
    EXPECT_EQ(SSL_renegotiate(&other), 0);
    // The same object is relabelled for each kind, so the differing answers below come from the
    // type alone.
    other.type = SSL_TYPE_QUIC_CONNECTION;
    EXPECT_EQ(SSL_version(&other), 1);
    EXPECT_EQ(SSL_get_options(&other), 0u);
    other.type = SSL_TYPE_DTLS_LISTENER;
    EXPECT_EQ(SSL_is_dtls(&other), 1);
    EXPECT_EQ(SSL_version(&other), 0);
    // The null buffer and length pointer show that the kind is checked before either is used.
    EXPECT_EQ(ssl3_read(&other, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ssl3_shutdown(&other), 0);
    EXPECT_EQ(SSL_state_string_long(&other), std::string("unknown state"));
}

TEST(ConnQuic, QuicMethodsMakeNoConnectionYet)
{
    SSL_CTX *ctx = SSL_CTX_new(TSRN_QUIC_client_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_new(ctx), nullptr);
    // A failed SSL_new must give back any context reference it took, so the count is that of the
    // caller alone.
    EXPECT_EQ(ctx->references, 1);
    SSL_CTX_free(ctx);
}

TEST_F(Conn, SetMethodKeepsTheRole)
{
    SSL_set_connect_state(ssl);
    EXPECT_EQ(SSL_set_ssl_method(ssl, tls12_method()), 1);
    // The role was chosen under the old method. Switching has to replace the handshake function
    // with the new method's connect function, or the connection would go on running the old one.
    EXPECT_EQ(sc->handshake_func, tls12_method()->connect);
    EXPECT_EQ(SSL_set_ssl_method(ssl, TSRN_QUIC_client_method()), 0);
    // A clear returns to the default method.
    EXPECT_EQ(SSL_clear(ssl), 1);
    // The default is the context's method, not the one set last, so the switch to TLS 1.2 does not
    // outlast a clear.
    EXPECT_EQ(SSL_get_ssl_method(ssl), TLS_method());
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector and no error, so callers need to check for
// that before using the bytes.
std::vector<unsigned char> read_file(const char *rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Stapled responses: bytes handed in are kept and parsed, the kept
// response encodes back to the same bytes, and a clear drops both.
TEST_F(Conn, StapledResponseControls)
{
    const std::vector<unsigned char> der = read_file("ocsp/resp_good.der");
    ASSERT_FALSE(der.empty());
    unsigned char *out = nullptr;
    // With nothing stored the length is reported as -1, which keeps it apart from a length of 0.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &out), -1);
    // The control takes over the buffer it is given, so it gets a heap copy from the library's
    // allocator and not the vector's own storage.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(der.data(), der.size()));
    ASSERT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP, (long)der.size(), copy), 1);
    TESSARN_STACK *list = nullptr;
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET0_STAPLED_RESPONSES, 0, &list), 1);
    ASSERT_NE(list, nullptr);
    // The return value is the length, and out points at bytes the connection owns, so the test
    // does not free them.
    const long n = SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &out);
    ASSERT_EQ(n, (long)der.size());
    EXPECT_TRUE(std::equal(der.begin(), der.end(), out));

    // Bytes that do not parse are still taken over; nothing is stapled.
    auto *junk = static_cast<unsigned char *>(TSRN_memdup("junk", 4));
    // The return value 0 reports the parse failure, but ownership has passed all the same. Freeing
    // junk here would free it twice. The response stapled before is gone too.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP, 4, junk), 0);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET0_STAPLED_RESPONSES, 0, &list), 0);
    // A null buffer of length 0 removes what was stored and counts as success.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, nullptr), 1);
    // The connection takes over the empty stack, but an empty list counts as no response, so the
    // getter below returns 0.
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET0_STAPLED_RESPONSES, 0, TESSARN_sk_new_null()), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET0_STAPLED_RESPONSES, 0, &list), 0);

    TESSARN_STACK *exts = TESSARN_sk_new_null(), *got = nullptr;
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_EXTS, 0, exts), 1);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_EXTS, 0, &got), 1);
    // The getter hands back the very stack that was set, not a copy. The connection owns it, so
    // the test frees neither pointer.
    EXPECT_EQ(got, exts);
    EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_IDS, 0, TESSARN_sk_new_null()), 1);
}

}  // namespace
