// The server's choice of the application protocol from the client's ALPN
// list, and what it means for early data and the session.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "srvr_local.h"
#include "tessarn/err.h"

namespace {

// Asks the application's callback to pick from the protocols the client proposed, then brings
// connection, session and early data into line with the answer. The connection gets its own copy
// of the choice, and a new session gets a second one, so each can be freed separately. Early data
// stays permitted only if the outcome agrees with the protocol recorded in the session. Failures
// raise the fatal alert and return 0; 1 lets the handshake go on, with or without a protocol.
constexpr int kAlertNoApplicationProtocol = 120;

int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

// Early data was accepted under the session's protocol only.
bool same_as_session(const SSL_SESSION *sess, const unsigned char *p, size_t len)
{
    return sess != nullptr && sess->alpn_selected != nullptr && sess->alpn_selected_len == len
           && memcmp(sess->alpn_selected, p, len) == 0;
}

}  // namespace

int tls_handle_alpn(SSL_CONNECTION *s)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL_SESSION *sess = s->session;
    if (ctx->alpn_select_cb != nullptr && s->exts.alpn_proposed != nullptr) {
        const unsigned char *sel = nullptr;
        unsigned char sel_len = 0;
        const int r = ctx->alpn_select_cb(SSL_CONNECTION_GET_SSL(s), &sel, &sel_len,
                                          s->exts.alpn_proposed,
                                          static_cast<unsigned int>(s->exts.alpn_proposed_len),
                                          ctx->alpn_select_cb_arg);
        if (r == SSL_TLSEXT_ERR_OK) {
            TSRN_free(s->exts.alpn_selected);
            s->exts.alpn_selected = static_cast<unsigned char *>(TSRN_memdup(sel, sel_len));
            if (s->exts.alpn_selected == nullptr) {
                s->exts.alpn_selected_len = 0;
                return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            }
            s->exts.alpn_selected_len = sel_len;
            // ALPN wins over the next-protocol offer.
            s->exts.npn_seen = 0;
            // A resumed session keeps its recorded protocol; only early data is lost. If it holds
            // "h2" and the callback picks "http/1.1", lengths 2 and 8 differ, early_data_ok
            // becomes 0 and the session still says "h2".
            if (!same_as_session(sess, sel, sel_len)) {
                s->exts.early_data_ok = 0;
                if (!s->hit) {
                    // A new session must exist and have no protocol yet; anything else is an
                    // internal error.
                    if (sess == nullptr || sess->alpn_selected != nullptr)
                        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                    sess->alpn_selected = static_cast<unsigned char *>(TSRN_memdup(sel, sel_len));
                    if (sess->alpn_selected == nullptr)
                        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                    sess->alpn_selected_len = sel_len;
                }
            }
            return 1;
        }
        // SSL_TLSEXT_ERR_NOACK means going on without ALPN and falls through to the early data
        // check below. Other results end the handshake.
        if (r != SSL_TLSEXT_ERR_NOACK)
            return refuse(s, kAlertNoApplicationProtocol, SSL_R_NO_APPLICATION_PROTOCOL);
    }
    // No protocol chosen: early data under a session's protocol is off.
    if (sess != nullptr && sess->alpn_selected != nullptr)
        s->exts.early_data_ok = 0;
    return 1;
}

void SSL_CTX_set_alpn_select_cb(SSL_CTX *ctx, SSL_CTX_alpn_select_cb_func cb, void *arg)
{
    ctx->alpn_select_cb = cb;
    ctx->alpn_select_cb_arg = arg;
}
