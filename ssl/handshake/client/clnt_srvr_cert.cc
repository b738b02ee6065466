// The server's Certificate (X.509 chain or raw public key), its
// verification, and the checks that end the server's first flight.
#include "../../ech/ech_hs.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "clnt_local.h"
#include "tessarn/x509.h"

namespace {

// Reading and judging the server's certificate are two steps joined by the client state in
// s->clnt. The message handler parses an X.509 chain or a raw public key into peer_chain or
// peer_rpk and asks for further processing. The post-processing step then verifies what was
// stored, checks that the key suits the cipher suite, hands it to the session and, in TLS 1.3,
// saves the transcript hash. The checks that end the flight come last, because they rely on the
// session's peer key and on the ephemeral key from any ServerKeyExchange.
constexpr int kCertTypeRpk = 2;

MSG_PROCESS_RETURN refused(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

WORK_STATE work_refused(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return WORK_ERROR;
}

// Frees the stack together with its certificates and clears the caller's pointer, so a later
// Certificate message or error path cannot free the same chain twice.
void free_chain(TESSARN_STACK **chain)
{
    TESSARN_sk_pop_free(*chain, reinterpret_cast<TESSARN_sk_freefunc>(X509_free));
    *chain = nullptr;
}

bool in_tls13(const SSL_CONNECTION *s) { return tsrn_is_tls13(s) != 0; }

// The key's certificate kind is known and, below TLS 1.3, fits the suite.
int key_fits(SSL_CONNECTION *s, EVP_PKEY *pkey, int wrong_type_reason)
{
    size_t idx = 0;
    const SSL_CERT_LOOKUP *clu = ssl_cert_lookup_by_pkey(pkey, &idx, SSL_CONNECTION_GET_CTX(s));
    if (clu == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_CERTIFICATE_TYPE, nullptr);
        return 0;
    }
    // A suite names its authentication method only below TLS 1.3, so only there can the key
    // contradict it. An ECDSA key under an ECDHE-RSA suite, for example, shares no bit with
    // algorithm_auth and is refused with the reason the caller chose.
    if (!in_tls13(s) && s->new_cipher != nullptr
        && (clu->amask & s->new_cipher->algorithm_auth) == 0) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, wrong_type_reason, nullptr);
        return 0;
    }
    return 1;
}

// Verification errors count only when the peer is to be verified; the
// result stays queryable either way.
int verify_outcome(SSL_CONNECTION *s, int ok)
{
    // The caller must have set an error mark before verifying. A fatal failure removes only the
    // mark, so the verifier's errors stay queued for the application. The other path pops back to
    // the mark and drops them, leaving verify_result as the record of what went wrong.
    if (ok <= 0 && (s->verify_mode & SSL_VERIFY_PEER) != 0) {
        ERR_clear_last_mark();
        tsrn_statem_fatal(s, ssl_verify_result_to_alert(s->verify_result),
                          SSL_R_CERTIFICATE_VERIFY_FAILED, nullptr);
        return 0;
    }
    ERR_pop_to_mark();
    return 1;
}

// The TLS 1.3 CertificateVerify signature covers the transcript up to and including the
// Certificate, so that hash has to be kept before later messages extend the transcript. Below TLS
// 1.3 nothing is stored.
WORK_STATE save_hash(SSL_CONNECTION *s)
{
    if (in_tls13(s)
        && !ssl_handshake_hash(s, s->cert_verify_hash, sizeof(s->cert_verify_hash),
                               &s->cert_verify_hash_len))
        return WORK_ERROR;
    return WORK_FINISHED_CONTINUE;
}

}  // namespace

MSG_PROCESS_RETURN tls_process_server_certificate(SSL_CONNECTION *s, PACKET *pkt)
{
    tsrn_client_state &c = s->clnt;
    if (s->exts.server_cert_type == kCertTypeRpk) {
        EVP_PKEY *rpk = nullptr;
        if (!tls_process_rpk(s, pkt, &rpk))
            return MSG_PROCESS_ERROR;
        if (rpk == nullptr)
            return refused(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_CERTIFICATE);
        // The client state owns the parsed key until post-processing gives it to the session, so a
        // key left from an earlier message is freed first.
        EVP_PKEY_free(c.peer_rpk);
        c.peer_rpk = rpk;
        return MSG_PROCESS_CONTINUE_PROCESSING;
    }
    if (s->exts.server_cert_type != 0)
        return refused(s, SSL_AD_UNSUPPORTED_CERTIFICATE, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
    free_chain(&c.peer_chain);
    if ((c.peer_chain = TESSARN_sk_new_null()) == nullptr)
        return refused(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    unsigned int context_len = 0;
    unsigned long list_len = 0;
    // In TLS 1.3 a request context comes first and must be empty here. The 3-byte list length must
    // then match the rest of the message exactly: 00 00 01 F4 needs 500 more bytes, and 499 or 501
    // fail. An empty list is refused as well, since the server has to present a certificate.
    if ((in_tls13(s) && (!PACKET_get_1(pkt, &context_len) || context_len != 0))
        || !PACKET_get_net_3(pkt, &list_len) || PACKET_remaining(pkt) != list_len || list_len == 0) {
        free_chain(&c.peer_chain);
        return refused(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    }
    // The list length equals what remains, so running out of bytes is the end of the list. The
    // index gives the entry reader the chain position, with the leaf at 0.
    for (size_t idx = 0; PACKET_remaining(pkt) > 0; idx++) {
        if (!tsrn_read_cert_entry(s, pkt, c.peer_chain, idx, 0)) {
            free_chain(&c.peer_chain);
            return MSG_PROCESS_ERROR;
        }
    }
    return MSG_PROCESS_CONTINUE_PROCESSING;
}

WORK_STATE tls_post_process_server_rpk(SSL_CONNECTION *s, WORK_STATE)
{
    tsrn_client_state &c = s->clnt;
    if (c.peer_rpk == nullptr)
        return work_refused(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_RAW_PUBLIC_KEY);
    ERR_set_mark();
    if (!verify_outcome(s, ssl_verify_rpk(s, c.peer_rpk)) || !key_fits(s, c.peer_rpk, SSL_R_WRONG_RPK_TYPE))
        return WORK_ERROR;
    // The session takes the key over, hence the pointer is cleared without freeing it. Until this
    // point a failure leaves the key with the client state.
    ssl_session_set_peer(s->session, nullptr, c.peer_rpk, s->verify_result);
    c.peer_rpk = nullptr;
    return save_hash(s);
}

WORK_STATE tls_post_process_server_certificate(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (s->exts.server_cert_type == kCertTypeRpk)
        return tls_post_process_server_rpk(s, wst);
    tsrn_client_state &c = s->clnt;
    if (c.peer_chain == nullptr || TESSARN_sk_num(c.peer_chain) == 0)
        return work_refused(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // verify_outcome needs this mark to tell the verifier's errors from older ones in the queue.
    ERR_set_mark();
    if (!verify_outcome(s, ssl_verify_cert_chain(s, c.peer_chain)))
        return WORK_ERROR;
    auto *leaf = static_cast<X509 *>(TESSARN_sk_value(c.peer_chain, 0));
    // The key is borrowed from the leaf and must not be freed here.
    EVP_PKEY *pkey = X509_get0_pubkey(leaf);
    if (pkey == nullptr)
        return work_refused(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_PUBLIC_KEY_PARAMETERS);
    if (!key_fits(s, pkey, SSL_R_WRONG_CERTIFICATE_TYPE))
        return WORK_ERROR;
    // The session takes the chain over: the leaf as the peer certificate.
    ssl_session_set_peer(s->session, reinterpret_cast<STACK_OF(X509) *>(c.peer_chain), nullptr,
                         s->verify_result);
    c.peer_chain = nullptr;
    return save_hash(s);
}

int ssl3_check_cert_and_algorithm(SSL_CONNECTION *s)
{
    const SSL_CIPHER *c = s->new_cipher;
    const uint32_t needs_cert = SSL_aRSA | SSL_aDSS | SSL_aECDSA | SSL_aGOST01 | SSL_aGOST12;
    // Suites that do not authenticate with a certificate, such as plain PSK or anonymous ones,
    // have nothing to check.
    if (c == nullptr || (c->algorithm_auth & needs_cert) == 0)
        return 1;
    EVP_PKEY *pkey = get_peer_public_key(s);
    size_t idx = 0;
    const SSL_CERT_LOOKUP *clu =
        pkey != nullptr ? ssl_cert_lookup_by_pkey(pkey, &idx, SSL_CONNECTION_GET_CTX(s)) : nullptr;
    if (clu == nullptr || (clu->amask & c->algorithm_auth) == 0) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_SIGNING_CERT, nullptr);
        return 0;
    }
    // RSA key transport encrypts the premaster secret to the certificate's key, so matching the
    // authentication bits is not enough: the key's table index must be the plain RSA one.
    if ((c->algorithm_mkey & (SSL_kRSA | SSL_kRSAPSK)) != 0 && idx != SSL_PKEY_RSA) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_RSA_ENCRYPTING_CERT, nullptr);
        return 0;
    }
    // The ephemeral DH key is stored while ServerKeyExchange is processed, so this check holds
    // only after that message has been handled.
    if ((c->algorithm_mkey & SSL_kDHE) != 0 && s->exts.peer_tmp == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

int tls_process_initial_server_flight(SSL_CONNECTION *s)
{
    if (!ssl3_check_cert_and_algorithm(s))
        return 0;
    // The application judges the stapled status (or its absence).
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (s->tlsext_status_type != -1 && ctx->status_cb != nullptr) {
        using status_cb = int (*)(SSL *, void *);
        // Zero from the callback rejects the status with its own alert, a negative value reports a
        // failure of the callback itself, and a positive value lets the handshake go on.
        const int r =
            reinterpret_cast<status_cb>(ctx->status_cb)(SSL_CONNECTION_GET_SSL(s), ctx->status_arg);
        if (r == 0) {
            tsrn_statem_fatal(s, SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE,
                              SSL_R_INVALID_STATUS_RESPONSE, nullptr);
            return 0;
        }
        if (r < 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_OCSP_CALLBACK_FAILURE, nullptr);
            return 0;
        }
    }
    // The server proved the public name, but did not take the inner hello.
    if (!tsrn_ech_client_check_required(s))
        return 0;
    // The validation runs whenever a callback is set, but its failure stops the handshake only
    // when the peer is to be verified.
    if (s->ct_validation_callback != nullptr && !ssl_validate_ct(s)
        && (s->verify_mode & SSL_VERIFY_PEER) != 0)
        return 0;
    return 1;
}
