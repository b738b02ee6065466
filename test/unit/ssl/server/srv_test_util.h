// Helpers of the server tests: hex fixtures as bytes, and the bytes one
// extension constructor writes.
#pragma once

#include <string>
#include <vector>

#include "handshake/ext/ext_local.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"

// RFC 8448 section 3: the ClientHello body (after its 4-byte header).
inline constexpr char kSrvRfc8448HelloBody[] =
    "0303cb34ecb1e78163ba1c38c6dacb196a6dffa21a8d9912ec18a2ef6283024dece7000006130113031302010000"
    "910000000b0009000006736572766572ff01000100000a00140012001d001700180019010001010102010301040023"
    "0000003300260024001d002099381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c002b00"
    "03020304000d0020001e040305030603020308040805080604010501060102010402050206020202002d0002010100"
    "1c00024001";
inline std::vector<unsigned char> srv_hex(const std::string &h)
{
    std::vector<unsigned char> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Four hex digits of a 16-bit value.
inline std::string srv_hex_u16(size_t v)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (int shift = 12; shift >= 0; shift -= 4)
        h += kDigits[(v >> shift) & 0xf];
    return h;
}

// Runs a constructor into a fresh buffer; *ret gets its result.
inline std::vector<unsigned char> srv_construct(tsrn_ext_construct_fn fn, SSL_CONNECTION *s,
                                                unsigned int context, EXT_RETURN *ret)
{
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    std::vector<unsigned char> out;
    if (buf == nullptr || !WPACKET_init(&pkt, buf)) {
        BUF_MEM_free(buf);
        *ret = EXT_RETURN_FAIL;
        return out;
    }
    *ret = fn(s, &pkt, context, nullptr, 0);
    size_t n = 0;
    if (*ret != EXT_RETURN_FAIL && WPACKET_get_total_written(&pkt, &n) && WPACKET_finish(&pkt))
        out.assign(buf->data, buf->data + n);
    else
        WPACKET_drop_subs(&pkt);
    BUF_MEM_free(buf);
    return out;
}

// A server connection in accept state with a fresh session, as the
// ClientHello processing leaves it for the extension code; *sc gets its
// connection record.
inline SSL *srv_new_connection(SSL_CTX *ctx, SSL_CONNECTION **sc)
{
    SSL *ssl = SSL_new(ctx);
    if (ssl == nullptr)
        return nullptr;
    SSL_set_accept_state(ssl);
    SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    *sc = ssl_connection_of(ssl);
    (*sc)->session = SSL_SESSION_new();
    if ((*sc)->session == nullptr) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

// The P-256 test certificate and key (made by certtool) as the server's.
inline bool srv_use_test_key(SSL_CTX *ctx)
{
    return SSL_CTX_use_certificate_file(ctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem", SSL_FILETYPE_PEM)
               == 1
           && SSL_CTX_use_PrivateKey_file(ctx, SRV_TEST_CERTS_DIR "/p256-leaf.key", SSL_FILETYPE_PEM)
                  == 1;
}

// Runs a message-body constructor into a fresh buffer; *ret gets its
// result.
inline std::vector<unsigned char> srv_construct_msg(CON_FUNC_RETURN (*fn)(SSL_CONNECTION *, WPACKET *),
                                                    SSL_CONNECTION *s, CON_FUNC_RETURN *ret)
{
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    std::vector<unsigned char> out;
    if (buf == nullptr || !WPACKET_init(&pkt, buf)) {
        BUF_MEM_free(buf);
        *ret = CON_FUNC_ERROR;
        return out;
    }
    *ret = fn(s, &pkt);
    size_t n = 0;
    if (*ret != CON_FUNC_ERROR && WPACKET_get_total_written(&pkt, &n) && WPACKET_finish(&pkt))
        out.assign(buf->data, buf->data + n);
    else
        WPACKET_drop_subs(&pkt);
    BUF_MEM_free(buf);
    return out;
}
