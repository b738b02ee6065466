// DTLS 1.3 internals: what an ACK may hold and what it covers, the record
// numbers a sent message keeps over its retransmissions, and recovery when
// acknowledgements of the client's Finished, of tickets and of the client's
// post-handshake certificate flight are lost.
#include <cstring>

#include "dtls13_core_frame.h"
#include "dtls13_core_tests.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace d13 {
// ---- ACK content, coverage and bounds ----

int test_dtls13_ack_length(int idx)
{
    // The list length is a two-byte big-endian prefix, so len is 2 for an empty list and 2 + 16 =
    // 18 for one all-zero record number. Cases 0 and 1 use the empty list, 2 and 3 the single
    // entry, and the odd cases add a stray byte, which needs the 19th element.
    unsigned char ack[19] = {};
    const size_t len = idx < 2 ? 2 : 18;
    const int trailing = idx % 2;
    ack[1] = static_cast<unsigned char>(len - 2);
    // Written in the even cases too, but there the PACKET ends at len and the parser does not
    // reach it. In case 3 the packet has 19 bytes while its prefix accounts for 18.
    ack[len] = 0xFF;
    PACKET pkt;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    BIO *wbio = nullptr;
    // The BIO is created last, so a setup that stops early leaves no BIO without an owner. From
    // SSL_set0_wbio on it belongs to the SSL and is freed with it.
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

// Sends the server 2046 records that each carry the same piece of an unfinished message, and
// watches the list of records it still has to acknowledge. The list must grow by one per record up
// to the bound and then stay there, however long the message remains incomplete.
int test_dtls13_ack_list_bound(void)
{
    // An ACK takes 2 + 16 * n bytes: 1023 record numbers make 16370, while 1024 would make 16386
    // and exceed the 16384 plaintext bytes a record may hold. The loop runs to twice this bound.
    static const size_t max_records = 1023;
    pair p;
    if (!p.connect(0) || !TEST_size_t_eq(tsrn_list_record_number_num(&p.sc->d1->ack_rec_num), 0))
        return 0;
    // The fragment is a 12-byte handshake header and one body byte: message length 2, fragment
    // offset 0, fragment length 1. The second body byte is not sent, so the server cannot complete
    // the message. The sequence number is the one the client would use next, which keeps the
    // fragment from looking like a repeat of an older message.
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

// Acknowledges one record of a message that was sent in at least three, namely the one whose
// fragment reaches furthest into the message. That puts the coverage bookkeeping right at the
// message's last bytes, and the connection must still carry data afterwards.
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
        // Compares where the fragments end: offset 400 with 100 bytes beats offset 300 with 150,
        // as 500 is more than 450. On equal ends the earlier record stays picked.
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

// Acknowledges a ticket sent in so many fragments that one ACK record cannot list them. The client
// has to spread the list over several records, and a single read by the server must take them in
// and empty its queue. Case 1 is limited by the maximum fragment, the others by the MTU, and case
// 2 also blocks the client's writes halfway.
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
    // Without this the list could fit in one record and nothing would be split. Under the limit of
    // 512 it takes at least 32 records, as 2 + 16 * 31 = 498 still fits and 2 + 16 * 32 = 514 does
    // not.
    if (!TEST_size_t_gt(DTLS13_ACK_HEADER_LEN + DTLS13_RECORD_NUMBER_LEN * tsrn_list_record_number_num(&msg->rec_nums),
                        limit))
        return 0;
    park_timer(p.sc);
    unsigned char buf[1] = {0};
    if (idx == 2) {
        if (!push_retry_filter(p, p.client))
            return 0;
        // The filter lets one write through and then asks for a retry, so the client stops with
        // part of the list sent, which init_off above zero shows. Raising the count to 100 lets
        // the next SSL_read carry on.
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

// Sends five ACKs to a side with two messages in flight: an empty one, an unknown record, the last
// message's record, that record again, and the first message's original record after a
// retransmission. Just the fifth may end the flight. Case 0 uses the client's final flight, case 1
// the server's two tickets.
int test_dtls13_ack_coverage(int idx)
{
    const bool server_side = idx == 1;
    pair p;
    if (!p.contexts(server_side ? 2 : 0))
        return 0;
    // Asking for a certificate puts a second message, Certificate, in front of the client's
    // Finished. With a single message there would be no partly acknowledged flight to test.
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
        // Drops the server's own ACK, which would end the client's flight before the crafted ones
        // are tried.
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
    // Copied by value, because the record leaves the list when round 2 acknowledges it, while
    // round 3 sends the same number again.
    uint64_t epoch = recnum->epoch, seqnum = recnum->seq;
    const TSRN_TIME timeout = park_timer(sc);
    for (int i = 0; i < 5; i++) {
        const bool appdata = server_side || i == 4;
        const bool complete = i == 4;
        if (i == 4) {
            // Both messages are still queued, but the last one is already acknowledged. The
            // timeout must therefore resend the first alone: its list grows from one record to two
            // while the last message's list stays empty.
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
            // The retransmission set a new deadline; the parked one is put back so that the timer
            // does not run out during the read below.
            sc->d1->next_timeout = timeout;
            epoch = first->epoch;
            seqnum = first->seq;
        }
        unsigned char ack[18];
        WPACKET pkt;
        size_t acklen = 0, written = 0;
        // Opens a list with a two-byte length prefix that WPACKET_finish fills in: 00 00 in round
        // 0, 00 10 once a 16-byte record number follows, so acklen is 2 or 18.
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
        // The server has finished its handshake and returns 'x' in each round; the client is held
        // in its Finished state and wants more until round 4 completes the flight. In rounds 0 to
        // 3 the deadline must equal the parked one, as an empty, unknown, partial or repeated ACK
        // may neither stop nor restart the timer.
        if (!TEST_int_eq(SSL_get_error(sender, rr), appdata ? SSL_ERROR_NONE : SSL_ERROR_WANT_READ)
            || (appdata && !TEST_int_eq(buf[0], 'x'))
            || !TEST_int_eq(SSL_get_state(sender), appdata ? TLS_ST_OK : TLS_ST_CW_FINISHED)
            || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), complete ? 0 : 2)
            || !TEST_int_eq(tsrn_time_compare(sc->d1->next_timeout, complete ? tsrn_time_zero() : timeout), 0))
            return 0;
        if (!appdata && !TEST_size_t_eq(pqueue_size(sc->rlayer.d->buffered_app_data), static_cast<size_t>(i) + 1))
            return 0;
        // The last message's list empties in round 2 and stays empty in round 3. Round 4 is left
        // out because the completed flight has been taken off the queue, so msg may no longer be
        // used.
        if (i < 4 && !TEST_int_eq(tsrn_list_record_number_is_empty(&msg->rec_nums), i >= 2))
            return 0;
    }
    return 1;
}

// ---- ACK history and loss recovery ----

int test_dtls13_finished_ack_history(int idx)
{
    // The server's ACK for the first Finished waits unread while the client retransmits. Each
    // sending must add its record number and keep the older ones; otherwise the waiting ACK, which
    // names the first record, would match nothing and the client would go on retransmitting.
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
    // Counts the first sending plus the retransmissions: 2 records in case 0, 4 in case 1. This
    // has to come before the client's read, which empties the queue that msg belongs to.
    return TEST_size_t_eq(tsrn_list_record_number_num(&msg->rec_nums), static_cast<size_t>(retransmits) + 1)
           && TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(pqueue_size(&p.cc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.cc))
           && TEST_false(dtls_any_sent_messages_are_missing_acknowledge(p.cc))
           && TEST_int_eq(SSL_get_state(p.client), TLS_ST_OK) && data_both_ways(p);
}

// Here the ACK itself is lost. The client's timer sends Finished again, and the server, though
// already done, must answer the repeat with a new ACK; without it the client could not leave its
// last handshake state.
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
    // Set after the first handshake, so that the certificate is asked for by the post-handshake
    // request and not while connecting.
    SSL_set_verify(p.server, SSL_VERIFY_PEER, nullptr);
    return TEST_true(SSL_verify_client_post_handshake(p.server)) && TEST_int_eq(SSL_do_handshake(p.server), 1)
           && TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 1);
}

// The records of a buffer of encrypted records (unified header with a
// 16-bit sequence number and a length, no connection id): their lengths,
// at most four; -1 for a fifth record or a malformed one.
int split_unified(const unsigned char *buf, size_t len, size_t reclen[4])
{
    int nrec = 0;
    for (size_t off = 0; off < len;) {
        const unsigned char b = buf[off];
        // The top three bits must be 001; 0x10 marks a connection id, 0x08 a 16-bit sequence
        // number and 0x04 a length field. The count is tested before reclen is written, and len -
        // off cannot wrap because the loop runs while off < len.
        if (nrec == 4 || (b & 0xE0) != 0x20 || (b & 0x10) != 0 || (b & 0x08) == 0 || (b & 0x04) == 0
            || len - off < 5)
            return -1;
        // The header is 1 + 2 + 2 bytes, with the length high byte first: 0x00 0x16 gives 5 + 22 =
        // 27. A record may end exactly at the buffer's end but not beyond it.
        const size_t total = 5 + ((static_cast<size_t>(buf[off + 3]) << 8) | buf[off + 4]);
        if (total > len - off)
            return -1;
        reclen[nrec++] = total;
        off += total;
    }
    return nrec;
}

// Stops the server in the middle of the client's certificate flight and delivers the ACK for its
// CertificateRequest at that point. The ACK has to stop the timer without moving the handshake
// state, and the rest of the flight must still be accepted afterwards.
int test_dtls13_pha_ack_stops_timer(void)
{
    static const int pha_ext_received = 2;
    pair p;
    if (!pha_requested(p) || !TEST_false(timer_stopped(p.sc)))
        return 0;
    piterator iter = pqueue_first(&p.sc->d1->sent_messages);
    pitem *item = pqueue_next(&iter);
    if (!TEST_ptr(item))
        return 0;
    const hm_fragment *msg = static_cast<const hm_fragment *>(item->data);
    const dtls1_record_number *recnum = tsrn_list_record_number_head(&msg->rec_nums);
    if (!TEST_ptr(recnum))
        return 0;
    const uint64_t epoch = recnum->epoch, seqnum = recnum->seq;
    if (!TEST_int_eq(read_error(p.client, 1), SSL_ERROR_WANT_READ))
        return 0;
    static unsigned char dgram[4096];
    size_t dlen = 0;
    BIO *sbio = SSL_get_rbio(p.server);
    while (BIO_ctrl_pending(sbio) != 0) {
        const int ret = BIO_read(sbio, dgram + dlen, static_cast<int>(sizeof(dgram) - dlen));
        if (!TEST_int_gt(ret, 0))
            return 0;
        dlen += static_cast<size_t>(ret);
    }
    size_t reclen[4] = {};
    const int nrec = split_unified(dgram, dlen, reclen);
    // Two records are the least that can be split into one now and one later. The first brings the
    // server to the Certificate state, with its own request still unacknowledged and the timer
    // running.
    if (!TEST_int_ge(nrec, 2)
        || !TEST_int_eq(BIO_write(sbio, dgram, static_cast<int>(reclen[0])), static_cast<int>(reclen[0]))
        || !TEST_int_eq(read_error(p.server, 256), SSL_ERROR_WANT_READ)
        || !TEST_int_eq(p.sc->statem.hand_state, TLS_ST_SR_CERT) || !TEST_false(timer_stopped(p.sc)))
        return 0;
    unsigned char ack[DTLS13_ACK_HEADER_LEN + DTLS13_RECORD_NUMBER_LEN];
    WPACKET pkt;
    size_t acklen = 0, written = 0;
    if (!TEST_true(WPACKET_init_static_len(&pkt, ack, sizeof(ack), 2))
        || !TEST_true(WPACKET_put_bytes_u64(&pkt, epoch)) || !TEST_true(WPACKET_put_bytes_u64(&pkt, seqnum))
        || !TEST_true(WPACKET_finish(&pkt)) || !TEST_true(WPACKET_get_total_written(&pkt, &acklen))) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    WPACKET_drop_subs(&pkt);
    if (!TEST_size_t_eq(acklen, sizeof(ack))
        || !TEST_int_eq(dtls1_write_bytes(p.cc, SSL3_RT_ACK, ack, acklen, &written), 1)
        || !TEST_size_t_eq(written, acklen) || !TEST_int_gt(BIO_flush(p.cc->wbio), 0)
        || !TEST_int_eq(read_error(p.server, 256), SSL_ERROR_WANT_READ)
        || !TEST_false(dtls_any_sent_messages_are_missing_acknowledge(p.sc))
        || !TEST_int_eq(p.sc->statem.hand_state, TLS_ST_SR_CERT) || !TEST_true(timer_stopped(p.sc)))
        return 0;
    size_t off = reclen[0];
    for (int i = 1; i < nrec; i++) {
        if (!TEST_int_eq(BIO_write(sbio, dgram + off, static_cast<int>(reclen[i])), static_cast<int>(reclen[i])))
            return 0;
        off += reclen[i];
    }
    return TEST_int_eq(read_error(p.server, 256), SSL_ERROR_WANT_READ)
           && TEST_int_eq(p.sc->post_handshake_auth, pha_ext_received)
           && TEST_int_eq(p.sc->statem.hand_state, TLS_ST_OK) && TEST_true(SSL_is_init_finished(p.server))
           && TEST_true(timer_stopped(p.sc));
}

// Loses the server's ACK of the client's Certificate and Finished. After the timeout the server
// receives both a second time and must acknowledge them again, while post_handshake_auth keeps the
// value of a completed request.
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
        // Checked after each datagram, so the index stays in range for the next read: the eighth
        // datagram fails the capture, and at most seven are usable.
        if (!TEST_int_lt(static_cast<int>(fr->nfrags), static_cast<int>(TSRN_NELEM(fr->frag))))
            return 0;
    }
    return TEST_size_t_gt(fr->nfrags, 1);
}

// The record number `back` steps before the tail of the list (0: the tail).
const dtls1_record_number *recnum_from_tail(const dtls1_record_number_list *l, size_t back)
{
    // The guard keeps n - 1 - back from wrapping, also for an empty list. With n = 5 and back = 2
    // the loop takes two steps from the head and returns the third of five records.
    const size_t n = tsrn_list_record_number_num(l);
    if (back >= n)
        return nullptr;
    const dtls1_record_number *r = tsrn_list_record_number_head(l);
    for (size_t i = 0; r != nullptr && i < n - 1 - back; i++)
        r = r->next;
    return r;
}

// Completes a ticket from two rounds with different fragment sizes: fragment 0 of round 1, then
// fragment 1 onwards of round 2. The server has to combine the byte ranges acknowledged in both.
// In case 0 the client already had the whole ticket and its ACK was lost; in case 1 the ticket is
// fragmented from its first sending.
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
    // Case 0 has one record more than the captured datagrams, the ticket's first and unfragmented
    // sending. It heads the list and is stepped over to reach round 1's first fragment.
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
    // The newest round's records are at the tail, so nfrags - 1 steps back lies its first
    // fragment. It must be shorter than round 1's, so that the delivered pieces overlap: fragment
    // 0 of round 2 is withheld, and a longer one would leave a gap.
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

// Loses the ACK of two tickets in two rounds and checks that the client acknowledges each repeat
// without changing its own state. The bits of idx combine: 6 = 4 + 2 means fragmented
// retransmissions while the client's KeyUpdate is outstanding, without blocked writes.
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
        // The KeyUpdate stays unacknowledged through both rounds, and its deadline is kept to show
        // that sending ACKs leaves the client's timer alone. Without a KeyUpdate the expected
        // deadline is zero, a stopped timer.
        client_timeout = park_timer(p.cc);
        writeseq = p.cc->d1->next_handshake_write_seq;
    }
    if (fragmenting) {
        SSL_set_options(p.server, kOpNoQueryMtu);
        if (!TEST_long_gt(SSL_set_mtu(p.server, 256), 0))
            return 0;
    }
    if (interrupted) {
        if (!push_retry_filter(p, p.client))
            return 0;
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
            // Unfragmented, each ticket has one record per sending: 2 after the first
            // retransmission, 3 after the second.
            if (fragmenting ? !TEST_size_t_gt(records, 1) : !TEST_size_t_eq(records, static_cast<size_t>(i) + 2))
                return 0;
        }
        // With a count of 0 both reads stall, so a retry while still blocked must keep the ACK
        // waiting. The count of 100 then lets it out.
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
    // The first drain also dropped the KeyUpdate, which is still unacknowledged here, so the
    // closing exchange below does not apply to these cases.
    if (key_update)
        return 1;
    return TEST_int_eq(read_error(p.server, 1), SSL_ERROR_WANT_READ)
           && TEST_size_t_eq(pqueue_size(&p.sc->d1->sent_messages), 0) && TEST_true(timer_stopped(p.sc))
           && TEST_long_eq(DTLSv1_handle_timeout(p.server), 0) && data_both_ways(p);
}

}  // namespace d13
