// Connection settings: the connection control call with its commands,
// option bits pushed to the record layers, verification settings, the
// session-id context, padding, tickets, cipher lists, temporary DH keys and
// the fragment limits derived from a negotiated maximum fragment length.
#include <cstring>

#include "config_local.h"
#include "settings_local.h"
#include "sigalg_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"

namespace {

// Reads and changes the settings of a single connection. Entry points generally resolve the handle
// to an SSL_CONNECTION first and give up quietly when there is none. Control commands go through
// tsrn_ssl_ctrl_internal, which serves the common ones itself and passes the rest to the method's
// ctrl. Options and the maximum fragment are also held by the record layers, so they are pushed
// there after the connection's field changes. Fragment sizes stay as configured and are limited
// only when read, by ssl_fragment_for_mode.
constexpr size_t kMaxSidCtx = 32;

void push_options(SSL_CONNECTION *s)
{
    // The full option word is sent, not just the changed bits, so the same helper serves both
    // setting and clearing.
    ssl_record_layer_set_options(s, 0, s->options);
    ssl_record_layer_set_options(s, 1, s->options);
}

bool bounds_fit(long a, long b)
{
    // TLS and DTLS version numbers cannot be ordered against each other, so both bounds must be of
    // one family. 0x0303 with 0xFEFD is refused, while 0 means no bound and fits either.
    auto dtls = [](long v) { return v == DTLS1_BAD_VER || (v >= 0xFE00 && v <= 0xFEFF); };
    return a == 0 || b == 0 || dtls(a) == dtls(b);
}

}  // namespace

size_t ssl_fragment_for_mode(int mode, size_t max_send, size_t split, size_t *split_out)
{
    if (mode >= 1 && mode <= 4) {
        // Modes 1 to 4 give 512, 1024, 2048 and 4096 bytes.
        const size_t limit = (size_t)512 << (mode - 1);
        // The split size is cut to the negotiated limit: mode 2 with a split of 4096 gives 1024.
        // With mode 4, a split of 2048 and a maximum of 16384, it stays 2048.
        if (split_out != nullptr)
            *split_out = limit < split ? limit : (split < max_send ? split : max_send);
        return limit;
    }
    if (split_out != nullptr)
        *split_out = split < max_send ? split : max_send;
    return max_send;
}

size_t ssl_get_max_send_fragment(const SSL_CONNECTION *sc)
{
    return ssl_fragment_for_mode(ssl_session_max_fragment_mode(sc), sc->max_send_fragment,
                                 sc->split_send_fragment, nullptr);
}

size_t ssl_get_split_send_fragment(const SSL_CONNECTION *sc)
{
    size_t split = 0;
    ssl_fragment_for_mode(ssl_session_max_fragment_mode(sc), sc->max_send_fragment,
                          sc->split_send_fragment, &split);
    return split;
}

long tsrn_ssl_ctrl_internal(SSL *s, int cmd, long larg, void *parg, int quic_only)
{
    // A QUIC handle normally goes to its own method first. With quic_only set this step is
    // skipped, so the commands below act on the underlying connection.
    if (!quic_only && SSL_TYPE_IS_QUIC(s->type))
        return s->method->ctrl(s, cmd, larg, parg);
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    long l;
    switch (cmd) {
    case SSL_CTRL_MODE:
        sc->mode |= (uint32_t)larg;
        ssl_record_layer_set_mode(sc, 0, sc->mode);
        return (long)sc->mode;
    case SSL_CTRL_CLEAR_MODE:
        return (long)(sc->mode &= ~(uint32_t)larg);
    case SSL_CTRL_GET_READ_AHEAD:
        return sc->read_ahead;
    case SSL_CTRL_SET_READ_AHEAD:
        // The setter returns the previous value, not a success flag; the certificate list limit
        // below does the same.
        l = sc->read_ahead;
        sc->read_ahead = (int)larg;
        return l;
    case SSL_CTRL_GET_MAX_CERT_LIST:
        return (long)sc->max_cert_list;
    case SSL_CTRL_SET_MAX_CERT_LIST:
        if (larg < 0)
            return 0;
        l = (long)sc->max_cert_list;
        sc->max_cert_list = (size_t)larg;
        return l;
    case SSL_CTRL_SET_MAX_SEND_FRAGMENT:
        if (larg < 512 || larg > 16384)
            return 0;
        sc->max_send_fragment = (size_t)larg;
        // The split size may not exceed the maximum, so lowering the maximum from 16384 to 4096
        // also pulls a split of 16384 down to 4096. Raising the maximum later does not restore it.
        if (sc->max_send_fragment < sc->split_send_fragment)
            sc->split_send_fragment = sc->max_send_fragment;
        ssl_record_layer_set_max_fragment(sc, (size_t)larg);
        return 1;
    case SSL_CTRL_GET_RI_SUPPORT:
        return sc->peer_secure_renegotiation;
    case SSL_CTRL_SET_CERT_FLAGS:
        return (long)(sc->cert->cert_flags |= (uint32_t)larg);
    case SSL_CTRL_CLEAR_CERT_FLAGS:
        return (long)(sc->cert->cert_flags &= ~(uint32_t)larg);
    case SSL_CTRL_GET_RAW_CIPHERLIST:
        if (parg == nullptr)
            return 2;  // bytes per suite code
        if (sc->raw_cipher_list == nullptr)
            return 0;
        *static_cast<const unsigned char **>(parg) = sc->raw_cipher_list;
        return (long)sc->raw_cipher_list_len;
    case SSL_CTRL_GET_EXTMS_SUPPORT:
        // The answer is not settled while a handshake is running, hence -1 instead of yes or no.
        if (sc->statem.in_init || sc->statem.in_handshake != 0)
            return -1;
        return ssl_session_used_extms(sc);
    case SSL_CTRL_SET_MIN_PROTO_VERSION:
        // The family test comes first, so a mismatched bound returns 0 before the stored minimum
        // can be touched.
        return bounds_fit(larg, sc->max_proto_version)
               && ssl_check_version_bound(s->defltmeth->version, (int)larg, &sc->min_proto_version);
    case SSL_CTRL_SET_MAX_PROTO_VERSION:
        return bounds_fit(sc->min_proto_version, larg)
               && ssl_check_version_bound(s->defltmeth->version, (int)larg, &sc->max_proto_version);
    case SSL_CTRL_SET_SPLIT_SEND_FRAGMENT:
        // A negative larg becomes a huge size_t and fails the comparison with the maximum, so it
        // needs no test of its own.
        if (larg == 0 || (size_t)larg > sc->max_send_fragment)
            return 0;
        sc->split_send_fragment = (size_t)larg;
        return 1;
    case SSL_CTRL_SET_MAX_PIPELINES:
        if (larg < 1 || larg > 32)
            return 0;
        sc->max_pipelines = (size_t)larg;
        ssl_record_layer_set_max_pipelines(sc, (size_t)larg);
        return 1;
    case SSL_CTRL_GET_MIN_PROTO_VERSION:
        return sc->min_proto_version;
    case SSL_CTRL_GET_MAX_PROTO_VERSION:
        return sc->max_proto_version;
    case SSL_CTRL_SET_RETRY_VERIFY:
        sc->rwstate = 8;  // verification to be retried
        return 1;
    default:
        // A QUIC handle gets here only with quic_only set. The command is retried on the inner
        // connection with the flag off, so that its own method can answer.
        if (SSL_TYPE_IS_QUIC(s->type))
            return tsrn_ssl_ctrl_internal(&sc->ssl, cmd, larg, parg, 0);
        return s->method->ctrl(s, cmd, larg, parg);
    }
}

extern "C" {

long SSL_ctrl(SSL *s, int cmd, long larg, void *parg)
{
    return tsrn_ssl_ctrl_internal(s, cmd, larg, parg, 0);
}

uint64_t SSL_get_options(const SSL *s)
{
    if (SSL_TYPE_IS_QUIC(s->type))
        return tsrn_quic_get_options(s);
    const SSL_CONNECTION *sc = ssl_plain_connection(const_cast<SSL *>(s));
    return sc != nullptr ? sc->options : 0;
}

uint64_t SSL_set_options(SSL *s, uint64_t op)
{
    if (SSL_TYPE_IS_QUIC(s->type))
        return tsrn_quic_set_options(s, op);
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return 0;
    sc->options |= op;
    push_options(sc);
    return sc->options;
}

uint64_t SSL_clear_options(SSL *s, uint64_t op)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    sc->options &= ~op;
    push_options(sc);
    return sc->options;
}

void SSL_set_verify(SSL *s, int mode, SSL_verify_cb cb)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return;
    sc->verify_mode = mode;
    // A null callback keeps the one already installed, so the mode can be changed alone.
    if (cb != nullptr)
        sc->verify_callback = cb;
}

int SSL_set_session_id_context(SSL *s, const unsigned char *sid_ctx, unsigned int sid_ctx_len)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    // The length is checked before the copy, which would otherwise run past the 32 bytes allowed.
    // Length 0 clears the context and never reads sid_ctx.
    if (sid_ctx_len > kMaxSidCtx) {
        ERR_raise(ERR_LIB_SSL, SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG);
        return 0;
    }
    if (sid_ctx_len != 0)
        memcpy(sc->sid_ctx, sid_ctx, sid_ctx_len);
    sc->sid_ctx_length = sid_ctx_len;
    return 1;
}

int SSL_set_num_tickets(SSL *s, size_t num_tickets)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    sc->num_tickets = num_tickets;
    return 1;
}

int SSL_set_block_padding_ex(SSL *s, size_t app_block_size, size_t hs_block_size)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || (SSL_TYPE_IS_QUIC(s->type) && (app_block_size > 1 || hs_block_size > 1)))
        return 0;
    if (app_block_size > 16384 || hs_block_size > 16384)
        return 0;
    // Padding to a multiple of 1 adds nothing, so 1 is stored as 0, meaning off. QUIC handles
    // accept only 0 or 1.
    sc->block_padding = app_block_size == 1 ? 0 : app_block_size;
    sc->hs_padding = hs_block_size == 1 ? 0 : hs_block_size;
    return 1;
}

int SSL_set_cipher_list(SSL *s, const char *str)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(sc);
    TESSARN_STACK *sk = ssl_build_cipher_list(ctx, sc->tls13_ciphersuites, &sc->cipher_list,
                                              &sc->cipher_list_by_id, str, sc->cert);
    if (sk == nullptr)
        return 0;
    // The built list can consist of TLS 1.3 suites alone, as these are configured separately. A
    // string that adds no older suite therefore counts as no match, unless the method has no
    // ciphers.
    if (ctx->method->num_ciphers() > 0 && !ssl_list_has_pre13_cipher(ssl_method_is_dtls(sc->ssl.method), sk)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
        return 0;
    }
    return 1;
}

int SSL_set0_tmp_dh_pkey(SSL *s, EVP_PKEY *dhpkey)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    const int bits = dhpkey != nullptr ? EVP_PKEY_get_security_bits(dhpkey) : 0;
    if (!ssl_security_check(sc, SSL_SECOP_TMP_DH, bits, 0, dhpkey)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_DH_KEY_TOO_SMALL);
        return 0;
    }
    // Ownership of the key passes to the connection only on success; after a refusal the caller
    // still has to free it. A null key is checked with 0 bits and, if allowed, removes the present
    // one.
    EVP_PKEY_free(sc->cert->dh_tmp);
    sc->cert->dh_tmp = dhpkey;
    return 1;
}

void SSL_set_psk_client_callback(SSL *s, SSL_psk_client_cb cb)
{
    if (SSL_CONNECTION *sc = ssl_connection_of(s))
        sc->psk_client_callback = cb;
}

void SSL_set_info_callback(SSL *s, SSL_info_cb cb)
{
    if (SSL_CONNECTION *sc = ssl_connection_of(s))
        sc->info_callback = cb;
}

int SSL_set1_host(SSL *s, const char *name)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    // Length 0 makes the library measure the name as a C string.
    return sc != nullptr && X509_VERIFY_PARAM_set1_host(sc->param, name, 0);
}

void SSL_set_message_callback(SSL *s, SSL_msg_cb cb)
{
    s->method->callback_ctrl(s, SSL_CTRL_SET_MSG_CALLBACK, reinterpret_cast<void (*)(void)>(cb));
}

TESSARN_STACK *SSL_get1_supported_ciphers(SSL *s)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return nullptr;
    TESSARN_STACK *all = ssl_get_ciphers_by_conn(sc);
    // The disabled masks are recomputed first because tls1_cipher_unusable depends on the
    // connection's current state. This call therefore updates fields of the connection.
    if (all == nullptr || !tls1_compute_disabled_masks(sc))
        return nullptr;
    TESSARN_STACK *out = nullptr;
    for (int i = 0; i < TESSARN_sk_num(all); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(all, i));
        if (tls1_cipher_unusable(sc, c, SSL_SECOP_CIPHER_SUPPORTED))
            continue;
        // The stack is created on the first usable cipher, so null means either failure or that
        // nothing is usable. The caller frees the stack but not the ciphers in it.
        if ((out == nullptr && (out = TESSARN_sk_new_null()) == nullptr)
            || !TESSARN_sk_push(out, const_cast<SSL_CIPHER *>(c))) {
            TESSARN_sk_free(out);
            return nullptr;
        }
    }
    return out;
}

X509 *SSL_get_certificate(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    if (sc == nullptr || sc->cert == nullptr)
        return nullptr;
    // Returns the current slot's certificate without taking a reference. tls_choose_sigalg moves
    // the current slot, so the answer can change during a handshake.
    return sc->cert->key->x509;
}

}  // extern "C"
