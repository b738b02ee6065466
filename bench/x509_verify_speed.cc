// Chain verification: a leaf and its intermediate, untrusted, against a
// store of 100 roots that holds their root, for RSA-2048, P-256 and Ed25519
// chains (the good chains of the differential corpus,
// test/vectors/x509_verify/diff/). Ours is X509_verify_cert; beside it
// GnuTLS's gnutls_x509_trust_list_verify_crt2 over a trust list of the same
// roots and Botan 2's x509_path_validate over an in-memory store of them.
// Every certificate is decoded once, before the timed loop; each iteration
// is one whole verification (context set-up, chain building, extension
// checks, two signatures, validity periods).
//
// The 99 other roots are copies of the real root whose subject common name
// is "Bench Root N" (re-encoded, so their signatures no longer verify; no
// verifier looks at them past the name).
#include <cstdint>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/certstor.h>
#include <botan/x509cert.h>
#include <botan/x509path.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRoots = 100;
// Inside the corpus' validity periods (2020 to 2095); GnuTLS, which has no
// check-time input, uses the current time, also inside them.
constexpr time_t kCheckTime = 1798761600;  // 2027-01-01

const char *const kKinds[] = {"rsa", "p256", "ed25519"};

std::vector<X509 *> read_pem(const std::string &file)
{
    std::vector<X509 *> out;
    const std::string path = std::string(TESSARN_BENCH_VECTORS_DIR "/x509_verify/diff/") + file;
    BIO *b = BIO_new_file(path.c_str(), "r");
    if (b == nullptr)
        return out;
    while (X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr))
        out.push_back(x);
    ERR_clear_error();
    BIO_free(b);
    return out;
}

Bytes encode(const X509 *x)
{
    unsigned char *out = nullptr;
    const int n = i2d_X509(x, &out);
    Bytes b(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    return b;
}

// DER of the chain (leaf, intermediate) and of the 100 roots, the real one
// last, for one key type.
struct Corpus {
    Bytes leaf, ica;
    std::vector<Bytes> roots;
};

Corpus make_corpus(const char *kind)
{
    Corpus c;
    std::vector<X509 *> root = read_pem(std::string(kind) + "_root.pem");
    std::vector<X509 *> chain = read_pem(std::string(kind) + "_good3.chain.pem");
    if (root.size() != 1 || chain.size() != 2)
        return c;
    c.leaf = encode(chain[0]);
    c.ica = encode(chain[1]);
    for (int i = 0; i + 1 < kRoots; i++) {
        const Bytes der = encode(root[0]);
        const unsigned char *p = der.data();
        X509 *copy = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        X509_NAME *n = X509_NAME_new();
        const std::string cn = "Bench Root " + std::to_string(i);
        X509_NAME_add_entry_from_text(n, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(cn.c_str()), -1,
                                      -1, 0);
        X509_set_subject_name(copy, n);
        X509_set_issuer_name(copy, n);
        c.roots.push_back(encode(copy));
        X509_NAME_free(n);
        X509_free(copy);
    }
    c.roots.push_back(encode(root[0]));
    for (X509 *x : root)
        X509_free(x);
    for (X509 *x : chain)
        X509_free(x);
    return c;
}

const Corpus &corpus(int kind)
{
    static const Corpus c[3] = {make_corpus(kKinds[0]), make_corpus(kKinds[1]),
                                make_corpus(kKinds[2])};
    return c[kind];
}

X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

void label(benchmark::State &state)
{
    state.SetLabel(kKinds[state.range(0)]);
}

// ---- Ours ----

void BM_Ours_VerifyCert(benchmark::State &state)
{
    const Corpus &c = corpus(static_cast<int>(state.range(0)));
    if (c.roots.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    X509_STORE *store = X509_STORE_new();
    for (const Bytes &der : c.roots) {
        X509 *x = decode(der);
        X509_STORE_add_cert(store, x);
        X509_free(x);
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), kCheckTime);
    X509 *leaf = decode(c.leaf);
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    X509_add_cert(untrusted, decode(c.ica), 0);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    for (auto _ : state) {
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        if (X509_verify_cert(ctx) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    X509_STORE_CTX_free(ctx);
    TSRN_STACK_OF_X509_free(untrusted);
    X509_free(leaf);
    X509_STORE_free(store);
    state.SetItemsProcessed(state.iterations());
    label(state);
}
BENCHMARK(BM_Ours_VerifyCert)->DenseRange(0, 2);

// The two signature checks of that verification alone (leaf by the
// intermediate's key, intermediate by the root's): its share of the whole.
void BM_Ours_TwoSignatures(benchmark::State &state)
{
    const Corpus &c = corpus(static_cast<int>(state.range(0)));
    if (c.roots.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    X509 *leaf = decode(c.leaf), *ica = decode(c.ica), *root = decode(c.roots.back());
    for (auto _ : state) {
        if (X509_verify(leaf, X509_get0_pubkey(ica)) != 1
            || X509_verify(ica, X509_get0_pubkey(root)) != 1) {
            state.SkipWithError("signature check failed");
            break;
        }
    }
    X509_free(leaf);
    X509_free(ica);
    X509_free(root);
    state.SetItemsProcessed(state.iterations());
    label(state);
}
BENCHMARK(BM_Ours_TwoSignatures)->DenseRange(0, 2);

// ---- GnuTLS ----
#ifdef HAVE_BENCH_GNUTLS

gnutls_x509_crt_t import(const Bytes &der)
{
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    const gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                              static_cast<unsigned>(der.size())};
    if (gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
        gnutls_x509_crt_deinit(crt);
        return nullptr;
    }
    return crt;
}

void BM_GnuTLS_TrustListVerifyCrt2(benchmark::State &state)
{
    const Corpus &c = corpus(static_cast<int>(state.range(0)));
    if (c.roots.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    gnutls_x509_trust_list_t list = nullptr;
    gnutls_x509_trust_list_init(&list, kRoots);
    std::vector<gnutls_x509_crt_t> cas;
    for (const Bytes &der : c.roots)
        cas.push_back(import(der));
    gnutls_x509_trust_list_add_cas(list, cas.data(), static_cast<unsigned>(cas.size()), 0);
    gnutls_x509_crt_t chain[2] = {import(c.leaf), import(c.ica)};
    for (auto _ : state) {
        unsigned status = ~0u;
        if (gnutls_x509_trust_list_verify_crt2(list, chain, 2, nullptr, 0, 0, &status, nullptr)
                < 0
            || status != 0) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    gnutls_x509_crt_deinit(chain[0]);
    gnutls_x509_crt_deinit(chain[1]);
    gnutls_x509_trust_list_deinit(list, 1);  // with the roots it took over
    state.SetItemsProcessed(state.iterations());
    label(state);
}
BENCHMARK(BM_GnuTLS_TrustListVerifyCrt2)->DenseRange(0, 2);

#endif

// ---- Botan ----
#ifdef HAVE_BENCH_BOTAN

void BM_Botan_PathValidate(benchmark::State &state)
{
    const Corpus &c = corpus(static_cast<int>(state.range(0)));
    if (c.roots.empty()) {
        state.SkipWithError("corpus missing");
        return;
    }
    Botan::Certificate_Store_In_Memory store;
    for (const Bytes &der : c.roots)
        store.add_certificate(Botan::X509_Certificate(der));
    const std::vector<Botan::X509_Certificate> chain = {Botan::X509_Certificate(c.leaf),
                                                        Botan::X509_Certificate(c.ica)};
    const Botan::Path_Validation_Restrictions restrictions;
    const auto when = std::chrono::system_clock::from_time_t(kCheckTime);
    for (auto _ : state) {
        const Botan::Path_Validation_Result r = Botan::x509_path_validate(
            chain, restrictions, store, "", Botan::Usage_Type::UNSPECIFIED, when);
        if (!r.successful_validation()) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    label(state);
}
BENCHMARK(BM_Botan_PathValidate)->DenseRange(0, 2);

#endif

}  // namespace

BENCHMARK_MAIN();
