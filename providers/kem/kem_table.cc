// The default provider's key-encapsulation rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

// RSA
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_kem_functions[];

const TSRN_ALGORITHM_ROW tsrn_deflt_kem[] = {
    // RSA
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_kem_functions, nullptr},

    // DHKEM over EC and X-curve keys

    // ML-KEM and hybrid ML-KEM

    {nullptr, nullptr, nullptr, nullptr},
};
