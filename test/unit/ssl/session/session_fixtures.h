// Shared pieces of the session tests: a context with one connection, a
// session made to order and tickets sealed with Nettle.
#pragma once

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>

#include <cstring>
#include <vector>

#include "session/ssl_sess_local.h"

namespace sess_test {

using Bytes = std::vector<unsigned char>;

struct Endpoint {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    explicit Endpoint(const SSL_METHOD *m = TLS_method(), int version = TLS1_2_VERSION)
    {
        ctx = SSL_CTX_new(m);
        ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        if (sc != nullptr)
            sc->version = version;
    }
    ~Endpoint()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;
};

// A session of the given version and id whose expiry is expiry_s seconds
// after 1970 (creation time 1 s, so that 0 keeps meaning "now" nowhere).
inline SSL_SESSION *session_with(int version, const Bytes &id, uint64_t expiry_s = 1000)
{
    SSL_SESSION *s = SSL_SESSION_new();
    if (s == nullptr)
        return nullptr;
    s->ssl_version = version;
    SSL_SESSION_set1_id(s, id.data(), (unsigned int)id.size());
    s->time = TSRN_TIME_SECOND;
    s->timeout = (expiry_s - 1) * TSRN_TIME_SECOND;
    ssl_session_calculate_timeout(s);
    return s;
}

inline Bytes encode(const SSL_SESSION *s)
{
    unsigned char *der = nullptr;
    const int n = i2d_SSL_SESSION(s, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_clear_free(der, n > 0 ? (size_t)n : 0);
    return out;
}

// The 80-byte key block of SSL_CTX_set_tlsext_ticket_keys: name, HMAC key,
// AES key.
inline Bytes ticket_keys()
{
    Bytes k(80);
    for (size_t i = 0; i < k.size(); i++)
        k[i] = (unsigned char)(0xA0 + i * 7);
    return k;
}

// key name || IV || AES-256-CBC(PKCS#7-padded plaintext) || HMAC-SHA256 over
// everything before it, sealed by Nettle with the keys above. Without pad,
// the plaintext (a whole number of blocks) is encrypted as it is.
inline Bytes seal_ticket(const Bytes &keys, const Bytes &plain, bool pad_it = true)
{
    Bytes iv(16, 0x3C);
    Bytes padded = plain;
    const size_t pad = 16 - plain.size() % 16;
    if (pad_it)
        padded.insert(padded.end(), pad, (unsigned char)pad);
    Bytes enc(padded.size());
    struct aes256_ctx aes;
    aes256_set_encrypt_key(&aes, keys.data() + 48);
    Bytes ivw = iv;
    cbc_encrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_encrypt), 16, ivw.data(),
                padded.size(), enc.data(), padded.data());
    Bytes t(keys.begin(), keys.begin() + 16);
    t.insert(t.end(), iv.begin(), iv.end());
    t.insert(t.end(), enc.begin(), enc.end());
    struct hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, keys.data() + 16);
    hmac_sha256_update(&h, t.size(), t.data());
    unsigned char tag[32];
    hmac_sha256_digest(&h, sizeof(tag), tag);
    t.insert(t.end(), tag, tag + sizeof(tag));
    return t;
}

}  // namespace sess_test
