// Fuzz target for encrypted PKCS#8 keys: an X509_SIG read from the input is
// decrypted with a password from the input. The first byte gives the
// password length (modulo 16), that many bytes the password, the rest the
// DER. Parameters asking for more work than a fuzz run can afford (large
// iteration counts or scrypt costs) are decoded but not decrypted. What
// decrypts must encode, and a refused input must leave no value behind.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs5.h"
#include "tessarn/x509.h"

namespace {

constexpr long kMaxIter = 4096;

bool small_int(const ASN1_INTEGER *a, long max)
{
    int64_t v;
    return a == nullptr || (ASN1_INTEGER_get_int64(&v, a) && v <= max);
}

// Whether the key derivation the identifier asks for is cheap enough.
bool affordable(const X509_ALGOR *alg)
{
    if (alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE)
        return true;  // refused before any derivation
    if (OBJ_obj2nid(alg->algorithm) != NID_PBES2) {
        auto *pbe = static_cast<PBEPARAM *>(
            ASN1_TYPE_unpack_sequence(PBEPARAM_it(), alg->parameter));
        bool ok = pbe == nullptr || small_int(pbe->iter, kMaxIter);
        PBEPARAM_free(pbe);
        return ok;
    }
    auto *p2 =
        static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(PBE2PARAM_it(), alg->parameter));
    if (p2 == nullptr)
        return true;
    bool ok = true;
    const ASN1_TYPE *kp = p2->keyfunc->parameter;
    if (kp != nullptr && kp->type == V_ASN1_SEQUENCE) {
        if (OBJ_obj2nid(p2->keyfunc->algorithm) == NID_id_scrypt) {
            auto *sp = static_cast<SCRYPT_PARAMS *>(
                ASN1_TYPE_unpack_sequence(SCRYPT_PARAMS_it(), kp));
            ok = sp == nullptr ||
                 (small_int(sp->costParameter, 1024) && small_int(sp->blockSize, 8) &&
                  small_int(sp->parallelizationParameter, 2));
            SCRYPT_PARAMS_free(sp);
        } else {
            auto *kdf =
                static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_sequence(PBKDF2PARAM_it(), kp));
            ok = kdf == nullptr || small_int(kdf->iter, kMaxIter);
            PBKDF2PARAM_free(kdf);
        }
    }
    PBE2PARAM_free(p2);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t passlen = data[0] % 16;
    if (size < 1 + passlen)
        return 0;
    const char *pass = reinterpret_cast<const char *>(data + 1);
    const unsigned char *p = data + 1 + passlen;
    const unsigned char *start = p;
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, (long)(size - 1 - passlen));
    if (sig == nullptr) {
        fuzz_check(p == start);
        ERR_clear_error();
        return 0;
    }
    if (affordable(sig->algor)) {
        PKCS8_PRIV_KEY_INFO *p8 = PKCS8_decrypt_ex(sig, pass, (int)passlen, nullptr, nullptr);
        if (p8 != nullptr) {
            unsigned char *der = nullptr;
            int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
            fuzz_check(n > 0);
            TSRN_clear_free(der, n > 0 ? (size_t)n : 0);
            PKCS8_PRIV_KEY_INFO_free(p8);
        }
    }
    X509_SIG_free(sig);
    ERR_clear_error();
    return 0;
}
