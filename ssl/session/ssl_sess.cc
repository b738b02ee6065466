// The session object: creation, references, copies, accessors and the
// attachment of a session to a connection.
#include <cstring>

#include "../ssl_later.h"
#include "ssl_sess_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

// In force until a caller sets another value; ssl_get_new_session replaces it with the context's
// or the method's timeout.
constexpr TSRN_TIME kDefaultTimeout = 304 * TSRN_TIME_SECOND;

// An owned copy of a C string (none stays none); false on allocation
// failure.
bool copy_string(char **dst, const char *src)
{
    *dst = nullptr;
    if (src == nullptr)
        return true;
    *dst = TSRN_strndup(src, strlen(src));
    return *dst != nullptr;
}

// An owned copy of a byte block (none or empty gives none); false on
// allocation failure.
bool copy_bytes(unsigned char **dst, const unsigned char *src, size_t len)
{
    *dst = nullptr;
    if (src == nullptr || len == 0)
        return true;
    *dst = static_cast<unsigned char *>(TSRN_memdup(src, len));
    return *dst != nullptr;
}

SSL_SESSION *session_alloc(void)
{
    auto *ss = static_cast<SSL_SESSION *>(TSRN_zalloc(sizeof(SSL_SESSION)));
    if (ss == nullptr)
        return nullptr;
    ss->max_fragment_len_mode = 255;
    // Nonzero, so that a session nobody has verified does not read as X509_V_OK, which is 0.
    ss->verify_result = 1;
    ss->timeout = kDefaultTimeout;
    ss->time = tsrn_time_now();
    ssl_session_calculate_timeout(ss);
    ss->references = 1;
    // Until this succeeds there is no ex_data to release, so a failure frees the bare memory and
    // does not go through SSL_SESSION_free.
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, ss, &ss->ex_data)) {
        TSRN_free(ss);
        return nullptr;
    }
    return ss;
}

// Copies of what the record owns; false at the first failure (the copy
// then holds what was made so far, for SSL_SESSION_free).
bool dup_owned(SSL_SESSION *dest, const SSL_SESSION *src, int ticket)
{
    // Certificates and keys are shared by taking a reference, while strings and byte blocks are
    // duplicated. Each pointer is stored in dest only once dest owns it, so freeing a partial copy
    // releases nothing that belongs to src.
    if (src->peer != nullptr) {
        if (!X509_up_ref(src->peer)) {
            ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
            return false;
        }
        dest->peer = src->peer;
    }
    if (src->peer_chain != nullptr) {
        dest->peer_chain = X509_chain_up_ref(src->peer_chain);
        if (dest->peer_chain == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
            return false;
        }
    }
    if (src->peer_rpk != nullptr) {
        if (!EVP_PKEY_up_ref(src->peer_rpk))
            return false;
        dest->peer_rpk = src->peer_rpk;
    }
    if (!copy_string(&dest->psk_identity_hint, src->psk_identity_hint)
        || !copy_string(&dest->psk_identity, src->psk_identity))
        return false;
    if (!CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, &dest->ex_data, &src->ex_data)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return false;
    }
    if (!copy_string(&dest->hostname, src->hostname))
        return false;
    // The ticket length and lifetime hint came over with the flat copy. Without the ticket itself
    // they must be zeroed, or SSL_SESSION_has_ticket would report a ticket that is not there.
    if (ticket != 0 && src->tick != nullptr) {
        if (!copy_bytes(&dest->tick, src->tick, src->ticklen))
            return false;
    } else {
        dest->ticklen = 0;
        dest->tick_lifetime_hint = 0;
    }
    if (!copy_bytes(&dest->alpn_selected, src->alpn_selected, src->alpn_selected_len))
        return false;
    if (!copy_string(&dest->srp_username, src->srp_username))
        return false;
    if (!copy_bytes(&dest->ticket_appdata, src->ticket_appdata, src->ticket_appdata_len))
        return false;
    return true;
}

}  // namespace

int ssl_session_is_tls13(const SSL_CONNECTION *sc)
{
    // DTLS version numbers fall as the protocol advances (1.2 is 0xFEFD, 1.3 is 0xFEFC), so a
    // plain >= would give the wrong answer. The pre-standard DTLS1_BAD_VER is ruled out first.
    if (ssl_method_is_dtls(sc->ssl.method))
        return sc->version != DTLS1_BAD_VER && ssl_version_cmp(1, sc->version, DTLS1_3_VERSION) >= 0;
    return sc->version >= TLS1_3_VERSION;
}

void ssl_session_calculate_timeout(SSL_SESSION *s)
{
    // calc_timeout is a stored sum, so this must run again after any change to time or timeout.
    // Created at 1000 s with a timeout of 300 s, a session expires at 1300 s, the value
    // check_candidate compares with the clock.
    s->calc_timeout = tsrn_time_add(s->time, s->timeout);
}

SSL_SESSION *SSL_SESSION_new(void)
{
    if (!TESSARN_init_ssl(TESSARN_INIT_TLS_STRINGS, nullptr))
        return nullptr;
    return session_alloc();
}

int SSL_SESSION_up_ref(SSL_SESSION *s)
{
    // The caller must already hold a reference, so a successful increment gives at least 2. A
    // result of 1 would mean the count had been zero, and is reported as failure.
    return tsrn_ref_up(&s->references) > 1;
}

void SSL_SESSION_free(SSL_SESSION *ss)
{
    // Null is accepted. Only the call that takes the count to zero goes on to destroy the record.
    if (ss == nullptr || tsrn_ref_down(&ss->references) > 0)
        return;
    // Application data goes first, while the session's other fields are still intact for its free
    // callbacks.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, ss, &ss->ex_data);
    TESSARN_wipe(ss->master_key, sizeof(ss->master_key));
    TESSARN_wipe(ss->early_secret, sizeof(ss->early_secret));
    TESSARN_wipe(ss->session_id, sizeof(ss->session_id));
    X509_free(ss->peer);
    EVP_PKEY_free(ss->peer_rpk);
    TSRN_STACK_OF_X509_free(ss->peer_chain);
    TSRN_free(ss->hostname);
    TSRN_free(ss->tick);
    TSRN_free(ss->psk_identity_hint);
    // The PSK identity is wiped as well as freed, and its length has to be measured because only
    // the string is stored.
    TSRN_clear_free(ss->psk_identity, ss->psk_identity != nullptr ? strlen(ss->psk_identity) : 0);
    TSRN_free(ss->srp_username);
    TSRN_free(ss->alpn_selected);
    TSRN_free(ss->ticket_appdata);
    TSRN_clear_free(ss, sizeof(*ss));
}

SSL_SESSION *ssl_session_dup_intern(const SSL_SESSION *src, int ticket)
{
    auto *dest = static_cast<SSL_SESSION *>(TSRN_malloc(sizeof(SSL_SESSION)));
    if (dest == nullptr)
        return nullptr;
    // Copies the plain fields, which lie before owner in the structure. The pointers among them
    // still belong to src, so they are all cleared below before any path can free dest.
    memcpy(dest, src, offsetof(SSL_SESSION, owner));
    dest->psk_identity_hint = nullptr;
    dest->psk_identity = nullptr;
    dest->hostname = nullptr;
    dest->tick = nullptr;
    dest->alpn_selected = nullptr;
    dest->srp_username = nullptr;
    dest->peer_chain = nullptr;
    dest->peer = nullptr;
    dest->peer_rpk = nullptr;
    dest->ticket_appdata = nullptr;
    dest->ex_data = {};
    // The copy belongs to no cache list, even if src does, and starts with the caller's single
    // reference.
    dest->owner = nullptr;
    dest->prev = nullptr;
    dest->next = nullptr;
    dest->references = 1;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, dest, &dest->ex_data)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        // ex_data is not set up yet, so SSL_SESSION_free cannot be used. The memory is wiped
        // because the flat copy already brought in the master key.
        TSRN_clear_free(dest, sizeof(*dest));
        return nullptr;
    }
    if (!dup_owned(dest, src, ticket)) {
        SSL_SESSION_free(dest);
        return nullptr;
    }
    return dest;
}

SSL_SESSION *ssl_session_dup(const SSL_SESSION *src, int ticket)
{
    SSL_SESSION *s = ssl_session_dup_intern(src, ticket);
    if (s != nullptr) {
        // The copy starts out resumable even if src had been marked otherwise, and it no longer
        // counts as an external PSK, so check_candidate's session id context requirement applies
        // to it. Callers that need the flags unchanged use ssl_session_dup_intern.
        s->not_resumable = 0;
        s->ext_psk = 0;
    }
    return s;
}

SSL_SESSION *SSL_SESSION_dup(const SSL_SESSION *src)
{
    return ssl_session_dup(src, 1);
}

// ---- Accessors ----

const unsigned char *SSL_SESSION_get_id(const SSL_SESSION *s, unsigned int *len)
{
    if (len != nullptr)
        *len = (unsigned int)s->session_id_length;
    return s->session_id;
}

int SSL_SESSION_set1_id(SSL_SESSION *s, const unsigned char *sid, unsigned int sid_len)
{
    // Checked before anything is written, so an id that is too long leaves the old one in place.
    if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        ERR_raise(ERR_LIB_SSL, SSL_R_SSL_SESSION_ID_TOO_LONG);
        return 0;
    }
    s->session_id_length = sid_len;
    // A caller may pass the session's own id buffer, for instance to shorten the id. The bytes are
    // then already in place, and memcpy must not be given overlapping ranges.
    if (sid != s->session_id && sid_len != 0)
        memcpy(s->session_id, sid, sid_len);
    return 1;
}

int SSL_SESSION_has_ticket(const SSL_SESSION *s) { return s->ticklen != 0; }

const SSL_CIPHER *SSL_SESSION_get0_cipher(const SSL_SESSION *s) { return s->cipher; }

int SSL_SESSION_set_cipher(SSL_SESSION *s, const SSL_CIPHER *cipher)
{
    s->cipher = cipher;
    return 1;
}

int SSL_SESSION_set_protocol_version(SSL_SESSION *s, int version)
{
    s->ssl_version = version;
    return 1;
}

long SSL_SESSION_get_time(const SSL_SESSION *s)
{
    return s == nullptr ? 0 : (long)tsrn_time2seconds(s->time);
}

int SSL_SESSION_is_resumable(const SSL_SESSION *s)
{
    // Either handle is enough, a session id for a cache lookup or a ticket, but the not_resumable
    // mark overrides both.
    return !s->not_resumable && (s->session_id_length > 0 || s->ticklen > 0);
}

int SSL_SESSION_set1_master_key(SSL_SESSION *s, const unsigned char *in, size_t len)
{
    // A key that does not fit is refused with the old key and its length untouched.
    if (len > sizeof(s->master_key))
        return 0;
    memcpy(s->master_key, in, len);
    s->master_key_length = len;
    return 1;
}

int SSL_SESSION_set1_ticket_appdata(SSL_SESSION *s, const void *data, size_t len)
{
    TSRN_free(s->ticket_appdata);
    s->ticket_appdata = nullptr;
    s->ticket_appdata_len = 0;
    if (data == nullptr || len == 0)
        return 1;
    s->ticket_appdata = static_cast<unsigned char *>(TSRN_memdup(data, len));
    if (s->ticket_appdata == nullptr)
        return 0;
    // The length is set only after the copy exists, so a failed allocation leaves the session with
    // no data and length 0.
    s->ticket_appdata_len = len;
    return 1;
}

int ssl_session_set_peer(SSL_SESSION *s, STACK_OF(X509) *chain, EVP_PKEY *rpk, long result)
{
    // Takes ownership of chain and rpk and releases whatever the session held before, so the
    // caller must not free either afterwards.
    X509_free(s->peer);
    s->peer = nullptr;
    TSRN_STACK_OF_X509_free(s->peer_chain);
    s->peer_chain = nullptr;
    EVP_PKEY_free(s->peer_rpk);
    // The first certificate is moved out of the chain, not shared: from a chain of three, peer
    // gets the first and peer_chain keeps the other two. A null or empty chain leaves peer null.
    if (chain != nullptr && sk_X509_num(chain) > 0)
        s->peer = sk_X509_shift(chain);
    s->peer_chain = chain;
    s->peer_rpk = rpk;
    s->verify_result = result;
    return 1;
}

// ---- Connection side ----

SSL_SESSION *SSL_get0_session(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc == nullptr ? nullptr : sc->session;
}

SSL_SESSION *SSL_get1_session(SSL *s)
{
    // The lock covers both the read of the pointer and the new reference, so a thread that
    // respects it cannot free the session in between. The caller must free what it gets.
    if (s == nullptr || !CRYPTO_THREAD_read_lock(s->lock))
        return nullptr;
    SSL_SESSION *sess = nullptr;
    if (SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s)) {
        sess = sc->session;
        if (sess != nullptr && !SSL_SESSION_up_ref(sess))
            sess = nullptr;
    }
    CRYPTO_THREAD_unlock(s->lock);
    return sess;
}

int SSL_set_session(SSL *s, SSL_SESSION *session)
{
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    if (sc == nullptr)
        return 0;
    // The new reference is taken before the old session is released, so passing the session
    // already attached does not destroy it. A null session simply detaches the current one.
    if (session != nullptr && !SSL_SESSION_up_ref(session))
        return 0;
    ssl_clear_bad_session(sc);
    // The connection goes back to its default method. If that fails, the reference just taken is
    // given back and sc->session is not replaced here.
    if (s->defltmeth != s->method && !SSL_set_ssl_method(s, s->defltmeth)) {
        SSL_SESSION_free(session);
        return 0;
    }
    if (session != nullptr)
        sc->verify_result = session->verify_result;
    SSL_SESSION_free(sc->session);
    sc->session = session;
    return 1;
}

int ssl_get_new_session(SSL_CONNECTION *sc, int session)
{
    SSL_SESSION *ss = SSL_SESSION_new();
    if (ss == nullptr) {
        tsrn_statem_fatal(sc, SSL_AD_INTERNAL_ERROR, ERR_LIB_SSL | ERR_RFLAG_COMMON, nullptr);
        return 0;
    }
    SSL *ssl = SSL_CONNECTION_GET_SSL(sc);
    // A context timeout of 0 selects the protocol method's default. The expiry computed at
    // allocation used another timeout, so it is recalculated below.
    ss->timeout = sc->session_ctx->session_timeout;
    if (ss->timeout == 0)
        ss->timeout = ssl->method->default_timeout();
    ssl_session_calculate_timeout(ss);
    // The old session is dropped before the remaining steps, so a later failure leaves the
    // connection with no session at all.
    SSL_SESSION_free(sc->session);
    sc->session = nullptr;

    // Only versions before TLS 1.3 get a generated id here, and only when the caller asks for one;
    // otherwise the session has an empty id.
    if (session != 0 && !ssl_session_is_tls13(sc)) {
        if (!ssl_generate_session_id(sc, ss)) {
            SSL_SESSION_free(ss);
            return 0;
        }
    } else {
        ss->session_id_length = 0;
    }
    if (sc->sid_ctx_length > sizeof(ss->sid_ctx)) {
        tsrn_statem_fatal(sc, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        SSL_SESSION_free(ss);
        return 0;
    }
    // The id context and version stored here are what check_candidate later compares with the
    // connection, so a session resumes only under the same two values.
    memcpy(ss->sid_ctx, sc->sid_ctx, sc->sid_ctx_length);
    ss->sid_ctx_length = sc->sid_ctx_length;
    sc->session = ss;
    ss->ssl_version = sc->version;
    ss->verify_result = 0;
    // Records that the extended master secret was negotiated, so that check_candidate can refuse a
    // resumption that disagrees.
    if (sc->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS)
        ss->flags |= SSL_SESS_FLAG_EXTMS;
    return 1;
}

// What the connection's session negotiated, for the settings that depend on
// it: the maximum-fragment-length mode (0 without a session) and whether the
// extended master secret was used (-1 without a session).
int ssl_session_max_fragment_mode(const SSL_CONNECTION *s)
{
    return s->session != nullptr ? s->session->max_fragment_len_mode : 0;
}

int ssl_session_used_extms(const SSL_CONNECTION *s)
{
    if (s->session == nullptr)
        return -1;
    return (s->session->flags & SSL_SESS_FLAG_EXTMS) != 0;
}
