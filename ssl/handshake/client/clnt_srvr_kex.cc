// The TLS 1.2 ServerKeyExchange: the PSK identity hint, the server's
// ephemeral ECDHE key, and the signature over both randoms and the
// parameters.
#include <cstring>

#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "clnt_local.h"

namespace {

constexpr int kPssPadding = 6;
constexpr int kSaltIsDigestLength = -1;
constexpr size_t kMaxHint = 256;

MSG_PROCESS_RETURN ske_fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

}  // namespace

int tls_process_ske_psk_preamble(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET hint;
    if (!PACKET_get_length_prefixed_2(pkt, &hint)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    if (PACKET_remaining(&hint) > kMaxHint) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_DATA_LENGTH_TOO_LONG, nullptr);
        return 0;
    }
    SSL_SESSION *sess = s->session;
    TSRN_free(sess->psk_identity_hint);
    sess->psk_identity_hint = nullptr;
    if (PACKET_remaining(&hint) > 0 && !PACKET_strndup(&hint, &sess->psk_identity_hint)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

int tls_process_ske_ecdhe(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey)
{
    unsigned int curve_type = 0, group = 0;
    PACKET point;
    if (!PACKET_get_1(pkt, &curve_type) || !PACKET_get_net_2(pkt, &group)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT, nullptr);
        return 0;
    }
    // Only named groups of our own list.
    if (curve_type != 3 || !tls1_group_id_acceptable(s, (uint16_t)group, 1)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE, nullptr);
        return 0;
    }
    EVP_PKEY *key = ssl_generate_param_group(s, (uint16_t)group);
    if (key == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS, nullptr);
        return 0;
    }
    EVP_PKEY_free(s->exts.peer_tmp);
    s->exts.peer_tmp = key;
    if (!PACKET_get_length_prefixed_1(pkt, &point)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    if (tls1_set_peer_encoded_key(key, PACKET_data(&point), PACKET_remaining(&point)) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_ECPOINT, nullptr);
        return 0;
    }
    const uint32_t auth = s->new_cipher->algorithm_auth;
    *pkey = (auth & (SSL_aECDSA | SSL_aRSA)) != 0 ? get_peer_public_key(s) : nullptr;
    s->session->kex_group = group;
    return 1;
}

namespace {

// Checks the signature over the randoms and params against the server key.
MSG_PROCESS_RETURN verify_ske(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY *pkey,
                              const unsigned char *params, size_t paramslen)
{
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    if ((s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0) {
        unsigned int sigalg = 0;
        if (!PACKET_get_net_2(pkt, &sigalg))
            return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
        if (tls12_check_peer_sigalg(s, (uint16_t)sigalg, pkey) <= 0)
            return MSG_PROCESS_ERROR;
    } else if (!tls1_record_default_peer_sigalg(s, pkey)) {
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_LEGACY_SIGALG_DISALLOWED_OR_UNSUPPORTED);
    }
    const EVP_MD *md = nullptr;
    if (s->peer_sigalg == nullptr || !tls1_sigalg_digest(sctx, s->peer_sigalg, &md))
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM);
    PACKET sig;
    if (!PACKET_get_length_prefixed_2(pkt, &sig) || PACKET_remaining(pkt) != 0)
        return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    unsigned char *tbs = nullptr;
    const size_t tbslen = construct_key_exchange_tbs(s, &tbs, params, paramslen);
    MSG_PROCESS_RETURN ret = MSG_PROCESS_ERROR;
    if (tbslen == 0) {
        // its failure raised the alert
    } else if (mctx == nullptr
               || EVP_DigestVerifyInit_ex(mctx, &pctx, md != nullptr ? EVP_MD_get0_name(md) : nullptr,
                                          sctx->libctx, sctx->propq, pkey, nullptr)
                      <= 0
               || (s->peer_sigalg->sig == EVP_PKEY_RSA_PSS
                   && (EVP_PKEY_CTX_choose_rsa_padding(pctx, kPssPadding) <= 0
                       || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, kSaltIsDigestLength) <= 0))) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
    } else if (EVP_DigestVerify(mctx, PACKET_data(&sig), PACKET_remaining(&sig), tbs, tbslen) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE, nullptr);
    } else {
        ret = MSG_PROCESS_CONTINUE_READING;
    }
    TSRN_free(tbs);
    EVP_MD_CTX_free(mctx);
    return ret;
}

}  // namespace

MSG_PROCESS_RETURN tls_process_key_exchange(SSL_CONNECTION *s, PACKET *pkt)
{
    EVP_PKEY_free(s->exts.peer_tmp);
    s->exts.peer_tmp = nullptr;
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr || s->session == nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    const uint32_t mkey = c->algorithm_mkey;
    const unsigned char *start = PACKET_data(pkt);
    if ((mkey & SSL_PSK) != 0 && !tls_process_ske_psk_preamble(s, pkt))
        return MSG_PROCESS_ERROR;
    EVP_PKEY *pkey = nullptr;
    if ((mkey & (SSL_kPSK | SSL_kRSAPSK)) != 0) {
        // nothing more
    } else if ((mkey & (SSL_kECDHE | SSL_kECDHEPSK)) != 0) {
        if (!tls_process_ske_ecdhe(s, pkt, &pkey))
            return MSG_PROCESS_ERROR;
    } else if (mkey != 0) {
        // Finite-field and SRP parameters come with the TLS 1.2 key exchanges.
        return ske_fail(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    }
    if (pkey != nullptr)
        return verify_ske(s, pkt, pkey, start, (size_t)(PACKET_data(pkt) - start));
    if ((c->algorithm_auth & (SSL_aNULL | SSL_aSRP)) == 0 && (mkey & SSL_PSK) == 0) {
        // The exchange should have been signed.
        if (ssl3_check_cert_and_algorithm(s))
            tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_DATA, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (PACKET_remaining(pkt) != 0)
        return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_EXTRA_DATA_IN_MESSAGE);
    return MSG_PROCESS_CONTINUE_READING;
}
