// The key_share extension of a TLS 1.3 / DTLS 1.3 server: the group chosen
// from the client's shares and groups, tuple by tuple of the server's
// list, the group asked for in a HelloRetryRequest, and the server's share.
#include "../../config/config_local.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "srvr_ext_local.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"

namespace {

// Key shares of a ClientHello that are looked at.
constexpr size_t kMaxKeyShares = 16;
// Security operation of a key-exchange group check.
constexpr int kSecopGroupCheck = 0x20004;
constexpr int kReasonSslLib = ERR_LIB_SSL | ERR_RFLAG_COMMON;

int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

// Gives the one version that group_usable passes as both lower and upper bound, since DTLS numbers
// its versions differently from TLS.
int tls13_version(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }

// A group this server may use for a TLS 1.3 key exchange.
bool group_usable(SSL_CONNECTION *s, uint16_t id)
{
    // With v as both ends of the range, a group that is valid only for older versions fails. The
    // security check has to pass as well.
    const int v = tls13_version(s);
    return tls1_group_passes_security(s, id, kSecopGroupCheck)
           && tls1_group_valid_for_versions(s, id, v, v, nullptr, nullptr);
}

// The client's value as the public key of a key with the group's
// parameters.
int store_peer_share(EVP_PKEY *pk, const PACKET *val)
{
    // Finite-field shares must be padded to the full size of the prime: 2048 bits need (2048 + 7)
    // / 8 = 256 bytes, and 255 are refused. EC shares must be uncompressed points, which start
    // with byte 4. Other key types have no extra rule here and rely on the decoder alone.
    const size_t len = PACKET_remaining(val);
    const unsigned char *p = PACKET_data(val);
    if (EVP_PKEY_is_a(pk, "DH") && len != static_cast<size_t>((EVP_PKEY_get_bits(pk) + 7) / 8))
        return 0;
    if (EVP_PKEY_is_a(pk, "EC") && (len <= 2 || p[0] != 4))
        return 0;
    return EVP_PKEY_set_encoded_public_key(pk, p, len) > 0;
}

// Parallel arrays of which the first n entries are valid, in the order the client sent them;
// share_in_tuple relies on that order for client preference. extract_keyshares reads at most
// kMaxKeyShares entries, so n cannot run past the arrays.
struct KeptShares {
    uint16_t ids[kMaxKeyShares];
    PACKET vals[kMaxKeyShares];
    size_t n = 0;
};

}  // namespace

int tls_accept_ksgroup(SSL_CONNECTION *s, uint16_t id, const PACKET *val)
{
    // The group is recorded in three places before the share is checked: for the handshake, as the
    // candidate, and in the session if there is one. A failure after this ends the handshake with
    // an alert, so nothing is rolled back.
    s->group_id = id;
    s->exts.hrr_candidate_group = id;
    if (s->session != nullptr)
        s->session->kex_group = id;
    // The old key is freed first and the pointer is overwritten at once, so even when generation
    // fails no freed key stays reachable.
    EVP_PKEY_free(s->exts.peer_tmp);
    if ((s->exts.peer_tmp = ssl_generate_param_group(s, id)) == nullptr)
        return refuse(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS);
    if (!store_peer_share(s->exts.peer_tmp, val))
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
    return 1;
}

void tls_pick_hrr_candidate(SSL_CONNECTION *s, const uint16_t *pref, size_t npref,
                            const uint16_t *cand, size_t ncand, size_t *pref_idx,
                            size_t *cand_idx, uint16_t *group)
{
    *group = 0;
    // npref means nothing found yet, as real positions are smaller. With preferences 29, 23 and
    // candidates 23, 24, 29, the loop takes 23 at position 1, skips 24 as not listed, then
    // replaces 23 by 29 at position 0. When nothing matches, the two index outputs are left
    // unwritten.
    size_t best = npref;
    for (size_t i = 0; i < ncand; i++) {
        size_t pos = 0;
        if (!ssl_group_in_list(s, cand[i], pref, npref, 1, &pos) || pos >= best
            || !group_usable(s, cand[i]))
            continue;
        best = pos;
        *pref_idx = pos;
        *cand_idx = i;
        *group = cand[i];
    }
}

namespace {

// Reads the client's shares: 1 read (the usable ones kept), 2 the group
// asked for in the HelloRetryRequest was accepted, 0 after the alert.
int extract_keyshares(SSL_CONNECTION *s, PACKET *list, const uint16_t *srvr, size_t nsrvr,
                      KeptShares *kept)
{
    // Entries past the limit are neither read nor checked: of 20 shares the last four are left
    // alone. An empty list skips the loop and returns 1 with nothing kept.
    for (size_t read = 0; PACKET_remaining(list) != 0 && read < kMaxKeyShares; read++) {
        unsigned int id = 0;
        PACKET val;
        if (!PACKET_get_net_2(list, &id) || !PACKET_get_length_prefixed_2(list, &val)
            || PACKET_remaining(&val) == 0)
            return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        const auto group = static_cast<uint16_t>(id);
        // After a HelloRetryRequest: one share, for the group asked for.
        if (s->group_id != 0 && (group != s->group_id || PACKET_remaining(list) != 0))
            return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        // A client may send shares only for groups it also listed as supported, so the
        // supported_groups extension must have been parsed before this.
        if (!ssl_group_in_list(s, group, s->peer_groups, s->peer_groups_len, 0, nullptr))
            return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        // The group was settled by the HelloRetryRequest, so the share is taken at once and the
        // choice by tuples is skipped.
        if (s->group_id != 0)
            return tls_accept_ksgroup(s, group, &val) ? 2 : 0;
        // A share for a group this server does not use is passed over without an alert, since a
        // client may offer more than the server knows.
        if (ssl_group_in_list(s, group, srvr, nsrvr, 1, nullptr) && group_usable(s, group)) {
            kept->ids[kept->n] = group;
            kept->vals[kept->n++] = val;
        }
    }
    return 1;
}

// The kept share this tuple takes, or -1: with server preference the one
// whose group the tuple lists first, else the one the client lists first.
long share_in_tuple(SSL_CONNECTION *s, const KeptShares &kept, const uint16_t *tuple,
                    size_t size, bool server_pref)
{
    // Suppose the tuple lists 29, 23 and the client sent shares for 23, then 29. Server preference
    // scans them all and returns index 1, because 29 stands first in the tuple; otherwise the
    // first match, index 0, is returned.
    long pick = -1;
    size_t best = size;
    for (size_t k = 0; k < kept.n; k++) {
        size_t pos = 0;
        if (!ssl_group_in_list(s, kept.ids[k], tuple, size, 1, &pos) || !group_usable(s, kept.ids[k]))
            continue;
        if (!server_pref)
            return static_cast<long>(k);
        if (pos < best) {
            best = pos;
            pick = static_cast<long>(k);
        }
    }
    return pick;
}

}  // namespace

int tls_parse_ctos_key_share(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    // Cleared first, so that a candidate left by an earlier ClientHello cannot survive an early
    // return.
    s->exts.hrr_candidate_group = 0;
    // A resumption that uses the PSK alone needs no share. The PSK modes and the resumption
    // decision must therefore be known by now.
    if (s->hit && (s->exts.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE_DHE) == 0)
        return 1;
    // A key still held means that group_id came from an accepted share, not from a request for
    // one, so both are dropped and the choice starts afresh. While a HelloRetryRequest waits for
    // its answer, peer_tmp is null and group_id is kept.
    if (s->exts.peer_tmp != nullptr) {
        EVP_PKEY_free(s->exts.peer_tmp);
        s->exts.peer_tmp = nullptr;
        s->group_id = 0;
    }
    PACKET list;
    if (!PACKET_as_length_prefixed_2(pkt, &list))
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    if (s->peer_groups_len == 0)
        return refuse(s, SSL_AD_MISSING_EXTENSION, SSL_R_MISSING_SUPPORTED_GROUPS_EXTENSION);
    // Only the answer to a HelloRetryRequest must carry a share. In a first ClientHello an empty
    // list is valid and leads to the search for a candidate below.
    if (s->group_id != 0 && PACKET_remaining(&list) == 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);

    const uint16_t *srvr = nullptr;
    size_t nsrvr = 0;
    tls1_get_supported_groups(s, &srvr, &nsrvr);
    KeptShares kept;
    const int r = extract_keyshares(s, &list, srvr, nsrvr, &kept);
    if (r != 1)
        return r == 2 ? 1 : 0;

    const size_t *tuples = nullptr;
    size_t ntuples = 0;
    tls1_get_supported_tuples(s, &tuples, &ntuples);
    const bool server_pref = (s->options & SSL_OP_SERVER_PREFERENCE) != 0;
    // The tuple array holds sizes that cut the server's list into consecutive runs: sizes 2 and 3
    // cover entries 0 to 1 and 2 to 4. start never exceeds nsrvr, so the subtraction in the check
    // cannot wrap, and sizes that overrun the list end in an alert.
    size_t start = 0;
    for (size_t t = 0; t < ntuples; t++) {
        const size_t size = tuples[t];
        if (size > nsrvr - start)
            return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        const uint16_t *tuple = srvr + start;
        // Earlier tuples win even at the price of another round trip. With tuples 29 and then 23,
        // a client that supports both but sent a share only for 23 is asked for 29, because the
        // first tuple is settled before the second is looked at.
        const long k = share_in_tuple(s, kept, tuple, size, server_pref);
        if (k >= 0)
            return tls_accept_ksgroup(s, kept.ids[k], &kept.vals[k]);
        // No share here, but a group here the client supports: ask for it.
        size_t pi = 0;
        size_t ci = 0;
        uint16_t group = 0;
        // The two calls swap the roles of the lists: the one passed as preference decides the
        // order, the other only supplies candidates.
        if (server_pref)
            tls_pick_hrr_candidate(s, tuple, size, s->peer_groups, s->peer_groups_len, &pi, &ci,
                                   &group);
        else
            tls_pick_hrr_candidate(s, s->peer_groups, s->peer_groups_len, tuple, size, &pi, &ci,
                                   &group);
        if (group != 0) {
            // Only the candidate is recorded; group_id stays 0, and no key is held.
            s->exts.hrr_candidate_group = group;
            return 1;
        }
        start += size;
    }
    // With no group in common, success is returned with neither key nor candidate set; no alert is
    // raised here.
    return 1;
}

EXT_RETURN tls_construct_stoc_key_share(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                        size_t)
{
    if (s->hello_retry_request == SSL_HRR_PENDING) {
        // A HelloRetryRequest names a group only when one is chosen and its share is still
        // missing; when the share is already held there is nothing to ask for.
        if (s->exts.peer_tmp != nullptr || s->group_id == 0)
            return EXT_RETURN_NOT_SENT;
        if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_key_share) || !WPACKET_open_sub_len(pkt, 2)
            || !WPACKET_put_bytes_u16(pkt, s->group_id) || !WPACKET_close(pkt)) {
            refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return EXT_RETURN_FAIL;
        }
        return EXT_RETURN_SENT;
    }
    // Non-null only if the client's share was accepted, in which case group_id names its group.
    EVP_PKEY *peer = s->exts.peer_tmp;
    if (peer == nullptr) {
        // A resumption without (EC)DHE has no shared secret.
        if (s->hit && tls13_derive_handshake_secret(s, nullptr, 0))
            return EXT_RETURN_NOT_SENT;
        refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXT_RETURN_FAIL;
    }
    if (s->hit && (s->exts.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE_DHE) == 0)
        return EXT_RETURN_NOT_SENT;
    const TLS_GROUP_RECORD *ginf = tls1_find_group_by_id(SSL_CONNECTION_GET_CTX(s), s->group_id);
    if (ginf == nullptr || !WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_key_share)
        || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_put_bytes_u16(pkt, s->group_id)) {
        refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXT_RETURN_FAIL;
    }
    // For a KEM the server makes no key pair: it encapsulates to the client's key and sends the
    // ciphertext as its share. The ciphertext buffer belongs to this function and is freed before
    // the result is checked.
    if (ginf->is_kem != 0) {
        unsigned char *ct = nullptr;
        size_t ctlen = 0;
        if (!ssl_encapsulate(s, peer, &ct, &ctlen, 1))
            return EXT_RETURN_FAIL;
        const int ok = ctlen != 0 && WPACKET_put_prefixed_bytes(pkt, ct, ctlen, 2)
                       && WPACKET_close(pkt);
        TSRN_free(ct);
        if (!ok) {
            refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return EXT_RETURN_FAIL;
        }
    } else {
        // This function owns the new key until it is stored in srv_kex_key, so each failure on the
        // way has to free it.
        EVP_PKEY *own = ssl_generate_pkey_group(s, s->group_id);
        if (own == nullptr) {
            refuse(s, SSL_AD_INTERNAL_ERROR, kReasonSslLib);
            return EXT_RETURN_FAIL;
        }
        unsigned char *enc = nullptr;
        const size_t enclen = EVP_PKEY_get_encoded_public_key(own, &enc);
        if (enclen == 0) {
            EVP_PKEY_free(own);
            refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
            return EXT_RETURN_FAIL;
        }
        // The result is kept in a variable so that the encoded key can be freed once for both
        // outcomes.
        const int written = WPACKET_put_prefixed_bytes(pkt, enc, enclen, 2) && WPACKET_close(pkt);
        TSRN_free(enc);
        if (!written) {
            EVP_PKEY_free(own);
            refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return EXT_RETURN_FAIL;
        }
        if (!ssl_derive(s, own, peer, 1)) {
            EVP_PKEY_free(own);
            return EXT_RETURN_FAIL;
        }
        // Ownership passes to the connection here, after the secret was derived; a key from an
        // earlier exchange is released first.
        EVP_PKEY_free(s->srv_kex_key);
        s->srv_kex_key = own;
    }
    // Reached only when a real share was written, not for a HelloRetryRequest or a resumption
    // without one.
    s->srv_kex_done = 1;
    return EXT_RETURN_SENT;
}
