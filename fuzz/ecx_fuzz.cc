// Fuzz target for the X25519/X448/Ed25519/Ed448 key intake and the EdDSA
// verifiers. The first byte chooses the path:
//   0: key from raw bytes (tsrn_ecx_key_op): two bytes of identifier,
//      one byte of mode, the rest is the key material;
//   1: Ed25519 verification: public key (32), signature (64), message;
//   2: Ed448 verification: public key (57), signature (114), context
//      length byte, context, message;
//   3: Ed25519 and Ed448 signing with a key from the input, whose
//      signature must verify and fail once a byte is flipped;
//   4: PKCS#8 private-key information through the ECX loader.
// In path 0 a set top bit of the mode byte passes the identifier as an
// algorithm identifier instead (bit 6: with an ASN.1 NULL parameter).
// A key is built only for the four key types at their lengths, then carries
// the public key the primitives derive; a refusal leaves one error.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "fuzz_check.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

size_t expected_length(int nid)
{
    switch (nid) {
    case 1034:
    case 1087:
        return 32;
    case 1035:
        return 56;
    case 1088:
        return 57;
    default:
        return 0;
    }
}

void key_from_bytes(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    // Identifiers near the four key types are the interesting ones.
    const int nid = 1030 + (int)((data[0] << 8 | data[1]) % 64) - (data[0] & 0x80 ? 1030 : 0);
    const int mode = data[2] & 1;
    const bool as_alg = (data[2] & 0x80) != 0, with_null = (data[2] & 0x40) != 0;
    data += 3;
    size -= 3;
    ERR_clear_error();
    X509_ALGOR *alg = nullptr;
    if (as_alg) {
        alg = X509_ALGOR_new();
        ASN1_OBJECT *obj = OBJ_nid2obj(nid);
        if (alg == nullptr || obj == nullptr ||
            !X509_ALGOR_set0(alg, obj, with_null ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr)) {
            X509_ALGOR_free(alg);
            ERR_clear_error();
            return;
        }
    }
    ECX_KEY *key = tsrn_ecx_key_op(alg, data, (int)size, alg != nullptr ? 0 : nid, mode, nullptr,
                                   nullptr);
    X509_ALGOR_free(alg);
    if (key == nullptr) {
        fuzz_check(ERR_peek_error() != 0);
        ERR_clear_error();
        return;
    }
    fuzz_check(expected_length(nid) == size && key->key_length == size && !(as_alg && with_null));
    if (mode == ECX_LOAD_PRIVATE) {
        uint8_t pub[57];
        int ok = 1;
        switch (nid) {
        case 1034:
            tsrn_x25519_public_from_private(pub, data);
            break;
        case 1035:
            tsrn_x448_public_from_private(pub, data);
            break;
        case 1087:
            ok = tsrn_ed25519_public_from_private(nullptr, pub, data, nullptr);
            break;
        default:
            ok = tsrn_ed448_public_from_private(nullptr, pub, data, nullptr);
            break;
        }
        if (ok)
            fuzz_check(memcmp(pub, key->public_key, size) == 0);
    }
    ECX_KEY *dup = tsrn_ecx_key_dup(key, 0x03);
    if (dup != nullptr)
        fuzz_check(memcmp(dup->public_key, key->public_key, size) == 0);
    tsrn_ecx_key_free(dup);
    tsrn_ecx_key_free(key);
    ERR_clear_error();
}

void sign_and_verify(const uint8_t *data, size_t size)
{
    if (size < 57)
        return;
    const uint8_t *msg = data + 57;
    const size_t msg_len = size - 57;
    uint8_t pub[57], sig[114];
    if (tsrn_ed25519_public_from_private(nullptr, pub, data, nullptr) &&
        tsrn_ed25519_sign(sig, msg, msg_len, pub, data, 0, 0, 0, nullptr, 0, nullptr, nullptr)) {
        int v = tsrn_ed25519_verify(msg, msg_len, sig, pub, 0, 0, 0, nullptr, 0, nullptr, nullptr);
        fuzz_check(v == 1);
        sig[data[0] % 64] ^= 1;
        v = tsrn_ed25519_verify(msg, msg_len, sig, pub, 0, 0, 0, nullptr, 0, nullptr, nullptr);
        fuzz_check(v == 0);
    }
    if (tsrn_ed448_public_from_private(nullptr, pub, data, nullptr) &&
        tsrn_ed448_sign(nullptr, sig, msg, msg_len, pub, data, nullptr, 0, 0, nullptr)) {
        int v = tsrn_ed448_verify(nullptr, msg, msg_len, sig, pub, nullptr, 0, 0, nullptr);
        fuzz_check(v == 1);
        sig[data[1] % 114] ^= 4;
        v = tsrn_ed448_verify(nullptr, msg, msg_len, sig, pub, nullptr, 0, 0, nullptr);
        fuzz_check(v == 0);
    }
    ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t path = data[0] % 5;
    data++;
    size--;
    switch (path) {
    case 0:
        key_from_bytes(data, size);
        break;
    case 1:
        if (size >= 96) {
            const int v = tsrn_ed25519_verify(data + 96, size - 96, data + 32, data, 0, 0, 0, nullptr,
                                              0, nullptr, nullptr);
            fuzz_check(v == 0 || v == 1);
        }
        break;
    case 2:
        if (size >= 172) {
            const uint8_t clen = data[171];
            const size_t rest = size - 172;
            const size_t c = clen < rest ? clen : rest;
            const int v = tsrn_ed448_verify(nullptr, data + 172 + c, rest - c, data + 57, data,
                                            data + 172, (uint8_t)c, 0, nullptr);
            fuzz_check(v == 0 || v == 1);
        }
        break;
    case 3:
        sign_and_verify(data, size);
        break;
    default: {
        const unsigned char *q = data;
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &q, (long)size);
        if (p8 != nullptr) {
            ERR_clear_error();
            ECX_KEY *key = tsrn_ecx_key_load_pkcs8(p8, nullptr, nullptr);
            fuzz_check(key != nullptr || ERR_peek_error() != 0);
            if (key != nullptr)
                fuzz_check(key->has_public && key->private_key != nullptr);
            tsrn_ecx_key_free(key);
            PKCS8_PRIV_KEY_INFO_free(p8);
        }
        break;
    }
    }
    ERR_clear_error();
    return 0;
}
