// The server's handler set below TLS 1.3: the full flight (Certificate,
// ServerKeyExchange, CertificateRequest, ServerHelloDone), the client's
// Certificate, ClientKeyExchange, CertificateVerify, ChangeCipherSpec,
// NextProtocol and Finished, the ticket, and the abbreviated handshake of a resumed session.
#include "../../config/config_local.h"
#include "../hs_local.h"
#include "../../ssl_later.h"
#include "../../session/ssl_sess_local.h"
#include "../kex_cke.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "../../dtls/d1_state.h"
#include "tessarn/dtls1.h"
#include "tessarn/err.h"

namespace {

// Drives the server through the pre-TLS 1.3 handshake by moving a single hand_state value from
// message to message. The write transition picks the next message to send or stops so that the
// client can be read. The read transition checks the arriving message type against the state and
// moves on or raises a fatal alert. The remaining entry points switch on the state that a
// transition has just set, so a transition must come first: construction, work before and after
// sending, processing and the timer choice. Helpers over the chosen cipher and the verify mode
// decide which optional messages appear.
int &st12(SSL_CONNECTION *s) { return s->statem.hand_state; }

WRITE_TRAN go12(SSL_CONNECTION *s, int next)
{
    // The state is stored before CONTINUE is returned, because the pre-work, construct and
    // post-work switches read it to learn which message is being sent.
    st12(s) = next;
    return WRITE_TRAN_CONTINUE;
}

int move12(SSL_CONNECTION *s, int next)
{
    st12(s) = next;
    return 1;
}

int unexpected12(SSL_CONNECTION *s)
{
    // Returning 0 after the alert lets the read transition end in one expression; hand_state keeps
    // its old value.
    tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
    return 0;
}

bool by_certificate(const SSL_CIPHER *c)
{
    // A missing cipher counts as not certificate based, so the write transition then skips
    // Certificate instead of dereferencing null.
    return c != nullptr && (c->algorithm_auth & (SSL_aNULL | SSL_aSRP | SSL_aPSK)) == 0;
}

// The message that follows the ServerKeyExchange slot.
WRITE_TRAN after_key_exchange(SSL_CONNECTION *s)
{
    return go12(s, server_requests_client_certificate(s) ? TLS_ST_SW_CERT_REQ : TLS_ST_SW_SRVR_DONE);
}

WRITE_TRAN after_status(SSL_CONNECTION *s)
{
    return server_sends_key_exchange(s) ? go12(s, TLS_ST_SW_KEY_EXCH) : after_key_exchange(s);
}

bool peer_credentials(const SSL_CONNECTION *s)
{
    // Either an X.509 peer certificate or a raw public key counts, since both leave a key that a
    // CertificateVerify signature can be checked with.
    return s->session != nullptr && (s->session->peer != nullptr || s->session->peer_rpk != nullptr);
}

}  // namespace

int server_sends_key_exchange(SSL_CONNECTION *s)
{
    // Without a chosen cipher there is nothing to decide from, so the answer is no message.
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr)
        return 0;
    const uint32_t mkey = c->algorithm_mkey;
    // These exchanges need server parameters, such as an ephemeral public key, before the client
    // can answer, so the message is mandatory for them.
    if ((mkey & (SSL_kDHE | SSL_kECDHE | SSL_kSRP | SSL_kECDHEPSK | SSL_kDHEPSK)) != 0)
        return 1;
    // Plain PSK and RSA-PSK have only the identity hint to convey. With no hint configured the
    // message is left out and the flight goes on to CertificateRequest or ServerHelloDone.
    return (mkey & (SSL_kPSK | SSL_kRSAPSK)) != 0 && s->cert != nullptr
           && s->cert->psk_identity_hint != nullptr;
}

int server_requests_client_certificate(SSL_CONNECTION *s)
{
    // The tests run from the verify mode to the cipher, and the first one that fails means no
    // request. SSL_VERIFY_PEER is the precondition: the other mode bits have no effect without it.
    const int mode = s->verify_mode;
    if ((mode & SSL_VERIFY_PEER) == 0)
        return 0;
    // In TLS 1.3 a server set to authenticate after the handshake holds the request back until one
    // is pending, so the main handshake carries none.
    if (tsrn_is_tls13(s) && (mode & SSL_VERIFY_POST_HANDSHAKE) != 0
        && s->post_handshake_auth != SSL_PHA_REQUEST_PENDING)
        return 0;
    // With the client-once bit set, one request already sent on this connection suppresses later
    // ones, for instance in a renegotiation.
    if (s->certreqs_sent > 0 && (mode & SSL_VERIFY_CLIENT_ONCE) != 0)
        return 0;
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr)
        return 0;
    // An anonymous cipher normally rules out a request; the application overrides that by
    // demanding a peer certificate.
    if ((c->algorithm_auth & SSL_aNULL) != 0 && (mode & SSL_VERIFY_FAIL_IF_NO_PEER_CERT) == 0)
        return 0;
    return (c->algorithm_auth & (SSL_aSRP | SSL_aPSK)) == 0;
}

int tls_server_should_request_cert(SSL_CONNECTION *s) { return server_requests_client_certificate(s); }

WRITE_TRAN tsrn_srvr12_write_transition(SSL_CONNECTION *s)
{
    switch (st12(s)) {
    case TLS_ST_OK:
        // request_state is cleared before moving on, so one request yields one HelloRequest. The
        // path is OK, HELLO_REQ, OK again; on that second visit the test fails, and
        // tls_setup_handshake prepares for the ClientHello before writing stops.
        if (s->statem.request_state == TLS_ST_SW_HELLO_REQ) {
            s->statem.request_state = TLS_ST_BEFORE;
            return go12(s, TLS_ST_SW_HELLO_REQ);
        }
        return tls_setup_handshake(s) ? WRITE_TRAN_FINISHED : WRITE_TRAN_ERROR;
    case TLS_ST_BEFORE:
        return WRITE_TRAN_FINISHED;
    case TLS_ST_SW_HELLO_REQ:
        return go12(s, TLS_ST_OK);
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
        return WRITE_TRAN_FINISHED;
    case TLS_ST_SR_CLNT_HELLO:
        if (tsrn_dtls_hello_verify_due(s))
            return go12(s, DTLS_ST_SW_HELLO_VERIFY_REQUEST);
        // A refused renegotiation goes straight back to the open state.
        if (!s->s3.renegotiate && !tsrn_is_first_handshake(s))
            return go12(s, TLS_ST_OK);
        return go12(s, TLS_ST_SW_SRVR_HELLO);
    case TLS_ST_SW_SRVR_HELLO:
        // A resumed session skips certificates and key exchange: ServerHello, an optional ticket,
        // ChangeCipherSpec, Finished, and then the client is read. The server thus finishes first
        // here, while in a full handshake the client does.
        if (s->hit)
            return go12(s, s->ticket_expected ? TLS_ST_SW_SESSION_TICKET : TLS_ST_SW_CHANGE);
        if (!by_certificate(s->new_cipher))
            return after_status(s);
        return go12(s, TLS_ST_SW_CERT);
    case TLS_ST_SW_CERT:
        // The status message is considered only after a Certificate has been sent, because the
        // stapled response speaks for that certificate.
        if (s->srv_status_expected)
            return go12(s, TLS_ST_SW_CERT_STATUS);
        return after_status(s);
    case TLS_ST_SW_CERT_STATUS:
        return after_status(s);
    case TLS_ST_SW_KEY_EXCH:
        return after_key_exchange(s);
    case TLS_ST_SW_CERT_REQ:
        return go12(s, TLS_ST_SW_SRVR_DONE);
    case TLS_ST_SW_SRVR_DONE:
        return WRITE_TRAN_FINISHED;
    case TLS_ST_SR_FINISHED:
        // On resumption the server's Finished has already gone out, so the client's Finished
        // closes the handshake. Otherwise the server still owes its ticket, ChangeCipherSpec and
        // Finished.
        if (s->hit)
            return go12(s, TLS_ST_OK);
        return go12(s, s->ticket_expected ? TLS_ST_SW_SESSION_TICKET : TLS_ST_SW_CHANGE);
    case TLS_ST_SW_SESSION_TICKET:
        return go12(s, TLS_ST_SW_CHANGE);
    case TLS_ST_SW_CHANGE:
        return go12(s, TLS_ST_SW_FINISHED);
    case TLS_ST_SW_FINISHED:
        // The mirror of the client Finished case: a resumed handshake stops writing to await the
        // client's ChangeCipherSpec, and a full one is complete.
        return s->hit ? WRITE_TRAN_FINISHED : go12(s, TLS_ST_OK);
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return WRITE_TRAN_ERROR;
    }
}

int tsrn_srvr12_read_transition(SSL_CONNECTION *s, int mt)
{
    // Each state accepts one message type, chosen by flags set earlier. A match moves hand_state,
    // and tsrn_srvr12_process_message then dispatches on the new value; anything else ends in an
    // alert.
    switch (st12(s)) {
    case TLS_ST_BEFORE:
    case TLS_ST_OK:
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
        return mt == SSL3_MT_CLIENT_HELLO ? move12(s, TLS_ST_SR_CLNT_HELLO) : unexpected12(s);
    case TLS_ST_SW_SRVR_DONE:
        // Once a certificate was requested, the client's Certificate message may not be skipped;
        // ClientKeyExchange at this point is fatal.
        if (s->cert_request)
            return mt == SSL3_MT_CERTIFICATE ? move12(s, TLS_ST_SR_CERT) : unexpected12(s);
        return mt == SSL3_MT_CLIENT_KEY_EXCHANGE ? move12(s, TLS_ST_SR_KEY_EXCH) : unexpected12(s);
    case TLS_ST_SR_CERT:
        return mt == SSL3_MT_CLIENT_KEY_EXCHANGE ? move12(s, TLS_ST_SR_KEY_EXCH) : unexpected12(s);
    case TLS_ST_SR_KEY_EXCH:
        // A client that presented a certificate or raw key must prove it holds the private key, so
        // going directly to ChangeCipherSpec is refused. Without credentials, or with
        // no_cert_verify set, control falls through and ChangeCipherSpec is expected.
        if (peer_credentials(s) && s->statem.no_cert_verify == 0)
            return mt == SSL3_MT_CERTIFICATE_VERIFY ? move12(s, TLS_ST_SR_CERT_VRFY)
                                                    : unexpected12(s);
        [[fallthrough]];
    case TLS_ST_SR_CERT_VRFY:
    // This state is reached for reading on resumption, where the server has finished first and the
    // client's ChangeCipherSpec comes next.
    case TLS_ST_SW_FINISHED:
        return mt == SSL3_MT_CHANGE_CIPHER_SPEC ? move12(s, TLS_ST_SR_CHANGE) : unexpected12(s);
    case TLS_ST_SR_CHANGE:
        // After an announced protocol list the client's choice comes first.
        if (s->exts.npn_seen)
            return mt == SSL3_MT_NEXT_PROTO ? move12(s, TLS_ST_SR_NEXT_PROTO) : unexpected12(s);
        [[fallthrough]];
    case TLS_ST_SR_NEXT_PROTO:
        return mt == SSL3_MT_FINISHED ? move12(s, TLS_ST_SR_FINISHED) : unexpected12(s);
    default:
        return unexpected12(s);
    }
}

MSG_PROCESS_RETURN tsrn_srvr12_process_message(SSL_CONNECTION *s, PACKET *pkt)
{
    switch (st12(s)) {
    case TLS_ST_SR_CLNT_HELLO:
        return tls_process_client_hello(s, pkt);
    case TLS_ST_SR_CERT:
        return tls_process_client_certificate(s, pkt);
    case TLS_ST_SR_KEY_EXCH:
        return tls_process_client_key_exchange(s, pkt);
    case TLS_ST_SR_CERT_VRFY:
        return tls_process_cert_verify(s, pkt);
    case TLS_ST_SR_CHANGE:
        return tls_process_change_cipher_spec(s, pkt);
    case TLS_ST_SR_NEXT_PROTO:
        return tls_process_next_proto(s, pkt);
    case TLS_ST_SR_FINISHED:
        return tls_process_finished(s, pkt);
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return MSG_PROCESS_ERROR;
    }
}

WORK_STATE tsrn_srvr12_post_process_message(SSL_CONNECTION *s, WORK_STATE wst)
{
    // Only these two messages have deferred work, so being called in another state is an internal
    // error and not a no-op.
    switch (st12(s)) {
    case TLS_ST_SR_CERT:
        return tls_post_process_client_certificate(s, wst);
    case TLS_ST_SR_KEY_EXCH:
        return tls_post_process_client_key_exchange(s, wst);
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return WORK_ERROR;
    }
}

WORK_STATE tsrn_srvr12_pre_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    switch (st12(s)) {
    case TLS_ST_SW_HELLO_REQ:
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
        // The shutdown flags are cleared because a fresh handshake is about to run on this
        // connection.
        s->shutdown = 0;
        // A new exchange starts: nothing of an earlier flight is resent.
        if (tsrn_is_dtls(s))
            dtls1_clear_sent_buffer(s, 0);
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_SW_CHANGE:
        // The break leaves the switch for the shared fatal alert below it: keys cannot be derived
        // without a session.
        if (s->session == nullptr)
            break;
        // The session takes the negotiated cipher if it has none yet. One that already names a
        // different cipher is rejected, since its keys would not fit what ServerHello announced.
        if (s->session->cipher == nullptr) {
            s->session->cipher = s->new_cipher;
        } else if (s->session->cipher != s->new_cipher) {
            break;
        }
        // The key block has to exist before the message is sent, because the post-work for this
        // same state switches the write side to those keys.
        return SSL_CONNECTION_GET_SSL(s)->method->enc->key_block_setup(s) ? WORK_FINISHED_CONTINUE
                                                                          : WORK_ERROR;
    case TLS_ST_OK:
        return tls_finish_handshake(s, wst, 1, 1);
    default:
        return WORK_FINISHED_CONTINUE;
    }
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return WORK_ERROR;
}

WORK_STATE tsrn_srvr12_post_work(SSL_CONNECTION *s, WORK_STATE)
{
    // The message just sent is finished with, so the buffered length is reset before the next one
    // is built or read.
    s->init_num = 0;
    switch (st12(s)) {
    case TLS_ST_SW_HELLO_REQ:
        // WORK_MORE_A asks to be called again when the flush did not complete. The transcript is
        // reset only after a full flush, so it starts empty for the coming ClientHello.
        if (statem_flush(s) != 1)
            return WORK_MORE_A;
        return ssl3_init_finished_mac(s) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
        // The exchange is stateless: the transcript starts again with the
        // second ClientHello, which is read as a first record.
        if (statem_flush(s) != 1)
            return WORK_MORE_A;
        // DTLS1_BAD_VER keeps its running transcript here; the other versions restart it.
        if (s->version != DTLS1_BAD_VER && !ssl3_init_finished_mac(s))
            return WORK_ERROR;
        s->first_packet = 1;
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_SW_CHANGE:
        // The write keys change after ChangeCipherSpec has gone out under the old ones, so
        // Finished is the first message protected by the new keys. Switching earlier would encrypt
        // ChangeCipherSpec itself.
        return SSL_CONNECTION_GET_SSL(s)->method->enc->cipher_state_change(
                   s, SSL3_CC_SERVER | SSL3_CC_WRITE)
                   ? WORK_FINISHED_CONTINUE
                   : WORK_ERROR;
    // The server waits for the client or is done after these messages, so buffered data must reach
    // the transport now or the peer could wait for a flight that was never sent.
    case TLS_ST_SW_SRVR_DONE:
    case TLS_ST_SW_FINISHED:
        return statem_flush(s) == 1 ? WORK_FINISHED_CONTINUE : WORK_MORE_A;
    default:
        return WORK_FINISHED_CONTINUE;
    }
}

int tsrn_srvr12_construct_message(SSL_CONNECTION *s, tsrn_confunc_f *confunc, int *mt)
{
    switch (st12(s)) {
    // HelloRequest has no body, so there is no construct function and the type alone describes it.
    case TLS_ST_SW_HELLO_REQ:
        *confunc = nullptr;
        *mt = SSL3_MT_HELLO_REQUEST;
        return 1;
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
        *confunc = dtls_construct_hello_verify_request;
        *mt = DTLS1_MT_HELLO_VERIFY_REQUEST;
        return 1;
    case TLS_ST_SW_SRVR_HELLO:
        *confunc = tls_construct_server_hello;
        *mt = SSL3_MT_SERVER_HELLO;
        return 1;
    case TLS_ST_SW_CERT:
        *confunc = tls_construct_server_certificate;
        *mt = SSL3_MT_CERTIFICATE;
        return 1;
    case TLS_ST_SW_CERT_STATUS:
        *confunc = tls_construct_certificate_status;
        *mt = SSL3_MT_CERTIFICATE_STATUS;
        return 1;
    case TLS_ST_SW_KEY_EXCH:
        *confunc = tls_construct_server_key_exchange;
        *mt = SSL3_MT_SERVER_KEY_EXCHANGE;
        return 1;
    case TLS_ST_SW_CERT_REQ:
        *confunc = tls_construct_certificate_request;
        *mt = SSL3_MT_CERTIFICATE_REQUEST;
        return 1;
    case TLS_ST_SW_SRVR_DONE:
        *confunc = tls_construct_server_hello_done;
        *mt = SSL3_MT_SERVER_DONE;
        return 1;
    case TLS_ST_SW_SESSION_TICKET:
        *confunc = tls_construct_new_session_ticket;
        *mt = SSL3_MT_NEWSESSION_TICKET;
        return 1;
    // DTLS needs its own constructor here, while the other messages share one between both
    // transports.
    case TLS_ST_SW_CHANGE:
        *confunc = tsrn_is_dtls(s) ? dtls_construct_change_cipher_spec
                                   : tls_construct_change_cipher_spec;
        *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
        return 1;
    case TLS_ST_SW_FINISHED:
        *confunc = tls_construct_finished;
        *mt = SSL3_MT_FINISHED;
        return 1;
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE, nullptr);
        return 0;
    }
}

int tsrn_srvr12_use_timer(SSL_CONNECTION *s)
{
    switch (st12(s)) {
    case DTLS_ST_SW_HELLO_VERIFY_REQUEST:
    case TLS_ST_SW_SESSION_TICKET:
    case TLS_ST_SW_CHANGE:
        // A HelloVerifyRequest is never resent, and the last flight only
        // when the client shows it was lost by resending its Finished.
        s->statem.use_timer = 0;
        break;
    case TLS_ST_SW_SRVR_HELLO:
        // ServerHello opens a flight that should be resent if no answer comes. The messages after
        // it leave the setting alone until a ticket or ChangeCipherSpec turns it off: a full first
        // flight keeps the timer, a resumed one loses it at ChangeCipherSpec.
        s->statem.use_timer = 1;
        break;
    default:
        break;
    }
    return s->statem.use_timer;
}
