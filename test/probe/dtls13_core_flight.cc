// DTLS 1.3 internals: ACKs arriving late or in the plaintext epoch, and
// the server's first flight acknowledged completely or in part, resent
// after an interrupted write, or lost behind a HelloRetryRequest.
#include <cstring>

#include "dtls13_core_frame.h"
#include "dtls13_core_tests.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace d13 {
// ---- Reordered, delayed and plaintext ACKs ----

int flight_start(pair &p, size_t mtu);

// A plaintext record number far beyond those of a client's ClientHello.
constexpr uint64_t kUnusedPlainSeq = 100;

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
    // The record number must be one the client's plaintext records never
    // used (its ClientHello took the first ones), or the server drops the
    // ACK as a replay.
    const size_t acklen = plaintext_ack_header(ack, kUnusedPlainSeq, bodylen);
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

// The client's certificate is taken as it is: the test is about the
// handshake around it, not about its chain.
int accept_all_verify_cb(int, X509_STORE_CTX *)
{
    return 1;
}

int test_dtls13_reordered_ack(int idx)
{
    if (idx == 3) {
        test_report_info("No certificate compression algorithm configured");
        return 1;
    }
    const int target = idx == 1 ? TLS_ST_SR_CERT_VRFY : TLS_ST_SR_CERT;
    int calls = 0;
    pair p;
    if (!p.contexts(0))
        return 0;
    SSL_CTX_set_verify(p.sctx, SSL_VERIFY_PEER, accept_all_verify_cb);
    SSL_CTX_set_cert_cb(p.cctx, counting_cert_cb, &calls);
    SSL_CTX_set_options(p.cctx, UINT64_C(0x100000000));
    if (idx != 0
        && (!TEST_int_eq(SSL_CTX_use_certificate_file(p.cctx, cert, SSL_FILETYPE_PEM), 1)
            || !TEST_int_eq(SSL_CTX_use_PrivateKey_file(p.cctx, privkey, SSL_FILETYPE_PEM), 1)))
        return 0;
    if (!p.objects())
        return 0;
    int r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ))
        return 0;
    r = SSL_accept(p.server);
    if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ))
        return 0;
    static wide_store st;
    BIO *cbio = SSL_get_rbio(p.client);
    BIO *sbio = SSL_get_rbio(p.server);
    if (!take_wide(cbio, &st, false))
        return 0;
    size_t n0 = 0, n2 = 0;
    for (size_t i = 0; i < st.ndg; i++) {
        size_t d0 = 0, d2 = 0;
        if (!TEST_true(count_dgram_records(st.dg[i], st.dglen[i], &d0, &d2)) || !deliver(cbio, st.dg[i], st.dglen[i]))
            return 0;
        n0 += d0;
        n2 += d2;
    }
    if (!TEST_size_t_gt(n0, 0) || !TEST_size_t_gt(n2, 0))
        return 0;
    r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_X509_LOOKUP) || !TEST_int_eq(calls, 1)
        || !TEST_uint64_eq(dtls1_get_epoch(p.cc, SSL3_CC_WRITE), 2) || !send_client_ack(p.cc, n0, 0, n2))
        return 0;
    static unsigned char ack[2048];
    const int got = BIO_read(sbio, ack, sizeof(ack));
    if (!TEST_int_gt(got, 0))
        return 0;
    const size_t acklen = static_cast<size_t>(got);
    {
        size_t d0 = 0, d2 = 0;
        if (!TEST_true(count_dgram_records(ack, acklen, &d0, &d2)) || !TEST_size_t_eq(d0, 0)
            || !TEST_size_t_eq(d2, 1) || !TEST_size_t_eq(BIO_ctrl_pending(sbio), 0))
            return 0;
    }
    r = SSL_connect(p.client);
    if (!TEST_int_eq(SSL_get_error(p.client, r), SSL_ERROR_WANT_READ) || !TEST_int_eq(calls, 2)
        || !TEST_false(SSL_is_init_finished(p.client)) || !take_wide(sbio, &st, false))
        return 0;
    park_timer(p.sc);
    bool ack_delivered = false;
    for (size_t i = 0; i < st.ndg; i++) {
        for (size_t off = 0; off < st.dglen[i];) {
            const unsigned char *rec = st.dg[i] + off;
            const size_t remaining = st.dglen[i] - off;
            if (!TEST_int_eq(rec[0] & 0xE0, DTLS13_UNI_HDR_FIX_BITS) || !TEST_int_eq(rec[0] & DTLS13_UNI_HDR_CID_BIT, 0)
                || !TEST_int_eq(rec[0] & 0x03, 2))
                return 0;
            const size_t hdrlen = (rec[0] & DTLS13_UNI_HDR_SEQ_BIT) != 0 ? 3 : 2;
            if (!TEST_size_t_ge(remaining, hdrlen))
                return 0;
            size_t reclen = remaining - hdrlen;
            size_t full_hdr = hdrlen;
            if ((rec[0] & DTLS13_UNI_HDR_LEN_BIT) != 0) {
                if (!TEST_size_t_ge(remaining, hdrlen + 2))
                    return 0;
                reclen = (static_cast<size_t>(rec[hdrlen]) << 8) | rec[hdrlen + 1];
                full_hdr = hdrlen + 2;
            }
            if (!TEST_size_t_le(reclen, remaining - full_hdr) || !TEST_false(SSL_is_init_finished(p.server)))
                return 0;
            off += full_hdr + reclen;
            const bool last = i == st.ndg - 1 && off == st.dglen[i];
            if (!deliver(sbio, rec, full_hdr + reclen))
                return 0;
            r = SSL_accept(p.server);
            if (last) {
                if (!TEST_true(ack_delivered) || !TEST_int_eq(r, 1))
                    return 0;
            } else if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
                       || !TEST_false(SSL_is_init_finished(p.server))) {
                return 0;
            }
            if (!ack_delivered && SSL_get_state(p.server) == target) {
                if (!TEST_int_eq(p.sc->session != nullptr && p.sc->session->peer != nullptr, idx != 0)
                    || !TEST_size_t_gt(pqueue_size(&p.sc->d1->sent_messages), 0)
                    || !TEST_false(timer_stopped(p.sc)) || !deliver(sbio, ack, acklen))
                    return 0;
                r = SSL_accept(p.server);
                if (!TEST_int_eq(SSL_get_error(p.server, r), SSL_ERROR_WANT_READ)
                    || !TEST_int_eq(SSL_get_state(p.server), target) || !TEST_false(SSL_is_init_finished(p.server))
                    || !TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 0) || !TEST_true(timer_stopped(p.sc)))
                    return 0;
                ack_delivered = true;
            }
        }
    }
    unsigned char buf[1] = {0};
    if (!TEST_true(ack_delivered) || !TEST_true(SSL_is_init_finished(p.server))
        || !TEST_size_t_eq(BIO_ctrl_pending(sbio), 0) || !TEST_false(SSL_is_init_finished(p.client))
        || !TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ) || !TEST_true(SSL_is_init_finished(p.client))
        || !TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK)
        || !TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 0) || !TEST_true(timer_stopped(p.cc)))
        return 0;
    return TEST_int_eq(SSL_write(p.server, "s", 1), 1) && TEST_int_eq(SSL_read(p.client, buf, 1), 1)
           && TEST_int_eq(buf[0], 's') && TEST_int_eq(SSL_write(p.client, "c", 1), 1)
           && TEST_int_eq(SSL_read(p.server, buf, 1), 1) && TEST_int_eq(buf[0], 'c');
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

}  // namespace d13
