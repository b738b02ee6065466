// Shared helpers of the configuration tests: a context with a connection,
// the certtool material of test/certs, and reading the error queue.
#pragma once

#include <string>
#include <vector>

#include "config_local.h"
#include "err_queue.h"
#include "tessarn/bio.h"
#include "tessarn/pem.h"

namespace cfgtest {

// The certificates and keys made by certtool, beside the test binaries.
inline std::string cert_path(const char *name) { return std::string("certs/") + name; }

inline X509 *load_cert(const char *name)
{
    BIO *b = BIO_new_file(cert_path(name).c_str(), "r");
    X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
}

inline EVP_PKEY *load_key(const char *name)
{
    BIO *b = BIO_new_file(cert_path(name).c_str(), "r");
    EVP_PKEY *k = b != nullptr ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return k;
}

struct Pair {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    explicit Pair(const SSL_METHOD *m)
    {
        ctx = SSL_CTX_new(m);
        ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    }
    ~Pair()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    SSL_CONNECTION *sc() const { return reinterpret_cast<SSL_CONNECTION *>(ssl); }
};

template <typename T>
std::vector<T> vec(const T *p, size_t n)
{
    return p == nullptr ? std::vector<T>{} : std::vector<T>(p, p + n);
}

// The text data of the newest error (empty when there is none); the queue
// is emptied.
inline std::string take_error_text(int *reason = nullptr)
{
    const char *data = nullptr;
    int flags = 0;
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    std::string text = (e != 0 && data != nullptr && (flags & ERR_TXT_STRING) != 0) ? data : "";
    if (reason != nullptr)
        *reason = e != 0 ? ERR_GET_REASON(e) : 0;
    ERR_clear_error();
    return text;
}

}  // namespace cfgtest
