// The binder of a TLS 1.3 pre_shared_key extension: the early secret of
// the PSK, the binder key under "res binder" or "ext binder", and the
// HMAC of the ClientHello up to its binders (after a HelloRetryRequest,
// of the earlier messages too) under the binder's finished key. A client
// writes it; a server compares it in constant time. DTLS 1.3 binds the TLS
// form of the messages: the 8 DTLS-only header bytes are skipped.
#include <cstring>

#include "ext/ext_local.h"
#include "tessarn/crypto.h"
#include "tessarn/dtls1.h"

namespace {

constexpr unsigned char kResLabel[] = "res binder";
constexpr unsigned char kExtLabel[] = "ext binder";
constexpr size_t kLabelLen = 10;
constexpr size_t kTlsHeader = SSL3_HM_HEADER_LENGTH;
constexpr size_t kDtlsHeader = DTLS1_HM_HEADER_LENGTH;

size_t be24(const unsigned char *p)
{
    return (size_t{p[0]} << 16) | (size_t{p[1]} << 8) | p[2];
}

bool dtls13_form(const SSL_CONNECTION *s)
{
    return s->rlayer.version == DTLS1_3_VERSION
           || (s->rlayer.version == 0 && s->version == DTLS1_3_VERSION);
}

// The messages before the second ClientHello: message_hash and the
// HelloRetryRequest.
bool hash_hrr_messages(SSL_CONNECTION *s, EVP_MD_CTX *ctx)
{
    const unsigned char *buf;
    size_t len;
    const tsrn_ext_ech_state &ech = s->exts.ech;
    if (!s->server && ech.attempted && ech.inner) {
        if (ech.inner_transcript == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return false;
        }
        buf = ech.inner_transcript;
        len = ech.inner_transcript_len;
    } else {
        buf = s->s3.hs.buf;
        len = s->s3.hs.buf_on ? s->s3.hs.buf_len : 0;
        if (buf == nullptr || len < 1) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            return false;
        }
    }
    bool ok;
    if (dtls13_form(s)) {
        // message_hash (4-byte header), then the HelloRetryRequest with its
        // 12-byte header: its type and length, then its body.
        const size_t l1 = len >= kTlsHeader ? be24(buf + 1) : 0;
        if (len < kTlsHeader || len - kTlsHeader < l1 || len - kTlsHeader - l1 < kDtlsHeader) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return false;
        }
        const unsigned char *hrr = buf + kTlsHeader + l1;
        const size_t l2 = be24(hrr + 1);
        if (len - kTlsHeader - l1 - kDtlsHeader < l2) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return false;
        }
        ok = EVP_DigestUpdate(ctx, buf, kTlsHeader + l1 + kTlsHeader)
             && EVP_DigestUpdate(ctx, hrr + kDtlsHeader, l2);
    } else if (s->server) {
        // The buffer also holds the current ClientHello.
        size_t used = 0;
        for (int i = 0; i < 2; i++) {
            if (len - used < kTlsHeader || len - used - kTlsHeader < be24(buf + used + 1)) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return false;
            }
            used += kTlsHeader + be24(buf + used + 1);
        }
        ok = EVP_DigestUpdate(ctx, buf, used);
    } else {
        ok = EVP_DigestUpdate(ctx, buf, len);
    }
    if (!ok)
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return ok;
}

}  // namespace

int tls_psk_do_binder(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *msgstart,
                      size_t binderoffset, const unsigned char *binderin,
                      unsigned char *binderout, SSL_SESSION *sess, int sign, int external)
{
    const int hashsizei = EVP_MD_get_size(md);
    if (hashsizei <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    const size_t hashsize = static_cast<size_t>(hashsizei);
    const size_t header = dtls13_form(s) ? kDtlsHeader : kTlsHeader;
    if (binderoffset < header) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }

    // A client's external PSK not used for early data keeps its early
    // secret in the PSK session; every other case in the connection.
    const bool in_conn = s->server || !external
                         || (s->rlayer.early_data_state == SSL_EARLY_DATA_CONNECTING
                             && sess == s->exts.psksession);
    unsigned char *early = in_conn ? s->s3.hs.early_secret : sess->early_secret;
    if (!tls13_generate_secret(s, md, nullptr, sess->master_key, sess->master_key_length, early))
        return -1;

    unsigned char empty_hash[EVP_MAX_MD_SIZE];
    unsigned char binder_key[EVP_MAX_MD_SIZE];
    unsigned char finished_key[EVP_MAX_MD_SIZE];
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned char binder[EVP_MAX_MD_SIZE];
    int ret = -1;
    size_t maclen = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);

    if (ctx == nullptr || !EVP_DigestInit_ex(ctx, md, nullptr)
        || !EVP_DigestFinal_ex(ctx, empty_hash, nullptr)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto out;
    }
    if (!tls13_hkdf_expand(s, md, early, external ? kExtLabel : kResLabel, kLabelLen, empty_hash,
                           hashsize, binder_key, hashsize, 1)
        || !tls13_derive_finished_key(s, md, binder_key, finished_key, hashsize))
        goto out;

    if (!EVP_DigestInit_ex(ctx, md, nullptr)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto out;
    }
    if (s->hello_retry_request == SSL_HRR_PENDING && !hash_hrr_messages(s, ctx))
        goto out;
    // The ClientHello's type and length, then its body up to the binders.
    if (!EVP_DigestUpdate(ctx, msgstart, kTlsHeader)
        || !EVP_DigestUpdate(ctx, msgstart + header, binderoffset - header)
        || !EVP_DigestFinal_ex(ctx, hash, nullptr)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto out;
    }

    if (EVP_Q_mac(sctx->libctx, "HMAC", sctx->propq, EVP_MD_get0_name(md), nullptr, finished_key,
                  hashsize, hash, hashsize, binder, sizeof(binder), &maclen)
            == nullptr
        || maclen != hashsize) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto out;
    }
    if (sign) {
        memcpy(binderout, binder, hashsize);
        ret = 1;
    } else if (CRYPTO_memcmp(binderin, binder, hashsize) == 0) {
        ret = 1;
    } else {
        TSRN_HS_FATAL(s, SSL_AD_DECRYPT_ERROR, SSL_R_BINDER_DOES_NOT_VERIFY);
        ret = 0;
    }

out:
    if (ret != 1)
        TESSARN_wipe(early, TSRN_HS_SECRET_MAX);
    TESSARN_wipe(binder_key, sizeof(binder_key));
    TESSARN_wipe(finished_key, sizeof(finished_key));
    TESSARN_wipe(binder, sizeof(binder));
    EVP_MD_CTX_free(ctx);
    return ret;
}
