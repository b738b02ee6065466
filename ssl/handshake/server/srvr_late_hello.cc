// The ClientHello decisions below TLS 1.3 that follow the early ones: the
// certificate callback (shared with TLS 1.3), the suite, the certificate and
// signature scheme of a new session, the stapled status, the application
// protocol, and the SRP user's values.
#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../hs_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/err.h"

namespace {

WORK_STATE late_fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return WORK_ERROR;
}

}  // namespace

// 1 go on, 0 failed, -1 the callback asked to be called again.
int tsrn_srvr_run_cert_cb(SSL_CONNECTION *s)
{
    CERT *cert = s->cert;
    if (cert == nullptr || cert->cert_cb == nullptr)
        return 1;
    const int r = cert->cert_cb(SSL_CONNECTION_GET_SSL(s), cert->cert_cb_arg);
    if (r == 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_CERT_CB_ERROR, nullptr);
        return 0;
    }
    if (r < 0) {
        s->rwstate = SSL_X509_LOOKUP;
        return -1;
    }
    s->rwstate = SSL_NOTHING;
    return 1;
}

namespace {

WORK_STATE suite_and_credentials(SSL_CONNECTION *s)
{
    if (s->hit) {
        s->new_cipher = s->session->cipher;
        return WORK_FINISHED_CONTINUE;
    }
    const int cb = tsrn_srvr_run_cert_cb(s);
    if (cb < 0)
        return WORK_MORE_B;
    if (cb == 0)
        return WORK_ERROR;
    const SSL_CIPHER *c =
        ssl3_pick_server_cipher(s, s->srv_peer_ciphers, SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s)));
    if (c == nullptr)
        return late_fail(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER);
    s->new_cipher = c;
    if (!tls_choose_sigalg(s, 1))
        return WORK_ERROR;
    if (s->not_resumable_cb != nullptr) {
        using nr_cb = int (*)(SSL *, int);
        const int fs = (c->algorithm_mkey & (SSL_kDHE | SSL_kECDHE)) != 0;
        s->session->not_resumable =
            reinterpret_cast<nr_cb>(s->not_resumable_cb)(SSL_CONNECTION_GET_SSL(s), fs) != 0;
        if (s->session->not_resumable)
            s->ticket_expected = 0;
    }
    return WORK_FINISHED_CONTINUE;
}

// SRP: the user's N, g, s and v from the application, and our B.
WORK_STATE srp_user(SSL_CONNECTION *s)
{
    if ((s->new_cipher->algorithm_mkey & SSL_kSRP) == 0 || s->srp_ctx.username_cb == nullptr)
        return WORK_FINISHED_STOP;
    // The name the client sent becomes the login the callback looks up.
    if (s->exts.srp_login != nullptr) {
        TSRN_free(s->srp_ctx.login);
        s->srp_ctx.login = s->exts.srp_login;
        s->exts.srp_login = nullptr;
    }
    if (s->srp_ctx.login == nullptr)
        return late_fail(s, SSL_AD_UNKNOWN_PSK_IDENTITY, SSL_R_PSK_IDENTITY_NOT_FOUND);
    int alert = SSL_AD_UNRECOGNIZED_NAME;
    const int r = srp_server_make_B(s, &alert);
    if (r < 0) {
        s->rwstate = SSL_X509_LOOKUP;
        return WORK_MORE_C;
    }
    if (r == SSL3_AL_FATAL)
        return late_fail(s, alert,
                         alert == SSL_AD_UNKNOWN_PSK_IDENTITY ? SSL_R_PSK_IDENTITY_NOT_FOUND
                                                              : SSL_R_CLIENTHELLO_TLSEXT);
    return WORK_FINISHED_STOP;
}

}  // namespace

WORK_STATE tsrn_srvr_late_client_hello(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (wst == WORK_MORE_B) {
        const WORK_STATE r = suite_and_credentials(s);
        if (r != WORK_FINISHED_CONTINUE)
            return r;
        if (!tsrn_srvr_status_step(s) || !tls_handle_alpn(s))
            return WORK_ERROR;
    }
    return srp_user(s);
}
