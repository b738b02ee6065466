// Fuzz target for the TLS server: the input is what the client sends,
// arriving over a memory BIO while the server runs its handshake and then
// reads. The server offers TLS 1.3 with a P-256 key, tickets and early
// data (and below TLS 1.3 every key exchange with a P-256 or RSA key or
// the PSK), so seeds that are whole client flights reach the extension parsers,
// the HelloRetryRequest path and resumption. Nothing may crash or leak; a
// failed handshake ends with one alert and later calls fail without
// writing anything more. The server holds an ECH key, so that seeds with
// an encrypted ClientHello sealed to it reach trial decryption and the
// rebuilt inner hello. Every random byte the server draws (its random,
// key shares, ticket keys) comes from TEST-RAND in its generate mode,
// restarted for each input, so that one input always takes one path.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/handshake/server/srvr_local.h"
#include "../ssl/handshake/statem.h"
#include "fuzz_check.h"
#include "tls_server_ech_key.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"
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

// The RSA test certificate and key of test/certs, for the TLS 1.2 key
// exchanges that need an RSA certificate.
constexpr char kServerRsaCert[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIICwzCCAmqgAwIBAgIBCjAKBggqhkjOPQQDAjA7MRUwEwYDVQQKEwxUZXNzYXJu\n"
    "IHRlc3QxIjAgBgNVBAMTGVRlc3Nhcm4gVGVzdCBJbnRlcm1lZGlhdGUwHhcNMjYw\n"
    "MTAxMDAwMDAwWhcNNDYwMTAxMDAwMDAwWjAyMRUwEwYDVQQKEwxUZXNzYXJuIHRl\n"
    "c3QxGTAXBgNVBAMTEFRlc3Nhcm4gUlNBIGxlYWYwggEiMA0GCSqGSIb3DQEBAQUA\n"
    "A4IBDwAwggEKAoIBAQC+SoCsCbcgdNc785s6AOE3Kw1LToE4INiyAFdeEE8EpzqV\n"
    "V/PSOov9aqOrOZkjVnKf1VBktkmECFOo+dNtgnHKwUEvOZlhnQrgk4CMOKkmMdu+\n"
    "L4SuJ16aKBANH9cFa6ZdWH5mnavk5JUUa9X0pt5CiTXqg/Q+Adf5g7lpCGnqVv+A\n"
    "RRKlTqmacY0z870ZtD1trbKoesCHGc1Fbb5UMSufu/WU3nKeDu03nERTsdLZ66J/\n"
    "DF78qVrnsy6V6wTbCoNRlq1wfpoJ9eg6Ku75kLvO05jasWfPzgN7VKI72qdcYlCS\n"
    "vRNOELtOnUWNmTYV9OeMHVrHkGCvXYf39AfUrtCZAgMBAAGjgZwwgZkwDAYDVR0T\n"
    "AQH/BAIwADAdBgNVHSUEFjAUBggrBgEFBQcDAgYIKwYBBQUHAwEwGgYDVR0RBBMw\n"
    "EYIJbG9jYWxob3N0hwR/AAABMA4GA1UdDwEB/wQEAwIFoDAdBgNVHQ4EFgQU5dKU\n"
    "eUpmmlfdvVInO/Hk7zg5JYIwHwYDVR0jBBgwFoAUVCEoHJZvRavyuYmYgfuKDR2A\n"
    "qbUwCgYIKoZIzj0EAwIDRwAwRAIgeoLcuw6vjnIN/H4IO8oNS7kKoMTZHownPZpk\n"
    "fVE84b8CIGjUYRdHD+2LReuRF9B38HpdMAifgNbvNmjSjmje1N6r\n"
    "-----END CERTIFICATE-----\n";
constexpr char kServerRsaKey[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIEpAIBAAKCAQEAvkqArAm3IHTXO/ObOgDhNysNS06BOCDYsgBXXhBPBKc6lVfz\n"
    "0jqL/WqjqzmZI1Zyn9VQZLZJhAhTqPnTbYJxysFBLzmZYZ0K4JOAjDipJjHbvi+E\n"
    "ridemigQDR/XBWumXVh+Zp2r5OSVFGvV9KbeQok16oP0PgHX+YO5aQhp6lb/gEUS\n"
    "pU6pmnGNM/O9GbQ9ba2yqHrAhxnNRW2+VDErn7v1lN5yng7tN5xEU7HS2euifwxe\n"
    "/Kla57MulesE2wqDUZatcH6aCfXoOiru+ZC7ztOY2rFnz84De1SiO9qnXGJQkr0T\n"
    "ThC7Tp1FjZk2FfTnjB1ax5Bgr12H9/QH1K7QmQIDAQABAoIBAHP2bwdoPEL5MRkF\n"
    "0Xi9hIHcKJPV2YVc7vE6qANYqO7LAjZ0jM92gk0CqY704M/aJKwmkIFvXMmrUWBO\n"
    "Lnwz3CiVMKYY0dHco/5LpTDObrYp+CGkT5TZxRrogy+cUaqp+Y41GYJrX49zhS4W\n"
    "sSIQdq3RdBvgIf2PnhAeJ+VMDU+Se3Ij/os0EJuvnEtTCWKlmHsk3zR1kYqemyF7\n"
    "o87GZxGIJGwKUy3DkjdI7CvP1nHdLemi2Jm1xAGKr7Q2s4XQNT5U0fwdJ6E1iBi5\n"
    "13kQDHVP329hqsyzeEr6fIKWpWiTroDNEzIPSsM2P6xX95B+E++u1sKc3XnqMLbP\n"
    "QvmMjaECgYEA6ECxDuUriM7C1c+mJAPw4GxsO2lY602rYjWYc9PkRtexYazdmMZT\n"
    "AEtDiqLrgwFNLrLEExOvFkdae157qUrOD4AMWKhSD4pUpQ6TcCaKT6dfbEALBsft\n"
    "5yilAEUwimtjszfjLjOX9Rj5/323W9nqdKatg4ScygWIRElhb6v3TC0CgYEA0b9y\n"
    "eTYaDYdqT0aQt+Ff9q9NbKysSZoXmoiDtbyai21lpoG4uzpxOWat53CfvDouOobB\n"
    "YPGkORE4lAuw5QCAYM2d+B0plM2re/k1x/S0uXmQHeREcmY6Wy0Ku+Qoc/EnfYUi\n"
    "QBQpSSlJKDn1mH3FRSF+NYeQ3LTIiwSh8O50HZ0CgYEAsMJ7ftCfv3FNC5kL4yE0\n"
    "tDkQbm8RA5SLOSV9L7o2ZExIbgQ4asuV5AVkFCFGiN/2s/HOFI7IlHYdwQL5rrCF\n"
    "/3n+64K/YaBwJ2beg15xqYnCsApV2gVTZLikS35dIRv2NzHzrvgJULp/mhk98aP6\n"
    "MmmgaRYGliJ7wSzwASOqBMkCgYEAvv1xI2ZcOs1/xEghJw8V7u6ZtcdV6n9h1tlP\n"
    "9YCTyToIQaIFsJb62qXg3Mn06dSgm7JxC/F89Gn19vjeTugx/fO9UFxdrJ3K9Mxs\n"
    "aHMuzWUgEdf1a6YipTtSdty+6TRCHU3JbkftgC0T7Ik6VWzQ4K4q2ltjUVVc9xl0\n"
    "zIqVORECgYBBlW0GEz36yBeoFESeUvoTnTj3dh8g971lpIVf3kNlD+zjJzooXDY3\n"
    "u2fOtCtw0s/GAGHOWDGc/GQMDXhB/5wiK/xRu6X3Y2aBHLwZy3AThMUFI0FHpU6U\n"
    "k8T3B/G3mqJZLMJn/+dwQ9YYi7WSfOAyNOY6/vHPxfGEhTjpkoLkFA==\n"
    "-----END RSA PRIVATE KEY-----\n";

// The PSK of the interop peers' PSK suites.
unsigned int fuzz_psk_server(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    if (strcmp(identity, "client1") != 0 || max < 16)
        return 0;
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

bool use_test_key(SSL_CTX *ctx, const char *cert, const char *key)
{
    BIO *cb = BIO_new_mem_buf(cert, -1);
    BIO *kb = BIO_new_mem_buf(key, -1);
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

// The deterministic generator and the library context whose random bytes
// all come from it (through a provider adopted as the context's source).
EVP_RAND_CTX *g_fuzz_rand = nullptr;
TSRN_LIB_CTX *g_fuzz_lib = nullptr;

int fuzz_random_bytes(void *, int, void *buf, size_t n, unsigned int)
{
    return EVP_RAND_generate(g_fuzz_rand, static_cast<unsigned char *>(buf), n, 0, 0, nullptr, 0);
}

int fuzz_rand_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                            const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    static const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_PROVIDER_RANDOM_BYTES, reinterpret_cast<TSRN_FUNC_PTR>(fuzz_random_bytes)},
        {0, nullptr},
    };
    *out = table;
    *provctx = nullptr;
    return 1;
}

bool load_random_provider(TSRN_LIB_CTX *lib)
{
    static const char kConf[] = "tessarn_conf = m\n[m]\nrandom = rs\n[rs]\n"
                                "random_provider = fuzz-rand\n";
    CONF *conf = NCONF_new_ex(lib, nullptr);
    BIO *in = BIO_new_mem_buf(kConf, -1);
    bool ok = conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, nullptr) > 0
              && CONF_modules_load(conf, nullptr, 0) > 0;
    BIO_free(in);
    NCONF_free(conf);
    return ok && TSRN_PROVIDER_add_builtin(lib, "fuzz-rand", fuzz_rand_provider_init) == 1
           && TSRN_PROVIDER_load(lib, "fuzz-rand") != nullptr;
}

// Made once; false when the deterministic source cannot be set up.
bool fuzz_setup()
{
    static const bool ready = [] {
        TSRN_LIB_CTX *lib = TSRN_LIB_CTX_new();
        if (lib == nullptr || TSRN_PROVIDER_load(lib, "default") == nullptr)
            return false;
        EVP_RAND *r = EVP_RAND_fetch(lib, "TEST-RAND", nullptr);
        g_fuzz_rand = r != nullptr ? EVP_RAND_CTX_new(r, nullptr) : nullptr;
        EVP_RAND_free(r);
        unsigned int generate = 1, strength = 256;
        const TSRN_PARAM params[] = {TSRN_PARAM_construct_uint("generate", &generate),
                                     TSRN_PARAM_construct_uint("strength", &strength),
                                     TSRN_PARAM_construct_end()};
        if (g_fuzz_rand == nullptr || EVP_RAND_CTX_set_params(g_fuzz_rand, params) != 1
            || !load_random_provider(lib))
            return false;
        g_fuzz_lib = lib;
        return true;
    }();
    return ready;
}

// The same stream for every input.
bool restart_random()
{
    return EVP_RAND_uninstantiate(g_fuzz_rand) == 1
           && EVP_RAND_instantiate(g_fuzz_rand, 256, 0, nullptr, 0, nullptr) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_check(fuzz_setup());
    if (!restart_random())
        return 0;
    SSL_CTX *ctx = SSL_CTX_new_ex(g_fuzz_lib, nullptr, TLS_server_method());
    if (ctx == nullptr)
        return 0;
    SSL_CTX_set_psk_server_callback(ctx, fuzz_psk_server);
    SSL *ssl = nullptr;
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr || !use_test_key(ctx, kServerCert, kServerKey)
        || !use_test_key(ctx, kServerRsaCert, kServerRsaKey)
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
    // TLS 1.2 flights of every key exchange: DHE groups and the PSK.
    SSL_ctrl(ssl, SSL_CTRL_SET_DH_AUTO, 1, nullptr);
    SSL_set_cipher_list(ssl, "ALL");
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
