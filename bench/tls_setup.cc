// Per-connection set-up and release, and context creation, beside GnuTLS.
//   connection: SSL_new + SSL_set_bio over a memory BIO pair + SSL_free on
//     a ready context, against gnutls_init + gnutls_priority_set +
//     gnutls_credentials_set + the push/pull functions + gnutls_deinit on
//     ready credentials and priorities;
//   context: SSL_CTX_new_ex with the default rules + SSL_CTX_free, against
//     gnutls_certificate_allocate_credentials + gnutls_priority_init("NORMAL")
//     and their release;
//   lists: SSL_CTX_set1_groups_list with the default group list and
//     SSL_CTX_set1_sigalgs_list with the default scheme names, plain times
//     (no peer parses the same grammar).
// Run pinned to one core, e.g. taskset -c 2 ./bench/tls_setup.
#include <benchmark/benchmark.h>

#include "tessarn/bio.h"
#include "tessarn/ssl.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/gnutls.h>
#endif

namespace {

void BM_Connection_Tessarn(benchmark::State &state)
{
    SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_method());
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        SSL *s = SSL_new(ctx);
        BIO *rb = BIO_new(BIO_s_mem());
        BIO *wb = BIO_new(BIO_s_mem());
        SSL_set_bio(s, rb, wb);
        benchmark::DoNotOptimize(s);
        SSL_free(s);
    }
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_Connection_Tessarn);

void BM_Context_Tessarn(benchmark::State &state)
{
    for (auto _ : state) {
        SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_method());
        benchmark::DoNotOptimize(ctx);
        SSL_CTX_free(ctx);
    }
}
BENCHMARK(BM_Context_Tessarn);

// The default group list as text (the DEFAULT keyword's expansion).
constexpr char kDefaultGroups[] =
    "?*X25519MLKEM768:?SecP256r1MLKEM768:?curveSM2MLKEM768 / ?*X25519:?secp256r1 / "
    "?X448:?secp384r1:?secp521r1 / ?curveSM2 / ?ffdhe2048:?ffdhe3072";
constexpr char kDefaultSchemes[] =
    "?mldsa65:?mldsa87:?mldsa44:ecdsa_secp256r1_sha256:ecdsa_secp384r1_sha384:"
    "ecdsa_secp521r1_sha512:ed25519:ed448:ecdsa_brainpoolP256r1tls13_sha256:"
    "ecdsa_brainpoolP384r1tls13_sha384:ecdsa_brainpoolP512r1tls13_sha512:rsa_pss_pss_sha256:"
    "rsa_pss_pss_sha384:rsa_pss_pss_sha512:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha512:rsa_pkcs1_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha512:ecdsa_sha224:"
    "ecdsa_sha1:rsa_pkcs1_sha224:rsa_pkcs1_sha1";

void BM_GroupsList_Tessarn(benchmark::State &state)
{
    SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_method());
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SSL_CTX_set1_groups_list(ctx, kDefaultGroups));
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_GroupsList_Tessarn);

void BM_SigalgsList_Tessarn(benchmark::State &state)
{
    SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_method());
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SSL_CTX_set1_sigalgs_list(ctx, kDefaultSchemes));
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_SigalgsList_Tessarn);

#ifdef HAVE_BENCH_GNUTLS
ssize_t push_nothing(gnutls_transport_ptr_t, const void *, size_t len)
{
    return (ssize_t)len;
}
ssize_t pull_nothing(gnutls_transport_ptr_t, void *, size_t)
{
    return 0;
}

void BM_Connection_GnuTLS(benchmark::State &state)
{
    gnutls_certificate_credentials_t cred;
    gnutls_priority_t prio;
    if (gnutls_certificate_allocate_credentials(&cred) < 0
        || gnutls_priority_init(&prio, "NORMAL", nullptr) < 0) {
        state.SkipWithError("GnuTLS set-up failed");
        return;
    }
    for (auto _ : state) {
        gnutls_session_t s;
        gnutls_init(&s, GNUTLS_CLIENT);
        gnutls_priority_set(s, prio);
        gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred);
        gnutls_transport_set_push_function(s, push_nothing);
        gnutls_transport_set_pull_function(s, pull_nothing);
        benchmark::DoNotOptimize(s);
        gnutls_deinit(s);
    }
    gnutls_priority_deinit(prio);
    gnutls_certificate_free_credentials(cred);
}
BENCHMARK(BM_Connection_GnuTLS);

void BM_Context_GnuTLS(benchmark::State &state)
{
    for (auto _ : state) {
        gnutls_certificate_credentials_t cred;
        gnutls_priority_t prio;
        gnutls_certificate_allocate_credentials(&cred);
        gnutls_priority_init(&prio, "NORMAL", nullptr);
        benchmark::DoNotOptimize(prio);
        gnutls_priority_deinit(prio);
        gnutls_certificate_free_credentials(cred);
    }
}
BENCHMARK(BM_Context_GnuTLS);
#endif

}  // namespace

BENCHMARK_MAIN();
