// The default provider's key-exchange rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

// DH
extern const TSRN_DISPATCH_ENTRY tsrn_dh_keyexch_functions[];
// ECDH
extern const TSRN_DISPATCH_ENTRY tsrn_ecdh_keyexch_functions[];
// X25519 and X448
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keyexch_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keyexch_functions[];
// KDF-based exchange
extern const TSRN_DISPATCH_ENTRY tsrn_tls1_prf_keyexch_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_hkdf_keyexch_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_scrypt_keyexch_functions[];

const TSRN_ALGORITHM_ROW tsrn_deflt_keyexch[] = {
    // DH
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", DEFLT, tsrn_dh_keyexch_functions,
     "Tessarn DH key exchange implementation"},

    // ECDH
    {"ECDH", DEFLT, tsrn_ecdh_keyexch_functions, "Tessarn ECDH implementation"},

    // X25519 and X448
    {"X25519:1.3.101.110", DEFLT, tsrn_x25519_keyexch_functions,
     "Tessarn X25519 key exchange implementation"},
    {"X448:1.3.101.111", DEFLT, tsrn_x448_keyexch_functions,
     "Tessarn X448 key exchange implementation"},

    // KDF-based exchange
    {"TLS1-PRF", DEFLT, tsrn_tls1_prf_keyexch_functions,
     "Tessarn TLS1_PRF via EVP_PKEY implementation"},
    {"HKDF", DEFLT, tsrn_hkdf_keyexch_functions, "Tessarn HKDF via EVP_PKEY implementation"},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", DEFLT, tsrn_scrypt_keyexch_functions,
     "Tessarn SCRYPT via EVP_PKEY implementation"},

    {nullptr, nullptr, nullptr, nullptr},
};
