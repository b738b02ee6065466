// The DTLS cookie exchange of the server below DTLS 1.3: when a
// HelloVerifyRequest is due, the HelloVerifyRequest itself (its cookie made
// by the application's callback, or the listener's own cookie for a
// connection of a validating listener without such a callback), and the
// check of the cookie the second ClientHello brings back.
#include <cstring>

#include "../../dtls/d1_state.h"
#include "../../dtls/dtls_listener_cookie.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/dtls1.h"
#include "tessarn/err.h"

namespace {

constexpr uint64_t kOpCookieExchange = 0x2000;
constexpr unsigned int kHelloVerifyVersion = 0xFEFF;
constexpr uint32_t kHelloVerifySent = 2;
constexpr int kNoAlert = -1;

bool below_dtls13(SSL_CONNECTION *s, int version)
{
    return ssl_version_compare(s, version, DTLS1_3_VERSION) < 0;
}

}  // namespace

int tsrn_dtls_hello_verify_due(SSL_CONNECTION *s)
{
    if (!tsrn_is_dtls(s) || s->d1 == nullptr || (s->options & kOpCookieExchange) == 0
        || s->d1->cookie_verified != 0)
        return 0;
    // Either the version is settled below DTLS 1.3, or the hello was left
    // unread because nothing from DTLS 1.3 on is enabled (the version is
    // still the method's then).
    if (below_dtls13(s, s->version))
        return 1;
    int minv = 0;
    int maxv = 0;
    return ssl_get_enabled_version_range(s, &minv, &maxv, nullptr) == 0 && below_dtls13(s, maxv);
}

int dtls_write_hello_verify_body(WPACKET *pkt, const unsigned char *cookie, size_t cookie_len)
{
    return WPACKET_put_bytes_u16(pkt, kHelloVerifyVersion)
           && WPACKET_put_prefixed_bytes(pkt, cookie, cookie_len, 1);
}

CON_FUNC_RETURN dtls_construct_hello_verify_request(SSL_CONNECTION *s, WPACKET *pkt)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    unsigned int len = 0;
    int made = 0;
    if (ctx->app_gen_cookie_cb != nullptr)
        made = ctx->app_gen_cookie_cb(ssl, s->d1->cookie, &len);
    else if (dtls_listener_validates_hvr(s))
        made = dtls_listener_cookie_make(ssl, s->d1->cookie, &len);
    if (made == 0 || len > DTLS1_COOKIE_LENGTH) {
        s->d1->cookie_len = 0;
        tsrn_statem_fatal(s, kNoAlert, SSL_R_COOKIE_GEN_CALLBACK_FAILURE, nullptr);
        return CON_FUNC_ERROR;
    }
    s->d1->cookie_len = len;
    if (!dtls_write_hello_verify_body(pkt, s->d1->cookie, len)) {
        tsrn_statem_fatal(s, kNoAlert, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    s->d1->hello_verify_request = kHelloVerifySent;
    return CON_FUNC_SUCCESS;
}

int tsrn_dtls_check_client_cookie(SSL_CONNECTION *s, const unsigned char *cookie, size_t len)
{
    if (!tsrn_is_dtls(s) || s->d1 == nullptr || (s->options & kOpCookieExchange) == 0 || len == 0)
        return 1;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    bool ok = false;
    if (ctx->app_verify_cookie_cb != nullptr) {
        ok = ctx->app_verify_cookie_cb(SSL_CONNECTION_GET_SSL(s), cookie,
                                       static_cast<unsigned int>(len))
             != 0;
    } else if (dtls_listener_validates_hvr(s)) {
        ok = dtls_listener_cookie_check_ex(SSL_CONNECTION_GET_SSL(s), cookie, len) != 0;
    } else {
        ok = s->d1->cookie_len == len && CRYPTO_memcmp(s->d1->cookie, cookie, len) == 0;
    }
    if (!ok) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_COOKIE_MISMATCH, nullptr);
        return 0;
    }
    s->d1->cookie_verified = 1;
    return 1;
}
