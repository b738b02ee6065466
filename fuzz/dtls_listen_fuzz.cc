// Fuzz target for the server's first contact over datagrams. The first
// input byte picks the switches (bit 0: the listener runs without
// validation, bit 1: the cookie check accepts every cookie); the rest is a
// sequence of datagrams, each preceded by its 2-byte big-endian length.
// The datagrams are read by DTLSv1_listen from a datagram memory BIO until
// it stops, and injected into a listener under three peer addresses (the
// first byte of each datagram picks one) with a tick after each. A peer
// never holds more than one pending or queued connection, the HelloVerify
// requests written are well formed, and everything is freed.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/dtls/dtls_listener.h"
#include "fuzz_check.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

const unsigned char kFuzzCookie[] = {0x5A, 0xA5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
bool g_accept_any = false;

int fuzz_gen_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    memcpy(cookie, kFuzzCookie, sizeof(kFuzzCookie));
    *len = sizeof(kFuzzCookie);
    return 1;
}

int fuzz_verify_cookie(SSL *, const unsigned char *cookie, unsigned int len)
{
    return g_accept_any
           || (len == sizeof(kFuzzCookie) && memcmp(cookie, kFuzzCookie, len) == 0);
}

struct Datagram {
    const uint8_t *p;
    size_t n;
};

size_t split(const uint8_t *data, size_t size, Datagram *out, size_t cap)
{
    size_t k = 0;
    while (size >= 2 && k < cap) {
        size_t n = (size_t)data[0] << 8 | data[1];
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        out[k++] = {data, n};
        data += n;
        size -= n;
    }
    return k;
}

void run_listen(SSL_CTX *ctx, const Datagram *d, size_t k)
{
    SSL *s = SSL_new(ctx);
    BIO *in = BIO_new(BIO_s_dgram_mem());
    BIO *out = BIO_new(BIO_s_dgram_mem());
    if (s == nullptr || in == nullptr || out == nullptr) {
        SSL_free(s);
        BIO_free(in);
        BIO_free(out);
        return;
    }
    BIO_up_ref(out);
    SSL_set_bio(s, in, out);
    for (size_t i = 0; i < k; ++i)
        BIO_write(in, d[i].p, (int)d[i].n);
    BIO_ADDR *client = BIO_ADDR_new();
    for (size_t round = 0; round <= k; ++round) {
        const int r = DTLSv1_listen(s, client);
        fuzz_check(r >= -1 && r <= 1);
        if (r != 0 || BIO_ctrl_pending(in) == 0)
            break;
    }
    unsigned char hvr[512];
    int n;
    while ((n = BIO_read(out, hvr, sizeof(hvr))) > 0) {
        fuzz_check(n == 13 + 12 + 3 + (int)sizeof(kFuzzCookie));
        fuzz_check(hvr[0] == 22 && hvr[13] == 3);
    }
    BIO_ADDR_free(client);
    BIO_free(out);
    SSL_free(s);
    ERR_clear_error();
}

void run_listener(SSL_CTX *ctx, bool no_validate, const Datagram *d, size_t k)
{
    SSL *ls = SSL_new_listener(ctx, no_validate ? SSL_LISTENER_FLAG_NO_VALIDATE : 0);
    if (ls == nullptr)
        return;
    SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
    SSL_set0_wbio(ls, BIO_new(BIO_s_dgram_mem()));
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    BIO_ADDR *peers[3];
    const unsigned char v4[4] = {127, 0, 0, 1};
    unsigned char v6[16] = {};
    v6[15] = 1;
    for (int i = 0; i < 3; ++i) {
        peers[i] = BIO_ADDR_new();
        if (peers[i] != nullptr)
            BIO_ADDR_rawmake(peers[i], i == 2 ? AF_INET6 : AF_INET, i == 2 ? v6 : v4, i == 2 ? 16 : 4,
                             htons((uint16_t)(4433 + i)));
    }
    SSL *accepted[64];
    size_t naccepted = 0;
    for (size_t i = 0; i < k; ++i) {
        BIO_ADDR *peer = peers[d[i].n > 0 ? d[i].p[0] % 3 : 0];
        if (peer == nullptr)
            continue;
        tsrn_dgram_demux_inject(l->demux, d[i].p, d[i].n, peer, nullptr);
        const int t = tsrn_dtls_tick(ls);
        fuzz_check(t >= -1 && t <= 1);
        fuzz_check(tsrn_dgram_conn_lookup_num_items(l->pending_conns)
                       + tsrn_dtls_get_accept_queue_len(ls) + naccepted
                   <= 3);
        while (naccepted < 64) {
            SSL *c = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
            if (c == nullptr)
                break;
            accepted[naccepted++] = c;
        }
    }
    for (size_t i = 0; i < naccepted; ++i)
        SSL_free(accepted[i]);
    for (BIO_ADDR *p : peers)
        BIO_ADDR_free(p);
    SSL_free(ls);
    ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    Datagram d[32];
    const size_t k = split(data + 1, size - 1, d, 32);
    g_accept_any = (flags & 2) != 0;
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    if (ctx == nullptr)
        return 0;
    SSL_CTX_set_cookie_generate_cb(ctx, fuzz_gen_cookie);
    SSL_CTX_set_cookie_verify_cb(ctx, fuzz_verify_cookie);
    run_listen(ctx, d, k);
    run_listener(ctx, (flags & 1) != 0, d, k);
    SSL_CTX_free(ctx);
    return 0;
}
