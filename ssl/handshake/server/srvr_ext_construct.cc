// The server's extension constructors for what its hellos and
// EncryptedExtensions answer: renegotiation binding, server name, fragment
// length, point formats, groups, ticket, next protocol, ALPN,
// encrypt-then-MAC, extended master secret, versions, early data and the
// legacy GOST answer.
#include <cstring>

#include "../../config/config_local.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "../ext/ext_local.h"
#include "tessarn/err.h"

namespace {

// Writes the server's answers to the client's extensions, one constructor for each. A constructor
// decides from the connection's state whether to answer, then appends type, two-byte length and
// body to the packet. It reports sent, not sent, or failure, and a failure has already raised the
// fatal alert. Some also correct the state they read, so that ticket_expected, npn_seen and
// use_etm match what the client is really told; the parsed hello, the session and the suite must
// therefore be settled first.
constexpr int kSecopTicket = 10;
constexpr uint32_t kEncRc4 = 0x4;
constexpr uint32_t kEncGostKinds = 0x400 | 0x40000 | 0x400000 | 0x800000;
constexpr uint64_t kOpCryptoproTlsextBug = 0x80000000ULL;
constexpr int kVerifyPeer = 0x1;

// The fixed answer some legacy GOST clients need: type 65000, length 32, a
// sequence of three sequences with the object identifiers 1.2.643.2.2.9,
// 1.2.643.2.2.22 and 1.2.643.2.2.23.
constexpr unsigned char kCryptoproAnswer[] = {
    0xFD, 0xE8, 0x00, 0x20, 0x30, 0x1E, 0x30, 0x08, 0x06, 0x06, 0x2A, 0x85,
    0x03, 0x02, 0x02, 0x09, 0x30, 0x08, 0x06, 0x06, 0x2A, 0x85, 0x03, 0x02,
    0x02, 0x16, 0x30, 0x08, 0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x17};

EXT_RETURN write_failed(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return EXT_RETURN_FAIL;
}

// An extension with an empty body.
EXT_RETURN send_empty(SSL_CONNECTION *s, WPACKET *pkt, unsigned int type)
{
    if (!WPACKET_put_bytes_u16(pkt, type) || !WPACKET_put_bytes_u16(pkt, 0))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

// Tests for both numbers because DTLS 1.3 has a version value of its own; comparing with
// TLS1_3_VERSION alone would miss it.
bool version_is_tls13(const SSL_CONNECTION *s)
{
    return s->version == TLS1_3_VERSION || s->version == DTLS1_3_VERSION;
}

}  // namespace

EXT_RETURN tls_construct_stoc_renegotiate(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                          size_t)
{
    if (!s->peer_secure_renegotiation)
        return EXT_RETURN_NOT_SENT;
    // The client's Finished data comes before the server's, as RFC 5746 fixes. With both empty the
    // extension is FF 01 00 01 00; with 12 bytes each the inner length is 24 and the outer 25.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_renegotiate) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 1)
        || !WPACKET_copy_bytes(pkt, s->previous_client_finished, s->previous_client_finished_len)
        || !WPACKET_copy_bytes(pkt, s->previous_server_finished, s->previous_server_finished_len)
        || !WPACKET_close(pkt) || !WPACKET_close(pkt))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_server_name(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                          size_t)
{
    // RFC 6066 forbids this answer when a session is resumed, so a hit suppresses it below TLS
    // 1.3. In TLS 1.3 the name is negotiated on each connection, and a resumption answers too.
    if (s->exts.servername_done != 1 || (s->hit && !version_is_tls13(s)))
        return EXT_RETURN_NOT_SENT;
    return send_empty(s, pkt, TLSEXT_TYPE_server_name);
}

EXT_RETURN tls_construct_stoc_maxfragmentlen(SSL_CONNECTION *s, WPACKET *pkt, unsigned int,
                                             X509 *, size_t)
{
    // The mode is read from the session, so a resumed connection answers with the value stored
    // there. Modes 1 to 4 stand for 512, 1024, 2048 and 4096 bytes; 0, or no session at all, means
    // nothing was agreed.
    const unsigned int mode = s->session != nullptr ? s->session->max_fragment_len_mode : 0;
    if (mode < 1 || mode > 4)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_max_fragment_length)
        || !WPACKET_put_bytes_u16(pkt, 1) || !WPACKET_put_bytes_u8(pkt, mode))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_ec_pt_formats(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                            size_t)
{
    const SSL_CIPHER *c = s->new_cipher;
    // Either an ECDHE key exchange or ECDSA authentication makes point formats matter; with no
    // suite chosen the extension is left out.
    const bool ec = c != nullptr
                    && ((c->algorithm_mkey & SSL_kECDHE) != 0 || (c->algorithm_auth & SSL_aECDSA) != 0);
    if (!ec || s->exts.peer_ecpointformats == nullptr)
        return EXT_RETURN_NOT_SENT;
    // Format 0, uncompressed, has to be in the list of a client that sends one. The check sits
    // behind the suite test, so a list without it is fatal only when an elliptic-curve suite was
    // picked.
    if (memchr(s->exts.peer_ecpointformats, 0, s->exts.peer_ecpointformats_len) == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST, nullptr);
        return EXT_RETURN_FAIL;
    }
    const unsigned char *formats = nullptr;
    size_t n = 0;
    // The answer holds the server's own formats, not an echo of the client's.
    tls1_get_ec_point_formats(s, &formats, &n);
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_ec_point_formats) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_prefixed_bytes(pkt, formats, n, 1) || !WPACKET_close(pkt))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_supported_groups(SSL_CONNECTION *s, WPACKET *pkt, unsigned int,
                                               X509 *, size_t)
{
    if (s->group_id == 0)
        return EXT_RETURN_NOT_SENT;
    const uint16_t *groups = nullptr;
    size_t n = 0;
    tls1_get_supported_groups(s, &groups, &n);
    // A group is already in use at this point, so an empty server list is an inconsistency and is
    // treated as an internal error.
    if (n == 0)
        return write_failed(s);
    const int v = s->version;
    bool first = true;
    bool opened = false;
    for (size_t i = 0; i < n; i++) {
        // v serves as both lower and upper bound, so a group must be valid for exactly the
        // negotiated version. Skipped groups leave first set, so the first choice is the first
        // group that qualifies, not the first one listed.
        if (!tls1_group_valid_for_versions(s, groups[i], v, v, nullptr, nullptr)
            || !tls1_group_passes_security(s, groups[i], 0x20004))
            continue;
        // The client already uses the server's first choice.
        if (first && groups[i] == s->group_id)
            return EXT_RETURN_NOT_SENT;
        first = false;
        // The header is written only when a group is certain to follow, so the not-sent returns
        // leave the packet unchanged. For a list of 29 and 23 with 29 in use nothing is sent; with
        // 23 in use the result is 00 0A 00 06 00 04 00 1D 00 17.
        if (!opened) {
            if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_supported_groups)
                || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_open_sub_len(pkt, 2))
                return write_failed(s);
            opened = true;
        }
        if (!WPACKET_put_bytes_u16(pkt, groups[i]))
            return write_failed(s);
    }
    // No group qualifies: nothing to tell the client, rather than an
    // empty list it would have to refuse.
    if (!opened)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_session_ticket(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                             size_t)
{
    const bool tickets = (s->options & SSL_OP_NO_TICKET) == 0
                         && ssl_security_check(s, kSecopTicket, 0, 0, nullptr);
    // A server that verifies peers needs a session-id context to resume.
    const bool no_context = (s->verify_mode & kVerifyPeer) != 0 && s->sid_ctx_length == 0;
    if (!s->ticket_expected || !tickets || no_context) {
        // Withdraws the expectation as well as the extension, so that code reading the flag later
        // does not count on a ticket the client was not told about.
        s->ticket_expected = 0;
        return EXT_RETURN_NOT_SENT;
    }
    return send_empty(s, pkt, TLSEXT_TYPE_session_ticket);
}

EXT_RETURN tls_construct_stoc_next_proto_neg(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                             size_t)
{
    // The flag is taken and cleared at once, and set again only after the extension is written.
    // Each path that sends nothing, a callback that declines included, thus leaves it at 0.
    const int seen = s->exts.npn_seen;
    s->exts.npn_seen = 0;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (!seen || ctx->npn_advertised_cb == nullptr)
        return EXT_RETURN_NOT_SENT;
    const unsigned char *list = nullptr;
    unsigned int len = 0;
    if (ctx->npn_advertised_cb(SSL_CONNECTION_GET_SSL(s), &list, &len, ctx->npn_advertised_cb_arg)
        != SSL_TLSEXT_ERR_OK)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_next_proto_neg)
        || !WPACKET_put_prefixed_bytes(pkt, list, len, 2))
        return write_failed(s);
    // The client's NextProtocol message is read only now.
    s->exts.npn_seen = 1;
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_alpn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    if (s->exts.alpn_selected == nullptr)
        return EXT_RETURN_NOT_SENT;
    // Three lengths are nested: extension, list and name. The protocol h2 gives 00 10 00 05 00 03
    // 02 68 32.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_application_layer_protocol_negotiation)
        || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_prefixed_bytes(pkt, s->exts.alpn_selected, s->exts.alpn_selected_len, 1)
        || !WPACKET_close(pkt) || !WPACKET_close(pkt))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_etm(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    if (!s->s3.hs.use_etm)
        return EXT_RETURN_NOT_SENT;
    const SSL_CIPHER *c = s->new_cipher;
    // AEAD suites carry no MAC; RC4 and the GOST ciphers do not use the
    // extension.
    if (c == nullptr || c->algorithm_mac == SSL_AEAD || (c->algorithm_enc & kEncRc4) != 0
        || (c->algorithm_enc & kEncGostKinds) != 0) {
        // Cleared so that the flag agrees with the missing answer. If it stayed set, this side
        // would encrypt before the MAC while the client, having got no answer, would not.
        s->s3.hs.use_etm = 0;
        return EXT_RETURN_NOT_SENT;
    }
    return send_empty(s, pkt, TLSEXT_TYPE_encrypt_then_mac);
}

EXT_RETURN tls_construct_stoc_ems(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    // The extension counts as agreed only when the server answers it, so it is returned just to a
    // client that sent it.
    if ((s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) == 0)
        return EXT_RETURN_NOT_SENT;
    return send_empty(s, pkt, TLSEXT_TYPE_extended_master_secret);
}

EXT_RETURN tls_construct_stoc_supported_versions(SSL_CONNECTION *s, WPACKET *pkt, unsigned int,
                                                 X509 *, size_t)
{
    // Being called for an older version is an internal error, not a reason to skip: this extension
    // is what tells the client that TLS 1.3 was chosen.
    if (!version_is_tls13(s))
        return write_failed(s);
    // The server names a single version with no list length in front, so the body is two bytes;
    // TLS 1.3 gives 00 2B 00 02 03 04.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_supported_versions)
        || !WPACKET_put_bytes_u16(pkt, 2) || !WPACKET_put_bytes_u16(pkt, s->version))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_gost_legacy_oids(SSL_CONNECTION *s, WPACKET *pkt, unsigned int,
                                               X509 *, size_t)
{
    const SSL_CIPHER *c = s->new_cipher;
    // Only the two wire bytes of the id are compared. Without a suite the id is 0, which matches
    // neither value.
    const uint32_t id = c != nullptr ? (c->id & 0xFFFF) : 0;
    if ((id != 0x0080 && id != 0x0081) || (s->options & kOpCryptoproTlsextBug) == 0)
        return EXT_RETURN_NOT_SENT;
    // The array already contains type and length, so it is copied whole: 4 header bytes and 32 of
    // body.
    if (!WPACKET_copy_bytes(pkt, kCryptoproAnswer, sizeof(kCryptoproAnswer)))
        return write_failed(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_stoc_early_data(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                         X509 *, size_t)
{
    // The extension has two forms. In a NewSessionTicket it carries the number of early bytes the
    // ticket allows, so 16384 gives 00 2A 00 04 00 00 40 00, and a limit of 0 leaves it out. In
    // any other message it is empty and says that early data was accepted.
    if ((context & SSL_EXT_TLS1_3_NEW_SESSION_TICKET) != 0) {
        if (s->max_early_data == 0)
            return EXT_RETURN_NOT_SENT;
        if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_early_data) || !WPACKET_put_bytes_u16(pkt, 4)
            || !WPACKET_put_bytes_u32(pkt, s->max_early_data))
            return write_failed(s);
        return EXT_RETURN_SENT;
    }
    if (s->early_data_status != SSL_EARLY_DATA_ACCEPTED)
        return EXT_RETURN_NOT_SENT;
    return send_empty(s, pkt, TLSEXT_TYPE_early_data);
}
