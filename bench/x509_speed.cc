// Distinguished names: comparing two decoded 5-attribute names that are
// equal (after case and white-space folding) or differ in the last
// attribute, and decoding one, side by side with Botan (X509_DN, whose
// comparison folds the same way) and GnuTLS (gnutls_x509_dn_import; GnuTLS
// offers no public comparison of names).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bench_peers.h"
#include "tessarn/x509.h"

#include <fstream>
#include <iterator>

#ifdef HAVE_BENCH_BOTAN
#include <botan/ber_dec.h>
#include <botan/data_src.h>
#include <botan/pkix_types.h>
#include <botan/x509cert.h>
#endif
#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes tlv(uint8_t tag, const Bytes &content)
{
    Bytes out{tag, static_cast<uint8_t>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// One RDN per (id-at arc, string tag, value).
Bytes name_der(const std::vector<std::tuple<uint8_t, uint8_t, std::string>> &attrs)
{
    Bytes rdns;
    for (const auto &[arc, tag, value] : attrs) {
        Bytes atv = tlv(0x06, {0x55, 0x04, arc});
        const Bytes v = tlv(tag, Bytes(value.begin(), value.end()));
        atv.insert(atv.end(), v.begin(), v.end());
        const Bytes rdn = tlv(0x31, tlv(0x30, atv));
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return tlv(0x30, rdns);
}

const Bytes &name_a()
{
    static const Bytes d = name_der({{6, 0x13, "US"},
                                     {8, 0x0C, "California"},
                                     {10, 0x0C, "Example Corporation"},
                                     {11, 0x0C, "Engineering Department"},
                                     {3, 0x0C, "www.example.com"}});
    return d;
}

// Equal to name_a after folding: other case, runs of spaces, other types.
const Bytes &name_b_equal()
{
    static const Bytes d = name_der({{6, 0x0C, "us"},
                                     {8, 0x13, "CALIFORNIA"},
                                     {10, 0x0C, "example  corporation"},
                                     {11, 0x13, " Engineering Department "},
                                     {3, 0x0C, "WWW.EXAMPLE.COM"}});
    return d;
}

const Bytes &name_b_differs()
{
    static const Bytes d = name_der({{6, 0x13, "US"},
                                     {8, 0x0C, "California"},
                                     {10, 0x0C, "Example Corporation"},
                                     {11, 0x0C, "Engineering Department"},
                                     {3, 0x0C, "www.example.org"}});
    return d;
}

const Bytes &second(int equal)
{
    return equal ? name_b_equal() : name_b_differs();
}

X509_NAME *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
}

void BM_NameCmp_Tessarn(benchmark::State &st)
{
    X509_NAME *a = decode(name_a());
    X509_NAME *b = decode(second(static_cast<int>(st.range(0))));
    if (a == nullptr || b == nullptr) {
        st.SkipWithError("decode failed");
    } else {
        for (auto _ : st)
            benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    }
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(BM_NameCmp_Tessarn)->ArgName("equal")->Arg(1)->Arg(0);

void BM_NameDecode_Tessarn(benchmark::State &st)
{
    const Bytes &der = name_a();
    for (auto _ : st) {
        X509_NAME *n = decode(der);
        benchmark::DoNotOptimize(n);
        X509_NAME_free(n);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_NameDecode_Tessarn);

#ifdef HAVE_BENCH_BOTAN
Botan::X509_DN botan_dn(const Bytes &der)
{
    Botan::X509_DN dn;
    Botan::BER_Decoder(der.data(), der.size()).decode(dn);
    return dn;
}

void BM_NameCmp_Botan(benchmark::State &st)
{
    const Botan::X509_DN a = botan_dn(name_a());
    const Botan::X509_DN b = botan_dn(second(static_cast<int>(st.range(0))));
    if ((a == b) != (st.range(0) == 1))
        st.SkipWithError("Botan folds these names differently");
    for (auto _ : st)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_NameCmp_Botan)->ArgName("equal")->Arg(1)->Arg(0);

void BM_NameDecode_Botan(benchmark::State &st)
{
    const Bytes &der = name_a();
    for (auto _ : st) {
        Botan::X509_DN dn = botan_dn(der);
        benchmark::DoNotOptimize(dn);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_NameDecode_Botan);
#endif

#ifdef HAVE_BENCH_GNUTLS
void BM_NameDecode_GnuTLS(benchmark::State &st)
{
    const Bytes &der = name_a();
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    for (auto _ : st) {
        gnutls_x509_dn_t dn;
        if (gnutls_x509_dn_init(&dn) < 0 || gnutls_x509_dn_import(dn, &d) < 0) {
            st.SkipWithError("gnutls_x509_dn_import failed");
            break;
        }
        benchmark::DoNotOptimize(dn);
        gnutls_x509_dn_deinit(dn);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_NameDecode_GnuTLS);
#endif

// ---- Certificates: a 1.2 KB RSA-2048 and a 0.6 KB P-256 certificate from
// the test corpus (arg 0 and 1), decoded whole by each library, and
// encoded again by this one (from the kept to-be-signed bytes, and with
// them rebuilt).
const Bytes &cert_der(int64_t which)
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

// cert:0 is the RSA-2048 certificate, cert:1 the P-256 one.
#define BENCH_CERTS ->ArgName("cert")->Arg(0)->Arg(1)

void BM_CertDecode_Tessarn(benchmark::State &st)
{
    const Bytes &der = cert_der(st.range(0));
    for (auto _ : st) {
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr) {
            st.SkipWithError("d2i_X509 failed");
            break;
        }
        benchmark::DoNotOptimize(x);
        X509_free(x);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_CertDecode_Tessarn) BENCH_CERTS;

void BM_CertEncode_Tessarn(benchmark::State &st)
{
    const Bytes &der = cert_der(st.range(0) & 1);
    const bool rebuild = st.range(0) >= 2;
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr) {
        st.SkipWithError("d2i_X509 failed");
        return;
    }
    Bytes out(der.size());
    for (auto _ : st) {
        if (rebuild)
            i2d_re_X509_tbs(x, nullptr);
        unsigned char *q = out.data();
        benchmark::DoNotOptimize(i2d_X509(x, &q));
    }
    bench::finish(st, der.size());
    X509_free(x);
}
// case 0, 1: RSA-2048 and P-256 from the kept bytes; 2, 3: the same with
// the to-be-signed part rebuilt each time.
BENCHMARK(BM_CertEncode_Tessarn)->ArgName("case")->DenseRange(0, 3);

#ifdef HAVE_BENCH_BOTAN
void BM_CertDecode_Botan(benchmark::State &st)
{
    const Bytes &der = cert_der(st.range(0));
    for (auto _ : st) {
        Botan::DataSource_Memory src(der.data(), der.size());
        Botan::X509_Certificate cert(src);
        benchmark::DoNotOptimize(cert);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_CertDecode_Botan) BENCH_CERTS;
#endif

#ifdef HAVE_BENCH_GNUTLS
// Import, then the raw subject name (GnuTLS reads fields on demand).
void BM_CertDecode_GnuTLS(benchmark::State &st)
{
    const Bytes &der = cert_der(st.range(0));
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    for (auto _ : st) {
        gnutls_x509_crt_t crt;
        gnutls_datum_t dn;
        if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0
            || gnutls_x509_crt_get_raw_dn(crt, &dn) < 0) {
            st.SkipWithError("gnutls_x509_crt_import failed");
            break;
        }
        benchmark::DoNotOptimize(dn.data);
        gnutls_free(dn.data);
        gnutls_x509_crt_deinit(crt);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_CertDecode_GnuTLS) BENCH_CERTS;

void BM_CertEncode_GnuTLS(benchmark::State &st)
{
    const Bytes &der = cert_der(st.range(0));
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
        st.SkipWithError("gnutls_x509_crt_import failed");
        return;
    }
    Bytes out(der.size() + 16);
    for (auto _ : st) {
        size_t n = out.size();
        benchmark::DoNotOptimize(gnutls_x509_crt_export(crt, GNUTLS_X509_FMT_DER, out.data(), &n));
    }
    bench::finish(st, der.size());
    gnutls_x509_crt_deinit(crt);
}
BENCHMARK(BM_CertEncode_GnuTLS) BENCH_CERTS;
#endif

}  // namespace

BENCHMARK_MAIN();
