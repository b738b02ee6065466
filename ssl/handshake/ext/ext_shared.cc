// Extension code both roles share: the point-format list, the
// certificate_authorities extension, the rows carried without being built,
// the Encrypted ClientHello helpers of the client constructors, the
// stateless-cookie test and the group lookup of the group parsers.
#include <cstring>

#include "../../config/config_local.h"
#include "ext_local.h"
#include "tessarn/dtls1.h"
#include "tessarn/ssl_config.h"

namespace {

// Parsers here return 1 to accept and 0 to stop, and constructors report sent, not sent or failed.
// A ClientHello with an ECH configuration is built in two passes, and tsrn_ech_same_ext steers
// both. The inner pass records which rows may be compressed, and the outer pass copies the parsed
// inner entries through tsrn_ech_copy_inner_ext. Both passes depend on exts.ech.row already naming
// the row under construction, and the outer one also needs inner_exts filled in.
constexpr uint32_t kEcdheKx = 0x4;
constexpr uint32_t kEcdsaAuth = 0x8;
constexpr int kSecopGroupCheck = 0x20006;
constexpr uint64_t kOpCookieExchange = 0x2000;

}  // namespace

int tls_parse_ec_pt_formats(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    PACKET list;
    // The body is a one-byte length followed by the formats, so 02 00 01 yields the list 00 01. An
    // empty list is refused, which also means the search below has at least one byte to look at.
    if (!PACKET_as_length_prefixed_1(pkt, &list) || PACKET_remaining(&list) == 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // A resumed session still has its list checked, but the stored copy is left alone. Otherwise
    // the old copy is freed and its pointer and length cleared before the new one is made, so the
    // freed address does not stay in the state.
    if (!s->hit) {
        tsrn_ext_state &e = s->exts;
        TSRN_free(e.peer_ecpointformats);
        e.peer_ecpointformats = nullptr;
        e.peer_ecpointformats_len = 0;
        if (!PACKET_memdup(&list, &e.peer_ecpointformats, &e.peer_ecpointformats_len)) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    // A client that negotiated an elliptic-curve suite needs uncompressed
    // points.
    const SSL_CIPHER *c = s->new_cipher;
    // Format 0 is the uncompressed one: a list of 00 01 passes, while 01 02 ends the handshake if
    // the suite uses either of the two bits. With no cipher chosen yet the test is skipped.
    if (!s->server && c != nullptr
        && ((c->algorithm_mkey & kEcdheKx) != 0 || (c->algorithm_auth & kEcdsaAuth) != 0)
        && memchr(PACKET_data(&list), 0, PACKET_remaining(&list)) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST);
        return 0;
    }
    return 1;
}

EXT_RETURN tls_construct_certificate_authorities(SSL_CONNECTION *s, WPACKET *pkt, unsigned int,
                                                 X509 *, size_t)
{
    const TESSARN_STACK *names = ssl_ca_names_to_send(s);
    // This exit comes before the first write, so an empty list leaves no bare extension header in
    // the message.
    if (names == nullptr || TESSARN_sk_num(names) <= 0)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_certificate_authorities)
        || !WPACKET_open_sub_len(pkt, 2)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXT_RETURN_FAIL;
    }
    if (!construct_ca_names(s, names, pkt))
        return EXT_RETURN_FAIL;
    if (!WPACKET_close(pkt)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXT_RETURN_FAIL;
    }
    return EXT_RETURN_SENT;
}

int tls_parse_certificate_authorities(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *,
                                      size_t)
{
    if (!parse_ca_names(s, pkt))
        return 0;
    // The names must fill the extension exactly; bytes left after the list are a decode error.
    if (PACKET_remaining(pkt) != 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}

int tls_parse_accept_all(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t) { return 1; }

EXT_RETURN tls_construct_never_sends(SSL_CONNECTION *, WPACKET *, unsigned int, X509 *, size_t)
{
    return EXT_RETURN_NOT_SENT;
}

// CONTINUE tells the constructor to build its extension as usual, DONE that the copy is already
// written, ABSENT that the inner hello had none, and ERR that construction must fail. No alert is
// raised here.
int tsrn_ech_same_ext(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (s == nullptr || !s->exts.ech.has_config)
        return TSRN_ECH_SAME_EXT_CONTINUE;
    tsrn_ext_ech_state &ech = s->exts.ech;
    if (ech.row >= TLSEXT_IDX_num_builtins)
        return TSRN_ECH_SAME_EXT_ERR;
    const TSRN_EXT_DEF &row = tsrn_ext_defs[ech.row];
    if (ech.inner) {
        if (row.ech_handling != TSRN_ECH_HANDLING_COMPRESS)
            return TSRN_ECH_SAME_EXT_CONTINUE;
        if (ech.n_compressed >= TSRN_ECH_MAX_COMPRESSED)
            return TSRN_ECH_SAME_EXT_ERR;
        ech.compressed[ech.n_compressed++] = static_cast<uint16_t>(row.type);
        return TSRN_ECH_SAME_EXT_CONTINUE;
    }
    if (ech.inner_exts == nullptr || pkt == nullptr)
        return TSRN_ECH_SAME_EXT_ERR;
    // These rows may differ between the two hellos, so they are built afresh. Rows marked for
    // compression or duplication go on to the copy below.
    if (row.ech_handling == TSRN_ECH_HANDLING_CALL_BOTH)
        return TSRN_ECH_SAME_EXT_CONTINUE;
    if (ech.row >= ech.inner_exts_count || !ech.inner_exts[ech.row].present)
        return TSRN_ECH_SAME_EXT_ABSENT;
    return tsrn_ech_copy_inner_ext(s, row.type, ech.row, pkt) ? TSRN_ECH_SAME_EXT_DONE
                                                               : TSRN_ECH_SAME_EXT_ERR;
}

// Writes type, two-byte length and body: type 10 with four bytes of data becomes 00 0A 00 04 and
// the data.
int tsrn_ech_copy_inner_ext(SSL_CONNECTION *s, unsigned int type, size_t ind, WPACKET *pkt)
{
    const tsrn_ext_ech_state &ech = s->exts.ech;
    if (ech.inner_exts == nullptr || ind >= ech.inner_exts_count)
        return 0;
    const TSRN_RAW_EXT &e = ech.inner_exts[ind];
    if (!WPACKET_put_bytes_u16(pkt, type))
        return 0;
    if (PACKET_remaining(&e.data) == 0)
        return WPACKET_put_bytes_u16(pkt, 0);
    return WPACKET_put_prefixed_bytes(pkt, PACKET_data(&e.data), PACKET_remaining(&e.data), 2);
}

// Three-valued: -1 for an index outside the table, 1 for compressible, 0 for not. A plain truth
// test would take -1 for yes.
int tsrn_ech_ext_compressible(size_t ind)
{
    if (ind >= TLSEXT_IDX_num_builtins)
        return -1;
    return tsrn_ext_defs[ind].ech_handling == TSRN_ECH_HANDLING_COMPRESS ? 1 : 0;
}

int tls_stateless_cookie_mode(const SSL_CONNECTION *s)
{
    // The cookie-exchange option counts only on DTLS; over TLS it has no effect here.
    return (s->s3.flags & TLS1_FLAGS_STATELESS) != 0
           || (tsrn_ext_dtls(s) && (s->options & kOpCookieExchange) != 0);
}

// Looking for 29 in 23, 24, 29 returns 1 and sets pos to 2. When 0 is returned pos is not written,
// so callers must not read it then. With checkallow set, a listed group that fails the security
// check counts as not found.
int ssl_group_in_list(SSL_CONNECTION *s, uint16_t group_id, const uint16_t *groups,
                      size_t num_groups, int checkallow, size_t *pos)
{
    if (groups == nullptr || num_groups == 0)
        return 0;
    for (size_t i = 0; i < num_groups; i++) {
        if (groups[i] != group_id)
            continue;
        if (checkallow && !tls1_group_passes_security(s, group_id, kSecopGroupCheck))
            continue;
        if (pos != nullptr)
            *pos = i;
        return 1;
    }
    return 0;
}
