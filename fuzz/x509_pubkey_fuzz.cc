// Fuzz target for SubjectPublicKeyInfo records: a refused input leaves the
// caller's record and the cursor alone; what decodes encodes to bytes that
// read back to the same encoding, through the record and its copy; the key
// readers and accessors run without faults.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/x509.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    X509_PUBKEY *mine = X509_PUBKEY_new();
    X509_PUBKEY *held = mine;
    const unsigned char *p = data;
    X509_PUBKEY *k = d2i_X509_PUBKEY(mine != nullptr ? &held : nullptr, &p, (long)size);
    if (k == nullptr) {
        fuzz_check(p == data && held == mine);
        X509_PUBKEY_free(mine);
        ERR_clear_error();
        return 0;
    }
    fuzz_check(p > data && p <= data + size && (mine == nullptr || held == k));
    unsigned char *enc1 = nullptr;
    const int n1 = i2d_X509_PUBKEY(k, &enc1);
    fuzz_check(n1 > 0);
    if (n1 > 0) {
        const unsigned char *q = enc1;
        X509_PUBKEY *again = d2i_X509_PUBKEY(nullptr, &q, n1);
        fuzz_check(again != nullptr && q == enc1 + n1);
        X509_PUBKEY *copy = X509_PUBKEY_dup(k);
        for (X509_PUBKEY *other : {again, copy}) {
            if (other == nullptr)
                continue;
            unsigned char *enc2 = nullptr;
            const int n2 = i2d_X509_PUBKEY(other, &enc2);
            fuzz_check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            TSRN_free(enc2);
        }
        X509_PUBKEY_free(copy);
        X509_PUBKEY_free(again);

        q = enc1;
        EVP_PKEY *pkey = d2i_PUBKEY(nullptr, &q, n1);
        fuzz_check(pkey == nullptr ? q == enc1 : X509_PUBKEY_get0(k) != nullptr);
        EVP_PKEY_free(pkey);
    }
    TSRN_free(enc1);
    ASN1_OBJECT *oid = nullptr;
    const unsigned char *bits = nullptr;
    int bits_len = 0;
    X509_PUBKEY_get0_param(&oid, &bits, &bits_len, nullptr, k);
    fuzz_check(oid != nullptr && bits_len >= 0);
    X509_PUBKEY_free(k);
    ERR_clear_error();
    return 0;
}
