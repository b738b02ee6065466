// The common object header, the TLS/DTLS connection (construction, reset,
// release) and the rules by which public calls find their connection.
#include <cstring>

#include "handshake/hs_local.h"
#include "session/ssl_sess_local.h"
#include "dtls/dtls_listener.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

constexpr uint32_t kCommonSsl = ERR_LIB_SSL | ERR_RFLAG_COMMON;

TESSARN_STACK *dup_stack(const TESSARN_STACK *sk)
{
    return sk == nullptr ? TESSARN_sk_new_null() : TESSARN_sk_dup(sk);
}

// Steps 3 to 18 of the constructor; 0 on failure (the caller frees).
int connection_setup(SSL_CONNECTION *s, SSL_CTX *ctx, const SSL_METHOD *method)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    if (!ssl_record_layer_bind(s))
        return 0;
    s->options = ctx->options;
    s->mode = ctx->mode;
    s->max_cert_list = ctx->max_cert_list;
    s->max_early_data = ctx->max_early_data;
    s->recv_max_early_data = ctx->recv_max_early_data;
    s->num_tickets = ctx->num_tickets;
    s->pha_enabled = ctx->pha_enabled;
    if (ctx->method->version == method->version) {
        s->min_proto_version = ctx->min_proto_version;
        s->max_proto_version = ctx->max_proto_version;
    }
    if ((s->tls13_ciphersuites = dup_stack(ctx->tls13_ciphersuites)) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    if ((s->cert = ssl_cert_dup(ctx->cert)) == nullptr || !ssl_connection_config_copy(s, ctx)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    if (!ssl_srp_ctx_init_intern(s))
        return 0;
    s->read_ahead = ctx->read_ahead;
    s->msg_callback = ctx->msg_callback;
    s->msg_callback_arg = ctx->msg_callback_arg;
    s->verify_mode = ctx->verify_mode;
    s->not_resumable_cb = ctx->not_resumable_cb;
    s->block_padding = ctx->block_padding;
    s->hs_padding = ctx->hs_padding;
    s->verify_callback = ctx->default_verify_callback;
    if ((s->param = X509_VERIFY_PARAM_new()) == nullptr
        || !X509_VERIFY_PARAM_inherit(s->param, ctx->param)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    s->quiet_shutdown = ssl_ctx_is_quic(ctx) ? 0 : ctx->quiet_shutdown;
    s->max_send_fragment = ctx->max_send_fragment;
    s->split_send_fragment = ctx->split_send_fragment;
    s->max_pipelines = ctx->max_pipelines;
    s->tlsext_status_type = ctx->tlsext_status_type;
    SSL_CTX_up_ref(ctx);
    s->session_ctx = ctx;
    s->verify_result = 0;
    s->key_update = -1;
    if (!method->conn_init(ssl)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    s->server = method->accept != ssl_undefined_function;
    if (!method->conn_reset(ssl)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    s->psk_server_callback = ctx->psk_server_callback;
    if (!tsrn_ct_install_from_ctx(s, ctx))
        return 0;
    if (!tsrn_ech_conn_state_init(s, ctx)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    s->sent_tickets = 0;
    s->ssl_pkey_num = ctx->ssl_pkey_num;
    return 1;
}

}  // namespace

int tsrn_ssl_object_init(SSL *ssl, SSL_CTX *ctx, const SSL_METHOD *method, int type)
{
    if (tsrn_ref_up(&ctx->references) <= 1) {
        tsrn_ref_down(&ctx->references);
        return 0;
    }
    if ((ssl->lock = CRYPTO_THREAD_lock_new()) == nullptr) {
        SSL_CTX_free(ctx);
        return 0;
    }
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL, ssl, &ssl->ex_data)) {
        CRYPTO_THREAD_lock_free(ssl->lock);
        ssl->lock = nullptr;
        SSL_CTX_free(ctx);
        return 0;
    }
    ssl->references = 1;
    ssl->ctx = ctx;
    ssl->type = type;
    ssl->defltmeth = method;
    ssl->method = method;
    return 1;
}

SSL *tsrn_ssl_connection_new_int(SSL_CTX *ctx, SSL *user_ssl, const SSL_METHOD *method)
{
    auto *s = static_cast<SSL_CONNECTION *>(TSRN_zalloc(sizeof(SSL_CONNECTION)));
    if (s == nullptr)
        return nullptr;
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    s->user_ssl = user_ssl != nullptr ? user_ssl : ssl;
    if (!tsrn_ssl_object_init(ssl, ctx, method, SSL_TYPE_SSL_CONNECTION)) {
        TSRN_free(s);
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return nullptr;
    }
    if (!connection_setup(s, ctx, method)) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

SSL *tsrn_ssl_connection_new(SSL_CTX *ctx)
{
    return tsrn_ssl_connection_new_int(ctx, nullptr, ctx->method);
}

SSL_CONNECTION *ssl_connection_of(SSL *s)
{
    if (s == nullptr)
        return nullptr;
    if (s->type == SSL_TYPE_SSL_CONNECTION)
        return reinterpret_cast<SSL_CONNECTION *>(s);
    if (s->type == SSL_TYPE_QUIC_CONNECTION)
        return tsrn_quic_get0_tls_connection(s);
    return nullptr;
}

SSL_CONNECTION *ssl_plain_connection(SSL *s)
{
    return s != nullptr && s->type == SSL_TYPE_SSL_CONNECTION ? reinterpret_cast<SSL_CONNECTION *>(s)
                                                              : nullptr;
}

void tsrn_ssl_connection_free(SSL *ssl)
{
    SSL_CONNECTION *s = ssl_plain_connection(ssl);
    if (s == nullptr) {
        ssl->method->conn_deinit(ssl);
        return;
    }
    if (ssl->method != nullptr)
        (void)ssl_free_wbio_buffer(s);
    ssl_record_layer_clear(s);
    ASYNC_WAIT_CTX_free(s->waitctx);
    s->waitctx = nullptr;
    X509_VERIFY_PARAM_free(s->param);
    tsrn_dane_release(s);
    TESSARN_sk_free(s->cipher_list);
    TESSARN_sk_free(s->cipher_list_by_id);
    TESSARN_sk_free(s->tls13_ciphersuites);
    ssl_cert_free(s->cert);
    ssl_connection_config_free(s);
    ssl_srp_release(s);
    EVP_PKEY_free(s->kex_tmp_pkey);
    s->kex_tmp_pkey = nullptr;
    TSRN_free(s->hostname);
    ssl_free_status_state(s);
    tsrn_ct_release(s);
    ssl_connection_ech_free(s);
    tsrn_client_state_release(s);
    // The session goes before its context: a bad one leaves the cache.
    ssl_clear_bad_session(s);
    SSL_SESSION_free(s->session);
    s->session = nullptr;
    SSL_CTX_free(s->session_ctx);
    ssl->method->conn_deinit(ssl);
    BIO_free_all(s->wbio);
    s->wbio = nullptr;
    BIO_free_all(s->rbio);
    s->rbio = nullptr;
}

int tsrn_ssl_connection_reset(SSL *ssl)
{
    SSL_CONNECTION *sc = ssl_connection_of(ssl);
    if (sc == nullptr)
        return 0;
    // A pending renegotiation refuses the reset before anything changes.
    if (sc->s3.renegotiate) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    sc->hello_retry_request = 0;
    sc->sent_tickets = 0;
    sc->hit = 0;
    sc->shutdown = 0;
    tsrn_statem_clear(sc);
    sc->version = ssl->method->version;
    sc->client_version = sc->version;
    sc->rwstate = 1;
    sc->key_update = -1;
    tsrn_dane_forget_match(sc);
    if (ssl->method != ssl->defltmeth) {
        ssl->method->conn_deinit(ssl);
        ssl->method = ssl->defltmeth;
        if (!ssl->method->conn_init(ssl))
            return 0;
    } else if (!ssl->method->conn_clear(ssl)) {
        return 0;
    }
    return ssl_record_layer_reset(sc);
}

int ssl_init_wbio_buffer(SSL_CONNECTION *s)
{
    // A DTLS listener's connections share its socket BIO: chaining a buffer
    // onto it would relink the one BIO from every connection (and thread).
    // Their records go out one datagram each, addressed to their peer.
    if (s->bbio != nullptr || tsrn_dtls_conn_link(s) != nullptr)
        return 1;
    BIO *bbio = BIO_new(BIO_f_buffer());
    if (bbio == nullptr || BIO_set_write_buffer_size(bbio, 1) <= 0) {
        BIO_free(bbio);
        ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return 0;
    }
    s->bbio = bbio;
    s->wbio = BIO_push(bbio, s->wbio);
    ssl_record_layer_set_wbio(s, s->wbio);
    return 1;
}

int ssl_free_wbio_buffer(SSL_CONNECTION *s)
{
    if (s->bbio == nullptr)
        return 1;
    s->wbio = BIO_pop(s->bbio);
    BIO_free(s->bbio);
    s->bbio = nullptr;
    ssl_record_layer_set_wbio(s, s->wbio);
    return 1;
}

extern "C" {

SSL *SSL_new(SSL_CTX *ctx)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NULL_SSL_CTX);
        return nullptr;
    }
    if (ctx->method == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_SSL_CTX_HAS_NO_DEFAULT_SSL_VERSION);
        return nullptr;
    }
    return ctx->method->conn_new(ctx);
}

int SSL_up_ref(SSL *s)
{
    return tsrn_ref_up(&s->references) > 1;
}

void SSL_free(SSL *s)
{
    if (s == nullptr || tsrn_ref_down(&s->references) > 0)
        return;
    if (s->method != nullptr)
        s->method->conn_free(s);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL, s, &s->ex_data);
    SSL_CTX_free(s->ctx);
    CRYPTO_THREAD_lock_free(s->lock);
    TSRN_free(s);
}

int SSL_clear(SSL *s)
{
    if (s->method == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_METHOD_SPECIFIED);
        return 0;
    }
    return s->method->conn_reset(s);
}

SSL_CTX *SSL_get_SSL_CTX(const SSL *s) { return s->ctx; }
const SSL_METHOD *SSL_get_ssl_method(const SSL *s) { return s->method; }

int SSL_set_ssl_method(SSL *s, const SSL_METHOD *meth)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (SSL_TYPE_IS_QUIC(s->type) ? meth != s->method : ssl_method_is_quic(meth))
        return 0;
    if (s->method == meth)
        return 1;
    int ret = 1;
    const SSL_METHOD *old = s->method;
    if (old->version == meth->version) {
        s->method = meth;
    } else {
        old->conn_deinit(s);
        s->method = meth;
        ret = meth->conn_init(s);
    }
    if (sc != nullptr) {
        if (sc->handshake_func == old->connect)
            sc->handshake_func = meth->connect;
        else if (sc->handshake_func == old->accept)
            sc->handshake_func = meth->accept;
    }
    return ret;
}

int SSL_version(const SSL *s)
{
    if (s->type == SSL_TYPE_QUIC_CONNECTION || s->type == SSL_TYPE_QUIC_XSO)
        return 1;
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr ? sc->version : 0;
}

int SSL_client_version(const SSL *s)
{
    if (s->type == SSL_TYPE_QUIC_CONNECTION || s->type == SSL_TYPE_QUIC_XSO)
        return 1;
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr ? sc->client_version : 0;
}

int SSL_is_dtls(const SSL *s)
{
    if (s->type == SSL_TYPE_QUIC_CONNECTION || s->type == SSL_TYPE_QUIC_XSO)
        return 0;
    if (s->type == SSL_TYPE_DTLS_LISTENER)
        return 1;
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr && ssl_method_is_dtls(s->method);
}

int SSL_is_server(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr && sc->server;
}

}  // extern "C"
