// The DTLS record layer beside the TLS one: creation, the records of the
// next epoch kept for the following layer, the retained previous-epoch
// layer, the DTLS slots of the record method and the DTLS record headers on
// the write side.
#include <cstring>

#include "record.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// A record of the next epoch, kept as it came off the wire.
struct DtlsBufferedRecord {
    unsigned char *raw;
    size_t len;
    RL_RECORD rec;
};

// 2^48 - 1, the largest number that the six sequence bytes of the 13-byte header can hold.
constexpr uint64_t kDtls12SeqLimit = ((uint64_t)1 << 48) - 1;

void free_buffered(DtlsBufferedRecord *b)
{
    TSRN_clear_free(b->raw, b->len);
    TSRN_free(b);
}

// Passes bytes to the following layer through its BIO. Without such a BIO the bytes are dropped
// and the call still succeeds; a short write counts as failure.
int write_next(TSRN_RECORD_LAYER *rl, const unsigned char *p, size_t n)
{
    size_t written = 0;
    if (rl->next == nullptr || n == 0)
        return 1;
    if (!BIO_write_ex(rl->next, p, n, &written) || written != n) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

}  // namespace

// Returns 1 whether the record was kept, was a duplicate or found the queue full; 0 means an
// allocation failed and an alert is recorded. The priority sets the order of the later hand-over:
// set_aside passes the record number, or an arrival counter for some epoch 2 records.
int dtls_rlayer_buffer_record(TSRN_RECORD_LAYER *rl, const unsigned char *raw, size_t len,
                              const RL_RECORD *rec, uint64_t priority)
{
    if (pqueue_size(&rl->next_epoch_records) >= DTLS_MAX_NEXT_EPOCH_RECORDS)
        return 1;  // full: the record is not kept
    auto *b = static_cast<DtlsBufferedRecord *>(TSRN_zalloc(sizeof(DtlsBufferedRecord)));
    if (b == nullptr) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    b->raw = static_cast<unsigned char *>(TSRN_malloc(len));
    pitem *item = b->raw == nullptr ? nullptr : pitem_new_u64(priority, b);
    if (item == nullptr) {
        TSRN_free(b->raw);
        TSRN_free(b);
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    memcpy(b->raw, raw, len);
    b->len = len;
    b->rec = *rec;
    b->rec.data = b->rec.input = nullptr;
    if (pqueue_insert(&rl->next_epoch_records, item) == nullptr) {
        // A record with this priority is queued already.
        free_buffered(b);
        pitem_release(item);
    }
    return 1;
}

// Empties the layer into its successor: first the unread rest of the current datagram, then the
// queued records in priority order. A failed write is remembered but does not stop the loop, so
// every queued record is freed.
int dtls_hand_over_unread(TSRN_RECORD_LAYER *rl)
{
    int ok = 1;
    if (rl->rbuf.left > 0) {
        ok = write_next(rl, rl->rbuf.buf + rl->rbuf.offset, rl->rbuf.left);
        rl->rbuf.offset += rl->rbuf.left;
        rl->rbuf.left = 0;
    }
    while (pitem *item = pqueue_pop(&rl->next_epoch_records)) {
        auto *b = static_cast<DtlsBufferedRecord *>(item->data);
        ok = write_next(rl, b->raw, b->len) && ok;
        free_buffered(b);
        pitem_release(item);
    }
    return ok;
}

int dtls_increment_sequence_ctr(TSRN_RECORD_LAYER *rl)
{
    // Checked before counting up, so the counter can reach the limit but not pass it; DTLS 1.3
    // (0xFEFC) skips this limit.
    if (rl->version != 0xFEFC && rl->seq_ctr >= kDtls12SeqLimit) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_SEQUENCE_CTR_WRAPPED);
        return 0;
    }
    return tls_increment_sequence_ctr(rl);
}

// ---- Writing ----

namespace {

int dtls_uses_unified_header(const TSRN_RECORD_LAYER *rl)
{
    return rl->version == 0xFEFC && rl->epoch != 0;
}

}  // namespace

// Writes the header except for its length, whose place is kept in len_pos until the encrypted size
// is known. body_pos marks the end of the header, and recdata points past the explicit IV, where
// the payload goes.
int dtls_prepare_record_header(TSRN_RECORD_LAYER *rl, RL_WPACKET *pkt, RECORD_TEMPLATE *templ,
                               uint8_t rectype, unsigned char **recdata)
{
    templ->sequence_number = rl->seq_ctr;
    templ->epoch = rl->epoch;
    const int unified = dtls_uses_unified_header(rl);
    const size_t hlen = unified ? 5 : DTLS1_RT_HEADER_LENGTH;
    const size_t extra =
        templ->buflen + (rl->comp_ctx != nullptr ? SSL3_RT_MAX_COMPRESSED_OVERHEAD : 0);
    if (pkt->written + hlen + rl->explicit_iv_len + extra > pkt->cap) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char *p = pkt->buf + pkt->written;
    if (unified) {
        // The fixed bits 001, the flags for a 16-bit number and a length, then the low two epoch
        // bits: epoch 3 gives 0x2F, epoch 6 gives 0x2E.
        p[0] = (unsigned char)(0x2C | (rl->epoch & 3));
        rl_put_u16(p + 1, (unsigned int)(rl->seq_ctr & 0xFFFF));
        pkt->len_pos = pkt->written + 3;
    } else {
        p[0] = rectype;
        rl_put_u16(p + 1, (unsigned int)templ->version);
        rl_put_u16(p + 3, rl->epoch);
        for (int i = 0; i < 6; i++)
            p[5 + i] = (unsigned char)(rl->seq_ctr >> (8 * (5 - i)));
        pkt->len_pos = pkt->written + 11;
    }
    pkt->body_pos = pkt->written + hlen;
    pkt->written = pkt->body_pos + rl->explicit_iv_len;
    *recdata = pkt->buf + pkt->written;
    return 1;
}

int dtls_after_encryption(TSRN_RECORD_LAYER *rl, size_t mac_size, RECORD_TEMPLATE *templ,
                          RL_WPACKET *pkt, RL_RECORD *rec)
{
    // The common step lays out the length and the encrypt-then-MAC tag; the
    // header it reports is the TLS one, so the DTLS header is reported here.
    const rl_msg_fn cb = rl->msg_callback;
    rl->msg_callback = nullptr;
    const int ok = tls_post_encryption_processing_default(rl, mac_size, templ, pkt, rec);
    rl->msg_callback = cb;
    if (!ok)
        return 0;
    const size_t hlen = dtls_uses_unified_header(rl) ? 5 : DTLS1_RT_HEADER_LENGTH;
    // The common step counted a 5-byte header, so the 13-byte one adds 8 and the unified one
    // nothing.
    rec->length += hlen - SSL3_RT_HEADER_LENGTH;
    unsigned char *hdr = pkt->buf + pkt->body_pos - hlen;
    if (hlen == 5 && rl->recnum_cipher_ctx != nullptr) {
        // The mask for the record number is made from the first 16 body bytes as sent, so this
        // must follow encryption and needs a body that long. decrypt_record_number requires the
        // same minimum.
        if (pkt->written - pkt->body_pos < 16
            || !dtls_crypt_sequence_number(rl->recnum_cipher_ctx, hdr + 1, 2,
                                           pkt->buf + pkt->body_pos)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    if (cb != nullptr) {
        cb(1, templ->version, SSL3_RT_HEADER, hdr, hlen, rl->cb_arg);
        if (rl->version == 0xFEFC && rl->cipher_ctx != nullptr) {
            const unsigned char ctype = templ->type;
            cb(1, templ->version, SSL3_RT_INNER_CONTENT_TYPE, &ctype, 1, rl->cb_arg);
        }
    }
    return dtls_increment_sequence_ctr(rl);
}

// ---- Method slots of the DTLS layer ----

int dtls_free(TSRN_RECORD_LAYER *rl)
{
    if (rl == nullptr)
        return 1;
    int ret = dtls_hand_over_unread(rl);
    if (rl->prev_epoch_rl != nullptr)
        ret = dtls_free(rl->prev_epoch_rl) && ret;
    rl->prev_epoch_rl = nullptr;
    BIO_ADDR_free(rl->peer);
    rl->peer = nullptr;
    return tsrn_tls_record_method.free_layer(rl) && ret;
}

// Makes the old layer the one that processes late records of its epoch, owned by the new layer
// from here on. Just one is retained: when epoch 3 takes over from epoch 2, an epoch 1 layer still
// held by epoch 2 is freed.
int dtls_set_prev_epoch_layer(TSRN_RECORD_LAYER *rl, TSRN_RECORD_LAYER *old)
{
    if (old == nullptr)
        return 1;
    int ok = dtls_hand_over_unread(old);
    if (old->prev_epoch_rl != nullptr)
        ok = dtls_free(old->prev_epoch_rl) && ok;
    old->prev_epoch_rl = nullptr;
    // Has to follow the hand-over, which reads from this buffer. Late records are processed in the
    // new layer's read buffer instead.
    tls_release_read_buffer(old);
    if (rl->prev_epoch_rl != nullptr && rl->prev_epoch_rl != old)
        ok = dtls_free(rl->prev_epoch_rl) && ok;
    rl->prev_epoch_rl = old;
    return ok;
}

int dtls_set_peer_address(TSRN_RECORD_LAYER *rl, void *addr)
{
    if (addr == nullptr) {
        BIO_ADDR_free(rl->peer);
        rl->peer = nullptr;
        return 1;
    }
    if (rl->peer == nullptr && (rl->peer = BIO_ADDR_new()) == nullptr)
        return 0;
    return BIO_ADDR_copy(rl->peer, static_cast<const BIO_ADDR *>(addr));
}

// Changes bit 0 alone, which read_datagram tests before using the datagram callback, and returns
// the whole flags value from before the call.
int dtls_set_use_dgram_callbacks(TSRN_RECORD_LAYER *rl, int use)
{
    const int old = (int)rl->dgram_flags;
    rl->dgram_flags = use ? (rl->dgram_flags | 1U) : (rl->dgram_flags & ~1U);
    return old;
}

void dtls_mark_in_handshake(TSRN_RECORD_LAYER *rl, int in) { rl->handshaking = in; }

// Upper bound on what a record adds to its plaintext. DTLS 1.3 past epoch 0 with a 16-byte tag and
// no explicit IV gives 5 + 16 + 1 = 22, the 1 being the inner content type; CBC adds a full block
// for padding.
size_t dtls_get_max_record_overhead(TSRN_RECORD_LAYER *rl)
{
    size_t n = (rl->version == 0xFEFC && rl->epoch != 0) ? 5 : DTLS1_RT_HEADER_LENGTH;
    n += rl->explicit_iv_len + rl->tag_len + (rl->version == 0xFEFC ? 1 : 0);
    if (rl->cipher_ctx != nullptr && EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx) != nullptr
        && EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx)) == EVP_CIPH_CBC_MODE)
        n += (size_t)EVP_CIPHER_CTX_get_block_size(rl->cipher_ctx);
    return n;
}

// On the read side this is the number of the last record tried, as dtls_get_more_records stores it
// here before processing.
int dtls_get_sequence_number(TSRN_RECORD_LAYER *rl, uint64_t *seq)
{
    *seq = rl->seq_ctr;
    return 1;
}

int dtls_set_sequence_number(TSRN_RECORD_LAYER *rl, uint64_t seq)
{
    rl->seq_ctr = seq;
    return 1;
}

uint16_t dtls_get_epoch(TSRN_RECORD_LAYER *rl) { return rl->epoch; }

void dtls_set_frag_limit(TSRN_RECORD_LAYER *rl, size_t limit) { rl->dtls_frag_limit = limit; }

size_t dtls_get_buffered_record_count(TSRN_RECORD_LAYER *rl)
{
    return pqueue_size(&rl->next_epoch_records);
}
