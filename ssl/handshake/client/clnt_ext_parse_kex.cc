// Client parsers of the server's supported_versions, key_share, cookie,
// early_data and pre_shared_key answers.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "clnt_local.h"

namespace {

// Reports through tsrn_statem_fatal and returns 0, the failure value of the parsers below, so that
// an error path can be a single return statement.
int fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

int fail_internal(SSL_CONNECTION *s) { return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR); }

int family_tls13(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }

// Matches 16-bit values whose two bytes are equal and end in the nibble A: 0x1A1A matches, 0x1A2A
// fails on unequal bytes and 0x1B1B on the nibble. Such reserved values are never real groups, so
// a server naming one is refused.
bool grease_group(unsigned int g) { return (g >> 8) == (g & 0xFF) && (g & 0x0F) == 0x0A; }

// The HelloRetryRequest's group: not already shared, in our list, secure
// and fit for TLS 1.3.
bool hrr_group_acceptable(SSL_CONNECTION *s, uint16_t group)
{
    const tsrn_client_state &c = s->clnt;
    // A retry for a group whose share was already sent would gain nothing, so it counts as a
    // protocol error.
    for (size_t i = 0; i < c.ks_num; i++)
        if (c.ks_group[i] == group)
            return false;
    const uint16_t *groups = nullptr;
    size_t n = 0;
    tls1_get_supported_groups(s, &groups, &n);
    bool listed = false;
    for (size_t i = 0; i < n && !listed; i++)
        listed = groups[i] == group;
    // The same version is passed as both minimum and maximum, so a group usable only in older
    // versions is refused even when it is in our list.
    const int v13 = family_tls13(s);
    return listed && tls1_group_passes_security(s, group, SSL_SECOP_CURVE_SUPPORTED)
           && tls1_group_valid_for_versions(s, group, v13, v13, nullptr, nullptr);
}

}  // namespace

int tls_parse_stoc_supported_versions(SSL_CONNECTION *s, PACKET *pkt, unsigned int context,
                                      X509 *, size_t)
{
    unsigned int version = 0;
    if (!PACKET_get_net_2(pkt, &version) || PACKET_remaining(pkt) != 0)
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    // Only the 1.3 version of the connection's own family is accepted, DTLS or TLS; an older
    // version named in this extension is an error, not a downgrade.
    if ((int)version != family_tls13(s))
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
    // In a HelloRetryRequest the version is only checked. The connection's version and the record
    // layers are switched when the ServerHello repeats it.
    if ((context & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0)
        return 1;
    s->version = (int)version;
    if (!set_record_layers_version(s, (int)version))
        return fail_internal(s);
    return 1;
}

int tls_parse_stoc_key_share(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *,
                             size_t)
{
    tsrn_client_state &c = s->clnt;
    // A share must have been offered and no peer key stored yet. peer_tmp is filled further down,
    // so a second ServerHello share on the non-KEM path would stop here.
    if (c.tmp_pkey == nullptr || s->exts.peer_tmp != nullptr)
        return fail_internal(s);
    unsigned int group = 0;
    if (!PACKET_get_net_2(pkt, &group))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    if (grease_group(group))
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
    // The two messages carry different bodies: a HelloRetryRequest has the group alone, a
    // ServerHello the group followed by the server's share.
    if ((context & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0) {
        if (PACKET_remaining(pkt) != 0)
            return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        if (!hrr_group_acceptable(s, (uint16_t)group))
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        // The second hello offers exactly this group.
        tsrn_client_free_key_shares(s);
        // Recorded after the old shares are freed. Both fields then name the group of the retry,
        // and group_id is set again once the ServerHello's share arrives.
        c.hrr_group = (uint16_t)group;
        s->group_id = (uint16_t)group;
        return 1;
    }
    // The server must answer one of the shares we sent; a group that was merely listed as
    // supported does not count. When no slot matches, slot ends equal to ks_num.
    size_t slot = 0;
    while (slot < c.ks_num && c.ks_group[slot] != group)
        slot++;
    if (slot == c.ks_num)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
    EVP_PKEY *ckey = c.ks_pkey[slot];
    // Several shares may have been offered, so tmp_pkey is moved to the private key of the chosen
    // slot. It is the same pointer as the slot's entry, not a second key.
    c.tmp_pkey = ckey;
    s->group_id = (uint16_t)group;
    SSL_SESSION *sess = s->session;
    if (sess == nullptr)
        return fail_internal(s);
    // s->hit must be settled by now. tls_parse_stoc_psk sets it and may also replace s->session,
    // so the pre_shared_key answer has to be handled before this one for a resumption to be seen
    // here.
    if (!s->hit) {
        sess->kex_group = group;
    } else if (sess->kex_group != group) {
        // The resumed session may be shared: record the group on a copy.
        SSL_SESSION *copy = ssl_session_dup(sess, 1);
        if (copy == nullptr)
            return fail(s, SSL_AD_INTERNAL_ERROR, ERR_LIB_SSL | ERR_RFLAG_COMMON);
        // The old reference is dropped only after the duplicate exists, so a failed copy leaves
        // s->session valid.
        SSL_SESSION_free(sess);
        s->session = copy;
        copy->kex_group = group;
    }
    const TLS_GROUP_RECORD *ginf = tls1_find_group_by_id(SSL_CONNECTION_GET_CTX(s), (uint16_t)group);
    if (ginf == nullptr)
        return fail_internal(s);
    PACKET share;
    // The share must fill the rest of the extension exactly, and an empty one is refused.
    if (!PACKET_as_length_prefixed_2(pkt, &share) || PACKET_remaining(&share) == 0)
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    // For a KEM the server's share is a ciphertext, opened with our private key; there is no peer
    // public key to keep, so peer_tmp stays null.
    if (ginf->is_kem) {
        if (!ssl_decapsulate(s, ckey, PACKET_data(&share), PACKET_remaining(&share), 1))
            return 0;
    } else {
        // The peer key takes its parameters from our own key before the encoded point is set,
        // since the share holds only the public value and not the group.
        EVP_PKEY *skey = EVP_PKEY_new();
        if (skey == nullptr || EVP_PKEY_copy_parameters(skey, ckey) <= 0) {
            EVP_PKEY_free(skey);
            return fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_COPY_PARAMETERS_FAILED);
        }
        if (tls1_set_peer_encoded_key(skey, PACKET_data(&share), PACKET_remaining(&share)) <= 0) {
            EVP_PKEY_free(skey);
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        }
        if (ssl_derive(s, ckey, skey, 1) <= 0) {
            EVP_PKEY_free(skey);
            return 0;
        }
        // Ownership of skey passes to the connection here. Each earlier failure frees it locally,
        // and it must not be freed after this line.
        s->exts.peer_tmp = skey;
    }
    // Set only once the secret has been derived or decapsulated, so an error on the way leaves it
    // unset.
    c.kex_done = 1;
    return 1;
}

int tls_parse_stoc_cookie(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    PACKET cookie;
    if (!PACKET_as_length_prefixed_2(pkt, &cookie) || PACKET_remaining(&cookie) == 0)
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    tsrn_client_state &c = s->clnt;
    // A cookie from an earlier message is released first, and pointer and length are cleared
    // together so that a failed copy does not leave a dangling pointer.
    TSRN_free(c.cookie);
    c.cookie = nullptr;
    c.cookie_len = 0;
    if (!PACKET_memdup(&cookie, &c.cookie, &c.cookie_len))
        return fail_internal(s);
    return 1;
}

int tls_parse_stoc_early_data(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *,
                              size_t)
{
    // In a NewSessionTicket the extension carries a four-byte limit for later connections;
    // otherwise it is an empty acceptance of the data offered in this one.
    if ((context & SSL_EXT_TLS1_3_NEW_SESSION_TICKET) != 0) {
        unsigned long max = 0;
        if (!PACKET_get_net_4(pkt, &max) || PACKET_remaining(pkt) != 0)
            return fail(s, SSL_AD_DECODE_ERROR, SSL_R_INVALID_MAX_EARLY_DATA);
        if (s->session == nullptr)
            return fail_internal(s);
        s->session->max_early_data = (uint32_t)max;
        return 1;
    }
    if (PACKET_remaining(pkt) != 0)
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    // Acceptance needs both an offer and a resumption. tls_parse_stoc_psk clears
    // early_data_offered when the server picks the second identity, so an acceptance after that
    // choice fails here.
    if (!s->clnt.early_data_offered || !s->hit)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
    s->early_data_status = SSL_EARLY_DATA_ACCEPTED;
    return 1;
}

int tls_parse_stoc_psk(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    unsigned int id = 0;
    if (!PACKET_get_net_2(pkt, &id) || PACKET_remaining(pkt) != 0)
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    tsrn_client_state &c = s->clnt;
    // Identities count from zero in the order tls_construct_ctos_psk wrote them. With two offered,
    // 0 and 1 are valid and 2 is refused; with none offered, every index is refused.
    if (id >= c.psk_identities)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PSK_IDENTITY);
    SSL_SESSION *&psk = s->exts.psksession;
    // The ticket is written first when it is offered. Index 0 therefore means the ticket if there
    // were two identities or no external PSK; with an external PSK as the sole identity, index 0
    // means that PSK and falls through.
    if (id == 0 && (psk == nullptr || c.psk_identities == 2)) {
        s->hit = 1;
        SSL_SESSION_free(psk);
        psk = nullptr;
        return 1;
    }
    if (psk == nullptr)
        return fail_internal(s);
    // The external PSK was chosen: its session takes over.
    SSL_SESSION *copy = ssl_session_dup(psk, 0);
    if (copy == nullptr)
        return fail_internal(s);
    // The session id context is taken over from the connection, because the PSK session was not
    // created under it.
    memcpy(copy->sid_ctx, s->sid_ctx, s->sid_ctx_length);
    copy->sid_ctx_length = s->sid_ctx_length;
    // The duplicate replaces the resumption session, whose reference is released. psksession
    // itself stays in place on this path.
    SSL_SESSION_free(s->session);
    s->session = copy;
    s->hit = 1;
    if (id != 0) {
        // Early data went with the first identity only.
        c.early_data_offered = 0;
        s->exts.early_data_ok = 0;
    }
    return 1;
}
