// The client's Certificate at the server (X.509 chain or raw public key, in
// the TLS 1.2 and the TLS 1.3 layout), its verification under the verify
// mode, and the hand-over of the result to the session.
#include "../../config/config_local.h"
#include "../../session/ssl_sess_local.h"
#include "../hs_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

// Takes in the client's credentials in two stages. The first parses the message and parks a chain
// or raw key in srv_peer_chain or srv_peer_rpk; the second verifies it and moves it into the
// session. Parking lets verification pause and be called again without reading the message twice.
// On failure in the second stage the parked credentials are dropped. An empty Certificate is
// accepted unless the verify mode demands one, and during post-handshake authentication it leaves
// the earlier peer data in place.
constexpr int kClientCertX509 = 0;
constexpr int kClientCertRpk = 2;
constexpr int kAlertUnsupportedCertificate = 43;
constexpr int kAlertCertificateRequired = 116;

MSG_PROCESS_RETURN cc_refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

void cc_free_chain(TESSARN_STACK *chain)
{
    TESSARN_sk_pop_free(chain, reinterpret_cast<TESSARN_sk_freefunc>(X509_free));
}

// Clears what an earlier verification left behind, the chain and the matched peer name included,
// so that old results can't be taken for those of the new credentials.
void ssl_reset_peer_verification(SSL_CONNECTION *s, long result)
{
    cc_free_chain(s->verified_chain);
    s->verified_chain = nullptr;
    if (s->param != nullptr)
        X509_VERIFY_PARAM_move_peername(s->param, nullptr);
    s->verify_result = result;
}

// TLS 1.3: the context must be the one of our post-handshake request, or
// empty during the handshake.
bool cc_context_matches(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET ctx;
    if (!PACKET_get_length_prefixed_1(pkt, &ctx))
        return false;
    const size_t n = PACKET_remaining(&ctx);
    // With no stored context only an empty one matches. Otherwise the lengths are compared before
    // the bytes.
    if (s->exts.pha_context == nullptr)
        return n == 0;
    return n == s->exts.pha_context_len && PACKET_equal(&ctx, s->exts.pha_context, n);
}

// An alert of 0 raises none here, for callers whose failed step has dealt with it, as cc_verify
// does. The parked credentials are dropped in either case.
WORK_STATE cc_fail(SSL_CONNECTION *s, int alert, int reason)
{
    if (alert != 0)
        tsrn_statem_fatal(s, alert, reason, nullptr);
    ssl_drop_received_peer_credentials(s);
    return WORK_ERROR;
}

// Verification of what arrived: 1 go on, 0 failed, -1 the verification
// callback asked to be called again.
int cc_verify(SSL_CONNECTION *s, bool rpk)
{
    // A retry state left from the previous call must go first, or the test at the end would take
    // it for a new request to wait.
    if (s->rwstate == SSL_RETRY_VERIFY)
        s->rwstate = SSL_NOTHING;
    const int ok =
        rpk ? ssl_verify_rpk(s, s->srv_peer_rpk) : ssl_verify_cert_chain(s, s->srv_peer_chain);
    if (ok < 1) {
        tsrn_statem_fatal(s, ssl_verify_result_to_alert(s->verify_result),
                          SSL_R_CERTIFICATE_VERIFY_FAILED, nullptr);
        return 0;
    }
    return s->rwstate == SSL_RETRY_VERIFY ? -1 : 1;
}

// TLS 1.3: the transcript so far is kept for the CertificateVerify, and a
// new certificate means new tickets.
WORK_STATE cc_finish(SSL_CONNECTION *s)
{
    if (!tsrn_is_tls13(s))
        return WORK_FINISHED_CONTINUE;
    // CertificateVerify signs the transcript up to this Certificate, so the hash has to be taken
    // before that message is added.
    if (!ssl3_digest_cached_records(s, 1)
        || !ssl_handshake_hash(s, s->cert_verify_hash, sizeof(s->cert_verify_hash),
                               &s->cert_verify_hash_len))
        return WORK_ERROR;
    s->sent_tickets = 0;
    return WORK_FINISHED_CONTINUE;
}

}  // namespace

// Frees and nulls both parked credentials, so repeated calls do no harm. Once the session has
// taken them over, the pointers must be null before this runs.
void ssl_drop_received_peer_credentials(SSL_CONNECTION *s)
{
    cc_free_chain(s->srv_peer_chain);
    s->srv_peer_chain = nullptr;
    EVP_PKEY_free(s->srv_peer_rpk);
    s->srv_peer_rpk = nullptr;
}

MSG_PROCESS_RETURN tls_process_client_certificate(SSL_CONNECTION *s, PACKET *pkt)
{
    const int type = s->exts.client_cert_type;
    if (type == kClientCertRpk) {
        EVP_PKEY *rpk = nullptr;
        if ((tsrn_is_tls13(s) && !cc_context_matches(s, pkt)))
            return cc_refuse(s, SSL_AD_DECODE_ERROR, SSL_R_INVALID_CONTEXT);
        if (!tls_process_rpk(s, pkt, &rpk))
            return MSG_PROCESS_ERROR;
        ssl_drop_received_peer_credentials(s);
        s->srv_peer_rpk = rpk;
        // An absent key resets nothing yet; the second stage decides that, since a post-handshake
        // request keeps the earlier result.
        if (rpk != nullptr)
            ssl_reset_peer_verification(s, X509_V_ERR_UNSPECIFIED);
        return MSG_PROCESS_CONTINUE_PROCESSING;
    }
    if (type != kClientCertX509)
        return cc_refuse(s, kAlertUnsupportedCertificate, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
    TESSARN_STACK *chain = TESSARN_sk_new_null();
    if (chain == nullptr)
        return cc_refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    unsigned long list_len = 0;
    if (tsrn_is_tls13(s) && !cc_context_matches(s, pkt)) {
        cc_free_chain(chain);
        return cc_refuse(s, SSL_AD_DECODE_ERROR, SSL_R_INVALID_CONTEXT);
    }
    // The 3-byte list length must cover exactly the rest of the message. A length of 0 is valid
    // and gives an empty chain, meaning that the client sent no certificate.
    if (!PACKET_get_net_3(pkt, &list_len) || PACKET_remaining(pkt) != list_len) {
        cc_free_chain(chain);
        return cc_refuse(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    }
    for (size_t idx = 0; PACKET_remaining(pkt) > 0; idx++) {
        if (!tsrn_read_cert_entry(s, pkt, chain, idx, 1)) {
            cc_free_chain(chain);
            return MSG_PROCESS_ERROR;
        }
    }
    // The new chain replaces the parked one only after every entry has parsed; until then each
    // error path frees the local chain.
    ssl_drop_received_peer_credentials(s);
    s->srv_peer_chain = chain;
    if (TESSARN_sk_num(chain) > 0)
        ssl_reset_peer_verification(s, X509_V_ERR_UNSPECIFIED);
    return MSG_PROCESS_CONTINUE_PROCESSING;
}

WORK_STATE tls_post_process_client_certificate(SSL_CONNECTION *s, WORK_STATE)
{
    const bool rpk = s->exts.client_cert_type == kClientCertRpk;
    const bool got = rpk ? s->srv_peer_rpk != nullptr
                         : s->srv_peer_chain != nullptr && TESSARN_sk_num(s->srv_peer_chain) > 0;
    // A client without credentials has nothing to sign with, so no CertificateVerify is to be
    // expected.
    if (tsrn_is_tls13(s) && !got)
        s->statem.no_cert_verify = 1;
    if (got) {
        const int v = cc_verify(s, rpk);
        // Nothing has been moved or freed at this point, so the next call can start again from the
        // top.
        if (v < 0)
            return WORK_MORE_A;
        if (v == 0)
            return cc_fail(s, 0, 0);
        if (!rpk) {
            auto *leaf = static_cast<X509 *>(TESSARN_sk_value(s->srv_peer_chain, 0));
            if (X509_get0_pubkey(leaf) == nullptr)
                return cc_fail(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        }
    } else {
        // Both bits must be set to refuse. With SSL_VERIFY_PEER alone, a client without a
        // certificate is let through.
        const int need = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
        if ((s->verify_mode & need) == need)
            return cc_fail(s, kAlertCertificateRequired, SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE);
        if (!rpk && s->s3.hs.buf_on && !ssl3_digest_cached_records(s, 0))
            return cc_fail(s, 0, 0);
    }
    // The peer is about to change on an established session. Writing to a duplicate keeps that
    // change from other holders of the old session.
    if (s->post_handshake_auth == SSL_PHA_REQUESTED) {
        SSL_SESSION *dup = ssl_session_dup(s->session, 0);
        if (dup == nullptr)
            return cc_fail(s, SSL_AD_INTERNAL_ERROR, rpk ? ERR_R_MALLOC_FAILURE : (ERR_LIB_SSL | ERR_RFLAG_COMMON));
        SSL_SESSION_free(s->session);
        s->session = dup;
    }
    if (got) {
        ssl_session_set_peer(s->session, reinterpret_cast<STACK_OF(X509) *>(s->srv_peer_chain),
                             s->srv_peer_rpk, s->verify_result);
        // The session now owns the chain and key. Clearing the pointers prevents a second free by
        // a later drop.
        s->srv_peer_chain = nullptr;
        s->srv_peer_rpk = nullptr;
    } else {
        ssl_drop_received_peer_credentials(s);
        // Only outside post-handshake authentication does a missing certificate wipe the recorded
        // peer and set the result to X509_V_OK.
        if (s->post_handshake_auth != SSL_PHA_REQUESTED) {
            ssl_reset_peer_verification(s, X509_V_OK);
            ssl_session_set_peer(s->session, nullptr, nullptr, X509_V_OK);
        }
    }
    const WORK_STATE r = cc_finish(s);
    if (r == WORK_ERROR)
        ssl_drop_received_peer_credentials(s);
    return r;
}
