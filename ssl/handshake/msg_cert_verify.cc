// CertificateVerify, built and checked alike by both roles: the signed
// content (TLS 1.3: 64 spaces, the role's context string, a zero byte and
// the transcript hash; below: the handshake messages cached so far), the
// signature scheme and the signature.
#include <cstring>

#include "hs_local.h"
#include "statem_local.h"
#include "../config/config_local.h"
#include "../config/sigalg_local.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"
#include "tessarn/sslerr.h"

namespace {

// Signs and verifies the proof that a peer holds its certificate's private key. Both directions
// get the signed bytes from get_cert_verify_tbs_data and the operation's parameters from
// signature_params, so the two sides cannot drift apart. Before TLS 1.3 the signed bytes are the
// cached handshake messages themselves, so that buffer must survive until the signature is made or
// checked and is released afterwards. The signing side needs s->sigalg and s->chosen_cert settled
// beforehand; the verifying side settles s->peer_sigalg itself.
constexpr char kServerContext[] = "TLS 1.3, server CertificateVerify";
constexpr char kClientContext[] = "TLS 1.3, client CertificateVerify";
// Both strings have the same length, since server and client are six letters each, so one constant
// serves both roles.
constexpr size_t kContextLen = sizeof(kServerContext) - 1;  // 33
// 64 + 33 + 1 = 98, the offset at which the transcript hash begins.
constexpr size_t kPreambleLen = 64 + kContextLen + 1;
constexpr int kPssPadding = 6;
constexpr int kSaltIsDigestLength = -1;

// Signatures by these key types travel in reversed byte order; the signer and the verifier both
// use this test to decide on the swap.
bool is_gost_key(const EVP_PKEY *pkey)
{
    const int id = EVP_PKEY_get_id(pkey);
    return id == 811 || id == 979 || id == 980;
}

// The parameters of the signature operation: the version, and the digest
// name when the scheme has one.
void signature_params(SSL_CONNECTION *s, const EVP_MD *md, TSRN_PARAM *params, int *version,
                      char *mdname, size_t mdname_len)
{
    size_t n = 0;
    *version = s->version;
    // The parameters refer to the caller's version and mdname, so both must outlive the init call
    // that reads them.
    params[n++] = TSRN_PARAM_construct_int("tls-version", version);
    if (md != nullptr) {
        strncpy(mdname, EVP_MD_get0_name(md), mdname_len - 1);
        // strncpy leaves no terminator when the name fills the space, so it is set by hand; with a
        // 64-byte buffer up to 63 characters survive.
        mdname[mdname_len - 1] = '\0';
        params[n++] = TSRN_PARAM_construct_utf8_string("digest", mdname, 0);
    }
    params[n] = TSRN_PARAM_construct_end();
}

// PSS needs both settings, and they go on the context that the signature init has produced, so
// this runs after the init and before any data is signed or checked.
bool set_pss(EVP_PKEY_CTX *pctx)
{
    return EVP_PKEY_CTX_choose_rsa_padding(pctx, kPssPadding) > 0
           && EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, kSaltIsDigestLength) > 0;
}

// Once the running digest exists the raw messages are no longer needed.
void drop_cached_records(SSL_CONNECTION *s)
{
    tsrn_hs_keys &h = s->s3.hs;
    // Without a running digest the raw messages are the sole record of the transcript and have to
    // stay.
    if (h.dgst == nullptr)
        return;
    TSRN_free(h.buf);
    h.buf = nullptr;
    h.buf_len = h.buf_cap = 0;
    h.buf_on = 0;
}

}  // namespace

// For TLS 1.3 the caller's buffer must hold 98 + 64 = 162 bytes. *hdata then points into it, or
// for earlier versions into the connection's own message buffer, so the caller must not free it or
// use it once the cached records are dropped.
int get_cert_verify_tbs_data(SSL_CONNECTION *s, unsigned char *tls13tbs, void **hdata,
                             size_t *hdatalen)
{
    if (!tsrn_is_tls13(s)) {
        const tsrn_hs_keys &h = s->s3.hs;
        if (!h.buf_on || h.buf == nullptr || h.buf_len == 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        *hdata = h.buf;
        *hdatalen = h.buf_len;
        return 1;
    }
    const int hs = s->statem.hand_state;
    // The context names the signer, not the local role: the server signed when a client reads or a
    // server writes the message.
    const bool server_sig = hs == TLS_ST_CR_CERT_VRFY || hs == TLS_ST_SW_CERT_VRFY;
    memset(tls13tbs, 0x20, 64);
    memcpy(tls13tbs + 64, server_sig ? kServerContext : kClientContext, kContextLen);
    tls13tbs[64 + kContextLen] = 0;
    size_t hashlen = 0;
    // A verifier uses the hash saved earlier, because the signature covers the transcript up to,
    // but not including, the CertificateVerify itself. The signer can take the current hash, as
    // its message does not exist yet.
    if (hs == TLS_ST_CR_CERT_VRFY || hs == TLS_ST_SR_CERT_VRFY) {
        memcpy(tls13tbs + kPreambleLen, s->cert_verify_hash, s->cert_verify_hash_len);
        hashlen = s->cert_verify_hash_len;
    } else if (!ssl_handshake_hash(s, tls13tbs + kPreambleLen, 64, &hashlen)) {
        return 0;
    }
    *hdata = tls13tbs;
    *hdatalen = kPreambleLen + hashlen;
    return 1;
}

CON_FUNC_RETURN tls_construct_cert_verify(SSL_CONNECTION *s, WPACKET *pkt)
{
    const TLS_SIGALG_RECORD *lu = s->sigalg;
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    const EVP_MD *md = nullptr;
    if (lu == nullptr || s->chosen_cert == nullptr || s->chosen_cert->privatekey == nullptr
        || !tls1_sigalg_digest(sctx, lu, &md)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return CON_FUNC_ERROR;
    }
    EVP_PKEY *pkey = s->chosen_cert->privatekey;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
        return CON_FUNC_ERROR;
    }
    unsigned char tls13tbs[kPreambleLen + 64];
    void *hdata = nullptr;
    size_t hdatalen = 0;
    unsigned char *sig = nullptr;
    size_t siglen = 0;
    CON_FUNC_RETURN ret = CON_FUNC_ERROR;
    TSRN_PARAM params[3];
    int version = 0;
    char mdname[64];
    EVP_PKEY_CTX *pctx = nullptr;
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen))
        goto done;
    // The scheme goes out ahead of the signature, and just for protocol versions whose method
    // carries this flag; for the others the peer infers it from the key type.
    if ((SSL_CONNECTION_GET_SSL(s)->method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0
        && !WPACKET_put_bytes_u16(pkt, lu->sigalg)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        goto done;
    }
    signature_params(s, md, params, &version, mdname, sizeof(mdname));
    // The first EVP_DigestSign call reports the largest size and the second signs. siglen can
    // shrink in between, as with DER-encoded ECDSA, so the later steps use its final value. pctx
    // belongs to mctx and is not freed separately.
    if (EVP_DigestSignInit_ex(mctx, &pctx, md != nullptr ? mdname : nullptr, sctx->libctx,
                              sctx->propq, pkey, params)
            <= 0
        || (lu->sig == EVP_PKEY_RSA_PSS && !set_pss(pctx))
        || EVP_DigestSign(mctx, nullptr, &siglen, static_cast<const unsigned char *>(hdata), hdatalen)
               <= 0
        || (sig = static_cast<unsigned char *>(TSRN_malloc(siglen))) == nullptr
        || EVP_DigestSign(mctx, sig, &siglen, static_cast<const unsigned char *>(hdata), hdatalen)
               <= 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
        goto done;
    }
    // Reversed in place, before the signature is copied into the message.
    if (is_gost_key(pkey))
        BUF_reverse_bytes(sig, nullptr, siglen);
    if (!WPACKET_put_prefixed_bytes(pkt, sig, siglen, 2)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        goto done;
    }
    // Must come after signing: below TLS 1.3 hdata points into the cached messages, which this
    // call digests and releases.
    if (!ssl3_digest_cached_records(s, 0))
        goto done;
    ret = CON_FUNC_SUCCESS;
done:
    TSRN_free(sig);
    EVP_MD_CTX_free(mctx);
    return ret;
}

MSG_PROCESS_RETURN tls_process_cert_verify(SSL_CONNECTION *s, PACKET *pkt)
{
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
        return MSG_PROCESS_ERROR;
    }
    // Starts as an error so that each early jump to done reports failure; the last step before the
    // label alone changes it.
    MSG_PROCESS_RETURN ret = MSG_PROCESS_ERROR;
    unsigned char *gost_copy = nullptr;
    unsigned char tls13tbs[kPreambleLen + 64];
    void *hdata = nullptr;
    size_t hdatalen = 0;
    const unsigned char *data = nullptr;
    unsigned int len = 0;
    const EVP_MD *md = nullptr;
    TSRN_PARAM params[3];
    int version = 0;
    char mdname[64];
    EVP_PKEY_CTX *pctx = nullptr;
    EVP_PKEY *pkey = get_peer_public_key(s);
    size_t idx = 0;
    if (pkey == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        goto done;
    }
    if (ssl_cert_lookup_by_pkey(pkey, &idx, sctx) == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE,
                          nullptr);
        goto done;
    }
    // With the flag, the peer names its scheme, which is checked against its key. Without it, the
    // default scheme for the key type is recorded. Either way s->peer_sigalg must be set before
    // the digest lookup below.
    if ((SSL_CONNECTION_GET_SSL(s)->method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0) {
        unsigned int sigalg = 0;
        if (!PACKET_get_net_2(pkt, &sigalg)) {
            tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_PACKET, nullptr);
            goto done;
        }
        if (tls12_check_peer_sigalg(s, static_cast<uint16_t>(sigalg), pkey) <= 0)
            goto done;
    } else if (!tls1_record_default_peer_sigalg(s, pkey)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_LEGACY_SIGALG_DISALLOWED_OR_UNSUPPORTED,
                          nullptr);
        goto done;
    }
    if (s->peer_sigalg == nullptr || !tls1_sigalg_digest(sctx, s->peer_sigalg, &md)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        goto done;
    }
    // A GOST signature may come without its length. Exactly 64 or 128 bytes left are taken as the
    // bare signature; with a prefix the same signatures would leave 66 or 130 and take the other
    // branch.
    if (is_gost_key(pkey) && (PACKET_remaining(pkt) == 64 || PACKET_remaining(pkt) == 128)) {
        len = static_cast<unsigned int>(PACKET_remaining(pkt));
    } else if (!PACKET_get_net_2(pkt, &len)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        goto done;
    }
    // The signature must end the message; trailing bytes are a decode error.
    if (!PACKET_get_bytes(pkt, &data, len) || PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        goto done;
    }
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen))
        goto done;
    signature_params(s, md, params, &version, mdname, sizeof(mdname));
    if (EVP_DigestVerifyInit_ex(mctx, &pctx, md != nullptr ? mdname : nullptr, sctx->libctx,
                                sctx->propq, pkey, params)
        <= 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
        goto done;
    }
    if (is_gost_key(pkey)) {
        // The packet's bytes are read-only here, so the reversed signature goes into a copy, which
        // data then points to until the common exit frees it.
        gost_copy = static_cast<unsigned char *>(TSRN_malloc(len));
        if (gost_copy == nullptr) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
            goto done;
        }
        BUF_reverse_bytes(gost_copy, data, len);
        data = gost_copy;
    }
    if (s->peer_sigalg->sig == EVP_PKEY_RSA_PSS && !set_pss(pctx)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
        goto done;
    }
    // A signature that does not match is answered with decrypt_error, unlike the local failures
    // above, which are internal errors.
    if (EVP_DigestVerify(mctx, data, len, static_cast<const unsigned char *>(hdata), hdatalen) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE, nullptr);
        goto done;
    }
    // A TLS 1.3 client that was asked for a certificate has further work to do before the next
    // message; all others go straight on reading.
    ret = (!s->server && tsrn_is_tls13(s) && s->cert_request == 1) ? MSG_PROCESS_CONTINUE_PROCESSING
                                                                    : MSG_PROCESS_CONTINUE_READING;
done:
    // Runs after the check because hdata may point into the cached records, and on failures past
    // the context allocation as well.
    drop_cached_records(s);
    EVP_MD_CTX_free(mctx);
    TSRN_free(gost_copy);
    return ret;
}
