// TLS 1.0-1.2 record protection: keying the cipher, MAC and compression
// contexts from the key block, protecting records with CBC, stream and AEAD
// ciphers (the CBC padding and MAC checks run in constant time inside the
// cipher and MAC), the record MAC, and the empty first fragment of TLS 1.0.
#include <cstring>

#include "record.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"
#include "tessarn/sslerr.h"

namespace {

// Digests whose HMAC has a constant-time form over a padded record.
int mac_digest_constant_time(const EVP_MD *md)
{
    // The result is kept in mac_ct_capable, by which tls1_mac decides whether to hand the padded
    // record size to the HMAC.
    static const char *const kNames[] = {"MD5", "SHA1", "SHA2-224", "SHA2-256", "SHA2-384",
                                         "SHA2-512"};
    for (const char *n : kNames)
        if (EVP_MD_is_a(md, n))
            return 1;
    return 0;
}

int cipher_mode(const TSRN_RECORD_LAYER *rl)
{
    return EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx));
}

int tls1_set_crypto_state(TSRN_RECORD_LAYER *rl, int level, const unsigned char *,
                          const unsigned char *key, size_t, const unsigned char *iv,
                          size_t ivlen, const unsigned char *mackey, size_t mackeylen,
                          const EVP_CIPHER *, const EVP_CIPHER *ciph, size_t taglen, int mactype,
                          const EVP_MD *md, COMP_METHOD *comp)
{
    // Only application-level keys with a real cipher are accepted; the case of DTLS without a
    // cipher is caught earlier, in dtls1_set_crypto_state.
    if (level != RL_LEVEL_APPLICATION || ciph == nullptr)
        return TSRN_RECORD_RETURN_FATAL;
    rl->cipher_ctx = EVP_CIPHER_CTX_new();
    if (rl->cipher_ctx == nullptr) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return TSRN_RECORD_RETURN_FATAL;
    }
    if (comp != nullptr) {
        rl->comp_ctx = COMP_CTX_new(comp);
        if (rl->comp_ctx == nullptr) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_COMPRESSION_LIBRARY_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
    }
    const unsigned long flags = EVP_CIPHER_get_flags(ciph);
    // An AEAD cipher authenticates by itself, so mac_digest_ctx stays unset for it. decode_records
    // relies on this to tell whether a separate MAC check is due.
    if ((flags & EVP_CIPH_FLAG_AEAD_CIPHER) == 0) {
        if (mactype != RL_NID_HMAC || md == nullptr) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
        EVP_MAC *mac = EVP_MAC_fetch(rl->libctx, "HMAC", rl->propq);
        rl->mac_digest_ctx = mac == nullptr ? nullptr : EVP_MAC_CTX_new(mac);
        // The MAC context holds its own reference, so the fetched method can be let go at once,
        // whether or not the context was created.
        EVP_MAC_free(mac);
        TSRN_PARAM params[2] = {
            TSRN_PARAM_construct_utf8_string(TSRN_MAC_PARAM_DIGEST,
                                             const_cast<char *>(EVP_MD_get0_name(md)), 0),
            TSRN_PARAM_construct_end()};
        if (rl->mac_digest_ctx == nullptr
            || !EVP_MAC_init(rl->mac_digest_ctx, mackey, mackeylen, params)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
        rl->mac_size = EVP_MAC_CTX_get_mac_size(rl->mac_digest_ctx);
        rl->mac_ct_capable = mac_digest_constant_time(md);
    }
    const int enc = rl->direction == RL_DIR_WRITE;
    EVP_CIPHER_CTX *ctx = rl->cipher_ctx;
    const int mode = EVP_CIPHER_get_mode(ciph);
    int ok;
    // For GCM the key block supplies only the fixed part of the nonce. It is set apart from the
    // key, and the remaining 8 bytes travel with each record as the explicit IV.
    if (mode == EVP_CIPH_GCM_MODE) {
        ok = EVP_CipherInit_ex(ctx, ciph, nullptr, key, nullptr, enc) > 0
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IV_FIXED, (int)ivlen,
                                    const_cast<unsigned char *>(iv))
                    > 0;
    } else if (mode == EVP_CIPH_CCM_MODE) {
        // CCM needs its nonce and tag lengths before the key goes in, so the cipher is first
        // selected without a key and the key follows in a second init call. Reordering these steps
        // would key the cipher with the wrong parameters.
        ok = EVP_CipherInit_ex(ctx, ciph, nullptr, nullptr, nullptr, enc) > 0
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) > 0
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, (int)taglen, nullptr) > 0
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IV_FIXED, (int)ivlen,
                                    const_cast<unsigned char *>(iv))
                    > 0
             && EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, enc) > 0;
    } else {
        ok = EVP_CipherInit_ex(ctx, ciph, nullptr, key, iv, enc) > 0;
    }
    // Composite ciphers that do encryption and HMAC together are flagged as AEAD but still need a
    // MAC key. Other AEAD ciphers have an empty one and skip this.
    if (ok && (flags & EVP_CIPH_FLAG_AEAD_CIPHER) != 0 && mackey != nullptr && mackeylen > 0)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_MAC_KEY, (int)mackeylen,
                                 const_cast<unsigned char *>(mackey))
             > 0;
    if (!ok) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    if (!tls_set_provider_parameters(rl, ctx, ciph, md)) {
        rl->alert = RL_AD_INTERNAL_ERROR;
        return TSRN_RECORD_RETURN_FATAL;
    }
    rl->tag_len = taglen;
    // TLS 1.1 on, and every DTLS version, carry an explicit IV.
    if (rl->version >= 0x302 || rl->is_dtls) {
        // The length stored here is what tls1_cipher later fills with random bytes on write and
        // steps over on read. A CBC cipher with a 16-byte IV gives 16; an IV of 0 or 1 byte counts
        // as none.
        if (mode == EVP_CIPH_CBC_MODE) {
            const int n = EVP_CIPHER_CTX_get_iv_length(ctx);
            if (n < 0) {
                RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
                return TSRN_RECORD_RETURN_FATAL;
            }
            rl->explicit_iv_len = n < 2 ? 0 : (size_t)n;
        } else if (mode == EVP_CIPH_GCM_MODE || mode == EVP_CIPH_CCM_MODE) {
            rl->explicit_iv_len = 8;
        }
    }
    return TSRN_RECORD_RETURN_SUCCESS;
}

// The 13-byte header of the record MAC and of the AEAD additional data.
void mac_header(const TSRN_RECORD_LAYER *rl, const RL_RECORD *rec, unsigned char hdr[13])
{
    // DTLS packs a 2-byte epoch and a 48-bit sequence number into the 8 bytes that TLS fills with
    // its 64-bit counter. Epoch 1 with sequence 5 gives 00 01 00 00 00 00 00 05.
    if (rl->is_dtls) {
        rl_put_u16(hdr, rl->epoch);
        for (int i = 0; i < 6; i++)
            hdr[2 + i] = (unsigned char)(rl->seq_ctr >> (8 * (5 - i)));
    } else {
        rl_put_u64(hdr, rl->seq_ctr);
    }
    hdr[8] = (unsigned char)rec->type;
    rl_put_u16(hdr + 9, (unsigned int)rl->version);
    // The length is whatever rec holds at the time of the call, so callers must have removed a tag
    // or padding from it beforehand if it is not to be authenticated.
    rl_put_u16(hdr + 11, (unsigned int)rec->length);
}

int tls1_cipher(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                RL_MAC_SLOT *macs, size_t macsize)
{
    if (n_recs == 0 || rl->cipher_ctx == nullptr) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_CIPHER_CTX *ctx = rl->cipher_ctx;
    const EVP_CIPHER *ciph = EVP_CIPHER_CTX_get0_cipher(ctx);
    const unsigned long flags = EVP_CIPHER_get_flags(ciph);
    const int mode = EVP_CIPHER_get_mode(ciph);
    const int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
    // The front of each outgoing record is filled with a fresh random IV, which is then encrypted
    // along with the data. This works only in place, hence the demand that data and input be the
    // same pointer.
    if (sending && rl->explicit_iv_len > 0 && mode == EVP_CIPH_CBC_MODE && ivlen > 1) {
        for (size_t i = 0; i < n_recs; i++) {
            if (recs[i].data != recs[i].input
                || RAND_bytes_ex(rl->libctx, recs[i].input, (size_t)ivlen, 0) <= 0) {
                RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    const int bs = EVP_CIPHER_CTX_get_block_size(ctx);
    if (bs <= 0) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_BAD_CIPHER);
        return 0;
    }
    if (n_recs > 1) {
        // The cipher is run on single records only.
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR,
                    (flags & RL_CIPH_FLAG_PIPELINE) == 0 ? SSL_R_PIPELINE_FAILURE
                                                         : ERR_R_INTERNAL_ERROR);
        return 0;
    }
    RL_RECORD *rec = &recs[0];
    if ((flags & EVP_CIPH_FLAG_AEAD_CIPHER) != 0) {
        // An incoming record must at least hold its explicit IV and tag. With 8 and 16 bytes,
        // anything under 24 is rejected before the cipher sees it.
        if (!sending && rec->length < rl->explicit_iv_len + rl->tag_len)
            return 0;
        unsigned char hdr[13];
        // The header is built before the counter moves, so the record is authenticated under its
        // own number and the next one gets a new value. DTLS does not advance the counter here.
        mac_header(rl, rec, hdr);
        if (!rl->is_dtls && !tls_increment_sequence_ctr(rl))
            return 0;
        const int pad = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_TLS1_AAD, (int)sizeof(hdr), hdr);
        if (pad <= 0) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // The control call returned how many bytes the cipher adds to the record, so on write the
        // length grows by that much before encryption.
        if (sending)
            rec->length += (size_t)pad;
    } else if (!sending && (rec->length == 0 || rec->length % (size_t)bs != 0)) {
        return 0;
    }
    int outl = 0;
    // Returns 0 without setting an alert. decode_records then reports the same bad-MAC alert as
    // for a failed MAC check, so the peer cannot tell bad padding from a bad MAC.
    if (EVP_CipherUpdate(ctx, rec->data, &outl, rec->input, (int)rec->length) <= 0 || outl < 0)
        return 0;
    rec->length = (size_t)outl;
    if (sending)
        return 1;
    // The length from the cipher already leaves out the explicit IV, so only the pointers move
    // past it and length stays as it is.
    if (mode == EVP_CIPH_GCM_MODE || mode == EVP_CIPH_CCM_MODE) {
        rec->data += 8;
        rec->input += 8;
    } else if (bs != 1 && rl->explicit_iv_len > 0) {
        rec->data += bs;
        rec->input += bs;
        // received_len is counted from input, which has just moved one block on, so it has to
        // shrink by the same amount or the MAC would be told of a record longer than the one it
        // gets.
        rec->received_len -= (size_t)bs;
    }
    if (macs != nullptr && macsize > 0) {
        void *mac = nullptr;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_octet_ptr(TSRN_CIPHER_PARAM_TLS_MAC, &mac,
                                                               macsize),
                                TSRN_PARAM_construct_end()};
        // The cipher has separated the MAC from the payload and lends out a pointer to it. alloced
        // is 0 because the slot does not own that memory; mac_check does the comparison later.
        if (!EVP_CIPHER_CTX_get_params(ctx, params)) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        macs[0].mac = static_cast<unsigned char *>(mac);
        macs[0].alloced = 0;
    }
    return 1;
}

int tls1_mac(TSRN_RECORD_LAYER *rl, RL_RECORD *rec, unsigned char *md, int sending)
{
    // With stream_mac the running state carries over from record to record, so the context itself
    // is used. Otherwise a duplicate is taken for each record, which leaves the keyed original
    // ready for the next.
    EVP_MAC_CTX *m = rl->stream_mac ? rl->mac_digest_ctx : EVP_MAC_CTX_dup(rl->mac_digest_ctx);
    if (m == nullptr)
        return 0;
    unsigned char hdr[13];
    mac_header(rl, rec, hdr);
    int ok = 1;
    // Needed only when reading MAC-then-encrypt CBC records. The cipher has just removed padding
    // of secret length, and the total size lets the HMAC do the same amount of work whatever that
    // length was.
    if (!sending && !rl->use_etm && rl->mac_ct_capable && rl->cipher_ctx != nullptr
        && cipher_mode(rl) == EVP_CIPH_CBC_MODE) {
        // Constant-time MAC over the padded record.
        size_t datasize = rec->received_len;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_TLS_DATA_SIZE, &datasize),
                                TSRN_PARAM_construct_end()};
        ok = EVP_MAC_CTX_set_params(m, params);
    }
    // Header and payload go in separately but form one message. A result of any size other than
    // mac_size counts as a failure.
    size_t outl = 0;
    ok = ok && EVP_MAC_update(m, hdr, sizeof(hdr)) && EVP_MAC_update(m, rec->input, rec->length)
         && EVP_MAC_final(m, md, &outl, EVP_MAX_MD_SIZE) && outl == rl->mac_size;
    // Only the duplicate is freed here; the stream context belongs to the layer and is needed for
    // the next record.
    if (!rl->stream_mac)
        EVP_MAC_CTX_free(m);
    if (!ok)
        return 0;
    // The counter moves only after a successful MAC. AEAD records advance it in tls1_cipher and
    // have no MAC context, so each TLS record is counted in just one of the two places.
    return rl->is_dtls ? 1 : tls_increment_sequence_ctr(rl);
}

// ---- The empty first fragment of TLS 1.0 ----

int tls1_setup_write_buffers(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl,
                             size_t *prefix)
{
    *prefix = rl->empty_fragment_first && templates[0].type == SSL3_RT_APPLICATION_DATA;
    // The prefix record takes a buffer of its own ahead of the others, so one template needs two
    // buffers.
    if (*prefix)
        return tls_setup_write_buffer(rl, numtempl + 1, 1116, 0);
    return tls_setup_write_buffer(rl, numtempl, 0, 0);
}

int tls1_initialise_write_packets(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                  size_t numtempl, RECORD_TEMPLATE *prefixtempl,
                                  RL_WPACKET *pkts, RL_BUFFER *bufs, size_t *wpinited)
{
    // Must be the same test as in tls1_setup_write_buffers. If the two disagreed, the records
    // would be laid out against the wrong number of buffers.
    const int prefix = rl->empty_fragment_first && templates[0].type == SSL3_RT_APPLICATION_DATA;
    if (!prefix)
        return tls_initialise_write_packets_default(rl, templates, numtempl, prefixtempl, pkts,
                                                    bufs, wpinited);
    prefixtempl->type = SSL3_RT_APPLICATION_DATA;
    prefixtempl->version = templates[0].version;
    // The prefix has no payload, but it still gets a MAC and padding. In TLS 1.0 CBC its last
    // cipher block becomes the IV of the next record, so that IV is not known before the real data
    // is written.
    prefixtempl->buf = nullptr;
    prefixtempl->buflen = 0;
    bufs[0].type = SSL3_RT_APPLICATION_DATA;
    rl_init_write_packet(&pkts[0], &bufs[0], SSL3_RT_HEADER_LENGTH);
    *wpinited = 1;
    size_t more = 0;
    // The real records start one place further on, behind the prefix. No prefix template is
    // passed, because the prefix is already set up, and the count reported at the end includes it.
    if (!tls_initialise_write_packets_default(rl, templates, numtempl, nullptr, pkts + 1, bufs + 1,
                                              &more))
        return 0;
    *wpinited = 1 + more;
    return 1;
}

// A DTLS 1.0/1.2 layer at epoch 0 carries plaintext records.
int dtls1_set_crypto_state(TSRN_RECORD_LAYER *rl, int level, const unsigned char *snkey,
                           const unsigned char *key, size_t keylen, const unsigned char *iv,
                           size_t ivlen, const unsigned char *mackey, size_t mackeylen,
                           const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                           int mactype, const EVP_MD *md, COMP_METHOD *comp)
{
    // Success without touching the layer leaves cipher_ctx null, which is the sign dtls1_cipher
    // uses to choose the null cipher.
    if (level == RL_LEVEL_NONE && ciph == nullptr)
        return TSRN_RECORD_RETURN_SUCCESS;
    return tls1_set_crypto_state(rl, level, snkey, key, keylen, iv, ivlen, mackey, mackeylen,
                                 snciph, ciph, taglen, mactype, md, comp);
}

int dtls1_cipher(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                 RL_MAC_SLOT *macs, size_t macsize)
{
    if (rl->cipher_ctx == nullptr)
        return rl_null_cipher(rl, recs, n_recs, sending, macs, macsize);
    return tls1_cipher(rl, recs, n_recs, sending, macs, macsize);
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of RECORD_FUNCTIONS.
// The header validation entry is null, which works because DTLS has its own get_more_records; the
// TLS one calls that entry without a null check.
const RECORD_FUNCTIONS dtls_1_funcs = {
    dtls1_set_crypto_state,
    dtls1_cipher,
    tls1_mac,
    tls_default_set_protocol_version,
    tls_default_read_n,
    dtls_get_more_records,
    nullptr,
    tls_default_post_process_record,
    tls_get_max_records_default,
    tls_write_records_default,
    tls_setup_write_buffers_default,
    tls_initialise_write_packets_default,
    nullptr,
    dtls_prepare_record_header,
    nullptr,
    tls_prepare_for_encryption_default,
    dtls_after_encryption,
    nullptr,
};

// Also matched by position. Unlike the DTLS table, this one uses the multi-block functions for
// sizing and writing and the pair that adds the empty first fragment. A write that does not
// qualify for a batch falls back to the default writer.
const RECORD_FUNCTIONS tls_1_funcs = {
    tls1_set_crypto_state,
    tls1_cipher,
    tls1_mac,
    tls_default_set_protocol_version,
    tls_default_read_n,
    tls_get_more_records,
    tls_default_validate_record_header,
    tls_default_post_process_record,
    tls_get_max_records_multiblock,
    tls_write_records_multiblock,
    tls1_setup_write_buffers,
    tls1_initialise_write_packets,
    nullptr,
    tls_prepare_record_header_default,
    nullptr,
    tls_prepare_for_encryption_default,
    tls_post_encryption_processing_default,
    nullptr,
};
