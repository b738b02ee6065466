// The handshake transcript: raw handshake messages buffered until the suite
// fixes the digest, then a running digest; the DTLS 1.3 rule that hashes
// handshake messages with TLS-style headers; the digests a suite selects.
#include "hs_local.h"
#include "tessarn/err.h"

namespace {

tsrn_hs_keys &hs(SSL_CONNECTION *s) { return s->s3.hs; }

int is_dtls13(const SSL_CONNECTION *s)
{
    return s->rlayer.version == DTLS1_3_VERSION
           || (s->rlayer.version == 0 && s->version == DTLS1_3_VERSION);
}

int feed_digest(SSL_CONNECTION *s, const unsigned char *p, size_t len)
{
    if (is_dtls13(s))
        return dtls13_hash_handshake_messages(hs(s).dgst, p, len);
    return EVP_DigestUpdate(hs(s).dgst, p, len);
}

void drop_buffer(tsrn_hs_keys &h)
{
    TSRN_free(h.buf);
    h.buf = nullptr;
    h.buf_len = h.buf_cap = 0;
    h.buf_on = 0;
}

}  // namespace

long ssl_effective_prf_flags(const SSL_CONNECTION *s)
{
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr)
        return -1;
    const uint32_t family = s->ssl.method->enc->family_flags;
    if ((family & SSL_ENC_FLAG_SHA256_PRF) != 0) {
        if (c->algorithm2 == 0x909)
            return 0x404;
    } else if (c->algorithm2 == 0x505 && (c->algorithm_mkey & ~0x1C8U) == 0) {
        return 0x909;
    }
    return (long)c->algorithm2;
}

const EVP_MD *ssl_handshake_digest(const SSL_CONNECTION *s)
{
    const long f = ssl_effective_prf_flags(s);
    return f < 0 ? nullptr : ssl_digest_by_index(s->ssl.ctx, (int)(f & 0xFF));
}

const EVP_MD *ssl_prf_digest(const SSL_CONNECTION *s)
{
    const long f = ssl_effective_prf_flags(s);
    return f < 0 ? nullptr : ssl_digest_by_index(s->ssl.ctx, (int)((f >> 8) & 0xFF));
}

int ssl3_init_finished_mac(SSL_CONNECTION *s)
{
    ssl3_release_transcript(s);
    hs(s).buf_on = 1;
    return 1;
}

void ssl3_release_transcript(SSL_CONNECTION *s)
{
    drop_buffer(hs(s));
    EVP_MD_CTX_free(hs(s).dgst);
    hs(s).dgst = nullptr;
}

int ssl3_finish_mac(SSL_CONNECTION *s, const unsigned char *buf, size_t len)
{
    tsrn_hs_keys &h = hs(s);
    if (h.dgst == nullptr) {
        if (len >= ((size_t)1 << 31) || h.buf_len + len >= ((size_t)1 << 31)) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_OVERFLOW_ERROR);
            return 0;
        }
        if (!h.buf_on) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if (h.buf_len + len > h.buf_cap) {
            size_t cap = h.buf_cap == 0 ? 1024 : h.buf_cap;
            while (cap < h.buf_len + len)
                cap *= 2;
            auto *nb = static_cast<unsigned char *>(TSRN_realloc(h.buf, cap));
            if (nb == nullptr) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            h.buf = nb;
            h.buf_cap = cap;
        }
        if (len != 0)
            memcpy(h.buf + h.buf_len, buf, len);
        h.buf_len += len;
        return 1;
    }
    if (!feed_digest(s, buf, len)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int ssl3_digest_cached_records(SSL_CONNECTION *s, int keep)
{
    tsrn_hs_keys &h = hs(s);
    if (h.dgst == nullptr) {
        if (!h.buf_on || h.buf_len == 0) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            return 0;
        }
        const EVP_MD *md = ssl_handshake_digest(s);
        if (md == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM);
            return 0;
        }
        if ((h.dgst = EVP_MD_CTX_new()) == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
            return 0;
        }
        if (!EVP_DigestInit_ex(h.dgst, md, nullptr) || !feed_digest(s, h.buf, h.buf_len)) {
            EVP_MD_CTX_free(h.dgst);
            h.dgst = nullptr;
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    if (!keep)
        drop_buffer(h);
    return 1;
}

int ssl_handshake_hash(SSL_CONNECTION *s, unsigned char *out, size_t outlen, size_t *hashlen)
{
    EVP_MD_CTX *dgst = hs(s).dgst;
    const int size = dgst != nullptr ? EVP_MD_CTX_get_size(dgst) : 0;
    EVP_MD_CTX *c = nullptr;
    unsigned int n = 0;
    if (size <= 0 || outlen < (size_t)size || (c = EVP_MD_CTX_new()) == nullptr
        || !EVP_MD_CTX_copy_ex(c, dgst) || !EVP_DigestFinal_ex(c, out, &n)) {
        EVP_MD_CTX_free(c);
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_MD_CTX_free(c);
    *hashlen = n;
    return 1;
}

int dtls13_hash_handshake_messages(EVP_MD_CTX *ctx, const unsigned char *p, size_t len)
{
    while (len > 0) {
        if (len < 4)
            return 0;
        const size_t body = ((size_t)p[1] << 16) | ((size_t)p[2] << 8) | p[3];
        const size_t header = p[0] == SSL3_MT_MESSAGE_HASH ? 4 : 12;
        if (header > len || body > len - header)
            return 0;
        if (!EVP_DigestUpdate(ctx, p, 4) || !EVP_DigestUpdate(ctx, p + header, body))
            return 0;
        p += header + body;
        len -= header + body;
    }
    return 1;
}

void ssl3_discard_key_block(SSL_CONNECTION *s)
{
    tsrn_hs_keys &h = hs(s);
    if (h.key_block != nullptr)
        TSRN_clear_free(h.key_block, h.key_block_length);
    h.key_block = nullptr;
    h.key_block_length = 0;
}

void tsrn_hs_keys_release(SSL_CONNECTION *s)
{
    tsrn_hs_keys &h = hs(s);
    ssl3_release_transcript(s);
    ssl3_discard_key_block(s);
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(h.new_sym_enc));
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(h.new_sn_enc));
    EVP_MD_free(const_cast<EVP_MD *>(h.new_hash));
    EVP_KDF_CTX_free(h.expand_ctx);
    EVP_KDF_CTX_free(h.extract_ctx);
    EVP_MAC_CTX_free(h.finish_mac);
    tls13_direct_release(h);
    if (h.psk != nullptr)
        TSRN_clear_free(h.psk, h.psklen);
    TESSARN_wipe(&h, sizeof(h));
}
