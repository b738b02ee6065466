// Fuzz target for handshake message framing: the input chooses a read
// state and then gives a sequence of plaintext records (type, 2-byte
// length, body) that a connection reads in that state, with a handler set
// that accepts every message and keeps reading. Checks that nothing crashes
// or reads beyond a record (the sanitizers) and that the handshake buffer
// never grows beyond what the state's size limit allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/handshake/statem_local.h"
#include "fuzz_check.h"
#include "tessarn/ssl.h"

namespace {

struct ReadState {
    int state;
    int server;
};

constexpr ReadState kStates[] = {
    {TLS_ST_CR_SRVR_HELLO, 0},   {TLS_ST_CR_ENCRYPTED_EXTENSIONS, 0}, {TLS_ST_CR_CERT, 0},
    {TLS_ST_CR_CERT_VRFY, 0},    {TLS_ST_CR_FINISHED, 0},             {TLS_ST_CR_SESSION_TICKET, 0},
    {TLS_ST_CR_KEY_UPDATE, 0},   {TLS_ST_CR_CHANGE, 0},               {TLS_ST_CR_KEY_EXCH, 0},
    {TLS_ST_SR_CLNT_HELLO, 1},   {TLS_ST_SR_CERT, 1},                 {TLS_ST_SR_KEY_EXCH, 1},
    {TLS_ST_SR_FINISHED, 1},     {TLS_ST_SR_NEXT_PROTO, 1},
};

int g_state = TLS_ST_CR_SRVR_HELLO;
size_t g_buffer_limit = 0;

int read_transition(SSL_CONNECTION *s, int)
{
    s->statem.hand_state = g_state;
    return 1;
}
size_t max_message_size(SSL_CONNECTION *s) { return tsrn_max_message_size(s); }
MSG_PROCESS_RETURN process_message(SSL_CONNECTION *s, PACKET *pkt)
{
    // The body lies inside the handshake buffer.
    const auto *start = reinterpret_cast<const unsigned char *>(s->init_buf->data);
    fuzz_check(PACKET_data(pkt) >= start
               && PACKET_data(pkt) + PACKET_remaining(pkt) <= start + s->init_buf->length);
    fuzz_check(s->init_buf->length <= g_buffer_limit);
    return MSG_PROCESS_CONTINUE_READING;
}
WORK_STATE work(SSL_CONNECTION *, WORK_STATE) { return WORK_FINISHED_CONTINUE; }
WRITE_TRAN write_transition(SSL_CONNECTION *) { return WRITE_TRAN_FINISHED; }
int construct_message(SSL_CONNECTION *s, tsrn_confunc_f *, int *)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return 0;
}
int use_timer(SSL_CONNECTION *) { return 0; }

constexpr tsrn_statem_handlers kReader = {read_transition, max_message_size, process_message,
                                          work,            write_transition, work,
                                          work,            construct_message, use_timer};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const ReadState &rs = kStates[data[0] % (sizeof(kStates) / sizeof(kStates[0]))];
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    SSL *ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    if (ssl == nullptr || in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        return 0;
    }
    SSL_set_bio(ssl, in, out);
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    s->statem.handlers = &kReader;
    if (rs.server)
        SSL_set_accept_state(ssl);
    else
        SSL_set_connect_state(ssl);
    g_state = rs.state;
    // Bytes of records as they arrive, each wrapped in a plaintext record.
    size_t i = 1;
    while (i + 3 <= size) {
        const uint8_t type = data[i];
        size_t len = ((size_t)data[i + 1] << 8) | data[i + 2];
        i += 3;
        if (len > size - i)
            len = size - i;
        unsigned char hdr[5] = {type, 3, 3, (unsigned char)(len >> 8), (unsigned char)len};
        BIO_write(in, hdr, sizeof(hdr));
        if (len > 0)
            BIO_write(in, data + i, (int)len);
        i += len;
    }
    // The limit as the loop sees it: the initial buffer, or the state's
    // largest body plus its header.
    s->statem.hand_state = rs.state;
    const size_t limit = tsrn_max_message_size(s) + SSL3_HM_HEADER_LENGTH;
    g_buffer_limit = limit > 16384 ? limit : 16384;
    for (int round = 0; round < 4; round++) {
        if (SSL_do_handshake(ssl) == 1 || tsrn_statem_in_error(s))
            break;
        if (s->init_buf != nullptr)
            fuzz_check(s->init_buf->length <= g_buffer_limit);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
