// The certificate extension cache of a typical leaf: a fresh decode
// followed by the cache fill (X509_check_purpose with id -1: key usage,
// basic constraints, alternative names and the rest of the extensions,
// the SHA-1 fingerprint and the signature information), side by side with
// GnuTLS importing the same certificate and reading its key usage, basic
// constraints and subject alternative names. The decode alone is measured
// beside it for both, so the cost of the fill shows on its own.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// 0: the RSA-2048 leaf (about 1.2 KB), 1: the P-256 leaf (about 0.6 KB).
const Bytes &leaf(int which)
{
    static const Bytes certs[2] = {
        [] {
            std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/x509/bench_rsa2048.der", std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }(),
        [] {
            std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/x509/bench_p256.der", std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }(),
    };
    return certs[which];
}

void label(benchmark::State &state)
{
    state.SetLabel(state.range(0) == 0 ? "rsa2048 leaf" : "p256 leaf");
}

void BM_DecodeAndFill_Tessarn(benchmark::State &state)
{
    const Bytes &der = leaf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr || X509_check_purpose(x, -1, 0) != 1) {
            state.SkipWithError("decode or cache fill failed");
            X509_free(x);
            break;
        }
        benchmark::DoNotOptimize(X509_key_usage_bits(x));
        X509_free(x);
    }
    label(state);
}
BENCHMARK(BM_DecodeAndFill_Tessarn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeOnly_Tessarn(benchmark::State &state)
{
    const Bytes &der = leaf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        benchmark::DoNotOptimize(x);
        X509_free(x);
    }
    label(state);
}
BENCHMARK(BM_DecodeOnly_Tessarn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BENCH_GNUTLS
// Import, then the getters a verifier asks for first.
void BM_DecodeAndFill_GnuTLS(benchmark::State &state)
{
    const Bytes &der = leaf(static_cast<int>(state.range(0)));
    const gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                              static_cast<unsigned>(der.size())};
    for (auto _ : state) {
        gnutls_x509_crt_t crt;
        gnutls_x509_crt_init(&crt);
        if (gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
            state.SkipWithError("import failed");
            gnutls_x509_crt_deinit(crt);
            break;
        }
        unsigned int ku = 0, crit = 0, ca = 0;
        int pathlen = 0;
        gnutls_x509_crt_get_key_usage(crt, &ku, &crit);
        gnutls_x509_crt_get_basic_constraints(crt, &crit, &ca, &pathlen);
        for (unsigned i = 0;; i++) {
            char name[256];
            size_t size = sizeof(name);
            if (gnutls_x509_crt_get_subject_alt_name(crt, i, name, &size, &crit) < 0)
                break;
        }
        benchmark::DoNotOptimize(ku);
        gnutls_x509_crt_deinit(crt);
    }
    label(state);
}
BENCHMARK(BM_DecodeAndFill_GnuTLS)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeOnly_GnuTLS(benchmark::State &state)
{
    const Bytes &der = leaf(static_cast<int>(state.range(0)));
    const gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                              static_cast<unsigned>(der.size())};
    for (auto _ : state) {
        gnutls_x509_crt_t crt;
        gnutls_x509_crt_init(&crt);
        benchmark::DoNotOptimize(gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER));
        gnutls_x509_crt_deinit(crt);
    }
    label(state);
}
BENCHMARK(BM_DecodeOnly_GnuTLS)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
