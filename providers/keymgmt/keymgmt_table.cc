// The default provider's key-manager and symmetric-key-manager rows, in
// table order.
#include "keymgmt.h"

// Maps algorithm names to the dispatch tables that implement them, in two constant arrays, one for
// key managers and one for opaque symmetric keys. A row joins a name list, a property string, a
// function table and a description, so a lookup goes from a name through the third field to the
// functions. Several names may lead to one table. Neither array carries a length, so a reader
// stops at the closing row of null pointers.
extern const TSRN_DISPATCH_ENTRY tsrn_dh_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dhx_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_keymgmt_functions[];
// Three rows, TLS1-PRF, HKDF and SCRYPT, point to this table, so a change to its functions reaches
// all three.
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_mac_legacy_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_legacy_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[];
// EC, SM2 and X-curve keys
extern const TSRN_DISPATCH_ENTRY tsrn_ec_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_keymgmt_functions[];
// SM2 and curveSM2 have a row and a table of their own, so the two names are not aliases.
extern const TSRN_DISPATCH_ENTRY tsrn_curve_sm2_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_keymgmt_functions[];

// Being a macro, it puts a string literal into the rows, which keeps both arrays
// constant-initialised.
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

    {nullptr, nullptr, nullptr, nullptr},
};

// Has the same row layout and null end row as tsrn_deflt_keymgmt, but as a separate array, so a
// search for a key manager does not meet these names.
const TSRN_ALGORITHM_ROW tsrn_deflt_skeymgmt[] = {
    {"AES:2.16.840.1.101.3.4.1", DEFLT, tsrn_aes_skeymgmt_functions,
     "Tessarn AES opaque secret key"},
    {"GENERIC-SECRET", DEFLT, tsrn_generic_skeymgmt_functions, "Tessarn generic opaque secret key"},
    {nullptr, nullptr, nullptr, nullptr},
};
