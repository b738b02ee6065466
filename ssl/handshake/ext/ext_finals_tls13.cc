// Final checks of the TLS 1.3 rows: the key_share / HelloRetryRequest
// decision, early-data acceptance, the PSK modes a pre_shared_key needs
// and the inner ECH marker.
#include "ext_local.h"

// Settles what the TLS 1.3 parsers left open, with the connection's hit, psk_kex_mode and
// hello_retry_request as shared state. The key-share check comes first in table order: it either
// finds a usable share, falls back to PSK alone, or marks a HelloRetryRequest as pending. The
// early-data check runs after it and turns early data down once a retry is marked. The PSK and ECH
// checks only refuse inconsistent hellos. A return of 1 can therefore mean a retry or rejected
// early data, so callers must look at the state as well.
int final_key_share(SSL_CONNECTION *s, unsigned int context, int sent)
{
    // A HelloRetryRequest names a group but carries no share, so there is nothing to settle yet.
    if (!tsrn_ext_tls13(s) || (context & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0)
        return 1;
    const int modes = s->exts.psk_kex_mode;
    if (!s->server) {
        if (sent)
            return 1;
        // Without a server share the client can go on only if it offered PSK-only mode and the
        // session was resumed.
        if ((modes & TLSEXT_KEX_MODE_FLAG_KE) == 0) {
            TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_NO_SUITABLE_KEY_SHARE);
            return 0;
        }
        if (!s->hit) {
            TSRN_HS_FATAL(s, SSL_AD_MISSING_EXTENSION, SSL_R_NO_SUITABLE_KEY_SHARE);
            return 0;
        }
        // A PSK-only resumption: the handshake secret has no shared key.
        if (!tls13_derive_handshake_secret(s, nullptr, 0)) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    }

    if (s->exts.peer_tmp == nullptr) {
        // A retry helps only if none was asked for yet, the client sent key_share, a key exchange
        // is usable and a common group was found. On a second hello this fails, and only PSK-only
        // mode can still save the handshake.
        if (s->hello_retry_request == SSL_HRR_NONE && sent
            && (!s->hit || (modes & TLSEXT_KEX_MODE_FLAG_KE_DHE) != 0)
            && s->exts.hrr_candidate_group != 0) {
            s->group_id = s->exts.hrr_candidate_group;
            s->hello_retry_request = SSL_HRR_PENDING;
            return 1;
        }
        if (!s->hit || (modes & TLSEXT_KEX_MODE_FLAG_KE) == 0) {
            TSRN_HS_FATAL(s, sent ? SSL_AD_HANDSHAKE_FAILURE : SSL_AD_MISSING_EXTENSION,
                          SSL_R_NO_SUITABLE_KEY_SHARE);
            return 0;
        }
    }
    // A stateless server answers every ClientHello without a good cookie
    // with a HelloRetryRequest carrying one, once.
    if (tls_stateless_cookie_mode(s) && !s->exts.cookie_ok) {
        if (s->hello_retry_request != SSL_HRR_NONE) {
            TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH);
            return 0;
        }
        s->hello_retry_request = SSL_HRR_PENDING;
        return 1;
    }
    // The second ClientHello passed, so the retry is over: NONE, PENDING, COMPLETE.
    if (s->hello_retry_request == SSL_HRR_PENDING)
        s->hello_retry_request = SSL_HRR_COMPLETE;
    return 1;
}

int final_early_data(SSL_CONNECTION *s, unsigned int context, int sent)
{
    if (!sent)
        return 1;
    if (!s->server) {
        if (context == SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS && !s->exts.early_data_ok) {
            TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EARLY_DATA);
            return 0;
        }
        return 1;
    }
    SSL *ssl = s->user_ssl != nullptr ? s->user_ssl : SSL_CONNECTION_GET_SSL(s);
    // One failed condition rejects the early data, not the handshake. The application callback
    // stands last, so it is asked only when all else allows early data.
    if (s->max_early_data == 0 || !s->hit || s->rlayer.early_data_state != SSL_EARLY_DATA_ACCEPTING
        || !s->exts.early_data_ok || s->hello_retry_request != SSL_HRR_NONE
        || (s->exts.allow_early_data_cb != nullptr
            && !s->exts.allow_early_data_cb(ssl, s->exts.allow_early_data_cb_data))) {
        s->early_data_status = SSL_EARLY_DATA_REJECTED;
        return 1;
    }
    s->early_data_status = SSL_EARLY_DATA_ACCEPTED;
    // The read side moves to the early traffic keys; a failure here is the result of the check.
    return tls13_change_cipher_state(s, SSL3_CC_EARLY | SSL3_CHANGE_CIPHER_SERVER_READ);
}

int final_psk(SSL_CONNECTION *s, unsigned int context, int sent)
{
    const TSRN_RAW_EXT *exts = s->exts.finals_exts;
    // A null finals_exts counts as modes missing, so the array must be set before the finals run.
    if (s->server && sent && (context & SSL_EXT_CLIENT_HELLO) != 0
        && (exts == nullptr || !exts[TLSEXT_IDX_psk_kex_modes].present)) {
        TSRN_HS_FATAL(s, SSL_AD_MISSING_EXTENSION, SSL_R_MISSING_PSK_KEX_MODES_EXTENSION);
        return 0;
    }
    return 1;
}

int final_ech(SSL_CONNECTION *s, unsigned int, int)
{
    if (s->server && s->exts.ech.success && !s->exts.ech.inner_ext_seen) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_ECH_REQUIRED);
        return 0;
    }
    return 1;
}
