// The certificate list of a Certificate message: the own certificate and
// its chain (the explicit chain, the context's extra certificates, or a
// chain built from a store), each entry a 3-byte length and the DER, and
// in TLS 1.3 an extension block per entry. On the compression path every
// failure is silent, so that the caller can fall back to a plain list.
#include "../config/config_local.h"
#include "ext/ext_local.h"
#include "tessarn/x509_vfy.h"

namespace {

constexpr uint32_t kModeNoAutoChain = 0x8;

#define CERT_OUT_FATAL(s, quiet, al, r) \
    do {                                \
        if (!(quiet))                   \
            TSRN_HS_FATAL(s, al, r);    \
    } while (0)

// x (when set) at position 0, then the chain's certificates.
int add_list(SSL_CONNECTION *s, WPACKET *pkt, X509 *x, const TESSARN_STACK *chain, int for_comp)
{
    size_t pos = 0;
    if (x != nullptr && !ssl_add_cert_to_wpacket(s, pkt, x, pos++, for_comp))
        return 0;
    for (int i = 0; i < TESSARN_sk_num(chain); i++)
        if (!ssl_add_cert_to_wpacket(s, pkt, static_cast<X509 *>(TESSARN_sk_value(chain, i)),
                                     pos++, for_comp))
            return 0;
    return 1;
}

}  // namespace

int ssl_add_cert_to_wpacket(SSL_CONNECTION *s, WPACKET *pkt, X509 *x, size_t chain, int for_comp)
{
    const int len = i2d_X509(x, nullptr);
    if (len < 0) {
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
        return 0;
    }
    unsigned char *der = nullptr;
    if (!WPACKET_allocate_prefixed_bytes(pkt, static_cast<size_t>(len), &der, 3)
        || i2d_X509(x, &der) != len) {
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if ((tsrn_ext_tls13(s) || for_comp)
        && !tls_construct_extensions(s, pkt,
                                     for_comp ? SSL_EXT_TLS1_3_CERTIFICATE
                                                    | SSL_EXT_TLS1_3_CERTIFICATE_COMPRESSION
                                              : SSL_EXT_TLS1_3_CERTIFICATE,
                                     x, chain))
        return 0;
    return 1;
}

int ssl_add_cert_chain(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk, int for_comp)
{
    if (cpk == nullptr || cpk->x509 == nullptr)
        return 1;
    X509 *x = cpk->x509;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    TESSARN_STACK *chain = cpk->chain != nullptr ? cpk->chain : ctx->extra_certs;
    X509_STORE *store = s->cert->chain_store != nullptr ? s->cert->chain_store : ctx->cert_store;

    if (TESSARN_sk_num(chain) > 0 || (s->mode & kModeNoAutoChain) != 0 || store == nullptr) {
        const int r = ssl_cert_chain_security(s, chain, x);
        if (r != 1) {
            CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, r);
            return 0;
        }
        return add_list(s, pkt, x, chain, for_comp);
    }

    // The chain the store builds is sent whatever its verification says.
    X509_STORE_CTX *xs = X509_STORE_CTX_new_ex(ctx->libctx, ctx->propq);
    if (xs == nullptr || !X509_STORE_CTX_init(xs, store, x, nullptr)) {
        X509_STORE_CTX_free(xs);
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, ERR_R_X509_LIB);
        return 0;
    }
    (void)X509_verify_cert(xs);
    ERR_clear_error();
    auto *built = reinterpret_cast<TESSARN_STACK *>(X509_STORE_CTX_get0_chain(xs));
    int ok = 0;
    const int r = ssl_cert_chain_security(s, built, nullptr);
    if (r != 1)
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, r);
    else
        ok = add_list(s, pkt, nullptr, built, for_comp);
    X509_STORE_CTX_free(xs);
    return ok;
}

int ssl3_output_cert_chain(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk, int for_comp)
{
    if (!WPACKET_open_sub_len(pkt, 3)) {
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!ssl_add_cert_chain(s, pkt, cpk, for_comp))
        return 0;
    if (!WPACKET_close(pkt)) {
        CERT_OUT_FATAL(s, for_comp, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

#undef CERT_OUT_FATAL
