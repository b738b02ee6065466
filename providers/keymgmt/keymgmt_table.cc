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
// EC, SM2 and X-curve keys
extern const TSRN_DISPATCH_ENTRY tsrn_ec_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_curve_sm2_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_keymgmt_functions[];
// ML-DSA, SLH-DSA, ML-KEM and hybrid keys
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_65_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_87_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256s_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256f_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_512_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_secp256r1mlkem768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_secp384r1mlkem1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519mlkem768_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448mlkem1024_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_curvesm2mlkem768_keymgmt_functions[];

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
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", DEFLT, tsrn_ec_keymgmt_functions,
     "Tessarn EC implementation"},
    {"X25519:1.3.101.110", DEFLT, tsrn_x25519_keymgmt_functions, "Tessarn X25519 implementation"},
    {"X448:1.3.101.111", DEFLT, tsrn_x448_keymgmt_functions, "Tessarn X448 implementation"},
    {"ED25519:1.3.101.112", DEFLT, tsrn_ed25519_keymgmt_functions,
     "Tessarn ED25519 implementation"},
    {"ED448:1.3.101.113", DEFLT, tsrn_ed448_keymgmt_functions, "Tessarn ED448 implementation"},
    {"SM2:1.2.156.10197.1.301", DEFLT, tsrn_sm2_keymgmt_functions, "Tessarn SM2 implementation"},
    {"curveSM2", DEFLT, tsrn_curve_sm2_keymgmt_functions, "Tessarn curveSM2 implementation"},

    // ML-DSA, SLH-DSA, ML-KEM and hybrid keys
    {"ML-DSA-44:MLDSA44:2.16.840.1.101.3.4.3.17:id-ml-dsa-44", DEFLT,
     tsrn_ml_dsa_44_keymgmt_functions, "Tessarn ML-DSA-44 implementation"},
    {"ML-DSA-65:MLDSA65:2.16.840.1.101.3.4.3.18:id-ml-dsa-65", DEFLT,
     tsrn_ml_dsa_65_keymgmt_functions, "Tessarn ML-DSA-65 implementation"},
    {"ML-DSA-87:MLDSA87:2.16.840.1.101.3.4.3.19:id-ml-dsa-87", DEFLT,
     tsrn_ml_dsa_87_keymgmt_functions, "Tessarn ML-DSA-87 implementation"},
    {"SLH-DSA-SHA2-128s:id-slh-dsa-sha2-128s:2.16.840.1.101.3.4.3.20", DEFLT,
     tsrn_slh_dsa_sha2_128s_keymgmt_functions, "Tessarn SLH-DSA-SHA2-128s implementation"},
    {"SLH-DSA-SHA2-128f:id-slh-dsa-sha2-128f:2.16.840.1.101.3.4.3.21", DEFLT,
     tsrn_slh_dsa_sha2_128f_keymgmt_functions, "Tessarn SLH-DSA-SHA2-128f implementation"},
    {"SLH-DSA-SHA2-192s:id-slh-dsa-sha2-192s:2.16.840.1.101.3.4.3.22", DEFLT,
     tsrn_slh_dsa_sha2_192s_keymgmt_functions, "Tessarn SLH-DSA-SHA2-192s implementation"},
    {"SLH-DSA-SHA2-192f:id-slh-dsa-sha2-192f:2.16.840.1.101.3.4.3.23", DEFLT,
     tsrn_slh_dsa_sha2_192f_keymgmt_functions, "Tessarn SLH-DSA-SHA2-192f implementation"},
    {"SLH-DSA-SHA2-256s:id-slh-dsa-sha2-256s:2.16.840.1.101.3.4.3.24", DEFLT,
     tsrn_slh_dsa_sha2_256s_keymgmt_functions, "Tessarn SLH-DSA-SHA2-256s implementation"},
    {"SLH-DSA-SHA2-256f:id-slh-dsa-sha2-256f:2.16.840.1.101.3.4.3.25", DEFLT,
     tsrn_slh_dsa_sha2_256f_keymgmt_functions, "Tessarn SLH-DSA-SHA2-256f implementation"},
    {"SLH-DSA-SHAKE-128s:id-slh-dsa-shake-128s:2.16.840.1.101.3.4.3.26", DEFLT,
     tsrn_slh_dsa_shake_128s_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-128s implementation"},
    {"SLH-DSA-SHAKE-128f:id-slh-dsa-shake-128f:2.16.840.1.101.3.4.3.27", DEFLT,
     tsrn_slh_dsa_shake_128f_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-128f implementation"},
    {"SLH-DSA-SHAKE-192s:id-slh-dsa-shake-192s:2.16.840.1.101.3.4.3.28", DEFLT,
     tsrn_slh_dsa_shake_192s_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-192s implementation"},
    {"SLH-DSA-SHAKE-192f:id-slh-dsa-shake-192f:2.16.840.1.101.3.4.3.29", DEFLT,
     tsrn_slh_dsa_shake_192f_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-192f implementation"},
    {"SLH-DSA-SHAKE-256s:id-slh-dsa-shake-256s:2.16.840.1.101.3.4.3.30", DEFLT,
     tsrn_slh_dsa_shake_256s_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-256s implementation"},
    {"SLH-DSA-SHAKE-256f:id-slh-dsa-shake-256f:2.16.840.1.101.3.4.3.31", DEFLT,
     tsrn_slh_dsa_shake_256f_keymgmt_functions, "Tessarn SLH-DSA-SHAKE-256f implementation"},
    {"ML-KEM-512:MLKEM512:id-alg-ml-kem-512:2.16.840.1.101.3.4.4.1", DEFLT,
     tsrn_ml_kem_512_keymgmt_functions, "Tessarn ML-KEM-512 implementation"},
    {"ML-KEM-768:MLKEM768:id-alg-ml-kem-768:2.16.840.1.101.3.4.4.2", DEFLT,
     tsrn_ml_kem_768_keymgmt_functions, "Tessarn ML-KEM-768 implementation"},
    {"ML-KEM-1024:MLKEM1024:id-alg-ml-kem-1024:2.16.840.1.101.3.4.4.3", DEFLT,
     tsrn_ml_kem_1024_keymgmt_functions, "Tessarn ML-KEM-1024 implementation"},
    {"SecP256r1MLKEM768", DEFLT, tsrn_secp256r1mlkem768_keymgmt_functions,
     "Tessarn SecP256r1MLKEM768 implementation"},
    {"SecP384r1MLKEM1024", DEFLT, tsrn_secp384r1mlkem1024_keymgmt_functions,
     "Tessarn SecP384r1MLKEM1024 implementation"},
    {"X25519MLKEM768", DEFLT, tsrn_x25519mlkem768_keymgmt_functions,
     "Tessarn X25519MLKEM768 implementation"},
    {"X448MLKEM1024", DEFLT, tsrn_x448mlkem1024_keymgmt_functions,
     "Tessarn X448MLKEM1024 implementation"},
    {"curveSM2MLKEM768", DEFLT, tsrn_curvesm2mlkem768_keymgmt_functions,
     "Tessarn curveSM2MLKEM768 implementation"},

    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_deflt_skeymgmt[] = {
    {"AES:2.16.840.1.101.3.4.1", DEFLT, tsrn_aes_skeymgmt_functions,
     "Tessarn AES opaque secret key"},
    {"GENERIC-SECRET", DEFLT, tsrn_generic_skeymgmt_functions, "Tessarn generic opaque secret key"},
    {nullptr, nullptr, nullptr, nullptr},
};
