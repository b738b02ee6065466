// Fuzz target for the server's ClientHello reading: the first byte picks a
// TLS 1.3, TLS 1.2-or-later or DTLS server (and whether it is already past
// a handshake, so that the renegotiation rules apply); the rest is one
// ClientHello body. A refusal must have raised its alert and kept no
// record; an accepted body leaves a record whose parts lie inside the
// input.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "../ssl/handshake/server/srvr_local.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

const SSL_METHOD *(*const kMethods[])() = {tls13_method, TLS_server_method, DTLS_server_method};
constexpr unsigned int kSelectors = 2 * std::size(kMethods);

bool inside(const PACKET &part, const uint8_t *data, size_t size)
{
    return PACKET_remaining(&part) == 0
           || (PACKET_data(&part) >= data && PACKET_data(&part) + PACKET_remaining(&part) <= data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned int sel = data[0] % kSelectors;
    SSL_CTX *ctx = SSL_CTX_new(kMethods[sel / 2]());
    SSL *ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    SSL_CONNECTION *s = ssl != nullptr ? SSL_CONNECTION_FROM_SSL(ssl) : nullptr;
    if (s != nullptr) {
        SSL_set_accept_state(ssl);
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        if (sel % 2 == 1) {
            s->finish_md_len = s->peer_finish_md_len = 12;
            s->options |= SSL_OP_ALLOW_CLIENT_RENEGOTIATION;
            s->peer_secure_renegotiation = (data[0] / kSelectors) % 2;
        }
        PACKET pkt;
        PACKET_buf_init(&pkt, data + 1, size - 1);
        const MSG_PROCESS_RETURN r = tls_process_client_hello(s, &pkt);
        if (r == MSG_PROCESS_ERROR) {
            fuzz_check(s->statem.fatal_alert != -1 && s->clienthello == nullptr);
        } else if (r == MSG_PROCESS_CONTINUE_PROCESSING) {
            const tsrn_client_hello *ch = s->clienthello;
            fuzz_check(ch != nullptr && ch->session_id_len <= sizeof(ch->session_id)
                       && inside(ch->cipher_suites, data, size) && inside(ch->extensions, data, size));
        } else {
            fuzz_check(r == MSG_PROCESS_FINISHED_READING && s->clienthello == nullptr);
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
