// Alerts: queued on the connection and written as one two-byte record,
// later when a record write is still in flight; and the read-side change of
// cipher state that a ChangeCipherSpec below TLS 1.3 applies.
#include "hs_local.h"
#include "statem_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Early-data states in which a client speaks TLS 1.3 before the version is
// settled.
bool early_data_connecting(int state) { return state >= 1 && state <= 4; }

}  // namespace

// Stores the alert in send_alert and tries to send it at once. There is a single slot, so a newer
// alert replaces one still waiting.
int tls_queue_alert(SSL_CONNECTION *s, int level, int desc)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    int mapped;
    // The TLS 1.3 mapping also applies while the version is still open: during a client's early
    // data, or while hello_retry_request is 1.
    if (!tsrn_is_tls13(s) && !early_data_connecting(s->rlayer.early_data_state)
        && s->hello_retry_request != 1)
        mapped = ssl->method->enc->alert_code(desc);
    else
        mapped = tls13_map_alert(desc);
    // A negative mapping means there is no code to send for this alert.
    if (mapped < 0)
        return -1;
    if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0 && desc != SSL_AD_CLOSE_NOTIFY)
        return -1;
    // A session that ended in a fatal alert leaves the cache, so it cannot be resumed from there.
    if (level == SSL3_AL_FATAL && s->session != nullptr)
        (void)SSL_CTX_remove_session(s->session_ctx, s->session);
    s->s3.alert_pending = SSL_ALERT_DISPATCH_PENDING;
    s->send_alert[0] = static_cast<unsigned char>(level);
    s->send_alert[1] = static_cast<unsigned char>(mapped);
    if (!RECORD_LAYER_write_pending(&s->rlayer))
        return ssl->method->dispatch_alert(ssl);
    // Another record is still being written. The alert stays marked as pending, and -1 tells the
    // caller that it has not gone out.
    return -1;
}

int tls_dispatch_alert(SSL *ssl)
{
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr)
        return -1;
    RECORD_LAYER *r = &s->rlayer;
    // Without a write record layer nothing can be sent, so the alert is dropped and reported as
    // done.
    if (r->wrl == nullptr) {
        s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
        return 1;
    }
    // TLS 1.3 records carry the TLS 1.2 version. During a first ClientHello it is lowered further,
    // for example from 0x0303 to 0x0301.
    int version = s->version == TLS1_3_VERSION ? TLS1_2_VERSION : s->version;
    if (s->statem.hand_state == TLS_ST_CW_CLNT_HELLO && !s->s3.renegotiate
        && (s->version >> 8) == 3 && s->version > TLS1_VERSION && s->hello_retry_request == 0)
        version = TLS1_VERSION;
    // Only an alert whose own write was interrupted may be retried here; a different pending
    // record makes the call fail.
    if (r->pending_write_total != 0) {
        if (s->s3.alert_pending != SSL_ALERT_DISPATCH_RETRY) {
            s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
            return -1;
        }
        const int ret = ssl_handle_record_layer_result(s, 1, r->wrlmethod->retry_write_records(r->wrl));
        if (ret <= 0)
            return -1;
        r->pending_write_total = 0;
        s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
        return 1;
    }
    RECORD_TEMPLATE templ = {SSL3_RT_ALERT, version, 0, 0, s->send_alert, 2};
    const int ret = ssl_handle_record_layer_result(s, 1, r->wrlmethod->write_records(r->wrl, &templ, 1));
    // The pending fields describe the two alert bytes, so the next call takes the retry branch
    // above instead of writing a second record.
    if (ret <= 0) {
        s->s3.alert_pending = SSL_ALERT_DISPATCH_RETRY;
        r->pending_write_total = 2;
        r->pending_write_type = SSL3_RT_ALERT;
        r->pending_write_buf = s->send_alert;
        return ret;
    }
    (void)BIO_flush(s->wbio);
    s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
    if (s->msg_callback != nullptr)
        s->msg_callback(1, s->version, SSL3_RT_ALERT, s->send_alert, 2,
                        s->user_ssl != nullptr ? s->user_ssl : ssl, s->msg_callback_arg);
    SSL_info_cb cb = s->info_callback != nullptr ? s->info_callback : ssl->ctx->info_callback;
    // Level and code are packed into one value: fatal (2) with handshake_failure (40) gives
    // 0x0228.
    if (cb != nullptr)
        cb(s->user_ssl != nullptr ? s->user_ssl : ssl, SSL_CB_WRITE_ALERT,
           (s->send_alert[0] << 8) | s->send_alert[1]);
    return ret;
}

int ssl3_do_change_cipher_spec(SSL_CONNECTION *s)
{
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    // No key block exists yet, so one is derived first. That needs a master key, and the
    // negotiated cipher must be in the session before key_block_setup runs.
    if (s->s3.hs.key_block_length == 0) {
        if (s->session == nullptr || s->session->master_key_length == 0) {
            ERR_raise(ERR_LIB_SSL, SSL_R_CCS_RECEIVED_EARLY);
            return 0;
        }
        s->session->cipher = s->new_cipher;
        if (!enc->key_block_setup(s))
            return 0;
    }
    return enc->cipher_state_change(s, s->server ? SSL3_CHANGE_CIPHER_SERVER_READ
                                                 : SSL3_CHANGE_CIPHER_CLIENT_READ);
}
