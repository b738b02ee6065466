// Reading and writing TLS records on behalf of the handshake and the
// application: records fetched from the read layer are handed out by type,
// alerts and post-handshake messages are dealt with on the way, and writes
// are split into records (several per call when the layer allows) with the
// retry rules of a write that did not complete.
#include <cstring>

#include "rec_glue.h"
#include "rec_read_shared.h"
#include "../config/settings_local.h"
#include "../ssl_later.h"
#include "../ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// Moves data between callers and the read and write layers, with all progress kept in s->rlayer so
// that a stalled call can be repeated. ssl3_read_bytes works through the records queued between
// rd_next and rd_count and has fetch_records refill the queue once it is empty. A record the
// caller asked for leaves through copy_out; alerts go to handle_alert, and unrequested handshake
// bytes gather in hs_fragment until the handshake can run on them. ssl3_write_bytes first finishes
// a pending write, then cuts what is left into records. Either may run the handshake first when
// called from outside it.
#define SSLfatal_io(s, al, r) tsrn_statem_fatal((s), (al), (r), nullptr)

namespace {

using namespace rec_read;


// 0x304 is TLS 1.3. While s->version is still TLS_ANY_VERSION the answer is no, so the alert and
// handshake rules of the older versions apply until then.
bool is_tls13(const SSL_CONNECTION *s) { return s->version == 0x304; }

bool in_init(const SSL_CONNECTION *s) { return s->statem.in_init != 0; }

// Fetches up to 32 records: the first may read the transport, the others
// are the ones the layer already decoded.
int fetch_records(SSL_CONNECTION *s)
{
    RECORD_LAYER *r = &s->rlayer;
    // Resetting both indexes drops whatever is still queued, so this may be called only when
    // rd_next has caught up with rd_count, as ssl3_read_bytes checks.
    r->rd_count = r->rd_next = 0;
    r->initial_fresh = 0;
    do {
        // The queue moves to an array of SSL_MAX_PIPELINES entries as soon as it needs more slots
        // than it has, and it is not shrunk again here. Pointers to records in the old array are
        // invalid afterwards.
        if (r->rd_count >= r->rec_slots) {
            auto *a = static_cast<PENDING_RECORD *>(TSRN_zalloc(SSL_MAX_PIPELINES * sizeof(PENDING_RECORD)));
            if (a == nullptr) {
                SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
                return -1;
            }
            memcpy(a, r->records, r->rd_count * sizeof(PENDING_RECORD));
            // first_record is part of the RECORD_LAYER itself and must not be freed; only an array
            // from an earlier growth is.
            if (r->records != &r->first_record)
                TSRN_clear_free(r->records, r->rec_slots * sizeof(PENDING_RECORD));
            r->records = a;
            r->rec_slots = SSL_MAX_PIPELINES;
        }
        PENDING_RECORD *rec = &r->records[r->rd_count];
        uint8_t type = 0;
        const int ret = r->rrlmethod->read_record(r->rrl, &rec->layer_handle, &rec->version,
                                                  &type, &rec->data, &rec->length, &rec->epoch,
                                                  &rec->seq_num);
        // This ends the call even if earlier rounds queued records. Those stay counted in
        // rd_count, and the next ssl3_read_bytes hands them out before it fetches again.
        if (ret <= 0)
            return ssl_handle_record_layer_result(s, 0, ret);
        rec->type = type;
        rec->consumed = 0;
        rec->owned_copy = nullptr;
        // A record counts only once its read has succeeded, so a failed read leaves no half-filled
        // entry in the queue.
        r->rd_count++;
    } while (r->rd_count < SSL_MAX_PIPELINES && r->rrlmethod->has_decoded_records(r->rrl));
    s->rwstate = SSL_NOTHING;
    return 1;
}

// Copies what the caller asked for from the current record (application
// data: from consecutive records) and consumes it unless peeking.
int copy_out(SSL_CONNECTION *s, uint8_t type, unsigned char *buf, size_t len, int peek,
             size_t *readbytes)
{
    RECORD_LAYER *r = &s->rlayer;
    size_t total = 0;
    size_t idx = r->rd_next;
    do {
        PENDING_RECORD *rec = &r->records[idx];
        // With len 100 and application records of 60 and 80 bytes, the first round copies 60 and
        // the second 40, which leaves 40 bytes in the second record for the next call.
        const size_t n = len - total < rec->length ? len - total : rec->length;
        if (n > 0)
            memcpy(buf + total, rec->data + rec->consumed, n);
        total += n;
        // Peeking walks idx forward and leaves the records queued. An empty record at the front is
        // released all the same: it has nothing to show, and every later peek would meet it again.
        if (peek) {
            if (rec->length == 0 && idx == r->rd_next
                && !ssl_release_pending_record(s, rec, 0))
                return -1;
            idx++;
        } else {
            // A release length of 0 stands for the whole record, which is how an empty one is
            // removed from the queue.
            if ((n > 0 || rec->length == 0) && !ssl_release_pending_record(s, rec, n == 0 ? 0 : n))
                return -1;
            // The length is looked at again after the release: bytes left over mean that the
            // caller's buffer is full. Otherwise the record is used up and the loop goes on from
            // the new rd_next.
            if (rec->length != 0)
                break;
            idx = r->rd_next;
        }
    } while (type == SSL3_RT_APPLICATION_DATA && idx < r->rd_count && total < len);
    *readbytes = total;
    return 1;
}

// An alert record: 1 to read on, 0 or -1 to return that.
int handle_alert(SSL_CONNECTION *s, SSL *ssl, PENDING_RECORD *rec, int *done)
{
    RECORD_LAYER *r = &s->rlayer;
    *done = 1;
    // A record must carry exactly one alert, a level byte and a description byte. Split or joined
    // alerts are refused, which also makes the two reads below stay within the data.
    if (rec->length != 2) {
        SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_INVALID_ALERT);
        return -1;
    }
    const unsigned char *p = rec->data + rec->consumed;
    const int level = p[0], desc = p[1];
    if (s->msg_callback != nullptr)
        s->msg_callback(0, s->version, SSL3_RT_ALERT, p, 2, ssl, s->msg_callback_arg);
    // Level and description share one integer: a fatal (2) handshake_failure (40) is reported as
    // 0x0228.
    if (s->info_callback != nullptr)
        s->info_callback(ssl, SSL_CB_READ_ALERT, (level << 8) | desc);
    if ((level == SSL3_AL_WARNING && !is_tls13(s)) || desc == kAlertUserCanceled) {
        r->warn_alert = desc;
        if (!ssl_release_pending_record(s, rec, 0))
            return -1;
        // ssl3_read_bytes sets this count back to 0 when a non-alert record with content arrives,
        // so only a run of warnings with no data in between reaches the limit.
        if (++r->warn_alert_count == kMaxWarnAlerts) {
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_TOO_MANY_WARN_ALERTS);
            return -1;
        }
    }
    if (desc == SSL_AD_CLOSE_NOTIFY && (level == SSL3_AL_WARNING || is_tls13(s))) {
        // A TLS 1.3 close_notify is an orderly close too: the error query
        // reports it as such, not as a system error.
        r->warn_alert = SSL_AD_CLOSE_NOTIFY;
        // In TLS 1.3 the record has not been released at this point. It stays at the front of the
        // queue until a later ssl3_read_bytes sees the shutdown flag, drops it and returns 0.
        s->shutdown |= SSL_RECEIVED_SHUTDOWN;
        return 0;
    }
    // In TLS 1.3 an alert marked as a warning ends the connection here too, unless it is
    // close_notify, which was taken above, or user_canceled.
    if (level == SSL3_AL_FATAL || (is_tls13(s) && desc != kAlertUserCanceled)) {
        s->rwstate = SSL_NOTHING;
        r->fatal_alert = desc;
        // The offset gives each alert number a reason code of its own: handshake_failure, 40, is
        // raised as 1040.
        ERR_raise_data(ERR_LIB_SSL, 1000 + desc, "SSL alert number %d", desc);
        s->shutdown |= SSL_RECEIVED_SHUTDOWN;
        if (!ssl_release_pending_record(s, rec, 0))
            return -1;
        return 0;
    }
    // Only versions before TLS 1.3 get here, since the branch above has already taken this alert
    // for TLS 1.3. The peer declined to renegotiate, and that is treated as a failed handshake.
    if (level == SSL3_AL_WARNING && desc == kAlertNoRenegotiation) {
        SSLfatal_io(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_RENEGOTIATION);
        return -1;
    }
    if (level == SSL3_AL_WARNING) {
        // Any other warning (and a TLS 1.3 user_canceled) is passed over;
        // it was consumed above.
        *done = 0;
        return 1;
    }
    // The level is neither warning nor fatal, and the version gives no other way to judge the
    // alert.
    SSLfatal_io(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_ALERT_TYPE);
    return -1;
}

}  // namespace

// Returns 1 with *readbytes set, or 0 or a negative value when there is nothing to hand out;
// rwstate, the shutdown flags and the error queue then tell why. A type of 0 matches none of the
// known record types, so such a call just processes what arrives. Peeking is allowed for
// application data alone.
int ssl3_read_bytes(SSL *ssl, uint8_t type, uint8_t *recvd_type, unsigned char *buf, size_t len,
                    int peek, size_t *readbytes)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (s == nullptr)
        return -1;
    RECORD_LAYER *r = &s->rlayer;
    if ((type != 0 && type != SSL3_RT_APPLICATION_DATA && type != SSL3_RT_HANDSHAKE)
        || (peek && type != SSL3_RT_APPLICATION_DATA)) {
        SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (type == SSL3_RT_HANDSHAKE && r->hs_fragment_len > 0) {
        // Handshake bytes collected earlier come first.
        size_t n = 0;
        // Bytes leave from the front and the rest move down, so a short len leaves the remainder
        // for the next call. The call returns these bytes alone and does not top them up from a
        // queued record.
        while (len > 0 && r->hs_fragment_len > 0) {
            *buf++ = r->hs_fragment[0];
            len--;
            r->hs_fragment_len--;
            memmove(r->hs_fragment, r->hs_fragment + 1, r->hs_fragment_len);
            n++;
        }
        if (recvd_type != nullptr)
            *recvd_type = SSL3_RT_HANDSHAKE;
        *readbytes = n;
        return 1;
    }
    // A nonzero in_handshake means that the handshake code itself is reading; running the
    // handshake again from here would recurse.
    if (in_init(s) && s->statem.in_handshake == 0) {
        const int i = run_handshake(s, ssl);
        if (i <= 0)
            return i;
    }
    for (;;) {
        s->rwstate = SSL_NOTHING;
        if (r->rd_next == r->rd_count) {
            if (r->rrl == nullptr) {
                SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            const int ret = fetch_records(s);
            if (ret <= 0)
                return ret;
        }
        PENDING_RECORD *rec = &r->records[r->rd_next];
        // TLS 1.3 does not let another record type come between the parts of a handshake message,
        // and a filled hs_fragment means that one has begun.
        if (r->hs_fragment_len > 0 && rec->type != SSL3_RT_HANDSHAKE && is_tls13(s)) {
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_MIXED_HANDSHAKE_AND_NON_HANDSHAKE_DATA);
            return -1;
        }
        if (rec->type != SSL3_RT_ALERT && rec->length != 0)
            r->warn_alert_count = 0;
        if ((s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0) {
            // Nothing is taken after the peer's close_notify.
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            s->rwstate = SSL_NOTHING;
            return 0;
        }
        // Before TLS 1.3 the handshake code also has to see change_cipher_spec. It gets the record
        // only if it passed recvd_type, because it could not tell it from a handshake message
        // otherwise.
        if (type == rec->type
            || (rec->type == SSL3_RT_CHANGE_CIPHER_SPEC && type == SSL3_RT_HANDSHAKE
                && recvd_type != nullptr && !is_tls13(s))) {
            if (in_init(s) && type == SSL3_RT_APPLICATION_DATA && !tsrn_statem_finished_both(s)) {
                SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_APP_DATA_IN_HANDSHAKE);
                return -1;
            }
            if (type == SSL3_RT_HANDSHAKE && rec->type == SSL3_RT_CHANGE_CIPHER_SPEC
                && r->hs_fragment_len > 0) {
                SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY);
                return -1;
            }
            if (recvd_type != nullptr)
                *recvd_type = rec->type;
            // A read of zero bytes takes nothing from a record with content, but still clears away
            // an empty one.
            if (len == 0) {
                if (rec->length == 0 && !ssl_release_pending_record(s, rec, 0))
                    return -1;
                *readbytes = 0;
                return 0;
            }
            size_t n = 0;
            if (copy_out(s, type, buf, len, peek, &n) <= 0)
                return -1;
            // Only empty records were met. Reporting success with no bytes could pass for the end
            // of the data, so the next record is tried.
            if (n == 0)
                continue;
            *readbytes = n;
            return 1;
        }
        // A client is let through with an alert, because a server may answer the ClientHello with
        // one before any version is agreed.
        if (s->ssl.method->version == TLS_ANY_VERSION
            && (s->server || rec->type != SSL3_RT_ALERT)) {
            // The version is not fixed yet: reply with the lowest one.
            s->version = s->min_proto_version != 0 ? s->min_proto_version : 0x301;
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
            return -1;
        }
        if (rec->type == SSL3_RT_ALERT) {
            int done = 0;
            const int ret = handle_alert(s, ssl, rec, &done);
            if (done)
                return ret;
            continue;
        }
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0) {
            if (rec->type != SSL3_RT_HANDSHAKE || is_tls13(s)) {
                ssl_release_pending_record(s, rec, 0);
                ERR_raise(ERR_LIB_SSL, SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY);
                return -1;
            }
            if (!ssl_release_pending_record(s, rec, 0))
                return -1;
            // Without SSL_MODE_AUTO_RETRY the caller gets control back after a dropped record. The
            // read is marked as retryable, just as if the transport had run dry.
            if ((s->mode & SSL_MODE_AUTO_RETRY) != 0)
                continue;
            s->rwstate = SSL_READING;
            BIO *rbio = SSL_get_rbio(ssl);
            BIO_clear_retry_flags(rbio);
            BIO_set_retry_read(rbio);
            return -1;
        }
        if (rec->type == SSL3_RT_HANDSHAKE) {
            // The caller wants something else, so only as much as hs_fragment still needs is taken
            // and the rest stays in the record for the handshake code. A one-byte record adds one
            // byte and the loop goes on. If the fragment is already full, the record is left
            // untouched.
            const size_t want = sizeof(r->hs_fragment) - r->hs_fragment_len;
            if (want > 0) {
                // An empty record (n = 0) is consumed whole.
                const size_t n = rec->length < want ? rec->length : want;
                memcpy(r->hs_fragment + r->hs_fragment_len, rec->data + rec->consumed, n);
                r->hs_fragment_len += n;
                if (!ssl_release_pending_record(s, rec, n))
                    return -1;
            }
            if (r->hs_fragment_len < sizeof(r->hs_fragment))
                continue;
        }
        if (rec->type == SSL3_RT_CHANGE_CIPHER_SPEC) {
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY);
            return -1;
        }
        if (r->hs_fragment_len >= sizeof(r->hs_fragment) && s->statem.in_handshake == 0) {
            // A post-handshake message or a renegotiation request.
            const int before = r->early_data_state;
            // The handshake code reads the gathered bytes back through this function, which serves
            // hs_fragment ahead of the queue.
            tsrn_statem_set_in_init(s, 1);
            const int i = run_handshake(s, ssl);
            if (i <= 0)
                return i;
            if (before == SSL_EARLY_DATA_READING)
                return -1;
            // With input already buffered the loop must go on: a caller told to retry might wait
            // for a transport that has nothing new to deliver.
            if ((s->mode & SSL_MODE_AUTO_RETRY) != 0 || RECORD_LAYER_unparsed_pending(r))
                continue;
            s->rwstate = SSL_READING;
            BIO *rbio = SSL_get_rbio(ssl);
            BIO_clear_retry_flags(rbio);
            BIO_set_retry_read(rbio);
            return -1;
        }
        // Alerts and change_cipher_spec were dealt with above. A handshake record can get this far
        // only if the handshake code is itself reading another type.
        switch (rec->type) {
        case SSL3_RT_CHANGE_CIPHER_SPEC:
        case SSL3_RT_ALERT:
        case SSL3_RT_HANDSHAKE:
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, ERR_R_INTERNAL_ERROR);
            return -1;
        case SSL3_RT_APPLICATION_DATA:
            if (tsrn_statem_app_data_allowed(s)) {
                // The record is not released, so a later read that asks for application data finds
                // it still queued.
                s->s3.in_read_app_data = 2;
                return -1;
            }
            if (tsrn_statem_skip_early_data(s)) {
                // Skipped early data is counted as well, which keeps the amount that can be
                // dropped within a limit.
                if (!tsrn_early_data_count_ok(s, rec->length, TLS13_MAX_EARLY_OVERHEAD, 0))
                    return -1;
                if (!ssl_release_pending_record(s, rec, 0))
                    return -1;
                continue;
            }
            [[fallthrough]];
        default:
            SSLfatal_io(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_RECORD);
            return -1;
        }
    }
}

// After a write that stopped short, the caller repeats the call with the whole buffer, not with
// the part that is left. *written is set on success only and counts from the start of the buffer,
// including bytes sent by earlier calls.
int ssl3_write_bytes(SSL *ssl, uint8_t type, const void *buf_, size_t len, size_t *written)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (s == nullptr)
        return -1;
    RECORD_LAYER *r = &s->rlayer;
    const auto *buf = static_cast<const unsigned char *>(buf_);
    s->rwstate = SSL_NOTHING;
    size_t tot = r->written_so_far;
    // If one 16384-byte record of a 40000-byte write went out and a second one stalled, tot and
    // pending_write_total are both 16384, and the repeated call needs a len of at least 32768.
    if (len < tot || (r->pending_write_total != 0 && len < tot + r->pending_write_total)) {
        SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_LENGTH);
        return -1;
    }
    if (r->early_data_state == SSL_EARLY_DATA_WRITING
        && !tsrn_early_data_count_ok(s, len, 0, 1))
        return -1;
    r->written_so_far = 0;
    // In the state SSL_EARLY_DATA_UNAUTH_WRITING data goes out although the handshake is not
    // complete, so the handshake is not driven from here.
    if (in_init(s) && s->statem.in_handshake == 0
        && r->early_data_state != SSL_EARLY_DATA_UNAUTH_WRITING) {
        const int i = run_handshake(s, ssl);
        if (i <= 0)
            return i;
    }
    if (r->wrl == nullptr) {
        SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (r->pending_write_total != 0) {
        // A write that did not complete: the same type, at least as long,
        // and (unless the caller may move it) the same buffer.
        if (r->pending_write_type != type || len < tot + r->pending_write_total
            || ((s->mode & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER) == 0
                && r->pending_write_buf != buf)) {
            SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_WRITE_RETRY);
            return -1;
        }
        // No data is passed: the layer sends on what it already holds from the first attempt,
        // which is why the repeated call has to describe the same bytes.
        const int ret = ssl_handle_record_layer_result(s, 1, r->wrlmethod->retry_write_records(r->wrl));
        if (ret <= 0) {
            r->written_so_far = tot;
            return ret;
        }
        tot += r->pending_write_total;
        r->pending_write_total = 0;
    } else if (tot == 0) {
        // Remembered at the start of a write only. A retry is compared with the start of the
        // buffer, not with the position reached in it.
        r->pending_write_buf = buf;
        r->pending_write_type = type;
    }
    // Reached when the retry finished the last records, and also by a write of zero bytes, which
    // sends no record.
    if (tot == len) {
        *written = tot;
        return 1;
    }
    // An alert must wait until the pending records are out, since it would otherwise land in the
    // middle of one, but it goes ahead of new data.
    if (s->s3.alert_pending) {
        const int i = ssl->method->dispatch_alert(ssl);
        if (i <= 0) {
            r->written_so_far = tot;
            return i;
        }
    }
    // Both lowered by a negotiated maximum fragment length.
    const size_t mfl_send = ssl_get_max_send_fragment(s);
    const size_t mfl_split = ssl_get_split_send_fragment(s);
    size_t max_send = mfl_send != 0 ? mfl_send : SSL3_RT_MAX_PLAIN_LENGTH;
    size_t split_send = mfl_split != 0 ? mfl_split : max_send;
    if (split_send > max_send) {
        SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // The record header does not name TLS 1.3: 0x304 is written as 0x303. The condition further
    // down can lower this to 0x301, but not once a HelloRetryRequest was seen or during a
    // renegotiation.
    int rversion = s->version == 0x304 ? 0x303 : s->version;
    if (s->version == TLS_ANY_VERSION || s->version == 0)
        rversion = 0x303;
    if (s->statem.hand_state == 13 && !s->s3.renegotiate && s->version >= 0x302
        && s->version != TLS_ANY_VERSION && !s->hello_retry_request)
        rversion = 0x301;
    size_t n = len - tot;
    for (;;) {
        // The layer may change split_send as well as choose the number of records, so both are
        // checked in each round before they are used.
        size_t pipes = r->wrlmethod->max_records_for_write(r->wrl, type, n, max_send, &split_send);
        if (s->max_pipelines != 0 && pipes > s->max_pipelines)
            pipes = s->max_pipelines;
        // This bound keeps the loops below inside tmpls; the check for zero after it protects the
        // divisions by pipes.
        if (pipes > SSL_MAX_PIPELINES)
            pipes = SSL_MAX_PIPELINES;
        if (pipes == 0 || split_send > max_send || split_send == 0) {
            SSLfatal_io(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        RECORD_TEMPLATE tmpls[SSL_MAX_PIPELINES];
        size_t off = 0;
        // There is enough data to fill every record. With n 40000, two pipes and a split of 16384,
        // two full records go out, off becomes 32768 and 7232 bytes are left for the next round.
        if (n / pipes >= split_send) {
            for (size_t j = 0; j < pipes; j++) {
                tmpls[j] = {type, rversion, 0, 0, buf + tot + off, split_send};
                off += split_send;
            }
        } else {
            // The data is spread evenly, with the remainder given one byte at a time to the first
            // records: 11 bytes over 4 pipes become 3, 3, 3 and 2. No record exceeds split_send,
            // because each is below it here.
            const size_t each = n / pipes, extra = n % pipes;
            for (size_t j = 0; j < pipes; j++) {
                const size_t l = each + (j < extra ? 1 : 0);
                tmpls[j] = {type, rversion, 0, 0, buf + tot + off, l};
                off += l;
            }
        }
        // Set before the write, so that if it stalls the next call knows how many bytes the layer
        // still holds; tot is saved alongside as the part already finished.
        r->pending_write_total = off;
        const int ret = ssl_handle_record_layer_result(
            s, 1, r->wrlmethod->write_records(r->wrl, tmpls, pipes));
        if (ret <= 0) {
            r->written_so_far = tot;
            return ret;
        }
        r->pending_write_total = 0;
        tot += off;
        n -= off;
        // With partial writes enabled, application data returns after one batch and the caller
        // passes the rest in a new call. Other types stay in the loop until everything is sent.
        if (n == 0 || (type == SSL3_RT_APPLICATION_DATA
                       && (s->mode & SSL_MODE_ENABLE_PARTIAL_WRITE) != 0)) {
            *written = tot;
            return 1;
        }
    }
}

#undef SSLfatal_io
