// DTLS 1.3 internals: post-handshake client authentication beside an
// unacknowledged KeyUpdate, tickets, interleaved application data and a
// second request, and the write-key change that waits for it.
#include <cstdlib>
#include <cstring>

#include "dtls13_core_epochs.h"
#include "dtls13_core_frame.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace d13 {

namespace {

// The PHA pair: no tickets unless counted, client authentication allowed.
int pha_pair(pair &p, int count_tickets)
{
    if (!p.contexts(0))
        return 0;
    // Client authentication after the handshake has to be allowed on the context before
    // p.objects() runs, because an SSL object takes this setting from its context when it is
    // created. The client offers the capability in its ClientHello, and without that offer the
    // server may not send a request later.
    SSL_CTX_set_post_handshake_auth(p.cctx, 1);
    if (count_tickets) {
        // The counter is shared by the tests, so it is zeroed here before the callback is
        // installed. The later checks for exactly 1 then count only the tickets of this pair.
        ticket_count = 0;
        SSL_CTX_ctrl(p.cctx, 44, 1, nullptr);
        SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    }
    return p.objects() && TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE));
}

// SSL_verify_client_post_handshake only schedules the CertificateRequest; the SSL_do_handshake
// call after it writes the message. The verify mode is set first because a request needs
// SSL_VERIFY_PEER. Without the fail-if-no-certificate flag, a client that answers with an empty
// Certificate still completes the authentication.
int pha_request(SSL *server)
{
    SSL_set_verify(server, SSL_VERIFY_PEER, nullptr);
    return TEST_int_eq(SSL_verify_client_post_handshake(server), 1)
           && TEST_int_eq(SSL_do_handshake(server), 1);
}

// Works in the same two steps as pha_request: the first call schedules a NewSessionTicket and the
// handshake call sends it. The message then waits in the client's read BIO until the client reads
// or a test takes it away.
int pha_ticket(SSL *server)
{
    return TEST_int_eq(SSL_new_session_ticket(server), 1)
           && TEST_int_eq(SSL_do_handshake(server), 1);
}

// The tests use a read that yields nothing as their pump. It lets s work through the handshake
// messages and ACKs waiting in its read BIO and send its own answers. WANT_READ is the only
// accepted outcome, so a fatal error fails the step.
int pha_wants_read(SSL *s, size_t len) { return TEST_int_eq(read_error(s, len), SSL_ERROR_WANT_READ); }

// Simulates loss of everything on its way to s. An empty BIO fails the step, so a test can't go on
// believing it lost a flight that was never sent.
int pha_drop_all(SSL *s) { return TEST_int_gt(drain(SSL_get_rbio(s)), 0); }

// Forces the retransmission timer to be due instead of waiting for it, then lets SSL_handle_events
// resend what is still in the sent queue.
int pha_expire(SSL *s)
{
    expire_timer(SSL_CONNECTION_FROM_SSL(s));
    return TEST_int_eq(SSL_handle_events(s), 1);
}

// Messages kept for retransmission. An entry leaves the queue once it is acknowledged, explicitly
// or by the peer's answer, so the tests read this size as the number of messages still
// outstanding.
size_t pha_sent(const SSL_CONNECTION *s) { return pqueue_size(&s->d1->sent_messages); }

// Entries of the sent queue of message type mt that went out in records.
size_t pha_count_type(SSL_CONNECTION *s, int mt)
{
    size_t found = 0;
    piterator it = pqueue_first(&s->d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        const auto *msg = static_cast<const hm_fragment *>(item->data);
        // An entry without record numbers has nothing an ACK could name, so it is not counted even
        // if its type matches.
        if (msg->msg_header.type == mt && tsrn_list_record_number_num(&msg->rec_nums) != 0)
            found++;
    }
    return found;
}

// Everything pending in a read BIO, appended into buf.
int pha_take_all(SSL *s, unsigned char *buf, size_t cap, size_t *len)
{
    BIO *b = SSL_get_rbio(s);
    *len = 0;
    // One BIO_read may return less than all that is pending, such as a single datagram, so the
    // loop appends until the BIO is empty. Records stay whole in buf, but the borders between
    // datagrams are lost.
    while (BIO_ctrl_pending(b) > 0) {
        // A full buffer with data still pending is a failure. Without this check the next read
        // would ask for zero bytes.
        if (!TEST_size_t_lt(*len, cap))
            return 0;
        const int r = BIO_read(b, buf + *len, static_cast<int>(cap - *len));
        if (!TEST_int_gt(r, 0))
            return 0;
        *len += static_cast<size_t>(r);
    }
    return TEST_size_t_gt(*len, 0);
}

// Splits a datagram into unified-header records (16-bit sequence number,
// length present, no connection id): the count, or -1.
int pha_split_records(const unsigned char *d, size_t len, size_t off[4], size_t reclen[4])
{
    int n = 0;
    size_t pos = 0;
    while (pos < len) {
        // The count is tested first, so a fifth record gives -1 before anything is written past
        // the four-entry arrays. The masks demand the fixed bits 001, no connection id, a 16-bit
        // sequence number and a length. A first byte of 0x2F passes: 0x20, 0x00 and 0x0C after
        // masking. A plaintext handshake record, 0x16, fails the first mask.
        if (n == 4 || len - pos < 5 || (d[pos] & 0xE0) != 0x20 || (d[pos] & 0x10) != 0
            || (d[pos] & 0x0C) != 0x0C)
            return -1;
        // The header takes five bytes: one of flags, two of sequence number, two of length. Length
        // bytes 0x01 0x02 give a body of 258 and a record of 263 bytes.
        const size_t body = (static_cast<size_t>(d[pos + 3]) << 8) | d[pos + 4];
        // The body is compared with what remains, not added to pos, and the five-byte check above
        // keeps the subtraction from wrapping. A truncated last record therefore gives -1.
        if (len - pos - 5 < body)
            return -1;
        off[n] = pos;
        reclen[n++] = 5 + body;
        pos += 5 + body;
    }
    return n;
}

}  // namespace

int test_dtls13_cert_req_preserves_flight(void)
{
    pair p;
    // The client's KeyUpdate is lost, so it stays in the sent queue with the timer running. The
    // server's request arriving next must not displace it: the queue still holds that one
    // KeyUpdate, the state stays at CW_KEY_UPDATE, and the client sends nothing in reply yet. A
    // second key update is refused meanwhile.
    if (!pha_pair(p, 0) || !TEST_size_t_eq(pha_sent(p.sc), 0) || !TEST_size_t_eq(pha_sent(p.cc), 0)
        || !TEST_int_eq(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(p.client, SSL_do_handshake) || !TEST_size_t_eq(pha_sent(p.cc), 1)
        || !pha_drop_all(p.server) || !TEST_size_t_eq(pha_sent(p.cc), 1) || !pha_request(p.server)
        || !TEST_size_t_eq(pha_sent(p.sc), 1) || !pha_wants_read(p.client, 1)
        || !TEST_size_t_eq(pha_sent(p.cc), 1) || !TEST_false(timer_stopped(p.cc))
        || !TEST_size_t_eq(pha_count_type(p.cc, SSL3_MT_KEY_UPDATE), 1)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_KEY_UPDATE)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !TEST_int_eq(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 0))
        return 0;
    // The refused SSL_key_update may leave an entry in the error queue. SSL_get_error consults
    // that queue, so a stale entry would turn the WANT_READ expected below into SSL_ERROR_SSL.
    ERR_clear_error();
    const int r = SSL_write(p.client, "x", 1);
    // Application data is held back while the KeyUpdate is outstanding. The forced timeout resends
    // it, the server's read acknowledges it, and the client's next read then answers the waiting
    // request. The queue now holds two messages, ending with Finished, and the server's last read
    // completes the authentication.
    if (!TEST_int_le(r, 0) || !TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0) || !pha_expire(p.client)
        || !pha_wants_read(p.server, 1) || !pha_wants_read(p.client, 1)
        || !TEST_size_t_eq(pha_sent(p.cc), 2)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_FINISHED)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !pha_wants_read(p.server, 1)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED))
        return 0;
    return 1;
}

int test_dtls13_cert_req_explicit_ack_preserves_ticket(void)
{
    pair p;
    if (!pha_pair(p, 1) || !pha_request(p.server) || !TEST_size_t_eq(pha_sent(p.sc), 1))
        return 0;
    // Only the CertificateRequest is in the queue, so its head is the message to acknowledge.
    // recnum points into that entry and is used only before the server processes the ACK.
    pitem *item = pqueue_peek(&p.sc->d1->sent_messages);
    if (!TEST_ptr(item))
        return 0;
    const dtls1_record_number *recnum =
        tsrn_list_record_number_head(&static_cast<hm_fragment *>(item->data)->rec_nums);
    if (!TEST_ptr(recnum))
        return 0;
    // Room for exactly one record number: a two-byte list length, then eight bytes each of epoch
    // and sequence number, 18 in all. WPACKET_finish fills in the length, which is 16 here.
    unsigned char ack[18];
    size_t acklen = 0, written = 0;
    WPACKET pkt;
    if (!TEST_true(WPACKET_init_static_len(&pkt, ack, sizeof(ack), 2)))
        return 0;
    const int built = TEST_true(WPACKET_put_bytes_u64(&pkt, recnum->epoch))
                      && TEST_true(WPACKET_put_bytes_u64(&pkt, recnum->seq))
                      && TEST_true(WPACKET_finish(&pkt))
                      && TEST_true(WPACKET_get_total_written(&pkt, &acklen));
    if (!built)
        WPACKET_drop_subs(&pkt);
    // The hand-made ACK reaches the server before the client has read the request, and it alone
    // empties the server's queue. The client then answers, but the server sends a ticket, which is
    // lost, before reading that answer. Completing the authentication must leave the ticket queued
    // and its timer running, since the request it would retire is already gone. The forced resend
    // delivers the ticket once.
    if (!built || !TEST_int_eq(dtls1_write_bytes(p.cc, SSL3_RT_ACK, ack, acklen, &written), 1)
        || !TEST_size_t_eq(written, acklen) || !TEST_int_gt(BIO_flush(p.cc->wbio), 0)
        || !pha_wants_read(p.server, 1) || !TEST_size_t_eq(pha_sent(p.sc), 0)
        || !pha_wants_read(p.client, 1) || !pha_ticket(p.server) || !TEST_size_t_eq(pha_sent(p.sc), 1)
        || !pha_drop_all(p.client) || !pha_wants_read(p.server, 1)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !TEST_size_t_eq(pha_sent(p.sc), 1) || !TEST_false(timer_stopped(p.sc))
        || !TEST_size_t_eq(pha_count_type(p.sc, SSL3_MT_NEWSESSION_TICKET), 1)
        || !pha_expire(p.server) || !pha_wants_read(p.client, 1) || !TEST_int_eq(ticket_count, 1))
        return 0;
    return 1;
}

int test_dtls13_cert_req_finished_preserves_ticket(void)
{
    pair p;
    // Here no explicit ACK is sent first, so request and ticket are queued together and the count
    // is 2. The client's Finished retires the request but says nothing about the lost ticket, so
    // exactly one entry, the ticket, must remain and be resent.
    if (!pha_pair(p, 1) || !pha_request(p.server) || !TEST_size_t_eq(pha_sent(p.sc), 1)
        || !pha_wants_read(p.client, 1) || !pha_ticket(p.server) || !TEST_size_t_eq(pha_sent(p.sc), 2)
        || !pha_drop_all(p.client) || !pha_wants_read(p.server, 1)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !TEST_size_t_eq(pha_sent(p.sc), 1) || !TEST_false(timer_stopped(p.sc))
        || !TEST_size_t_eq(pha_count_type(p.sc, SSL3_MT_NEWSESSION_TICKET), 1)
        || !pha_expire(p.server) || !pha_wants_read(p.client, 1) || !TEST_int_eq(ticket_count, 1))
        return 0;
    return 1;
}

int test_dtls13_pha_interleaved_app_data(int idx)
{
    pair p;
    unsigned char held[2048], flight[4096], buf[64];
    size_t heldlen = 0, flightlen = 0;
    // GOOD is written before the authentication starts but held back, so it can be delivered in
    // the middle of the client's flight as a reordered datagram.
    if (!pha_pair(p, 0) || !TEST_int_eq(SSL_write(p.client, "GOOD", 4), 4)
        || !pha_take_all(p.server, held, sizeof(held), &heldlen) || !pha_request(p.server)
        || !pha_wants_read(p.client, sizeof(buf))
        || !pha_take_all(p.server, flight, sizeof(flight), &flightlen))
        return 0;
    size_t off[4], reclen[4];
    BIO *srb = SSL_get_rbio(p.server);
    // A client answering with an empty Certificate sends no CertificateVerify, so the flight is
    // two records: Certificate, then Finished. Delivering only the first parks the server in
    // SR_CERT, still reading epoch 3, when the held application data arrives.
    if (!TEST_int_eq(pha_split_records(flight, flightlen, off, reclen), 2)
        || !deliver(srb, flight + off[0], reclen[0]) || !pha_wants_read(p.server, sizeof(buf))
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_SR_CERT) || !TEST_true(SSL_in_init(p.server))
        || !TEST_uint64_eq(p.sc->rlayer.rrl->epoch, 3) || !deliver(srb, held, heldlen))
        return 0;
    // Index 1 lets the server read the application data on its own, which must be buffered and not
    // returned while the authentication is open. Otherwise the data and Finished wait together and
    // a single SSL_read has to handle both.
    if (idx == 1
        && (!pha_wants_read(p.server, sizeof(buf))
            || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_SR_CERT)
            || !TEST_false(SSL_is_init_finished(p.server))
            || !TEST_size_t_eq(pqueue_size(p.sc->rlayer.d->buffered_app_data), 1)))
        return 0;
    // Once Finished arrives, the same SSL_read completes the authentication and hands over GOOD,
    // leaving the buffer empty. The exchanges after it show that nothing is delivered twice and
    // that both directions still work.
    if (!deliver(srb, flight + off[1], reclen[1])
        || !TEST_int_eq(SSL_read(p.server, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "GOOD", 4)
        || !TEST_true(SSL_is_init_finished(p.server))
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !TEST_size_t_eq(pqueue_size(p.sc->rlayer.d->buffered_app_data), 0)
        || !pha_wants_read(p.client, sizeof(buf)) || !TEST_true(SSL_is_init_finished(p.client))
        || !TEST_int_eq(SSL_write(p.client, "next", 4), 4)
        || !TEST_int_eq(SSL_read(p.server, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "next", 4)
        || !TEST_int_eq(SSL_write(p.server, "reply", 5), 5)
        || !TEST_int_eq(SSL_read(p.client, buf, sizeof(buf)), 5)
        || !TEST_mem_eq(buf, 5, "reply", 5) || !pha_wants_read(p.server, sizeof(buf)))
        return 0;
    return 1;
}

int test_dtls13_pha_second_request_survives_buffered_dispatch(void)
{
    pair p;
    unsigned char ticket[2048], certreq2[2048];
    size_t ticketlen = 0, certreq2len = 0;
    if (!pha_pair(p, 0) || !pha_request(p.server) || !pha_wants_read(p.client, 2048)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED))
        return 0;
    // Discards what the server sent after the first authentication, its ACK included, so the
    // client still regards its flight as outstanding and stays in SSL_PHA_REQUESTED.
    drain(SSL_get_rbio(p.client));
    // Ticket and second request are captured separately and delivered in reverse order. The
    // request comes too early in the message sequence and is buffered, which the count of 1 shows.
    // The ticket then fills the gap, and both are handled in one read. The ticket ends the first
    // authentication, but the client must finish in SSL_PHA_REQUESTED for the second one, which
    // the server then completes.
    if (!TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED) || !pha_ticket(p.server)
        || !pha_take_all(p.client, ticket, sizeof(ticket), &ticketlen)
        || !TEST_int_eq(SSL_verify_client_post_handshake(p.server), 1)
        || !TEST_int_eq(SSL_do_handshake(p.server), 1)
        || !pha_take_all(p.client, certreq2, sizeof(certreq2), &certreq2len)
        || !deliver(SSL_get_rbio(p.client), certreq2, certreq2len)
        || !pha_wants_read(p.client, 2048) || !TEST_size_t_eq(pqueue_size(&p.cc->d1->rcvd_messages), 1)
        || !TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED)
        || !deliver(SSL_get_rbio(p.client), ticket, ticketlen) || !pha_wants_read(p.client, 2048)
        || !TEST_size_t_eq(pqueue_size(&p.cc->d1->rcvd_messages), 0)
        || !TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !pha_wants_read(p.client, 2048) || !pha_expire(p.client)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !pha_wants_read(p.server, 2048) || !pha_wants_read(p.client, 2048)
        || !TEST_true(SSL_is_init_finished(p.client)) || !send_byte(p.server, p.client, 's')
        || !send_byte(p.client, p.server, 'c'))
        return 0;
    return 1;
}

// ---- A key update meeting an authentication ----

int test_dtls13_pha_defer_waits_for_write_key_install(void)
{
    pair p;
    unsigned char ack1[2048];
    size_t ack1len = 0;
    if (!pha_pair(p, 0))
        return 0;
    // Epochs are compared with this starting value, because installing the new write key raises it
    // by exactly one.
    const uint64_t epoch_before = dtls1_get_epoch(p.cc, SSL3_CC_WRITE);
    // The server's ACK of the first authentication flight is held in ack1, so that flight stays
    // outstanding while a ticket lets the client go on. The later KeyUpdate is acknowledged, yet
    // the write epoch must not move while the older flight is open. A second request is deferred
    // for the same reason, with its state saved in deferred_key_update_state. Delivering ack1
    // installs the key, raises the epoch by one, clears the deferral and releases the answer.
    if (!pha_request(p.server) || !pha_wants_read(p.client, 2048)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_FINISHED)
        || !TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !pha_take_all(p.client, ack1, sizeof(ack1), &ack1len) || !pha_ticket(p.server)
        || !pha_wants_read(p.client, 2048) || !TEST_true(SSL_is_init_finished(p.client))
        || !TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_EXT_SENT)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(p.client, SSL_do_handshake) || !TEST_true(p.cc->d1->key_update_write_pending)
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_WRITE), epoch_before)
        || !pha_wants_read(p.server, 2048)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_READ), epoch_before + 1)
        || !pha_wants_read(p.client, 2048) || !TEST_true(p.cc->d1->key_update_write_pending)
        || !TEST_false(dtls_has_unacked_key_update(p.cc))
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_WRITE), epoch_before)
        || !pha_request(p.server) || !pha_wants_read(p.client, 2048)
        || !TEST_int_eq(p.cc->statem.deferred_key_update_state, TLS_ST_CR_CERT_REQ)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_KEY_UPDATE)
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_WRITE), epoch_before)
        || !deliver(SSL_get_rbio(p.client), ack1, ack1len) || !pha_wants_read(p.client, 2048)
        || !TEST_false(p.cc->d1->key_update_write_pending)
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_WRITE), epoch_before + 1)
        || !TEST_int_eq(p.cc->statem.deferred_key_update_state, TLS_ST_BEFORE)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !pha_wants_read(p.client, 2048) || !TEST_true(SSL_is_init_finished(p.client))
        || !send_byte(p.server, p.client, 's') || !send_byte(p.client, p.server, 'c'))
        return 0;
    return 1;
}

int test_dtls13_pha_completion_eviction_blocks_new_actions(void)
{
    pair p;
    if (!pha_pair(p, 0))
        return 0;
    const uint64_t epoch_before = dtls1_get_epoch(p.sc, SSL3_CC_WRITE);
    // The client's ACK of the ticket is lost, and so is its first answer to the request. The
    // KeyUpdate's ACK thus can't install the key. The resent answer completes the authentication
    // and retires the request, but the ticket is still unacknowledged, so the install stays
    // pending. Until it happens, a new ticket, request or key update is refused, while application
    // data continues under the old epoch.
    if (!pha_ticket(p.server) || !pha_wants_read(p.client, 2048) || !pha_drop_all(p.server)
        || !pha_request(p.server) || !pha_wants_read(p.client, 2048) || !pha_drop_all(p.server)
        || !TEST_int_eq(SSL_key_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(p.server, SSL_do_handshake) || !TEST_true(p.sc->d1->key_update_write_pending)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_WRITE), epoch_before)
        || !pha_wants_read(p.client, 2048) || !pha_wants_read(p.server, 2048)
        || !pha_expire(p.client) || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !pha_wants_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
        || !TEST_true(p.sc->d1->key_update_write_pending)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_WRITE), epoch_before)
        || !TEST_int_eq(SSL_new_session_ticket(p.server), 0)
        || !TEST_int_eq(SSL_verify_client_post_handshake(p.server), 0)
        || !TEST_int_eq(SSL_key_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED), 0)
        || !send_byte(p.server, p.client, 's') || !send_byte(p.client, p.server, 'c'))
        return 0;
    return 1;
}

int test_dtls13_pha_install_failure(void)
{
    pair p;
    if (!pha_pair(p, 0))
        return 0;
    const uint64_t epoch_before = dtls1_get_epoch(p.sc, SSL3_CC_WRITE);
    // Sets up the moment just before the install: the KeyUpdate is acknowledged, and only the
    // unanswered request holds the new write key back. The client's resent flight already waits in
    // the server's BIO, so the next server read completes the authentication and triggers the
    // install.
    if (!pha_request(p.server) || !TEST_size_t_eq(pha_sent(p.sc), 1)
        || !pha_wants_read(p.client, 2048) || !pha_drop_all(p.server)
        || !TEST_int_eq(SSL_key_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(p.server, SSL_do_handshake) || !TEST_true(p.sc->d1->key_update_write_pending)
        || !TEST_size_t_eq(pha_sent(p.sc), 2)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_WRITE), epoch_before)
        || !pha_wants_read(p.client, 2048) || !pha_wants_read(p.server, 2048)
        || !TEST_true(p.sc->d1->key_update_write_pending)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_WRITE), epoch_before)
        || !pha_expire(p.client) || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0))
        return 0;
    CRYPTO_malloc_fn saved_malloc = nullptr;
    CRYPTO_realloc_fn saved_realloc = nullptr;
    CRYPTO_free_fn saved_free = nullptr;
    // The current hooks are saved first because the replacements apply to the whole process and
    // have to be undone before other tests run.
    CRYPTO_get_alloc_hooks(&saved_malloc, &saved_realloc, &saved_free);
    if (!TEST_int_eq(CRYPTO_set_mem_functions(pha_install_failure_malloc,
                                              pha_install_failure_realloc,
                                              pha_install_failure_free),
                     1))
        return 0;
    pha_install_failure_hits = 0;
    // Armed only around the one SSL_read, after the hit counter is cleared, so the count below
    // belongs to that call alone.
    pha_install_failure_armed = 1;
    unsigned char buf[2048];
    const int ret = SSL_read(p.server, buf, sizeof(buf));
    // The hooks are restored before any check runs, so allocations made by the test macros or by
    // later calls don't reach the failing ones.
    CRYPTO_set_mem_functions(saved_malloc, saved_realloc, saved_free);
    pha_install_failure_armed = 0;
    // One allocation was hit, and the epoch had already changed when the install failed. The
    // connection can't carry on from there with half-installed keys, so the read must report
    // SSL_ERROR_SSL and leave the state machine in its error state.
    if (!TEST_int_eq(pha_install_failure_hits, 1)
        || !TEST_uint64_ne(dtls1_get_epoch(p.sc, SSL3_CC_WRITE), epoch_before)
        || !TEST_int_eq(SSL_get_error(p.server, ret), SSL_ERROR_SSL)
        || !TEST_true(tsrn_statem_in_error(p.sc)))
        return 0;
    // The error has to last: a later write fails in the same way and sends nothing under the
    // unfinished key.
    const int w = SSL_write(p.server, "x", 1);
    return TEST_int_le(w, 0) && TEST_int_eq(SSL_get_error(p.server, w), SSL_ERROR_SSL);
}

}  // namespace d13
