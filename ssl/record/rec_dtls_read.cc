// The read path of the DTLS record layer: datagrams split into records with
// the 13-byte header or the DTLS 1.3 unified header, record numbers
// decrypted and reconstructed, the replay window, records of the next epoch
// set aside, records of the previous epoch handed to the retained layer.
// Whatever is malformed, replayed, of an unknown epoch or fails to decrypt
// is dropped without an error and reading goes on.
#include <cstring>

#include "record.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

constexpr size_t kDtlsMaxEncryptedLength =
    SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_COMPRESSED_OVERHEAD + SSL3_RT_MAX_ENCRYPTED_OVERHEAD;
constexpr uint16_t kDtls13 = 0xFEFC;
constexpr uint16_t kDtls12 = 0xFEFD;

inline unsigned int be16(const unsigned char *p) { return ((unsigned int)p[0] << 8) | p[1]; }

// Distance of `seq` above the window's highest number, limited to +-128.
int64_t window_distance(const DTLS_REPLAY_BITMAP *b, uint64_t seq)
{
    if (seq >= b->max_seq_num)
        return seq - b->max_seq_num > 128 ? 128 : (int64_t)(seq - b->max_seq_num);
    return b->max_seq_num - seq > 128 ? -128 : -(int64_t)(b->max_seq_num - seq);
}

// Reads the next datagram into the empty read buffer: first what a previous
// layer left behind, then the transport.
int read_datagram(TSRN_RECORD_LAYER *rl)
{
    RL_BUFFER *rb = &rl->rbuf;
    rb->offset = 0;
    rb->left = 0;
    for (;;) {
        BIO *bio = rl->prev != nullptr ? rl->prev : rl->bio;
        if (bio == rl->bio && (rl->dgram_flags & 1U) != 0 && rl->get_datagram != nullptr) {
            // A listener's connection: the next datagram of its queue.
            unsigned char *data = nullptr;
            size_t dlen = 0;
            void *handle = nullptr;
            if (!rl->get_datagram(rl->cb_arg, &data, &dlen, &handle))
                return TSRN_RECORD_RETURN_RETRY;
            const size_t take = dlen < rb->len ? dlen : rb->len;
            memcpy(rb->buf, data, take);
            if (rl->release_datagram != nullptr)
                rl->release_datagram(rl->cb_arg, handle);
            if (take == 0)
                continue;
            rb->left = take;
            return TSRN_RECORD_RETURN_SUCCESS;
        }
        if (bio == nullptr) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_READ_BIO_NOT_SET);
            return TSRN_RECORD_RETURN_FATAL;
        }
        const size_t room = rb->len > 0x7FFFFFFF ? 0x7FFFFFFF : rb->len;
        const int got = BIO_read(bio, rb->buf, (int)room);
        if (got > 0) {
            rb->left = (size_t)got;
            return TSRN_RECORD_RETURN_SUCCESS;
        }
        if (bio == rl->prev) {
            // The bytes of the previous layer are used up.
            BIO_free(rl->prev);
            rl->prev = nullptr;
            continue;
        }
        if (BIO_should_retry(bio))
            return TSRN_RECORD_RETURN_RETRY;
        if (BIO_eof(bio))
            return TSRN_RECORD_RETURN_EOF;
        rl->alert = RL_AD_NO_ALERT;
        return TSRN_RECORD_RETURN_FATAL;
    }
}

// One record as parsed from its header.
struct ParsedRecord {
    unsigned char hdr[DTLS1_RT_HEADER_LENGTH];  // local copy, record number decrypted
    size_t hdr_len;
    int type;
    int version;
    uint16_t epoch;
    uint64_t seq;
    size_t seq_bytes;  // unified header: 1 or 2 bytes of record number
    size_t length;
    int unified;
};

// The epoch a unified header's two epoch bits stand for, and the layer that
// processes the record; null when the record is to be dropped.
TSRN_RECORD_LAYER *unified_epoch(TSRN_RECORD_LAYER *rl, unsigned int bits, uint16_t *epoch)
{
    if ((rl->epoch & 3) == bits) {
        *epoch = rl->epoch;
        return rl;
    }
    if (bits == 2 && rl->epoch < 2) {
        *epoch = 2;
        return rl;
    }
    if (rl->prev_epoch_rl != nullptr && (rl->prev_epoch_rl->epoch & 3) == bits) {
        *epoch = rl->prev_epoch_rl->epoch;
        return rl->prev_epoch_rl;
    }
    return nullptr;
}

// Parses the header at `p` (`avail` bytes up to the datagram's end).
// Returns the processing layer, or null to drop the rest of the datagram.
TSRN_RECORD_LAYER *parse_header(TSRN_RECORD_LAYER *rl, const unsigned char *p, size_t avail,
                                ParsedRecord *pr)
{
    const unsigned int t = p[0];
    const int is13 = rl->version == kDtls13;
    int unified;
    if (is13)
        unified = !(t == SSL3_RT_ALERT || t == SSL3_RT_HANDSHAKE || t == SSL3_RT_ACK);
    else
        unified = dtls_is_unified_header(t);
    if (unified && !dtls_is_unified_header(t))
        return nullptr;
    pr->unified = unified;
    pr->type = (int)t;
    TSRN_RECORD_LAYER *prl = rl;
    if (!unified) {
        pr->hdr_len = DTLS1_RT_HEADER_LENGTH;
        pr->version = (int)be16(p + 1);
        pr->epoch = (uint16_t)be16(p + 3);
        pr->seq = 0;
        for (int i = 5; i < 11; i++)
            pr->seq = (pr->seq << 8) | p[i];
        pr->length = be16(p + 11);
        pr->seq_bytes = 6;
    } else {
        if ((t & DTLS13_UNI_HDR_CID_BIT) != 0 || (t & DTLS13_UNI_HDR_LEN_BIT) == 0)
            return nullptr;  // connection ids and records without a length are not taken
        pr->hdr_len = dtls_record_header_length(t);
        if (avail < pr->hdr_len)
            return nullptr;
        pr->seq_bytes = (t & DTLS13_UNI_HDR_SEQ_BIT) != 0 ? 2 : 1;
        pr->seq = pr->seq_bytes == 2 ? be16(p + 1) : p[1];
        pr->length = be16(p + 1 + pr->seq_bytes);
        pr->version = kDtls12;
        prl = unified_epoch(rl, t & 3, &pr->epoch);
    }
    memcpy(pr->hdr, p, pr->hdr_len);
    return prl;
}

// Header checks that drop a record: version and length.
int header_acceptable(const TSRN_RECORD_LAYER *rl, const ParsedRecord *pr)
{
    const int major = rl->version == DTLS_ANY_VERSION ? 0xFE : (rl->version >> 8);
    if ((pr->version >> 8) != major)
        return 0;
    if (!rl->awaiting_first_record && pr->type != SSL3_RT_ALERT && pr->version != rl->version
        && !(rl->version == kDtls13 && pr->version == kDtls12))
        return 0;
    return pr->length <= kDtlsMaxEncryptedLength
           && pr->length <= (size_t)rl->max_frag_len + SSL3_RT_MAX_ENCRYPTED_OVERHEAD;
}

// Decrypts the unified header's record number in the local copy; 0 drops
// the record.
int decrypt_record_number(TSRN_RECORD_LAYER *prl, ParsedRecord *pr, const unsigned char *body)
{
    if (pr->length < 16)
        return 0;
    if (prl->recnum_cipher_ctx == nullptr)
        return prl->hmac_ctx != nullptr;  // integrity-only suites do not encrypt it
    if (!dtls_crypt_sequence_number(prl->recnum_cipher_ctx, pr->hdr + 1, pr->seq_bytes, body))
        return 0;
    pr->seq = pr->seq_bytes == 2 ? be16(pr->hdr + 1) : pr->hdr[1];
    return 1;
}

int mac_then_encrypt_ok(TSRN_RECORD_LAYER *rl, RL_RECORD *rec, RL_MAC_SLOT *slot,
                        size_t mac_size)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    const int ok = rl->proto->mac(rl, rec, md, 0) && slot->mac != nullptr
                   && CRYPTO_memcmp(md, slot->mac, mac_size) == 0
                   && rec->length <= SSL3_RT_MAX_COMPRESSED_LENGTH + mac_size;
    TESSARN_wipe(md, sizeof(md));
    return ok;
}

// Sets a record of another epoch aside when the rules keep it. Returns 1
// when it was a candidate (set aside or not), 0 on a fatal failure.
int set_aside(TSRN_RECORD_LAYER *prl, const unsigned char *raw, const ParsedRecord *pr,
              RL_RECORD *rec, int *aside)
{
    const int is13 = prl->version == kDtls13;
    const int epoch2_early = (is13 || prl->version == DTLS_ANY_VERSION) && prl->epoch == 0
                             && pr->epoch == 2;
    if (pr->epoch != (uint16_t)(prl->epoch + 1) && !epoch2_early)
        return 1;
    int keep;
    if (!is13)
        keep = prl->handshaking;
    else
        keep = (prl->handshaking && prl->epoch == 0 && pr->epoch == 2)
               || (prl->epoch == 1 && pr->epoch == 2);
    *aside = *aside || is13;
    if (!keep)
        return 1;
    uint64_t priority = pr->seq;
    if (pr->epoch == 2 && (is13 || prl->epoch == 0))
        priority = prl->buffer_counter++;
    return dtls_rlayer_buffer_record(prl, raw, pr->hdr_len + pr->length, rec, priority);
}

}  // namespace

size_t dtls_record_header_length(unsigned int first)
{
    if (!dtls_is_unified_header(first) || (first & DTLS13_UNI_HDR_CID_BIT) != 0)
        return DTLS1_RT_HEADER_LENGTH;
    return 1 + ((first & DTLS13_UNI_HDR_SEQ_BIT) != 0 ? 2 : 1)
           + ((first & DTLS13_UNI_HDR_LEN_BIT) != 0 ? 2 : 0);
}

int dtls_crypt_sequence_number(EVP_CIPHER_CTX *ctx, unsigned char *seq, size_t n,
                               const unsigned char *sample)
{
    static const unsigned char kZeros[16] = {};
    unsigned char mask[16];
    int outl = 0, finl = 0;
    if (n > sizeof(mask))
        return 0;
    const EVP_CIPHER *c = EVP_CIPHER_CTX_get0_cipher(ctx);
    const int chacha = c != nullptr && EVP_CIPHER_is_a(c, "ChaCha20");
    // ChaCha20 takes the sample as its counter and nonce and encrypts zeros;
    // AES in ECB mode encrypts the sample itself.
    int ok = EVP_CIPHER_CTX_set_padding(ctx, 0)
             && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, chacha ? sample : nullptr, 1) > 0
             && EVP_CipherUpdate(ctx, mask, &outl, chacha ? kZeros : sample, 16) > 0
             && outl == 16 && EVP_CipherFinal_ex(ctx, mask + outl, &finl) > 0 && finl == 0;
    if (ok) {
        for (size_t i = 0; i < n; i++)
            seq[i] ^= mask[i];
    }
    TESSARN_wipe(mask, sizeof(mask));
    return ok;
}

uint64_t dtls13_reconstruct_seq_num(uint64_t max_seq, uint64_t bits, size_t nbytes)
{
    const uint64_t w = (uint64_t)1 << (8 * nbytes);
    const uint64_t mask = w - 1;
    if (max_seq == UINT64_MAX)
        return bits | ~mask;
    const uint64_t expected = max_seq + 1;
    const uint64_t cand = (expected & ~mask) | bits;
    auto dist = [](uint64_t a, uint64_t b) { return a > b ? a - b : b - a; };
    uint64_t best = cand, best_dist = dist(expected, cand);
    if (cand >= w && dist(expected, cand - w) < best_dist) {
        best = cand - w;
        best_dist = dist(expected, best);
    }
    if (cand + w > cand && dist(expected, cand + w) <= best_dist)
        best = cand + w;
    return best;
}

int dtls_replay_check(const DTLS_REPLAY_BITMAP *b, uint64_t seq)
{
    const int64_t d = window_distance(b, seq);
    if (d > 0)
        return 1;
    const int64_t shift = -d;
    return shift < 64 && ((b->map >> shift) & 1) == 0;
}

void dtls_replay_mark(DTLS_REPLAY_BITMAP *b, uint64_t seq)
{
    const int64_t d = window_distance(b, seq);
    if (d > 0) {
        b->map = d > 63 ? 1 : (b->map << d) | 1;
        b->max_seq_num = seq;
    } else if (-d < 64) {
        b->map |= (uint64_t)1 << (-d);
    }
}

int dtls_prev_epoch_allows_type(const TSRN_RECORD_LAYER *rl, int type)
{
    return !(type == SSL3_RT_APPLICATION_DATA && rl->epoch == 2);
}

// 1: processed; 0: dropped without error or failed with an alert recorded.
int dtls_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    if (rec->length > kDtlsMaxEncryptedLength) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_ENCRYPTED_LENGTH_TOO_LONG);
        return 0;
    }
    size_t mac_size = 0;
    if (rl->mac_digest_ctx != nullptr) {
        mac_size = rl->mac_size;
        if (mac_size == 0 || mac_size > EVP_MAX_MD_SIZE) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
            return 0;
        }
    }
    const int etm = rl->use_etm && mac_size > 0;
    if (etm) {
        if (rec->length < mac_size) {
            RLAYERfatal(rl, RL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
            return 0;
        }
        rec->length -= mac_size;
        unsigned char md[EVP_MAX_MD_SIZE];
        const int ok = rl->proto->mac(rl, rec, md, 0)
                       && CRYPTO_memcmp(md, rec->data + rec->length, mac_size) == 0;
        TESSARN_wipe(md, sizeof(md));
        if (!ok) {
            RLAYERfatal(rl, RL_AD_BAD_RECORD_MAC, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
            return 0;
        }
    }
    RL_MAC_SLOT slot = {};
    const int mte = mac_size > 0 && !etm && rl->cipher_ctx != nullptr;
    ERR_set_mark();
    const int enc = rl->proto->cipher(rl, rec, 1, 0, mte ? &slot : nullptr, mac_size);
    if (enc == 0) {
        if (rl->alert != RL_AD_NO_ALERT) {
            ERR_clear_last_mark();
            return 0;
        }
        ERR_pop_to_mark();
        return 0;  // undecryptable: dropped
    }
    ERR_clear_last_mark();
    if (enc < 0) {
        if (rl->alert == RL_AD_NO_ALERT)
            rl->alert = RL_AD_INTERNAL_ERROR;
        return 0;
    }
    if (mte) {
        const int ok = mac_then_encrypt_ok(rl, rec, &slot, mac_size);
        if (slot.alloced)
            TSRN_free(slot.mac);
        if (!ok)
            return 0;
    }
    if (rl->version != kDtls13 && rl->comp_ctx != nullptr
        && !tls_default_post_process_record(rl, rec))
        return 0;
    if (rec->length > rl->max_frag_len) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    dtls_replay_mark(&rl->bitmap, rec->seq_num);
    return 1;
}

int dtls_get_more_records(TSRN_RECORD_LAYER *rl)
{
    rl->rd_count = rl->rd_next = rl->rd_released = 0;
    if (rl->rbuf.buf == nullptr) {
        const int ret = tls_setup_read_buffer(rl);
        if (ret != TSRN_RECORD_RETURN_SUCCESS)
            return ret;
    }
    RL_BUFFER *rb = &rl->rbuf;
    int aside = 0;
    for (;;) {
        if (rb->left == 0) {
            if (aside)
                return TSRN_RECORD_RETURN_RETRY;
            const int ret = read_datagram(rl);
            if (ret != TSRN_RECORD_RETURN_SUCCESS)
                return ret;
        }
        unsigned char *p = rb->buf + rb->offset;
        ParsedRecord pr;
        TSRN_RECORD_LAYER *prl = nullptr;
        if (rb->left >= DTLS1_RT_HEADER_LENGTH)
            prl = parse_header(rl, p, rb->left, &pr);
        if (prl == nullptr) {
            rb->left = 0;  // the rest of the datagram cannot be parsed
            continue;
        }
        if (rl->msg_callback != nullptr)
            rl->msg_callback(0, pr.version, SSL3_RT_HEADER, p, pr.hdr_len, rl->cb_arg);
        if (!header_acceptable(rl, &pr) || pr.hdr_len + pr.length > rb->left) {
            rb->left = 0;
            continue;
        }
        // From here on a dropped record skips just this record.
        const size_t total = pr.hdr_len + pr.length;
        unsigned char *body = p + pr.hdr_len;
        auto drop = [&]() {
            rb->offset += total;
            rb->left -= total;
        };
        const int is13 = rl->version == kDtls13;
        if (is13 && rl->epoch != 0 && !pr.unified) {
            drop();
            continue;
        }
        if (is13 && pr.unified && (!rl->handshaking || rl->epoch != 0)
            && !decrypt_record_number(prl, &pr, body)) {
            drop();
            continue;
        }
        if (is13 && pr.unified && pr.epoch == prl->epoch)
            pr.seq = dtls13_reconstruct_seq_num(prl->bitmap.max_seq_num, pr.seq, pr.seq_bytes);

        RL_RECORD *rec = &rl->rd_records[0];
        rec->type = pr.type;
        rec->hdr_version = pr.version;
        rec->length = pr.length;
        rec->received_len = pr.length;
        rec->data = rec->input = body;
        rec->epoch = pr.epoch;
        rec->seq_num = pr.seq;
        rec->consumed = 0;

        if (pr.epoch != prl->epoch) {
            const int ok = set_aside(prl, p, &pr, rec, &aside);
            drop();
            if (!ok) {
                rl->alert = prl->alert;
                return TSRN_RECORD_RETURN_FATAL;
            }
            continue;
        }
        if (is13 && prl->epoch == 0 && prl->plain_alerts_ok && pr.type != SSL3_RT_ALERT
            && !(pr.type == SSL3_RT_ACK && prl->role == 1)) {
            drop();
            continue;
        }
        if (!dtls_replay_check(&prl->bitmap, pr.seq) || pr.length == 0) {
            drop();
            continue;
        }
        prl->seq_ctr = pr.seq;
        if (!dtls_process_record(prl, rec)) {
            if (prl->alert != RL_AD_NO_ALERT) {
                rl->alert = prl->alert;
                return TSRN_RECORD_RETURN_FATAL;
            }
            drop();
            continue;
        }
        if (is13 && prl->proto->post_process_record != nullptr
            && !prl->proto->post_process_record(prl, rec)) {
            rl->alert = prl->alert;
            return TSRN_RECORD_RETURN_FATAL;
        }
        drop();
        if ((prl != rl && !dtls_prev_epoch_allows_type(prl, rec->type)) || rec->length == 0)
            continue;
        rl->rd_count = 1;
        return TSRN_RECORD_RETURN_SUCCESS;
    }
}
