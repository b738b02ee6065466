// Next-protocol negotiation: the callbacks an application installs, the
// validity of a protocol list and the server's reading of NextProtocol.
// The client's offer and choice live with its extensions
// (client/clnt_ext_names.cc, client/clnt_ext_parse.cc), its message with
// the late client messages (client/clnt_late.cc).
#include <cstring>

#include "../ssl_local.h"
#include "statem_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// Holds an SSL_CTX's next-protocol callbacks, checks lists of length-prefixed names and keeps the
// name a client sends in NextProtocol. That name is copied into s->exts.npn, which the connection
// owns and each parsed message replaces. SSL_get0_next_proto_negotiated lends out this buffer
// without copying, so its pointer lasts only until the buffer is freed. Callers see null and
// length 0 while no name is stored.
int tsrn_next_proto_list_valid(const unsigned char *list, size_t len)
{
    size_t at = 0;
    while (at < len) {
        const size_t n = list[at];
        // A name must be non-empty and fit behind its length byte; at < len keeps the subtraction
        // from wrapping. With len 4 and the bytes 2, 'h', '2', 1, the second round has at = 3 and
        // n = 1 > 0, so the list is refused.
        if (n == 0 || n > len - at - 1)
            return 0;
        at += n + 1;
    }
    return 1;
}

MSG_PROCESS_RETURN tls_process_next_proto(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET proto, padding;
    if (!PACKET_get_length_prefixed_1(pkt, &proto) || !PACKET_get_length_prefixed_1(pkt, &padding)
        || PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return MSG_PROCESS_ERROR;
    }
    tsrn_ext_state &e = s->exts;
    // Clearing pointer and length before the copy means that an empty name or a failed allocation
    // leaves no dangling pointer.
    TSRN_free(e.npn);
    e.npn = nullptr;
    e.npn_len = 0;
    const size_t n = PACKET_remaining(&proto);
    if (n > 0) {
        e.npn = static_cast<unsigned char *>(TSRN_memdup(PACKET_data(&proto), n));
        if (e.npn == nullptr) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return MSG_PROCESS_ERROR;
        }
        e.npn_len = n;
    }
    return MSG_PROCESS_CONTINUE_READING;
}

void SSL_CTX_set_next_protos_advertised_cb(SSL_CTX *ctx, SSL_CTX_npn_advertised_cb_func cb,
                                           void *arg)
{
    if (ctx == nullptr)
        return;
    ctx->npn_advertised_cb = cb;
    ctx->npn_advertised_cb_arg = arg;
}

void SSL_CTX_set_next_proto_select_cb(SSL_CTX *ctx, SSL_CTX_npn_select_cb_func cb, void *arg)
{
    if (ctx == nullptr)
        return;
    ctx->npn_select_cb = cb;
    ctx->npn_select_cb_arg = arg;
}

void SSL_get0_next_proto_negotiated(const SSL *ssl, const unsigned char **data, unsigned int *len)
{
    *data = nullptr;
    *len = 0;
    const SSL_CONNECTION *s = SSL_CONNECTION_FROM_CONST_SSL(ssl);
    if (s == nullptr || s->exts.npn == nullptr)
        return;
    *data = s->exts.npn;
    *len = static_cast<unsigned int>(s->exts.npn_len);
}
