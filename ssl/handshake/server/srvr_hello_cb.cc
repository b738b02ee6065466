// The application's look at a ClientHello before the server decides
// anything from it, and the check for clients known to mishandle
// ECDHE-ECDSA suites.
#include <cstring>

#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

constexpr uint64_t kOpFingerprintCheck = 0x40;

// The extensions such a client sends after its server_name: supported
// groups (P-256, P-384, P-521), uncompressed points and, from TLS 1.2 on,
// its signature algorithms.
constexpr unsigned char kFingerprintBlock[34] = {
    0x00, 0x0A, 0x00, 0x08, 0x00, 0x06, 0x00, 0x17, 0x00, 0x18, 0x00, 0x19,
    0x00, 0x0B, 0x00, 0x02, 0x01, 0x00,
    0x00, 0x0D, 0x00, 0x0C, 0x00, 0x0A, 0x05, 0x01, 0x04, 0x01, 0x02, 0x01, 0x04, 0x03, 0x02, 0x03,
};
// The length of the first two extensions, 12 bytes of groups and 6 of point formats. The signature
// algorithms add 16, which gives the full 34.
constexpr size_t kFingerprintShort = 18;

// Null when s has no connection or no ClientHello is held at the moment. The getters below then
// return 0.
const tsrn_client_hello *record_of(SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    return sc == nullptr ? nullptr : sc->clienthello;
}

}  // namespace

void tsrn_check_fingerprinted_client(SSL_CONNECTION *s, const tsrn_client_hello *ch)
{
    // Cleared first, so that each early return below means no match and no result of an earlier
    // hello survives.
    s->ecdhe_ecdsa_fallback = 0;
    if ((s->options & kOpFingerprintCheck) == 0)
        return;
    // A copy of the reader, so that parsing here does not advance the hello's own extensions.
    PACKET exts = ch->extensions;
    unsigned int type = 0;
    PACKET sni;
    if (!PACKET_get_net_2(&exts, &type) || type != TLSEXT_TYPE_server_name
        || !PACKET_get_length_prefixed_2(&exts, &sni))
        return;
    // The major byte must be 3, which keeps DTLS versions such as 0xFEFD out although they are
    // numerically above 0x0303.
    const bool tls12 = (ch->legacy_version >> 8) == 3 && ch->legacy_version >= 0x0303;
    const size_t want = tls12 ? sizeof(kFingerprintBlock) : kFingerprintShort;
    // The length must match exactly, so a single further extension, or one missing, rules the
    // client out before the bytes are compared.
    if (PACKET_remaining(&exts) != want)
        return;
    s->ecdhe_ecdsa_fallback = CRYPTO_memcmp(PACKET_data(&exts), kFingerprintBlock, want) == 0;
}

// Returns 1 to go on, also when no callback is set, 0 after a fatal alert, and -1 when the
// callback asks to pause.
int tsrn_run_client_hello_cb(SSL_CONNECTION *s)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (ctx->client_hello_cb == nullptr)
        return 1;
    // The alert sent if the callback fails without choosing one of its own.
    int al = SSL_AD_INTERNAL_ERROR;
    const int r = ctx->client_hello_cb(SSL_CONNECTION_GET_SSL(s), &al, ctx->client_hello_cb_arg);
    if (r == 1) {
        s->rwstate = SSL_NOTHING;
        return 1;
    }
    if (r == -1) {
        // Records why the handshake stopped. No alert is sent, so the connection stays usable; a
        // later result of 1 clears the state again.
        s->rwstate = SSL_CLIENT_HELLO_CB;
        return -1;
    }
    // Reached for any result other than 1 and -1, not just for 0.
    tsrn_statem_fatal(s, al, SSL_R_CALLBACK_FAILED, nullptr);
    return 0;
}

void SSL_CTX_set_client_hello_cb(SSL_CTX *ctx, SSL_client_hello_cb_fn cb, void *arg)
{
    ctx->client_hello_cb = cb;
    ctx->client_hello_cb_arg = arg;
}

unsigned int SSL_client_hello_get0_legacy_version(SSL *s)
{
    const tsrn_client_hello *ch = record_of(s);
    return ch == nullptr ? 0 : ch->legacy_version;
}

// Like the other getters with an out pointer, this hands out a pointer into the held hello, not a
// copy, so it must not be used once that hello is gone.
size_t SSL_client_hello_get0_random(SSL *s, const unsigned char **out)
{
    const tsrn_client_hello *ch = record_of(s);
    if (ch == nullptr)
        return 0;
    if (out != nullptr)
        *out = ch->random;
    return sizeof(ch->random);
}

size_t SSL_client_hello_get0_session_id(SSL *s, const unsigned char **out)
{
    const tsrn_client_hello *ch = record_of(s);
    if (ch == nullptr)
        return 0;
    if (out != nullptr)
        *out = ch->session_id;
    // An empty session id also gives 0, so the result does not tell it from having no hello.
    return ch->session_id_len;
}

size_t SSL_client_hello_get0_ciphers(SSL *s, const unsigned char **out)
{
    const tsrn_client_hello *ch = record_of(s);
    if (ch == nullptr)
        return 0;
    if (out != nullptr)
        *out = PACKET_data(&ch->cipher_suites);
    // The length is in bytes of the raw list, not in suites.
    return PACKET_remaining(&ch->cipher_suites);
}

size_t SSL_client_hello_get0_compression_methods(SSL *s, const unsigned char **out)
{
    const tsrn_client_hello *ch = record_of(s);
    if (ch == nullptr)
        return 0;
    if (out != nullptr)
        *out = ch->compression_methods;
    return ch->compression_methods_len;
}

int SSL_client_hello_get0_ext(SSL *s, unsigned int type, const unsigned char **out, size_t *outlen)
{
    const tsrn_client_hello *ch = record_of(s);
    if (ch == nullptr)
        return 0;
    // Walking a copy lets every call start at the first extension again. The first match wins, and
    // one with an empty body still returns 1, with *outlen 0.
    PACKET exts = ch->extensions;
    while (PACKET_remaining(&exts) != 0) {
        unsigned int t = 0;
        PACKET body;
        // A malformed entry ends the search as not found, though a match before it has already
        // been returned.
        if (!PACKET_get_net_2(&exts, &t) || !PACKET_get_length_prefixed_2(&exts, &body))
            return 0;
        if (t == type) {
            if (out != nullptr)
                *out = PACKET_data(&body);
            if (outlen != nullptr)
                *outlen = PACKET_remaining(&body);
            return 1;
        }
    }
    return 0;
}
