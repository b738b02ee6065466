// DTLS handshake messages on one connection: a message cut into records at
// the MTU and entering the transcript once, fragments joined in any order,
// messages buffered ahead, the order of sent messages, and DTLS 1.3
// acknowledgements (the list limit, the ACK lengths, partial and full
// coverage of a message).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtls/d1_state.h"
#include "handshake/hs_local.h"
#include "test_bios.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/sslerr.h"

namespace {

struct MsgConn {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *out = nullptr;  // what the connection wrote, one packet per record
    BIO *in = nullptr;   // what it reads
    explicit MsgConn(int version)
    {
        ctx = SSL_CTX_new(DTLS_client_method());
        ssl = SSL_new(ctx);
        out = BIO_new(bio_s_mempacket_test());
        in = BIO_new(bio_s_mempacket_test());
        SSL_set_bio(ssl, in, out);
        sc()->version = version;
        sc()->init_buf = BUF_MEM_new();
        BUF_MEM_grow(sc()->init_buf, 20000);
        SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
        sc()->statem.in_handshake = 1;  // reads do not start the handshake
    }
    ~MsgConn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    SSL_CONNECTION *sc() const { return reinterpret_cast<SSL_CONNECTION *>(ssl); }
    DTLS1_STATE *d1() const { return sc()->d1; }
};

std::vector<std::string> written_records(BIO *bio)
{
    std::vector<std::string> out;
    char buf[20000];
    while (BIO_ctrl_pending(bio) > 0) {
        const int n = BIO_read(bio, buf, sizeof(buf));
        if (n <= 0)
            break;
        out.emplace_back(buf, (size_t)n);
    }
    return out;
}

size_t get24(const std::string &s, size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
    return ((size_t)p[0] << 16) | ((size_t)p[1] << 8) | p[2];
}

// A plaintext DTLS 1.2 record (epoch 0) of one handshake fragment.
std::string fragment_record(uint64_t recseq, uint8_t type, size_t msg_len, uint16_t mseq,
                            size_t off, const std::string &body)
{
    std::string f;
    f += (char)type;
    f += (char)(msg_len >> 16);
    f += (char)(msg_len >> 8);
    f += (char)msg_len;
    f += (char)(mseq >> 8);
    f += (char)mseq;
    f += (char)(off >> 16);
    f += (char)(off >> 8);
    f += (char)off;
    f += (char)(body.size() >> 16);
    f += (char)(body.size() >> 8);
    f += (char)body.size();
    f += body;
    std::string r = {(char)22, (char)0xFE, (char)0xFD, 0, 0};
    for (int i = 5; i >= 0; i--)
        r += (char)(recseq >> (8 * i));
    r += (char)(f.size() >> 8);
    r += (char)f.size();
    return r + f;
}

void inject(BIO *bio, const std::string &dg)
{
    ASSERT_EQ(mempacket_test_inject(bio, dg.data(), (int)dg.size(), -1, INJECT_PACKET_IGNORE_REC_SEQ),
              (int)dg.size());
}

// A 3000-byte message over an MTU of 1200 goes out as three records naming
// offsets 0, n and 2n of the same message; the transcript holds it once,
// unfragmented. Fed back in reverse order the fragments are joined.
TEST(DtlsMessages, CutAtTheMtuAndJoinedInReverseOrder)
{
    MsgConn c(DTLS1_2_VERSION);
    ASSERT_EQ(ssl3_init_finished_mac(c.sc()), 1);
    ASSERT_EQ(SSL_set_mtu(c.ssl, 1200), 1200);
    std::string body(3000, '\0');
    for (size_t i = 0; i < body.size(); i++)
        body[i] = (char)(i * 7);
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init(&pkt, c.sc()->init_buf));
    ASSERT_EQ(dtls_write_handshake_header(c.sc(), &pkt, SSL3_MT_CERTIFICATE), 1);
    ASSERT_TRUE(WPACKET_copy_bytes(&pkt, body.data(), body.size()));
    ASSERT_EQ(dtls_close_handshake_message(c.sc(), &pkt, SSL3_MT_CERTIFICATE), 1);
    ASSERT_TRUE(WPACKET_finish(&pkt));
    EXPECT_EQ(pqueue_size(&c.d1()->sent_messages), 1u);
    ASSERT_EQ(dtls1_write_fragments(c.sc(), SSL3_RT_HANDSHAKE), 1);

    const std::vector<std::string> recs = written_records(c.out);
    ASSERT_EQ(recs.size(), 3u);
    size_t n = 0, total = 0;
    for (size_t i = 0; i < recs.size(); i++) {
        SCOPED_TRACE(i);
        const std::string &r = recs[i];
        ASSERT_GE(r.size(), 25u);
        EXPECT_LE(r.size(), 1200u);
        EXPECT_EQ((unsigned char)r[13], SSL3_MT_CERTIFICATE);
        EXPECT_EQ(get24(r, 14), 3000u);
        if (i == 1)
            n = get24(r, 19);
        EXPECT_EQ(get24(r, 19), i * n);
        EXPECT_EQ(get24(r, 22), r.size() - 25);
        EXPECT_EQ(r.substr(25), body.substr(get24(r, 19), get24(r, 22)));
        total += get24(r, 22);
    }
    EXPECT_EQ(total, 3000u);
    const tsrn_hs_keys &h = c.sc()->s3.hs;
    ASSERT_EQ(h.buf_len, 3012u);
    const std::string t(reinterpret_cast<const char *>(h.buf), h.buf_len);
    EXPECT_EQ(get24(t, 1), 3000u);
    EXPECT_EQ(get24(t, 6), 0u);
    EXPECT_EQ(get24(t, 9), 3000u);
    EXPECT_EQ(t.substr(12), body);

    MsgConn r(DTLS1_2_VERSION);
    for (size_t i = recs.size(); i-- > 0;)
        inject(r.in, recs[i]);
    int mt = 0;
    ASSERT_EQ(dtls_get_message(r.sc(), &mt), 1);
    EXPECT_EQ(mt, SSL3_MT_CERTIFICATE);
    EXPECT_EQ(r.sc()->hs_message_size, 3000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.sc()->init_msg), 3000), body);
    EXPECT_EQ(r.d1()->handshake_read_seq, 1);
}

// Messages ahead of the expected one: 10 ahead is kept, 11 ahead dropped;
// a whole copy of a kept message and a fragment of a complete entry are
// dropped; nothing grows past the announced length.
TEST(DtlsMessages, BufferingAhead)
{
    MsgConn r(DTLS1_2_VERSION);
    const std::string b(40, 'x');
    struct Case {
        const char *name;
        uint16_t mseq;
        size_t off, len;
        size_t kept_after;
    } cases[] = {
        {"10 ahead is kept", 10, 0, 40, 1},
        {"11 ahead is dropped", 11, 0, 40, 1},
        {"a whole copy of a kept message is dropped", 10, 0, 40, 1},
        {"a fragment of a complete entry is dropped", 10, 8, 16, 1},
        {"fragment of 5 ahead starts an entry", 5, 0, 20, 2},
        {"its second half completes it", 5, 20, 20, 2},
    };
    uint64_t recseq = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inject(r.in, fragment_record(recseq++, SSL3_MT_CERTIFICATE, 40, c.mseq, c.off,
                                     b.substr(c.off, c.len)));
        int mt = 0;
        EXPECT_EQ(dtls_get_message(r.sc(), &mt), 0);
        EXPECT_EQ(pqueue_size(&r.d1()->rcvd_messages), c.kept_after);
    }
    pitem *five = pqueue_find_u64(&r.d1()->rcvd_messages, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(static_cast<hm_fragment *>(five->data)->reassembly, nullptr);
    EXPECT_NE(pqueue_find_u64(&r.d1()->rcvd_messages, 10), nullptr);
    // A fragment beyond its announced message length is refused: no entry.
    inject(r.in, fragment_record(recseq++, SSL3_MT_CERTIFICATE, 40, 0, 30, b.substr(0, 20)));
    int mt = 0;
    EXPECT_EQ(dtls_get_message(r.sc(), &mt), 0);
    EXPECT_EQ(pqueue_find_u64(&r.d1()->rcvd_messages, 0), nullptr);
    ERR_clear_error();
    // A fragment of a message longer than the largest acceptable length
    // (17740 bytes with a small certificate-list limit) starts no entry;
    // 17740 does.
    for (const size_t len : {17741, 17740}) {
        MsgConn big(DTLS1_2_VERSION);
        big.sc()->max_cert_list = 10;
        inject(big.in, fragment_record(1, SSL3_MT_CERTIFICATE, len, 0, 0, b));
        EXPECT_EQ(dtls_get_message(big.sc(), &mt), 0);
        EXPECT_EQ(pqueue_find_u64(&big.d1()->rcvd_messages, 0) != nullptr, len == 17740) << len;
    }
}

// A ChangeCipherSpec sorts just before the message sent after it with the
// same sequence number (priority 2 x seq - 1).
TEST(DtlsMessages, SentQueueOrder)
{
    EXPECT_EQ(dtls1_queue_priority(3, 0), 6u);
    EXPECT_EQ(dtls1_queue_priority(3, 1), 5u);
    EXPECT_LT(dtls1_queue_priority(2, 0), dtls1_queue_priority(3, 1));
    EXPECT_EQ(dtls1_queue_priority(0, 1), 0xffffu);
}

// A sent DTLS 1.3 message of 100 bytes that went out in two records and was
// resent whole in a third.
hm_fragment *sent13(MsgConn &c, uint8_t type, uint16_t seq)
{
    auto *f = static_cast<hm_fragment *>(TSRN_zalloc(sizeof(hm_fragment)));
    f->msg_header.type = type;
    f->msg_header.msg_len = 100;
    f->msg_header.seq = seq;
    f->msg_header.record_type = SSL3_RT_HANDSHAKE;
    f->ack_bitmap = static_cast<unsigned char *>(TSRN_zalloc(13));
    pqueue_insert(&c.d1()->sent_messages, pitem_new_u64(dtls1_queue_priority(seq, 0), f));
    c.d1()->handshake_write_seq = seq;
    c.d1()->w_msg_hdr.record_type = SSL3_RT_HANDSHAKE;
    const size_t ranges[3][2] = {{0, 50}, {50, 50}, {0, 100}};
    for (uint64_t i = 0; i < 3; i++) {
        c.d1()->w_msg_hdr.frag_off = ranges[i][0];
        c.d1()->w_msg_hdr.frag_len = ranges[i][1];
        dtls1_note_sent_record(c.sc(), 2, 10 + i);
    }
    return f;
}

std::string ack_body(const std::vector<std::pair<uint64_t, uint64_t>> &nums, int extra = 0)
{
    std::string b;
    const size_t len = nums.size() * 16 + (size_t)extra;
    b += (char)(len >> 8);
    b += (char)len;
    for (const auto &[e, s] : nums)
        for (uint64_t v : {e, s})
            for (int i = 7; i >= 0; i--)
                b += (char)(v >> (8 * i));
    return b + std::string((size_t)extra, '\0');
}

int process(MsgConn &c, const std::string &body)
{
    PACKET pkt;
    PACKET_buf_init(&pkt, reinterpret_cast<const unsigned char *>(body.data()), body.size());
    return dtls_process_ack(c.sc(), &pkt);
}

// Processing ACKs: the two length faults, an ACK covering part of a
// message, and a full bitmap that acknowledges the message although one of
// its records was never acknowledged by number.
TEST(DtlsAcks, ProcessingTable)
{
    MsgConn c(DTLS1_3_VERSION);
    c.d1()->hs_rec_epoch = 3;
    hm_fragment *f = sent13(c, SSL3_MT_CERTIFICATE, 1);
    ASSERT_EQ(f->unacked_record_numbers, 3u);
    struct Case {
        const char *name;
        std::string body;
        int result;
        int reason;
        size_t unacked;
    } cases[] = {
        {"2 + 16k + 5 bytes", ack_body({{2, 99}}, 5), MSG_PROCESS_ERROR, SSL_R_LENGTH_TOO_SHORT, 3},
        {"length field disagrees", ack_body({{2, 99}}).substr(0, 10), MSG_PROCESS_ERROR,
         SSL_R_LENGTH_TOO_LONG, 3},
        {"first half only", ack_body({{2, 10}}), MSG_PROCESS_CONTINUE_READING, 0, 2},
        {"an unknown record", ack_body({{2, 77}}), MSG_PROCESS_CONTINUE_READING, 0, 2},
        {"second half: the bitmap is full", ack_body({{2, 11}}), MSG_PROCESS_FINISHED_READING, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ERR_clear_error();
        c.sc()->statem.flow = 0;
        EXPECT_EQ(process(c, k.body), k.result);
        if (k.reason != 0) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), k.reason);
        }
        EXPECT_EQ(f->unacked_record_numbers, k.unacked);
    }
    ERR_clear_error();
}

// The list of record numbers to acknowledge stops at 1023 entries and
// holds each number once; an ACK built during the first handshake leaves
// out numbers of epochs above the write epoch for a later ACK.
TEST(DtlsAcks, ListAndConstruction)
{
    MsgConn c(DTLS1_3_VERSION);
    DTLS1_STATE *d1 = c.d1();
    d1->hs_rec_epoch = 2;
    for (uint64_t i = 0; i < 1024; i++) {
        d1->hs_rec_seq = i;
        ASSERT_EQ(dtls_ack_list_add(c.sc()), 1);
    }
    EXPECT_EQ(d1->ack_rec_num.count, 1023u);
    EXPECT_EQ(d1->ack_rec_num.tail->seq, 1022u);
    d1->hs_rec_seq = 5;
    ASSERT_EQ(dtls_ack_list_add(c.sc()), 1);
    EXPECT_EQ(d1->ack_rec_num.count, 1023u);
    dtls1_record_numbers_free(&d1->ack_rec_num);

    // Write epoch 2: the epoch-3 number waits.
    c.sc()->rlayer.d->w_conn_epoch = 2;
    for (const auto &[e, s] : {std::pair<uint64_t, uint64_t>{2, 7}, {3, 1}, {2, 8}}) {
        d1->hs_rec_epoch = e;
        d1->hs_rec_seq = s;
        ASSERT_EQ(dtls_ack_list_add(c.sc()), 1);
    }
    WPACKET pkt;
    BUF_MEM *buf = BUF_MEM_new();
    ASSERT_TRUE(WPACKET_init(&pkt, buf));
    ASSERT_EQ(dtls_construct_ack(c.sc(), &pkt), 1);
    size_t len = 0;
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &len));
    ASSERT_TRUE(WPACKET_finish(&pkt));
    EXPECT_EQ(std::string(buf->data, len), ack_body({{2, 7}, {2, 8}}));
    ASSERT_EQ(d1->ack_rec_num.count, 1u);
    EXPECT_EQ(d1->ack_rec_num.head->epoch, 3u);
    BUF_MEM_free(buf);
}

// An ACK list too long for one datagram goes out as several ACK records,
// each with a length field that matches its own numbers.
TEST(DtlsAcks, LongListIsCutIntoRecords)
{
    MsgConn c(DTLS1_3_VERSION);
    ASSERT_EQ(SSL_set_mtu(c.ssl, 256), 256);
    std::vector<std::pair<uint64_t, uint64_t>> nums;
    for (uint64_t i = 0; i < 40; i++)
        nums.emplace_back(2, i);
    const std::string body = ack_body(nums);
    memcpy(c.sc()->init_buf->data, body.data(), body.size());
    c.sc()->init_off = 0;
    c.sc()->init_num = body.size();
    ASSERT_EQ(dtls1_write_fragments(c.sc(), SSL3_RT_ACK), 1);
    const std::vector<std::string> recs = written_records(c.out);
    ASSERT_GT(recs.size(), 1u);
    size_t numbers = 0;
    for (const std::string &r : recs) {
        ASSERT_GT(r.size(), 15u);
        const std::string ack = r.substr(13);  // plaintext epoch-0 header
        const size_t l = ((size_t)(unsigned char)ack[0] << 8) | (unsigned char)ack[1];
        EXPECT_EQ(l + 2, ack.size());
        EXPECT_EQ(l % 16, 0u);
        numbers += l / 16;
    }
    EXPECT_EQ(numbers, 40u);
}

}  // namespace

namespace {

// The epochs of the record I/O: DTLS 1.2 stops at 0xffff, DTLS 1.3 at
// 2^48 - 1; writes above 16384 bytes fail, differently by entry.
TEST(DtlsRecordIo, EpochLimitsAndWriteSizes)
{
    MsgConn c12(DTLS1_2_VERSION);
    DTLS_RECORD_LAYER *d = c12.sc()->rlayer.d;
    ASSERT_NE(d, nullptr);
    d->w_conn_epoch = 0xfffe;
    EXPECT_EQ(dtls1_increment_epoch(c12.sc(), SSL3_CC_WRITE), 1);
    EXPECT_EQ(dtls1_get_epoch(c12.sc(), SSL3_CC_WRITE), 0xffffu);
    EXPECT_EQ(dtls1_increment_epoch(c12.sc(), SSL3_CC_WRITE), 0);
    EXPECT_EQ(dtls1_get_epoch(c12.sc(), SSL3_CC_WRITE), 0xffffu);
    d->r_conn_epoch = 0xffff;
    EXPECT_EQ(dtls1_increment_epoch(c12.sc(), SSL3_CC_READ), 0);

    MsgConn c13(DTLS1_3_VERSION);
    d = c13.sc()->rlayer.d;
    d->w_conn_epoch = DTLS1_3_MAX_EPOCH - 1;
    EXPECT_EQ(dtls1_increment_epoch(c13.sc(), SSL3_CC_WRITE), 1);
    EXPECT_EQ(d->w_conn_epoch, DTLS1_3_MAX_EPOCH);
    EXPECT_EQ(dtls1_increment_epoch(c13.sc(), SSL3_CC_WRITE), 0);
    EXPECT_EQ(d->w_conn_epoch, DTLS1_3_MAX_EPOCH);

    std::string big(16385, 'a');
    size_t written = 0;
    ERR_clear_error();
    EXPECT_EQ(dtls1_write_bytes(c12.sc(), SSL3_RT_APPLICATION_DATA, big.data(), big.size(), &written), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_R_INTERNAL_ERROR);
    ERR_clear_error();
    MsgConn app(DTLS1_2_VERSION);
    app.sc()->statem.in_init = 0;
    EXPECT_EQ(dtls1_write_app_data_bytes(app.ssl, SSL3_RT_APPLICATION_DATA, big.data(), big.size(),
                                         &written),
              -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), SSL_R_DTLS_MESSAGE_TOO_BIG);
    ERR_clear_error();
}

// Application records kept for later: up to 100, duplicates once, handed
// back in epoch and sequence order; the 101st is lost.
TEST(DtlsRecordIo, KeptRecords)
{
    MsgConn c(DTLS1_2_VERSION);
    char byte = 'k';
    PENDING_RECORD rec = {};
    rec.type = SSL3_RT_APPLICATION_DATA;
    rec.data = reinterpret_cast<const unsigned char *>(&byte);
    rec.length = 1;
    for (uint64_t i = 0; i < 100; i++) {
        rec.epoch = (uint16_t)(1 + (i % 2));
        rec.seq_num = 1000 - i;
        ASSERT_EQ(dtls_buffer_record(c.sc(), &rec), 1);
        if (i == 50) {
            ASSERT_EQ(dtls_buffer_record(c.sc(), &rec), 1);  // a duplicate
            EXPECT_EQ(pqueue_size(c.sc()->rlayer.d->buffered_app_data), 51u);
        }
    }
    EXPECT_EQ(pqueue_size(c.sc()->rlayer.d->buffered_app_data), 100u);
    rec.seq_num = 5000;
    EXPECT_EQ(dtls_buffer_record(c.sc(), &rec), 0);  // the 101st
    EXPECT_EQ(pqueue_size(c.sc()->rlayer.d->buffered_app_data), 100u);
    EXPECT_EQ(dtls_has_buffered_app_data(c.sc()), 1);
    rec.consumed = 1;
    EXPECT_EQ(dtls_buffer_record(c.sc(), &rec), -1);  // partly read already
    uint64_t last = 0;
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(dtls1_take_kept_record(c.sc()), 1);
        PENDING_RECORD *r = &c.sc()->rlayer.records[0];
        const uint64_t key = ((uint64_t)r->epoch << 48) | r->seq_num;
        EXPECT_GT(key, last);
        last = key;
        ASSERT_EQ(ssl_release_pending_record(c.sc(), r, 0), 1);
    }
    EXPECT_EQ(dtls1_take_kept_record(c.sc()), 0);
}

}  // namespace
