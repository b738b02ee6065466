// The bodies of the server's hello messages: ServerHello (or the
// HelloRetryRequest of the same form), EncryptedExtensions, the server's
// Certificate and ServerHelloDone.
#include <cstring>

#include "../../ech/ech_hs.h"
#include "../../session/ssl_sess_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/dtls1.h"
#include "tessarn/err.h"
#include "tessarn/tls1.h"

namespace {

// RFC 8446 section 4.1.3: the random of every HelloRetryRequest.
constexpr unsigned char kHelloRetryRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
constexpr uint32_t kSessCacheServer = 0x2;
constexpr int kVerifyPeer = 0x1;
// The values of exts.server_cert_type that tls_construct_server_certificate can write; another
// value makes it fail.
constexpr int kCertTypeX509 = 0;
constexpr int kCertTypeRpk = 2;

CON_FUNC_RETURN fail(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return CON_FUNC_ERROR;
}

}  // namespace

CON_FUNC_RETURN tls_construct_server_hello(SSL_CONNECTION *s, WPACKET *pkt)
{
    const bool dtls = tsrn_is_dtls(s) != 0;
    const bool tls13 = tsrn_is_tls13(s) != 0;
    const bool hrr = s->hello_retry_request == SSL_HRR_PENDING;
    // From TLS 1.3 on this field is frozen at the 1.2 value, and the real version travels in an
    // extension. TLS 1.3 thus writes 0x0303 and DTLS 1.3 writes 0xFEFD, while older versions write
    // their own number.
    int version = s->version;
    if (!dtls && (tls13 || hrr))
        version = TLS1_2_VERSION;
    else if (dtls && (tls13 || hrr))
        version = DTLS1_2_VERSION;
    // With the server cache off, a new session gets an empty id, which tells the client that it
    // cannot be resumed by id. This has to come before the length is read below. A resumed session
    // keeps its id, by which the client recognises the resumption.
    if (s->session != nullptr && !s->hit && (s->session_ctx->session_cache_mode & kSessCacheServer) == 0)
        s->session->session_id_length = 0;
    // There are three cases: TLS 1.3 sends back the id held in tmp_session_id, versions below 1.3
    // send the session's own id, and DTLS 1.3 enters neither branch and sends an empty one.
    const unsigned char *sid = nullptr;
    size_t sid_len = 0;
    if (!dtls && (tls13 || hrr)) {
        sid = s->tmp_session_id;
        sid_len = s->tmp_session_id_len;
    } else if (!dtls || !(tls13 || hrr)) {
        if (s->session != nullptr) {
            sid = s->session->session_id;
            sid_len = s->session->session_id_length;
        }
    }
    size_t cipher_len = 0;
    const unsigned int comp = !tls13 && s->session != nullptr ? s->session->compress_meth : 0;
    // The calls in this condition write the fields in wire order, so they must not be reordered.
    // The id is checked against its maximum of 32 bytes before anything is written. The fixed
    // random is what tells a HelloRetryRequest from a ServerHello.
    if (sid_len > 32 || s->new_cipher == nullptr || !WPACKET_put_bytes_u16(pkt, version)
        || !WPACKET_copy_bytes(pkt, hrr ? kHelloRetryRandom : s->s3.hs.server_random, 32)
        || !WPACKET_put_prefixed_bytes(pkt, sid, sid_len, 1)
        || !s->ssl.method->cipher_to_bytes(s->new_cipher, pkt, &cipher_len)
        || !WPACKET_put_bytes_u8(pkt, comp))
        return fail(s);
    // hrr is tested first because a retry needs its own set of extensions even when the version is
    // already TLS 1.3.
    const unsigned int context = hrr     ? SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST
                                 : tls13 ? SSL_EXT_TLS1_3_SERVER_HELLO
                                         : SSL_EXT_TLS1_2_SERVER_HELLO;
    if (!tls_construct_extensions(s, pkt, context, nullptr, 0))
        return CON_FUNC_ERROR;
    // This comes after the extensions, when pkt already holds them; the last argument tells a
    // retry from a ServerHello.
    if ((tls13 || hrr) && !tsrn_ech_server_confirm(s, pkt, hrr ? 1 : 0))
        return CON_FUNC_ERROR;
    // In the other branch, a server that does not verify its peer expects no CertificateVerify, so
    // the cached records can go into the running hash now.
    if (hrr) {
        // The second ClientHello starts afresh; the transcript keeps the
        // first one as its hash.
        SSL_SESSION_free(s->session);
        s->session = nullptr;
        s->hit = 0;
        if (!create_synthetic_message_hash(s, nullptr, 0, nullptr, 0))
            return CON_FUNC_ERROR;
    } else if ((s->verify_mode & kVerifyPeer) == 0 && !ssl3_digest_cached_records(s, 0)) {
        return CON_FUNC_ERROR;
    }
    return CON_FUNC_SUCCESS;
}

CON_FUNC_RETURN tls_construct_server_encrypted_extensions(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!tls_construct_extensions(s, pkt, SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, nullptr, 0))
        return CON_FUNC_ERROR;
    return CON_FUNC_SUCCESS;
}

CON_FUNC_RETURN tls_construct_server_certificate(SSL_CONNECTION *s, WPACKET *pkt)
{
    // The certificate must have been chosen before this message is built; a null here is an
    // internal error, not an empty certificate list.
    CERT_PKEY *cpk = s->chosen_cert;
    if (cpk == nullptr)
        return fail(s);
    // TLS 1.3: an empty certificate-request context first.
    if (tsrn_is_tls13(s) && !WPACKET_put_bytes_u8(pkt, 0))
        return fail(s);
    const int type = s->exts.server_cert_type;
    if (type == kCertTypeX509) {
        if (!ssl3_output_cert_chain(s, pkt, cpk, 0))
            return CON_FUNC_ERROR;
    } else if (type == kCertTypeRpk) {
        if (!tls_output_rpk(s, pkt, cpk))
            return CON_FUNC_ERROR;
    } else {
        return fail(s);
    }
    return CON_FUNC_SUCCESS;
}

// Without a certificate request no CertificateVerify needs the records.
CON_FUNC_RETURN tls_construct_server_hello_done(SSL_CONNECTION *s, WPACKET *)
{
    // If a certificate was requested, the records stay cached, since the hash that the client's
    // CertificateVerify needs is not known yet.
    if (!s->cert_request && !ssl3_digest_cached_records(s, 0))
        return CON_FUNC_ERROR;
    return CON_FUNC_SUCCESS;
}
