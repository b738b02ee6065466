// PKCS#12 and PKCS#7 reading beside GnuTLS, in one run:
//  - PKCS12_parse (MAC check, two encrypted safes, key and certificates) of
//    a certtool container: RSA-2048 key, two certificates, AES-256 bags
//    with PBKDF2-SHA256, SHA-256 MAC; against gnutls_pkcs12_verify_mac +
//    gnutls_pkcs12_simple_parse. The key derivations alone (the PKCS#12 MAC
//    derivation and one PBKDF2 run per encrypted safe and shrouded key bag,
//    with the salts and counts read from the container) are timed beside
//    them: their share of the parse.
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

// One key derivation the parse runs: the MAC key (PKCS#12 derivation) or
// the key of a PBES2 safe or shrouded key bag (PBKDF2), with the salt,
// count, digest and key length the container gives it.
struct Derivation {
    bool pkcs12_mac;
    Bytes salt;
    int iter;
    EVP_MD *md;
    int keylen;
};

// PBES2 parameters of one encryption algorithm; false unless PBKDF2 with
// an HMAC-SHA256 (or, absent, HMAC-SHA1) prf.
bool add_pbes2(const X509_ALGOR *alg, std::vector<Derivation> &out)
{
    if (OBJ_obj2nid(alg->algorithm) != NID_PBES2)
        return false;
    PBE2PARAM *pbe2 =
        static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(PBE2PARAM_it(), alg->parameter));
    if (pbe2 == nullptr)
        return false;
    PBKDF2PARAM *kdf = nullptr;
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_PBKDF2)
        kdf = static_cast<PBKDF2PARAM *>(
            ASN1_TYPE_unpack_sequence(PBKDF2PARAM_it(), pbe2->keyfunc->parameter));
    bool ok = false;
    if (kdf != nullptr && kdf->salt->type == V_ASN1_OCTET_STRING) {
        const int prf = kdf->prf == nullptr ? 0 : OBJ_obj2nid(kdf->prf->algorithm);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(
            nullptr, OBJ_nid2sn(OBJ_obj2nid(pbe2->encryption->algorithm)), nullptr);
        if (cipher != nullptr && (prf == 0 || prf == NID_hmacWithSHA256)) {
            const ASN1_OCTET_STRING *salt = kdf->salt->value.octet_string;
            out.push_back({false, Bytes(salt->data, salt->data + salt->length),
                           (int)ASN1_INTEGER_get(kdf->iter),
                           EVP_MD_fetch(nullptr, prf == 0 ? "SHA1" : "SHA256", nullptr),
                           kdf->keylength != nullptr ? (int)ASN1_INTEGER_get(kdf->keylength)
                                                     : EVP_CIPHER_get_key_length(cipher)});
            ok = true;
        }
        EVP_CIPHER_free(cipher);
    }
    PBKDF2PARAM_free(kdf);
    PBE2PARAM_free(pbe2);
    return ok;
}

bool add_bags(const STACK_OF(PKCS12_SAFEBAG) *bags, std::vector<Derivation> &out)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); i++) {
        const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int type = PKCS12_SAFEBAG_get_type_nid(bag);
        if (type == NID_pkcs8ShroudedKeyBag && !add_pbes2(bag->value.shkeybag->algor, out))
            return false;
        if (type == NID_safeContentsBag && !add_bags(PKCS12_SAFEBAG_get0_nested(bag), out))
            return false;
    }
    return true;
}

// Every derivation PKCS12_parse runs on the container: the MAC key, then
// one PBKDF2 per encrypted safe and per shrouded key bag (inside the
// encrypted safes too), each with its own salt and count.
std::vector<Derivation> container_derivations(PKCS12 *p12)
{
    std::vector<Derivation> out;
    const ASN1_OCTET_STRING *msalt = p12->mac->salt;
    EVP_MD *mac_md =
        EVP_MD_fetch(nullptr, OBJ_nid2sn(OBJ_obj2nid(p12->mac->dinfo->algor->algorithm)), nullptr);
    out.push_back({true, Bytes(msalt->data, msalt->data + msalt->length),
                   p12->mac->iter == nullptr ? 1 : (int)ASN1_INTEGER_get(p12->mac->iter), mac_md,
                   mac_md == nullptr ? 0 : EVP_MD_get_size(mac_md)});
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
    bool ok = safes != nullptr;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); i++) {
        PKCS7 *safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
        switch (OBJ_obj2nid(safe->type)) {
        case NID_pkcs7_data:
            bags = PKCS12_unpack_p7data(safe);
            break;
        case NID_pkcs7_encryptedData:
            ok = add_pbes2(safe->d.encrypted->enc_data->algorithm, out);
            if (ok)
                bags = PKCS12_unpack_p7encdata(safe, "password", 8);
            break;
        default:
            break;
        }
        if (ok && bags != nullptr)
            ok = add_bags(bags, out);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    for (const Derivation &d : out)
        ok = ok && d.md != nullptr && d.keylen > 0 && d.keylen <= 64;
    if (!ok) {
        for (Derivation &d : out)
            EVP_MD_free(d.md);
        out.clear();
    }
    return out;
}

// The derivations of that parse alone (counter "derivations": how many).
void BM_Pkcs12Kdf_Ours(benchmark::State &state)
{
    const unsigned char *p = p12_der().data();
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, (long)p12_der().size());
    std::vector<Derivation> ds;
    if (p12 != nullptr && p12->mac != nullptr)
        ds = container_derivations(p12);
    PKCS12_free(p12);
    if (ds.empty()) {
        state.SkipWithError("container parameters not read");
        return;
    }
    unsigned char out[64];
    for (auto _ : state) {
        for (const Derivation &d : ds) {
            if (d.pkcs12_mac)
                PKCS12_key_gen_utf8_ex("password", 8, d.salt.data(), (int)d.salt.size(),
                                       PKCS12_MAC_ID, d.iter, d.keylen, out, d.md, nullptr,
                                       nullptr);
            else
                PKCS5_derive_pbkdf2_ex("password", 8, d.salt.data(), (int)d.salt.size(), d.iter,
                                       d.md, d.keylen, out, nullptr, nullptr);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["derivations"] = (double)ds.size();
    state.counters["kdf_iterations"] = ds[0].iter;
    for (Derivation &d : ds)
        EVP_MD_free(d.md);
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
