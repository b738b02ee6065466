// The read path of the TLS record layer: reading transport bytes into the
// read buffer, splitting them into records, unprotecting and checking them,
// and handing them out to the caller.
#include <cstring>

#include "record.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// ---- Read buffer ----

int tls_setup_read_buffer(TSRN_RECORD_LAYER *rl)
{
    RL_BUFFER *b = &rl->rbuf;
    // An existing buffer is kept as it is, so callers may call this before every read.
    if (b->buf != nullptr)
        return TSRN_RECORD_RETURN_SUCCESS;
    // Room for the header, the worst alignment shift, one fragment and the encryption overhead.
    // With pipelining the whole sum is multiplied, so that several complete records can sit in the
    // buffer at once; min_size acts only as a floor.
    size_t len = rl_header_len(rl) + (SSL3_ALIGN_PAYLOAD - 1) + rl->max_frag_len
                 + SSL3_RT_MAX_ENCRYPTED_OVERHEAD;
    if (tls_allow_compression(rl))
        len += SSL3_RT_MAX_COMPRESSED_OVERHEAD;
    if (rl->pipeline_limit > 1)
        len *= rl->pipeline_limit;
    if (len < b->min_size)
        len = b->min_size;
    b->buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (b->buf == nullptr) {
        RLAYERfatal(rl, RL_AD_NO_ALERT, ERR_R_CRYPTO_LIB);
        return TSRN_RECORD_RETURN_FATAL;
    }
    b->len = len;
    return TSRN_RECORD_RETURN_SUCCESS;
}

int tls_release_read_buffer(TSRN_RECORD_LAYER *rl)
{
    RL_BUFFER *b = &rl->rbuf;
    if ((rl->options & RL_OP_CLEANSE_PLAINTEXT) != 0)
        TSRN_clear_free(b->buf, b->len);
    else
        TSRN_free(b->buf);
    b->buf = nullptr;
    b->len = 0;
    b->offset = 0;
    b->left = 0;
    // cur_record pointed into the freed memory. With it null, a read that tries to extend a record
    // fails in tls_default_read_n instead of following a stale pointer.
    rl->cur_record = nullptr;
    rl->cur_record_len = 0;
    return 1;
}

namespace {

// Bytes of records that failed: nothing of them may stay readable.
void wipe_read_buffer(TSRN_RECORD_LAYER *rl)
{
    if (rl->rbuf.buf != nullptr)
        TESSARN_wipe(rl->rbuf.buf, rl->rbuf.len);
    // With left at zero the next read that starts a record goes back to the aligned offset, and
    // with the counters at zero tls_read_record has no failed record to hand out.
    rl->rbuf.left = 0;
    rl->rd_count = rl->rd_next = rl->rd_released = 0;
}

}  // namespace

// ---- Reading bytes ----

int tls_default_read_n(TSRN_RECORD_LAYER *rl, size_t n, size_t max, int extend, int clearold,
                       size_t *readbytes)
{
    // Callers with an empty body must skip the call, as read_one_record does, because zero bytes
    // is not a successful read here.
    if (n == 0)
        return TSRN_RECORD_RETURN_NON_FATAL_ERR;
    RL_BUFFER *rb = &rl->rbuf;
    if (rb->buf == nullptr && tls_setup_read_buffer(rl) != TSRN_RECORD_RETURN_SUCCESS)
        return TSRN_RECORD_RETURN_FATAL;
    size_t left = rb->left;
    // The shift that puts the byte after the header on an 8-byte boundary. If buf ends in hex 0,
    // buf + 5 ends in 5 and align is 3: the header starts at buf + 3 and the payload at buf + 8.
    const size_t align = (size_t)(-(uintptr_t)(rb->buf + SSL3_RT_HEADER_LENGTH)) & 7;
    // Without extend, a new record starts at the first unread byte. With extend, cur_record stays
    // and the new bytes are appended, which is how a body joins the header read before it.
    if (!extend) {
        if (left == 0)
            rb->offset = align;
        rl->cur_record = rb->buf + rb->offset;
        rl->cur_record_len = 0;
    }
    if (rl->cur_record == nullptr) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    // Moves the current record and the unread bytes to the front to regain room; the ranges can
    // overlap, hence memmove. The move breaks pointers into the buffer, so read_one_record asks
    // for it only for slot 0, before the batch has stored any data pointers.
    if (clearold == 1 && rl->cur_record != rb->buf + align) {
        memmove(rb->buf + align, rl->cur_record, rl->cur_record_len + left);
        rl->cur_record = rb->buf + align;
        rb->offset = align + rl->cur_record_len;
    }
    if (left < n) {
        if (n > rb->len - rb->offset) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
        const size_t room = rb->len - rb->offset;
        // Without read-ahead a TLS layer asks for exactly the missing bytes and leaves later ones
        // in the transport. Otherwise max is raised to at least n and then cut to the room left,
        // which the check above has shown to be no less than n.
        if (!rl->read_ahead && !rl->is_dtls)
            max = n;
        else {
            if (max < n)
                max = n;
            if (max > room)
                max = room;
        }
        while (left < n) {
            // Bytes left over from the previous layer come first, so prev is drained before the
            // layer's own bio is touched.
            BIO *bio = rl->prev != nullptr ? rl->prev : rl->bio;
            int ret;
            if (bio == rl->bio && rl->is_dtls && (rl->dgram_flags & 1U) != 0
                && rl->get_datagram != nullptr) {
                // One queued datagram in place of a socket read.
                unsigned char *data = nullptr;
                size_t dlen = 0;
                void *handle = nullptr;
                if (rl->get_datagram(rl->cb_arg, &data, &dlen, &handle)) {
                    const size_t take = dlen < max - left ? dlen : max - left;
                    // The copy has to come before the release, which gives the handle for this
                    // data back to its provider.
                    memcpy(rb->buf + rb->offset + left, data, take);
                    if (rl->release_datagram != nullptr)
                        rl->release_datagram(rl->cb_arg, handle);
                    left += take;
                    continue;
                }
                ret = TSRN_RECORD_RETURN_RETRY;
            } else if (bio == nullptr) {
                RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_READ_BIO_NOT_SET);
                ret = TSRN_RECORD_RETURN_FATAL;
            } else {
                const size_t want = max - left;
                // BIO_read takes an int length, so a larger request is capped and the loop fetches
                // the rest.
                const int got = BIO_read(bio, rb->buf + rb->offset + left,
                                         want > 0x7FFFFFFF ? 0x7FFFFFFF : (int)want);
                if (got > 0) {
                    left += (size_t)got;
                    continue;
                }
                if (BIO_should_retry(bio)) {
                    if (bio == rl->prev) {
                        // The previous layer's bytes are used up.
                        BIO_free(rl->prev);
                        // Once prev is gone, the loop carries on with the layer's own bio in the
                        // same call, so the caller sees no retry for this switch.
                        rl->prev = nullptr;
                        continue;
                    }
                    ret = TSRN_RECORD_RETURN_RETRY;
                } else if (BIO_eof(bio)) {
                    ret = TSRN_RECORD_RETURN_EOF;
                } else {
                    rl->alert = RL_AD_NO_ALERT;
                    ret = TSRN_RECORD_RETURN_FATAL;
                }
            }
            // Bytes that did arrive stay counted, so a repeated call resumes. If 3 of 5 header
            // bytes came, left is 3 and the next call needs only 2 more.
            rb->left = left;
            // The buffer can go only when it holds neither part of the current record nor unread
            // bytes; otherwise the retry would lose data.
            if ((rl->mode & RL_MODE_RELEASE_BUFFERS) != 0 && !rl->is_dtls
                && rl->cur_record_len + left == 0)
                tls_release_read_buffer(rl);
            return ret;
        }
    }
    // Consumes n bytes and leaves the rest for the next call. With 300 bytes buffered, a 5-byte
    // header read advances offset by 5 and leaves 295, from which the body is then taken.
    rb->offset += n;
    rb->left = left - n;
    rl->cur_record_len += n;
    *readbytes = n;
    return TSRN_RECORD_RETURN_SUCCESS;
}

// ---- Decoding records ----

namespace {

inline unsigned int get_u16(const unsigned char *p) { return ((unsigned int)p[0] << 8) | p[1]; }

int pipelining_cipher(const TSRN_RECORD_LAYER *rl)
{
    return rl->cipher_ctx != nullptr && EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx) != nullptr
           && (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx))
               & RL_CIPH_FLAG_PIPELINE)
                  != 0;
}

// Reads the header and body of record slot `i`.
int read_one_record(TSRN_RECORD_LAYER *rl, size_t i)
{
    RL_RECORD *rec = &rl->rd_records[i];
    RL_BUFFER *rb = &rl->rbuf;
    size_t n;
    // The phase survives a retry. If the header was read but the body is incomplete, the next call
    // goes straight to the body with the type and length already stored in this slot.
    if (rl->read_phase != SSL_ST_READ_BODY) {
        // The maximum is the whole buffer, so read-ahead may bring in later records too. Old bytes
        // are cleared only for slot 0, since later slots must not move the records before them.
        int ret = rl->proto->read_n(rl, SSL3_RT_HEADER_LENGTH, rb->len, 0, i == 0, &n);
        if (ret < TSRN_RECORD_RETURN_SUCCESS)
            return ret;
        rl->read_phase = SSL_ST_READ_BODY;
        const unsigned char *p = rl->cur_record;
        if (rl->cur_record_len < SSL3_RT_HEADER_LENGTH) {
            RLAYERfatal(rl, RL_AD_DECODE_ERROR, ERR_R_INTERNAL_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
        rec->type = p[0];
        rec->hdr_version = (int)get_u16(p + 1);
        rec->length = get_u16(p + 3);
        if (rl->msg_callback != nullptr)
            rl->msg_callback(0, rec->hdr_version, SSL3_RT_HEADER, p, SSL3_RT_HEADER_LENGTH,
                             rl->cb_arg);
        if (!rl->proto->validate_record_header(rl, rec))
            return TSRN_RECORD_RETURN_FATAL;
        // Whatever length validation accepted, header and body together must also fit in the
        // buffer as allocated.
        if (rec->length > rb->len - SSL3_RT_HEADER_LENGTH) {
            RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_PACKET_LENGTH_TOO_LONG);
            return TSRN_RECORD_RETURN_FATAL;
        }
    }
    if (rec->length > 0) {
        int ret = rl->proto->read_n(rl, rec->length, rec->length, 1, 0, &n);
        if (ret < TSRN_RECORD_RETURN_SUCCESS)
            return ret;
    }
    rl->read_phase = SSL_ST_READ_HEADER;
    // The body was read with extend, so cur_record still points at the header. received_len keeps
    // the length before decryption, which tls1_mac needs after the cipher has shortened length.
    rec->data = rec->input = rl->cur_record + SSL3_RT_HEADER_LENGTH;
    rec->received_len = rec->length;
    rl->cur_record_len = 0;
    rl->awaiting_first_record = 0;
    return TSRN_RECORD_RETURN_SUCCESS;
}

// Whether the read buffer already holds a whole further application-data
// record that may join the current cipher call.
int next_record_buffered(const TSRN_RECORD_LAYER *rl)
{
    const RL_BUFFER *rb = &rl->rbuf;
    // Header and body must both be complete: a length field of 100 needs 105 unread bytes. Later
    // slots therefore never wait for the transport, and a retry can strike only in slot 0, where
    // reading can resume.
    if (rb->left < SSL3_RT_HEADER_LENGTH)
        return 0;
    const unsigned char *p = rb->buf + rb->offset;
    return p[0] == SSL3_RT_APPLICATION_DATA
           && rb->left >= get_u16(p + 3) + (size_t)SSL3_RT_HEADER_LENGTH;
}

// Counts a record that carried nothing; more than the limit in a row fail.
int count_empty(TSRN_RECORD_LAYER *rl, int reason)
{
    // The run covers empty records and dropped change-cipher-spec records alike; decode_records
    // resets it when a record carries data.
    if (++rl->empty_run > MAX_EMPTY_RECORDS) {
        RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, reason);
        return 0;
    }
    return 1;
}

int mac_check(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t num, size_t mac_size,
              RL_MAC_SLOT *macs)
{
    int enc_err = 1;
    for (size_t j = 0; j < num; j++) {
        unsigned char md[EVP_MAX_MD_SIZE];
        RL_RECORD *rec = &recs[j];
        // tls1_mac reads the sequence counter and, for TLS, advances it, so the records must be
        // checked in the order they arrived. A slot without a MAC fails just like a mismatch, and
        // a failure does not end the loop.
        const int ok = rl->proto->mac(rl, rec, md, 0);
        if (!ok || macs[j].mac == nullptr || CRYPTO_memcmp(md, macs[j].mac, mac_size) != 0)
            enc_err = 0;
        if (rec->length > SSL3_RT_MAX_COMPRESSED_LENGTH + mac_size)
            enc_err = 0;
    }
    return enc_err;
}

int decode_records(TSRN_RECORD_LAYER *rl, size_t num)
{
    RL_RECORD *recs = rl->rd_records;
    size_t mac_size = 0;
    if (rl->mac_digest_ctx != nullptr) {
        mac_size = rl->mac_size;
        // mac_size is the length compared against md, a stack array of EVP_MAX_MD_SIZE bytes, so a
        // larger value would read past its end.
        if (mac_size == 0 || mac_size > EVP_MAX_MD_SIZE) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
            return TSRN_RECORD_RETURN_FATAL;
        }
    }
    RL_MAC_SLOT macs[SSL_MAX_PIPELINES] = {};
    // With encrypt-then-MAC the tag is removed and verified before decryption, and the cipher gets
    // no MAC slot. A length of 84 with a mac_size of 20 means 64 bytes are authenticated against
    // the last 20.
    const int etm = rl->use_etm && rl->mac_digest_ctx != nullptr;
    if (etm) {
        for (size_t j = 0; j < num; j++) {
            RL_RECORD *rec = &recs[j];
            if (rec->length < mac_size) {
                RLAYERfatal(rl, RL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
                return TSRN_RECORD_RETURN_FATAL;
            }
            rec->length -= mac_size;
            const unsigned char *mac = rec->data + rec->length;
            unsigned char md[EVP_MAX_MD_SIZE];
            if (!rl->proto->mac(rl, rec, md, 0) || CRYPTO_memcmp(md, mac, mac_size) != 0) {
                RLAYERfatal(rl, RL_AD_BAD_RECORD_MAC, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
                return TSRN_RECORD_RETURN_FATAL;
            }
        }
    }
    // Lets the errors of a failed decryption be discarded if the record turns out to be rejected
    // early data. Each path below must either pop to the mark or clear it.
    ERR_set_mark();
    // A cipher that takes several records is still run on one record per
    // call: the protection routines refuse more.
    int enc_err = 1;
    for (size_t j = 0; j < num && enc_err == 1; j++)
        enc_err = rl->proto->cipher(rl, &recs[j], 1, 0, mac_size > 0 && !etm ? &macs[j] : nullptr,
                                    mac_size);
    // Zero means the record did not decrypt, a negative value an internal failure. An alert
    // already set by the cipher takes precedence over the generic one.
    if (enc_err == 0) {
        if (rl->alert != RL_AD_NO_ALERT) {
            ERR_clear_last_mark();
            return TSRN_RECORD_RETURN_FATAL;
        }
        if (num == 1 && rl->skip_early_data != nullptr && rl->skip_early_data(rl->cb_arg)) {
            // Rejected early data: drop the record and read on.
            ERR_pop_to_mark();
            RL_RECORD *rec = &recs[0];
            // The failed record is counted with an allowance of TLS13_MAX_EARLY_OVERHEAD, unlike
            // the plaintext count further down. The sum is done in 64 bits so that it cannot wrap,
            // and a limit of zero refuses every record.
            if (rl->max_early_data == 0
                || (uint64_t)rl->early_bytes + rec->length
                       > (uint64_t)rl->max_early_data + TLS13_MAX_EARLY_OVERHEAD) {
                RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_TOO_MUCH_EARLY_DATA);
                return TSRN_RECORD_RETURN_FATAL;
            }
            rl->early_bytes += (uint32_t)rec->length;
            rec->length = 0;
            // With no records published, tls_read_record loops and asks for more. The counter
            // restarts at zero so that dropped records use up no sequence numbers.
            rl->rd_count = rl->rd_next = rl->rd_released = 0;
            rl->seq_ctr = 0;
            return TSRN_RECORD_RETURN_SUCCESS;
        }
        ERR_clear_last_mark();
        RLAYERfatal(rl, RL_AD_BAD_RECORD_MAC, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
        return TSRN_RECORD_RETURN_FATAL;
    }
    ERR_clear_last_mark();
    if (enc_err < 0) {
        if (rl->alert == RL_AD_NO_ALERT)
            rl->alert = RL_AD_INTERNAL_ERROR;
        return TSRN_RECORD_RETURN_FATAL;
    }
    // AEAD ciphers get no MAC context from tls1_set_crypto_state, so mac_size is 0 and this is
    // passed over; their tag was checked inside the cipher.
    if (mac_size > 0 && rl->cipher_ctx != nullptr && !etm) {
        // Every record goes through the check before the verdict.
        if (!mac_check(rl, recs, num, mac_size, macs)) {
            if (rl->alert == RL_AD_NO_ALERT)
                RLAYERfatal(rl, RL_AD_BAD_RECORD_MAC, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
            return TSRN_RECORD_RETURN_FATAL;
        }
    }
    for (size_t j = 0; j < num; j++) {
        RL_RECORD *rec = &recs[j];
        // Post-processing comes first because it may decompress the record, and the limit on
        // fragment length below applies to the final plaintext.
        if (!rl->proto->post_process_record(rl, rec))
            return TSRN_RECORD_RETURN_FATAL;
        if (rl->max_frag_len != SSL3_RT_MAX_PLAIN_LENGTH && rec->length > rl->max_frag_len) {
            RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_DATA_LENGTH_TOO_LONG);
            return TSRN_RECORD_RETURN_FATAL;
        }
        rec->consumed = 0;
        if (rec->length == 0) {
            if (!count_empty(rl, SSL_R_RECORD_TOO_SMALL))
                return TSRN_RECORD_RETURN_FATAL;
        } else {
            rl->empty_run = 0;
        }
    }
    if (rl->level == RL_LEVEL_EARLY && recs[0].type == SSL3_RT_APPLICATION_DATA) {
        // With a limit of 16384 and 16000 bytes already counted, a record of 500 is refused and
        // one of 384 is still accepted.
        if (rl->max_early_data == 0
            || (uint64_t)rl->early_bytes + recs[0].length > rl->max_early_data) {
            RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_TOO_MUCH_EARLY_DATA);
            return TSRN_RECORD_RETURN_FATAL;
        }
        rl->early_bytes += (uint32_t)recs[0].length;
    }
    // The records are published only after all of them have passed, so a failure in one hands out
    // none of the batch.
    rl->rd_count = num;
    rl->rd_next = rl->rd_released = 0;
    return TSRN_RECORD_RETURN_SUCCESS;
}

}  // namespace

int tls_get_more_records(TSRN_RECORD_LAYER *rl)
{
    if (rl->rbuf.buf == nullptr) {
        int ret = tls_setup_read_buffer(rl);
        if (ret != TSRN_RECORD_RETURN_SUCCESS)
            return ret;
    }
    // A limit of 0 counts as 1. The upper bound matters because decode_records keeps its MAC slots
    // in an array of SSL_MAX_PIPELINES entries.
    size_t max_recs = rl->pipeline_limit == 0 ? 1 : rl->pipeline_limit;
    if (max_recs > SSL_MAX_PIPELINES)
        max_recs = SSL_MAX_PIPELINES;
    size_t num = 0;
    for (;;) {
        if (num >= rl->rd_slots && !rl_reserve_slots(rl, 1, max_recs)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
            return TSRN_RECORD_RETURN_FATAL;
        }
        int ret = read_one_record(rl, num);
        if (ret != TSRN_RECORD_RETURN_SUCCESS)
            return ret;
        const RL_RECORD *rec = &rl->rd_records[num];
        num++;
        // Another record joins only if it is already buffered whole, so a batch never delays data
        // that could be delivered now.
        if (!(num < max_recs && rec->type == SSL3_RT_APPLICATION_DATA
              && rl_version_pipelines(rl->version) && pipelining_cipher(rl)
              && next_record_buffered(rl)))
            break;
    }
    RL_RECORD *first = &rl->rd_records[0];
    if (num == 1 && first->type == SSL3_RT_CHANGE_CIPHER_SPEC && rl->version == 0x304
        && rl->first_handshake) {
        // The compatibility change-cipher-spec of the first handshake.
        if (first->length != 1 || first->data[0] != 1) {
            RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_INVALID_CCS_MESSAGE);
            return TSRN_RECORD_RETURN_FATAL;
        }
        if (rl->msg_callback != nullptr)
            rl->msg_callback(0, 0x304, SSL3_RT_CHANGE_CIPHER_SPEC, first->data, 1, rl->cb_arg);
        if (!count_empty(rl, SSL_R_UNEXPECTED_CCS_MESSAGE))
            return TSRN_RECORD_RETURN_FATAL;
        rl->rd_count = rl->rd_next = rl->rd_released = 0;
        return TSRN_RECORD_RETURN_SUCCESS;
    }
    return decode_records(rl, num);
}

int tls_default_validate_record_header(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    if (rec->hdr_version != rl->version) {
        RLAYERfatal(rl, RL_AD_PROTOCOL_VERSION, SSL_R_WRONG_VERSION_NUMBER);
        return 0;
    }
    // Compression can make a record larger than its plaintext, so the limit grows only when a
    // compression context exists.
    const size_t limit = SSL3_RT_MAX_ENCRYPTED_LENGTH
                         + (rl->comp_ctx != nullptr ? SSL3_RT_MAX_COMPRESSED_OVERHEAD : 0);
    if (rec->length > limit) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_ENCRYPTED_LENGTH_TOO_LONG);
        return 0;
    }
    return 1;
}

int tls_default_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    if (rl->comp_ctx != nullptr) {
        if (rec->length > SSL3_RT_MAX_COMPRESSED_LENGTH) {
            RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_COMPRESSED_LENGTH_TOO_LONG);
            return 0;
        }
        const size_t cap = SSL3_RT_MAX_ENCRYPTED_LENGTH + SSL3_RT_MAX_COMPRESSED_OVERHEAD;
        // Allocated on first use and then kept in the slot for later records. The output limit
        // passed on is the plaintext maximum, not the larger capacity. A failed allocation gives
        // -1 and takes the same error path as bad compressed data.
        if (rec->expand_buf == nullptr)
            rec->expand_buf = static_cast<unsigned char *>(TSRN_malloc(cap));
        const int n = rec->expand_buf == nullptr
                          ? -1
                          : COMP_expand_block(rl->comp_ctx, rec->expand_buf,
                                              SSL3_RT_MAX_PLAIN_LENGTH, rec->data,
                                              (int)rec->length);
        if (n < 0) {
            RLAYERfatal(rl, RL_AD_DECOMPRESSION_FAILURE, SSL_R_BAD_DECOMPRESSION);
            return 0;
        }
        rec->length = (size_t)n;
        rec->data = rec->expand_buf;
    }
    // Applies with or without compression and bounds what the caller can receive.
    if (rec->length > SSL3_RT_MAX_PLAIN_LENGTH) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    return 1;
}

int tls13_common_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    if (rec->type != SSL3_RT_APPLICATION_DATA && rec->type != SSL3_RT_ALERT
        && rec->type != SSL3_RT_HANDSHAKE && !(rl->is_dtls && rec->type == SSL3_RT_ACK)) {
        RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_RECORD_TYPE);
        return 0;
    }
    if (rl->msg_callback != nullptr) {
        // The callback wants a pointer to a single byte, so the type is copied into one.
        const unsigned char ctype = (unsigned char)rec->type;
        rl->msg_callback(0, rl->version, SSL3_RT_INNER_CONTENT_TYPE, &ctype, 1, rl->cb_arg);
    }
    // Empty application data passes here and is left to the empty-record count in decode_records.
    if ((rec->type == SSL3_RT_HANDSHAKE || rec->type == SSL3_RT_ALERT) && rec->length == 0) {
        RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_LENGTH);
        return 0;
    }
    return 1;
}

// ---- Handing out and releasing ----

int tls_read_record(TSRN_RECORD_LAYER *rl, void **rechandle, int *rversion, uint8_t *type,
                    const unsigned char **data, size_t *datalen, uint16_t *epoch,
                    uint64_t *seq_num)
{
    // A loop, since get_more_records can succeed with zero records when it has dropped one. New
    // records may be read only after the old ones are released, because they reuse the same slots
    // and buffer.
    while (rl->rd_next >= rl->rd_count) {
        if (rl->rd_released != rl->rd_count) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_RECORDS_NOT_RELEASED);
            return TSRN_RECORD_RETURN_FATAL;
        }
        // Only a fatal result wipes the buffer. On a retry it may hold part of a record that the
        // next call has to complete.
        int ret = rl->proto->get_more_records(rl);
        if (ret == TSRN_RECORD_RETURN_FATAL)
            wipe_read_buffer(rl);
        if (ret != TSRN_RECORD_RETURN_SUCCESS)
            return ret;
    }
    // rd_next counts records handed out and rd_released those given back, so several may be
    // outstanding. The data stays in the layer's buffers and is valid only until its release.
    RL_RECORD *rec = &rl->rd_records[rl->rd_next++];
    *rechandle = rec;
    *rversion = rec->hdr_version;
    *type = (uint8_t)rec->type;
    *data = rec->data + rec->consumed;
    *datalen = rec->length;
    if (rl->is_dtls) {
        if (epoch != nullptr)
            *epoch = rec->epoch;
        if (seq_num != nullptr)
            *seq_num = rec->seq_num;
    }
    return TSRN_RECORD_RETURN_SUCCESS;
}

int tls_release_record(TSRN_RECORD_LAYER *rl, void *rechandle, size_t length)
{
    // Records must come back in the order they went out: the handle has to be the oldest one not
    // yet released.
    if (rl->rd_released >= rl->rd_next || rechandle != &rl->rd_records[rl->rd_released]) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_INVALID_RECORD);
        return TSRN_RECORD_RETURN_FATAL;
    }
    RL_RECORD *rec = &rl->rd_records[rl->rd_released];
    if (length > rec->length) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    if ((rl->options & RL_OP_CLEANSE_PLAINTEXT) != 0)
        TESSARN_wipe(rec->data + rec->consumed, length);
    // Partial release is allowed. Releasing 30 of 100 bytes leaves consumed at 30 and length at
    // 70, and the slot counts as released only once the other 70 are gone. An empty record is
    // finished by a release of length 0.
    rec->consumed += length;
    rec->length -= length;
    if (rec->length == 0)
        rl->rd_released++;
    // Unread bytes in the buffer belong to records not yet decoded, so it is freed only when none
    // are left.
    if (rl->rd_released == rl->rd_count && (rl->mode & RL_MODE_RELEASE_BUFFERS) != 0
        && rl->rbuf.left == 0)
        tls_release_read_buffer(rl);
    return TSRN_RECORD_RETURN_SUCCESS;
}
