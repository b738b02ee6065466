// Bulk records through the record layers beside GnuTLS in the same run.
//   ours: a write layer and a read layer with keys installed directly over
//     one memory BIO: per iteration one record of the payload size is
//     protected, written, read and unprotected;
//   GnuTLS: a client/server pair in this process over push/pull memory
//     buffers after its handshake: gnutls_record_send on the client and
//     gnutls_record_recv on the server of the same size and suite.
// Suites: TLS 1.3 AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305; TLS 1.2
// AES-128-GCM, AES-128-CBC-SHA256 with encrypt-then-MAC and AES-128-CBC-SHA
// with MAC-then-encrypt (our stitched cipher). Payloads 16 KiB and 1 KiB.
// End to end: SSL_write on our client and SSL_read on our server after a
// TLS 1.3 handshake over two memory BIOs (TLS 1.3 AES-128-GCM and
// ChaCha20-Poly1305), beside the same GnuTLS rows.
// Multi-block: 64 KiB written as 4 batched records against the same bytes
// written record by record (ours only, as a ratio).
// The payload of both sides comes from one buffer at a fixed alignment
// (256 bytes into a page), so that neither side's copies depend on where the
// allocator placed the caller's buffer relative to its own (copies whose
// source and destination are a few bytes apart modulo 4096 run at half
// speed on this processor).
// Run pinned to one core, e.g. taskset -c 14 ./bench/tls_record.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"
#include "tessarn/bio.h"
#include "tessarn/evp.h"
#include "tessarn/ssl.h"

#ifdef HAVE_BENCH_GNUTLS
#include "gnutls_tls_pair.h"
#endif

namespace {

struct BenchSuite {
    const char *name;
    int version;
    const char *cipher;
    const char *digest;
    size_t keylen, ivlen, mackeylen, taglen;
    int etm;
    const char *gnutls_priority;
    bool gnutls_certificate;
};

#define G12 "NONE:+VERS-TLS1.2:+PSK:+COMP-NULL:+SIGN-ALL:"
#define G13 "NONE:+VERS-TLS1.3:+PSK:+GROUP-ALL:+SIGN-ALL:"
#define G13C "NONE:+VERS-TLS1.3:+GROUP-ALL:+SIGN-ALL:+CTYPE-X509:"

const BenchSuite kBenchSuites[] = {
    {"TLS13_AES128GCM", 0x304, "AES-128-GCM", nullptr, 16, 12, 0, 16, 0, G13 "+AES-128-GCM:+AEAD",
     false},
    {"TLS13_AES256GCM", 0x304, "AES-256-GCM", nullptr, 32, 12, 0, 16, 0, G13C "+AES-256-GCM:+AEAD",
     true},
    {"TLS13_CHACHA20", 0x304, "ChaCha20-Poly1305", nullptr, 32, 12, 0, 16, 0,
     G13 "+CHACHA20-POLY1305:+AEAD", false},
    {"TLS12_AES128GCM", 0x303, "AES-128-GCM", nullptr, 16, 4, 0, 16, 0, G12 "+AES-128-GCM:+AEAD",
     false},
    {"TLS12_AES128CBC_SHA256_ETM", 0x303, "AES-128-CBC", "SHA2-256", 16, 16, 32, 0, 1,
     G12 "+AES-128-CBC:+SHA256", false},
    {"TLS12_AES128CBC_SHA1_MTE", 0x303, "AES-128-CBC-HMAC-SHA1", "SHA1", 16, 16, 20, 0, 0,
     G12 "+AES-128-CBC:+SHA1:%NO_ETM", false},
};

// A payload of n bytes at the fixed alignment.
struct Payload {
    unsigned char *block;
    unsigned char *p;
    explicit Payload(size_t n)
        : block(static_cast<unsigned char *>(std::aligned_alloc(4096, (n + 256 + 4095) / 4096 * 4096)))
    {
        p = block + 256;
        std::fill(p, p + n, 0x5A);
    }
    Payload(const Payload &) = delete;
    Payload &operator=(const Payload &) = delete;
    ~Payload() { std::free(block); }
};

// A layer over `bio` with fixed keys.
TSRN_RECORD_LAYER *bench_layer(const BenchSuite &s, int direction, BIO *bio, EVP_CIPHER *ciph,
                               EVP_MD *md)
{
    std::vector<unsigned char> key(s.keylen, 0x4B), iv(s.ivlen, 0x1F), mackey(s.mackeylen, 0x6D);
    int etm = s.etm;
    TSRN_PARAM settings[2] = {TSRN_PARAM_construct_int("use_etm", &etm),
                              TSRN_PARAM_construct_end()};
    TSRN_RECORD_LAYER *rl = nullptr;
    if (tsrn_tls_record_method.new_record_layer(
            nullptr, nullptr, s.version, 0, direction, RL_LEVEL_APPLICATION, 0, nullptr, 0,
            nullptr, key.data(), key.size(), iv.data(), iv.size(),
            mackey.empty() ? nullptr : mackey.data(), mackey.size(), nullptr, ciph, s.taglen,
            md != nullptr ? RL_NID_HMAC : 0, md, nullptr, nullptr, nullptr, bio, nullptr, 0,
            settings, nullptr, nullptr, nullptr, nullptr, &rl)
        != TSRN_RECORD_RETURN_SUCCESS)
        return nullptr;
    return rl;
}

// Writer, reader and the memory between them.
struct OurPair {
    BIO *bio = BIO_new(BIO_s_mem());
    EVP_CIPHER *ciph = nullptr;
    EVP_MD *md = nullptr;
    TSRN_RECORD_LAYER *w = nullptr, *r = nullptr;
    explicit OurPair(const BenchSuite &s)
    {
        ciph = EVP_CIPHER_fetch(nullptr, s.cipher, nullptr);
        md = s.digest != nullptr ? EVP_MD_fetch(nullptr, s.digest, nullptr) : nullptr;
        if (ciph == nullptr)
            return;
        w = bench_layer(s, RL_DIR_WRITE, bio, ciph, md);
        r = bench_layer(s, RL_DIR_READ, bio, ciph, md);
    }
    OurPair(const OurPair &) = delete;
    OurPair &operator=(const OurPair &) = delete;
    ~OurPair()
    {
        tsrn_tls_record_method.free_layer(w);
        tsrn_tls_record_method.free_layer(r);
        EVP_CIPHER_free(ciph);
        EVP_MD_free(md);
        BIO_free(bio);
    }
};

void BM_Record_Tessarn(benchmark::State &state, const BenchSuite *s)
{
    const TSRN_RECORD_METHOD &m = tsrn_tls_record_method;
    OurPair p(*s);
    if (p.w == nullptr || p.r == nullptr) {
        state.SkipWithError("suite not available");
        return;
    }
    const size_t size = (size_t)state.range(0);
    Payload data(size);
    RECORD_TEMPLATE t = {SSL3_RT_APPLICATION_DATA, s->version == 0x304 ? 0x303 : s->version, 0,
                         0, data.p, size};
    for (auto _ : state) {
        if (m.write_records(p.w, &t, 1) != 1) {
            state.SkipWithError("write failed");
            break;
        }
        void *h;
        int v;
        uint8_t type;
        const unsigned char *rec;
        size_t len;
        if (m.read_record(p.r, &h, &v, &type, &rec, &len, nullptr, nullptr) != 1
            || len != size) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(rec);
        m.release_record(p.r, h, len);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

// A connected TLS 1.3 pair of ours with one suite and the Ed25519 test
// certificate.
struct OurSslPair {
    SSL_CTX *sctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_server_method());
    SSL_CTX *cctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_client_method());
    SSL *server = nullptr, *client = nullptr;
    bool ok = false;
    explicit OurSslPair(const char *suite)
    {
        if (sctx == nullptr || cctx == nullptr || SSL_CTX_set_ciphersuites(sctx, suite) != 1
            || SSL_CTX_set_ciphersuites(cctx, suite) != 1
            || SSL_CTX_use_certificate_file(sctx, TESSARN_BENCH_CERTS_DIR "/ed25519-leaf.pem",
                                            SSL_FILETYPE_PEM)
                   != 1
            || SSL_CTX_use_PrivateKey_file(sctx, TESSARN_BENCH_CERTS_DIR "/ed25519-leaf.key",
                                           SSL_FILETYPE_PEM)
                   != 1)
            return;
        SSL_CTX_set_min_proto_version(sctx, TLS1_3_VERSION);
        SSL_CTX_set_min_proto_version(cctx, TLS1_3_VERSION);
        SSL_CTX_set_num_tickets(sctx, 0);
        server = SSL_new(sctx);
        client = SSL_new(cctx);
        BIO *c2s = BIO_new(BIO_s_mem());
        BIO *s2c = BIO_new(BIO_s_mem());
        if (server == nullptr || client == nullptr || c2s == nullptr || s2c == nullptr) {
            BIO_free(c2s);
            BIO_free(s2c);
            return;
        }
        BIO_up_ref(c2s);
        BIO_up_ref(s2c);
        SSL_set_bio(server, c2s, s2c);
        SSL_set_bio(client, s2c, c2s);
        int rc = 0, rs = 0;
        for (int i = 0; i < 16 && (rc != 1 || rs != 1); i++) {
            if (rc != 1)
                rc = SSL_connect(client);
            if (rs != 1)
                rs = SSL_accept(server);
        }
        ok = rc == 1 && rs == 1;
    }
    OurSslPair(const OurSslPair &) = delete;
    OurSslPair &operator=(const OurSslPair &) = delete;
    ~OurSslPair()
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
};

void BM_SSL_Tessarn(benchmark::State &state, const char *suite)
{
    OurSslPair p(suite);
    if (!p.ok) {
        state.SkipWithError("handshake failed");
        return;
    }
    const int size = (int)state.range(0);
    Payload data((size_t)size);
    std::vector<unsigned char> out((size_t)size);
    for (auto _ : state) {
        if (SSL_write(p.client, data.p, size) != size
            || SSL_read(p.server, out.data(), size) != size) {
            state.SkipWithError("SSL_write or SSL_read failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

#ifdef HAVE_BENCH_GNUTLS
void BM_Record_GnuTLS(benchmark::State &state, const BenchSuite *s)
{
    gnutls_peer::Pair p(s->gnutls_priority, s->gnutls_certificate);
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const size_t size = (size_t)state.range(0);
    Payload data(size);
    std::vector<unsigned char> out(size);
    for (auto _ : state) {
        if (gnutls_record_send(p.client.s, data.p, size) != (ssize_t)size
            || gnutls_record_recv(p.server.s, out.data(), out.size()) != (ssize_t)out.size()) {
            state.SkipWithError("GnuTLS record failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
#endif

// 64 KiB of application data with the stitched cipher: as one batch of
// records (range 1) or record by record through the ordinary path (range 0).
void BM_MultiBlock_Tessarn(benchmark::State &state)
{
    const TSRN_RECORD_METHOD &m = tsrn_tls_record_method;
    const BenchSuite &s = kBenchSuites[5];
    OurPair p(s);
    if (p.w == nullptr) {
        state.SkipWithError("the stitched cipher needs AES-NI");
        return;
    }
    const bool batch = state.range(0) != 0;
    std::vector<unsigned char> data(65536, 0x5A);
    size_t frag = 16384;
    const size_t n = batch ? m.max_records_for_write(p.w, 23, data.size(), 16384, &frag) : 4;
    if (!batch)
        frag = 15872;
    for (auto _ : state) {
        RECORD_TEMPLATE t[8];
        size_t off = 0;
        if (batch) {
            for (size_t i = 0; i < n; i++)
                t[i] = {23, 0x303, 0, 0, data.data() + i * frag, frag};
            m.write_records(p.w, t, n);
            off = n * frag;
        }
        while (off < data.size()) {
            const size_t len = std::min(frag, data.size() - off);
            t[0] = {23, 0x303, 0, 0, data.data() + off, len};
            m.write_records(p.w, t, 1);
            off += len;
        }
        benchmark::DoNotOptimize(BIO_ctrl_pending(p.bio));
        (void)BIO_reset(p.bio);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}

}  // namespace

// Each suite's pair sits side by side in the output.
int main(int argc, char **argv)
{
#ifdef HAVE_BENCH_GNUTLS
    gnutls_global_init();
#endif
    for (const BenchSuite &s : kBenchSuites) {
        for (int size : {16384, 1024}) {
            benchmark::RegisterBenchmark((std::string("BM_Record_Tessarn/") + s.name).c_str(),
                                         BM_Record_Tessarn, &s)
                ->Arg(size);
#ifdef HAVE_BENCH_GNUTLS
            benchmark::RegisterBenchmark((std::string("BM_Record_GnuTLS/") + s.name).c_str(),
                                         BM_Record_GnuTLS, &s)
                ->Arg(size);
#endif
            const char *suite = std::string(s.name) == "TLS13_AES128GCM"  ? "TLS_AES_128_GCM_SHA256"
                                : std::string(s.name) == "TLS13_CHACHA20" ? "TLS_CHACHA20_POLY1305_SHA256"
                                                                          : nullptr;
            if (suite != nullptr)
                benchmark::RegisterBenchmark((std::string("BM_SSL_Tessarn/") + s.name).c_str(),
                                             BM_SSL_Tessarn, suite)
                    ->Arg(size);
        }
    }
    benchmark::RegisterBenchmark("BM_MultiBlock_Tessarn", BM_MultiBlock_Tessarn)->Arg(0)->Arg(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef HAVE_BENCH_GNUTLS
    gnutls_global_deinit();
#endif
    return 0;
}

#undef G12
#undef G13
#undef G13C
