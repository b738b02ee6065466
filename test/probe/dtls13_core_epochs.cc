// DTLS 1.3 internals: application data at the wrong epoch, the write
// epoch's upper bound, data sent under an old epoch arriving after a key
// update, and what the retained previous read epoch may still do.
#include <cstring>

#include "dtls13_core_epochs.h"
#include "dtls13_core_frame.h"
#include "tessarn/err.h"

namespace d13 {

namespace {

// A read into a one-byte buffer that must want more and leave buf alone.
int epochs_wants_read(SSL *s, unsigned char *buf)
{
    ERR_clear_error();
    const int r = SSL_read(s, buf, 1);
    return TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ);
}

// One byte written by `from` and read back by `to`.

// Takes exactly one datagram out of bio.
int epochs_take_one(BIO *bio, unsigned char *dg, size_t cap, size_t *len)
{
    const int r = BIO_read(bio, dg, static_cast<int>(cap));
    if (!TEST_int_gt(r, 0) || !TEST_size_t_eq(BIO_ctrl_pending(bio), 0))
        return 0;
    *len = static_cast<size_t>(r);
    return 1;
}

// The retained read layer of a connected server, which must be epoch 2.
TSRN_RECORD_LAYER *epochs_retained(pair &p)
{
    TSRN_RECORD_LAYER *prev = p.sc->rlayer.rrl->prev_epoch_rl;
    if (!TEST_ptr(prev) || !TEST_uint64_eq(prev->epoch, 2))
        return nullptr;
    return prev;
}

// A server connection of the DTLS 1.3-only methods, no handshake run.
int epochs_bare_pair(pair &p)
{
    if (!TEST_true(create_ssl_ctx_pair(nullptr, dtls13_server_method(), dtls13_client_method(),
                                       0, 0, &p.sctx, &p.cctx, cert, privkey)))
        return 0;
    return p.objects();
}

}  // namespace

int test_dtls13_epoch0_app_data(void)
{
    pair p;
    if (!p.contexts(0) || !p.objects())
        return 0;
    static const unsigned char injected[17] = {0x17, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0x3F,
                                               0,    4,    'E',  'V', 'I', 'L'};
    if (!TEST_int_eq(BIO_write(SSL_get_wbio(p.client), injected, sizeof(injected)), 17))
        return 0;
    const int ret = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, ret), SSL_ERROR_WANT_READ) || !TEST_int_lt(ret, 0)) {
        TEST_info("Pre-ClientHello SSL_accept failed; post-handshake delivery was not tested");
        return 0;
    }
    unsigned char buf[64];
    if (!TEST_int_eq(SSL_get_state(p.server), TLS_ST_BEFORE)
        || !TEST_false(SSL_is_init_finished(p.server))
        || !TEST_true(create_bare_ssl_connection(p.server, p.client, SSL_ERROR_NONE, 0, 0))
        || !TEST_true(SSL_is_init_finished(p.server)) || !TEST_true(SSL_is_init_finished(p.client))
        || !TEST_int_eq(SSL_version(p.server), DTLS1_3_VERSION)
        || !TEST_int_eq(SSL_version(p.client), DTLS1_3_VERSION)
        || !TEST_int_eq(SSL_write(p.server, "SAFE", 4), 4)
        || !TEST_int_eq(SSL_read(p.client, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "SAFE", 4)
        || !TEST_int_eq(SSL_write(p.client, "GOOD", 4), 4)
        || !TEST_int_eq(SSL_read(p.server, buf, sizeof(buf)), 4) || !TEST_mem_eq(buf, 4, "GOOD", 4)
        || !TEST_int_eq(read_error(p.server, sizeof(buf)), SSL_ERROR_WANT_READ))
        return 0;
    return 1;
}

int test_dtls13_increment_epoch_max(void)
{
    pair p;
    if (!p.connect(2) || !TEST_int_eq(SSL_version(p.server), DTLS1_3_VERSION)
        || !TEST_true(SSL_CONNECTION_IS_DTLS13(p.sc)))
        return 0;
    p.sc->rlayer.d->w_conn_epoch = DTLS1_3_MAX_EPOCH - 1;
    if (!TEST_true(dtls1_increment_epoch(p.sc, SSL3_CC_WRITE))
        || !TEST_uint64_eq(p.sc->rlayer.d->w_conn_epoch, DTLS1_3_MAX_EPOCH)
        || !TEST_false(dtls1_increment_epoch(p.sc, SSL3_CC_WRITE))
        || !TEST_uint64_eq(p.sc->rlayer.d->w_conn_epoch, DTLS1_3_MAX_EPOCH))
        return 0;
    return 1;
}

int test_dtls13_buffered_app_data_across_epochs(int idx)
{
    static const char kOld[] = "OLD-EPOCH-RECORD!!";
    static const char kNew[] = "NEW-EPOCH-RECORD!!";
    constexpr int kPayload = 18;
    pair p;
    if (!p.connect(0))
        return 0;
    SSL *sender = idx == 0 ? p.client : p.server;
    SSL *receiver = idx == 0 ? p.server : p.client;
    SSL_CONNECTION *sc = idx == 0 ? p.cc : p.sc;
    SSL_CONNECTION *rc = idx == 0 ? p.sc : p.cc;
    const uint64_t recv_read = dtls1_get_epoch(rc, SSL3_CC_READ);
    const uint64_t recv_write = dtls1_get_epoch(rc, SSL3_CC_WRITE);
    const uint64_t send_read = dtls1_get_epoch(sc, SSL3_CC_READ);
    const uint64_t send_write = dtls1_get_epoch(sc, SSL3_CC_WRITE);
    BIO *rbio_recv = SSL_get_rbio(receiver);
    BIO *rbio_send = SSL_get_rbio(sender);
    unsigned char old_pkt[2048], ack[2048], recip[2048], new_pkt[2048], buf[64];
    size_t old_len = 0, ack_len = 0, recip_len = 0, new_len = 0;
    if (!TEST_int_eq(read_error(p.server, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(SSL_write(sender, kOld, kPayload), kPayload)
        || !TEST_size_t_gt(BIO_ctrl_pending(rbio_recv), 0)
        || !epochs_take_one(rbio_recv, old_pkt, sizeof(old_pkt), &old_len)
        || !TEST_int_eq(SSL_key_update(sender, SSL_KEY_UPDATE_REQUESTED), 1))
        return 0;
    ERR_clear_error();
    int r = SSL_do_handshake(sender);
    if (!TEST_int_eq(SSL_get_error(sender, r), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(read_error(receiver, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !TEST_true(SSL_in_init(receiver))
        || !TEST_uint64_eq(dtls1_get_epoch(rc, SSL3_CC_READ), recv_read + 1)
        || !TEST_size_t_gt(BIO_ctrl_pending(rbio_send), 0)
        || !epochs_take_one(rbio_send, ack, sizeof(ack), &ack_len)
        || !deliver(rbio_recv, old_pkt, old_len)
        || !TEST_int_eq(read_error(receiver, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !TEST_true(SSL_in_init(receiver)) || !deliver(rbio_send, ack, ack_len)
        || !TEST_int_eq(read_error(sender, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !epochs_take_one(rbio_recv, recip, sizeof(recip), &recip_len))
        return 0;
    ERR_clear_error();
    if (!TEST_int_eq(SSL_do_handshake(sender), 1) || !TEST_false(SSL_in_init(sender))
        || !TEST_uint64_eq(dtls1_get_epoch(sc, SSL3_CC_WRITE), send_write + 1)
        || !TEST_int_eq(SSL_write(sender, kNew, kPayload), kPayload)
        || !epochs_take_one(rbio_recv, new_pkt, sizeof(new_pkt), &new_len)
        || !deliver(rbio_recv, new_pkt, new_len)
        || !TEST_int_eq(read_error(receiver, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !TEST_true(SSL_in_init(receiver)) || !TEST_int_gt(SSL_pending(receiver), 0)
        || !deliver(rbio_recv, recip, recip_len))
        return 0;
    int got_old = 0, got_new = 0;
    for (int attempt = 0; attempt < 6 && !(got_old && got_new); attempt++) {
        ERR_clear_error();
        r = SSL_read(receiver, buf, sizeof(buf));
        if (r == kPayload && memcmp(buf, kOld, kPayload) == 0) {
            got_old++;
        } else if (r == kPayload && memcmp(buf, kNew, kPayload) == 0) {
            got_new++;
        } else {
            if (!TEST_int_eq(SSL_get_error(receiver, r), SSL_ERROR_WANT_READ))
                return 0;
            if (SSL_pending(receiver) == 0 && !SSL_in_init(receiver))
                break;
        }
    }
    if (!TEST_int_eq(got_old, 1) || !TEST_int_eq(got_new, 1)
        || !TEST_int_eq(read_error(receiver, sizeof(buf)), SSL_ERROR_WANT_READ)
        || !TEST_true(SSL_is_init_finished(receiver))
        || !TEST_uint64_eq(dtls1_get_epoch(rc, SSL3_CC_READ), recv_read + 1)
        || !TEST_uint64_eq(dtls1_get_epoch(rc, SSL3_CC_WRITE), recv_write + 1)
        || !TEST_uint64_eq(dtls1_get_epoch(sc, SSL3_CC_READ), send_read + 1)
        || !TEST_uint64_eq(dtls1_get_epoch(sc, SSL3_CC_WRITE), send_write + 1)
        || !send_byte(sender, receiver, 's') || !send_byte(receiver, sender, 'r'))
        return 0;
    return 1;
}

// ---- The retained previous read epoch ----

int test_dtls_prev_epoch_allows_type(void)
{
    TSRN_RECORD_LAYER rl;
    memset(&rl, 0, sizeof(rl));
    rl.epoch = 2;
    if (!TEST_false(dtls_prev_epoch_allows_type(&rl, SSL3_RT_APPLICATION_DATA))
        || !TEST_true(dtls_prev_epoch_allows_type(&rl, SSL3_RT_HANDSHAKE)))
        return 0;
    rl.epoch = 3;
    return TEST_true(dtls_prev_epoch_allows_type(&rl, SSL3_RT_APPLICATION_DATA));
}

int test_dtls_record_from_retained_epoch(void)
{
    pair p;
    if (!epochs_bare_pair(p))
        return 0;
    p.sc->rlayer.d->r_conn_epoch = 3;
    p.sc->d1->hs_rec_epoch = 3;
    if (!TEST_false(dtls_record_from_retained_epoch(p.sc)))
        return 0;
    p.sc->d1->hs_rec_epoch = 2;
    return TEST_true(dtls_record_from_retained_epoch(p.sc));
}

int test_dtls13_out_of_seq_retained_epoch(int idx)
{
    if (idx < 0 || idx > 2)
        return 0;
    pair p;
    if (!epochs_bare_pair(p))
        return 0;
    p.sc->rlayer.d->r_conn_epoch = 3;
    p.sc->d1->hs_rec_epoch = 2;
    p.sc->d1->handshake_read_seq = 5;
    hm_header_st msg_hdr;
    memset(&msg_hdr, 0, sizeof(msg_hdr));
    msg_hdr.type = SSL3_MT_KEY_UPDATE;
    msg_hdr.seq = static_cast<uint16_t>(4 + idx);
    if (!TEST_int_eq(dtls1_process_out_of_seq_message(p.sc, &msg_hdr), DTLS1_HM_FRAGMENT_RETRY)
        || !TEST_size_t_eq(pqueue_size(&p.sc->d1->rcvd_messages), 0))
        return 0;
    const dtls1_record_number *head = tsrn_list_record_number_head(&p.sc->d1->ack_rec_num);
    return idx == 0 ? TEST_ptr(head) : TEST_ptr_null(head);
}

int test_dtls13_retained_epoch_seq_match(void)
{
    pair p;
    if (!p.connect(0) || epochs_retained(p) == nullptr)
        return 0;
    const uint64_t epoch_before = p.sc->rlayer.rrl->epoch;
    const uint16_t expected = p.sc->d1->handshake_read_seq;
    const unsigned char message[13] = {SSL3_MT_KEY_UPDATE, 0, 0, 1,
                                       static_cast<unsigned char>(expected >> 8),
                                       static_cast<unsigned char>(expected), 0, 0, 0, 0, 0, 1,
                                       SSL_KEY_UPDATE_NOT_REQUESTED};
    unsigned char buf = 0;
    if (!TEST_true(inject_at_retained_epoch(p.server, SSL3_RT_HANDSHAKE, message, 13))
        || !epochs_wants_read(p.server, &buf)
        || !TEST_uint64_eq(p.sc->rlayer.rrl->epoch, epoch_before)
        || !TEST_false(SSL_in_init(p.server))
        || !TEST_int_eq(p.sc->d1->handshake_read_seq, expected))
        return 0;
    return 1;
}

int test_dtls13_retained_epoch_app_data_rejected(void)
{
    pair p;
    if (!p.connect(0) || epochs_retained(p) == nullptr)
        return 0;
    const unsigned char body[1] = {'P'};
    unsigned char buf = 0;
    if (!TEST_true(inject_at_retained_epoch(p.server, SSL3_RT_APPLICATION_DATA, body, 1))
        || !epochs_wants_read(p.server, &buf) || !TEST_int_eq(buf, 0)
        || !send_byte(p.server, p.client, 's') || !send_byte(p.client, p.server, 'c'))
        return 0;
    return 1;
}

int test_dtls13_retained_epoch_ack_authority(void)
{
    pair p;
    if (!p.contexts(0)
        || !TEST_true(SSL_CTX_set_ciphersuites(p.sctx, "TLS_AES_128_GCM_SHA256"))
        || !TEST_true(SSL_CTX_set_ciphersuites(p.cctx, "TLS_AES_128_GCM_SHA256")) || !p.objects()
        || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    TSRN_RECORD_LAYER *prev = epochs_retained(p);
    SSL_CONNECTION *sc = p.sc;
    unsigned char buf = 0;
    if (prev == nullptr || !epochs_wants_read(p.server, &buf)
        || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 0) || !TEST_true(timer_stopped(sc))
        || !TEST_int_eq(SSL_key_update(p.server, SSL_KEY_UPDATE_NOT_REQUESTED), 1))
        return 0;
    ERR_clear_error();
    const int r = SSL_do_handshake(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
        || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 1) || !TEST_false(timer_stopped(sc))
        || !epochs_wants_read(p.client, &buf) || !TEST_int_gt(drain(SSL_get_rbio(p.server)), 0)
        || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 1) || !TEST_false(timer_stopped(sc)))
        return 0;
    pitem *item = pqueue_peek(&sc->d1->sent_messages);
    if (!TEST_ptr(item))
        return 0;
    const hm_fragment *msg = static_cast<const hm_fragment *>(item->data);
    const dtls1_record_number *recnum = tsrn_list_record_number_head(&msg->rec_nums);
    const uint64_t active_epoch = sc->rlayer.rrl->epoch;
    if (!TEST_ptr(recnum) || !TEST_uint64_eq(recnum->epoch, active_epoch))
        return 0;
    unsigned char body[18] = {0, 16};
    for (int i = 0; i < 8; i++) {
        body[2 + i] = static_cast<unsigned char>(recnum->epoch >> (8 * (7 - i)));
        body[10 + i] = static_cast<unsigned char>(recnum->seq >> (8 * (7 - i)));
    }
    const uint64_t bitmap_before = prev->bitmap.max_seq_num;
    if (!TEST_true(inject_at_retained_epoch(p.server, SSL3_RT_ACK, body, sizeof(body)))
        || !epochs_wants_read(p.server, &buf)
        || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 1) || !TEST_false(timer_stopped(sc))
        || !TEST_uint64_eq(prev->bitmap.max_seq_num, bitmap_before + 1)
        || !TEST_uint64_eq(sc->rlayer.rrl->epoch, active_epoch))
        return 0;
    expire_timer(sc);
    if (!TEST_long_gt(DTLSv1_handle_timeout(p.server), 0)
        || !TEST_size_t_gt(BIO_ctrl_pending(SSL_get_rbio(p.client)), 0)
        || !epochs_wants_read(p.client, &buf) || !epochs_wants_read(p.server, &buf)
        || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 0) || !TEST_true(timer_stopped(sc))
        || !send_byte(p.server, p.client, 's') || !send_byte(p.client, p.server, 'c'))
        return 0;
    return 1;
}

int test_dtls13_prev_epoch_rl_buffer_freed(void)
{
    pair p;
    if (!p.connect(2))
        return 0;
    TSRN_RECORD_LAYER *rrl = p.sc->rlayer.rrl;
    if (!TEST_ptr(rrl->prev_epoch_rl) || !send_byte(p.client, p.server, 'c')
        || !send_byte(p.server, p.client, 's') || !TEST_int_eq(SSL_free_buffers(p.server), 1)
        || !TEST_ptr_null(rrl->rbuf.buf) || !TEST_ptr_null(rrl->prev_epoch_rl->rbuf.buf))
        return 0;
    return 1;
}

}  // namespace d13
