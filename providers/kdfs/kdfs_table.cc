// The default provider's key-derivation table.
#include "kdfs.h"

extern "C" {
// Gives the provider one array of rows, each tying a name list and a property string to the
// dispatch table that carries out that derivation. The tables are defined in their own source
// files, such as the PBKDF2 one in pbkdf2.cc, so the rows here hold just their addresses. A const
// array at namespace scope has internal linkage in C++ by default, so the extern on these
// declarations is what lets them refer to definitions elsewhere.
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
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_ikev2_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_sskdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_snmpkdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_srtpkdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_sshkdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_x963_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_kbkdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_x942_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_krb5kdf_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2i_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2d_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2id_functions[];
}

// One property string shared by the named rows, so that they answer the same property query.
#define DEFLT "provider=default"

// Colons separate the aliases of one row, and some rows also carry a dotted object identifier.
// X942KDF on its own selects the ASN.1 variant, while X942KDF-CONCAT shares the X963KDF table. The
// header declares the array without a bound, so the row of nulls marks its end and new rows must
// go before it. Including kdfs.h here also gives this const array its external linkage.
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
    {"IKEV2KDF", DEFLT, tsrn_kdf_ikev2_functions, nullptr},
    {"SSKDF", DEFLT, tsrn_kdf_sskdf_functions, nullptr},
    {"SNMPKDF", DEFLT, tsrn_kdf_snmpkdf_functions, nullptr},
    {"SRTPKDF", DEFLT, tsrn_kdf_srtpkdf_functions, nullptr},
    {"SSHKDF", DEFLT, tsrn_kdf_sshkdf_functions, nullptr},
    {"X963KDF:X942KDF-CONCAT", DEFLT, tsrn_kdf_x963_functions, nullptr},
    {"KBKDF", DEFLT, tsrn_kdf_kbkdf_functions, nullptr},
    {"X942KDF-ASN1:X942KDF", DEFLT, tsrn_kdf_x942_functions, nullptr},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", DEFLT, tsrn_kdf_scrypt_functions, nullptr},
    {"KRB5KDF", DEFLT, tsrn_kdf_krb5kdf_functions, nullptr},
    {"HMAC-DRBG-KDF", DEFLT, tsrn_kdf_hmac_drbg_functions, nullptr},
    {"ARGON2I", DEFLT, tsrn_kdf_argon2i_functions, nullptr},
    {"ARGON2D", DEFLT, tsrn_kdf_argon2d_functions, nullptr},
    {"ARGON2ID", DEFLT, tsrn_kdf_argon2id_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
