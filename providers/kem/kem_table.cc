// The default provider's key-encapsulation rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"
#include "dhkem.h"

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_kem[] = {
    // RSA

    // DHKEM over EC and X-curve keys
    {"X25519:1.3.101.110", DEFLT, tsrn_ecx_asym_kem_functions,
     "Tessarn X25519 DHKEM implementation"},
    {"X448:1.3.101.111", DEFLT, tsrn_ecx_asym_kem_functions, "Tessarn X448 DHKEM implementation"},
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", DEFLT, tsrn_ec_asym_kem_functions,
     "Tessarn EC DHKEM implementation"},

    // ML-KEM and hybrid ML-KEM

    {nullptr, nullptr, nullptr, nullptr},
};
