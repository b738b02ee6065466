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

Bytes read_vector(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/x509/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// 0: the RSA-2048 leaf (about 1.2 KB), 1: the P-256 leaf (about 0.6 KB).
const Bytes &leaf(benchmark::State &state)
{
    static const Bytes certs[2] = {read_vector("bench_rsa2048.der"),
                                   read_vector("bench_p256.der")};
    state.SetLabel(state.range(0) == 0 ? "rsa2048 leaf" : "p256 leaf");
    return certs[state.range(0)];
}

// With kFill, the decode is followed by the cache fill.
template <bool kFill>
void BM_Tessarn(benchmark::State &state)
{
    const Bytes &der = leaf(state);
    for (auto _ : state) {
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr || (kFill && X509_check_purpose(x, -1, 0) != 1)) {
            state.SkipWithError("decode or cache fill failed");
            X509_free(x);
            break;
        }
        if (kFill)
            benchmark::DoNotOptimize(X509_key_usage_bits(x));
        X509_free(x);
    }
}
BENCHMARK(BM_Tessarn<true>)->Name("DecodeAndFill_Tessarn")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tessarn<false>)->Name("DecodeOnly_Tessarn")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BENCH_GNUTLS
// With kFill, the import is followed by the getters a verifier asks for
// first: key usage, basic constraints, each subject alternative name.
template <bool kFill>
void BM_GnuTLS(benchmark::State &state)
{
    const Bytes &der = leaf(state);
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
        if (kFill) {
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
        }
        gnutls_x509_crt_deinit(crt);
    }
}
BENCHMARK(BM_GnuTLS<true>)->Name("DecodeAndFill_GnuTLS")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GnuTLS<false>)->Name("DecodeOnly_GnuTLS")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
