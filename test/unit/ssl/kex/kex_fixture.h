// Connections set up by hand for the key-exchange tests: a context, a
// connection with a chosen suite and a fresh session, and a master-secret
// step replaced by one that records the premaster it is handed (and writes
// a zero master secret).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ssl_local.h"
#include "tessarn/ssl.h"

namespace kextest {

inline std::vector<unsigned char> &captured_premaster()
{
    static std::vector<unsigned char> v;
    return v;
}

inline int capture_master(SSL_CONNECTION *, unsigned char *out, unsigned char *p, size_t len,
                          size_t *size)
{
    captured_premaster().assign(p, p + len);
    memset(out, 0, 48);
    *size = 48;
    return 1;
}

// The copies the connection points at while it lives.
struct CapturedMethod {
    SSL_METHOD method{};
    SSL3_ENC_METHOD enc{};
    void install(SSL_CONNECTION *s)
    {
        method = *s->ssl.method;
        enc = *method.enc;
        enc.master_secret_generate = capture_master;
        method.enc = &enc;
        s->ssl.method = &method;
        captured_premaster().clear();
    }
};

// The context comes first so that keys and controls can go on it before
// open() makes the connection.
struct HandConn {
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
    HandConn() = default;
    HandConn(const HandConn &) = delete;
    HandConn &operator=(const HandConn &) = delete;
    ~HandConn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    void open(uint16_t suite)
    {
        ssl = SSL_new(ctx);
        s = ssl_connection_of(ssl);
        ASSERT_NE(s, nullptr);
        const unsigned char id[2] = {(unsigned char)(suite >> 8), (unsigned char)suite};
        s->new_cipher = SSL_CIPHER_find_by_bytes(ssl, id);
        EXPECT_NE(s->new_cipher, nullptr) << std::hex << suite;
        s->session = SSL_SESSION_new();
        s->client_version = TLS1_2_VERSION;
    }
    int alert() const { return s->statem.fatal_alert; }
    int reason() const { return s->statem.fatal_reason; }
};

}  // namespace kextest
