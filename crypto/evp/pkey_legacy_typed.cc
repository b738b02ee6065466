// Typed access to the legacy key data of a key: assigning RSA, DH and DSA
// objects, and taking them (or EC and curve keys) out again. A provider key
// yields the legacy copy cached on it.
#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/rsa.h"

namespace {

template <typename T>
int set1(EVP_PKEY *pkey, int type, T *key, int (*retain)(T *), void (*release)(T *))
{
    if (key == nullptr || !retain(key))
        return 0;
    if (!evp_pkey_attach_legacy(pkey, type, key)) {
        release(key);
        return 0;
    }
    return 1;
}

template <typename T>
T *get1(T *key, int (*retain)(T *))
{
    return key != nullptr && retain(key) ? key : nullptr;
}

}  // namespace

extern "C" {

int EVP_PKEY_set1_RSA(EVP_PKEY *pkey, RSA *key)
{
    return set1(pkey, EVP_PKEY_RSA, key, RSA_retain, RSA_release);
}

int EVP_PKEY_set1_DSA(EVP_PKEY *pkey, DSA *key)
{
    return set1(pkey, 116, key, DSA_retain, DSA_release);
}

int EVP_PKEY_set1_DH(EVP_PKEY *pkey, DH *key)
{
    // A key of the X9.42 form (a subgroup order, not one of the named
    // safe-prime groups) is assigned as such.
    int type = EVP_PKEY_DH;
    if (key != nullptr && !tsrn_dh_named_group_is_safe_prime(key)) {
        const BIGNUM *q = nullptr;
        DH_peek_domain(key, nullptr, &q, nullptr);
        if (q != nullptr)
            type = EVP_PKEY_DHX;
    }
    return set1(pkey, type, key, DH_retain, DH_release);
}

RSA *EVP_PKEY_get1_RSA(EVP_PKEY *pkey)
{
    return get1(static_cast<RSA *>(evp_pkey_get0_RSA_int(pkey)), RSA_retain);
}

DH *EVP_PKEY_get1_DH(EVP_PKEY *pkey)
{
    return get1(static_cast<DH *>(evp_pkey_get0_DH_int(pkey)), DH_retain);
}

DSA *EVP_PKEY_get1_DSA(EVP_PKEY *pkey)
{
    return get1(static_cast<DSA *>(evp_pkey_get0_DSA_int(pkey)), DSA_retain);
}

EC_KEY *EVP_PKEY_get1_EC_KEY(EVP_PKEY *pkey)
{
    return get1(static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(pkey)), EC_KEY_up_ref);
}

ECX_KEY *evp_pkey_get1_X25519(EVP_PKEY *pkey)
{
    return get1(static_cast<ECX_KEY *>(evp_pkey_get0_ECX_KEY(pkey, 1034)), tsrn_ecx_key_up_ref);
}

ECX_KEY *evp_pkey_get1_X448(EVP_PKEY *pkey)
{
    return get1(static_cast<ECX_KEY *>(evp_pkey_get0_ECX_KEY(pkey, 1035)), tsrn_ecx_key_up_ref);
}

ECX_KEY *evp_pkey_get1_ED25519(EVP_PKEY *pkey)
{
    return get1(static_cast<ECX_KEY *>(evp_pkey_get0_ECX_KEY(pkey, 1087)), tsrn_ecx_key_up_ref);
}

ECX_KEY *evp_pkey_get1_ED448(EVP_PKEY *pkey)
{
    return get1(static_cast<ECX_KEY *>(evp_pkey_get0_ECX_KEY(pkey, 1088)), tsrn_ecx_key_up_ref);
}

}  // extern "C"
