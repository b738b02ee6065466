// Fuzz target for the module-lattice schemes. The first byte selects:
// 0x00-0x7F ML-KEM, 0x80-0xFF ML-DSA; the rest of the input goes to the
// chosen branch.
//
// ML-KEM (parameter set = selector % 3, operation = selector / 3 % 3):
//   0  the input as an encoded public key: a key that parses encodes back
//      to the same bytes and encapsulates; a refused one leaves the key
//      empty;
//   1  the input as an encoded private key: the same round trip, and the
//      key decapsulates its own encapsulation (to the same secret only when
//      the private vector belongs to the public key);
//   2  the input as a ciphertext for a fixed key: decapsulation of a
//      ciphertext of the right length succeeds (implicit rejection) and
//      gives the same secret twice; other lengths are refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/ml_kem.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

#if __has_include("mldsa_fuzz_part.h")
#include "mldsa_fuzz_part.h"
#define TSRN_FUZZ_HAVE_MLDSA 1
#endif

namespace {

const int kTypes[3] = {ML_KEM_512_TYPE, ML_KEM_768_TYPE, ML_KEM_1024_TYPE};

struct KeyHolder {
    ML_KEM_KEY *key = nullptr;
    KeyHolder(const KeyHolder &) = delete;
    KeyHolder &operator=(const KeyHolder &) = delete;
    explicit KeyHolder(int type) : key(tsrn_ml_kem_key_new(nullptr, nullptr, type)) {}
    ~KeyHolder() { tsrn_ml_kem_key_free(key); }
};

void encapsulate_and_check(const ML_KEM_KEY *key, bool decapsulate)
{
    const ML_KEM_VINFO *v = key->vinfo;
    std::vector<uint8_t> ct(v->ctext_len), s1(32), s2(32);
    const uint8_t m[32] = {1, 2, 3};
    if (tsrn_ml_kem_encap_seed(ct.data(), ct.size(), s1.data(), 32, m, 32, key) != 1) {
        fuzz_check(false);
        return;
    }
    // A decoded private vector need not belong to the public key (only
    // H(ek) is checked), so the secrets may differ: implicit rejection.
    if (decapsulate)
        fuzz_check(tsrn_ml_kem_decap(s2.data(), 32, ct.data(), ct.size(), key) == 1);
}

// One key decoder: a refused input leaves the key empty; an accepted one
// encodes back to the same bytes and the key works.
void fuzz_key_decoder(int type, const uint8_t *data, size_t len,
                      int (*parse)(const uint8_t *, size_t, ML_KEM_KEY *),
                      int (*encode)(uint8_t *, size_t, const ML_KEM_KEY *), bool is_private)
{
    KeyHolder k(type);
    if (k.key == nullptr)
        return;
    if (parse(data, len, k.key) != 1) {
        fuzz_check(!tsrn_ml_kem_have_pubkey(k.key));
        return;
    }
    std::vector<uint8_t> out(len);
    fuzz_check(encode(out.data(), out.size(), k.key) == 1);
    fuzz_check(std::memcmp(out.data(), data, len) == 0);
    encapsulate_and_check(k.key, is_private);
}

void fuzz_decapsulate(int type, const uint8_t *data, size_t len)
{
    KeyHolder k(type);
    if (k.key == nullptr)
        return;
    uint8_t seed[64];
    std::memset(seed, 0x5e, sizeof(seed));
    if (tsrn_ml_kem_set_seed(seed, sizeof(seed), k.key) == nullptr ||
        tsrn_ml_kem_genkey(nullptr, 0, k.key) != 1)
        return;
    uint8_t s1[32], s2[32];
    const int r1 = tsrn_ml_kem_decap(s1, sizeof(s1), data, len, k.key);
    if (len != k.key->vinfo->ctext_len) {
        fuzz_check(r1 == 0);
        return;
    }
    const int r2 = tsrn_ml_kem_decap(s2, sizeof(s2), data, len, k.key);
    fuzz_check(r1 == 1 && r2 == 1);
    fuzz_check(std::memcmp(s1, s2, sizeof(s1)) == 0);
}

void fuzz_mlkem(uint8_t selector, const uint8_t *data, size_t len)
{
    const int type = kTypes[selector % 3];
    switch (selector / 3 % 3) {
    case 0:
        fuzz_key_decoder(type, data, len, tsrn_ml_kem_parse_public_key,
                         tsrn_ml_kem_encode_public_key, false);
        break;
    case 1:
        fuzz_key_decoder(type, data, len, tsrn_ml_kem_parse_private_key,
                         tsrn_ml_kem_encode_private_key, true);
        break;
    default:
        fuzz_decapsulate(type, data, len);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t len)
{
    if (len == 0)
        return 0;
    if (data[0] < 0x80) {
        fuzz_mlkem(data[0], data + 1, len - 1);
    } else {
#ifdef TSRN_FUZZ_HAVE_MLDSA
        fuzz_mldsa(data + 1, len - 1);
#endif
    }
    ERR_clear_error();
    return 0;
}
