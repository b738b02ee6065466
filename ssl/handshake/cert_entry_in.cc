// One entry of a received Certificate list, for both roles: a 3-byte
// length and the DER certificate, and in TLS 1.3 the entry's extensions.
#include "ext/ext_local.h"
#include "statem_local.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

int tsrn_read_cert_entry(SSL_CONNECTION *s, PACKET *pkt, TESSARN_STACK *chain, size_t idx,
                         int from_client)
{
    unsigned long len = 0;
    const unsigned char *der = nullptr;
    if (!PACKET_get_net_3(pkt, &len) || !PACKET_get_bytes(pkt, &der, len)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    // Decoded once, straight into a new object under the context's library
    // context (decoding into a made object decodes twice, to keep that
    // object on failure).
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    const unsigned char *p = der;
    X509 *x = reinterpret_cast<X509 *>(
        ASN1_item_d2i_ex(nullptr, &p, (long)len, X509_it(), ctx->libctx, ctx->propq));
    if (x == nullptr) {
        tsrn_statem_fatal(s, from_client ? SSL_AD_DECODE_ERROR : SSL_AD_BAD_CERTIFICATE,
                          ERR_R_ASN1_LIB, nullptr);
        return 0;
    }
    if (!tsrn_x509_set0_libctx(x, ctx->libctx, ctx->propq)) {
        X509_free(x);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, from_client ? ERR_R_X509_LIB : ERR_R_ASN1_LIB,
                          nullptr);
        return 0;
    }
    if (p != der + len) {
        X509_free(x);
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    if (tsrn_is_tls13(s)) {
        PACKET exts;
        TSRN_RAW_EXT *raw = nullptr;
        if (!PACKET_get_length_prefixed_2(pkt, &exts)) {
            X509_free(x);
            tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_LENGTH, nullptr);
            return 0;
        }
        const int ok =
            tls_collect_extensions(s, &exts, SSL_EXT_TLS1_3_CERTIFICATE, &raw, nullptr, idx == 0)
            && tls_parse_all_extensions(s, SSL_EXT_TLS1_3_CERTIFICATE, raw, x, idx,
                                        PACKET_remaining(pkt) == 0);
        TSRN_free(raw);
        if (!ok) {
            X509_free(x);
            return 0;
        }
    }
    if (!TESSARN_sk_push(chain, x)) {
        X509_free(x);
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB, nullptr);
        return 0;
    }
    return 1;
}
