// Writes the OCSP responses of test/vectors/ocsp/ that GnuTLS ocsptool then
// judges (regenerate.sh): make_responses VECTOR_DIR. Times are fixed so
// that a rerun writes the same response data.
#include <tessarn/crypto.h>
#include <tessarn/evp.h>
#include <tessarn/ocsp.h>
#include <tessarn/x509.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds signed OCSP responses around a few test certificates and writes each as a DER file. main
// stores the vector folder in dir, which slurp and write put before file names, so it must be set
// before either runs. cert and key parse what slurp reads, and write makes one response per call
// from a subject, issuer, signer and validity window in days.
std::string dir;

std::vector<unsigned char> slurp(const std::string &p)
{
    std::ifstream f(dir + "/" + p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

X509 *cert(const char *n)
{
    auto d = slurp(std::string(n) + ".der");
    const unsigned char *p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

// The key type is worked out from the encoding, so ca and ec_ca keys share this loader.
EVP_PKEY *key(const char *n)
{
    auto d = slurp(std::string("keys/") + n + ".key");
    const unsigned char *p = d.data();
    return d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(d.size()), nullptr, nullptr);
}

// 2026-01-01T00:00:00Z plus days.
ASN1_TIME *day(int d)
{
    // Unix seconds: d = -30 gives 1767225600 - 30 * 86400 = 1764633600. The caller frees the
    // result.
    time_t base = 1767225600;
    return ASN1_GENERALIZEDTIME_adj(nullptr, base, d, 0);
}

void write(const char *name, X509 *subject, X509 *issuer, int status, X509 *signer,
           EVP_PKEY *k, unsigned long flags, int this_day, int next_day)
{
    OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
    OCSP_CERTID *id = OCSP_cert_to_id(nullptr, subject, issuer);
    ASN1_TIME *t = day(this_day), *n = day(next_day), *rev = day(-30);
    // Status 0 is good, 1 revoked, 2 unknown; the reason 1 (keyCompromise) goes with revoked.
    // OCSP_NOTIME keeps the signing call from stamping the current time, so producedAt is set from
    // t first, before the signature covers it.
    if (OCSP_basic_add1_status(bs, id, status, status == 1 ? 1 : 0, rev, t, n) == nullptr
        || !ASN1_STRING_copy(bs->tbsResponseData.producedAt, t)
        || !OCSP_basic_sign(bs, signer, k, EVP_sha256(), nullptr, flags | OCSP_NOTIME)) {
        std::fprintf(stderr, "cannot build %s\n", name);
        std::exit(1);
    }
    // This 0 is the status of the response as a whole (successful), not that of the certificate.
    OCSP_RESPONSE *r = OCSP_response_create(0, bs);
    unsigned char *der = nullptr;
    const int len = i2d_OCSP_RESPONSE(r, &der);
    std::ofstream(dir + "/" + name + ".der", std::ios::binary)
        .write(reinterpret_cast<char *>(der), len);
    TSRN_free(der);
    OCSP_RESPONSE_free(r);
    OCSP_BASICRESP_free(bs);
    OCSP_CERTID_free(id);
    for (ASN1_TIME *x : {t, n, rev})
        ASN1_STRING_free(x);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    dir = argv[1];
    X509 *ca = cert("ca"), *leaf = cert("leaf"), *resp = cert("resp"),
         *resp_noeku = cert("resp_noeku"), *other = cert("other_leaf"), *ec_ca = cert("ec_ca"),
         *ec_leaf = cert("ec_leaf"), *leaf2 = cert("leaf2");
    EVP_PKEY *ca_key = key("ca"), *resp_key = key("resp"), *noeku_key = key("resp_noeku"),
             *leaf_key = key("leaf"), *ec_ca_key = key("ec_ca");
    // Valid from 2026-01-01 to 2036: good for the life of the fixtures.
    write("resp_good", leaf, ca, 0, ca, ca_key, 0, 0, 3650);
    write("resp_revoked", leaf, ca, 1, ca, ca_key, 0, 0, 3650);
    write("resp_unknown", leaf, ca, 2, ca, ca_key, 0, 0, 3650);
    // Names the responder by a hash of its key instead of its subject name.
    write("resp_keyid", leaf, ca, 0, ca, ca_key, OCSP_RESPID_KEY, 0, 3650);
    write("resp_delegated", leaf, ca, 0, resp, resp_key, 0, 0, 3650);
    write("resp_delegated_keyid", leaf, ca, 0, resp, resp_key, OCSP_RESPID_KEY, 0, 3650);
    write("resp_delegated_noeku", leaf, ca, 0, resp_noeku, noeku_key, 0, 0, 3650);
    // The window closes 10 days before the base day; in the next call it opens 3000 days after it.
    write("resp_expired", leaf, ca, 0, ca, ca_key, 0, -20, -10);
    write("resp_notyet", leaf, ca, 0, ca, ca_key, 0, 3000, 3650);
    write("resp_wrong_signer", leaf, ca, 0, other, leaf_key, 0, 0, 3650);
    // The CertID is for leaf2, so a lookup for leaf finds no matching entry.
    write("resp_wrong_cert", leaf2, ca, 0, ca, ca_key, 0, 0, 3650);
    write("resp_ec_good", ec_leaf, ec_ca, 0, ec_ca, ec_ca_key, 0, 0, 3650);
    for (X509 *x : {ca, leaf, leaf2, resp, resp_noeku, other, ec_ca, ec_leaf})
        X509_free(x);
    for (EVP_PKEY *k : {ca_key, resp_key, noeku_key, leaf_key, ec_ca_key})
        EVP_PKEY_free(k);
    return 0;
}
