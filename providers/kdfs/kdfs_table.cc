// The default provider's key-derivation table.
#include "kdfs.h"

extern "C" {
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_hkdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_hkdf_sha256_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_hkdf_sha384_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_hkdf_sha512_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_tls1_3_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_tls1_prf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_pbkdf2_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_pkcs12_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_scrypt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_hmac_drbg_functions[];
}

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_kdfs[] = {
    {"HKDF", DEFLT, tsrn_kdf_hkdf_functions, nullptr},
    {"HKDF-SHA256:id-alg-hkdf-with-sha256:1.2.840.113549.1.9.16.3.28", DEFLT,
     tsrn_kdf_hkdf_sha256_functions, nullptr},
    {"HKDF-SHA384:id-alg-hkdf-with-sha384:1.2.840.113549.1.9.16.3.29", DEFLT,
     tsrn_kdf_hkdf_sha384_functions, nullptr},
    {"HKDF-SHA512:id-alg-hkdf-with-sha512:1.2.840.113549.1.9.16.3.30", DEFLT,
     tsrn_kdf_hkdf_sha512_functions, nullptr},
    {"TLS13-KDF", DEFLT, tsrn_kdf_tls1_3_functions, nullptr},
    {"TLS1-PRF", DEFLT, tsrn_kdf_tls1_prf_functions, nullptr},
    {"PBKDF2:1.2.840.113549.1.5.12", DEFLT, tsrn_kdf_pbkdf2_functions, nullptr},
    {"PKCS12KDF", DEFLT, tsrn_kdf_pkcs12_functions, nullptr},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", DEFLT, tsrn_kdf_scrypt_functions, nullptr},
    {"HMAC-DRBG-KDF", DEFLT, tsrn_kdf_hmac_drbg_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
