// TLS 1.3 record protection: keying from the traffic key and IV, the
// per-record nonce, the additional data from the record header, the inner
// content type with its zero padding, and the integrity-only suites that
// protect records with HMAC instead of an AEAD cipher.
#include <cstring>

#include "record.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// DTLS 1.3: the record-number cipher, keyed for encryption (its masks are
// always made by encrypting).
int set_record_number_cipher(TSRN_RECORD_LAYER *rl, const unsigned char *snkey,
                             const EVP_CIPHER *snciph)
{
    // TLS over a stream sends no record number, so there is nothing to mask and success is
    // returned without touching recnum_cipher_ctx.
    if (!rl->is_dtls || snciph == nullptr)
        return TSRN_RECORD_RETURN_SUCCESS;
    rl->recnum_cipher_ctx = EVP_CIPHER_CTX_new();
    // Padding is off because a mask is whole cipher blocks: each block in must give exactly one
    // block out, with none held back or added.
    if (rl->recnum_cipher_ctx == nullptr
        || EVP_CipherInit_ex(rl->recnum_cipher_ctx, snciph, nullptr, snkey, nullptr, 1) <= 0
        || !EVP_CIPHER_CTX_set_padding(rl->recnum_cipher_ctx, 0)) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    return TSRN_RECORD_RETURN_SUCCESS;
}

// Keys the layer in one of two ways: a NULL cipher with an HMAC digest fills hmac_ctx, any other
// cipher fills cipher_ctx. tls13_cipher later chooses its path by testing hmac_ctx, so the two
// must not both be set. The record-number cipher is keyed last on either path. On a fatal return,
// whatever was already allocated stays attached to rl and is not freed here.
int tls13_set_crypto_state(TSRN_RECORD_LAYER *rl, int, const unsigned char *snkey,
                           const unsigned char *key, size_t keylen, const unsigned char *iv,
                           size_t ivlen, const unsigned char *, size_t, const EVP_CIPHER *snciph,
                           const EVP_CIPHER *ciph, size_t taglen, int mactype, const EVP_MD *md,
                           COMP_METHOD *)
{
    // Eight is the floor because tls13_cipher XORs an eight-byte sequence number into the end of
    // the nonce; with a shorter IV, the index ivlen - 1 - i would run below zero.
    if (ciph == nullptr || ivlen < 8 || ivlen > 64) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    rl->iv = static_cast<unsigned char *>(TSRN_malloc(ivlen));
    // The nonce has its own buffer, rebuilt from rl->iv for each record, so the static IV itself
    // is never altered by the XOR.
    rl->nonce = static_cast<unsigned char *>(TSRN_zalloc(ivlen));
    rl->iv_len = ivlen;
    if (rl->iv == nullptr || rl->nonce == nullptr) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return TSRN_RECORD_RETURN_FATAL;
    }
    memcpy(rl->iv, iv, ivlen);
    rl->tag_len = taglen;
    if (EVP_CIPHER_is_a(ciph, "NULL") && mactype == RL_NID_HMAC && md != nullptr) {
        // Integrity-only suite: HMAC over nonce, header and plaintext.
        EVP_MAC *mac = EVP_MAC_fetch(rl->libctx, "HMAC", rl->propq);
        rl->hmac_ctx = mac == nullptr ? nullptr : EVP_MAC_CTX_new(mac);
        // The MAC context holds its own reference to the algorithm, so the fetched one is released
        // here whether or not the context could be made.
        EVP_MAC_free(mac);
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_utf8_string(
                                    TSRN_MAC_PARAM_DIGEST, const_cast<char *>(EVP_MD_get0_name(md)), 0),
                                TSRN_PARAM_construct_end()};
        // The digest's output must be exactly taglen, since tls13_cipher compares and appends
        // tag_len bytes. It also uses tag_len as the nonce length on this path, so a 32-byte tag
        // works only with a 32-byte IV.
        if (rl->hmac_ctx == nullptr || !EVP_MAC_init(rl->hmac_ctx, key, keylen, params)
            || EVP_MAC_CTX_get_mac_size(rl->hmac_ctx) != taglen) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return TSRN_RECORD_RETURN_FATAL;
        }
        return set_record_number_cipher(rl, snkey, snciph);
    }
    const int enc = rl->direction == RL_DIR_WRITE;
    rl->cipher_ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *ctx = rl->cipher_ctx;
    // The order matters: the cipher is chosen without a key, then the IV length is set, then for
    // CCM the tag length, and the key comes last. CCM works the tag length into its computation,
    // so it needs it in both directions before the key; other modes can leave it until a record is
    // processed.
    if (ctx == nullptr || EVP_CipherInit_ex(ctx, ciph, nullptr, nullptr, nullptr, enc) <= 0
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, (int)ivlen, nullptr) <= 0
        || (EVP_CIPHER_get_mode(ciph) == EVP_CIPH_CCM_MODE
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, (int)taglen, nullptr) <= 0)
        || EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, enc) <= 0) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    return set_record_number_cipher(rl, snkey, snciph);
}

// Additional data of a DTLS 1.3 record: its unified header with the record
// number in the clear. Returns the length, 0 on failure.
size_t dtls13_additional_data(TSRN_RECORD_LAYER *rl, const RL_RECORD *rec, size_t ctlen,
                              unsigned char aad[5])
{
    const unsigned int first = (unsigned int)rec->type;
    // The five-byte aad buffer has no room for a connection ID, so such a header is refused;
    // tls13_cipher turns the 0 into a fatal error.
    if ((first & DTLS13_UNI_HDR_CID_BIT) != 0)
        return 0;
    size_t n = 0;
    aad[n++] = (unsigned char)first;
    // The number comes from seq_ctr and not from the header bytes, which are masked on the wire.
    // With seq_ctr 0x1234 the sequence bit gives 12 34; without it only the low byte 34 is
    // authenticated.
    if ((first & DTLS13_UNI_HDR_SEQ_BIT) != 0)
        aad[n++] = (unsigned char)(rl->seq_ctr >> 8);
    aad[n++] = (unsigned char)rl->seq_ctr;
    if ((first & DTLS13_UNI_HDR_LEN_BIT) != 0) {
        // ctlen counts the tag, matching the length field that the header itself carries.
        rl_put_u16(aad + n, (unsigned int)ctlen);
        n += 2;
    }
    // With both the sequence and length bits set, n is 1 + 2 + 2 = 5, which fills aad exactly. A
    // disagreement with the shared length helper fails instead of authenticating the wrong bytes.
    return n == dtls_record_header_length(first) ? n : 0;
}

// Protects or opens one record, returning 1 or 0. Sending grows rec->length by the tag, receiving
// shrinks it by the tag. Some failures raise an alert here, but a record that does not
// authenticate returns a bare 0, so the caller has to look at rl->alert to tell them apart.
int tls13_cipher(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                 RL_MAC_SLOT *, size_t)
{
    // One nonce and one step of the sequence number are made per call, so a second record in the
    // same call would have none of its own.
    if (n_recs != 1 || (rl->cipher_ctx == nullptr && rl->hmac_ctx == nullptr)) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    RL_RECORD *rec = &recs[0];
    if (rec->type == SSL3_RT_ALERT) {
        // A plaintext alert, taken only while keys change.
        if (!rl->plain_alerts_ok)
            return 0;
        // The alert passes through with no tag removed and no sequence number used. The copy is
        // needed because later steps read rec->data.
        memmove(rec->data, rec->input, rec->length);
        rec->input = rec->data;
        return 1;
    }
    if (rl->is_dtls && !dtls_is_unified_header((unsigned int)rec->type))
        return 0;
    // An integrity-only suite has no cipher to ask for an IV length; there the nonce is as long as
    // the tag.
    const size_t ivlen = rl->hmac_ctx != nullptr ? rl->tag_len
                                                 : (size_t)EVP_CIPHER_CTX_get_iv_length(rl->cipher_ctx);
    if (ivlen < 8 || ivlen != rl->iv_len) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!sending) {
        // Equality is refused too: even an empty message carries its inner type byte. With a
        // 16-byte tag, 16 bytes are rejected and 17 leave a length of 1. The test also keeps the
        // subtraction from wrapping.
        if (rec->length <= rl->tag_len)
            return 0;
        rec->length -= rl->tag_len;
    }
    // Nonce: the static IV with the sequence number XORed into its end.
    memcpy(rl->nonce, rl->iv, ivlen);
    // For a 12-byte IV and sequence number 0x0102, nonce[11] is XORed with 02 and nonce[10] with
    // 01, while bytes 0 to 3 always stay those of the IV. The counter moves only after this, so a
    // TLS record that later fails to authenticate has still used its number.
    for (size_t i = 0; i < 8; i++)
        rl->nonce[ivlen - 1 - i] ^= (unsigned char)(rl->seq_ctr >> (8 * i));
    // The DTLS write path advances its counter after the record is sent.
    if (!rl->is_dtls && !tls_increment_sequence_ctr(rl))
        return 0;
    // Since receiving has already taken the tag off rec->length, this sum gives the on-the-wire
    // length in both directions, and it must fit the two-byte length field.
    const size_t ctlen = rec->length + rl->tag_len;
    if (ctlen > 0xFFFF) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char aad[SSL3_RT_HEADER_LENGTH];
    size_t aadlen = sizeof(aad);
    if (rl->is_dtls) {
        aadlen = dtls13_additional_data(rl, rec, ctlen, aad);
        if (aadlen == 0) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    } else {
        // These five bytes repeat the TLS record header. For 10 bytes of plaintext and a 16-byte
        // tag the length field is 26, written as 00 1A.
        aad[0] = (unsigned char)rec->type;
        rl_put_u16(aad + 1, (unsigned int)rec->hdr_version);
        rl_put_u16(aad + 3, (unsigned int)ctlen);
    }

    if (rl->hmac_ctx != nullptr) {
        unsigned char tag[EVP_MAX_MD_SIZE];
        size_t taglen = 0;
        // Working on a duplicate leaves hmac_ctx in its freshly keyed state, so the next record
        // can start from it without the key.
        EVP_MAC_CTX *m = EVP_MAC_CTX_dup(rl->hmac_ctx);
        const int ok = m != nullptr && EVP_MAC_update(m, rl->nonce, ivlen)
                       && EVP_MAC_update(m, aad, aadlen)
                       && EVP_MAC_update(m, rec->input, rec->length)
                       && EVP_MAC_final(m, tag, &taglen, sizeof(tag)) && taglen == rl->tag_len;
        EVP_MAC_CTX_free(m);
        if (!ok) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if (rec->data != rec->input)
            memmove(rec->data, rec->input, rec->length);
        int ret = 1;
        if (sending) {
            memcpy(rec->data + rec->length, tag, taglen);
            rec->length += taglen;
        } else if (CRYPTO_memcmp(tag, rec->data + rec->length, taglen) != 0) {
            // No alert is raised, so a wrong tag looks to the caller just like a failed AEAD check
            // further down.
            ret = 0;
        }
        // The computed tag is wiped on both outcomes; after a mismatch it is the very value that
        // would have made the record pass.
        TESSARN_wipe(tag, sizeof(tag));
        return ret;
    }

    EVP_CIPHER_CTX *ctx = rl->cipher_ctx;
    const int ccm = EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(ctx)) == EVP_CIPH_CCM_MODE;
    int outl = 0, finl = 0;
    // The steps follow what the AEAD modes expect: nonce, then the expected tag when opening, the
    // total length for CCM only, the additional data, and the payload last. When opening,
    // plaintext may already be in rec->data before the tag has been checked, so it must not be
    // used unless this function returns 1.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, rl->nonce, sending ? 1 : 0) <= 0
        || (!sending
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, (int)rl->tag_len,
                                   rec->input + rec->length)
                   <= 0)
        || (ccm && EVP_CipherUpdate(ctx, nullptr, &outl, nullptr, (int)rec->length) <= 0)
        || EVP_CipherUpdate(ctx, nullptr, &outl, aad, (int)aadlen) <= 0
        || EVP_CipherUpdate(ctx, rec->data, &outl, rec->input, (int)rec->length) <= 0
        || EVP_CipherFinal_ex(ctx, rec->data + outl, &finl) <= 0
        || (size_t)(outl + finl) != rec->length)
        return 0;
    if (sending) {
        // The tag exists only after the final call. It goes directly behind the ciphertext, into
        // the spare room that tls_prepare_for_encryption_default checked for.
        if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, (int)rl->tag_len,
                                rec->data + rec->length)
            <= 0) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        rec->length += rl->tag_len;
    }
    return 1;
}

int tls13_validate_record_header(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    // Protected TLS 1.3 records all show application data as their outer type. The two exceptions
    // travel unprotected: change_cipher_spec during the first handshake, and alerts while
    // plain_alerts_ok is set.
    if (rec->type != SSL3_RT_APPLICATION_DATA
        && !(rec->type == SSL3_RT_CHANGE_CIPHER_SPEC && rl->first_handshake)
        && !(rec->type == SSL3_RT_ALERT && rl->plain_alerts_ok)) {
        RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_RECORD_TYPE);
        return 0;
    }
    // TLS 1.3 freezes the header version at the TLS 1.2 value; the real version is negotiated in
    // the handshake.
    if (rec->hdr_version != 0x0303) {
        RLAYERfatal(rl, RL_AD_DECODE_ERROR, SSL_R_WRONG_VERSION_NUMBER);
        return 0;
    }
    if (rec->length > SSL3_RT_MAX_TLS13_ENCRYPTED_LENGTH) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_ENCRYPTED_LENGTH_TOO_LONG);
        return 0;
    }
    return 1;
}

int tls13_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    // A plaintext alert has no inner type byte, so stripping one would eat part of the alert
    // itself.
    if (rec->type != SSL3_RT_ALERT) {
        const int outer_ok = rl->is_dtls ? dtls_is_unified_header((unsigned int)rec->type)
                                         : rec->type == SSL3_RT_APPLICATION_DATA;
        if (rec->length == 0 || !outer_ok) {
            RLAYERfatal(rl, RL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_RECORD_TYPE);
            return 0;
        }
        // The real type is the last non-zero byte; zeros behind it are padding.
        size_t end = rec->length;
        // For the bytes 68 69 17 00 00 the scan stops at end = 3, so the type becomes 0x17 and the
        // length 2.
        while (end > 0 && rec->data[end - 1] == 0)
            end--;
        // Nothing but zeros means there is no type byte; the record goes on to the common step as
        // type 0 with no data.
        if (end == 0) {
            rec->type = 0;
            rec->length = 0;
        } else {
            rec->type = rec->data[end - 1];
            rec->length = end - 1;
        }
        // Checked after stripping, so the limit applies to the content alone.
        if (rec->length > SSL3_RT_MAX_PLAIN_LENGTH) {
            RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_DATA_LENGTH_TOO_LONG);
            return 0;
        }
    }
    return tls13_common_post_process_record(rl, rec);
}

uint8_t tls13_get_record_type(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ)
{
    // Must stay in step with the same test in tls13_add_record_padding: an alert sent under its
    // own type gets no inner type byte.
    if (rl->plain_alerts_ok && templ->type == SSL3_RT_ALERT)
        return SSL3_RT_ALERT;
    // For DTLS this is the first byte of the unified header, announcing a two-byte sequence number
    // and a length, with the low two epoch bits at the end. Epoch 3 gives 0x2F and epoch 4 gives
    // 0x2C again.
    if (rl->is_dtls)
        return (uint8_t)(0x2C | (rl->epoch & 3));
    return SSL3_RT_APPLICATION_DATA;
}

int tls13_add_record_padding(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ, RL_WPACKET *pkt,
                             RL_RECORD *rec)
{
    if (rl->plain_alerts_ok && templ->type == SSL3_RT_ALERT)
        return 1;
    if (pkt->written + 1 > pkt->cap) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Both pkt->written and rec->length must move together here, because
    // tls_prepare_for_encryption_default recomputes the length from pkt->written.
    pkt->buf[pkt->written++] = templ->type;
    rec->length++;
    const size_t len = rec->length;
    const size_t limit = rl->max_frag_len;
    // Returning here also protects limit - len below: a full fragment plus its type byte is one
    // over the limit, and the subtraction would wrap.
    if (len >= limit)
        return 1;
    size_t padding = 0;
    if (rl->padding != nullptr) {
        // A callback takes precedence over the block sizes, and its answer is cut to the limit
        // below like theirs.
        padding = rl->padding(rl->cb_arg, templ->type, len);
    } else if (rl->block_padding > 0 || rl->hs_padding > 0) {
        size_t bp = 0;
        if (templ->type == SSL3_RT_HANDSHAKE || templ->type == SSL3_RT_ALERT)
            bp = rl->hs_padding;
        else if (templ->type == SSL3_RT_APPLICATION_DATA)
            bp = rl->block_padding;
        if (bp != 0) {
            const size_t mask = bp - 1;
            // Padding fills len, type byte included, up to a multiple of bp. With bp 16, len 20
            // gets 12 and len 32 gets 0; with bp 100, which is no power of two, len 250 gets 50.
            padding = (bp & mask) == 0 ? (bp - (len & mask)) & mask : (bp - len % bp) % bp;
        }
    }
    // The fragment limit wins over the block size, so a record near the limit may end short of a
    // full multiple.
    if (padding > limit - len)
        padding = limit - len;
    if (padding > 0) {
        if (pkt->written + padding > pkt->cap) {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        memset(pkt->buf + pkt->written, 0, padding);
        pkt->written += padding;
        rec->length += padding;
    }
    return 1;
}

// A DTLS 1.3 layer at epoch 0 carries plaintext records.
int dtls13_set_crypto_state(TSRN_RECORD_LAYER *rl, int level, const unsigned char *snkey,
                            const unsigned char *key, size_t keylen, const unsigned char *iv,
                            size_t ivlen, const unsigned char *mackey, size_t mackeylen,
                            const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                            int mactype, const EVP_MD *md, COMP_METHOD *comp)
{
    // Both contexts stay null, which dtls13_cipher relies on to recognise a plaintext layer. Above
    // this level a null cipher is a fatal error.
    if (level == RL_LEVEL_NONE && ciph == nullptr)
        return TSRN_RECORD_RETURN_SUCCESS;
    return tls13_set_crypto_state(rl, level, snkey, key, keylen, iv, ivlen, mackey, mackeylen,
                                  snciph, ciph, taglen, mactype, md, comp);
}

int dtls13_cipher(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                  RL_MAC_SLOT *macs, size_t macsize)
{
    // All three conditions are needed: a layer above RL_LEVEL_NONE without keys goes to
    // tls13_cipher, which refuses it, so its records cannot slip out in plaintext.
    if (rl->cipher_ctx == nullptr && rl->hmac_ctx == nullptr && rl->level == RL_LEVEL_NONE)
        return rl_null_cipher(rl, recs, n_recs, sending, macs, macsize);
    return tls13_cipher(rl, recs, n_recs, sending, macs, macsize);
}

int dtls13_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    if (rl->level == RL_LEVEL_NONE)
        return tls_default_post_process_record(rl, rec);
    return tls13_post_process_record(rl, rec);
}

uint8_t dtls13_get_record_type(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ)
{
    return rl->epoch == 0 ? templ->type : tls13_get_record_type(rl, templ);
}

int dtls13_add_record_padding(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ, RL_WPACKET *pkt,
                              RL_RECORD *rec)
{
    // Epoch 0 records show their true type in the header, as dtls13_get_record_type decides, so
    // they must not gain an inner type byte.
    return rl->epoch == 0 ? 1 : tls13_add_record_padding(rl, templ, pkt, rec);
}

}  // namespace

// The entries are positional and must follow the member order of RECORD_FUNCTIONS. The dtls13_
// wrappers are what let one table serve both plaintext and protected epochs.
const RECORD_FUNCTIONS dtls_1_3_funcs = {
    dtls13_set_crypto_state,
    dtls13_cipher,
    nullptr,
    tls_default_set_protocol_version,
    tls_default_read_n,
    dtls_get_more_records,
    nullptr,
    dtls13_post_process_record,
    tls_get_max_records_default,
    tls_write_records_default,
    tls_setup_write_buffers_default,
    tls_initialise_write_packets_default,
    dtls13_get_record_type,
    dtls_prepare_record_header,
    dtls13_add_record_padding,
    tls_prepare_for_encryption_default,
    dtls_after_encryption,
    nullptr,
};

// Here the tls13_ functions are used without wrappers, so a layer with this table cannot be set up
// without a cipher. Unlike the DTLS table, it has a header validator.
const RECORD_FUNCTIONS tls_1_3_funcs = {
    tls13_set_crypto_state,
    tls13_cipher,
    nullptr,
    tls_default_set_protocol_version,
    tls_default_read_n,
    tls_get_more_records,
    tls13_validate_record_header,
    tls13_post_process_record,
    tls_get_max_records_default,
    tls_write_records_default,
    tls_setup_write_buffers_default,
    tls_initialise_write_packets_default,
    tls13_get_record_type,
    tls_prepare_record_header_default,
    tls13_add_record_padding,
    tls_prepare_for_encryption_default,
    tls_post_encryption_processing_default,
    nullptr,
};
