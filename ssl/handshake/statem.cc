// The handshake loop: alternates between the write sub-machine (choose,
// build and send the next message) and the read sub-machine (read one
// message, check that it may come now, process it), asking the role's
// handler set at every step. A step that would block leaves every sub-state
// in place so that the next call resumes exactly there.
#include <cerrno>

#include "statem.h"
#include "statem_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// A callback set on the connection wins over the one on its context, so the context's callback
// serves only connections that have none.
SSL_info_cb info_callback_of(const SSL_CONNECTION *s)
{
    if (s->info_callback != nullptr)
        return s->info_callback;
    return SSL_CONNECTION_GET_CTX(s)->info_callback;
}

// A null cb makes this a no-op, so callers report events without testing first. When user_ssl is
// set, the application receives that object instead of the inner connection.
void info(const SSL_CONNECTION *s, SSL_info_cb cb, int where, int val)
{
    if (cb != nullptr)
        cb(s->user_ssl != nullptr ? s->user_ssl : &s->ssl, where, val);
}

// Handlers installed on the connection take precedence. The fallback depends on s->server, which
// start_pass sets before either sub-machine asks for its handlers.
const tsrn_statem_handlers *handlers_of(const SSL_CONNECTION *s)
{
    if (s->statem.handlers != nullptr)
        return s->statem.handlers;
    return s->server ? tsrn_statem_server_handlers() : tsrn_statem_client_handlers();
}

int loop_event(const SSL_CONNECTION *s) { return s->server ? SSL_CB_ACCEPT_LOOP : SSL_CB_CONNECT_LOOP; }

// A failure not reported through the fatal entry becomes "missing fatal".
void check_fatal(SSL_CONNECTION *s)
{
    if (s->statem.in_init == 0 || s->statem.flow != MSG_FLOW_ERROR)
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_FATAL, nullptr);
}

bool is_more(WORK_STATE w) { return w == WORK_MORE_A || w == WORK_MORE_B || w == WORK_MORE_C; }

// The protocol version of the connection suits its kind and the security
// settings.
bool version_fits(const SSL_CONNECTION *s, int server)
{
    // The high byte names the protocol family: TLS 1.2 is 0x0303 and gives 0x03, DTLS 1.2 is
    // 0xFEFD and gives 0xFE. The pre-standard DTLS value 0x0100 gives 0x01, which passes for a
    // client and is refused for a server.
    const int hi = (s->version >> 8) & 0xFF;
    if (tsrn_is_dtls(s)) {
        if (hi != 0xFE && (server || hi != 0x01))
            return false;
    } else if (hi != 0x03) {
        return false;
    }
    return ssl_security_version(s, s->version) != 0;
}

// Reads messages until the flow turns or ends. SUB_STATE_ERROR covers both a real failure and a
// read that would block; they differ in st->flow, which the fatal entry moves to MSG_FLOW_ERROR.
// After a block, read_step and read_work still name the step to resume.
SUB_STATE_RETURN read_state_machine(SSL_CONNECTION *s)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    const tsrn_statem_handlers *h = handlers_of(s);
    SSL_info_cb cb = info_callback_of(s);
    const bool dtls = tsrn_is_dtls(s);
    // start_pass requests this on a first handshake. The mark is turned into first_packet once, so
    // re-entering after a blocked read does not set it again.
    if (st->first_read_pending) {
        s->first_packet = 1;
        st->first_read_pending = 0;
    }
    for (;;) {
        switch (st->read_step) {
        case READ_STATE_HEADER: {
            // After a DTLS 1.3 ACK state the handler is run with -1, which is no wire message
            // type, so that it can leave that state before a message is awaited.
            if (dtls && tsrn_is_tls13(s)
                && (st->hand_state == TLS_ST_CR_ACK || st->hand_state == TLS_ST_SR_ACK)
                && !h->read_transition(s, -1))
                return SUB_STATE_ERROR;
            int mt = 0;
            size_t len = 0;
            const int ok = dtls ? dtls_get_message(s, &mt) : tls_get_message_header(s, &mt);
            if (!ok) {
                // No message came, but an ACK is owed: finishing here makes the loop switch to
                // writing so that the ACK can go out.
                if (st->ack_send_pending)
                    return SUB_STATE_FINISHED;
                // In DTLS 1.3 with hand_state already at TLS_ST_OK, an empty read is no reason to
                // stay in the handshake. The write buffer is released, init is left and the pass
                // ends successfully.
                if (dtls && tsrn_is_tls13(s) && st->hand_state == TLS_ST_OK
                    && st->flow != MSG_FLOW_ERROR) {
                    if (!ssl_free_wbio_buffer(s)) {
                        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                        return SUB_STATE_ERROR;
                    }
                    tsrn_statem_set_in_init(s, 0);
                    return SUB_STATE_END_HANDSHAKE;
                }
                return SUB_STATE_ERROR;
            }
            // Reported only once a header has arrived, so repeated calls on a blocked read do not
            // repeat the event.
            info(s, cb, loop_event(s), 1);
            if (!h->read_transition(s, mt))
                return SUB_STATE_ERROR;
            // The size check has to follow read_transition, because that call moves hand_state and
            // max_message_size answers for the new state. It also comes before the body is read,
            // so an oversized message is refused on its header alone.
            len = s->hs_message_size;
            if (len > h->max_message_size(s)) {
                tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_EXCESSIVE_MESSAGE_SIZE, nullptr);
                return SUB_STATE_ERROR;
            }
            st->read_step = READ_STATE_BODY;
            break;
        }
        case READ_STATE_BODY: {
            size_t len = 0;
            const int ok = dtls ? dtls_get_message_body(s, &len) : tls_get_message_body(s, &len);
            if (!ok)
                return SUB_STATE_ERROR;
            s->first_packet = 0;
            const auto *start = reinterpret_cast<const unsigned char *>(s->init_buf->data);
            PACKET pkt;
            // The body must lie inside the handshake buffer; an init_msg before its start is
            // treated as an internal error instead of being parsed.
            if (s->init_msg < start || !PACKET_buf_init(&pkt, s->init_msg, len)) {
                tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                return SUB_STATE_ERROR;
            }
            const MSG_PROCESS_RETURN ret = h->process_message(s, &pkt);
            // The message is consumed whatever the result, and the next header read starts with an
            // empty count.
            s->init_num = 0;
            switch (ret) {
            case MSG_PROCESS_ERROR:
                check_fatal(s);
                return SUB_STATE_ERROR;
            case MSG_PROCESS_FINISHED_READING:
                if (dtls && !dtls1_after_message(s)) {
                    check_fatal(s);
                    return SUB_STATE_ERROR;
                }
                return SUB_STATE_FINISHED;
            case MSG_PROCESS_CONTINUE_PROCESSING:
                st->read_step = READ_STATE_POST_PROCESS;
                // Post-processing starts with WORK_MORE_A; later calls pass back whatever value
                // the handler last returned.
                st->read_work = WORK_MORE_A;
                break;
            // This is the MSG_PROCESS_CONTINUE_READING case: the flight goes on, so the next
            // header is read without leaving the loop.
            default:
                st->read_step = READ_STATE_HEADER;
                break;
            }
            break;
        }
        case READ_STATE_POST_PROCESS: {
            const WORK_STATE w = h->post_process_message(s, static_cast<WORK_STATE>(st->read_work));
            st->read_work = w;
            if (w == WORK_ERROR) {
                check_fatal(s);
                return SUB_STATE_ERROR;
            }
            if (w == WORK_FINISHED_CONTINUE) {
                st->read_step = READ_STATE_HEADER;
                break;
            }
            if (w == WORK_FINISHED_STOP || w == WORK_FINISHED_SWAP) {
                if (dtls && !dtls1_after_message(s)) {
                    check_fatal(s);
                    return SUB_STATE_ERROR;
                }
                return SUB_STATE_FINISHED;
            }
            // A WORK_MORE value is already stored in read_work and read_step is unchanged, so the
            // next handshake call goes straight back to the same handler.
            return SUB_STATE_ERROR;  // more to do later
        }
        default:
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return SUB_STATE_ERROR;
        }
    }
}

// Builds the message of the current state into the handshake buffer.
// Returns 1 with write_step SEND or POST_WORK, 0 on failure.
int build_message(SSL_CONNECTION *s, const tsrn_statem_handlers *h)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    tsrn_confunc_f confunc = nullptr;
    int mt = 0;
    if (!h->construct_message(s, &confunc, &mt))
        return 0;
    // A dummy type means the state sends nothing. Moving to POST_WORK skips the send step but
    // still lets the handler finish the state.
    if (mt == SSL3_MT_DUMMY) {
        st->write_step = WRITE_STATE_POST_WORK;
        st->write_work = WORK_MORE_A;
        return 1;
    }
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    WPACKET pkt;
    if (!WPACKET_init(&pkt, s->init_buf)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // From here on, an exit without a finished packet first drops its open sub-packets. The fatal
    // entry comes after that, when pkt no longer has an unfinished message open.
    if (!enc->handshake_header_open(s, &pkt, mt)) {
        WPACKET_drop_subs(&pkt);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // A null constructor is valid: the message then consists of its header and an empty body.
    if (confunc != nullptr) {
        const CON_FUNC_RETURN r = confunc(s, &pkt);
        if (r == CON_FUNC_ERROR) {
            WPACKET_drop_subs(&pkt);
            check_fatal(s);
            return 0;
        }
        // The constructor decided against sending. The header already opened is discarded, and the
        // state continues as for a dummy message.
        if (r == CON_FUNC_DONT_SEND) {
            WPACKET_drop_subs(&pkt);
            st->write_step = WRITE_STATE_POST_WORK;
            st->write_work = WORK_MORE_A;
            return 1;
        }
    }
    if (!enc->handshake_close(s, &pkt, mt) || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Returns a positive value only when the whole message was written. ChangeCipherSpec and ACK are
// not handshake messages, so they go out under their own record types; everything else uses the
// method's handshake write.
int send_message(SSL_CONNECTION *s, const tsrn_statem_handlers *h)
{
    const bool dtls = tsrn_is_dtls(s);
    const int hs = s->statem.hand_state;
    if (dtls && h->use_timer(s))
        dtls1_start_timer(s);
    if (hs == TLS_ST_CW_CHANGE || hs == TLS_ST_SW_CHANGE)
        return dtls ? dtls1_do_write(s, SSL3_RT_CHANGE_CIPHER_SPEC)
                    : tls_write_handshake_buffer(s, SSL3_RT_CHANGE_CIPHER_SPEC);
    if (hs == TLS_ST_CW_ACK || hs == TLS_ST_SW_ACK)
        return dtls ? dtls1_do_write(s, SSL3_RT_ACK) : tls_write_handshake_buffer(s, SSL3_RT_ACK);
    return SSL_CONNECTION_GET_SSL(s)->method->enc->handshake_write(s);
}

// Walks each outgoing message through transition, pre-work, send and post-work. As in the reader,
// SUB_STATE_ERROR also means "blocked", with write_step and write_work kept for the next call.
SUB_STATE_RETURN write_state_machine(SSL_CONNECTION *s)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    const tsrn_statem_handlers *h = handlers_of(s);
    SSL_info_cb cb = info_callback_of(s);
    for (;;) {
        switch (st->write_step) {
        case WRITE_STATE_TRANSITION:
            info(s, cb, loop_event(s), 1);
            switch (h->write_transition(s)) {
            case WRITE_TRAN_CONTINUE:
                st->write_step = WRITE_STATE_PRE_WORK;
                st->write_work = WORK_MORE_A;
                break;
            case WRITE_TRAN_FINISHED:
                return SUB_STATE_FINISHED;
            default:
                check_fatal(s);
                return SUB_STATE_ERROR;
            }
            break;
        case WRITE_STATE_PRE_WORK: {
            const WORK_STATE w = h->pre_work(s, static_cast<WORK_STATE>(st->write_work));
            st->write_work = w;
            if (w == WORK_ERROR) {
                check_fatal(s);
                return SUB_STATE_ERROR;
            }
            if (w == WORK_FINISHED_STOP)
                return SUB_STATE_END_HANDSHAKE;
            if (w == WORK_FINISHED_SWAP)
                return SUB_STATE_FINISHED;
            if (is_more(w))
                return SUB_STATE_ERROR;
            // Must be set before build_message, which overrides it with POST_WORK when nothing is
            // to be sent. Set afterwards, it would send a message that was never built.
            st->write_step = WRITE_STATE_SEND;
            if (!build_message(s, h))
                return SUB_STATE_ERROR;
            break;
        }
        case WRITE_STATE_SEND:
            // On a partial write write_step stays at SEND, so the next call continues with the
            // message already in the buffer and does not construct it a second time.
            if (send_message(s, h) <= 0)
                return SUB_STATE_ERROR;
            st->write_step = WRITE_STATE_POST_WORK;
            st->write_work = WORK_MORE_A;
            break;
        case WRITE_STATE_POST_WORK: {
            const WORK_STATE w = h->post_work(s, static_cast<WORK_STATE>(st->write_work));
            st->write_work = w;
            if (w == WORK_ERROR) {
                check_fatal(s);
                return SUB_STATE_ERROR;
            }
            if (w == WORK_FINISHED_STOP)
                return SUB_STATE_END_HANDSHAKE;
            if (w == WORK_FINISHED_SWAP)
                return SUB_STATE_FINISHED;
            if (is_more(w))
                return SUB_STATE_ERROR;
            st->write_step = WRITE_STATE_TRANSITION;
            break;
        }
        default:
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return SUB_STATE_ERROR;
        }
    }
}

// Step 4 of the loop: a new handshake pass starts. 1 ok, 0 failed (the
// error is raised; *failed_buf is a buffer made here that could not grow).
int start_pass(SSL_CONNECTION *s, int server, SSL_info_cb cb, BUF_MEM **failed_buf)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    if (st->flow == MSG_FLOW_UNINITED) {
        st->hand_state = TLS_ST_BEFORE;
        st->request_state = TLS_ST_BEFORE;
    }
    s->server = server;
    // TLS 1.3 starts further passes for post-handshake messages; those are not announced to the
    // application as a new handshake.
    if (tsrn_is_first_handshake(s) || !tsrn_is_tls13(s))
        info(s, cb, SSL_CB_HANDSHAKE_START, 1);
    if (!version_fits(s, server)) {
        tsrn_statem_fatal(s, -1, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    if (s->init_buf == nullptr) {
        BUF_MEM *buf = BUF_MEM_new();
        if (buf == nullptr) {
            tsrn_statem_fatal(s, -1, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        // Attached before it is grown, so a failed grow leaves the connection pointing at it. The
        // caller frees it through failed_buf and clears init_buf.
        s->init_buf = buf;
        if (!BUF_MEM_grow(buf, SSL3_RT_MAX_PLAIN_LENGTH_STEP)) {
            *failed_buf = buf;
            tsrn_statem_fatal(s, -1, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
    }
    s->init_num = 0;
    s->change_cipher_spec = 0;
    if (!ssl_init_wbio_buffer(s)) {
        tsrn_statem_fatal(s, -1, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // Full setup runs only for a fresh connection or a renegotiation; a later pass for
    // post-handshake messages skips it.
    if (SSL_in_before(&s->ssl) || s->s3.renegotiate) {
        if (!tls_setup_handshake(s))
            return 0;
        if (tsrn_is_first_handshake(s))
            st->first_read_pending = 1;
    }
    // Both roles begin by writing. A role with nothing to send answers WRITE_TRAN_FINISHED, and
    // the loop turns to reading.
    st->flow = MSG_FLOW_WRITING;
    st->write_step = WRITE_STATE_TRANSITION;
    return 1;
}

int state_machine(SSL *ssl, int server)
{
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr)
        return -1;
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    // A failed connection stays failed. Returning before ERR_clear_error leaves the errors already
    // queued for the caller to read.
    if (st->flow == MSG_FLOW_ERROR)
        return -1;
    ERR_clear_error();
    errno = 0;
    SSL_info_cb cb = info_callback_of(s);
    // Counts nested handshake calls; the early return below and the common exit each undo this
    // increment.
    st->in_handshake++;
    if ((st->in_init == 0 || SSL_in_before(ssl)) && (s->s3.flags & TLS1_FLAGS_STATELESS) == 0
        && !SSL_clear(ssl)) {
        st->in_handshake--;
        return -1;
    }
    BUF_MEM *failed_buf = nullptr;
    int ret = -1;
    // Only a new or completed flow starts a pass. A call resuming after a block finds READING or
    // WRITING here and goes directly into the loop.
    if ((st->flow == MSG_FLOW_UNINITED || st->flow == MSG_FLOW_FINISHED)
        && !start_pass(s, server, cb, &failed_buf))
        goto end;
    // A sub-machine that finished hands over to the other one, whose step is reset to its first.
    // Any result other than finished or end of handshake leaves with -1 and the flow untouched.
    while (st->flow != MSG_FLOW_FINISHED) {
        if (st->flow == MSG_FLOW_READING) {
            const SUB_STATE_RETURN r = read_state_machine(s);
            if (r == SUB_STATE_FINISHED) {
                st->flow = MSG_FLOW_WRITING;
                st->write_step = WRITE_STATE_TRANSITION;
            } else if (r == SUB_STATE_END_HANDSHAKE) {
                st->flow = MSG_FLOW_FINISHED;
            } else {
                goto end;
            }
        } else if (st->flow == MSG_FLOW_WRITING) {
            const SUB_STATE_RETURN r = write_state_machine(s);
            if (r == SUB_STATE_FINISHED) {
                st->flow = MSG_FLOW_READING;
                st->read_step = READ_STATE_HEADER;
            } else if (r == SUB_STATE_END_HANDSHAKE) {
                st->flow = MSG_FLOW_FINISHED;
            } else {
                goto end;
            }
        } else {
            check_fatal(s);
            ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            goto end;
        }
    }
    ret = 1;
end:
    st->in_handshake--;
    if (failed_buf != nullptr) {
        BUF_MEM_free(failed_buf);
        s->init_buf = nullptr;
    }
    // The exit event is sent for blocked and failed calls too, with val -1, and with 1 on
    // completion.
    info(s, cb, server ? SSL_CB_ACCEPT_EXIT : SSL_CB_CONNECT_EXIT, ret);
    return ret;
}

}  // namespace

int tsrn_statem_accept(SSL *s) { return state_machine(s, 1); }

int tsrn_statem_connect(SSL *s) { return state_machine(s, 0); }
