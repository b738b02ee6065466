// A client connection whose extension constructors and ClientHello
// constructor can be called directly, and readers of what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handshake/client/clnt_local.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"

namespace clnt_test {

using Bytes = std::vector<unsigned char>;

inline Bytes unhex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        while (i < h.size() && h[i] == ' ')
            i++;
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    }
    return b;
}

inline Bytes str_bytes(const char *s) { return Bytes(s, s + strlen(s)); }

// A client of one method; verify-peer with a host name, as every test
// client of the project is set up.
class Client {
public:
    explicit Client(const SSL_METHOD *method = TLS_client_method())
    {
        ctx_ = SSL_CTX_new(method);
        EXPECT_NE(ctx_, nullptr);
        ssl = SSL_new(ctx_);
        EXPECT_NE(ssl, nullptr);
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        EXPECT_EQ(SSL_set1_host(ssl, "server.test"), 1);
        EXPECT_EQ(SSL_set_tlsext_host_name(ssl, "server.test"), 1);
    }
    ~Client()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx_);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    void versions(int min_version, int max_version)
    {
        EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_MIN_PROTO_VERSION, min_version, nullptr), 1);
        EXPECT_EQ(SSL_ctrl(ssl, SSL_CTRL_SET_MAX_PROTO_VERSION, max_version, nullptr), 1);
    }

    // Runs one constructor into a fresh packet: its result and bytes.
    EXT_RETURN run(tsrn_ext_construct_fn fn, Bytes *out, size_t chainidx = 0)
    {
        BUF_MEM *buf = BUF_MEM_new();
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init(&pkt, buf), 1);
        const EXT_RETURN r = fn(sc, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, chainidx);
        size_t n = 0;
        if (r == EXT_RETURN_SENT) {
            EXPECT_EQ(WPACKET_get_total_written(&pkt, &n), 1);
            EXPECT_EQ(WPACKET_finish(&pkt), 1);
        } else {
            WPACKET_drop_subs(&pkt);
        }
        out->assign(buf->data, buf->data + n);
        BUF_MEM_free(buf);
        return r;
    }

    // Runs one parser over a body; 1 accepted, 0 refused.
    int parse(tsrn_ext_parse_fn fn, const Bytes &body, unsigned int context, size_t chainidx = 0)
    {
        PACKET pkt;
        EXPECT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
        return fn(sc, &pkt, context, nullptr, chainidx);
    }

    void set_bytes(unsigned char **slot, size_t *len, const Bytes &b)
    {
        TSRN_free(*slot);
        *slot = static_cast<unsigned char *>(TSRN_memdup(b.data(), b.size()));
        *len = b.size();
    }

    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;

private:
    SSL_CTX *ctx_ = nullptr;
};

// The SSL reason of the first queued error (0 when none); clears the queue.
inline int first_reason()
{
    const unsigned long e = ERR_peek_error();
    ERR_clear_error();
    return ERR_GET_REASON(e);
}

// One extension of a block: type and body.
struct Ext {
    unsigned type;
    Bytes body;
};

// Splits a sequence of extensions; false when the framing is broken.
inline bool split_exts(const Bytes &b, std::vector<Ext> *out)
{
    size_t i = 0;
    while (i < b.size()) {
        if (b.size() - i < 4)
            return false;
        const unsigned type = (b[i] << 8) | b[i + 1];
        const size_t len = (size_t)(b[i + 2] << 8) | b[i + 3];
        if (b.size() - i - 4 < len)
            return false;
        out->push_back({type, Bytes(b.begin() + (long)i + 4, b.begin() + (long)(i + 4 + len))});
        i += 4 + len;
    }
    return true;
}

inline bool is_grease(unsigned v) { return (v & 0x0F0F) == 0x0A0A && (v >> 8) == (v & 0xFF); }

}  // namespace clnt_test
