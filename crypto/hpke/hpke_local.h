// What the HPKE context and key files share: the suite's table rows and a
// key object from an encoded public key.
#ifndef TESSARN_CRYPTO_HPKE_LOCAL_H
#define TESSARN_CRYPTO_HPKE_LOCAL_H

#include "tessarn/evp.h"
#include "tessarn/hpke.h"

struct HpkeRows {
    const TSRN_HPKE_KEM_INFO *kem = nullptr;
    const TSRN_HPKE_KDF_INFO *kdf = nullptr;
    const TSRN_HPKE_AEAD_INFO *aead = nullptr;
};

// The three rows of suite; false (with the look-up's error) when one of its
// identifiers is unknown.
bool tsrn_hpke_rows(const TSRN_HPKE_CIPHERSUITE &suite, HpkeRows *rows);

// A public key object of the KEM row's type from its encoding: for the NIST
// curves a parameter object of the curve with the point set on it, for
// X25519 and X448 a raw public key.
EVP_PKEY *tsrn_hpke_pub_to_pkey(const TSRN_HPKE_KEM_INFO *kem, const unsigned char *pub,
                                size_t publen, TSRN_LIB_CTX *libctx, const char *propq);

#endif
