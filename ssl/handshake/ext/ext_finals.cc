// Final checks of the extension table, run once per message after every
// extension of the block has been parsed, told whether the row's
// extension came: what can only be judged across extensions or by absence.
// This file holds the checks of the version-independent rows; the key
// share, early data, PSK and ECH checks of TLS 1.3 are in
// ext_finals_tls13.cc.
#include <cstring>

#include "ext_local.h"
#include "tessarn/dtls1.h"
#include "tessarn/ssl_config.h"

namespace {

// final_server_name casts the stored callback to this type before calling it, so the parameters
// must match the function that was installed. The callback may overwrite *al, which starts as
// unrecognized_name.
typedef int (*servername_cb_fn)(SSL *s, int *al, void *arg);

// Slot of the accept counter in a context's stats array, which is indexed by control number
// counted from SSL_CTRL_SESS_CONNECT.
constexpr int kStatAccept = SSL_CTRL_SESS_ACCEPT - SSL_CTRL_SESS_CONNECT;

// A new session's copy of the received host name (replacing any earlier).
bool keep_received_hostname(SSL_CONNECTION *s)
{
    if (s->session == nullptr)
        return true;
    // Freed and cleared before the new name is looked at, so an empty name leaves the session
    // without one and a failed copy leaves null instead of a freed pointer.
    TSRN_free(s->session->hostname);
    s->session->hostname = nullptr;
    if (s->hostname == nullptr || s->hostname[0] == '\0')
        return true;
    s->session->hostname = TSRN_strndup(s->hostname, strlen(s->hostname));
    return s->session->hostname != nullptr;
}

// The callback turned tickets off: no ticket, and a fresh session id for a
// new session.
int drop_ticket(SSL_CONNECTION *s)
{
    s->ticket_expected = 0;
    // A resumed session keeps its ticket and id; only the sending of a new ticket is called off.
    if (s->hit)
        return 1;
    if (s->session == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TSRN_free(s->session->tick);
    s->session->tick = nullptr;
    s->session->ticklen = 0;
    s->session->tick_lifetime_hint = 0;
    s->session->session_id_length = 0;
    if (!ssl_generate_session_id(s, s->session)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

}  // namespace

// A client refuses a server that left the extension out, even in a first handshake, unless one of
// the two options allows it. A server refuses only a renegotiation: with s3.renegotiate at 0 a
// missing extension passes, otherwise it takes the extension or the unsafe option.
int final_renegotiate(SSL_CONNECTION *s, unsigned int, int sent)
{
    const uint64_t unsafe = SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION;
    bool ok;
    if (!s->server)
        ok = sent || (s->options & (unsafe | SSL_OP_LEGACY_SERVER_CONNECT)) != 0;
    else
        ok = s->s3.renegotiate == 0 || (s->options & unsafe) != 0 || sent;
    if (!ok) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED);
        return 0;
    }
    return 1;
}

int final_server_name(SSL_CONNECTION *s, unsigned int, int sent)
{
    // Read before the callback, which may switch the connection to another context; comparing with
    // the value read afterwards shows whether it did.
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL_CTX *sctx = s->session_ctx;
    if (ctx == nullptr || sctx == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Taken before the callback, so the OK case can tell tickets the callback turned off from
    // tickets that were off already.
    const bool tickets_were_on = (s->options & SSL_OP_NO_TICKET) == 0;
    int al = SSL_AD_UNRECOGNIZED_NAME;
    int ret = SSL_TLSEXT_ERR_NOACK;
    SSL *ssl = s->user_ssl != nullptr ? s->user_ssl : SSL_CONNECTION_GET_SSL(s);
    if (ctx->servername_cb != nullptr)
        ret = reinterpret_cast<servername_cb_fn>(ctx->servername_cb)(ssl, &al, ctx->servername_arg);
    else if (sctx->servername_cb != nullptr)
        ret = reinterpret_cast<servername_cb_fn>(sctx->servername_cb)(ssl, &al,
                                                                    sctx->servername_arg);

    if (s->server && sent && ret == SSL_TLSEXT_ERR_OK && !s->hit && !keep_received_hostname(s)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The handshake counts as accepted by the context the callback chose.
    SSL_CTX *now = SSL_CONNECTION_GET_CTX(s);
    // Only a switch made in a first handshake moves the count: plus one on the new context, minus
    // one on session_ctx. After a HelloRetryRequest it is skipped, or the second ClientHello would
    // be counted again.
    if (tsrn_is_first_handshake(s) && now != ctx && s->hello_retry_request == SSL_HRR_NONE) {
        __atomic_add_fetch(&now->stats[kStatAccept], 1, __ATOMIC_RELAXED);
        __atomic_sub_fetch(&sctx->stats[kStatAccept], 1, __ATOMIC_RELAXED);
    }

    switch (ret) {
    case SSL_TLSEXT_ERR_ALERT_FATAL:
        TSRN_HS_FATAL(s, al, SSL_R_CALLBACK_FAILED);
        return 0;
    case SSL_TLSEXT_ERR_ALERT_WARNING:
        // TLS 1.3 has no such warning alerts, so there the name just goes unacknowledged.
        if (!tsrn_ext_tls13(s))
            tls_queue_alert(s, SSL3_AL_WARNING, al);
        s->exts.servername_done = 0;
        return 1;
    case SSL_TLSEXT_ERR_NOACK:
        s->exts.servername_done = 0;
        return 1;
    case SSL_TLSEXT_ERR_OK:
        if (s->ticket_expected && tickets_were_on && (s->options & SSL_OP_NO_TICKET) != 0)
            return drop_ticket(s);
        return 1;
    default:
        return 1;
    }
}

int final_maxfragmentlen(SSL_CONNECTION *s, unsigned int, int)
{
    if (s->session == nullptr)
        return 1;
    uint8_t &mode = s->session->max_fragment_len_mode;
    if (mode == 255)
        mode = 0;
    // Modes 1 to 4 mean 512, 1024, 2048 and 4096 bytes: mode 3 gives 512 << 2 = 2048. That bounds
    // the read side; the write side takes max_send_fragment.
    if (mode >= 1 && mode <= 4) {
        RECORD_LAYER &rl = s->rlayer;
        if (rl.rrl != nullptr && rl.rrlmethod->set_fragment_limit != nullptr)
            rl.rrlmethod->set_fragment_limit(rl.rrl, size_t{512} << (mode - 1));
        if (rl.wrl != nullptr && rl.wrlmethod->set_fragment_limit != nullptr)
            rl.wrlmethod->set_fragment_limit(rl.wrl, s->max_send_fragment);
    }
    return 1;
}

int final_alpn(SSL_CONNECTION *s, unsigned int, int sent)
{
    // Left until the finals so that the server-name callback, an earlier row, has already had its
    // chance to switch contexts.
    if (s->server && tsrn_ext_tls13(s))
        return tls_handle_alpn(s);
    // The resumed session had a protocol but the server named none now, so early data sent under
    // the old protocol no longer fits. Clearing the flag makes final_early_data refuse a server
    // that accepts it.
    if (!s->server && !sent && s->hit && s->session != nullptr
        && s->session->alpn_selected != nullptr)
        s->exts.early_data_ok = 0;
    return 1;
}

int final_ems(SSL_CONNECTION *s, unsigned int, int)
{
    const bool received = (s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) != 0;
    // init_ems sets REQUIRED when an earlier handshake on this connection had the extension, so a
    // renegotiation cannot drop it.
    if ((s->s3.flags & TLS1_FLAGS_REQUIRED_EXTMS) != 0 && !received) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_INCONSISTENT_EXTMS);
        return 0;
    }
    // On resumption the server's answer must agree with the session both ways: an extension that
    // newly appears is as fatal as one that vanished.
    if (!s->server && s->hit && s->session != nullptr
        && received != ((s->session->flags & SSL_SESS_FLAG_EXTMS) != 0)) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_INCONSISTENT_EXTMS);
        return 0;
    }
    return 1;
}

int final_sig_algs(SSL_CONNECTION *s, unsigned int, int sent)
{
    // A resumption authenticates through its PSK and needs no signature, hence the exception for
    // hit.
    if (!sent && tsrn_ext_tls13(s) && !s->hit) {
        TSRN_HS_FATAL(s, SSL_AD_MISSING_EXTENSION, SSL_R_MISSING_SIGALGS_EXTENSION);
        return 0;
    }
    return 1;
}

int final_supported_versions(SSL_CONNECTION *s, unsigned int context, int sent)
{
    if (context == SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST && !sent) {
        TSRN_HS_FATAL(s, SSL_AD_MISSING_EXTENSION, SSL_R_MISSING_SUPPORTED_VERSIONS_EXTENSION);
        return 0;
    }
    return 1;
}
