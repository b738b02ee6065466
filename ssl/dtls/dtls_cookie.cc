// The listener's own cookie: self-validating, so that no state is kept for
// a peer before its cookie comes back. A time stamp in the future is
// accepted (the listener's clock may be overridden by its owner); one more
// than 60 seconds in the past is refused.
#include <cstring>

#include "dtls_listener.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace {

// Makes and checks a cookie that binds a time stamp to the peer's address and port by an HMAC
// under the context's cookie key. Making one writes the stamp and then the MAC over stamp, port
// and address; checking reads the stamp back, tests its age and computes the same MAC again. Both
// take the time from the listener's clock if the connection has a listener, otherwise from the
// system clock. Nothing is stored between the two steps, so a change to the MAC input invalidates
// cookies already sent.
uint64_t cookie_now_seconds(SSL_CONNECTION *sc)
{
    DTLS_LISTENER *l = tsrn_dtls_conn_listener(sc);
    const TSRN_TIME now = l != nullptr ? tsrn_dtls_listener_now(l) : tsrn_time_now();
    // Nanoseconds become whole seconds, rounded down: 61900000000 gives 61.
    return now / 1000000000ULL;
}

void put_be64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

uint64_t get_be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

int dtls_listener_cookie_mac(SSL *ssl, uint64_t seconds, unsigned char mac[32])
{
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (sc == nullptr || sc->d1 == nullptr || ssl->ctx == nullptr || sc->d1->peer_addr == nullptr)
        return 0;
    // Stamp, port and up to 28 address bytes. The MAC covers just the part in use, which is 8 + 2
    // + 4 = 14 bytes for IPv4.
    unsigned char input[8 + 2 + 28];
    size_t alen = 0;
    const BIO_ADDR *peer = sc->d1->peer_addr;
    if (!BIO_ADDR_rawaddress(peer, nullptr, &alen) || alen > 28)
        return 0;
    put_be64(input, seconds);
    // The port as stored (network order) read as a little-endian number,
    // written most significant byte first.
    const unsigned short port = BIO_ADDR_rawport(peer);
    unsigned char pb[2];
    memcpy(pb, &port, 2);
    // Port 4433 is 0x1151, stored as 11 51. Read little-endian it is 0x5111, so the MAC input gets
    // 51 11.
    const uint16_t le = (uint16_t)(pb[0] | (pb[1] << 8));
    input[8] = (unsigned char)(le >> 8);
    input[9] = (unsigned char)le;
    if (!BIO_ADDR_rawaddress(peer, input + 10, &alen))
        return 0;
    SSL_CTX *ctx = ssl->ctx;
    EVP_MAC_CTX *mctx = EVP_MAC_CTX_new(ctx->hmac);
    if (mctx == nullptr)
        return 0;
    char digest[] = "SHA2-256";
    const TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("digest", digest, 0),
                                 TSRN_PARAM_construct_end()};
    size_t outl = 0;
    const int ok = EVP_MAC_init(mctx, ctx->cookie_hmac_key, sizeof(ctx->cookie_hmac_key), params)
                   && EVP_MAC_update(mctx, input, 10 + alen) && EVP_MAC_final(mctx, mac, &outl, 32)
                   && outl == 32;
    EVP_MAC_CTX_free(mctx);
    return ok ? 1 : 0;
}

// The buffer must hold 40 bytes, 8 of stamp and 32 of MAC. The length is set on success alone, but
// the stamp may already be written on failure.
int dtls_listener_cookie_make_ex(SSL *ssl, unsigned char *cookie, size_t *cookie_len)
{
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (sc == nullptr)
        return 0;
    const uint64_t now = cookie_now_seconds(sc);
    put_be64(cookie, now);
    if (!dtls_listener_cookie_mac(ssl, now, cookie + 8))
        return 0;
    *cookie_len = DTLS_LISTENER_COOKIE_LEN;
    return 1;
}

int dtls_listener_cookie_make(SSL *ssl, unsigned char *cookie, unsigned int *cookie_len)
{
    size_t n = 0;
    if (!dtls_listener_cookie_make_ex(ssl, cookie, &n))
        return 0;
    *cookie_len = (unsigned int)n;
    return 1;
}

int dtls_listener_cookie_check_ex(SSL *ssl, const unsigned char *cookie, size_t cookie_len)
{
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (sc == nullptr || cookie == nullptr || cookie_len != DTLS_LISTENER_COOKIE_LEN)
        return 0;
    const uint64_t stamp = get_be64(cookie);
    const uint64_t now = cookie_now_seconds(sc);
    // The first test keeps the unsigned subtraction from wrapping when the stamp lies ahead. With
    // stamp 100, a check at 160 passes and one at 161 is refused.
    if (now > stamp && now - stamp > DTLS_LISTENER_COOKIE_LIFETIME)
        return 0;
    unsigned char mac[32];
    // The MAC is computed over the stamp found in the cookie, so an altered stamp fails the
    // comparison.
    if (!dtls_listener_cookie_mac(ssl, stamp, mac))
        return 0;
    // Compares in constant time, so the duration does not show how many leading bytes matched.
    const int ok = CRYPTO_memcmp(mac, cookie + 8, sizeof(mac)) == 0;
    TESSARN_wipe(mac, sizeof(mac));
    return ok;
}

int dtls_listener_cookie_check(SSL *ssl, const unsigned char *cookie, unsigned int cookie_len)
{
    return dtls_listener_cookie_check_ex(ssl, cookie, cookie_len);
}

// False for a connection without a listener, as is the cookie extension test below.
int dtls_listener_validates_hvr(const SSL_CONNECTION *s)
{
    const DTLS_LISTENER *l = tsrn_dtls_conn_listener(s);
    return l != nullptr && (l->flags & DTLS_LISTENER_FLAG_VALIDATE_HVR) != 0;
}

int dtls_listener_validates_cookie_ext(const SSL_CONNECTION *s)
{
    const DTLS_LISTENER *l = tsrn_dtls_conn_listener(s);
    return l != nullptr && (l->flags & DTLS_LISTENER_FLAG_VALIDATE_COOKIE_EXT) != 0;
}
