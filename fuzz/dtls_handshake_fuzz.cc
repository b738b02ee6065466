// Fuzz target for the DTLS handshake-message layer. The first input byte
// picks the connection (bit 0: server, bit 1: DTLS 1.3); the rest is a
// sequence of datagrams, each preceded by its 2-byte big-endian length,
// read by that connection in the middle of its handshake (epoch 0, the
// transcript buffering): fragments are joined, kept for later or dropped,
// and every ACK record a DTLS 1.3 connection delivers is processed against
// a sent message that went out in three records. No entry may hold more
// than the message length its header announced, a delivered message must
// fit the handshake buffer, and nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/dtls/d1_state.h"
#include "../ssl/handshake/hs_local.h"
#include "tessarn/bio.h"
#include "fuzz_check.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

constexpr int kMtAck = 0x0126;

// A sent message of 300 bytes in records (2, 1), (2, 2) and (2, 3).
void add_sent_message(SSL_CONNECTION *s)
{
    auto *f = static_cast<hm_fragment *>(TSRN_zalloc(sizeof(hm_fragment)));
    if (f == nullptr)
        return;
    f->msg_header.type = SSL3_MT_CERTIFICATE;
    f->msg_header.msg_len = 300;
    f->msg_header.seq = 0;
    f->msg_header.record_type = SSL3_RT_HANDSHAKE;
    f->ack_bitmap = static_cast<unsigned char *>(TSRN_zalloc(38));
    pitem *item = pitem_new_u64(dtls1_queue_priority(0, 0), f);
    if (f->ack_bitmap == nullptr || item == nullptr
        || pqueue_insert(&s->d1->sent_messages, item) == nullptr) {
        pitem_release(item);
        dtls1_hm_fragment_free(f);
        return;
    }
    s->d1->handshake_write_seq = 0;
    s->d1->w_msg_hdr.record_type = SSL3_RT_HANDSHAKE;
    for (uint64_t i = 0; i < 3; i++) {
        s->d1->w_msg_hdr.frag_off = i * 100;
        s->d1->w_msg_hdr.frag_len = 100;
        (void)dtls1_note_sent_record(s, 2, i + 1);
    }
}

void check_entries(SSL_CONNECTION *s)
{
    piterator it = pqueue_first(&s->d1->rcvd_messages);
    while (pitem *item = pqueue_next(&it)) {
        const auto *f = static_cast<hm_fragment *>(item->data);
        fuzz_check(f->fragment_len == f->msg_header.msg_len);
        fuzz_check(f->msg_header.seq <= s->d1->handshake_read_seq + DTLS1_MAX_BUFFERED_AHEAD);
    }
    fuzz_check(s->d1->ack_rec_num.count <= DTLS1_MAX_ACK_NUMBERS);
}

// The connection under test over two datagram memory BIOs.
struct Conn {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    explicit Conn(bool server)
    {
        ctx = SSL_CTX_new(server ? DTLS_server_method() : DTLS_client_method());
        SSL *made = ctx != nullptr ? SSL_new(ctx) : nullptr;
        BIO *in = BIO_new(BIO_s_dgram_mem());
        BIO *out = BIO_new(BIO_s_dgram_mem());
        if (made != nullptr && in != nullptr && out != nullptr) {
            SSL_set_bio(made, in, out);
            ssl = made;
            return;
        }
        BIO_free(in);
        BIO_free(out);
        SSL_free(made);
    }
    ~Conn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool server = (data[0] & 1) != 0;
    const bool dtls13 = (data[0] & 2) != 0;
    Conn c(server);
    if (c.ssl == nullptr)
        return 0;
    BIO *in = SSL_get_rbio(c.ssl);
    SSL_CONNECTION *s = reinterpret_cast<SSL_CONNECTION *>(c.ssl);
    s->server = server;
    s->version = dtls13 ? DTLS1_3_VERSION : DTLS1_2_VERSION;
    s->init_buf = BUF_MEM_new();
    if (s->init_buf == nullptr || !BUF_MEM_grow(s->init_buf, 16384) || !ssl3_init_finished_mac(s))
        return 0;
    s->statem.in_handshake = 1;
    s->statem.hand_state = server ? TLS_ST_SR_CLNT_HELLO : TLS_ST_CR_SRVR_HELLO;
    if (dtls13)
        add_sent_message(s);
    size_t off = 1;
    while (off + 2 <= size) {
        const size_t n = ((size_t)data[off] << 8) | data[off + 1];
        off += 2;
        const size_t take = n < size - off ? n : size - off;
        if (take > 0)
            (void)BIO_write(in, data + off, (int)take);
        off += take;
    }
    for (int i = 0; i < 64 && BIO_ctrl_pending(in) + dtls1_next_message_buffered(s) > 0; i++) {
        int mt = 0;
        const int got = dtls_get_message(s, &mt);
        check_entries(s);
        if (s->statem.flow == MSG_FLOW_ERROR)
            break;
        if (got != 1)
            continue;
        fuzz_check(s->init_num <= s->init_buf->length);
        if (mt == kMtAck && dtls13) {
            PACKET pkt;
            if (PACKET_buf_init(&pkt, s->init_msg, s->init_num))
                (void)dtls_process_ack(s, &pkt);
        } else if (mt != kMtAck) {
            fuzz_check(s->hs_message_size + DTLS1_HM_HEADER_LENGTH <= s->init_buf->length);
        }
    }
    ERR_clear_error();
    return 0;
}
