// Two TLS 1.2 connections with keyed record layers over memory BIOs, for
// the tests of the record-layer glue and of the public I/O calls.
#pragma once

#include "record_test_util.h"
#include "ssl_local.h"

namespace rltest {

// Two connections, A and B, each with the other's wire as its read BIO,
// keyed with the same AES-128-GCM keys per direction.
struct ConnPair {
    SSL_CTX *ctx = SSL_CTX_new(tls12_method());
    SSL *a = SSL_new(ctx), *b = SSL_new(ctx);
    SSL_CONNECTION *sa = SSL_CONNECTION_FROM_SSL(a), *sb = SSL_CONNECTION_FROM_SSL(b);
    BIO *a2b = BIO_new(BIO_s_mem()), *b2a = BIO_new(BIO_s_mem());
    EVP_CIPHER *gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);

    ConnPair()
    {
        BIO_up_ref(a2b);
        BIO_up_ref(b2a);
        SSL_set_bio(a, b2a, a2b);
        SSL_set_bio(b, a2b, b2a);
        for (SSL_CONNECTION *s : {sa, sb}) {
            s->version = 0x303;
            s->statem.in_init = 0;
        }
        EXPECT_TRUE(key(sa, RL_DIR_WRITE, 1) && key(sb, RL_DIR_READ, 1));
        EXPECT_TRUE(key(sb, RL_DIR_WRITE, 2) && key(sa, RL_DIR_READ, 2));
    }
    ConnPair(const ConnPair &) = delete;
    ConnPair &operator=(const ConnPair &) = delete;
    ~ConnPair()
    {
        SSL_free(a);
        SSL_free(b);
        SSL_CTX_free(ctx);
        EVP_CIPHER_free(gcm);
    }
    bool key(SSL_CONNECTION *s, int dir, unsigned char k)
    {
        const Bytes keyb(16, k), iv(4, (unsigned char)(k + 1));
        return ssl_set_new_record_layer(s, 0x303, dir, RL_LEVEL_APPLICATION, nullptr, 0, nullptr,
                                        keyb.data(), keyb.size(), iv.data(), iv.size(), nullptr,
                                        0, nullptr, gcm, 16, 0, nullptr, nullptr, nullptr)
               == 1;
    }
};

inline int send(SSL *s, uint8_t type, const Bytes &data)
{
    size_t w = 0;
    const int r = ssl3_write_bytes(s, type, data.data(), data.size(), &w);
    return r == 1 && w == data.size() ? 1 : r;
}

struct Got {
    int ret;
    Bytes data;
};

inline Got recv_app(SSL *s, size_t len = 100, int peek = 0)
{
    Bytes buf(len);
    size_t n = 0;
    const int r = ssl3_read_bytes(s, SSL3_RT_APPLICATION_DATA, nullptr, buf.data(), len, peek, &n);
    buf.resize(r == 1 ? n : 0);
    return {r, buf};
}

}  // namespace rltest
