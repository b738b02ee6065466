// Client constructors of early_data and pre_shared_key: the resumption
// ticket (or an external PSK session) offered with its binder, and early
// data when the session allows it.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "clnt_local.h"
#include "tessarn/rand.h"

namespace {

constexpr uint64_t kMaxTicketAge = 604800;  // seconds

int family_v13(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }

// The digest tied to the session's cipher, or null when there is no session or cipher. The low
// byte of algorithm2 is the digest index.
const EVP_MD *session_md(const SSL_CONNECTION *s, const SSL_SESSION *sess)
{
    if (sess == nullptr || sess->cipher == nullptr)
        return nullptr;
    return ssl_digest_by_index(s->ssl.ctx, (int)(sess->cipher->algorithm2 & 0xFF));
}

// The handshake digest a HelloRetryRequest fixed (none before one).
const EVP_MD *hrr_md(SSL_CONNECTION *s)
{
    // After a retry the server has already fixed the cipher suite, and the transcript hash with
    // it, so a PSK bound to another digest can no longer be used.
    return s->hello_retry_request == SSL_HRR_PENDING ? ssl_handshake_digest(s) : nullptr;
}

// Whether the resumption ticket may still be used (computed once).
bool ticket_fresh(SSL_CONNECTION *s)
{
    // The result is kept so that early_data and pre_shared_key judge the ticket alike; otherwise a
    // ticket could expire between the two and leave early data without its identity.
    // tls_construct_ctos_early_data clears it for each hello.
    tsrn_client_state &c = s->clnt;
    if (c.ticket_fresh_known)
        return c.ticket_fresh != 0;
    const SSL_SESSION *sess = s->session;
    const TSRN_TIME now = tsrn_time_now();
    // A clock that has gone backwards gives age 0 instead of a huge unsigned difference.
    uint64_t age = now > sess->time ? tsrn_time2seconds(now - sess->time) : 0;
    // One second is taken off because whole seconds are rounded, and an age above the server's own
    // count could look wrong to it. A ticket 3600 seconds old is reported as 3599, or 3599000 ms.
    if (age > 0)
        age--;
    const uint64_t age_ms = age * 1000;
    c.ticket_age_ms = (uint32_t)age_ms;
    uint64_t hint = sess->tick_lifetime_hint;
    if (hint > kMaxTicketAge)
        hint = kMaxTicketAge;
    // A lifetime of zero means the ticket must not be used. With the cap, the largest accepted age
    // is 604800000 ms, which fits the 32-bit field.
    c.ticket_fresh = sess->tick_lifetime_hint != 0 && age <= hint && age_ms <= 0xFFFFFFFFULL;
    c.ticket_fresh_known = 1;
    return c.ticket_fresh != 0;
}

// The resumption session, when it may carry early data.
SSL_SESSION *early_session(SSL_CONNECTION *s)
{
    SSL_SESSION *sess = s->session;
    // A ticket from an older protocol version, or from the other family of TLS and DTLS, cannot be
    // offered as a PSK.
    if (sess == nullptr || sess->ssl_version != family_v13(s) || sess->tick == nullptr)
        return nullptr;
    const EVP_MD *md = session_md(s, sess);
    const EVP_MD *h = hrr_md(s);
    // These are the tests tls_construct_ctos_psk applies to the ticket, so a session returned here
    // is also the first identity written there.
    if (md == nullptr || (h != nullptr && h != md) || !ticket_fresh(s))
        return nullptr;
    return sess;
}

}  // namespace

EXT_RETURN tls_construct_ctos_early_data(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                         size_t)
{
    tsrn_client_state &c = s->clnt;
    // Forces a new freshness check for this hello, which requires this constructor to run before
    // tls_construct_ctos_psk.
    c.ticket_fresh_known = 0;
    SSL_SESSION *edsess = early_session(s);
    // Early data belongs to the first identity. The external PSK is considered only when the
    // ticket is unusable; a usable ticket whose limit is zero means no early data, even if the PSK
    // would allow some.
    if (edsess == nullptr)
        edsess = s->exts.psksession;
    int &state = s->rlayer.early_data_state;
    if (state != SSL_EARLY_DATA_CONNECTING || edsess == nullptr || edsess->max_early_data == 0) {
        s->max_early_data = 0;
        // The application asked for early data but no session permits it. The attempt is recorded
        // as rejected and the state returns to none, so the handshake goes on without it.
        if (state == SSL_EARLY_DATA_CONNECTING) {
            s->early_data_given_up = 1;
            s->early_data_status = SSL_EARLY_DATA_REJECTED;
            unsigned char *ems = s->s3.hs.early_exporter_master_secret;
            // No early exporter secret will be derived, so the buffer is filled with random bytes
            // instead of keeping a predictable content.
            if (RAND_bytes_ex(s->ssl.ctx->libctx, ems, TSRN_HS_SECRET_MAX, 0) <= 0)
                return tsrn_clnt_ext_internal(s);
            state = SSL_EARLY_DATA_NONE;
        }
        return EXT_RETURN_NOT_SENT;
    }
    s->max_early_data = edsess->max_early_data;
    // Early data is sent before the server can answer, so it must go to the name the session was
    // made for. A mismatch is fatal rather than a silent fallback.
    if (edsess->hostname != nullptr
        && (s->hostname == nullptr || strcmp(s->hostname, edsess->hostname) != 0)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_INCONSISTENT_EARLY_DATA_SNI, nullptr);
        return EXT_RETURN_FAIL;
    }
    if (edsess->alpn_selected != nullptr) {
        // The protocol of the earlier connection must be in the list offered now, since early data
        // is written in that protocol. No list at all fails as well.
        bool found = false;
        PACKET l;
        if (c.alpn == nullptr || !PACKET_buf_init(&l, c.alpn, c.alpn_len)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_INCONSISTENT_EARLY_DATA_ALPN, nullptr);
            return EXT_RETURN_FAIL;
        }
        while (PACKET_remaining(&l) > 0) {
            PACKET name;
            // A malformed entry cancels an earlier match, so a broken list is refused as a whole.
            if (!PACKET_get_length_prefixed_1(&l, &name)) {
                found = false;
                break;
            }
            if (PACKET_remaining(&name) == edsess->alpn_selected_len
                && CRYPTO_memcmp(PACKET_data(&name), edsess->alpn_selected,
                                 edsess->alpn_selected_len) == 0)
                found = true;
        }
        if (!found) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_INCONSISTENT_EARLY_DATA_ALPN, nullptr);
            return EXT_RETURN_FAIL;
        }
    }
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_early_data) || !WPACKET_put_bytes_u16(pkt, 0))
        return tsrn_clnt_ext_internal(s);
    // Rejected is the starting value: if the server stays silent, nothing has to change it.
    // tls_parse_stoc_early_data overwrites it on acceptance.
    s->early_data_status = SSL_EARLY_DATA_REJECTED;  // until EncryptedExtensions accepts
    c.early_data_offered = 1;
    s->exts.early_data_ok = 1;
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_psk(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    tsrn_client_state &c = s->clnt;
    // Reset for each hello, because tls_parse_stoc_psk checks the server's index against this
    // count, and after a retry fewer identities may be offered.
    c.psk_identities = 0;
    SSL_SESSION *sess = s->session;
    SSL_SESSION *psk = s->exts.psksession;
    if (sess == nullptr || sess->ssl_version != family_v13(s) || (sess->tick == nullptr && psk == nullptr))
        return EXT_RETURN_NOT_SENT;
    const EVP_MD *h = hrr_md(s);
    const EVP_MD *mdres = nullptr, *mdpsk = nullptr;
    uint32_t age = 0;
    if (sess->tick != nullptr) {
        if (sess->cipher == nullptr)
            return tsrn_clnt_ext_internal(s);
        mdres = session_md(s, sess);
        // An unusable ticket is dropped quietly, and the external PSK may still go out. The age is
        // masked by adding tick_age_add modulo 2^32: 1000 ms plus 4294967000 is sent as 704.
        if (mdres == nullptr || (h != nullptr && h != mdres) || !ticket_fresh(s))
            mdres = nullptr;
        else
            age = c.ticket_age_ms + sess->tick_age_add;
    }
    if (psk != nullptr) {
        mdpsk = session_md(s, psk);
        // Unlike a stale ticket, an external PSK that does not fit the digest is a fatal error, as
        // the application supplied it deliberately.
        if (mdpsk == nullptr || (h != nullptr && h != mdpsk) || EVP_MD_get_size(mdpsk) <= 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_PSK, nullptr);
            return EXT_RETURN_FAIL;
        }
    }
    if (mdres == nullptr && mdpsk == nullptr)
        return EXT_RETURN_NOT_SENT;
    const size_t reslen = mdres != nullptr ? (size_t)EVP_MD_get_size(mdres) : 0;
    const size_t psklen = mdpsk != nullptr ? (size_t)EVP_MD_get_size(mdpsk) : 0;
    const char *ident = psk != nullptr ? psk->psk_identity : nullptr;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_psk) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2))
        return tsrn_clnt_ext_internal(s);
    // The order here is a contract with tls_parse_stoc_psk: ticket first, external PSK second.
    if (mdres != nullptr) {
        if (!WPACKET_put_prefixed_bytes(pkt, sess->tick, sess->ticklen, 2)
            || !WPACKET_put_bytes_u32(pkt, age))
            return tsrn_clnt_ext_internal(s);
        c.psk_identities++;
    }
    // An external PSK has no ticket age, so zero is sent in that field.
    if (mdpsk != nullptr) {
        if (ident == nullptr || !WPACKET_put_prefixed_bytes(pkt, ident, strlen(ident), 2)
            || !WPACKET_put_bytes_u32(pkt, 0))
            return tsrn_clnt_ext_internal(s);
        c.psk_identities++;
    }
    size_t binderoffset = 0, msglen = 0;
    unsigned char *resbinder = nullptr, *pskbinder = nullptr;
    // The offset is taken after the identity list closes and before the binder list opens, because
    // a binder covers the hello only up to that point. Space for the binders is reserved now so
    // that all lengths are final: with two digests of 32 and 48 bytes the list takes 2 + 33 + 49 =
    // 84 bytes.
    if (!WPACKET_close(pkt) || !WPACKET_get_total_written(pkt, &binderoffset)
        || !WPACKET_open_sub_len(pkt, 2)
        || (mdres != nullptr && !WPACKET_allocate_prefixed_bytes(pkt, reslen, &resbinder, 1))
        || (mdpsk != nullptr && !WPACKET_allocate_prefixed_bytes(pkt, psklen, &pskbinder, 1))
        || !WPACKET_close(pkt) || !WPACKET_close(pkt) || !WPACKET_get_total_written(pkt, &msglen)
        || !WPACKET_fill_lengths(pkt))
        return tsrn_clnt_ext_internal(s);
    // The start is found from the write position only after the last write, since a growing buffer
    // may move. fill_lengths has already put the enclosing lengths in place, and the binders hash
    // those too. Anything written after this extension would invalidate them.
    const unsigned char *msgstart = WPACKET_current_ptr(pkt) - msglen;
    if (mdres != nullptr
        && tls_psk_do_binder(s, mdres, msgstart, binderoffset, nullptr, resbinder, sess, 1, 0) != 1)
        return EXT_RETURN_FAIL;
    // The last argument separates an external PSK (1) from a resumption one (0), which use
    // different binder labels.
    if (mdpsk != nullptr
        && tls_psk_do_binder(s, mdpsk, msgstart, binderoffset, nullptr, pskbinder, psk, 1, 1) != 1)
        return EXT_RETURN_FAIL;
    return EXT_RETURN_SENT;
}
