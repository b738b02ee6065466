// Fuzz target for the extension drivers: the first byte picks the message
// and the connection that receives it (a ClientHello at a TLS 1.3, TLS 1.2
// or DTLS server, a ServerHello, HelloRetryRequest, EncryptedExtensions,
// Certificate entry, CertificateRequest or NewSessionTicket at a client, a
// CA-name list, a raw public key below or in TLS 1.3); its high bits say
// whether the client marks every extension as sent. The rest is collected
// and parsed with the final checks. Every refusal must have raised exactly
// one recorded alert, and a refused block leaves no entries behind.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "../ssl/handshake/ext/ext_local.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

struct Target {
    const SSL_METHOD *(*method)();
    bool server;
    unsigned int collect_ctx;
    unsigned int parse_ctx;
};

constexpr unsigned int kSh = SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO;

const Target kTargets[] = {
    {tls13_method, true, SSL_EXT_CLIENT_HELLO, SSL_EXT_CLIENT_HELLO},
    {tls12_method, true, SSL_EXT_CLIENT_HELLO, SSL_EXT_CLIENT_HELLO},
    {dtls12_method, true, SSL_EXT_CLIENT_HELLO, SSL_EXT_CLIENT_HELLO},
    {tls13_method, false, kSh, SSL_EXT_TLS1_3_SERVER_HELLO},
    {tls12_method, false, kSh, SSL_EXT_TLS1_2_SERVER_HELLO},
    {tls13_method, false, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST},
    {tls13_method, false, SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS},
    {tls13_method, false, SSL_EXT_TLS1_3_CERTIFICATE, SSL_EXT_TLS1_3_CERTIFICATE},
    {tls13_method, false, SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, SSL_EXT_TLS1_3_CERTIFICATE_REQUEST},
    {tls13_method, false, SSL_EXT_TLS1_3_NEW_SESSION_TICKET, SSL_EXT_TLS1_3_NEW_SESSION_TICKET},
};
constexpr unsigned int kCaNames = std::size(kTargets);
// kCaNames + 1: a raw public key below TLS 1.3.
constexpr unsigned int kRpk13 = kCaNames + 2;
constexpr unsigned int kSelectors = kCaNames + 3;

// A refusal recorded its alert; success recorded none.
void check_outcome(const SSL_CONNECTION *s, int ok)
{
    fuzz_check(ok ? s->statem.fatal_alert == -1 : s->statem.fatal_alert != -1);
}

void extension_block(SSL_CONNECTION *s, const Target &t, bool all_sent, const uint8_t *data,
                     size_t size)
{
    if (all_sent)
        for (uint8_t &f : s->exts.flags)
            f |= SSL_EXT_FLAG_SENT;
    PACKET pkt;
    PACKET_buf_init(&pkt, data, size);
    TSRN_RAW_EXT *raw = nullptr;
    size_t n = 0;
    if (!tls_collect_extensions(s, &pkt, t.collect_ctx, &raw, &n, 1)) {
        fuzz_check(raw == nullptr);
        check_outcome(s, 0);
        return;
    }
    fuzz_check(n == TLSEXT_IDX_num_builtins + s->cert->custext.meths_count);
    for (size_t i = 0; i < n; i++)
        if (raw[i].present)
            fuzz_check(PACKET_data(&raw[i].data) >= data
                       && PACKET_end(&raw[i].data) <= data + size);
    const int ok = tls_parse_all_extensions(s, t.parse_ctx, raw, nullptr, 0, 1);
    check_outcome(s, ok);
    TSRN_free(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned int sel = data[0] % kSelectors;
    const bool all_sent = (data[0] / kSelectors) % 2 == 1;
    // The raw public keys are read by a TLS 1.2 or a TLS 1.3 client.
    const Target &t = sel < kCaNames ? kTargets[sel] : kTargets[sel == kRpk13 ? 3 : 4];
    SSL_CTX *ctx = SSL_CTX_new(t.method());
    SSL *ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    SSL_CONNECTION *s = ssl != nullptr ? SSL_CONNECTION_FROM_SSL(ssl) : nullptr;
    if (s != nullptr) {
        s->server = t.server ? 1 : 0;
        tsrn_statem_clear(s);
        PACKET pkt;
        PACKET_buf_init(&pkt, data + 1, size - 1);
        if (sel < kCaNames) {
            extension_block(s, t, all_sent, data + 1, size - 1);
        } else if (sel == kCaNames) {
            const int ok = parse_ca_names(s, &pkt);
            check_outcome(s, ok);
            fuzz_check(!ok || s->peer_ca_names != nullptr);
        } else {
            EVP_PKEY *key = nullptr;
            const int ok = tls_process_rpk(s, &pkt, &key);
            check_outcome(s, ok);
            fuzz_check(ok || key == nullptr);
            EVP_PKEY_free(key);
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
