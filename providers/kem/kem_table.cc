// The default provider's key-encapsulation rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"
#include "dhkem.h"

// ML-KEM and hybrid ML-KEM
extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_kem_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_mlx_kem_functions[];

#define DEFLT "provider=default"

// RSA
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_kem_functions[];

const TSRN_ALGORITHM_ROW tsrn_deflt_kem[] = {
    // RSA
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_kem_functions, nullptr},

    // DHKEM over EC and X-curve keys
    {"X25519:1.3.101.110", DEFLT, tsrn_ecx_asym_kem_functions,
     "Tessarn X25519 DHKEM implementation"},
    {"X448:1.3.101.111", DEFLT, tsrn_ecx_asym_kem_functions, "Tessarn X448 DHKEM implementation"},
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", DEFLT, tsrn_ec_asym_kem_functions,
     "Tessarn EC DHKEM implementation"},

    // ML-KEM and hybrid ML-KEM
    {"ML-KEM-512:MLKEM512:id-alg-ml-kem-512:2.16.840.1.101.3.4.4.1", DEFLT,
     tsrn_ml_kem_kem_functions, nullptr},
    {"ML-KEM-768:MLKEM768:id-alg-ml-kem-768:2.16.840.1.101.3.4.4.2", DEFLT,
     tsrn_ml_kem_kem_functions, nullptr},
    {"ML-KEM-1024:MLKEM1024:id-alg-ml-kem-1024:2.16.840.1.101.3.4.4.3", DEFLT,
     tsrn_ml_kem_kem_functions, nullptr},
    {"X25519MLKEM768", DEFLT, tsrn_mlx_kem_functions, nullptr},
    {"X448MLKEM1024", DEFLT, tsrn_mlx_kem_functions, nullptr},
    {"SecP256r1MLKEM768", DEFLT, tsrn_mlx_kem_functions, nullptr},
    {"SecP384r1MLKEM1024", DEFLT, tsrn_mlx_kem_functions, nullptr},
    {"curveSM2MLKEM768", DEFLT, tsrn_mlx_kem_functions, nullptr},

    {nullptr, nullptr, nullptr, nullptr},
};
