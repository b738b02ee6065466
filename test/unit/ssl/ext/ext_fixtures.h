// Connections for driving the extension code directly: a chosen method and
// role, the first fatal alert and reason the handshake recorded, and
// builders for extension blocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gnutls/abstract.h>
#include <gnutls/x509.h>

#include <fstream>
#include <iterator>

#include "handshake/ext/ext_local.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"

namespace ext_test {

using Bytes = std::vector<unsigned char>;

inline Bytes unhex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// One extension entry: type, 2-byte length, data.
inline Bytes ext(unsigned int type, const Bytes &data = {})
{
    Bytes b = {(unsigned char)(type >> 8), (unsigned char)type, (unsigned char)(data.size() >> 8),
               (unsigned char)data.size()};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline std::string cert_path(const char *name) { return std::string(EXT_TEST_CERTS_DIR "/") + name; }

// A certificate of test/certs/ read by the library.
inline X509 *read_cert(const char *name)
{
    BIO *b = BIO_new_file(cert_path(name).c_str(), "r");
    X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
}

// The same certificate decoded by GnuTLS: its DER and its subject's DER.
struct PeerCert {
    Bytes der, subject, spki;
};
inline PeerCert peer_cert(const char *name)
{
    PeerCert out;
    std::ifstream f(cert_path(name), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    gnutls_x509_crt_t crt;
    gnutls_datum_t in = {(unsigned char *)pem.data(), (unsigned int)pem.size()};
    gnutls_datum_t der = {nullptr, 0}, dn = {nullptr, 0};
    if (gnutls_x509_crt_init(&crt) != 0)
        return out;
    if (gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) == 0
        && gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &der) == 0
        && gnutls_x509_crt_get_raw_dn(crt, &dn) == 0) {
        out.der.assign(der.data, der.data + der.size);
        out.subject.assign(dn.data, dn.data + dn.size);
        gnutls_pubkey_t pub;
        gnutls_datum_t spki = {nullptr, 0};
        if (gnutls_pubkey_init(&pub) == 0) {
            if (gnutls_pubkey_import_x509(pub, crt, 0) == 0
                && gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_DER, &spki) == 0)
                out.spki.assign(spki.data, spki.data + spki.size);
            gnutls_free(spki.data);
            gnutls_pubkey_deinit(pub);
        }
    }
    gnutls_free(der.data);
    gnutls_free(dn.data);
    gnutls_x509_crt_deinit(crt);
    return out;
}

class Conn {
public:
    Conn(const SSL_METHOD *method, bool server)
    {
        ctx = SSL_CTX_new(method);
        EXPECT_NE(ctx, nullptr);
        fresh(server);
    }
    // Shares the context (and its custom extensions) of another connection.
    Conn(SSL_CTX *shared, bool server)
    {
        SSL_CTX_up_ref(shared);
        ctx = shared;
        fresh(server);
    }
    ~Conn()
    {
        TSRN_free(raw);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    int alert() const { return sc->statem.fatal_alert; }
    int reason() const { return sc->statem.fatal_reason; }
    bool failed() const { return sc->statem.fatal_alert != -1; }

    // Collects a block (without its 2-byte length) in a message context.
    int collect(const Bytes &block, unsigned int context, int init = 1)
    {
        TSRN_free(raw);
        raw = nullptr;
        held = block;  // the entries point into it
        PACKET p;
        PACKET_buf_init(&p, held.data(), held.size());
        return tls_collect_extensions(sc, &p, context, &raw, &count, init);
    }
    // Collects, parses and runs the finals.
    int receive(const Bytes &block, unsigned int context)
    {
        return collect(block, context) && tls_parse_all_extensions(sc, context, raw, nullptr, 0, 1);
    }
    // The block built for a message context, with its length bytes.
    Bytes construct(unsigned int context, int *ok = nullptr)
    {
        BUF_MEM *buf = BUF_MEM_new();
        WPACKET pkt;
        Bytes out;
        size_t written = 0;
        int r = WPACKET_init(&pkt, buf) && tls_construct_extensions(sc, &pkt, context, nullptr, 0)
                && WPACKET_get_total_written(&pkt, &written) && WPACKET_finish(&pkt);
        if (r)
            out.assign(buf->data, buf->data + written);
        else
            WPACKET_drop_subs(&pkt);
        if (ok != nullptr)
            *ok = r;
        BUF_MEM_free(buf);
        return out;
    }

    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    TSRN_RAW_EXT *raw = nullptr;
    size_t count = 0;
    Bytes held;

private:
    void fresh(bool server)
    {
        ssl = SSL_new(ctx);
        EXPECT_NE(ssl, nullptr);
        sc = SSL_CONNECTION_FROM_SSL(ssl);
        sc->server = server ? 1 : 0;
        tsrn_statem_clear(sc);
    }
};

// A constructed block (with its length bytes) without the extensions of
// the built-in rows a client writes on its own (and without GREASE), so
// that what a test adds stands alone; none left gives an empty block.
inline Bytes without_builtin_rows(const Bytes &block, bool keep_ca_names = false)
{
    Bytes kept;
    for (size_t i = 2; i + 4 <= block.size();) {
        const unsigned type = (block[i] << 8) | block[i + 1];
        const size_t len = (size_t(block[i + 2]) << 8) | block[i + 3];
        bool builtin = (type & 0x0F0F) == 0x0A0A && (type >> 8) == (type & 0xFF);
        for (const TSRN_EXT_DEF &d : tsrn_ext_defs)
            builtin = builtin || (d.type == type && !(keep_ca_names && type == 47));
        if (!builtin)
            kept.insert(kept.end(), block.begin() + (long)i, block.begin() + (long)(i + 4 + len));
        i += 4 + len;
    }
    if (kept.empty())
        return {};
    Bytes out = {(unsigned char)(kept.size() >> 8), (unsigned char)kept.size()};
    out.insert(out.end(), kept.begin(), kept.end());
    return out;
}

}  // namespace ext_test
