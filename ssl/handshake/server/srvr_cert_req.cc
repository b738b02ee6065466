// The server's CertificateRequest: in TLS 1.3 the request context and the
// extensions (signature schemes, authorities), below it the certificate
// types, the signature schemes and the authority names.
#include "../../config/sigalg_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

constexpr size_t kPhaContextLen = 32;
constexpr int kPhaRequestPending = 3;  // a post-handshake request is to be sent

CON_FUNC_RETURN internal_error(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return CON_FUNC_ERROR;
}

// A post-handshake request gets a fresh random context each time.
bool write_tls13_context(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (s->post_handshake_auth != kPhaRequestPending)
        return WPACKET_put_bytes_u8(pkt, 0) != 0;
    TSRN_free(s->exts.pha_context);
    s->exts.pha_context_len = 0;
    s->exts.pha_context = static_cast<unsigned char *>(TSRN_malloc(kPhaContextLen));
    if (s->exts.pha_context == nullptr
        || RAND_bytes_ex(SSL_CONNECTION_GET_CTX(s)->libctx, s->exts.pha_context, kPhaContextLen, 0)
               <= 0)
        return false;
    s->exts.pha_context_len = kPhaContextLen;
    return WPACKET_put_prefixed_bytes(pkt, s->exts.pha_context, kPhaContextLen, 1) != 0;
}

bool uses_sigalgs(const SSL_CONNECTION *s)
{
    return tsrn_is_dtls(s) ? s->version == DTLS1_2_VERSION : s->version >= TLS1_2_VERSION;
}

bool write_tls12_body(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!WPACKET_open_sub_len(pkt, 1) || !ssl3_write_cert_types(s, pkt)
        || !WPACKET_close(pkt))
        return false;
    if (uses_sigalgs(s)) {
        const uint16_t *psigs = nullptr;
        const size_t n = tls1_get_own_sigalgs(s, 1, &psigs);
        if (!WPACKET_open_sub_len(pkt, 2)
            || !WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_NON_ZERO_LENGTH)
            || !tls12_copy_sigalgs(s, pkt, psigs, n) || !WPACKET_close(pkt))
            return false;
    }
    return construct_ca_names(s, ssl_ca_names_to_send(s), pkt) != 0;
}

}  // namespace

CON_FUNC_RETURN tls_construct_certificate_request(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (tsrn_is_tls13(s)) {
        if (!write_tls13_context(s, pkt))
            return internal_error(s);
        if (s->post_handshake_auth == kPhaRequestPending
            && !tls13_restore_handshake_digest_for_pha(s))
            return CON_FUNC_ERROR;  // the alert is raised there
        if (!tls_construct_extensions(s, pkt, SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, nullptr, 0))
            return CON_FUNC_ERROR;  // likewise
    } else if (!write_tls12_body(s, pkt)) {
        return internal_error(s);
    }
    s->certreqs_sent++;
    s->cert_request = 1;
    return CON_FUNC_SUCCESS;
}
