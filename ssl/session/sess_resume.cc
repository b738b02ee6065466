// A server's choice between resuming and a full handshake: the candidate
// from a ticket, the session cache or the TLS 1.3 pre-shared key, and the
// checks it must pass.
#include <cstring>

#include "../ssl_later.h"
#include "ssl_sess_local.h"

namespace {

constexpr int kVerifyPeer = 1;
// The context's counters are indexed from the connect counter, so each index is the distance
// between two control codes.
constexpr int kStatHit = SSL_CTRL_SESS_HIT - SSL_CTRL_SESS_CONNECT;
constexpr int kStatTimeouts = SSL_CTRL_SESS_TIMEOUTS - SSL_CTRL_SESS_CONNECT;

// Connections share the context's counters, so the increment is atomic. Relaxed order is enough
// because nothing else is published through the count.
void count(SSL_CTX *ctx, int stat) { __atomic_add_fetch(&ctx->stats[stat], 1, __ATOMIC_RELAXED); }

// The candidate's verdict: 1 usable, 0 a miss, -1 fatal.
int check_candidate(SSL_CONNECTION *sc, SSL_SESSION *ret, bool cache_tried)
{
    if (ret->ssl_version != sc->version)
        return 0;
    if (ret->sid_ctx_length != sc->sid_ctx_length
        || memcmp(ret->sid_ctx, sc->sid_ctx, sc->sid_ctx_length) != 0)
        return 0;
    if (!ret->ext_psk && (sc->verify_mode & kVerifyPeer) && sc->sid_ctx_length == 0) {
        tsrn_statem_fatal(sc, SSL_AD_INTERNAL_ERROR, SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED,
                          nullptr);
        return -1;
    }
    // The expiry moment itself still passes: with calc_timeout at 1300 s, a session is accepted at
    // 1300 s and refused just after. Only a candidate looked up in the cache is removed from it;
    // the caller still holds its own reference and frees it.
    if (ret->calc_timeout < tsrn_time_now()) {
        count(sc->session_ctx, kStatTimeouts);
        if (cache_tried)
            SSL_CTX_remove_session(sc->session_ctx, ret);
        return 0;
    }
    const bool ems_now = (sc->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) != 0;
    // A session made with the extended master secret must not continue without it, so that
    // mismatch ends the handshake. The opposite mismatch only costs a full handshake.
    if (ret->flags & SSL_SESS_FLAG_EXTMS) {
        if (!ems_now) {
            tsrn_statem_fatal(sc, SSL_AD_HANDSHAKE_FAILURE, SSL_R_INCONSISTENT_EXTMS, nullptr);
            return -1;
        }
    } else if (ems_now) {
        return 0;
    }
    return 1;
}

}  // namespace

int ssl_get_prev_session(SSL_CONNECTION *sc, const ssl_hello_ticket_view *hello)
{
    const bool tls13 = ssl_session_is_tls13(sc) != 0;
    SSL_SESSION *ret = nullptr;
    bool cache_tried = false;
    int verdict = 0;
    if (!tls13) {
        switch (ssl_ticket_from_client_hello(sc, hello, &ret)) {
        case SSL_TICKET_FATAL_ERR_MALLOC:
        case SSL_TICKET_FATAL_ERR_OTHER:
            tsrn_statem_fatal(sc, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return -1;
        case SSL_TICKET_NONE:
        case SSL_TICKET_EMPTY:
            if (hello->session_id_len > 0) {
                // Set even if the lookup finds nothing; it tells the later steps that any
                // candidate did not come from a ticket.
                cache_tried = true;
                ret = ssl_lookup_session_in_cache(sc, hello->session_id, hello->session_id_len);
            }
            break;
        default:
            break;
        }
    } else {
        SSL_SESSION_free(sc->session);
        sc->session = nullptr;
        sc->ticket_expected = 1;
        if (!tls_parse_hello_psk(sc, hello))
            return -1;
        ret = sc->session;
    }
    if (ret != nullptr)
        verdict = check_candidate(sc, ret, cache_tried);
    if (verdict <= 0) {
        if (ret != nullptr) {
            SSL_SESSION_free(ret);
            // In TLS 1.3 the candidate is sc->session itself, so the free above dropped the
            // connection's reference and the pointer must go too.
            if (tls13)
                sc->session = nullptr;
            if (!cache_tried)
                sc->ticket_expected = 1;
        }
        return verdict;
    }
    if (!tls13) {
        // The reference held in ret passes to the connection here. TLS 1.3 skips this because its
        // candidate is already attached.
        SSL_SESSION_free(sc->session);
        sc->session = ret;
        if (hello->session_id_len != 0
            && (hello->session_id_len != ret->session_id_length
                || memcmp(hello->session_id, ret->session_id, ret->session_id_length) != 0))
            return 0;
    }
    count(sc->session_ctx, kStatHit);
    sc->verify_result = sc->session->verify_result;
    return 1;
}
