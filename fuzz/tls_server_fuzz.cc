// Fuzz target for the TLS server: the input is what the client sends,
// arriving over a memory BIO while the server runs its handshake and then
// reads. The server offers TLS 1.3 with a P-256 key, tickets and early
// data, so seeds that are whole client flights reach the extension parsers,
// the HelloRetryRequest path and resumption. Nothing may crash or leak; a
// failed handshake ends with one alert and later calls fail without
// writing anything more. The server holds an ECH key, so that seeds with
// an encrypted ClientHello sealed to it reach trial decryption and the
// rebuilt inner hello.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/handshake/server/srvr_local.h"
#include "../ssl/handshake/statem.h"
#include "fuzz_check.h"
#include "tls_server_ech_key.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/ssl.h"

namespace {

// The P-256 test certificate and key of test/certs.
constexpr char kServerCert[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB+zCCAaGgAwIBAgIBDDAKBggqhkjOPQQDAjA7MRUwEwYDVQQKEwxUZXNzYXJu\n"
    "IHRlc3QxIjAgBgNVBAMTGVRlc3Nhcm4gVGVzdCBJbnRlcm1lZGlhdGUwHhcNMjYw\n"
    "MTAxMDAwMDAwWhcNNDYwMTAxMDAwMDAwWjA0MRUwEwYDVQQKEwxUZXNzYXJuIHRl\n"
    "c3QxGzAZBgNVBAMTElRlc3Nhcm4gUC0yNTYgbGVhZjBZMBMGByqGSM49AgEGCCqG\n"
    "SM49AwEHA0IABDUVzCaduu4WGTA1hTwGtZ1/Gyn19nCwPBwZKY/Gr6vQ3B49mac3\n"
    "nY03nXZySgdPN6nJtgisVOtd+L2AzaoTmnqjgZwwgZkwDAYDVR0TAQH/BAIwADAd\n"
    "BgNVHSUEFjAUBggrBgEFBQcDAgYIKwYBBQUHAwEwGgYDVR0RBBMwEYIJbG9jYWxo\n"
    "b3N0hwR/AAABMA4GA1UdDwEB/wQEAwIHgDAdBgNVHQ4EFgQUIbe7+zINDYA0YNe1\n"
    "C4LEGoupnUAwHwYDVR0jBBgwFoAUVCEoHJZvRavyuYmYgfuKDR2AqbUwCgYIKoZI\n"
    "zj0EAwIDSAAwRQIhAIQiI4JYCoOwKXHgfcyKYbGzI0OeVU++klOGMKt1vNb5AiBB\n"
    "r5xLMENYUYKu1gRF1tzjwz/V9ecYeJqaAS8XI1isdA==\n"
    "-----END CERTIFICATE-----\n";
constexpr char kServerKey[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHgCAQEEIQC8vUzcdh5c2971ccBD3by/RixblFnFJPv/M7/BVfBtAaAKBggqhkjO\n"
    "PQMBB6FEA0IABDUVzCaduu4WGTA1hTwGtZ1/Gyn19nCwPBwZKY/Gr6vQ3B49mac3\n"
    "nY03nXZySgdPN6nJtgisVOtd+L2AzaoTmno=\n"
    "-----END EC PRIVATE KEY-----\n";

bool use_test_key(SSL_CTX *ctx)
{
    BIO *cb = BIO_new_mem_buf(kServerCert, -1);
    BIO *kb = BIO_new_mem_buf(kServerKey, -1);
    X509 *x = cb == nullptr ? nullptr : PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    EVP_PKEY *k = kb == nullptr ? nullptr : PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    const bool ok = x != nullptr && k != nullptr && SSL_CTX_use_certificate(ctx, x) == 1
                    && SSL_CTX_use_PrivateKey(ctx, k) == 1;
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cb);
    BIO_free(kb);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return 0;
    SSL *ssl = nullptr;
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr || !use_test_key(ctx)
        || (ssl = SSL_new(ctx)) == nullptr) {
        BIO_free(in);
        BIO_free(out);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        return 0;
    }
    SSL_set_bio(ssl, in, out);
    static TSRN_ECHSTORE *const ech_keys = tls_server_ech_store(true);
    if (ech_keys != nullptr && SSL_set1_echstore(ssl, ech_keys) == 1)
        SSL_set_options(ssl, SSL_OP_ECH_TRY_ALL_KEYS);
    SSL_CONNECTION *sc = ssl_connection_of(ssl);
    sc->max_early_data = 16384;
    if (size != 0)
        BIO_write(in, data, static_cast<int>(size));
    BIO_set_mem_eof_return(in, 0);
    const int rc = SSL_accept(ssl);
    unsigned char buf[256];
    if (rc == 1) {
        (void)SSL_read(ssl, buf, sizeof(buf));
    } else if (sc != nullptr && tsrn_statem_in_error(sc)) {
        // After a fatal error nothing more is read or written.
        const size_t pending = static_cast<size_t>(BIO_ctrl_pending(out));
        fuzz_check(SSL_accept(ssl) <= 0 && SSL_read(ssl, buf, sizeof(buf)) <= 0);
        fuzz_check(static_cast<size_t>(BIO_ctrl_pending(out)) == pending);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
