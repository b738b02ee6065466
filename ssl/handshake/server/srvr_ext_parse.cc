// The server's parsers of ClientHello extensions that record what the
// client asks for: renegotiation binding, server name, fragment length, SRP
// login, groups, next-protocol and ALPN offers, encrypt-then-MAC, extended
// master secret, signature schemes, post-handshake authentication, PSK
// modes and early data.
#include <cstring>

#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "../ext/ext_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Entries of a received group or scheme list that are kept.
constexpr size_t kMaxPeerEntries = 128;
constexpr size_t kMaxHostName = 255;
constexpr unsigned int kNameTypeHost = 0;
constexpr int kPhaExtReceived = 2;

// Always returns 0, so parsers can return the call itself; a reason is passed only where a more
// specific one than the default exists.
int decode_error(SSL_CONNECTION *s, int reason = SSL_R_BAD_EXTENSION)
{
    tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, reason, nullptr);
    return 0;
}

int out_of_memory(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return 0;
}

// A 2-byte length prefixed block that ends the body and is not empty.
bool whole_u16_block(PACKET *pkt, PACKET *block)
{
    return PACKET_as_length_prefixed_2(pkt, block) && PACKET_remaining(block) != 0;
}

// Below TLS 1.3 a resumed session brings its own parameters, so parsers use this to leave stored
// values alone. It needs the version and the resumption decision to be settled already.
bool resumed_below_tls13(const SSL_CONNECTION *s) { return s->hit && !tsrn_is_tls13(s); }

}  // namespace

int tls_parse_ctos_renegotiate(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // The value must equal the stored client Finished in both length and content. When none is
    // stored its length is 0, so only an empty value passes and the comparison is skipped.
    unsigned int len = 0;
    const unsigned char *data = nullptr;
    if (!PACKET_get_1(pkt, &len) || !PACKET_get_bytes(pkt, &data, len))
        return decode_error(s, SSL_R_RENEGOTIATION_ENCODING_ERR);
    // The client binds this handshake to its Finished of the previous one.
    if (len != s->previous_client_finished_len
        || (len != 0 && memcmp(data, s->previous_client_finished, len) != 0)) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_RENEGOTIATION_MISMATCH, nullptr);
        return 0;
    }
    // Set only after the match, so it also tells that the binding to the previous handshake held.
    s->peer_secure_renegotiation = 1;
    return 1;
}

int tls_parse_ctos_server_name(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    PACKET list;
    PACKET name;
    unsigned int type = 0;
    // One host name only: its length must end the list.
    if (!whole_u16_block(pkt, &list) || !PACKET_get_1(&list, &type) || type != kNameTypeHost
        || !PACKET_as_length_prefixed_2(&list, &name))
        return decode_error(s);
    const size_t len = PACKET_remaining(&name);
    const unsigned char *p = PACKET_data(&name);

    if (resumed_below_tls13(s)) {
        // The session keeps its name; only an equal one is acknowledged.
        const char *had = s->session != nullptr ? s->session->hostname : nullptr;
        // The length is compared first, which keeps the byte comparison inside both names. A
        // different name is no error: the flag becomes false and parsing succeeds.
        s->exts.servername_done = had != nullptr && strlen(had) == len
                                  && CRYPTO_memcmp(had, p, len) == 0;
        return 1;
    }
    // The name is kept as a C string, so an embedded zero byte would cut it short: the three bytes
    // a, 0, b would be stored as just a. Such names are refused, not shortened.
    if (len > kMaxHostName || memchr(p, 0, len) != nullptr) {
        tsrn_statem_fatal(s, SSL_AD_UNRECOGNIZED_NAME, SSL_R_BAD_EXTENSION, nullptr);
        return 0;
    }
    // The copy is made before the old name is freed, so running out of memory leaves the
    // connection with its previous name intact.
    char *copy = TSRN_strndup(reinterpret_cast<const char *>(p), len);
    if (copy == nullptr)
        return out_of_memory(s);
    TSRN_free(s->hostname);
    s->hostname = copy;
    s->exts.servername_done = 1;
    return 1;
}

int tls_parse_ctos_maxfragmentlen(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    unsigned int value = 0;
    if (!PACKET_get_1(pkt, &value) || PACKET_remaining(pkt) != 0)
        return decode_error(s);
    // The codes 1 to 4 stand for fragments of 512, 1024, 2048 and 4096 bytes. The check also means
    // the later cast to one byte loses nothing.
    if (value < 1 || value > 4) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_TLS_EXT_INVALID_MAX_FRAGMENT_LENGTH,
                          nullptr);
        return 0;
    }
    // A resumed session keeps the length it negotiated.
    if (s->session != nullptr && s->session->max_fragment_len_mode == 255)
        s->session->max_fragment_len_mode = static_cast<uint8_t>(value);
    return 1;
}

int tls_parse_ctos_srp(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // The login is stored as a zero-terminated string, so a zero byte inside it is refused as
    // malformed.
    PACKET login;
    if (!PACKET_as_length_prefixed_1(pkt, &login)
        || memchr(PACKET_data(&login), 0, PACKET_remaining(&login)) != nullptr)
        return decode_error(s);
    char *copy = TSRN_strndup(reinterpret_cast<const char *>(PACKET_data(&login)),
                              PACKET_remaining(&login));
    if (copy == nullptr)
        return out_of_memory(s);
    // Replaces a login from an earlier ClientHello, and only once the new copy exists.
    TSRN_free(s->exts.srp_login);
    s->exts.srp_login = copy;
    return 1;
}

int tls_parse_ctos_supported_groups(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    PACKET list;
    if (!whole_u16_block(pkt, &list) || PACKET_remaining(&list) % 2 != 0)
        return decode_error(s);
    // The format is checked even for a resumption, but the list is then dropped and the groups
    // stored before stay as they are.
    if (resumed_below_tls13(s))
        return 1;
    // The block is even in length and not empty, so n is at least 1. Longer lists are cut, not
    // refused: of 150 groups the first 128, those the client put first, are kept.
    size_t n = PACKET_remaining(&list) / 2;
    if (n > kMaxPeerEntries)
        n = kMaxPeerEntries;
    auto *groups = static_cast<uint16_t *>(TSRN_malloc(n * sizeof(uint16_t)));
    if (groups == nullptr)
        return out_of_memory(s);
    // n is no more than half the block's bytes, so no read in this loop can fail, which is why the
    // result is ignored.
    for (size_t i = 0; i < n; i++) {
        unsigned int g = 0;
        (void)PACKET_get_net_2(&list, &g);
        groups[i] = static_cast<uint16_t>(g);
    }
    // The key_share parser checks each share against this list and takes candidates for a
    // HelloRetryRequest from it, so it has to be stored before that parser runs. Pointer and
    // length are replaced together.
    TSRN_free(s->peer_groups);
    s->peer_groups = groups;
    s->peer_groups_len = n;
    return 1;
}

int tls_parse_ctos_npn(SSL_CONNECTION *s, PACKET *, unsigned int, X509 *, size_t)
{
    // The body is not looked at; the offer only counts in the first handshake and is ignored in a
    // renegotiation.
    if (tsrn_is_first_handshake(s))
        s->exts.npn_seen = 1;
    return 1;
}

int tls_parse_ctos_alpn(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // A renegotiation leaves the protocols offered in the first handshake unchanged.
    if (!tsrn_is_first_handshake(s))
        return 1;
    PACKET list;
    // The shortest valid list is two bytes: a length byte and a name of one byte.
    if (!PACKET_as_length_prefixed_2(pkt, &list) || PACKET_remaining(&list) < 2)
        return decode_error(s);
    // Every protocol name is at least one byte long.
    PACKET walk = list;
    // Walks a copy of the packet, so that list still spans all the names when it is duplicated
    // below. The bytes 02 68 32 pass as the single name h2; a zero length or a name running past
    // the end is refused.
    while (PACKET_remaining(&walk) != 0) {
        PACKET name;
        if (!PACKET_get_length_prefixed_1(&walk, &name) || PACKET_remaining(&name) == 0)
            return decode_error(s);
    }
    // The whole list is copied in wire form, length bytes included, so whoever reads alpn_proposed
    // has to step over the prefixes. The walk above has shown that they fit.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(PACKET_data(&list), PACKET_remaining(&list)));
    if (copy == nullptr)
        return out_of_memory(s);
    TSRN_free(s->exts.alpn_proposed);
    s->exts.alpn_proposed = copy;
    s->exts.alpn_proposed_len = PACKET_remaining(&list);
    return 1;
}

int tls_parse_ctos_etm(SSL_CONNECTION *s, PACKET *, unsigned int, X509 *, size_t)
{
    // Records that the client offered it and the options do not forbid it. The extension carries
    // no data, and the body is not read.
    if ((s->options & SSL_OP_NO_ENCRYPT_THEN_MAC) == 0)
        s->s3.hs.use_etm = 1;
    return 1;
}

int tls_parse_ctos_ems(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    if (PACKET_remaining(pkt) != 0)
        return decode_error(s);
    // With the option set the offer is silently dropped, so the handshake continues without the
    // extended master secret.
    if ((s->options & SSL_OP_NO_EXTENDED_MASTER_SECRET) == 0)
        s->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS;
    return 1;
}

namespace {

// Shared by both signature scheme extensions; cert is 1 for the schemes meant for certificates and
// 0 for those of the handshake. A malformed list is refused even in a resumption, where the
// schemes themselves are not stored.
int parse_sigalg_list(SSL_CONNECTION *s, PACKET *pkt, int cert)
{
    PACKET list;
    if (!whole_u16_block(pkt, &list))
        return decode_error(s);
    if (s->server && s->hit)
        return 1;
    if (!tls1_store_peer_sigalgs(s, PACKET_data(&list), PACKET_remaining(&list), cert))
        return decode_error(s);
    return 1;
}

}  // namespace

int tls_parse_ctos_sig_algs_cert(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    return parse_sigalg_list(s, pkt, 1);
}

int tls_parse_ctos_sig_algs(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    return parse_sigalg_list(s, pkt, 0);
}

int tls_parse_ctos_post_handshake_auth(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *,
                                       size_t)
{
    if (PACKET_remaining(pkt) != 0)
        return decode_error(s, SSL_R_POST_HANDSHAKE_AUTH_ENCODING_ERR);
    // Records only that the client offered it; no certificate is requested at this point.
    s->post_handshake_auth = kPhaExtReceived;
    return 1;
}

int tls_parse_ctos_psk_kex_modes(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    PACKET modes;
    if (!PACKET_as_length_prefixed_1(pkt, &modes) || PACKET_remaining(&modes) == 0)
        return decode_error(s);
    unsigned int mode = 0;
    // Bits are collected over the whole list, so the client's order does not matter, and unknown
    // modes are skipped. If mode 0 is all the client sent and the server does not allow it, no bit
    // is added.
    while (PACKET_get_1(&modes, &mode)) {
        if (mode == 1)
            s->exts.psk_kex_mode |= TLSEXT_KEX_MODE_FLAG_KE_DHE;
        // Resumption without (EC)DHE only when the server allows it.
        else if (mode == 0 && (s->options & SSL_OP_ALLOW_NO_DHE_KEX) != 0)
            s->exts.psk_kex_mode |= TLSEXT_KEX_MODE_FLAG_KE;
    }
    // Drops the DHE bit when both sides can do without it. If the client sends modes 1 and 0 and
    // both server options are set, the two bits shrink to the KE bit alone, and for a resumption
    // the key_share parser then returns before reading any share.
    if ((s->exts.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE) != 0
        && (s->options & SSL_OP_PREFER_NO_DHE_KEX) != 0)
        s->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE;
    return 1;
}

int tls_parse_ctos_early_data(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // In a ClientHello this extension is a bare flag without content.
    if (PACKET_remaining(pkt) != 0)
        return decode_error(s);
    // A second ClientHello must not offer early data.
    if (s->hello_retry_request != SSL_HRR_NONE) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION, nullptr);
        return 0;
    }
    // Success says only that the offer is well formed and allowed at this point; nothing is stored
    // here.
    return 1;
}
