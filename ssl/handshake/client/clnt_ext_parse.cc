// Client parsers of the server's renegotiation_info, server_name,
// max_fragment_length, session_ticket, status_request, NPN, ALPN,
// use_srtp, encrypt_then_mac, signed_certificate_timestamp,
// extended_master_secret and certificate-type answers.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "clnt_local.h"
#include "tessarn/crypto.h"

namespace {

// Returning 0, the parsers' failure value, lets a caller raise the fatal alert and leave in a
// single return statement.
int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

// Meant for inconsistent local state and failed allocations, as opposed to bad bytes from the
// server.
int refuse_internal(SSL_CONNECTION *s) { return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR); }

// Whether a wire-form protocol list holds exactly this name; -1 when the
// list is malformed.
int alpn_list_has(const unsigned char *list, size_t len, const unsigned char *name, size_t nlen)
{
    PACKET l;
    if (!PACKET_buf_init(&l, list, len))
        return -1;
    // The walk continues after a match, so a malformed entry further on still gives -1. In a list
    // of h2 and http/1.1, h2 gives 1 and h3 gives 0; an empty list gives 0.
    int found = 0;
    while (PACKET_remaining(&l) > 0) {
        PACKET entry;
        if (!PACKET_get_length_prefixed_1(&l, &entry) || PACKET_remaining(&entry) == 0)
            return -1;
        // The length test has to come first: the comparison reads nlen bytes and would run past a
        // shorter entry. It also keeps a mere prefix from matching.
        if (PACKET_remaining(&entry) == nlen
            && CRYPTO_memcmp(PACKET_data(&entry), name, nlen) == 0)
            found = 1;
    }
    return found;
}

}  // namespace

int tls_parse_stoc_renegotiate(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const size_t cl = s->previous_client_finished_len, sl = s->previous_server_finished_len;
    // Either both Finished values are absent, as in a first handshake, or both are present. One
    // without the other is a local inconsistency, hence an internal error.
    if ((cl == 0) != (sl == 0))
        return refuse_internal(s);
    unsigned int len = 0;
    if (!PACKET_get_1(pkt, &len) || PACKET_remaining(pkt) != len)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_RENEGOTIATION_ENCODING_ERR);
    const unsigned char *p = PACKET_data(pkt);
    // The expected content is the client's Finished data followed by the server's. With two
    // 12-byte values len must be 24; in a first handshake it must be 0 and the comparisons cover
    // nothing. Checking len first keeps both comparisons inside the packet.
    if (len != cl + sl || CRYPTO_memcmp(p, s->previous_client_finished, cl) != 0
        || CRYPTO_memcmp(p + cl, s->previous_server_finished, sl) != 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_RENEGOTIATION_MISMATCH);
    s->peer_secure_renegotiation = 1;
    return 1;
}

int tls_parse_stoc_server_name(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    if (s->hostname == nullptr)
        return refuse_internal(s);
    if (PACKET_remaining(pkt) > 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // A resumed session keeps the name it was stored with. A new one must not have a name yet, so
    // the copy below cannot overwrite and leak an older string.
    if (s->hit)
        return 1;
    SSL_SESSION *sess = s->session;
    if (sess == nullptr || sess->hostname != nullptr)
        return refuse_internal(s);
    if ((sess->hostname = TSRN_strdup(s->hostname)) == nullptr)
        return refuse_internal(s);
    return 1;
}

int tls_parse_stoc_maxfragmentlen(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    unsigned int mode = 0;
    if (PACKET_remaining(pkt) != 1 || !PACKET_get_1(pkt, &mode))
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // The server can only echo the requested mode. If nothing was requested the stored mode is 0,
    // which no value from 1 to 4 equals, so an unsolicited answer is refused too.
    if (mode < 1 || mode > 4 || mode != s->clnt.max_fragment_len_mode)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_TLS_EXT_INVALID_MAX_FRAGMENT_LENGTH);
    if (s->session != nullptr)
        s->session->max_fragment_len_mode = (uint8_t)mode;
    return 1;
}

int tls_parse_stoc_session_ticket(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    if (!tls1_tickets_allowed(s))
        return refuse(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
    if (PACKET_remaining(pkt) > 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // The empty extension is just an announcement; the ticket itself follows in a NewSessionTicket
    // message.
    s->ticket_expected = 1;
    return 1;
}

int tls_parse_stoc_status_request(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *,
                                  size_t chainidx)
{
    // In a CertificateRequest this is not an answer to the client's own request, so it is accepted
    // without reading the body or checking what the client asked for.
    if (context == SSL_EXT_TLS1_3_CERTIFICATE_REQUEST)
        return 1;
    if (s->tlsext_status_type != TLSEXT_STATUSTYPE_ocsp)
        return refuse(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
    // In TLS 1.3 the extension carries the OCSP response for the certificate at chainidx. Earlier
    // versions answer with an empty body and send the response in a separate message, which
    // status_expected notes.
    if (tsrn_ext_tls13(s) || s->version >= TLS1_3_VERSION)
        return tls_process_cert_status_body(s, chainidx, pkt);
    if (PACKET_remaining(pkt) > 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    s->clnt.status_expected = 1;
    return 1;
}

int tls_parse_stoc_npn(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // The client does not offer NPN in a renegotiation, so an answer there is ignored and the
    // earlier selection stays.
    if (s->s3.renegotiate)
        return 1;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (ctx->npn_select_cb == nullptr)
        return refuse(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
    // The list is validated before the callback sees it, so application code is not handed
    // malformed lengths.
    if (!tsrn_next_proto_list_valid(PACKET_data(pkt), PACKET_remaining(pkt)))
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    unsigned char *sel = nullptr;
    unsigned char sel_len = 0;
    if (ctx->npn_select_cb(SSL_CONNECTION_GET_SSL(s), &sel, &sel_len, PACKET_data(pkt),
                           static_cast<unsigned int>(PACKET_remaining(pkt)),
                           ctx->npn_select_cb_arg)
            != SSL_TLSEXT_ERR_OK
        || sel == nullptr || sel_len == 0)
        return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_BAD_EXTENSION);
    tsrn_ext_state &e = s->exts;
    // The selection is copied because it may point into the packet or into memory of the callback.
    // The old value is freed and its length zeroed first, so a failed copy leaves a null pointer
    // with length 0, and npn_seen is set last.
    TSRN_free(e.npn);
    e.npn_len = 0;
    if ((e.npn = static_cast<unsigned char *>(TSRN_memdup(sel, sel_len))) == nullptr)
        return refuse_internal(s);
    e.npn_len = sel_len;
    e.npn_seen = 1;
    return 1;
}

int tls_parse_stoc_alpn(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    tsrn_client_state &c = s->clnt;
    if (!c.alpn_sent)
        return refuse(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
    PACKET list, name;
    // The answer must hold exactly one non-empty name and nothing after it. For h2 the body is 00
    // 03 02 followed by the two letters.
    if (!PACKET_as_length_prefixed_2(pkt, &list) || !PACKET_get_length_prefixed_1(&list, &name)
        || PACKET_remaining(&list) != 0 || PACKET_remaining(&name) == 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    const unsigned char *offered = c.alpn;
    size_t offered_len = c.alpn_len;
    // The name is checked against the list in the hello that the server acted on: the outer list
    // if ECH was attempted without success and such a list exists, otherwise the ordinary one.
    if (!s->exts.ech.success && c.alpn_outer != nullptr && s->exts.ech.attempted) {
        offered = c.alpn_outer;
        offered_len = c.alpn_outer_len;
    }
    const size_t nlen = PACKET_remaining(&name);
    if (alpn_list_has(offered, offered_len, PACKET_data(&name), nlen) != 1)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    tsrn_ext_state &e = s->exts;
    TSRN_free(e.alpn_selected);
    e.alpn_selected_len = 0;
    if ((e.alpn_selected = static_cast<unsigned char *>(TSRN_memdup(PACKET_data(&name), nlen)))
        == nullptr)
        return refuse_internal(s);
    e.alpn_selected_len = nlen;
    SSL_SESSION *sess = s->session;
    if (sess == nullptr)
        return refuse_internal(s);
    // Early data depends on the protocol stored in the session, so a missing or different one
    // withdraws it. This has to run before the session is updated below, because after that copy
    // the two would always be equal.
    if (sess->alpn_selected == nullptr || sess->alpn_selected_len != nlen
        || memcmp(sess->alpn_selected, e.alpn_selected, nlen) != 0)
        c.early_data_offered = 0;
    // A resumed session is left unchanged even if this handshake selected another protocol. A new
    // session must not hold one yet.
    if (s->hit)
        return 1;
    if (sess->alpn_selected != nullptr)
        return refuse_internal(s);
    if ((sess->alpn_selected = static_cast<unsigned char *>(TSRN_memdup(e.alpn_selected, nlen)))
        == nullptr)
        return refuse_internal(s);
    sess->alpn_selected_len = nlen;
    return 1;
}

int tls_parse_stoc_use_srtp(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    unsigned int list_len = 0, id = 0, mki = 0;
    // The body is exactly five bytes: a list length of 2, one profile and the MKI length.
    if (!PACKET_get_net_2(pkt, &list_len) || list_len != 2 || !PACKET_get_net_2(pkt, &id)
        || !PACKET_get_1(pkt, &mki) || PACKET_remaining(pkt) != 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
    if (mki != 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_SRTP_MKI_VALUE);
    tsrn_client_state &c = s->clnt;
    if (c.srtp_profiles_len == 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_NO_SRTP_PROFILES);
    // The server has to pick from the offered profiles. Since id was read from two bytes, the cast
    // to uint16_t loses nothing.
    for (size_t i = 0; i < c.srtp_profiles_len; i++) {
        if (c.srtp_profiles[i] == id) {
            c.srtp_profile = (uint16_t)id;
            return 1;
        }
    }
    return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
}

int tls_parse_stoc_etm(SSL_CONNECTION *s, PACKET *, unsigned int, X509 *, size_t)
{
    // The cipher must be chosen before this runs, because a null one makes the answer count for
    // nothing. An answer that does not suit the options or the cipher is ignored rather than
    // refused, and the handshake goes on without encrypt-then-MAC.
    const SSL_CIPHER *c = s->new_cipher;
    const uint32_t stream_like = 0x4U | 0x400U | 0x40000U | 0x400000U | 0x800000U;
    if ((s->options & SSL_OP_NO_ENCRYPT_THEN_MAC) != 0 || c == nullptr
        || c->algorithm_mac == SSL_AEAD || (c->algorithm_enc & stream_like) != 0)
        return 1;
    s->s3.hs.use_etm = 1;
    return 1;
}

int tls_parse_stoc_sct(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x,
                       size_t chainidx)
{
    if (context == SSL_EXT_TLS1_3_CERTIFICATE_REQUEST)
        return 1;
    // With a validation callback the SCT bytes are stored for it. Without one, the extension is
    // valid only if a custom handler is registered for it; otherwise it was not asked for and is
    // refused.
    if (s->ct_validation_callback != nullptr) {
        const size_t len = PACKET_remaining(pkt);
        if (len > 0xFFFF || !tsrn_ct_set_ext_scts(s, PACKET_data(pkt), len))
            return refuse_internal(s);
        return 1;
    }
    const int role = context == SSL_EXT_TLS1_2_SERVER_HELLO ? 0 : 2;
    if (custom_ext_find(&s->cert->custext, role, TLSEXT_TYPE_signed_certificate_timestamp, nullptr)
        == nullptr)
        return refuse(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
    return custom_ext_parse(s, context, TLSEXT_TYPE_signed_certificate_timestamp, PACKET_data(pkt),
                            PACKET_remaining(pkt), x, chainidx);
}

int tls_parse_stoc_ems(SSL_CONNECTION *s, PACKET *, unsigned int, X509 *, size_t)
{
    if ((s->options & SSL_OP_NO_EXTENDED_MASTER_SECRET) != 0)
        return 1;
    s->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS;
    // The connection flag records this server's answer, while the session flag is set for new
    // sessions alone. On resumption the session keeps the value from its original handshake.
    if (!s->hit && s->session != nullptr)
        s->session->flags |= SSL_SESS_FLAG_EXTMS;
    return 1;
}

namespace {

int parse_cert_type(SSL_CONNECTION *s, PACKET *pkt, int offered, const unsigned char *list,
                    size_t len, uint8_t *out)
{
    unsigned int type = 0;
    // The answer is a single type byte. The null test also protects the memchr call below.
    if (PACKET_remaining(pkt) != 1 || !PACKET_get_1(pkt, &type) || !offered || list == nullptr)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // The list holds one type per byte, so a byte search is a membership test: with 02 00 offered,
    // 02 is accepted and 01 refused. The output is written after this check, so a refused answer
    // leaves it untouched.
    if (memchr(list, (int)type, len) == nullptr)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_VALUE);
    *out = (uint8_t)type;
    return 1;
}

}  // namespace

int tls_parse_stoc_client_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const tsrn_client_state &c = s->clnt;
    // The flag and list are the ones tls_construct_ctos_client_cert_type used, so the answer is
    // measured against what was really sent.
    return parse_cert_type(s, pkt, c.client_cert_type_offered, c.client_cert_types,
                           c.client_cert_types_len, &s->exts.client_cert_type);
}

int tls_parse_stoc_server_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const tsrn_client_state &c = s->clnt;
    return parse_cert_type(s, pkt, c.server_cert_type_offered, c.server_cert_types,
                           c.server_cert_types_len, &s->exts.server_cert_type);
}
