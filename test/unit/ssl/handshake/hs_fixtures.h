// A connection whose key schedule can be driven directly: a chosen side and
// suite, a session, and a record method that keeps a copy of what every new
// record layer receives before the real layer is made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handshake/hs_local.h"
#include "record/record.h"
#include "tessarn/pem.h"

namespace hs_test {

using Bytes = std::vector<unsigned char>;

// Takes two digits per step, so "04f0\n" gives 04 and f0: at i = 4 the test 5 < 5 fails, and a
// lone last character such as a newline is dropped. A pair that does not start with a hex digit
// makes std::stoi throw.
inline Bytes unhex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// A PEM certificate of test/certs/.
inline X509 *read_test_cert(const char *name)
{
    // A file that cannot be opened leaves b null, which skips the PEM read and returns null. The
    // caller owns the certificate and frees it with X509_free.
    BIO *b = BIO_new_file((std::string(HS_TEST_CERTS_DIR "/") + name).c_str(), "r");
    X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
}

// One call to capture_new_layer, with the byte strings copied so that a test can compare them
// after the call. A direction or level of -1 means not filled in yet.
struct Layer {
    int direction = -1, level = -1;
    Bytes secret, key, iv, snkey, mackey;
    size_t taglen = 0;
};

// The parameters have to match the new_record_layer entry of TSRN_RECORD_METHOD, since
// capture_method stores this function there. rlarg is the layers vector that Conn hands over when
// it installs the method.
inline int capture_new_layer(TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                             int direction, int level, uint16_t epoch, const unsigned char *secret,
                             size_t secretlen, const unsigned char *snkey, const unsigned char *key,
                             size_t keylen, const unsigned char *iv, size_t ivlen,
                             const unsigned char *mackey, size_t mackeylen,
                             const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                             int mactype, const EVP_MD *md, COMP_METHOD *comp,
                             const EVP_MD *kdfdigest, BIO *prev, BIO *transport, BIO *next,
                             int use_dgram_cbs, const TSRN_PARAM *settings,
                             const TSRN_PARAM *options, const TSRN_DISPATCH_ENTRY *fns,
                             void *cbarg, void *rlarg, TSRN_RECORD_LAYER **retrl)
{
    auto *layers = static_cast<std::vector<Layer> *>(rlarg);
    Layer l;
    l.direction = direction;
    l.level = level;
    // A null pointer gets length 0, so the range is empty and the copy stays empty whatever length
    // was passed.
    l.secret.assign(secret, secret + (secret != nullptr ? secretlen : 0));
    l.key.assign(key, key + (key != nullptr ? keylen : 0));
    l.iv.assign(iv, iv + (iv != nullptr ? ivlen : 0));
    // snkey comes without a length of its own; it is read as keylen bytes, like key.
    if (snkey != nullptr)
        l.snkey.assign(snkey, snkey + keylen);
    l.mackey.assign(mackey, mackey + (mackey != nullptr ? mackeylen : 0));
    l.taglen = taglen;
    layers->push_back(l);
    // Calls the library's own method, not the copy from capture_method, which would lead straight
    // back here.
    return tsrn_tls_record_method.new_record_layer(
        libctx, propq, vers, role, direction, level, epoch, secret, secretlen, snkey, key, keylen,
        iv, ivlen, mackey, mackeylen, snciph, ciph, taglen, mactype, md, comp, kdfdigest, prev,
        transport, next, use_dgram_cbs, settings, options, fns, cbarg, rlarg, retrl);
}

inline const TSRN_RECORD_METHOD *capture_method()
{
    // Built once, on the first call; the static keeps the returned pointer valid for later
    // connections. Every entry but new_record_layer stays the library's.
    static const TSRN_RECORD_METHOD m = [] {
        TSRN_RECORD_METHOD c = tsrn_tls_record_method;
        c.new_record_layer = capture_new_layer;
        return c;
    }();
    return &m;
}

// A connection of one side running one suite (by standard name).
class Conn {
public:
    Conn(const SSL_METHOD *method, bool server, const char *suite, TSRN_LIB_CTX *lib = nullptr)
    {
        ctx_ = SSL_CTX_new_ex(lib, nullptr, method);
        EXPECT_NE(ctx_, nullptr);
        ssl_ = SSL_new(ctx_);
        EXPECT_NE(ssl_, nullptr);
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl_);
        sc->server = server ? 1 : 0;
        sc->statem.in_init = 1;
        sc->new_cipher = suite != nullptr ? ssl3_cipher_by_standard_name(suite) : nullptr;
        SSL_SESSION *sess = SSL_SESSION_new();
        sess->cipher = sc->new_cipher;
        SSL_set_session(ssl_, sess);
        // SSL_set_session took its own reference, so the local one is dropped here.
        SSL_SESSION_free(sess);
        ssl_install_custom_record_method(sc, capture_method(), &layers);
    }
    ~Conn()
    {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }
    // A copy would free the same SSL and SSL_CTX twice, and its record method would still write to
    // the first object's layers.
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    const EVP_MD *md() const { return ssl_handshake_digest(sc); }
    size_t hashlen() const { return (size_t)EVP_MD_get_size(md()); }
    tsrn_hs_keys &hs() { return sc->s3.hs; }
    // p must have at least hashlen() readable bytes, 32 for a SHA-256 suite.
    Bytes bytes(const unsigned char *p) const { return Bytes(p, p + hashlen()); }
    int prepare() { return sc->new_cipher != nullptr ? tls13_prepare_cipher_state(sc) : 0; }

    SSL_CONNECTION *sc = nullptr;
    std::vector<Layer> layers;

private:
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
};

}  // namespace hs_test
