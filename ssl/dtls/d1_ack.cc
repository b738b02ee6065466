// DTLS 1.3 acknowledgements: collecting the record numbers of received
// records that need one, building the ACK body, and processing a received
// ACK against the records our sent messages went out in.
#include "d1_state.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Reads big-endian, the byte order in which ACK entries carry their epoch and sequence number.
uint64_t get64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

// Keeps one bit per message byte, lowest bit first, with end exclusive. Bytes 5 to 10 set bits 5,
// 6 and 7 of the first byte and bits 0 and 1 of the second.
void mark_acked(unsigned char *bm, size_t start, size_t end)
{
    for (size_t i = start; i < end; i++)
        bm[i >> 3] |= (unsigned char)(1U << (i & 7));
}

bool all_acked(const unsigned char *bm, size_t msg_len)
{
    for (size_t i = 0; i < msg_len; i++)
        if ((bm[i >> 3] & (1U << (i & 7))) == 0)
            return false;
    return true;
}

// Removes every record number (epoch, seq) of the message; 1 when the
// message thereby became fully acknowledged.
bool take_record_number(hm_fragment *frag, uint64_t epoch, uint64_t seq)
{
    dtls1_record_number_list &l = frag->rec_nums;
    dtls1_record_number *prev = nullptr;
    dtls1_record_number *n = l.head;
    bool marked = false;
    while (n != nullptr) {
        dtls1_record_number *next = n->next;
        if (n->epoch == epoch && n->seq == seq) {
            // The range is checked against the message length before the bitmap is written. An
            // entry that fails the check is still unlinked below, but marks nothing.
            if (frag->ack_bitmap != nullptr && n->frag_off + n->frag_len <= frag->msg_header.msg_len) {
                mark_acked(frag->ack_bitmap, n->frag_off, n->frag_off + n->frag_len);
                marked = true;
            }
            if (prev != nullptr)
                prev->next = next;
            else
                l.head = next;
            // When the last entry goes, tail must step back to prev, which is null once the list
            // is empty; otherwise it would point at freed memory.
            if (l.tail == n)
                l.tail = prev;
            l.count--;
            TSRN_free(n);
        } else {
            prev = n;
        }
        n = next;
    }
    // Once every byte is covered, the remaining numbers no longer matter. If a message went out
    // whole in record 3 and again in record 7, an ACK for 7 alone settles it and the entry for 3
    // is dropped.
    if (marked && all_acked(frag->ack_bitmap, frag->msg_header.msg_len))
        dtls1_record_numbers_free(&l);
    frag->unacked_record_numbers = l.count;
    // Requiring marked means that a repeated ACK, whose number is no longer listed, does not
    // report completion a second time.
    return marked && l.count == 0;
}

}  // namespace

// Queues the number of the record now held in hs_rec_epoch and hs_rec_seq. A full list or a number
// already queued counts as success and adds nothing; 0 is returned only when allocation fails.
int dtls_ack_list_add(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    dtls1_record_number_list &l = d1->ack_rec_num;
    if (l.count >= DTLS1_MAX_ACK_NUMBERS)
        return 1;
    for (const dtls1_record_number *n = l.head; n != nullptr; n = n->next)
        if (n->epoch == d1->hs_rec_epoch && n->seq == d1->hs_rec_seq)
            return 1;
    auto *n = static_cast<dtls1_record_number *>(TSRN_zalloc(sizeof(dtls1_record_number)));
    if (n == nullptr)
        return 0;
    n->epoch = d1->hs_rec_epoch;
    n->seq = d1->hs_rec_seq;
    if (l.tail != nullptr)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    l.count++;
    return 1;
}

// Writes the body as a two-byte length followed by epoch and sequence pairs, and consumes the list
// while doing so: each number written is unlinked and freed, so a later ACK does not repeat it.
int dtls_construct_ack(SSL_CONNECTION *s, WPACKET *pkt)
{
    DTLS1_STATE *d1 = s->d1;
    dtls1_record_number_list &l = d1->ack_rec_num;
    const bool initial = tsrn_is_first_handshake(s) != 0;
    const uint64_t wepoch = dtls1_get_epoch(s, SSL3_CC_WRITE);
    if (!WPACKET_open_sub_len(pkt, 2)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    dtls1_record_number *prev = nullptr;
    dtls1_record_number *n = l.head;
    while (n != nullptr) {
        dtls1_record_number *next = n->next;
        // During the first handshake, numbers from an epoch above our write epoch are held back.
        // With writing still in epoch 2, a record received in epoch 3 stays queued until the write
        // epoch catches up.
        if (initial && n->epoch > wepoch) {
            prev = n;  // kept for a later ACK
        } else {
            if (!WPACKET_put_bytes_u64(pkt, n->epoch) || !WPACKET_put_bytes_u64(pkt, n->seq)) {
                tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                return 0;
            }
            if (prev != nullptr)
                prev->next = next;
            else
                l.head = next;
            if (l.tail == n)
                l.tail = prev;
            l.count--;
            TSRN_free(n);
        }
        n = next;
    }
    if (!WPACKET_close(pkt)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

int dtls_process_ack(SSL_CONNECTION *s, PACKET *pkt)
{
    DTLS1_STATE *d1 = s->d1;
    unsigned int listlen = 0;
    // The list must fill the rest of the message exactly; both a shorter and a longer stated
    // length are fatal.
    if (!PACKET_get_net_2(pkt, &listlen) || listlen != PACKET_remaining(pkt)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_LENGTH_TOO_LONG, nullptr);
        return MSG_PROCESS_ERROR;
    }
    const bool done = !tsrn_is_first_handshake(s);
    const uint64_t ack_epoch = d1->hs_rec_epoch;
    const uint64_t repoch = dtls1_get_epoch(s, SSL3_CC_READ);
    while (PACKET_remaining(pkt) >= DTLS13_RECORD_NUMBER_LEN) {
        const unsigned char *p = nullptr;
        if (!PACKET_get_bytes(pkt, &p, DTLS13_RECORD_NUMBER_LEN)) {
            tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT, nullptr);
            return MSG_PROCESS_ERROR;
        }
        const uint64_t epoch = get64(p), seq = get64(p + 8);
        // Until the first handshake is done, an ACK cannot vouch for records of a higher epoch
        // than its own: one that arrived in epoch 2 is ignored for a record sent in epoch 3.
        if (!done && ack_epoch < epoch)
            continue;
        if (ack_epoch == 2 && repoch != 2 && epoch > 2)
            continue;
        piterator it = pqueue_first(&d1->sent_messages);
        // The search does not stop at a match, since one record can carry pieces of several
        // messages and each keeps its own list of numbers.
        while (pitem *item = pqueue_next(&it)) {
            auto *frag = static_cast<hm_fragment *>(item->data);
            if (take_record_number(frag, epoch, seq) && frag->msg_header.type == SSL3_MT_KEY_UPDATE)
                d1->key_update_acked = 1;
        }
    }
    // Entries are 16 bytes, so a 20-byte list leaves 4 over and fails here, after its one whole
    // entry has been applied.
    if (PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (!dtls1_key_update_check(s))
        return MSG_PROCESS_ERROR;
    // While some sent message still lacks its acknowledgement, keep reading; a partial ACK does
    // not end the wait.
    if (dtls_any_sent_messages_are_missing_acknowledge(s))
        return MSG_PROCESS_CONTINUE_READING;
    if (!s->server)
        return MSG_PROCESS_FINISHED_READING;
    if (dtls_ack_flight_state(s->statem.ack_read_resume_state)) {
        dtls1_disarm_timer(s);
        return MSG_PROCESS_CONTINUE_READING;
    }
    return MSG_PROCESS_FINISHED_READING;
}

int dtls_ack_ends_wait(const SSL_CONNECTION *s, int state)
{
    if (state == TLS_ST_OK)
        return 1;
    if (s->server)
        return state == TLS_ST_SW_SESSION_TICKET || state == TLS_ST_SW_KEY_UPDATE;
    return state == TLS_ST_CW_FINISHED || state == TLS_ST_CW_KEY_UPDATE;
}

// Applies the same epoch test as dtls_construct_ack, so an ACK is not started when every queued
// number would be held back and the body would be empty.
int dtls_ack_due(SSL_CONNECTION *s)
{
    if (!dtls1_is_dtls13(s) || s->d1 == nullptr)
        return 0;
    const bool initial = tsrn_is_first_handshake(s) != 0;
    const uint64_t wepoch = dtls1_get_epoch(s, SSL3_CC_WRITE);
    for (const dtls1_record_number *n = s->d1->ack_rec_num.head; n != nullptr; n = n->next)
        if (!initial || n->epoch <= wepoch)
            return 1;
    return 0;
}

CON_FUNC_RETURN dtls_construct_ack_message(SSL_CONNECTION *s, WPACKET *pkt)
{
    return dtls_construct_ack(s, pkt) ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
}

// Called both to enter and to leave the ACK state. A return of 1 means *next was set; 0 means no
// ACK is to be sent and *next is untouched.
int dtls_ack_write_step(SSL_CONNECTION *s, int ack_state, int *next)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    if (st->hand_state == ack_state) {
        // The ACK went out: back to where the exchange stood.
        st->ack_send_pending = 0;
        *next = st->ack_write_resume_state;
        return 1;
    }
    if (!dtls_ack_due(s))
        return 0;
    // Between exchanges, and while our own last message waits for its
    // ACK, an ACK goes out only when one is asked for (a resent message
    // seen again); the numbers of an incomplete message wait until it is
    // complete or its sender resends.
    const int hs = st->hand_state;
    const bool between = hs == TLS_ST_OK || hs == TLS_ST_CW_FINISHED || hs == TLS_ST_CW_KEY_UPDATE
                         || hs == TLS_ST_SW_KEY_UPDATE;
    if (between && !st->ack_send_pending)
        return 0;
    // Saved before the switch, because the branch above returns to this state once the ACK has
    // been written.
    st->ack_write_resume_state = st->hand_state;
    *next = ack_state;
    return 1;
}

// A negative mt ends the detour and restores the saved state, if the ACK state is still current.
// For other message types 0 is returned with nothing changed, leaving them to the caller.
int dtls_ack_read_step(SSL_CONNECTION *s, int mt, int ack_state)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    if (mt < 0) {
        if (st->hand_state == ack_state)
            st->hand_state = st->ack_read_resume_state;
        return 1;
    }
    if (mt != DTLS13_MT_ACK)
        return 0;
    // Must be saved before hand_state is overwritten; dtls_process_ack also reads it to learn
    // which state the ACK interrupted.
    st->ack_read_resume_state = st->hand_state;
    st->hand_state = ack_state;
    return 1;
}

// Without DTLS 1.3 the write keys change at once. With it, only the pending mark is set here and
// the old keys stay in use.
int dtls_key_update_sent(SSL_CONNECTION *s)
{
    if (!dtls1_is_dtls13(s) || s->d1 == nullptr)
        return tls13_update_key(s, 1);
    // The new write keys wait for the KeyUpdate's acknowledgement.
    s->d1->key_update_write_pending = 1;
    // Cleared so that the acknowledgement of an earlier KeyUpdate is not taken for this one;
    // dtls_process_ack sets it again.
    s->d1->key_update_acked = 0;
    s->d1->key_update_seq = s->d1->handshake_write_seq;
    return 1;
}

int dtls_key_update_may_start(const SSL_CONNECTION *s)
{
    // With DTLS 1.3 only one KeyUpdate of ours may be outstanding, so a second is refused while
    // key_update_write_pending is set.
    return !dtls1_is_dtls13(s) || s->d1 == nullptr || !s->d1->key_update_write_pending;
}
