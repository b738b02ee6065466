// DTLS 1.3 internals: a sent handshake message keeps the write record
// layer it went out under. The client's Finished keeps the epoch-2 layer
// after the client moved on, and a KeyUpdate that follows an unacknowledged
// post-handshake authentication flight shares that flight's layer.
#include <cstring>

#include "dtls13_core_epochs.h"
#include "dtls13_core_frame.h"
#include "tessarn/err.h"

namespace d13 {

namespace {

// A read that must end in WANT_READ: it makes s process what is waiting and send its answers, and
// fails on a fatal error.
int wrl_wants_read(SSL *s, size_t len) { return TEST_int_eq(read_error(s, len), SSL_ERROR_WANT_READ); }

int wrl_expire(SSL *s)
{
    expire_timer(SSL_CONNECTION_FROM_SSL(s));
    return TEST_int_eq(SSL_handle_events(s), 1);
}

size_t wrl_sent(const SSL_CONNECTION *s) { return pqueue_size(&s->d1->sent_messages); }

// The saved write layer of the first sent message of type mt, or NULL.
TSRN_RECORD_LAYER *wrl_saved_of(SSL_CONNECTION *s, int mt)
{
    // The returned pointer is borrowed from the queue entry, so it is good only while the message
    // or another user keeps the layer alive. NULL can mean no such message or an entry without a
    // saved layer; the caller rejects both.
    piterator it = pqueue_first(&s->d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        const auto *msg = static_cast<const hm_fragment *>(item->data);
        if (msg->msg_header.type == mt)
            return msg->saved.wrl;
    }
    return nullptr;
}

}  // namespace

int test_dtls13_active_epoch2_app_data(void)
{
    pair p;
    unsigned char buf[64];
    // Three steps bring the client to its Finished, its one queued message, while the server has
    // not read it yet.
    if (!p.contexts(0) || !p.objects() || !step_wants_read(p.client, SSL_connect)
        || !step_wants_read(p.server, SSL_accept) || !step_wants_read(p.client, SSL_connect)
        || !TEST_size_t_eq(wrl_sent(p.cc), 1))
        return 0;
    pitem *item = pqueue_peek(&p.cc->d1->sent_messages);
    if (!TEST_ptr(item))
        return 0;
    const auto *msg = static_cast<const hm_fragment *>(item->data);
    const dtls1_saved_state *saved = &msg->saved;
    // The client has already moved to a newer write layer, so the saved epoch-2 layer must be a
    // different object, kept for resending Finished.
    if (!TEST_int_eq(msg->msg_header.type, SSL3_MT_FINISHED) || !TEST_ptr(saved->wrl)
        || !TEST_uint64_eq(saved->wrl->epoch, 2) || !TEST_false(saved->wrl == p.cc->rlayer.wrl))
        return 0;
    unsigned char finished[4096];
    BIO *srbio = SSL_get_rbio(p.server);
    // Finished is taken off the wire and kept, so the server stays in epoch 2 when the forged
    // record arrives.
    const int finishedlen = BIO_read(srbio, finished, sizeof(finished));
    if (!TEST_int_gt(finishedlen, 0) || !TEST_size_t_eq(BIO_ctrl_pending(srbio), 0))
        return 0;
    RECORD_TEMPLATE tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.type = SSL3_RT_APPLICATION_DATA;
    tmpl.version = 0xFEFD;
    tmpl.buf = reinterpret_cast<const unsigned char *>("EVIL");
    tmpl.buflen = 4;
    // Writes application data through the saved layer, so it is validly protected but under the
    // handshake epoch. The server's highest sequence number matching the template's shows that the
    // record was decrypted and accepted by the layer. The empty buffer shows that its content was
    // dropped all the same. After Finished is put back, the handshake completes, and GOOD is the
    // only data the server ever returns.
    if (!TEST_true(saved->wrlmethod->set1_bio(saved->wrl, p.cc->wbio))
        || !TEST_int_eq(saved->wrlmethod->write_records(saved->wrl, &tmpl, 1),
                        TSRN_RECORD_RETURN_SUCCESS)
        || !TEST_uint64_eq(tmpl.epoch, 2) || !TEST_int_gt(BIO_flush(p.cc->wbio), 0)
        || !step_wants_read(p.server, SSL_accept)
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_EARLY_DATA)
        || !TEST_uint64_eq(p.sc->rlayer.rrl->epoch, 2)
        || !TEST_uint64_eq(p.sc->rlayer.rrl->bitmap.max_seq_num, tmpl.sequence_number)
        || !TEST_size_t_eq(pqueue_size(p.sc->rlayer.d->buffered_app_data), 0)
        || !deliver(srbio, finished, static_cast<size_t>(finishedlen))
        || !TEST_true(create_bare_ssl_connection(p.server, p.client, SSL_ERROR_NONE, 0, 0))
        || !TEST_true(SSL_is_init_finished(p.server)) || !TEST_true(SSL_is_init_finished(p.client))
        || !TEST_int_eq(SSL_write(p.client, "GOOD", 4), 4)
        || !TEST_int_eq(SSL_read(p.server, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "GOOD", 4)
        || !wrl_wants_read(p.server, sizeof(buf)))
        return 0;
    return 1;
}

int test_dtls13_pha_keyupdate_shared_wrl(int idx)
{
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_post_handshake_auth(p.cctx, 1);
    ticket_count = 0;
    SSL_CTX_ctrl(p.cctx, 44, 1, nullptr);
    SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    if (!p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    // The client's answer is two messages, and the ACK for them is thrown away. A ticket then
    // brings the client back to TLS_ST_OK with both still queued, so the KeyUpdate that follows
    // makes three outstanding messages.
    if (!TEST_int_eq(SSL_verify_client_post_handshake(p.server), 1)
        || !TEST_int_eq(SSL_do_handshake(p.server), 1) || !wrl_wants_read(p.client, 1)
        || !TEST_size_t_eq(wrl_sent(p.cc), 2) || !wrl_wants_read(p.server, 1)
        || !TEST_int_gt(drain(SSL_get_rbio(p.client)), 0)
        || !TEST_int_eq(SSL_new_session_ticket(p.server), 1)
        || !TEST_int_eq(SSL_do_handshake(p.server), 1) || !wrl_wants_read(p.client, 1)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) || !TEST_int_eq(ticket_count, 1)
        || !TEST_size_t_eq(wrl_sent(p.cc), 2) || !wrl_expire(p.client)
        || !wrl_wants_read(p.server, 1) || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0)
        || !TEST_int_eq(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1)
        || !step_wants_read(p.client, SSL_do_handshake) || !TEST_size_t_eq(wrl_sent(p.cc), 3))
        return 0;
    TSRN_RECORD_LAYER *wrl_finished = wrl_saved_of(p.cc, SSL3_MT_FINISHED);
    TSRN_RECORD_LAYER *wrl_keyupdate = wrl_saved_of(p.cc, SSL3_MT_KEY_UPDATE);
    // Equal pointers show that the KeyUpdate went out under the layer the unacknowledged Finished
    // also saved. Two queue entries now depend on one layer, and retiring one must not free it for
    // the other.
    if (!TEST_ptr(wrl_finished) || !TEST_ptr_eq(wrl_finished, wrl_keyupdate)
        || !wrl_wants_read(p.client, 1) || !TEST_size_t_eq(wrl_sent(p.cc), 3))
        return 0;
    // Index 0 retires all three messages through the server's answer to the KeyUpdate, then checks
    // that traffic flows both ways once the shared layer has lost its last queue entry.
    if (idx == 0)
        return wrl_wants_read(p.server, 1) && wrl_wants_read(p.client, 1)
               && TEST_size_t_eq(wrl_sent(p.cc), 0) && send_byte(p.server, p.client, 's')
               && send_byte(p.client, p.server, 'c');
    // Otherwise a second ticket arrives before the server has read the KeyUpdate. It retires the
    // two authentication messages, leaving one entry and the client in CW_KEY_UPDATE. The forced
    // resend then writes through the shared layer, which must have outlived the entries that saved
    // it first.
    return TEST_int_eq(SSL_new_session_ticket(p.server), 1)
           && TEST_int_eq(SSL_do_handshake(p.server), 1) && wrl_wants_read(p.client, 1)
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_CW_KEY_UPDATE)
           && TEST_int_eq(ticket_count, 2) && TEST_size_t_eq(wrl_sent(p.cc), 1)
           && wrl_expire(p.client) && wrl_wants_read(p.server, 1);
}

}  // namespace d13
