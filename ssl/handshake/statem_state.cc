// The handshake state record outside the loop: the single error entry of
// handshake code, the setters the connection and record layers call, and
// the public state queries.
#include <cstdarg>

#include "statem.h"
#include "../ssl_later.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// The plain TLS/DTLS connection behind a handle: a QUIC connection handle
// gives its TLS connection, every other kind none.
const SSL_CONNECTION *queried(const SSL *s)
{
    if (s == nullptr)
        return nullptr;
    if (s->type == SSL_TYPE_SSL_CONNECTION)
        return reinterpret_cast<const SSL_CONNECTION *>(s);
    if (s->type == SSL_TYPE_QUIC_CONNECTION)
        return tsrn_quic_get0_tls_connection(const_cast<SSL *>(s));
    return nullptr;
}

// Enters the error flow and sends the alert, the first time only.
void enter_error(SSL_CONNECTION *s, int alert, int reason)
{
    // Once the error flow is entered, the first alert and reason stay: a later call, or one made
    // from inside tls_queue_alert below, returns here and sends no second alert.
    if (s->statem.in_init != 0 && s->statem.flow == MSG_FLOW_ERROR)
        return;
    tsrn_statem_set_in_init(s, 1);
    s->statem.flow = MSG_FLOW_ERROR;
    s->statem.fatal_alert = alert;
    s->statem.fatal_reason = reason;
    // An alert of -1 stands for no alert. Without a write record layer nothing is queued either,
    // but the state above has already moved to the error flow.
    if (alert != -1 && s->rlayer.wrl != nullptr)
        (void)tls_queue_alert(s, SSL3_AL_FATAL, alert);
}

}  // namespace

// The formatted error goes on the error queue on each call, even when the connection is already in
// the error flow; enter_error alone limits the alert and the stored reason to the first failure.
void tsrn_statem_fatal_record(SSL_CONNECTION *s, int alert, int reason, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ERR_vset_error(ERR_LIB_SSL, reason, fmt, args);
    va_end(args);
    enter_error(s, alert, reason);
}

// Queues no error entry and stores reason 0, for callers that need just the alert and the state
// change.
void tsrn_statem_send_fatal(SSL_CONNECTION *s, int alert) { enter_error(s, alert, 0); }

int tsrn_statem_in_error(const SSL_CONNECTION *s) { return s->statem.flow == MSG_FLOW_ERROR; }

// Puts the record back to the state before a handshake. in_init becomes 1 although no message has
// moved yet, so SSL_in_init and SSL_in_before both answer yes afterwards. The in_handshake counter
// is left as it is.
void tsrn_statem_clear(SSL_CONNECTION *s)
{
    s->statem.flow = MSG_FLOW_UNINITED;
    s->statem.hand_state = TLS_ST_BEFORE;
    s->statem.shutdown_error = 0;
    tsrn_statem_set_in_init(s, 1);
    s->statem.ack_send_pending = 0;
    s->statem.no_cert_verify = 0;
    s->statem.deferred_key_update_state = 0;
    s->statem.fatal_alert = -1;
    s->statem.fatal_reason = 0;
}

// The one place here that writes in_init, so that the read record layer hears of each change.
// Setting the field directly would leave the two with different views.
void tsrn_statem_set_in_init(SSL_CONNECTION *s, int init)
{
    s->statem.in_init = init;
    if (s->rlayer.rrlmethod != nullptr && s->rlayer.rrlmethod->mark_in_handshake != nullptr
        && s->rlayer.rrl != nullptr)
        s->rlayer.rrlmethod->mark_in_handshake(s->rlayer.rrl, init);
}

// A nesting counter, not a flag: each call with a nonzero inc needs a matching call with 0.
void tsrn_statem_set_in_handshake(SSL_CONNECTION *s, int inc)
{
    if (inc)
        s->statem.in_handshake++;
    else
        s->statem.in_handshake--;
}

int tsrn_statem_get_in_handshake(const SSL_CONNECTION *s) { return s->statem.in_handshake; }

// Leaves hand_state alone. A finished connection keeps TLS_ST_OK, but SSL_is_init_finished answers
// 0 because in_init is set again.
void tsrn_statem_set_renegotiate(SSL_CONNECTION *s)
{
    tsrn_statem_set_in_init(s, 1);
    s->statem.request_state = TLS_ST_SW_HELLO_REQ;
}

// Makes the state look as if a ClientHello had just been read, with the flow not yet started.
// SSL_in_before therefore answers 0.
void tsrn_statem_set_hello_verify_done(SSL_CONNECTION *s)
{
    s->statem.flow = MSG_FLOW_UNINITED;
    tsrn_statem_set_in_init(s, 1);
    s->statem.hand_state = TLS_ST_SR_CLNT_HELLO;
    s->statem.shutdown_error = 0;
}

extern "C" TSRN_HS_STATE SSL_get_state(const SSL *ssl)
{
    const SSL_CONNECTION *s = queried(ssl);
    return s == nullptr ? TLS_ST_BEFORE : static_cast<TSRN_HS_STATE>(s->statem.hand_state);
}

extern "C" int SSL_in_init(const SSL *ssl)
{
    const SSL_CONNECTION *s = queried(ssl);
    return s == nullptr ? 0 : s->statem.in_init;
}

// Both tests are needed: a connection that failed before its first message still has
// TLS_ST_BEFORE, but its flow is MSG_FLOW_ERROR.
extern "C" int SSL_in_before(const SSL *ssl)
{
    const SSL_CONNECTION *s = queried(ssl);
    return s != nullptr && s->statem.hand_state == TLS_ST_BEFORE
           && s->statem.flow == MSG_FLOW_UNINITED;
}

extern "C" int SSL_is_init_finished(const SSL *ssl)
{
    const SSL_CONNECTION *s = queried(ssl);
    return s != nullptr && s->statem.in_init == 0 && s->statem.hand_state == TLS_ST_OK;
}

namespace {

bool early_data_hand_state(int hs) { return hs == TLS_ST_EARLY_DATA || hs == TLS_ST_PENDING_EARLY_DATA_END; }

// Early-data states of the connection (the record layer keeps it).
constexpr int kEarlyNone = 0;
constexpr int kEarlyWriteRetry = 3;
constexpr int kEarlyWriting = 4;
constexpr int kEarlyFinishedWriting = 7;
constexpr int kEarlyFinishedReading = 12;
constexpr int kEarlyRejected = 1;  // the server's early-data status
constexpr int kHrrComplete = 2;

// Sets in_init so that the handshake goes on. Only a pending write retry (3) becomes finished
// writing (7); other early-data states are kept.
void stop_early_writes(SSL_CONNECTION *s)
{
    tsrn_statem_set_in_init(s, 1);
    if (s->rlayer.early_data_state == kEarlyWriteRetry)
        s->rlayer.early_data_state = kEarlyFinishedWriting;
}

}  // namespace

// Decides whether a handshake paused around early data must resume, by setting in_init. sending is
// 1 for a write, 0 for a read and -1 for neither. The result is 1 on every path.
int tsrn_statem_check_finish_init(SSL_CONNECTION *s, int sending)
{
    const int hs = s->statem.hand_state;
    const int eds = s->rlayer.early_data_state;
    if (!s->server && eds == kEarlyNone)
        s->early_data_given_up = 0;
    if (sending == -1) {
        if (early_data_hand_state(hs))
            stop_early_writes(s);
    } else if (s->server) {
        if (eds == kEarlyFinishedReading && hs == TLS_ST_EARLY_DATA)
            tsrn_statem_set_in_init(s, 1);
    } else if (sending == 1) {
        // A client in the middle of an early-data write (4) is left alone; with state 3 the same
        // call resumes the handshake and ends early writing.
        if (early_data_hand_state(hs) && eds != kEarlyWriting)
            stop_early_writes(s);
    } else if (hs == TLS_ST_EARLY_DATA) {
        tsrn_statem_set_in_init(s, 1);
    }
    return 1;
}

// Until both Finished messages have gone by, the connection is in its first
// handshake (a renegotiation or post-handshake message comes after both).
int tsrn_statem_finished_both(const SSL_CONNECTION *s)
{
    return s->finish_md_len != 0 && s->peer_finish_md_len != 0;
}

// Application data is let through during a renegotiation only up to the hello: a server may have
// read the ClientHello, a client may have sent its own, and any later state refuses.
int tsrn_statem_app_data_allowed(const SSL_CONNECTION *s)
{
    const TSRN_HANDSHAKE_RECORD *st = &s->statem;
    if (st->flow == MSG_FLOW_UNINITED || s->s3.in_read_app_data == 0
        || s->s3.total_renegotiations == 0)
        return 0;
    if (s->server)
        return st->hand_state == TLS_ST_BEFORE || st->hand_state == TLS_ST_SR_CLNT_HELLO;
    return st->hand_state == TLS_ST_CW_CLNT_HELLO;
}

int tsrn_statem_export_allowed(const SSL_CONNECTION *s)
{
    return s->previous_server_finished_len != 0 && s->statem.hand_state != TLS_ST_SW_FINISHED;
}

int tsrn_statem_skip_early_data(const SSL_CONNECTION *s)
{
    return s->server && s->early_data_status == kEarlyRejected
           && s->statem.hand_state == TLS_ST_EARLY_DATA && s->hello_retry_request != kHrrComplete;
}

int statem_flush(SSL_CONNECTION *s)
{
    // Set before the flush so that a flush that cannot complete leaves SSL_WRITING as the reason
    // to wait; only success resets it.
    s->rwstate = SSL_WRITING;
    if (BIO_flush(s->wbio) <= 0)
        return 0;
    s->rwstate = SSL_NOTHING;
    return 1;
}
