// TLS 1.3 handshakes with an accepted encrypted ClientHello against plain
// ones, in the same run. Both sides ours, one connection pair per handshake
// over two memory BIOs, SSL_connect / SSL_accept in turns until both have
// finished. Choices: TLS_AES_128_GCM_SHA256, X25519 only, the server's
// Ed25519 leaf (test/certs, with its intermediate) checked by the client
// against the test root, no tickets. The ECH rows add a configuration for
// the public name public.localhost (the inner hello names localhost, which
// the leaf carries; DHKEM X25519, HKDF-SHA256, AES-128-GCM) whose key the
// server holds. The ratio row times one plain and one ECH handshake per
// iteration and reports their times and ECH / plain as counters, so that
// repetitions give the ratio's spread.
// Run pinned to one core, e.g. taskset -c 13 ./bench/tls_handshake_ech
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ech/ech_local.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"
#include "tessarn/pem.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"

namespace {

std::string ech_bench_cert(const std::string &name)
{
    return std::string(TESSARN_BENCH_CERTS_DIR "/") + name;
}

struct EchBenchContexts {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    TSRN_ECHSTORE *server_keys = nullptr;
    TSRN_ECHSTORE *client_cfg = nullptr;
    bool ok = false;

    EchBenchContexts()
    {
        sctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_server_method());
        cctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_client_method());
        BIO *ib = BIO_new_file(ech_bench_cert("int-ca.pem").c_str(), "r");
        X509 *inter = ib != nullptr ? PEM_read_bio_X509(ib, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(ib);
        ok = sctx != nullptr && cctx != nullptr && inter != nullptr;
        for (SSL_CTX *c : {sctx, cctx}) {
            ok = ok && SSL_CTX_set_min_proto_version(c, TLS1_3_VERSION) == 1
                 && SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION) == 1
                 && SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256") == 1
                 && SSL_CTX_set1_groups_list(c, "X25519") > 0
                 && SSL_CTX_set1_sigalgs_list(c, "ed25519") > 0;
        }
        ok = ok
             && SSL_CTX_use_certificate_file(sctx, ech_bench_cert("ed25519-leaf.pem").c_str(),
                                             SSL_FILETYPE_PEM)
                    == 1
             && SSL_CTX_use_PrivateKey_file(sctx, ech_bench_cert("ed25519-leaf.key").c_str(),
                                            SSL_FILETYPE_PEM)
                    == 1
             && SSL_CTX_add0_chain_cert(sctx, inter) == 1
             && X509_STORE_load_file(cctx->cert_store, ech_bench_cert("root-ca.pem").c_str()) == 1;
        if (!ok)
            return;
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_session_cache_mode(sctx, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_session_cache_mode(cctx, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(sctx, 0);
        // The server's key and the client's copy of the configuration.
        const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                             TSRN_HPKE_AEAD_ID_AES_GCM_128};
        server_keys = TSRN_ECHSTORE_new(nullptr, nullptr);
        client_cfg = TSRN_ECHSTORE_new(nullptr, nullptr);
        ok = server_keys != nullptr && client_cfg != nullptr
             && TSRN_ECHSTORE_new_config(server_keys, TSRN_ECH_VERSION, 0, "public.localhost", suite) == 1;
        if (!ok)
            return;
        const TSRN_ECHSTORE_ENTRY *ee = server_keys->entries[0];
        std::string list = {static_cast<char>(ee->encoded_len >> 8), static_cast<char>(ee->encoded_len)};
        list.append(reinterpret_cast<const char *>(ee->encoded), ee->encoded_len);
        BIO *in = BIO_new_mem_buf(list.data(), static_cast<int>(list.size()));
        ok = in != nullptr && TSRN_ECHSTORE_read_echconfiglist(client_cfg, in) == 1;
        BIO_free(in);
    }
    EchBenchContexts(const EchBenchContexts &) = delete;
    EchBenchContexts &operator=(const EchBenchContexts &) = delete;
    ~EchBenchContexts()
    {
        TSRN_ECHSTORE_free(server_keys);
        TSRN_ECHSTORE_free(client_cfg);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }

    // One complete handshake; with ech, both sides hold their stores and
    // the server must have accepted.
    bool handshake(bool ech)
    {
        SSL *s = SSL_new(sctx);
        SSL *c = SSL_new(cctx);
        BIO *c2s = BIO_new(BIO_s_mem());
        BIO *s2c = BIO_new(BIO_s_mem());
        bool good = s != nullptr && c != nullptr && c2s != nullptr && s2c != nullptr;
        if (!good) {
            BIO_free(c2s);
            BIO_free(s2c);
        } else {
            BIO_up_ref(c2s);
            BIO_up_ref(s2c);
            SSL_set_bio(s, c2s, s2c);
            SSL_set_bio(c, s2c, c2s);
            SSL_set1_host(c, "localhost");
            SSL_set_tlsext_host_name(c, "localhost");
            if (ech)
                good = SSL_set1_echstore(s, server_keys) == 1 && SSL_set1_echstore(c, client_cfg) == 1;
        }
        int rc = 0, rs = 0;
        for (int i = 0; good && i < 16 && (rc != 1 || rs != 1); i++) {
            if (rc != 1) {
                rc = SSL_connect(c);
                if (rc != 1 && SSL_get_error(c, rc) != SSL_ERROR_WANT_READ)
                    break;
            }
            if (rs != 1) {
                rs = SSL_accept(s);
                if (rs != 1 && SSL_get_error(s, rs) != SSL_ERROR_WANT_READ)
                    break;
            }
        }
        good = good && rc == 1 && rs == 1 && (!ech || ssl_connection_of(s)->exts.ech.success == 1);
        if (s != nullptr)
            SSL_set_shutdown(s, SSL_SENT_SHUTDOWN);
        if (c != nullptr)
            SSL_set_shutdown(c, SSL_SENT_SHUTDOWN);
        SSL_free(s);
        SSL_free(c);
        return good;
    }
};

void BM_Handshake(benchmark::State &state, bool ech)
{
    EchBenchContexts ctx;
    if (!ctx.ok || !ctx.handshake(ech)) {
        state.SkipWithError("set-up or first handshake failed");
        return;
    }
    for (auto _ : state) {
        if (!ctx.handshake(ech)) {
            state.SkipWithError("handshake failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EchOverPlain(benchmark::State &state)
{
    EchBenchContexts ctx;
    if (!ctx.ok || !ctx.handshake(true) || !ctx.handshake(false)) {
        state.SkipWithError("set-up or first handshake failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double plain_ns = 0, ech_ns = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool a = ctx.handshake(false);
        const auto t1 = Clock::now();
        const bool b = ctx.handshake(true);
        const auto t2 = Clock::now();
        if (!a || !b) {
            state.SkipWithError("handshake failed");
            return;
        }
        plain_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ech_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_us"] = plain_ns / n / 1000.0;
    state.counters["ech_us"] = ech_ns / n / 1000.0;
    state.counters["ech_over_plain"] = plain_ns > 0 ? ech_ns / plain_ns : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Handshake, ours_tls13_x25519_ed25519_plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Handshake, ours_tls13_x25519_ed25519_ech_accepted, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchOverPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
