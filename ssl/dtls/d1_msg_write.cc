// Outgoing DTLS handshake messages: the 12-byte message header, keeping
// every sent message (with the write layer of its epoch) for resending,
// cutting a message into records that fit the MTU, and resending a flight.
#include <climits>
#include <cstring>

#include "d1_state.h"
#include "../config/settings_local.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "../ssl_later.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Builds each outgoing message in init_buf, keeps a copy and sends it in records sized to the room
// left in a datagram. dtls_write_handshake_header opens a message, the caller adds the body, and
// dtls_close_handshake_message fills in the lengths and queues the copy in d1->sent_messages. This
// comes before dtls1_write_fragments, since sending moves init_off and init_num. w_msg_hdr
// describes the message in progress for all these steps. dtls1_resend_flight loads queued copies
// back into init_buf and sends them through the same fragment loop.
constexpr int kHtypeChangeCipherSpec = 0x0101;
constexpr int kHtypeAck = 0x0126;

unsigned char *hs_buf(const SSL_CONNECTION *s)
{
    return reinterpret_cast<unsigned char *>(s->init_buf->data);
}

void put24(unsigned char *p, size_t v)
{
    p[0] = (unsigned char)(v >> 16);
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)v;
}

void write_header(unsigned char *p, const hm_header_st &h, size_t frag_off, size_t frag_len)
{
    p[0] = h.type;
    put24(p + 1, h.msg_len);
    p[4] = (unsigned char)(h.seq >> 8);
    p[5] = (unsigned char)h.seq;
    put24(p + 6, frag_off);
    put24(p + 9, frag_len);
}

void message_callback(SSL_CONNECTION *s, int type, const void *buf, size_t len)
{
    if (s->msg_callback != nullptr)
        s->msg_callback(1, s->version, type, buf, len,
                        s->user_ssl != nullptr ? s->user_ssl : &s->ssl, s->msg_callback_arg);
}

size_t ccs_header_length(const SSL_CONNECTION *s) { return s->version == DTLS1_BAD_VER ? 3 : 1; }

// The first fragment of a message (not a resend) puts the whole message
// into the transcript, with its header in the unfragmented form.
int add_sent_to_transcript(SSL_CONNECTION *s)
{
    const int st = s->statem.hand_state;
    // In DTLS 1.3 session tickets and key updates stay out of the transcript; returning 1 lets the
    // send go on.
    if (dtls1_is_dtls13(s)
        && (st == TLS_ST_SW_SESSION_TICKET || st == TLS_ST_SW_KEY_UPDATE || st == TLS_ST_CW_KEY_UPDATE))
        return 1;
    const hm_header_st &h = s->d1->w_msg_hdr;
    unsigned char *p = hs_buf(s);
    if (s->version == DTLS1_BAD_VER)
        return ssl3_finish_mac(s, p + DTLS1_HM_HEADER_LENGTH, h.msg_len);
    // The buffer still holds the first fragment's header, so offset 0 and the full length are
    // written before hashing.
    write_header(p, h, 0, h.msg_len);
    return ssl3_finish_mac(s, p, h.msg_len + DTLS1_HM_HEADER_LENGTH);
}

}  // namespace

// A ChangeCipherSpec normally carries the number of the message after it, so doubling leaves a gap
// for it: message 2 has priority 4, a ChangeCipherSpec with number 3 has 5, and message 3 has 6.
uint64_t dtls1_queue_priority(uint16_t seq, int is_ccs)
{
    return (uint64_t)(uint16_t)(2 * seq - (is_ccs ? 1 : 0));
}

// Resets w_msg_hdr for a new message. Only real handshake messages use up a sequence number here;
// a ChangeCipherSpec or ACK notes the next number and leaves the counter alone.
int dtls_write_handshake_header(SSL_CONNECTION *s, WPACKET *pkt, int htype)
{
    DTLS1_STATE *d1 = s->d1;
    d1->handshake_write_seq = d1->next_handshake_write_seq;
    hm_header_st &h = d1->w_msg_hdr;
    h = hm_header_st{};
    h.seq = d1->handshake_write_seq;
    if (htype == kHtypeChangeCipherSpec) {
        // The byte 1 is the message itself (its constructor writes it).
        h.record_type = SSL3_RT_CHANGE_CIPHER_SPEC;
        h.type = 1;
        h.is_ccs = 1;
        return 1;
    }
    if (htype == kHtypeAck) {
        h.record_type = SSL3_RT_ACK;
        return 1;
    }
    d1->next_handshake_write_seq++;
    h.record_type = SSL3_RT_HANDSHAKE;
    h.type = (uint8_t)htype;
    unsigned char *reserved = nullptr;
    // The type byte and the 11 reserved bytes form the header; the sub-packet holds the body until
    // dtls_close_handshake_message closes it.
    return WPACKET_put_bytes_u8(pkt, (unsigned int)htype)
           && WPACKET_allocate_bytes(pkt, DTLS1_HM_HEADER_LENGTH - 1, &reserved)
           && WPACKET_open_sub(pkt);
}

int dtls_close_handshake_message(SSL_CONNECTION *s, WPACKET *pkt, int htype)
{
    hm_header_st &h = s->d1->w_msg_hdr;
    size_t total = 0;
    if (h.record_type == SSL3_RT_HANDSHAKE && !WPACKET_close(pkt))
        return 0;
    if (!WPACKET_get_total_written(pkt, &total) || total > INT_MAX)
        return 0;
    s->init_num = total;
    s->init_off = 0;
    if (h.record_type == SSL3_RT_HANDSHAKE) {
        // total counts the header too: a 2012-byte packet has msg_len 2000. The lengths are known
        // only now, so the reserved bytes are filled here.
        h.msg_len = total - DTLS1_HM_HEADER_LENGTH;
        write_header(hs_buf(s), h, 0, h.msg_len);
    }
    if (htype == DTLS1_MT_HELLO_VERIFY_REQUEST || h.record_type == SSL3_RT_ACK)
        return 1;
    return dtls1_buffer_sent_message(s, h.record_type == SSL3_RT_CHANGE_CIPHER_SPEC);
}

CON_FUNC_RETURN dtls_construct_change_cipher_spec(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!WPACKET_put_bytes_u8(pkt, 1)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    if (s->version == DTLS1_BAD_VER) {
        // In this version the ChangeCipherSpec uses up a sequence number of its own. The number
        // written is handshake_write_seq, taken before this increment.
        s->d1->next_handshake_write_seq++;
        if (!WPACKET_put_bytes_u16(pkt, s->d1->handshake_write_seq)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return CON_FUNC_ERROR;
        }
    }
    return CON_FUNC_SUCCESS;
}

// Must run before the first record goes out, while init_off is 0 and init_num is the full length;
// any other state returns 0. On success the queue holds the copy, and on failure everything
// allocated here is released.
int dtls1_buffer_sent_message(SSL_CONNECTION *s, int is_ccs)
{
    DTLS1_STATE *d1 = s->d1;
    if (s->init_off != 0)
        return 0;
    const size_t hdr = is_ccs ? ccs_header_length(s) : DTLS1_HM_HEADER_LENGTH;
    const hm_header_st &w = d1->w_msg_hdr;
    if (hdr + w.msg_len != s->init_num)
        return 0;
    auto *frag = static_cast<hm_fragment *>(TSRN_zalloc(sizeof(hm_fragment)));
    if (frag == nullptr)
        return 0;
    frag->fragment = static_cast<unsigned char *>(TSRN_memdup(hs_buf(s), s->init_num));
    frag->fragment_len = s->init_num;
    // One bit for each body byte, rounded up: 13 body bytes take (13 + 7) / 8 = 2 bytes. An empty
    // body has no bitmap, which the check below must not take for a failed allocation.
    if (dtls1_is_dtls13(s) && !is_ccs && w.msg_len != 0)
        frag->ack_bitmap = static_cast<unsigned char *>(TSRN_zalloc((w.msg_len + 7) / 8));
    if (frag->fragment == nullptr || (dtls1_is_dtls13(s) && !is_ccs && w.msg_len != 0
                                      && frag->ack_bitmap == nullptr)) {
        dtls1_hm_fragment_free(frag);
        return 0;
    }
    frag->msg_header = w;
    frag->msg_header.seq = d1->handshake_write_seq;
    frag->msg_header.is_ccs = is_ccs;
    frag->msg_header.frag_off = 0;
    frag->msg_header.frag_len = w.msg_len;
    frag->saved = dtls1_saved_state{s->rlayer.wrl, s->rlayer.wrlmethod};
    pitem *item = pitem_new_u64(dtls1_queue_priority(frag->msg_header.seq, is_ccs), frag);
    if (item == nullptr || pqueue_insert(&d1->sent_messages, item) == nullptr) {
        pitem_release(item);
        dtls1_hm_fragment_free(frag);
        return 0;
    }
    return 1;
}

// Ties a sent record's number to the part of the message it carried. The message is found by
// handshake_write_seq, and the offset and length come from w_msg_hdr, which dtls1_write_fragments
// sets before each handshake write. New numbers join any still listed from earlier sends.
int dtls1_note_sent_record(SSL_CONNECTION *s, uint64_t epoch, uint64_t seq)
{
    DTLS1_STATE *d1 = s->d1;
    const hm_header_st &w = d1->w_msg_hdr;
    if (w.record_type != SSL3_RT_HANDSHAKE)
        return 1;
    pitem *item = pqueue_find_u64(&d1->sent_messages, dtls1_queue_priority(d1->handshake_write_seq, 0));
    if (item == nullptr)
        return 1;  // a message that is not kept (HelloVerifyRequest)
    auto *frag = static_cast<hm_fragment *>(item->data);
    auto *n = static_cast<dtls1_record_number *>(TSRN_zalloc(sizeof(dtls1_record_number)));
    if (n == nullptr)
        return 0;
    n->epoch = epoch;
    n->seq = seq;
    n->frag_off = w.frag_off;
    n->frag_len = w.frag_len;
    dtls1_record_number_list &l = frag->rec_nums;
    if (l.tail != nullptr)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    l.count++;
    frag->unacked_record_numbers = l.count;
    return 1;
}

// Sends what init_off and init_num describe, one record per pass, and returns 1 once all is
// written. Each handshake fragment needs a header right before its body part, so the 12 bytes in
// front of the next unsent byte are borrowed for it. After a failed write or flush the position is
// restored for a later call.
int dtls1_write_fragments(SSL_CONNECTION *s, uint8_t type)
{
    DTLS1_STATE *d1 = s->d1;
    RECORD_LAYER *r = &s->rlayer;
    const size_t min_body = type == SSL3_RT_ACK ? DTLS13_ACK_HEADER_LEN + DTLS13_RECORD_NUMBER_LEN
                                                : DTLS1_HM_HEADER_LENGTH + 1;
    if (!dtls1_query_mtu_value(s) || d1->mtu < dtls1_min_mtu_value(s))
        return -1;
    if (type == SSL3_RT_HANDSHAKE && s->init_off == 0
        && s->init_num != d1->w_msg_hdr.msg_len + DTLS1_HM_HEADER_LENGTH)
        return -1;
    if (r->wrl == nullptr)
        return -1;
    const size_t overhead = r->wrlmethod->get_max_record_overhead(r->wrl);
    s->rwstate = SSL_NOTHING;
    if (s->init_num == 0)
        return 0;
    const size_t maxfrag_set = ssl_get_max_send_fragment(s);
    const size_t maxfrag = maxfrag_set != 0 ? maxfrag_set : SSL3_RT_MAX_PLAIN_LENGTH;
    bool first_attempt = true;
    for (;;) {
        bool moved_back = false;
        if (type == SSL3_RT_HANDSHAKE && s->init_off != 0) {
            if (s->init_off <= DTLS1_HM_HEADER_LENGTH)
                return -1;
            // After this step init_off equals the fragment's body offset. With 2000 body bytes and
            // a first record of 1200, init_off is 1200 and init_num 812; moving back gives 1188
            // and 824, and the first record carried 1188 body bytes.
            s->init_off -= DTLS1_HM_HEADER_LENGTH;
            s->init_num += DTLS1_HM_HEADER_LENGTH;
            moved_back = true;
        }
        const auto undo_move = [&]() {
            if (moved_back) {
                s->init_off += DTLS1_HM_HEADER_LENGTH;
                s->init_num -= DTLS1_HM_HEADER_LENGTH;
            }
        };
        const long pending = s->wbio != nullptr ? (long)BIO_wpending(s->wbio) : 0;
        // Bytes waiting in the write BIO share the datagram. With an MTU of 1400, an overhead of
        // 40 and 1350 pending, room is 10, so the BIO is flushed and room becomes 1360.
        long room = (long)d1->mtu - (long)overhead - (pending > 0 ? pending : 0);
        if (room < 0)
            room = 0;
        if ((size_t)room < min_body) {
            const int fl = BIO_flush(s->wbio);
            if (fl <= 0) {
                undo_move();
                s->rwstate = SSL_WRITING;
                return fl;
            }
            room = (long)d1->mtu - (long)overhead;
            if (room < 0 || (size_t)room < min_body) {
                undo_move();
                return -1;
            }
        }
        size_t len = (size_t)room < s->init_num ? (size_t)room : s->init_num;
        if (len > maxfrag)
            len = maxfrag;
        unsigned char *p = hs_buf(s) + s->init_off;
        unsigned char backup[DTLS1_HM_HEADER_LENGTH];
        if (type == SSL3_RT_ACK) {
            if (len < DTLS13_ACK_HEADER_LEN) {
                undo_move();
                return -1;
            }
            // Only whole record numbers go into one ACK record; the rest follow in another, each
            // with its own length bytes.
            const size_t body = (len - DTLS13_ACK_HEADER_LEN) / DTLS13_RECORD_NUMBER_LEN
                                * DTLS13_RECORD_NUMBER_LEN;
            p[0] = (unsigned char)(body >> 8);
            p[1] = (unsigned char)body;
            len = DTLS13_ACK_HEADER_LEN + body;
        } else if (type == SSL3_RT_HANDSHAKE) {
            if (len < DTLS1_HM_HEADER_LENGTH) {
                undo_move();
                return -1;
            }
            // The header overwrites body bytes already sent; they are put back so that the message
            // callback at the end sees the message whole.
            if (moved_back)
                memcpy(backup, p, sizeof(backup));
            d1->w_msg_hdr.frag_off = s->init_off;
            d1->w_msg_hdr.frag_len = len - DTLS1_HM_HEADER_LENGTH;
            write_header(p, d1->w_msg_hdr, s->init_off, len - DTLS1_HM_HEADER_LENGTH);
        }
        size_t written = 0;
        const int ret = dtls1_write_bytes(s, type, p, len, &written);
        if (type == SSL3_RT_HANDSHAKE && moved_back)
            memcpy(p, backup, sizeof(backup));
        if (ret <= 0) {
            undo_move();
            // If the BIO reports that the datagram was too large, the fragment is cut again after
            // the MTU is settled anew, but only once per call.
            if (first_attempt && s->wbio != nullptr
                && BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_MTU_EXCEEDED, 0, nullptr) > 0
                && (s->options & DTLS1_OP_NO_QUERY_MTU) == 0 && dtls1_query_mtu_value(s)) {
                first_attempt = false;
                continue;
            }
            return -1;
        }
        if (written != len)
            return -1;
        if (type == SSL3_RT_ACK)
            message_callback(s, SSL3_RT_ACK, p, len);
        // The transcript takes the whole message once, right after its first fragment; later
        // fragments have a non-zero init_off and resends set retransmitting.
        if (type == SSL3_RT_HANDSHAKE && s->init_off == 0 && !d1->retransmitting
            && !add_sent_to_transcript(s))
            return -1;
        if (written == s->init_num) {
            // An ACK stands alone: it leaves at once, not with a later flight.
            if (type == SSL3_RT_ACK)
                (void)BIO_flush(s->wbio);
            if (type != SSL3_RT_ACK) {
                if (type == SSL3_RT_HANDSHAKE)
                    write_header(hs_buf(s), d1->w_msg_hdr, 0, d1->w_msg_hdr.msg_len);
                message_callback(s, type, hs_buf(s), s->init_off + s->init_num);
            }
            s->init_off = 0;
            s->init_num = 0;
            return 1;
        }
        // An ACK moves on by its record numbers only, so init_num still counts a header and the
        // next header falls on numbers already sent.
        const size_t step = type == SSL3_RT_ACK ? written - DTLS13_ACK_HEADER_LEN : written;
        s->init_off += step;
        s->init_num -= step;
    }
}

int dtls1_write_handshake_data(SSL_CONNECTION *s) { return dtls1_write_fragments(s, SSL3_RT_HANDSHAKE); }

int dtls1_do_write(SSL_CONNECTION *s, uint8_t type) { return dtls1_write_fragments(s, type); }

// Puts each queued message into the normal sending state and restores that state afterwards. It
// overwrites init_buf, so nothing still needed may be in there. The first failure ends the walk
// with -1.
int dtls1_resend_flight(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    RECORD_LAYER *r = &s->rlayer;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    piterator it = pqueue_first(&d1->sent_messages);
    while (pitem *item = pqueue_next(&it)) {
        auto *frag = static_cast<hm_fragment *>(item->data);
        if (dtls13 && frag->unacked_record_numbers == 0)
            continue;
        const hm_header_st &h = frag->msg_header;
        // The message goes out again under the layer it first went out
        // under, which may be older than the current one.
        const dtls1_saved_state &saved = frag->saved;
        TSRN_RECORD_LAYER *own = r->wrl;
        const TSRN_RECORD_METHOD *own_method = r->wrlmethod;
        const bool other = saved.wrl != nullptr && saved.wrl != own;
        if (other && !saved.wrlmethod->set1_bio(saved.wrl, s->wbio))
            return -1;
        if (s->init_buf->length < frag->fragment_len
            && BUF_MEM_grow(s->init_buf, frag->fragment_len) == 0)
            return -1;
        memcpy(hs_buf(s), frag->fragment, frag->fragment_len);
        s->init_off = 0;
        s->init_num = frag->fragment_len;
        const hm_header_st saved_hdr = d1->w_msg_hdr;
        d1->w_msg_hdr.record_type = h.record_type;
        d1->w_msg_hdr.type = h.type;
        d1->w_msg_hdr.msg_len = h.msg_len;
        d1->w_msg_hdr.seq = h.seq;
        d1->w_msg_hdr.is_ccs = h.is_ccs;
        // dtls1_note_sent_record finds the message by handshake_write_seq, so it must name the old
        // message while its new records go out.
        const uint16_t saved_write_seq = d1->handshake_write_seq;
        d1->handshake_write_seq = h.seq;
        d1->retransmitting = 1;
        if (other) {
            r->wrl = saved.wrl;
            r->wrlmethod = saved.wrlmethod;
        }
        const int ret = dtls1_write_fragments(s, h.record_type);
        // The current layer and header come back before ret is examined, so a failed resend does
        // not leave the connection writing under an older layer.
        if (other) {
            r->wrl = own;
            r->wrlmethod = own_method;
        }
        d1->retransmitting = 0;
        d1->handshake_write_seq = saved_write_seq;
        d1->w_msg_hdr = saved_hdr;
        (void)BIO_flush(s->wbio);
        if (ret <= 0)
            return -1;
    }
    return 1;
}

int dtls1_retransmit_buffered_messages(SSL_CONNECTION *s) { return dtls1_resend_flight(s); }
