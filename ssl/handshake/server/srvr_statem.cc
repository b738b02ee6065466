// The server's handler set of the handshake loop for TLS 1.3: the
// ClientHello read and processed (again after a HelloRetryRequest), the
// first flight written with its key changes, the client's Finished read,
// tickets and key updates. Below TLS 1.3 each handler passes on to the
// handlers of srvr_statem12.cc.
#include "../../dtls/d1_state.h"
#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../hs_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "internal/sys_error.h"
#include "tessarn/err.h"

namespace {

constexpr size_t kClientHelloMax = 131396;
constexpr size_t kFinishedMax = 64;
constexpr size_t kKeyUpdateMax = 1;

int &state(SSL_CONNECTION *s) { return s->statem.hand_state; }

int internal(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return 0;
}

WRITE_TRAN go(SSL_CONNECTION *s, int next)
{
    state(s) = next;
    return WRITE_TRAN_CONTINUE;
}

bool has_peer_credentials(const SSL_CONNECTION *s)
{
    return s->session != nullptr && (s->session->peer != nullptr || s->session->peer_rpk != nullptr);
}

bool wants_ticket(const SSL_CONNECTION *s)
{
    return s->sent_tickets < s->num_tickets || s->extra_tickets_expected > 0;
}

WRITE_TRAN write_transition(SSL_CONNECTION *s);

// The handlers below TLS 1.3 serve the cookie exchange too: before a DTLS
// server has read a hello with a cookie its version may still be the
// method's.
bool below13(SSL_CONNECTION *s)
{
    return !tsrn_is_tls13(s) || state(s) == DTLS_ST_SW_HELLO_VERIFY_REQUEST;
}

// DTLS 1.3: the client's Finished (and later a key update or a resent
// final flight) is acknowledged before the server goes on.
bool ack_transition(SSL_CONNECTION *s, WRITE_TRAN *t)
{
    const int st = state(s);
    if (!tsrn_is_dtls(s) || !tsrn_is_tls13(s)
        || (st != TLS_ST_SW_ACK && st != TLS_ST_SR_ACK && st != TLS_ST_SR_FINISHED
            && st != TLS_ST_SR_KEY_UPDATE && st != TLS_ST_OK && st != TLS_ST_SW_KEY_UPDATE))
        return false;
    if (st == TLS_ST_SR_ACK) {
        // An ACK that acknowledged everything ends the wait only when the
        // client owes nothing else: mid-handshake, reading goes on.
        if (!dtls_ack_ends_wait(s, s->statem.ack_read_resume_state)) {
            state(s) = s->statem.ack_read_resume_state;
            *t = WRITE_TRAN_FINISHED;
            return true;
        }
        // The install of our write keys releases what it held back.
        if (s->statem.deferred_key_update_state != 0 && dtls_key_update_may_start(s)) {
            state(s) = s->statem.deferred_key_update_state;
            if (dtls_ack_due(s))
                s->statem.ack_send_pending = 1;
            *t = write_transition(s);
            return true;
        }
        *t = go(s, TLS_ST_OK);
        return true;
    }
    // The answer to a post-handshake request that completes while our new
    // write keys wait is acknowledged once they are in.
    if (st == TLS_ST_SR_FINISHED && s->post_handshake_auth == SSL_PHA_REQUESTED
        && !dtls_key_update_may_start(s))
        return false;
    int next = 0;
    if (!dtls_ack_write_step(s, TLS_ST_SW_ACK, &next))
        return false;
    // After the ACK the install held back, what it held back follows.
    if (st == TLS_ST_SW_ACK && (next != TLS_ST_OK || s->statem.deferred_key_update_state != 0)) {
        state(s) = next;
        *t = write_transition(s);
    } else {
        *t = go(s, next);
    }
    return true;
}

WRITE_TRAN write_transition(SSL_CONNECTION *s)
{
    const bool hrr = s->hello_retry_request == SSL_HRR_PENDING;
    WRITE_TRAN acked = WRITE_TRAN_ERROR;
    if (ack_transition(s, &acked))
        return acked;
    if ((!tsrn_is_tls13(s) && !hrr) || state(s) == DTLS_ST_SW_HELLO_VERIFY_REQUEST
        || (state(s) == TLS_ST_SR_CLNT_HELLO && tsrn_dtls_hello_verify_due(s)))
        return tsrn_srvr12_write_transition(s);
    switch (state(s)) {
    case TLS_ST_BEFORE:
        // Nothing to say before the client's hello.
        return WRITE_TRAN_FINISHED;
    case TLS_ST_OK:
        // DTLS 1.3: nothing new goes out while our write keys wait.
        if (!dtls_key_update_may_start(s))
            return WRITE_TRAN_FINISHED;
        s->statem.deferred_key_update_state = 0;
        if (s->key_update != SSL_KEY_UPDATE_NONE)
            return go(s, TLS_ST_SW_KEY_UPDATE);
        if (s->post_handshake_auth == SSL_PHA_REQUEST_PENDING)
            return go(s, TLS_ST_SW_CERT_REQ);
        if (wants_ticket(s))
            return go(s, TLS_ST_SW_SESSION_TICKET);
        return WRITE_TRAN_FINISHED;
    case TLS_ST_SR_CLNT_HELLO:
        if (!tsrn_is_tls13(s) && !hrr) {
            internal(s);
            return WRITE_TRAN_ERROR;
        }
        return go(s, TLS_ST_SW_SRVR_HELLO);
    case TLS_ST_SW_SRVR_HELLO:
        // After a HelloRetryRequest the next ClientHello is awaited.
        return hrr ? go(s, TLS_ST_EARLY_DATA) : go(s, TLS_ST_SW_ENCRYPTED_EXTENSIONS);
    case TLS_ST_SW_FINISHED:
        // The client's early data, if any, comes before its Finished.
        return go(s, TLS_ST_EARLY_DATA);
    case TLS_ST_EARLY_DATA:
        return WRITE_TRAN_FINISHED;
    case TLS_ST_SW_ENCRYPTED_EXTENSIONS:
        if (s->hit)
            return go(s, TLS_ST_SW_FINISHED);
        return go(s, server_requests_client_certificate(s) ? TLS_ST_SW_CERT_REQ : TLS_ST_SW_CERT);
    case TLS_ST_SW_CERT_REQ:
        if (s->post_handshake_auth == SSL_PHA_REQUEST_PENDING) {
            s->post_handshake_auth = SSL_PHA_REQUESTED;
            return go(s, TLS_ST_OK);
        }
        return go(s, TLS_ST_SW_CERT);
    case TLS_ST_SW_CERT:
        return go(s, TLS_ST_SW_CERT_VRFY);
    case TLS_ST_SW_CERT_VRFY:
        return go(s, TLS_ST_SW_FINISHED);
    case TLS_ST_SR_FINISHED:
        // The answer to a post-handshake request is followed by tickets
        // for the session with the client's certificate.
        if (s->post_handshake_auth == SSL_PHA_REQUESTED)
            s->post_handshake_auth = SSL_PHA_EXT_RECEIVED;
        // DTLS 1.3: the tickets wait until our new write keys are in.
        if (tsrn_is_dtls(s) && !dtls_key_update_may_start(s)) {
            s->statem.deferred_key_update_state = TLS_ST_OK;
            if (!dtls_has_unacked_key_update(s))
                return go(s, TLS_ST_OK);
            state(s) = TLS_ST_SW_KEY_UPDATE;
            return WRITE_TRAN_FINISHED;
        }
        return go(s, wants_ticket(s) ? TLS_ST_SW_SESSION_TICKET : TLS_ST_OK);
    case TLS_ST_SW_SESSION_TICKET:
        return go(s, wants_ticket(s) ? TLS_ST_SW_SESSION_TICKET : TLS_ST_OK);
    case TLS_ST_SW_KEY_UPDATE:
        // DTLS 1.3: the KeyUpdate stays in force until its ACK arrives.
        if (tsrn_is_dtls(s) && !dtls_key_update_may_start(s))
            return WRITE_TRAN_FINISHED;
        return go(s, TLS_ST_OK);
    case TLS_ST_SR_KEY_UPDATE:
        // DTLS 1.3: while our KeyUpdate waits for its ACK and the new write
        // keys, a message of the peer leaves us in that wait.
        if (tsrn_is_dtls(s) && !dtls_key_update_may_start(s)) {
            state(s) = TLS_ST_SW_KEY_UPDATE;
            return WRITE_TRAN_FINISHED;
        }
        return go(s, TLS_ST_OK);
    default:
        internal(s);
        return WRITE_TRAN_ERROR;
    }
}

int unexpected(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
    return 0;
}

int move(SSL_CONNECTION *s, int next)
{
    state(s) = next;
    return 1;
}

int read_transition(SSL_CONNECTION *s, int mt)
{
    if (below13(s) && s->hello_retry_request != SSL_HRR_PENDING)
        return tsrn_srvr12_read_transition(s, mt);
    if (tsrn_is_dtls(s) && tsrn_is_tls13(s) && dtls_ack_read_step(s, mt, TLS_ST_SR_ACK))
        return 1;
    switch (state(s)) {
    case TLS_ST_BEFORE:
        return mt == SSL3_MT_CLIENT_HELLO ? move(s, TLS_ST_SR_CLNT_HELLO) : unexpected(s);
    case TLS_ST_EARLY_DATA:
        if (s->hello_retry_request == SSL_HRR_PENDING)
            return mt == SSL3_MT_CLIENT_HELLO ? move(s, TLS_ST_SR_CLNT_HELLO) : unexpected(s);
        if (s->early_data_status == SSL_EARLY_DATA_ACCEPTED)
            return mt == SSL3_MT_END_OF_EARLY_DATA ? move(s, TLS_ST_SR_END_OF_EARLY_DATA)
                                                    : unexpected(s);
        [[fallthrough]];
    case TLS_ST_SW_FINISHED:
    case TLS_ST_SR_END_OF_EARLY_DATA:
        if (s->cert_request)
            return mt == SSL3_MT_CERTIFICATE ? move(s, TLS_ST_SR_CERT) : unexpected(s);
        return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_SR_FINISHED) : unexpected(s);
    case TLS_ST_SR_CERT:
        if (has_peer_credentials(s) && s->statem.no_cert_verify == 0)
            return mt == SSL3_MT_CERTIFICATE_VERIFY ? move(s, TLS_ST_SR_CERT_VRFY) : unexpected(s);
        return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_SR_FINISHED) : unexpected(s);
    case TLS_ST_SR_CERT_VRFY:
        return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_SR_FINISHED) : unexpected(s);
    case TLS_ST_SW_KEY_UPDATE:
        // DTLS 1.3: our KeyUpdate waits for its ACK; the peer may meanwhile
        // send its own post-handshake messages.
    case TLS_ST_OK:
        if (s->rlayer.early_data_state == SSL_EARLY_DATA_READING)
            return unexpected(s);
        if (tsrn_is_tls13(s) && mt == SSL3_MT_CERTIFICATE
            && s->post_handshake_auth == SSL_PHA_REQUESTED)
            return move(s, TLS_ST_SR_CERT);
        if (tsrn_is_tls13(s) && mt == SSL3_MT_KEY_UPDATE)
            return move(s, TLS_ST_SR_KEY_UPDATE);
        // Renegotiation below TLS 1.3 starts with a ClientHello.
        if (!tsrn_is_tls13(s) && mt == SSL3_MT_CLIENT_HELLO)
            return move(s, TLS_ST_SR_CLNT_HELLO);
        return unexpected(s);
    default:
        return unexpected(s);
    }
}

size_t max_message_size(SSL_CONNECTION *s)
{
    if (!tsrn_is_tls13(s))
        return tsrn_max_message_size(s);
    switch (state(s)) {
    case TLS_ST_SR_CERT:
    case TLS_ST_SR_CERT_VRFY:
        return tsrn_max_message_size(s);
    case TLS_ST_SR_CLNT_HELLO:
        return kClientHelloMax;
    case TLS_ST_SR_FINISHED:
        return kFinishedMax;
    case TLS_ST_SR_KEY_UPDATE:
        return kKeyUpdateMax;
    case TLS_ST_SR_ACK:
        return tsrn_max_message_size(s);
    default:
        return 0;
    }
}

MSG_PROCESS_RETURN process_message(SSL_CONNECTION *s, PACKET *pkt)
{
    if (!tsrn_is_tls13(s) && state(s) != TLS_ST_SR_CLNT_HELLO)
        return tsrn_srvr12_process_message(s, pkt);
    switch (state(s)) {
    case TLS_ST_SR_CLNT_HELLO:
        return tls_process_client_hello(s, pkt);
    case TLS_ST_SR_CERT:
        return tls_process_client_certificate(s, pkt);
    case TLS_ST_SR_CERT_VRFY:
        return tls_process_cert_verify(s, pkt);
    case TLS_ST_SR_FINISHED:
        return tls_process_finished(s, pkt);
    case TLS_ST_SR_KEY_UPDATE:
        return tls_process_key_update(s, pkt);
    case TLS_ST_SR_END_OF_EARLY_DATA:
        return tls_process_end_of_early_data(s, pkt);
    case TLS_ST_SR_ACK:
        return static_cast<MSG_PROCESS_RETURN>(dtls_process_ack(s, pkt));
    default:
        internal(s);
        return MSG_PROCESS_ERROR;
    }
}

// TLS 1.3: for a new session the certificate callback, then the
// certificate and signature scheme to authenticate with; then the stapled
// status.
WORK_STATE tls13_credentials(SSL_CONNECTION *s)
{
    if (!s->hit) {
        const int cb = tsrn_srvr_run_cert_cb(s);
        if (cb < 0)
            return WORK_MORE_B;
        if (cb == 0)
            return WORK_ERROR;
        if (s->hello_retry_request != SSL_HRR_PENDING && !tls_choose_sigalg(s, 1))
            return WORK_ERROR;
    }
    if (s->hello_retry_request != SSL_HRR_PENDING && !tsrn_srvr_status_step(s))
        return WORK_ERROR;
    return WORK_FINISHED_STOP;
}

// After the ClientHello: the early decisions, then (new session) the
// certificate and signature scheme to authenticate with.
WORK_STATE post_process_client_hello(SSL_CONNECTION *s)
{
    const int r = tls_early_post_process_client_hello(s);
    if (r < 0)
        return WORK_MORE_A;
    if (r == 0)
        return WORK_ERROR;
    if (!tsrn_is_tls13(s))
        return tsrn_srvr_late_client_hello(s, WORK_MORE_B);
    return tls13_credentials(s);
}

WORK_STATE post_process_message(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (state(s) == TLS_ST_SR_CLNT_HELLO) {
        // A ClientHello callback or a certificate/SRP callback that asked
        // to be called again resumes where it stopped.
        if (tsrn_is_tls13(s) && wst == WORK_MORE_B)
            return tls13_credentials(s);
        if (wst == WORK_MORE_B || wst == WORK_MORE_C)
            return tsrn_srvr_late_client_hello(s, wst);
        return post_process_client_hello(s);
    }
    if (!tsrn_is_tls13(s))
        return tsrn_srvr12_post_process_message(s, wst);
    if (state(s) == TLS_ST_SR_CERT)
        return tls_post_process_client_certificate(s, wst);
    internal(s);
    return WORK_ERROR;
}

WORK_STATE pre_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (below13(s))
        return tsrn_srvr12_pre_work(s, wst);
    switch (state(s)) {
    case TLS_ST_OK:
        return tls_finish_handshake(s, wst, 1, 1);
    case TLS_ST_EARLY_DATA:
        // Reading early data: the handshake returns to the application now
        // (after a HelloRetryRequest too; the second hello is read later).
        if (s->rlayer.early_data_state == SSL_EARLY_DATA_ACCEPTING)
            return tls_finish_handshake(s, wst, 1, 1);
        return statem_flush(s) == 1 ? WORK_FINISHED_CONTINUE : WORK_MORE_A;
    default:
        return WORK_FINISHED_CONTINUE;
    }
}

// A client may close its side right after its Finished: tickets that can
// no longer reach it do not turn the completed handshake into a failure.
WORK_STATE flush_tickets(SSL_CONNECTION *s)
{
    tsrn_sys_error_clear();
    if (statem_flush(s) == 1)
        return WORK_FINISHED_CONTINUE;
    if (SSL_get_error(SSL_CONNECTION_GET_SSL(s), 0) == SSL_ERROR_SYSCALL
        && tsrn_sys_error_is_peer_gone(tsrn_sys_error_last())) {
        s->rwstate = SSL_NOTHING;
        return WORK_FINISHED_CONTINUE;
    }
    return WORK_MORE_A;
}

WORK_STATE post_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (below13(s) && s->hello_retry_request != SSL_HRR_PENDING)
        return tsrn_srvr12_post_work(s, wst);
    s->init_num = 0;
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    switch (state(s)) {
    case TLS_ST_SW_SRVR_HELLO:
        if (s->hello_retry_request == SSL_HRR_PENDING)
            return statem_flush(s) == 1 ? WORK_FINISHED_CONTINUE : WORK_MORE_A;
        // Handshake keys both ways from here on.
        if (!enc->key_block_setup(s) || !tls13_save_handshake_hash(s)
            || !enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_SERVER | SSL3_CC_WRITE))
            return WORK_ERROR;
        // DTLS takes the read keys when the first record under them
        // arrives. Accepted early data keeps the early key until
        // EndOfEarlyData.
        if (tsrn_is_dtls(s)) {
            dtls1_expect_next_read_epoch(s);
            return WORK_FINISHED_CONTINUE;
        }
        if (s->early_data_status != SSL_EARLY_DATA_ACCEPTED
            && !enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_SERVER | SSL3_CC_READ))
            return WORK_ERROR;
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_SW_FINISHED: {
        if (statem_flush(s) != 1)
            return WORK_MORE_A;
        size_t dummy = 0;
        if (!enc->master_secret_generate(s, s->s3.hs.master_secret, s->s3.hs.handshake_secret, 0,
                                         &dummy)
            || !tls13_save_server_finished_hash(s)
            || !enc->cipher_state_change(s, SSL3_CC_APPLICATION | SSL3_CC_SERVER | SSL3_CC_WRITE))
            return WORK_ERROR;
        return WORK_FINISHED_CONTINUE;
    }
    case TLS_ST_SW_SESSION_TICKET:
        return flush_tickets(s);
    case TLS_ST_SW_CERT_REQ:
        if (s->post_handshake_auth == SSL_PHA_REQUEST_PENDING)
            return statem_flush(s) == 1 ? WORK_FINISHED_CONTINUE : WORK_MORE_A;
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_SW_KEY_UPDATE:
        if (statem_flush(s) != 1)
            return WORK_MORE_A;
        return dtls_key_update_sent(s) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    case TLS_ST_SW_ACK:
        // An ACK the transport did not take yet is reported, not dropped.
        return statem_flush(s) == 1 ? WORK_FINISHED_CONTINUE : WORK_MORE_A;
    default:
        (void)wst;
        return WORK_FINISHED_CONTINUE;
    }
}

// A ticket the key callback declined is counted but not sent.
CON_FUNC_RETURN session_ticket(SSL_CONNECTION *s, WPACKET *pkt)
{
    return tls_construct_new_session_ticket(s, pkt);
}

int construct_message(SSL_CONNECTION *s, tsrn_confunc_f *confunc, int *mt)
{
    if (below13(s) && s->hello_retry_request != SSL_HRR_PENDING)
        return tsrn_srvr12_construct_message(s, confunc, mt);
    switch (state(s)) {
    case TLS_ST_SW_ACK:
        *confunc = dtls_construct_ack_message;
        *mt = DTLS13_MT_ACK;
        return 1;
    case TLS_ST_SW_SRVR_HELLO:
        *confunc = tls_construct_server_hello;
        *mt = SSL3_MT_SERVER_HELLO;
        return 1;
    case TLS_ST_SW_ENCRYPTED_EXTENSIONS:
        *confunc = tls_construct_server_encrypted_extensions;
        *mt = SSL3_MT_ENCRYPTED_EXTENSIONS;
        return 1;
    case TLS_ST_SW_CERT_REQ:
        *confunc = tls_construct_certificate_request;
        *mt = SSL3_MT_CERTIFICATE_REQUEST;
        return 1;
    case TLS_ST_SW_CERT:
        *confunc = tls_construct_server_certificate;
        *mt = SSL3_MT_CERTIFICATE;
        return 1;
    case TLS_ST_SW_CERT_VRFY:
        *confunc = tls_construct_cert_verify;
        *mt = SSL3_MT_CERTIFICATE_VERIFY;
        return 1;
    case TLS_ST_SW_FINISHED:
        *confunc = tls_construct_finished;
        *mt = SSL3_MT_FINISHED;
        return 1;
    case TLS_ST_SW_SESSION_TICKET:
        *confunc = session_ticket;
        *mt = SSL3_MT_NEWSESSION_TICKET;
        return 1;
    case TLS_ST_SW_KEY_UPDATE:
        *confunc = tls_construct_key_update;
        *mt = SSL3_MT_KEY_UPDATE;
        return 1;
    case TLS_ST_EARLY_DATA:
        *confunc = nullptr;
        *mt = SSL3_MT_DUMMY;
        return 1;
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE, nullptr);
        return 0;
    }
}

// DTLS 1.3: every flight is resent until acknowledged, except the ACK
// itself; the rules below DTLS 1.3 are those of srvr_statem12.cc.
int use_timer(SSL_CONNECTION *s)
{
    if (below13(s))
        return tsrn_srvr12_use_timer(s);
    const int st = s->statem.hand_state;
    return st != TLS_ST_OK && st != TLS_ST_SW_ACK && s->statem.use_timer;
}

constexpr tsrn_statem_handlers kServerHandlers = {
    read_transition, max_message_size, process_message, post_process_message,
    write_transition, pre_work,        post_work,       construct_message,
    use_timer};

}  // namespace

const tsrn_statem_handlers *tsrn_statem_server_handlers(void) { return &kServerHandlers; }
