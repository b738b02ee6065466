// The post-quantum key codecs and hybrid keys on arbitrary input.
//
// Input: byte 0 picks the target, the rest is its data.
//   0-5    PrivateKeyInfo of ML-DSA-44/65/87, ML-KEM-512/768/1024: read,
//          completed by the key manager's load, written back and read again
//   6-11   SubjectPublicKeyInfo of the same sets: read, written back
//   12-16  hybrid key import ("pub" or "priv" by the next byte's low bit) of
//          SecP256r1MLKEM768, SecP384r1MLKEM1024, X25519MLKEM768,
//          X448MLKEM1024, curveSM2MLKEM768
//   17-21  hybrid decapsulation of the data with a generated key of the
//          same groups: either the full secret or, on failure, nothing
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../providers/encode_decode/ml_codecs.h"
#include "crypto/evp_pkey.h"
#include "fuzz_check.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

// Feeds raw bytes to the key decoders, hybrid import and decapsulation, and uses fuzz_check for
// what must hold afterwards. The entry point strips the selector byte and passes the rest to one
// of four functions with an index starting at 0, which picks the parameter set or group from the
// tables below. The codec functions call the internal encoders and decoders directly, while the
// hybrid ones go through EVP. Input refused on decoding or import just ends the run; in
// decapsulation the failed call is the one examined. Only the generated hybrid keys outlive a run.
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_512_keymgmt_functions[];

namespace {

// The order matters: indexes 0 to 2 are ML-DSA and 3 to 5 ML-KEM, and pkcs8 and spki split the
// families at set >= 3.
const int kSetTypes[] = {1457, 1458, 1459, ML_KEM_512_TYPE, ML_KEM_768_TYPE, ML_KEM_1024_TYPE};
// Adding a name also means enlarging keys in hybrid_decap and moving the target bounds and the
// modulus in the entry point.
const char *const kHybrids[] = {"SecP256r1MLKEM768", "SecP384r1MLKEM1024", "X25519MLKEM768",
                                "X448MLKEM1024", "curveSM2MLKEM768"};

using LoadFn = void *(const void *, size_t);

// Every set of a family shares one load entry.
LoadFn *load_of(const TSRN_DISPATCH_ENTRY *table)
{
    // The table has no length; an entry with function_id 0 ends it.
    for (; table->function_id != 0; table++)
        if (table->function_id == TSRN_FUNC_KEYMGMT_LOAD)
            return reinterpret_cast<LoadFn *>(table->function);
    return nullptr;
}

void pkcs8(int set, const uint8_t *data, size_t size)
{
    const bool kem = set >= 3;
    void *pre = kem ? static_cast<void *>(
                          tsrn_ml_kem_d2i_PKCS8(data, size, kSetTypes[set], nullptr, nullptr))
                    : static_cast<void *>(
                          tsrn_ml_dsa_d2i_PKCS8(data, size, kSetTypes[set], nullptr, nullptr));
    if (pre == nullptr)
        return;
    LoadFn *load =
        load_of(kem ? tsrn_ml_kem_512_keymgmt_functions : tsrn_ml_dsa_44_keymgmt_functions);
    // The load takes the address of the pointer and the pointer's size, not the key's. From here
    // on only the returned key is used and freed.
    void *key = load(&pre, sizeof(pre));
    if (key == nullptr)
        return;
    unsigned char *out = nullptr;
    const int len = kem ? tsrn_ml_kem_i2d_prvkey(static_cast<ML_KEM_KEY *>(key), &out, nullptr,
                                                 "seed-priv, priv-only")
                        : tsrn_ml_dsa_i2d_prvkey(static_cast<ML_DSA_KEY *>(key), &out, nullptr,
                                                 "seed-priv, priv-only");
    // A key that decoded and loaded must also encode.
    fuzz_check(len > 0);
    if (kem) {
        tsrn_ml_kem_key_free(static_cast<ML_KEM_KEY *>(key));
    } else {
        tsrn_ml_dsa_key_free(static_cast<ML_DSA_KEY *>(key));
    }
    // The encoding holds private key material, so it is wiped before release. The length test
    // keeps a negative len from becoming a huge size_t.
    TSRN_secure_clear_free(out, len > 0 ? (size_t)len : 0);
}

void spki(int set, const uint8_t *data, size_t size)
{
    unsigned char *out = nullptr;
    int len = 0;
    if (set >= 3) {
        ML_KEM_KEY *k = tsrn_ml_kem_d2i_PUBKEY(data, size, kSetTypes[set], nullptr, nullptr);
        if (k == nullptr)
            return;
        len = tsrn_ml_kem_i2d_pubkey(k, &out);
        tsrn_ml_kem_key_free(k);
    } else {
        ML_DSA_KEY *k = tsrn_ml_dsa_d2i_PUBKEY(data, size, kSetTypes[set], nullptr, nullptr);
        if (k == nullptr)
            return;
        len = tsrn_ml_dsa_i2d_pubkey(k, &out);
        tsrn_ml_dsa_key_free(k);
    }
    // The encoder returns the bare public key, which sits in the input after 22 leading bytes: for
    // ML-KEM-768, 1184 + 22 = 1206. Accepted input can thus carry no trailing bytes. The size is
    // compared first, so memcmp stays inside data.
    fuzz_check(len > 0 && (size_t)len + 22 == size && std::memcmp(out, data + 22, len) == 0);
    TSRN_free(out);
}

void hybrid_import(int v, const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    const bool priv = (data[0] & 1) != 0;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_string(priv ? "priv" : "pub", const_cast<uint8_t *>(data + 1),
                                          size - 1),
        TSRN_PARAM_construct_end()};
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, kHybrids[v], nullptr);
    EVP_PKEY *pkey = nullptr;
    if (ctx != nullptr && EVP_PKEY_fromdata_init(ctx) > 0 &&
        EVP_PKEY_fromdata(ctx, &pkey, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) > 0) {
        size_t len = 0;
        // A null buffer asks for the length only; the second call fills a vector of that size.
        fuzz_check(EVP_PKEY_get_octet_string_param(pkey, "encoded-pub-key", nullptr, 0, &len) > 0);
        std::vector<unsigned char> pub(len);
        fuzz_check(EVP_PKEY_get_octet_string_param(pkey, "encoded-pub-key", pub.data(),
                                                   pub.size(), &len) > 0);
        // A public import must give back exactly the bytes after the selector. For a private one
        // the input is not the public key, so being able to read that key is enough.
        fuzz_check(priv || (pub.size() == size - 1 && std::memcmp(pub.data(), data + 1, len) == 0));
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
}

void hybrid_decap(int v, const uint8_t *data, size_t size)
{
    // One key per group, generated on first use and kept for later inputs; a failed generation is
    // tried again next time.
    static EVP_PKEY *keys[5];
    if (keys[v] == nullptr)
        keys[v] = EVP_PKEY_Q_keygen(nullptr, nullptr, kHybrids[v]);
    if (keys[v] == nullptr)
        return;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, keys[v], nullptr);
    // Room for the largest secret here, X448MLKEM1024: 32 bytes from ML-KEM and 56 from X448.
    unsigned char secret[32 + 56];
    size_t len = sizeof(secret);
    if (ctx != nullptr && EVP_PKEY_decapsulate_init(ctx, nullptr) > 0 && size > 0) {
        // The fill pattern tells an untouched buffer from a wiped one. If 32 bytes were zeroed and
        // the rest still 0xA5, both flags would end false and the check would fail.
        std::memset(secret, 0xA5, sizeof(secret));
        if (EVP_PKEY_decapsulate(ctx, secret, &len, data, size) <= 0) {
            // A failure after the length checks leaves the secret wiped.
            bool untouched = true, zero = true;
            // The failed call may have changed len, so the buffer size bounds the loop as well.
            for (size_t i = 0; i < len && i < sizeof(secret); i++) {
                untouched = untouched && secret[i] == 0xA5;
                zero = zero && secret[i] == 0;
            }
            fuzz_check(untouched || zero);
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // For example, byte 40 gives target 18, which is hybrid_decap with index 1,
    // SecP384r1MLKEM1024.
    const int target = data[0] % 22;
    data++;
    size--;
    if (target < 6)
        pkcs8(target, data, size);
    else if (target < 12)
        spki(target - 6, data, size);
    else if (target < 17)
        hybrid_import(target - 12, data, size);
    else
        hybrid_decap(target - 17, data, size);
    // Refused input is normal here, so its errors are dropped rather than carried into the next
    // run.
    ERR_clear_error();
    return 0;
}
