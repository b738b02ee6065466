// Fuzz target for ticket decryption: the input is presented as a session
// ticket to a context with fixed test keys, on a TLS 1.2 and on a TLS 1.3
// connection. The status must be one of the seven, a session comes with
// status 5 or 6 only, and the new-ticket flag follows the status.
#include <cstddef>
#include <cstdint>

#include "../ssl/session/ssl_sess_local.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

// The test keys: name, HMAC key, AES key (the seed tickets use them too).
void test_keys(unsigned char keys[80])
{
    for (int i = 0; i < 80; i++)
        keys[i] = (unsigned char)(0xA0 + i * 7);
}

void present(SSL_CTX *ctx, int version, const uint8_t *data, size_t size)
{
    SSL *ssl = SSL_new(ctx);
    if (ssl == nullptr)
        return;
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
    sc->version = version;
    sc->server = 1;
    SSL_SESSION *sess = nullptr;
    static const unsigned char sid[32] = {1};
    const int st = ssl_ticket_decrypt(sc, data, size, sid, sizeof(sid), &sess);
    fuzz_check(st >= SSL_TICKET_FATAL_ERR_MALLOC && st <= SSL_TICKET_SUCCESS_RENEW);
    const bool got = st == SSL_TICKET_SUCCESS || st == SSL_TICKET_SUCCESS_RENEW;
    fuzz_check((sess != nullptr) == got);
    if (st >= SSL_TICKET_EMPTY) {
        const bool renew = st != SSL_TICKET_SUCCESS;
        fuzz_check((sc->ticket_expected != 0) == renew);
    }
    if (sess != nullptr) {
        fuzz_check(sess->session_id_length == sizeof(sid));
        fuzz_check(i2d_SSL_SESSION(sess, nullptr) > 0 || fuzz_allocations_may_fail());
    }
    SSL_SESSION_free(sess);
    SSL_free(ssl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return 0;
    unsigned char keys[80];
    test_keys(keys);
    if (SSL_CTX_set_tlsext_ticket_keys(ctx, keys, (long)sizeof(keys)) == 1) {
        present(ctx, TLS1_2_VERSION, data, size);
        present(ctx, TLS1_3_VERSION, data, size);
    }
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
