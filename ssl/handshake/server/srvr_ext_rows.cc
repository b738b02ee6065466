// The server's rows for the session ticket offer, the certificate status
// request, SRTP and the certificate types: what the client asks for, and
// what the server's hello, EncryptedExtensions and certificate entries
// answer.
#include "../../ssl_local.h"
#include "../statem_local.h"
#include "../ext/ext_local.h"
#include "srvr_local.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509_cert.h"

namespace {

constexpr int kAlertUnsupportedCertificate = 43;
// The result of tls_pick_cert_type, and also the state kept in the *_cert_type_ctos fields, where
// 0 stands for no negotiation at all. The construct functions send an answer only for
// kTypeNegotiated.
constexpr uint8_t kTypeNegotiated = 1;
constexpr uint8_t kTypeNoneCommon = 2;
constexpr int kStatusTypeOcsp = 1;

// Returns 0, the failure value of the parse functions, so a caller can raise the alert and leave
// in one statement.
int rows_fatal(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

EXT_RETURN rows_write_failed(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return EXT_RETURN_FAIL;
}

// The client's responder ids: each DER-encoded with a 2-byte length.
int read_responder_ids(SSL_CONNECTION *s, PACKET *ids)
{
    // The list of an earlier hello goes first, so a second ClientHello replaces the ids instead of
    // adding to them. An empty list leaves ocsp_ids null rather than pointing to an empty stack.
    TESSARN_sk_pop_free(s->ocsp_ids, reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPID_free));
    s->ocsp_ids = nullptr;
    if (PACKET_remaining(ids) == 0)
        return 1;
    if ((s->ocsp_ids = TESSARN_sk_new_null()) == nullptr)
        return rows_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    while (PACKET_remaining(ids) > 0) {
        PACKET one;
        const unsigned char *der = nullptr;
        if (!PACKET_get_length_prefixed_2(ids, &one) || PACKET_remaining(&one) == 0)
            return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        der = PACKET_data(&one);
        // d2i moves p past what it decoded while der stays at the start, so the test below also
        // refuses trailing bytes: an entry of length 20 whose DER takes 18 leaves p at der + 18.
        const unsigned char *p = der;
        const long len = static_cast<long>(PACKET_remaining(&one));
        OCSP_RESPID *id = d2i_OCSP_RESPID(nullptr, &p, len);
        if (id == nullptr || p != der + len) {
            OCSP_RESPID_free(id);
            return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        }
        // The stack owns an id only once the push succeeds, so a failed push has to free it here.
        // Ids pushed before stay in s->ocsp_ids.
        if (!TESSARN_sk_push(s->ocsp_ids, id)) {
            OCSP_RESPID_free(id);
            return rows_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        }
    }
    return 1;
}

// A certificate may also be asked for after the handshake, so a client that sent the
// post-handshake authentication extension counts even when this handshake makes no request.
bool server_will_request_certificate(SSL_CONNECTION *s)
{
    return server_requests_client_certificate(s) || s->post_handshake_auth == SSL_PHA_EXT_RECEIVED;
}

EXT_RETURN put_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int ext_type, uint8_t cert_type)
{
    // The body is the one chosen type, not a list, so its length is the constant 1: type 2 gives
    // 00 01 02 after the extension number.
    if (!WPACKET_put_bytes_u16(pkt, ext_type) || !WPACKET_put_bytes_u16(pkt, 1)
        || !WPACKET_put_bytes_u8(pkt, cert_type))
        return rows_write_failed(s);
    return EXT_RETURN_SENT;
}

// A certificate-type list of the client: 1-byte length that ends the body,
// not empty. 0 when malformed.
int cert_type_list(PACKET *pkt, PACKET *list)
{
    return PACKET_as_length_prefixed_1(pkt, list) && PACKET_remaining(list) != 0;
}

}  // namespace

// The order of search decides and accept only filters: search {2, 0} with accept {0, 2} picks 2,
// and swapping the two picks 0. A caller therefore chooses whose preference wins by the order of
// its arguments. On a miss *out keeps its old value, so the return value must be looked at first.
int tls_pick_cert_type(const unsigned char *search, size_t search_len, const unsigned char *accept,
                       size_t accept_len, uint8_t *out)
{
    for (size_t i = 0; i < search_len; i++)
        for (size_t j = 0; j < accept_len; j++)
            if (search[i] == accept[j]) {
                *out = search[i];
                return kTypeNegotiated;
            }
    return kTypeNoneCommon;
}

int tls_parse_ctos_session_ticket(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    if (s->srv_ticket_ext_cb == nullptr)
        return 1;
    // The ticket bytes are only lent to the callback; nothing is kept here. A zero return from it
    // ends the handshake.
    if (!s->srv_ticket_ext_cb(SSL_CONNECTION_GET_SSL(s), PACKET_data(pkt),
                              static_cast<int>(PACKET_remaining(pkt)), s->srv_ticket_ext_cb_arg))
        return rows_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 1;
}

int tls_parse_ctos_status_request(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *x, size_t)
{
    // In these cases the body is left unread and tlsext_status_type unchanged. x is set when the
    // extension comes with a certificate instead of the hello.
    if (s->hit || x != nullptr || SSL_CONNECTION_GET_CTX(s)->status_cb == nullptr)
        return 1;
    unsigned int type = 0;
    if (!PACKET_get_1(pkt, &type))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // An unknown status type is no error: the request is recorded as none and the rest of the
    // body, whose form depends on the type, is not parsed.
    if (type != kStatusTypeOcsp) {
        s->tlsext_status_type = -1;
        return 1;
    }
    s->tlsext_status_type = kStatusTypeOcsp;
    PACKET ids;
    if (!PACKET_get_length_prefixed_2(pkt, &ids))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    if (!read_responder_ids(s, &ids))
        return 0;
    PACKET exts;
    // The "as" form demands that this list end the body, so bytes after it are a decode error. The
    // responder ids above use the "get" form because this list still follows them.
    if (!PACKET_as_length_prefixed_2(pkt, &exts))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    if (PACKET_remaining(&exts) > 0) {
        TESSARN_sk_pop_free(s->ocsp_exts, reinterpret_cast<TESSARN_sk_freefunc>(X509_EXTENSION_free));
        s->ocsp_exts = nullptr;
        const unsigned char *der = PACKET_data(&exts);
        const unsigned char *p = der;
        const long len = static_cast<long>(PACKET_remaining(&exts));
        X509_EXTENSIONS *list = d2i_X509_EXTENSIONS(nullptr, &p, len);
        // Stored before the check, so that a list which decoded but left trailing bytes already
        // belongs to the connection when the function fails.
        s->ocsp_exts = reinterpret_cast<TESSARN_STACK *>(list);
        if (list == nullptr || p != der + len)
            return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    }
    return 1;
}

int tls_parse_ctos_use_srtp(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const uint16_t *mine = s->clnt.srtp_profiles;
    const size_t nmine = s->clnt.srtp_profiles_len;
    // Without profiles of our own the extension is ignored, and not even checked for its form.
    if (mine == nullptr || nmine == 0)
        return 1;
    unsigned int ct = 0;
    PACKET offered;
    // ct counts bytes, not profiles. Each profile id takes two, so an odd length is malformed.
    if (!PACKET_get_net_2(pkt, &ct) || (ct & 1) != 0 || !PACKET_get_sub_packet(pkt, &offered, ct))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
    // The profile of ours listed first among those the client offers.
    s->exts.srtp_profile = nullptr;
    // best is the index of the best match so far, and the inner loop looks only at entries before
    // it, so it can only fall. With ours {7, 8, 1} and an offer of 1 then 7, best goes from 3 to 2
    // and then to 0, after which nothing can replace it. With no match srtp_profile stays null and
    // no answer is sent.
    size_t best = nmine;
    unsigned int id = 0;
    while (PACKET_get_net_2(&offered, &id))
        for (size_t j = 0; j < best; j++)
            if (mine[j] == id) {
                best = j;
                // This points into our own profile array, not into the packet, so the array must
                // stay in place until tls_construct_stoc_use_srtp reads it.
                s->exts.srtp_profile = &mine[j];
                break;
            }
    unsigned int mki_len = 0;
    if (!PACKET_get_1(pkt, &mki_len))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
    // The MKI is skipped, not stored, but it must fill the body exactly; the answer carries an
    // empty one.
    if (!PACKET_forward(pkt, mki_len) || PACKET_remaining(pkt) != 0)
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_SRTP_MKI_VALUE);
    return 1;
}

int tls_parse_ctos_client_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const tsrn_client_state &c = s->clnt;
    // Without configured types the extension is ignored, and both fields go back to 0 so that
    // nothing of an earlier hello remains.
    if (c.client_cert_types == nullptr || c.client_cert_types_len == 0) {
        s->exts.client_cert_type = 0;
        s->exts.client_cert_type_ctos = 0;
        return 1;
    }
    PACKET list;
    if (!cert_type_list(pkt, &list)) {
        s->exts.client_cert_type_ctos = kTypeNoneCommon;
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    }
    // The client's preference decides; a miss is settled when the server
    // knows whether it asks for a certificate.
    s->exts.client_cert_type_ctos = static_cast<uint8_t>(
        tls_pick_cert_type(PACKET_data(&list), PACKET_remaining(&list), c.client_cert_types,
                           c.client_cert_types_len, &s->exts.client_cert_type));
    return 1;
}

int tls_parse_ctos_server_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    const tsrn_client_state &c = s->clnt;
    if (c.server_cert_types == nullptr || c.server_cert_types_len == 0) {
        s->exts.server_cert_type = 0;
        s->exts.server_cert_type_ctos = 0;
        return 1;
    }
    PACKET list;
    if (!cert_type_list(pkt, &list))
        return rows_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // Our own preference decides which of our types we present.
    const int r = tls_pick_cert_type(c.server_cert_types, c.server_cert_types_len,
                                     PACKET_data(&list), PACKET_remaining(&list),
                                     &s->exts.server_cert_type);
    // The outcome is stored before it is judged. A miss is fatal at once here, unlike for the
    // client's certificate type, where the construct function decides. With ours {0, 2} and the
    // client's {2, 0} the result is 0.
    s->exts.server_cert_type_ctos = static_cast<uint8_t>(r);
    if (r != kTypeNegotiated)
        return rows_fatal(s, kAlertUnsupportedCertificate, SSL_R_BAD_EXTENSION);
    return 1;
}

EXT_RETURN tls_construct_stoc_status_request(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                             X509 *, size_t chainidx)
{
    if ((context & SSL_EXT_TLS1_3_CERTIFICATE_REQUEST) != 0 || !s->srv_status_expected)
        return EXT_RETURN_NOT_SENT;
    OCSP_RESPONSE *resp = tls_select_ocsp_response(s, chainidx);
    // Having no response for this position in the chain is not an error; the extension is just
    // left out.
    if (resp == nullptr)
        return EXT_RETURN_NOT_SENT;
    // The two-byte length is filled in by WPACKET_close. Below TLS 1.3 nothing is written in
    // between, so the extension goes out with length 0.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_status_request) || !WPACKET_open_sub_len(pkt, 2))
        return rows_write_failed(s);
    // In a TLS 1.3 certificate entry the response itself is the body;
    // below, it follows in a CertificateStatus message.
    if (tsrn_is_tls13(s) && !tls_construct_cert_status_body(s, resp, pkt))
        return EXT_RETURN_FAIL;
    if (!WPACKET_close(pkt))
        return rows_write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_use_srtp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    const auto *profile = static_cast<const uint16_t *>(s->exts.srtp_profile);
    if (profile == nullptr)
        return EXT_RETURN_NOT_SENT;
    // The length 5 is made of the profile list's own length field (2), the single chosen profile
    // (2) and the MKI length byte (1), which is 0.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_use_srtp) || !WPACKET_put_bytes_u16(pkt, 5)
        || !WPACKET_put_bytes_u16(pkt, 2) || !WPACKET_put_bytes_u16(pkt, *profile)
        || !WPACKET_put_bytes_u8(pkt, 0))
        return rows_write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_client_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                               size_t)
{
    const bool asks = server_will_request_certificate(s);
    // A miss noted while parsing matters only if a client certificate will be asked for; otherwise
    // the handshake goes on without the extension.
    if (s->exts.client_cert_type_ctos == kTypeNoneCommon && asks) {
        rows_fatal(s, kAlertUnsupportedCertificate, SSL_R_BAD_EXTENSION);
        return EXT_RETURN_FAIL;
    }
    if (s->exts.client_cert_type_ctos == kTypeNegotiated && s->clnt.client_cert_types_len > 0 && asks)
        return put_cert_type(s, pkt, TLSEXT_TYPE_client_cert_type, s->exts.client_cert_type);
    // Nothing is sent, so nothing may stay behind as agreed: both fields return to the default.
    s->exts.client_cert_type = 0;
    s->exts.client_cert_type_ctos = 0;
    return EXT_RETURN_NOT_SENT;
}

EXT_RETURN tls_construct_stoc_server_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                               size_t)
{
    if (s->exts.server_cert_type_ctos == kTypeNegotiated && s->clnt.server_cert_types_len > 0)
        return put_cert_type(s, pkt, TLSEXT_TYPE_server_cert_type, s->exts.server_cert_type);
    // The reset matters beyond this extension: tls_construct_server_certificate reads
    // server_cert_type later and takes 0 as an X.509 chain.
    s->exts.server_cert_type = 0;
    s->exts.server_cert_type_ctos = 0;
    return EXT_RETURN_NOT_SENT;
}
