// Handshake message framing: assembling one received message at a time in
// the handshake buffer (a ChangeCipherSpec record stands in for a message),
// the peer's expected Finished value, which messages enter the transcript,
// closing and writing an outgoing message, and the largest body each read
// state accepts.
#include <climits>
#include <cstring>

#include "hs_local.h"
#include "statem_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// The Random value that marks a ServerHello as a HelloRetryRequest. tls_add_received_to_transcript
// compares all 32 bytes, so with one of them changed a retry request would be hashed like an
// ordinary ServerHello.
const unsigned char tsrn_hello_retry_random[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

namespace {

// Points at the message header, not the body. Growing init_buf can move its data, so a pointer
// obtained before a grow must be fetched again.
unsigned char *buf_start(const SSL_CONNECTION *s)
{
    return reinterpret_cast<unsigned char *>(s->init_buf->data);
}

void message_callback(SSL_CONNECTION *s, int write_p, int type, const void *buf, size_t len)
{
    if (s->msg_callback != nullptr)
        s->msg_callback(write_p, s->version, type, buf, len,
                        s->user_ssl != nullptr ? s->user_ssl : &s->ssl, s->msg_callback_arg);
}

size_t header_length(const SSL_CONNECTION *s)
{
    return tsrn_is_dtls(s) ? DTLS1_HM_HEADER_LENGTH : SSL3_HM_HEADER_LENGTH;
}

int read_handshake_bytes(SSL_CONNECTION *s, uint8_t *recvd_type, unsigned char *to, size_t len,
                         size_t *readbytes)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    return ssl->method->read_bytes(ssl, SSL3_RT_HANDSHAKE, recvd_type, to, len, 0, readbytes);
}

}  // namespace

int tsrn_is_dtls(const SSL_CONNECTION *s)
{
    return (SSL_CONNECTION_GET_SSL(s)->method->enc->family_flags & SSL_ENC_FLAG_DTLS) != 0;
}

// DTLS version numbers fall as versions rise, hence the "at most" test for DTLS and "at least" for
// TLS. DTLS1_BAD_VER and TLS_ANY_VERSION would both pass those comparisons by their numeric value,
// so each is excluded by name.
int tsrn_is_tls13(const SSL_CONNECTION *s)
{
    const int v = SSL_CONNECTION_GET_SSL(s)->method->version;
    if (tsrn_is_dtls(s))
        return v != DTLS1_BAD_VER && v <= DTLS1_3_VERSION;
    return v >= TLS1_3_VERSION && v != TLS_ANY_VERSION;
}

// True until both Finished lengths are set. tsrn_statem_release zeroes them, so the handshake
// after a release counts as a first one again.
int tsrn_is_first_handshake(const SSL_CONNECTION *s)
{
    return s->finish_md_len == 0 || s->peer_finish_md_len == 0;
}

// Collects the header at the start of the buffer while init_num counts the bytes already there, so
// after a short read the caller repeats the call and it resumes. On success init_num goes back to
// zero, because tls_get_message_body counts body bytes with the same field.
int tls_get_message_header(SSL_CONNECTION *s, int *mt)
{
    unsigned char *p = buf_start(s);
    for (;;) {
        while (s->init_num < SSL3_HM_HEADER_LENGTH) {
            uint8_t recvd_type = 0;
            size_t readbytes = 0;
            const int i = read_handshake_bytes(s, &recvd_type, p + s->init_num,
                                               SSL3_HM_HEADER_LENGTH - s->init_num, &readbytes);
            if (i <= 0) {
                s->rwstate = SSL_READING;
                return 0;
            }
            if (recvd_type == SSL3_RT_CHANGE_CIPHER_SPEC) {
                // The record must be a single byte of value 1, and it may not arrive in the middle
                // of a partly read header, which is what the init_num test catches.
                if (s->init_num != 0 || readbytes != 1 || p[0] != 1) {
                    tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_CHANGE_CIPHER_SPEC,
                                      nullptr);
                    return 0;
                }
                if (s->statem.hand_state == TLS_ST_BEFORE
                    && (s->s3.flags & TLS1_FLAGS_STATELESS) != 0)
                    return 0;  // a stateless server waits for the second ClientHello
                s->hs_message_type = *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
                s->init_num = 0;
                s->init_msg = p;
                s->hs_message_size = 1;
                return 1;
            }
            if (recvd_type != SSL3_RT_HANDSHAKE) {
                tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY, nullptr);
                return 0;
            }
            s->init_num += readbytes;
        }
        // A client ignores an empty HelloRequest in the middle of a
        // handshake below TLS 1.3.
        if (!s->server && s->statem.hand_state != TLS_ST_OK && p[0] == SSL3_MT_HELLO_REQUEST
            && p[1] == 0 && p[2] == 0 && p[3] == 0 && !tsrn_is_tls13(s) && s->version >= 1
            && s->version <= TLS1_2_VERSION) {
            message_callback(s, 0, SSL3_RT_HANDSHAKE, p, SSL3_HM_HEADER_LENGTH);
            // Starting over discards the header before tls_get_message_body can see it, so an
            // ignored HelloRequest does not enter the transcript.
            s->init_num = 0;
            continue;
        }
        break;
    }
    s->hs_message_type = *mt = p[0];
    // The length is a 24-bit big-endian number: length bytes 0, 1, 2 give 0 + 256 + 2 = 258.
    s->hs_message_size = ((size_t)p[1] << 16) | ((size_t)p[2] << 8) | p[3];
    s->init_msg = p + SSL3_HM_HEADER_LENGTH;
    s->init_num = 0;
    return 1;
}

// Reads the body behind the header, then takes the expected Finished value, extends the transcript
// and reports the message, in that order. When a read fails, init_num keeps the count of bytes
// received, so the next call continues there even though *len is 0.
int tls_get_message_body(SSL_CONNECTION *s, size_t *len)
{
    // The header step left init_num at zero, so a ChangeCipherSpec yields length 0 and skips the
    // transcript.
    if (s->hs_message_type == SSL3_MT_CHANGE_CIPHER_SPEC) {
        *len = s->init_num;
        return 1;
    }
    while (s->init_num < s->hs_message_size) {
        // The buffer grows at most one step ahead of the data, so a large announced length alone
        // does not cause a large allocation.
        size_t chunk = s->hs_message_size - s->init_num;
        if (chunk > SSL3_RT_MAX_PLAIN_LENGTH_STEP)
            chunk = SSL3_RT_MAX_PLAIN_LENGTH_STEP;
        const size_t want = s->init_num + chunk + SSL3_HM_HEADER_LENGTH;
        if (want < s->init_num || want > BUF_MEM_MAX_LENGTH
            || (want > s->init_buf->length && BUF_MEM_grow(s->init_buf, want) == 0)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_BUF_LIB, nullptr);
            *len = 0;
            return 0;
        }
        // The grow may have moved the buffer, so init_msg is derived again before it serves as the
        // read target.
        s->init_msg = buf_start(s) + SSL3_HM_HEADER_LENGTH;
        size_t readbytes = 0;
        if (read_handshake_bytes(s, nullptr, s->init_msg + s->init_num, chunk, &readbytes) <= 0) {
            s->rwstate = SSL_READING;
            *len = 0;
            return 0;
        }
        s->init_num += readbytes;
    }
    // A Finished value covers the messages before it. The expected value must therefore be
    // computed before this message itself is added to the transcript below.
    if (buf_start(s)[0] == SSL3_MT_FINISHED && !tls_take_peer_finished_mac(s)) {
        *len = 0;
        return 0;
    }
    if (!tls_add_received_to_transcript(s)) {
        *len = 0;
        return 0;
    }
    message_callback(s, 0, SSL3_RT_HANDSHAKE, buf_start(s), s->init_num + SSL3_HM_HEADER_LENGTH);
    *len = s->init_num;
    return 1;
}

// Stores the value the peer's Finished must carry, for tls_process_finished to compare. The label
// is that of the other side, so a server uses the client's. A length of zero means failure, and
// the fatal error is raised here only if the callee did not already raise one.
int tls_take_peer_finished_mac(SSL_CONNECTION *s)
{
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    const char *label = s->server ? enc->client_finished_label : enc->server_finished_label;
    const size_t llen = s->server ? enc->client_finished_label_len : enc->server_finished_label_len;
    const size_t n = enc->finished_mac(s, label, llen, s->peer_finish_md);
    s->peer_finish_md_len = n;
    if (n == 0) {
        if (!tsrn_statem_in_error(s))
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Returns 1 both when the message was hashed and when it was left out on purpose; 0 is a hashing
// failure.
int tls_add_received_to_transcript(SSL_CONNECTION *s)
{
    const unsigned char *p = buf_start(s);
    const size_t hdr = header_length(s);
    // In TLS 1.3 these two come after the handshake and are not part of its transcript.
    if (tsrn_is_tls13(s)
        && (p[0] == SSL3_MT_NEWSESSION_TICKET || p[0] == SSL3_MT_KEY_UPDATE))
        return 1;
    // The random follows the header and two version bytes, so for TLS it starts at offset 4 + 2 =
    // 6.
    if (p[0] == SSL3_MT_SERVER_HELLO && s->init_num >= hdr + 2 + sizeof(tsrn_hello_retry_random)
        && memcmp(p + hdr + 2, tsrn_hello_retry_random, sizeof(tsrn_hello_retry_random)) == 0)
        return 1;  // the HelloRetryRequest processor adds it
    // This variant hashes the body without its DTLS header.
    if (tsrn_is_dtls(s) && s->version == DTLS1_BAD_VER)
        return ssl3_finish_mac(s, p + DTLS1_HM_HEADER_LENGTH, s->init_num);
    return ssl3_finish_mac(s, p, s->init_num + hdr);
}

// Turns init_num and init_off into the bytes still to write and the bytes already written, the
// form tls_write_handshake_buffer works on.
int tls_close_handshake_message(SSL_CONNECTION *s, WPACKET *pkt, int type)
{
    size_t msglen = 0;
    // A ChangeCipherSpec has no handshake length field to fill in, so nothing is closed for it.
    if ((type != SSL3_MT_CHANGE_CIPHER_SPEC && !WPACKET_close(pkt))
        || !WPACKET_get_total_written(pkt, &msglen) || msglen > INT_MAX)
        return 0;
    s->init_num = msglen;
    s->init_off = 0;
    return 1;
}

// Returns 1 when the message is fully written, 0 after a partial write and -1 if a hook, a grow,
// the write or the hashing failed. With 100 bytes pending and 60 written, init_off becomes 60 and
// init_num 40; the next call sends the 40 and reports 60 + 40 = 100 to the callback.
int tls_write_handshake_buffer(SSL_CONNECTION *s, uint8_t type)
{
    TSRN_HANDSHAKE_RECORD *st = &s->statem;
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    if (type == SSL3_RT_HANDSHAKE && st->rewrite_hook != nullptr
        && (st->flags & TSRN_STATEM_FLAG_REWRITTEN) == 0 && s->init_num > 3) {
        const unsigned char *out = nullptr;
        size_t outlen = 0;
        if (!st->rewrite_hook(ssl, st->rewrite_arg, buf_start(s), s->init_num, &out, &outlen))
            return -1;
        if (outlen < SSL3_HM_HEADER_LENGTH
            || (outlen > s->init_buf->length && BUF_MEM_grow(s->init_buf, outlen) == 0))
            return -1;
        memmove(buf_start(s), out, outlen);
        s->init_num = outlen;
        s->init_msg = buf_start(s) + SSL3_HM_HEADER_LENGTH;
        if (st->rewrite_done_hook != nullptr)
            st->rewrite_done_hook(ssl, st->rewrite_arg);
        // Marks the replacement as done, so a repeated call after a blocked or partial write does
        // not run the hook on its own output. The flag is cleared once the whole message is out.
        st->flags |= TSRN_STATEM_FLAG_REWRITTEN;
    }
    size_t written = 0;
    if (ssl3_write_bytes(ssl, type, buf_start(s) + s->init_off, s->init_num, &written) <= 0)
        return -1;
    if (type == SSL3_RT_HANDSHAKE) {
        const int hs = st->hand_state;
        const bool skip = tsrn_is_tls13(s) && !tsrn_is_dtls(s)
                          && (hs == TLS_ST_SW_SESSION_TICKET || hs == TLS_ST_SW_KEY_UPDATE
                              || hs == TLS_ST_CW_KEY_UPDATE);
        // Just the bytes written in this call are hashed, so a message sent in pieces enters the
        // transcript once. The hook ran earlier, so the hash covers the rewritten bytes.
        if (!skip && !ssl3_finish_mac(s, buf_start(s) + s->init_off, written))
            return -1;
    }
    if (written < s->init_num) {
        s->init_off += written;
        s->init_num -= written;
        return 0;
    }
    st->flags &= ~TSRN_STATEM_FLAG_REWRITTEN;
    message_callback(s, 1, type, buf_start(s), s->init_off + s->init_num);
    return 1;
}

// Limits depend on the read state that has been entered, and a state without a case gets 0, which
// admits only an empty body.
size_t tsrn_max_message_size(const SSL_CONNECTION *s)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    switch (s->statem.hand_state) {
    case DTLS_ST_CR_HELLO_VERIFY_REQUEST:
        return 258;
    case TLS_ST_CR_SRVR_HELLO:
        return 65607;
    case TLS_ST_CR_CERT:
    case TLS_ST_CR_COMP_CERT:
    case TLS_ST_CR_CERT_REQ:
    case TLS_ST_SR_CERT:
    case TLS_ST_SR_COMP_CERT:
        return s->max_cert_list;
    case TLS_ST_CR_CERT_STATUS:
        return 16384;
    case TLS_ST_CR_KEY_EXCH:
        return 102400;
    case TLS_ST_CR_SESSION_TICKET:
        return tls13 ? 131338 : 65541;
    case TLS_ST_CR_CHANGE:
        // The old DTLS variant carries two more bytes, the same two that
        // tls_process_change_cipher_spec expects to remain.
        return s->version == DTLS1_BAD_VER ? 3 : 1;
    case TLS_ST_CR_KEY_UPDATE:
    case TLS_ST_SR_CHANGE:
    case TLS_ST_SR_KEY_UPDATE:
        return 1;
    case TLS_ST_CR_FINISHED:
    case TLS_ST_SR_FINISHED:
        return 64;
    case TLS_ST_CR_ENCRYPTED_EXTENSIONS:
        return 20000;
    case TLS_ST_CR_CERT_VRFY:
    case TLS_ST_SR_CERT_VRFY:
        return 65539;
    case TLS_ST_CR_ACK:
    case TLS_ST_SR_ACK:
        return 65538;
    case TLS_ST_SR_CLNT_HELLO:
        return 131396;
    case TLS_ST_SR_KEY_EXCH:
        return 2048;
    case TLS_ST_SR_NEXT_PROTO:
        return 514;
    default:
        return 0;
    }
}
