// The server's CertificateRequest (TLS 1.2 and TLS 1.3, also after the
// handshake) and ServerHelloDone.
#include <cstring>

#include "../statem_local.h"
#include "../../config/sigalg_local.h"
#include "clnt_local.h"

namespace {

MSG_PROCESS_RETURN bad_request(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

// The peer's signature schemes of a TLS 1.2 request, stored and applied.
MSG_PROCESS_RETURN take_sigalgs(SSL_CONNECTION *s, PACKET *list)
{
    // Storing must come first, because applying works on the stored schemes.
    if (!tls1_store_peer_sigalgs(s, PACKET_data(list), PACKET_remaining(list), 0))
        return bad_request(s, SSL_AD_INTERNAL_ERROR, SSL_R_SIGNATURE_ALGORITHMS_ERROR);
    if (!tls1_apply_peer_sigalgs(s))
        return bad_request(s, SSL_AD_INTERNAL_ERROR, ERR_LIB_SSL | ERR_RFLAG_COMMON);
    return MSG_PROCESS_CONTINUE_READING;
}

}  // namespace

MSG_PROCESS_RETURN tls_process_certificate_request(SSL_CONNECTION *s, PACKET *pkt)
{
    // One zeroed word per key type, so no validity flag from an earlier request survives into this
    // one.
    TSRN_free(s->valid_flags);
    s->valid_flags = static_cast<uint32_t *>(TSRN_zalloc(s->ssl_pkey_num * sizeof(uint32_t)));
    if (s->valid_flags == nullptr)
        return bad_request(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    tsrn_ext_state &e = s->exts;
    if (tsrn_is_tls13(s)) {
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0) {
            // Too late: the client has closed its side.
            s->post_handshake_auth = SSL_PHA_EXT_SENT;
            return MSG_PROCESS_FINISHED_READING;
        }
        // The pointers are cleared along with the frees, so an early error return cannot leave
        // them dangling for a later free.
        TSRN_free(s->peer_ctype);
        s->peer_ctype = nullptr;
        s->peer_ctype_len = 0;
        TSRN_free(e.pha_context);
        e.pha_context = nullptr;
        e.pha_context_len = 0;
        PACKET ctx, exts;
        if (!PACKET_get_length_prefixed_1(pkt, &ctx))
            return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        // A context is only for post-handshake requests.
        if (PACKET_remaining(&ctx) > 0 && s->post_handshake_auth != SSL_PHA_REQUESTED)
            return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        // The context is kept because a client's Certificate must echo it in TLS 1.3.
        if (!PACKET_memdup(&ctx, &e.pha_context, &e.pha_context_len))
            return bad_request(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        if (!PACKET_get_length_prefixed_2(pkt, &exts))
            return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
        TSRN_RAW_EXT *raw = nullptr;
        const int ok = tls_collect_extensions(s, &exts, SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, &raw,
                                              nullptr, 1)
                       && tls_parse_all_extensions(s, SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, raw,
                                                   nullptr, 0, 1);
        // The raw array goes on both outcomes; it is null if collection never made one.
        TSRN_free(raw);
        if (!ok)
            return MSG_PROCESS_ERROR;
        // The schemes arrived in an extension, so they can be applied only after the extensions
        // have been parsed.
        if (!tls1_apply_peer_sigalgs(s))
            return bad_request(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_LENGTH);
    } else {
        PACKET ctypes, sigalgs;
        if (!PACKET_get_length_prefixed_1(pkt, &ctypes))
            return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        TSRN_free(s->peer_ctype);
        s->peer_ctype = nullptr;
        s->peer_ctype_len = 0;
        if (!PACKET_memdup(&ctypes, &s->peer_ctype, &s->peer_ctype_len))
            return bad_request(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        // Only versions with this flag carry signature schemes in the request; reading them for an
        // older one would consume the CA names instead.
        if ((s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0) {
            if (!PACKET_get_length_prefixed_2(pkt, &sigalgs))
                return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            if (take_sigalgs(s, &sigalgs) == MSG_PROCESS_ERROR)
                return MSG_PROCESS_ERROR;
        }
        // In TLS 1.2 the names are a field of the message itself and come last. In TLS 1.3 they
        // are an extension, handled above.
        if (!parse_ca_names(s, pkt))
            return MSG_PROCESS_ERROR;
    }
    if (PACKET_remaining(pkt) != 0)
        return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    s->cert_request = 1;
    // In the TLS 1.3 handshake the request arrives before the server's Certificate, so choosing a
    // client certificate has to wait. In TLS 1.2 the server's certificate is already known, and
    // after the handshake a reply is due at once; both continue processing.
    if (tsrn_is_tls13(s) && s->post_handshake_auth != SSL_PHA_REQUESTED)
        return MSG_PROCESS_CONTINUE_READING;
    return MSG_PROCESS_CONTINUE_PROCESSING;
}

MSG_PROCESS_RETURN tls_process_server_done(SSL_CONNECTION *s, PACKET *pkt)
{
    if (PACKET_remaining(pkt) != 0)
        return bad_request(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    // SRP: the client's public value, now that the server's group is known.
    if (s->new_cipher != nullptr && (s->new_cipher->algorithm_mkey & SSL_kSRP) != 0
        && !srp_client_make_A(s))
        return bad_request(s, SSL_AD_INTERNAL_ERROR, SSL_R_ERROR_WITH_THE_SRP_PARAMS);
    // Last, because the server's flight is complete only with this empty message.
    if (!tls_process_initial_server_flight(s))
        return MSG_PROCESS_ERROR;
    return MSG_PROCESS_FINISHED_READING;
}
