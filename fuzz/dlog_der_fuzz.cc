// Fuzz target for the discrete-log DER inputs: the (r, s) signature value,
// PKCS#3 and X9.42 DH parameters, DSA keys and parameters and the SM2
// ciphertext, each re-encoded when it decodes; and ECDSA, DSA and SM2
// verification and SM2 decryption of arbitrary bytes. The first input byte
// picks the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/dh.h"
#include "crypto/dsa.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "fuzz_check.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/sm2.h"

namespace {

// Keys made once; under failed allocations they may be missing.
EC_KEY *p256_key()
{
    static EC_KEY *key = [] {
        EC_KEY *k = EC_KEY_new_by_curve_name(NID_prime256v1);
        if (k != nullptr && !EC_KEY_generate_key(k)) {
            EC_KEY_free(k);
            k = nullptr;
        }
        return k;
    }();
    return key;
}

EC_KEY *sm2_key()
{
    static EC_KEY *key = [] {
        EC_KEY *k = EC_KEY_new_by_curve_name(NID_SM2);
        if (k != nullptr && !EC_KEY_generate_key(k)) {
            EC_KEY_free(k);
            k = nullptr;
        }
        return k;
    }();
    return key;
}

// A DSA public key of the right shape for verification: a 1024-bit odd p,
// the 256-bit prime order of P-256 as q, g = 2, y = 3.
DSA *dsa_key()
{
    static DSA *key = [] {
        unsigned char pb[128];
        memset(pb, 0xC5, sizeof(pb));
        pb[127] |= 1;
        static const unsigned char qb[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
            0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
        DSA *d = DSA_create();
        BIGNUM *p = BN_from_bytes_be(pb, sizeof(pb), nullptr);
        BIGNUM *q = BN_from_bytes_be(qb, sizeof(qb), nullptr);
        BIGNUM *g = BN_create(), *y = BN_create();
        if (d == nullptr || p == nullptr || q == nullptr || g == nullptr || y == nullptr ||
            !BN_assign_word(g, 2) || !BN_assign_word(y, 3) || !DSA_adopt_domain(d, p, q, g)) {
            BN_release(p);
            BN_release(q);
            BN_release(g);
            BN_release(y);
            DSA_release(d);
            return (DSA *)nullptr;
        }
        DSA_adopt_keys(d, y, nullptr);
        return d;
    }();
    return key;
}

// The signature value: what decodes re-encodes to a value that decodes
// to the same numbers.
void signature_value(const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, (long)size);
    if (sig == nullptr)
        return;
    unsigned char *der = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &der);
    if (n > 0) {
        const unsigned char *q = der;
        ECDSA_SIG *again = d2i_ECDSA_SIG(nullptr, &q, n);
        if (again != nullptr) {
            const BIGNUM *r1, *s1, *r2, *s2;
            ECDSA_SIG_get0(sig, &r1, &s1);
            ECDSA_SIG_get0(again, &r2, &s2);
            fuzz_check(BN_compare(r1, r2) == 0 && BN_compare(s1, s2) == 0);
        }
        fuzz_check(again != nullptr);
        ECDSA_SIG_free(again);
    }
    TSRN_free(der);
    ECDSA_SIG_free(sig);
    DSA_SIGNATURE *ds = DSA_SIGNATURE_from_der(nullptr, &data, (long)size);
    DSA_SIGNATURE_release(ds);
}

// Keys and parameters in DER: a decoded value encodes to bytes that decode
// again, and a second round is stable. The first round may differ from the
// input: the codec's big-number item reads an INTEGER with a needless
// leading zero and writes it minimal, and the PKCS#3 writer leaves a zero
// length out; the DSA version is written as it was read.
template <typename T>
void key_round_trip(const uint8_t *data, size_t size, T *(*dec)(T **, const unsigned char **, long),
                    int (*enc)(const T *, unsigned char **), void (*release)(T *))
{
    const unsigned char *p = data;
    T *key = dec(nullptr, &p, (long)size);
    if (key == nullptr)
        return;
    const size_t consumed = (size_t)(p - data);
    unsigned char *der = nullptr;
    const int n = enc(key, &der);
    if (n > 0) {
        fuzz_check((size_t)n <= consumed);
        const unsigned char *q = der;
        T *again = dec(nullptr, &q, n);
        if (again != nullptr) {
            unsigned char *der2 = nullptr;
            const int n2 = enc(again, &der2);
            fuzz_check(n2 == n && (n2 < 0 || memcmp(der, der2, (size_t)n) == 0));
            TSRN_free(der2);
        }
        release(again);
    }
    TSRN_free(der);
    release(key);
}

void verify_all(const uint8_t *data, size_t size)
{
    static const unsigned char md[32] = {1, 2, 3};
    if (EC_KEY *k = p256_key())
        fuzz_check(ECDSA_verify(0, md, 32, data, (int)size, k) != 1);
    if (DSA *d = dsa_key())
        fuzz_check(DSA_verify_der(0, md, 32, data, (int)size, d) != 1);
    if (EC_KEY *k = sm2_key())
        fuzz_check(tsrn_sm2_internal_verify(md, 32, data, (int)size, k) != 1);
}

void sm2_ciphertext(const uint8_t *data, size_t size)
{
    size_t pt_size = 0;
    const bool sized = tsrn_sm2_plaintext_size(data, size, &pt_size) == 1;
    EC_KEY *k = sm2_key();
    EVP_MD *sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    if (k != nullptr && sm3 != nullptr) {
        unsigned char out[512];
        size_t len = sizeof(out);
        if (tsrn_sm2_decrypt(k, sm3, data, size, out, &len) == 1)
            fuzz_check(sized && len == pt_size);
    }
    EVP_MD_free(sm3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned mode = data[0] % 8;
    data++;
    size--;
    switch (mode) {
    case 0:
        signature_value(data, size);
        break;
    case 1:
        key_round_trip<DH>(data, size, DH_params_from_der, DH_params_to_der, DH_release);
        break;
    case 2:
        key_round_trip<DH>(data, size, DH_x942_params_from_der, DH_x942_params_to_der, DH_release);
        break;
    case 3:
        key_round_trip<DSA>(data, size, DSA_private_key_from_der, DSA_private_key_to_der,
                            DSA_release);
        break;
    case 4:
        key_round_trip<DSA>(data, size, DSA_public_key_from_der, DSA_public_key_to_der,
                            DSA_release);
        break;
    case 5:
        key_round_trip<DSA>(data, size, DSA_params_from_der, DSA_params_to_der, DSA_release);
        break;
    case 6:
        sm2_ciphertext(data, size);
        break;
    default:
        verify_all(data, size);
        break;
    }
    ERR_clear_error();
    return 0;
}
