// Chain verification with CRL checking for the whole chain: a leaf and its
// intermediate (untrusted) under a trusted root, with the root's and the
// intermediate's CRLs of 1,000 entries each (none of them the chain's;
// test/vectors/x509_revocation/). Ours is X509_verify_cert with
// X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL, the CRLs either in the
// store or offered with the request; beside it GnuTLS's
// gnutls_x509_trust_list_verify_crt2 over a trust list holding the root and
// both CRLs. Every certificate and CRL is decoded once, before the timed
// loop. GnuTLS checks a CRL's signature at most once, when it joins the
// trust list (the intermediate's joins unchecked: the intermediate is not a
// CA of the list), and never while verifying; ours are checked in every
// verification (two CRL signatures besides the two certificate
// signatures), as RFC 5280 section 6.3.3 asks of each use.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read(const char *name)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/x509_revocation/") + name,
                    std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Corpus {
    Bytes root = read("root.der"), inter = read("inter.der"), leaf = read("leaf.der");
    Bytes root_crl = read("root_crl_1000.der"), inter_crl = read("inter_crl_1000.der");
    bool ok() const { return !root.empty() && !root_crl.empty() && !inter_crl.empty(); }
};

const Corpus &corpus()
{
    static const Corpus c;
    return c;
}

X509 *cert(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

X509_CRL *crl(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
}

// ---- Ours ----

// range(0): 0 the CRLs in the store, 1 offered with the request.
void BM_Ours_VerifyCrlAll(benchmark::State &state)
{
    const Corpus &c = corpus();
    if (!c.ok()) {
        state.SkipWithError("corpus missing");
        return;
    }
    const bool in_store = state.range(0) == 0;
    X509_STORE *store = X509_STORE_new();
    X509 *root = cert(c.root), *inter = cert(c.inter), *leaf = cert(c.leaf);
    X509_STORE_add_cert(store, root);
    X509_CRL *crls[2] = {crl(c.root_crl), crl(c.inter_crl)};
    STACK_OF(X509_CRL) *offered = sk_X509_CRL_new_null();
    for (X509_CRL *x : crls) {
        if (in_store)
            X509_STORE_add_crl(store, x);
        else
            sk_X509_CRL_push(offered, x);
    }
    X509_VERIFY_PARAM_set_flags(X509_STORE_get0_param(store),
                                X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, inter);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    for (auto _ : state) {
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        if (!in_store)
            X509_STORE_CTX_set0_crl_list(ctx, offered);
        if (X509_verify_cert(ctx) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    sk_X509_CRL_free(offered);
    for (X509_CRL *x : crls)
        X509_CRL_free(x);
    for (X509 *x : {root, inter, leaf})
        X509_free(x);
    X509_STORE_free(store);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(in_store ? "CRLs in the store" : "CRLs with the request");
}
BENCHMARK(BM_Ours_VerifyCrlAll)->Arg(0)->Arg(1);

// ---- GnuTLS ----
#ifdef HAVE_BENCH_GNUTLS

gnutls_datum_t datum(const Bytes &der)
{
    return {const_cast<unsigned char *>(der.data()), static_cast<unsigned>(der.size())};
}

gnutls_x509_crt_t gcert(const Bytes &der)
{
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    const gnutls_datum_t d = datum(der);
    gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER);
    return crt;
}

void BM_GnuTLS_TrustListVerifyCrlAll(benchmark::State &state)
{
    const Corpus &c = corpus();
    if (!c.ok()) {
        state.SkipWithError("corpus missing");
        return;
    }
    gnutls_x509_trust_list_t list = nullptr;
    gnutls_x509_trust_list_init(&list, 0);
    gnutls_x509_crt_t root = gcert(c.root);
    gnutls_x509_trust_list_add_cas(list, &root, 1, 0);
    gnutls_x509_crl_t crls[2];
    const Bytes *ders[2] = {&c.root_crl, &c.inter_crl};
    for (int i = 0; i < 2; i++) {
        gnutls_x509_crl_init(&crls[i]);
        const gnutls_datum_t d = datum(*ders[i]);
        gnutls_x509_crl_import(crls[i], &d, GNUTLS_X509_FMT_DER);
    }
    // The list takes the CRLs over. The root's CRL is checked against the
    // list's CA on the way in; the intermediate is no CA of the list, so its
    // CRL joins unchecked.
    if (gnutls_x509_trust_list_add_crls(list, &crls[0], 1, GNUTLS_TL_VERIFY_CRL, 0) != 1
        || gnutls_x509_trust_list_add_crls(list, &crls[1], 1, 0, 0) != 1) {
        state.SkipWithError("CRLs refused");
        gnutls_x509_trust_list_deinit(list, 1);
        return;
    }
    gnutls_x509_crt_t chain[2] = {gcert(c.leaf), gcert(c.inter)};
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
    gnutls_x509_trust_list_deinit(list, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GnuTLS_TrustListVerifyCrlAll);

#endif

}  // namespace

BENCHMARK_MAIN();
