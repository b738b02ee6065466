// Fuzz target for the EC domain-parameter and private-key encodings. The
// first byte picks what the rest is:
//   0 ECParameters, decoded into a new key and into a key that holds
//     another group (which it keeps when the decode fails);
//   1 ECPKParameters into a group;
//   2 ECPrivateKey into a new key;
//   3 ECPrivateKey into a key that already holds a P-256 key pair, which
//     must be byte for byte the same after a refused decode (an encoding
//     without parameters takes the key's group);
//   4 PKCS#8 through the EC key reader.
// What decodes must encode, decode again and encode to the same bytes.
// The seeds (corpus/ec_der_fuzz) hold the keys and parameters of
// test/vectors/ec (certtool and Botan 2) and hand-made explicit and
// binary-field parameters, one or more per mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "fuzz_check.h"
#include "internal/obj_nids.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// test/vectors/ec/sec1_secp256r1.der, written by GnuTLS certtool.
const char kHeldKeyHex[] =
    "3077020101042052bb4c82e53bfa22cd8e88534e9d073e613d5fdbf7bc263060d93f310caac9"
    "0fa00a06082a8648ce3d030107a14403420004bf7bea4ee9647e391174b7d5069e8135b00286"
    "9d40df74789040c5979deef85eb88b953484902770380766fde4facf1d412c739f3b755b34eb"
    "e32cbcfb3decb8";

Bytes unhex(const char *s)
{
    Bytes out;
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (; s[0] != 0 && s[1] != 0; s += 2)
        out.push_back((unsigned char)(nib(s[0]) << 4 | nib(s[1])));
    return out;
}

Bytes held_key_der()
{
    static const Bytes der = unhex(kHeldKeyHex);
    return der;
}

template <typename T>
Bytes encode(const T *v, int (*enc)(const T *, unsigned char **))
{
    unsigned char *out = nullptr;
    const int len = enc(v, &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    TSRN_free(out);
    return b;
}

// The second encoding of what the first one decodes to equals the first.
template <typename T>
void check_stable(const Bytes &first, T *(*dec)(T **, const unsigned char **, long),
                  int (*enc)(const T *, unsigned char **), void (*release)(T *))
{
    if (first.empty())
        return;
    const unsigned char *q = first.data();
    T *again = dec(nullptr, &q, (long)first.size());
    fuzz_check(again != nullptr);
    if (again == nullptr)
        return;
    fuzz_check(q == first.data() + first.size());
    fuzz_check(encode<T>(again, enc) == first);
    release(again);
}

// A decode into no object: refused without moving the cursor, or accepted
// with the cursor inside the input and a stable encoding.
template <typename T>
void decode_fresh(const unsigned char *data, size_t size,
                  T *(*dec)(T **, const unsigned char **, long),
                  int (*enc)(const T *, unsigned char **), void (*release)(T *))
{
    const unsigned char *p = data;
    T *v = dec(nullptr, &p, (long)size);
    if (v == nullptr) {
        fuzz_check(p == data);
        return;
    }
    fuzz_check(p > data && p <= data + size);
    check_stable<T>(encode<T>(v, enc), dec, enc, release);
    release(v);
}

void ec_parameters(const unsigned char *data, size_t size)
{
    decode_fresh<EC_KEY>(data, size, d2i_ECParameters, i2d_ECParameters, EC_KEY_free);
    EC_KEY *held = EC_KEY_new_by_curve_name(NID_secp384r1);
    if (held == nullptr)
        return;
    const Bytes before = encode<EC_KEY>(held, i2d_ECParameters);
    EC_KEY *out = held;
    const unsigned char *p = data;
    if (d2i_ECParameters(&out, &p, (long)size) == nullptr) {
        fuzz_check(out == held && p == data);
        fuzz_check(encode<EC_KEY>(held, i2d_ECParameters) == before);
    }
    EC_KEY_free(held);
}

// A decoded key is re-encoded when it can be: a private value wider than
// the group order is accepted by the decoder but has no encoding.
void check_key(const EC_KEY *k)
{
    check_stable<EC_KEY>(encode<EC_KEY>(k, i2d_ECPrivateKey), d2i_ECPrivateKey, i2d_ECPrivateKey,
                         EC_KEY_free);
}

void private_key_held(const unsigned char *data, size_t size)
{
    const Bytes der = held_key_der();
    const unsigned char *hp = der.data();
    EC_KEY *held = d2i_ECPrivateKey(nullptr, &hp, (long)der.size());
    if (held == nullptr) {
        fuzz_check(fuzz_allocations_may_fail());
        return;
    }
    const Bytes before = encode<EC_KEY>(held, i2d_ECPrivateKey);
    const int flags = EC_KEY_get_flags(held);
    const unsigned enc_flags = EC_KEY_get_enc_flags(held);
    EC_KEY *out = held;
    const unsigned char *p = data;
    if (d2i_ECPrivateKey(&out, &p, (long)size) == nullptr) {
        fuzz_check(out == held && p == data);
        fuzz_check(encode<EC_KEY>(held, i2d_ECPrivateKey) == before);
        fuzz_check(EC_KEY_get_flags(held) == flags && EC_KEY_get_enc_flags(held) == enc_flags);
    } else {
        fuzz_check(out == held);
        check_key(held);
    }
    EC_KEY_free(held);
}

void pkcs8(const unsigned char *data, size_t size)
{
    const unsigned char *p = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)size);
    if (p8 == nullptr)
        return;
    EC_KEY *k = tsrn_ec_key_from_pkcs8(p8, nullptr, nullptr);
    if (k != nullptr) {
        check_key(k);
        EC_KEY_free(k);
    }
    const X509_ALGOR *alg = nullptr;
    PKCS8_pkey_get0(nullptr, nullptr, nullptr, &alg, p8);
    const int sm2 = tsrn_algor_names_sm2_curve(alg);
    fuzz_check(sm2 == 0 || sm2 == 1);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char *body = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 5) {
    case 0:
        ec_parameters(body, len);
        break;
    case 1:
        decode_fresh<EC_GROUP>(body, len, d2i_ECPKParameters, i2d_ECPKParameters, EC_GROUP_free);
        break;
    case 2:
        decode_fresh<EC_KEY>(body, len, d2i_ECPrivateKey, i2d_ECPrivateKey, EC_KEY_free);
        break;
    case 3:
        private_key_held(body, len);
        break;
    default:
        pkcs8(body, len);
        break;
    }
    ERR_clear_error();
    return 0;
}
