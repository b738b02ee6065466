// Incoming DTLS handshake messages: fragments joined in any order, messages
// that arrive early kept until their turn, duplicates and stale copies
// dropped, and the delivery of one whole message at a time to the state
// machine with its header in the unfragmented form.
#include <cstring>

#include "d1_state.h"
#include "../handshake/hs_local.h"
#include "../handshake/statem_local.h"
#include "../ssl_later.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// These two pseudo types are above 255, so they cannot clash with a one-byte handshake type from
// the wire.
constexpr int kMtChangeCipherSpec = 0x0101;
constexpr int kMtAck = 0x0126;
// Lower bound for the largest message accepted; a small max_cert_list cannot push the limit below
// it.
constexpr size_t kMinMaxMessage = 17740;
constexpr int kMtCompressedCertificate = 25;

// The buffer may move when it grows, so a pointer obtained here must be fetched again after each
// BUF_MEM_grow or preprocess_fragment.
unsigned char *hs_buf(const SSL_CONNECTION *s)
{
    return reinterpret_cast<unsigned char *>(s->init_buf->data);
}

size_t get24(const unsigned char *p) { return ((size_t)p[0] << 16) | ((size_t)p[1] << 8) | p[2]; }

size_t max_message_length(const SSL_CONNECTION *s)
{
    return s->max_cert_list > kMinMaxMessage ? s->max_cert_list : kMinMaxMessage;
}

void message_callback(SSL_CONNECTION *s, int type, const void *buf, size_t len)
{
    if (s->msg_callback != nullptr)
        s->msg_callback(0, s->version, type, buf, len,
                        s->user_ssl != nullptr ? s->user_ssl : &s->ssl, s->msg_callback_arg);
}

int read_hs(SSL_CONNECTION *s, uint8_t *recvd, unsigned char *to, size_t len, size_t *got)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    return ssl->method->read_bytes(ssl, SSL3_RT_HANDSHAKE, recvd, to, len, 0, got);
}

// Reads exactly len body bytes of the current record.
bool read_exact(SSL_CONNECTION *s, unsigned char *to, size_t len)
{
    // An empty body asks nothing of the record layer, which might otherwise wait for another
    // record.
    if (len == 0)
        return true;
    size_t got = 0;
    // A short read counts as failure, because a fragment may not run on into the next record.
    return read_hs(s, nullptr, to, len, &got) > 0 && got == len;
}

// Reads and drops len body bytes.
bool discard(SSL_CONNECTION *s, size_t len)
{
    unsigned char sink[256];
    // Works in pieces of at most 256 bytes: 600 bytes go as 256, 256 and 88. The body has to be
    // consumed, or the next header would be read from the middle of it.
    while (len > 0) {
        const size_t n = len < sizeof(sink) ? len : sizeof(sink);
        if (!read_exact(s, sink, n))
            return false;
        len -= n;
    }
    return true;
}

bool from_read_epoch(SSL_CONNECTION *s)
{
    // Only the low 16 bits are compared, so the two values match even if one is kept in a wider
    // form.
    return (s->d1->hs_rec_epoch & 0xffff) == (dtls1_get_epoch(s, SSL3_CC_READ) & 0xffff);
}

void mark_range(unsigned char *bm, size_t start, size_t end)
{
    // Bit i stands for byte i, lowest bit first. Setting a bit twice changes nothing, so
    // overlapping and repeated fragments need no special care.
    for (size_t i = start; i < end; i++)
        bm[i >> 3] |= (unsigned char)(1U << (i & 7));
}

bool bitmap_complete(const unsigned char *bm, size_t msg_len)
{
    if (msg_len == 0)
        return true;
    const size_t last = (msg_len - 1) >> 3;
    for (size_t i = 0; i < last; i++)
        if (bm[i] != 0xff)
            return false;
    // The last byte may be partly used. For a message of 10 bytes, the first map byte must be 0xff
    // and the second 0x03. Equality works because merge_fragment refuses ranges beyond the
    // message.
    const unsigned int end_mask = (msg_len & 7) == 0 ? 0xffU : (1U << (msg_len & 7)) - 1;
    return bm[last] == end_mask;
}

void parse_header(const unsigned char *p, hm_header_st *h)
{
    *h = hm_header_st{};
    h->type = p[0];
    h->msg_len = get24(p + 1);
    h->seq = (uint16_t)((p[4] << 8) | p[5]);
    h->frag_off = get24(p + 6);
    h->frag_len = get24(p + 9);
}

// Checks the header against the message and the size limit, makes room for header and body, and
// records type, size and number for dtls_get_message. Calling it may move init_buf.
int preprocess_fragment(SSL_CONNECTION *s, const hm_header_st *h)
{
    if (h->frag_off + h->frag_len > h->msg_len || h->msg_len > max_message_length(s)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_EXCESSIVE_MESSAGE_SIZE, nullptr);
        return 0;
    }
    const size_t need = h->msg_len + DTLS1_HM_HEADER_LENGTH;
    if (s->init_buf->length < need && BUF_MEM_grow(s->init_buf, need) == 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_BUF_LIB, nullptr);
        return 0;
    }
    s->hs_message_size = h->msg_len;
    s->hs_message_type = h->type;
    s->d1->r_msg_seq = h->seq;
    return 1;
}

hm_fragment *new_entry(const hm_header_st *h, bool with_bitmap)
{
    auto *frag = static_cast<hm_fragment *>(TSRN_zalloc(sizeof(hm_fragment)));
    if (frag == nullptr)
        return nullptr;
    frag->msg_header = *h;
    // The stored header describes the whole message, not the fragment that happened to arrive
    // first, so take_buffered can treat a joined entry like one received in one piece.
    frag->msg_header.frag_off = 0;
    frag->msg_header.frag_len = h->msg_len;
    frag->fragment_len = h->msg_len;
    // An empty message keeps a null body, and readers test the length before copying.
    if (h->msg_len != 0) {
        frag->fragment = static_cast<unsigned char *>(TSRN_malloc(h->msg_len));
        if (frag->fragment == nullptr) {
            TSRN_free(frag);
            return nullptr;
        }
    }
    // A non-null bitmap marks an entry as incomplete; an entry made without one counts as complete
    // at once. The extra byte keeps the size above zero.
    if (with_bitmap) {
        frag->reassembly = static_cast<unsigned char *>(TSRN_zalloc((h->msg_len + 7) / 8 + 1));
        if (frag->reassembly == nullptr) {
            dtls1_hm_fragment_free(frag);
            return nullptr;
        }
    }
    return frag;
}

// A fragment shorter than its message joins the entry of its sequence.
int merge_fragment(SSL_CONNECTION *s, const hm_header_st *h)
{
    // The range is checked before anything is allocated or written, since frag_off is the write
    // position within the entry.
    if (h->frag_off + h->frag_len > h->msg_len || h->msg_len > max_message_length(s))
        return -1;
    // Adds no data, so no entry is made for it and the next record is read.
    if (h->frag_len == 0)
        return DTLS1_HM_FRAGMENT_RETRY;
    pitem *item = pqueue_find_u64(&s->d1->rcvd_messages, h->seq);
    hm_fragment *frag = nullptr;
    const bool fresh = item == nullptr;
    if (fresh) {
        frag = new_entry(h, true);
        if (frag == nullptr)
            return -1;
    } else {
        frag = static_cast<hm_fragment *>(item->data);
        // Fragments of one message must agree on its length; otherwise the offset could lie
        // outside the body allocated for the first one.
        if (frag->msg_header.msg_len != h->msg_len)
            return -1;
        // The entry is already complete, so this is a late copy: its bytes are read off the record
        // and dropped.
        if (frag->reassembly == nullptr)
            return discard(s, h->frag_len) ? DTLS1_HM_FRAGMENT_RETRY : -1;
    }
    if (!read_exact(s, frag->fragment + h->frag_off, h->frag_len)) {
        // A new entry is not in the queue yet and belongs to this function; an existing one stays
        // queued and keeps what it already has.
        if (fresh)
            dtls1_hm_fragment_free(frag);
        return -1;
    }
    mark_range(frag->reassembly, h->frag_off, h->frag_off + h->frag_len);
    // Freeing the bitmap is the signal that the message is whole, which take_buffered and
    // dtls1_next_message_buffered look for.
    if (bitmap_complete(frag->reassembly, h->msg_len)) {
        TSRN_free(frag->reassembly);
        frag->reassembly = nullptr;
    }
    if (fresh) {
        pitem *n = pitem_new_u64(h->seq, frag);
        if (n == nullptr || pqueue_insert(&s->d1->rcvd_messages, n) == nullptr) {
            // The queue item and the fragment are freed separately, because the item only points
            // to the fragment.
            pitem_release(n);
            dtls1_hm_fragment_free(frag);
            return -1;
        }
    }
    if (dtls_message_needs_ack(s, h->type) && !dtls_ack_list_add(s))
        return -1;
    return DTLS1_HM_FRAGMENT_RETRY;
}

// A fragment of another message than the expected one.
int out_of_sequence(SSL_CONNECTION *s, const hm_header_st *h)
{
    DTLS1_STATE *d1 = s->d1;
    if (h->frag_off + h->frag_len > h->msg_len)
        return 0;
    pitem *item = pqueue_find_u64(&d1->rcvd_messages, h->seq);
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    // Already handled or too far ahead is dropped, which bounds the memory a peer can tie up. With
    // message 5 expected, numbers 6 to 5 + DTLS1_MAX_BUFFERED_AHEAD may be held. Number 5 itself
    // gets here only in DTLS 1.3, from another epoch than the current one.
    if (h->seq <= d1->handshake_read_seq || h->seq > d1->handshake_read_seq + DTLS1_MAX_BUFFERED_AHEAD
        || (item != nullptr && h->frag_len == h->msg_len)
        || (h->type == SSL3_MT_FINISHED && d1->handshake_read_seq == 0)
        || (dtls13 && !from_read_epoch(s))) {
        if (!discard(s, h->frag_len))
            return 0;
        if (dtls13 && d1->hs_rec_epoch > 1 && h->seq < d1->handshake_read_seq
            && dtls_message_needs_ack(s, h->type)) {
            // A resent final flight: acknowledge it again.
            if (!dtls_ack_list_add(s))
                return 0;
            // Makes dtls_get_message stop its loop, so that the state machine gets a chance to
            // send the acknowledgement.
            s->statem.ack_send_pending = 1;
        }
        return DTLS1_HM_FRAGMENT_RETRY;
    }
    if (h->frag_len < h->msg_len)
        return merge_fragment(s, h);
    if (h->msg_len > max_message_length(s))
        return 0;
    // The whole message is here, so no bitmap is needed and the entry is ready as soon as its turn
    // comes.
    hm_fragment *frag = new_entry(h, false);
    if (frag == nullptr)
        return 0;
    pitem *n = nullptr;
    // The body is read before the record is listed for acknowledgement, so an unreadable message
    // is not confirmed to the peer. If an early step fails, n is still null.
    if (!read_exact(s, frag->fragment, h->frag_len)
        || (dtls_message_needs_ack(s, h->type) && !dtls_ack_list_add(s))
        || (n = pitem_new_u64(h->seq, frag)) == nullptr
        || pqueue_insert(&d1->rcvd_messages, n) == nullptr) {
        pitem_release(n);
        dtls1_hm_fragment_free(frag);
        return 0;
    }
    return DTLS1_HM_FRAGMENT_RETRY;
}

// After a HelloVerifyRequest the server expects number 1. A ClientHello numbered 0 then means that
// the client has begun again, perhaps because our reply was lost, and it must be answered rather
// than dropped as stale.
bool server_restart_case(const SSL_CONNECTION *s, const hm_header_st *h)
{
    return s->server && s->statem.hand_state == DTLS_ST_SW_HELLO_VERIFY_REQUEST
           && s->d1->handshake_read_seq == 1 && h->seq == 0 && h->type == SSL3_MT_CLIENT_HELLO;
}

void restart_sequences(SSL_CONNECTION *s)
{
    // dtls_get_message counts the read number up to 1 again once the ClientHello is delivered, and
    // the next message we write gets number 0.
    s->d1->handshake_read_seq = 0;
    s->d1->next_handshake_write_seq = 0;
}

// A complete buffered message of the expected sequence: -1 failure, 0
// none, 1 delivered.
int take_buffered(SSL_CONNECTION *s, size_t *len)
{
    DTLS1_STATE *d1 = s->d1;
    bool restart = false;
    pitem *item = nullptr;
    for (;;) {
        item = pqueue_peek(&d1->rcvd_messages);
        if (item == nullptr)
            return 0;
        auto *frag = static_cast<hm_fragment *>(item->data);
        // Entries below the expected number are removed on the way, so the queue head ends up as
        // the next usable message or one still to wait for.
        if (frag->msg_header.seq >= d1->handshake_read_seq)
            break;
        if (server_restart_case(s, &frag->msg_header)) {
            // A restarting ClientHello counts only if the expected message is not queued right
            // behind it; if that has arrived, the client has moved on and the old hello is
            // dropped.
            pitem *next = item->next;
            if (next == nullptr
                || static_cast<hm_fragment *>(next->data)->msg_header.seq != d1->handshake_read_seq) {
                restart = true;
                break;
            }
        }
        pqueue_pop(&d1->rcvd_messages);
        dtls1_hm_fragment_free(frag);
        pitem_release(item);
    }
    auto *frag = static_cast<hm_fragment *>(item->data);
    // Either fragments are still missing or there is a gap before this message. It stays queued
    // and the caller reads more records.
    if (frag->reassembly != nullptr || (!restart && frag->msg_header.seq != d1->handshake_read_seq))
        return 0;
    // Out of the queue, the item and the fragment belong to this function and are freed on success
    // and failure alike.
    pqueue_pop(&d1->rcvd_messages);
    const int ok = preprocess_fragment(s, &frag->msg_header);
    // The body goes behind the room left for the header, which dtls_get_message fills in later.
    if (ok && frag->msg_header.msg_len != 0)
        memcpy(hs_buf(s) + DTLS1_HM_HEADER_LENGTH, frag->fragment, frag->msg_header.msg_len);
    *len = frag->msg_header.msg_len;
    dtls1_hm_fragment_free(frag);
    pitem_release(item);
    if (!ok) {
        s->init_num = 0;
        return -1;
    }
    if (restart)
        restart_sequences(s);
    return 1;
}

// The state machine can take a ChangeCipherSpec now: after the peer's key
// exchange (and CertificateVerify when one is due), after a ticket, after
// our Finished of a full handshake, and straight after the ServerHello or
// our Finished of a resumed one.
bool ccs_expected(const SSL_CONNECTION *s)
{
    // Datagrams can be reordered, so a ChangeCipherSpec may come before the message that should
    // precede it. It is held back until one of these states is reached.
    const int st = s->statem.hand_state;
    if (s->server) {
        // A peer certificate in the session means that a CertificateVerify is still due, unless
        // no_cert_verify says otherwise, and the ChangeCipherSpec must wait for it.
        return (st == TLS_ST_SR_KEY_EXCH && !(s->session != nullptr && s->session->peer != nullptr
                                              && s->statem.no_cert_verify == 0))
               || st == TLS_ST_SR_CERT_VRFY
               || (st == TLS_ST_SW_FINISHED && (s->hit || s->ticket_expected));
    }
    // In a resumed handshake with a ticket on its way, the ticket comes before the
    // ChangeCipherSpec, so the ServerHello state alone is not enough.
    return (st == TLS_ST_CR_SRVR_HELLO && s->hit && !s->ticket_expected)
           || st == TLS_ST_CR_SESSION_TICKET || (st == TLS_ST_CW_FINISHED && !s->hit);
}

// Looks for one message in a fixed order: a ChangeCipherSpec held back, then a buffered message,
// then the next record. Returns 1 with a message; otherwise 0, with errtype telling
// dtls_get_message whether to call again.
int get_reassembled(SSL_CONNECTION *s, int *errtype, size_t *len)
{
    DTLS1_STATE *d1 = s->d1;
    const bool dtls13 = dtls1_is_dtls13(s) != 0;
    unsigned char *p = hs_buf(s);
    *errtype = 0;
    for (;;) {
        if (!dtls13 && d1->change_cipher_spec_ok && ccs_expected(s)) {
            // Cleared on delivery, so one ChangeCipherSpec is handed over once.
            d1->change_cipher_spec_ok = 0;
            const size_t n = s->version == DTLS1_BAD_VER ? 2 : 0;
            memset(p, 0, 2);
            s->hs_message_type = kMtChangeCipherSpec;
            s->hs_message_size = n;
            s->init_msg = p;
            s->init_num = n;
            *len = n;
            return 1;
        }
        const int t = take_buffered(s, len);
        if (t < 0) {
            *errtype = -1;
            return 0;
        }
        if (t > 0) {
            s->init_num = *len;
            return 1;
        }
        uint8_t recvd = 0;
        size_t got = 0;
        if (read_hs(s, &recvd, p, DTLS1_HM_HEADER_LENGTH, &got) <= 0) {
            // Tells the caller that the connection waits for input. errtype is still 0, so
            // dtls_get_message gives up instead of looping.
            s->rwstate = SSL_READING;
            *len = 0;
            return 0;
        }
        if (recvd == SSL3_RT_CHANGE_CIPHER_SPEC) {
            // DTLS 1.3 does not use this message, so one that gets this far ends the connection,
            // as does any value other than 1.
            if (p[0] != 1 || dtls13) {
                tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_CHANGE_CIPHER_SPEC, nullptr);
                return 0;
            }
            if (got != (s->version == DTLS1_BAD_VER ? 3u : 1u)) {
                tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_CHANGE_CIPHER_SPEC, nullptr);
                return 0;
            }
            // Only noted here; the top of the loop delivers it at once if the state allows, or on
            // a later pass.
            d1->change_cipher_spec_ok = 1;
            continue;
        }
        if (recvd == SSL3_RT_ACK) {
            size_t total = got;
            // The first read took at most a header's worth of bytes. If it was filled and the
            // record holds more, the rest is appended, so an acknowledgement is handed over whole.
            if (got == DTLS1_HM_HEADER_LENGTH && d1->hs_rec_left > 0) {
                const size_t rest = d1->hs_rec_left;
                if (s->init_buf->length < total + rest && BUF_MEM_grow(s->init_buf, total + rest) == 0) {
                    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_BUF_LIB, nullptr);
                    return 0;
                }
                // Growing the buffer may have moved it.
                p = hs_buf(s);
                size_t more = 0;
                if (read_hs(s, nullptr, p + total, rest, &more) <= 0 || more != rest) {
                    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                    return 0;
                }
                total += rest;
            }
            s->hs_message_type = kMtAck;
            s->hs_message_size = total;
            s->init_msg = p;
            s->init_num = total;
            *len = total;
            return 1;
        }
        // A record that ends within a handshake header cannot be parsed and is fatal.
        if (got != DTLS1_HM_HEADER_LENGTH) {
            tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
            return 0;
        }
        hm_header_st h;
        parse_header(p, &h);
        // The fragment must end inside the current record; this is checked before any path reads
        // or discards its body.
        if (h.frag_len > d1->hs_rec_left) {
            tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_LENGTH, nullptr);
            return 0;
        }
        const bool restart = server_restart_case(s, &h);
        // A restarting ClientHello has the wrong number on purpose and so skips this test. In DTLS
        // 1.3 the right number under another epoch is out of order too.
        if (!restart && (h.seq != d1->handshake_read_seq || (dtls13 && !from_read_epoch(s)))) {
            *len = 0;
            *errtype = dtls1_process_out_of_seq_message(s, &h);
            return 0;
        }
        // Even the expected message goes through the queue when it comes in pieces. The retry code
        // brings control back here, and take_buffered delivers it once the last piece is in.
        if (h.frag_len < h.msg_len) {
            *len = 0;
            *errtype = merge_fragment(s, &h);
            return 0;
        }
        // A client already in a handshake ignores a HelloRequest: it is shown to the callback, but
        // neither delivered nor counted in handshake_read_seq.
        if (!s->server && s->statem.hand_state != TLS_ST_OK && h.type == SSL3_MT_HELLO_REQUEST
            && !dtls13) {
            if (h.msg_len != 0) {
                tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
                return 0;
            }
            message_callback(s, SSL3_RT_HANDSHAKE, p, DTLS1_HM_HEADER_LENGTH);
            continue;
        }
        if (!preprocess_fragment(s, &h))
            return 0;
        // preprocess_fragment may have moved the buffer. The offset added below is 0, since
        // frag_len covers the whole message and the sum was checked there.
        p = hs_buf(s);
        if (!read_exact(s, p + DTLS1_HM_HEADER_LENGTH + h.frag_off, h.frag_len)) {
            tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_LENGTH, nullptr);
            return 0;
        }
        if (dtls_message_needs_ack(s, h.type) && !dtls_ack_list_add(s)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        // Done only after the body has been read, so a failed read leaves the sequence numbers as
        // they were.
        if (restart)
            restart_sequences(s);
        *len = h.frag_len;
        s->init_num = h.frag_len;
        return 1;
    }
}

}  // namespace

// A fragment of another message than the expected one: held for later,
// acknowledged again or dropped.
int dtls1_process_out_of_seq_message(SSL_CONNECTION *s, const hm_header_st *h)
{
    return out_of_sequence(s, h);
}

// In DTLS 1.3 most flights are acknowledged by the flight that answers them. Tickets and key
// updates have no such answer, nor does the client's last flight, so only a server acknowledges
// the certificate and Finished messages.
int dtls_message_needs_ack(SSL_CONNECTION *s, int mt)
{
    if (!dtls1_is_dtls13(s))
        return 0;
    switch (mt) {
    case SSL3_MT_NEWSESSION_TICKET:
    case SSL3_MT_KEY_UPDATE:
        return 1;
    case SSL3_MT_CERTIFICATE:
    case SSL3_MT_CERTIFICATE_VERIFY:
    case SSL3_MT_FINISHED:
    case kMtCompressedCertificate:
        return s->server;
    default:
        return 0;
    }
}

int dtls_get_message(SSL_CONNECTION *s, int *mt)
{
    DTLS1_STATE *d1 = s->d1;
    d1->r_msg_seq = 0;
    size_t len = 0;
    int errtype = 0;
    // Runs on while fragments are merged, held or dropped, and ends early when an acknowledgement
    // is pending, so that it can be sent before more is read.
    while (!get_reassembled(s, &errtype, &len)) {
        if (s->statem.ack_send_pending
            || (errtype != DTLS1_HM_FRAGMENT_RETRY && errtype != -2))
            return 0;
    }
    *mt = s->hs_message_type;
    // Neither of these is a handshake message, so there is no header to write and no message
    // number to count.
    if (*mt == kMtChangeCipherSpec || *mt == kMtAck)
        return 1;
    unsigned char *p = hs_buf(s);
    hm_header_st h = {};
    h.type = (uint8_t)s->hs_message_type;
    h.msg_len = s->hs_message_size;
    // The header is written anew as if the message had come in one fragment, because the
    // transcript must not depend on how the peer split it. A length of 300 gives 00 01 2C in both
    // length fields, with offset 0.
    p[0] = h.type;
    p[1] = (unsigned char)(h.msg_len >> 16);
    p[2] = (unsigned char)(h.msg_len >> 8);
    p[3] = (unsigned char)h.msg_len;
    p[4] = (unsigned char)(d1->r_msg_seq >> 8);
    p[5] = (unsigned char)d1->r_msg_seq;
    p[6] = p[7] = p[8] = 0;
    p[9] = p[1];
    p[10] = p[2];
    p[11] = p[3];
    d1->r_msg_seq = 0;
    // Moves on only when a whole message is handed over; from here on further copies of it count
    // as stale.
    d1->handshake_read_seq++;
    s->init_msg = p + DTLS1_HM_HEADER_LENGTH;
    return 1;
}

int dtls_finish_message_body(SSL_CONNECTION *s, size_t *len)
{
    unsigned char *p = hs_buf(s);
    if (s->hs_message_type == kMtChangeCipherSpec) {
        // ChangeCipherSpec and acknowledgements are reported to the callback but stay out of the
        // handshake transcript.
        message_callback(s, SSL3_RT_CHANGE_CIPHER_SPEC, p, 1);
        *len = s->init_num;
        return 1;
    }
    if (s->hs_message_type == kMtAck) {
        message_callback(s, SSL3_RT_ACK, p, s->init_num);
        *len = s->init_num;
        return 1;
    }
    // The peer's Finished covers the messages before it, so the expected value is taken before
    // this message joins the transcript; in the other order the check would fail.
    if (p[0] == SSL3_MT_FINISHED && !tls_take_peer_finished_mac(s)) {
        *len = 0;
        return 0;
    }
    if (!tls_add_received_to_transcript(s)) {
        *len = 0;
        return 0;
    }
    message_callback(s, SSL3_RT_HANDSHAKE, p, s->init_num + DTLS1_HM_HEADER_LENGTH);
    *len = s->init_num;
    return 1;
}

int dtls_get_message_body(SSL_CONNECTION *s, size_t *len) { return dtls_finish_message_body(s, len); }

// Decides what a failed read means: a plain wait for data, an error to pass on, or an expired
// timer that calls for the flight to be sent again.
int dtls1_read_failed(SSL_CONNECTION *s, int code)
{
    // A positive code is no failed read, so getting here with one is an internal error.
    if (code > 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    if (!dtls1_timer_is_expired(s) || tsrn_statem_in_error(s))
        return code;
    // Outside a handshake there is no flight to resend. The read flag makes the caller see an
    // ordinary retry.
    if (s->statem.in_init == 0) {
        if (BIO *rbio = SSL_get_rbio(SSL_CONNECTION_GET_SSL(s)))
            BIO_set_flags(rbio, BIO_FLAGS_READ);
        return code;
    }
    return dtls1_timer_expiry(s);
}

int dtls1_next_message_buffered(SSL_CONNECTION *s)
{
    // Looks at the queue head without removing anything; a message still being joined does not
    // count as buffered.
    pitem *item = pqueue_peek(&s->d1->rcvd_messages);
    if (item == nullptr)
        return 0;
    const auto *frag = static_cast<hm_fragment *>(item->data);
    return frag->msg_header.seq == s->d1->handshake_read_seq && frag->reassembly == nullptr;
}

int dtls_record_from_retained_epoch(SSL_CONNECTION *s)
{
    return dtls1_is_dtls13(s) && !from_read_epoch(s);
}

int dtls_ack_flight_state(int state)
{
    return state == TLS_ST_SR_CERT || state == TLS_ST_SR_COMP_CERT || state == TLS_ST_SR_CERT_VRFY
           || state == TLS_ST_EARLY_DATA;
}

int dtls1_after_message(SSL_CONNECTION *s) { return dtls1_read_flight_done(s); }

// The cast is needed because dtls1_get_epoch takes a non-const connection.
int tsrn_dtls_read_epoch(const SSL_CONNECTION *s)
{
    return (int)dtls1_get_epoch(const_cast<SSL_CONNECTION *>(s), SSL3_CC_READ);
}

// Steps past one message number without a message passing through dtls_get_message.
void tsrn_dtls_next_read_seq(SSL_CONNECTION *s) { s->d1->handshake_read_seq++; }

void dtls1_start_timer(SSL_CONNECTION *s) { dtls1_arm_timer(s); }

void tsrn_dtls_handshake_done(SSL_CONNECTION *s, int reset_seqs)
{
    // Without the reset the numbers run on, so later messages continue the same sequence.
    if (!reset_seqs || s->d1 == nullptr)
        return;
    s->d1->handshake_read_seq = 0;
    s->d1->handshake_write_seq = 0;
    s->d1->next_handshake_write_seq = 0;
    // Leftover messages carry old numbers that could match those of the next handshake, so they go
    // together with the counters.
    dtls1_clear_received_buffer(s);
}
