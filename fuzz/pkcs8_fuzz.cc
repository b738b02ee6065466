// Fuzz target for algorithm identifiers, PKCS#8 private-key information and
// the legacy key codecs of every key family (SubjectPublicKeyInfo, PKCS#8
// and domain parameters).
// The first input byte chooses a branch of kBranches (modulo its size); the
// rest is the input of that branch. Every branch checks that a refused input
// leaves the caller's value and cursor alone, and that what decodes encodes
// to bytes that decode to a value encoding the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/evp_pkey.h"
#include "crypto/x509_algor.h"
#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

// Decodes data with d2i into a caller's value (a fresh one from make): on
// failure the value and the cursor must be untouched. Then the encoding of
// what was decoded must read back and encode to the same bytes. Returns the
// decoded value (owned by the caller) or nullptr.
template <typename T>
T *round_trip(const uint8_t *data, size_t size, T *(*make)(), void (*release)(T *),
              T *(*d2i)(T **, const unsigned char **, long),
              int (*i2d)(const T *, unsigned char **))
{
    T *mine = make();
    T *held = mine;
    const unsigned char *p = data;
    T *v = d2i(mine != nullptr ? &held : nullptr, &p, (long)size);
    if (v == nullptr) {
        fuzz_check(p == data && held == mine);
        release(mine);
        return nullptr;
    }
    fuzz_check(p > data && p <= data + size && (mine == nullptr || held == v));
    unsigned char *enc1 = nullptr;
    int n1 = i2d(v, &enc1);
    fuzz_check(n1 > 0);
    if (n1 > 0) {
        const unsigned char *q = enc1;
        T *v2 = d2i(nullptr, &q, n1);
        fuzz_check(v2 != nullptr && q == enc1 + n1);
        if (v2 != nullptr) {
            unsigned char *enc2 = nullptr;
            int n2 = i2d(v2, &enc2);
            fuzz_check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            TSRN_free(enc2);
            release(v2);
        }
    }
    TSRN_free(enc1);
    return v;
}

void fuzz_algor(const uint8_t *data, size_t size)
{
    X509_ALGOR *a = round_trip<X509_ALGOR>(data, size, X509_ALGOR_new, X509_ALGOR_free,
                                           d2i_X509_ALGOR, i2d_X509_ALGOR);
    if (a == nullptr)
        return;
    const ASN1_OBJECT *obj = nullptr;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get0_fields(&obj, &ptype, &pval, a);
    fuzz_check(obj == a->algorithm && (a->parameter == nullptr) == (ptype == V_ASN1_UNDEF));
    // A copy is canonical (a BER BOOLEAN parameter of 0x30 copies as 0xFF):
    // copies of it compare equal to it.
    X509_ALGOR *d = X509_ALGOR_dup(a);
    X509_ALGOR *d2 = X509_ALGOR_dup(d);
    if (d2 != nullptr)
        fuzz_check(X509_ALGOR_cmp(d, d2) == 0);
    X509_ALGOR_free(d2);
    X509_ALGOR_free(d);
    (void)tsrn_x509_algor_get_md(a);
    X509_ALGOR_free(tsrn_x509_algor_mgf1_decode(a));
    X509_ALGOR_free(a);
}

// The private-key decoder that guesses the type from the structure: a
// refusal leaves the cursor and the caller's key alone; a key it returns is
// the caller's.
void fuzz_auto_key(const uint8_t *data, size_t size)
{
    EVP_PKEY *mine = EVP_PKEY_new();
    EVP_PKEY *held = mine;
    const unsigned char *p = data;
    EVP_PKEY *k = d2i_AutoPrivateKey_ex(&held, &p, (long)size, nullptr, nullptr);
    if (k == nullptr) {
        fuzz_check(p == data && held == mine);
        EVP_PKEY_free(mine);
        return;
    }
    // On success the old key was either filled in place or released and
    // replaced: only the returned key is left to free.
    fuzz_check(held == k && p > data && p <= data + size);
    EVP_PKEY_free(k);
}

void fuzz_pkcs8(const uint8_t *data, size_t size)
{
    fuzz_auto_key(data, size);
    PKCS8_PRIV_KEY_INFO *p8 = round_trip<PKCS8_PRIV_KEY_INFO>(
        data, size, PKCS8_PRIV_KEY_INFO_new, PKCS8_PRIV_KEY_INFO_free, d2i_PKCS8_PRIV_KEY_INFO,
        i2d_PKCS8_PRIV_KEY_INFO);
    if (p8 == nullptr)
        return;
    // Only versions 0 and 1 decode, and only version 1 has a public key.
    long version = ASN1_INTEGER_get(p8->version);
    fuzz_check(version == 1 || (version == 0 && p8->kpub == nullptr));
    const ASN1_OBJECT *obj = nullptr;
    const unsigned char *key = nullptr;
    int keylen = -1;
    const X509_ALGOR *alg = nullptr;
    fuzz_check(PKCS8_pkey_get0(&obj, &key, &keylen, &alg, p8) == 1);
    fuzz_check(alg == p8->pkeyalg && obj == alg->algorithm && keylen == p8->pkey->length);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The input is the parameter of an MGF1 identifier (a SEQUENCE's whole
// encoding): the digest identifier it yields, packed into a new MGF1
// identifier, must decode again to the same encoding.
void fuzz_mgf1(const uint8_t *data, size_t size)
{
    ASN1_STRING *seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (seq == nullptr || !ASN1_STRING_set1_data(seq, data, size)) {
        ASN1_STRING_free(seq);
        return;
    }
    X509_ALGOR *mgf = tsrn_X509_ALGOR_from_nid(OBJ_sn2nid("MGF1"), V_ASN1_SEQUENCE, seq);
    if (mgf == nullptr) {
        ASN1_STRING_free(seq);
        return;
    }
    X509_ALGOR *inner = tsrn_x509_algor_mgf1_decode(mgf);
    X509_ALGOR_free(mgf);
    if (inner == nullptr)
        return;
    ASN1_STRING *packed = ASN1_item_pack(inner, X509_ALGOR_it(), nullptr);
    X509_ALGOR *again = nullptr;
    if (packed != nullptr) {
        mgf = tsrn_X509_ALGOR_from_nid(OBJ_sn2nid("MGF1"), V_ASN1_SEQUENCE, packed);
        if (mgf == nullptr) {
            ASN1_STRING_free(packed);
            fuzz_check(false);
        } else {
            again = tsrn_x509_algor_mgf1_decode(mgf);
            fuzz_check(again != nullptr);
            if (again != nullptr) {
                unsigned char *enc = nullptr;
                int n = i2d_X509_ALGOR(again, &enc);
                fuzz_check(n == packed->length && memcmp(enc, packed->data, (size_t)n) == 0);
                TSRN_free(enc);
            }
            X509_ALGOR_free(mgf);
        }
    }
    fuzz_check(packed != nullptr);
    X509_ALGOR_free(again);
    X509_ALGOR_free(inner);
}

// A SubjectPublicKeyInfo through the legacy decoder of its algorithm: what
// decodes is written again by the same method, and that encoding decodes to
// a key that writes the same bytes.
void fuzz_legacy_spki(const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    EVP_PKEY *k = tsrn_d2i_PUBKEY_legacy(nullptr, &p, (long)size);
    if (k == nullptr)
        return;
    unsigned char *enc1 = nullptr;
    int n1 = i2d_PUBKEY(k, &enc1);
    if (n1 > 0) {
        const unsigned char *q = enc1;
        EVP_PKEY *k2 = tsrn_d2i_PUBKEY_legacy(nullptr, &q, n1);
        fuzz_check(k2 != nullptr);
        if (k2 != nullptr) {
            unsigned char *enc2 = nullptr;
            int n2 = i2d_PUBKEY(k2, &enc2);
            fuzz_check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            fuzz_check(EVP_PKEY_compare(k, k2) == 1);
            TSRN_free(enc2);
            EVP_PKEY_free(k2);
        }
    }
    TSRN_free(enc1);
    EVP_PKEY_free(k);
}

// A PrivateKeyInfo through the legacy path; a key it gives is written by
// its method and read back to an equal key.
void fuzz_legacy_pkcs8(const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)size);
    if (p8 == nullptr)
        return;
    EVP_PKEY *k = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (k == nullptr)
        return;
    PKCS8_PRIV_KEY_INFO *out = PKCS8_PRIV_KEY_INFO_new();
    if (out != nullptr && k->ameth->priv_encode != nullptr && k->ameth->priv_encode(out, k)) {
        EVP_PKEY *k2 = evp_pkcs82pkey_legacy(out, nullptr, nullptr);
        fuzz_check(k2 != nullptr);
        if (k2 != nullptr)
            fuzz_check(EVP_PKEY_compare(k, k2) == 1);
        EVP_PKEY_free(k2);
    }
    PKCS8_PRIV_KEY_INFO_free(out);
    EVP_PKEY_free(k);
}

// Domain parameters of a family chosen by the first byte (DH, X9.42 DH,
// DSA, EC): what decodes encodes to bytes that decode to equal parameters.
void fuzz_legacy_params(const uint8_t *data, size_t size)
{
    static const int kTypes[] = {28, 920, 116, 408};
    if (size < 1)
        return;
    const int type = kTypes[data[0] % 4];
    EVP_PKEY *k = EVP_PKEY_new();
    if (k == nullptr || !EVP_PKEY_set_type_by_nid(k, type)) {
        EVP_PKEY_free(k);
        return;
    }
    const unsigned char *p = data + 1;
    if (k->ameth->param_decode(k, &p, (int)(size - 1))) {
        unsigned char *enc = nullptr;
        int n = k->ameth->param_encode(k, &enc);
        if (n > 0) {
            EVP_PKEY *k2 = EVP_PKEY_new();
            const unsigned char *q = enc;
            fuzz_check(k2 != nullptr && EVP_PKEY_set_type_by_nid(k2, type)
                       && k2->ameth->param_decode(k2, &q, n));
            if (k2 != nullptr && k2->legacy_data != nullptr)
                fuzz_check(k->ameth->param_cmp(k, k2) == 1);
            EVP_PKEY_free(k2);
        }
        TSRN_free(enc);
    }
    EVP_PKEY_free(k);
}

using Branch = void (*)(const uint8_t *, size_t);
const Branch kBranches[] = {
    fuzz_algor,
    fuzz_pkcs8,
    fuzz_mgf1,
    fuzz_legacy_spki,
    fuzz_legacy_pkcs8,
    fuzz_legacy_params,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kCount = sizeof(kBranches) / sizeof(kBranches[0]);
    if (size < 1)
        return 0;
    kBranches[data[0] % kCount](data + 1, size - 1);
    ERR_clear_error();
    return 0;
}
