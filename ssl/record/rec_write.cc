// The write path of the TLS record layer: laying records out in the write
// buffers, protecting them in place and sending the buffers, keeping the
// unsent bytes for a retry when the transport would block.
#include <cerrno>
#include <cstring>

#include "record.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// ---- Write buffers ----

void tls_release_write_buffer(TSRN_RECORD_LAYER *rl)
{
    // The walk covers all slots and not just out_buf_count, so buffers left over from a failed
    // setup are freed too. They are wiped because records lie in them as plaintext before being
    // encrypted in place.
    for (size_t i = 0; i < rl->out_slots; i++) {
        RL_BUFFER &b = rl->out_bufs[i];
        if (b.buf != nullptr)
            TSRN_clear_free(b.buf, b.len);
        b.buf = nullptr;
        b.len = b.offset = b.left = 0;
    }
    // With both at zero, tls_write_records sees nothing pending and tls_retry_write_records has
    // nothing to send.
    rl->out_buf_count = 0;
    rl->out_next = 0;
}

// Readies numwpipes buffers, where a length of 0 asks for the default size. A buffer of exactly
// the right length is kept, one of another length is replaced, and those beyond numwpipes are
// freed. Offsets and unsent counts are reset, so it must not run while output is pending;
// tls_write_records checks that first.
int tls_setup_write_buffer(TSRN_RECORD_LAYER *rl, size_t numwpipes, size_t firstlen,
                           size_t nextlen)
{
    // The packet and record arrays in tls_write_records_default are sized from the same limit.
    if (numwpipes > SSL_MAX_PIPELINES) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!rl_reserve_slots(rl, 0, numwpipes)) {
        RLAYERfatal(rl, RL_AD_NO_ALERT, ERR_R_CRYPTO_LIB);
        return 0;
    }
    const size_t hdr = rl_header_len(rl);
    size_t defltlen = 0;
    if (firstlen == 0 || (numwpipes > 1 && nextlen == 0)) {
        // The extra byte for TLS 1.3 and DTLS 1.3 holds the inner content type. The 87 bytes are
        // enough for up to 7 of alignment plus the 80 that the encryption steps may use. With no
        // explicit IV, a fragment limit of 16384 and a 5-byte header, TLS 1.3 gets 16477 before
        // the additions below.
        defltlen = rl->explicit_iv_len + rl->max_frag_len + (rl->version == 0x304 || rl->version == 0xFEFC ? 1 : 0) + hdr
                   + 87;
        if (tls_allow_compression(rl))
            defltlen += SSL3_RT_MAX_COMPRESSED_OVERHEAD;
        if ((rl->options & RL_OP_NO_EMPTY_FRAGMENTS) == 0)
            defltlen += hdr + 87;
    }
    for (size_t i = 0; i < numwpipes; i++) {
        RL_BUFFER *b = &rl->out_bufs[i];
        size_t len = i == 0 ? firstlen : nextlen;
        if (len == 0)
            len = defltlen;
        if (b->buf != nullptr && b->len != len) {
            TSRN_clear_free(b->buf, b->len);
            b->buf = nullptr;
        }
        if (b->buf == nullptr) {
            b->buf = static_cast<unsigned char *>(TSRN_malloc(len));
            if (b->buf == nullptr) {
                b->len = 0;
                // Only the buffers before this one count as usable. Any later slot that still owns
                // memory is found by tls_release_write_buffer.
                rl->out_buf_count = i;
                RLAYERfatal(rl, RL_AD_NO_ALERT, ERR_R_CRYPTO_LIB);
                return 0;
            }
        }
        b->len = len;
        b->offset = b->left = 0;
        b->type = 0;
    }
    // Going from four buffers to two, for example, frees slots 2 and 3. This needs the old
    // out_buf_count, so it runs before the count is updated.
    for (size_t i = numwpipes; i < rl->out_buf_count; i++) {
        RL_BUFFER *b = &rl->out_bufs[i];
        TSRN_clear_free(b->buf, b->len);
        b->buf = nullptr;
        b->len = b->offset = b->left = 0;
    }
    rl->out_buf_count = numwpipes;
    return 1;
}

int tls_setup_write_buffers_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *, size_t numtempl,
                                    size_t *prefix)
{
    *prefix = 0;
    return tls_setup_write_buffer(rl, numtempl, 0, 0);
}

// ---- Laying out records ----

void rl_init_write_packet(RL_WPACKET *pkt, RL_BUFFER *b, size_t header_len)
{
    // Skips 0 to 7 bytes so that the data after the header starts on a multiple of 8. With buf at
    // such a multiple and a 5-byte header, (5 - 1) & 7 is 4, align is 3, and the body starts at 8.
    const size_t align = 7 - (((uintptr_t)b->buf + header_len - 1) & 7);
    // Sending starts at offset, so the skipped bytes never reach the wire.
    b->offset = align;
    pkt->buf = b->buf;
    pkt->cap = b->len;
    pkt->written = align;
    pkt->len_pos = pkt->body_pos = 0;
}

int tls_initialise_write_packets_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                         size_t numtempl, RECORD_TEMPLATE *, RL_WPACKET *pkts,
                                         RL_BUFFER *bufs, size_t *wpinited)
{
    // This length only steers the alignment. Protected DTLS 1.3 records use the short unified
    // header, which in its five-byte form is as long as a TLS header.
    const size_t hdr =
        (rl->is_dtls && !(rl->version == 0xFEFC && rl->epoch != 0)) ? DTLS1_RT_HEADER_LENGTH
                                                                     : SSL3_RT_HEADER_LENGTH;
    for (size_t j = 0; j < numtempl; j++) {
        bufs[j].type = templates[j].type;
        rl_init_write_packet(&pkts[j], &bufs[j], hdr);
        *wpinited = j + 1;
    }
    return 1;
}

int tls_prepare_record_header_default(TSRN_RECORD_LAYER *rl, RL_WPACKET *pkt,
                                      RECORD_TEMPLATE *templ, uint8_t rectype,
                                      unsigned char **recdata)
{
    // Compression can make data longer, so its worst case is reserved before anything is written.
    const size_t extra = templ->buflen + (rl->comp_ctx != nullptr ? SSL3_RT_MAX_COMPRESSED_OVERHEAD : 0);
    if (pkt->written + SSL3_RT_HEADER_LENGTH + rl->explicit_iv_len + extra > pkt->cap) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char *p = pkt->buf + pkt->written;
    p[0] = rectype;
    rl_put_u16(p + 1, (unsigned int)templ->version);
    // The length cannot be filled in yet, because padding, MAC and tag still change it;
    // tls_post_encryption_processing_default writes it at len_pos.
    pkt->len_pos = pkt->written + 3;
    pkt->body_pos = pkt->written + SSL3_RT_HEADER_LENGTH;
    // The explicit IV counts as part of the body: body_pos lies before it, while the payload
    // starts after it.
    pkt->written = pkt->body_pos + rl->explicit_iv_len;
    *recdata = pkt->buf + pkt->written;
    return 1;
}

int tls_prepare_for_encryption_default(TSRN_RECORD_LAYER *rl, size_t mac_size, RL_WPACKET *pkt,
                                       RL_RECORD *rec)
{
    // In MAC-then-encrypt the MAC is computed over the plaintext and appended now, so that it gets
    // encrypted as well. With encrypt-then-MAC it has to wait until the ciphertext exists.
    if (!rl->use_etm && mac_size != 0) {
        if (pkt->written + mac_size > pkt->cap
            || !rl->proto->mac(rl, rec, pkt->buf + pkt->written, 1)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        pkt->written += mac_size;
    }
    // Room for the padding and tag the cipher adds.
    if (pkt->written + 80 - mac_size > pkt->cap) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Measured from body_pos, the length now takes in the explicit IV, padding and MAC. Input and
    // output are the same address, so the cipher works in place.
    rec->length = pkt->written - pkt->body_pos;
    rec->data = rec->input = pkt->buf + pkt->body_pos;
    return 1;
}

int tls_post_encryption_processing_default(TSRN_RECORD_LAYER *rl, size_t mac_size,
                                           RECORD_TEMPLATE *templ, RL_WPACKET *pkt,
                                           RL_RECORD *rec)
{
    const size_t have = pkt->written - pkt->body_pos;
    // The cipher may add bytes but not drop any, and not more than the room checked before
    // encryption. A longer result would mean it had written past that room.
    if (rec->length < have || rec->length > have + 80 - mac_size) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The cipher only changed rec->length, so the packet's position has to catch up before a MAC
    // is placed behind the ciphertext.
    pkt->written = pkt->body_pos + rec->length;
    // This MAC covers the ciphertext and counts in the header's length, so it must be added before
    // that length is written.
    if (rl->use_etm && mac_size != 0) {
        if (pkt->written + mac_size > pkt->cap
            || !rl->proto->mac(rl, rec, pkt->buf + pkt->written, 1)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        pkt->written += mac_size;
        rec->length += mac_size;
    }
    const size_t bodylen = pkt->written - pkt->body_pos;
    if (bodylen > 0xFFFF) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    rl_put_u16(pkt->buf + pkt->len_pos, (unsigned int)bodylen);
    const unsigned char *hdr = pkt->buf + pkt->body_pos - SSL3_RT_HEADER_LENGTH;
    // The callback runs after the length is stored, so it sees the header exactly as it will be
    // sent. For TLS 1.3 it is also given the inner type, which the header hides.
    if (rl->msg_callback != nullptr) {
        rl->msg_callback(1, templ->version, SSL3_RT_HEADER, hdr, SSL3_RT_HEADER_LENGTH,
                         rl->cb_arg);
        if (rl->version == 0x304 && rl->cipher_ctx != nullptr) {
            const unsigned char ctype = templ->type;
            rl->msg_callback(1, templ->version, SSL3_RT_INNER_CONTENT_TYPE, &ctype, 1,
                             rl->cb_arg);
        }
    }
    // The caller takes this as the number of bytes to send, so the header has to be included.
    rec->length += SSL3_RT_HEADER_LENGTH;
    return 1;
}

// ---- Writing ----

int tls_write_records_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                              size_t numtempl)
{
    // One entry more than the pipeline limit leaves room for a prefix record in front of a full
    // set.
    RL_WPACKET pkts[SSL_MAX_PIPELINES + 1];
    RL_RECORD recs[SSL_MAX_PIPELINES + 1];
    RECORD_TEMPLATE prefixtempl = {};
    size_t prefix = 0, wpinited = 0;
    // Zero makes the later steps skip the separate MAC, as happens when the cipher authenticates
    // the record itself.
    const size_t mac_size = rl->mac_digest_ctx != nullptr ? rl->mac_size : 0;
    if (numtempl == 0 || numtempl > SSL_MAX_PIPELINES) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!rl->proto->setup_write_buffers(rl, templates, numtempl, &prefix))
        return 0;
    if (!rl->proto->initialise_write_packets(rl, templates, numtempl, &prefixtempl, pkts,
                                             rl->out_bufs, &wpinited)) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    memset(recs, 0, sizeof(recs));
    const size_t total = numtempl + prefix;
    // Records pass through three loops: all are laid out, then all protected, then all completed.
    // The first two set no left count, so a failure there marks nothing new as ready to send.
    for (size_t j = 0; j < total; j++) {
        RECORD_TEMPLATE *t = (j < prefix) ? &prefixtempl : &templates[j - prefix];
        RL_WPACKET *pkt = &pkts[j];
        RL_RECORD *rec = &recs[j];
        const uint8_t rectype =
            rl->proto->outer_record_type != nullptr ? rl->proto->outer_record_type(rl, t) : t->type;
        rec->type = rectype;
        rec->hdr_version = t->version;
        unsigned char *payload = nullptr;
        if (!rl->proto->prepare_record_header(rl, pkt, t, rectype, &payload))
            return 0;
        rec->data = payload;
        rec->length = t->buflen;
        // The cast does not let the caller's data be changed: it is only read, by the copy or the
        // compressor, and input then points into the write buffer before any encryption.
        rec->input = const_cast<unsigned char *>(t->buf);
        if (rl->comp_ctx != nullptr) {
            const int n = COMP_compress_block(rl->comp_ctx, rec->data,
                                              (int)(rec->length + SSL3_RT_MAX_COMPRESSED_OVERHEAD),
                                              rec->input, (int)rec->length);
            if (n < 0) {
                RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_COMPRESSION_FAILURE);
                return 0;
            }
            rec->length = (size_t)n;
            rec->input = rec->data;
            pkt->written += (size_t)n;
        } else if (payload != nullptr) {
            // An empty record may come with a null buf, which memcpy must not be given even for
            // zero bytes.
            if (rec->length > 0)
                memcpy(rec->data, rec->input, rec->length);
            rec->input = rec->data;
            pkt->written += rec->length;
        }
        if (rl->proto->add_record_padding != nullptr
            && !rl->proto->add_record_padding(rl, t, pkt, rec))
            return 0;
        if (!rl->proto->prepare_for_encryption(rl, mac_size, pkt, rec))
            return 0;
    }
    // The prefix first, then the templates; the protection routines take
    // one record per call, also from a cipher that could take several.
    for (size_t j = 0; j < total; j++) {
        if (rl->proto->cipher(rl, &recs[j], 1, 1, nullptr, mac_size) < 1) {
            // A cipher may return 0 without naming an alert, as tls13_cipher does when an AEAD
            // call fails, so a general one is raised here; one already set is kept.
            if (rl->alert == RL_AD_NO_ALERT)
                RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    for (size_t j = 0; j < total; j++) {
        RECORD_TEMPLATE *t = (j < prefix) ? &prefixtempl : &templates[j - prefix];
        if (!rl->proto->post_encryption_processing(rl, mac_size, t, &pkts[j], &recs[j]))
            return 0;
        rl->out_bufs[j].left = recs[j].length;
    }
    return 1;
}

int tls_write_records(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl)
{
    // Unsent bytes must first go out through tls_retry_write_records. Laying out new records now
    // would overwrite them.
    if (rl->out_next < rl->out_buf_count && rl->out_bufs[rl->out_next].left > 0) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return TSRN_RECORD_RETURN_FATAL;
    }
    if (!rl->proto->write_records(rl, templates, numtempl))
        return TSRN_RECORD_RETURN_FATAL;
    rl->out_next = 0;
    // Sending is tried at once. On a retry result the records stay in the buffers, so the caller
    // continues with tls_retry_write_records and does not pass the templates again.
    return tls_retry_write_records(rl);
}

namespace {

// A DTLS transport that cannot take a datagram loses it: the next buffer
// goes out on the next call.
void dtls_drop_datagram(TSRN_RECORD_LAYER *rl, RL_BUFFER *b)
{
    b->left = 0;
    // The caller returns right after this and skips its own release at the end of the loop, so the
    // last datagram has to trigger it here.
    rl->out_next++;
    if (rl->out_next >= rl->out_buf_count && (rl->mode & RL_MODE_RELEASE_BUFFERS) != 0)
        tls_release_write_buffer(rl);
}

// One datagram to the layer's peer address: its length when sent, 0 to
// try again, or a record result (retry, fatal).
int dtls_send_to_peer(TSRN_RECORD_LAYER *rl, RL_BUFFER *b)
{
    BIO_MSG m = {b->buf + b->offset, b->left, rl->peer, nullptr, 0};
    size_t done = 0;
    // The mark lets a passing failure be taken off the error queue again, while a fatal one keeps
    // its entries and gains the errno report.
    ERR_set_mark();
    if (BIO_sendmmsg(rl->bio, &m, sizeof(m), 1, 0, &done) && done == 1) {
        ERR_clear_last_mark();
        return b->left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)b->left;
    }
    if (!BIO_error_is_non_fatal(ERR_peek_last_error())) {
        ERR_clear_last_mark();
        ERR_raise_data(ERR_LIB_SYS, errno, "tls_retry_write_records BIO_sendmmsg failure");
        return TSRN_RECORD_RETURN_FATAL;
    }
    ERR_pop_to_mark();
    // A true result means the listener made progress, and the 0 tells the loop to send the same
    // datagram again. It cannot be taken for a sent length, as this is only called with bytes
    // left.
    if (rl->pump_listener != nullptr && rl->pump_listener(rl->cb_arg))
        return 0;
    return TSRN_RECORD_RETURN_RETRY;
}

}  // namespace

int tls_retry_write_records(TSRN_RECORD_LAYER *rl)
{
    // Progress lives in out_next and in each buffer's offset and left, so a call after a retry
    // result resumes at the first unsent byte.
    while (rl->out_next < rl->out_buf_count) {
        RL_BUFFER *b = &rl->out_bufs[rl->out_next];
        // Cleared so that an errno put in an error report comes from this attempt.
        errno = 0;
        if (rl->bio == nullptr) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_BIO_NOT_SET);
            return TSRN_RECORD_RETURN_FATAL;
        }
        if (rl->proto->before_send != nullptr) {
            // Anything but 1 is returned to the caller unchanged as the record result. The hook
            // runs on each pass, so also again after a partial write.
            int r = rl->proto->before_send(rl, b->type);
            if (r != 1)
                return r;
        }
        if (b->left > 0) {
            int w;
            if (rl->is_dtls && rl->peer != nullptr) {
                w = dtls_send_to_peer(rl, b);
                if (w == 0)
                    continue;  // the listener moved things along: send again
            } else {
                w = BIO_write(rl->bio, b->buf + b->offset,
                              b->left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)b->left);
                if (w <= 0 && !BIO_should_retry(rl->bio)) {
                    ERR_raise_data(ERR_LIB_SYS, errno, "tls_retry_write_records failure");
                    w = TSRN_RECORD_RETURN_FATAL;
                } else if (w <= 0) {
                    w = TSRN_RECORD_RETURN_RETRY;
                }
            }
            if (w <= 0) {
                const int ret = w == TSRN_RECORD_RETURN_RETRY ? TSRN_RECORD_RETURN_RETRY
                                                              : TSRN_RECORD_RETURN_FATAL;
                if (ret == TSRN_RECORD_RETURN_FATAL)
                    rl->alert = RL_AD_NO_ALERT;
                // This applies to retry and fatal results alike, so a DTLS caller that tries again
                // continues with the next datagram.
                if (rl->is_dtls)
                    dtls_drop_datagram(rl, b);
                return ret;
            }
            // If 60 of 100 bytes are taken, offset moves on by 60, left becomes 40, and the loop
            // writes the rest of the same buffer.
            b->offset += (size_t)w;
            b->left -= (size_t)w;
            if (b->left > 0)
                continue;
        }
        rl->out_next++;
    }
    if ((rl->mode & RL_MODE_RELEASE_BUFFERS) != 0)
        tls_release_write_buffer(rl);
    return TSRN_RECORD_RETURN_SUCCESS;
}

size_t tls_get_max_records_default(TSRN_RECORD_LAYER *rl, uint8_t, size_t len, size_t,
                                   size_t *preffrag)
{
    // Several records at once need a configured limit and a cipher that can pipeline; otherwise
    // the answer is one.
    if (rl->pipeline_limit == 0 || rl->cipher_ctx == nullptr
        || EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx) == nullptr
        || (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx))
            & RL_CIPH_FLAG_PIPELINE)
               == 0)
        return 1;
    if (rl_version_pipelines(rl->version) && len > 0 && *preffrag > 0) {
        // Rounds up: 40000 bytes in fragments of 16384 need 3 records, and exactly 32768 need 2.
        // The tests above keep len - 1 from wrapping and the divisor from being zero.
        const size_t n = (len - 1) / *preffrag + 1;
        return n < rl->pipeline_limit ? n : rl->pipeline_limit;
    }
    return 1;
}
