// Verification of an issuer-signed OCSP response (RSA-2048 and P-256):
// OCSP_basic_verify against a store holding the CA (signature, the
// responder's chain and the issuer check) beside GnuTLS
// gnutls_ocsp_resp_verify_direct with the CA certificate (signature and
// signer checks). The responses are decoded once, outside the timing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/gnutls.h>
#include <gnutls/ocsp.h>
#include <gnutls/x509.h>
#endif

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<unsigned char> slurp(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/ocsp/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Arg 0: RSA-2048; 1: P-256.
const char *resp_name(int64_t a)
{
    return a == 0 ? "resp_good.der" : "resp_ec_good.der";
}
// Must pick the same key type as resp_name for the same argument, since the response is checked
// against this CA.
const char *ca_name(int64_t a)
{
    return a == 0 ? "ca.der" : "ec_ca.der";
}

void BM_OcspVerify_Tessarn(benchmark::State &state)
{
    auto r = slurp(resp_name(state.range(0)));
    auto c = slurp(ca_name(state.range(0)));
    // The decoder advances the pointer it is given, so it gets p rather than the vector's own
    // pointer, and p is set again before the certificate is decoded.
    const unsigned char *p = r.data();
    OCSP_RESPONSE *resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(r.size()));
    // The get1 call hands back a reference of its own, which is why bs and resp are both freed at
    // the end.
    OCSP_BASICRESP *bs = OCSP_response_get1_basic(resp);
    p = c.data();
    X509 *ca = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
    X509_STORE *st = X509_STORE_new();
    X509_STORE_add_cert(st, ca);
    for (auto _ : state) {
        // No extra certificates are passed. SkipWithError does not leave a range-based loop by
        // itself, hence the break; the clean-up below still runs.
        if (OCSP_basic_verify(bs, nullptr, st, 0) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    X509_STORE_free(st);
    X509_free(ca);
    OCSP_BASICRESP_free(bs);
    OCSP_RESPONSE_free(resp);
}
BENCHMARK(BM_OcspVerify_Tessarn)->ArgName("p256")->Arg(0)->Arg(1);

#ifdef HAVE_BENCH_GNUTLS
void BM_OcspVerify_GnuTLS(benchmark::State &state)
{
    auto r = slurp(resp_name(state.range(0)));
    auto c = slurp(ca_name(state.range(0)));
    gnutls_ocsp_resp_t resp;
    gnutls_x509_crt_t ca;
    // Both datums only point into r and c, so the vectors must outlive the imports.
    gnutls_datum_t rd = {r.data(), static_cast<unsigned>(r.size())};
    gnutls_datum_t cd = {c.data(), static_cast<unsigned>(c.size())};
    gnutls_ocsp_resp_init(&resp);
    gnutls_ocsp_resp_import(resp, &rd);
    gnutls_x509_crt_init(&ca);
    gnutls_x509_crt_import(ca, &cd, GNUTLS_X509_FMT_DER);
    for (auto _ : state) {
        // Two results are checked: the return value tells whether the check could run, and verify
        // holds the outcome, 0 meaning good. Starting at 1 means that a call which leaves verify
        // untouched does not count as success.
        unsigned verify = 1;
        if (gnutls_ocsp_resp_verify_direct(resp, ca, &verify, 0) != 0 || verify != 0) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    gnutls_x509_crt_deinit(ca);
    gnutls_ocsp_resp_deinit(resp);
}
BENCHMARK(BM_OcspVerify_GnuTLS)->ArgName("p256")->Arg(0)->Arg(1);
#endif

}  // namespace

BENCHMARK_MAIN();
