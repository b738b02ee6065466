// Reading DTLS records for the handshake and the application: records come
// out of the read layer, kept records come back once the handshake has
// finished, alerts are dealt with on the way, application data that arrives
// too early is kept, a resent Finished gets our last flight again, and a
// handshake record after the handshake starts a new exchange.
#include <cstring>

#include "d1_state.h"
#include "../record/rec_read_shared.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

using namespace rec_read;

// Takes records from the read layer in batches and passes them through one loop in
// dtls1_read_bytes until one matches the type the caller wants. The batch lives in r->records
// between rd_next and rd_count, and a new one is fetched only when it is used up. Early
// application data is set aside before the match; alerts and handshake records that start an
// exchange are handled after it. The handshake can itself be the caller, so in_handshake is
// checked before the handshake is run from here.
constexpr int kSelectorServerRead = 0xA1;
constexpr int kSelectorClientRead = 0x91;

bool in_init(const SSL_CONNECTION *s) { return s->statem.in_init != 0; }

void mark_read_retry(SSL_CONNECTION *s, SSL *ssl)
{
    s->rwstate = SSL_READING;
    // A listener's connection has no read BIO: its want-read state alone
    // tells the caller.
    BIO *rbio = SSL_get_rbio(ssl);
    if (rbio == nullptr)
        return;
    BIO_clear_retry_flags(rbio);
    BIO_set_retry_read(rbio);
}

SSL_info_cb info_cb_of(const SSL_CONNECTION *s)
{
    return s->info_callback != nullptr ? s->info_callback : s->ssl.ctx->info_callback;
}

// Up to 32 records from the read layer: 1, or the layer's result.
int fetch_records(SSL_CONNECTION *s)
{
    RECORD_LAYER *r = &s->rlayer;
    // Starts the batch from slot 0, so the previous records must all be used up.
    r->rd_count = r->rd_next = 0;
    // Goes on only while the layer already holds decoded records, so filling the batch does not
    // wait for the network.
    do {
        PENDING_RECORD *rec = &r->records[r->rd_count];
        uint8_t type = 0;
        const int ret = r->rrlmethod->read_record(r->rrl, &rec->layer_handle, &rec->version, &type,
                                                  &rec->data, &rec->length, &rec->epoch,
                                                  &rec->seq_num);
        if (ret <= 0) {
            // A failure after the first record is not reported; the records already in hand are
            // returned.
            if (r->rd_count > 0)
                break;
            return ssl_handle_record_layer_result(s, 0, ret);
        }
        rec->type = type;
        rec->consumed = 0;
        rec->owned_copy = nullptr;
        r->rd_count++;
    } while (r->rd_count < SSL_MAX_PIPELINES && r->rrlmethod->has_decoded_records(r->rrl));
    s->rwstate = SSL_NOTHING;
    return 1;
}

// DTLS 1.3: records of the next epoch wait in the read layer while the
// handshake expects new keys; move to them.
bool move_to_next_epoch(SSL_CONNECTION *s, int *failed)
{
    RECORD_LAYER *r = &s->rlayer;
    *failed = 0;
    if (!dtls1_is_dtls13(s) || r->rrl == nullptr || r->rrlmethod->get_buffered_record_count == nullptr
        || r->rrlmethod->get_buffered_record_count(r->rrl) == 0)
        return false;
    if (!((in_init(s) && s->d1->expect_next_epoch) || r->early_data_state == SSL_EARLY_DATA_READING))
        return false;
    const int sel = s->server ? kSelectorServerRead : kSelectorClientRead;
    if (!s->ssl.method->enc->cipher_state_change(s, sel)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        *failed = 1;
        return false;
    }
    // Cleared so that the records of one epoch lead to one key change.
    s->d1->expect_next_epoch = 0;
    return true;
}

// Covers two cases. Before DTLS 1.3, application data that follows a ChangeCipherSpec while the
// handshake is open is early. In DTLS 1.3 epochs 0 to 2 come before the application keys, so only
// epoch 3 and up counts, and only in the states listed.
bool early_app_data(const SSL_CONNECTION *s, const PENDING_RECORD *rec)
{
    if (rec->type != SSL3_RT_HANDSHAKE && s->change_cipher_spec && !dtls1_is_dtls13(s)
        && s->statem.hand_state != TLS_ST_OK && in_init(s))
        return rec->type == SSL3_RT_APPLICATION_DATA;
    if (!dtls1_is_dtls13(s) || rec->type != SSL3_RT_APPLICATION_DATA || rec->epoch <= 2)
        return false;
    const int st = s->statem.hand_state;
    return st == TLS_ST_CW_FINISHED || st == TLS_ST_SW_SESSION_TICKET || st == TLS_ST_SW_KEY_UPDATE
           || st == TLS_ST_CW_KEY_UPDATE || (st == TLS_ST_OK && in_init(s));
}

// An alert record: *done set when its result is to be returned.
int handle_alert(SSL_CONNECTION *s, SSL *ssl, PENDING_RECORD *rec, int *done)
{
    RECORD_LAYER *r = &s->rlayer;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    *done = 1;
    if (rec->length != 2) {
        tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_INVALID_ALERT, nullptr);
        return -1;
    }
    const unsigned char *p = rec->data + rec->consumed;
    const int level = p[0], desc = p[1];
    SSL *user = s->user_ssl != nullptr ? s->user_ssl : ssl;
    if (s->msg_callback != nullptr)
        s->msg_callback(0, s->version, SSL3_RT_ALERT, p, 2, user, s->msg_callback_arg);
    if (SSL_info_cb cb = info_cb_of(s))
        cb(user, SSL_CB_READ_ALERT, (level << 8) | desc);
    // DTLS 1.3 ignores the level of a close_notify; earlier versions need it to be a warning. The
    // 0 returned ends the read.
    if (desc == SSL_AD_CLOSE_NOTIFY && (level == SSL3_AL_WARNING || dtls13)) {
        if (!ssl_release_pending_record(s, rec, 0))
            return -1;
        // The clean end of the data, as SSL_get_error reports it.
        r->warn_alert = SSL_AD_CLOSE_NOTIFY;
        s->shutdown |= SSL_RECEIVED_SHUTDOWN;
        return 0;
    }
    // In DTLS 1.3 only user_canceled still counts as a warning; any other alert goes on to the
    // fatal branch whatever its level says.
    if (level == SSL3_AL_WARNING && (!dtls13 || desc == kAlertUserCanceled)) {
        r->warn_alert = desc;
        if (!ssl_release_pending_record(s, rec, 0))
            return -1;
        // Counts warnings in a row, since dtls1_read_bytes resets the count on any non-empty
        // record that is not an alert. Without the limit a stream of warnings could keep the loop
        // going.
        if (++r->warn_alert_count == kMaxWarnAlerts) {
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_TOO_MANY_WARN_ALERTS, nullptr);
            return -1;
        }
        if (desc == kAlertNoRenegotiation) {
            tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_RENEGOTIATION, nullptr);
            return -1;
        }
        *done = 0;
        return 1;
    }
    if (level == SSL3_AL_FATAL || dtls13) {
        r->fatal_alert = desc;
        s->rwstate = SSL_NOTHING;
        ERR_raise_data(ERR_LIB_SSL, 1000 + desc, "SSL alert number %d", desc);
        s->shutdown |= SSL_RECEIVED_SHUTDOWN;
        if (!ssl_release_pending_record(s, rec, 0))
            return -1;
        if (s->session != nullptr)
            (void)SSL_CTX_remove_session(s->session_ctx, s->session);
        return 0;
    }
    tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_ALERT_TYPE, nullptr);
    return -1;
}

// A handshake or ACK record outside the handshake: a new exchange. *done
// set when its result is to be returned.
int start_exchange(SSL_CONNECTION *s, SSL *ssl, int *done)
{
    RECORD_LAYER *r = &s->rlayer;
    *done = 1;
    const int before = r->early_data_state;
    tsrn_statem_set_in_init(s, 1);
    const int i = run_handshake(s, ssl);
    if (i <= 0)
        return i;
    if (before == SSL_EARLY_DATA_READING)
        return -1;
    // The loop goes on if the caller wants retries or bytes are already waiting; otherwise the
    // caller gets want-read, since the exchange produced no data for it.
    if ((s->mode & SSL_MODE_AUTO_RETRY) != 0 || RECORD_LAYER_unparsed_pending(r)) {
        *done = 0;
        return 1;
    }
    mark_read_retry(s, ssl);
    return -1;
}

}  // namespace

// Returns 1 with *readbytes set when a record of the wanted type was read, even an empty one, 0
// when the connection is shut down or len is 0, and otherwise the failing step's result. type may
// be 0, application data or handshake, and peek works with application data only. A handshake
// caller also gets ACK records in DTLS 1.3, and ChangeCipherSpec records in earlier versions if it
// passes recvd_type, which tells them apart.
int dtls1_read_bytes(SSL *ssl, uint8_t type, uint8_t *recvd_type, unsigned char *buf, size_t len,
                     int peek, size_t *readbytes)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (s == nullptr || s->d1 == nullptr)
        return -1;
    RECORD_LAYER *r = &s->rlayer;
    DTLS1_STATE *d1 = s->d1;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    if ((type != 0 && type != SSL3_RT_APPLICATION_DATA && type != SSL3_RT_HANDSHAKE)
        || (peek && type != SSL3_RT_APPLICATION_DATA)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return -1;
    }
    // Skipped when the handshake itself is reading, which would otherwise start it again inside
    // itself.
    if (in_init(s) && s->statem.in_handshake == 0) {
        const int i = run_handshake(s, ssl);
        if (i <= 0)
            return i;
    }
    for (;;) {
        s->rwstate = SSL_NOTHING;
        // Kept records are taken back only after the handshake and with the batch used up, so they
        // do not displace unread ones.
        if (!in_init(s) && r->rd_next == r->rd_count)
            (void)dtls1_take_kept_record(s);
        // A resent flight goes out through the handshake buffer, which
        // holds the part read so far of a message or ACK whose record is
        // still being read: the timer waits until that record is done.
        const bool record_partly_read =
            r->rd_next != r->rd_count && r->records[r->rd_next].consumed != 0;
        while (!record_partly_read) {
            const int t = dtls1_timer_expiry(s);
            if (t <= 0)
                break;
        }
        if (tsrn_statem_in_error(s))
            return -1;
        if (dtls13 && !in_init(s) && s->statem.in_handshake == 0 && r->rd_next == r->rd_count
            && dtls1_next_message_buffered(s)) {
            // A post-handshake message that arrived ahead of its turn is due.
            int done = 0;
            const int i = start_exchange(s, ssl, &done);
            if (done)
                return i;
            continue;
        }
        if (r->rd_next == r->rd_count) {
            if (r->rrl == nullptr) {
                tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                return -1;
            }
            int ret = fetch_records(s);
            if (ret <= 0) {
                int failed = 0;
                // The current keys gave nothing more, but records of the next epoch may already be
                // waiting, so the keys are changed and the read is tried once more.
                if (move_to_next_epoch(s, &failed))
                    ret = fetch_records(s);
                if (failed)
                    return -1;
            }
            if (ret <= 0) {
                const int code = dtls1_read_failed(s, ret);
                if (code <= 0) {
                    if (s->rwstate == SSL_READING) {
                        BIO *rbio = SSL_get_rbio(ssl);
                        if (rbio != nullptr && !BIO_should_retry(rbio)) {
                            BIO_clear_retry_flags(rbio);
                            BIO_set_retry_read(rbio);
                        }
                    }
                    return code;
                }
                continue;
            }
        }
        PENDING_RECORD *rec = &r->records[r->rd_next];
        if (rec->type != SSL3_RT_ALERT && rec->length != 0)
            r->warn_alert_count = 0;
        if (early_app_data(s, rec)) {
            // A record that cannot be kept is dropped like a lost datagram, unless the failure was
            // fatal to the connection.
            const int b = dtls_buffer_record(s, rec);
            if (b < 0 && tsrn_statem_in_error(s))
                return -1;
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            // In DTLS 1.3 this data can arrive while the handshake still has its last steps to do;
            // running it here finishes them. From within the handshake that is not possible, so
            // the caller gets want-read.
            if (dtls13 && s->statem.hand_state == TLS_ST_OK && in_init(s)) {
                if (s->statem.in_handshake != 0) {
                    mark_read_retry(s, ssl);
                    return -1;
                }
                const int i = run_handshake(s, ssl);
                if (i <= 0)
                    return i;
            }
            continue;
        }
        if ((s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0) {
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            s->rwstate = SSL_NOTHING;
            return 0;
        }
        // Noted before the data is copied out, so that the record number is known for the message
        // read from it.
        if (dtls13 && (rec->type == SSL3_RT_HANDSHAKE || rec->type == SSL3_RT_ACK)) {
            d1->hs_rec_epoch = rec->epoch;
            d1->hs_rec_seq = rec->seq_num;
        }
        if (type == rec->type
            || (type == SSL3_RT_HANDSHAKE && dtls13 && rec->type == SSL3_RT_ACK)
            || (type == SSL3_RT_HANDSHAKE && !dtls13 && rec->type == SSL3_RT_CHANGE_CIPHER_SPEC
                && recvd_type != nullptr)) {
            if (in_init(s) && type == SSL3_RT_APPLICATION_DATA && !tsrn_statem_finished_both(s)) {
                tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_APP_DATA_IN_HANDSHAKE, nullptr);
                return -1;
            }
            if (recvd_type != nullptr)
                *recvd_type = rec->type;
            if (len == 0) {
                if (rec->length == 0 && !ssl_release_pending_record(s, rec, 0))
                    return -1;
                *readbytes = 0;
                return 0;
            }
            // rec->length is what is still unread, starting at consumed. With len 12 and 60 bytes
            // unread, 12 are copied and released, and the next call goes on in the same record.
            const size_t n = len < rec->length ? len : rec->length;
            if (n > 0)
                memcpy(buf, rec->data + rec->consumed, n);
            // A peek leaves the record for the next read, but an empty one is released, or it
            // would stay at the head of the batch.
            if (!peek || rec->length == 0) {
                if (!ssl_release_pending_record(s, rec, n))
                    return -1;
            }
            d1->hs_rec_left = rec->length;
            *readbytes = n;
            return 1;
        }
        if (rec->type == SSL3_RT_ALERT) {
            int done = 0;
            const int ret = handle_alert(s, ssl, rec, &done);
            if (done)
                return ret;
            continue;
        }
        // Checked after alerts, so the peer's close_notify is still noticed once this side has
        // shut down.
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0) {
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            s->rwstate = SSL_NOTHING;
            return 0;
        }
        if (rec->type == SSL3_RT_CHANGE_CIPHER_SPEC) {
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            continue;
        }
        const bool hs_or_ack = rec->type == SSL3_RT_HANDSHAKE || (dtls13 && rec->type == SSL3_RT_ACK);
        if (hs_or_ack && s->statem.in_handshake == 0 && r->early_data_state != SSL_EARLY_DATA_READING) {
            if (rec->type == SSL3_RT_HANDSHAKE) {
                const uint64_t repoch = dtls1_get_epoch(s, SSL3_CC_READ) & 0xffff;
                // With read epoch 4, DTLS 1.3 accepts records of epochs 4 and 3, since the peer
                // may resend a message from before its key change; earlier versions accept 4 only.
                const bool other_epoch = rec->epoch != repoch
                                         && !(dtls13 && repoch != 0 && rec->epoch == repoch - 1);
                if (other_epoch || rec->length < DTLS1_HM_HEADER_LENGTH) {
                    if (!ssl_release_pending_record(s, rec, 0))
                        return -1;
                    continue;
                }
                if (!dtls13 && rec->data[rec->consumed] == SSL3_MT_FINISHED) {
                    // The peer resends its last flight: ours was lost.
                    if (dtls1_check_timeout_num(s) < 0)
                        return -1;
                    if (dtls1_resend_flight(s) <= 0 && tsrn_statem_in_error(s))
                        return -1;
                    if (!ssl_release_pending_record(s, rec, 0))
                        return -1;
                    if ((s->mode & SSL_MODE_AUTO_RETRY) != 0 || RECORD_LAYER_unparsed_pending(r))
                        continue;
                    mark_read_retry(s, ssl);
                    return -1;
                }
            }
            // The record is not released here: the handshake reads it itself as the start of the
            // exchange.
            int done = 0;
            const int ret = start_exchange(s, ssl, &done);
            if (done)
                return ret;
            continue;
        }
        switch (rec->type) {
        case SSL3_RT_APPLICATION_DATA:
            // The value 2 tells the application read that started the handshake that its data has
            // come; the record stays in the batch for it.
            if (s->s3.in_read_app_data && tsrn_statem_app_data_allowed(s)) {
                s->s3.in_read_app_data = 2;
                return -1;
            }
            if (dtls13) {
                if (rec->epoch > 2 && dtls_buffer_record(s, rec) < 0 && tsrn_statem_in_error(s))
                    return -1;
                if (!ssl_release_pending_record(s, rec, 0))
                    return -1;
                continue;
            }
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_RECORD, nullptr);
            return -1;
        case SSL3_RT_CHANGE_CIPHER_SPEC:
        case SSL3_RT_ALERT:
        // ChangeCipherSpec and alert records were dealt with above. A handshake record gets here
        // when the handshake is running or early data is being read and the caller asked for
        // another type.
        case SSL3_RT_HANDSHAKE:
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, ERR_R_INTERNAL_ERROR, nullptr);
            return -1;
        case SSL3_RT_ACK:
            if (r->version == DTLS1_3_VERSION) {
                tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, ERR_R_INTERNAL_ERROR, nullptr);
                return -1;
            }
            // Until a version is settled an ACK cannot be judged and is dropped; with an older
            // version it falls through to the error.
            if (r->version == 0 || r->version == DTLS_ANY_VERSION) {
                if (!ssl_release_pending_record(s, rec, 0))
                    return -1;
                continue;
            }
            [[fallthrough]];
        default:
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_RECORD, nullptr);
            return -1;
        }
    }
}
