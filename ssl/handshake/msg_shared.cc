// Messages both roles build and read alike: Finished, KeyUpdate and
// ChangeCipherSpec; the synthetic message_hash that restarts the transcript
// after a HelloRetryRequest; the signed content of a ServerKeyExchange; and
// the saved transcript of TLS 1.3 post-handshake authentication.
#include <cstring>

#include "hs_local.h"
#include "statem_local.h"
#include "../session/ssl_sess_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

constexpr int kPhaRequested = 4;

// Writes the value for the chosen side's label into out and returns its length, with 0 for
// failure.
int finished_mac(SSL_CONNECTION *s, int server_label, unsigned char *out)
{
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    const char *label = server_label ? enc->server_finished_label : enc->client_finished_label;
    const size_t llen = server_label ? enc->server_finished_label_len : enc->client_finished_label_len;
    return (int)enc->finished_mac(s, label, llen, out);
}

}  // namespace

// Switches the client's write keys if that was postponed, computes the own Finished value, writes
// it to the packet and keeps a copy as previous client or server Finished, which secure
// renegotiation refers to.
CON_FUNC_RETURN tls_construct_finished(SSL_CONNECTION *s, WPACKET *pkt)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    // A client Finished that answers a post-handshake request ends no new handshake, so the
    // cleanup in tls_finish_handshake is not asked for.
    if (!s->server && s->post_handshake_auth != kPhaRequested)
        s->statem.needs_cleanup = 1;
    // The client's switch to the handshake write keys waits until now when
    // early data was tried or the middlebox-compatible form is in use.
    if (tls13 && !s->server && (s->s3.flags & TLS1_FLAGS_QUIC) == 0 && s->cert_request == 0
        && (s->rlayer.early_data_state != 0
            || ((s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0 && !tsrn_is_dtls(s)))
        && !SSL_CONNECTION_GET_SSL(s)->method->enc->cipher_state_change(
            s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_WRITE))
        return CON_FUNC_ERROR;
    const int n = finished_mac(s, s->server, s->finish_md);
    if (n <= 0)
        return CON_FUNC_ERROR;
    s->finish_md_len = (size_t)n;
    if (!WPACKET_copy_bytes(pkt, s->finish_md, s->finish_md_len)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    // The master secret goes to an installed key-log callback only.
    if (!tls13 && s->session != nullptr
        && !ssl_keylog_emit_secret(s, "CLIENT_RANDOM", s->session->master_key,
                                   s->session->master_key_length))
        return CON_FUNC_ERROR;
    // The previous-Finished arrays are the copy target below, so the length is checked against
    // their size first.
    if (s->finish_md_len > sizeof(s->previous_client_finished)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    unsigned char *prev = s->server ? s->previous_server_finished : s->previous_client_finished;
    memcpy(prev, s->finish_md, s->finish_md_len);
    (s->server ? s->previous_server_finished_len : s->previous_client_finished_len) = s->finish_md_len;
    return CON_FUNC_SUCCESS;
}

// Checks that the message is allowed at this point, compares it with the value
// tls_take_peer_finished_mac stored, keeps it for renegotiation, and in TLS 1.3 moves to the next
// read keys. No key changes before the comparison has succeeded.
MSG_PROCESS_RETURN tls_process_finished(SSL_CONNECTION *s, PACKET *pkt)
{
    const bool first = tsrn_is_first_handshake(s) != 0;
    const bool tls13 = tsrn_is_tls13(s) != 0;
    RECORD_LAYER *rl = &s->rlayer;
    // In DTLS 1.3 handshake messages are protected from epoch 2 on, so a Finished from a lower
    // epoch came without the handshake keys.
    if (tsrn_is_dtls(s) && tls13 && tsrn_dtls_read_epoch(s) < 2) {
        tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (s->server) {
        // The client has now sent protected data, so plaintext alerts are no longer accepted from
        // it.
        if (rl->rrlmethod != nullptr && rl->rrlmethod->allow_plaintext_alerts != nullptr)
            rl->rrlmethod->allow_plaintext_alerts(rl->rrl, 0);
        if (s->post_handshake_auth != kPhaRequested)
            s->statem.needs_cleanup = 1;
        // On the TLS path tls_get_message_body has already hashed this Finished, so the saved
        // digest includes it, as post-handshake authentication requires.
        if (tls13 && !tls13_save_handshake_digest_for_pha(s))
            return MSG_PROCESS_ERROR;
    }
    if (tls13) {
        // The read keys change after this message, so no data of the old keys may remain behind
        // it.
        if (RECORD_LAYER_processed_read_pending(rl)) {
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY, nullptr);
            return MSG_PROCESS_ERROR;
        }
    } else {
        // Below TLS 1.3 a ChangeCipherSpec must come directly before. The mark is used up here, so
        // the next handshake needs its own.
        if (!s->change_cipher_spec) {
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_GOT_A_FIN_BEFORE_A_CCS, nullptr);
            return MSG_PROCESS_ERROR;
        }
        s->change_cipher_spec = 0;
    }
    const size_t md_len = s->peer_finish_md_len;
    // The exact length must match before the comparison, which reads md_len bytes from the packet.
    if (md_len != PACKET_remaining(pkt)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_DIGEST_LENGTH, nullptr);
        return MSG_PROCESS_ERROR;
    }
    // Compares in constant time, so timing does not show how many leading bytes were right.
    if (CRYPTO_memcmp(PACKET_data(pkt), s->peer_finish_md, md_len) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECRYPT_ERROR, SSL_R_DIGEST_CHECK_FAILED, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (md_len > sizeof(s->previous_client_finished)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (s->server) {
        memcpy(s->previous_client_finished, s->peer_finish_md, md_len);
        s->previous_client_finished_len = md_len;
    } else {
        memcpy(s->previous_server_finished, s->peer_finish_md, md_len);
        s->previous_server_finished_len = md_len;
    }
    if (tls13) {
        const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
        if (s->server) {
            // For post-handshake authentication the application read keys are already in use and
            // must not be installed again.
            if (s->post_handshake_auth != kPhaRequested
                && !enc->cipher_state_change(s, SSL3_CC_APPLICATION | SSL3_CC_SERVER | SSL3_CC_READ))
                return MSG_PROCESS_ERROR;
        } else {
            size_t dummy = 0;
            // The application traffic keys derive from the master secret and the transcript up to
            // the server's Finished, so both must be ready before the read keys are switched.
            if (!enc->master_secret_generate(s, s->s3.hs.master_secret, s->s3.hs.handshake_secret,
                                             0, &dummy)
                || !tls13_save_server_finished_hash(s))
                return MSG_PROCESS_ERROR;
            if ((s->s3.flags & TLS1_FLAGS_QUIC) == 0
                && !enc->cipher_state_change(s, SSL3_CC_APPLICATION | SSL3_CC_CLIENT | SSL3_CC_READ))
                return MSG_PROCESS_ERROR;
            if (!tls_process_initial_server_flight(s))
                return MSG_PROCESS_ERROR;
        }
    }
    if (first && !tsrn_is_first_handshake(s) && rl->rrlmethod != nullptr
        && rl->rrlmethod->mark_first_handshake != nullptr)
        rl->rrlmethod->mark_first_handshake(rl->rrl, 0);
    return MSG_PROCESS_FINISHED_READING;
}

// Sends the pending update type as one byte, then clears it so the same update is not sent twice.
CON_FUNC_RETURN tls_construct_key_update(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!WPACKET_put_bytes_u8(pkt, (uint64_t)s->key_update)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    s->key_update = SSL_KEY_UPDATE_NONE;
    return CON_FUNC_SUCCESS;
}

// Validates the message fully before tls13_update_key changes the read keys, so a malformed update
// leaves them as they were. A request from the peer also queues an answer in key_update.
MSG_PROCESS_RETURN tls_process_key_update(SSL_CONNECTION *s, PACKET *pkt)
{
    // What follows a KeyUpdate is under new keys, so leftover data in the same record is an error.
    if (RECORD_LAYER_processed_read_pending(&s->rlayer)) {
        tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY, nullptr);
        return MSG_PROCESS_ERROR;
    }
    unsigned int updatetype = 0;
    if (!PACKET_get_1(pkt, &updatetype) || PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_KEY_UPDATE, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (updatetype != SSL_KEY_UPDATE_NOT_REQUESTED && updatetype != SSL_KEY_UPDATE_REQUESTED) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_UPDATE, nullptr);
        return MSG_PROCESS_ERROR;
    }
    // The answer never requests an update in turn.
    if (updatetype == SSL_KEY_UPDATE_REQUESTED) {
        s->key_update = SSL_KEY_UPDATE_NOT_REQUESTED;
        // Puts a DTLS connection back in init so that the state machine runs and sends the answer.
        if (tsrn_is_dtls(s))
            tsrn_statem_set_in_init(s, 1);
    }
    if (!tls13_update_key(s, 0))
        return MSG_PROCESS_ERROR;
    return MSG_PROCESS_FINISHED_READING;
}

CON_FUNC_RETURN tls_construct_change_cipher_spec(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!WPACKET_put_bytes_u8(pkt, 1)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    return CON_FUNC_SUCCESS;
}

// Accepts the message only once a cipher is negotiated, then lets ssl3_do_change_cipher_spec act
// on it. The change_cipher_spec mark is what tls_process_finished asks for.
MSG_PROCESS_RETURN tls_process_change_cipher_spec(SSL_CONNECTION *s, PACKET *pkt)
{
    const size_t remain = PACKET_remaining(pkt);
    const bool bad_ver = tsrn_is_dtls(s) && s->version == DTLS1_BAD_VER;
    // The ChangeCipherSpec byte itself is already consumed, so nothing may remain, except two
    // bytes in the old DTLS variant.
    if (remain != (bad_ver ? 2u : 0u)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_CHANGE_CIPHER_SPEC, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (s->new_cipher == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY, nullptr);
        return MSG_PROCESS_ERROR;
    }
    s->change_cipher_spec = 1;
    if (!ssl3_do_change_cipher_spec(s)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (bad_ver)
        tsrn_dtls_next_read_seq(s);
    return MSG_PROCESS_CONTINUE_READING;
}

// Replaces the first ClientHello in the transcript by a message that holds its hash. The hash
// comes from the running transcript if hashval is null, else from the caller, as when a server
// kept no state. If hrr is given, the retry request and the current message are added after it.
int create_synthetic_message_hash(SSL_CONNECTION *s, const unsigned char *hashval, size_t hashlen,
                                  const unsigned char *hrr, size_t hrrlen)
{
    // A four-byte header and room for a digest of up to 64 bytes.
    unsigned char msghdr[4 + 64] = {SSL3_MT_MESSAGE_HASH, 0, 0, 0};
    if (hashval == nullptr) {
        if (!ssl3_digest_cached_records(s, 0)
            || !ssl_handshake_hash(s, msghdr + 4, sizeof(msghdr) - 4, &hashlen))
            return 0;
    } else {
        if (hashlen > sizeof(msghdr) - 4)
            return 0;
        memcpy(msghdr + 4, hashval, hashlen);
    }
    // At most 64, so the length fits the last of its three bytes. A 32-byte hash gives length
    // bytes 0, 0, 32 and 4 + 32 = 36 bytes to hash.
    msghdr[3] = static_cast<unsigned char>(hashlen);
    if (!ssl3_init_finished_mac(s) || !ssl3_finish_mac(s, msghdr, 4 + hashlen))
        return 0;
    if (hrr != nullptr) {
        // The current message (the second ClientHello) follows, whole. Its
        // extensions may be parsed after the read position was reset: then
        // its length comes from its own header.
        const size_t hdr = tsrn_is_dtls(s) ? DTLS1_HM_HEADER_LENGTH : SSL3_HM_HEADER_LENGTH;
        const auto *msg = reinterpret_cast<const unsigned char *>(s->init_buf->data);
        const size_t body = s->init_num != 0
                                ? s->init_num
                                : ((size_t)msg[1] << 16) | ((size_t)msg[2] << 8) | msg[3];
        // The buffer must hold the whole message before it is hashed, whichever source the body
        // length came from.
        if (s->init_buf->length < hdr + body || !ssl3_finish_mac(s, hrr, hrrlen)
            || !ssl3_finish_mac(s, msg, hdr + body))
            return 0;
    }
    return 1;
}

// Builds client random, server random and parameters in that order, 64 + paramlen bytes. Binding
// the signature to both randoms keeps it from being reused in another handshake. The caller owns
// the buffer; a return of 0 means that *ptbs was not set.
size_t construct_key_exchange_tbs(SSL_CONNECTION *s, unsigned char **ptbs, const void *param,
                                  size_t paramlen)
{
    const size_t tbslen = 2 * 32 + paramlen;
    auto *tbs = static_cast<unsigned char *>(TSRN_malloc(tbslen));
    if (tbs == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB, nullptr);
        return 0;
    }
    memcpy(tbs, s->s3.hs.client_random, 32);
    memcpy(tbs + 32, s->s3.hs.server_random, 32);
    memcpy(tbs + 64, param, paramlen);
    *ptbs = tbs;
    return tbslen;
}

// Copies the running transcript once. Later calls return at once, so the saved state stays that of
// the main handshake even when a Finished from post-handshake authentication passes through
// tls_process_finished.
int tls13_save_handshake_digest_for_pha(SSL_CONNECTION *s)
{
    if (s->pha_dgst != nullptr)
        return 1;
    // The argument 1 keeps the cached records available; the call makes sure that a running digest
    // exists to copy.
    if (!ssl3_digest_cached_records(s, 1))
        return 0;
    s->pha_dgst = EVP_MD_CTX_new();
    if (s->pha_dgst == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    if (!EVP_MD_CTX_copy_ex(s->pha_dgst, s->s3.hs.dgst)) {
        EVP_MD_CTX_free(s->pha_dgst);
        // Nulled so that a later call does not take the freed context for a saved digest.
        s->pha_dgst = nullptr;
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Copies the saved digest back and leaves the saved one in place, so each further authentication
// request can start from the same transcript.
int tls13_restore_handshake_digest_for_pha(SSL_CONNECTION *s)
{
    if (s->pha_dgst == nullptr || s->s3.hs.dgst == nullptr
        || !EVP_MD_CTX_copy_ex(s->s3.hs.dgst, s->pha_dgst)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Returns a borrowed key that lives as long as the session, so the caller must not free it. A raw
// public key takes precedence over a certificate; null means the peer supplied neither.
EVP_PKEY *get_peer_public_key(const SSL_CONNECTION *s)
{
    if (s->session == nullptr)
        return nullptr;
    if (s->session->peer_rpk != nullptr)
        return s->session->peer_rpk;
    if (s->session->peer != nullptr)
        return X509_get0_pubkey(s->session->peer);
    return nullptr;
}
