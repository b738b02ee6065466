// The certificate store's by-subject query: X509_STORE_CTX_get1_certs in
// stores of 1, 100 and 10,000 roots with distinct subjects, against the
// issuer look-up of a GnuTLS trust list holding the same roots
// (gnutls_x509_trust_list_get_issuer for a certificate issued under that
// subject); and 1, 2, 4 and 8 threads querying one store or one trust list.
//
// The roots are copies of one corpus CA whose subject common name is
// "Bench Root N" (re-encoded, so their signatures no longer verify; neither
// look-up checks signatures). The certificates to find issuers for are
// copies of the corpus end entity whose issuer names those roots.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/crypto.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_vector(const char *rel)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

Bytes encode(const X509 *x)
{
    unsigned char *out = nullptr;
    const int n = i2d_X509(x, &out);
    Bytes b(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    return b;
}

X509_NAME *root_name(int i)
{
    X509_NAME *n = X509_NAME_new();
    const std::string cn = "Bench Root " + std::to_string(i);
    X509_NAME_add_entry_from_text(n, "O", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char *>("Tessarn Bench"), -1,
                                  -1, 0);
    X509_NAME_add_entry_from_text(n, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    return n;
}

// n roots and n certificates issued under their names, as DER.
struct Corpus {
    std::vector<Bytes> roots, leaves;
};

Corpus make_corpus(int n)
{
    const Bytes ca = read_vector("x509/certtool_p256_ca.der");
    const Bytes ee = read_vector("x509/certtool_p256_ee.der");
    Corpus c;
    for (int i = 0; i < n; i++) {
        X509_NAME *name = root_name(i);
        X509 *root = decode(ca);
        X509 *leaf = decode(ee);
        X509_set_subject_name(root, name);
        X509_set_issuer_name(root, name);
        X509_set_issuer_name(leaf, name);
        c.roots.push_back(encode(root));
        c.leaves.push_back(encode(leaf));
        X509_free(root);
        X509_free(leaf);
        X509_NAME_free(name);
    }
    return c;
}

// ---- Ours ----

struct OurStore {
    X509_STORE *store = X509_STORE_new();
    std::vector<X509_NAME *> issuers;  // of the leaves, as the chain builder asks
    explicit OurStore(const Corpus &c)
    {
        for (const Bytes &der : c.roots) {
            X509 *x = decode(der);
            X509_STORE_add_cert(store, x);
            X509_free(x);
        }
        for (const Bytes &der : c.leaves) {
            X509 *x = decode(der);
            issuers.push_back(X509_NAME_dup(X509_get_issuer_name(x)));
            X509_free(x);
        }
    }
};

OurStore &our_store(int n)
{
    static OurStore s1(make_corpus(1)), s100(make_corpus(100)), s10000(make_corpus(10000));
    return n == 1 ? s1 : n == 100 ? s100 : s10000;
}

void BM_Ours_Get1Certs(benchmark::State &state)
{
    OurStore &s = our_store(static_cast<int>(state.range(0)));
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, s.store, nullptr, nullptr);
    // Each thread walks the names from its own start.
    size_t i = static_cast<size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        STACK_OF(X509) *sk = X509_STORE_CTX_get1_certs(ctx, s.issuers[i % s.issuers.size()]);
        if (sk == nullptr || sk_X509_num(sk) != 1) {
            state.SkipWithError("issuer not found");
            TSRN_STACK_OF_X509_free(sk);
            break;
        }
        TSRN_STACK_OF_X509_free(sk);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
    X509_STORE_CTX_free(ctx);
}
BENCHMARK(BM_Ours_Get1Certs)->Arg(1)->Arg(100)->Arg(10000);
// Aggregate queries per second of 1, 2, 4 and 8 threads on one store.
BENCHMARK(BM_Ours_Get1Certs)->Arg(10000)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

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

struct TrustList {
    gnutls_x509_trust_list_t list = nullptr;
    std::vector<gnutls_x509_crt_t> leaves;
    explicit TrustList(const Corpus &c)
    {
        // A hash table as large as the list, GnuTLS's best case.
        gnutls_x509_trust_list_init(&list, static_cast<unsigned>(c.roots.size()));
        std::vector<gnutls_x509_crt_t> cas;
        for (const Bytes &der : c.roots)
            cas.push_back(import(der));
        // The list takes the certificates over.
        gnutls_x509_trust_list_add_cas(list, cas.data(), static_cast<unsigned>(cas.size()), 0);
        for (const Bytes &der : c.leaves)
            leaves.push_back(import(der));
    }
};

TrustList &trust_list(int n)
{
    static TrustList t1(make_corpus(1)), t100(make_corpus(100)), t10000(make_corpus(10000));
    return n == 1 ? t1 : n == 100 ? t100 : t10000;
}

void BM_GnuTLS_TrustListGetIssuer(benchmark::State &state)
{
    TrustList &t = trust_list(static_cast<int>(state.range(0)));
    size_t i = static_cast<size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        gnutls_x509_crt_t issuer = nullptr;
        if (gnutls_x509_trust_list_get_issuer(t.list, t.leaves[i % t.leaves.size()], &issuer, 0)
                < 0
            || issuer == nullptr) {
            state.SkipWithError("issuer not found");
            break;
        }
        benchmark::DoNotOptimize(issuer);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GnuTLS_TrustListGetIssuer)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_GnuTLS_TrustListGetIssuer)->Arg(10000)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
