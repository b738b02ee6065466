// The context: creation in its fixed order of steps, release, and the
// plain setters and getters.
#include <cstring>

#include "session/ssl_sess_local.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"
#include "tessarn/x509.h"

namespace {

// Builds a reference-counted SSL_CTX, releases it and exposes its fields. SSL_CTX_new_ex prepares
// library-wide state, allocates a zeroed context and lets ctx_setup fill it; when a step fails,
// SSL_CTX_free takes the half-built object apart, so a step may simply return 0. Later steps lean
// on earlier ones: algorithms come before the cipher list, the certificate holder before the list
// built with it, and the system configuration last. The plain setters store what they get without
// locking.
CRYPTO_ONCE store_ctx_idx_once = CRYPTO_ONCE_STATIC_INIT;
// Stays at -1 until the one-time initialiser has run, and CRYPTO_get_ex_new_index also gives -1 on
// failure, so a negative value means that no index is available.
int store_ctx_idx = -1;

void store_ctx_idx_init(void)
{
    store_ctx_idx = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0,
                                            (void *)"SSL for verify callback", nullptr, nullptr,
                                            nullptr);
}

constexpr char kDefaultTls13Suites[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
constexpr char kDefaultRules[] = "ALL:!COMPLEMENTOFDEFAULT:!eNULL";
constexpr uint32_t kCommonSsl = ERR_LIB_SSL | ERR_RFLAG_COMMON;
constexpr uint32_t kCommonCt = ERR_LIB_CT | ERR_RFLAG_COMMON;
constexpr uint32_t kCommonRand = ERR_LIB_RAND | ERR_RFLAG_COMMON;

// Steps 4 to 22 of the creation; nonzero when the context is complete.
int ctx_setup(SSL_CTX *ret, TSRN_LIB_CTX *libctx, const char *propq, const SSL_METHOD *meth)
{
    // The count must be 1 before the first step that can fail: the caller answers a failure with
    // SSL_CTX_free, which drops one reference and releases the context only when none is left.
    ret->references = 1;
    if ((ret->lock = CRYPTO_THREAD_lock_new()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    ret->libctx = libctx;
    // A null propq is allowed and leaves the field null; otherwise the context keeps its own copy,
    // which SSL_CTX_free releases.
    if (propq != nullptr && (ret->propq = TSRN_strdup(propq)) == nullptr)
        return 0;

    // The handshake's own algorithms, held for the context's life.
    ret->hmac = EVP_MAC_fetch(libctx, "HMAC", propq);
    // Each fetch runs only if the one before it succeeded, so a failure anywhere leaves tls13kdf
    // null and the single test below covers all five.
    ret->sha256 = ret->hmac != nullptr ? EVP_MD_fetch(libctx, "SHA2-256", propq) : nullptr;
    ret->aes256cbc = ret->sha256 != nullptr ? EVP_CIPHER_fetch(libctx, "AES-256-CBC", propq) : nullptr;
    ret->tls1prf = ret->aes256cbc != nullptr ? EVP_KDF_fetch(libctx, "TLS1-PRF", propq) : nullptr;
    ret->tls13kdf = ret->tls1prf != nullptr ? EVP_KDF_fetch(libctx, "TLS13-KDF", propq) : nullptr;
    if (ret->tls13kdf == nullptr)
        return 0;

    ret->method = meth;
    ret->min_proto_version = 0;
    ret->max_proto_version = 0;
    ret->mode = SSL_MODE_AUTO_RETRY;
    ret->session_cache_mode = SSL_SESS_CACHE_SERVER;
    ret->session_cache_size = 1024 * 20;
    ret->session_timeout = meth->default_timeout();
    ret->max_cert_list = 1024 * 100;
    ret->verify_mode = 0;

    if ((ret->sessions = ssl_session_table_new()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    if ((ret->cert_store = X509_STORE_new()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        return 0;
    }
    if ((ret->ctlog_store = CTLOG_STORE_new_ex(libctx, propq)) == nullptr) {
        ERR_raise(ERR_LIB_SSL, kCommonCt);
        return 0;
    }

    if (!ssl_load_suite_algorithms(ret) || !ssl_load_groups(ret) || !ssl_load_sigalgs(ret)
        || !SSL_CTX_set_ciphersuites(ret, kDefaultTls13Suites)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    // The size depends on the provider signature algorithms, so this comes after ssl_load_sigalgs;
    // with 2 of them ssl_cert_new gets 11.
    ret->ssl_pkey_num = 9 + ssl_ctx_provider_sigalg_count(ret);
    if ((ret->cert = ssl_cert_new(ret->ssl_pkey_num)) == nullptr) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    // A list that was built but holds no cipher is refused as well, since a context with nothing
    // to offer could not complete a handshake.
    if (ssl_build_cipher_list(ret, ret->tls13_ciphersuites, &ret->cipher_list,
                              &ret->cipher_list_by_id, kDefaultRules, ret->cert)
            == nullptr
        || TESSARN_sk_num(ret->cipher_list) <= 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_LIBRARY_HAS_NO_CIPHERS);
        return 0;
    }
    if ((ret->param = X509_VERIFY_PARAM_new()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        return 0;
    }
    if ((ret->ca_names = TESSARN_sk_new_null()) == nullptr
        || (ret->client_ca_names = TESSARN_sk_new_null()) == nullptr
        || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_CTX, ret, &ret->ex_data)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // One secure-heap block holds two 32-byte secrets, at offsets 0 and 32. SSL_CTX_free clears
    // the same 64 bytes, so the two sizes must agree.
    if ((ret->secure_keys = static_cast<unsigned char *>(TSRN_secure_zalloc(64))) == nullptr)
        return 0;
    // A DTLS context keeps the null left by the zeroed allocation.
    if (!ssl_method_is_dtls(meth))
        ret->comp_methods = SSL_COMP_methods();
    ret->max_send_fragment = 16384;
    ret->split_send_fragment = 16384;

    // Without random ticket keys the context still works, so tickets are switched off instead of
    // failing. The cookie key has no such way out, and its failure below ends the creation.
    if (RAND_bytes_ex(libctx, ret->tick_key_name, sizeof(ret->tick_key_name), 0) <= 0
        || RAND_priv_bytes_ex(libctx, ret->secure_keys, 32, 0) <= 0
        || RAND_priv_bytes_ex(libctx, ret->secure_keys + 32, 32, 0) <= 0)
        ret->options |= SSL_OP_NO_TICKET;
    if (RAND_priv_bytes_ex(libctx, ret->cookie_hmac_key, sizeof(ret->cookie_hmac_key), 0) <= 0) {
        ERR_raise(ERR_LIB_SSL, kCommonRand);
        return 0;
    }
    if (!ssl_ctx_srp_reset(ret)) {
        ERR_raise(ERR_LIB_SSL, kCommonSsl);
        return 0;
    }
    ret->options |= 0x120000ULL;
    ret->tlsext_status_type = -1;
    ret->max_early_data = 0;
    ret->recv_max_early_data = 16384;
    ret->num_tickets = 2;

    // Only this exact method gets a token store, and SSL_CTX_free makes the same test before
    // releasing it, so both conditions must change together.
    if (meth == TSRN_QUIC_client_method() && !tsrn_quic_token_store_new(ret))
        return 0;
    // The threaded client is tested before the general QUIC case because it needs its own set of
    // flags. For methods that are not QUIC, domain_flags remains 0.
    if (meth == TSRN_QUIC_client_thread_method())
        ret->domain_flags = SSL_DOMAIN_FLAG_MULTI_THREAD | SSL_DOMAIN_FLAG_THREAD_ASSISTED
                            | SSL_DOMAIN_FLAG_BLOCKING;
    else if (ssl_method_is_quic(meth))
        ret->domain_flags = SSL_DOMAIN_FLAG_MULTI_THREAD | SSL_DOMAIN_FLAG_LEGACY_BLOCKING;

    // Runs last so that the system configuration acts on a context whose defaults are in place.
    // Had it come earlier, the assignments above could overwrite its settings.
    if (!ssl_ctx_system_config(ret)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_ERROR_IN_SYSTEM_DEFAULT_CONFIG);
        return 0;
    }
    return 1;
}

}  // namespace

int ssl_x509_store_ctx_idx(void)
{
    // The index is registered once per process by whichever thread comes first; the others wait
    // and then read the same value.
    if (!CRYPTO_THREAD_run_once(&store_ctx_idx_once, store_ctx_idx_init))
        return -1;
    return store_ctx_idx;
}

extern "C" {

const char *TESSARN_default_cipher_rules(void) { return kDefaultRules; }
const char *TESSARN_default_tls13_suites(void) { return kDefaultTls13Suites; }

SSL_CTX *SSL_CTX_new_ex(TSRN_LIB_CTX *libctx, const char *propq, const SSL_METHOD *meth)
{
    if (meth == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NULL_SSL_METHOD_PASSED);
        return nullptr;
    }
    if (!TESSARN_init_ssl(TESSARN_INIT_TLS_STRINGS, nullptr))
        return nullptr;
    if (ssl_x509_store_ctx_idx() < 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_X509_VERIFICATION_SETUP_PROBLEMS);
        return nullptr;
    }
    // Zeroed memory matters: ctx_setup may stop half way, and SSL_CTX_free then tells from null
    // fields what was never created.
    auto *ret = static_cast<SSL_CTX *>(TSRN_zalloc(sizeof(SSL_CTX)));
    if (ret == nullptr)
        return nullptr;
    if (!ctx_setup(ret, libctx, propq, meth)) {
        SSL_CTX_free(ret);
        return nullptr;
    }
    return ret;
}

SSL_CTX *SSL_CTX_new(const SSL_METHOD *meth) { return SSL_CTX_new_ex(nullptr, nullptr, meth); }

int SSL_CTX_up_ref(SSL_CTX *ctx)
{
    // The test is on the count after the increment: a context held once goes from 1 to 2 and gives
    // 1. The caller must already hold a reference.
    return tsrn_ref_up(&ctx->references) > 1;
}

void SSL_CTX_free(SSL_CTX *a)
{
    if (a == nullptr || tsrn_ref_down(&a->references) > 0)
        return;
    X509_VERIFY_PARAM_free(a->param);
    // Sessions are flushed while the extra data, the lock and the stores still exist; the table
    // itself is freed only further down.
    if (a->sessions != nullptr)
        ssl_session_table_flush(a);
    EVP_MAC_free(a->hmac);
    EVP_MD_free(a->sha256);
    EVP_CIPHER_free(a->aes256cbc);
    EVP_KDF_free(a->tls1prf);
    EVP_KDF_free(a->tls13kdf);
    if (a->lock != nullptr)  // the extra data exists once the lock does
        CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL_CTX, a, &a->ex_data);
    TESSARN_LH_free(a->sessions);
    X509_STORE_free(a->cert_store);
    CTLOG_STORE_free(a->ctlog_store);
    TESSARN_sk_free(a->cipher_list);
    TESSARN_sk_free(a->cipher_list_by_id);
    TESSARN_sk_free(a->tls13_ciphersuites);
    ssl_cert_free(a->cert);
    a->comp_methods = nullptr;  // shared: forgotten, not freed
    TESSARN_sk_pop_free(a->ca_names, reinterpret_cast<TESSARN_sk_freefunc>(X509_NAME_free));
    TESSARN_sk_pop_free(a->client_ca_names,
                        reinterpret_cast<TESSARN_sk_freefunc>(X509_NAME_free));
    TESSARN_sk_pop_free(a->extra_certs, reinterpret_cast<TESSARN_sk_freefunc>(X509_free));
    ssl_ctx_srp_release(a);
    // The keys are overwritten before the memory goes back, so they do not linger in freed
    // storage. The arrays inside the context are wiped below for the same reason.
    if (a->secure_keys != nullptr)
        TSRN_secure_clear_free(a->secure_keys, 64);
    TESSARN_wipe(a->tick_key_name, sizeof(a->tick_key_name));
    TESSARN_wipe(a->cookie_hmac_key, sizeof(a->cookie_hmac_key));
    ssl_free_suite_algorithms(a);
    ssl_ctx_free_provider_tables(a);
    CRYPTO_THREAD_lock_free(a->lock);
    TSRN_free(a->propq);
    if (a->method == TSRN_QUIC_client_method())
        tsrn_quic_token_store_free(a);
    tsrn_ech_ctx_state_free(a);
    TSRN_free(a);
}

const SSL_METHOD *SSL_CTX_get_ssl_method(const SSL_CTX *ctx) { return ctx->method; }

// New bits are added to those already set, and the whole resulting mask is returned: with 0x3 set,
// adding 0x4 gives 0x7. Removing bits takes SSL_CTX_clear_options.
uint64_t SSL_CTX_set_options(SSL_CTX *ctx, uint64_t op) { return ctx->options |= op; }
uint64_t SSL_CTX_clear_options(SSL_CTX *ctx, uint64_t op) { return ctx->options &= ~op; }
uint64_t SSL_CTX_get_options(const SSL_CTX *ctx) { return ctx->options; }

int SSL_CTX_set_num_tickets(SSL_CTX *ctx, size_t num_tickets)
{
    ctx->num_tickets = num_tickets;
    return 1;
}
size_t SSL_CTX_get_num_tickets(const SSL_CTX *ctx) { return ctx->num_tickets; }

int SSL_CTX_set_session_ticket_cb(SSL_CTX *ctx, SSL_ticket_generate_cb gen_cb,
                                  SSL_ticket_decrypt_cb dec_cb, void *arg)
{
    ctx->ticket_gen_cb = gen_cb;
    ctx->ticket_dec_cb = dec_cb;
    ctx->ticket_cb_arg = arg;
    return 1;
}

void SSL_CTX_sess_set_new_cb(SSL_CTX *ctx, SSL_sess_new_cb cb) { ctx->sess_new_cb = cb; }
void SSL_CTX_sess_set_get_cb(SSL_CTX *ctx, SSL_sess_get_cb cb) { ctx->sess_get_cb = cb; }
void SSL_CTX_set_post_handshake_auth(SSL_CTX *ctx, int val) { ctx->pha_enabled = val; }
void SSL_CTX_set_verify(SSL_CTX *ctx, int mode, SSL_verify_cb cb)
{
    ctx->verify_mode = mode;
    ctx->default_verify_callback = cb;
}
void SSL_CTX_set_cert_cb(SSL_CTX *ctx, SSL_cert_cb cb, void *arg)
{
    ctx->cert->cert_cb = cb;
    ctx->cert->cert_cb_arg = arg;
}
void SSL_CTX_set_msg_callback(SSL_CTX *ctx, SSL_msg_cb cb) { ctx->msg_callback = cb; }
void SSL_CTX_set_info_callback(SSL_CTX *ctx, SSL_info_cb cb) { ctx->info_callback = cb; }
void SSL_CTX_set_new_pending_conn_cb(SSL_CTX *ctx, SSL_new_pending_conn_cb cb, void *arg)
{
    ctx->new_pending_conn_cb = cb;
    ctx->new_pending_conn_arg = arg;
}
void SSL_CTX_set_psk_server_callback(SSL_CTX *ctx, SSL_psk_server_cb cb)
{
    ctx->psk_server_callback = cb;
}
void SSL_CTX_set_cookie_generate_cb(SSL_CTX *ctx, SSL_cookie_generate_cb cb)
{
    ctx->app_gen_cookie_cb = cb;
}
void SSL_CTX_set_cookie_verify_cb(SSL_CTX *ctx, SSL_cookie_verify_cb cb)
{
    ctx->app_verify_cookie_cb = cb;
}

int SSL_CTX_get_security_level(const SSL_CTX *ctx) { return ctx->cert->sec_level; }
int SSL_CTX_ct_is_enabled(const SSL_CTX *ctx) { return ctx->ct_validation_callback != nullptr; }

int SSL_CTX_check_private_key(const SSL_CTX *ctx)
{
    // The certificate is looked at first, so a context lacking both gets the certificate error; a
    // null context gets that one too.
    if (ctx == nullptr || ctx->cert == nullptr || !ctx->cert->has_cert) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_CERTIFICATE_ASSIGNED);
        return 0;
    }
    if (!ctx->cert->has_key) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_PRIVATE_KEY_ASSIGNED);
        return 0;
    }
    return 1;
}

int SSL_CTX_set0_tmp_dh_pkey(SSL_CTX *ctx, EVP_PKEY *dhpkey)
{
    // A refused key stays the caller's to free. On success the context takes ownership without
    // adding a reference, and the key it held before is freed.
    if (!ssl_ctx_security_dh(ctx, dhpkey)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_DH_KEY_TOO_SMALL);
        return 0;
    }
    EVP_PKEY_free(ctx->cert->dh_tmp);
    ctx->cert->dh_tmp = dhpkey;
    return 1;
}

}  // extern "C"

int ssl_ctx_is_quic(const SSL_CTX *ctx) { return ssl_method_is_quic(ctx->method); }
