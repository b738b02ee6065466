// The key log: each secret of a connection goes to the application's
// callback as one line of the widely used key-log format. Lines exist only
// when an application installs the callback; the buffer is wiped after it.
#include <cstring>

#include "hs_local.h"
#include "tessarn/err.h"

void SSL_CTX_set_keylog_callback(SSL_CTX *ctx, SSL_CTX_keylog_cb_func cb)
{
    ctx->keylog_callback = cb;
}

SSL_CTX_keylog_cb_func SSL_CTX_get_keylog_callback(const SSL_CTX *ctx)
{
    return ctx->keylog_callback;
}

namespace {

char *put_hex(char *p, const unsigned char *b, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        *p++ = kDigits[b[i] >> 4];
        *p++ = kDigits[b[i] & 0xF];
    }
    return p;
}

}  // namespace

int tsrn_keylog_emit_line(const char *label, SSL_CONNECTION *sc, const unsigned char *first,
                          size_t first_len, const unsigned char *second, size_t second_len)
{
    SSL_CTX *ctx = sc->ssl.ctx;
    if (ctx->keylog_callback == nullptr)
        return 1;
    const size_t label_len = strlen(label);
    const size_t out_len = label_len + 2 * first_len + 2 * second_len + 3;
    auto *out = static_cast<char *>(TSRN_malloc(out_len));
    if (out == nullptr) {
        TSRN_HS_FATAL(sc, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    char *p = out;
    memcpy(p, label, label_len);
    p += label_len;
    *p++ = ' ';
    p = put_hex(p, first, first_len);
    *p++ = ' ';
    p = put_hex(p, second, second_len);
    *p = '\0';
    ctx->keylog_callback(sc->user_ssl, out);
    TSRN_clear_free(out, out_len);
    return 1;
}

int ssl_keylog_emit_secret(SSL_CONNECTION *sc, const char *label, const unsigned char *secret,
                           size_t secret_len)
{
    // A client's encrypted-client-hello attempt would log its own client
    // random here; connections carry no such state yet.
    return tsrn_keylog_emit_line(label, sc, sc->s3.hs.client_random, 32, secret, secret_len);
}

int ssl_log_rsa_client_key_exchange(SSL_CONNECTION *sc, const unsigned char *encrypted_premaster,
                                    size_t encrypted_len, const unsigned char *premaster,
                                    size_t premaster_len)
{
    if (encrypted_len < 8) {
        TSRN_HS_FATAL(sc, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return tsrn_keylog_emit_line("RSA", sc, encrypted_premaster, 8, premaster, premaster_len);
}
