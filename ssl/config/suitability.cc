// Suitability of certificates, chains and cipher suites: key strength of
// certificates, the usability of a suite for a connection.
#include "config_local.h"
#include "sigalg_local.h"
#include "tessarn/err.h"
#include "tessarn/x509_cert.h"

int ssl_cert_key_security(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x, int is_ee)
{
    EVP_PKEY *pkey = X509_get0_pubkey(x);
    const int bits = pkey != nullptr ? EVP_PKEY_get_security_bits(pkey) : -1;
    const int op = is_ee ? SSL_SECOP_EE_KEY : SSL_SECOP_CA_KEY;
    const int ok = s != nullptr ? ssl_security_check(s, op, bits, 0, x)
                                : ssl_ctx_security_check(ctx, op, bits, 0, x);
    if (ok)
        return 1;
    return is_ee ? SSL_R_EE_KEY_TOO_SMALL : SSL_R_CA_KEY_TOO_SMALL;
}

int ssl_cert_chain_security(SSL_CONNECTION *s, TESSARN_STACK *sk, X509 *x)
{
    int start = 0;
    if (x == nullptr) {
        if (TESSARN_sk_num(sk) <= 0)
            return ERR_R_INTERNAL_ERROR;
        x = static_cast<X509 *>(TESSARN_sk_value(sk, 0));
        start = 1;
    }
    SSL_CTX *ctx = s != nullptr ? SSL_CONNECTION_GET_CTX(s) : nullptr;
    int r = ssl_cert_key_security(s, ctx, x, 1);
    if (r != 1)
        return r;
    for (int i = start; i < TESSARN_sk_num(sk); i++) {
        r = ssl_cert_key_security(s, ctx, static_cast<X509 *>(TESSARN_sk_value(sk, i)), 0);
        if (r != 1)
            return r;
    }
    return 1;
}

int tls1_cipher_unusable(SSL_CONNECTION *s, const SSL_CIPHER *c, int op)
{
    if ((c->algorithm_mkey & s->mask_k) != 0 || (c->algorithm_auth & s->mask_a) != 0)
        return 1;
    if (s->mask_max_version == 0)
        return 1;
    if (s->ssl.type == SSL_TYPE_SSL_CONNECTION && s->user_ssl != nullptr
        && SSL_TYPE_IS_QUIC(s->user_ssl->type)) {
        const uint32_t id = c->id & 0xFFFF;
        if (id != 0x1301 && id != 0x1302 && id != 0x1303)
            return 1;
    }
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    const int lo = dtls ? c->min_dtls : c->min_tls, hi = dtls ? c->max_dtls : c->max_tls;
    if (ssl_version_cmp(dtls, lo, s->mask_max_version) > 0
        || ssl_version_cmp(dtls, hi, s->mask_min_version) < 0)
        return 1;
    return !ssl_security_check(s, op, c->strength_bits, 0, const_cast<SSL_CIPHER *>(c));
}
