// The client's certificate answer, NewSessionTicket, EndOfEarlyData and
// NextProtocol.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "../../config/sigalg_local.h"
#include "clnt_local.h"

namespace {

constexpr uint32_t kTicketLifetimeCap = 604800;  // one week

MSG_PROCESS_RETURN bad(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

}  // namespace

int client_cert_usable(SSL_CONNECTION *s)
{
    const CERT_PKEY *cpk = s->cert->key;
    // A raw public key (type 2) needs only the private key; any other type needs the certificate
    // too.
    if (cpk == nullptr || cpk->privatekey == nullptr
        || (cpk->x509 == nullptr && s->exts.client_cert_type != 2))
        return 0;
    // A scheme the server accepts for this key must exist.
    if (!tls_choose_sigalg(s, 0) || s->sigalg == nullptr)
        return 0;
    return 1;
}

WORK_STATE tls_prepare_client_certificate(SSL_CONNECTION *s, WORK_STATE wst)
{
    // WORK_MORE_A also marks a retry after the application's callback was not ready. Any other
    // state is a fault of the caller.
    if (wst != WORK_MORE_A && wst != WORK_MORE_B && wst != WORK_FINISHED_CONTINUE) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return WORK_ERROR;
    }
    CERT *c = s->cert;
    // In WORK_MORE_B the callback is skipped, so only the usability test runs.
    if (wst != WORK_MORE_B && c->cert_cb != nullptr) {
        const int r = c->cert_cb(SSL_CONNECTION_GET_SSL(s), c->cert_cb_arg);
        // A negative answer suspends the handshake: rwstate tells the application why, and the
        // returned WORK_MORE_A makes the next attempt call the callback again. Zero is a failure,
        // and a positive answer goes on.
        if (r < 0) {
            s->rwstate = SSL_X509_LOOKUP;
            return WORK_MORE_A;
        }
        if (r == 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_CALLBACK_FAILED, nullptr);
            return WORK_ERROR;
        }
        s->rwstate = SSL_NOTHING;
    }
    if (!client_cert_usable(s)) {
        // Having no usable certificate is not an error. The value 2 makes
        // tls_construct_client_certificate send an empty list, and the server decides whether that
        // is enough.
        s->cert_request = 2;
        if (!ssl3_digest_cached_records(s, 0))
            return WORK_ERROR;
    }
    // A post-handshake request stops the work here, as no handshake flight follows to be
    // continued.
    return s->post_handshake_auth == SSL_PHA_REQUESTED ? WORK_FINISHED_STOP : WORK_FINISHED_CONTINUE;
}

CON_FUNC_RETURN tls_construct_client_certificate(SSL_CONNECTION *s, WPACKET *pkt)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    tsrn_ext_state &e = s->exts;
    // The 1.3 message starts with the request context, which the server uses to match the answer
    // to its request. Older versions have no such field.
    if (tls13 && !WPACKET_put_prefixed_bytes(pkt, e.pha_context, e.pha_context_len, 1)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    // Only X.509 (0) and raw public keys (2) can be sent, an empty answer
    // included: any other type is a fault of the negotiation.
    const int type = s->exts.client_cert_type;
    if (type != 0 && type != 2) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    CERT_PKEY *cpk = s->cert_request == 2 ? nullptr : s->cert->key;
    if (cpk == nullptr) {
        // An empty answer is just a three-byte zero length.
        if (!WPACKET_put_bytes_u24(pkt, 0)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return CON_FUNC_ERROR;
        }
    } else if (type == 2) {
        if (!tls_output_rpk(s, pkt, cpk))
            return CON_FUNC_ERROR;
    } else if (!ssl3_output_cert_chain(s, pkt, cpk, 0)) {
        return CON_FUNC_ERROR;
    }
    const bool deferred = (s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0 && !tsrn_is_dtls(s);
    if (tls13 && (s->s3.flags & TLS1_FLAGS_QUIC) == 0 && tsrn_is_first_handshake(s) && deferred
        && !s->ssl.method->enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT
                                                           | SSL3_CC_WRITE)) {
        tsrn_statem_fatal(s, -1, SSL_R_CANNOT_CHANGE_CIPHER, nullptr);
        return CON_FUNC_ERROR;
    }
    return CON_FUNC_SUCCESS;
}

MSG_PROCESS_RETURN tls_process_new_session_ticket(SSL_CONNECTION *s, PACKET *pkt)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    unsigned long lifetime = 0, age_add = 0;
    PACKET nonce = {}, ticket = {};
    // The layouts differ: 1.3 adds the age mask and a nonce and has extensions after the ticket,
    // while older versions must end with it. An empty ticket is an error only in 1.3.
    if (!PACKET_get_net_4(pkt, &lifetime)
        || (tls13 && (!PACKET_get_net_4(pkt, &age_add) || !PACKET_get_length_prefixed_1(pkt, &nonce)))
        || !PACKET_get_length_prefixed_2(pkt, &ticket)
        || (tls13 ? PACKET_remaining(&ticket) == 0 : PACKET_remaining(pkt) != 0))
        return bad(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    if (!tls13 && PACKET_remaining(&ticket) == 0)
        return MSG_PROCESS_CONTINUE_READING;  // the server issued none
    SSL_SESSION *sess = s->session;
    if (sess == nullptr)
        return bad(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // The session is replaced rather than changed in place, because other holders may share it. In
    // older versions this is needed only if it already has an id; a 1.3 server may send several
    // tickets, and each gets its own session.
    if (tls13 || sess->session_id_length > 0) {
        // Sessions the application holds stay as they are.
        SSL_SESSION *fresh = ssl_session_dup(sess, 0);
        if (fresh == nullptr)
            return bad(s, SSL_AD_INTERNAL_ERROR, ERR_LIB_SSL | ERR_RFLAG_COMMON);
        // The cache finds entries by session id, and the id changes below, so the old session is
        // removed while it is still referenced.
        if (!tls13 && (s->session_ctx->session_cache_mode & SSL_SESS_CACHE_CLIENT) != 0)
            SSL_CTX_remove_session(s->session_ctx, sess);
        SSL_SESSION_free(sess);
        s->session = sess = fresh;
    }
    // The clock restarts with the ticket: ticket_fresh measures its age from this time, and the
    // timeout is derived from it.
    sess->time = tsrn_time_now();
    ssl_session_calculate_timeout(sess);
    // The duplicate may carry the previous ticket. It is released and cleared before the copy, so
    // a failure leaves no stale pointer.
    TSRN_free(sess->tick);
    sess->tick = nullptr;
    sess->ticklen = 0;
    if (!PACKET_memdup(&ticket, &sess->tick, &sess->ticklen))
        return bad(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    sess->tick_lifetime_hint = (uint32_t)lifetime;
    sess->tick_age_add = (uint32_t)age_add;
    if (tls13) {
        // The cap applies to the stored hint, whatever the server sent: 1000000 seconds becomes
        // 604800.
        if (sess->tick_lifetime_hint > kTicketLifetimeCap)
            sess->tick_lifetime_hint = kTicketLifetimeCap;
        PACKET exts;
        // The extension block must fill the rest of the message, so trailing bytes are a decode
        // error.
        if (!PACKET_as_length_prefixed_2(pkt, &exts))
            return bad(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        TSRN_RAW_EXT *raw = nullptr;
        const int ok = tls_collect_extensions(s, &exts, SSL_EXT_TLS1_3_NEW_SESSION_TICKET, &raw,
                                              nullptr, 1)
                       && tls_parse_all_extensions(s, SSL_EXT_TLS1_3_NEW_SESSION_TICKET, raw,
                                                   nullptr, 0, 1);
        // Freed before the result is examined, so success and failure both release the array.
        TSRN_free(raw);
        if (!ok)
            return MSG_PROCESS_ERROR;
    }
    // The session id by which the server recognises the ticket.
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    unsigned int idlen = 0;
    // Older servers accept a ticket by echoing the session id, and hashing the ticket gives both a
    // stable id and a cache key.
    if (!EVP_Digest_oneshot(sess->tick, sess->ticklen, sess->session_id, &idlen, ctx->sha256, nullptr))
        return bad(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    sess->session_id_length = idlen;
    sess->not_resumable = 0;
    // The protocol of this connection replaces the inherited one. tls_construct_ctos_early_data
    // later compares it with the new offer. The length is set only after the copy exists.
    TSRN_free(sess->alpn_selected);
    sess->alpn_selected = nullptr;
    sess->alpn_selected_len = 0;
    if (s->exts.alpn_selected != nullptr) {
        sess->alpn_selected = static_cast<unsigned char *>(
            TSRN_memdup(s->exts.alpn_selected, s->exts.alpn_selected_len));
        if (sess->alpn_selected == nullptr)
            return bad(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        sess->alpn_selected_len = s->exts.alpn_selected_len;
    }
    // Before 1.3 the session's master key is already the one to resume with, and the server's
    // closing messages are still to come.
    if (!tls13)
        return MSG_PROCESS_CONTINUE_READING;
    const EVP_MD *md = ssl_handshake_digest(s);
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : 0;
    if (hashlen <= 0)
        return bad(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    static const unsigned char label[] = "resumption";
    // Each 1.3 ticket gets its own key, expanded from the resumption master secret with the
    // ticket's nonce, so tickets of one connection do not share a PSK. The label length leaves out
    // the terminating zero.
    if (!tls13_hkdf_expand(s, md, s->s3.hs.resumption_master_secret, label, sizeof(label) - 1,
                           PACKET_data(&nonce), PACKET_remaining(&nonce), sess->master_key,
                           (size_t)hashlen, 1))
        return MSG_PROCESS_ERROR;
    sess->master_key_length = (size_t)hashlen;
    // Cached last, when ticket, id and key are complete, so that no half-filled session can be
    // found.
    ssl_update_cache(s, SSL_SESS_CACHE_CLIENT);
    return MSG_PROCESS_FINISHED_READING;
}

CON_FUNC_RETURN tls_construct_end_of_early_data(SSL_CONNECTION *s, WPACKET *)
{
    int &st = s->rlayer.early_data_state;
    // The message makes sense only after early data has been written, so any other state is a
    // caller's error. Its body is empty; the work here is closing the early data phase.
    if (st != SSL_EARLY_DATA_WRITE_RETRY && st != SSL_EARLY_DATA_FINISHED_WRITING) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, nullptr);
        return CON_FUNC_ERROR;
    }
    st = SSL_EARLY_DATA_FINISHED_WRITING;
    return CON_FUNC_SUCCESS;
}

CON_FUNC_RETURN tls_construct_next_proto(SSL_CONNECTION *s, WPACKET *pkt)
{
    // The body is padded to a multiple of 32 bytes so that its length does
    // not tell which protocol was chosen.
    const size_t len = s->exts.npn_len;
    // The 2 counts the two length bytes. A name of 8 bytes gets 32 - 10 = 22 bytes of padding, 32
    // in all. A name of 30 bytes already fills 32 and gets a full 32 more, so the padding is
    // between 1 and 32 and fits its one-byte length.
    const size_t padding = 32 - ((len + 2) % 32);
    if (!WPACKET_put_prefixed_bytes(pkt, s->exts.npn, len, 1) || !WPACKET_open_sub_len(pkt, 1)
        || !WPACKET_fill_bytes(pkt, 0, padding) || !WPACKET_close(pkt)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    return CON_FUNC_SUCCESS;
}
