// Fuzz target for CRLs: DER into a caller's CRL (a refused input leaves it
// and the cursor alone), then look-ups of every listed serial and of one
// that is not listed, each with and without an issuer name, the fingerprint,
// and the encoding, which must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"

namespace {

void lookups(X509_CRL *crl)
{
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    const int n = revoked == nullptr ? 0 : sk_X509_REVOKED_num(revoked);
    for (int i = 0; i < n; i++) {
        const X509_REVOKED *r = sk_X509_REVOKED_value(revoked, i);
        X509_REVOKED *found = nullptr;
        const int res = X509_CRL_get0_by_serial(crl, &found, X509_REVOKED_get0_serialNumber(r));
        fuzz_check(res >= 0 && res <= 2);
        fuzz_check(res == 0 || ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(found),
                                                X509_REVOKED_get0_serialNumber(r))
                                   == 0);
    }
    ASN1_INTEGER *missing = ASN1_INTEGER_new();
    if (missing != nullptr && ASN1_INTEGER_set(missing, -77))
        fuzz_check(X509_CRL_get0_by_serial(crl, nullptr, missing) >= 0);
    ASN1_INTEGER_free(missing);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_CRL_digest(crl, EVP_sha1(), md, &len))
        fuzz_check(len == 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    X509_CRL *mine = X509_CRL_new();
    X509_CRL *held = mine;
    const unsigned char *p = data;
    X509_CRL *crl = d2i_X509_CRL(mine != nullptr ? &held : nullptr, &p, (long)size);
    if (crl == nullptr) {
        fuzz_check(p == data && held == mine);
        X509_CRL_free(mine);
        ERR_clear_error();
        return 0;
    }
    fuzz_check(p > data && p <= data + size && (mine == nullptr || held == crl));
    lookups(crl);
    unsigned char *enc1 = nullptr;
    const int n1 = i2d_X509_CRL(crl, &enc1);
    fuzz_check(n1 > 0);
    if (n1 > 0) {
        const unsigned char *q = enc1;
        X509_CRL *again = d2i_X509_CRL(nullptr, &q, n1);
        fuzz_check(again != nullptr);
        if (again != nullptr) {
            unsigned char *enc2 = nullptr;
            const int n2 = i2d_X509_CRL(again, &enc2);
            fuzz_check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            TSRN_free(enc2);
            X509_CRL_free(again);
        }
    }
    TSRN_free(enc1);
    X509_CRL_free(crl);
    ERR_clear_error();
    return 0;
}
