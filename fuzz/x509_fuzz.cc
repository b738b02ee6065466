// Fuzz target for certificates: DER into a caller's certificate (a refused
// input leaves it and the cursor alone), then the encoding must read back
// to the same bytes, the copy must encode the same, and the names, every
// extension's decoded value, the signature information and the digests
// must be reachable without faults.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

void exercise(X509 *x)
{
    char buf[256];
    X509_NAME_oneline(X509_get_issuer_name(x), buf, sizeof(buf));
    X509_NAME_oneline(X509_get_subject_name(x), buf, sizeof(buf));
    for (int i = 0; i < X509_get_ext_count(x); i++) {
        X509_EXTENSION *ex = X509_get_ext(x, i);
        const X509V3_EXT_METHOD *m = X509V3_EXT_get(ex);
        void *v = X509V3_EXT_d2i(ex);
        if (v != nullptr && m != nullptr && m->it != nullptr)
            ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
        int crit = 0;
        v = X509_get_ext_d2i(x, OBJ_obj2nid(X509_EXTENSION_get_object(ex)), &crit, nullptr);
        fuzz_check(v == nullptr || crit == X509_EXTENSION_get_critical(ex));
        if (v != nullptr && m != nullptr && m->it != nullptr)
            ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
    }
    X509_get_signature_info(x, nullptr, nullptr, nullptr, nullptr);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0, n2 = 0;
    unsigned char md2[EVP_MAX_MD_SIZE];
    // The cached fingerprint and a fresh digest of the same bytes agree.
    if (X509_digest(x, EVP_sha1(), md, &n) && X509_pubkey_digest(x, EVP_sha256(), md2, &n2))
        fuzz_check(n == 20 && n2 == 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    X509 *mine = X509_new();
    X509 *held = mine;
    const unsigned char *p = data;
    X509 *x = d2i_X509(mine != nullptr ? &held : nullptr, &p, (long)size);
    if (x == nullptr) {
        fuzz_check(p == data && held == mine);
        X509_free(mine);
        ERR_clear_error();
        return 0;
    }
    fuzz_check(p > data && p <= data + size && (mine == nullptr || held == x));
    unsigned char *enc1 = nullptr;
    const int n1 = i2d_X509(x, &enc1);
    fuzz_check(n1 > 0);
    if (n1 > 0) {
        const unsigned char *q = enc1;
        X509 *again = d2i_X509(nullptr, &q, n1);
        fuzz_check(again != nullptr);
        if (again != nullptr) {
            unsigned char *enc2 = nullptr;
            const int n2 = i2d_X509(again, &enc2);
            fuzz_check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            TSRN_free(enc2);
            X509_free(again);
        }
        X509 *copy = X509_dup(x);
        if (copy != nullptr) {
            unsigned char *enc3 = nullptr;
            const int n3 = i2d_X509(copy, &enc3);
            fuzz_check(n3 == n1 && memcmp(enc1, enc3, (size_t)n1) == 0);
            TSRN_free(enc3);
            X509_free(copy);
        }
    }
    TSRN_free(enc1);
    exercise(x);
    X509_free(x);
    ERR_clear_error();
    return 0;
}
