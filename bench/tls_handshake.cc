// Complete TLS handshakes per second beside GnuTLS in the same run.
//   ours: a client and a server context in this process, one connection
//     pair per handshake over two memory BIOs (one per direction), driven
//     by SSL_connect / SSL_accept in turns until both have finished;
//   GnuTLS: a client and a server session per handshake over push/pull
//     memory buffers (test/support/gnutls_tls_pair.h), gnutls_handshake in
//     turns.
// Choices on both sides: TLS 1.3, TLS_AES_128_GCM_SHA256, X25519 only, the
// server's certificate (leaf and intermediate of test/certs, Ed25519, ECDSA
// P-256 or RSA-2048 with rsa_pss_rsae_sha256) checked by the client against
// the test root; no client certificate. Full handshakes issue no tickets;
// resumed ones offer one ticket made by a first handshake and the server
// issues one new ticket, which the client reads before the pair is freed,
// in psk_dhe_ke (X25519) and in psk_ke.
// TLS 1.2 rows: AES-128-GCM with ECDHE (X25519) signed by the P-256 or the
// RSA-2048 leaf (rsa_pkcs1_sha256), and the RSA key exchange, full and
// resumed by session id from the server's cache (tickets off on both sides;
// GnuTLS's server keeps its sessions in a map through its db functions).
// The public-key rows time, in the same run, what a full handshake of ours
// spends in public-key operations: two X25519 key generations and two
// derivations, one signature and one verification of the CertificateVerify
// content with the server key, and the client's chain verification. The
// idle rows report the heap bytes that one connected pair holds after its
// handshake (the program's allocation hooks for ours, glibc's in-use bytes
// for both; the pipes of the GnuTLS pair are emptied and shrunk first) as
// counters, with the default buffers and with buffers released while idle.
// The certificate rows time the decoding of the server's two certificates
// alone (range 1: into made objects, as the client did before it decoded
// them straight).
// The ECH rows (ours only: GnuTLS does not speak it) time full TLS 1.3
// handshakes with the Ed25519 leaf whose encrypted ClientHello the server
// accepts (bench/tls_handshake_ech.h); the ratio row times one plain and
// one ECH handshake per iteration and reports their times and ECH / plain
// as counters, so that repetitions give the ratio's spread.
// Run pinned to one core, e.g. taskset -c 13 ./bench/tls_handshake
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handshake/ext/ext_local.h"
#include "tls_handshake_ech.h"
#include "record/rec_glue.h"
#include "record/record.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/pem.h"
#include "tessarn/rsa.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"

#include "tls_handshake_cases.h"

#ifdef HAVE_BENCH_GNUTLS
#include "tls_handshake_gnutls.h"
#endif

namespace {

using namespace hs_bench;

// ---- Heap bytes our library holds, counted through its allocation hooks ----

// A plain counter: the benchmark runs on one thread, and an atomic one would
// slow our side's allocations down against GnuTLS's.
long g_live_bytes = 0;
constexpr size_t kHdr = 16;

void *hs_malloc(size_t n, const char *, int)
{
    auto *p = static_cast<unsigned char *>(std::malloc(n + kHdr));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &n, sizeof(n));
    g_live_bytes += (long)n;
    return p + kHdr;
}

void hs_free(void *q, const char *, int)
{
    if (q == nullptr)
        return;
    auto *p = static_cast<unsigned char *>(q) - kHdr;
    size_t n;
    std::memcpy(&n, p, sizeof(n));
    g_live_bytes -= (long)n;
    std::free(p);
}

void *hs_realloc(void *q, size_t n, const char *f, int l)
{
    if (q == nullptr)
        return hs_malloc(n, f, l);
    auto *p = static_cast<unsigned char *>(q) - kHdr;
    size_t old;
    std::memcpy(&old, p, sizeof(old));
    auto *np = static_cast<unsigned char *>(std::realloc(p, n + kHdr));
    if (np == nullptr)
        return nullptr;
    std::memcpy(np, &n, sizeof(n));
    g_live_bytes += (long)n - (long)old;
    return np + kHdr;
}

// Installed before main() so that every allocation of the library passes here.
const bool g_hooks = CRYPTO_set_mem_functions(hs_malloc, hs_realloc, hs_free) == 1;

// ---- Ours ----

struct OurContexts {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL_SESSION *ticket = nullptr;
    const EchBenchStores *ech = nullptr;  // set: every pair offers and accepts ECH
    std::string error;

    OurContexts(const KeyCase &k, Mode mode)
    {
        sctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_server_method());
        cctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_client_method());
        if (sctx == nullptr || cctx == nullptr) {
            error = "no context";
            return;
        }
        BIO *ib = BIO_new_file(cert_path("int-ca.pem").c_str(), "r");
        X509 *inter = ib != nullptr ? PEM_read_bio_X509(ib, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(ib);
        bool ok = inter != nullptr;
        for (SSL_CTX *c : {sctx, cctx}) {
            ok = ok && SSL_CTX_set_min_proto_version(c, k.version) == 1
                 && SSL_CTX_set_max_proto_version(c, k.version) == 1
                 && (k.suite12 != nullptr ? SSL_CTX_set_cipher_list(c, k.suite12)
                                          : SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256"))
                        == 1
                 // At TLS 1.2 an ECDSA certificate's curve must be among the
                 // client's groups; X25519 stays the first choice.
                 && SSL_CTX_set1_groups_list(c, k.version == TLS1_2_VERSION ? "X25519:P-256" : "X25519")
                        > 0
                 && SSL_CTX_set1_sigalgs_list(c, k.scheme) > 0;
        }
        ok = ok
             && SSL_CTX_use_certificate_file(sctx, cert_path(std::string(k.leaf) + ".pem").c_str(),
                                             SSL_FILETYPE_PEM)
                    == 1
             && SSL_CTX_use_PrivateKey_file(sctx, cert_path(std::string(k.leaf) + ".key").c_str(),
                                            SSL_FILETYPE_PEM)
                    == 1
             && SSL_CTX_add0_chain_cert(sctx, inter) == 1
             && X509_STORE_load_file(cctx->cert_store, cert_path("root-ca.pem").c_str()) == 1;
        if (!ok) {
            error = "context set-up failed";
            return;
        }
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_session_cache_mode(sctx, mode == Mode::kResumeId ? SSL_SESS_CACHE_SERVER
                                                                     : SSL_SESS_CACHE_OFF);
        SSL_CTX_set_session_cache_mode(cctx, SSL_SESS_CACHE_OFF);
        if (k.version == TLS1_2_VERSION) {
            SSL_CTX_set_options(sctx, SSL_OP_NO_TICKET);
            SSL_CTX_set_options(cctx, SSL_OP_NO_TICKET);
            SSL_CTX_set_num_tickets(sctx, 0);
            if (mode == Mode::kResumeId && (!handshake(nullptr, &ticket) || ticket == nullptr))
                error = "first handshake failed";
            return;
        }
        if (mode == Mode::kFull) {
            SSL_CTX_set_num_tickets(sctx, 0);
            return;
        }
        SSL_CTX_set_num_tickets(sctx, 1);
        if (mode == Mode::kResumePsk) {
            SSL_CTX_set_options(sctx, SSL_OP_ALLOW_NO_DHE_KEX | SSL_OP_PREFER_NO_DHE_KEX);
            SSL_CTX_set_options(cctx, SSL_OP_ALLOW_NO_DHE_KEX);
        }
        if (!handshake(nullptr, &ticket) || ticket == nullptr)
            error = "first handshake failed";
    }
    OurContexts(const OurContexts &) = delete;
    OurContexts &operator=(const OurContexts &) = delete;
    ~OurContexts()
    {
        SSL_SESSION_free(ticket);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }

    // One connected pair; the caller frees both with SSL_free.
    bool connect(SSL_SESSION *resume, SSL **server, SSL **client)
    {
        SSL *s = SSL_new(sctx);
        SSL *c = SSL_new(cctx);
        BIO *c2s = BIO_new(BIO_s_mem());
        BIO *s2c = BIO_new(BIO_s_mem());
        if (s == nullptr || c == nullptr || c2s == nullptr || s2c == nullptr) {
            SSL_free(s);
            SSL_free(c);
            BIO_free(c2s);
            BIO_free(s2c);
            return false;
        }
        BIO_up_ref(c2s);
        BIO_up_ref(s2c);
        SSL_set_bio(s, c2s, s2c);
        SSL_set_bio(c, s2c, c2s);
        if (resume != nullptr)
            SSL_set_session(c, resume);
        const bool ech_ok = ech == nullptr || ech->attach(s, c);
        int rc = 0, rs = 0;
        for (int i = 0; ech_ok && i < 16 && (rc != 1 || rs != 1); i++) {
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
        *server = s;
        *client = c;
        if (rc != 1 || rs != 1 || (ech != nullptr && ssl_connection_of(s)->exts.ech.success != 1))
            return false;
        if (SSL_CTX_get_num_tickets(sctx) > 0) {
            // The client takes the new ticket.
            unsigned char b[1];
            if (SSL_read(c, b, 1) > 0 || SSL_get_error(c, -1) != SSL_ERROR_WANT_READ)
                return false;
        }
        return true;
    }

    bool handshake(SSL_SESSION *resume, SSL_SESSION **out, bool *reused = nullptr)
    {
        SSL *s = nullptr;
        SSL *c = nullptr;
        const bool ok = connect(resume, &s, &c);
        if (ok && reused != nullptr)
            *reused = ssl_connection_of(c)->hit != 0 && ssl_connection_of(s)->hit != 0;
        if (ok && out != nullptr)
            *out = SSL_get1_session(c);
        // As after a quiet close, so that the client's session stays resumable.
        SSL_set_shutdown(c, SSL_SENT_SHUTDOWN);
        SSL_set_shutdown(s, SSL_SENT_SHUTDOWN);
        SSL_free(s);
        SSL_free(c);
        return ok;
    }
};

void BM_Handshake_Tessarn(benchmark::State &state, const KeyCase *k, Mode mode)
{
    OurContexts ctx(*k, mode);
    if (!ctx.error.empty()) {
        state.SkipWithError(ctx.error.c_str());
        return;
    }
    bool reused = false;
    if (!ctx.handshake(ctx.ticket, nullptr, &reused) || reused != (mode != Mode::kFull)) {
        state.SkipWithError("the handshake did not complete as chosen");
        return;
    }
    if (mode == Mode::kResumePsk) {
        SSL *s = nullptr;
        SSL *c = nullptr;
        const bool ok = ctx.connect(ctx.ticket, &s, &c)
                        && ssl_connection_of(s)->exts.psk_kex_mode == TLSEXT_KEX_MODE_FLAG_KE;
        SSL_free(s);
        SSL_free(c);
        if (!ok) {
            state.SkipWithError("psk_ke was not chosen");
            return;
        }
    }
    for (auto _ : state) {
        if (!ctx.handshake(ctx.ticket, nullptr)) {
            state.SkipWithError("handshake failed");
            break;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Full TLS 1.3 handshakes whose encrypted ClientHello the server accepts.
void BM_HandshakeEch_Tessarn(benchmark::State &state, const KeyCase *k)
{
    EchBenchStores stores;
    OurContexts ctx(*k, Mode::kFull);
    ctx.ech = &stores;
    if (!stores.ok || !ctx.error.empty() || !ctx.handshake(nullptr, nullptr)) {
        state.SkipWithError("ECH set-up or first handshake failed");
        return;
    }
    for (auto _ : state) {
        if (!ctx.handshake(nullptr, nullptr)) {
            state.SkipWithError("handshake failed");
            break;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// One plain and one ECH handshake per iteration, with their ratio.
void BM_HandshakeEchOverPlain_Tessarn(benchmark::State &state, const KeyCase *k)
{
    EchBenchStores stores;
    OurContexts plain(*k, Mode::kFull);
    OurContexts ech(*k, Mode::kFull);
    ech.ech = &stores;
    if (!stores.ok || !plain.error.empty() || !ech.error.empty() || !plain.handshake(nullptr, nullptr)
        || !ech.handshake(nullptr, nullptr)) {
        state.SkipWithError("set-up or first handshake failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double plain_ns = 0, ech_ns = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool a = plain.handshake(nullptr, nullptr);
        const auto t1 = Clock::now();
        const bool b = ech.handshake(nullptr, nullptr);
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

// The public-key operations of one full handshake of ours.
struct PkOps {
    EVP_PKEY *key = nullptr;
    X509 *leaf = nullptr, *inter = nullptr;
    X509_STORE *store = nullptr;
    STACK_OF(X509) *untrusted = nullptr;
    unsigned char content[64 + 34 + 32];
    std::string error;

    explicit PkOps(const KeyCase &k)
    {
        BIO *b = BIO_new_file(cert_path(std::string(k.leaf) + ".key").c_str(), "r");
        key = b != nullptr ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
        b = BIO_new_file(cert_path(std::string(k.leaf) + ".pem").c_str(), "r");
        leaf = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
        b = BIO_new_file(cert_path("int-ca.pem").c_str(), "r");
        inter = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
        store = X509_STORE_new();
        untrusted = sk_X509_new_null();
        if (key == nullptr || leaf == nullptr || inter == nullptr || store == nullptr
            || untrusted == nullptr || sk_X509_push(untrusted, inter) == 0
            || X509_STORE_load_file(store, cert_path("root-ca.pem").c_str()) != 1)
            error = "key material did not load";
        std::memset(content, 0x20, 64);
        std::memcpy(content + 64, "TLS 1.3, server CertificateVerify", 34);
        std::memset(content + 98, 0xA5, 32);
    }
    PkOps(const PkOps &) = delete;
    PkOps &operator=(const PkOps &) = delete;
    ~PkOps()
    {
        EVP_PKEY_free(key);
        X509_free(leaf);
        sk_X509_free(untrusted);
        X509_free(inter);
        X509_STORE_free(store);
    }
};

bool x25519_exchange()
{
    EVP_PKEY *a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY *b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    bool ok = a != nullptr && b != nullptr;
    for (auto [mine, theirs] : {std::pair{a, b}, std::pair{b, a}}) {
        if (!ok)
            break;
        EVP_PKEY_CTX *d = EVP_PKEY_CTX_new_from_pkey(nullptr, mine, nullptr);
        unsigned char secret[32];
        size_t n = sizeof(secret);
        ok = d != nullptr && EVP_PKEY_derive_init(d) == 1 && EVP_PKEY_derive_set_peer(d, theirs) == 1
             && EVP_PKEY_derive(d, secret, &n) == 1;
        EVP_PKEY_CTX_free(d);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    return ok;
}

bool sign_and_verify(const KeyCase &k, PkOps &p)
{
    unsigned char sig[512];
    size_t siglen = sizeof(sig);
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    bool ok = m != nullptr
              && EVP_DigestSignInit_ex(m, &pctx, k.digest, nullptr, nullptr, p.key, nullptr) == 1
              && (!k.pss
                  || (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) > 0
                      && EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1) > 0))
              && EVP_DigestSign(m, sig, &siglen, p.content, sizeof(p.content)) == 1;
    EVP_MD_CTX_free(m);
    m = EVP_MD_CTX_new();
    pctx = nullptr;
    ok = ok && m != nullptr
         && EVP_DigestVerifyInit_ex(m, &pctx, k.digest, nullptr, nullptr, X509_get0_pubkey(p.leaf),
                                    nullptr)
                == 1
         && (!k.pss
             || (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) > 0
                 && EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1) > 0))
         && EVP_DigestVerify(m, sig, siglen, p.content, sizeof(p.content)) == 1;
    EVP_MD_CTX_free(m);
    return ok;
}

bool verify_chain(PkOps &p)
{
    X509_STORE_CTX *v = X509_STORE_CTX_new();
    const bool ok = v != nullptr && X509_STORE_CTX_init(v, p.store, p.leaf, p.untrusted) == 1
                    && X509_verify_cert(v) == 1;
    X509_STORE_CTX_free(v);
    return ok;
}

// range(0): 0 all of them, 1 the X25519 exchange, 2 sign and verify, 3 the chain.
void BM_PublicKey_Tessarn(benchmark::State &state, const KeyCase *k)
{
    PkOps p(*k);
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const int part = (int)state.range(0);
    for (auto _ : state) {
        const bool ok = (part > 1 || x25519_exchange()) && ((part != 0 && part != 2) || sign_and_verify(*k, p))
                        && ((part != 0 && part != 3) || verify_chain(p));
        if (!ok) {
            state.SkipWithError("public-key operation failed");
            break;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// The client's decoding of the server's two certificates from their DER
// form, as the Certificate message brings them (not a public-key operation).
void BM_CertDecode_Tessarn(benchmark::State &state, const KeyCase *k)
{
    PkOps p(*k);
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    std::vector<std::vector<unsigned char>> ders;
    for (X509 *x : {p.leaf, p.inter}) {
        unsigned char *der = nullptr;
        const int n = i2d_X509(x, &der);
        if (n <= 0) {
            state.SkipWithError("encoding failed");
            return;
        }
        ders.emplace_back(der, der + n);
        TSRN_free(der);
    }
    const bool into_new = state.range(0) != 0;
    for (auto _ : state) {
        for (const auto &d : ders) {
            const unsigned char *q = d.data();
            X509 *x = into_new ? X509_new_ex(nullptr, nullptr) : nullptr;
            x = d2i_X509(into_new ? &x : nullptr, &q, (long)d.size());
            if (x == nullptr) {
                state.SkipWithError("decoding failed");
                return;
            }
            X509_free(x);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// The mode bit that lets a connection give its record buffers back while
// nothing is in them (range(0) 1), against the default of keeping them.
constexpr long kModeReleaseBuffers = 0x10;

void BM_Idle_Tessarn(benchmark::State &state, const KeyCase *k)
{
    OurContexts ctx(*k, Mode::kFull);
    if (!ctx.error.empty() || !g_hooks) {
        state.SkipWithError(ctx.error.empty() ? "allocation hooks not installed" : ctx.error.c_str());
        return;
    }
    if (state.range(0) != 0) {
        SSL_CTX_set_mode(ctx.sctx, kModeReleaseBuffers);
        SSL_CTX_set_mode(ctx.cctx, kModeReleaseBuffers);
    }
    double hooked = 0, glibc = 0, buffers = 0;
    for (auto _ : state) {
        const long h0 = g_live_bytes;
        const long g0 = heap_in_use();
        SSL *s = nullptr;
        SSL *c = nullptr;
        if (!ctx.connect(nullptr, &s, &c)) {
            SSL_free(s);
            SSL_free(c);
            state.SkipWithError("handshake failed");
            break;
        }
        hooked = (double)(g_live_bytes - h0);
        glibc = (double)(heap_in_use() - g0);
        // Of which the record buffers both sides keep.
        size_t kept = 0;
        for (SSL *e : {s, c}) {
            const RECORD_LAYER &r = ssl_connection_of(e)->rlayer;
            kept += r.rrl != nullptr ? r.rrl->rbuf.len : 0;
            if (r.wrl != nullptr)
                for (size_t i = 0; i < r.wrl->out_slots; i++)
                    kept += r.wrl->out_bufs[i].len;
        }
        buffers = (double)kept;
        SSL_free(s);
        SSL_free(c);
    }
    state.counters["pair_bytes_hooks"] = hooked;
    state.counters["pair_bytes_heap"] = glibc;
    state.counters["record_buffer_bytes"] = buffers;
    // The fixed parts: per side one connection object and two record layers.
    state.counters["connection_object_bytes"] = (double)(2 * sizeof(SSL_CONNECTION));
    state.counters["record_layer_object_bytes"] = (double)(4 * sizeof(TSRN_RECORD_LAYER));
}

}  // namespace


// Each choice's pair sits side by side in the output.
int main(int argc, char **argv)
{
#ifdef HAVE_BENCH_GNUTLS
    gnutls_global_init();
#endif
    for (const KeyCase &k : kKeys) {
        for (Mode m : {Mode::kFull, Mode::kResumeDhe, Mode::kResumePsk}) {
            // Resumption does not depend on the server key: the P-256 case only.
            if (m != Mode::kFull && std::strcmp(k.name, "P256") != 0)
                continue;
            const std::string suffix = std::string("/TLS13/") + k.name + "/" + mode_name(m);
            benchmark::RegisterBenchmark(("BM_Handshake_Tessarn" + suffix).c_str(),
                                         BM_Handshake_Tessarn, &k, m);
#ifdef HAVE_BENCH_GNUTLS
            benchmark::RegisterBenchmark(("BM_Handshake_GnuTLS" + suffix).c_str(),
                                         BM_Handshake_GnuTLS, &k, m);
#endif
        }
    }
    // The ECH rows: the Ed25519 leaf (X25519 key exchange).
    benchmark::RegisterBenchmark("BM_HandshakeEch_Tessarn/TLS13/Ed25519/full", BM_HandshakeEch_Tessarn,
                                 &kKeys[0]);
    benchmark::RegisterBenchmark("BM_HandshakeEchOverPlain_Tessarn/TLS13/Ed25519/full",
                                 BM_HandshakeEchOverPlain_Tessarn, &kKeys[0]);
    for (const KeyCase &k : kKeys12) {
        for (Mode m : {Mode::kFull, Mode::kResumeId}) {
            const std::string suffix = std::string("/TLS12/") + k.name + "/" + mode_name(m);
            benchmark::RegisterBenchmark(("BM_Handshake_Tessarn" + suffix).c_str(),
                                         BM_Handshake_Tessarn, &k, m);
#ifdef HAVE_BENCH_GNUTLS
            benchmark::RegisterBenchmark(("BM_Handshake_GnuTLS" + suffix).c_str(),
                                         BM_Handshake_GnuTLS, &k, m);
#endif
        }
    }
    for (const KeyCase &k : kKeys)
        benchmark::RegisterBenchmark((std::string("BM_PublicKey_Tessarn/TLS13/") + k.name).c_str(),
                                     BM_PublicKey_Tessarn, &k)
            ->DenseRange(0, 3);
    for (const KeyCase &k : kKeys)
        benchmark::RegisterBenchmark((std::string("BM_CertDecode_Tessarn/TLS13/") + k.name).c_str(),
                                     BM_CertDecode_Tessarn, &k)
            ->Arg(0)
            ->Arg(1);
    for (const KeyCase &k : kKeys) {
        benchmark::RegisterBenchmark((std::string("BM_Idle_Tessarn/TLS13/") + k.name).c_str(),
                                     BM_Idle_Tessarn, &k)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(20);
#ifdef HAVE_BENCH_GNUTLS
        benchmark::RegisterBenchmark((std::string("BM_Idle_GnuTLS/TLS13/") + k.name).c_str(),
                                     BM_Idle_GnuTLS, &k)
            ->Iterations(20);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef HAVE_BENCH_GNUTLS
    gnutls_global_deinit();
#endif
    return 0;
}
