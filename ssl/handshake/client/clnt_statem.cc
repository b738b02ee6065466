// The client's handler set of the handshake loop: which message is written
// next, which message is accepted next and how large it may be, which
// constructor or processor runs, and the work before and after each one.
// Serves TLS 1.0 to 1.3; DTLS runs to its 1.2 flights.
#include "../statem_local.h"
#include "clnt_local.h"
#include "../../dtls/d1_state.h"
#include "../kex_cke.h"

namespace {

// Suites with one of these kinds must bring a ServerKeyExchange, which the read transition insists
// on. Members of SSL_PSK outside this set may bring one or leave it out, so they are tested
// separately there.
constexpr uint32_t kServerKeyKinds = SSL_kDHE | SSL_kECDHE | SSL_kDHEPSK | SSL_kECDHEPSK | SSL_kSRP;
// Suites whose server sends no Certificate. The read transition uses this set twice: to decide
// whether a Certificate must follow the ServerHello, and to refuse a CertificateRequest from a
// server that did not authenticate by certificate.
constexpr uint32_t kNoCertAuth = SSL_aNULL | SSL_aSRP | SSL_aPSK;
constexpr uint32_t kSkipCertVerify = 0x10U;  // s3 flag: no CertificateVerify is written

// Returns a reference, so the tables below both test the handshake state and assign to it through
// this call.
int &state(SSL_CONNECTION *s) { return s->statem.hand_state; }
bool middlebox(const SSL_CONNECTION *s)
{
    return (s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0 && !tsrn_is_dtls(s);
}
int early_state(const SSL_CONNECTION *s) { return s->rlayer.early_data_state; }

// Ends the handshake when the write side is asked to continue from a state it has no step for. It
// returns the error value so that a table can report and leave in one statement.
WRITE_TRAN internal_tran(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return WRITE_TRAN_ERROR;
}

// CONTINUE tells the loop to act on the new state: do its pre-work and write its message, or
// finish the handshake for TLS_ST_OK. WRITE_TRAN_FINISHED, by contrast, means nothing more is to
// be written now.
WRITE_TRAN go(SSL_CONNECTION *s, int next)
{
    state(s) = next;
    return WRITE_TRAN_CONTINUE;
}

// The write table once TLS 1.3 is settled. It has no case for the ClientHello or for early data,
// which are handled by the table in tsrn_statem_client_write_transition.
WRITE_TRAN client13_write_transition(SSL_CONNECTION *s)
{
    // 0 means no certificate was asked for, 1 leads to Certificate and CertificateVerify, and any
    // other value to a Certificate alone. With 2, for example, TLS_ST_CW_CERT is entered and goes
    // straight on to TLS_ST_CW_FINISHED.
    const int req = s->cert_request;
    switch (state(s)) {
    case TLS_ST_OK:
        return s->key_update != SSL_KEY_UPDATE_NONE && dtls_key_update_may_start(s)
                   ? go(s, TLS_ST_CW_KEY_UPDATE)
                   : WRITE_TRAN_FINISHED;
    case TLS_ST_CR_CERT_REQ:
        if (s->post_handshake_auth == SSL_PHA_REQUESTED) {
            if (tsrn_is_dtls(s) && !dtls_key_update_may_start(s)) {
                // DTLS 1.3: the answer waits until our new write keys are in.
                s->statem.deferred_key_update_state = TLS_ST_CR_CERT_REQ;
                // Nothing is written now. The connection is parked in the KeyUpdate wait, and
                // client_ack_transition finds the deferred state after an ACK and moves on to the
                // Certificate.
                state(s) = TLS_ST_CW_KEY_UPDATE;
                return WRITE_TRAN_FINISHED;
            }
            return go(s, TLS_ST_CW_CERT);
        }
        // Without a post-handshake request, writing from this state is accepted only when
        // close_notify has already been sent. The request then stays unanswered and the state
        // returns to TLS_ST_OK.
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0)
            return go(s, TLS_ST_OK);
        return internal_tran(s);
    case TLS_ST_CW_FINISHED:
    case TLS_ST_CW_KEY_UPDATE:
        // DTLS 1.3: the state stays until the peer's ACK arrives.
        if (tsrn_is_dtls(s))
            return WRITE_TRAN_FINISHED;
        return go(s, TLS_ST_OK);
    case TLS_ST_CR_SESSION_TICKET:
    case TLS_ST_CR_KEY_UPDATE:
        // DTLS 1.3: while our KeyUpdate waits for its ACK and the new write
        // keys, a message of the peer leaves us in that wait.
        if (tsrn_is_dtls(s) && !dtls_key_update_may_start(s)) {
            state(s) = TLS_ST_CW_KEY_UPDATE;
            return WRITE_TRAN_FINISHED;
        }
        return go(s, TLS_ST_OK);
    case TLS_ST_CR_FINISHED:
        s->clnt.read_time = tsrn_time_now();
        // Early data was in use, so its end has to be settled before the second flight. That path
        // skips the compatibility ChangeCipherSpec below, which already went out between the first
        // hello and the early data.
        if (early_state(s) == SSL_EARLY_DATA_WRITE_RETRY
            || early_state(s) == SSL_EARLY_DATA_FINISHED_WRITING)
            return go(s, TLS_ST_PENDING_EARLY_DATA_END);
        // The compatibility ChangeCipherSpec is sent once per handshake. After a HelloRetryRequest
        // it has already gone out ahead of the second hello, so it is left out here.
        if (middlebox(s) && s->hello_retry_request == SSL_HRR_NONE)
            return go(s, TLS_ST_CW_CHANGE);
        return go(s, req != 0 ? TLS_ST_CW_CERT : TLS_ST_CW_FINISHED);
    case TLS_ST_CW_CHANGE:
        return go(s, req != 0 ? TLS_ST_CW_CERT : TLS_ST_CW_FINISHED);
    case TLS_ST_PENDING_EARLY_DATA_END:
        // EndOfEarlyData is owed only to a server that accepted the early data, and DTLS 1.3 has
        // no such message. In the other cases the flight starts directly with Certificate or
        // Finished.
        if (s->early_data_status == SSL_EARLY_DATA_ACCEPTED && !tsrn_is_dtls(s))
            return go(s, TLS_ST_CW_END_OF_EARLY_DATA);
        [[fallthrough]];
    case TLS_ST_CW_END_OF_EARLY_DATA:
        return go(s, req != 0 ? TLS_ST_CW_CERT : TLS_ST_CW_FINISHED);
    case TLS_ST_CW_CERT:
        return go(s, req == 1 ? TLS_ST_CW_CERT_VRFY : TLS_ST_CW_FINISHED);
    case TLS_ST_CW_CERT_VRFY:
        return go(s, TLS_ST_CW_FINISHED);
    default:
        return internal_tran(s);
    }
}

}  // namespace

// DTLS 1.3: a received ticket or key update, and any resent message the
// server waits on, is acknowledged before the client goes on.
WRITE_TRAN client_ack_transition(SSL_CONNECTION *s, bool *taken)
{
    *taken = false;
    // Leaving with taken false hands the decision to the ordinary TLS 1.3 table. Only the states
    // listed here can owe an ACK or be waiting for one.
    const int st = state(s);
    if (st != TLS_ST_CW_ACK && st != TLS_ST_CR_ACK && st != TLS_ST_CR_SESSION_TICKET
        && st != TLS_ST_CR_KEY_UPDATE && st != TLS_ST_OK && st != TLS_ST_CW_FINISHED
        && st != TLS_ST_CW_KEY_UPDATE)
        return WRITE_TRAN_CONTINUE;
    if (st == TLS_ST_CR_ACK) {
        *taken = true;
        // An ACK that acknowledged everything ends the wait only when the
        // server owes nothing else: mid-handshake, reading goes on.
        if (!dtls_ack_ends_wait(s, s->statem.ack_read_resume_state)) {
            state(s) = s->statem.ack_read_resume_state;
            return WRITE_TRAN_FINISHED;
        }
        // A certificate request deferred behind our KeyUpdate is answered
        // once the new write keys are in.
        if (s->statem.deferred_key_update_state == TLS_ST_CR_CERT_REQ
            && dtls_key_update_may_start(s)) {
            // TLS_ST_BEFORE serves as the "nothing deferred" value. Resetting it before moving on
            // keeps a later ACK from starting the same certificate answer again.
            s->statem.deferred_key_update_state = TLS_ST_BEFORE;
            return go(s, TLS_ST_CW_CERT);
        }
        return go(s, TLS_ST_OK);
    }
    int next = 0;
    if (!dtls_ack_write_step(s, TLS_ST_CW_ACK, &next))
        return WRITE_TRAN_CONTINUE;
    *taken = true;
    // An ACK was just written and next is the state to resume. That state may owe a message of its
    // own, so it is put through the table at once instead of being treated as a state to write.
    if (st == TLS_ST_CW_ACK && next != TLS_ST_OK) {
        state(s) = next;
        return client13_write_transition(s);
    }
    return go(s, next);
}

// Picks the next state to write. The ClientHello, early data and HelloRetryRequest steps of a TLS
// 1.3 handshake also run through the lower table, because they come before the version is settled.
WRITE_TRAN tsrn_statem_client_write_transition(SSL_CONNECTION *s)
{
    if (tsrn_is_tls13(s) && tsrn_is_dtls(s)) {
        // The ACK step comes first, since an acknowledgement that is owed goes out before whatever
        // the ordinary table would choose.
        bool taken = false;
        const WRITE_TRAN t = client_ack_transition(s, &taken);
        if (taken)
            return t;
    }
    if (tsrn_is_tls13(s))
        return client13_write_transition(s);
    switch (state(s)) {
    case TLS_ST_OK:
        if (!s->s3.renegotiate)
            return WRITE_TRAN_FINISHED;
        [[fallthrough]];
    case TLS_ST_BEFORE:
    // The server's HelloVerifyRequest is answered by sending the ClientHello again.
    case DTLS_ST_CR_HELLO_VERIFY_REQUEST:
        return go(s, TLS_ST_CW_CLNT_HELLO);
    case TLS_ST_CW_CLNT_HELLO:
        // With early data the first flight does not end at the hello. In compatibility mode it
        // runs hello, ChangeCipherSpec, early data; otherwise early data follows directly.
        // write_time is then taken in TLS_ST_EARLY_DATA, where that flight ends.
        if (early_state(s) == SSL_EARLY_DATA_CONNECTING)
            return go(s, middlebox(s) ? TLS_ST_CW_CHANGE : TLS_ST_EARLY_DATA);
        s->clnt.write_time = tsrn_time_now();
        return WRITE_TRAN_FINISHED;
    case TLS_ST_EARLY_DATA:
        s->clnt.write_time = tsrn_time_now();
        return WRITE_TRAN_FINISHED;
    // In compatibility mode a ChangeCipherSpec precedes the second hello, unless early data was
    // written, in which case it already followed the first hello.
    case TLS_ST_CR_SRVR_HELLO:
        // Only after a HelloRetryRequest.
        if (middlebox(s) && early_state(s) != SSL_EARLY_DATA_FINISHED_WRITING)
            return go(s, TLS_ST_CW_CHANGE);
        return go(s, TLS_ST_CW_CLNT_HELLO);
    case TLS_ST_CR_SRVR_DONE:
        s->clnt.read_time = tsrn_time_now();
        return go(s, s->cert_request != 0 ? TLS_ST_CW_CERT : TLS_ST_CW_KEY_EXCH);
    case TLS_ST_CW_CERT:
        return go(s, TLS_ST_CW_KEY_EXCH);
    case TLS_ST_CW_KEY_EXCH:
        // A CertificateVerify needs a certificate that was really sent, so only the value 1
        // qualifies. The s3 flag suppresses it even then.
        if (s->cert_request == 1 && (s->s3.flags & kSkipCertVerify) == 0)
            return go(s, TLS_ST_CW_CERT_VRFY);
        return go(s, TLS_ST_CW_CHANGE);
    case TLS_ST_CW_CERT_VRFY:
        return go(s, TLS_ST_CW_CHANGE);
    // One state serves three uses, and the order of the tests tells them apart: the compatibility
    // message before a second hello, the one before early data, and the real ChangeCipherSpec of
    // TLS 1.2 and below. tsrn_statem_client_post_work separates the same uses when it decides
    // about keys.
    case TLS_ST_CW_CHANGE:
        if (s->hello_retry_request == SSL_HRR_PENDING)
            return go(s, TLS_ST_CW_CLNT_HELLO);
        if (early_state(s) == SSL_EARLY_DATA_CONNECTING)
            return go(s, TLS_ST_EARLY_DATA);
        // NextProto is sent under the new keys, so it sits between ChangeCipherSpec and Finished.
        // DTLS does not use it.
        if (!tsrn_is_dtls(s) && s->exts.npn_seen)
            return go(s, TLS_ST_CW_NEXT_PROTO);
        return go(s, TLS_ST_CW_FINISHED);
    case TLS_ST_CW_NEXT_PROTO:
        return go(s, TLS_ST_CW_FINISHED);
    case TLS_ST_CW_FINISHED:
        // In a resumed handshake the server finishes first, so the client's Finished is the last
        // message: CR_FINISHED, CW_CHANGE, CW_FINISHED, OK. In a full one the client finishes
        // first and now waits for the server: CW_FINISHED, CR_CHANGE, CR_FINISHED, OK.
        return s->hit ? go(s, TLS_ST_OK) : WRITE_TRAN_FINISHED;
    case TLS_ST_CR_FINISHED:
        return go(s, s->hit ? TLS_ST_CW_CHANGE : TLS_ST_OK);
    case TLS_ST_CR_HELLO_REQ:
        // A renegotiation the server asked for starts now unless the record
        // layer is busy: it then starts with the next read or write.
        if (!ssl3_start_pending_renegotiation(s, 1))
            return go(s, TLS_ST_OK);
        if (!tls_setup_handshake(s))
            return WRITE_TRAN_ERROR;
        return go(s, TLS_ST_CW_CLNT_HELLO);
    default:
        return internal_tran(s);
    }
}

// Runs after a state is chosen and before its message is built. A step that cannot complete
// returns a WORK_MORE value, which comes back as wst on the next call.
WORK_STATE tsrn_statem_client_pre_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    switch (state(s)) {
    case TLS_ST_CW_CLNT_HELLO:
        s->shutdown = 0;
        // DTLS restarts the transcript with each hello, so a first hello and its
        // HelloVerifyRequest drop out of the Finished hash, as DTLS 1.2 requires. After a
        // HelloRetryRequest it must be kept, because TLS 1.3 hashes that exchange too.
        if (tsrn_is_dtls(s) && s->hello_retry_request == SSL_HRR_NONE) {
            if (!ssl3_init_finished_mac(s))
                return WORK_ERROR;
            // A renegotiation after a resumed handshake: our last flight of
            // that handshake is still kept to answer a resent Finished and
            // must not go out again with the new hello.
            if (s->d1 != nullptr)
                dtls1_clear_sent_buffer(s, 0);
        }
        // A second hello after a HelloRetryRequest leaves the early key.
        if (!tsrn_is_dtls(s) && s->early_data_status == SSL_EARLY_DATA_REJECTED
            && !ssl_set_new_record_layer(s, TLS_ANY_VERSION, RL_DIR_WRITE, RL_LEVEL_NONE, nullptr, 0,
                                         nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                         nullptr, 0, 0, nullptr, nullptr, nullptr))
            return WORK_ERROR;
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_OK:
        return tls_finish_handshake(s, wst, 1, 1);
    case TLS_ST_PENDING_EARLY_DATA_END:
        // Once the application has finished writing early data there is nothing to pause for, and
        // the handshake goes straight on. Otherwise, as with a write still to be retried, this
        // state shares the step of TLS_ST_EARLY_DATA.
        if (early_state(s) == SSL_EARLY_DATA_FINISHED_WRITING || early_state(s) == SSL_EARLY_DATA_NONE)
            return WORK_FINISHED_CONTINUE;
        [[fallthrough]];
    case TLS_ST_EARLY_DATA:
        return tls_finish_handshake(s, wst, 0, 1);
    default:
        return WORK_FINISHED_CONTINUE;
    }
}

namespace {

// Turns the plain success value of the constructor into the type the handshake loop expects from a
// message constructor.
CON_FUNC_RETURN key_exchange(SSL_CONNECTION *s, WPACKET *pkt)
{
    return tls_construct_client_key_exchange(s, pkt) ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
}

// Returns 1 once everything is flushed. Otherwise it stores the given WORK_MORE value for the
// caller to return, so that the same post-work is entered again later.
int flush_or(SSL_CONNECTION *s, WORK_STATE more, WORK_STATE *out)
{
    if (statem_flush(s) != 1) {
        *out = more;
        return 0;
    }
    return 1;
}

}  // namespace

// Names the constructor and message type for the current state. It must cover each state the write
// transition can choose for writing; an unknown state is fatal.
int tsrn_statem_client_construct_message(SSL_CONNECTION *s, tsrn_confunc_f *confunc, int *mt)
{
    switch (state(s)) {
    case TLS_ST_CW_CLNT_HELLO:
        *confunc = tls_construct_client_hello;
        *mt = SSL3_MT_CLIENT_HELLO;
        return 1;
    case TLS_ST_CW_CERT:
        *confunc = tls_construct_client_certificate;
        *mt = SSL3_MT_CERTIFICATE;
        return 1;
    case TLS_ST_CW_KEY_EXCH:
        *confunc = key_exchange;
        *mt = SSL3_MT_CLIENT_KEY_EXCHANGE;
        return 1;
    case TLS_ST_CW_CERT_VRFY:
        *confunc = tls_construct_cert_verify;
        *mt = SSL3_MT_CERTIFICATE_VERIFY;
        return 1;
    case TLS_ST_CW_CHANGE:
        *confunc = tsrn_is_dtls(s) ? dtls_construct_change_cipher_spec : tls_construct_change_cipher_spec;
        *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
        return 1;
    case TLS_ST_CW_FINISHED:
        *confunc = tls_construct_finished;
        *mt = SSL3_MT_FINISHED;
        return 1;
    case TLS_ST_CW_KEY_UPDATE:
        *confunc = tls_construct_key_update;
        *mt = SSL3_MT_KEY_UPDATE;
        return 1;
    case TLS_ST_CW_ACK:
        *confunc = dtls_construct_ack_message;
        *mt = DTLS13_MT_ACK;
        return 1;
    // This state only waits and writes nothing, which the null constructor and the dummy type
    // express.
    case TLS_ST_PENDING_EARLY_DATA_END:
        *confunc = nullptr;
        *mt = SSL3_MT_DUMMY;
        return 1;
    case TLS_ST_CW_END_OF_EARLY_DATA:
        *confunc = tls_construct_end_of_early_data;
        *mt = SSL3_MT_END_OF_EARLY_DATA;
        return 1;
    case TLS_ST_CW_NEXT_PROTO:
        *confunc = tls_construct_next_proto;
        *mt = SSL3_MT_NEXT_PROTO;
        return 1;
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE, nullptr);
        return 0;
    }
}

// Runs after a message is written, and is called again for the same state after a WORK_MORE
// result. Where a flush is needed it therefore comes first, so that the key changes and digest
// steps after it run only once.
WORK_STATE tsrn_statem_client_post_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    s->init_num = 0;
    WORK_STATE more = wst;
    // Offering early data is not enough: the early write keys are installed only if the limit
    // allows at least one byte.
    const bool early = early_state(s) == SSL_EARLY_DATA_CONNECTING && s->max_early_data > 0;
    const auto change = [&](int which) {
        // Before the server's answer the method is still version-flexible:
        // early keys come from the TLS 1.3 schedule itself.
        const int ok = (which & SSL3_CC_EARLY) != 0 ? tls13_change_cipher_state(s, which)
                                                     : s->ssl.method->enc->cipher_state_change(s, which);
        return ok ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    };
    switch (state(s)) {
    case TLS_ST_CW_CLNT_HELLO:
        // Without the compatibility message, early data is the next thing written, so its keys go
        // in right after the hello. With it, the switch waits for TLS_ST_CW_CHANGE, because the
        // ChangeCipherSpec itself must go out unencrypted.
        if (early && !middlebox(s))
            return change(SSL3_CC_EARLY | SSL3_CC_CLIENT | SSL3_CC_WRITE);
        if (!flush_or(s, WORK_MORE_A, &more))
            return more;
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_CW_KEY_EXCH:
        return tls_client_key_exchange_post_work(s) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    case TLS_ST_CW_CHANGE:
        // Here the message is for middleboxes only and changes no keys. The pending retry is
        // tested as well, since the version may not yet be settled as TLS 1.3 at that point.
        if (tsrn_is_tls13(s) || s->hello_retry_request == SSL_HRR_PENDING)
            return WORK_FINISHED_CONTINUE;
        if (early)
            return change(SSL3_CC_EARLY | SSL3_CC_CLIENT | SSL3_CC_WRITE);
        // The suite is stored in the session below and the key block is built from it, so a
        // missing session ends the handshake.
        if (s->session == nullptr)
            return WORK_ERROR;
        // The key block is cut for the session's suite.
        s->session->cipher = s->new_cipher;
        s->session->compress_meth = 0;
        if (!s->ssl.method->enc->key_block_setup(s))
            return WORK_ERROR;
        // Only the client's write direction switches here. The server's direction switches with
        // the server's own ChangeCipherSpec.
        return change(SSL3_CC_CLIENT | SSL3_CC_WRITE);
    case TLS_ST_CW_FINISHED:
        if (!flush_or(s, WORK_MORE_B, &more))
            return more;
        // Up to TLS 1.2 the final write keys were already installed at the ChangeCipherSpec, so
        // the flush is all that remains.
        if (!tsrn_is_tls13(s))
            return WORK_FINISHED_CONTINUE;
        // Keeps the transcript as it stands after the client's Finished. client13_read_transition
        // restores it when a post-handshake CertificateRequest arrives.
        if (!tls13_save_handshake_digest_for_pha(s))
            return WORK_ERROR;
        // A Finished that answers a post-handshake request is already sent under application keys,
        // and deriving them again would put the two sides out of step. Only the Finished of the
        // main handshake switches to them.
        if (s->post_handshake_auth != SSL_PHA_REQUESTED)
            return change(SSL3_CC_APPLICATION | SSL3_CC_CLIENT | SSL3_CC_WRITE);
        return WORK_FINISHED_CONTINUE;
    case TLS_ST_CW_KEY_UPDATE:
        if (!flush_or(s, WORK_MORE_A, &more))
            return more;
        // Called for TLS as well as DTLS, since both reach TLS_ST_CW_KEY_UPDATE.
        return dtls_key_update_sent(s) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    case TLS_ST_CW_ACK:
        // An ACK the transport did not take yet is reported, not dropped.
        if (!flush_or(s, WORK_MORE_A, &more))
            return more;
        return WORK_FINISHED_CONTINUE;
    default:
        return WORK_FINISHED_CONTINUE;
    }
}

// In a resumed handshake the client's ChangeCipherSpec and Finished are the last flight and get no
// reply, so no resend timer may run for them. The flag cleared at the first of the two still holds
// for the second. For an ACK the answer is 0 but the flag is left alone.
int tsrn_statem_client_use_timer(SSL_CONNECTION *s)
{
    if (state(s) == TLS_ST_CW_CHANGE && s->hit)
        s->statem.use_timer = 0;
    // An ACK is never resent.
    return state(s) != TLS_ST_CW_ACK && s->statem.use_timer;
}

namespace {

// Returns 0, the read transition's refusal, so a table can reject a message in one expression.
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

// The order of server messages in TLS 1.3. Each state names the messages that may follow it, and
// anything else is fatal, so a skipped Certificate or CertificateVerify cannot pass.
int client13_read_transition(SSL_CONNECTION *s, int mt)
{
    switch (state(s)) {
    case TLS_ST_CW_CLNT_HELLO:
        return mt == SSL3_MT_SERVER_HELLO ? move(s, TLS_ST_CR_SRVR_HELLO) : unexpected(s);
    case TLS_ST_CR_SRVR_HELLO:
        return mt == SSL3_MT_ENCRYPTED_EXTENSIONS ? move(s, TLS_ST_CR_ENCRYPTED_EXTENSIONS)
                                                  : unexpected(s);
    case TLS_ST_CR_ENCRYPTED_EXTENSIONS:
        // A resumed session is authenticated by its pre-shared key, so Finished follows directly,
        // and a Certificate or CertificateRequest is refused.
        if (s->hit)
            return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_CR_FINISHED) : unexpected(s);
        if (mt == SSL3_MT_CERTIFICATE_REQUEST)
            return move(s, TLS_ST_CR_CERT_REQ);
        return mt == SSL3_MT_CERTIFICATE ? move(s, TLS_ST_CR_CERT) : unexpected(s);
    case TLS_ST_CR_CERT_REQ:
        return mt == SSL3_MT_CERTIFICATE ? move(s, TLS_ST_CR_CERT) : unexpected(s);
    case TLS_ST_CR_CERT:
    case TLS_ST_CR_COMP_CERT:
        return mt == SSL3_MT_CERTIFICATE_VERIFY ? move(s, TLS_ST_CR_CERT_VRFY) : unexpected(s);
    case TLS_ST_CR_CERT_VRFY:
        return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_CR_FINISHED) : unexpected(s);
    // Post-handshake messages. The two write states are listed too because DTLS 1.3 stays in them
    // until the peer's ACK arrives, and the server may send meanwhile.
    case TLS_ST_OK:
    case TLS_ST_CW_FINISHED:
    case TLS_ST_CW_KEY_UPDATE:
        if (mt == SSL3_MT_NEWSESSION_TICKET)
            return move(s, TLS_ST_CR_SESSION_TICKET);
        // QUIC updates its keys by its own means and forbids the TLS KeyUpdate message, so it is
        // refused there as unexpected.
        if (mt == SSL3_MT_KEY_UPDATE && (s->s3.flags & TLS1_FLAGS_QUIC) == 0)
            return move(s, TLS_ST_CR_KEY_UPDATE);
        // Accepted only if the client offered post-handshake authentication and no request is in
        // progress. Moving to SSL_PHA_REQUESTED makes a second request fail this test until the
        // state is set back.
        if (mt == SSL3_MT_CERTIFICATE_REQUEST && s->post_handshake_auth == SSL_PHA_EXT_SENT) {
            s->post_handshake_auth = SSL_PHA_REQUESTED;
            if (!tls13_restore_handshake_digest_for_pha(s))
                return 0;
            return move(s, TLS_ST_CR_CERT_REQ);
        }
        return unexpected(s);
    default:
        return unexpected(s);
    }
}

}  // namespace

// Checks a received message type against the current state and moves to the matching read state; 0
// means refused. The processor is later chosen from that new state alone.
int tsrn_statem_client_read_transition(SSL_CONNECTION *s, int mt)
{
    if (tsrn_is_tls13(s) && tsrn_is_dtls(s) && dtls_ack_read_step(s, mt, TLS_ST_CR_ACK))
        return 1;
    // A negative type that the ACK step did not take is let through with the state unchanged.
    if (mt < 0)
        return 1;
    if (tsrn_is_tls13(s))
        return client13_read_transition(s, mt);
    // Before a ServerHello has chosen a suite there may be no cipher. mkey is then 0 and by_cert
    // false, so the tests below stay well defined.
    const SSL_CIPHER *c = s->new_cipher;
    const uint32_t mkey = c != nullptr ? c->algorithm_mkey : 0;
    const bool by_cert = c != nullptr && (c->algorithm_auth & kNoCertAuth) == 0;
    switch (state(s)) {
    case TLS_ST_OK:
        return mt == SSL3_MT_HELLO_REQUEST ? move(s, TLS_ST_CR_HELLO_REQ) : unexpected(s);
    case TLS_ST_CW_CLNT_HELLO:
        if (tsrn_is_dtls(s) && mt == DTLS1_MT_HELLO_VERIFY_REQUEST)
            return move(s, DTLS_ST_CR_HELLO_VERIFY_REQUEST);
        [[fallthrough]];
    case TLS_ST_EARLY_DATA:
        return mt == SSL3_MT_SERVER_HELLO ? move(s, TLS_ST_CR_SRVR_HELLO) : unexpected(s);
    case TLS_ST_CR_SRVR_HELLO:
        if (s->hit) {
            // In a resumed handshake a promised ticket comes before the ChangeCipherSpec and may
            // not be left out. In a full handshake the same rule is applied after the client's
            // Finished.
            if (s->ticket_expected)
                return mt == SSL3_MT_NEWSESSION_TICKET ? move(s, TLS_ST_CR_SESSION_TICKET) : unexpected(s);
            return mt == SSL3_MT_CHANGE_CIPHER_SPEC ? move(s, TLS_ST_CR_CHANGE) : unexpected(s);
        }
        if (by_cert)
            return mt == SSL3_MT_CERTIFICATE ? move(s, TLS_ST_CR_CERT) : unexpected(s);
        // Suites without a certificate. An anonymous ECDHE suite must send its key exchange, and
        // an early ServerHelloDone is refused; a suite in SSL_PSK but outside kServerKeyKinds may
        // send either message.
        if (mt == SSL3_MT_SERVER_KEY_EXCHANGE && ((mkey & kServerKeyKinds) != 0 || (mkey & SSL_PSK) != 0))
            return move(s, TLS_ST_CR_KEY_EXCH);
        if (mt == SSL3_MT_SERVER_DONE && (mkey & kServerKeyKinds) == 0)
            return move(s, TLS_ST_CR_SRVR_DONE);
        return unexpected(s);
    case TLS_ST_CR_CERT:
    case TLS_ST_CR_COMP_CERT:
        // The CertificateStatus stays optional even when the server announced it: any other
        // message falls through and is judged as if the status had been skipped.
        if (s->clnt.status_expected && mt == SSL3_MT_CERTIFICATE_STATUS)
            return move(s, TLS_ST_CR_CERT_STATUS);
        [[fallthrough]];
    case TLS_ST_CR_CERT_STATUS:
        // An ephemeral or SRP suite cannot go on without the server's parameters, so nothing else
        // is accepted here. With plain RSA neither test matches, and the message falls through to
        // the CertificateRequest and ServerHelloDone checks.
        if ((mkey & kServerKeyKinds) != 0)
            return mt == SSL3_MT_SERVER_KEY_EXCHANGE ? move(s, TLS_ST_CR_KEY_EXCH) : unexpected(s);
        if ((mkey & SSL_PSK) != 0 && mt == SSL3_MT_SERVER_KEY_EXCHANGE)
            return move(s, TLS_ST_CR_KEY_EXCH);
        [[fallthrough]];
    case TLS_ST_CR_KEY_EXCH:
        if (mt == SSL3_MT_CERTIFICATE_REQUEST && by_cert)
            return move(s, TLS_ST_CR_CERT_REQ);
        [[fallthrough]];
    case TLS_ST_CR_CERT_REQ:
        return mt == SSL3_MT_SERVER_DONE ? move(s, TLS_ST_CR_SRVR_DONE) : unexpected(s);
    case TLS_ST_CW_FINISHED:
        if (s->ticket_expected)
            return mt == SSL3_MT_NEWSESSION_TICKET ? move(s, TLS_ST_CR_SESSION_TICKET) : unexpected(s);
        [[fallthrough]];
    case TLS_ST_CR_SESSION_TICKET:
        return mt == SSL3_MT_CHANGE_CIPHER_SPEC ? move(s, TLS_ST_CR_CHANGE) : unexpected(s);
    case TLS_ST_CR_CHANGE:
        return mt == SSL3_MT_FINISHED ? move(s, TLS_ST_CR_FINISHED) : unexpected(s);
    default:
        return unexpected(s);
    }
}

// The limit comes from one shared function; no choice by state is made here.
size_t tsrn_statem_client_max_message_size(SSL_CONNECTION *s)
{
    return tsrn_max_message_size(s);
}

namespace {

// On success reading goes on, since the status message is followed by more of the server's flight.
MSG_PROCESS_RETURN process_cert_status(SSL_CONNECTION *s, PACKET *pkt)
{
    return tls_process_cert_status_body(s, 0, pkt) ? MSG_PROCESS_CONTINUE_READING : MSG_PROCESS_ERROR;
}

// Only records the wish to renegotiate. The new handshake is started by the write transition from
// TLS_ST_CR_HELLO_REQ, which runs once reading is reported as finished.
MSG_PROCESS_RETURN process_hello_req(SSL_CONNECTION *s, PACKET *pkt)
{
    if (PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if ((s->options & SSL_OP_NO_RENEGOTIATION) != 0) {
        // Refused: one warning no_renegotiation, the connection stays open.
        tls_queue_alert(s, SSL3_AL_WARNING, SSL_AD_NO_RENEGOTIATION);
        return MSG_PROCESS_FINISHED_READING;
    }
    // DTLS starts over with a new session; TLS may resume the current one.
    if (tsrn_is_dtls(s))
        ssl_request_full_renegotiation(s);
    else
        ssl_request_abbreviated_renegotiation(s);
    return MSG_PROCESS_FINISHED_READING;
}

MSG_PROCESS_RETURN process_internal(SSL_CONNECTION *s, PACKET *)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return MSG_PROCESS_ERROR;
}

}  // namespace

// Relies on the read transition having already moved the state, so the state identifies the
// message in pkt.
MSG_PROCESS_RETURN tsrn_statem_client_process_message(SSL_CONNECTION *s, PACKET *pkt)
{
    switch (state(s)) {
    case DTLS_ST_CR_HELLO_VERIFY_REQUEST:
        return dtls_process_hello_verify(s, pkt);
    case TLS_ST_CR_ACK:
        // dtls_process_ack has a different result type, so its values must agree with those of
        // MSG_PROCESS_RETURN.
        return static_cast<MSG_PROCESS_RETURN>(dtls_process_ack(s, pkt));
    case TLS_ST_CR_SRVR_HELLO:
        return tls_process_server_hello(s, pkt);
    case TLS_ST_CR_CERT:
        return tls_process_server_certificate(s, pkt);
    case TLS_ST_CR_CERT_STATUS:
        return process_cert_status(s, pkt);
    case TLS_ST_CR_KEY_EXCH:
        return tls_process_key_exchange(s, pkt);
    case TLS_ST_CR_CERT_REQ:
        return tls_process_certificate_request(s, pkt);
    case TLS_ST_CR_SRVR_DONE:
        return tls_process_server_done(s, pkt);
    case TLS_ST_CR_SESSION_TICKET:
        return tls_process_new_session_ticket(s, pkt);
    case TLS_ST_CR_CHANGE:
        return tls_process_change_cipher_spec(s, pkt);
    case TLS_ST_CR_FINISHED:
        return tls_process_finished(s, pkt);
    case TLS_ST_CR_ENCRYPTED_EXTENSIONS:
        return tls_process_encrypted_extensions(s, pkt);
    case TLS_ST_CR_CERT_VRFY:
        return tls_process_cert_verify(s, pkt);
    case TLS_ST_CR_HELLO_REQ:
        return process_hello_req(s, pkt);
    case TLS_ST_CR_KEY_UPDATE:
        return tls_process_key_update(s, pkt);
    default:
        return process_internal(s, pkt);
    }
}

// Second stage for messages whose handling may have to stop and be resumed. wst carries the point
// reached from one call to the next, and a state without such a stage is fatal.
WORK_STATE tsrn_statem_client_post_process_message(SSL_CONNECTION *s, WORK_STATE wst)
{
    switch (state(s)) {
    case TLS_ST_CR_CERT:
    case TLS_ST_CR_COMP_CERT:
        return tls_post_process_server_certificate(s, wst);
    case TLS_ST_CR_CERT_REQ:
    // Both server messages can lead to the preparation of the client's own certificate. In a TLS
    // 1.3 handshake CertificateVerify is the later one, following the CertificateRequest and the
    // server's Certificate.
    case TLS_ST_CR_CERT_VRFY:
        return tls_prepare_client_certificate(s, wst);
    default:
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return WORK_ERROR;
    }
}

namespace {

// The entries are positional, so their order must match the members of tsrn_statem_handlers.
constexpr tsrn_statem_handlers kClientHandlers = {
    tsrn_statem_client_read_transition, tsrn_statem_client_max_message_size,
    tsrn_statem_client_process_message, tsrn_statem_client_post_process_message,
    tsrn_statem_client_write_transition, tsrn_statem_client_pre_work,
    tsrn_statem_client_post_work,        tsrn_statem_client_construct_message,
    tsrn_statem_client_use_timer};

}  // namespace

// The table is constant and lives as long as the program, so callers share it and must not free
// it.
const tsrn_statem_handlers *tsrn_statem_client_handlers(void) { return &kClientHandlers; }
