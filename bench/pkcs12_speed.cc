// PKCS#12 and PKCS#7 reading beside GnuTLS, in one run:
//  - PKCS12_parse (MAC check, two encrypted safes, key and certificates) of
//    a certtool container: RSA-2048 key, two certificates, AES-256 bags
//    with PBKDF2-SHA256, SHA-256 MAC; against gnutls_pkcs12_verify_mac +
//    gnutls_pkcs12_simple_parse. The key derivations alone (two PBKDF2 runs
//    and the PKCS#12 MAC derivation at the container's counts) are timed
//    beside them: their share of the parse.
//  - PKCS7_verify of a 1 KiB message signed by an RSA-2048 signer under a
//    CA (signature checks only, flag 0x20), decoded each time; against
//    gnutls_pkcs7_import + gnutls_pkcs7_verify_direct with the signer.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs12.h"
#include "tessarn/pkcs5.h"
#include "tessarn/pkcs7.h"
#include "tessarn/x509_cert.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/gnutls.h>
#include <gnutls/pkcs12.h>
#include <gnutls/pkcs7.h>
#include <gnutls/x509.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_vector(const char *rel)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

const Bytes &p12_der()
{
    static const Bytes b = read_vector("pkcs12/bench_aes256.p12");
    return b;
}

const Bytes &p7_der()
{
    static const Bytes b = read_vector("pkcs7/certtool_rsa_attached_time.p7");
    return b;
}

void BM_Pkcs12Parse_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        const unsigned char *p = p12_der().data();
        PKCS12 *p12 = d2i_PKCS12(nullptr, &p, (long)p12_der().size());
        EVP_PKEY *pkey = nullptr;
        X509 *cert = nullptr;
        STACK_OF(X509) *ca = nullptr;
        if (p12 == nullptr || !PKCS12_parse(p12, "password", &pkey, &cert, &ca)) {
            state.SkipWithError("parse failed");
            break;
        }
        EVP_PKEY_free(pkey);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        PKCS12_free(p12);
    }
}
BENCHMARK(BM_Pkcs12Parse_Ours)->Unit(benchmark::kMillisecond);

// The derivations of that parse alone: the iteration counts and salts as
// read from the container (MAC and both PBKDF2 runs use the same count).
void BM_Pkcs12Kdf_Ours(benchmark::State &state)
{
    const unsigned char *p = p12_der().data();
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, (long)p12_der().size());
    const int iter = (int)ASN1_INTEGER_get(p12->mac->iter);
    const ASN1_OCTET_STRING *salt = p12->mac->salt;
    EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char out[64];
    for (auto _ : state) {
        PKCS12_key_gen_utf8_ex("password", 8, salt->data, salt->length, 3, iter, 32, out, sha256,
                               nullptr, nullptr);
        for (int i = 0; i < 2; i++)
            PKCS5_derive_pbkdf2_ex("password", 8, salt->data, salt->length, iter, sha256, 32,
                                   out, nullptr, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.counters["iterations"] = iter;
    EVP_MD_free(sha256);
    PKCS12_free(p12);
}
BENCHMARK(BM_Pkcs12Kdf_Ours)->Unit(benchmark::kMillisecond);

void BM_Pkcs7Verify_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        const unsigned char *p = p7_der().data();
        PKCS7 *p7 = d2i_PKCS7(nullptr, &p, (long)p7_der().size());
        if (p7 == nullptr || PKCS7_verify(p7, nullptr, nullptr, nullptr, nullptr, 0x20) != 1) {
            state.SkipWithError("verify failed");
            break;
        }
        PKCS7_free(p7);
    }
}
BENCHMARK(BM_Pkcs7Verify_Ours)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BENCH_GNUTLS
gnutls_datum_t datum(const Bytes &b)
{
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), (unsigned int)b.size()};
}

void BM_Pkcs12Parse_GnuTLS(benchmark::State &state)
{
    for (auto _ : state) {
        gnutls_pkcs12_t p12;
        gnutls_pkcs12_init(&p12);
        gnutls_datum_t d = datum(p12_der());
        gnutls_x509_privkey_t key = nullptr;
        gnutls_x509_crt_t *chain = nullptr, *extra = nullptr;
        unsigned int chain_len = 0, extra_len = 0;
        if (gnutls_pkcs12_import(p12, &d, GNUTLS_X509_FMT_DER, 0) < 0
            || gnutls_pkcs12_verify_mac(p12, "password") < 0
            || gnutls_pkcs12_simple_parse(p12, "password", &key, &chain, &chain_len, &extra,
                                          &extra_len, nullptr, 0)
                   < 0) {
            state.SkipWithError("parse failed");
            gnutls_pkcs12_deinit(p12);
            break;
        }
        gnutls_x509_privkey_deinit(key);
        for (unsigned int i = 0; i < chain_len; i++)
            gnutls_x509_crt_deinit(chain[i]);
        for (unsigned int i = 0; i < extra_len; i++)
            gnutls_x509_crt_deinit(extra[i]);
        gnutls_free(chain);
        gnutls_free(extra);
        gnutls_pkcs12_deinit(p12);
    }
}
BENCHMARK(BM_Pkcs12Parse_GnuTLS)->Unit(benchmark::kMillisecond);

void BM_Pkcs7Verify_GnuTLS(benchmark::State &state)
{
    const Bytes signer_pem = read_vector("pkcs7/signer_rsa.pem");
    gnutls_x509_crt_t signer;
    gnutls_x509_crt_init(&signer);
    gnutls_datum_t sd = datum(signer_pem);
    gnutls_x509_crt_import(signer, &sd, GNUTLS_X509_FMT_PEM);
    for (auto _ : state) {
        gnutls_pkcs7_t p7;
        gnutls_pkcs7_init(&p7);
        gnutls_datum_t d = datum(p7_der());
        if (gnutls_pkcs7_import(p7, &d, GNUTLS_X509_FMT_DER) < 0
            || gnutls_pkcs7_verify_direct(p7, signer, 0, nullptr, 0) < 0) {
            state.SkipWithError("verify failed");
            gnutls_pkcs7_deinit(p7);
            break;
        }
        gnutls_pkcs7_deinit(p7);
    }
    gnutls_x509_crt_deinit(signer);
}
BENCHMARK(BM_Pkcs7Verify_GnuTLS)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
