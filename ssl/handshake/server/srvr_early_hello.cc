// The server's early decisions from a parsed ClientHello: the version, the
// signalling suites, the TLS 1.3 suite, the session, compression, the
// extensions and the server random.
#include <cstring>

#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/tls1.h"

namespace {

// Turns a parsed ClientHello into the server's first decisions, each step relying on those before
// it. The entry point runs the application's callback, then early_steps, which settles version,
// suites, session, compression, extensions and server random in that order, and finally frees the
// hello. The steps share their results through the connection, chiefly hit, session and
// new_cipher. The PSK reader at the end takes the hello from the connection, so it can work only
// while early_steps is still running.
constexpr uint32_t kScsvEmptyRenegotiationInfo = 0x030000FF;
// These ids carry 0x0300 above the two bytes sent on the wire, so 0x5600 in the client's list is
// compared as 0x03005600.
constexpr uint32_t kScsvFallback = 0x03005600;
constexpr uint64_t kOpNoResumptionOnRenegotiation = 0x00010000ULL;

// Returns 0, the failure value of the steps here, so a caller can raise the alert and leave in one
// statement.
int refuse(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

bool offers_compression(const tsrn_client_hello *ch, unsigned int id)
{
    return memchr(ch->compression_methods, static_cast<int>(id), ch->compression_methods_len)
           != nullptr;
}

// The signalling suites: the renegotiation binding and the fallback signal.
int take_scsvs(SSL_CONNECTION *s, TESSARN_STACK *scsvs)
{
    s->peer_secure_renegotiation = 0;
    for (int i = 0; i < TESSARN_sk_num(scsvs); i++) {
        const auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(scsvs, i));
        if (c->id == kScsvEmptyRenegotiationInfo) {
            // A renegotiating client has to prove the link to the earlier handshake with the
            // renegotiation_info extension (RFC 5746); the signalling suite carries no such proof
            // and is an error there.
            if (s->s3.renegotiate)
                return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_SCSV_RECEIVED_WHEN_RENEGOTIATING);
            s->peer_secure_renegotiation = 1;
        } else if (c->id == kScsvFallback && !ssl_check_fallback_version(s)) {
            return refuse(s, SSL_AD_INAPPROPRIATE_FALLBACK, SSL_R_INAPPROPRIATE_FALLBACK);
        }
    }
    return 1;
}

// Ends with a session in place or fails. A lookup result of 1 is a resumption, a negative one
// stops the handshake, and 0 means nothing usable was found, so a new session is made. hit must be
// cleared beforehand, since it is only ever set here.
int choose_session(SSL_CONNECTION *s, const tsrn_client_hello *ch)
{
    if (s->new_session && (s->options & kOpNoResumptionOnRenegotiation) != 0)
        return ssl_get_new_session(s, 1);
    const TSRN_RAW_EXT &ticket = ch->raw_extensions[TLSEXT_IDX_session_ticket];
    ssl_hello_ticket_view view = {};
    view.session_id = ch->session_id;
    view.session_id_len = ch->session_id_len;
    // Presence is passed apart from the length because an empty ticket extension also means
    // something: the client accepts tickets but has none to offer.
    view.has_ticket_ext = ticket.present;
    view.ticket = ticket.present ? PACKET_data(&ticket.data) : nullptr;
    view.ticket_len = ticket.present ? PACKET_remaining(&ticket.data) : 0;
    const int r = ssl_get_prev_session(s, &view);
    if (r == 1) {
        s->hit = 1;
        return 1;
    }
    if (r < 0)
        return 0;
    return ssl_get_new_session(s, 1);
}

// Must run after the session is chosen, because it also looks at the compression of a resumed
// session. The methods {1, 0} pass below TLS 1.3, where null only has to be among them, but fail
// in TLS 1.3, which allows exactly one method, null.
int check_compression(SSL_CONNECTION *s, const tsrn_client_hello *ch, bool tls13)
{
    if (ch->compression_methods_len == 0)
        return refuse(s, SSL_AD_DECODE_ERROR, SSL_R_NO_COMPRESSION_SPECIFIED);
    if (!offers_compression(ch, 0))
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_REQUIRED_COMPRESSION_ALGORITHM_MISSING);
    if (tls13) {
        if (ch->compression_methods_len != 1)
            return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_COMPRESSION_ALGORITHM);
        return 1;
    }
    // This library compresses nothing: a session that did cannot resume.
    if (s->session != nullptr && s->session->compress_meth != 0) {
        // Both branches refuse; the setting only decides which reason is reported.
        if (!ssl_compression_permitted(s))
            return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_INCONSISTENT_COMPRESSION);
        return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_INVALID_COMPRESSION_ALGORITHM);
    }
    return 1;
}

// An application that derives the master secret itself (the session-secret
// callback, below TLS 1.3 only) turns a new session into a resumed one.
int session_secret_resume(SSL_CONNECTION *s, const tsrn_client_hello *ch, TESSARN_STACK *ciphers)
{
    const tsrn_ext_ech_state &ech = s->exts.ech;
    if ((ech.attempted && !ech.success) || s->hit || s->version < TLS1_VERSION
        || tsrn_is_dtls(s) || tsrn_is_tls13(s) || s->session_secret_cb == nullptr)
        return 1;
    using secret_cb = int (*)(SSL *, void *, int *, TESSARN_STACK *, const SSL_CIPHER **, void *);
    SSL_SESSION *sess = s->session;
    // len goes in as the room in master_key and comes back as the length of the secret. A callback
    // that declines, or returns a length outside 1 to that room, leaves hit unset and the full
    // handshake continues.
    int len = static_cast<int>(sizeof(sess->master_key));
    const SSL_CIPHER *pref = nullptr;
    if (!reinterpret_cast<secret_cb>(s->session_secret_cb)(SSL_CONNECTION_GET_SSL(s),
                                                          sess->master_key, &len, ciphers, &pref,
                                                          s->session_secret_cb_arg)
        || len <= 0 || static_cast<size_t>(len) > sizeof(sess->master_key))
        return 1;
    sess->master_key_length = static_cast<size_t>(len);
    s->hit = 1;
    sess->verify_result = X509_V_OK;
    // Below TLS 1.3 a client recognises a resumption by getting its own session id back, so the
    // session takes over the id from the hello.
    memcpy(sess->session_id, ch->session_id, ch->session_id_len);
    sess->session_id_length = ch->session_id_len;
    // The callback may name the suite; if it does not, the normal choice is made from the client's
    // list.
    if (pref == nullptr)
        pref = ssl3_pick_server_cipher(s, ciphers, SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s)));
    if (pref == nullptr)
        return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER);
    sess->cipher = pref;
    // The connection's own suites become the client's, in its order.
    TESSARN_STACK *list = TESSARN_sk_dup(ciphers);
    TESSARN_STACK *by_id = list != nullptr ? ssl_sorted_by_id(list) : nullptr;
    if (by_id == nullptr) {
        TESSARN_sk_free(list);
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // The old lists are released only after both new ones exist, so a failed allocation leaves the
    // connection's lists as they were.
    TESSARN_sk_free(s->cipher_list);
    TESSARN_sk_free(s->cipher_list_by_id);
    s->cipher_list = list;
    s->cipher_list_by_id = by_id;
    return 1;
}

// Fills *ciphers with the client's real suites. The list belongs to the caller, which must free it
// even when this fails part way.
int early_steps(SSL_CONNECTION *s, tsrn_client_hello *ch, TESSARN_STACK **ciphers)
{
    memcpy(s->s3.hs.client_random, ch->random, sizeof(ch->random));

    const TSRN_RAW_EXT &sv = ch->raw_extensions[TLSEXT_IDX_supported_versions];
    int dgrd = DOWNGRADE_NONE;
    const int vreason = ssl_choose_server_version_from(
        s, static_cast<int>(ch->legacy_version), sv.present ? PACKET_data(&sv.data) : nullptr,
        sv.present ? PACKET_remaining(&sv.data) : 0, 0, &dgrd);
    if (vreason != 0) {
        // On a first handshake the client's version is put in place before the alert is raised. In
        // a renegotiation the version already agreed stays.
        if (tsrn_is_first_handshake(s))
            s->version = s->client_version = static_cast<int>(ch->legacy_version);
        return refuse(s, SSL_AD_PROTOCOL_VERSION, vreason);
    }
    const bool tls13 = tsrn_is_tls13(s) != 0;
    // In TLS 1.3 the keys change after the hellos, so no further data may share the ClientHello's
    // record.
    if (tls13 && RECORD_LAYER_processed_read_pending(&s->rlayer))
        return refuse(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
    if (!tsrn_dtls_check_client_cookie(s, ch->dtls_cookie, ch->dtls_cookie_len))
        return 0;

    s->hit = 0;
    TESSARN_STACK *scsvs = nullptr;
    const unsigned char *suites = PACKET_data(&ch->cipher_suites);
    const size_t nsuites = PACKET_remaining(&ch->cipher_suites);
    if (!ssl_cache_cipherlist(s, suites, nsuites)
        || !tsrn_bytes_to_cipher_list(s, suites, nsuites, ciphers, &scsvs, 1))
        return 0;
    const int scsv_ok = take_scsvs(s, scsvs);
    TESSARN_sk_free(scsvs);
    if (!scsv_ok)
        return 0;

    // In TLS 1.3 the suite is chosen before the session, because a PSK can be used only with a
    // suite of the same hash.
    if (tls13) {
        const SSL_CIPHER *c = ssl3_pick_server_cipher(s, *ciphers, SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s)));
        if (c == nullptr)
            return refuse(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER);
        // The second ClientHello must lead to the suite of the first.
        if (s->hello_retry_request == SSL_HRR_PENDING && s->new_cipher != nullptr
            && s->new_cipher != c)
            return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_CIPHER);
        // Set before the cookie extension is parsed, as opening a cookie compares its suite with
        // the one chosen for this hello.
        s->new_cipher = c;
    }

    // Parsed ahead of the other extensions because the session choice depends on it: RFC 7627 ties
    // resumption to the extension's use in both handshakes.
    if (!tls_parse_extension(s, TLSEXT_IDX_extended_master_secret, SSL_EXT_CLIENT_HELLO,
                             ch->raw_extensions, nullptr, 0))
        return 0;
    if (tls13) {
        // Saved before the cookie is handled, since the rebuilt HelloRetryRequest contains the
        // client's session id.
        memcpy(s->tmp_session_id, ch->session_id, ch->session_id_len);
        s->tmp_session_id_len = ch->session_id_len;
        if (!tls_parse_extension(s, TLSEXT_IDX_cookie, SSL_EXT_CLIENT_HELLO, ch->raw_extensions,
                                 nullptr, 0))
            return 0;
    }
    if (!choose_session(s, ch))
        return 0;
    // Below TLS 1.3 a resumed session brings its own suite, which the client must have offered
    // again.
    if (s->hit && !tls13 && TESSARN_sk_find(*ciphers, s->session->cipher) < 0)
        return refuse(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_REQUIRED_CIPHER_MISSING);
    if (!check_compression(s, ch, tls13))
        return 0;
    tsrn_check_fingerprinted_client(s, ch);
    if (!tls_parse_all_extensions(s, SSL_EXT_CLIENT_HELLO, ch->raw_extensions, nullptr, 0, 1))
        return 0;
    // dgrd carries the outcome of the version choice into the random, where a TLS 1.3 client can
    // detect a downgrade.
    if (ssl_make_hello_random(s, 1, s->s3.hs.server_random, sizeof(s->s3.hs.server_random), dgrd)
        <= 0)
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // Needed only for a full handshake, and only after the extensions have delivered the client's
    // signature algorithms.
    if (!s->hit && !tls1_set_server_sigalgs(s))
        return 0;
    if (!session_secret_resume(s, ch, *ciphers))
        return 0;
    if (!s->hit && s->session != nullptr)
        s->session->compress_meth = 0;
    return 1;
}

}  // namespace

int tls_early_post_process_client_hello(SSL_CONNECTION *s)
{
    tsrn_client_hello *ch = s->clienthello;
    if (ch == nullptr)
        return refuse(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // A negative result returns with the hello still attached, so the step can be run again. With
    // any result other than 1 early_steps is skipped and the hello is freed as a failure.
    const int cb = tsrn_run_client_hello_cb(s);
    if (cb < 0)
        return -1;
    TESSARN_STACK *ciphers = nullptr;
    const int ok = cb == 1 ? early_steps(s, ch, &ciphers) : 0;
    // The extension array hangs off ch, so it goes first. Both are released on success and failure
    // alike, and clearing the pointer keeps later code from using freed memory.
    TSRN_free(ch->raw_extensions);
    TSRN_free(ch);
    s->clienthello = nullptr;
    if (!ok) {
        TESSARN_sk_free(ciphers);
        return 0;
    }
    // Below TLS 1.3 a resumed session keeps its suite; otherwise the
    // client's list is kept for the suite choice.
    TESSARN_sk_free(s->srv_peer_ciphers);
    // Ownership of the list passes to the connection here, after the list of an earlier handshake
    // was freed.
    s->srv_peer_ciphers = ciphers;
    return 1;
}

// The session lookup's reader of the TLS 1.3 resumption offer: the PSK
// modes, then the pre_shared_key extension, which installs the offered
// session when one verifies.
int tls_parse_hello_psk(SSL_CONNECTION *s, const ssl_hello_ticket_view *)
{
    tsrn_client_hello *ch = s->clienthello;
    // No hello means no offer to read, which is not an error.
    if (ch == nullptr)
        return 1;
    // The modes come first because they limit how an offered PSK may be used; if they fail to
    // parse, the PSK is not looked at.
    return tls_parse_extension(s, TLSEXT_IDX_psk_kex_modes, SSL_EXT_CLIENT_HELLO, ch->raw_extensions,
                               nullptr, 0)
           && tls_parse_extension(s, TLSEXT_IDX_psk, SSL_EXT_CLIENT_HELLO, ch->raw_extensions,
                                  nullptr, 0);
}
