// DTLS 1.3 internals: a KeyUpdate's new write keys are installed only once
// the KeyUpdate and every earlier unacknowledged message are acknowledged;
// what a key update leaves intact (flights, owed ACKs, timers, the result of
// a post-handshake authentication, tickets); reciprocal updates that wait for
// a pending install or are dropped at shutdown; and the ordering of a
// transport-blocked write against a requested update.
#include <cstring>

#include "dtls13_core_frame.h"
#include "dtls13_core_tests.h"
#include "tessarn/err.h"

namespace d13 {
namespace {

// Epochs are compared with a value captured once ku_start has finished, so the tests check steps
// such as before + 1 and don't depend on an absolute number. A write epoch moves only when the new
// keys are installed, which makes it the direct evidence that an install was held back or took
// place.
uint64_t ku_wep(SSL_CONNECTION *s) { return dtls1_get_epoch(s, SSL3_CC_WRITE); }
uint64_t ku_rep(SSL_CONNECTION *s) { return dtls1_get_epoch(s, SSL3_CC_READ); }
// Set from the moment a KeyUpdate is sent until its keys are installed. This differs from
// dtls_has_unacked_key_update: once the KeyUpdate itself is acknowledged that function reports
// false, while this flag stays true as long as an earlier message is outstanding.
int ku_pending(const SSL_CONNECTION *s) { return s->d1->key_update_write_pending != 0; }
// Counts the sent handshake messages still kept for retransmission. Expected sizes such as 1, 2
// and 3 include every message sent so far and not yet retired, so adding a message to a test
// shifts the later counts too.
size_t ku_queue(SSL_CONNECTION *s) { return pqueue_size(&s->d1->sent_messages); }

// A pair with the options the key-update tests name.
int ku_start(pair &p, bool no_tickets, bool pha, bool counting)
{
    // Contexts are configured completely before p.objects() and the handshake, because the
    // connections take these options from their contexts. On success the handshake is complete,
    // but with tickets enabled the server may still have them queued as unacknowledged; tests that
    // need an idle server read on it first.
    if (!p.contexts(2))
        return 0;
    if (no_tickets && !TEST_true(SSL_CTX_set_num_tickets(p.sctx, 0)))
        return 0;
    if (pha)
        SSL_CTX_set_post_handshake_auth(p.cctx, 1);
    // The counter is reset and the callback installed before the handshake, so the handshake's own
    // tickets are included. Callers therefore expect ticket_count to be 2 straight after this
    // function.
    if (counting) {
        ticket_count = 0;
        SSL_CTX_ctrl(p.cctx, 44, 1, nullptr);
        SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    }
    return p.objects() && TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE));
}

int ku_read(SSL *s, size_t n)
{
    // The read is used to make the endpoint process queued handshake messages and ACKs, not to
    // fetch data. WANT_READ is the only accepted result, so unexpected application data fails the
    // test just as a protocol error does.
    if (TEST_int_eq(read_error(s, n), SSL_ERROR_WANT_READ))
        return 1;
    TEST_info("read on the %s", SSL_is_server(s) ? "server" : "client");
    ERR_print_errors_fp(stderr);
    return 0;
}

// The argument is the endpoint that loses its input: ku_drop(p.server) throws away what the client
// sent. Requiring more than zero drained stops a test from passing when there was nothing to lose.
int ku_drop(SSL *s) { return TEST_int_gt(drain(SSL_get_rbio(s)), 0); }

// Looks at the queued byte count without consuming anything, so the datagrams remain for the next
// read. Data left over from an earlier step also satisfies it.
int ku_has_data(SSL *s) { return TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(s)), 0); }

// Forces the retransmission timer to be due and lets event handling resend what is unacknowledged.
// Pass the receiving side as other to require that input is waiting there, or nullptr when a later
// step of the test shows it.
int ku_expire(SSL *s, SSL *other)
{
    expire_timer(SSL_CONNECTION_FROM_SSL(s));
    return TEST_true(SSL_handle_events(s)) && (other == nullptr || ku_has_data(other));
}

// The first call only schedules the ticket; SSL_do_handshake writes it. It returns 1 because the
// server doesn't wait for the ticket's ACK, which is how a test gets an earlier unacknowledged
// message in front of a KeyUpdate.
int ku_ticket(pair &p)
{
    return TEST_true(SSL_new_session_ticket(p.server)) && TEST_int_eq(SSL_do_handshake(p.server), 1);
}

int ku_request_pha(pair &p)
{
    // Peer verification has to be on before the request is made, since a post-handshake
    // CertificateRequest is refused without it. The client must also have been started with the
    // pha option.
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    return TEST_true(SSL_verify_client_post_handshake(p.server))
           && TEST_int_eq(SSL_do_handshake(p.server), 1);
}

// SSL_key_update only schedules the message and SSL_do_handshake sends it. The expected result is
// WANT_READ, not 1, because the sender then waits for an ACK. That same handshake call also reads
// input already queued for s, and several tests rely on it to pick up a peer's answer or KeyUpdate
// along the way.
int ku_update(SSL *s, int type)
{
    if (!TEST_true(SSL_key_update(s, type)))
        return 0;
    const int r = SSL_do_handshake(s);
    if (TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ))
        return 1;
    TEST_info("key update on the %s", SSL_is_server(s) ? "server" : "client");
    ERR_print_errors_fp(stderr);
    return 0;
}

// Datagrams toward the client held back, then released as one.
struct ku_hold {
    // One buffer holds all the held datagrams back to back, without their boundaries; len is both
    // the amount stored and the position for the next append, so it has to start at zero.
    unsigned char buf[2048];
    size_t len = 0;
};

int ku_hold_back(SSL *client, ku_hold *h)
{
    BIO *rbio = SSL_get_rbio(client);
    // Each read appends behind the previous one: a datagram of 100 bytes followed by one of 60
    // leaves len at 160. The space offered shrinks accordingly, and a read that returns nothing
    // fails the test. An empty queue fails too, since then no ACK would have been held.
    while (BIO_ctrl_pending(rbio) != 0) {
        const int r = BIO_read(rbio, h->buf + h->len, static_cast<int>(sizeof(h->buf) - h->len));
        if (!TEST_int_gt(r, 0))
            return 0;
        h->len += static_cast<size_t>(r);
    }
    return TEST_size_t_gt(h->len, 0);
}

int ku_release(SSL *client, const ku_hold &h)
{
    // Everything goes back in a single write, so the client sees one datagram. DTLS permits
    // several records in a datagram, so the lost boundaries don't matter.
    return TEST_int_eq(BIO_write(SSL_get_rbio(client), h.buf, static_cast<int>(h.len)),
                       static_cast<int>(h.len));
}

}  // namespace

// ---- Deferred installation of write keys ----

int test_dtls13_keyupdate_ack_defers_write_keys_ticket_ack_lost(void)
{
    // Case where the ticket arrives but its ACK is lost. The acknowledgement of the later
    // KeyUpdate alone must not switch the server's write keys.
    pair p;
    if (!ku_start(p, true, false, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // The server's queue goes from 1 (ticket) to 2 (ticket and KeyUpdate). Reading the KeyUpdate's
    // ACK leaves the install pending at the old epoch; the timer then resends the ticket, and its
    // ACK releases the install, giving before + 1. A stopped timer at the end shows that nothing
    // is left to retransmit.
    return ku_ticket(p) && ku_read(p.client, 1) && ku_drop(p.server)
           && TEST_size_t_eq(ku_queue(p.sc), 1)
           && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(ku_pending(p.sc))
           && TEST_size_t_eq(ku_queue(p.sc), 2) && TEST_uint64_eq(ku_wep(p.sc), before)
           && ku_read(p.client, 1) && ku_read(p.server, 1) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_expire(p.server, p.client)
           && ku_read(p.client, 1) && ku_read(p.server, 1) && TEST_false(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before + 1) && TEST_true(timer_stopped(p.sc))
           && data_both_ways(p);
}

int test_dtls13_keyupdate_ack_defers_write_keys(void)
{
    pair p;
    // Receives the ticket datagram that this test loses. Unlike the previous test, the message
    // itself is missing at the client, so the KeyUpdate arrives out of order.
    unsigned char discard[2048];
    if (!ku_start(p, true, false, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // One BIO_read removes only the first datagram, the ticket. The client then reads the
    // KeyUpdate ahead of its turn: it is buffered in rcvd_messages instead of being processed, yet
    // its record number is already noted for an ACK.
    if (!ku_ticket(p) || !ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_true(ku_pending(p.sc)) || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !TEST_int_gt(BIO_read(SSL_get_rbio(p.client), discard, sizeof(discard)), 0)
        || !ku_read(p.client, 1) || !TEST_size_t_eq(pqueue_size(&p.cc->d1->rcvd_messages), 1)
        || !TEST_ptr(tsrn_list_record_number_head(&p.cc->d1->ack_rec_num)))
        return 0;
    // The client is pushed by hand into sending its ACK now, while the KeyUpdate is only buffered.
    // This gives the server an acknowledgement for the later message with the earlier one still
    // missing. The handshake call may report completion or WANT_READ; both are accepted.
    p.cc->statem.ack_send_pending = 1;
    tsrn_statem_set_in_init(p.cc, 1);
    const int r = SSL_do_handshake(p.client);
    if (r != 1 && !TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ))
        return 0;
    if (!ku_read(p.server, 1) || !TEST_true(ku_pending(p.sc)) || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !ku_expire(p.server, p.client))
        return 0;
    // Sampled before the resent ticket is read. That read must consume two messages, the ticket
    // and then the buffered KeyUpdate, so a sequence of 7 would become 9 and the receive buffer
    // would empty.
    const uint16_t seq_before = p.cc->d1->handshake_read_seq;
    return ku_read(p.client, 1)
           && TEST_int_eq(static_cast<int>(p.cc->d1->handshake_read_seq), static_cast<int>(seq_before) + 2)
           && TEST_size_t_eq(pqueue_size(&p.cc->d1->rcvd_messages), 0) && ku_read(p.server, 1)
           && TEST_false(ku_pending(p.sc)) && TEST_uint64_eq(ku_wep(p.sc), before + 1)
           && TEST_true(timer_stopped(p.sc)) && data_both_ways(p);
}

// Server: ticket sent and read, its ACK lost, then a KeyUpdate whose own ACK
// arrives.
static int ku_server_waits_on_ticket(pair &p, uint64_t *before)
{
    // On return the KeyUpdate is still waiting in the client's input. Callers obtain its ACK
    // themselves by reading on the client and then on the server; the ticket stays unacknowledged
    // until the server's timer is expired.
    if (!ku_start(p, true, false, false))
        return 0;
    *before = ku_wep(p.sc);
    return ku_ticket(p) && ku_read(p.client, 2048) && ku_drop(p.server)
           && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), *before);
}

int test_dtls13_server_idle_waits_for_write_key_install(void)
{
    pair p;
    uint64_t before = 0;
    // Once the KeyUpdate is acknowledged and the ticket is not, the two status checks disagree:
    // install pending, but no unacknowledged KeyUpdate. Processing the client's own update in that
    // state must not let the server return to idle, so SSL_is_init_finished stays false and a new
    // ticket is refused.
    if (!ku_server_waits_on_ticket(p, &before) || !ku_read(p.client, 2048) || !ku_read(p.server, 2048)
        || !TEST_true(ku_pending(p.sc)) || !TEST_false(dtls_has_unacked_key_update(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED) || !ku_read(p.server, 2048)
        || !TEST_false(SSL_is_init_finished(p.server)) || !TEST_true(ku_pending(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before) || !TEST_false(SSL_new_session_ticket(p.server)))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    const int pha = SSL_verify_client_post_handshake(p.server);
    // The refused calls leave entries in the error queue. SSL_get_error consults that queue, so a
    // stale entry would make the following reads report a failure instead of WANT_READ.
    ERR_clear_error();
    // The authentication request must be refused as well while the install waits. Resending the
    // ticket and reading its ACK then completes the install and brings the server back to idle.
    return TEST_false(pha) && ku_expire(p.server, p.client) && ku_read(p.client, 2048)
           && ku_read(p.server, 2048) && TEST_false(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before + 1) && TEST_true(SSL_is_init_finished(p.server))
           && data_both_ways(p);
}

int test_dtls13_requested_key_update_waits_for_write_key_install(void)
{
    pair p;
    uint64_t before = 0;
    // One baseline serves both directions here, because neither side has updated its keys since
    // the handshake. The client's read epoch moves as soon as it processes the KeyUpdate, whereas
    // the server's write epoch waits for the ticket. A second local update is refused during that
    // wait.
    if (!ku_server_waits_on_ticket(p, &before) || !ku_read(p.client, 2048)
        || !TEST_uint64_eq(ku_rep(p.cc), before + 1) || !ku_read(p.server, 2048)
        || !TEST_true(ku_pending(p.sc)) || !TEST_false(dtls_has_unacked_key_update(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !TEST_false(SSL_key_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED)))
        return 0;
    ERR_clear_error();
    // A peer's request can't be refused like a local call, so it is remembered: key_update holds
    // the owed reply while the server's read epoch advances at once. The write epoch stays put
    // because the first install is still outstanding.
    if (!ku_update(p.client, SSL_KEY_UPDATE_REQUESTED) || !ku_read(p.server, 2048)
        || !TEST_int_eq(p.sc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_uint64_eq(ku_rep(p.sc), before + 1) || !TEST_false(SSL_is_init_finished(p.server))
        || !TEST_true(ku_pending(p.sc)) || !TEST_uint64_eq(ku_wep(p.sc), before))
        return 0;
    (void)SSL_write(p.server, "s", 1);
    // The result of the write is deliberately ignored. What matters is that the attempt neither
    // sends the owed reply early nor changes the epoch. Only after the ticket is acknowledged does
    // the first install happen, and even then the reply is still owed.
    ERR_clear_error();
    if (!TEST_int_eq(p.sc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_true(ku_pending(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before) || !ku_expire(p.server, p.client)
        || !ku_read(p.client, 2048) || !ku_read(p.server, 2048) || !TEST_false(ku_pending(p.sc))
        || !TEST_int_eq(p.sc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_uint64_eq(ku_wep(p.sc), before + 1))
        return 0;
    // With the first install done, this call sends the owed KeyUpdate and clears key_update. Its
    // own keys wait for an ACK in turn, so the server still writes at before + 1 although the
    // client already reads at before + 2.
    const int r = SSL_do_handshake(p.server);
    return TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
           && TEST_int_eq(p.sc->key_update, SSL_KEY_UPDATE_NONE)
           && TEST_uint64_eq(ku_wep(p.sc), before + 1) && ku_read(p.client, 2048)
           && TEST_uint64_eq(ku_rep(p.cc), before + 2) && data_both_ways(p);
}

int test_dtls13_client_idle_waits_for_write_key_install(void)
{
    pair p;
    // Holds the server's reply to the client's authentication answer. Withholding it leaves that
    // answer as the earlier unacknowledged message, the part the ticket plays in the server tests.
    ku_hold ack1;
    if (!ku_start(p, true, true, false))
        return 0;
    const uint64_t before = ku_wep(p.cc);
    // A ticket lets the client finish its authentication although the ACK is held. Its KeyUpdate
    // is then acknowledged, but the held ACK keeps the old write epoch. A second ticket, processed
    // during the wait, must not make the client idle. Releasing the ACK installs the keys, without
    // any timer being expired.
    return ku_request_pha(p) && ku_read(p.client, 2048)
           && TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED) && ku_read(p.server, 2048)
           && TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
           && ku_hold_back(p.client, &ack1) && ku_ticket(p) && ku_read(p.client, 2048)
           && TEST_true(SSL_is_init_finished(p.client))
           && TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_EXT_SENT) && ku_read(p.server, 2048)
           && ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(ku_pending(p.cc))
           && TEST_uint64_eq(ku_wep(p.cc), before) && ku_read(p.server, 2048)
           && TEST_uint64_eq(ku_rep(p.sc), before + 1) && ku_read(p.client, 2048)
           && TEST_true(ku_pending(p.cc)) && TEST_false(dtls_has_unacked_key_update(p.cc))
           && TEST_uint64_eq(ku_wep(p.cc), before) && ku_ticket(p) && ku_read(p.client, 2048)
           && TEST_false(SSL_is_init_finished(p.client)) && TEST_true(ku_pending(p.cc))
           && TEST_uint64_eq(ku_wep(p.cc), before) && ku_read(p.server, 2048)
           && ku_release(p.client, ack1) && ku_read(p.client, 2048) && TEST_false(ku_pending(p.cc))
           && TEST_uint64_eq(ku_wep(p.cc), before + 1) && TEST_true(SSL_is_init_finished(p.client))
           && data_both_ways(p);
}

// ---- Acknowledgement loss, record history and eviction ----

int test_dtls13_keyupdate_ack_loss_recovers(int idx)
{
    pair p;
    char buf = 0;
    // Reading on the server first takes in the ACKs for the two handshake tickets. With its queue
    // empty and timer stopped, the count of 1 below can only be the KeyUpdate.
    if (!ku_start(p, false, false, true) || !ku_read(p.server, 1) || !TEST_int_eq(ticket_count, 2)
        || !TEST_size_t_eq(ku_queue(p.sc), 0) || !TEST_true(timer_stopped(p.sc)))
        return 0;
    // An idx of 1 makes the client the sender; other values select the server. ku_drop is later
    // applied to the sender, since the lost ACK travels towards it.
    SSL *sender = idx == 1 ? p.client : p.server;
    SSL *receiver = idx == 1 ? p.server : p.client;
    SSL_CONNECTION *sender_c = SSL_CONNECTION_FROM_SSL(sender);
    // The receiver has already processed the KeyUpdate when the retransmission arrives. It must
    // still acknowledge the duplicate, otherwise the sender would keep resending and could not
    // install its keys. The bytes x and y then show that both directions work.
    return ku_update(sender, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_size_t_eq(ku_queue(sender_c), 1)
           && ku_read(receiver, 1) && ku_drop(sender) && TEST_size_t_eq(ku_queue(sender_c), 1)
           && ku_expire(sender, nullptr) && ku_read(receiver, 1) && ku_has_data(sender)
           && ku_read(sender, 1) && TEST_int_eq(SSL_get_state(sender), TLS_ST_OK)
           && TEST_size_t_eq(ku_queue(sender_c), 0) && TEST_true(timer_stopped(sender_c))
           && TEST_int_eq(SSL_write(sender, "x", 1), 1) && TEST_int_eq(SSL_read(receiver, &buf, 1), 1)
           && TEST_int_eq(buf, 'x') && TEST_int_eq(SSL_write(receiver, "y", 1), 1)
           && TEST_int_eq(SSL_read(sender, &buf, 1), 1) && TEST_int_eq(buf, 'y');
}

int test_dtls13_keyupdate_ack_history(int idx)
{
    pair p;
    // Index 0 resends once and any other index three times, so the message ends up with 2 or 4
    // recorded record numbers.
    const int retransmits = idx == 0 ? 1 : 3;
    if (!ku_start(p, false, false, true) || !ku_read(p.server, 1) || !TEST_int_eq(ticket_count, 2)
        || !TEST_size_t_eq(ku_queue(p.sc), 0) || !ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_size_t_eq(ku_queue(p.cc), 1))
        return 0;
    pitem *item = pqueue_peek(&p.cc->d1->sent_messages);
    if (!TEST_ptr(item))
        return 0;
    // This points into an entry owned by the client's sent queue. It may be used only until the
    // client reads the ACK, because that read retires the entry.
    hm_fragment *msg = static_cast<hm_fragment *>(item->data);
    if (!TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), 1) || !ku_read(p.server, 1)
        || !ku_has_data(p.client))
        return 0;
    // The ACK for the first transmission is already waiting unread at the client while these
    // retransmissions go out. Each one adds a record number to the same message and must not
    // replace the earlier ones.
    for (int i = 0; i < retransmits; i++) {
        if (!ku_expire(p.client, nullptr))
            return 0;
    }
    // The record count is checked before ku_read, which empties the queue and ends the life of
    // msg. The ACK names the oldest transmission, yet it must retire the whole message and stop
    // the timer.
    return TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), static_cast<size_t>(retransmits + 1))
           && ku_read(p.client, 1) && TEST_size_t_eq(ku_queue(p.cc), 0) && TEST_true(timer_stopped(p.cc))
           && TEST_false(dtls_any_sent_messages_are_missing_acknowledge(p.cc))
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

int test_dtls13_keyupdate_ack_survives_entry_eviction(void)
{
    pair p;
    if (!ku_start(p, true, false, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // After the KeyUpdate is acknowledged, the client sends an update of its own. Once the server
    // has read it, the queue is down from 2 to 1, with the ticket left. The pending install must
    // outlive the KeyUpdate's queue entry and still complete when the resent ticket is
    // acknowledged.
    return ku_ticket(p) && ku_read(p.client, 1) && ku_drop(p.server) && TEST_size_t_eq(ku_queue(p.sc), 1)
           && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(ku_pending(p.sc))
           && TEST_size_t_eq(ku_queue(p.sc), 2) && TEST_uint64_eq(ku_wep(p.sc), before)
           && ku_read(p.client, 1) && ku_read(p.server, 1) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)
           && ku_read(p.server, 1) && TEST_size_t_eq(ku_queue(p.sc), 1) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_read(p.client, 1)
           && ku_expire(p.server, p.client) && ku_read(p.client, 1) && ku_read(p.server, 1)
           && TEST_false(ku_pending(p.sc)) && TEST_uint64_eq(ku_wep(p.sc), before + 1)
           && data_both_ways(p);
}

int test_dtls13_keyupdate_ack_survives_pha_completion_eviction(void)
{
    pair p;
    if (!ku_start(p, true, true, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // Three messages pile up: ticket, CertificateRequest and KeyUpdate. The client's resent answer
    // completes the authentication and takes the queue from 3 to 1, but the ticket still blocks
    // the install. Data must pass in both directions at the old write epoch before the ticket's
    // retransmission and ACK finally move it to before + 1.
    return ku_ticket(p) && ku_read(p.client, 2048) && ku_drop(p.server)
           && TEST_size_t_eq(ku_queue(p.sc), 1) && ku_request_pha(p) && TEST_size_t_eq(ku_queue(p.sc), 2)
           && ku_read(p.client, 2048) && ku_drop(p.server)
           && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(ku_pending(p.sc))
           && TEST_size_t_eq(ku_queue(p.sc), 3) && TEST_uint64_eq(ku_wep(p.sc), before)
           && ku_read(p.client, 2048) && ku_read(p.server, 2048) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_expire(p.client, p.server)
           && ku_read(p.server, 2048) && TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
           && TEST_size_t_eq(ku_queue(p.sc), 1) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && data_both_ways(p)
           && ku_expire(p.server, p.client) && ku_read(p.client, 2048) && ku_read(p.server, 2048)
           && TEST_false(ku_pending(p.sc)) && TEST_uint64_eq(ku_wep(p.sc), before + 1)
           && send_byte(p.server, p.client, 'S') && send_byte(p.client, p.server, 'C');
}

int test_dtls13_keyupdate_install_on_pha_cert_req_retirement(void)
{
    pair p;
    if (!ku_start(p, true, true, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // Here no ticket is outstanding, so the CertificateRequest is the sole obstacle. The client's
    // resent answer retires it, which takes the queue from 1 or 2 to 0, and the same server read
    // must install the keys. The server's own timer isn't expired, so an install that waited for a
    // further ACK would fail the test.
    return ku_request_pha(p) && TEST_size_t_eq(ku_queue(p.sc), 1) && ku_read(p.client, 2048)
           && ku_drop(p.server) && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED)
           && TEST_true(ku_pending(p.sc)) && TEST_size_t_eq(ku_queue(p.sc), 2)
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_read(p.client, 2048)
           && ku_read(p.server, 2048) && TEST_true(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before) && ku_expire(p.client, p.server)
           && ku_read(p.server, 2048) && TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
           && TEST_size_t_eq(ku_queue(p.sc), 0) && TEST_false(ku_pending(p.sc))
           && TEST_uint64_eq(ku_wep(p.sc), before + 1) && data_both_ways(p);
}

// ---- Flights and owed ACKs a key update leaves intact ----

int test_dtls13_server_keyupdate_preserves_ack(void)
{
    pair p;
    if (!ku_start(p, true, false, false))
        return 0;
    const uint64_t s_wepoch = ku_wep(p.sc);
    const uint64_t c_wepoch = ku_wep(p.cc);
    char buf[2048];
    // The two updates cross. The client's handshake call also reads and acknowledges the server's
    // KeyUpdate, so one server read sees that ACK together with the client's KeyUpdate. The server
    // must install its new keys and still send the ACK it owes; the client's queue reaching 0 and
    // its epoch moving by one prove the ACK arrived.
    return ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_size_t_eq(ku_queue(p.sc), 1)
           && TEST_uint64_eq(ku_wep(p.sc), s_wepoch) && ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)
           && TEST_size_t_eq(ku_queue(p.cc), 1) && TEST_uint64_eq(ku_wep(p.cc), c_wepoch)
           && ku_read(p.server, 1) && ku_has_data(p.client) && TEST_size_t_eq(ku_queue(p.sc), 0)
           && TEST_uint64_eq(ku_wep(p.sc), s_wepoch + 1) && ku_read(p.client, 1)
           && TEST_size_t_eq(ku_queue(p.cc), 0) && TEST_uint64_eq(ku_wep(p.cc), c_wepoch + 1)
           && TEST_int_eq(SSL_write(p.client, "c", 1), 1) && TEST_int_eq(SSL_read(p.server, buf, 2048), 1)
           && TEST_mem_eq(buf, 1, "c", 1) && TEST_int_eq(SSL_write(p.server, "s", 1), 1)
           && TEST_int_eq(SSL_read(p.client, buf, 2048), 1) && TEST_mem_eq(buf, 1, "s", 1);
}

int test_dtls13_keyupdate_preserves_flight(int idx)
{
    pair p;
    // Unlike the acknowledgement tests, the server hasn't read the ticket ACKs yet. Both tickets
    // are therefore still queued and its timer is running.
    if (!ku_start(p, false, false, true) || !TEST_int_eq(ticket_count, 2)
        || !TEST_size_t_eq(ku_queue(p.sc), 2) || !TEST_false(timer_stopped(p.sc)))
        return 0;
    // Index 0 checks a server ticket flight while a client KeyUpdate comes in. The code after this
    // block checks the reverse: an unacknowledged client KeyUpdate while a ticket comes in.
    if (idx == 0) {
        if (!ku_drop(p.server) || !TEST_size_t_eq(ku_queue(p.sc), 2))
            return 0;
        // The returned deadline is compared again after the peer's message has been handled.
        // Equality shows that an unrelated incoming message neither restarted nor cancelled the
        // retransmission timer.
        const TSRN_TIME timeout = park_timer(p.sc);
        if (!ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_size_t_eq(ku_queue(p.cc), 1)
            || !ku_read(p.server, 1) || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_OK)
            || !TEST_size_t_eq(ku_queue(p.sc), 2)
            || !TEST_int_eq(tsrn_time_compare(p.sc->d1->next_timeout, timeout), 0)
            || !TEST_true(dtls_any_sent_messages_are_missing_acknowledge(p.sc)))
            return 0;
        // A queue size of 2 alone wouldn't show which messages survived. Each entry must still be
        // a ticket and still have its record numbers, since without them a later ACK could not be
        // matched to it.
        piterator it = pqueue_first(&p.sc->d1->sent_messages);
        for (pitem *item; (item = pqueue_next(&it)) != nullptr;) {
            const hm_fragment *m = static_cast<hm_fragment *>(item->data);
            if (!TEST_int_eq(m->msg_header.type, SSL3_MT_NEWSESSION_TICKET)
                || !TEST_false(tsrn_list_record_number_is_empty(&m->rec_nums)))
                return 0;
        }
        // The resent tickets are acknowledged again but not delivered twice: ticket_count stays at
        // 2 while the server's queue drops to 0.
        return ku_read(p.client, 1) && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK)
               && TEST_size_t_eq(ku_queue(p.cc), 0) && ku_expire(p.server, nullptr)
               && ku_read(p.client, 1) && TEST_int_eq(ticket_count, 2) && ku_has_data(p.server)
               && ku_read(p.server, 1) && TEST_size_t_eq(ku_queue(p.sc), 0)
               && TEST_true(timer_stopped(p.sc)) && TEST_true(SSL_handle_events(p.server))
               && data_both_ways(p);
    }
    // The server's flight is settled first, then the client's KeyUpdate is read and its ACK
    // dropped. That leaves exactly one unacknowledged message, this time on the client.
    if (!ku_read(p.server, 1) || !TEST_size_t_eq(ku_queue(p.sc), 0) || !TEST_true(timer_stopped(p.sc))
        || !ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_size_t_eq(ku_queue(p.cc), 1)
        || !ku_read(p.server, 1) || !ku_drop(p.client) || !TEST_size_t_eq(ku_queue(p.cc), 1))
        return 0;
    const TSRN_TIME timeout = park_timer(p.cc);
    // The new ticket raises ticket_count from 2 to 3 and must be acknowledged although the client
    // is itself waiting for an ACK. Handling it must not remove the KeyUpdate from the queue.
    if (!ku_ticket(p) || !ku_read(p.client, 1) || !TEST_int_eq(ticket_count, 3)
        || !TEST_size_t_eq(ku_queue(p.cc), 1)
        || !TEST_int_eq(tsrn_time_compare(p.cc->d1->next_timeout, timeout), 0)
        || !TEST_true(dtls_any_sent_messages_are_missing_acknowledge(p.cc)))
        return 0;
    pitem *item = pqueue_peek(&p.cc->d1->sent_messages);
    // The client has to remain in its KeyUpdate state, where a further local update is refused.
    // Returning to idle here would allow a second update before the first one was acknowledged.
    if (!TEST_ptr(item)
        || !TEST_int_eq(static_cast<hm_fragment *>(item->data)->msg_header.type, SSL3_MT_KEY_UPDATE)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_KEY_UPDATE) || !ku_has_data(p.server)
        || !ku_read(p.server, 1) || !TEST_size_t_eq(ku_queue(p.sc), 0)
        || !TEST_false(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)))
        return 0;
    ERR_clear_error();
    const int r = SSL_write(p.client, "x", 1);
    // Application data is held back while the KeyUpdate is unacknowledged: the write reports
    // WANT_READ and nothing at all reaches the server.
    return TEST_int_le(r, 0) && TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0);
}

// ---- Server key update during post-handshake authentication ----

namespace {

// Raises the server's ticket quota by one over what the handshake sent.
int ku_raise_quota(pair &p, const char *ctx_id, size_t *sent, size_t *quota)
{
    *sent = p.sc->sent_tickets;
    *quota = *sent + 1;
    // With 2 tickets sent in the handshake the quota becomes 3. The difference matters because
    // callers later wait for sent_tickets to equal the quota, and with equal numbers that would
    // already hold before a new ticket was sent.
    if (!TEST_size_t_gt(*sent, 0) || !TEST_true(SSL_set_num_tickets(p.server, *quota)))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    return TEST_true(SSL_set_session_id_context(p.server, reinterpret_cast<const unsigned char *>(ctx_id),
                                                static_cast<unsigned int>(strlen(ctx_id))));
}

// Handshake tickets acknowledged, quota raised, CertificateRequest sent and
// answered, then a server KeyUpdate that takes the answer on the way.
int ku_pha_ticket_start(pair &p, size_t *sent, size_t *quota)
{
    // The client's answer is left unread until ku_update, whose handshake call sends the KeyUpdate
    // and completes the authentication. The queue count is 1 before and after, but the
    // CertificateRequest has been replaced by the KeyUpdate.
    return ku_start(p, false, true, true) && ku_read(p.server, 1) && TEST_size_t_eq(ku_queue(p.sc), 0)
           && ku_raise_quota(p, "pha_ticket_test", sent, quota)
           && TEST_int_eq(ticket_count, static_cast<int>(*sent))
           && TEST_true(SSL_verify_client_post_handshake(p.server))
           && TEST_int_eq(SSL_do_handshake(p.server), 1) && TEST_size_t_eq(ku_queue(p.sc), 1)
           && ku_read(p.client, 1) && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED)
           && TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED) && ku_has_data(p.client)
           && TEST_size_t_eq(ku_queue(p.sc), 1);
}

}  // namespace

int test_dtls13_server_keyupdate_preserves_pha(void)
{
    pair p;
    // The authentication result arrives inside the server's own KeyUpdate call and must be kept.
    // The KeyUpdate's ACK is then lost on purpose, so its retransmission and second ACK also have
    // to work after that combined step.
    return ku_start(p, true, true, false) && ku_request_pha(p) && TEST_size_t_eq(ku_queue(p.sc), 1)
           && ku_read(p.client, 1) && ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED)
           && TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED) && ku_has_data(p.client)
           && TEST_size_t_eq(ku_queue(p.sc), 1) && ku_read(p.client, 1) && ku_drop(p.server)
           && TEST_size_t_eq(ku_queue(p.sc), 1) && ku_expire(p.server, nullptr) && ku_read(p.client, 1)
           && ku_read(p.server, 1) && TEST_size_t_eq(ku_queue(p.sc), 0) && ku_has_data(p.client)
           && ku_read(p.client, 1);
}

int test_dtls13_server_keyupdate_preserves_pha_ticket(void)
{
    pair p;
    size_t sent = 0;
    size_t quota = 0;
    // By the time the KeyUpdate's ACK has been read, the tickets that follow the authentication
    // must have gone out. The empty ack_rec_num shows that the server owes no ACK of its own at
    // this point.
    if (!ku_pha_ticket_start(p, &sent, &quota) || !ku_read(p.client, 1) || !ku_read(p.server, 1)
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_OK) || !TEST_size_t_eq(p.sc->sent_tickets, quota)
        || !ku_has_data(p.client) || !TEST_true(tsrn_list_record_number_is_empty(&p.sc->d1->ack_rec_num)))
        return 0;
    for (size_t i = 0; i < quota; i++) {
        if (!ku_read(p.client, 1))
            return 0;
    }
    // The server's counter starts over after the authentication while the client's counter keeps
    // adding up. With 2 handshake tickets and a quota of 3, the callback must have run 5 times.
    return TEST_int_eq(ticket_count, static_cast<int>(sent + quota));
}

int test_dtls13_server_keyupdate_pha_ticket_survives_retransmit(void)
{
    pair p;
    size_t sent = 0;
    size_t quota = 0;
    if (!ku_pha_ticket_start(p, &sent, &quota))
        return 0;
    expire_timer(p.cc);
    // The client resends its answer although the server has already accepted it.
    // DTLSv1_handle_timeout is called directly because a result above zero confirms that a timeout
    // was really handled. The duplicate must not cost the server the tickets it still has to send.
    return TEST_long_gt(DTLSv1_handle_timeout(p.client), 0) && ku_read(p.server, 1)
           && ku_read(p.client, 1) && ku_read(p.server, 1)
           && TEST_int_eq(SSL_get_state(p.server), TLS_ST_OK) && TEST_size_t_eq(p.sc->sent_tickets, quota)
           && ku_has_data(p.client);
}

int test_dtls13_server_keyupdate_pha_ticket_waits_for_earlier_ack(void)
{
    pair p;
    size_t sent = 0;
    size_t quota = 0;
    if (!ku_start(p, false, true, false))
        return 0;
    const uint64_t before = ku_wep(p.sc);
    // The handshake tickets' ACKs and the client's first answer are both lost. When the answer is
    // resent the authentication can finish, but the old tickets still block the install, and the
    // client's empty input shows that no new tickets go out yet. Resending the old tickets
    // releases the keys first, and the new batch then brings sent_tickets up to the quota.
    if (!TEST_size_t_gt(p.sc->sent_tickets, 0) || !TEST_size_t_gt(ku_queue(p.sc), 0) || !ku_drop(p.server)
        || !ku_raise_quota(p, "pha_ticket_wait_test", &sent, &quota)
        || !TEST_true(SSL_verify_client_post_handshake(p.server))
        || !TEST_int_eq(SSL_do_handshake(p.server), 1) || !ku_read(p.client, 2048) || !ku_drop(p.server)
        || !ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_true(ku_pending(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before) || !ku_read(p.client, 2048) || !ku_read(p.server, 2048)
        || !TEST_true(ku_pending(p.sc)) || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !ku_expire(p.client, p.server) || !ku_read(p.server, 2048) || !TEST_true(ku_pending(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0) || !ku_expire(p.server, p.client)
        || !ku_read(p.client, 2048) || !ku_read(p.server, 2048) || !TEST_false(ku_pending(p.sc))
        || !TEST_uint64_eq(ku_wep(p.sc), before + 1) || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_OK)
        || !TEST_size_t_eq(p.sc->sent_tickets, quota))
        return 0;
    for (size_t i = 0; i < quota; i++) {
        if (!ku_read(p.client, 2048))
            return 0;
    }
    // The client reads at the server's new epoch, before + 1. The opposite direction stays at
    // before, because the client didn't update its own keys.
    return TEST_uint64_eq(ku_rep(p.cc), before + 1) && send_byte(p.server, p.client, 's')
           && TEST_uint64_eq(ku_rep(p.cc), before + 1) && send_byte(p.client, p.server, 'c')
           && TEST_uint64_eq(ku_rep(p.sc), before);
}

// ---- Reciprocal and scheduled updates ----

int test_dtls13_scheduled_keyupdate_shutdown(int idx)
{
    pair p;
    char buf[1];
    if (!ku_start(p, true, false, false))
        return 0;
    // Index 0 lets the client request the update and makes the server the side that owes a reply;
    // other values swap the roles.
    SSL *local = idx == 0 ? p.client : p.server;
    SSL *peer = idx == 0 ? p.server : p.client;
    SSL_CONNECTION *pc = SSL_CONNECTION_FROM_SSL(peer);
    const uint64_t before = ku_wep(pc);
    // Reading the request only records the owed reply in key_update; nothing is sent and no
    // install is pending. The empty buffers on both sides rule out a reply already in flight.
    // SSL_shutdown must then drop the owed update, as no KeyUpdate may follow close_notify.
    if (!ku_update(local, SSL_KEY_UPDATE_REQUESTED) || !ku_read(peer, 1) || !ku_read(local, 1)
        || !TEST_true(SSL_is_init_finished(local)) || !TEST_int_eq(SSL_get_state(peer), TLS_ST_OK)
        || !TEST_int_eq(pc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_false(ku_pending(pc))
        || !TEST_int_eq(SSL_pending(peer), 0) || !TEST_false(SSL_has_pending(peer))
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(peer)), 0)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(local)), 0)
        || !TEST_int_eq(SSL_shutdown(peer), 0) || !TEST_int_eq(SSL_get_shutdown(peer), SSL_SENT_SHUTDOWN)
        || !TEST_int_eq(pc->key_update, SSL_KEY_UPDATE_NONE) || !TEST_false(ku_pending(pc))
        || !TEST_uint64_eq(ku_wep(pc), before))
        return 0;
    const int r = SSL_read(local, buf, 1);
    // The first shutdown returned 0 because only one close_notify had been sent. After the other
    // side has seen it and answered, both calls return 1. The unchanged write epoch confirms that
    // the dropped update didn't come back during the close.
    return TEST_int_eq(r, 0) && TEST_int_eq(SSL_get_error(local, r), SSL_ERROR_ZERO_RETURN)
           && TEST_int_eq(SSL_get_shutdown(local), SSL_RECEIVED_SHUTDOWN)
           && TEST_int_eq(SSL_shutdown(local), 1) && TEST_int_eq(SSL_shutdown(peer), 1)
           && TEST_int_eq(SSL_get_shutdown(peer), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN)
           && TEST_false(ku_pending(pc)) && TEST_uint64_eq(ku_wep(pc), before);
}

namespace {

// Drives the replier after the request: a read, or a write that must fail.
int ku_drive(SSL *s, bool by_write, const char *byte)
{
    unsigned char buf[2048];
    // Both routes must end in WANT_READ: the write can't send its byte because the pending install
    // has to finish first. This makes sure that neither a read nor a write triggers the reply too
    // early.
    const int r = by_write ? SSL_write(s, byte, 1) : SSL_read(s, buf, sizeof(buf));
    if (by_write && !TEST_int_eq(r, -1))
        return 0;
    return TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ);
}

int ku_server_replier(pair &p, int idx, uint64_t rep_epoch)
{
    // Even indexes let the client answer the CertificateRequest before the server's KeyUpdate, odd
    // ones only after the client's own request. Index 2 and above drive the server by a write. For
    // example, idx 3 means a late answer and a write.
    const bool answer_first = (idx & 1) == 0;
    // Dropping the handshake tickets' ACKs provides the earlier unacknowledged messages that hold
    // up the install. Setting the ticket count to zero keeps the authentication from adding new
    // ones.
    if (!TEST_size_t_gt(p.sc->sent_tickets, 0) || !TEST_size_t_gt(ku_queue(p.sc), 0) || !ku_drop(p.server)
        || !TEST_true(SSL_set_num_tickets(p.server, 0)))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    // The length 18 is that of the string without its terminator.
    if (!TEST_true(SSL_set_session_id_context(p.server,
                                              reinterpret_cast<const unsigned char *>("reciprocal_ku_test"), 18))
        || !TEST_true(SSL_verify_client_post_handshake(p.server))
        || !TEST_int_eq(SSL_do_handshake(p.server), 1) || (answer_first && !ku_read(p.client, 2048))
        || !ku_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED) || !TEST_true(ku_pending(p.sc)))
        return 0;
    if (answer_first
        && (!TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED)
            || !TEST_int_eq(p.sc->statem.deferred_key_update_state, static_cast<int>(TLS_ST_OK))
            || !ku_read(p.client, 2048)))
        return 0;
    // The server now has an install pending and also owes a reply. The reply must not be sent over
    // it, so the write epoch stays at the baseline whichever way the server is driven.
    if (!ku_update(p.client, SSL_KEY_UPDATE_REQUESTED) || !ku_drive(p.server, idx >= 2, "s")
        || !TEST_true(ku_pending(p.sc)) || !TEST_uint64_eq(ku_wep(p.sc), rep_epoch))
        return 0;
    if (!answer_first
        && (!ku_read(p.client, 2048) || !ku_read(p.server, 2048)
            || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED) || !TEST_true(ku_pending(p.sc))))
        return 0;
    return TEST_uint64_eq(ku_wep(p.sc), rep_epoch);
}

int ku_client_replier(pair &p, int idx, uint64_t rep_epoch, ku_hold *ack1)
{
    // Indexes 5 and 7 add a second CertificateRequest ahead of the server's update, and 6 and 7
    // drive the client by a write.
    const bool second_request = (idx & 1) == 1;
    // Builds the same wait as the client idle test: the ACK for the authentication answer is held
    // in ack1, so the client's KeyUpdate is acknowledged while its install stays pending.
    if (!ku_request_pha(p) || !ku_read(p.client, 2048)
        || !TEST_int_eq(p.cc->post_handshake_auth, SSL_PHA_REQUESTED) || !ku_read(p.server, 2048)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED) || !ku_hold_back(p.client, ack1)
        || !ku_ticket(p) || !ku_read(p.client, 2048) || !TEST_true(SSL_is_init_finished(p.client))
        || !ku_read(p.server, 2048) || !ku_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_true(ku_pending(p.cc)) || !TEST_uint64_eq(ku_wep(p.cc), rep_epoch)
        || !ku_read(p.server, 2048) || !ku_read(p.client, 2048) || !TEST_true(ku_pending(p.cc))
        || !TEST_false(dtls_has_unacked_key_update(p.cc)) || !TEST_uint64_eq(ku_wep(p.cc), rep_epoch))
        return 0;
    if (second_request
        && (!TEST_true(SSL_verify_client_post_handshake(p.server))
            || !TEST_int_eq(SSL_do_handshake(p.server), 1)))
        return 0;
    if (!ku_update(p.server, SSL_KEY_UPDATE_REQUESTED) || !ku_drive(p.client, idx >= 6, "c")
        || !TEST_true(ku_pending(p.cc)) || !TEST_int_eq(p.cc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_uint64_eq(ku_wep(p.cc), rep_epoch))
        return 0;
    // With the extra request the client was part-way through a CertificateRequest when the update
    // had to be put off. The saved state must be that one, so that the client can resume there
    // once the install is done.
    if (second_request
        && !TEST_int_eq(p.cc->statem.deferred_key_update_state, static_cast<int>(TLS_ST_CR_CERT_REQ)))
        return 0;
    // The held ACK is returned only after the owed reply has been checked. Releasing it earlier
    // would complete the install and remove the overlap under test.
    return ku_release(p.client, *ack1);
}

}  // namespace

int test_dtls13_reciprocal_keyupdate_waits_for_pending_install(int idx)
{
    pair p;
    ku_hold ack1;
    const bool server_replies = idx < 4;
    // A replying server needs unacknowledged handshake tickets as its obstacle, so tickets stay
    // enabled for it. The client cases use the held ACK instead and start without tickets.
    if (!ku_start(p, !server_replies, true, false))
        return 0;
    SSL_CONNECTION *repc = server_replies ? p.sc : p.cc;
    SSL_CONNECTION *reqc = server_replies ? p.cc : p.sc;
    const uint64_t rep_epoch = ku_wep(repc);
    const uint64_t req_epoch = ku_wep(reqc);
    if (server_replies ? !ku_server_replier(p, idx, rep_epoch) : !ku_client_replier(p, idx, rep_epoch, &ack1))
        return 0;
    bool converged = false;
    // Expiring both timers in every pass resends whatever is still unacknowledged, so the outcome
    // doesn't depend on real time. The limit of 10 passes turns a deadlock between the two updates
    // into a test failure instead of an endless loop.
    for (int pass = 0; pass < 10 && !converged; pass++) {
        expire_timer(p.sc);
        expire_timer(p.cc);
        if (!TEST_true(SSL_handle_events(p.server)) || !TEST_true(SSL_handle_events(p.client))
            || !ku_read(p.client, 2048) || !ku_read(p.server, 2048))
            return 0;
        // The replier must finish two updates, its own and the reply, and the requester one.
        // Application data starts at epoch 3 in DTLS 1.3, so the write epochs end at 5 and 4, with
        // nothing pending on either side.
        converged = ku_wep(repc) == rep_epoch + 2 && !ku_pending(repc) && ku_wep(reqc) == req_epoch + 1
                    && !ku_pending(reqc);
    }
    return TEST_true(converged) && TEST_uint64_eq(ku_rep(reqc), rep_epoch + 2)
           && TEST_uint64_eq(ku_rep(repc), req_epoch + 1) && data_both_ways(p);
}

// ---- Requested key updates around a transport-blocked write ----

namespace {

// Sent with sizeof, so the terminator is included and the expected length is 22, not 21.
const char ku_payload[] = "pending-write-payload";

// The tests set 0 to have the transport refuse the next write, which surfaces as WANT_WRITE, and
// 100 to let all the writes of the following steps through.
int ku_filter_count(BIO *filter, long n)
{
    return TEST_long_eq(BIO_ctrl(filter, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, n, nullptr), 1);
}

// The local write is refused by the transport, the peer requests an update,
// and the local side's read owes the reciprocal one.
int ku_blocked_start(pair &p, SSL *local, SSL *peer)
{
    SSL_CONNECTION *lc = SSL_CONNECTION_FROM_SSL(local);
    if (!push_retry_filter(p, local))
        return 0;
    BIO *filter = SSL_get_wbio(local);
    if (!ku_filter_count(filter, 0))
        return 0;
    // This write is refused and stays unfinished, so callers have to retry it with the same buffer
    // and length, as SSL_write requires.
    int r = SSL_write(local, ku_payload, sizeof(ku_payload));
    if (!TEST_int_eq(SSL_get_error(local, r), SSL_ERROR_WANT_WRITE) || !ku_filter_count(filter, 100)
        || !ku_update(peer, SSL_KEY_UPDATE_REQUESTED) || !ku_filter_count(filter, 0))
        return 0;
    unsigned char buf[2048];
    // The read takes in the peer's KeyUpdate, but what it has to send in response is refused
    // again. The local side is left in the middle of a handshake step with a reply owed and an
    // application write unfinished. The filter is opened last, so the caller decides which
    // operation goes first.
    r = SSL_read(local, buf, sizeof(buf));
    return TEST_int_eq(SSL_get_error(local, r), SSL_ERROR_WANT_WRITE)
           && TEST_int_eq(lc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED) && TEST_true(SSL_in_init(local))
           && ku_filter_count(filter, 100);
}

int ku_read_payload(SSL *peer)
{
    // The whole payload must come out of a single read; a partial or repeated one fails the length
    // or content check.
    unsigned char buf[2048];
    return TEST_int_eq(SSL_read(peer, buf, sizeof(buf)), static_cast<int>(sizeof(ku_payload)))
           && TEST_mem_eq(buf, sizeof(ku_payload), ku_payload, sizeof(ku_payload));
}

int ku_local_peer_bytes(SSL *local, SSL *peer)
{
    return send_byte(local, peer, 'l') && send_byte(peer, local, 'p');
}

}  // namespace

int test_dtls13_pending_write_completes_before_reciprocal_keyupdate(int idx)
{
    pair p;
    if (!ku_start(p, true, false, false))
        return 0;
    SSL *local = idx == 0 ? p.server : p.client;
    SSL *peer = idx == 0 ? p.client : p.server;
    SSL_CONNECTION *lc = SSL_CONNECTION_FROM_SSL(local);
    SSL_CONNECTION *pc = SSL_CONNECTION_FROM_SSL(peer);
    const uint64_t epoch_before = ku_wep(lc);
    const uint64_t peer_epoch_before = ku_wep(pc);
    if (!ku_blocked_start(p, local, peer))
        return 0;
    // The retry doesn't report the payload as written. It sends the owed KeyUpdate, which clears
    // key_update, and then has to wait for the ACK, hence WANT_READ.
    int r = SSL_write(local, ku_payload, sizeof(ku_payload));
    if (!TEST_int_eq(r, -1) || !TEST_int_eq(SSL_get_error(local, r), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(lc->key_update, SSL_KEY_UPDATE_NONE))
        return 0;
    unsigned char buf[2048];
    r = SSL_read(peer, buf, sizeof(buf));
    // The peer finds no application data yet, but its read completes its own update and
    // acknowledges the reply. Once the local side has read that ACK and moved to its new epoch,
    // the same write succeeds, and the peer receives the payload at that point.
    return TEST_int_eq(r, -1) && TEST_int_eq(SSL_get_error(peer, r), SSL_ERROR_WANT_READ)
           && TEST_uint64_eq(ku_wep(pc), peer_epoch_before + 1) && ku_read(local, 2048)
           && TEST_false(ku_pending(lc)) && TEST_true(SSL_is_init_finished(local))
           && TEST_uint64_eq(ku_wep(lc), epoch_before + 1)
           && TEST_int_eq(SSL_write(local, ku_payload, sizeof(ku_payload)),
                          static_cast<int>(sizeof(ku_payload)))
           && ku_read_payload(peer) && ku_local_peer_bytes(local, peer);
}

int test_dtls13_overlapping_keyupdate_before_app_data(int idx)
{
    pair p;
    if (!ku_start(p, true, false, false))
        return 0;
    SSL *local = idx == 0 ? p.server : p.client;
    SSL *peer = idx == 0 ? p.client : p.server;
    SSL_CONNECTION *pc = SSL_CONNECTION_FROM_SSL(peer);
    if (!ku_blocked_start(p, local, peer))
        return 0;
    BIO *filter = SSL_get_wbio(local);
    // The callback lets the peer read from inside the local side's write, so the two updates
    // overlap within one call. The structure lives on this stack frame, which is why the callback
    // and its argument are removed straight after the write.
    struct pump pump_arg = {peer, 0, 0, 0};
    BIO_set_callback_ex(filter, pump_read_cb);
    BIO_set_callback_arg(filter, reinterpret_cast<char *>(&pump_arg));
    ERR_clear_error();
    int r = SSL_write(local, ku_payload, sizeof(ku_payload));
    BIO_set_callback_ex(filter, nullptr);
    BIO_set_callback_arg(filter, nullptr);
    // Either outcome is accepted: the payload was written in full, or the write is still waiting
    // for an ACK. The later steps branch on this. The pump itself must have reached stage 3
    // without a failure, otherwise the overlap didn't take place.
    const bool written = r == static_cast<int>(sizeof(ku_payload));
    if (!TEST_false(pump_arg.failed) || !TEST_int_eq(pump_arg.stage, 3)
        || (!written && !TEST_int_eq(SSL_get_error(local, r), SSL_ERROR_WANT_READ)))
        return 0;
    const uint64_t peer_read_epoch = ku_rep(pc);
    unsigned char buf[2048];
    ERR_clear_error();
    r = SSL_read(peer, buf, sizeof(buf));
    const bool got = r == static_cast<int>(sizeof(ku_payload)) && memcmp(buf, ku_payload, sizeof(ku_payload)) == 0;
    // Whether or not the payload came with it, this read must move the peer by exactly one read
    // epoch, which shows that the local side's KeyUpdate was received.
    if (!TEST_uint64_eq(ku_rep(pc), peer_read_epoch + 1)
        || (!got && !TEST_int_eq(SSL_get_error(peer, r), SSL_ERROR_WANT_READ)))
        return 0;
    ERR_clear_error();
    if (!ku_read(local, 2048) || !TEST_true(SSL_is_init_finished(local)))
        return 0;
    ERR_clear_error();
    // The write is repeated only if the first attempt didn't complete, and the peer reads again
    // only if it hasn't got the payload. This way one copy is sent and one is consumed, and the
    // closing single-byte exchange starts with nothing left over.
    if (!written
        && !TEST_int_eq(SSL_write(local, ku_payload, sizeof(ku_payload)), static_cast<int>(sizeof(ku_payload))))
        return 0;
    ERR_clear_error();
    return (got || ku_read_payload(peer)) && ku_local_peer_bytes(local, peer);
}

}  // namespace d13
