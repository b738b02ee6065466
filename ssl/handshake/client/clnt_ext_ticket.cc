// Client constructor of the TLS 1.2 session_ticket extension.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "clnt_local.h"

// Offers a ticket for resumption in versions before 1.3. The ticket comes from the session being
// resumed or from one the application preset; with neither, an empty extension tells the server
// that tickets are supported. A 1.3 ticket is not sent here, since it travels in pre_shared_key.
EXT_RETURN tls_construct_ctos_session_ticket(SSL_CONNECTION *s, WPACKET *pkt,
                                             unsigned int context, X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    if (!tls1_tickets_allowed(s))
        return EXT_RETURN_NOT_SENT;
    SSL_SESSION *sess = s->session;
    const int v13 = tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION;
    const unsigned char *tick = nullptr;
    size_t ticklen = 0;
    if (s->new_session || sess == nullptr || sess->tick == nullptr || sess->ssl_version == v13) {
        // With no preset ticket, tick stays null and ticklen 0, which gives the empty extension. A
        // preset of length zero suppresses the extension instead.
        if (s->session_ticket_ext != nullptr) {
            // A ticket the application preset: it becomes the session's.
            if (s->session_ticket_ext_len == 0 || sess == nullptr)
                return EXT_RETURN_NOT_SENT;
            auto *copy = static_cast<unsigned char *>(
                TSRN_memdup(s->session_ticket_ext, s->session_ticket_ext_len));
            if (copy == nullptr)
                return tsrn_clnt_ext_internal(s);
            // The old ticket is freed only after the copy succeeded, so a failed allocation leaves
            // the session unchanged.
            TSRN_free(sess->tick);
            sess->tick = copy;
            sess->ticklen = s->session_ticket_ext_len;
            tick = sess->tick;
            ticklen = sess->ticklen;
        }
    } else {
        tick = sess->tick;
        ticklen = sess->ticklen;
    }
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_session_ticket)
        || !WPACKET_put_prefixed_bytes(pkt, tick, ticklen, 2))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}
