// The pre_shared_key extension of a TLS 1.3 server: the first offered
// identity that names a usable session (an external PSK from the
// application's callback, or a ticket, stateless or from the cache), its
// binder checked, the session installed; and the index sent back.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "../ext/ext_local.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

constexpr size_t kMaxIdentities = 16;
constexpr size_t kMaxCallbackIdentity = 256;
constexpr size_t kMaxPskLen = 512;
// How far the client's ticket age may lag the real one for early data.
constexpr uint64_t kAgeToleranceMs = 10000;

int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

// The external PSK of the application's server callback for one identity,
// as a TLS_AES_128_GCM_SHA256 session. 1 with *sess (or none), 0 after
// the alert. An identity with a zero byte inside cannot be handed over as
// a text without meaning another identity, so it is not found.
int psk_from_callback(SSL_CONNECTION *s, const PACKET &identity, SSL_SESSION **sess)
{
    *sess = nullptr;
    const size_t idlen = PACKET_remaining(&identity);
    const unsigned char *id = PACKET_data(&identity);
    if (s->psk_server_callback == nullptr || idlen > kMaxCallbackIdentity
        || memchr(id, 0, idlen) != nullptr)
        return 1;
    char name[kMaxCallbackIdentity + 1];
    memcpy(name, id, idlen);
    name[idlen] = '\0';
    unsigned char psk[kMaxPskLen];
    const unsigned int len = s->psk_server_callback(SSL_CONNECTION_GET_SSL(s), name, psk, sizeof(psk));
    int ok = 1;
    if (len > sizeof(psk)) {
        ok = refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if (len > 0) {
        static const unsigned char kAes128GcmSha256[2] = {0x13, 0x01};
        const SSL_CIPHER *c = SSL_CIPHER_find_by_bytes(SSL_CONNECTION_GET_SSL(s), kAes128GcmSha256);
        SSL_SESSION *made = SSL_SESSION_new();
        if (made == nullptr || c == nullptr || !SSL_SESSION_set1_master_key(made, psk, len)
            || !SSL_SESSION_set_cipher(made, c)
            || !SSL_SESSION_set_protocol_version(made, tsrn_ext_dtls(s) ? DTLS1_3_VERSION
                                                                        : TLS1_3_VERSION)) {
            SSL_SESSION_free(made);
            ok = refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        } else {
            *sess = made;
        }
    }
    TESSARN_wipe(psk, sizeof(psk));
    TESSARN_wipe(name, sizeof(name));
    return ok;
}

// Whether a server without PSK still has a key to authenticate with.
bool has_usable_key(const SSL_CONNECTION *s)
{
    for (size_t i = 0; i < s->ssl_pkey_num; i++) {
        const CERT_PKEY &cpk = s->cert->pkeys[i];
        if (cpk.privatekey != nullptr && cpk.x509 != nullptr)
            return true;
    }
    return false;
}

// A ticket identity: 1 with *sess (or none: skip the identity), 0 after
// the alert.
int session_from_ticket(SSL_CONNECTION *s, const PACKET &identity, SSL_SESSION **sess)
{
    *sess = nullptr;
    const unsigned char *id = PACKET_data(&identity);
    const size_t idlen = PACKET_remaining(&identity);
    const bool anti_replay = s->max_early_data > 0 && (s->options & SSL_OP_NO_ANTI_REPLAY) == 0;
    int status = SSL_TICKET_NO_DECRYPT;
    if ((s->options & SSL_OP_NO_TICKET) != 0 || anti_replay) {
        // Stateful: the identity is a session id of the cache.
        s->ticket_expected = 1;
        if (idlen == SSL_MAX_SSL_SESSION_ID_LENGTH
            && (*sess = ssl_lookup_session_in_cache(s, id, idlen)) != nullptr)
            status = SSL_TICKET_SUCCESS;
    } else {
        status = ssl_ticket_decrypt(s, id, idlen, nullptr, 0, sess);
    }
    switch (status) {
    case SSL_TICKET_EMPTY:
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    case SSL_TICKET_FATAL_ERR_MALLOC:
    case SSL_TICKET_FATAL_ERR_OTHER:
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    case SSL_TICKET_SUCCESS:
    case SSL_TICKET_SUCCESS_RENEW:
        break;
    default:
        SSL_SESSION_free(*sess);
        *sess = nullptr;
        return 1;
    }
    // Under anti-replay a ticket is good once: it must leave the cache now.
    if (anti_replay && !SSL_CTX_remove_session(s->session_ctx, *sess)) {
        SSL_SESSION_free(*sess);
        *sess = nullptr;
    }
    return 1;
}

// Early data only for a ticket whose age as the client tells it (in
// milliseconds) fits the real age.
bool age_allows_early_data(const SSL_SESSION *sess, uint32_t obfuscated_age)
{
    const TSRN_TIME now = tsrn_time_now();
    const TSRN_TIME age = now > sess->time ? now - sess->time : 0;
    const uint64_t t_ms = (age + TSRN_TIME_SECOND) / (TSRN_TIME_SECOND / 1000);
    const uint64_t client_ms = static_cast<uint32_t>(obfuscated_age - sess->tick_age_add);
    return sess->timeout >= age && client_ms <= t_ms && t_ms <= client_ms + kAgeToleranceMs;
}

const EVP_MD *cipher_md(const SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    return c != nullptr ? ssl_digest_by_index(SSL_CONNECTION_GET_CTX(s), (int)(c->algorithm2 & 0xFF))
                        : nullptr;
}

}  // namespace

int tls_parse_ctos_psk(SSL_CONNECTION *s, PACKET *pkt, unsigned int, X509 *, size_t)
{
    if (s->exts.psk_kex_mode == 0)
        return 1;
    PACKET identities;
    if (!PACKET_get_length_prefixed_2(pkt, &identities) || PACKET_remaining(&identities) == 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    s->ticket_expected = 0;

    SSL_SESSION *sess = nullptr;
    int external = 0;
    size_t id = 0;
    for (; PACKET_remaining(&identities) != 0 && id < kMaxIdentities; id++) {
        PACKET identity;
        unsigned long age = 0;
        if (!PACKET_get_length_prefixed_2(&identities, &identity) || PACKET_remaining(&identity) == 0
            || !PACKET_get_net_4(&identities, &age))
            return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        if (!psk_from_callback(s, identity, &sess))
            return 0;
        if (sess != nullptr) {
            SSL_SESSION *dup = ssl_session_dup(sess, 0);
            SSL_SESSION_free(sess);
            if ((sess = dup) == nullptr)
                return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            memcpy(sess->sid_ctx, s->sid_ctx, s->sid_ctx_length);
            sess->sid_ctx_length = s->sid_ctx_length;
            sess->ext_psk = 1;
            external = 1;
            if (id == 0)
                s->exts.early_data_ok = 1;
            s->ticket_expected = 1;
        } else {
            if (!session_from_ticket(s, identity, &sess))
                return 0;
            if (sess == nullptr)
                continue;
            external = 0;
            if (id == 0)
                s->exts.early_data_ok = age_allows_early_data(sess, static_cast<uint32_t>(age));
        }
        // The session's suite must be of TLS 1.3 and hash like the chosen one.
        const EVP_MD *md = cipher_md(s, s->new_cipher);
        if (sess->cipher == nullptr || sess->cipher->min_tls < TLS1_3_VERSION
            || cipher_md(s, sess->cipher) != md) {
            SSL_SESSION_free(sess);
            sess = nullptr;
            s->ticket_expected = 1;
            s->exts.early_data_ok = 0;
            continue;
        }
        if (sess->cipher != s->new_cipher)
            s->exts.early_data_ok = 0;
        break;
    }
    if (sess == nullptr) {
        if (has_usable_key(s))
            return 1;
        return refuse(s, SSL_AD_DECRYPT_ERROR, SSL_R_BAD_EXTENSION);
    }

    const EVP_MD *md = cipher_md(s, sess->cipher);
    const int mdsize = md != nullptr ? EVP_MD_get_size(md) : 0;
    // After a trial decryption the extensions are those of the rebuilt inner
    // hello, which the binder covers.
    const tsrn_ext_ech_state &ech = s->exts.ech;
    const bool inner = ech.success && ech.innerch != nullptr && PACKET_data(pkt) > ech.innerch
                       && PACKET_data(pkt) < ech.innerch + ech.innerch_len;
    const unsigned char *msgstart =
        inner ? ech.innerch : reinterpret_cast<const unsigned char *>(s->init_buf->data);
    const size_t binderoffset = static_cast<size_t>(PACKET_data(pkt) - msgstart);
    PACKET binders = {};
    PACKET binder = {};
    int ok = mdsize > 0;
    if (ok && !PACKET_get_length_prefixed_2(pkt, &binders))
        ok = refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    for (size_t i = 0; ok && i <= id; i++) {
        if (!PACKET_get_length_prefixed_1(&binders, &binder))
            ok = refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    }
    if (ok && PACKET_remaining(&binder) != static_cast<size_t>(mdsize))
        ok = refuse(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    if (ok && tls_psk_do_binder(s, md, msgstart, binderoffset, PACKET_data(&binder), nullptr, sess,
                                0, external)
                  != 1)
        ok = 0;
    if (!ok) {
        SSL_SESSION_free(sess);
        return 0;
    }
    s->srv_psk_identity = static_cast<unsigned int>(id);
    SSL_SESSION_free(s->session);
    s->session = sess;
    return 1;
}

EXT_RETURN tls_construct_stoc_psk(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    if (!s->hit)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_psk) || !WPACKET_put_bytes_u16(pkt, 2)
        || !WPACKET_put_bytes_u16(pkt, s->srv_psk_identity)) {
        refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXT_RETURN_FAIL;
    }
    return EXT_RETURN_SENT;
}
