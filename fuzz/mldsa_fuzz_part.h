// The ML-DSA half of the module-lattice fuzz target: fuzz_mldsa receives
// the input after the target's selector byte. Its first byte picks the
// parameter set (byte % 3) and the operation (byte / 3 % 3); the rest is:
//   0  an encoded public key: a key that parses encodes back to the same
//      bytes; a refused one leaves the key empty;
//   1  an encoded private key: one that imports encodes back to the same
//      bytes, passes the pairwise check, and signs what it verifies;
//   2  a public key, a signature and a message, in that order: verification
//      never crashes, and a signature that decodes encodes back unchanged.
#ifndef TSRN_FUZZ_MLDSA_PART_H
#define TSRN_FUZZ_MLDSA_PART_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../crypto/ml_dsa/ml_dsa_local.h"
#include "crypto/ml_dsa.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace mldsa_fuzz {

struct Holder {
    ML_DSA_KEY *key;
    explicit Holder(int type) : key(tsrn_ml_dsa_key_new(nullptr, nullptr, type)) {}
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder() { tsrn_ml_dsa_key_free(key); }
};

inline void public_key(int type, const uint8_t *data, size_t len)
{
    Holder k(type);
    if (k.key == nullptr)
        return;
    if (tsrn_ml_dsa_pk_decode(k.key, data, len) != 1) {
        fuzz_check(tsrn_ml_dsa_key_has(k.key, 2) == 0);
        return;
    }
    fuzz_check(len == tsrn_ml_dsa_key_get_pub_len(k.key));
    fuzz_check(tsrn_ml_dsa_pk_encode(k.key) == 1);
    fuzz_check(memcmp(tsrn_ml_dsa_key_get_pub(k.key), data, len) == 0);
}

inline void private_key(int type, const uint8_t *data, size_t len)
{
    Holder k(type);
    if (k.key == nullptr)
        return;
    if (tsrn_ml_dsa_sk_decode(k.key, data, len) != 1) {
        fuzz_check(tsrn_ml_dsa_key_has(k.key, 1) == 0);
        return;
    }
    fuzz_check(memcmp(tsrn_ml_dsa_key_get_priv(k.key), data, len) == 0);
    fuzz_check(tsrn_ml_dsa_key_pairwise_check(k.key) == 1);
    const uint8_t msg[3] = {'f', 'u', 'z'}, rnd[32] = {0};
    std::vector<uint8_t> sig(tsrn_ml_dsa_key_get_sig_len(k.key));
    size_t sig_len = 0;
    if (tsrn_ml_dsa_sign(k.key, 0, msg, sizeof(msg), nullptr, 0, rnd, sizeof(rnd), 1, sig.data(),
                         &sig_len, sig.size())
        != 1) {
        fuzz_check(false);
        return;
    }
    fuzz_check(tsrn_ml_dsa_verify(k.key, 0, msg, sizeof(msg), nullptr, 0, 1, sig.data(), sig_len) == 1);
}

inline void signature(int type, const uint8_t *data, size_t len)
{
    using namespace tsrn_ml_dsa;
    Holder k(type);
    if (k.key == nullptr)
        return;
    const ML_DSA_PARAMS *p = tsrn_ml_dsa_key_params(k.key);
    if (len < p->pk_len || tsrn_ml_dsa_pk_decode(k.key, data, p->pk_len) != 1)
        return;
    data += p->pk_len;
    len -= p->pk_len;
    const size_t sig_len = len < p->sig_len ? len : p->sig_len;
    (void)tsrn_ml_dsa_verify(k.key, 0, data + sig_len, len - sig_len, nullptr, 0, 1, data, sig_len);
    // The decoder accepts only canonical signatures: they encode back unchanged.
    std::vector<Poly> z(p->l), h(p->k);
    Sig sig{Vec{z.data(), p->l}, Vec{h.data(), p->k}, nullptr, 0};
    uint8_t c_tilde[64];
    if (sig_decode(&sig, c_tilde, data, sig_len, p) == 1) {
        std::vector<uint8_t> again(p->sig_len);
        fuzz_check(sig_encode(&sig, p, again.data()) == 1);
        fuzz_check(memcmp(again.data(), data, p->sig_len) == 0);
    }
}

} // namespace mldsa_fuzz

static int fuzz_mldsa(const uint8_t *data, size_t len)
{
    static const int types[3] = {1457, 1458, 1459};
    if (len == 0)
        return 0;
    const int type = types[data[0] % 3];
    switch (data[0] / 3 % 3) {
    case 0:
        mldsa_fuzz::public_key(type, data + 1, len - 1);
        break;
    case 1:
        mldsa_fuzz::private_key(type, data + 1, len - 1);
        break;
    default:
        mldsa_fuzz::signature(type, data + 1, len - 1);
        break;
    }
    ERR_clear_error();
    return 0;
}

#endif
