// The DTLS message queues of a connection: dropping the received and sent
// handshake messages, the write layers sent messages still refer to, and the
// acknowledgement questions asked of the sent queue.
#include "d1_state.h"
#include "../handshake/hs_local.h"
#include "../record/rec_glue.h"
#include "tessarn/crypto.h"

// Walks and empties the queues hung on d1, and decides when an old write layer can go. A sent
// message points to the write layer it went out under, and several messages can share one, so
// release_sent frees a layer that is no longer current only with its last message.
// dtls1_read_flight_done applies this after a flight has been read: it may drop acknowledged
// messages or stop the timer, and it finishes with dtls1_key_update_check.
void dtls1_record_numbers_free(dtls1_record_number_list *l)
{
    while (dtls1_record_number *n = l->head) {
        l->head = n->next;
        TSRN_free(n);
    }
    l->tail = nullptr;
    l->count = 0;
}

// Frees all that the entry owns, but not the write layer in saved, which other messages may share;
// release_sent handles that.
void dtls1_hm_fragment_free(hm_fragment *frag)
{
    if (frag == nullptr)
        return;
    TSRN_clear_free(frag->fragment, frag->fragment_len);
    TSRN_free(frag->reassembly);
    TSRN_free(frag->ack_bitmap);
    dtls1_record_numbers_free(&frag->rec_nums);
    TSRN_free(frag);
}

void dtls1_clear_received_buffer(SSL_CONNECTION *s)
{
    while (pitem *item = pqueue_pop(&s->d1->rcvd_messages)) {
        dtls1_hm_fragment_free(static_cast<hm_fragment *>(item->data));
        pitem_release(item);
    }
    s->d1->change_cipher_spec_ok = 0;
}

namespace {

bool queue_refers_to(pqueue *q, const TSRN_RECORD_LAYER *wrl)
{
    piterator it = pqueue_first(q);
    while (pitem *item = pqueue_next(&it)) {
        if (static_cast<hm_fragment *>(item->data)->saved.wrl == wrl)
            return true;
    }
    return false;
}

// Frees a sent message, and the old write layer it went out under once no
// other sent message refers to that layer.
void release_sent(SSL_CONNECTION *s, hm_fragment *frag, pqueue *kept)
{
    const dtls1_saved_state &saved = frag->saved;
    // The message itself is already out of its queue here; otherwise the search would find it and
    // the layer would stay. kept is searched too, because messages set aside there still need
    // their layer.
    if (saved.wrl != nullptr && saved.wrl != s->rlayer.wrl
        && !queue_refers_to(&s->d1->sent_messages, saved.wrl) && !queue_refers_to(kept, saved.wrl))
        saved.wrlmethod->free_layer(saved.wrl);
    dtls1_hm_fragment_free(frag);
}

bool is_dtls13(const SSL_CONNECTION *s) { return dtls1_is_dtls13(s) != 0; }

}  // namespace

// With keep set in DTLS 1.3, messages with unacknowledged records are set aside and put back
// afterwards; in all other cases the queue is emptied.
void dtls1_clear_sent_buffer(SSL_CONNECTION *s, int keep)
{
    pqueue kept = {};
    while (pitem *item = pqueue_pop(&s->d1->sent_messages)) {
        auto *frag = static_cast<hm_fragment *>(item->data);
        if (is_dtls13(s) && keep && frag->unacked_record_numbers != 0) {
            pqueue_insert(&kept, item);
            continue;
        }
        release_sent(s, frag, &kept);
        pitem_release(item);
    }
    while (pitem *item = pqueue_pop(&kept))
        pqueue_insert(&s->d1->sent_messages, item);
}

void dtls1_drop_queues(SSL_CONNECTION *s)
{
    dtls1_clear_received_buffer(s);
    dtls1_clear_sent_buffer(s, 0);
    dtls1_record_numbers_free(&s->d1->ack_rec_num);
}

// Makes messages sent under the current layer forget it. Their release then leaves the layer
// alone, and a resend uses whatever layer is current.
void dtls1_detach_write_layer(SSL_CONNECTION *s)
{
    piterator it = pqueue_first(&s->d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        dtls1_saved_state &saved = static_cast<hm_fragment *>(item->data)->saved;
        if (saved.wrl == s->rlayer.wrl)
            saved = dtls1_saved_state{};
    }
}

int dtls1_write_layer_in_use(SSL_CONNECTION *s)
{
    return s->rlayer.wrl != nullptr && queue_refers_to(&s->d1->sent_messages, s->rlayer.wrl);
}

int dtls_any_sent_messages_are_missing_acknowledge(SSL_CONNECTION *s)
{
    piterator it = pqueue_first(&s->d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        if (static_cast<hm_fragment *>(item->data)->unacked_record_numbers != 0)
            return 1;
    }
    return 0;
}

int dtls_has_unacked_key_update(SSL_CONNECTION *s)
{
    piterator it = pqueue_first(&s->d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        const auto *frag = static_cast<hm_fragment *>(item->data);
        if (frag->msg_header.type == 24 && frag->unacked_record_numbers != 0)
            return 1;
    }
    return 0;
}

// New write keys wait for the KeyUpdate and every earlier message to be
// acknowledged.
int dtls1_key_update_check(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    if (!d1->key_update_write_pending || !d1->key_update_acked)
        return 1;
    piterator it = pqueue_first(&d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        const auto *frag = static_cast<hm_fragment *>(item->data);
        // With key_update_seq 5, an unacknowledged message 4 keeps the old keys in use. The result
        // is still 1 and both flags stay set, so a later call tries again.
        if (frag->msg_header.seq < d1->key_update_seq && frag->unacked_record_numbers != 0)
            return 1;
    }
    // Cleared before the change, so one KeyUpdate moves the keys once.
    d1->key_update_write_pending = 0;
    d1->key_update_acked = 0;
    return tls13_update_key(s, 1);
}

namespace {

// Leaves the timer running, unlike the end of dtls1_read_flight_done, since unacknowledged
// messages may need resending.
int keep_unacknowledged(SSL_CONNECTION *s)
{
    if (dtls_any_sent_messages_are_missing_acknowledge(s))
        dtls1_clear_sent_buffer(s, 1);
    return dtls1_key_update_check(s);
}

}  // namespace

int dtls1_read_flight_done(SSL_CONNECTION *s)
{
    const int st = s->statem.hand_state;
    const int pha_sent = s->post_handshake_auth == 4;
    if (is_dtls13(s) && st == 36 && pha_sent) {
        // The CertificateRequest was answered: it needs no resending.
        pqueue others = {};
        while (pitem *item = pqueue_pop(&s->d1->sent_messages)) {
            auto *frag = static_cast<hm_fragment *>(item->data);
            if (frag->msg_header.type == 13) {
                release_sent(s, frag, &others);
                pitem_release(item);
            } else {
                pqueue_insert(&others, item);
            }
        }
        while (pitem *item = pqueue_pop(&others))
            pqueue_insert(&s->d1->sent_messages, item);
        if (dtls_any_sent_messages_are_missing_acknowledge(s))
            return keep_unacknowledged(s);
    } else if (is_dtls13(s) && (st == 10 || st == 48 || st == 49 || (st == 8 && pha_sent))) {
        if (dtls_any_sent_messages_are_missing_acknowledge(s))
            return keep_unacknowledged(s);
    }
    // Reached when nothing is outstanding in the states above, and directly in every other state
    // or version.
    dtls1_disarm_timer(s);
    return dtls1_key_update_check(s);
}
