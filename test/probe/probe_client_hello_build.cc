// The client's handshake messages built one at a time on a bare connection,
// without a peer: the handshake buffer is prepared by hand, the connection's
// internal state is set where a test needs it (session, cipher, peer key,
// client random, cookie, certificate type, early-data state), one message
// constructor runs, and its result and the finished bytes are checked. Some
// ClientHellos are then given to a fresh server connection, which must accept
// them. Eight tests run their constructor with every allocation failing in
// turn: each failure must make it fail, leaving the connection freeable.
#include <cstdio>
#include <cstring>

#include "client_hello_build_frame.h"
#include "client_hello_build_keys.h"
#include "dtls/d1_state.h"
#include "handshake/client/clnt_local.h"
#include "handshake/kex_cke.h"
#include "handshake/server/srvr_local.h"
#include "handshake/statem_local.h"
#include "mfail.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"
#include "tessarn/ech.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/ssl.h"
#include "testutil.h"

namespace {

using namespace chb;
using client_hello_build::kClientCert;
using client_hello_build::kClientKey;

// validate_psk expects exactly strlen of these bytes in the message, so the terminating zero must
// not be sent.
const char kPskIdentity[] = "statem-clnt-psk-identity";
// psk_client_cb hands out this key, and validate_psk looks for the same 16 bytes in the handshake
// state after construction.
const unsigned char kPsk[16] = {0x3c, 0x71, 0x0e, 0xa9, 0x52, 0xd4, 0x86, 0x1b,
                                0xf0, 0x27, 0x64, 0xcb, 0x98, 0x05, 0x3d, 0xe2};
// Also passed with an expected length of 0 where the cookie field must be empty; there it serves
// only as a non-null pointer that switches the check on.
const unsigned char kCookie[16] = {0xc0, 0x0c, 0x1e, 0x5a, 0x77, 0x10, 0x9b, 0x42,
                                   0xe3, 0x6d, 0x08, 0xf1, 0x2a, 0xb4, 0x5c, 0x99};
// A cipher record with nothing set: no key exchange at all.
const SSL_CIPHER kNullCipher{};

// ---- ClientHello ----

using hook_fn = int (*)(SSL *ssl);

// Gives the connection a TLS 1.2 session with an ID, as a client has it when it wants to resume.
// The 32 bytes set here are what test_construct_ch_resume expects in the session ID field; the
// same configuration without this hook sends an empty one.
int hook_resumable_session(SSL *ssl)
{
    SSL_SESSION *sess = set_tls12_session(ssl);
    if (sess == nullptr)
        return 0;
    sess->session_id_length = 32;
    memset(sess->session_id, 0x5a, 32);
    sess->cipher = first_cipher(ssl);
    return TEST_ptr(sess->cipher);
}

// Puts the connection where a finished HelloRetryRequest leaves it, so the constructor builds a
// second ClientHello. No first hello is built and no retry message is read; the state and a TLS
// 1.3 session (version 0x0304) are simply set.
int hook_tls13_after_hrr(SSL *ssl)
{
    SSL_SESSION *sess = set_session(ssl, 0x0304);
    if (sess == nullptr || !TEST_ptr(sess->cipher = first_cipher(ssl)))
        return 0;
    SSL_CONNECTION_FROM_SSL(ssl)->hello_retry_request = SSL_HRR_COMPLETE;
    return 1;
}

// Stores a cookie as if a HelloVerifyRequest had delivered it. The length must be set together
// with the bytes, as it tells how many of them belong to the cookie.
int hook_dtls_cookie(SSL *ssl)
{
    dtls1_state_st *d1 = SSL_CONNECTION_FROM_SSL(ssl)->d1;
    // The DTLS state must exist before the cookie is written into it, so a case run on a
    // connection without that state fails here.
    if (!TEST_ptr(d1))
        return 0;
    memcpy(d1->cookie, kCookie, sizeof(kCookie));
    d1->cookie_len = sizeof(kCookie);
    return 1;
}

// At file scope because a hook receives nothing but the SSL. The test fills it before the case
// runs; hook_client_random copies it into the connection, and the same bytes are then expected in
// the message.
unsigned char client_random[32];

// Presets the random before the constructor runs. DTLS needs the second ClientHello, which answers
// a cookie request, to repeat the random of the first, so a DTLS constructor must keep one that is
// already set.
int hook_client_random(SSL *ssl)
{
    memcpy(SSL_CONNECTION_FROM_SSL(ssl)->s3.hs.client_random, client_random, 32);
    return 1;
}

// One ClientHello case. The hook may be null; otherwise it changes the connection just before the
// constructor runs. A null expect_random or expect_cookie skips that comparison, while the session
// ID length is compared in every case.
struct ch_case {
    cfg c;
    hook_fn hook;
    size_t expect_sidlen;
    const unsigned char *expect_random;
    const unsigned char *expect_cookie;  // DTLS: the cookie field's bytes
    size_t expect_cookie_len;
    // Non-zero also feeds the message to a fresh server; the DTLS cases leave it 0 and stop at the
    // checks of the bytes.
    int process;
};

// Builds one ClientHello and returns 1 only if each check holds. The order is fixed: options,
// handshake buffer and header, hook, constructor, finishing the packet, then parsing. The message
// can be read only once it is finished, because its length fields are filled in then.
int construct_ch_check(const ch_case &t)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(t.c, client_method(t.c)))
        return 0;
    // In compatibility mode a TLS 1.3 hello carries a made-up 32-byte session ID; with the option
    // cleared the field stays empty. It must be cleared before the constructor decides on the ID.
    if (t.c.no_middlebox)
        SSL_clear_options(cl.ssl, kOpMiddlebox);
    if (!prepare_handshake(cl.ssl, 1, &pkt, kMtClientHello))
        return 0;
    // A failing hook and a failing constructor share one exit, since both leave the header's
    // sub-packet open.
    if ((t.hook != nullptr && !TEST_true(t.hook(cl.ssl)))
        || !TEST_int_eq(tls_construct_client_hello(cl.s, &pkt), CON_FUNC_SUCCESS)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    size_t msglen = 0;
    hello_fields f;
    if (!finish_message(cl.s, &pkt, kMtClientHello, &msglen))
        return 0;
    const unsigned char *msg = init_data(cl.s);
    // The three bytes after the type hold the body length, highest byte first: 00 01 2c is 1 x 256
    // + 44 = 300, so with a 4-byte TLS header msglen must be 304. The longer DTLS header has the
    // same length in the same place, so only hdr_len differs.
    if (!parse_client_hello(t.c, msg, msglen, &f)
        || !TEST_size_t_eq(PACKET_remaining(&f.sessid), t.expect_sidlen)
        // The header's type and body length frame exactly what was written.
        || !TEST_int_eq(msg[0], kMtClientHello)
        || !TEST_size_t_eq(((size_t)msg[1] << 16 | (size_t)msg[2] << 8 | msg[3]),
                           msglen - hdr_len(t.c)))
        return 0;
    // The random follows the two version bytes that open the body, hence the header length plus 2.
    if (t.expect_random != nullptr
        && !TEST_mem_eq(msg + hdr_len(t.c) + 2, 32, t.expect_random, 32))
        return 0;
    // Both lengths take part in the comparison, so an expected length of 0 demands a cookie field
    // that is present but empty.
    if (t.expect_cookie != nullptr
        && !TEST_mem_eq(PACKET_data(&f.cookie), PACKET_remaining(&f.cookie), t.expect_cookie,
                        t.expect_cookie_len))
        return 0;
    return !t.process || process_on_server(t.c, msg, msglen);
}

// No session and no TLS 1.3, so nothing supplies a session ID and its length must be 0.
int test_construct_ch_tls12(void)
{
    return construct_ch_check({kTls12, nullptr, 0, nullptr, nullptr, 0, 1});
}
int test_construct_ch_resume(void)
{
    return construct_ch_check({kTls12, hook_resumable_session, 32, nullptr, nullptr, 0, 1});
}
// There is no session here either: the 32 bytes come from middlebox compatibility alone.
int test_construct_ch_tls13(void)
{
    return construct_ch_check({kTls13, nullptr, 32, nullptr, nullptr, 0, 1});
}
// Minimum and maximum are both 0x0304 (TLS 1.3), and the last member makes construct_ch_check
// clear the middlebox option, so the session ID length drops from 32 to 0.
int test_construct_ch_tls13_no_middlebox(void)
{
    return construct_ch_check({{0, 0x0304, 0x0304, 1}, nullptr, 0, nullptr, nullptr, 0, 1});
}
int test_construct_ch_hrr(void)
{
    return construct_ch_check({kTls13, hook_tls13_after_hrr, 32, nullptr, nullptr, 0, 1});
}
const cfg kDtls = {1, 0, 0, 0};
// Before a server has asked for a cookie the field must be sent empty: the pointer enables the
// check, the length 0 is what it demands.
int test_construct_ch_dtls(void)
{
    return construct_ch_check({kDtls, nullptr, 0, nullptr, kCookie, 0, 0});
}
int test_construct_ch_dtls_cookie(void)
{
    return construct_ch_check({kDtls, hook_dtls_cookie, 0, nullptr, kCookie, 16, 0});
}
int test_construct_ch_dtls_client_random(void)
{
    // The values run from 0xa0 to 0xbf without repeating, so a shifted or partly copied random
    // would not compare equal.
    for (int i = 0; i < 32; i++)
        client_random[i] = (unsigned char)(0xa0 + i);
    return construct_ch_check({kDtls, hook_client_random, 0, client_random, nullptr, 0, 0});
}

// A 40-byte packet cannot take a ClientHello: refused, nothing written
// past it (the bytes behind the packet's end are a guard).
int test_construct_ch_small_buf(void)
{
    conn cl;
    unsigned char buf[40 + 8];
    WPACKET pkt;
    memset(buf, 0xee, sizeof(buf));
    // The null packet leaves prepare_handshake with the connection's state only; the message
    // packet is set up by hand on the short buffer, so the header has to be written here too.
    if (!cl.make(kTlsAny, TLS_client_method()) || !prepare_handshake(cl.ssl, 1, nullptr, 0)
        || !TEST_true(WPACKET_init_static_len(&pkt, buf, 40, 0))
        || !TEST_true(ssl_set_handshake_header(cl.s, &pkt, kMtClientHello)))
        return 0;
    // Header (4), version (2) and random (32) take 38 of the 40 bytes. Even an empty session ID
    // needs one more, which leaves a single byte for the two-byte length of the cipher suites.
    const int r = tls_construct_client_hello(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    const unsigned char guard[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    return TEST_int_eq(r, CON_FUNC_ERROR) && TEST_mem_eq(buf + 40, 8, guard, 8);
}

int test_construct_ch_no_ciphers(void)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTlsAny, TLS_client_method()))
        return 0;
    // TLS 1.3 suites and the cipher list of older versions are configured by separate calls. Both
    // have to be changed, because one usable suite left in either would let the hello be built.
    SSL_set_ciphersuites(cl.ssl, "");
    SSL_set_cipher_list(cl.ssl, "aNULL");
    if (!prepare_handshake(cl.ssl, 1, &pkt, kMtClientHello))
        return 0;
    // ERR_peek_error returns the oldest entry, so anything queued by the configuration calls above
    // would hide the constructor's own reason.
    ERR_clear_error();
    const int r = tls_construct_client_hello(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    return TEST_int_eq(r, CON_FUNC_ERROR)
           && TEST_int_eq(ERR_GET_REASON(ERR_peek_error()), SSL_R_NO_CIPHERS_AVAILABLE);
}

// The client encrypts its hello to a key of the store, and the server is given the same store so
// that it can decrypt it. Failures are collected in ok instead of returning early, because the
// test holds its own reference to the store and must release it at the end.
int test_construct_ch_ech(void)
{
    TSRN_ECHSTORE *es = new_ech_store();
    conn cl;
    WPACKET pkt;
    size_t msglen = 0;
    hello_fields f;
    // Each later step runs only while ok is still set, so msglen and the parsed fields are not
    // read unless the message was finished and parsed.
    int ok = es != nullptr && cl.make(kTls13, TLS_client_method())
             && TEST_true(SSL_set1_echstore(cl.ssl, es))
             && prepare_handshake(cl.ssl, 1, &pkt, kMtClientHello);
    if (ok && !TEST_int_eq(tls_construct_client_hello(cl.s, &pkt), CON_FUNC_SUCCESS)) {
        WPACKET_drop_subs(&pkt);
        ok = 0;
    }
    ok = ok && finish_message(cl.s, &pkt, kMtClientHello, &msglen)
         && parse_client_hello(kTls13, init_data(cl.s), msglen, &f)
         && TEST_size_t_eq(PACKET_remaining(&f.sessid), 32);
    // The outer hello would parse correctly without the extension as well, so its presence is
    // asked for explicitly.
    if (ok && !TEST_true(has_extension(f, kExtEch))) {
        TEST_error("the ClientHello of a connection with an ECH store is not an encrypted one");
        ok = 0;
    }
    ok = ok && process_on_server(kTls13, init_data(cl.s), msglen, es);
    TSRN_ECHSTORE_free(es);
    return ok;
}

// Encrypted ClientHello is defined for TLS 1.3 only. A client limited to TLS 1.2 that has a store
// must fail instead of quietly sending its hello in the clear.
int test_construct_ch_ech_tls12(void)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTls12, TLS_client_method()) || !prepare_handshake(cl.ssl, 1, &pkt, kMtClientHello))
        return 0;
    if (!set_ech_store(cl.ssl)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    const int r = tls_construct_client_hello(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    if (!TEST_int_eq(r, CON_FUNC_ERROR)) {
        TEST_error("a TLS 1.2-only client with an ECH store built a ClientHello");
        return 0;
    }
    return 1;
}

// ---- EndOfEarlyData ----

int construct_eoed_check(int state, int expect)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTls13, TLS_client_method())
        || !prepare_handshake(cl.ssl, 1, &pkt, kMtEndOfEarlyData))
        return 0;
    // Set right before the call because the constructor decides by this state whether the message
    // may be sent at all.
    cl.s->rlayer.early_data_state = state;
    const int r = tls_construct_end_of_early_data(cl.s, &pkt);
    if (!TEST_int_eq(r, expect)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    if (expect != CON_FUNC_SUCCESS) {
        WPACKET_drop_subs(&pkt);
        return 1;
    }
    size_t msglen = 0;
    // EndOfEarlyData has no body, so the whole message is its header: the type and a three-byte
    // length of zero.
    const unsigned char empty_eoed[4] = {kMtEndOfEarlyData, 0, 0, 0};
    // Success must also move the state on, so that early data counts as finished once the message
    // is built.
    return TEST_int_eq(cl.s->rlayer.early_data_state, SSL_EARLY_DATA_FINISHED_WRITING)
           && finish_message(cl.s, &pkt, kMtEndOfEarlyData, &msglen)
           && TEST_mem_eq(init_data(cl.s), msglen, empty_eoed, 4);
}

int test_construct_eoed(void)
{
    return construct_eoed_check(SSL_EARLY_DATA_WRITE_RETRY, CON_FUNC_SUCCESS);
}
int test_construct_eoed_bad_state(void) { return construct_eoed_check(0, CON_FUNC_ERROR); }

// ---- Certificate ----

// A connection of the library's TLS client method switched to the TLS 1.3
// client method once it is set up, as a first TLS 1.3 handshake has it.
void use_tls13_method(SSL *ssl) { ssl->method = tls13_client_method(); }

// The constructor picks the encoding by the negotiated certificate type. For a value that matches
// none of them it must return an error and not fall back to some default form.
int test_construct_cert_bad_type(void)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTlsAny, TLS_client_method()) || !prepare_handshake(cl.ssl, 1, &pkt, kMtCertificate))
        return 0;
    cl.s->exts.client_cert_type = 255;
    const int r = tls_construct_client_certificate(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    return TEST_int_eq(r, CON_FUNC_ERROR);
}

// Middlebox compatibility on and no handshake secret: the switch to the
// handshake write keys cannot be made.
int test_construct_cert_change_cipher_fail(void)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTlsAny, TLS_client_method()) || !prepare_handshake(cl.ssl, 1, &pkt, kMtCertificate))
        return 0;
    use_tls13_method(cl.ssl);
    ERR_clear_error();
    const int r = tls_construct_client_certificate(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    // The call could fail for other causes too, such as having no certificate, so the reason code
    // shows that it was the key switch that stopped it.
    return TEST_int_eq(r, CON_FUNC_ERROR)
           && TEST_int_eq(ERR_GET_REASON(ERR_peek_error()), SSL_R_CANNOT_CHANGE_CIPHER);
}

// A 4-byte packet takes the header but not the request context's length.
int construct_cert_ctx_small_buf(int pha)
{
    conn cl;
    unsigned char buf[4 + 8];
    WPACKET pkt;
    memset(buf, 0xee, sizeof(buf));
    if (!cl.make(kTlsAny, TLS_client_method()) || !prepare_handshake(cl.ssl, 1, nullptr, 0))
        return 0;
    use_tls13_method(cl.ssl);
    if (pha) {
        // The context is allocated with the library's allocator because the connection owns it
        // from here on and releases it when it is freed; the test does not free it.
        if (!TEST_ptr(cl.s->exts.pha_context = static_cast<unsigned char *>(TSRN_malloc(4))))
            return 0;
        memset(cl.s->exts.pha_context, 0x42, 4);
        cl.s->exts.pha_context_len = 4;
    }
    // The packet ends right after the header, at byte 4. An empty context already needs one length
    // byte, so both variants must fail on the first write of the body, and the guard starts at buf
    // + 4.
    if (!TEST_true(WPACKET_init_static_len(&pkt, buf, hdr_len(kTlsAny), 0))
        || !TEST_true(ssl_set_handshake_header(cl.s, &pkt, kMtCertificate)))
        return 0;
    const int r = tls_construct_client_certificate(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    const unsigned char guard[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    return TEST_int_eq(r, CON_FUNC_ERROR) && TEST_mem_eq(buf + 4, 8, guard, 8);
}

int test_construct_cert_ctx_small_buf(void) { return construct_cert_ctx_small_buf(0); }
int test_construct_cert_pha_ctx_small_buf(void) { return construct_cert_ctx_small_buf(1); }

// ---- ClientKeyExchange ----

unsigned int psk_client_cb(SSL *, const char *, char *identity, unsigned int max_identity_len,
                           unsigned char *psk, unsigned int max_psk_len)
{
    // The identity goes back as a zero-terminated string, the key as raw bytes whose count is the
    // return value. Returning 0 reports that there is no key, so a buffer too small for the key
    // ends the exchange instead of being overrun.
    const int n = snprintf(identity, max_identity_len, "%s", kPskIdentity);
    if (n < 1 || max_psk_len < sizeof(kPsk))
        return 0;
    memcpy(psk, kPsk, sizeof(kPsk));
    return sizeof(kPsk);
}

// Reports that no key is known for the connection; the key exchange must then fail and keep
// nothing.
unsigned int psk_none_cb(SSL *, const char *, char *, unsigned int, unsigned char *, unsigned int)
{
    return 0;
}

// One more than the key buffer the library offers, nothing written.
unsigned int psk_oversize_cb(SSL *, const char *, char *, unsigned int, unsigned char *,
                             unsigned int)
{
    // Only the claimed length is wrong, so the library has to reject it before reading that many
    // bytes from its buffer.
    return 513;
}

// The version the ClientHello offered (without one built, the connection
// holds the version-flexible placeholder) and a session whose peer
// certificate carries the RSA key.
int hook_rsa_peer_session(SSL *ssl)
{
    // The RSA premaster begins with this version, which validate_rsa looks for after decrypting.
    // The certificate set below belongs to the session afterwards.
    SSL_CONNECTION_FROM_SSL(ssl)->client_version = 0x0303;
    SSL_SESSION *sess = set_tls12_session(ssl);
    return sess != nullptr && TEST_ptr(sess->peer = X509_from_strings(kClientCert));
}

// A session without a peer certificate: the RSA exchange then has no public key to encrypt the
// premaster with.
int hook_plain_session(SSL *ssl) { return set_tls12_session(ssl) != nullptr; }

// With no key exchange bit set, none of the constructor's branches applies. The record is a static
// constant, so the connection may point at it without owning it.
int hook_null_cipher(SSL *ssl)
{
    SSL_CONNECTION_FROM_SSL(ssl)->new_cipher = &kNullCipher;
    return 1;
}

// Stands for the key a ServerKeyExchange would have brought. It is handed to the connection, which
// frees it; the P-256 curve determines the sizes validate_ecdhe expects.
int hook_p256_peer_key(SSL *ssl)
{
    return TEST_ptr(SSL_CONNECTION_FROM_SSL(ssl)->exts.peer_tmp =
                        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The group has to be named before generation, so this goes through a key context. EVP_PKEY_keygen
// allocates the key itself because peer_tmp is still null on a new connection. The 2048-bit group
// gives the 256-byte public value that validate_dhe expects.
int hook_ffdhe2048_peer_key(SSL *ssl)
{
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    const int ok = TEST_ptr(pctx) && TEST_int_gt(EVP_PKEY_keygen_init(pctx), 0)
                   && TEST_int_gt(EVP_PKEY_CTX_set_group_name(pctx, "ffdhe2048"), 0)
                   && TEST_int_gt(EVP_PKEY_keygen(pctx, &SSL_CONNECTION_FROM_SSL(ssl)->exts.peer_tmp), 0);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

int hook_x25519_peer_key(SSL *ssl)
{
    return TEST_ptr(SSL_CONNECTION_FROM_SSL(ssl)->exts.peer_tmp =
                        EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
}

// The session is needed because the constructor records the identity in it, where validate_psk
// reads it back.
int psk_session_with(SSL *ssl, SSL_psk_client_cb cb)
{
    if (set_tls12_session(ssl) == nullptr)
        return 0;
    SSL_set_psk_client_callback(ssl, cb);
    return 1;
}
int hook_psk_session(SSL *ssl) { return psk_session_with(ssl, psk_client_cb); }
int hook_psk_session_no_key(SSL *ssl) { return psk_session_with(ssl, psk_none_cb); }
int hook_psk_session_oversize(SSL *ssl) { return psk_session_with(ssl, psk_oversize_cb); }

using validator_fn = int (*)(SSL_CONNECTION *s, const unsigned char *body, size_t len);

// The premaster decrypted with the key of the peer certificate equals the
// one kept, is 48 bytes and starts with the version the client offered.
int validate_rsa(SSL_CONNECTION *s, const unsigned char *body, size_t len)
{
    // The body is a two-byte length and one RSA block. For a 2048-bit key the block is 256 bytes,
    // so the body has 258 and nothing may follow.
    PACKET pkt, enc;
    if (!TEST_true(PACKET_buf_init(&pkt, body, len))
        || !TEST_true(PACKET_get_length_prefixed_2(&pkt, &enc))
        || !TEST_size_t_eq(PACKET_remaining(&pkt), 0) || !TEST_size_t_eq(PACKET_remaining(&enc), 256))
        return 0;
    // The private key that matches the certificate hook_rsa_peer_session installed as the peer's,
    // so the test can decrypt as the server would.
    EVP_PKEY *pkey = PKEY_from_strings(kClientKey);
    EVP_PKEY_CTX *pctx = pkey != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr) : nullptr;
    unsigned char pms[256];
    // Goes in as the size of the buffer and comes back as the length of the decrypted premaster,
    // which must be 48.
    size_t pmslen = sizeof(pms);
    const int ok = TEST_ptr(pkey) && TEST_ptr(pctx) && TEST_int_gt(EVP_PKEY_decrypt_init(pctx), 0)
                   && TEST_int_gt(EVP_PKEY_decrypt(pctx, pms, &pmslen, PACKET_data(&enc),
                                                   PACKET_remaining(&enc)),
                                  0)
                   && TEST_ptr(s->s3.premaster)
                   && TEST_mem_eq(pms, pmslen, s->s3.premaster, s->s3.premaster_len)
                   && TEST_size_t_eq(pmslen, 48)
                   && TEST_int_eq(s->client_version, 0x0303)
                   && TEST_int_eq(pms[0], (s->client_version >> 8) & 0xff)
                   && TEST_int_eq(pms[1], s->client_version & 0xff);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// An uncompressed P-256 point is the byte 4 and two 32-byte coordinates, 65 in all, behind a
// one-byte length. The premaster is one coordinate of the shared point, hence 32 bytes. The first
// byte is read only after the size check has passed.
int validate_ecdhe(SSL_CONNECTION *s, const unsigned char *body, size_t len)
{
    PACKET pkt, point;
    return TEST_true(PACKET_buf_init(&pkt, body, len))
           && TEST_true(PACKET_get_length_prefixed_1(&pkt, &point))
           && TEST_size_t_eq(PACKET_remaining(&pkt), 0)
           && TEST_size_t_eq(PACKET_remaining(&point), 65)
           && TEST_int_eq(PACKET_data(&point)[0], 4)  // uncompressed
           && TEST_ptr(s->s3.premaster) && TEST_size_t_eq(s->s3.premaster_len, 32);
}

// The public value has the full 256 bytes of the prime, but TLS 1.2 strips leading zero bytes from
// the shared secret, so its length varies and is only required not to be zero.
int validate_dhe(SSL_CONNECTION *s, const unsigned char *body, size_t len)
{
    PACKET pkt, pub;
    return TEST_true(PACKET_buf_init(&pkt, body, len))
           && TEST_true(PACKET_get_length_prefixed_2(&pkt, &pub))
           && TEST_size_t_eq(PACKET_remaining(&pkt), 0)
           && TEST_size_t_eq(PACKET_remaining(&pub), 256) && TEST_ptr(s->s3.premaster)
           && TEST_size_t_gt(s->s3.premaster_len, 0);
}

// A plain PSK exchange sends nothing but the identity. The key itself stays local and is therefore
// checked in the handshake state.
int validate_psk(SSL_CONNECTION *s, const unsigned char *body, size_t len)
{
    PACKET pkt, identity;
    return TEST_true(PACKET_buf_init(&pkt, body, len))
           && TEST_true(PACKET_get_length_prefixed_2(&pkt, &identity))
           && TEST_size_t_eq(PACKET_remaining(&pkt), 0)
           && TEST_mem_eq(PACKET_data(&identity), PACKET_remaining(&identity), kPskIdentity,
                          strlen(kPskIdentity))
           && TEST_mem_eq(s->s3.hs.psk, s->s3.hs.psklen, kPsk, sizeof(kPsk))
           && TEST_ptr(s->session) && TEST_str_eq(s->session->psk_identity, kPskIdentity);
}

// One ClientKeyExchange case. A null cipher leaves the choice of suite to the hook; expect is 1
// for success and 0 for refusal. The validator may be null and is called only for a message that
// was built.
struct cke_case {
    const char *cipher;
    hook_fn hook;
    int expect;
    validator_fn validator;
};

int construct_cke_check(const cke_case &t)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(kTls12, TLS_client_method())
        || (t.cipher != nullptr && !TEST_true(SSL_set_cipher_list(cl.ssl, t.cipher)))
        || !prepare_handshake(cl.ssl, 1, &pkt, kMtClientKeyExchange))
        return 0;
    // The suite is selected before the hook runs, so what a hook sets, including a replaced
    // new_cipher, is what the constructor sees.
    if ((t.cipher != nullptr && !select_cipher(cl.ssl, t.cipher))
        || (t.hook != nullptr && !TEST_true(t.hook(cl.ssl)))
        || !TEST_int_eq(tls_construct_client_key_exchange(cl.s, &pkt), t.expect)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    if (t.expect != 1) {
        WPACKET_drop_subs(&pkt);
        // A refused exchange keeps no secret behind.
        return TEST_ptr_null(cl.s->s3.premaster) && TEST_ptr_null(cl.s->s3.hs.psk);
    }
    size_t msglen = 0;
    // The validators get the body without the 4-byte header; the size check before them keeps
    // msglen - 4 from wrapping around.
    return finish_message(cl.s, &pkt, kMtClientKeyExchange, &msglen) && TEST_size_t_ge(msglen, 4)
           && (t.validator == nullptr || t.validator(cl.s, init_data(cl.s) + 4, msglen - 4));
}

// The suite name decides which exchange the constructor writes; a TLS 1.2 name without a key
// exchange prefix means RSA key transport.
constexpr char kRsaSuite[] = "AES128-GCM-SHA256";
constexpr char kEcdheSuite[] = "ECDHE-RSA-AES128-GCM-SHA256";
constexpr char kDheSuite[] = "DHE-RSA-AES128-GCM-SHA256";
constexpr char kPskSuite[] = "PSK-AES128-GCM-SHA256";

int test_construct_cke_rsa(void)
{
    return construct_cke_check({kRsaSuite, hook_rsa_peer_session, 1, validate_rsa});
}
int test_construct_cke_rsa_no_cert(void)
{
    return construct_cke_check({kRsaSuite, hook_plain_session, 0, nullptr});
}
int test_construct_cke_bad_kex(void)
{
    return construct_cke_check({nullptr, hook_null_cipher, 0, nullptr});
}
int test_construct_cke_ecdhe(void)
{
    return construct_cke_check({kEcdheSuite, hook_p256_peer_key, 1, validate_ecdhe});
}
// Without a hook no peer key is ever stored, so there is nothing to derive a shared secret from.
int test_construct_cke_ecdhe_no_key(void)
{
    return construct_cke_check({kEcdheSuite, nullptr, 0, nullptr});
}
int test_construct_cke_dhe(void)
{
    return construct_cke_check({kDheSuite, hook_ffdhe2048_peer_key, 1, validate_dhe});
}
int test_construct_cke_psk(void)
{
    return construct_cke_check({kPskSuite, hook_psk_session, 1, validate_psk});
}
int test_construct_cke_psk_no_cb(void) { return construct_cke_check({kPskSuite, nullptr, 0, nullptr}); }
int test_construct_cke_psk_not_found(void)
{
    return construct_cke_check({kPskSuite, hook_psk_session_no_key, 0, nullptr});
}
int test_construct_cke_psk_oversize(void)
{
    return construct_cke_check({kPskSuite, hook_psk_session_oversize, 0, nullptr});
}

// A 16-byte packet cannot take an ECDHE ClientKeyExchange (a 65-byte
// point): refused without writing past it.
int test_construct_cke_small_buf(void)
{
    conn cl;
    unsigned char buf[16 + 8];
    WPACKET pkt;
    memset(buf, 0xee, sizeof(buf));
    // The header takes 4 of the 16 bytes, leaving 12 for a length byte and a 65-byte point. All
    // that the exchange needs is in place, so the lack of space is the one thing that can stop it.
    if (!cl.make(kTls12, TLS_client_method()) || !TEST_true(SSL_set_cipher_list(cl.ssl, kEcdheSuite))
        || !prepare_handshake(cl.ssl, 1, nullptr, 0) || !select_cipher(cl.ssl, kEcdheSuite)
        || !hook_p256_peer_key(cl.ssl) || !TEST_true(WPACKET_init_static_len(&pkt, buf, 16, 0))
        || !TEST_true(ssl_set_handshake_header(cl.s, &pkt, kMtClientKeyExchange)))
        return 0;
    const int r = tls_construct_client_key_exchange(cl.s, &pkt);
    WPACKET_drop_subs(&pkt);
    const unsigned char guard[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    return TEST_int_eq(r, CON_FUNC_ERROR) && TEST_mem_eq(buf + 16, 8, guard, 8);
}

// ---- Construction under allocation failure ----

// The connection is prepared unarmed; only the constructor's own
// allocations fail. 1 exactly when the constructor succeeded.
struct mfail_case {
    cfg c;
    // Used twice, to open the message and to finish it, so it must match the constructor.
    int mt;
    CON_FUNC_RETURN (*construct)(SSL_CONNECTION *s, WPACKET *pkt);
    int (*before)(SSL *ssl);  // before the handshake buffer is prepared
    int (*after)(SSL *ssl);   // after it
    // On success, a check of the message (outside the armed window).
    int (*check)(SSL_CONNECTION *s, size_t msglen);
};

// Gives the key exchange constructor the signature and result type that mfail_case needs; any
// non-zero result counts as success.
CON_FUNC_RETURN construct_cke(SSL_CONNECTION *s, WPACKET *pkt)
{
    return tls_construct_client_key_exchange(s, pkt) ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
}

// Called again for each allocation to fail, so it sets up a fresh connection every time and
// carries nothing over. The connection is torn down on return, which exercises freeing it after a
// constructor that stopped halfway.
int run_mfail(const mfail_case &t)
{
    conn cl;
    WPACKET pkt;
    if (!cl.make(t.c, TLS_client_method()) || (t.before != nullptr && !t.before(cl.ssl))
        || !prepare_handshake(cl.ssl, 1, &pkt, t.mt))
        return 0;
    if (t.after != nullptr && !t.after(cl.ssl)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    // The armed window holds the constructor call alone. A wider one would make setup or the
    // checks fail, and that would look like a failure of the constructor.
    mfail_arm();
    const int r = t.construct(cl.s, &pkt);
    mfail_disarm();
    size_t msglen = 0;
    // Finishing and checking come after disarming, so their own allocations succeed and a 0 from
    // them means a wrong message.
    const int ok = r == CON_FUNC_SUCCESS
                   && (t.check == nullptr
                       || (finish_message(cl.s, &pkt, t.mt, &msglen) && t.check(cl.s, msglen)));
    WPACKET_drop_subs(&pkt);
    return ok;
}

// Catches a constructor that loses an allocation while encrypting, falls back to an ordinary hello
// and still reports success.
int check_ech_hello(SSL_CONNECTION *s, size_t msglen)
{
    hello_fields f;
    if (!parse_client_hello(kTls13, init_data(s), msglen, &f))
        return 0;
    if (!TEST_true(has_extension(f, kExtEch))) {
        TEST_error("the ClientHello of a connection with an ECH store is not an encrypted one");
        return 0;
    }
    return 1;
}

// Needed for the TLS 1.3 certificate case: with the option on, the constructor would try to switch
// to handshake keys that do not exist and would fail even with every allocation succeeding.
int clear_middlebox(SSL *ssl)
{
    SSL_clear_options(ssl, kOpMiddlebox);
    return 1;
}

// The certificate and key are loaded before arming, so only building the message from them is put
// under failure.
int prepare_cert_x509(SSL *ssl)
{
    use_tls13_method(ssl);
    SSL_ctrl(ssl, SSL_CTRL_MODE, 8, nullptr);
    return use_client_credentials(ssl);
}

// Keeps the version-flexible method, unlike prepare_cert_x509, so no key switch is due and the
// middlebox option may stay on.
int prepare_cert_rpk(SSL *ssl)
{
    if (!use_client_credentials(ssl))
        return 0;
    SSL_CONNECTION_FROM_SSL(ssl)->exts.client_cert_type = 2;
    return 1;
}

// The suite setters run before the handshake buffer is prepared; the prepare_cke functions below
// run after it, as they select one suite of that list and add the peer's key or the session.
int set_rsa_suite(SSL *ssl) { return TEST_true(SSL_set_cipher_list(ssl, kRsaSuite)); }
int set_ecdhe_suite(SSL *ssl) { return TEST_true(SSL_set_cipher_list(ssl, kEcdheSuite)); }
int set_psk_suite(SSL *ssl) { return TEST_true(SSL_set_cipher_list(ssl, kPskSuite)); }
int prepare_cke_rsa(SSL *ssl) { return select_cipher(ssl, kRsaSuite) && hook_rsa_peer_session(ssl); }
int prepare_cke_ecdhe(SSL *ssl)
{
    return select_cipher(ssl, kEcdheSuite) && hook_x25519_peer_key(ssl);
}
int prepare_cke_psk(SSL *ssl) { return select_cipher(ssl, kPskSuite) && hook_psk_session(ssl); }

int mfail_construct_ch_tls12(void)
{
    return run_mfail({kTls12, kMtClientHello, tls_construct_client_hello, nullptr, nullptr, nullptr});
}
int mfail_construct_ch_tls13(void)
{
    return run_mfail({kTls13, kMtClientHello, tls_construct_client_hello, nullptr, nullptr, nullptr});
}
int mfail_construct_ch_ech(void)
{
    return run_mfail({kTls13, kMtClientHello, tls_construct_client_hello, nullptr, set_ech_store,
                      check_ech_hello});
}
int mfail_construct_cert_x509(void)
{
    return run_mfail({kTlsAny, kMtCertificate, tls_construct_client_certificate, clear_middlebox,
                      prepare_cert_x509, nullptr});
}
int mfail_construct_cert_rpk(void)
{
    return run_mfail({kTlsAny, kMtCertificate, tls_construct_client_certificate, nullptr,
                      prepare_cert_rpk, nullptr});
}
int mfail_construct_cke_rsa(void)
{
    return run_mfail({kTls12, kMtClientKeyExchange, construct_cke, set_rsa_suite, prepare_cke_rsa,
                      nullptr});
}
int mfail_construct_cke_ecdhe(void)
{
    return run_mfail({kTls12, kMtClientKeyExchange, construct_cke, set_ecdhe_suite,
                      prepare_cke_ecdhe, nullptr});
}
int mfail_construct_cke_psk(void)
{
    return run_mfail({kTls12, kMtClientKeyExchange, construct_cke, set_psk_suite, prepare_cke_psk,
                      nullptr});
}

}  // namespace

// Every test makes its own connection, and the one shared variable, client_random, is filled by
// the test that uses it, so the order of registration carries no dependency. The mfail functions
// are registered separately because they return 0 whenever an allocation failure stops the
// constructor.
int setup_tests(void)
{
    ADD_TEST(test_construct_ch_small_buf);
    ADD_TEST(test_construct_ch_no_ciphers);
    ADD_TEST(test_construct_ch_tls12);
    ADD_TEST(test_construct_ch_resume);
    ADD_MFAIL_TEST(mfail_construct_ch_tls12, 0, 0);
    ADD_TEST(test_construct_ch_tls13);
    ADD_TEST(test_construct_ch_tls13_no_middlebox);
    ADD_TEST(test_construct_ch_hrr);
    ADD_TEST(test_construct_eoed);
    ADD_TEST(test_construct_eoed_bad_state);
    ADD_MFAIL_TEST(mfail_construct_ch_tls13, 0, 0);
    ADD_TEST(test_construct_ch_dtls);
    ADD_TEST(test_construct_ch_dtls_cookie);
    ADD_TEST(test_construct_ch_dtls_client_random);
    ADD_TEST(test_construct_ch_ech);
    ADD_TEST(test_construct_ch_ech_tls12);
    ADD_MFAIL_TEST(mfail_construct_ch_ech, 0, 0);
    ADD_MFAIL_TEST(mfail_construct_cert_x509, 0, 0);
    ADD_MFAIL_TEST(mfail_construct_cert_rpk, 0, 0);
    ADD_TEST(test_construct_cert_bad_type);
    ADD_TEST(test_construct_cert_change_cipher_fail);
    ADD_TEST(test_construct_cert_ctx_small_buf);
    ADD_TEST(test_construct_cert_pha_ctx_small_buf);
    ADD_TEST(test_construct_cke_rsa);
    ADD_TEST(test_construct_cke_rsa_no_cert);
    ADD_TEST(test_construct_cke_bad_kex);
    ADD_MFAIL_TEST(mfail_construct_cke_rsa, 0, 0);
    ADD_TEST(test_construct_cke_ecdhe);
    ADD_TEST(test_construct_cke_ecdhe_no_key);
    ADD_TEST(test_construct_cke_small_buf);
    ADD_MFAIL_TEST(mfail_construct_cke_ecdhe, 0, 0);
    ADD_TEST(test_construct_cke_dhe);
    ADD_TEST(test_construct_cke_psk);
    ADD_TEST(test_construct_cke_psk_no_cb);
    ADD_TEST(test_construct_cke_psk_not_found);
    ADD_TEST(test_construct_cke_psk_oversize);
    ADD_MFAIL_TEST(mfail_construct_cke_psk, 0, 0);
    return 1;
}
