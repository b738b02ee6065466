// The cookie extension of a stateless TLS 1.3 / DTLS 1.3 server: written
// into a HelloRetryRequest, and checked when the second ClientHello shows
// it, which restores the transcript and the HelloRetryRequest state. A
// connection of a validating DTLS listener without stateless-cookie
// callbacks carries the listener's own cookie inside it, which proves the
// peer's address.
#include "srvr_cookie.h"
#include "../../dtls/d1_state.h"
#include "../../dtls/dtls_listener_cookie.h"
#include "../statem_local.h"
#include "../ext/ext_local.h"
#include "internal/time.h"
#include "tessarn/err.h"
#include "tessarn/tls1.h"

namespace {

// Room the application callbacks may write into; the cookie holds 255.
constexpr size_t kAppCookieRoom = 4096;

// The listener's cookie goes into the HelloRetryRequest cookie when the
// connection's listener validates that way and the application has no
// stateless-cookie callbacks.
bool listener_cookie(const SSL_CONNECTION *s, bool dtls, bool verify)
{
    // Generation and verification are judged separately, each by its own callback. An application
    // that sets only the generate callback can therefore still have the listener check cookies, so
    // the two callbacks belong together.
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    const bool app_cb = verify ? ctx->verify_stateless_cookie_cb != nullptr
                               : ctx->gen_stateless_cookie_cb != nullptr;
    return dtls && !app_cb && dtls_listener_validates_cookie_ext(s) != 0;
}

// Tests the same three sources as make_app_cookie. A source added to one must be added to the
// other, or the constructor would pass this test and then fail for want of a cookie.
bool has_cookie_source(const SSL_CONNECTION *s, bool dtls)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    return ctx->gen_stateless_cookie_cb != nullptr || listener_cookie(s, dtls, false)
           || (dtls && ctx->app_gen_cookie_cb != nullptr);
}

// The counterpart for checking. When it is false the parser ignores the extension instead of
// refusing it, so verify_app_cookie is reached only with a verifier present.
bool has_cookie_verifier(const SSL_CONNECTION *s, bool dtls)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    return ctx->verify_stateless_cookie_cb != nullptr || listener_cookie(s, dtls, true)
           || (dtls && ctx->app_verify_cookie_cb != nullptr);
}

// Only the low two bytes of the cipher id travel on the wire: an id of 0x03001301 gives 0x1301.
// Without a chosen cipher the value is 0.
uint16_t wire_cipher(const SSL_CONNECTION *s)
{
    return s->new_cipher != nullptr ? static_cast<uint16_t>(s->new_cipher->id & 0xFFFF) : 0;
}

uint64_t seconds_now() { return tsrn_time2seconds(tsrn_time_now()); }

// The application's cookie by the stateless callback, else (DTLS) by the
// cookie-exchange callback. 1, or 0 after the alert.
int make_app_cookie(SSL_CONNECTION *s, bool dtls, unsigned char *buf, size_t *len)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL *user = SSL_CONNECTION_GET_SSL(s);
    // Stays 0 when no branch below applies, so a missing source ends in the same alert as a
    // callback that fails.
    int ok = 0;
    if (ctx->gen_stateless_cookie_cb != nullptr) {
        ok = ctx->gen_stateless_cookie_cb(user, buf, len);
    } else if (listener_cookie(s, dtls, false)) {
        ok = dtls_listener_cookie_make_ex(user, buf, len);
    } else if (dtls) {
        // The cookie-exchange callback reports its length through an unsigned int, so it gets a
        // local of that type, which is then widened into len.
        unsigned int n = 0;
        ok = ctx->app_gen_cookie_cb(user, buf, &n);
        *len = n;
    }
    if (ok == 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_COOKIE_GEN_CALLBACK_FAILURE, nullptr);
        return 0;
    }
    // The buffer is larger than what the cookie can hold, so a callback that writes too much is
    // caught here by its length. A result of 300 bytes fits the buffer but is refused, not cut
    // short.
    if (*len > TSRN_COOKIE_MAX_APP) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Asks one verifier only, in the order in which make_app_cookie picks its source, so that a cookie
// is checked by the counterpart of what made it. Returns 0 for a mismatch and also when nobody can
// check; no alert is raised here, that is left to the caller.
int verify_app_cookie(SSL_CONNECTION *s, bool dtls, const unsigned char *app, size_t len)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL *user = SSL_CONNECTION_GET_SSL(s);
    if (ctx->verify_stateless_cookie_cb != nullptr)
        return ctx->verify_stateless_cookie_cb(user, app, len);
    if (listener_cookie(s, dtls, true))
        return dtls_listener_cookie_check_ex(user, app, len);
    if (dtls && ctx->app_verify_cookie_cb != nullptr)
        return ctx->app_verify_cookie_cb(user, app, static_cast<unsigned int>(len));
    return 0;
}

// Raises the alert and yields 0, so that a parser can fail in a single return statement.
int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

}  // namespace

EXT_RETURN tls_construct_stoc_cookie(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                     size_t)
{
    if (!tls_stateless_cookie_mode(s))
        return EXT_RETURN_NOT_SENT;
    const bool dtls = tsrn_ext_dtls(s);
    if (!has_cookie_source(s, dtls)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_COOKIE_CALLBACK_SET, nullptr);
        return EXT_RETURN_FAIL;
    }
    unsigned char hash[TSRN_COOKIE_MAX_HASH];
    unsigned char app[kAppCookieRoom];
    tsrn_hrr_cookie c = {};
    c.format = TSRN_COOKIE_FORMAT_VERSION;
    c.version = dtls ? DTLS1_3_VERSION : TLS1_3_VERSION;
    c.group = s->group_id;
    c.cipher = wire_cipher(s);
    // The same condition under which tls_construct_stoc_key_share puts a group into a
    // HelloRetryRequest: a group is chosen but no client key for it is held. The parser restores
    // the group only when this flag is set.
    c.key_share = s->group_id != 0 && s->exts.peer_tmp == nullptr ? 1 : 0;
    c.time = seconds_now();
    // The cached handshake records must go into the running digest before the hash can be read.
    // This hash stands in for the first ClientHello when the parser rebuilds the transcript.
    if (!ssl3_digest_cached_records(s, 0)
        || !ssl_handshake_hash(s, hash, sizeof(hash), &c.hash_len))
        return EXT_RETURN_FAIL;
    // c only points at hash and app, so both buffers have to stay alive and unchanged until the
    // cookie is sealed.
    c.hash = hash;
    if (!make_app_cookie(s, dtls, app, &c.app_len))
        return EXT_RETURN_FAIL;
    c.app = app;

    unsigned char cookie[TSRN_COOKIE_MAX_LEN];
    size_t len = 0;
    const SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    // The chain stops at the first failure, so nothing is written unless sealing worked. The
    // cookie has its own 2-byte length inside the extension's 2-byte length: a 100-byte cookie
    // makes a 102-byte body. The key comes from session_ctx, as it does in the parser; the two
    // must agree or no returned cookie would open.
    const int ok = tsrn_hrr_cookie_seal(sctx->libctx, sctx->propq, s->session_ctx->cookie_hmac_key,
                                        &c, cookie, sizeof(cookie), &len)
                   && WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_cookie) && WPACKET_open_sub_len(pkt, 2)
                   && WPACKET_put_prefixed_bytes(pkt, cookie, len, 2) && WPACKET_close(pkt);
    // Wiped before the result is looked at, so that success and failure both clear the
    // application's bytes from the stack.
    TESSARN_wipe(app, c.app_len);
    if (!ok) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return EXT_RETURN_FAIL;
    }
    return EXT_RETURN_SENT;
}

int tls_parse_ctos_cookie(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const bool dtls = tsrn_ext_dtls(s);
    // Returning 1 without setting cookie_ok treats the ClientHello as if it had shown no cookie.
    if (!has_cookie_verifier(s, dtls) || !tls_stateless_cookie_mode(s))
        return 1;
    PACKET cookie;
    // A cookie shorter than its MAC cannot be split into content and MAC, so it is refused before
    // any of it is opened.
    if (!PACKET_as_length_prefixed_2(pkt, &cookie) || PACKET_remaining(&cookie) < TSRN_COOKIE_MAC_LEN)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);

    const SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    tsrn_hrr_cookie c = {};
    switch (tsrn_hrr_cookie_open(sctx->libctx, sctx->propq, s->session_ctx->cookie_hmac_key,
                                 PACKET_data(&cookie), PACKET_remaining(&cookie), dtls,
                                 wire_cipher(s), seconds_now(), &c)) {
    case TSRN_COOKIE_VALID:
        break;
    case TSRN_COOKIE_IGNORED:
        // An ignored cookie is no error: the handshake goes on with transcript and state
        // untouched.
        return 1;
    case TSRN_COOKIE_DECODE:
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    case TSRN_COOKIE_MAC_MISMATCH:
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH);
    case TSRN_COOKIE_BAD_VERSION:
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
    case TSRN_COOKIE_BAD_CIPHER:
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_CIPHER);
    default:
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // The application or listener is asked only after the seal was accepted, and before any
    // connection state changes.
    if (verify_app_cookie(s, dtls, c.app, c.app_len) == 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH);

    // The transcript becomes the first ClientHello's hash and the
    // HelloRetryRequest this server would have sent.
    unsigned char hrr[TSRN_HRR_REBUILD_MAX];
    size_t hrrlen = 0;
    // The client has hashed the HelloRetryRequest it received, so the rebuilt message has to match
    // that one byte for byte. That is why the session id and the cookie exactly as received go in;
    // any difference would give the two sides different transcripts.
    if (!tsrn_hrr_rebuild(dtls, static_cast<uint16_t>(s->version), s->tmp_session_id,
                          s->tmp_session_id_len, &c, PACKET_data(&cookie),
                          PACKET_remaining(&cookie), hrr, sizeof(hrr), &hrrlen))
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    if (!create_synthetic_message_hash(s, c.hash, c.hash_len, hrr, hrrlen))
        return 0;
    // From here the connection looks as if it had sent the HelloRetryRequest itself.
    // tls_parse_ctos_early_data then refuses early data, and a restored group_id makes the
    // key_share parser insist on one share for that group. Both rely on this parser having run
    // before them.
    s->hello_retry_request = SSL_HRR_PENDING;
    if (c.key_share != 0)
        s->group_id = c.group;
    // Set only after every check has passed and the transcript is in place, so no failing path
    // leaves the cookie marked as accepted.
    s->exts.cookie_ok = 1;
    if (dtls && s->d1 != nullptr)
        s->d1->cookie_ext_verified = 1;
    return 1;
}

// ---- Context settings ----

void SSL_CTX_set_stateless_cookie_generate_cb(SSL_CTX *ctx, SSL_CTX_generate_stateless_cookie_cb cb)
{
    // Setting null removes the callback; cookies then come from the validating listener or, for
    // DTLS, from the cookie-exchange callback, if there is one.
    ctx->gen_stateless_cookie_cb = cb;
}

void SSL_CTX_set_stateless_cookie_verify_cb(SSL_CTX *ctx, SSL_CTX_verify_stateless_cookie_cb cb)
{
    // Takes precedence over the listener's check and the DTLS cookie-exchange callback as long as
    // it is not null.
    ctx->verify_stateless_cookie_cb = cb;
}
