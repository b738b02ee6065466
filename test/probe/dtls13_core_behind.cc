// DTLS 1.3 internals: application data written before a KeyUpdate, a
// NewSessionTicket or a post-handshake CertificateRequest that reaches the
// peer behind it, and an answering KeyUpdate owed with nothing to send.
#include <sys/time.h>

#include <cstring>

#include "dtls13_core_epochs.h"
#include "dtls13_core_frame.h"
#include "tessarn/err.h"

namespace d13 {

namespace {

// A datagram taken out of a read BIO to be put back later.
struct held_dgram {
    unsigned char b[2048];
    size_t len = 0;
};

int behind_hold(SSL *s, held_dgram *h)
{
    // The datagram is already encrypted under the sender's current keys. Released after a
    // KeyUpdate, it still belongs to the older epoch, which is the situation these tests need.
    const int r = BIO_read(SSL_get_rbio(s), h->b, sizeof(h->b));
    if (!TEST_int_gt(r, 0))
        return 0;
    h->len = static_cast<size_t>(r);
    return 1;
}

int behind_release(SSL *s, const held_dgram &h) { return deliver(SSL_get_rbio(s), h.b, h.len); }

int behind_wants_read(SSL *s) { return TEST_int_eq(read_error(s, 2048), SSL_ERROR_WANT_READ); }

// Reads `want` from s, allowing one read that first wants more.
int behind_read_once(SSL *s, const char *want)
{
    unsigned char buf[2048];
    const int len = static_cast<int>(strlen(want));
    // SSL_get_error also looks at the error queue, so a leftover entry could make a plain
    // want-read look like a failure.
    ERR_clear_error();
    int r = SSL_read(s, buf, sizeof(buf));
    if (r <= 0) {
        if (!TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ))
            return 0;
        r = SSL_read(s, buf, sizeof(buf));
    }
    return TEST_int_eq(r, len) && TEST_mem_eq(buf, r, want, len);
}

// A requested KeyUpdate from `req` whose answering side `ans` finds the
// older "ABCD" behind it; `extra_reads` is how often the requester reads
// before the answer's data may be read.
int behind_requested_update(SSL *req, SSL *ans, SSL_CONNECTION *ac, int extra_reads)
{
    // The data is sent first but released last, so the answering side meets the KeyUpdate before
    // the older "ABCD". It then has to hold back its own KeyUpdate, shown by
    // key_update_write_pending, and stay in the handshake until the application has read the data.
    held_dgram data;
    if (!TEST_int_eq(SSL_write(req, "ABCD", 4), 4) || !behind_hold(ans, &data)
        || !TEST_int_eq(SSL_key_update(req, SSL_KEY_UPDATE_REQUESTED), 1)
        || !step_wants_read(req, SSL_do_handshake) || !behind_release(ans, data)
        || !behind_wants_read(ans) || !TEST_true(ac->d1->key_update_write_pending)
        || !TEST_false(SSL_is_init_finished(ans)))
        return 0;
    struct timeval tv;
    int is_infinite = 1;
    // A finite timeout shows that the waiting side has a timer running and does not depend on the
    // peer sending more.
    if (!TEST_int_eq(SSL_get_event_timeout(ans, &tv, &is_infinite), 1) || !TEST_false(is_infinite)
        || !TEST_int_gt(static_cast<int>(BIO_ctrl_pending(SSL_get_rbio(req))), 0))
        return 0;
    for (int i = 0; i < extra_reads; i++)
        if (!behind_wants_read(req))
            return 0;
    unsigned char buf[2048];
    // Reading the data is what releases the owed KeyUpdate. The two bytes sent afterwards show
    // that both directions still work after the key change.
    if (!TEST_int_eq(SSL_read(ans, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "ABCD", 4)
        || !TEST_true(SSL_is_init_finished(ans)) || !TEST_false(ac->d1->key_update_write_pending)
        || !send_byte(ans, req, 'a') || !send_byte(req, ans, 'r'))
        return 0;
    return 1;
}

}  // namespace

int test_dtls13_client_keyupdate_app_data_classification(void)
{
    pair p;
    return p.connect(0) && behind_requested_update(p.server, p.client, p.cc, 2);
}

int test_dtls13_reciprocal_keyupdate_app_data_classification(void)
{
    pair p;
    return p.connect(0) && behind_requested_update(p.client, p.server, p.sc, 1);
}

// With no application data waiting, the side that owes the answering KeyUpdate has nothing to read
// and stays in the handshake, although SSL_pending and SSL_has_pending report nothing. The next
// SSL_write has to drive the owed message out. Case 0 lets the client ask, case 1 the server.
int test_dtls13_reciprocal_keyupdate_no_app_data_classification(int idx)
{
    pair p;
    if (!p.connect(0))
        return 0;
    SSL *local = idx == 0 ? p.client : p.server;
    SSL *peer = idx == 0 ? p.server : p.client;
    SSL_CONNECTION *pc = idx == 0 ? p.sc : p.cc;
    const uint64_t epoch_before = dtls1_get_epoch(pc, SSL3_CC_WRITE);
    if (!TEST_int_eq(SSL_key_update(local, SSL_KEY_UPDATE_REQUESTED), 1)
        || !step_wants_read(local, SSL_do_handshake) || !behind_wants_read(peer)
        || !TEST_int_eq(pc->key_update, SSL_KEY_UPDATE_NOT_REQUESTED)
        || !TEST_true(SSL_in_init(peer)) || !TEST_false(SSL_is_init_finished(peer))
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(local)), 0) || !behind_wants_read(local)
        || !TEST_false(SSL_in_init(local)) || !TEST_int_eq(SSL_pending(peer), 0)
        || !TEST_int_eq(SSL_has_pending(peer), 0)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(peer)), 0) || !TEST_true(SSL_in_init(peer)))
        return 0;
    ERR_clear_error();
    // The first write sends the KeyUpdate and then wants to read, because the new keys may be used
    // once the peer has acknowledged it. The local read in between produces that ACK, so the same
    // write succeeds when repeated and the write epoch has changed.
    int r = SSL_write(peer, "p", 1);
    if (!TEST_int_eq(SSL_get_error(peer, r), SSL_ERROR_WANT_READ)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(local)), 0) || !behind_wants_read(local)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(peer)), 0))
        return 0;
    r = SSL_write(peer, "p", 1);
    unsigned char buf = 0;
    if (!TEST_int_eq(r, 1) || !TEST_true(SSL_is_init_finished(peer))
        || !TEST_false(pc->d1->key_update_write_pending)
        || !TEST_uint64_ne(dtls1_get_epoch(pc, SSL3_CC_WRITE), epoch_before)
        || !TEST_int_eq(SSL_read(local, &buf, 1), 1) || !TEST_int_eq(buf, 'p')
        || !send_byte(local, peer, 'l'))
        return 0;
    return 1;
}

// Both sides send a KeyUpdate without requesting one, and each finds a byte of the other's older
// epoch behind it. Neither update answers the other, so both must complete on their own and
// neither byte may be lost. The idx decides which side updates first.
int test_dtls13_simultaneous_keyupdate_app_data_classification(int idx)
{
    pair p;
    if (!p.connect(0))
        return 0;
    SSL *first = idx == 0 ? p.server : p.client;
    SSL *second = idx == 0 ? p.client : p.server;
    held_dgram held_first, held_second;
    if (!TEST_int_eq(SSL_write(first, "1", 1), 1) || !behind_hold(second, &held_first)
        || !TEST_int_eq(SSL_write(second, "2", 1), 1) || !behind_hold(first, &held_second)
        || !TEST_int_eq(SSL_key_update(first, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(first, SSL_do_handshake) || !behind_release(second, held_first)
        || !TEST_int_eq(SSL_key_update(second, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(second, SSL_do_handshake) || !behind_release(first, held_second))
        return 0;
    unsigned char buf[2048];
    ERR_clear_error();
    int r = SSL_read(first, buf, sizeof(buf));
    // The first read may return "2" at once or want more; both are accepted. In the second case
    // the byte is still owed and is read after the other side has had its turn.
    const int owed_two = r <= 0;
    if (owed_two ? !TEST_int_eq(SSL_get_error(first, r), SSL_ERROR_WANT_READ)
                 : !TEST_mem_eq(buf, r, "2", 1))
        return 0;
    if (!behind_read_once(second, "1") || (owed_two && !behind_read_once(first, "2")))
        return 0;
    if (!TEST_int_eq(SSL_write(second, "3", 1), 1) || !TEST_int_eq(SSL_read(first, buf, sizeof(buf)), 1)
        || !TEST_int_eq(buf[0], '3') || !TEST_int_eq(SSL_write(first, "4", 1), 1)
        || !TEST_int_eq(SSL_read(second, buf, sizeof(buf)), 1) || !TEST_int_eq(buf[0], '4'))
        return 0;
    return 1;
}

// Puts a ticket and application data in the client's BIO together, in that order. One read, or a
// second after a want-read, must process the ticket and still return "ABCD", and the callback must
// have counted exactly one ticket.
int test_dtls13_ticket_app_data_classification(void)
{
    ticket_count = 0;
    pair p;
    if (!p.contexts(1))
        return 0;
    SSL_CTX_ctrl(p.cctx, 44, 1, nullptr);
    SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    held_dgram held_ticket, held_data;
    if (!p.objects()
        || !TEST_true(create_bare_ssl_connection_ex(p.server, p.client, SSL_ERROR_NONE, 1, 0,
                                                    nullptr, nullptr))
        || !behind_hold(p.client, &held_ticket) || !TEST_int_eq(SSL_write(p.server, "ABCD", 4), 4)
        || !behind_hold(p.client, &held_data) || !behind_release(p.client, held_ticket)
        || !behind_release(p.client, held_data) || !behind_read_once(p.client, "ABCD")
        || !TEST_int_eq(ticket_count, 1) || !send_byte(p.client, p.server, 'y')
        || !send_byte(p.server, p.client, 'x'))
        return 0;
    return 1;
}

// The client's data is written before the request but released after it, ahead of the client's
// Certificate and Finished. The server thus meets application data while waiting for the answer
// and must neither drop it nor fail the authentication.
int test_dtls13_pha_response_app_data_classification(void)
{
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_post_handshake_auth(p.cctx, 1);
    held_dgram data;
    if (!p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE))
        || !TEST_int_eq(SSL_write(p.client, "ABCD", 4), 4) || !behind_hold(p.server, &data))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    // The data goes back before the client reads the request, because that read makes the client
    // send its answer, which has to queue behind "ABCD".
    if (!TEST_int_eq(SSL_verify_client_post_handshake(p.server), 1)
        || !TEST_int_eq(SSL_do_handshake(p.server), 1) || !behind_release(p.server, data)
        || !behind_wants_read(p.client))
        return 0;
    unsigned char buf[2048];
    ERR_clear_error();
    const int r = SSL_read(p.server, buf, sizeof(buf));
    const int owed = r <= 0;
    if (owed ? !TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
             : !TEST_mem_eq(buf, r, "ABCD", 4))
        return 0;
    if (!behind_wants_read(p.server)
        || !TEST_int_eq(p.sc->post_handshake_auth, SSL_PHA_EXT_RECEIVED))
        return 0;
    // If the first read wanted more, the data has been kept through the authentication and must
    // come out now in one piece.
    if (owed && (!TEST_int_eq(SSL_read(p.server, buf, sizeof(buf)), 4)
                 || !TEST_mem_eq(buf, 4, "ABCD", 4)))
        return 0;
    return send_byte(p.server, p.client, 'x') && send_byte(p.client, p.server, 'y');
}

}  // namespace d13
