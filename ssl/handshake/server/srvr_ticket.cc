// The server's NewSessionTicket: a stateless ticket (the session encoded,
// encrypted and MACed under the session context's ticket keys or the
// application's ticket-key callback) or a stateful one (the session id of
// a cached session), with the TLS 1.3 session of every ticket its own.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "internal/time.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/rand.h"

namespace {

// Builds the NewSessionTicket message in one of two forms, an encrypted copy of the session or a
// bare session id. For TLS 1.3 the session is first given its own id, age add and derived key, and
// those values go into both the message header and the session. A shared prequel writes the header
// and opens the ticket's length, which the chosen form fills and closes. Extensions, counters and
// the cache update follow for TLS 1.3 only. Failures raise a fatal alert, while a callback may
// decline without one.
constexpr uint64_t kMaxTls13Lifetime = 604800;  // seven days, RFC 8446
// The ticket has a two-byte length, at most 65535, and this limit leaves room for the rest. A
// session of 65280 bytes pads to 65296 under AES-CBC; with a 16-byte name, 16-byte IV and 32-byte
// MAC the ticket is 65360.
constexpr size_t kMaxSessionEncoding = 0xFF00;
constexpr size_t kKeyNameLen = 16;
// Room for the padding the cipher adds beyond the plaintext; AES-CBC adds 1 to 16 bytes.
constexpr size_t kCipherSlack = 32;
// Large enough for a SHA-512 HMAC, in case a callback picks a longer digest than the built-in
// SHA-256.
constexpr size_t kMaxTicketMac = 64;
constexpr int kReasonSslLib = ERR_LIB_SSL | ERR_RFLAG_COMMON;
constexpr unsigned char kResumptionLabel[] = "resumption";

int fail(SSL_CONNECTION *s, int reason = ERR_R_INTERNAL_ERROR)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, reason, nullptr);
    return 0;
}

// Lifetime, (TLS 1.3) age add and nonce, then the ticket's length opened.
int create_ticket_prequel(SSL_CONNECTION *s, WPACKET *pkt, uint32_t age_add,
                          const unsigned char *nonce)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    uint64_t lifetime = s->session != nullptr ? tsrn_time2seconds(s->session->timeout) : 0;
    // A ten-day timeout of 864000 seconds is sent as 604800; the session's own timeout is not
    // changed here.
    if (tls13 && lifetime > kMaxTls13Lifetime)
        lifetime = kMaxTls13Lifetime;
    // Below TLS 1.3 a resumed session gets a hint of 0, which leaves the lifetime unspecified to
    // the client.
    if (!tls13 && s->hit)
        lifetime = 0;
    // The nonce carries a one-byte length. The two-byte ticket length is left open on success, so
    // the caller must write the ticket and then call WPACKET_close.
    if (!WPACKET_put_bytes_u32(pkt, lifetime)
        || (tls13 && (!WPACKET_put_bytes_u32(pkt, age_add)
                      || !WPACKET_put_prefixed_bytes(pkt, nonce, 8, 1)))
        || !WPACKET_open_sub_len(pkt, 2))
        return fail(s);
    return 1;
}

// The session encoded, decoded with the connection's library context and
// encoded again: what goes into the ticket. The buffer is the caller's.
unsigned char *encode_session(SSL_CONNECTION *s, size_t *len)
{
    // The first call, with a null output, only measures; the size limit is checked before anything
    // is allocated.
    const int n = i2d_SSL_SESSION(s->session, nullptr);
    if (n <= 0 || static_cast<size_t>(n) > kMaxSessionEncoding)
        return nullptr;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(n)));
    if (buf == nullptr)
        return nullptr;
    // Encoding and decoding advance the pointers they are given, so separate cursors are used and
    // buf stays at the start for reuse and for freeing.
    unsigned char *p = buf;
    const unsigned char *cp = buf;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    SSL_SESSION *again = nullptr;
    int m = -1;
    if (i2d_SSL_SESSION(s->session, &p) == n
        && (again = d2i_SSL_SESSION_ex(nullptr, &cp, n, ctx->libctx, ctx->propq)) != nullptr) {
        p = buf;
        m = i2d_SSL_SESSION(again, &p);
    }
    // Freed on success and failure alike; it is still null when the first encoding or the decoding
    // failed.
    SSL_SESSION_free(again);
    if (m <= 0 || m > n) {
        TSRN_free(buf);
        return nullptr;
    }
    *len = static_cast<size_t>(m);
    return buf;
}

// 1 written, 2 declined by the callback (TLS 1.3), 0 after the alert.
int construct_stateless_ticket(SSL_CONNECTION *s, WPACKET *pkt, uint32_t age_add,
                               const unsigned char *nonce)
{
    // The variables are set up before the first goto, so the cleanup at done can run from every
    // exit, and C++ forbids jumping over an initialisation in the same scope.
    SSL_CTX *tctx = s->session_ctx;
    size_t len = 0;
    unsigned char *enc = encode_session(s, &len);
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    TLS_TICKET_MAC *hctx = ssl_ticket_mac_new(tctx);
    unsigned char key_name[kKeyNameLen];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    int iv_len = 0;
    int ret = 0;
    size_t start = 0;
    size_t end = 0;
    unsigned char *out = nullptr;
    unsigned char *mac = nullptr;
    int n1 = 0;
    int n2 = 0;
    size_t maclen = 0;
    if (enc == nullptr) {
        fail(s);
        goto done;
    }
    if (cctx == nullptr || hctx == nullptr) {
        fail(s, cctx == nullptr ? ERR_R_EVP_LIB : kReasonSslLib);
        goto done;
    }
    // An application callback takes precedence over the context's own keys, and the EVP form wins
    // if both are set. The final argument 1 asks for encryption: the callback fills the key name
    // and IV and sets up both contexts.
    if (tctx->ticket_key_evp_cb != nullptr || tctx->ticket_key_cb != nullptr) {
        const int r = tctx->ticket_key_evp_cb != nullptr
                          ? tctx->ticket_key_evp_cb(s->user_ssl, key_name, iv, cctx,
                                                    ssl_ticket_mac_get0_provider_ctx(hctx), 1)
                          : reinterpret_cast<SSL_ticket_key_hmac_cb>(tctx->ticket_key_cb)(
                                s->user_ssl, key_name, iv, cctx, ssl_ticket_mac_get0_hmac_ctx(hctx),
                                1);
        if (r == 0) {
            // Declined: no ticket in TLS 1.3; below, an empty one.
            if (tsrn_is_tls13(s)) {
                // Nothing has been written to the packet yet, so TLS 1.3 can drop the message. The
                // older protocol has already promised a ticket, hence the zero lifetime and zero
                // length.
                ret = 2;
            } else if (!WPACKET_put_bytes_u32(pkt, 0) || !WPACKET_put_bytes_u16(pkt, 0)) {
                fail(s);
            } else {
                ret = 1;
            }
            goto done;
        }
        if (r < 0) {
            fail(s, SSL_R_CALLBACK_FAILED);
            goto done;
        }
        // The callback chose the cipher, so the IV length is read back from the context; it is
        // range-checked below before iv is copied.
        iv_len = EVP_CIPHER_CTX_get_iv_length(cctx);
    } else {
        // The built-in path draws a new random IV for each ticket. In secure_keys the first 32
        // bytes key the MAC and those from offset 32 key the cipher.
        iv_len = EVP_CIPHER_get_iv_length(tctx->aes256cbc);
        if (iv_len <= 0 || iv_len > static_cast<int>(sizeof(iv))
            || RAND_bytes_ex(tctx->libctx, iv, static_cast<size_t>(iv_len), 0) <= 0
            || !EVP_EncryptInit_ex(cctx, tctx->aes256cbc, nullptr, tctx->secure_keys + 32, iv)
            || !ssl_ticket_mac_init(hctx, tctx->secure_keys, 32, "SHA256")) {
            fail(s);
            goto done;
        }
        // The name travels in clear at the front of the ticket, so the server can later tell which
        // keys it was made with.
        memcpy(key_name, tctx->tick_key_name, sizeof(key_name));
    }
    // The order of this chain is the ticket's layout. Reserving gives room without counting it,
    // and allocating then counts what the cipher really wrote. A 100-byte session under AES-CBC
    // gives n1 = 96 and n2 = 16, so 112 bytes, within the 132 allowed. start is taken after the
    // header, which keeps the header out of the later length check.
    if (iv_len < 0 || iv_len > static_cast<int>(sizeof(iv)) || !create_ticket_prequel(s, pkt, age_add, nonce)
        || !WPACKET_get_total_written(pkt, &start)
        || !WPACKET_copy_bytes(pkt, key_name, sizeof(key_name))
        || !WPACKET_copy_bytes(pkt, iv, static_cast<size_t>(iv_len))
        || !WPACKET_reserve_bytes(pkt, len + kCipherSlack, &out)
        || !EVP_EncryptUpdate(cctx, out, &n1, enc, static_cast<int>(len))
        || !WPACKET_allocate_bytes(pkt, static_cast<size_t>(n1), nullptr)
        || !WPACKET_reserve_bytes(pkt, kCipherSlack, &out)
        || !EVP_EncryptFinal_ex(cctx, out, &n2)
        || !WPACKET_allocate_bytes(pkt, static_cast<size_t>(n2), nullptr)
        || static_cast<size_t>(n1) + static_cast<size_t>(n2) > len + kCipherSlack
        || !WPACKET_get_total_written(pkt, &end)) {
        fail(s);
        goto done;
    }
    {
        // The MAC covers key name, IV and encrypted state as written; the
        // state ends where the MAC's room begins.
        const size_t state_len = static_cast<size_t>(n1) + static_cast<size_t>(n2);
        // With a 16-byte IV and the 112 bytes above, end - start must be 16 + 16 + 112 = 144. The
        // MAC's room begins right after the state, so mac - state_len is the start of the
        // ciphertext. That address is worked out after the last reservation because growing the
        // packet may move its buffer.
        if (end - start != sizeof(key_name) + static_cast<size_t>(iv_len) + state_len
            || !WPACKET_reserve_bytes(pkt, kMaxTicketMac, &mac)
            || !ssl_ticket_mac_update(hctx, key_name, sizeof(key_name))
            || !ssl_ticket_mac_update(hctx, iv, static_cast<size_t>(iv_len))
            || !ssl_ticket_mac_update(hctx, mac - state_len, state_len)
            || !ssl_ticket_mac_final(hctx, mac, &maclen, kMaxTicketMac)
            || maclen > kMaxTicketMac || !WPACKET_allocate_bytes(pkt, maclen, nullptr)
            || !WPACKET_close(pkt)) {
            fail(s);
            goto done;
        }
    }
    ret = 1;

done:
    // The encoding holds the session's secret, so it is wiped and not merely freed. Declined and
    // failed tickets pass through here as well.
    TSRN_clear_free(enc, len);
    EVP_CIPHER_CTX_free(cctx);
    ssl_ticket_mac_free(hctx);
    return ret;
}

int construct_stateful_ticket(SSL_CONNECTION *s, WPACKET *pkt, uint32_t age_add,
                              const unsigned char *nonce)
{
    // The id is useful to the client only while the server holds the session, which is why the
    // caller updates the cache afterwards.
    if (!create_ticket_prequel(s, pkt, age_add, nonce)
        || !WPACKET_copy_bytes(pkt, s->session->session_id, s->session->session_id_length)
        || !WPACKET_close(pkt))
        return fail(s);
    return 1;
}

void count_ticket(SSL_CONNECTION *s)
{
    s->sent_tickets++;
    // The nonce must differ between tickets of one connection, or two of them would derive the
    // same resumption key.
    s->srv_next_ticket_nonce++;
    if (s->extra_tickets_expected > 0)
        s->extra_tickets_expected--;
}

// Prepares the TLS 1.3 session of this ticket: its own copy, id, age add
// and resumption key. 1, or 0 after the alert.
int prepare_tls13_session(SSL_CONNECTION *s, uint32_t *age_add, unsigned char *nonce)
{
    const EVP_MD *md = ssl_handshake_digest(s);
    const int hashleni = md != nullptr ? EVP_MD_get_size(md) : 0;
    // The digest size is also the length of the derived key, so a missing digest or a non-positive
    // size stops here before it is cast to size_t.
    if (hashleni < 1)
        return fail(s);
    const auto hashlen = static_cast<size_t>(hashleni);
    // The first ticket of a full handshake can use the connection's session directly. Later
    // tickets, and any after resumption, work on a copy, because the id and key written below
    // would otherwise overwrite those of a session already in use. The old reference is released
    // only once the copy exists.
    if (s->sent_tickets != 0 || s->hit) {
        SSL_SESSION *dup = ssl_session_dup(s->session, 0);
        if (dup == nullptr)
            return fail(s, kReasonSslLib);
        SSL_SESSION_free(s->session);
        s->session = dup;
    }
    // A TLS 1.3 ticket always names its session by a fresh id (the id
    // left empty for a TLS 1.2 ticket does not apply).
    const int expected = s->ticket_expected;
    // The flag is cleared just for this call and restored before the result is checked, so a
    // failure does not leave it altered.
    s->ticket_expected = 0;
    const int id_ok = ssl_generate_session_id(s, s->session);
    s->ticket_expected = expected;
    if (!id_ok)
        return 0;
    unsigned char add[4];
    if (RAND_bytes_ex(SSL_CONNECTION_GET_CTX(s)->libctx, add, sizeof(add), 0) <= 0)
        return fail(s);
    *age_add = (uint32_t{add[0]} << 24) | (uint32_t{add[1]} << 16) | (uint32_t{add[2]} << 8) | add[3];
    // The session keeps the same value the client receives, so the age the client later reports
    // can be unmasked.
    s->session->tick_age_add = *age_add;
    // The counter is written most significant byte first: 258 gives six zero bytes, then 1 and 2.
    for (int i = 0; i < 8; i++)
        nonce[i] = static_cast<unsigned char>(s->srv_next_ticket_nonce >> (8 * (7 - i)));
    // The key for this ticket comes from the resumption secret, the label and the nonce, and
    // replaces the session's master_key. The nonce has to be the one sent, or the client would
    // derive another key.
    if (!tls13_hkdf_expand(s, md, s->s3.hs.resumption_master_secret, kResumptionLabel,
                           sizeof(kResumptionLabel) - 1, nonce, 8, s->session->master_key, hashlen,
                           1))
        return 0;
    s->session->master_key_length = hashlen;
    // The time is set before the timeout is calculated, since the expiry counts from the moment of
    // this ticket and not from the original handshake.
    s->session->time = tsrn_time_now();
    ssl_session_calculate_timeout(s->session);
    // The old protocol name is dropped and its length zeroed before copying, so a failed copy
    // leaves no stale pointer or length in the session.
    TSRN_free(s->session->alpn_selected);
    s->session->alpn_selected = nullptr;
    s->session->alpn_selected_len = 0;
    if (s->exts.alpn_selected != nullptr) {
        s->session->alpn_selected =
            static_cast<unsigned char *>(TSRN_memdup(s->exts.alpn_selected, s->exts.alpn_selected_len));
        if (s->session->alpn_selected == nullptr)
            return fail(s, ERR_R_CRYPTO_LIB);
        s->session->alpn_selected_len = s->exts.alpn_selected_len;
    }
    s->session->max_early_data = s->max_early_data;
    return 1;
}

}  // namespace

CON_FUNC_RETURN tls_construct_new_session_ticket(SSL_CONNECTION *s, WPACKET *pkt)
{
    const bool tls13 = tsrn_is_tls13(s) != 0;
    uint32_t age_add = 0;
    unsigned char nonce[8] = {};
    // This runs before the ticket callback and the encoding, so both work on the session with its
    // final id, key and times.
    if (tls13 && !prepare_tls13_session(s, &age_add, nonce))
        return CON_FUNC_ERROR;
    SSL_CTX *tctx = s->session_ctx;
    // A zero return from the application's callback is fatal, unlike a ticket-key callback that
    // declines.
    if (tctx->ticket_gen_cb != nullptr
        && tctx->ticket_gen_cb(SSL_CONNECTION_GET_SSL(s), tctx->ticket_cb_arg) == 0) {
        fail(s);
        return CON_FUNC_ERROR;
    }
    // Stateful tickets are a TLS 1.3 choice: either stateless tickets are switched off, or early
    // data is on with replay protection, which needs a record on the server that can be used up.
    const bool stateful =
        tls13 && ((s->options & SSL_OP_NO_TICKET) != 0
                  || (s->max_early_data > 0 && (s->options & SSL_OP_NO_ANTI_REPLAY) == 0));
    if (stateful) {
        if (!construct_stateful_ticket(s, pkt, age_add, nonce))
            return CON_FUNC_ERROR;
    } else {
        const int r = construct_stateless_ticket(s, pkt, age_add, nonce);
        if (r == 0)
            return CON_FUNC_ERROR;
        if (r == 2) {
            // A declined ticket still counts as handled; otherwise the number of tickets expected
            // would not go down and the same nonce would come round again.
            count_ticket(s);
            return CON_FUNC_DONT_SEND;
        }
    }
    if (!tls13)
        return CON_FUNC_SUCCESS;
    // The extensions follow the ticket on the wire, so its length must be closed by now. Counting
    // and caching wait until they have been written.
    if (!tls_construct_extensions(s, pkt, SSL_EXT_TLS1_3_NEW_SESSION_TICKET, nullptr, 0))
        return CON_FUNC_ERROR;
    count_ticket(s);
    ssl_update_cache(s, SSL_SESS_CACHE_SERVER);
    return CON_FUNC_SUCCESS;
}
