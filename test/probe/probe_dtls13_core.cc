// DTLS 1.3 internals: pairs of endpoints in one thread over memory-packet
// BIOs, paused between steps to drop, hold back, reorder, forge or inject
// records and to look at the connection's internal state (acknowledgement
// lists, sent-message queue, timers, record layers); and the record layer's
// building blocks on their own (priority queue, record-number masks and
// reconstruction). Arguments: the server's PEM certificate and key.
#include <cstring>

#include "dtls13_core_frame.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/sslerr.h"

using namespace d13;

namespace {

// ---- Record-layer units ----

int test_pqueue_size(int idx)
{
    static const uint64_t priorities[] = {3, 1, 2, 4};
    static const size_t order[] = {1, 2, 0, 3};
    pqueue stack_queue{};
    pqueue other{};
    pqueue *queue = idx == 0 ? pqueue_create() : &stack_queue;
    pitem *items[TSRN_NELEM(priorities)] = {};
    pitem *duplicate = nullptr;
    int ok = 0;
    if (!TEST_ptr(queue) || !TEST_size_t_eq(pqueue_size(queue), 0) || !TEST_ptr_null(pqueue_pop(queue))
        || !TEST_size_t_eq(pqueue_size(queue), 0))
        goto end;
    for (size_t i = 0; i < TSRN_NELEM(priorities); i++) {
        if (!TEST_ptr(items[i] = pitem_new_u64(priorities[i], nullptr))
            || !TEST_ptr_eq(pqueue_insert(queue, items[i]), items[i])
            || !TEST_size_t_eq(pqueue_size(queue), i + 1))
            goto end;
    }
    if (!TEST_ptr(duplicate = pitem_new_u64(2, nullptr))
        || !TEST_ptr_null(pqueue_insert(queue, duplicate))
        || !TEST_size_t_eq(pqueue_size(queue), TSRN_NELEM(priorities)))
        goto end;
    for (size_t i = 0; i < TSRN_NELEM(order); i++) {
        pitem *want = items[order[i]];
        if (!TEST_ptr_eq(pqueue_peek(queue), want) || !TEST_size_t_eq(pqueue_size(queue), 4 - i)
            || !TEST_ptr_eq(pqueue_pop(queue), want) || !TEST_size_t_eq(pqueue_size(queue), 3 - i)
            || !TEST_ptr_eq(pqueue_insert(&other, want), want)
            || !TEST_size_t_eq(pqueue_size(&other), 1) || !TEST_size_t_eq(pqueue_size(queue), 3 - i)
            || !TEST_ptr_eq(pqueue_pop(&other), want) || !TEST_size_t_eq(pqueue_size(&other), 0))
            goto end;
    }
    for (int i = 0; i < 2; i++) {
        if (!TEST_ptr_null(pqueue_pop(queue)) || !TEST_size_t_eq(pqueue_size(queue), 0))
            goto end;
    }
    if (!TEST_ptr_eq(pqueue_insert(queue, items[0]), items[0]) || !TEST_size_t_eq(pqueue_size(queue), 1)
        || !TEST_ptr_eq(pqueue_pop(queue), items[0]) || !TEST_size_t_eq(pqueue_size(queue), 0))
        goto end;
    ok = 1;
end:
    // Whatever a failed check left queued goes before the items are freed.
    while (queue != nullptr && pqueue_pop(queue) != nullptr) {
    }
    while (pqueue_pop(&other) != nullptr) {
    }
    for (pitem *item : items)
        pitem_release(item);
    pitem_release(duplicate);
    if (idx == 0)
        pqueue_destroy(queue);
    return ok;
}

int test_dtls_crypt_sequence_number(int idx)
{
    static const char *const names[] = {"aes-128-ecb", "aes-256-ecb", "chacha20"};
    static const unsigned char key[32] = {0x6b, 0x1e, 0x73, 0x0c, 0x95, 0x2a, 0x44, 0xd8, 0x31, 0xf0, 0x0e,
                                          0x5c, 0xa7, 0x62, 0x19, 0x8b, 0xe4, 0x3d, 0x70, 0x26, 0xb9, 0x51,
                                          0x0a, 0xcf, 0x88, 0x14, 0x6e, 0x3b, 0xd2, 0x97, 0x05, 0x4a};
    static const unsigned char iv[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                         0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    unsigned char rec_data[16];
    for (size_t i = 0; i < sizeof(rec_data); i++)
        rec_data[i] = static_cast<unsigned char>(i);
    unsigned char initial_seq[2] = {0, 0};
    static const unsigned char zero_seq[2] = {0, 0};
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, names[idx], nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const int ok = TEST_ptr(cipher) && TEST_ptr(ctx)
                   && TEST_true(EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, 1))
                   && TEST_int_eq(dtls_crypt_sequence_number(ctx, initial_seq, sizeof(initial_seq), rec_data), 1)
                   && TEST_mem_ne(initial_seq, sizeof(initial_seq), zero_seq, sizeof(zero_seq))
                   && TEST_int_eq(dtls_crypt_sequence_number(ctx, initial_seq, sizeof(initial_seq), rec_data), 1)
                   && TEST_mem_eq(initial_seq, sizeof(initial_seq), zero_seq, sizeof(zero_seq));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

struct seq_row {
    uint64_t highest;
    uint64_t truncated;
    uint64_t seqlen;
    uint64_t seq_num;
};

// Around the wrap of the 8- and 16-bit windows (19-28), below the previous
// window (29-32), at exactly half a window, where the larger candidate wins
// (33-36), and at the top of the 64-bit space (37-44).
const seq_row seq_rows[] = {
    {0x0, 0x0, 1, 0x0},
    {0x0, 0x1, 1, 0x1},
    {0x0, 0x7F, 1, 0x7F},
    {0x0, 0x80, 1, 0x80},
    {0x0, 0x81, 1, 0x81},
    {0x0, 0xFF, 1, 0xFF},
    {0x0, 0x0, 2, 0x0},
    {0x0, 0x1, 2, 0x1},
    {0x0, 0x7FFF, 2, 0x7FFF},
    {0x0, 0x8000, 2, 0x8000},
    {0x0, 0x8001, 2, 0x8001},
    {0x0, 0x8002, 2, 0x8002},
    {0x0, 0x9C40, 2, 0x9C40},
    {0x0, 0xFFFF, 2, 0xFFFF},
    {0x5, 0x6, 2, 0x6},
    {0x5, 0x6, 1, 0x6},
    {0xC8, 0xC9, 2, 0xC9},
    {0x1234, 0x1235, 2, 0x1235},
    {0xFE, 0xFF, 1, 0xFF},
    {0xFF, 0x0, 1, 0x100},
    {0x100, 0x1, 1, 0x101},
    {0x1FE, 0xFF, 1, 0x1FF},
    {0x1FF, 0x0, 1, 0x200},
    {0xFFFE, 0xFFFF, 2, 0xFFFF},
    {0xFFFF, 0x0, 2, 0x10000},
    {0x10000, 0x1, 2, 0x10001},
    {0x1FFFE, 0xFFFF, 2, 0x1FFFF},
    {0x1FFFF, 0x0, 2, 0x20000},
    {0x20000, 0x1, 2, 0x20001},
    {0x100, 0xFF, 2, 0xFF},
    {0x100, 0xFE, 2, 0xFE},
    {0x10010, 0xF, 2, 0x1000F},
    {0x12C, 0x28, 1, 0x128},
    {0xC7, 0x48, 1, 0x148},
    {0x12B, 0xAC, 1, 0x1AC},
    {0x180FF, 0x100, 2, 0x20100},
    {0x100FF, 0x8100, 2, 0x18100},
    {0xFFFFFFFFFFFFFFFF, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFFFFFF, 0xFFFF, 2, 0xFFFFFFFFFFFFFFFF},
    {0xFFFFFFFFFFFFFFFF, 0xFFC0, 2, 0xFFFFFFFFFFFFFFC0},
    {0xFFFFFFFFFFFFFFFF, 0x5, 1, 0xFFFFFFFFFFFFFF05},
    {0xFFFFFFFFFFFFFFFE, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFEFFFF, 0x0, 2, 0xFFFFFFFFFFFF0000},
    {0xFFFFFFFFFFFEFFFF, 0x1, 2, 0xFFFFFFFFFFFF0001},
    {0xFFFFFFFFFFFEFFFF, 0x8000, 2, 0xFFFFFFFFFFFF8000},
};

int test_seq_num_reconstruction(int idx)
{
    const seq_row *t = &seq_rows[idx];
    const uint64_t seq_num = dtls13_reconstruct_seq_num(t->highest, t->truncated, t->seqlen);
    const uint64_t mask = t->seqlen == 1 ? 0xFFu : 0xFFFFu;
    return TEST_uint64_eq(seq_num, t->seq_num) && TEST_uint64_eq(seq_num & mask, t->truncated);
}

// ---- ACK content, coverage and bounds ----

int test_dtls13_ack_length(int idx)
{
    unsigned char ack[19] = {};
    const size_t len = idx < 2 ? 2 : 18;
    const int trailing = idx % 2;
    ack[1] = static_cast<unsigned char>(len - 2);
    ack[len] = 0xFF;
    PACKET pkt;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    BIO *wbio = nullptr;
    int ok = TEST_true(PACKET_buf_init(&pkt, ack, len + trailing)) && TEST_ptr(ctx = SSL_CTX_new(DTLS_method()))
             && TEST_ptr(ssl = SSL_new(ctx)) && TEST_ptr(sc = SSL_CONNECTION_FROM_SSL(ssl))
             && TEST_ptr(wbio = BIO_new(BIO_s_mem()));
    if (ok) {
        SSL_set0_wbio(ssl, wbio);
        if (trailing == 0)
            ok = TEST_int_eq(dtls_process_ack(sc, &pkt), MSG_PROCESS_FINISHED_READING);
        else
            ok = TEST_int_eq(dtls_process_ack(sc, &pkt), MSG_PROCESS_ERROR)
                 && TEST_int_eq(ERR_GET_REASON(ERR_peek_last_error()), SSL_R_LENGTH_TOO_LONG);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return ok;
}

int test_dtls13_ack_list_bound(void)
{
    static const size_t max_records = 1023;
    pair p;
    if (!p.connect(0) || !TEST_size_t_eq(tsrn_list_record_number_num(&p.sc->d1->ack_rec_num), 0))
        return 0;
    const uint16_t seq = p.cc->d1->next_handshake_write_seq;
    const unsigned char frag[13] = {SSL3_MT_KEY_UPDATE, 0, 0, 2, static_cast<unsigned char>(seq >> 8),
                                    static_cast<unsigned char>(seq), 0, 0, 0, 0, 0, 1, 0};
    for (size_t i = 0; i < 2046; i++) {
        size_t written = 0;
        unsigned char buf[1];
        if (!TEST_int_eq(dtls1_write_bytes(p.cc, SSL3_RT_HANDSHAKE, frag, sizeof(frag), &written), 1)
            || !TEST_size_t_eq(written, 13) || !TEST_int_gt(BIO_flush(SSL_get_wbio(p.client)), 0)
            || !TEST_int_eq(SSL_get_error(p.server, SSL_read(p.server, buf, 1)), SSL_ERROR_WANT_READ)
            || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
            || !TEST_size_t_eq(tsrn_list_record_number_num(&p.sc->d1->ack_rec_num),
                               i < max_records ? i + 1 : max_records))
            return 0;
    }
    return 1;
}

int test_dtls13_ack_bitmap_oob(void)
{
    pair p;
    hm_fragment *msg = nullptr;
    if (!setup_interrupted_ticket_retransmit(p, &msg)
        || !TEST_size_t_ge(tsrn_list_record_number_num(&msg->rec_nums), 3))
        return 0;
    const dtls1_record_number *pick = nullptr;
    for (const dtls1_record_number *r = tsrn_list_record_number_head(&msg->rec_nums); r != nullptr;
         r = r->next) {
        if (pick == nullptr || r->frag_off + r->frag_len > pick->frag_off + pick->frag_len)
            pick = r;
    }
    if (!TEST_ptr(pick))
        return 0;
    park_timer(p.sc);
    unsigned char buf[1] = {0};
    return send_ack_for(p.cc, &pick, 1) && TEST_int_eq(read_error(p.server, 2048), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_write(p.server, "s", 1), 1) && TEST_int_eq(SSL_read(p.client, buf, 1), 1)
           && TEST_int_eq(buf[0], 's');
}

int test_dtls13_ack_records(int idx)
{
    pair p;
    if (!p.contexts(0) || !TEST_true(SSL_CTX_set_session_ticket_cb(p.sctx, large_ticket_cb, nullptr, nullptr))
        || !p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    SSL_set_options(p.server, kOpNoQueryMtu);
    SSL_set_options(p.client, kOpNoQueryMtu);
    if (!TEST_long_gt(SSL_set_mtu(p.server, 256), 0) || !TEST_long_gt(SSL_set_mtu(p.client, idx == 1 ? 1500 : 256), 0)
        || !TEST_long_gt(SSL_ctrl(p.client, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 512, nullptr), 0))
        return 0;
    if (!TEST_true(SSL_new_session_ticket(p.server)) || !TEST_int_eq(SSL_write(p.server, "s", 1), 1))
        return 0;
    pitem *item = pqueue_peek(&p.sc->d1->sent_messages);
    if (!TEST_ptr(item))
        return 0;
    hm_fragment *msg = static_cast<hm_fragment *>(item->data);
    const size_t limit = idx == 1 ? 512 : DTLS_app_data_mtu(p.client);
    if (!TEST_size_t_gt(DTLS13_ACK_HEADER_LEN + DTLS13_RECORD_NUMBER_LEN * tsrn_list_record_number_num(&msg->rec_nums),
                        limit))
        return 0;
    park_timer(p.sc);
    unsigned char buf[1] = {0};
    if (idx == 2) {
        BIO *retry = BIO_new(bio_s_maybe_retry());
        if (!TEST_ptr(retry))
            return 0;
        p.loose_bio = retry;
        if (!TEST_true(BIO_up_ref(SSL_get_wbio(p.client))))
            return 0;
        BIO_push(retry, SSL_get_wbio(p.client));
        p.loose_bio = nullptr;
        SSL_set0_wbio(p.client, retry);
        if (!TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.client), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 1, nullptr), 1)
            || !TEST_int_eq(SSL_get_error(p.client, SSL_read(p.client, buf, 1)), SSL_ERROR_WANT_WRITE)
            || !TEST_size_t_gt(p.cc->init_off, 0)
            || !TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.client), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 100, nullptr), 1))
            return 0;
    }
    if (!TEST_int_eq(SSL_read(p.client, buf, 1), 1) || !TEST_int_eq(buf[0], 's')
        || !TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
        || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 0) || !TEST_true(timer_stopped(p.sc)))
        return 0;
    return TEST_int_eq(SSL_write(p.client, "c", 1), 1) && TEST_int_eq(SSL_read(p.server, buf, 1), 1)
           && TEST_int_eq(buf[0], 'c');
}

int test_dtls13_ack_coverage(int idx)
{
    const bool server_side = idx == 1;
    pair p;
    if (!p.contexts(server_side ? 2 : 0))
        return 0;
    if (!server_side)
        SSL_CTX_set_verify(p.sctx, SSL_VERIFY_PEER, nullptr);
    if (!p.objects())
        return 0;
    int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ))
        return 0;
    r = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ))
        return 0;
    r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ) || !TEST_int_eq(SSL_accept(p.server), 1))
        return 0;
    SSL *sender = server_side ? p.server : p.client;
    SSL *peer = server_side ? p.client : p.server;
    SSL_CONNECTION *sc = server_side ? p.sc : p.cc;
    SSL_CONNECTION *psc = server_side ? p.cc : p.sc;
    if (!server_side) {
        unsigned char discard[2048];
        if (!TEST_int_gt(BIO_read(SSL_get_rbio(p.client), discard, sizeof(discard)), 0)
            || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0))
            return 0;
    }
    if (!TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 2) || !TEST_false(timer_stopped(sc)))
        return 0;
    if (!server_side
        && (!TEST_size_t_eq(pqueue_size(&psc->d1->sent_messages), 0) || !TEST_true(timer_stopped(psc))))
        return 0;
    sent_walk w = walk_sent(sc);
    hm_fragment *msg = w.last;
    if (!TEST_ptr(msg))
        return 0;
    const dtls1_record_number *recnum = tsrn_list_record_number_head(&msg->rec_nums);
    if (!TEST_ptr(recnum))
        return 0;
    uint64_t epoch = recnum->epoch, seqnum = recnum->seq;
    const TSRN_TIME timeout = park_timer(sc);
    for (int i = 0; i < 5; i++) {
        const bool appdata = server_side || i == 4;
        const bool complete = i == 4;
        if (i == 4) {
            hm_fragment *unacked = walk_sent(sc).first;
            const dtls1_record_number *first = unacked == nullptr ? nullptr : tsrn_list_record_number_head(&unacked->rec_nums);
            if (!TEST_ptr(first))
                return 0;
            const uint64_t oldseq = first->seq;
            expire_timer(sc);
            if (!TEST_int_gt(DTLSv1_handle_timeout(sender), 0)
                || !TEST_true(tsrn_list_record_number_is_empty(&msg->rec_nums)))
                return 0;
            const dtls1_record_number *last = tsrn_list_record_number_tail(&unacked->rec_nums);
            if (!TEST_ptr(last) || !TEST_uint64_gt(last->seq, oldseq)
                || !TEST_size_t_eq(tsrn_list_record_number_num(&unacked->rec_nums), 2))
                return 0;
            sc->d1->next_timeout = timeout;
            epoch = first->epoch;
            seqnum = first->seq;
        }
        unsigned char ack[18];
        WPACKET pkt;
        size_t acklen = 0, written = 0;
        if (!TEST_true(WPACKET_init_static_len(&pkt, ack, sizeof(ack), 2)))
            return 0;
        int ok = 1;
        if (i >= 1)
            ok = TEST_true(WPACKET_put_bytes_u64(&pkt, epoch))
                 && TEST_true(WPACKET_put_bytes_u64(&pkt, i == 1 ? seqnum + 1000 : seqnum));
        ok = ok && TEST_true(WPACKET_finish(&pkt)) && TEST_true(WPACKET_get_total_written(&pkt, &acklen));
        WPACKET_drop_subs(&pkt);
        if (!ok || !TEST_int_eq(dtls1_write_bytes(psc, SSL3_RT_ACK, ack, acklen, &written), 1)
            || !TEST_size_t_eq(written, acklen) || !TEST_int_eq(SSL_write(peer, "x", 1), 1)
            || !TEST_int_gt(BIO_flush(psc->wbio), 0))
            return 0;
        unsigned char buf[1] = {0};
        const int rr = SSL_read(sender, buf, 1);
        if (!TEST_int_eq(SSL_get_error(sender, rr), appdata ? SSL_ERROR_NONE : SSL_ERROR_WANT_READ)
            || (appdata && !TEST_int_eq(buf[0], 'x'))
            || !TEST_int_eq(SSL_get_state(sender), appdata ? TLS_ST_OK : TLS_ST_CW_FINISHED)
            || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), complete ? 0 : 2)
            || !TEST_int_eq(tsrn_time_compare(sc->d1->next_timeout, complete ? tsrn_time_zero() : timeout), 0))
            return 0;
        if (!appdata && !TEST_size_t_eq(pqueue_size(sc->rlayer.d->buffered_app_data), static_cast<size_t>(i) + 1))
            return 0;
        if (i < 4 && !TEST_int_eq(tsrn_list_record_number_is_empty(&msg->rec_nums), i >= 2))
            return 0;
    }
    return 1;
}

// ---- ACK history and loss recovery ----

int test_dtls13_finished_ack_history(int idx)
{
    const int retransmits = idx == 0 ? 1 : 3;
    pair p;
    if (!p.contexts(0) || !p.objects() || !step_handshake(p)
        || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 1)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0))
        return 0;
    hm_fragment *msg = walk_sent(p.cc).first;
    if (!TEST_ptr(msg) || !TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), 1))
        return 0;
    for (int i = 0; i < retransmits; i++) {
        expire_timer(p.cc);
        if (!TEST_true(SSL_handle_events(p.client)))
            return 0;
    }
    return TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), static_cast<size_t>(retransmits) + 1)
           && TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.cc))
           && TEST_false(dtls_any_sent_messages_are_missing_acknowledge(p.cc))
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

int test_dtls13_finished_ack_loss_recovers(void)
{
    pair p;
    if (!p.contexts(0) || !p.objects() || !step_handshake(p)
        || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 1)
        || !TEST_int_gt(drain(SSL_get_rbio(p.client)), 0)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0))
        return 0;
    expire_timer(p.cc);
    return TEST_true(SSL_handle_events(p.client)) && TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0)
           && TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK)
           && TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.cc))
           && data_both_ways(p);
}

// The connection after the server asked for the client's certificate: its
// CertificateRequest is queued.
int pha_requested(pair &p)
{
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_post_handshake_auth(p.cctx, 1);
    if (!p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    return TEST_true(SSL_verify_client_post_handshake(p.server)) && TEST_int_eq(SSL_do_handshake(p.server), 1)
           && TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 1);
}

int test_dtls13_pha_ack_retransmit(void)
{
    static const int pha_ext_received = 2;
    pair p;
    if (!pha_requested(p) || !TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
        || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 2))
        return 0;
    unsigned char discard[2048];
    if (!TEST_int_gt(BIO_read(SSL_get_rbio(p.client), discard, sizeof(discard)), 0)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0))
        return 0;
    expire_timer(p.cc);
    return TEST_long_gt(DTLSv1_handle_timeout(p.client), 0)
           && TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0)
           && TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ) && TEST_true(SSL_is_init_finished(p.client))
           && TEST_true(SSL_is_init_finished(p.server))
           && TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.cc))
           && TEST_int_eq(p.sc->post_handshake_auth, pha_ext_received);
}

// Datagrams of one retransmission round, of up to 1024 bytes each.
struct frag_round {
    unsigned char frag[8][1024];
    size_t fraglen[8];
    size_t nfrags = 0;
};

int capture_round(BIO *bio, frag_round *fr)
{
    fr->nfrags = 0;
    for (;;) {
        const int n = BIO_read(bio, fr->frag[fr->nfrags], sizeof(fr->frag[0]));
        if (n <= 0)
            break;
        fr->fraglen[fr->nfrags++] = static_cast<size_t>(n);
        if (!TEST_int_lt(static_cast<int>(fr->nfrags), static_cast<int>(TSRN_NELEM(fr->frag))))
            return 0;
    }
    return TEST_size_t_gt(fr->nfrags, 1);
}

// The record number `back` steps before the tail of the list (0: the tail).
const dtls1_record_number *recnum_from_tail(const dtls1_record_number_list *l, size_t back)
{
    const size_t n = tsrn_list_record_number_num(l);
    if (back >= n)
        return nullptr;
    const dtls1_record_number *r = tsrn_list_record_number_head(l);
    for (size_t i = 0; r != nullptr && i < n - 1 - back; i++)
        r = r->next;
    return r;
}

int test_dtls13_ticket_ack_history_fragmented(int idx)
{
    ticket_count = 0;
    pair p;
    if (!p.contexts(1))
        return 0;
    SSL_CTX_set_session_cache_mode(p.cctx, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    if (!p.objects())
        return 0;
    if (idx == 1) {
        SSL_set_options(p.server, kOpNoQueryMtu);
        if (!TEST_long_gt(SSL_set_mtu(p.server, 257), 0)
            || !TEST_true(create_bare_ssl_connection_ex(p.server, p.client, SSL_ERROR_NONE, 1, 0, nullptr, nullptr)))
            return 0;
    } else if (!TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE))) {
        return 0;
    }
    BIO *bio = SSL_get_rbio(p.client);
    const int tickets_before = idx == 0 ? 1 : 0;
    if (!TEST_int_eq(ticket_count, tickets_before) || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 1))
        return 0;
    if (idx == 0) {
        if (!TEST_int_gt(drain(SSL_get_rbio(p.server)), 0))
            return 0;
        SSL_set_options(p.server, kOpNoQueryMtu);
        if (!TEST_long_gt(SSL_set_mtu(p.server, 257), 0))
            return 0;
        expire_timer(p.sc);
        if (!TEST_true(SSL_handle_events(p.server)))
            return 0;
    }
    static frag_round fr;
    if (!capture_round(bio, &fr))
        return 0;
    pitem *item = pqueue_peek(&p.sc->d1->sent_messages);
    hm_fragment *msg = item == nullptr ? nullptr : static_cast<hm_fragment *>(item->data);
    if (!TEST_ptr(msg)
        || !TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), fr.nfrags + (idx == 0 ? 1 : 0)))
        return 0;
    const dtls1_record_number *r = tsrn_list_record_number_head(&msg->rec_nums);
    if (idx == 0 && r != nullptr)
        r = r->next;
    if (!TEST_ptr(r))
        return 0;
    const size_t round1_frag0_len = r->frag_len;
    if (!deliver(bio, fr.frag[0], fr.fraglen[0]) || !TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
        || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 1) || !TEST_int_eq(ticket_count, tickets_before))
        return 0;
    if (!TEST_long_gt(SSL_set_mtu(p.server, 256), 0))
        return 0;
    expire_timer(p.sc);
    if (!TEST_true(SSL_handle_events(p.server)) || !capture_round(bio, &fr))
        return 0;
    r = recnum_from_tail(&msg->rec_nums, fr.nfrags - 1);
    if (!TEST_ptr(r) || !TEST_size_t_gt(round1_frag0_len, r->frag_len))
        return 0;
    for (size_t i = 1; i < fr.nfrags; i++)
        if (!deliver(bio, fr.frag[i], fr.fraglen[i]))
            return 0;
    return TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
           && TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.sc))
           && TEST_int_eq(ticket_count, 1) && data_both_ways(p);
}

int test_dtls13_ticket_ack_retransmit(int idx)
{
    const bool interrupted = (idx & 1) != 0;
    const bool fragmenting = (idx & 2) != 0;
    const bool key_update = idx / 4 != 0;
    ticket_count = 0;
    pair p;
    if (!TEST_true(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), DTLS1_3_VERSION,
                                       DTLS1_3_VERSION, &p.sctx, &p.cctx, cert, privkey)))
        return 0;
    SSL_CTX_set_session_cache_mode(p.cctx, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    if (!p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    const uint16_t readseq = p.cc->d1->handshake_read_seq;
    uint16_t writeseq = p.cc->d1->next_handshake_write_seq;
    if (!TEST_int_eq(ticket_count, 2) || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 2))
        return 0;
    TSRN_TIME client_timeout = tsrn_time_zero();
    if (key_update) {
        if (!TEST_true(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED)))
            return 0;
        const int r = SSL_do_handshake(p.client);
        if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
            || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 1))
            return 0;
        client_timeout = park_timer(p.cc);
        writeseq = p.cc->d1->next_handshake_write_seq;
    }
    if (fragmenting) {
        SSL_set_options(p.server, kOpNoQueryMtu);
        if (!TEST_long_gt(SSL_set_mtu(p.server, 256), 0))
            return 0;
    }
    if (interrupted) {
        BIO *retry = BIO_new(bio_s_maybe_retry());
        if (!TEST_ptr(retry))
            return 0;
        p.loose_bio = retry;
        if (!TEST_true(BIO_up_ref(SSL_get_wbio(p.client))))
            return 0;
        BIO_push(retry, SSL_get_wbio(p.client));
        p.loose_bio = nullptr;
        SSL_set0_wbio(p.client, retry);
    }
    for (int i = 0; i < 2; i++) {
        if (!TEST_int_gt(drain(SSL_get_rbio(p.server)), 0))
            return 0;
        expire_timer(p.sc);
        if (!TEST_long_gt(DTLSv1_handle_timeout(p.server), 0))
            return 0;
        piterator it = pqueue_first(&p.sc->d1->sent_messages);
        for (pitem *item; (item = pqueue_next(&it)) != nullptr;) {
            const size_t records = tsrn_list_record_number_num(&static_cast<hm_fragment *>(item->data)->rec_nums);
            if (fragmenting ? !TEST_size_t_gt(records, 1) : !TEST_size_t_eq(records, static_cast<size_t>(i) + 2))
                return 0;
        }
        if (interrupted
            && (!TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.client), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 0, nullptr), 1)
                || !TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_WRITE)
                || !TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_WRITE)
                || !TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.client), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 100, nullptr),
                                 1)))
            return 0;
        if (!TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
            || !TEST_int_eq(SSL_get_state(p.client), key_update ? TLS_ST_CW_KEY_UPDATE : TLS_ST_OK)
            || !TEST_int_eq(ticket_count, 2) || !TEST_uint_eq(p.cc->d1->handshake_read_seq, readseq)
            || !TEST_uint_eq(p.cc->d1->next_handshake_write_seq, writeseq)
            || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
            || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 2) || !TEST_false(timer_stopped(p.sc))
            || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), key_update ? 1 : 0)
            || !TEST_int_eq(tsrn_time_compare(p.cc->d1->next_timeout, client_timeout), 0))
            return 0;
    }
    if (key_update)
        return 1;
    return TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.sc))
           && TEST_long_eq(DTLSv1_handle_timeout(p.server), 0) && data_both_ways(p);
}

// ---- Reordered, delayed and plaintext ACKs ----

int flight_start(pair &p, size_t mtu);

// A plaintext ACK record: the 13-byte header (epoch 0, the sequence number
// given) in front of the body already written at buf + 13.
size_t plaintext_ack_header(unsigned char *buf, uint64_t seq, size_t bodylen)
{
    buf[0] = SSL3_RT_ACK;
    buf[1] = 0xFE;
    buf[2] = 0xFD;
    buf[3] = buf[4] = 0;
    for (int i = 0; i < 6; i++)
        buf[5 + i] = static_cast<unsigned char>(seq >> (8 * (5 - i)));
    buf[11] = static_cast<unsigned char>(bodylen >> 8);
    buf[12] = static_cast<unsigned char>(bodylen);
    return DTLS1_RT_HEADER_LENGTH + bodylen;
}

int test_dtls13_plaintext_ack_epoch(int idx)
{
    pair p;
    if (!p.contexts(0) || !p.objects() || !flight_start(p, 400)
        || !TEST_uint64_eq(dtls1_get_epoch(p.sc, SSL3_CC_READ), 0))
        return 0;
    size_t n0 = 0, n2 = 0;
    {
        unsigned char dg[2048];
        int ret;
        while ((ret = BIO_read(SSL_get_rbio(p.client), dg, sizeof(dg))) > 0) {
            size_t d0 = 0, d2 = 0;
            if (!TEST_true(count_dgram_records(dg, static_cast<size_t>(ret), &d0, &d2)))
                return 0;
            n0 += d0;
            n2 += d2;
        }
    }
    const sent_walk before = walk_sent(p.sc);
    if (!TEST_size_t_gt(n0, 0) || !TEST_size_t_gt(n2, 0) || !TEST_size_t_eq(before.nacked, 0)
        || !TEST_size_t_ge(before.unacked_recs, n0) || !TEST_false(timer_stopped(p.sc)))
        return 0;
    unsigned char ack[2048] = {};
    WPACKET pkt;
    size_t bodylen = 0;
    if (!TEST_true(WPACKET_init_static_len(&pkt, ack + DTLS1_RT_HEADER_LENGTH, sizeof(ack) - DTLS1_RT_HEADER_LENGTH, 2)))
        return 0;
    int ok = 1;
    for (size_t j = 0; ok && idx >= 1 && j < n0; j++)
        ok = TEST_true(WPACKET_put_bytes_u64(&pkt, 0)) && TEST_true(WPACKET_put_bytes_u64(&pkt, j));
    for (size_t j = 0; ok && idx == 2 && j < n2; j++)
        ok = TEST_true(WPACKET_put_bytes_u64(&pkt, 2)) && TEST_true(WPACKET_put_bytes_u64(&pkt, j));
    ok = ok && TEST_true(WPACKET_finish(&pkt)) && TEST_true(WPACKET_get_total_written(&pkt, &bodylen));
    WPACKET_drop_subs(&pkt);
    if (!ok)
        return 0;
    const size_t acklen = plaintext_ack_header(ack, 0, bodylen);
    if (!deliver(SSL_get_rbio(p.server), ack, acklen))
        return 0;
    const TSRN_TIME timeout = park_timer(p.sc);
    const int r = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_EARLY_DATA) || !TEST_false(SSL_is_init_finished(p.server))
        || !TEST_int_eq(tsrn_time_compare(p.sc->d1->next_timeout, timeout), 0))
        return 0;
    const sent_walk after = walk_sent(p.sc);
    size_t remaining2 = 0;
    piterator it = pqueue_first(&p.sc->d1->sent_messages);
    for (pitem *item; (item = pqueue_next(&it)) != nullptr;) {
        const hm_fragment *m = static_cast<const hm_fragment *>(item->data);
        for (const dtls1_record_number *rn = tsrn_list_record_number_head(&m->rec_nums); rn != nullptr; rn = rn->next)
            remaining2 += rn->epoch == 2;
    }
    return TEST_size_t_eq(after.nmsgs, before.nmsgs) && TEST_size_t_eq(remaining2, n2)
           && TEST_size_t_eq(after.nacked, idx == 0 ? 0 : 1)
           && TEST_size_t_eq(after.unacked_recs, idx == 0 ? before.unacked_recs : before.unacked_recs - n0);
}

// The datagrams waiting in bio, each no longer than one store slot.
struct wide_store {
    unsigned char dg[32][2048];
    size_t dglen[32];
    size_t ndg = 0;
};

int take_wide(BIO *bio, wide_store *st, bool no_encrypted)
{
    st->ndg = 0;
    while (BIO_ctrl_pending(bio) > 0) {
        if (!TEST_int_lt(static_cast<int>(st->ndg), static_cast<int>(TSRN_NELEM(st->dg)))
            || !TEST_size_t_le(BIO_ctrl_pending(bio), sizeof(st->dg[0])))
            return 0;
        const int n = BIO_read(bio, st->dg[st->ndg], sizeof(st->dg[0]));
        if (!TEST_int_gt(n, 0))
            return 0;
        size_t n0 = 0, n2 = 0;
        if (!TEST_true(count_dgram_records(st->dg[st->ndg], static_cast<size_t>(n), &n0, &n2))
            || (no_encrypted && !TEST_size_t_eq(n2, 0)))
            return 0;
        st->dglen[st->ndg++] = static_cast<size_t>(n);
    }
    return TEST_size_t_gt(st->ndg, 0);
}

int test_dtls13_delayed_server_ack(int idx)
{
    const bool one_record = idx % 2 == 1;
    const bool ack_first = idx < 2;
    int calls = 0;
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_cert_cb(p.sctx, counting_cert_cb, &calls);
    if (!p.objects())
        return 0;
    SSL_set_options(p.server, kOpNoQueryMtu);
    if (!TEST_long_gt(SSL_set_mtu(p.server, 1200), 0))
        return 0;
    int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ))
        return 0;
    static wide_store st;
    BIO *sbio = SSL_get_rbio(p.server);
    if (!take_wide(sbio, &st, true) || !TEST_size_t_gt(st.dglen[0], DTLS1_RT_HEADER_LENGTH)
        || !TEST_int_eq(st.dg[0][0], SSL3_RT_HANDSHAKE)
        || !TEST_int_eq(st.dg[0][DTLS1_RT_HEADER_LENGTH], SSL3_MT_CLIENT_HELLO))
        return 0;
    uint64_t hello_seq = 0;
    for (int i = 0; i < 6; i++)
        hello_seq = (hello_seq << 8) | st.dg[0][5 + i];
    for (size_t i = 0; i < st.ndg; i++)
        if (!deliver(sbio, st.dg[i], st.dglen[i]))
            return 0;
    r = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_X509_LOOKUP) || !TEST_int_eq(calls, 1))
        return 0;
    r = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ) || !TEST_int_eq(calls, 2))
        return 0;
    p.cc->d1->next_timeout = park_timer(p.sc);
    BIO *bio = SSL_get_rbio(p.client);
    if (!take_wide(bio, &st, false))
        return 0;
    // The plaintext records of each datagram go to the client; the walk
    // stops at the first datagram that holds an encrypted record.
    size_t first_enc = st.ndg, enc_off = 0;
    uint64_t seq = 0;
    for (size_t i = 0; i < st.ndg && first_enc == st.ndg; i++) {
        size_t off = 0;
        while (off < st.dglen[i] && (st.dg[i][off] & 0xE0) != 0x20) {
            const unsigned char *rec = st.dg[i] + off;
            const size_t remaining = st.dglen[i] - off;
            if (!TEST_size_t_ge(remaining, DTLS1_RT_HEADER_LENGTH) || !TEST_int_eq(rec[0], SSL3_RT_HANDSHAKE))
                return 0;
            const size_t total = DTLS1_RT_HEADER_LENGTH + ((static_cast<size_t>(rec[11]) << 8) | rec[12]);
            if (!TEST_size_t_le(total, remaining))
                return 0;
            seq = 0;
            for (int k = 0; k < 6; k++)
                seq = (seq << 8) | rec[5 + k];
            off += total;
        }
        if (off > 0 && !deliver(bio, st.dg[i], off))
            return 0;
        if (off < st.dglen[i]) {
            first_enc = i;
            enc_off = off;
        }
    }
    if (!TEST_size_t_lt(first_enc, st.ndg))
        return 0;
    r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_CR_SRVR_HELLO)
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_READ), 0)
        || !TEST_uint64_lt(seq, (UINT64_C(1) << 48) - 1))
        return 0;
    unsigned char ack[DTLS1_RT_HEADER_LENGTH + 2 + DTLS13_RECORD_NUMBER_LEN] = {};
    size_t bodylen = 2;
    if (one_record) {
        ack[DTLS1_RT_HEADER_LENGTH + 1] = DTLS13_RECORD_NUMBER_LEN;
        for (int k = 0; k < 8; k++)
            ack[DTLS1_RT_HEADER_LENGTH + 2 + 15 - k] = static_cast<unsigned char>(hello_seq >> (8 * k));
        bodylen += DTLS13_RECORD_NUMBER_LEN;
    }
    const size_t acklen = plaintext_ack_header(ack, seq + 1, bodylen);
    if (!TEST_size_t_eq(acklen, one_record ? 31 : 15))
        return 0;
    for (int step = 0; step < 2; step++) {
        if ((step == 0) == ack_first) {
            const int state = SSL_get_state(p.client);
            if (!deliver(bio, ack, acklen))
                return 0;
            r = SSL_connect(p.client);
            if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
                || !TEST_int_eq(SSL_get_state(p.client), state) || !TEST_size_t_eq(BIO_ctrl_pending(bio), 0))
                return 0;
        } else {
            if (!deliver(bio, st.dg[first_enc] + enc_off, st.dglen[first_enc] - enc_off))
                return 0;
            for (size_t i = first_enc + 1; i < st.ndg; i++)
                if (!deliver(bio, st.dg[i], st.dglen[i]))
                    return 0;
            r = SSL_connect(p.client);
            if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ)
                || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_READ), 3))
                return 0;
        }
    }
    return TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE))
           && TEST_true(SSL_is_init_finished(p.server)) && TEST_true(SSL_is_init_finished(p.client))
           && data_both_ways(p);
}

// ---- Server flight acknowledgement and retransmission ----

int first_encrypted(const dgram_store &st, size_t *first_enc)
{
    for (size_t i = 0; i < st.ndg; i++) {
        if (st.dglen[i] > 0 && st.dg[i][0] != SSL3_RT_HANDSHAKE) {
            *first_enc = i;
            return 1;
        }
    }
    return 0;
}

int count_store(const dgram_store &st, size_t *n0, size_t *n2)
{
    *n0 = *n2 = 0;
    for (size_t i = 0; i < st.ndg; i++) {
        size_t d0 = 0, d2 = 0;
        if (!TEST_true(count_dgram_records(st.dg[i], st.dglen[i], &d0, &d2)))
            return 0;
        *n0 += d0;
        *n2 += d2;
    }
    return 1;
}

int flight_start(pair &p, size_t mtu)
{
    SSL_set_options(p.server, kOpNoQueryMtu);
    if (!TEST_long_gt(SSL_set_mtu(p.server, static_cast<long>(mtu)), 0))
        return 0;
    const int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ))
        return 0;
    const int a = SSL_accept(p.server);
    return TEST_int_eq(SSL_get_error(p.server, a), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_get_state(p.server), TLS_ST_EARLY_DATA);
}

int finish_flight_test(pair &p)
{
    const int r = SSL_connect(p.client);
    return TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ) && TEST_int_eq(SSL_accept(p.server), 1)
           && TEST_int_eq(read_error(p.client, 2048), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

int test_dtls13_server_flight_full_ack(void)
{
    int calls = 0;
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_verify(p.sctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_cb(p.cctx, counting_cert_cb, &calls);
    if (!p.objects() || !flight_start(p, 400))
        return 0;
    BIO *bio = SSL_get_rbio(p.client);
    static dgram_store st;
    size_t n0 = 0, n2 = 0;
    if (!take_datagrams(bio, &st) || !count_store(st, &n0, &n2))
        return 0;
    for (size_t i = 0; i < st.ndg; i++)
        if (!deliver(bio, st.dg[i], st.dglen[i]))
            return 0;
    const int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_X509_LOOKUP) || !TEST_int_eq(calls, 1)
        || !send_client_ack(p.cc, n0, 0, n2))
        return 0;
    park_timer(p.sc);
    const int a = SSL_accept(p.server);
    const sent_walk w = walk_sent(p.sc);
    if (!TEST_int_eq(SSL_get_error(p.server, a), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_EARLY_DATA) || !TEST_size_t_eq(w.nmsgs, 0)
        || !TEST_size_t_eq(w.unacked_recs, 0) || !TEST_true(timer_stopped(p.sc))
        || !TEST_false(SSL_is_init_finished(p.server)))
        return 0;
    const int r2 = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r2), SSL_ERROR_WANT_READ) || !TEST_int_eq(calls, 2))
        return 0;
    return TEST_int_eq(SSL_accept(p.server), 1) && TEST_int_eq(read_error(p.client, 2048), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

int test_dtls13_server_flight_partial_ack(void)
{
    pair p;
    if (!p.contexts(0) || !p.objects() || !flight_start(p, 400))
        return 0;
    BIO *bio = SSL_get_rbio(p.client);
    static dgram_store st;
    if (!take_datagrams(bio, &st) || !TEST_size_t_ge(st.ndg, 3))
        return 0;
    sent_walk w = walk_sent(p.sc);
    if (!TEST_size_t_ge(w.nmsgs, 3) || !TEST_size_t_eq(w.nacked, 0) || !TEST_ptr(w.first) || !TEST_ptr(w.last)
        || !TEST_int_eq(w.first->msg_header.type, SSL3_MT_SERVER_HELLO)
        || !TEST_int_eq(w.last->msg_header.type, SSL3_MT_FINISHED))
        return 0;
    size_t n0 = 0, n2 = 0, first_enc = 0;
    if (!count_store(st, &n0, &n2) || !TEST_size_t_gt(n0, 0) || !TEST_size_t_gt(n2, 0)
        || !TEST_true(first_encrypted(st, &first_enc)) || !TEST_size_t_gt(first_enc, 0)
        || !TEST_size_t_le(first_enc + 2, st.ndg - 1))
        return 0;
    for (size_t i = 0; i <= first_enc; i++)
        if (!deliver(bio, st.dg[i], st.dglen[i]))
            return 0;
    if (!deliver(bio, st.dg[st.ndg - 1], st.dglen[st.ndg - 1]))
        return 0;
    int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ) || !send_client_ack(p.cc, n0, n2 - 1, n2))
        return 0;
    park_timer(p.sc);
    r = SSL_accept(p.server);
    w = walk_sent(p.sc);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(SSL_get_state(p.server), TLS_ST_EARLY_DATA) || !TEST_size_t_eq(w.nacked, 2)
        || !TEST_size_t_gt(w.unacked_recs, 0))
        return 0;
    const size_t unacked_recs = w.unacked_recs;
    expire_timer(p.sc);
    if (!TEST_true(SSL_handle_events(p.server)))
        return 0;
    w = walk_sent(p.sc);
    if (!TEST_size_t_eq(w.nacked, 2) || !TEST_size_t_gt(w.unacked_recs, unacked_recs)
        || !TEST_size_t_gt(BIO_ctrl_pending(bio), 0))
        return 0;
    return finish_flight_test(p);
}

int test_dtls13_interrupted_retransmit_range(void)
{
    pair p;
    hm_fragment *msg = nullptr;
    if (!setup_interrupted_ticket_retransmit(p, &msg)
        || !TEST_size_t_ge(tsrn_list_record_number_num(&msg->rec_nums), 3))
        return 0;
    const size_t body_len = msg->msg_header.msg_len;
    for (const dtls1_record_number *r = tsrn_list_record_number_head(&msg->rec_nums); r != nullptr; r = r->next) {
        if (!TEST_size_t_le(r->frag_off, body_len) || !TEST_size_t_le(r->frag_len, body_len - r->frag_off))
            return 0;
    }
    return 1;
}

int test_dtls13_hrr_lost_server_hello(int idx)
{
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_options(p.sctx, kOpCookieExchange);
    SSL_CTX_set_cookie_generate_cb(p.sctx, gen_cookie_cb);
    SSL_CTX_set_cookie_verify_cb(p.sctx, verify_cookie_cb);
    if (!p.objects())
        return 0;
    SSL_set_options(p.server, kOpNoQueryMtu);
    if (!TEST_long_gt(SSL_set_mtu(p.server, 400), 0))
        return 0;
    BIO *bio = SSL_get_rbio(p.client);
    for (int i = 0; i < 4; i++) {
        SSL *s = i % 2 == 0 ? p.client : p.server;
        const int r = i % 2 == 0 ? SSL_connect(s) : SSL_accept(s);
        if (!TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ)) {
            TEST_info("%s, handshake call %d", i % 2 == 0 ? "client" : "server", i / 2 + 1);
            return 0;
        }
    }
    if (!TEST_int_eq(p.sc->hello_retry_request, SSL_HRR_COMPLETE))
        return 0;
    static dgram_store st;
    size_t first_enc = 0;
    if (!take_datagrams(bio, &st) || !TEST_size_t_ge(st.ndg, 2) || !TEST_true(first_encrypted(st, &first_enc))
        || !TEST_size_t_gt(first_enc, 0))
        return 0;
    for (size_t i = first_enc; i < st.ndg; i++)
        if (!TEST_int_eq(st.dg[i][0] & 0xE0, 0x20) || !deliver(bio, st.dg[i], st.dglen[i]))
            return 0;
    if (!connect_until_drained(p.client, bio))
        return 0;
    if (idx == 0) {
        for (size_t i = 0; i < first_enc; i++)
            if (!deliver(bio, st.dg[i], st.dglen[i]))
                return 0;
    } else {
        if (!TEST_size_t_gt(pqueue_size(&p.sc->d1->sent_messages), 0) || !TEST_false(timer_stopped(p.sc)))
            return 0;
        expire_timer(p.sc);
        if (!TEST_long_gt(DTLSv1_handle_timeout(p.server), 0) || !TEST_size_t_gt(BIO_ctrl_pending(bio), 0)
            || !TEST_ulong_eq(ERR_peek_error(), 0))
            return 0;
    }
    return connect_until_drained(p.client, bio) && TEST_int_eq(SSL_accept(p.server), 1)
           && TEST_int_eq(read_error(p.client, 2048), SSL_ERROR_WANT_READ)
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

// ---- The helpers checked on their own ----

struct dgram_case {
    const char *what;
    unsigned char bytes[20];
    size_t len;
    int ok;
    size_t n0, n2;
};

const dgram_case dgram_cases[] = {
    {"empty datagram", {}, 0, 1, 0, 0},
    {"unified, epoch 2, 16-bit seq, length", {0x2E, 0, 1, 0, 2, 0xAA, 0xBB}, 7, 1, 0, 1},
    {"unified, epoch 2, 8-bit seq, to the end", {0x22, 5, 1, 2, 3}, 5, 1, 0, 1},
    {"unified, epoch 3", {0x2F, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified, epoch 0", {0x2C, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified with connection id", {0x3E, 0, 1, 0, 0}, 5, 0, 0, 0},
    {"unified, length field cut", {0x2E, 0, 1, 0}, 4, 0, 0, 0},
    {"unified, length beyond the datagram", {0x2E, 0, 1, 0, 5, 1}, 6, 0, 0, 0},
    {"plaintext, epoch 0, then unified", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0x22, 7}, 16, 1, 1, 1},
    {"plaintext, epoch 1", {22, 0xFE, 0xFD, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 13, 0, 0, 0},
    {"plaintext, epoch 256", {22, 0xFE, 0xFD, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 13, 0, 0, 0},
    {"plaintext header cut", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12, 0, 0, 0},
    {"plaintext length beyond the datagram", {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}, 14, 0, 0, 0},
};

struct alloc_case {
    long delta;  // size asked, relative to one record layer
    int hit;     // the request fails (and disarms the hook)
};

const alloc_case alloc_cases[] = {{-1, 0}, {1, 0}, {0, 1}, {0, 0}};

int check_ack_bodies(void)
{
    // An empty list, then one plaintext and one epoch-2 record number.
    static const unsigned char empty[] = {0, 0};
    static const unsigned char one_each[34] = {0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char ack[kAckBufLen];
    size_t acklen = 0;
    if (!build_client_ack(ack, sizeof(ack), 0, 0, 0, &acklen) || !TEST_mem_eq(ack, acklen, empty, sizeof(empty))
        || !build_client_ack(ack, sizeof(ack), 1, 0, 1, &acklen)
        || !TEST_mem_eq(ack, acklen, one_each, sizeof(one_each)))
        return 0;
    // A full buffer: 64 record numbers.
    return build_client_ack(ack, sizeof(ack), 32, 0, 32, &acklen) && TEST_size_t_eq(acklen, sizeof(ack));
}

int check_retained_injection(void)
{
    pair p;
    if (!p.connect(0) || !TEST_ptr(p.sc->rlayer.rrl))
        return 0;
    TSRN_RECORD_LAYER *prev = p.sc->rlayer.rrl->prev_epoch_rl;
    if (!TEST_ptr(prev) || !TEST_size_t_eq(prev->tag_len, 16))
        return 0;
    unsigned char content[43] = {};
    const uint64_t before = prev->bitmap.max_seq_num;
    if (!TEST_false(inject_at_retained_epoch(p.server, SSL3_RT_ACK, content, 43))
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 0)
        || !TEST_true(inject_at_retained_epoch(p.server, SSL3_RT_ACK, content, 42))
        || !TEST_uint64_eq(prev->bitmap.max_seq_num, before)
        || !TEST_size_t_eq(BIO_ctrl_pending(SSL_get_rbio(p.server)), 64))
        return 0;
    // The record waiting for the server: its header names the next new
    // number of the retained epoch once the mask is taken off.
    unsigned char rec[64];
    if (!TEST_int_eq(BIO_read(SSL_get_rbio(p.server), rec, sizeof(rec)), 64)
        || !TEST_int_eq(rec[0], 0x2C | (prev->epoch & 3)) || !TEST_int_eq((rec[3] << 8) | rec[4], 59)
        || (prev->recnum_cipher_ctx != nullptr
            && !TEST_true(dtls_crypt_sequence_number(prev->recnum_cipher_ctx, rec + 1, 2, rec + 5)))
        || !TEST_int_eq((rec[1] << 8) | rec[2], static_cast<int>((before + 1) & 0xFFFF)))
        return 0;
    return data_both_ways(p);
}

int test_dtls13_frame_helpers(void)
{
    int calls = 0;
    static const int cert_cb_results[] = {-1, 1, 1};
    for (size_t i = 0; i < TSRN_NELEM(cert_cb_results); i++) {
        if (!TEST_int_eq(counting_cert_cb(nullptr, &calls), cert_cb_results[i])
            || !TEST_int_eq(calls, static_cast<int>(i) + 1))
            return 0;
    }
    pha_install_failure_armed = 1;
    pha_install_failure_hits = 0;
    for (const alloc_case &c : alloc_cases) {
        const size_t size = static_cast<size_t>(static_cast<long>(sizeof(TSRN_RECORD_LAYER)) + c.delta);
        const int armed_before = pha_install_failure_armed;
        void *block = pha_install_failure_malloc(size, __FILE__, __LINE__);
        const int failed = block == nullptr;
        pha_install_failure_free(block, __FILE__, __LINE__);
        if (!TEST_int_eq(failed, c.hit)
            || !TEST_int_eq(pha_install_failure_armed, c.hit ? 0 : armed_before))
            return 0;
    }
    if (!TEST_int_eq(pha_install_failure_hits, 1))
        return 0;
    for (const dgram_case &c : dgram_cases) {
        size_t n0 = 99, n2 = 99;
        const int ok = count_dgram_records(c.bytes, c.len, &n0, &n2);
        if (!TEST_int_eq(ok, c.ok)) {
            TEST_info("datagram: %s", c.what);
            return 0;
        }
        if (ok && (!TEST_size_t_eq(n0, c.n0) || !TEST_size_t_eq(n2, c.n2))) {
            TEST_info("datagram: %s", c.what);
            return 0;
        }
    }
    return check_ack_bodies() && check_retained_injection();
}

// ---- Tests whose library parts come later ----

int not_yet_built(void) { return TEST_skip("not yet built"); }
int not_yet_built_iter(int) { return TEST_skip("not yet built"); }

enum class kind { done_single, done_iter, skip_later };

struct registration {
    const char *name;
    int runs;  // 0: single
    int (*single)(void);
    int (*iterated)(int);
    kind k;
};

#define SINGLE(fn) {#fn, 0, fn, nullptr, kind::done_single}
#define ITERATED(fn, n) {#fn, n, nullptr, fn, kind::done_iter}
#define LATER(name, n) {name, n, nullptr, nullptr, kind::skip_later}

const registration registrations[] = {
    ITERATED(test_pqueue_size, 2),
    ITERATED(test_dtls_crypt_sequence_number, 3),
    ITERATED(test_seq_num_reconstruction, 45),
    LATER("test_dtls13_epoch0_app_data", 0),
    LATER("test_dtls13_active_epoch2_app_data", 0),
    ITERATED(test_dtls13_ack_length, 4),
    LATER("test_dtls13_increment_epoch_max", 0),
    ITERATED(test_dtls13_ack_coverage, 2),
    ITERATED(test_dtls13_ticket_ack_retransmit, 8),
    SINGLE(test_dtls13_pha_ack_retransmit),
    SINGLE(test_dtls13_ack_list_bound),
    ITERATED(test_dtls13_ack_records, 3),
    LATER("test_dtls13_keyupdate_ack_history", 2),
    ITERATED(test_dtls13_finished_ack_history, 2),
    ITERATED(test_dtls13_ticket_ack_history_fragmented, 2),
    SINGLE(test_dtls13_interrupted_retransmit_range),
    SINGLE(test_dtls13_ack_bitmap_oob),
    SINGLE(test_dtls13_finished_ack_loss_recovers),
    LATER("test_dtls13_keyupdate_ack_loss_recovers", 2),
    LATER("test_dtls13_prev_epoch_rl_buffer_freed", 0),
    LATER("test_dtls_prev_epoch_allows_type", 0),
    LATER("test_dtls_record_from_retained_epoch", 0),
    LATER("test_dtls13_out_of_seq_retained_epoch", 3),
    LATER("test_dtls13_retained_epoch_seq_match", 0),
    LATER("test_dtls13_retained_epoch_app_data_rejected", 0),
    LATER("test_dtls13_retained_epoch_ack_authority", 0),
    ITERATED(test_dtls13_hrr_lost_server_hello, 2),
    SINGLE(test_dtls13_server_flight_partial_ack),
    SINGLE(test_dtls13_server_flight_full_ack),
    ITERATED(test_dtls13_plaintext_ack_epoch, 3),
    ITERATED(test_dtls13_delayed_server_ack, 4),
    LATER("test_dtls13_reordered_ack", 4),
    LATER("test_dtls13_keyupdate_preserves_flight", 2),
    LATER("test_dtls13_cert_req_preserves_flight", 0),
    LATER("test_dtls13_pha_keyupdate_shared_wrl", 2),
    LATER("test_dtls13_cert_req_finished_preserves_ticket", 0),
    LATER("test_dtls13_cert_req_explicit_ack_preserves_ticket", 0),
    LATER("test_dtls13_server_keyupdate_preserves_ack", 0),
    LATER("test_dtls13_server_keyupdate_preserves_pha", 0),
    LATER("test_dtls13_server_keyupdate_preserves_pha_ticket", 0),
    LATER("test_dtls13_server_keyupdate_pha_ticket_waits_for_earlier_ack", 0),
    LATER("test_dtls13_server_keyupdate_pha_ticket_survives_retransmit", 0),
    LATER("test_dtls13_keyupdate_ack_defers_write_keys", 0),
    LATER("test_dtls13_keyupdate_ack_defers_write_keys_ticket_ack_lost", 0),
    LATER("test_dtls13_keyupdate_ack_survives_entry_eviction", 0),
    LATER("test_dtls13_keyupdate_ack_survives_pha_completion_eviction", 0),
    LATER("test_dtls13_keyupdate_install_on_pha_cert_req_retirement", 0),
    LATER("test_dtls13_pha_install_failure", 0),
    LATER("test_dtls13_pha_interleaved_app_data", 2),
    LATER("test_dtls13_pha_ack_stops_timer", 0),
    LATER("test_dtls13_pha_second_request_survives_buffered_dispatch", 0),
    LATER("test_dtls13_pha_defer_waits_for_write_key_install", 0),
    LATER("test_dtls13_server_idle_waits_for_write_key_install", 0),
    LATER("test_dtls13_client_idle_waits_for_write_key_install", 0),
    LATER("test_dtls13_pha_completion_eviction_blocks_new_actions", 0),
    LATER("test_dtls13_requested_key_update_waits_for_write_key_install", 0),
    LATER("test_dtls13_reciprocal_keyupdate_app_data_classification", 0),
    LATER("test_dtls13_reciprocal_keyupdate_no_app_data_classification", 2),
    LATER("test_dtls13_scheduled_keyupdate_shutdown", 2),
    LATER("test_dtls13_simultaneous_keyupdate_app_data_classification", 2),
    LATER("test_dtls13_pha_response_app_data_classification", 0),
    LATER("test_dtls13_ticket_app_data_classification", 0),
    LATER("test_dtls13_client_keyupdate_app_data_classification", 0),
    LATER("test_dtls13_pending_write_completes_before_reciprocal_keyupdate", 2),
    LATER("test_dtls13_reciprocal_keyupdate_waits_for_pending_install", 8),
    LATER("test_dtls13_overlapping_keyupdate_before_app_data", 2),
    LATER("test_dtls13_buffered_app_data_across_epochs", 2),
};

}  // namespace

int test_global_init(void) { return 1; }

int setup_tests(void)
{
    if (!TEST_ptr(cert = test_get_argument(0)) || !TEST_ptr(privkey = test_get_argument(1)))
        return 0;
    static_assert(TSRN_NELEM(registrations) == 67);
    for (const registration &r : registrations) {
        int (*single)(void) = r.single;
        int (*iterated)(int) = r.iterated;
        if (r.k == kind::skip_later) {
            single = not_yet_built;
            iterated = not_yet_built_iter;
        }
        const int ok = r.runs == 0 ? test_register_single(r.name, single)
                                   : test_register_iterated(r.name, iterated, r.runs, 1);
        if (!ok)
            return -1;
    }
    return ADD_TEST(test_dtls13_frame_helpers);
}

void cleanup_tests(void) { bio_s_maybe_retry_release(); }
