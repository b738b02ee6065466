// The default provider's key-manager and symmetric-key-manager rows, in
// table order.
#include "keymgmt.h"

extern const TSRN_DISPATCH_ENTRY tsrn_dh_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dhx_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_mac_legacy_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_legacy_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[];
// ML-DSA, SLH-DSA, ML-KEM and hybrid keys
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_512_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_1024_keymgmt_functions[];

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_keymgmt[] = {
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", DEFLT, tsrn_dh_keymgmt_functions,
     "Tessarn PKCS#3 DH implementation"},
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", DEFLT, tsrn_dhx_keymgmt_functions,
     "Tessarn X9.42 DH implementation"},
    {"DSA:dsaEncryption:1.2.840.10040.4.1", DEFLT, tsrn_dsa_keymgmt_functions,
     "Tessarn DSA implementation"},
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_keymgmt_functions,
     "Tessarn RSA implementation"},
    {"RSA-PSS:RSASSA-PSS:rsassaPss:1.2.840.113549.1.1.10", DEFLT, tsrn_rsapss_keymgmt_functions,
     "Tessarn RSA-PSS implementation"},
    {"TLS1-PRF", DEFLT, tsrn_kdf_keymgmt_functions, "Tessarn TLS1_PRF via EVP_PKEY implementation"},
    {"HKDF", DEFLT, tsrn_kdf_keymgmt_functions, "Tessarn HKDF via EVP_PKEY implementation"},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", DEFLT, tsrn_kdf_keymgmt_functions,
     "Tessarn SCRYPT via EVP_PKEY implementation"},
    {"HMAC", DEFLT, tsrn_mac_legacy_keymgmt_functions, "Tessarn HMAC via EVP_PKEY implementation"},
    {"SIPHASH", DEFLT, tsrn_mac_legacy_keymgmt_functions,
     "Tessarn SIPHASH via EVP_PKEY implementation"},
    {"POLY1305", DEFLT, tsrn_mac_legacy_keymgmt_functions,
     "Tessarn POLY1305 via EVP_PKEY implementation"},
    {"CMAC", DEFLT, tsrn_cmac_legacy_keymgmt_functions, "Tessarn CMAC via EVP_PKEY implementation"},
    // EC, SM2 and X-curve keys

    // ML-DSA, SLH-DSA, ML-KEM and hybrid keys
    {"ML-KEM-512:MLKEM512:id-alg-ml-kem-512:2.16.840.1.101.3.4.4.1", DEFLT,
     tsrn_ml_kem_512_keymgmt_functions, "Tessarn ML-KEM-512 implementation"},
    {"ML-KEM-768:MLKEM768:id-alg-ml-kem-768:2.16.840.1.101.3.4.4.2", DEFLT,
     tsrn_ml_kem_768_keymgmt_functions, "Tessarn ML-KEM-768 implementation"},
    {"ML-KEM-1024:MLKEM1024:id-alg-ml-kem-1024:2.16.840.1.101.3.4.4.3", DEFLT,
     tsrn_ml_kem_1024_keymgmt_functions, "Tessarn ML-KEM-1024 implementation"},

    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_deflt_skeymgmt[] = {
    {"AES:2.16.840.1.101.3.4.1", DEFLT, tsrn_aes_skeymgmt_functions,
     "Tessarn AES opaque secret key"},
    {"GENERIC-SECRET", DEFLT, tsrn_generic_skeymgmt_functions, "Tessarn generic opaque secret key"},
    {nullptr, nullptr, nullptr, nullptr},
};
