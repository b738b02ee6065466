// Connection settings: the control table, option setters, verification
// settings, the session-id context and the fragment limits.
#include <gtest/gtest.h>

#include "config_fixtures.h"
#include "record/record.h"
#include "settings_local.h"

namespace {

using cfgtest::Pair;

// It returns the verdict it is given, so installing it would not change a verification result. The
// tests compare its address and do not run a verification with it.
int keep_cb(int ok, X509_STORE_CTX *) { return ok; }

// Settings reach the record layers as the control table says: command 33
// tells the read layer only, command 78 tells none, options go to both,
// the send-fragment maximum to the write layer.
TEST(Settings, PushedToTheRecordLayers)
{
    Pair p(TLS_method());
    SSL_CONNECTION *sc = p.sc();
    TSRN_RECORD_LAYER *rrl = sc->rlayer.rrl, *wrl = sc->rlayer.wrl;
    ASSERT_NE(rrl, nullptr);
    ASSERT_NE(wrl, nullptr);
    // The write layer's mode is read before the control call, so the later comparison holds for
    // whatever default the layer started with.
    const uint32_t wmode = wrl->mode;
    SSL_ctrl(p.ssl, SSL_CTRL_MODE, 0x10, nullptr);
    EXPECT_NE(rrl->mode & 0x10, 0u);
    EXPECT_EQ(wrl->mode, wmode);
    // This step depends on the bit set two calls earlier: the read layer still holds 0x10 then,
    // which is how a clear that stays in the connection can be told from one that was passed on.
    SSL_ctrl(p.ssl, SSL_CTRL_CLEAR_MODE, 0x10, nullptr);
    EXPECT_NE(rrl->mode & 0x10, 0u) << "clearing is not pushed";
    SSL_set_options(p.ssl, SSL_OP_NO_ENCRYPT_THEN_MAC);
    EXPECT_NE(rrl->options & SSL_OP_NO_ENCRYPT_THEN_MAC, 0u);
    EXPECT_NE(wrl->options & SSL_OP_NO_ENCRYPT_THEN_MAC, 0u);
    EXPECT_EQ(SSL_ctrl(p.ssl, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 4096, nullptr), 1);
    EXPECT_EQ(wrl->max_frag_len, 4096u);
}

TEST(Settings, ControlTable)
{
    Pair p(TLS_method());
    SSL *s = p.ssl;
    SSL_CONNECTION *sc = p.sc();
    // The two mode commands return the whole resulting word, not a success flag. With a default of
    // 4 the set returns 0x14 and the clear returns 4 again.
    const uint32_t mode = sc->mode;
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_MODE, 0x10, nullptr), (long)(mode | 0x10));
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_CLEAR_MODE, 0x10, nullptr), (long)mode);
    // The setter answers with the previous value, so 0 here means that read-ahead was off before,
    // not that the call failed. The getter on the next line proves the change.
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_READ_AHEAD, 1, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_READ_AHEAD, 0, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_CERT_LIST, -1, nullptr), 0);
    // This setter also returns the old value. Getting 102400 back shows in addition that the
    // refused -1 left the limit alone.
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_CERT_LIST, 5000, nullptr), 102400);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 511, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 16385, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 4096, nullptr), 1);
    // The split size may not exceed the maximum. It started at 16384, so setting the maximum to
    // 4096 pulls it down too, and that is why 4097 is refused on the next line. The order of these
    // calls matters.
    EXPECT_EQ(sc->split_send_fragment, 4096u) << "lowered to the new maximum";
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, 4097, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, 0, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, 1024, nullptr), 1);
    // Zero and 33 lie just outside the accepted pipeline counts, and 32 is the largest one taken.
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_PIPELINES, 0, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_PIPELINES, 33, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_PIPELINES, 32, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_CERT_FLAGS, 0x1, nullptr), 0x1);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_CLEAR_CERT_FLAGS, 0x1, nullptr), 0);
    // With a null pointer the command reports the size of one suite code, 2 bytes. With a pointer
    // it reports the length of the list the peer sent, which is 0 without a ClientHello.
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_RAW_CIPHERLIST, 0, nullptr), 2);
    const unsigned char *raw = nullptr;
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_RAW_CIPHERLIST, 0, &raw), 0) << "nothing received";
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_EXTMS_SUPPORT, 0, nullptr), -1) << "before the handshake";
    // The lower bound must be in place first: it ties the connection to the TLS family, and the
    // DTLS upper bound below is refused because of it.
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr), 1);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_MIN_PROTO_VERSION, 0, nullptr), TLS1_2_VERSION);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_PROTO_VERSION, DTLS1_2_VERSION, nullptr), 0)
        << "bounds of two families";
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_GET_RI_SUPPORT, 0, nullptr), 0);
    EXPECT_EQ(SSL_ctrl(s, SSL_CTRL_SET_RETRY_VERIFY, 0, nullptr), 1);
    EXPECT_EQ(sc->rwstate, 8);
}

TEST(Settings, OptionsAndListeners)
{
    Pair p(TLS_method());
    // Options are compared relative to this starting word, so the test does not depend on which
    // defaults the context sets.
    const uint64_t base = SSL_get_options(p.ssl);
    EXPECT_EQ(SSL_set_options(p.ssl, SSL_OP_NO_TICKET), base | SSL_OP_NO_TICKET);
    // NO_TICKET was added just above, while NO_COMPRESSION may already be part of base. Clearing
    // both therefore yields base without NO_COMPRESSION.
    EXPECT_EQ(SSL_clear_options(p.ssl, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION),
              base & ~SSL_OP_NO_COMPRESSION);
    // A DTLS listener has no options.
    Pair d(DTLS_method());
    // An ordinary DTLS connection is relabelled here, so the option calls dispatch on the type
    // alone. The real type is put back at the end, so that whatever handles d afterwards sees what
    // it truly is.
    d.ssl->type = SSL_TYPE_DTLS_LISTENER;
    EXPECT_EQ(SSL_set_options(d.ssl, SSL_OP_NO_TICKET), 0u);
    // The field is read directly because the getter answers 0 for a listener in any case and could
    // not reveal a stored option.
    EXPECT_EQ(d.sc()->options & SSL_OP_NO_TICKET, 0u) << "nothing changed";
    EXPECT_EQ(SSL_get_options(d.ssl), 0u);
    d.ssl->type = SSL_TYPE_SSL_CONNECTION;
}

TEST(Settings, VerifySessionIdContextAndDh)
{
    Pair p(TLS_method());
    // The callback has to be on the context before SSL_new, since a connection inherits it at
    // creation. The pair's own connection already exists, so a second one is made and freed by
    // this test.
    SSL_CTX_set_verify(p.ctx, 1, keep_cb);
    SSL *s = SSL_new(p.ctx);
    SSL_CONNECTION *sc = reinterpret_cast<SSL_CONNECTION *>(s);
    SSL_set_verify(s, 3, nullptr);
    EXPECT_EQ(sc->verify_mode, 3);
    EXPECT_EQ(sc->verify_callback, keep_cb) << "a null callback keeps the inherited one";
    // The array is one byte longer than the 32-byte limit, so the same buffer serves for the
    // refused length and the longest accepted one.
    unsigned char sid[33] = {1, 2, 3};
    ERR_clear_error();
    EXPECT_EQ(SSL_set_session_id_context(s, sid, 33), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG)));
    EXPECT_EQ(SSL_set_session_id_context(s, sid, 32), 1);
    EXPECT_EQ(sc->sid_ctx_length, 32u);
    // The two sizes are for application data and for handshake records. A block of 1 means no
    // padding and is stored as 0, while 64 is stored as it is; 16385 is above the largest record
    // payload and fails the call.
    EXPECT_EQ(SSL_set_block_padding_ex(s, 1, 16385), 0);
    EXPECT_EQ(SSL_set_block_padding_ex(s, 1, 64), 1);
    EXPECT_EQ(sc->block_padding, 0u);
    EXPECT_EQ(sc->hs_padding, 64u);
    EXPECT_EQ(SSL_set_cipher_list(s, "NOSUCHSUITE"), 0);
    EXPECT_EQ(SSL_set_cipher_list(s, "ECDHE+AESGCM"), 1);
    // A temporary DH key below the level.
    sc->cert->dh_tmp_auto = 2;
    // The level is lowered to 0 so that a weak key can be picked at all, then raised to 2 so that
    // the setter has a reason to refuse it.
    SSL_set_security_level(s, 0);
    EVP_PKEY *weak = ssl_pick_auto_dh_params(sc);
    ASSERT_NE(weak, nullptr);
    SSL_set_security_level(s, 2);
    ERR_clear_error();
    EXPECT_EQ(SSL_set0_tmp_dh_pkey(s, weak), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_DH_KEY_TOO_SMALL)));
    // A refused set0 call does not take the key over, so it still belongs to the test.
    EVP_PKEY_free(weak);
    EXPECT_EQ(SSL_get_certificate(s), nullptr);
    SSL_free(s);
}

TEST(Settings, MaximumFragmentLengthModes)
{
    // Modes 1 to 4 give 512 shifted left by mode minus 1, so mode 3 gives 2048. Modes 0 and 5 name
    // no limit and leave the configured 16384.
    const struct {
        int mode;
        size_t max, split;
    } rows[] = {{0, 16384, 16384}, {1, 512, 512}, {2, 1024, 1024}, {3, 2048, 2048},
                {4, 4096, 4096}, {5, 16384, 16384}};
    for (const auto &r : rows) {
        size_t split = 0;
        EXPECT_EQ(ssl_fragment_for_mode(r.mode, 16384, 16384, &split), r.max) << r.mode;
        EXPECT_EQ(split, r.split) << r.mode;
    }
    size_t split = 0;
    // The maximum drops from 16384 to 1024, but the split is the smaller of 700 and 1024 and so
    // keeps its value.
    EXPECT_EQ(ssl_fragment_for_mode(2, 16384, 700, &split), 1024u);
    EXPECT_EQ(split, 700u) << "a smaller split stays";
    Pair p(TLS_method());
    EXPECT_EQ(ssl_get_max_send_fragment(p.sc()), 16384u) << "no session: the configured maximum";
}

}  // namespace

namespace {

TEST(Settings, SupportedCiphersLeaveOutDisabledAuthentication)
{
    Pair p(TLS_client_method());
    // With one ECDSA scheme as the whole list, suites that authenticate with RSA have nothing to
    // sign with and must drop out of the supported list.
    ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "ecdsa_secp256r1_sha256"), 1);
    TESSARN_STACK *sk = SSL_get1_supported_ciphers(p.ssl);
    ASSERT_NE(sk, nullptr);
    bool rsa = false, ecdsa = false;
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i));
        rsa = rsa || (c->algorithm_auth & SSL_aRSA) != 0;
        ecdsa = ecdsa || (c->algorithm_auth & SSL_aECDSA) != 0;
    }
    EXPECT_FALSE(rsa) << "no RSA scheme in the own list";
    // This also guards the check above, which an empty list would pass.
    EXPECT_TRUE(ecdsa);
    // The caller owns the returned stack but not the ciphers in it, so the container alone is
    // freed.
    TESSARN_sk_free(sk);
    EXPECT_EQ(SSL_set1_host(p.ssl, "example.test"), 1);
}

}  // namespace
