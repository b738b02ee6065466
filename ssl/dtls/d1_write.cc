// Writing DTLS records on behalf of the handshake and the application: one
// buffer becomes one record, the application entry runs the handshake
// first, and alerts go out as records of their own.
#include "d1_state.h"
#include "../config/settings_local.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

constexpr int kCbWriteAlert = 0x4008;

int record_version(const SSL_CONNECTION *s)
{
    // Until the version is settled (the any-version method, no version on
    // the layers yet) a server writes DTLS 1.0 in its records, which a
    // client of every version reads: its HelloVerifyRequest and any alert
    // before it. A DTLS 1.3 client's first hello carries DTLS 1.2.
    const bool unsettled = s->ssl.method->version == DTLS_ANY_VERSION && s->rlayer.version == 0;
    if (dtls1_is_dtls13(s) && !(unsettled && s->server))
        return 0xFEFD;
    if (unsettled)
        return s->max_proto_version == DTLS1_BAD_VER ? s->version : 0xFEFF;
    return s->version;
}

SSL_info_cb info_cb_of(const SSL_CONNECTION *s)
{
    return s->info_callback != nullptr ? s->info_callback : s->ssl.ctx->info_callback;
}

// A KeyUpdate to send (and none of ours still waiting for its ACK).
bool post_handshake_pending(const SSL_CONNECTION *s)
{
    return s->key_update != SSL_KEY_UPDATE_NONE && dtls_key_update_may_start(s);
}

}  // namespace

int do_dtls1_write(SSL_CONNECTION *s, uint8_t type, const unsigned char *buf, size_t len,
                   size_t *written)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    RECORD_LAYER *r = &s->rlayer;
    if (s->s3.alert_pending) {
        const int i = ssl->method->dispatch_alert(ssl);
        if (i <= 0)
            return i;
    }
    if (len == 0) {
        *written = 0;
        return 1;
    }
    const size_t maxfrag = ssl_get_max_send_fragment(s);
    if (len > (maxfrag != 0 ? maxfrag : SSL3_RT_MAX_PLAIN_LENGTH)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_EXCEEDS_MAX_FRAGMENT_SIZE, nullptr);
        return 0;
    }
    if (r->wrl == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return -1;
    }
    RECORD_TEMPLATE tmpl = {type, record_version(s), 0, 0, buf, len};
    const int ret = ssl_handle_record_layer_result(s, 1, r->wrlmethod->write_records(r->wrl, &tmpl, 1));
    if (ret <= 0)
        return ret;
    *written = len;
    if (dtls1_is_dtls13(s) && type == SSL3_RT_HANDSHAKE && s->d1 != nullptr
        && !dtls1_note_sent_record(s, tmpl.epoch, tmpl.sequence_number)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return -1;
    }
    return 1;
}

int dtls1_write_bytes(SSL_CONNECTION *s, uint8_t type, const void *buf, size_t len,
                      size_t *written)
{
    if (len > SSL3_RT_MAX_PLAIN_LENGTH) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return -1;
    }
    s->rwstate = SSL_NOTHING;
    return do_dtls1_write(s, type, static_cast<const unsigned char *>(buf), len, written);
}

int dtls1_write_app_data_bytes(SSL *ssl, uint8_t type, const void *buf, size_t len,
                               size_t *written)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (s == nullptr)
        return -1;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    if (dtls13 && post_handshake_pending(s) && s->statem.in_init == 0)
        tsrn_statem_set_in_init(s, 1);
    while (s->statem.in_init != 0 && s->statem.in_handshake == 0 && s->handshake_func != nullptr) {
        const int i = s->handshake_func(ssl);
        if (i < 0)
            return i;
        if (i == 0) {
            ERR_raise(ERR_LIB_SSL, SSL_R_SSL_HANDSHAKE_FAILURE);
            return -1;
        }
        if (!dtls13 || !post_handshake_pending(s))
            break;
    }
    if (len > SSL3_RT_MAX_PLAIN_LENGTH) {
        ERR_raise(ERR_LIB_SSL, SSL_R_DTLS_MESSAGE_TOO_BIG);
        return -1;
    }
    return dtls1_write_bytes(s, type, buf, len, written);
}

int dtls1_send_pending_alert(SSL *ssl)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (s == nullptr)
        return -1;
    if (s->rlayer.wrl == nullptr) {
        s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
        return 1;
    }
    s->s3.alert_pending = SSL_ALERT_DISPATCH_NONE;
    size_t written = 0;
    const int i = do_dtls1_write(s, SSL3_RT_ALERT, s->send_alert, 2, &written);
    if (i <= 0) {
        s->s3.alert_pending = SSL_ALERT_DISPATCH_PENDING;
        return i;
    }
    (void)BIO_flush(s->wbio);
    SSL *user = s->user_ssl != nullptr ? s->user_ssl : ssl;
    if (s->msg_callback != nullptr)
        s->msg_callback(1, s->version, SSL3_RT_ALERT, s->send_alert, 2, user, s->msg_callback_arg);
    if (SSL_info_cb cb = info_cb_of(s))
        cb(user, kCbWriteAlert, (s->send_alert[0] << 8) | s->send_alert[1]);
    return i;
}
