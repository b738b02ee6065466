// Stapled OCSP responses the server sends with its certificates.
#include "clnt_local.h"
#include "tessarn/ocsp.h"

// Stores one stapled OCSP response, both as raw DER in s->ocsp_resp and decoded in the
// s->ocsp_stapled stack at the position of its certificate. Each call replaces the raw copy, so in
// TLS 1.3, where responses come per certificate, it holds the latest one while the stack collects
// them. Below TLS 1.3 the stack starts afresh too.
int tls_process_cert_status_body(SSL_CONNECTION *s, size_t chainidx, PACKET *pkt)
{
    unsigned int type = 0;
    if (!PACKET_get_1(pkt, &type) || type != TLSEXT_STATUSTYPE_ocsp) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_UNSUPPORTED_STATUS_TYPE, nullptr);
        return 0;
    }
    TSRN_free(s->ocsp_resp);
    s->ocsp_resp = nullptr;
    s->ocsp_resp_len = 0;
    const bool tls13 = tsrn_ext_tls13(s) || s->version >= TLS1_3_VERSION;
    if (s->ocsp_stapled != nullptr && !tls13) {
        TESSARN_sk_pop_free(s->ocsp_stapled, reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPONSE_free));
        s->ocsp_stapled = nullptr;
    }
    if (s->ocsp_stapled == nullptr && (s->ocsp_stapled = TESSARN_sk_new_null()) == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // A body with nothing after the type byte is accepted and leaves no raw response. An explicit
    // length of zero is an error further down.
    if (PACKET_remaining(pkt) == 0)
        return 1;
    unsigned long len = 0;
    if (!PACKET_get_net_3(pkt, &len) || PACKET_remaining(pkt) != len) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    if (len == 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_PACKET, nullptr);
        return 0;
    }
    if (!PACKET_memdup(pkt, &s->ocsp_resp, &s->ocsp_resp_len)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // The decoder advances p, so s->ocsp_resp keeps pointing at the start of the buffer it owns.
    const unsigned char *p = s->ocsp_resp;
    OCSP_RESPONSE *resp = d2i_OCSP_RESPONSE(nullptr, &p, (long)len);
    if (resp == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE,
                          SSL_R_TLSV1_BAD_CERTIFICATE_STATUS_RESPONSE, nullptr);
        return 0;
    }
    if (!TESSARN_sk_insert(s->ocsp_stapled, resp, (int)chainidx)) {
        // The stack did not take the object, so it is freed here.
        OCSP_RESPONSE_free(resp);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}
