// The classic stateless cookie exchange on one server connection: every
// ClientHello without a valid cookie is answered with a HelloVerifyRequest
// straight from the datagram, and the connection is committed only when a
// ClientHello comes back with a cookie the application accepts.
#include <cstring>

#include "d1_state.h"
#include "../handshake/statem.h"
#include "../record/rec_glue.h"
#include "../ssl_local.h"
#include "tessarn/crypto.h"
#include "tessarn/dtls1.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

constexpr size_t kRecHdr = 13;  // DTLS record header
constexpr size_t kHsHdr = 12;   // DTLS handshake header
// A full plaintext record of 16,384 bytes plus its header, 16,397 bytes in all.
constexpr size_t kBufLen = 16384 + kRecHdr;
constexpr uint64_t kOpCookieExchange = 0x2000;
constexpr int kContentHandshake = 22;
// Lies outside the one-byte range of real content types, so the message callback can tell a bare
// record header from a record's content.
constexpr int kHeaderPseudoType = 0x100;

// Owns both datagram buffers and frees them on each way out of DTLSv1_listen. Either allocation
// can fail, so both pointers are tested before use.
struct ListenBuffers {
    unsigned char *in = static_cast<unsigned char *>(TSRN_malloc(kBufLen));
    unsigned char *out = static_cast<unsigned char *>(TSRN_malloc(kBufLen));
    ~ListenBuffers()
    {
        TSRN_free(in);
        TSRN_free(out);
    }
};

unsigned get16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }
size_t get24(const unsigned char *p) { return (size_t)p[0] << 16 | (size_t)p[1] << 8 | p[2]; }
void put16(unsigned char *p, size_t v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}
void put24(unsigned char *p, size_t v)
{
    p[0] = (unsigned char)(v >> 16);
    put16(p + 1, v);
}

// DTLS versions run downwards; the pre-standard number is the oldest.
int dtls_rank(int v) { return v == DTLS1_BAD_VER ? 0 : 0x10000 - v; }

// Queues the reason and returns 0, so each failed check in parse_client_hello is a single return
// statement.
int drop(int reason)
{
    ERR_raise(ERR_LIB_SSL, reason);
    return 0;
}

void show(SSL_CONNECTION *sc, int write_p, int version, int type, const unsigned char *p,
          size_t len)
{
    if (sc->msg_callback != nullptr)
        sc->msg_callback(write_p, version, type, p, len,
                         sc->user_ssl != nullptr ? sc->user_ssl : &sc->ssl, sc->msg_callback_arg);
}

// Parses one datagram. 1: a ClientHello whose cookie is at *cookie (length
// *cookie_len); 0: dropped with an error queued.
int parse_client_hello(SSL_CONNECTION *sc, const unsigned char *d, size_t n,
                       const unsigned char **cookie, size_t *cookie_len, size_t *frag_len)
{
    // The header must be complete before any of its fields is read. Each later length is likewise
    // compared with what is left before the bytes behind it are touched.
    if (n < kRecHdr)
        return drop(SSL_R_RECORD_TOO_SMALL);
    if (d[0] != kContentHandshake)
        return drop(SSL_R_UNEXPECTED_MESSAGE);
    if (d[1] != 0xFE)
        return drop(SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
    const size_t rlen = get16(d + 11);
    // Only the first record is looked at; bytes behind it in the datagram are allowed and ignored.
    if (rlen > n - kRecHdr)
        return drop(SSL_R_LENGTH_MISMATCH);
    // The first two of the eight sequence bytes are the epoch. A ClientHello that opens a
    // handshake is unencrypted and so belongs to epoch 0.
    if (get16(d + 3) != 0)
        return drop(SSL_R_UNEXPECTED_MESSAGE);
    const unsigned char *h = d + kRecHdr;
    if (rlen < kHsHdr)
        return drop(SSL_R_LENGTH_MISMATCH);
    const size_t msg_len = get24(h + 1);
    const unsigned msg_seq = get16(h + 4);
    const size_t frag_off = get24(h + 6);
    const size_t flen = get24(h + 9);
    // The record must hold exactly one fragment: with flen 100, rlen has to be 112.
    if (rlen != kHsHdr + flen)
        return drop(SSL_R_LENGTH_MISMATCH);
    if (h[0] != 1)
        return drop(SSL_R_UNEXPECTED_MESSAGE);
    // A client's first ClientHello has message number 0, and the one that answers a
    // HelloVerifyRequest has 1.
    if (msg_seq > 1)
        return drop(SSL_R_INVALID_SEQUENCE_NUMBER);
    // No state is kept between datagrams, so fragments cannot be joined. A first fragment shorter
    // than its message still passes, provided that the cookie lies wholly inside it.
    if (frag_off != 0 || flen > msg_len)
        return drop(SSL_R_FRAGMENTED_CLIENT_HELLO);
    if (flen < 2)
        return drop(SSL_R_LENGTH_MISMATCH);
    const unsigned char *b = h + kHsHdr;
    const int client_version = (int)get16(b);
    const int method_version = sc->ssl.method->version;
    // The rank grows with newer versions: DTLS 1.0 (0xFEFF) gives 257 and DTLS 1.2 (0xFEFD) gives
    // 259, so a client offering only 1.0 is dropped by a 1.2 method.
    if (method_version != DTLS_ANY_VERSION && dtls_rank(client_version) < dtls_rank(method_version))
        return drop(SSL_R_WRONG_VERSION_NUMBER);
    // Skips the two version bytes and the 32 random bytes to reach the session id length.
    size_t off = 2 + 32;
    if (flen < off + 1)
        return drop(SSL_R_LENGTH_MISMATCH);
    const size_t sid = b[off];
    off += 1;
    if (sid > flen - off)
        return drop(SSL_R_LENGTH_MISMATCH);
    off += sid;
    // The length byte must exist before it is read, and the cookie it announces must end inside
    // the fragment. An empty cookie is valid and makes the caller send a new one.
    if (flen < off + 1 || b[off] > flen - off - 1)
        return drop(SSL_R_LENGTH_MISMATCH);
    *cookie_len = b[off];
    *cookie = b + off + 1;
    *frag_len = flen;
    return 1;
}

// Builds the HelloVerifyRequest for a ClientHello at `ch`; its length, or
// 0 when it does not fit.
size_t build_hvr(SSL_CONNECTION *sc, const unsigned char *ch, const unsigned char *cookie,
                 size_t cookie_len, unsigned char *out, size_t cap)
{
    // The body is two version bytes, one length byte and the cookie. A 20-byte cookie gives a body
    // of 23, a record length of 35 and a datagram of 48 bytes.
    const size_t body = 3 + cookie_len;
    const size_t total = kRecHdr + kHsHdr + body;
    if (total > cap)
        return 0;
    // A method open to several versions has settled on none yet, so the record carries DTLS 1.0; a
    // fixed-version method uses its own number.
    const int rv = sc->ssl.method->version == DTLS_ANY_VERSION ? DTLS1_VERSION : sc->version;
    out[0] = kContentHandshake;
    put16(out + 1, (size_t)rv);
    memcpy(out + 3, ch + 3, 8);  // epoch and sequence number of the ClientHello
    put16(out + 11, kHsHdr + body);
    unsigned char *h = out + kRecHdr;
    h[0] = 3;
    // The message is never fragmented, so message length and fragment length are both the body
    // length, with offset 0.
    put24(h + 1, body);
    put16(h + 4, 0);
    put24(h + 6, 0);
    put24(h + 9, body);
    unsigned char *b = h + kHsHdr;
    put16(b, DTLS1_VERSION);
    b[2] = (unsigned char)cookie_len;
    memcpy(b + 3, cookie, cookie_len);
    return total;
}

// A BIO that merely asks for a retry gives 0, so the caller can call again later; a real failure
// gives -1.
int io_failure(BIO *b) { return BIO_should_retry(b) ? 0 : -1; }

}  // namespace

// Returns 1 when a client has proved its address, 0 when the call should be repeated, and -1 on
// failure. Until a cookie is accepted, nothing about a client is kept between datagrams.
extern "C" int DTLSv1_listen(SSL *ssl, BIO_ADDR *client_addr)
{
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (sc == nullptr)
        return -1;
    if (sc->handshake_func == nullptr)
        SSL_set_accept_state(ssl);
    // Starts from a reset connection, so a repeated call carries nothing over from the one before.
    // The version test below relies on the value that the reset sets.
    if (!SSL_clear(ssl))
        return -1;
    ERR_clear_error();
    BIO *rbio = SSL_get_rbio(ssl);
    BIO *wbio = SSL_get_wbio(ssl);
    if (rbio == nullptr || wbio == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_BIO_NOT_SET);
        return -1;
    }
    if ((sc->version >> 8) != 0xFE || sc->d1 == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return -1;
    }
    const int minv = sc->min_proto_version;
    const int maxv = sc->max_proto_version;
    // DTLS 1.3 has its own retry message in place of HelloVerifyRequest, so a connection that
    // allows nothing older is refused, and an open upper limit is lowered to 1.2 below.
    if (minv == DTLS1_3_VERSION && (maxv == 0 || maxv == DTLS1_3_VERSION)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return -1;
    }
    if ((maxv == 0 || maxv == DTLS1_3_VERSION)
        && SSL_ctrl(ssl, SSL_CTRL_SET_MAX_PROTO_VERSION, DTLS1_2_VERSION, nullptr) <= 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return -1;
    }
    ListenBuffers buf;
    if (buf.in == nullptr || buf.out == nullptr)
        return -1;

    size_t n = 0;
    for (;;) {
        const int r = BIO_read(rbio, buf.in, (int)kBufLen);
        if (r <= 0)
            return io_failure(rbio);
        n = (size_t)r;
        const unsigned char *cookie = nullptr;
        size_t cookie_len = 0, frag_len = 0;
        // The cookie pointer refers into buf.in and stays valid only until the next read.
        if (!parse_client_hello(sc, buf.in, n, &cookie, &cookie_len, &frag_len))
            return 0;
        const int rec_version = (int)get16(buf.in + 1);
        show(sc, 0, rec_version, kHeaderPseudoType, buf.in, kRecHdr);
        show(sc, 0, rec_version, kContentHandshake, buf.in + kRecHdr, kHsHdr + frag_len);

        SSL_CTX *ctx = ssl->ctx;
        if (cookie_len > 0) {
            if (ctx->app_verify_cookie_cb == nullptr) {
                ERR_raise(ERR_LIB_SSL, SSL_R_NO_VERIFY_COOKIE_CALLBACK);
                return -1;
            }
            // A cookie the application rejects is no error: the client is treated as if it had
            // sent none and gets a fresh one.
            if (ctx->app_verify_cookie_cb(ssl, cookie, (unsigned int)cookie_len) != 0)
                break;
        }
        unsigned char fresh[DTLS1_COOKIE_LENGTH + 1];
        unsigned int fresh_len = 0;
        if (ctx->app_gen_cookie_cb == nullptr || ctx->app_gen_cookie_cb(ssl, fresh, &fresh_len) == 0
            || fresh_len > 255) {
            ERR_raise(ERR_LIB_SSL, SSL_R_COOKIE_GEN_CALLBACK_FAILURE);
            return -1;
        }
        // The reply must fit both the connection's largest fragment and the output buffer.
        size_t cap = sc->max_send_fragment + kRecHdr;
        if (cap > kBufLen)
            cap = kBufLen;
        const size_t hvr_len = build_hvr(sc, buf.in, fresh, fresh_len, buf.out, cap);
        if (hvr_len == 0) {
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        show(sc, 1, (int)get16(buf.out + 1), kHeaderPseudoType, buf.out, kRecHdr);
        show(sc, 1, (int)get16(buf.out + 1), kContentHandshake, buf.out + kRecHdr,
             hvr_len - kRecHdr);
        BIO_ADDR *peer = BIO_ADDR_new();
        if (peer == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_BIO_LIB);
            return 0;
        }
        // The reply goes to the sender of this datagram. If the BIO cannot name the sender, the
        // write BIO keeps the peer it already has.
        if (BIO_dgram_get_peer(rbio, peer) > 0)
            (void)BIO_dgram_set_peer(wbio, peer);
        BIO_ADDR_free(peer);
        const int w = BIO_write(wbio, buf.out, (int)hvr_len);
        if (w < (int)hvr_len)
            return io_failure(wbio);
        if (BIO_flush(wbio) <= 0)
            return io_failure(wbio);
    }

    // A ClientHello with a valid cookie: the handshake goes on from it.
    DTLS1_STATE *d1 = sc->d1;
    // Message number 0 was used by each side, for the first ClientHello and for the
    // HelloVerifyRequest, so both directions go on from 1.
    d1->handshake_read_seq = 1;
    d1->handshake_write_seq = 1;
    d1->next_handshake_write_seq = 1;
    uint64_t seq = 0;
    // Collects the six bytes behind the epoch, in network order, as the 48-bit record number. Our
    // next record takes up from it, as each HelloVerifyRequest copied its number from the client.
    for (size_t i = 5; i < 11; ++i)
        seq = seq << 8 | buf.in[i];
    RECORD_LAYER *rl = &sc->rlayer;
    if (rl->wrl == nullptr || rl->wrlmethod->set_sequence_number == nullptr
        || !rl->wrlmethod->set_sequence_number(rl->wrl, seq)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    SSL_set_options(ssl, kOpCookieExchange);
    tsrn_statem_set_hello_verify_done(sc);
    if (client_addr != nullptr && BIO_dgram_get_peer(rbio, client_addr) <= 0)
        BIO_ADDR_clear(client_addr);
    // The datagram has already left the socket, so it is put in the buffer for the next read
    // layer; the handshake then reads this ClientHello as if it had just arrived.
    if (rl->rrlnext == nullptr || BIO_write(rl->rrlnext, buf.in, (int)n) != (int)n) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // Installing a new plaintext read layer makes it pick up the datagram stored just above, so
    // that write has to come first.
    return ssl_set_new_record_layer(sc, DTLS_ANY_VERSION, RL_DIR_READ, RL_LEVEL_NONE, nullptr, 0,
                                    nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                    0, 0, nullptr, nullptr, nullptr)
               ? 1
               : -1;
}
