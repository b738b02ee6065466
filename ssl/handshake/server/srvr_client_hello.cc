// The server's reading of a ClientHello: a renegotiation refused or
// admitted, the message parsed into its record and its extensions
// collected.
#include <cstring>

#include "../../ech/ech_hs.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/dtls1.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/tls1.h"

namespace {

constexpr int kAlertNoRenegotiation = 100;
constexpr uint64_t kOpCookieExchange = 0x2000;

MSG_PROCESS_RETURN fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

void free_record(tsrn_client_hello *ch)
{
    if (ch == nullptr)
        return;
    TSRN_free(ch->raw_extensions);
    TSRN_free(ch);
}

// A renegotiation is admitted only when the server allows it and the
// client binds it to the previous handshake (or unsafe legacy
// renegotiation is allowed).
bool renegotiation_allowed(const SSL_CONNECTION *s)
{
    return (s->options & SSL_OP_ALLOW_CLIENT_RENEGOTIATION) != 0
           && (s->options & SSL_OP_NO_RENEGOTIATION) == 0
           && (s->peer_secure_renegotiation
               || (s->options & SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION) != 0);
}

// The DTLS exchange asks for a cookie first: a cookie-exchange server, no
// cookie, and no DTLS 1.3 (whose cookie is an extension).
bool needs_hello_verify(SSL_CONNECTION *s, const tsrn_client_hello *ch)
{
    if (!tsrn_is_dtls(s) || (s->options & kOpCookieExchange) == 0 || ch->dtls_cookie_len != 0)
        return false;
    int minv = 0;
    int maxv = 0;
    if (ssl_get_enabled_version_range(s, &minv, &maxv, nullptr) != 0)
        return false;
    return ssl_version_compare(s, maxv, DTLS1_3_VERSION) < 0;
}

bool copy_prefixed_1(PACKET *pkt, unsigned char *out, size_t cap, size_t *len)
{
    PACKET sub;
    if (!PACKET_get_length_prefixed_1(pkt, &sub) || PACKET_remaining(&sub) > cap)
        return false;
    *len = PACKET_remaining(&sub);
    return *len == 0 || PACKET_copy_bytes(&sub, out, *len);
}

}  // namespace

void tsrn_client_hello_release(SSL_CONNECTION *s)
{
    free_record(s->clienthello);
    s->clienthello = nullptr;
    TESSARN_sk_free(s->srv_peer_ciphers);
    s->srv_peer_ciphers = nullptr;
    ssl_drop_received_peer_credentials(s);
}

MSG_PROCESS_RETURN tls_process_client_hello(SSL_CONNECTION *s, PACKET *pkt)
{
    if (s->s3.renegotiate == 0 && !tsrn_is_first_handshake(s)) {
        if (tsrn_is_tls13(s))
            return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        if (!renegotiation_allowed(s)) {
            tls_queue_alert(s, SSL3_AL_WARNING, kAlertNoRenegotiation);
            return MSG_PROCESS_FINISHED_READING;
        }
        s->s3.renegotiate = 1;
        s->new_session = 1;
    }

    // An encrypted ClientHello that decrypts is processed as its inner hello.
    PACKET inner;
    if (s->ech_store != nullptr && !tsrn_is_dtls(s)) {
        PACKET_null_init(&inner);
        if (!tsrn_ech_early_decrypt(s, pkt, &inner))
            return MSG_PROCESS_ERROR;
        if (s->exts.ech.success && PACKET_data(&inner) != nullptr)
            pkt = &inner;
    }
    auto *ch = static_cast<tsrn_client_hello *>(TSRN_zalloc(sizeof(tsrn_client_hello)));
    if (ch == nullptr)
        return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    int reason = SSL_R_LENGTH_MISMATCH;
    PACKET comp;
    if (!PACKET_get_net_2(pkt, &ch->legacy_version)) {
        reason = SSL_R_LENGTH_TOO_SHORT;
        goto err;
    }
    // The body starts with the version: SSL 2.0 framing never gets here.
    if (!PACKET_copy_bytes(pkt, ch->random, sizeof(ch->random))
        || !copy_prefixed_1(pkt, ch->session_id, sizeof(ch->session_id), &ch->session_id_len))
        goto err;
    if (tsrn_is_dtls(s)) {
        if (!copy_prefixed_1(pkt, ch->dtls_cookie, TSRN_MAX_DTLS_COOKIE - 1, &ch->dtls_cookie_len))
            goto err;
        if (needs_hello_verify(s, ch)) {
            free_record(ch);
            return MSG_PROCESS_FINISHED_READING;
        }
    }
    if (!PACKET_get_length_prefixed_2(pkt, &ch->cipher_suites)
        || !PACKET_get_length_prefixed_1(pkt, &comp))
        goto err;
    ch->compression_methods_len = PACKET_remaining(&comp);
    if (ch->compression_methods_len != 0
        && !PACKET_copy_bytes(&comp, ch->compression_methods, ch->compression_methods_len))
        goto err;
    if (PACKET_remaining(pkt) == 0) {
        (void)PACKET_buf_init(&ch->extensions, PACKET_data(pkt), 0);
    } else if (!PACKET_get_length_prefixed_2(pkt, &ch->extensions) || PACKET_remaining(pkt) != 0) {
        goto err;
    }
    {
        PACKET exts = ch->extensions;
        if (!tls_collect_extensions(s, &exts, SSL_EXT_CLIENT_HELLO, &ch->raw_extensions,
                                    &ch->raw_extensions_len, 1)) {
            free_record(ch);
            return MSG_PROCESS_ERROR;
        }
    }
    tsrn_client_hello_release(s);
    s->clienthello = ch;
    return MSG_PROCESS_CONTINUE_PROCESSING;

err:
    free_record(ch);
    return fail(s, SSL_AD_DECODE_ERROR, reason);
}
