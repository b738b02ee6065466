// SRP state of a context and of each connection: reset, copy into a new
// connection, release. The password stays in the secure heap and every
// number is released wiped.
#include <cstring>

#include "ssl_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Keeps the SRP state that a context and each connection own. ssl_srp_ctx_init_intern gives a
// connection its own strings and numbers, so either side can be released first. Release walks the
// numbers through srp_numbers and zeroes the struct, leaving no stale pointer behind.
// srp_password_from_info returns a fresh secure-heap copy, which the key exchange frees.
char *srp_secure_strdup(const char *text)
{
    const size_t n = strlen(text) + 1;
    auto *copy = static_cast<char *>(TSRN_secure_malloc(n));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

// The length to wipe comes from strlen, so the text must still be terminated here.
void srp_secure_text_free(char *text)
{
    if (text != nullptr)
        TSRN_secure_clear_free(text, strlen(text));
}

// The built-in password callback of the password control: a copy of the
// connection's password, or none.
char *srp_password_from_info(SSL *ssl, void *)
{
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr || s->srp_ctx.info == nullptr)
        return nullptr;
    return srp_secure_strdup(s->srp_ctx.info);
}

// Maps an index from 0 to kSrpNumbers - 1 to its slot, so copy and release can loop: 1 gives
// &st.g. The result points into st, not into the local table.
BIGNUM **srp_numbers(TLS_SRP_STATE &st, int i)
{
    BIGNUM **all[] = {&st.N, &st.g, &st.s, &st.B, &st.A, &st.a, &st.v, &st.b};
    return all[i];
}
// Must equal the entries in srp_numbers; a number beyond it would be neither copied nor freed.
constexpr int kSrpNumbers = 8;

void srp_state_release(TLS_SRP_STATE &st)
{
    TSRN_free(st.login);
    srp_secure_text_free(st.info);
    for (int i = 0; i < kSrpNumbers; i++)
        BN_release_wiped(*srp_numbers(st, i));
    // Also drops the callbacks and strength, so ssl_srp_release sets strength again.
    memset(&st, 0, sizeof(st));
}

}  // namespace

// Overwrites pointers without freeing them, so the state must be new or just released.
int ssl_ctx_srp_reset(SSL_CTX *ctx)
{
    if (ctx == nullptr)
        return 0;
    memset(&ctx->srp_ctx, 0, sizeof(ctx->srp_ctx));
    ctx->srp_ctx.strength = 1024;
    return 1;
}

int ssl_ctx_srp_release(SSL_CTX *ctx)
{
    if (ctx == nullptr)
        return 0;
    srp_state_release(ctx->srp_ctx);
    return ssl_ctx_srp_reset(ctx);
}

int ssl_srp_release(SSL_CONNECTION *s)
{
    if (s == nullptr)
        return 0;
    srp_state_release(s->srp_ctx);
    s->srp_ctx.strength = 1024;
    return 1;
}

// The copy is made before the old password is freed, so a failed allocation leaves the old one in
// place. A null password removes it, and the callback then returns null.
int ssl_ctx_srp_set_password(SSL_CTX *ctx, const char *password)
{
    char *copy = nullptr;
    if (password != nullptr && (copy = srp_secure_strdup(password)) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    srp_secure_text_free(ctx->srp_ctx.info);
    ctx->srp_ctx.info = copy;
    ctx->srp_ctx.password_cb = srp_password_from_info;
    return 1;
}

int ssl_srp_ctx_init_intern(SSL_CONNECTION *s)
{
    if (s == nullptr)
        return 0;
    TLS_SRP_STATE &from = SSL_CONNECTION_GET_CTX(s)->srp_ctx;
    TLS_SRP_STATE &to = s->srp_ctx;
    // Expects a state that owns nothing yet, since old pointers are discarded.
    memset(&to, 0, sizeof(to));
    to.cb_arg = from.cb_arg;
    to.username_cb = from.username_cb;
    to.verify_param_cb = from.verify_param_cb;
    to.password_cb = from.password_cb;
    to.strength = from.strength;
    for (int i = 0; i < kSrpNumbers; i++) {
        const BIGNUM *src = *srp_numbers(from, i);
        if (src != nullptr && (*srp_numbers(to, i) = BN_clone(src)) == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_BN_LIB);
            srp_state_release(to);
            return 0;
        }
    }
    if ((from.login != nullptr && (to.login = TSRN_strdup(from.login)) == nullptr) ||
        (from.info != nullptr && (to.info = srp_secure_strdup(from.info)) == nullptr)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        srp_state_release(to);
        return 0;
    }
    to.mask = from.mask;
    return 1;
}

int SSL_set_srp_server_param(SSL *ssl, const BIGNUM *N, const BIGNUM *g, const BIGNUM *salt,
                             const BIGNUM *verifier)
{
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr || N == nullptr || g == nullptr || salt == nullptr || verifier == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    TLS_SRP_STATE &st = s->srp_ctx;
    // Clone all four before touching the state: a failure then leaves the old N, g, s and v
    // together instead of a mix.
    BIGNUM *copies[4] = {BN_clone(N), BN_clone(g), BN_clone(salt), BN_clone(verifier)};
    if (copies[0] == nullptr || copies[1] == nullptr || copies[2] == nullptr
        || copies[3] == nullptr) {
        for (BIGNUM *c : copies)
            BN_release_wiped(c);
        ERR_raise(ERR_LIB_SSL, SSL_R_BN_LIB);
        return 0;
    }
    BIGNUM **slots[4] = {&st.N, &st.g, &st.s, &st.v};
    for (int i = 0; i < 4; i++) {
        BN_release_wiped(*slots[i]);
        *slots[i] = copies[i];
    }
    return 1;
}

// The SRP state's login wins; a server falls back to exts.srp_login. The string stays the
// connection's, so the caller must not free it.
const char *SSL_get_srp_username(SSL *ssl)
{
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr)
        return nullptr;
    if (s->srp_ctx.login != nullptr)
        return s->srp_ctx.login;
    return s->server ? s->exts.srp_login : nullptr;
}

int SSL_CTX_set_srp_cb_arg(SSL_CTX *ctx, void *arg)
{
    // The generic context controls read 78 as the clear-mode control, so
    // the argument goes to the version-3 controls directly.
    return ctx != nullptr && ssl3_ctx_ctrl(ctx, SSL_CTRL_SET_SRP_ARG, 0, arg) == 1;
}
