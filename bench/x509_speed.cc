// Distinguished names: comparing two decoded 5-attribute names that are
// equal (after case and white-space folding) or differ in the last
// attribute, and decoding one, side by side with Botan (X509_DN, whose
// comparison folds the same way) and GnuTLS (gnutls_x509_dn_import; GnuTLS
// offers no public comparison of names); CRL decoding and look-ups (below).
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
#include <botan/pkcs10.h>
#include <botan/pkix_types.h>
#include <botan/x509cert.h>
#endif
#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Writes one DER element with a single length byte, so content may be at most 127 bytes: from 128
// on the byte would have its top bit set and no longer be a short-form length. The longest content
// passed in is the body of name_b_equal, 13 + 21 + 31 + 35 + 26 = 126 bytes, so lengthening that
// name by two characters already breaks its encoding.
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
        // The attribute type is an OBJECT IDENTIFIER of three content bytes: 2.5 packs into 2 * 40
        // + 5 = 0x55, then 4, then the arc, which must stay below 128 to fit in one byte.
        Bytes atv = tlv(0x06, {0x55, 0x04, arc});
        const Bytes v = tlv(tag, Bytes(value.begin(), value.end()));
        atv.insert(atv.end(), v.begin(), v.end());
        // Each SET holds exactly one SEQUENCE, so the DER rule on ordering the members of a SET
        // never comes into play. A value of n bytes takes 11 + n bytes in the end: "US" gives 13.
        const Bytes rdn = tlv(0x31, tlv(0x30, atv));
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return tlv(0x30, rdns);
}

const Bytes &name_a()
{
    // Built on the first call and kept for the life of the process, so callers may hold the
    // reference, and rows that fetch it before their loop don't time the building. The whole name
    // is 125 bytes.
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
    // Tag 0x0C is UTF8String and 0x13 PrintableString. The raw encodings of the two names differ
    // in length (128 bytes here, 125 for name_a), so a plain byte comparison would call them
    // different; only folding makes them equal.
    static const Bytes d = name_der({{6, 0x0C, "us"},
                                     {8, 0x13, "CALIFORNIA"},
                                     {10, 0x0C, "example  corporation"},
                                     {11, 0x13, " Engineering Department "},
                                     {3, 0x0C, "WWW.EXAMPLE.COM"}});
    return d;
}

const Bytes &name_b_differs()
{
    // Has the same tags and lengths as name_a and differs only in its last three bytes, "org" for
    // "com". Neither a length check nor an early attribute can settle the comparison.
    static const Bytes d = name_der({{6, 0x13, "US"},
                                     {8, 0x0C, "California"},
                                     {10, 0x0C, "Example Corporation"},
                                     {11, 0x0C, "Engineering Department"},
                                     {3, 0x0C, "www.example.org"}});
    return d;
}

// Maps the benchmark argument to the second operand: 1 gives the name that folds to name_a, 0 the
// one that doesn't. The Tessarn and Botan comparison rows both choose through it, so they work on
// the same pairs.
const Bytes &second(int equal)
{
    return equal ? name_b_equal() : name_b_differs();
}

X509_NAME *decode(const Bytes &der)
{
    // d2i moves the pointer it is given past what it read, so it gets a local copy. The caller
    // owns the returned name and must free it; null means the decode failed.
    const unsigned char *p = der.data();
    return d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
}

void BM_NameCmp_Tessarn(benchmark::State &st)
{
    // Both names are decoded before the loop, so the row times the comparison alone. The two frees
    // at the end are shared by the failure path and the normal one.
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
    // Botan reports malformed input by throwing, so there is no status to test here or in the
    // other Botan rows.
    Botan::BER_Decoder(der.data(), der.size()).decode(dn);
    return dn;
}

void BM_NameCmp_Botan(benchmark::State &st)
{
    const Botan::X509_DN a = botan_dn(name_a());
    const Botan::X509_DN b = botan_dn(second(static_cast<int>(st.range(0))));
    // Checks that Botan reaches the expected verdict before anything is timed; otherwise the row
    // would be set beside one that answers a different question. After SkipWithError the loop
    // below runs no iterations, so no early return is needed.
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
    // The datum type has a non-const pointer, hence the cast; the import only reads the bytes.
    // Unlike the pointer handed to d2i, the datum isn't advanced, so one made before the loop
    // serves every iteration.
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
    // Both files are read on the first call, whichever is asked for. A file that can't be opened
    // gives an empty vector rather than an error here, and the failure shows up later in the
    // decoder. Only 0 and 1 are valid indexes.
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
        // Reset on every pass, because d2i_X509 leaves the pointer at the end of the certificate;
        // a second decode from there would start beyond the data.
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop body
            // before the null certificate is used.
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
    // The low bit picks the certificate and values from 2 up ask for the rebuild: case 3 gives 3 &
    // 1 = 1, the P-256 certificate, with rebuild true.
    const Bytes &der = cert_der(st.range(0) & 1);
    const bool rebuild = st.range(0) >= 2;
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr) {
        st.SkipWithError("d2i_X509 failed");
        return;
    }
    // Allocated once, outside the timing. i2d_X509 gets no capacity and writes straight into this
    // buffer, so the encoding must not come out longer than the DER that was decoded, in the
    // rebuild cases too.
    Bytes out(der.size());
    for (auto _ : st) {
        if (rebuild)
            i2d_re_X509_tbs(x, nullptr);
        // i2d_X509 advances q past what it wrote, so q must return to the start each time;
        // otherwise the second pass would write beyond the end of out.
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
        // A source is used up by the parse that reads from it, so each iteration needs a new one,
        // and its construction is part of the measured time.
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
        // The raw name is a separate allocation owned by the caller, so it needs its own
        // gnutls_free besides the release of the certificate.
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
        // The size goes in as the buffer's capacity and comes back as the length written, so it is
        // set again before each export.
        size_t n = out.size();
        benchmark::DoNotOptimize(gnutls_x509_crt_export(crt, GNUTLS_X509_FMT_DER, out.data(), &n));
    }
    bench::finish(st, der.size());
    gnutls_x509_crt_deinit(crt);
}
BENCHMARK(BM_CertEncode_GnuTLS) BENCH_CERTS;
#endif

// ---- CRLs: a 10,000-entry CRL made by certtool (P-256), decoded whole,
// and decoded then asked about each of its 10,000 serials through a
// certificate of that serial from the CRL's issuer (the first look-up
// sorts the list here; GnuTLS scans it).
const Bytes &crl_der()
{
    static const Bytes d = [] {
        std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/crl/bench_10000.der", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }();
    return d;
}

const Bytes &crl_ca_der()
{
    static const Bytes d = [] {
        std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/crl/certtool_p256_ca.der", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }();
    return d;
}

// Must match the number of entries in bench_10000.der. It serves both as the number of
// certificates to build and as the number of hits required, so a file with fewer of these serials
// makes both look-up rows report an error.
constexpr int kCrlEntries = 10000;

// The serials the generator wrote: 0x10000000 + 7 i, four bytes.
std::vector<Bytes> crl_serials()
{
    std::vector<Bytes> out;
    for (uint32_t i = 0; i < kCrlEntries; i++) {
        // Written big-endian, as an INTEGER's content is: i = 0 gives 10 00 00 00 and i = 9999
        // gives 0x10000000 + 69993 = 10 01 11 69. The leading byte stays 0x10, so the top bit is
        // clear and no zero byte has to go in front.
        const uint32_t v = 0x10000000u + 7 * i;
        out.push_back({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    return out;
}

X509_CRL *crl_decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
}

void BM_CrlDecode_Tessarn(benchmark::State &st)
{
    const Bytes &der = crl_der();
    for (auto _ : st) {
        X509_CRL *crl = crl_decode(der);
        if (crl == nullptr) {
            st.SkipWithError("d2i_X509_CRL failed");
            break;
        }
        benchmark::DoNotOptimize(crl);
        X509_CRL_free(crl);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_CrlDecode_Tessarn)->Unit(benchmark::kMicrosecond);

void BM_CrlLookups_Tessarn(benchmark::State &st)
{
    std::vector<X509 *> certs;
    // Each certificate is a fresh decode of the CA certificate with only its serial number
    // replaced; the issuer name stays as decoded and nothing is signed again, which is enough for
    // a look-up by issuer and serial. All of this happens before the timed loop.
    for (const Bytes &serial : crl_serials()) {
        const unsigned char *p = crl_ca_der().data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(crl_ca_der().size()));
        if (x == nullptr
            || !ASN1_STRING_set1_data(X509_get_serialNumber(x), serial.data(), serial.size())) {
            st.SkipWithError("certificate set-up failed");
            // This certificate hasn't joined the vector yet, so the release loop at the end
            // wouldn't reach it.
            X509_free(x);
            break;
        }
        certs.push_back(x);
    }
    for (auto _ : st) {
        if (certs.size() != kCrlEntries)
            break;
        // Decoded anew in every iteration, because the first look-up sorts the list inside the CRL
        // object. With one CRL kept across iterations, only the first would pay for the sort.
        X509_CRL *crl = crl_decode(crl_der());
        int revoked = 0;
        // Only a result of exactly 1 counts as revoked. The serials are all distinct and all
        // expected in the list, so the total must be exactly 10,000; the check on it also keeps
        // the look-ups from being optimised away.
        for (X509 *x : certs)
            revoked += X509_CRL_get0_by_cert(crl, nullptr, x) == 1;
        X509_CRL_free(crl);
        if (revoked != kCrlEntries) {
            st.SkipWithError("a serial was not found");
            break;
        }
    }
    for (X509 *x : certs)
        X509_free(x);
}
// One iteration is a decode plus 10,000 look-ups, so 1 ms in the report means 100 ns per look-up,
// with the decode and the sort spread over them.
BENCHMARK(BM_CrlLookups_Tessarn)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BENCH_GNUTLS
void BM_CrlDecode_GnuTLS(benchmark::State &st)
{
    const Bytes &der = crl_der();
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    for (auto _ : st) {
        gnutls_x509_crl_t crl;
        if (gnutls_x509_crl_init(&crl) < 0 || gnutls_x509_crl_import(crl, &d, GNUTLS_X509_FMT_DER) < 0) {
            st.SkipWithError("gnutls_x509_crl_import failed");
            break;
        }
        benchmark::DoNotOptimize(crl);
        gnutls_x509_crl_deinit(crl);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_CrlDecode_GnuTLS)->Unit(benchmark::kMicrosecond);

void BM_CrlLookups_GnuTLS(benchmark::State &st)
{
    const Bytes &ca = crl_ca_der();
    gnutls_datum_t cd = {const_cast<unsigned char *>(ca.data()), static_cast<unsigned int>(ca.size())};
    std::vector<gnutls_x509_crt_t> certs;
    for (const Bytes &serial : crl_serials()) {
        gnutls_x509_crt_t crt;
        if (gnutls_x509_crt_init(&crt) < 0)
            break;
        // Stored before the import and the serial change, so that the release loop at the end also
        // covers a certificate for which either of them fails.
        certs.push_back(crt);
        if (gnutls_x509_crt_import(crt, &cd, GNUTLS_X509_FMT_DER) < 0
            || gnutls_x509_crt_set_serial(crt, serial.data(), serial.size()) < 0)
            break;
    }
    const Bytes &der = crl_der();
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    for (auto _ : st) {
        gnutls_x509_crl_t crl;
        // The size test comes first, so a short list is reported before a CRL is created.
        if (certs.size() != kCrlEntries || gnutls_x509_crl_init(&crl) < 0
            || gnutls_x509_crl_import(crl, &d, GNUTLS_X509_FMT_DER) < 0) {
            st.SkipWithError("GnuTLS set-up failed");
            break;
        }
        int revoked = 0;
        // The CRL is passed as an array of one. Errors come back as negative values, so comparing
        // with 1 keeps them from lowering the count. With each serial asked for once and a scan
        // that stops at its match, one iteration visits 10,000 * 10,001 / 2, or about 50 million,
        // entries.
        for (gnutls_x509_crt_t crt : certs)
            revoked += gnutls_x509_crt_check_revocation(crt, &crl, 1) == 1;
        gnutls_x509_crl_deinit(crl);
        if (revoked != kCrlEntries) {
            st.SkipWithError("a serial was not found");
            break;
        }
    }
    for (gnutls_x509_crt_t crt : certs)
        gnutls_x509_crt_deinit(crt);
}
BENCHMARK(BM_CrlLookups_GnuTLS)->Unit(benchmark::kMillisecond);
#endif

// ---- Certificate requests: certtool's RSA-2048 and P-256 requests with a
// challenge password and an extension request (arg 0 and 1), decoded whole
// by each library, to set beside the certificate decoding above.
const Bytes &req_der(int64_t which)
{
    // Loaded like the certificates above: both files on the first call, an empty vector for one
    // that can't be opened, and only 0 and 1 as indexes.
    static const Bytes reqs[2] = {
        [] {
            std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/x509_req/certtool_rsa_full.der",
                            std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }(),
        [] {
            std::ifstream f(TESSARN_BENCH_VECTORS_DIR "/x509_req/certtool_ec_full.der",
                            std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }(),
    };
    return reqs[which];
}

// Starts with an arrow because it continues the pointer that BENCHMARK(...) yields; the semicolon
// is left to the place of use. Sharing it gives the three request rows the same arguments, so they
// line up by name.
#define BENCH_REQS ->ArgName("req")->Arg(0)->Arg(1)

void BM_ReqDecode_Tessarn(benchmark::State &st)
{
    const Bytes &der = req_der(st.range(0));
    for (auto _ : st) {
        const unsigned char *p = der.data();
        X509_REQ *r = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
        if (r == nullptr) {
            st.SkipWithError("d2i_X509_REQ failed");
            break;
        }
        benchmark::DoNotOptimize(r);
        X509_REQ_free(r);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_ReqDecode_Tessarn) BENCH_REQS;

#ifdef HAVE_BENCH_BOTAN
void BM_ReqDecode_Botan(benchmark::State &st)
{
    const Bytes &der = req_der(st.range(0));
    for (auto _ : st) {
        // Made inside the loop for the same reason as in the certificate row: parsing the request
        // consumes the source.
        Botan::DataSource_Memory src(der.data(), der.size());
        Botan::PKCS10_Request req(src);
        benchmark::DoNotOptimize(req);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_ReqDecode_Botan) BENCH_REQS;
#endif

#ifdef HAVE_BENCH_GNUTLS
void BM_ReqDecode_GnuTLS(benchmark::State &st)
{
    const Bytes &der = req_der(st.range(0));
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()),
                        static_cast<unsigned int>(der.size())};
    for (auto _ : st) {
        gnutls_x509_crq_t crq;
        if (gnutls_x509_crq_init(&crq) < 0 || gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_DER) < 0) {
            st.SkipWithError("gnutls_x509_crq_import failed");
            break;
        }
        benchmark::DoNotOptimize(crq);
        gnutls_x509_crq_deinit(crq);
    }
    bench::finish(st, der.size());
}
BENCHMARK(BM_ReqDecode_GnuTLS) BENCH_REQS;
#endif

}  // namespace

// Supplies main, which runs the rows that the BENCHMARK lines registered during static
// initialisation. Botan and GnuTLS rows are among them only when their HAVE_BENCH_ macros are
// defined.
BENCHMARK_MAIN();
