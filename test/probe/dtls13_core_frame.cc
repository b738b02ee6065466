// The shared frame of the DTLS 1.3 internals program.
#include "dtls13_core_frame.h"

#include <cstdlib>
#include <cstring>

#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace d13 {

// Builds DTLS 1.3 client and server pairs in one process and drives them into exact states, such
// as a handshake stopped midway, a timer already due or a retransmission cut short. A test makes a
// pair, steps each end by hand, and takes, drops or injects datagrams in the BIOs between them.
// Results are read straight from the connections' internal fields. The globals carry state between
// callbacks and tests without locking: cert and privkey must be set before contexts() runs, and
// counters keep their value until someone resets them.
const char *cert = nullptr;
const char *privkey = nullptr;
int ticket_count = 0;
int pha_install_failure_armed = 0;
int pha_install_failure_hits = 0;
const unsigned char dummy_cookie[kDummyCookieLen] = {'k', 'r', 'e', 'p', 'l', 'o', 0};
static const unsigned char ticket_appdata[kTicketAppDataLen] = {};

// ---- Callbacks ----

int counting_cert_cb(SSL *, void *arg)
{
    // The counter belongs to the caller and must start at 0. The first call then returns -1 and
    // later ones 1, so a handshake using this callback has to be resumed once before it gets past
    // the certificate step.
    int *calls = static_cast<int *>(arg);
    const int seen = *calls;
    *calls = seen + 1;
    return seen == 0 ? -1 : 1;
}

int count_ticket_cb(SSL *, SSL_SESSION *)
{
    ticket_count++;
    // Returning 0 tells the library that no reference to the session was kept.
    return 0;
}

int large_ticket_cb(SSL *ssl, void *)
{
    return SSL_SESSION_set1_ticket_appdata(SSL_get0_session(ssl), ticket_appdata,
                                           sizeof(ticket_appdata));
}

int gen_cookie_cb(SSL *, unsigned char *cookie, unsigned int *cookie_len)
{
    // All 7 bytes are copied, the closing zero included, and verify_cookie_cb compares the same
    // length, so a cookie without that zero is refused.
    memcpy(cookie, dummy_cookie, sizeof(dummy_cookie));
    *cookie_len = sizeof(dummy_cookie);
    return 1;
}

int verify_cookie_cb(SSL *, const unsigned char *cookie, unsigned int cookie_len)
{
    return TEST_mem_eq(cookie, cookie_len, dummy_cookie, sizeof(dummy_cookie));
}

void *pha_install_failure_malloc(size_t size, const char *, int)
{
    // Fails one allocation per arming, picked by size alone. Disarming before the return lets the
    // next allocation of that size succeed, and the hit count shows the test that the failure
    // really took place.
    if (pha_install_failure_armed != 0 && size == sizeof(TSRN_RECORD_LAYER)) {
        pha_install_failure_hits++;
        pha_install_failure_armed = 0;
        return nullptr;
    }
    return malloc(size);
}

void *pha_install_failure_realloc(void *block, size_t size, const char *, int)
{
    return realloc(block, size);
}

void pha_install_failure_free(void *block, const char *, int) { free(block); }

long pump_read_cb(BIO *bio, int oper, const char *, size_t, int, long, int ret, size_t *)
{
    // Runs after each successful write on the BIO and re-enters the same connection from there.
    // Stage 0 reads and then starts a key update; stages 1 and 2 only read; from stage 3 on it
    // does nothing. The write's own result is returned unchanged, and trouble is reported through
    // failed.
    pump *p = reinterpret_cast<pump *>(BIO_get_callback_arg(bio));
    if (oper != BIO_CB_return(BIO_CB_WRITE) || ret <= 0 || p == nullptr || p->ssl == nullptr
        || p->in_callback != 0 || p->stage > 2)
        return ret;
    // The key update below can itself write to this BIO and so call back here; the flag stops that
    // recursion.
    p->in_callback = 1;
    // SSL_get_error also looks at the thread's error queue, so a stale entry would hide the
    // expected SSL_ERROR_WANT_READ.
    ERR_clear_error();
    unsigned char scratch[32];
    const int rr = SSL_read(p->ssl, scratch, sizeof(scratch));
    int good = rr <= 0 && SSL_get_error(p->ssl, rr) == SSL_ERROR_WANT_READ;
    if (good && p->stage == 0) {
        good = SSL_key_update(p->ssl, SSL_KEY_UPDATE_REQUESTED) == 1;
        ERR_clear_error();
        if (good) {
            const int r = SSL_do_handshake(p->ssl);
            good = r <= 0 && SSL_get_error(p->ssl, r) == SSL_ERROR_WANT_READ;
        }
    }
    if (good)
        p->stage++;
    else
        p->failed = 1;
    p->in_callback = 0;
    return ret;
}

// ---- Connection pairs ----

pair::~pair()
{
    // Freeing a connection also releases the BIOs it owns, an installed retry filter among them.
    // loose_bio is non-null only while a filter has no owner, so nothing is freed twice.
    SSL_free(server);
    SSL_free(client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
    BIO_free(loose_bio);
}

// Separate from objects() so that callbacks and cache modes can be set on the contexts before
// connections are made from them, as setup_interrupted_ticket_retransmit does.
int pair::contexts(size_t num_tickets)
{
    return TEST_true(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(),
                                         DTLS1_3_VERSION, DTLS1_3_VERSION, &sctx, &cctx, cert,
                                         privkey))
           && TEST_true(SSL_CTX_set_num_tickets(sctx, num_tickets));
}

int pair::objects()
{
    if (!TEST_true(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr)))
        return 0;
    // Both are borrowed views of server and client and must not be freed or used after them.
    sc = SSL_CONNECTION_FROM_SSL(server);
    cc = SSL_CONNECTION_FROM_SSL(client);
    return TEST_ptr(sc) && TEST_ptr(cc) && TEST_ptr(sc->d1) && TEST_ptr(cc->d1);
}

int pair::connect(size_t num_tickets)
{
    return contexts(num_tickets) && objects()
           && TEST_true(create_ssl_connection(server, client, SSL_ERROR_NONE));
}

int push_retry_filter(pair &p, SSL *s)
{
    BIO *retry = BIO_new(bio_s_maybe_retry());
    if (!TEST_ptr(retry))
        return 0;
    p.loose_bio = retry;
    // The filter needs its own reference to the old write BIO, because SSL_set0_wbio drops the one
    // the connection held. Until the push, loose_bio lets the pair's destructor free the filter if
    // a step fails.
    if (!TEST_true(BIO_up_ref(SSL_get_wbio(s))))
        return 0;
    BIO_push(retry, SSL_get_wbio(s));
    p.loose_bio = nullptr;
    SSL_set0_wbio(s, retry);
    return 1;
}

static int expect_want_read(SSL *s, int r)
{
    return TEST_int_le(r, 0) && TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ);
}

int step_handshake(pair &p)
{
    // The order is fixed, each call consuming what the other end just sent. The client's second
    // call still wants to read, so on return the server has finished but the client has not.
    return expect_want_read(p.client, SSL_connect(p.client))
           && expect_want_read(p.server, SSL_accept(p.server))
           && expect_want_read(p.client, SSL_connect(p.client))
           && TEST_int_eq(SSL_accept(p.server), 1);
}

// ---- Timers, BIOs, data ----

void expire_timer(SSL_CONNECTION *s)
{
    // Puts the deadline a second in the past, so the next timer check fires without the test
    // having to sleep.
    const TSRN_TIME now = tsrn_time_now();
    s->d1->next_timeout = now < TSRN_TIME_SECOND ? 0 : now - TSRN_TIME_SECOND;
}

TSRN_TIME park_timer(SSL_CONNECTION *s)
{
    const TSRN_TIME now = tsrn_time_now();
    const TSRN_TIME hour = 3600 * TSRN_TIME_SECOND;
    // Comparing against the limit minus an hour keeps the addition from overflowing. The deadline
    // is returned so that a caller can tell later whether the timer was set anew.
    s->d1->next_timeout = now > TSRN_TIME_INFINITE - hour ? TSRN_TIME_INFINITE : now + hour;
    return s->d1->next_timeout;
}

int drain(BIO *bio)
{
    unsigned char buf[2048];
    int reads = 0;
    while (BIO_read(bio, buf, sizeof(buf)) > 0)
        reads++;
    return reads;
}

int take_datagrams(BIO *bio, dgram_store *st)
{
    st->ndg = 0;
    for (;;) {
        // Checked before the read, so no datagram is ever written beyond the 16 slots.
        if (!TEST_size_t_lt(st->ndg, 16))
            return 0;
        const int n = BIO_read(bio, st->dg[st->ndg], sizeof(st->dg[0]));
        if (n <= 0)
            break;
        st->dglen[st->ndg++] = static_cast<size_t>(n);
    }
    return TEST_size_t_gt(st->ndg, 0);
}

int deliver(BIO *bio, const unsigned char *data, size_t len)
{
    return TEST_int_eq(mempacket_test_inject(bio, reinterpret_cast<const char *>(data),
                                             static_cast<int>(len), -1,
                                             INJECT_PACKET_IGNORE_REC_SEQ),
                       static_cast<int>(len));
}

int read_error(SSL *s, size_t len)
{
    unsigned char buf[2048];
    if (len > sizeof(buf))
        len = sizeof(buf);
    // The bytes read are discarded, and a read that delivers data yields SSL_ERROR_NONE. The error
    // queue is not cleared here, so old entries can affect the answer.
    const int r = SSL_read(s, buf, static_cast<int>(len));
    return SSL_get_error(s, r);
}

int send_byte(SSL *from, SSL *to, char c)
{
    char buf[1] = {0};
    return TEST_int_eq(SSL_write(from, &c, 1), 1) && TEST_int_eq(SSL_read(to, buf, 1), 1)
           && TEST_int_eq(buf[0], c);
}

int data_both_ways(pair &p)
{
    return send_byte(p.server, p.client, 's') && send_byte(p.client, p.server, 'c');
}

int step_wants_read(SSL *s, int (*step)(SSL *))
{
    ERR_clear_error();
    const int r = step(s);
    // No separate test of r is needed: a positive result gives SSL_ERROR_NONE and fails the
    // comparison.
    return TEST_int_eq(SSL_get_error(s, r), SSL_ERROR_WANT_READ);
}

sent_walk walk_sent(SSL_CONNECTION *s)
{
    // A message with no record numbers left counts as acknowledged. Three messages holding 0, 2
    // and 1 numbers give nmsgs 3, nacked 1 and unacked_recs 3. The first and last pointers still
    // belong to the queue, and stay null if it is empty.
    sent_walk w;
    piterator it = pqueue_first(&s->d1->sent_messages);
    for (pitem *item; (item = pqueue_next(&it)) != nullptr;) {
        hm_fragment *m = static_cast<hm_fragment *>(item->data);
        if (w.first == nullptr)
            w.first = m;
        w.last = m;
        w.nmsgs++;
        if (tsrn_list_record_number_is_empty(&m->rec_nums))
            w.nacked++;
        w.unacked_recs += tsrn_list_record_number_num(&m->rec_nums);
    }
    return w;
}

// ---- ACKs ----

int build_client_ack(unsigned char *buf, size_t buflen, size_t n0, uint64_t first, uint64_t end,
                     size_t *acklen)
{
    // Each entry is two 8-byte integers, epoch then sequence number. With n0 = 1, first = 3 and
    // end = 5 the entries are (0,0), (2,3) and (2,4): 48 bytes of list, and acklen is 50 with the
    // length prefix.
    WPACKET pkt;
    if (!TEST_true(WPACKET_init_static_len(&pkt, buf, buflen, 2)))
        return 0;
    int ok = 1;
    for (size_t j = 0; ok && j < n0; j++)
        ok = TEST_true(WPACKET_put_bytes_u64(&pkt, 0)) && TEST_true(WPACKET_put_bytes_u64(&pkt, j));
    for (uint64_t j = first; ok && j < end; j++)
        ok = TEST_true(WPACKET_put_bytes_u64(&pkt, 2)) && TEST_true(WPACKET_put_bytes_u64(&pkt, j));
    ok = ok && TEST_true(WPACKET_finish(&pkt)) && TEST_true(WPACKET_get_total_written(&pkt, acklen));
    // Reached on failure too, since the loops note an error in ok instead of returning early.
    WPACKET_drop_subs(&pkt);
    return ok;
}

static int write_ack(SSL_CONNECTION *from, const unsigned char *ack, size_t acklen)
{
    size_t written = 0;
    return TEST_int_eq(dtls1_write_bytes(from, SSL3_RT_ACK, ack, acklen, &written), 1)
           && TEST_size_t_eq(written, acklen) && TEST_int_gt(BIO_flush(from->wbio), 0);
}

int send_client_ack(SSL_CONNECTION *cc, size_t n0, uint64_t first, uint64_t end)
{
    unsigned char ack[kAckBufLen];
    size_t acklen = 0;
    return build_client_ack(ack, sizeof(ack), n0, first, end, &acklen) && write_ack(cc, ack, acklen);
}

int send_ack_for(SSL_CONNECTION *from, const dtls1_record_number *const *recs, size_t n)
{
    unsigned char ack[kAckBufLen];
    WPACKET pkt;
    size_t acklen = 0;
    // The limit matches the 64 entries ack has room for. With n = 0 an ACK with an empty list is
    // sent.
    if (!TEST_size_t_le(n, 64) || !TEST_true(WPACKET_init_static_len(&pkt, ack, sizeof(ack), 2)))
        return 0;
    int ok = 1;
    for (size_t i = 0; ok && i < n; i++)
        ok = TEST_true(WPACKET_put_bytes_u64(&pkt, recs[i]->epoch))
             && TEST_true(WPACKET_put_bytes_u64(&pkt, recs[i]->seq));
    ok = ok && TEST_true(WPACKET_finish(&pkt)) && TEST_true(WPACKET_get_total_written(&pkt, &acklen));
    WPACKET_drop_subs(&pkt);
    return ok && write_ack(from, ack, acklen);
}

// ---- Datagrams and forged records ----

int count_dgram_records(const unsigned char *dg, size_t len, size_t *n0, size_t *n2)
{
    *n0 = *n2 = 0;
    // Walks the records packed in one datagram. A return of 0 means a malformed or unexpected
    // record, and the counts then cover only the records before it.
    size_t off = 0;
    while (off < len) {
        const unsigned char *r = dg + off;
        const size_t left = len - off;
        const unsigned char b = r[0];
        size_t hdr = 0, body = 0;
        if ((b & 0xE0) == 0x20) {
            // Connection IDs are not handled, and the header shows only the low two bits of the
            // epoch. A first byte of 0x2E passes: 16-bit sequence number, length present, epoch
            // bits 2, so the header is 5 bytes.
            if ((b & 0x10) != 0 || (b & 3) != 2)
                return 0;
            hdr = (b & 0x08) != 0 ? 3 : 2;
            if ((b & 0x04) != 0) {
                if (left < hdr + 2)
                    return 0;
                body = (static_cast<size_t>(r[hdr]) << 8) | r[hdr + 1];
                hdr += 2;
            } else {
                if (left < hdr)
                    return 0;
                // Without a length field the record runs to the end of the datagram.
                body = left - hdr;
            }
            ++*n2;
        } else {
            if (left < DTLS1_RT_HEADER_LENGTH || r[3] != 0 || r[4] != 0)
                return 0;
            hdr = DTLS1_RT_HEADER_LENGTH;
            body = (static_cast<size_t>(r[11]) << 8) | r[12];
            ++*n0;
        }
        if (hdr + body > left)
            return 0;
        off += hdr + body;
    }
    return 1;
}

int inject_at_retained_epoch(SSL *s, int type, const unsigned char *data, size_t len)
{
    // Seals a record with the keys s keeps for reading its previous epoch and puts it in s's own
    // read BIO, as if the peer had sent it late. It returns 0 if no such epoch is retained.
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    if (sc == nullptr || sc->rlayer.rrl == nullptr)
        return 0;
    TSRN_RECORD_LAYER *prev = sc->rlayer.rrl->prev_epoch_rl;
    if (prev == nullptr || prev->cipher_ctx == nullptr || prev->iv == nullptr || prev->tag_len == 0)
        return 0;
    const size_t taglen = prev->tag_len;
    // The record is a 5-byte header, the data, one type byte and the tag. With a 16-byte tag, 42
    // bytes of data just fit.
    if (len + 1 > 64 || taglen + len + 6 > 64)
        return 0;
    unsigned char inner[64], rec[64], nonce[16];
    memcpy(inner, data, len);
    inner[len] = static_cast<unsigned char>(type);
    // One past the highest number seen, so the replay window does not discard the record.
    const uint64_t seq = prev->bitmap.max_seq_num + 1;
    if (prev->iv_len < 8 || prev->iv_len > sizeof(nonce))
        return 0;
    // The sequence number is XORed into the right-hand end of the IV, lowest byte last. For a
    // 12-byte IV and number 0x0105, byte 11 takes 0x05 and byte 10 takes 0x01.
    memcpy(nonce, prev->iv, prev->iv_len);
    for (int i = 0; i < 8; i++)
        nonce[prev->iv_len - 1 - i] ^= static_cast<unsigned char>(seq >> (8 * i));
    const size_t clen = len + 1 + taglen;
    rec[0] = static_cast<unsigned char>(0x2C | (prev->epoch & 3));
    rec[1] = static_cast<unsigned char>(seq >> 8);
    rec[2] = static_cast<unsigned char>(seq);
    rec[3] = static_cast<unsigned char>(clen >> 8);
    rec[4] = static_cast<unsigned char>(clen);
    int outl = 0, finl = 0, aadl = 0;
    EVP_CIPHER_CTX *ctx = prev->cipher_ctx;
    // Null cipher and key arguments keep the loaded key and change only nonce and direction. This
    // is the connection's own read context, so it is left set to encrypt. The header goes in as
    // additional data while its sequence number is still in the clear.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, 1) <= 0
        || EVP_CipherUpdate(ctx, nullptr, &aadl, rec, 5) <= 0
        || EVP_CipherUpdate(ctx, rec + 5, &outl, inner, static_cast<int>(len + 1)) <= 0
        || EVP_CipherFinal_ex(ctx, rec + 5 + outl, &finl) <= 0
        || static_cast<size_t>(outl + finl) != len + 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(taglen),
                               rec + 6 + len) <= 0)
        return 0;
    // Has to come last: the mask is derived from the ciphertext, and the tag covers the unmasked
    // number.
    if (prev->recnum_cipher_ctx != nullptr
        && !dtls_crypt_sequence_number(prev->recnum_cipher_ctx, rec + 1, 2, rec + 5))
        return 0;
    const int total = static_cast<int>(taglen + len + 6);
    return mempacket_test_inject(SSL_get_rbio(s), reinterpret_cast<const char *>(rec), total, -1,
                                 INJECT_PACKET_IGNORE_REC_SEQ)
           == total;
}

int connect_until_drained(SSL *ssl, BIO *rbio)
{
    // One call may leave datagrams unread, hence the repeats. Every round must end wanting more
    // input with an empty error queue, so a handshake that completes counts as failure.
    for (int round = 0; round < 32; round++) {
        ERR_clear_error();
        const int r = SSL_connect(ssl);
        if (!TEST_int_eq(SSL_get_error(ssl, r), SSL_ERROR_WANT_READ)
            || !TEST_ulong_eq(ERR_peek_error(), 0))
            return 0;
        if (BIO_ctrl_pending(rbio) == 0)
            return 1;
    }
    // Evaluated only to log how much is still pending; the result is failure either way.
    TEST_size_t_eq(BIO_ctrl_pending(rbio), 0);
    return 0;
}

int setup_interrupted_ticket_retransmit(pair &p, hm_fragment **msg_out)
{
    ticket_count = 0;
    if (!p.contexts(1))
        return 0;
    SSL_CTX_set_session_cache_mode(p.cctx, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_new_cb(p.cctx, count_ticket_cb);
    if (!p.objects() || !TEST_true(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE)))
        return 0;
    SSL_CONNECTION *sc = p.sc;
    if (!TEST_int_eq(ticket_count, 1) || !TEST_size_t_eq(pqueue_size(&sc->d1->sent_messages), 1))
        return 0;
    pitem *item = pqueue_peek(&sc->d1->sent_messages);
    hm_fragment *msg = item == nullptr ? nullptr : static_cast<hm_fragment *>(item->data);
    // The ticket must need more than one fragment at the small MTU set below, or there would be
    // nothing left to interrupt.
    if (!TEST_ptr(msg) || !TEST_size_t_gt(msg->msg_header.msg_len, 223))
        return 0;
    // An ACK waiting here would let the server drop the ticket message, so the input is thrown
    // away unread.
    if (!TEST_int_gt(drain(SSL_get_rbio(p.server)), 0))
        return 0;
    // Keeps the library from asking the BIO for an MTU and replacing the 257 set next.
    SSL_set_options(p.server, kOpNoQueryMtu);
    if (!TEST_long_gt(SSL_set_mtu(p.server, 257), 0))
        return 0;
    if (!push_retry_filter(p, p.server))
        return 0;
    if (!TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.server), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 1,
                               nullptr),
                      1))
        return 0;
    // The filter lets one write through and then asks for a retry, so the retransmission stops
    // partway and a non-zero init_off marks where.
    expire_timer(sc);
    if (!TEST_false(SSL_handle_events(p.server)) || !TEST_size_t_gt(sc->init_off, 0))
        return 0;
    if (!TEST_long_eq(BIO_ctrl(SSL_get_wbio(p.server), MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT,
                               10000, nullptr),
                      1))
        return 0;
    // The timer is made due again so that the second call resumes the sending, now with the
    // filter's allowance far out of reach.
    expire_timer(sc);
    if (!TEST_true(SSL_handle_events(p.server)))
        return 0;
    // Clears the retransmitted fragments so the client starts with no input. The message handed
    // back still belongs to the server's queue.
    drain(SSL_get_rbio(p.client));
    *msg_out = msg;
    return 1;
}

}  // namespace d13
