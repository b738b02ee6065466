// The ClientHello body: version, random, legacy session id, (DTLS) cookie,
// cipher suites, compression methods and the extension block.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "../../ech/ech_hs.h"
#include "../statem_local.h"
#include "clnt_local.h"
#include "../../dtls/d1_state.h"
#include "tessarn/rand.h"

namespace {

int family_tls13(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }

bool hrr_pending(const SSL_CONNECTION *s) { return s->hello_retry_request == SSL_HRR_PENDING; }

int prepare_version(SSL_CONNECTION *s)
{
    // The helper returns a reason code, with 0 for success, the reverse of the convention here; it
    // is turned into an alert and a 1 or 0 result.
    const int reason = ssl_prepare_client_hello_version(s);
    if (reason != 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, reason, nullptr);
        return 0;
    }
    return 1;
}

// A session to resume or a fresh one: 1, or 0 after a fatal error.
int ensure_session(SSL_CONNECTION *s)
{
    SSL_SESSION *sess = s->session;
    // The second hello must continue the first, so its session is kept even if the tests below
    // would now replace it.
    if (hrr_pending(s))
        return 1;
    if (sess == nullptr || !ssl_version_allowed(s, sess->ssl_version, nullptr)
        || sess->not_resumable) {
        if (!ssl_get_new_session(s, 0))
            return 0;  // raised its own error
    }
    return 1;
}

// The legacy session id: 1, or 0 after a fatal error.
int put_session_id(SSL_CONNECTION *s, WPACKET *pkt)
{
    tsrn_client_state &c = s->clnt;
    SSL_SESSION *sess = s->session;
    const int v13 = family_tls13(s);
    const bool tls13_sess = sess != nullptr && sess->ssl_version == v13;
    const unsigned char *id = nullptr;
    size_t idlen = 0;
    // A 1.3 session is resumed through its PSK, not its id, so it is treated like a new session
    // here.
    if (s->new_session || sess == nullptr || tls13_sess) {
        if (s->version == TLS1_3_VERSION && (s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0) {
            // The second hello of a HelloRetryRequest repeats the first id,
            // and an outer hello the id of its inner one.
            const tsrn_ext_ech_state &e = s->exts.ech;
            const bool outer = e.has_config && e.attempted && !e.inner;
            // Otherwise the id already in tmp_session_id is reused with its length, which is why
            // both live in the connection and not on the stack.
            if (!hrr_pending(s) && !outer) {
                if (RAND_bytes_ex(s->ssl.ctx->libctx, c.tmp_session_id, 32, 0) <= 0) {
                    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                    return 0;
                }
                c.tmp_session_id_len = 32;
            }
            id = c.tmp_session_id;
            idlen = c.tmp_session_id_len;
        } else {
            // The id sent is empty, and the stored length must say so; an older value would no
            // longer match what went out.
            c.tmp_session_id_len = 0;
        }
    } else {
        id = sess->session_id;
        idlen = sess->session_id_length;
        // Checked before the copy into tmp_session_id below, which has a fixed size.
        if (idlen > sizeof(c.tmp_session_id)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        // The id sent is remembered, as a 1.3 server echoes it in its ServerHello.
        if (s->version == v13) {
            memcpy(c.tmp_session_id, id, idlen);
            c.tmp_session_id_len = idlen;
        }
    }
    if (!WPACKET_put_prefixed_bytes(pkt, id, idlen, 1)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

bool all_zero(const unsigned char *p, size_t n)
{
    // The bytes are OR-ed together, so the result is zero only if each byte is zero. An empty
    // range also counts as all zero.
    unsigned char acc = 0;
    for (size_t i = 0; i < n; i++)
        acc |= p[i];
    return acc == 0;
}

}  // namespace

int tls_construct_client_hello_aux(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (!prepare_version(s) || !ensure_session(s))
        return 0;
    unsigned char *random = s->s3.hs.client_random;
    const bool dtls = tsrn_ext_dtls(s);
    // The second hello after a HelloRetryRequest keeps the first random. DTLS also repeats the
    // hello after a HelloVerifyRequest, which sets no retry state, so there a random that is
    // already filled in is kept. A DTLS random must therefore be zeroed before a new handshake.
    const bool fresh = dtls ? !hrr_pending(s) && all_zero(random, 32) : !hrr_pending(s);
    if (fresh && ssl_make_hello_random(s, 0, random, 32, 0) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // The legacy version field. In a 1.3 hello the real offer is made in the supported_versions
    // extension.
    if (!WPACKET_put_bytes_u16(pkt, (unsigned)s->client_version) || !WPACKET_copy_bytes(pkt, random, 32)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    if (!put_session_id(s, pkt))
        return 0;
    if (dtls) {
        // The cookie of a HelloVerifyRequest, empty before one arrived.
        const DTLS1_STATE *d1 = s->d1;
        // The DTLS field is present even without a cookie, as a single zero length byte. TLS has
        // no such field.
        const size_t clen = d1 != nullptr ? d1->cookie_len : 0;
        if (!WPACKET_open_sub_len(pkt, 1) || (clen != 0 && !WPACKET_copy_bytes(pkt, d1->cookie, clen))
            || !WPACKET_close(pkt)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
    }
    if (!WPACKET_open_sub_len(pkt, 2)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // Returns without raising an alert, unlike the write failures around it.
    if (!ssl_cipher_list_to_bytes(s, SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s)), pkt))
        return 0;
    if (!WPACKET_close(pkt) || !WPACKET_open_sub_len(pkt, 1)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    TESSARN_STACK *comp = s->ssl.ctx->comp_methods;
    // Compression is offered only if the highest enabled version is below 1.3, which forbids it.
    // An unset maximum (0) counts as 1.3, so by default no method but null is listed.
    if (ssl_compression_permitted(s) && comp != nullptr
        && ssl_version_cmp(dtls, s->max_proto_version != 0 ? s->max_proto_version : family_tls13(s),
                           family_tls13(s)) < 0) {
        for (int i = 0; i < TESSARN_sk_num(comp); i++) {
            auto *m = static_cast<const SSL_COMP *>(TESSARN_sk_value(comp, i));
            if (!WPACKET_put_bytes_u8(pkt, (unsigned)m->id)) {
                tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
                return 0;
            }
        }
    }
    // The null method is mandatory and comes last; a hello that permits 1.3 lists it alone, giving
    // the bytes 1, 0.
    if (!WPACKET_put_bytes_u8(pkt, 0) || !WPACKET_close(pkt)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // The extensions end the hello. Their constructors read state settled above, such as
    // s->session, so they cannot run earlier.
    return tls_construct_extensions(s, pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0);
}

CON_FUNC_RETURN tls_construct_client_hello(SSL_CONNECTION *s, WPACKET *pkt)
{
    // The version is settled before the ECH code runs. tls_construct_client_hello_aux settles it
    // again, as it can also be called on its own.
    if (!prepare_version(s))
        return CON_FUNC_ERROR;
    // With a configuration store the hello is an encrypted one: the inner
    // hello sealed into the outer.
    const int ech = tsrn_ech_construct_client_hello(s, pkt);
    // A negative result means no encrypted hello applies and the plain one is built below. 1 is
    // success, and 0 is a failure that must not fall back to a plain hello.
    if (ech >= 0)
        return ech == 1 ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
    return tls_construct_client_hello_aux(s, pkt) ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
}

// Stores the server's cookie for the next hello, where tls_construct_client_hello_aux echoes it.
// The version is read only to step over it and is not compared with anything.
MSG_PROCESS_RETURN dtls_process_hello_verify(SSL_CONNECTION *s, PACKET *pkt)
{
    unsigned int version = 0;
    PACKET cookie;
    if (!PACKET_get_net_2(pkt, &version) || !PACKET_get_length_prefixed_1(pkt, &cookie)
        || PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return MSG_PROCESS_ERROR;
    }
    const size_t clen = PACKET_remaining(&cookie);
    // The length comes from the peer and the target is a fixed array, so the bound is checked
    // before the copy.
    if (clen > sizeof(s->d1->cookie)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_LENGTH_TOO_LONG, nullptr);
        return MSG_PROCESS_ERROR;
    }
    if (clen != 0 && !PACKET_copy_bytes(&cookie, s->d1->cookie, clen)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return MSG_PROCESS_ERROR;
    }
    // The length is set after the bytes are in place. An empty cookie is accepted and gives a
    // length of 0.
    s->d1->cookie_len = clen;
    s->d1->hello_verify_request = 1;
    return MSG_PROCESS_FINISHED_READING;
}
